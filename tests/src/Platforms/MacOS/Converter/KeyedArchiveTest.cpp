/*
 * Checks the conversion between ArchiveValue trees and binary keyed archives in both directions.
 * ArchiveRootObject writes the bytes and UnarchiveObject reads them back. Since a round trip alone
 * would hide a mistake made the same way on both sides, one test reads the written bytes with
 * libplist and others feed the decoder archives put together by KeyedArchiveBuilder. Refusal has
 * two forms: the encoder returns an empty byte vector, the decoder an empty optional. The last
 * test covers IntValue, the conversion to int that readers of decoded messages use on numbers and
 * texts alike.
 */
#include "Platforms/MacOS/Converter/KeyedArchive.h"

#include "KeyedArchiveBuilder.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <climits>
#include <functional>

using Tolbek::Vistrel::ArchiveRootObject;
using Tolbek::Vistrel::ArchiveValue;
using Tolbek::Vistrel::UnarchiveObject;
using namespace plisttest;

namespace {

// An empty optional means the archive was rejected. For empty Bytes the size is 0 and the pointer
// may be null, so the decoder has to look at the size before it reads.
std::optional<ArchiveValue> Decode(const Bytes& bytes) { return UnarchiveObject(bytes.data(), bytes.size()); }

// A nested sample that mixes text, flags, integers, a real, an array and dictionaries, with
// "video_1.mp4" occurring twice. The round trip uses it as a value, and the malformed-archive test
// cuts its encoded form at each length.
ArchiveValue::Dictionary Request() {
    ArchiveValue::Dictionary entry = {{"name", "video_1.mp4"},
                                      {"audioFileName", "video_1.mp4"},
                                      {"isAudioVideoSeparated", true},
                                      {"audiostream", 0}};
    ArchiveValue::Dictionary settings = {{"format_id", 5},          {"file_extension", "mp4"},
                                         {"nWidth", 1280},          {"fFrameRate", 29.97},
                                         {"outputfile", "/tmp/out.mp4"}};
    return {{"files", ArchiveValue::Array{entry}}, {"settings", settings}, {"pid", 4242}};
}

}  // namespace

TEST(KeyedArchiveTest, RoundTripsEveryKindOfValue) {
    // The values sit where an encoder can slip: both ends of the 64-bit range, 1LL << 40 that
    // needs more than four bytes, non-ASCII text, repeated texts, empty containers, and roots that
    // are no dictionary. The text "$null", as key and as value, must stay a text, although a null
    // value is stored as a reference to an entry with that same text.
    const ArchiveValue cases[] = {
        ArchiveValue(ArchiveValue::Dictionary{}),
        ArchiveValue(Request()),
        ArchiveValue(ArchiveValue::Dictionary{{"shutdown", true}}),
        ArchiveValue(ArchiveValue::Dictionary{{"pid", 7}, {"stopConvert", true}}),
        ArchiveValue(ArchiveValue::Dictionary{
            {"negative", -1}, {"min", LLONG_MIN}, {"max", LLONG_MAX}, {"zero", 0}, {"big", 1LL << 40}}),
        ArchiveValue(ArchiveValue::Dictionary{{"pi", 3.25}, {"tiny", -1e-300}, {"f", false}, {"t", true}}),
        ArchiveValue(ArchiveValue::Dictionary{{"text", "Größe ✓ 日本"}, {"empty", ""}, {"$null", "$null"},
                                              {"same1", "dup"}, {"same2", "dup"}, {"nothing", ArchiveValue()}}),
        ArchiveValue(ArchiveValue::Dictionary{
            {"nested", ArchiveValue::Array{ArchiveValue::Array{}, ArchiveValue::Array{1, "two", 3.5},
                                           ArchiveValue::Dictionary{{"deep", ArchiveValue::Array{true}}}}}}),
        ArchiveValue(ArchiveValue::Array{1, 2, 3}),
        ArchiveValue("just a text"),
        ArchiveValue(12),
    };
    for (const auto& value : cases) {
        std::vector<uint8_t> bytes = ArchiveRootObject(value);
        // Empty bytes would mean that the encoder refused the value, which none of these cases may
        // cause.
        ASSERT_FALSE(bytes.empty());
        auto decoded = UnarchiveObject(bytes.data(), bytes.size());
        // Has to be fatal, because the next line dereferences the optional.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == value);
    }
}

// Follows the references by hand, as a foreign reader would: "$top" gives the number of the root
// entry, that entry's "$class" gives the number of the class entry, and both numbers index
// "$objects".
TEST(KeyedArchiveTest, WrittenArchiveHasTheKeyedArchiveLayout) {
    std::vector<uint8_t> bytes = ArchiveRootObject(ArchiveValue(ArchiveValue::Dictionary{{"status", 3}}));
    // Guards the copy of the first eight bytes below.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    ASSERT_NE(root, nullptr);
    uint64_t version = 0, rootRef = 0, classRef = 0;
    plist_get_uint_val(plist_dict_get_item(root, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    EXPECT_STREQ(plist_get_string_ptr(plist_dict_get_item(root, "$archiver"), nullptr), "NSKeyedArchiver");
    plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"), &rootRef);
    plist_t objects = plist_dict_get_item(root, "$objects");
    // Entry 0 is reserved for null, so a reference of 0 anywhere in the archive means "no value".
    EXPECT_STREQ(plist_get_string_ptr(plist_array_get_item(objects, 0), nullptr), "$null");
    plist_t dict = plist_array_get_item(objects, static_cast<uint32_t>(rootRef));
    // A root reference of 0 would land on the "$null" text and stop the test here.
    ASSERT_EQ(plist_get_node_type(dict), PLIST_DICT);
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(dict, "NS.keys")), 1u);
    plist_get_uid_val(plist_dict_get_item(dict, "$class"), &classRef);
    plist_t classEntry = plist_array_get_item(objects, static_cast<uint32_t>(classRef));
    EXPECT_STREQ(plist_get_string_ptr(plist_dict_get_item(classEntry, "$classname"), nullptr), "NSDictionary");
    // Frees the whole tree; the nodes and string pointers fetched above belong to it and must not
    // be used afterwards.
    plist_free(root);
}

TEST(KeyedArchiveTest, TextThatCannotBeWrittenIsNotArchived) {
    // In order: an embedded NUL, a continuation byte without a lead byte, an overlong form of "/",
    // an encoded surrogate (U+D800), and a three-byte sequence cut after two bytes. The explicit
    // length 3 keeps the bytes after the NUL; without it the first text would be a plain "a".
    for (const std::string& text : {std::string("a\0b", 3), std::string("\x96ote"), std::string("\xC0\xAF"),
                                    std::string("\xED\xA0\x80"), std::string("abc\xE2\x82")}) {
        // The text is tried as a value here and as a key on the next line. One bad text makes the
        // encoder give up the whole archive rather than drop the member.
        EXPECT_TRUE(ArchiveRootObject(ArchiveValue(ArchiveValue::Dictionary{{"k", text}})).empty());
        EXPECT_TRUE(ArchiveRootObject(ArchiveValue(ArchiveValue::Dictionary{{text, 1}})).empty());
    }
}

TEST(KeyedArchiveTest, HandWrittenArchivesDecodeToTheirValues) {
    // A status message as a helper writes it: {"pid": 1234, "status": 3} of a mutable dictionary.
    {
        // Entries are numbered in the order of the calls: "$null" is 0, the keys are 1 and 2, the
        // numbers 3 and 4, the class 5 and the root dictionary 6.
        KeyedArchiveBuilder a;
        uint8_t pid = a.Entry(Ascii("pid"));
        uint8_t status = a.Entry(Ascii("status"));
        uint8_t n1234 = a.Entry(Int2(1234));
        uint8_t n3 = a.Entry(Int1(3));
        // The first name becomes "$classname" and the full list "$classes", so this archive names
        // the mutable class where the encoder's own test above finds "NSDictionary".
        uint8_t cls = a.Class({"NSMutableDictionary", "NSDictionary", "NSObject"});
        uint8_t root = a.Dictionary({pid, status}, {n1234, n3}, cls);
        auto v = Decode(a.Build(root));
        ASSERT_TRUE(v.has_value());
        EXPECT_TRUE(*v == ArchiveValue(ArchiveValue::Dictionary{{"pid", 1234}, {"status", 3}}));
    }
    // Every leaf kind, object-form strings, UTF-16 text, a shared reference, "$null", nested
    // array and dictionary, and decimal texts where numbers are expected.
    {
        KeyedArchiveBuilder a;
        uint8_t dictClass = a.Class({"NSDictionary", "NSObject"});
        uint8_t arrayClass = a.Class({"NSMutableArray", "NSArray", "NSObject"});
        uint8_t stringClass = a.Class({"NSMutableString", "NSString", "NSObject"});
        uint8_t kReal = a.Entry(Ascii("real"));
        uint8_t kNeg = a.Entry(Ascii("neg"));
        uint8_t kBig = a.Entry(Ascii("big"));
        uint8_t kYes = a.Entry(Ascii("yes"));
        uint8_t kNo = a.Entry(Ascii("no"));
        // Five UTF-16 units with U+00F6 and U+00DF; the decoded key has to come out as UTF-8 to
        // match the expected literal.
        uint8_t kText = a.Entry(Utf16({0x0047, 0x0072, 0x00F6, 0x00DF, 0x0065}));  // "Größe"
        uint8_t kList = a.Entry(Ascii("list"));
        uint8_t kNull = a.Entry(Ascii("null"));
        // Here the text lies inside an object under "NS.string" instead of being the entry itself,
        // and it serves as a dictionary key.
        uint8_t kObjString = a.RawObject({{"NS.string", Ascii("progress")}, {"$class", Uid(stringClass)}});
        uint8_t real = a.Entry(Real8(29.97));
        // The cast wraps -5 to 0xFFFFFFFFFFFFFFFB; an eight-byte plist integer is read as signed,
        // which gives -5 again.
        uint8_t neg = a.Entry(Int8(static_cast<uint64_t>(-5LL)));
        uint8_t big = a.Entry(Int8(1ULL << 33));
        uint8_t yes = a.Entry(True());
        uint8_t no = a.Entry(False());
        // Referenced four times below, twice in the list and twice in the root. Repeated
        // references are legal and must not be mistaken for a cycle.
        uint8_t text = a.Entry(Ascii("40"));
        uint8_t inner = a.Dictionary({kYes}, {yes}, dictClass);
        // The last item is reference 0, hence a null value and not the number zero.
        uint8_t list = a.ArrayObject({text, text, inner, 0}, arrayClass);
        uint8_t root = a.Dictionary({kReal, kNeg, kBig, kYes, kNo, kText, kList, kNull, kObjString},
                                    {real, neg, big, yes, no, text, list, 0, text}, dictClass);
        auto v = Decode(a.Build(root));
        ASSERT_TRUE(v.has_value());
        ArchiveValue::Dictionary innerExpected = {{"yes", true}};
        ArchiveValue expected(ArchiveValue::Dictionary{
            {"real", 29.97}, {"neg", -5}, {"big", 1LL << 33}, {"yes", true}, {"no", false}, {"Größe", "40"},
            {"list", ArchiveValue::Array{"40", "40", innerExpected, ArchiveValue()}},
            {"null", ArchiveValue()}, {"progress", "40"}});
        EXPECT_TRUE(*v == expected);
        // The value is the text "40", which IntValue parses as a decimal number.
        EXPECT_EQ(v->Find("progress")->IntValue(), 40);
        // 1 << 33 is 0x200000000, whose low 32 bits are all zero.
        EXPECT_EQ(v->Find("big")->IntValue(), 0) << "intValue keeps the low 32 bits";
    }
}

TEST(KeyedArchiveTest, MalformedArchivesAreRejected) {
    struct Case {
        const char* what;
        std::function<Bytes()> make;
    };
    // Fills the builder with {"status": 3} and returns the root reference, 4. In a.Build(valid(a))
    // the argument is evaluated before Build runs, so the entries are in place when the table is
    // written. The cases that use it then spoil one thing each.
    auto valid = [](KeyedArchiveBuilder& a) {
        uint8_t k = a.Entry(Ascii("status"));
        uint8_t v = a.Entry(Int1(3));
        uint8_t cls = a.Class({"NSDictionary", "NSObject"});
        return a.Dictionary({k}, {v}, cls);
    };
    const Case cases[] = {
        {"empty", [] { return Bytes{}; }},
        {"header only", [] { return Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'}; }},
        {"text, not a property list", [] { std::string s = "status=3 pid=1 and some more text to be long enough";
                                           // The 51 characters exceed the 40 bytes that header and
                                           // trailer take together, so a length check alone does
                                           // not turn this input away.
                                           return Bytes(s.begin(), s.end()); }},
        {"trailer points outside",
         [&] {
             KeyedArchiveBuilder a;
             Bytes b = a.Build(valid(a));
             // The trailer is the last 32 bytes and ends with a big-endian 64-bit offset. 0xFF in
             // its second-lowest byte makes the offset at least 0xFF00 (65280), far beyond the end
             // of this small archive.
             b[b.size() - 2] = 0xFF;  // offset of the offset table
             return b;
         }},
        {"object count too large",
         [&] {
             KeyedArchiveBuilder a;
             Bytes b = a.Build(valid(a));
             // This is the top byte of the 64-bit count, which becomes at least
             // 0xF000000000000000. Multiplied by an offset width of 2 it would already wrap
             // around, so a bounds check has to allow for overflow.
             b[b.size() - 24] = 0xF0;  // number of objects
             return b;
         }},
        {"not a keyed archive (plain dictionary)",
         [] {
             // The container is well formed, but "$archiver", "$top" and "$objects" are absent.
             Builder p;
             uint8_t k = p.Add(Ascii("status"));
             uint8_t v = p.Add(Int1(3));
             uint8_t d = p.Add(Dict({k}, {v}));
             return p.Build(d);
         }},
        {"wrong archiver", [&] { KeyedArchiveBuilder a; KeyedArchiveBuilder::Options o; o.archiver = "Other";
                                 // This case and the next four keep a readable property list and
                                 // change one option of the wrapper that Build puts around the
                                 // entries.
                                 return a.Build(valid(a), o); }},
        {"no version", [&] { KeyedArchiveBuilder a; KeyedArchiveBuilder::Options o; o.withVersion = false;
                             return a.Build(valid(a), o); }},
        {"no root key", [&] { KeyedArchiveBuilder a; KeyedArchiveBuilder::Options o; o.topKey = "top";
                              return a.Build(valid(a), o); }},
        {"root is no reference", [&] { KeyedArchiveBuilder a; KeyedArchiveBuilder::Options o; o.rootAsInteger = true;
                                       // "root" holds the number 4 as an integer, the same number
                                       // as the right reference but of another plist type.
                                       return a.Build(valid(a), o); }},
        {"no objects table", [&] { KeyedArchiveBuilder a; KeyedArchiveBuilder::Options o; o.withObjects = false;
                                   // Build still adds the table to the file, but the outer
                                   // dictionary does not name it, so the root reference has
                                   // nothing to index.
                                   return a.Build(valid(a), o); }},
        {"root reference out of range", [&] { KeyedArchiveBuilder a; valid(a); return a.Build(200); }},
        {"member reference out of range",
         [] {
             KeyedArchiveBuilder a;
             uint8_t k = a.Entry(Ascii("status"));
             uint8_t cls = a.Class({"NSDictionary"});
             // The entries run from 0 to 3, the dictionary itself being 3, so 99 points past the
             // table.
             return a.Build(a.Dictionary({k}, {99}, cls));
         }},
        {"class reference out of range",
         [] {
             KeyedArchiveBuilder a;
             uint8_t k = a.Entry(Ascii("status"));
             return a.Build(a.Dictionary({k}, {k}, 120));
         }},
        {"unknown class",
         [] {
             KeyedArchiveBuilder a;
             uint8_t k = a.Entry(Ascii("status"));
             // The class entry is well formed; the decoder just has no value to make from such an
             // object.
             uint8_t cls = a.Class({"NSURL", "NSObject"});
             return a.Build(a.Dictionary({k}, {k}, cls));
         }},
        {"class reference to a non-class",
         [] {
             KeyedArchiveBuilder a;
             uint8_t k = a.Entry(Ascii("status"));
             // The class reference is in range but leads to the text "status", which has no
             // "$classname".
             return a.Build(a.Dictionary({k}, {k}, k));
         }},
        {"object without class",
         [] {
             KeyedArchiveBuilder a;
             return a.Build(a.RawObject({{"NS.string", Ascii("x")}}));
         }},
        {"class entry as root",
         [] {
             KeyedArchiveBuilder a;
             // Entry 1 has "$classname" and "$classes" but no "$class", so it describes a class
             // and is no object.
             return a.Build(a.Class({"NSDictionary"}));
         }},
        {"keys and objects differ in count",
         [] {
             KeyedArchiveBuilder a;
             uint8_t k = a.Entry(Ascii("status"));
             uint8_t cls = a.Class({"NSDictionary"});
             // Two keys against one value: a decoder that walks by the number of keys would read
             // past the values.
             return a.Build(a.Dictionary({k, k}, {k}, cls));
         }},
        {"key is no text",
         [] {
             KeyedArchiveBuilder a;
             uint8_t n = a.Entry(Int1(1));
             uint8_t cls = a.Class({"NSDictionary"});
             return a.Build(a.Dictionary({n}, {n}, cls));
         }},
        {"text not in UTF-8",
         [] {
             KeyedArchiveBuilder a;
             uint8_t k = a.Entry(Ascii("\x96ote"));
             uint8_t cls = a.Class({"NSDictionary"});
             return a.Build(a.Dictionary({k}, {k}, cls));
         }},
        {"data object",
         [] {
             KeyedArchiveBuilder a;
             uint8_t k = a.Entry(Ascii("status"));
             // Data is a proper plist leaf, but not one that the decoder turns into a value.
             uint8_t d = a.Entry(Data("xyz"));
             uint8_t cls = a.Class({"NSDictionary"});
             return a.Build(a.Dictionary({k}, {d}, cls));
         }},
        {"dictionary containing itself",
         [] {
             // The reference is in range, so a range check lets it through; following it blindly
             // would never end.
             KeyedArchiveBuilder a;
             uint8_t k = a.Entry(Ascii("self"));
             uint8_t cls = a.Class({"NSDictionary"});
             // The dictionary will be entry 3 (after "$null", the key and the class).
             return a.Build(a.Dictionary({k}, {3}, cls));
         }},
        {"two arrays containing each other",
         [] {
             KeyedArchiveBuilder a;
             uint8_t cls = a.Class({"NSArray"});
             // Refers to an entry that does not exist yet. The cycle closes only because the next
             // call gets number 3.
             uint8_t first = a.ArrayObject({3}, cls);  // entry 2 -> entry 3
             a.ArrayObject({first}, cls);             // entry 3 -> entry 2
             return a.Build(first);
         }},
        {"nesting too deep",
         [] {
             KeyedArchiveBuilder a;
             uint8_t cls = a.Class({"NSArray"});
             uint8_t inner = a.ArrayObject({}, cls);
             // Wraps the empty array MAX_ARCHIVE_DEPTH + 2 times. References are single bytes, so
             // the number of the last entry, MAX_ARCHIVE_DEPTH + 4, has to stay at 255 or below.
             for (int i = 0; i < Tolbek::Vistrel::MAX_ARCHIVE_DEPTH + 2; ++i) {
                 inner = a.ArrayObject({inner}, cls);
             }
             return a.Build(inner);
         }},
        {"shared references that expand beyond the limit",
         [] {
             KeyedArchiveBuilder a;
             uint8_t cls = a.Class({"NSArray"});
             uint8_t item = a.Entry(Int1(1));
             // There is no cycle here: 23 entries would unfold into 1,048,576 leaves, so the
             // decoder has to limit the amount of decoded values as well.
             for (int i = 0; i < 20; ++i) {  // 2^20 leaves by references to the same array
                 item = a.ArrayObject({item, item}, cls);
             }
             return a.Build(item);
         }},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.make();
        EXPECT_FALSE(Decode(bytes).has_value()) << c.what;
    }

    // Every cut of a valid archive is rejected too.
    std::vector<uint8_t> whole = ArchiveRootObject(ArchiveValue(Request()));
    // Stops one byte short of the full length. The trailer is found from the end, so each cut
    // makes other bytes take its place.
    for (size_t size = 0; size < whole.size(); ++size) {
        EXPECT_FALSE(UnarchiveObject(whole.data(), size).has_value()) << "cut at " << size;
    }
}

TEST(KeyedArchiveTest, IntValueReadsNumbersAndTextsLikeIntValue) {
    // Integers keep their low 32 bits (0x100000005 gives 5), while reals drop the fraction towards
    // zero and clamp (1e20 gives INT_MAX). Texts skip leading spaces, take a sign, stop at the
    // first character that is no digit ("  42abc" gives 42) and clamp at both ends. Null, arrays
    // and texts without digits give 0.
    struct Case {
        ArchiveValue value;
        int expected;
    } cases[] = {
        {ArchiveValue(3), 3},
        {ArchiveValue(-7), -7},
        {ArchiveValue(0x100000005LL), 5},
        {ArchiveValue(2.9), 2},
        {ArchiveValue(-2.9), -2},
        {ArchiveValue(1e20), INT_MAX},
        {ArchiveValue(true), 1},
        {ArchiveValue("1234\n"), 1234},
        {ArchiveValue("  42abc"), 42},
        {ArchiveValue("-17"), -17},
        {ArchiveValue("+8"), 8},
        {ArchiveValue("abc"), 0},
        {ArchiveValue(""), 0},
        {ArchiveValue("99999999999"), INT_MAX},
        {ArchiveValue("-99999999999"), INT_MIN},
        {ArchiveValue(), 0},
        {ArchiveValue(ArchiveValue::Array{1}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.IntValue(), c.expected);
    }
}
