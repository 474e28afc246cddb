// The property serializer's writer: typed documents keep every type, plain ones are ordinary JSON.
#include "sdk/core/PropertySerializerParts.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Tolbek {
namespace Core {
namespace Serialization {

char const* const FORMAT_NAME = "tolbek-property";

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

void WriteString(std::string& out, std::string const& text)
{
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                static char const hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void WriteInt64(std::string& out, long long value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// A finite double as the shortest text that reads back to the same bits, always with a
// fraction or an exponent. Independent of the process locale.
void WriteFiniteDouble(std::string& out, double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    out += text;
}

char const* NonFiniteName(double value)
{
    if (std::isnan(value))
        return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

void Indent(std::string& out, int depth)
{
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// The value of a leaf of a kind other than empty: a non-finite double as its name in a string.
void WriteLeafValue(std::string& out, Property const& p)
{
    switch (p.GetType()) {
    case PROPERTY_STRING:
        WriteString(out, p.GetString());
        break;
    case PROPERTY_INT64:
        WriteInt64(out, p.GetInt64());
        break;
    case PROPERTY_DOUBLE: {
        double const value = p.GetDouble();
        if (std::isfinite(value))
            WriteFiniteDouble(out, value);
        else
            WriteString(out, NonFiniteName(value));
        break;
    }
    case PROPERTY_BOOL:
        out += p.GetBool() ? "true" : "false";
        break;
    case PROPERTY_EMPTY:
    case PROPERTY_NODE:
        break;
    }
}

// The children of a node, one a line at depth + 1 and separated by commas, then the line of the
// closing bracket at depth; nothing for no children.
template <class WriteChild>
void WriteChildren(std::string& out, Property const& p, int depth, WriteChild const& writeChild)
{
    if (p.Count() == 0)
        return;
    bool first = true;
    for (Property const& child : p) {
        if (!first)
            out += ',';
        first = false;
        Indent(out, depth + 1);
        writeChild(child);
    }
    Indent(out, depth);
}

void WriteTyped(std::string& out, Property const& p, int depth)
{
    out += "{\"name\": ";
    WriteString(out, p.GetName());
    out += ", \"type\": \"";
    out += PropertyTypeName(p.GetType());
    out += '"';
    if (p.IsNode()) {
        out += ", \"children\": [";
        WriteChildren(out, p, depth, [&](Property const& child) { WriteTyped(out, child, depth + 1); });
        out += ']';
    } else if (p.GetType() != PROPERTY_EMPTY) {
        out += ", \"value\": ";
        WriteLeafValue(out, p);
    }
    out += '}';
}

void WritePlain(std::string& out, Property const& p, int depth)
{
    if (p.GetType() == PROPERTY_EMPTY) {
        out += "null";
        return;
    }
    if (!p.IsNode()) {
        WriteLeafValue(out, p);
        return;
    }
    if (p.Count() == 0) {
        out += "{}";
        return;
    }
    bool array = true;
    for (Property const& child : p)
        if (!child.GetName().empty())
            array = false;
    out += array ? '[' : '{';
    WriteChildren(out, p, depth, [&](Property const& child) {
        if (!array) {
            WriteString(out, child.GetName());
            out += ": ";
        }
        WritePlain(out, child, depth + 1);
    });
    out += array ? ']' : '}';
}

} // namespace

std::string WriteDocument(Property const& tree, bool plain)
{
    std::string out;
    if (plain) {
        WritePlain(out, tree, 0);
    } else {
        out += "{\"format\": \"";
        out += FORMAT_NAME;
        out += "\", \"version\": ";
        WriteInt64(out, FORMAT_VERSION);
        out += ",\n\"root\": ";
        WriteTyped(out, tree, 0);
        out += '}';
    }
    return out;
}

} // namespace Serialization
} // namespace Core
} // namespace Tolbek
