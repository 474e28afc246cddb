#include "Core/CaptureSource/Cursor/CursorMovementCaptureSource.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, ...) come after every C++ header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace Tolbek {
namespace Vistrel {
namespace {

// The tracker over the X server's own cursor and pointer.
TEST(CursorMovementCaptureSourceX11Test, SamplesTheServersPointerAndCursor)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, display) << "needs DISPLAY";
    XTestFakeMotionEvent(display, -1, 321, 234, CurrentTime);
    XSync(display, False);

    boost::intrusive_ptr<CursorMovementCaptureSource> source(new CursorMovementCaptureSource());
    source->StartCapture();
    boost::intrusive_ptr<IDataCursorMovement> sample = source->Read();
    ASSERT_TRUE(sample);
    EXPECT_EQ(QPoint(321, 234), sample->GetPosition());
    ICursorManager::Cursor const cursor = source->GetCursorForNumber(sample->GetShape());
    ASSERT_FALSE(cursor.image.isNull());
    EXPECT_EQ(QImage::Format_ARGB32, cursor.image.format());
    EXPECT_GT(cursor.image.width(), 0);
    EXPECT_TRUE(QRect(QPoint(0, 0), cursor.image.size()).contains(cursor.hotSpot));
    // An unchanged cursor keeps its number.
    EXPECT_EQ(sample->GetShape(), source->Read()->GetShape());
    XCloseDisplay(display);
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
