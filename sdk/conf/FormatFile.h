#pragma once

#include <string>

#include <boost/intrusive_ptr.hpp>

#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Conf {

// Description of a container file: a property tree whose TAG_CONTAINER leaf names the container
// by FFmpeg's muxer name.
class IFormatFile : public virtual IRefCountable {
public:
    static inline const std::string TAG_CONTAINER = "container";

    static inline const std::string FORMAT_MP4 = "mp4";
    static inline const std::string FORMAT_AVI = "avi";
    static inline const std::string FORMAT_MPEG = "mpeg";
    static inline const std::string FORMAT_MP3 = "mp3";

    // A new description (a node named "format") without a container.
    static boost::intrusive_ptr<IFormatFile> Create();

    virtual Core::Property& GetProperty() = 0;
    virtual Core::Property const& GetProperty() const = 0;

    // The container name, "" when unset.
    std::string GetContainer() const;
    void SetContainer(std::string const& container);
};

// The usual file extension (without a dot) of a container: "mp4", "avi", "mpg", "mp3", else the
// first extension FFmpeg lists for that muxer; "" when the container is unknown.
std::string GetDefaultFileExtensionForContainer(std::string const& container);

} // namespace Conf
} // namespace Tolbek
