#pragma once

// Keyed archives in binary property-list form: the payload of every frame between the converter
// bridge and its helper application.
//
// An archive is a property list with the keys "$archiver" ("NSKeyedArchiver"), "$version"
// (100000), "$top" (a dictionary whose "root" is a reference to the archived object) and
// "$objects" (the table of objects; references are UIDs indexing it, index 0 is "$null").
// Strings, numbers and booleans stand in the table as themselves; dictionaries, arrays and
// object-form strings are dictionaries with a "$class" reference to a class entry
// ({"$classname": ..., "$classes": [...]}) and their members as references ("NS.keys" and
// "NS.objects", "NS.objects", "NS.string").

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tolbek {
namespace Vistrel {

// One archived value: null, boolean, integer, floating-point number, text, array or dictionary.
class ArchiveValue {
public:
    enum class Type { Null, Boolean, Integer, Real, String, Array, Dictionary };
    using Array = std::vector<ArchiveValue>;
    using Dictionary = std::map<std::string, ArchiveValue>;

    ArchiveValue() = default;
    ArchiveValue(bool value) : m_type(Type::Boolean), m_bool(value) {}
    ArchiveValue(int value) : m_type(Type::Integer), m_int(value) {}
    ArchiveValue(long value) : m_type(Type::Integer), m_int(value) {}
    ArchiveValue(long long value) : m_type(Type::Integer), m_int(value) {}
    ArchiveValue(double value) : m_type(Type::Real), m_real(value) {}
    ArchiveValue(std::string value) : m_type(Type::String), m_string(std::move(value)) {}
    ArchiveValue(const char* value) : m_type(Type::String), m_string(value) {}
    ArchiveValue(Array value) : m_type(Type::Array), m_array(std::move(value)) {}
    ArchiveValue(Dictionary value) : m_type(Type::Dictionary), m_dictionary(std::move(value)) {}

    Type GetType() const { return m_type; }
    bool IsNull() const { return m_type == Type::Null; }
    bool IsDictionary() const { return m_type == Type::Dictionary; }

    // Each getter gives its type's zero (or an empty container) for a value of another type.
    bool GetBool() const { return m_bool; }
    long long GetInteger() const { return m_int; }
    double GetReal() const { return m_real; }
    const std::string& GetString() const { return m_string; }
    const Array& GetArray() const { return m_array; }
    const Dictionary& GetDictionary() const { return m_dictionary; }
    Dictionary& GetDictionary() { return m_dictionary; }

    // The value as an int, the way a number or a text answers intValue: integers keep their low
    // 32 bits, reals are truncated toward zero (saturated), booleans are 0 or 1, texts give their
    // leading decimal integer (leading blanks skipped, saturated, 0 without digits); anything
    // else 0.
    int IntValue() const;

    // Member of a dictionary, or nullptr when this is no dictionary or has no such key.
    const ArchiveValue* Find(const std::string& key) const;

    bool operator==(const ArchiveValue& other) const;
    bool operator!=(const ArchiveValue& other) const { return !(*this == other); }

private:
    Type m_type = Type::Null;
    bool m_bool = false;
    long long m_int = 0;
    double m_real = 0.0;
    std::string m_string;
    Array m_array;
    Dictionary m_dictionary;
};

// The leading decimal integer of a text as intValue reads it (see ArchiveValue::IntValue).
int IntValueOfText(const std::string& text);

// The binary keyed archive of one root object. Empty when it cannot be written (a text holding a
// zero byte or not in UTF-8, or a failure of the property-list writer).
std::vector<uint8_t> ArchiveRootObject(const ArchiveValue& root);

// The root object of a binary keyed archive; nothing when the data is not one: not a binary
// property list, not a keyed archive, a reference out of range, a cycle, an unknown class, a
// dictionary key that is no text, a text not in UTF-8, nesting deeper than MAX_ARCHIVE_DEPTH or more than
// MAX_ARCHIVE_NODES decoded values. Never throws for bad data.
std::optional<ArchiveValue> UnarchiveObject(const uint8_t* data, size_t size);

constexpr int MAX_ARCHIVE_DEPTH = 64;
constexpr size_t MAX_ARCHIVE_NODES = 100000;

}  // namespace Vistrel
}  // namespace Tolbek
