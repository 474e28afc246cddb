#pragma once

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace Tolbek {
namespace Core {
class Property;
}
namespace Conf {
class IPreset;
}

namespace Vistrel {

// A converter of recorded files to a preset.
class IFileConverter {
public:
    // params: "videoFileName", "audioFileName" (each optional) and "outputPath", UTF-8 texts.
    virtual void StartConvertation(Tolbek::Core::Property const& params,
                                   boost::intrusive_ptr<Tolbek::Conf::IPreset> const& preset) = 0;
    virtual void StopConvertation() = 0;
    virtual bool IsConverting() = 0;
    virtual std::string GetOutputFilePath() const = 0;

protected:
    ~IFileConverter() = default;
};

}  // namespace Vistrel
}  // namespace Tolbek
