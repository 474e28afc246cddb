/*
 * Converts a tree of ArchiveValue to a binary keyed archive and back, with libplist handling the
 * property-list form. On the way out, ArchiveRootObject has an Archiver flatten the tree into a
 * table of objects linked by index, checks its failure flag, then has Finish wrap the table for
 * the binary writer. On the way in, UnarchiveObject checks the outer dictionary and lets an
 * Unarchiver follow references from the root, with limits on depth, node count and cycles. Texts
 * must be valid UTF-8 in both directions.
 */
#include "Platforms/MacOS/Converter/KeyedArchive.h"

#include <plist/plist.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace Tolbek {
namespace Vistrel {

namespace {

const char* const ARCHIVER = "NSKeyedArchiver";
// Written by Finish; the reader checks only that the version is an integer, not that it equals
// this.
const uint64_t ARCHIVE_VERSION = 100000;
const char* const NULL_OBJECT = "$null";

// Frees a node together with its children, so a PlistPtr must hold only a root, not a node already
// placed in a container.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text) {
    // Bytes are read as unsigned, since a signed char of 0x80 or more would be negative and slip
    // under the ASCII test.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t cp;
        // The lead byte gives the number of continuation bytes and the top bits of the code point.
        // For E2 82 AC, extra is 2 and cp goes 0x2, 0x82, 0x20AC.
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its continuation bytes must all fit: with extra 2 and two bytes left,
        // 2 <= 2 rejects the text before p[2] is read.
        if (end - p <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Smallest code point for each count of continuation bytes; a lower one is an overlong
        // form. C0 80 gives cp 0, below 0x80, and is refused.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

// ---- writing ----

class Archiver {
public:
    // The null marker goes in first, so it takes index 0 and Encode can answer 0 for a null
    // without adding an entry.
    Archiver() : m_objects(plist_new_array()) { plist_array_append_item(m_objects.get(), plist_new_string(NULL_OBJECT)); }

    // Adds the value and whatever it contains to the table and returns its index. A container
    // takes its slot before its members: the array [1, "a"] becomes entry 1, its members 2 and 3,
    // the NSArray class entry 4, and 1 is returned.
    uint64_t Encode(const ArchiveValue& value) {
        switch (value.GetType()) {
        case ArchiveValue::Type::Null:
            return 0;
        case ArchiveValue::Type::Boolean:
            return Append(plist_new_bool(value.GetBool() ? 1 : 0));
        case ArchiveValue::Type::Integer:
            return Append(plist_new_uint(static_cast<uint64_t>(value.GetInteger())));
        case ArchiveValue::Type::Real:
            return Append(plist_new_real(value.GetReal()));
        case ArchiveValue::Type::String:
            return EncodeString(value.GetString());
        case ArchiveValue::Type::Array: {
            uint64_t index = Append(plist_new_dict());
            // This array belongs to no tree until it is set as NS.objects below; from then on it
            // is freed with the table.
            plist_t members = plist_new_array();
            for (const auto& item : value.GetArray()) {
                plist_array_append_item(members, plist_new_uid(Encode(item)));
            }
            // Append returns an index rather than the node, so the container is fetched again to
            // be filled.
            plist_t object = plist_array_get_item(m_objects.get(), static_cast<uint32_t>(index));
            plist_dict_set_item(object, "NS.objects", members);
            plist_dict_set_item(object, "$class", plist_new_uid(ClassEntry("NSArray")));
            return index;
        }
        case ArchiveValue::Type::Dictionary: {
            uint64_t index = Append(plist_new_dict());
            plist_t keys = plist_new_array();
            plist_t members = plist_new_array();
            // Keys and members are matched by position alone. Both loops walk the same unchanged
            // map, so entry i of NS.keys belongs to entry i of NS.objects.
            for (const auto& [key, item] : value.GetDictionary()) {
                plist_array_append_item(keys, plist_new_uid(EncodeString(key)));
            }
            for (const auto& [key, item] : value.GetDictionary()) {
                plist_array_append_item(members, plist_new_uid(Encode(item)));
            }
            plist_t object = plist_array_get_item(m_objects.get(), static_cast<uint32_t>(index));
            plist_dict_set_item(object, "NS.keys", keys);
            plist_dict_set_item(object, "NS.objects", members);
            plist_dict_set_item(object, "$class", plist_new_uid(ClassEntry("NSDictionary")));
            return index;
        }
        }
        return 0;
    }

    // Must be the last call on an Archiver: the table moves into the returned archive and
    // m_objects is null afterwards.
    PlistPtr Finish(uint64_t root) {
        PlistPtr archive(plist_new_dict());
        plist_dict_set_item(archive.get(), "$version", plist_new_uint(ARCHIVE_VERSION));
        plist_dict_set_item(archive.get(), "$archiver", plist_new_string(ARCHIVER));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        plist_dict_set_item(archive.get(), "$top", top);
        plist_dict_set_item(archive.get(), "$objects", m_objects.release());
        return archive;
    }

private:
    uint64_t Append(plist_t node) {
        plist_array_append_item(m_objects.get(), node);
        return plist_array_get_size(m_objects.get()) - 1;
    }

    // Equal texts share one table entry, whether they serve as keys or values: {"a": "a"} stores
    // "a" once and refers to it twice. A text that cannot be written sets m_failed but still gets
    // an index, so encoding runs on and the caller checks the flag at the end.
    uint64_t EncodeString(const std::string& text) {
        auto it = m_strings.find(text);
        if (it != m_strings.end()) {
            return it->second;
        }
        if (text.find('\0') != std::string::npos || !IsValidUtf8(text)) {
            // The property-list writer keeps texts up to their first zero and needs UTF-8.
            m_failed = true;
        }
        uint64_t index;
        if (text == NULL_OBJECT) {
            // Object form, so the text is not taken for the null marker.
            index = Append(plist_new_dict());
            plist_t object = plist_array_get_item(m_objects.get(), static_cast<uint32_t>(index));
            plist_dict_set_item(object, "NS.string", plist_new_string(text.c_str()));
            plist_dict_set_item(object, "$class", plist_new_uid(ClassEntry("NSString")));
        } else {
            index = Append(plist_new_string(text.c_str()));
        }
        m_strings.emplace(text, index);
        return index;
    }

    // One entry per class name, added on first use and shared by later objects of that class. Its
    // $classes list runs from the class itself up to NSObject.
    uint64_t ClassEntry(const std::string& name) {
        auto it = m_classes.find(name);
        if (it != m_classes.end()) {
            return it->second;
        }
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "$classname", plist_new_string(name.c_str()));
        plist_t classes = plist_new_array();
        plist_array_append_item(classes, plist_new_string(name.c_str()));
        plist_array_append_item(classes, plist_new_string("NSObject"));
        plist_dict_set_item(entry, "$classes", classes);
        uint64_t index = Append(entry);
        m_classes.emplace(name, index);
        return index;
    }

public:
    // Once set it stays set; ArchiveRootObject reads it before calling Finish and drops the whole
    // archive.
    bool m_failed = false;

private:
    PlistPtr m_objects;
    std::map<std::string, uint64_t> m_strings;
    std::map<std::string, uint64_t> m_classes;
};

// ---- reading ----

bool GetText(plist_t node, std::string* out) {
    // A missing dictionary key arrives here as a null node, so callers can pass lookups straight
    // in. GetUid does the same.
    if (!node || plist_get_node_type(node) != PLIST_STRING) {
        return false;
    }
    uint64_t length = 0;
    // The pointer refers to the node's own storage: it must not be freed, and the text is copied
    // out before the node goes.
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) {
        return false;
    }
    // The text ends at its first zero byte, whatever length the node reports.
    out->assign(text, std::strlen(text));
    return IsValidUtf8(*out);
}

bool GetUid(plist_t node, uint64_t* out) {
    if (!node || plist_get_node_type(node) != PLIST_UID) {
        return false;
    }
    plist_get_uid_val(node, out);
    return true;
}

// Rebuilds values from the object table. It borrows the table, so the property list must outlive
// it, and one instance serves one archive because the node count runs on across calls.
class Unarchiver {
public:
    explicit Unarchiver(plist_t objects) : m_objects(objects), m_count(plist_array_get_size(objects)) {
        m_inProgress.assign(m_count, false);
    }

    // Decodes the entry that ref points to, calling itself through DecodeObject and
    // DecodeReferences for members. An object referred to from several places is decoded and
    // counted again for each reference, so the node limit also bounds an archive that is small but
    // expands widely.
    bool Decode(uint64_t ref, int depth, ArchiveValue* out) {
        // The root has depth 0, so depth 64 is still accepted and 65 is refused. The range test
        // comes first because ref indexes m_inProgress and the table below.
        if (ref >= m_count || depth > MAX_ARCHIVE_DEPTH || ++m_nodes > MAX_ARCHIVE_NODES) {
            return false;
        }
        if (m_inProgress[ref]) {
            return false;  // a cycle
        }
        plist_t node = plist_array_get_item(m_objects, static_cast<uint32_t>(ref));
        if (!node) {
            return false;
        }
        switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::string text;
            if (!GetText(node, &text)) {
                return false;
            }
            *out = text == NULL_OBJECT ? ArchiveValue() : ArchiveValue(std::move(text));
            return true;
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            // The number is fetched as unsigned and the cast restores its sign:
            // 18446744073709551615 becomes -1.
            plist_get_uint_val(node, &value);
            *out = ArchiveValue(static_cast<long long>(value));
            return true;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            *out = ArchiveValue(value);
            return true;
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            *out = ArchiveValue(value != 0);
            return true;
        }
        case PLIST_DICT: {
            // Marked only while its own members are decoded. Two members of one array may
            // therefore refer to the same object, while an object that contains itself is caught.
            m_inProgress[ref] = true;
            bool ok = DecodeObject(node, depth, out);
            m_inProgress[ref] = false;
            return ok;
        }
        // A bare array in the table ends here too; arrays are accepted only in their NSArray
        // object form.
        default:
            return false;
        }
    }

private:
    // Follows the $class reference to the class entry and takes its $classname; the $classes list
    // is not consulted.
    bool ClassName(plist_t object, std::string* name) {
        uint64_t classRef = 0;
        if (!GetUid(plist_dict_get_item(object, "$class"), &classRef) || classRef >= m_count) {
            return false;
        }
        plist_t entry = plist_array_get_item(m_objects, static_cast<uint32_t>(classRef));
        if (!entry || plist_get_node_type(entry) != PLIST_DICT) {
            return false;
        }
        return GetText(plist_dict_get_item(entry, "$classname"), name);
    }

    // Decodes an array of references in order, one level deeper than the object that holds it. The
    // first bad reference fails the whole array.
    bool DecodeReferences(plist_t array, int depth, std::vector<ArchiveValue>* out) {
        if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
            return false;
        }
        uint32_t size = plist_array_get_size(array);
        // Tested before reserve, so an oversized array is refused without allocating room for its
        // values.
        if (size > MAX_ARCHIVE_NODES) {
            return false;
        }
        out->reserve(size);
        for (uint32_t i = 0; i < size; ++i) {
            uint64_t ref = 0;
            ArchiveValue value;
            if (!GetUid(plist_array_get_item(array, i), &ref) || !Decode(ref, depth + 1, &value)) {
                return false;
            }
            out->push_back(std::move(value));
        }
        return true;
    }

    bool DecodeObject(plist_t object, int depth, ArchiveValue* out) {
        std::string name;
        if (!ClassName(object, &name)) {
            return false;
        }
        // Mutable and immutable classes give the same value, so archiving the result again writes
        // the immutable name.
        if (name == "NSDictionary" || name == "NSMutableDictionary") {
            std::vector<ArchiveValue> keys, values;
            if (!DecodeReferences(plist_dict_get_item(object, "NS.keys"), depth, &keys) ||
                !DecodeReferences(plist_dict_get_item(object, "NS.objects"), depth, &values) ||
                keys.size() != values.size()) {
                return false;
            }
            ArchiveValue::Dictionary dictionary;
            for (size_t i = 0; i < keys.size(); ++i) {
                // A reference to the null marker decodes to Null rather than to a text, so it is
                // refused as a key.
                if (keys[i].GetType() != ArchiveValue::Type::String) {
                    return false;
                }
                // When a key occurs twice, the later pair replaces the earlier one.
                dictionary[keys[i].GetString()] = std::move(values[i]);
            }
            *out = ArchiveValue(std::move(dictionary));
            return true;
        }
        if (name == "NSArray" || name == "NSMutableArray") {
            ArchiveValue::Array items;
            if (!DecodeReferences(plist_dict_get_item(object, "NS.objects"), depth, &items)) {
                return false;
            }
            *out = ArchiveValue(std::move(items));
            return true;
        }
        if (name == "NSString" || name == "NSMutableString") {
            std::string text;
            // No comparison with the null marker here: this is how EncodeString stores a real
            // "$null" text, and it comes back as a text.
            if (!GetText(plist_dict_get_item(object, "NS.string"), &text)) {
                return false;
            }
            *out = ArchiveValue(std::move(text));
            return true;
        }
        return false;  // a class this protocol does not carry
    }

    plist_t m_objects;
    uint64_t m_count;
    // One flag per table entry, true for the objects on the current path from the root.
    std::vector<bool> m_inProgress;
    size_t m_nodes = 0;
};

}  // namespace

int IntValueOfText(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at 2147483648, one above INT_MAX, keeps long digit runs from overflowing and
        // still lets the negative side reach INT_MIN. "-2147483649" is capped to 2147483648 and
        // negated to -2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int ArchiveValue::IntValue() const {
    switch (m_type) {
    case Type::Boolean:
        return m_bool ? 1 : 0;
    case Type::Integer:
        // Going through unsigned types drops the high bits: 4294967297 gives 1.
        return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(m_int)));
    case Type::Real:
        // NaN fails both range comparisons below, and casting it to int would be undefined, as it
        // is for reals out of range.
        if (std::isnan(m_real)) {
            return 0;
        }
        if (m_real >= static_cast<double>(INT_MAX)) {
            return INT_MAX;
        }
        if (m_real <= static_cast<double>(INT_MIN)) {
            return INT_MIN;
        }
        return static_cast<int>(m_real);
    case Type::String:
        return IntValueOfText(m_string);
    default:
        return 0;
    }
}

// The result points into this value's own map, so it lasts no longer than that entry.
const ArchiveValue* ArchiveValue::Find(const std::string& key) const {
    if (m_type != Type::Dictionary) {
        return nullptr;
    }
    auto it = m_dictionary.find(key);
    return it == m_dictionary.end() ? nullptr : &it->second;
}

// Values of different types differ even when their numbers agree: integer 1, real 1.0 and true are
// three distinct values. Containers compare member by member through this operator.
bool ArchiveValue::operator==(const ArchiveValue& other) const {
    if (m_type != other.m_type) {
        return false;
    }
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::Boolean:
        return m_bool == other.m_bool;
    case Type::Integer:
        return m_int == other.m_int;
    case Type::Real:
        return m_real == other.m_real;
    case Type::String:
        return m_string == other.m_string;
    case Type::Array:
        return m_array == other.m_array;
    case Type::Dictionary:
        return m_dictionary == other.m_dictionary;
    }
    return false;
}

std::vector<uint8_t> ArchiveRootObject(const ArchiveValue& root) {
    Archiver archiver;
    uint64_t rootRef = archiver.Encode(root);
    if (archiver.m_failed) {
        return {};
    }
    PlistPtr archive = archiver.Finish(rootRef);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive.get(), &bytes, &length);
    // The writer leaves bytes null when it fails.
    if (!bytes) {
        return {};
    }
    // Copied out because the buffer belongs to libplist and has to be released by its own
    // function.
    std::vector<uint8_t> out(bytes, bytes + length);
    plist_to_bin_free(bytes);
    return out;
}

std::optional<ArchiveValue> UnarchiveObject(const uint8_t* data, size_t size) {
    // The upper bound protects the cast below, as the parser takes a 32-bit length.
    if (!data || size < 8 || size > UINT32_MAX) {
        return std::nullopt;
    }
    try {
        plist_t parsed = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &parsed);
        // Owned from here on, so each early return frees the parsed tree.
        PlistPtr archive(parsed);
        if (!archive || plist_get_node_type(archive.get()) != PLIST_DICT) {
            return std::nullopt;
        }
        std::string archiver;
        if (!GetText(plist_dict_get_item(archive.get(), "$archiver"), &archiver) || archiver != ARCHIVER) {
            return std::nullopt;
        }
        plist_t version = plist_dict_get_item(archive.get(), "$version");
        if (!version || plist_get_node_type(version) != PLIST_UINT) {
            return std::nullopt;
        }
        plist_t top = plist_dict_get_item(archive.get(), "$top");
        plist_t objects = plist_dict_get_item(archive.get(), "$objects");
        uint64_t rootRef = 0;
        if (!top || plist_get_node_type(top) != PLIST_DICT || !objects ||
            plist_get_node_type(objects) != PLIST_ARRAY ||
            !GetUid(plist_dict_get_item(top, "root"), &rootRef)) {
            return std::nullopt;
        }
        Unarchiver unarchiver(objects);
        ArchiveValue root;
        // The decoded root holds copies, so it stays valid once archive is freed on return.
        if (!unarchiver.Decode(rootRef, 0, &root)) {
            return std::nullopt;
        }
        return root;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace Vistrel
}  // namespace Tolbek
