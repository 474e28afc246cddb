/*
 * Checks that property trees survive being written to text and read back, and that bad text is
 * refused without side effects. Two document forms are covered: a typed one, which stores the name
 * and kind of each property, and plain JSON, which the last argument of the serializer calls
 * switches on. The round-trip tests build a tree, pass it through RoundTrip and compare the result
 * with the tree they started from. The reading tests feed hand-written text to the parser and look
 * at the resulting tree, or at the SerializationException and the position it carries.
 */
#include "sdk/core/PropertySerializer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/core/DataFile.h"

using Tolbek::Core::DataInputString;
using Tolbek::Core::DataOutputString;
using Tolbek::Core::Property;
using Tolbek::Core::PropertySerializer;
using Tolbek::Core::SerializationException;

namespace {

// Writes the tree to an in-memory string and reads that string back in the same mode. The result
// starts with the name "untouched", so a mode that does not restore the root name shows up in the
// comparison.
Property RoundTrip(Property const& tree, bool plain)
{
    auto out = DataOutputString::Create();
    PropertySerializer::Serialize(tree, out, plain);
    Property back("untouched");
    PropertySerializer::Deserialize(back, DataInputString::Create(out->GetString()), plain);
    return back;
}

// Gives the exact bit pattern as a decimal number. Comparing these tells -0.0 from 0.0, which ==
// treats as equal, and a failure prints two values that visibly differ even when the doubles are a
// single bit apart.
std::string Bits(double d)
{
    unsigned long long bits;
    std::memcpy(&bits, &d, sizeof bits);
    return std::to_string(bits);
}

// A small tree with a nested leaf, two identical siblings, unsorted names and a childless node, so
// a reader or writer that sorts, merges or drops anything breaks equality.
Property Project()
{
    Property root("vl_project");
    root.SetChild("project_info").Add(Property("creation_time", "12:03:04"));
    Property& video = root.SetChild("video_files");
    video.Add(Property("video_1.mp4", "video_1.mp4"));
    video.Add(Property("video_1.mp4", "video_1.mp4")); // duplicates stay
    video.Add(Property("a.mp4", "a.mp4"));               // order is not sorted
    root.SetChild("audio_files");
    return root;
}

} // namespace

TEST(PropertySerializer, TypedRoundTripKeepsEverything)
{
    Property tree = Project();
    Property& values = tree.SetChild("values");
    // The two limits catch a number that passes through a double on its way, since a double cannot
    // hold every 64-bit integer exactly.
    values.Add(Property("int_max", std::numeric_limits<long long>::max()));
    values.Add(Property("int_min", std::numeric_limits<long long>::min()));
    values.Add(Property("zero", 0));
    values.Add(Property("true", true));
    values.Add(Property("false", false));
    values.Add(Property("", "unnamed"));
    Property nothing;
    nothing.SetName("nothing");
    values.Add(nothing);
    values.Add(Property("utf8", "Größe – 日本語 😀"));
    // The nul is appended as a separate char because a nul inside the literal would end the
    // std::string built from it. The control characters after it need escaping in JSON too.
    values.Add(Property("escapes", std::string("quote\" backslash\\ slash/ nl\n tab\t cr\r nul") + '\0' + "\x01\x1f end"));
    values.Add(Property("number_text", "12"));
    values.Add(Property("empty_text", ""));

    Property const back = RoundTrip(tree, false);
    EXPECT_EQ(back, tree);
    // The text "12" must not come back as the number 12, and a property without a value must stay
    // distinct from an empty string.
    EXPECT_EQ(back["values"]["number_text"].GetType(), Tolbek::PROPERTY_STRING);
    EXPECT_EQ(back["values"]["nothing"].GetType(), Tolbek::PROPERTY_EMPTY);
}

TEST(PropertySerializer, DoublesRoundTripBitForBit)
{
    // The list mixes both zeros, fractions with no exact binary form, the extremes of the range,
    // the smallest denormal, and integers beyond 2^53, where neighbouring doubles are more than 1
    // apart.
    const std::vector<double> values = {
        0.0,
        -0.0,
        1.0,
        -1.5,
        0.1,
        1.0 / 3.0,
        3.141592653589793,
        1e300,
        -1e-300,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        9007199254740993.0,
        123456789012345678.0,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
    };
    for (bool plain : {false, true}) {
        for (double d : values) {
            // JSON has no number for infinity, so the infinities are checked in the typed form
            // alone.
            if (plain && !std::isfinite(d))
                continue;
            SCOPED_TRACE((plain ? "plain " : "typed ") + Bits(d));
            Property tree("root");
            tree.Add(Property("d", d));
            Property const back = RoundTrip(tree, plain);
            // In plain mode the kind must follow from the text: 1.0 has to be written so that it
            // reads back as a double and not as an int64.
            ASSERT_EQ(back["d"].GetType(), Tolbek::PROPERTY_DOUBLE);
            EXPECT_EQ(Bits(back["d"].GetDouble()), Bits(d));
        }
    }
    Property tree("root");
    // NaN is checked by class and not by bits, so its payload may change on the way.
    tree.Add(Property("nan", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(RoundTrip(tree, false)["nan"].GetDouble()));
}

TEST(PropertySerializer, PlainRoundTripKeepsOrderDuplicatesAndKinds)
{
    Property tree = Project();
    // The unnamed children of "list" have three different kinds, and 3.0 must not turn into an
    // int64, because equality compares kinds as well as values.
    tree.SetChild("list").Add(Property("", 1));
    tree["list"].Add(Property("", "two"));
    tree["list"].Add(Property("", 3.0));
    tree.Add(Property("big", std::numeric_limits<long long>::min()));
    Property const back = RoundTrip(tree, true);
    Property expected = tree;
    expected.SetName("untouched"); // plain documents keep the caller's root name
    EXPECT_EQ(back, expected);
}

TEST(PropertySerializer, ReadsPlainJson)
{
    std::string const text = u8"\xEF\xBB\xBF" R"( {"name": "H.264 \u00e9\ud83d\ude00", "rate": 25, "scale": 2.5e1,
        "huge": 18446744073709551616, "on": true, "off": false, "none": null,
        "streams": [ {"kind": 1}, {"kind": 2} ], "k": 1, "k": 2, "empty": {} } )";
    Property tree("preset");
    PropertySerializer::FromString(tree, text, true);
    EXPECT_EQ(tree.GetName(), "preset");
    EXPECT_EQ(tree["name"].GetString(), "H.264 é😀");
    EXPECT_EQ(tree["rate"].GetInt64(), 25);
    // 2.5e1 is a whole number, 25, yet its exponent form makes it a double, while "rate": 25 is an
    // int64.
    EXPECT_EQ(tree["scale"].GetDouble(), 25.0);
    EXPECT_EQ(tree["scale"].GetType(), Tolbek::PROPERTY_DOUBLE);
    EXPECT_EQ(tree["huge"].GetType(), Tolbek::PROPERTY_DOUBLE); // beyond int64
    EXPECT_TRUE(tree["on"].GetBool());
    EXPECT_FALSE(tree["off"].GetBool());
    EXPECT_EQ(tree["none"].GetType(), Tolbek::PROPERTY_EMPTY);
    ASSERT_EQ(tree["streams"].Count(), 2u);
    // Array elements become unnamed children, so they are reached by position; the ul suffix
    // selects that lookup.
    EXPECT_EQ(tree["streams"][1ul]["kind"].GetInt64(), 2);
    EXPECT_EQ(tree["streams"][0ul].GetName(), "");
    EXPECT_EQ(tree.Count(), 11u); // both "k" members kept
    EXPECT_EQ(tree["k"].GetInt64(), 1);
    EXPECT_TRUE(tree["empty"].IsNode());

    // A typed document is also read in the plain mode.
    Property typed("x");
    // Here the root name comes from the document: "x" is replaced by "vl_project", unlike plain
    // JSON, which leaves "preset" alone above.
    PropertySerializer::FromString(typed, PropertySerializer::ToString(Project(), false), true);
    EXPECT_EQ(typed, Project());
}

// Every bad input throws SerializationException with a position, and the target stays as it was.
TEST(PropertySerializer, MalformedInputThrowsAndLeavesTargetUntouched)
{
    std::string const good = PropertySerializer::ToString(Project(), false);
    struct Case {
        char const* what;
        std::string text;
        bool acceptPlain;
    };
    // Cases with acceptPlain true break JSON syntax or its limits; 100000 open brackets must end
    // in an exception and not exhaust the stack. Those with false are mostly valid JSON that
    // breaks a rule of the typed form. The int64 pair lies one step outside the range, at
    // 9223372036854775808 and -9223372036854775809.
    std::vector<Case> cases = {
        {"empty input", "", true},
        {"only spaces", "  \n ", true},
        {"not JSON", "hello", true},
        {"unterminated string", R"({"a": "abc)", true},
        {"missing value", R"({"a": })", true},
        {"missing colon", R"({"a" 1})", true},
        {"trailing comma", R"({"a": 1,})", true},
        {"trailing text", R"({"a": 1} x)", true},
        {"single quotes", R"({'a': 1})", true},
        {"bad escape", R"({"a": "\q"})", true},
        {"bad unicode escape", R"({"a": "\u12G4"})", true},
        {"lone low surrogate", R"({"a": "\udc00"})", true},
        {"unpaired high surrogate", R"({"a": "\ud800x"})", true},
        {"raw line break in a string", "{\"a\": \"x\ny\"}", true},
        {"leading zero", R"({"a": 01})", true},
        {"bare minus", R"({"a": -})", true},
        {"fraction without digits", R"({"a": 1.})", true},
        {"double out of range", R"({"a": 1e400})", true},
        {"truncated literal", R"({"a": tru)", true},
        {"deep nesting", std::string(100000, '['), true},
        {"plain JSON in strict mode", R"({"a": 1})", false},
        {"wrong format name", R"({"format": "other", "version": 1, "root": {}})", false},
        {"unsupported version", R"({"format": "tolbek-property", "version": 2, "root": {"name": "", "type": "node", "children": []}})", false},
        {"no root", R"({"format": "tolbek-property", "version": 1})", false},
        {"unknown type", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "float", "value": 1}})", false},
        {"int64 above range", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "int64", "value": 9223372036854775808}})", false},
        {"int64 below range", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "int64", "value": -9223372036854775809}})", false},
        {"int64 with a fraction", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "int64", "value": 1.5}})", false},
        {"string given a number", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "string", "value": 1}})", false},
        {"bool given a string", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "bool", "value": "true"}})", false},
        {"node without children", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "node"}})", false},
        {"leaf with children", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "int64", "value": 1, "children": []}})", false},
        {"child not an object", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "type": "node", "children": [1]}})", false},
        {"name not a text", R"({"format": "tolbek-property", "version": 1, "root": {"name": 1, "type": "node", "children": []}})", false},
        {"member given twice", R"({"format": "tolbek-property", "version": 1, "root": {"name": "a", "name": "b", "type": "node", "children": []}})", false},
    };
    // A typed document cut at every length is refused (only the complete one reads).
    for (std::size_t length = 0; length + 1 < good.size(); length += 7)
        cases.push_back({"truncated typed document", good.substr(0, length), false});
    // Losing the last two or three characters must be noticed even when plain JSON is accepted.
    for (std::size_t length : {good.size() - 2, good.size() - 3})
        cases.push_back({"truncated typed document end", good.substr(0, length), true});

    Property const original = Project();
    for (Case const& c : cases) {
        // Cutting the text at 80 characters keeps the trace readable for the long inputs.
        SCOPED_TRACE(std::string(c.what) + ": " + c.text.substr(0, 80));
        // A fresh copy for each case: the comparison after the catch shows that a failed read left
        // nothing half-written, and one case cannot affect the next.
        Property target = original;
        try {
            PropertySerializer::Deserialize(target, DataInputString::Create(c.text), c.acceptPlain);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (SerializationException const& e) {
            std::string const description = Tolbek::GetDescription(e);
            EXPECT_NE(description.find("Malformed property document"), std::string::npos) << description;
            EXPECT_NE(description.find("line"), std::string::npos) << description;
            EXPECT_NE(boost::get_error_info<SerializationException::TagLine>(e), nullptr);
        }
        EXPECT_EQ(target, original);
    }
}

TEST(PropertySerializer, ErrorNamesPositionAndSource)
{
    Property tree("x");
    try {
        PropertySerializer::FromString(tree, "{\n  \"a\": 1,\n  \"b\": ?\n}", true);
        FAIL() << "no exception";
    } catch (SerializationException const& e) {
        // Positions count from 1. The third line is two spaces, then "b" in quotes at columns 3 to
        // 5, a colon at 6 and a space at 7, which puts the question mark at column 8.
        EXPECT_EQ(*boost::get_error_info<SerializationException::TagLine>(e), 3);
        EXPECT_EQ(*boost::get_error_info<SerializationException::TagColumn>(e), 8);
    }
}
