#pragma once

#include <string>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

// One project bundle: a folder holding the recorded files and the project file that lists them.
class IProject
{
public:
    virtual ~IProject() {}

    virtual Tolbek::Core::Property GetVideoSources() const = 0;
    virtual Tolbek::Core::Property GetAudioSources() const = 0;
    virtual Tolbek::Core::Property GetProjectInfo() const = 0;
    // The bundle's folder, ending with "/".
    virtual std::string GetProjectPath() const = 0;
    // A free name for a new recorded file, relative to the bundle's folder.
    virtual std::string GenerateVideoSourcePath(std::string const& extension) const = 0;
    virtual std::string GenerateAudioSourcePath() const = 0;
    // Registers a file (a plain name inside the bundle) and rewrites the project file.
    virtual void AddVideoSourcePath(std::string const& name) = 0;
    virtual void AddAudioSourcePath(std::string const& name) = 0;
    virtual std::string GetMetaDataFilePath() const = 0;
    // Removes the bundle's folder with everything in it.
    virtual void DeleteProject() = 0;
};

} // namespace Vistrel
} // namespace Tolbek
