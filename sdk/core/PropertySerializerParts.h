#pragma once

// The parts of the property serializer: the writer, the JSON reader and the converters from a
// read document to a property tree. Only the serializer's own files include this.

#include <string>
#include <utility>
#include <vector>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Core {
namespace Serialization {

extern char const* const FORMAT_NAME;
constexpr long long FORMAT_VERSION = 1;
// Deeper documents are refused: trees are copied and destroyed recursively.
constexpr int MAX_DEPTH = 400;

// Writing (PropertyWriter.cpp): the document of a tree, typed or plain, without the final newline.
std::string WriteDocument(Property const& tree, bool plain);

// Reading (JsonReader.cpp): a JSON document tree that keeps the order and the repetitions of
// object members.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object };

    Kind kind = Null;
    bool boolean = false;
    bool integral = false; // a number without fraction or exponent
    std::string text;      // the string, or the number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;
    int line = 0;
    int column = 0;
};

char const* KindName(JsonValue::Kind kind);

// Throws the serializer's exception for a malformed document (named, when it came from a file).
class Failure {
public:
    explicit Failure(std::string const& name) : m_name(name) {}
    [[noreturn]] void Throw(std::string const& what, int line, int column) const;
    [[noreturn]] void Throw(std::string const& what, JsonValue const& at) const { Throw(what, at.line, at.column); }

private:
    std::string m_name;
};

JsonValue ReadJson(std::string const& text, Failure const& failure);

// Converting (PropertyConverters.cpp): the tree of a read document; a plain document only when
// acceptPlain, named `name` at its root.
void ConvertDocument(JsonValue const& root, Property& out, bool acceptPlain, std::string const& name,
                     Failure const& failure);

} // namespace Serialization
} // namespace Core
} // namespace Tolbek
