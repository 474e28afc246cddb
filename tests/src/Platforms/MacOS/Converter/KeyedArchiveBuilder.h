#pragma once

// Keyed archives written by hand on top of BinaryPlistBuilder: the "$objects" table is filled
// entry by entry (the returned numbers are the archive's references), then Build wraps it in
// {"$version", "$archiver", "$top": {"root"}, "$objects"}.

#include "BinaryPlistBuilder.h"

#include <map>

namespace plisttest {

struct ArchiveOptions {
    std::string archiver = "NSKeyedArchiver";
    bool withVersion = true;
    std::string topKey = "root";
    bool rootAsInteger = false;  // "root" holds a plain integer instead of a reference
    bool withObjects = true;
};

class KeyedArchiveBuilder {
public:
    using Options = ArchiveOptions;

    KeyedArchiveBuilder() { Entry(Ascii("$null")); }

    // Adds one "$objects" entry; its archive reference.
    uint8_t Entry(Bytes bytes) {
        m_entries.push_back(m_plist.Add(std::move(bytes)));
        return static_cast<uint8_t>(m_entries.size() - 1);
    }

    uint8_t Class(const std::vector<std::string>& classes) {
        std::vector<Ref> names;
        for (const auto& c : classes) {
            names.push_back(Key(c));
        }
        Ref list = m_plist.Add(Array(names));
        return Entry(Dict({Key("$classname"), Key("$classes")}, {Key(classes.front()), list}));
    }

    uint8_t Dictionary(const std::vector<uint8_t>& keys, const std::vector<uint8_t>& values, uint8_t classRef) {
        return Entry(Dict({Key("NS.keys"), Key("NS.objects"), Key("$class")},
                          {UidArray(keys), UidArray(values), m_plist.Add(Uid(classRef))}));
    }

    uint8_t ArrayObject(const std::vector<uint8_t>& items, uint8_t classRef) {
        return Entry(Dict({Key("NS.objects"), Key("$class")}, {UidArray(items), m_plist.Add(Uid(classRef))}));
    }

    // An entry with arbitrary members given as plist objects by key.
    uint8_t RawObject(const std::vector<std::pair<std::string, Bytes>>& members) {
        std::vector<Ref> keys, values;
        for (const auto& [k, v] : members) {
            keys.push_back(Key(k));
            values.push_back(m_plist.Add(v));
        }
        return Entry(Dict(keys, values));
    }

    Bytes Build(uint8_t root, const Options& options = {}) {
        Ref objects = m_plist.Add(Array(m_entries));
        Ref rootValue = m_plist.Add(options.rootAsInteger ? Int1(root) : Uid(root));
        Ref top = m_plist.Add(Dict({Key(options.topKey)}, {rootValue}));
        std::vector<Ref> keys = {Key("$archiver"), Key("$top")};
        std::vector<Ref> values = {m_plist.Add(Ascii(options.archiver)), top};
        if (options.withVersion) {
            keys.push_back(Key("$version"));
            values.push_back(m_plist.Add(Int4(100000)));
        }
        if (options.withObjects) {
            keys.push_back(Key("$objects"));
            values.push_back(objects);
        }
        Ref outer = m_plist.Add(Dict(keys, values));
        return m_plist.Build(outer);
    }

private:
    Ref Key(const std::string& k) {
        auto it = m_keys.find(k);
        if (it != m_keys.end()) {
            return it->second;
        }
        Ref ref = m_plist.Add(Ascii(k));
        m_keys[k] = ref;
        return ref;
    }
    Ref UidArray(const std::vector<uint8_t>& refs) {
        std::vector<Ref> uids;
        for (uint8_t r : refs) {
            uids.push_back(m_plist.Add(Uid(r)));
        }
        return m_plist.Add(Array(uids));
    }

    Builder m_plist;
    std::vector<Ref> m_entries;
    std::map<std::string, Ref> m_keys;
};

}  // namespace plisttest
