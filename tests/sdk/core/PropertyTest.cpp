/*
 * Pins down how a property tree behaves: a property is empty, a leaf with one typed value, or a
 * node with an ordered list of named children. Most tests start from Sample, make one change or a
 * failing call, and then check names, order and values. Tables of lambdas run many operations
 * through the same checks. Failing calls must throw an exception with records that say which
 * property was involved, and must leave the tree as it was.
 */
#include "sdk/core/Property.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Tolbek::Core::MethodIsNotApplicable;
using Tolbek::Core::Property;
using Tolbek::Core::PropertyException;
using Tolbek::Core::PropertyNotFound;

namespace {

// Lists the names of the direct children in order, duplicates included, without descending into
// nested nodes.
std::vector<std::string> Names(Property const& p)
{
    std::vector<std::string> names;
    for (Property const& child : p)
        names.push_back(child.GetName());
    return names;
}

// settings { a: 1, b: "text", c: 2.5, d: true, n { x: 7 } }
Property Sample()
{
    Property root("settings");
    root.Add(Property("a", 1));
    root.Add(Property("b", "text"));
    root.Add(Property("c", 2.5));
    root.Add(Property("d", true));
    // SetChild returns a reference to the child inside root, so the Add fills the stored node and
    // not a copy.
    root.SetChild("n").Add(Property("x", 7));
    return root;
}

} // namespace

TEST(Property, ConstructorsGiveKindAndValue)
{
    // A name without a value gives a node with no children, while the default constructor gives
    // the separate empty kind.
    EXPECT_EQ(Property("n").GetType(), Tolbek::PROPERTY_NODE);
    EXPECT_EQ(Property("n").Count(), 0u);
    EXPECT_EQ(Property().GetType(), Tolbek::PROPERTY_EMPTY);
    EXPECT_EQ(Property("s", "text").GetString(), "text"); // a literal is text, not bool
    EXPECT_EQ(Property("s", std::string()).GetString(), "");
    EXPECT_EQ(Property("i", 5).GetInt64(), 5);            // int is int64, not bool or double
    EXPECT_EQ(Property("i", 5u).GetInt64(), 5);
    EXPECT_EQ(Property("i", std::numeric_limits<long long>::min()).GetInt64(), std::numeric_limits<long long>::min());
    EXPECT_EQ(Property("d", 0.25).GetDouble(), 0.25);
    EXPECT_TRUE(Property("b", true).GetBool());
    // The largest unsigned value, 2^64 - 1, does not fit in an int64, so it is refused and not
    // wrapped to -1.
    EXPECT_THROW(Property("u", std::numeric_limits<unsigned long long>::max()), PropertyException);
}

// Appending keeps duplicates in order; replacing changes the first match in place.
TEST(Property, ReplaceVersusAppend)
{
    // firstA is the value the first child named "a" must hold after the change. A negative number
    // skips that check, for cases where "a" is gone or has become a node.
    struct Case {
        char const* what;
        std::function<void(Property&)> change;
        std::vector<std::string> names;
        long long firstA;
    };
    const std::vector<Case> cases = {
        {"Add appends a duplicate at the end", [](Property& p) { p.Add(Property("a", 9)); },
         {"a", "b", "c", "d", "n", "a"}, 1},
        {"Replace changes the first match in place", [](Property& p) { p.Replace(Property("a", 9)); },
         {"a", "b", "c", "d", "n"}, 9},
        {"Replace of a new name appends", [](Property& p) { p.Replace(Property("z", 9)); },
         {"a", "b", "c", "d", "n", "z"}, 1},
        {"assigning through operator[] keeps the position", [](Property& p) { p["a"] = 9; },
         {"a", "b", "c", "d", "n"}, 9},
        {"SetChild of an existing node keeps it and its children",
         [](Property& p) { EXPECT_EQ(p.SetChild("n").Count(), 1u); }, {"a", "b", "c", "d", "n"}, 1},
        {"SetChild of a new name appends an empty node",
         [](Property& p) { EXPECT_EQ(p.SetChild("m").Count(), 0u); }, {"a", "b", "c", "d", "n", "m"}, 1},
        {"SetChild of a leaf makes it a node in place",
         [](Property& p) { p.SetChild("a"); EXPECT_TRUE(p["a"].IsNode()); }, {"a", "b", "c", "d", "n"}, -1},
        {"RemoveChild removes the first match only",
         [](Property& p) { p.Add(Property("a", 2)); EXPECT_TRUE(p.RemoveChild("a")); },
         {"b", "c", "d", "n", "a"}, 2},
        {"RemoveChildren removes every match",
         [](Property& p) { p.Add(Property("a", 2)); EXPECT_EQ(p.RemoveChildren("a"), 2u); },
         {"b", "c", "d", "n"}, -1},
        {"RemoveChild of a missing name changes nothing",
         [](Property& p) { EXPECT_FALSE(p.RemoveChild("zz")); }, {"a", "b", "c", "d", "n"}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each change gets its own sample. For "RemoveChild removes the first match only", a
        // second "a" holding 2 is appended and the one holding 1 is removed, which leaves b, c, d,
        // n, a and a first "a" of 2.
        Property p = Sample();
        c.change(p);
        EXPECT_EQ(Names(p), c.names);
        if (c.firstA >= 0) {
            EXPECT_EQ(p["a"].GetInt64(), c.firstA);
        }
    }
}

TEST(Property, ValueAssignmentChangesKindOfLeavesOnly)
{
    Property p = Sample();
    // Assigning a value replaces both value and kind but keeps the name, so the child can still be
    // found under "a".
    p["a"] = "now text";
    EXPECT_EQ(p["a"].GetType(), Tolbek::PROPERTY_STRING);
    EXPECT_EQ(p["a"].GetName(), "a");
    p["b"] = 1.5;
    EXPECT_EQ(p["b"].GetDouble(), 1.5);
    // A default-constructed property has no kind to protect and accepts a value directly.
    Property empty;
    empty = true;
    EXPECT_TRUE(empty.GetBool());

    // A node refuses a value: its subtree is never dropped silently.
    EXPECT_THROW(p["n"] = 3, MethodIsNotApplicable);
    EXPECT_EQ(p["n"]["x"].GetInt64(), 7);
}

TEST(Property, TypedGetterOnWrongKindThrowsWithRecords)
{
    struct Case {
        char const* child;
        char const* method;
        std::function<void(Property const&)> get;
    };
    // Each getter is called on a leaf or node of another kind. Neither a bool nor a double
    // converts to int64, so 2.5 cannot be truncated without notice.
    const std::vector<Case> cases = {
        {"b", "GetInt64", [](Property const& p) { p.GetInt64(); }},
        {"a", "GetString", [](Property const& p) { p.GetString(); }},
        {"b", "GetDouble", [](Property const& p) { p.GetDouble(); }},
        {"a", "GetBool", [](Property const& p) { p.GetBool(); }},
        {"d", "GetInt64", [](Property const& p) { p.GetInt64(); }},
        {"n", "GetString", [](Property const& p) { p.GetString(); }},
        {"c", "GetInt64", [](Property const& p) { p.GetInt64(); }},
    };
    Property const p = Sample();
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " on " + c.child);
        try {
            // The lookup itself succeeds; the exception must come from the getter called on the
            // child it returns.
            c.get(p[c.child]);
            ADD_FAILURE() << "no exception";
        } catch (MethodIsNotApplicable const& e) {
            // The fatal assert guards the dereference below, because an absent record yields a
            // null pointer.
            ASSERT_NE(boost::get_error_info<PropertyException::TagPropertyName>(e), nullptr);
            EXPECT_EQ(*boost::get_error_info<PropertyException::TagPropertyName>(e), c.child);
            EXPECT_EQ(*boost::get_error_info<PropertyException::TagPropertyType>(e), p[c.child].GetType());
            EXPECT_EQ(*boost::get_error_info<PropertyException::TagMethodName>(e), c.method);
            EXPECT_NE(Tolbek::GetDescription(e).find(c.child), std::string::npos);
        }
    }
    // The one widening: an int64 leaf reads as a double.
    EXPECT_EQ(p["a"].GetDouble(), 1.0);
}

TEST(Property, ChildOperationsOnLeafThrowAndChangeNothing)
{
    Property leaf("leaf", 3);
    EXPECT_THROW(leaf.SetChild("x"), MethodIsNotApplicable);
    EXPECT_THROW(leaf.Add(Property("x", 1)), MethodIsNotApplicable);
    EXPECT_THROW(leaf.Replace(Property("x", 1)), MethodIsNotApplicable);
    // A leaf must refuse before it changes anything: after three failed calls it still has its
    // name, kind and value.
    EXPECT_EQ(leaf, Property("leaf", 3));
    // An empty property turns into a node when given a child.
    Property empty;
    empty.Add(Property("x", 1));
    EXPECT_TRUE(empty.IsNode());
}

TEST(Property, MissingChildThrowsNotFound)
{
    Property p = Sample();
    // The const reference selects the const overload of operator[], which must fail in the same
    // way as the non-const one.
    Property const& cp = p;
    struct Case {
        char const* what;
        std::function<void()> call;
        char const* child;
    };
    // A failed position is reported as "#" and the index; the sample has positions 0 to 4, so 5 is
    // the first one past the end. A failed path is reported whole, "n/y", and not just by the step
    // that was missing.
    const std::vector<Case> cases = {
        {"operator[] by name", [&] { p["missing"]; }, "missing"},
        {"const operator[] by name", [&] { cp["missing"]; }, "missing"},
        {"operator[] by position", [&] { p[5ul]; }, "#5"},
        {"ChildByPath with a missing step", [&] { cp.ChildByPath("n/y"); }, "n/y"},
        {"ChildByPath through a leaf", [&] { cp.ChildByPath("a/x"); }, "a/x"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (PropertyNotFound const& e) {
            EXPECT_EQ(*boost::get_error_info<PropertyException::TagChildName>(e), c.child);
        }
    }
    EXPECT_EQ(p.Count(), 5u); // nothing was added by the failed lookups
    EXPECT_FALSE(p.ChildExists("missing"));
    // FindChild reports a missing name through the end iterator, where operator[] throws.
    EXPECT_TRUE(p.FindChild("missing") == p.end());
}

TEST(Property, DuplicateNamesLookupFindsFirstAndPositionsReachAll)
{
    // The list and its entries share one name, which shows that lookup searches the children and
    // does not match the property itself.
    Property list("root_id");
    for (int i = 0; i < 3; ++i) {
        Property entry("root_id");
        entry.Add(Property("device_id", i));
        list.Add(entry);
    }
    EXPECT_EQ(list.Count(), 3u);
    // Lookup by name stops at the first of the three equal names, the entry with device_id 0; the
    // others are reached by index.
    EXPECT_EQ(list["root_id"]["device_id"].GetInt64(), 0);
    EXPECT_EQ(list.FindChild("root_id"), list.begin());
    for (unsigned long i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list[i]["device_id"].GetInt64(), static_cast<long long>(i));
}

TEST(Property, ChildByPathWalksNames)
{
    Property p("root");
    p.SetChild("video").SetChild("frame_size").Add(Property("width", 640));
    EXPECT_EQ(p.ChildByPath("video" + Property::SEPARATOR + "frame_size" + Property::SEPARATOR + "width").GetInt64(), 640);
    // An empty path has no steps and gives the property itself; comparing addresses rules out a
    // copy.
    EXPECT_EQ(&p.ChildByPath(""), &p);
    // The non-const form returns a reference into the tree, so the assignment changes the stored
    // leaf.
    p.ChildByPath("video/frame_size/width") = 800;
    EXPECT_EQ(p["video"]["frame_size"]["width"].GetInt64(), 800);
}

TEST(Property, CopiesAreDeepAndCopyDataFromKeepsName)
{
    Property original = Sample();
    Property copy = original;
    // Writing two levels down shows that the copy has its own subtree; a shared one would change
    // the original as well.
    copy["n"]["x"] = 8;
    EXPECT_EQ(original["n"]["x"].GetInt64(), 7);

    Property target("entry");
    // Takes over the children but not the name, whereas plain assignment, tested below, takes the
    // name too.
    target.CopyDataFrom(original);
    EXPECT_EQ(target.GetName(), "entry");
    EXPECT_EQ(Names(target), Names(original));

    // Assigning a descendant to its own ancestor is safe.
    Property tree = Sample();
    // The source lives inside the target. An assignment that destroyed the old children before
    // taking the new data would read a dead object.
    tree = tree["n"];
    EXPECT_EQ(tree.GetName(), "n");
    EXPECT_EQ(tree["x"].GetInt64(), 7);
    Property moved = Sample();
    // The moved-from child is likewise owned by the object being assigned, so its content must be
    // taken out before the old children go.
    moved = std::move(moved["n"]);
    EXPECT_EQ(moved["x"].GetInt64(), 7);
}

TEST(Property, Emptiness)
{
    // A property is empty when it has no name, no value and no children. A name alone is enough to
    // make a node non-empty, and a leaf counts as non-empty even when its value is "", 0 or false.
    struct Case {
        char const* what;
        Property p;
        bool empty;
    };
    Property withChild("");
    withChild.Add(Property("x", 1));
    const std::vector<Case> cases = {
        {"default", Property(), true},
        {"unnamed node", Property(""), true},
        {"unnamed node with a child", withChild, false},
        {"named node", Property("root_id"), false},
        {"unnamed string leaf", Property("", ""), false},
        {"unnamed int leaf", Property("", 0), false},
        {"unnamed bool leaf", Property("", false), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.p.IsEmpty(), c.empty) << c.what;
}

TEST(Property, EqualityIsDeepAndOrdered)
{
    Property a = Sample();
    Property b = Sample();
    EXPECT_EQ(a, b);
    b["n"]["x"] = 8;
    EXPECT_NE(a, b);
    // Same root name and same children, but added from last to first, so order is the one
    // difference left.
    Property reordered("settings");
    for (auto it = a.GetChildren().rbegin(); it != a.GetChildren().rend(); ++it)
        reordered.Add(*it);
    EXPECT_NE(a, reordered);
    // Doubles compare differently from the == operator here: 0.0 and -0.0 are unequal, and a NaN
    // equals another NaN. That lets a comparison of trees notice a lost sign and still accept a
    // NaN that was kept.
    EXPECT_NE(Property("d", 0.0), Property("d", -0.0));
    EXPECT_EQ(Property("d", std::nan("")), Property("d", std::nan("")));
    // The kind is part of equality, so the int64 1 and the double 1.0 differ.
    EXPECT_NE(Property("v", 1), Property("v", 1.0));
}
