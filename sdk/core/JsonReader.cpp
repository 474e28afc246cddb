// The property serializer's JSON reader: a document tree with positions for the error messages.
#include "sdk/core/PropertySerializerParts.h"

#include <cstring>
#include <limits>

#include <boost/exception/errinfo_file_name.hpp>

#include "sdk/core/PropertySerializer.h"

namespace Tolbek {
namespace Core {
namespace Serialization {

// The names carry their article so that they fit into the middle of an error sentence.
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

// The position goes into the readable text and also into separate tags, so a handler can use it
// without parsing the message.
void Failure::Throw(std::string const& what, int line, int column) const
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

namespace {

// A recursive descent parser over one cursor: ReadValue chooses a reader by the first character,
// and the object and array readers call it again for their contents. Each reader leaves m_pos just
// behind what it accepted. Errors leave by exception through Fail, so no result has to be checked
// for failure.
class JsonReader {
public:
    JsonReader(std::string const& text, Failure const& failure)
        : m_text(text), m_failure(failure), m_pos(0), m_line(1), m_lineStart(0)
    {
    }

    JsonValue ReadDocument()
    {
        // A UTF-8 byte order mark is skipped, and m_lineStart moves along with m_pos so that the
        // first real character is still column 1.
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
    // Columns start at 1 and count bytes, so a two-byte UTF-8 character advances the column by 2.
    int Column() const { return static_cast<int>(m_pos - m_lineStart) + 1; }

    [[noreturn]] void Fail(std::string const& what) const { m_failure.Throw(what, m_line, Column()); }

    bool AtEnd() const { return m_pos >= m_text.size(); }

    // Running out of text is reported here, so callers can look at the next character without
    // testing for the end first.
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
            // Lines are counted only here, which suffices because ReadString refuses raw line
            // breaks. As '\r' is plain space, a CRLF pair counts as one line.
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

    // The cursor must already be on the value's first character, since that position is stored for
    // later messages. The root has depth 0 and each nested value one more; the limit bounds the
    // recursion and with it the stack use.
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
        // Only the word's own length is compared: "truex" yields true and leaves "x", which the
        // caller then refuses as it is no separator.
        if (m_text.compare(m_pos, length, word) != 0) {
            // When the text stops inside the word, as with "tr", the remainder is compared with
            // the word's beginning, so that the message speaks of the end of input and not of a
            // wrong character.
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
        // Only a list that is empty from the start may close here. After a comma the loop goes
        // straight to readItem, so "[1,]" fails on the bracket.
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
            // Members are appended in document order, and a repeated name is not merged or refused
            // here. The nested read adds only to the child's own lists, so the reference to the
            // last member stays valid while it is filled.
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
            // For "00e9" the code goes 0, 0, 14, 14 * 16 + 9 = 233. The cursor moves only past
            // accepted digits, so an error points at the bad one.
            code = code * 16 + digit;
            ++m_pos;
        }
        return code;
    }

    // The lead byte takes the top bits and each following byte six more: 0xE9 becomes C3 A9, and
    // 0x20AC becomes E2 82 AC. Surrogates must be combined or refused before this call.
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
        // Characters are appended to out without clearing it, so it has to start empty.
        Expect('"');
        for (;;) {
            char const c = Peek();
            ++m_pos;
            if (c == '"')
                return;
            // Where char is signed, bytes from 0x80 up are negative; without the cast they would
            // be mistaken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                // Steps back so that the reported column is that of the offending character.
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

    // Checks the form of the number but keeps its text, so no range or precision is lost at this
    // stage. ReadValue has already seen a '-' or a digit at the cursor, which makes the first
    // access valid.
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
        // A leading zero stands alone as the whole integer part. In "012" the cursor stops at the
        // 1, and the digit check at the end refuses it.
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
            // An exponent makes the number non-integral by its notation, even for a whole value
            // such as "1e3".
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

    // Both references must outlive the reader, which copies neither the text nor the failure
    // object.
    std::string const& m_text;
    Failure const& m_failure;
    std::size_t m_pos;
    int m_line;
    // Offset of the current line's first byte. In "{\n  x" the x is at offset 4 and its line
    // starts at 2, which gives column 3.
    std::size_t m_lineStart;
};

} // namespace

JsonValue ReadJson(std::string const& text, Failure const& failure)
{
    JsonReader reader(text, failure);
    return reader.ReadDocument();
}

} // namespace Serialization
} // namespace Core
} // namespace Tolbek
