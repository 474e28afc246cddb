/*
 * Builds small Property trees in memory and checks the typed helpers that fill them, the exception
 * a leaf raises when it is asked to take children, and what counts as empty. Children are read
 * back by position with an unsigned index, by name with a string, or as a list of names in order.
 * The last test leaves properties aside and checks that AddStack puts a call stack into the text
 * of a std::logic_error. The tests share no state, so they can run in any order.
 */
#include "Core/Interfaces/Property.h"

#include <string>

#include <gtest/gtest.h>

#include "Core/Interfaces/Keys.h"

namespace Tolbek {
namespace Core {
namespace {

// Lists the direct children in stored order and keeps duplicates, so one comparison shows both a
// changed position and an unwanted append.
std::vector<std::string> Names(Property const& node)
{
    std::vector<std::string> names;
    for (Property const& child : node)
        names.push_back(child.GetName());
    return names;
}

// SetChildT appends a missing child and replaces the value of an existing one in place;
// CreateChildT always appends.
TEST(PropertyHelpers, SetChildTReplacesAndCreateChildTAppends)
{
    Property root("root_id");
    root.SetChildT<long long>("a", 1);
    root.SetChildT<std::string>("b", "text");
    root.SetChildT<double>("c", 0.5);
    root.SetChildT<bool>("d", true);
    EXPECT_EQ(Names(root), (std::vector<std::string>{"a", "b", "c", "d"}));

    // The returned reference must be the child already at index 0, so a replacement neither moves
    // nor recreates it.
    Property& replaced = root.SetChildT<long long>("a", 42);
    EXPECT_EQ(&replaced, &root[0ul]);
    EXPECT_EQ(root["a"].GetInt64(), 42);
    EXPECT_EQ(root.Count(), 4u);

    root.SetChildT<std::string>("b", "other");
    EXPECT_EQ(root["b"].GetString(), "other");
    EXPECT_EQ(Names(root), (std::vector<std::string>{"a", "b", "c", "d"}));

    // Four children exist, so the second "a" lands at index 4 and its 7 is read by position, not
    // by name.
    Property& second = root.CreateChildT<long long>("a", 7);
    EXPECT_EQ(root.Count(), 5u);
    EXPECT_EQ(&second, &root[4ul]);
    EXPECT_EQ(root["a"].GetInt64(), 42); // lookups find the first of a name
    EXPECT_EQ(root[4ul].GetInt64(), 7);
}

TEST(PropertyHelpers, SetChildWithText)
{
    Property root("root");
    // Empty text still makes a child of the string kind, not one without a value.
    Property& empty = root.SetChild("title", "");
    EXPECT_EQ(empty.GetType(), PROPERTY_STRING);
    EXPECT_EQ(empty.GetString(), "");
    root.SetChild("title", "Monitor");
    EXPECT_EQ(root.Count(), 1u);
    EXPECT_EQ(root["title"].GetString(), "Monitor");
}

TEST(PropertyHelpers, TemplatesOnALeafThrowNamingLeafKindAndMethod)
{
    struct Case
    {
        char const* method;
        void (*call)(Property&);
    };
    // The last row calls SetChild with text, yet the method name expected in the exception is
    // SetChildT.
    Case const cases[] = {
        {"SetChildT", [](Property& p) { p.SetChildT<long long>("x", 1); }},
        {"CreateChildT", [](Property& p) { p.CreateChildT<std::string>("x", "y"); }},
        {"SetChildT", [](Property& p) { p.SetChild("x", "y"); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.method);
        Property leaf("width", 640LL);
        // This copy shows at the end that the refused call left the leaf's name and value alone.
        Property const before = leaf;
        try {
            c.call(leaf);
            ADD_FAILURE() << "no exception";
        } catch (MethodIsNotApplicable const& e) {
            // get_error_info returns null for an absent tag, so each pointer is asserted before it
            // is dereferenced.
            ASSERT_NE(boost::get_error_info<PropertyException::TagPropertyName>(e), nullptr);
            EXPECT_EQ(*boost::get_error_info<PropertyException::TagPropertyName>(e), "width");
            ASSERT_NE(boost::get_error_info<PropertyException::TagPropertyType>(e), nullptr);
            EXPECT_EQ(*boost::get_error_info<PropertyException::TagPropertyType>(e), PROPERTY_INT64);
            ASSERT_NE(boost::get_error_info<PropertyException::TagMethodName>(e), nullptr);
            EXPECT_EQ(*boost::get_error_info<PropertyException::TagMethodName>(e), c.method);
            EXPECT_NE(boost::get_error_info<Tolbek::TagCallStack>(e), nullptr);
        }
        EXPECT_EQ(leaf, before);
    }
}

TEST(PropertyHelpers, Emptiness)
{
    struct Case
    {
        char const* what;
        Property property;
        bool empty;
    };
    // The braces matter: with parentheses this line would declare a function.
    Property withChild(std::string{});
    withChild.SetChildT<long long>("x", 1);
    // Empty means no name, no children and no value. A leaf holding 0, false or empty text has a
    // value kind and so is not empty.
    Case const cases[] = {
        {"unnamed node", Property(std::string{}), true},
        {"empty kind", Property(), true},
        {"unnamed node with a child", withChild, false},
        {"named node", Property(Tolbek::Vistrel::Keys::ROOT_ID), false},
        {"unnamed string leaf", Property(std::string{}, std::string{}), false},
        {"unnamed int64 leaf", Property(std::string{}, 0LL), false},
        {"unnamed bool leaf", Property(std::string{}, false), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.property.IsEmpty(), c.empty) << c.what;
}

TEST(PropertyHelpers, LogicErrorStack)
{
    std::logic_error const decorated = Tolbek::AddStack(std::logic_error(""));
    std::string const text = decorated.what();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], '\n');
    std::string const named = Tolbek::AddStack(std::logic_error("Bad codec id")).what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(named.rfind("Bad codec id\n", 0), 0u);
}

} // namespace
} // namespace Core
} // namespace Tolbek
