/*
 * Checks what an exception carries once it has been decorated with a call stack. Two tests throw
 * through BOOST_THROW_EXCEPTION, catch by a base type and read the attached records back with
 * boost::get_error_info. The last one calls AddStack on a std::logic_error without throwing it,
 * and there the stack is expected inside the message text.
 */
#include "sdk/core/Exception.h"

#include <string>

#include <gtest/gtest.h>

#include "sdk/core/Property.h"

namespace {

[[noreturn]] void ThrowDescribed()
{
    // Throwing from a named function gives the test a known word, "ThrowDescribed", to look for in
    // the diagnostic text.
    BOOST_THROW_EXCEPTION(Tolbek::AddStack(Tolbek::Exception() << Tolbek::TagDescription("Invalid time")));
}

} // namespace

TEST(Exception, CarriesDescriptionStackAndThrowLocation)
{
    try {
        ThrowDescribed();
        FAIL() << "no exception";
    } catch (Tolbek::Exception const& e) {
        // get_error_info returns null for an absent record, so the fatal assert ends the test
        // before the next line dereferences it.
        ASSERT_NE(boost::get_error_info<Tolbek::TagDescription>(e), nullptr);
        EXPECT_EQ(*boost::get_error_info<Tolbek::TagDescription>(e), "Invalid time");
        EXPECT_EQ(Tolbek::GetDescription(e), "Invalid time");
        std::string const* stack = boost::get_error_info<Tolbek::TagCallStack>(e);
        ASSERT_NE(stack, nullptr);
        EXPECT_FALSE(stack->empty());
        std::string const info = boost::diagnostic_information(e);
        EXPECT_NE(info.find("Invalid time"), std::string::npos) << info;
        EXPECT_NE(info.find("ExceptionTest.cpp"), std::string::npos) << info; // throw location
        EXPECT_NE(info.find("ThrowDescribed"), std::string::npos) << info;
    }
}

TEST(Exception, DerivedClassesAreCaughtAsBases)
{
    try {
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(Tolbek::Core::MethodIsNotApplicable()
                                               << Tolbek::TagDescription("d")));
    } catch (std::exception const& e) {
        EXPECT_NE(dynamic_cast<Tolbek::Exception const*>(&e), nullptr);
        EXPECT_NE(dynamic_cast<Tolbek::Core::CoreException const*>(&e), nullptr);
        EXPECT_NE(boost::get_error_info<Tolbek::TagCallStack>(dynamic_cast<boost::exception const&>(e)), nullptr);
    }
    EXPECT_EQ(Tolbek::GetDescription(Tolbek::Exception()), "");
}

TEST(Exception, LogicErrorFormAppendsStackToMessage)
{
    struct Case {
        std::string message;
    };
    for (Case const& c : {Case{"Not initialized handler"}, Case{""}}) {
        std::logic_error const decorated = Tolbek::AddStack(std::logic_error(c.message));
        std::string const text = decorated.what();
        // For the empty message the bound is 0 + 1, so the text must hold the newline and at least
        // one character of stack after it.
        ASSERT_GT(text.size(), c.message.size() + 1);
        EXPECT_EQ(text.substr(0, c.message.size() + 1), c.message + "\n");
    }
}
