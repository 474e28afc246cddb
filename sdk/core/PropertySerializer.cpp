#include "sdk/core/PropertySerializer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <boost/exception/errinfo_file_name.hpp>

namespace Tolbek {
namespace Core {

SerializationException::~SerializationException() noexcept = default;

namespace {

char const* const FORMAT_NAME = "tolbek-property";
const long long FORMAT_VERSION = 1;
// Deeper documents are refused: trees are copied and destroyed recursively.
const int MAX_DEPTH = 400;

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

// ---------------------------------------------------------------------------------------------
// Reading: a JSON document tree that keeps the order and the repetitions of object members.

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

char const* KindName(JsonValue::Kind kind)
{
    switch (kind) {
    case JsonValue::Null:
        return "null";
    case JsonValue::Bool:
        return "a boolean";
    case JsonValue::Number:
        return "a number";
    case JsonValue::String:
        return "a string";
    case JsonValue::Array:
        return "an array";
    case JsonValue::Object:
        return "an object";
    }
    return "a value";
}

class Failure {
public:
    explicit Failure(std::string const& name) : m_name(name) {}

    [[noreturn]] void Throw(std::string const& what, int line, int column) const
    {
        std::string description = "Malformed property document";
        if (!m_name.empty())
            description += " \"" + m_name + "\"";
        description += ": " + what + " at line " + std::to_string(line) + ", column " + std::to_string(column);
        SerializationException e;
        e << TagDescription(description) << SerializationException::TagLine(line)
          << SerializationException::TagColumn(column);
        if (!m_name.empty())
            e << boost::errinfo_file_name(m_name);
        BOOST_THROW_EXCEPTION(AddStack(e));
    }

    [[noreturn]] void Throw(std::string const& what, JsonValue const& at) const { Throw(what, at.line, at.column); }

private:
    std::string m_name;
};

class JsonReader {
public:
    JsonReader(std::string const& text, Failure const& failure)
        : m_text(text), m_failure(failure), m_pos(0), m_line(1), m_lineStart(0)
    {
    }

    JsonValue ReadDocument()
    {
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_pos = m_lineStart = 3;
        SkipSpace();
        JsonValue root;
        ReadValue(root, 0);
        SkipSpace();
        if (m_pos != m_text.size())
            Fail("unexpected text after the document");
        return root;
    }

private:
    int Column() const { return static_cast<int>(m_pos - m_lineStart) + 1; }

    [[noreturn]] void Fail(std::string const& what) const { m_failure.Throw(what, m_line, Column()); }

    bool AtEnd() const { return m_pos >= m_text.size(); }

    char Peek() const
    {
        if (AtEnd())
            Fail("unexpected end of input");
        return m_text[m_pos];
    }

    void SkipSpace()
    {
        while (!AtEnd()) {
            char const c = m_text[m_pos];
            if (c == '\n') {
                ++m_pos;
                ++m_line;
                m_lineStart = m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    void Expect(char c)
    {
        if (Peek() != c)
            Fail(std::string("expected '") + c + "'");
        ++m_pos;
    }

    void ReadValue(JsonValue& value, int depth)
    {
        if (depth > MAX_DEPTH)
            Fail("nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
        value.line = m_line;
        value.column = Column();
        char const c = Peek();
        if (c == '{') {
            ReadObject(value, depth);
        } else if (c == '[') {
            ReadArray(value, depth);
        } else if (c == '"') {
            value.kind = JsonValue::String;
            ReadString(value.text);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            ReadNumber(value);
        } else if (ReadWord("true")) {
            value.kind = JsonValue::Bool;
            value.boolean = true;
        } else if (ReadWord("false")) {
            value.kind = JsonValue::Bool;
            value.boolean = false;
        } else if (ReadWord("null")) {
            value.kind = JsonValue::Null;
        } else {
            Fail("unexpected character");
        }
    }

    bool ReadWord(char const* word)
    {
        std::size_t const length = std::strlen(word);
        if (m_text.compare(m_pos, length, word) != 0) {
            if (m_text.size() - m_pos < length && m_text.compare(m_pos, std::string::npos, word, m_text.size() - m_pos) == 0) {
                m_pos = m_text.size();
                Fail("unexpected end of input");
            }
            return false;
        }
        m_pos += length;
        return true;
    }

    // Items separated by commas between open and close; readItem reads one where it starts.
    template <class ReadItem>
    void ReadSequence(char open, char close, ReadItem const& readItem)
    {
        Expect(open);
        SkipSpace();
        if (Peek() == close) {
            ++m_pos;
            return;
        }
        for (;;) {
            SkipSpace();
            readItem();
            SkipSpace();
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            Expect(close);
            return;
        }
    }

    void ReadObject(JsonValue& value, int depth)
    {
        value.kind = JsonValue::Object;
        ReadSequence('{', '}', [&] {
            if (Peek() != '"')
                Fail("expected a member name");
            std::string name;
            ReadString(name);
            SkipSpace();
            Expect(':');
            SkipSpace();
            value.members.emplace_back(std::move(name), JsonValue());
            ReadValue(value.members.back().second, depth + 1);
        });
    }

    void ReadArray(JsonValue& value, int depth)
    {
        value.kind = JsonValue::Array;
        ReadSequence('[', ']', [&] {
            value.items.emplace_back();
            ReadValue(value.items.back(), depth + 1);
        });
    }

    unsigned ReadHex4()
    {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            char const c = Peek();
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("bad \\u escape");
            code = code * 16 + digit;
            ++m_pos;
        }
        return code;
    }

    static void AppendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Bytes of 0x80 and above are taken as they stand, so every text the writer wrote reads back.
    void ReadString(std::string& out)
    {
        Expect('"');
        for (;;) {
            char const c = Peek();
            ++m_pos;
            if (c == '"')
                return;
            if (static_cast<unsigned char>(c) < 0x20) {
                --m_pos;
                Fail(c == '\n' ? "line break inside a string" : "control character inside a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            char const e = Peek();
            ++m_pos;
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = ReadHex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (m_text.compare(m_pos, 2, "\\u") != 0)
                        Fail("unpaired surrogate in \\u escape");
                    m_pos += 2;
                    unsigned const low = ReadHex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        Fail("unpaired surrogate in \\u escape");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    Fail("unpaired surrogate in \\u escape");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                --m_pos;
                Fail("bad escape in a string");
            }
        }
    }

    void ReadNumber(JsonValue& value)
    {
        std::size_t const start = m_pos;
        auto digits = [this]() {
            std::size_t const from = m_pos;
            while (!AtEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            return m_pos - from;
        };
        bool integral = true;
        if (m_text[m_pos] == '-')
            ++m_pos;
        if (!AtEnd() && m_text[m_pos] == '0') {
            ++m_pos;
        } else if (digits() == 0) {
            Fail(AtEnd() ? "unexpected end of input" : "bad number");
        }
        if (!AtEnd() && m_text[m_pos] == '.') {
            integral = false;
            ++m_pos;
            if (digits() == 0)
                Fail(AtEnd() ? "unexpected end of input" : "bad number");
        }
        if (!AtEnd() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            integral = false;
            ++m_pos;
            if (!AtEnd() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (digits() == 0)
                Fail(AtEnd() ? "unexpected end of input" : "bad number");
        }
        if (!AtEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            Fail("bad number");
        value.kind = JsonValue::Number;
        value.integral = integral;
        value.text = m_text.substr(start, m_pos - start);
    }

    std::string const& m_text;
    Failure const& m_failure;
    std::size_t m_pos;
    int m_line;
    std::size_t m_lineStart;
};

// The whole text as a number of that type; false when it is not one or out of range.
template <class Number>
bool ParseNumber(std::string const& text, Number& out)
{
    auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// ---------------------------------------------------------------------------------------------
// Document tree to property tree

JsonValue const* Member(JsonValue const& object, char const* name)
{
    for (auto const& member : object.members)
        if (member.first == name)
            return &member.second;
    return nullptr;
}

void ConvertTyped(JsonValue const& value, Property& out, Failure const& failure)
{
    if (value.kind != JsonValue::Object)
        failure.Throw(std::string("expected a property object, found ") + KindName(value.kind), value);

    JsonValue const* name = nullptr;
    JsonValue const* type = nullptr;
    JsonValue const* content = nullptr;
    JsonValue const* children = nullptr;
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
    if (!name || name->kind != JsonValue::String)
        failure.Throw("a property needs a text \"name\"", name ? *name : value);
    if (!type || type->kind != JsonValue::String)
        failure.Throw("a property needs a text \"type\"", type ? *type : value);

    std::string const& kind = type->text;
    if (kind == "node") {
        if (content)
            failure.Throw("a node has no \"value\"", *content);
        if (!children || children->kind != JsonValue::Array)
            failure.Throw("a node needs a \"children\" array", children ? *children : value);
        Property node(name->text);
        for (JsonValue const& item : children->items) {
            Property child;
            ConvertTyped(item, child, failure);
            node.Add(std::move(child));
        }
        out.Swap(node);
        return;
    }
    if (children)
        failure.Throw("a " + kind + " property has no \"children\"", *children);
    if (kind == "empty") {
        if (content)
            failure.Throw("an empty property has no \"value\"", *content);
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
        if (content->kind != JsonValue::Number || !content->integral)
            failure.Throw("an int64 value must be an integer number", *content);
        if (!ParseNumber(content->text, number))
            failure.Throw("integer " + content->text + " is out of the int64 range", *content);
        out = Property(name->text, number);
    } else if (kind == "double") {
        double number = 0.0;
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
    if (!version || version->kind != JsonValue::Number || !version->integral || !ParseNumber(version->text, number))
        failure.Throw("the document needs an integer \"version\"", version ? *version : root);
    if (number != FORMAT_VERSION)
        failure.Throw("unsupported document version " + version->text, *version);
    if (!tree)
        failure.Throw("the document has no \"root\"", root);
    ConvertTyped(*tree, out, failure);
}

void Parse(Property& tree, std::string const& text, bool acceptPlain, std::string const& name)
{
    Failure const failure(name);
    JsonReader reader(text, failure);
    JsonValue const root = reader.ReadDocument();

    Property result;
    if (IsTypedDocument(root)) {
        ConvertTypedDocument(root, result, failure);
    } else if (acceptPlain) {
        ConvertPlain(root, tree.GetName(), result, failure);
    } else {
        failure.Throw("not a typed property document (no \"format\": \"" + std::string(FORMAT_NAME) + "\")", root);
    }
    tree.Swap(result); // only now, so that a failure leaves the caller's tree untouched
}

} // namespace

std::string PropertySerializer::ToString(Property const& tree, bool plain)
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
    out += '\n';
    return out;
}

void PropertySerializer::FromString(Property& tree, std::string const& text, bool acceptPlain)
{
    Parse(tree, text, acceptPlain, std::string());
}

void PropertySerializer::Serialize(Property const& tree, boost::intrusive_ptr<IDataOutput> output, bool plain)
{
    if (!output)
        BOOST_THROW_EXCEPTION(AddStack(IOException() << TagDescription("Property serializer given no output")));
    std::string const text = ToString(tree, plain);
    output->Write(text.data(), text.size());
    output->Close();
}

void PropertySerializer::Deserialize(Property& tree, boost::intrusive_ptr<IDataInput> input, bool acceptPlain)
{
    if (!input)
        BOOST_THROW_EXCEPTION(AddStack(IOException() << TagDescription("Property serializer given no input")));
    std::string text;
    char buffer[65536];
    for (;;) {
        std::size_t const got = input->Read(buffer, sizeof buffer);
        if (got == 0)
            break;
        text.append(buffer, got);
    }
    Parse(tree, text, acceptPlain, input->GetName());
}

} // namespace Core
} // namespace Tolbek
