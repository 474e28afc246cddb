#pragma once

#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "sdk/clientapi/Preset.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace ClientAPI {

// The order of presets in lists, by identifier, from a file:
//   {"order": ["mp4_h264_source", "mp4_h264_1080p", ...]}
// Presets the file names come first, in its order; the others follow in their own order.
class PresetOrderer : public RefCounted<IRefCountable>
{
public:
    // A missing or unreadable file gives an orderer that keeps every order (the failure is logged).
    static boost::intrusive_ptr<PresetOrderer> Create(std::string const& path);
    static boost::intrusive_ptr<PresetOrderer> Create(std::vector<std::string> const& order);

    std::vector<std::string> const& GetOrder() const { return m_order; }
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> Order(
        std::vector<boost::intrusive_ptr<Conf::IPreset const>> const& presets) const;

private:
    std::vector<std::string> m_order;
};

// The presets of the program: the standard ones, read from the resources, and the user's, read from
// and saved to the user's file. Files are JSON: {"presets": [<preset tree>, ...]} (see Conf::IPreset).
// Presets read from the user file carry the tag IPreset::KEY_USER_PRESET.
class PresetStorage : public RefCounted<IRefCountable>
{
public:
    static inline const std::string MESSAGE_DOMAIN = "tbpresets";

    static boost::intrusive_ptr<PresetStorage> Create();

    // Replaces every preset by those of the two files. An unreadable standard file throws
    // Tolbek::Exception (nothing is changed then). A missing user file means no user presets; an
    // unreadable one is logged and reported by GetUserFileError, and the next SavePresets keeps a copy
    // of it beside the new file (".unreadable", then ".unreadable-2" ...) instead of losing it.
    void LoadPresets(std::string const& standardPath, std::string const& userPath);

    // Writes the user presets (those tagged KEY_USER_PRESET) to userPath, replacing the file only by a
    // complete new one; writes the standard presets to standardPath unless it is empty. Throws
    // Tolbek::Exception (or Core::IOException) when a file cannot be written.
    void SavePresets(std::string const& standardPath, std::string const& userPath);

    // Adds a preset, or replaces the stored one of the same identifier and the same kind (standard or
    // user), keeping its place.
    void SetPreset(boost::intrusive_ptr<Conf::IPreset const> const& preset);
    // Removes the presets of that identifier and kind; false when there was none.
    bool RemovePreset(std::string const& id, bool userPreset);

    void SetPresetOrderer(boost::intrusive_ptr<PresetOrderer> const& orderer);

    // Every preset, ordered by the orderer.
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> GetPresets() const;

    // Why the user file could not be read at the last load ("" when it could, or did not exist).
    std::string const& GetUserFileError() const { return m_userFileError; }

    // The presets of a file (the user's are tagged). Throws Tolbek::Exception.
    static std::vector<boost::intrusive_ptr<Conf::IPreset const>> ReadFile(std::string const& path, bool user);
    static void WriteFile(std::string const& path, std::vector<boost::intrusive_ptr<Conf::IPreset const>> const& presets);

private:
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> m_presets;
    boost::intrusive_ptr<PresetOrderer> m_orderer;
    std::string m_userFileError;
    std::string m_unreadableUserFile;  // the path whose content must be kept at the next save
};

}  // namespace ClientAPI
}  // namespace Tolbek
