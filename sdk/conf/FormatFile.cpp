/*
 * Keeps a container name as a leaf of a property tree and turns such names into file extensions.
 * The accessors reach the tree only through the virtual GetProperty, so they work with whichever
 * implementation holds it. The one here stays private to this source and leaves it through Create.
 */
#include "sdk/conf/FormatFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "sdk/core/PropertyLeaf.h"

namespace Tolbek {
namespace Conf {

namespace {

class FormatFile : public RefCounted<IFormatFile> {
public:
    FormatFile() : m_property("format") {}

    Core::Property& GetProperty() override { return m_property; }
    Core::Property const& GetProperty() const override { return m_property; }

private:
    Core::Property m_property;
};

} // namespace

boost::intrusive_ptr<IFormatFile> IFormatFile::Create() { return new FormatFile(); }

std::string IFormatFile::GetContainer() const { return Core::ChildText(GetProperty(), TAG_CONTAINER); }

void IFormatFile::SetContainer(std::string const& container)
{
    GetProperty().Replace(Core::Property(TAG_CONTAINER, container));
}

std::string GetDefaultFileExtensionForContainer(std::string const& container)
{
    // These names are answered before FFmpeg is asked, so "mpeg" gives "mpg" whatever the muxer
    // lists first.
    if (container == IFormatFile::FORMAT_MP4)
        return "mp4";
    if (container == IFormatFile::FORMAT_AVI)
        return "avi";
    if (container == IFormatFile::FORMAT_MPEG)
        return "mpg";
    if (container == IFormatFile::FORMAT_MP3)
        return "mp3";
    if (container.empty())
        return std::string();
    AVOutputFormat const* format = av_guess_format(container.c_str(), nullptr, nullptr);
    if (!format || !format->extensions)
        return std::string();
    std::string extensions = format->extensions;
    // Without a comma, find returns npos and substr keeps the whole text: "a,b" and "a" both give
    // "a".
    return extensions.substr(0, extensions.find(','));
}

} // namespace Conf
} // namespace Tolbek
