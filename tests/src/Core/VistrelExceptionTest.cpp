/*
 * Throws a VistrelException carrying a description, a device type and a call stack, catches it by
 * its base type, and reads the details back through Boost's error information.
 */
#include "Core/Base/VistrelException.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

namespace Tolbek {
namespace Vistrel {
namespace {

TEST(VistrelException, CarriesItsDetailsAsErrorInformation)
{
    try {
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(
            VistrelException() << ErrDescription("Creator function has not been found for specified DeviceTypeId")
                               << CapDeviceTypeId(WEB_CAMERA)));
        FAIL() << "no exception";
    } catch (Tolbek::Exception const& e) {
        // The catch names the base type, so the cast proves that AddStack and
        // BOOST_THROW_EXCEPTION both kept the concrete type.
        ASSERT_NE(dynamic_cast<VistrelException const*>(&e), nullptr);
        ASSERT_NE(boost::get_error_info<ErrDescription>(e), nullptr);
        EXPECT_EQ(*boost::get_error_info<ErrDescription>(e),
                  "Creator function has not been found for specified DeviceTypeId");
        // The pointer is null if the tag was lost on the way, hence the assertion before the
        // dereference below.
        ASSERT_NE(boost::get_error_info<CapDeviceTypeId>(e), nullptr);
        EXPECT_EQ(*boost::get_error_info<CapDeviceTypeId>(e), WEB_CAMERA);
        EXPECT_NE(boost::get_error_info<Tolbek::TagCallStack>(e), nullptr);
        // The diagnostic text names the throw site and the description.
        std::string const text = boost::diagnostic_information(e);
        EXPECT_NE(text.find("VistrelExceptionTest.cpp"), std::string::npos);
        EXPECT_NE(text.find("Creator function has not been found"), std::string::npos);
    }
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
