#pragma once

#include <string>

#include <boost/intrusive_ptr.hpp>

#include "sdk/core/Exception.h"
#include "sdk/core/IDataIO.h"
#include "sdk/core/Property.h"

namespace Tolbek {
namespace Core {

// A property document that cannot be read: not JSON, cut off, or not the shape of a property
// tree. TagDescription says what is wrong and where (line and column); TagLine and TagColumn
// give the position, boost::errinfo_file_name the input's name.
class SerializationException : public virtual CoreException {
public:
    typedef boost::error_info<struct TagLineTag, int> TagLine;
    typedef boost::error_info<struct TagColumnTag, int> TagColumn;
    ~SerializationException() noexcept override;
};

// Writes and reads property trees as JSON text in UTF-8.
//
// The typed form (plain == false) keeps everything: names, kinds, child order, duplicate names,
// every int64 exactly and every double bit for bit (infinities included; a NaN reads back
// as a quiet NaN):
//   {"format": "tolbek-property", "version": 1,
//    "root": {"name": "vl_project", "type": "node", "children": [
//        {"name": "count", "type": "int64", "value": 3}, ...]}}
// Kinds are written as "empty", "string", "int64", "double", "bool" and "node".
//
// The plain form is ordinary JSON: a node becomes an object of its children in order (an
// object may repeat a key), or an array when it has children that all have the empty name;
// leaves become strings, numbers, true/false; the empty kind becomes null. Reading plain JSON
// maps back: objects and arrays to nodes (array items get the empty name), integers that fit
// int64 to int64, other numbers to double, null to the empty kind. Doubles are written with a
// fraction or an exponent, so they read back as doubles. The plain form loses the root's name
// and writes a NaN or an infinite double as the text "NaN", "Infinity" or "-Infinity".
class PropertySerializer {
public:
    // Writes tree to output and closes it. plain selects the plain form.
    static void Serialize(Property const& tree, boost::intrusive_ptr<IDataOutput> output, bool plain);

    // Reads the whole input and replaces tree by what it holds (typed form: name and all;
    // plain form: the tree keeps its own name and takes the document's content). acceptPlain
    // allows plain JSON as well as the typed form; without it a document that is not in the
    // typed form throws. On any failure (SerializationException for the text, IOException for
    // the input) tree is left exactly as it was.
    static void Deserialize(Property& tree, boost::intrusive_ptr<IDataInput> input, bool acceptPlain);

    // The same on strings.
    static std::string ToString(Property const& tree, bool plain);
    static void FromString(Property& tree, std::string const& text, bool acceptPlain);
};

} // namespace Core
} // namespace Tolbek
