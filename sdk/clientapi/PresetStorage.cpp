/*
 * Loads standard and user presets into one list, lets callers edit it and splits it into two files
 * again on saving. The user tag alone tells the two kinds apart: ReadFile sets or strips it by the
 * file's role, and replacing, removing and saving go by it. When the user file cannot be read,
 * LoadPresets remembers its path, and SavePresets uses that to move the file aside before writing.
 * An orderer affects what GetPresets returns, and so the order in saved files, but not the stored
 * list.
 */
#include "sdk/clientapi/PresetStorage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <sys/stat.h>

#include <boost/exception/errinfo_errno.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <glog/logging.h>

#include "sdk/core/DataFile.h"
#include "sdk/core/Exception.h"
#include "sdk/core/PropertySerializer.h"

namespace Tolbek {
namespace ClientAPI {

namespace {

// Any failure of stat counts as absent, including a directory on the way that may not be searched.
// A directory at the path counts as existing.
bool Exists(std::string const& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Failures to open or parse pass to the caller: PresetOrderer::Create logs them, ReadFile lets
// them through.
Core::Property ReadTree(std::string const& path)
{
    Core::Property tree("root");
    Core::PropertySerializer::Deserialize(tree, Core::DataInputFile::Create(path), true);
    return tree;
}

}  // namespace

boost::intrusive_ptr<PresetOrderer> PresetOrderer::Create(std::string const& path)
{
    std::vector<std::string> order;
    try {
        Core::Property const tree = ReadTree(path);
        if (tree.ChildExists("order")) {
            for (Core::Property const& id : tree["order"]) {
                // Entries that are not texts are skipped, and the rest of the order still counts.
                if (id.GetType() == PROPERTY_STRING)
                    order.push_back(id.GetString());
            }
        }
    } catch (std::exception const& e) {
        // The exception may also derive from boost::exception, whose attached details say more
        // than what(). The cast gives null when it does not.
        auto const* details = dynamic_cast<boost::exception const*>(&e);
        LOG(ERROR) << "Preset order " << path << " cannot be read: " << (details ? GetDescription(*details) : e.what());
    }
    return Create(order);
}

boost::intrusive_ptr<PresetOrderer> PresetOrderer::Create(std::vector<std::string> const& order)
{
    boost::intrusive_ptr<PresetOrderer> orderer(new PresetOrderer);
    orderer->m_order = order;
    return orderer;
}

std::vector<boost::intrusive_ptr<Conf::IPreset const>> PresetOrderer::Order(
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> const& presets) const
{
    std::map<std::string, size_t> rank;
    for (size_t i = 0; i < m_order.size(); ++i)
        rank.emplace(m_order[i], i);
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> ordered = presets;
    // Presets the order does not name share one rank, so the sort must be stable to keep them in
    // their given order. With the order b, a and the presets c, a, d, b the ranks are 2, 1, 2, 0,
    // and the result is b, a, c, d.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](boost::intrusive_ptr<Conf::IPreset const> const& a, boost::intrusive_ptr<Conf::IPreset const> const& b) {
                         auto ra = rank.find(a->GetId());
                         auto rb = rank.find(b->GetId());
                         size_t const ia = ra == rank.end() ? rank.size() : ra->second;
                         size_t const ib = rb == rank.end() ? rank.size() : rb->second;
                         return ia < ib;
                     });
    return ordered;
}

boost::intrusive_ptr<PresetStorage> PresetStorage::Create()
{
    return boost::intrusive_ptr<PresetStorage>(new PresetStorage);
}

std::vector<boost::intrusive_ptr<Conf::IPreset const>> PresetStorage::ReadFile(std::string const& path, bool user)
{
    Core::Property const tree = ReadTree(path);
    if (!tree.ChildExists("presets") || !tree["presets"].IsNode()) {
        BOOST_THROW_EXCEPTION(Exception() << TagDescription("No preset list in " + path)
                                          << boost::errinfo_file_name(path));
    }
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> presets;
    for (Core::Property const& item : tree["presets"]) {
        // One malformed entry throws and ends the reading of the whole file; no partial list is
        // returned.
        boost::intrusive_ptr<Conf::Preset> preset = Conf::Preset::Create(item);
        // The caller's flag decides the kind, whatever tags the file itself holds. A standard file
        // thus cannot bring in user presets.
        if (user)
            preset->AddTag(Conf::IPreset::KEY_USER_PRESET);
        else
            preset->RemoveTag(Conf::IPreset::KEY_USER_PRESET);
        presets.push_back(preset);
    }
    return presets;
}

void PresetStorage::WriteFile(std::string const& path,
                              std::vector<boost::intrusive_ptr<Conf::IPreset const>> const& presets)
{
    Core::Property tree("root");
    Core::Property& list = tree.SetChild("presets");
    for (auto const& preset : presets) {
        Core::Property item = preset->ToProperty();
        // ToProperty names its tree "preset", while the entries of the list are unnamed.
        item.SetName("");
        list.Add(item);
    }
    Core::PropertySerializer::Serialize(tree, Core::DataOutputFile::Create(path), true);
}

void PresetStorage::LoadPresets(std::string const& standardPath, std::string const& userPath)
{
    // The new list is built apart and stored at the end. The standard file is read before any
    // member changes, so its exception leaves the earlier presets and error text as they were.
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> presets;
    if (!standardPath.empty())
        presets = ReadFile(standardPath, false);
    m_userFileError.clear();
    m_unreadableUserFile.clear();
    // Testing for the file first keeps a missing one from being reported as an error.
    if (!userPath.empty() && Exists(userPath)) {
        try {
            // The user file is read completely before anything is appended, so a failure halfway
            // adds none of its presets and the standard ones still load.
            std::vector<boost::intrusive_ptr<Conf::IPreset const>> const user = ReadFile(userPath, true);
            presets.insert(presets.end(), user.begin(), user.end());
        } catch (std::exception const& e) {
            if (auto const* details = dynamic_cast<boost::exception const*>(&e))
                m_userFileError = GetDescription(*details);
            // Covers both an exception without boost details and details with an empty
            // description.
            if (m_userFileError.empty())
                m_userFileError = e.what();
            m_unreadableUserFile = userPath;
            LOG(ERROR) << "User presets " << userPath << " cannot be read; the file is kept: " << m_userFileError;
        }
    }
    m_presets = presets;
}

void PresetStorage::SavePresets(std::string const& standardPath, std::string const& userPath)
{
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> standard;
    std::vector<boost::intrusive_ptr<Conf::IPreset const>> user;
    // Taking the list from GetPresets writes the orderer's order into the files. The conditional
    // picks the vector that receives the preset.
    for (auto const& preset : GetPresets())
        (preset->HasTag(Conf::IPreset::KEY_USER_PRESET) ? user : standard).push_back(preset);
    if (!standardPath.empty())
        WriteFile(standardPath, standard);
    if (userPath.empty())
        return;
    // The file is moved only if it is the very path that failed to load and something is still
    // there.
    if (!m_unreadableUserFile.empty() && m_unreadableUserFile == userPath && Exists(userPath)) {
        std::string keep = userPath + ".unreadable";
        // Looks for a free name, because rename would replace an existing file. With ".unreadable"
        // and ".unreadable-2" taken, the loop ends at ".unreadable-3".
        for (int n = 2; Exists(keep); ++n)
            keep = userPath + ".unreadable-" + std::to_string(n);
        // Throwing here comes before the user file is written, so the unreadable content stays in
        // place. The standard file may already have been written by then.
        if (std::rename(userPath.c_str(), keep.c_str()) != 0) {
            BOOST_THROW_EXCEPTION(Core::IOException()
                                  << TagDescription("Cannot keep the unreadable user presets " + userPath)
                                  << boost::errinfo_file_name(userPath) << boost::errinfo_errno(errno));
        }
        LOG(ERROR) << "User presets " << userPath << " could not be read; kept as " << keep;
    }
    m_unreadableUserFile.clear();
    WriteFile(userPath, user);
}

// Identity is the id together with the kind, so a standard and a user preset of the same id can
// both be stored. A null preset is ignored. The pointer is stored, not a clone, so changes the
// caller makes to that object later show up here too.
void PresetStorage::SetPreset(boost::intrusive_ptr<Conf::IPreset const> const& preset)
{
    if (!preset)
        return;
    bool const user = preset->HasTag(Conf::IPreset::KEY_USER_PRESET);
    for (auto& stored : m_presets) {
        if (stored->GetId() == preset->GetId() && stored->HasTag(Conf::IPreset::KEY_USER_PRESET) == user) {
            stored = preset;
            return;
        }
    }
    m_presets.push_back(preset);
}

bool PresetStorage::RemovePreset(std::string const& id, bool userPreset)
{
    auto const end = std::remove_if(m_presets.begin(), m_presets.end(), [&](boost::intrusive_ptr<Conf::IPreset const> const& p) {
        return p->GetId() == id && p->HasTag(Conf::IPreset::KEY_USER_PRESET) == userPreset;
    });
    // This must be compared before the erase, which makes the iterator invalid.
    bool const removed = end != m_presets.end();
    m_presets.erase(end, m_presets.end());
    return removed;
}

// A null orderer turns ordering off, and GetPresets then returns the stored order.
void PresetStorage::SetPresetOrderer(boost::intrusive_ptr<PresetOrderer> const& orderer)
{
    m_orderer = orderer;
}

// The returned vector is a copy, so changing it does not alter the storage, but the preset objects
// in it are shared.
std::vector<boost::intrusive_ptr<Conf::IPreset const>> PresetStorage::GetPresets() const
{
    if (!m_orderer)
        return m_presets;
    return m_orderer->Order(m_presets);
}

}  // namespace ClientAPI
}  // namespace Tolbek
