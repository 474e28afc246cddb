// The property serializer's converters: a read document to a property tree, typed or plain.
#include "sdk/core/PropertySerializerParts.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Tolbek {
namespace Core {
namespace Serialization {

namespace {

// The whole text as a number of that type; false when it is not one or out of range.
template <class Number>
bool ParseNumber(std::string const& text, Number& out)
{
    auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars accepts a valid leading part, so "12x" would give 12. Requiring ptr to be at the
    // end rejects such text.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// ---------------------------------------------------------------------------------------------
// Document tree to property tree

JsonValue const* Member(JsonValue const& object, char const* name)
{
    // If the name occurs more than once, the first member wins.
    for (auto const& member : object.members)
        if (member.first == name)
            return &member.second;
    return nullptr;
}

// Converts one property object and calls itself for the children of a node. out is changed only
// once this object has passed its checks, so a throw leaves it as it was. The code after each
// check relies on Failure::Throw not returning, for example when it dereferences name.
void ConvertTyped(JsonValue const& value, Property& out, Failure const& failure)
{
    if (value.kind != JsonValue::Object)
        failure.Throw(std::string("expected a property object, found ") + KindName(value.kind), value);

    JsonValue const* name = nullptr;
    JsonValue const* type = nullptr;
    JsonValue const* content = nullptr;
    JsonValue const* children = nullptr;
    // Each known member fills its own pointer, and one that is already set reveals a repeat. The
    // checks on presence and kind wait until after the loop, so members may come in any order.
    for (auto const& member : value.members) {
        JsonValue const** slot = nullptr;
        if (member.first == "name")
            slot = &name;
        else if (member.first == "type")
            slot = &type;
        else if (member.first == "value")
            slot = &content;
        else if (member.first == "children")
            slot = &children;
        else
            failure.Throw("unknown member \"" + member.first + "\" in a property", member.second);
        if (*slot)
            failure.Throw("member \"" + member.first + "\" given twice", member.second);
        *slot = &member.second;
    }
    // The second argument is the value to blame: the member itself when it has the wrong kind, or
    // the whole object when it is missing.
    if (!name || name->kind != JsonValue::String)
        failure.Throw("a property needs a text \"name\"", name ? *name : value);
    if (!type || type->kind != JsonValue::String)
        failure.Throw("a property needs a text \"type\"", type ? *type : value);

    std::string const& kind = type->text;
    if (kind == "node") {
        if (content)
            failure.Throw("a node has no \"value\"", *content);
        // A node without children still needs the array, written as [].
        if (!children || children->kind != JsonValue::Array)
            failure.Throw("a node needs a \"children\" array", children ? *children : value);
        Property node(name->text);
        for (JsonValue const& item : children->items) {
            // Each child is converted on its own and then moved in. Add keeps the order and does
            // not reject repeated names.
            Property child;
            ConvertTyped(item, child, failure);
            node.Add(std::move(child));
        }
        out.Swap(node);
        return;
    }
    // An unknown type also gets this far, so stray "children" or a missing "value" is reported
    // before the type itself is.
    if (children)
        failure.Throw("a " + kind + " property has no \"children\"", *children);
    if (kind == "empty") {
        if (content)
            failure.Throw("an empty property has no \"value\"", *content);
        // Constructing from the name would make a node, so the property starts out empty and is
        // named afterwards.
        Property empty;
        empty.SetName(name->text);
        out.Swap(empty);
        return;
    }
    if (!content)
        failure.Throw("a " + kind + " property needs a \"value\"", value);
    if (kind == "string") {
        if (content->kind != JsonValue::String)
            failure.Throw(std::string("a string value must be a text, found ") + KindName(content->kind), *content);
        out = Property(name->text, content->text);
    } else if (kind == "int64") {
        long long number = 0;
        // Two checks give two messages: a number not marked integral is refused here, while
        // 9223372036854775808, one above the largest int64, fails in ParseNumber and is reported
        // as out of range.
        if (content->kind != JsonValue::Number || !content->integral)
            failure.Throw("an int64 value must be an integer number", *content);
        if (!ParseNumber(content->text, number))
            failure.Throw("integer " + content->text + " is out of the int64 range", *content);
        out = Property(name->text, number);
    } else if (kind == "double") {
        double number = 0.0;
        // JSON has no number form for NaN and the infinities, so they come as texts, in exactly
        // these spellings. Any other text is refused, even one such as "1.5".
        if (content->kind == JsonValue::String) {
            if (content->text == "NaN")
                number = std::numeric_limits<double>::quiet_NaN();
            else if (content->text == "Infinity")
                number = std::numeric_limits<double>::infinity();
            else if (content->text == "-Infinity")
                number = -std::numeric_limits<double>::infinity();
            else
                failure.Throw("a double value must be a number, \"NaN\", \"Infinity\" or \"-Infinity\"", *content);
        } else if (content->kind != JsonValue::Number) {
            failure.Throw(std::string("a double value must be a number, found ") + KindName(content->kind), *content);
        } else if (!ParseNumber(content->text, number)) {
            failure.Throw("number " + content->text + " is out of the double range", *content);
        }
        out = Property(name->text, number);
    } else if (kind == "bool") {
        if (content->kind != JsonValue::Bool)
            failure.Throw(std::string("a bool value must be true or false, found ") + KindName(content->kind), *content);
        out = Property(name->text, content->boolean);
    } else {
        failure.Throw("unknown property type \"" + kind + "\"", *type);
    }
}

// Derives the property's kind from the JSON kind. The name comes from the caller, because a plain
// value does not carry one.
void ConvertPlain(JsonValue const& value, std::string const& name, Property& out, Failure const& failure)
{
    switch (value.kind) {
    case JsonValue::Null: {
        Property empty;
        empty.SetName(name);
        out.Swap(empty);
        return;
    }
    case JsonValue::Bool:
        out = Property(name, value.boolean);
        return;
    case JsonValue::String:
        out = Property(name, value.text);
        return;
    case JsonValue::Number: {
        long long integer = 0;
        // int64 is tried first: 9223372036854775807 stays an integer, while 9223372036854775808
        // does not fit and falls through to be stored as a double. Integers that large may lose
        // their low digits there.
        if (value.integral && ParseNumber(value.text, integer)) {
            out = Property(name, integer);
            return;
        }
        double number = 0.0;
        if (!ParseNumber(value.text, number))
            failure.Throw("number " + value.text + " is out of the double range", value);
        out = Property(name, number);
        return;
    }
    case JsonValue::Array: {
        Property node(name);
        // Items get the empty name, so they are told apart by position, not by name lookup.
        for (JsonValue const& item : value.items) {
            Property child;
            ConvertPlain(item, std::string(), child, failure);
            node.Add(std::move(child));
        }
        out.Swap(node);
        return;
    }
    case JsonValue::Object: {
        Property node(name);
        // Members become children in document order, and repeated names are all kept. The result
        // is a node just as for an array, differing only in the names of its children.
        for (auto const& member : value.members) {
            Property child;
            ConvertPlain(member.second, member.first, child, failure);
            node.Add(std::move(child));
        }
        out.Swap(node);
        return;
    }
    }
}

// Only "format" decides. A document that has it but is otherwise malformed is then refused by
// ConvertTypedDocument instead of being read as plain.
bool IsTypedDocument(JsonValue const& root)
{
    if (root.kind != JsonValue::Object)
        return false;
    JsonValue const* format = Member(root, "format");
    return format && format->kind == JsonValue::String && format->text == FORMAT_NAME;
}

void ConvertTypedDocument(JsonValue const& root, Property& out, Failure const& failure)
{
    JsonValue const* version = nullptr;
    JsonValue const* tree = nullptr;
    bool formatSeen = false;
    // Each branch also requires that its member has not been seen yet, so a repeated one ends in
    // the last branch, just like an unknown one.
    for (auto const& member : root.members) {
        if (member.first == "format" && !formatSeen) {
            formatSeen = true;
        } else if (member.first == "version" && !version) {
            version = &member.second;
        } else if (member.first == "root" && !tree) {
            tree = &member.second;
        } else {
            failure.Throw("unexpected member \"" + member.first + "\" in the document", member.second);
        }
    }
    long long number = 0;
    // The order matters: version is tested for null before it is used, and ParseNumber fills
    // number only after the kind is known to fit.
    if (!version || version->kind != JsonValue::Number || !version->integral || !ParseNumber(version->text, number))
        failure.Throw("the document needs an integer \"version\"", version ? *version : root);
    // Checked before the tree is converted, so a root from another version is not interpreted by
    // these rules.
    if (number != FORMAT_VERSION)
        failure.Throw("unsupported document version " + version->text, *version);
    if (!tree)
        failure.Throw("the document has no \"root\"", root);
    ConvertTyped(*tree, out, failure);
}

} // namespace

void ConvertDocument(JsonValue const& root, Property& out, bool acceptPlain, std::string const& name,
                     Failure const& failure)
{
    // The typed form is recognised whether or not plain is accepted. name serves only the plain
    // form, since a typed root holds its own.
    if (IsTypedDocument(root)) {
        ConvertTypedDocument(root, out, failure);
    } else if (acceptPlain) {
        ConvertPlain(root, name, out, failure);
    } else {
        failure.Throw("not a typed property document (no \"format\": \"" + std::string(FORMAT_NAME) + "\")", root);
    }
}

} // namespace Serialization
} // namespace Core
} // namespace Tolbek
