#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CaptureProject/IProject.h"
#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

namespace ProjectKeys {
extern const std::string KEY_PROJECT;
extern const std::string KEY_PROJECTINFO;
extern const std::string KEY_CREATION_TIME;
extern const std::string KEY_VIDEOFILES;
extern const std::string KEY_AUDIOFILES;
} // namespace ProjectKeys

class Project : public IProject
{
public:
    static const std::string ProjectName;
    static const std::string VideoSourceFileName;
    static const std::string AudioSourceFileName;
    static const std::string ProjectSettingsFileNameTVLPROJ;
    static const std::string ProjectSettingsFileNameJSON;
    static const std::string MetaDataFileName;

    // Makes a new, empty bundle and returns it opened. The folder is made exclusively: an
    // existing folder is never touched; when the path is a numbered bundle name that is taken,
    // the next free number is used (GetProjectPath tells which).
    static boost::shared_ptr<IProject> CreateProject(std::string const& path);
    // Opens the bundle at path (a folder holding "project.tvlproj" or "project.json").
    static boost::shared_ptr<IProject> OpenProject(std::string const& path);
    // The path of the next free numbered bundle in folder (which ends with "/").
    static std::string GenerateProjectPath(std::string const& folder, int start);

    Tolbek::Core::Property GetVideoSources() const override;
    Tolbek::Core::Property GetAudioSources() const override;
    Tolbek::Core::Property GetProjectInfo() const override;
    std::string GetProjectPath() const override;
    std::string GenerateVideoSourcePath(std::string const& extension) const override;
    std::string GenerateAudioSourcePath() const override;
    void AddVideoSourcePath(std::string const& name) override;
    void AddAudioSourcePath(std::string const& name) override;
    std::string GetMetaDataFilePath() const override;
    void DeleteProject() override;

    // Whether name is a plain file name (no folder part, not "." or "..").
    static bool IsPlainFileName(std::string const& name);

private:
    Project(std::string const& path, bool fresh);

    void ParseProjectFile(std::string const& filePath);
    void WriteProjectSettingsToFile();
    void AddSourcePath(std::string const& listKey, std::string const& name);
    std::string GenerateSourcePath(std::string const& nameTemplate, std::string const& listKey) const;

    std::string m_path;
    Tolbek::Core::Property m_project;
};

} // namespace Vistrel
} // namespace Tolbek
