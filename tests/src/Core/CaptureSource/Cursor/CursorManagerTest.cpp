/*
 * Checks how cursor images are numbered, looked up and written to disk, and how one cursor
 * movement sample is laid out as bytes. The manager tests build solid-colour cursors with a shared
 * helper and register them through NumberForCursor, whose results are the indices that
 * CursorForNumber accepts and the base names of the saved PNG files. Each test makes its own
 * manager, so numbering starts at 0 every time. The sample test stands apart and reads the payload
 * back at fixed offsets.
 */
#include "Core/CaptureSource/Cursor/CursorManager.h"

#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Core/CaptureSource/Cursor/DataCursorMovement.h"
#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Vistrel {
namespace {

// The fill is uniform, so two calls with the same colour and size give equal images whatever their
// hot spots.
ICursorManager::Cursor MakeCursor(QRgb color, QPoint hotSpot, int size = 4)
{
    ICursorManager::Cursor cursor;
    cursor.image = QImage(size, size, QImage::Format_ARGB32);
    cursor.image.fill(color);
    cursor.hotSpot = hotSpot;
    return cursor;
}

TEST(CursorManagerTest, NumbersEachDistinctImageOnceInOrderOfSight)
{
    CursorManager manager;
    ICursorManager::Cursor const arrow = MakeCursor(0xFF000000u, QPoint(0, 0));
    ICursorManager::Cursor const sameImageOtherHotSpot = MakeCursor(0xFF000000u, QPoint(2, 3));
    ICursorManager::Cursor const hand = MakeCursor(0xFFFFFFFFu, QPoint(1, 1));
    ICursorManager::Cursor const bigger = MakeCursor(0xFF000000u, QPoint(0, 0), 8);

    // Only the image decides the number: a repeat or a different hot spot gives 0 again, while the
    // same black at 8x8 instead of 4x4 counts as new and gets 2.
    EXPECT_EQ(0, manager.NumberForCursor(arrow));
    EXPECT_EQ(0, manager.NumberForCursor(arrow));
    EXPECT_EQ(1, manager.NumberForCursor(hand));
    EXPECT_EQ(0, manager.NumberForCursor(sameImageOtherHotSpot));
    EXPECT_EQ(2, manager.NumberForCursor(bigger));
    EXPECT_EQ(3, manager.Count());

    // The first record of an image keeps its hot spot.
    EXPECT_EQ(QPoint(0, 0), manager.CursorForNumber(0).hotSpot);
    EXPECT_EQ(hand.image, manager.CursorForNumber(1).image);
    EXPECT_EQ(bigger.image, manager.CursorForNumber(2).image);
}

TEST(CursorManagerTest, UnknownNumbersThrow)
{
    CursorManager manager;
    manager.NumberForCursor(MakeCursor(0xFF000000u, QPoint()));
    manager.NumberForCursor(MakeCursor(0xFF00FF00u, QPoint()));
    // Two images are recorded, so 0 and 1 are valid and 2 is the first index past the end.
    for (int bad : {-1, 2, 100}) {
        try {
            manager.CursorForNumber(bad);
            ADD_FAILURE() << bad << " did not throw";
        } catch (Tolbek::Exception const& e) {
            EXPECT_EQ("Bad cursor index!", Tolbek::GetDescription(e)) << bad;
        }
    }
    EXPECT_NO_THROW(manager.CursorForNumber(1));
}

TEST(CursorManagerTest, SavesEveryImageUnderCursors)
{
    // A trailing slash on the folder must not change where the files land.
    for (QString const& suffix : {QString(), QStringLiteral("/")}) {
        QTemporaryDir dir;
        CursorManager manager;
        manager.NumberForCursor(MakeCursor(0xFF0000FFu, QPoint()));
        manager.NumberForCursor(MakeCursor(0x80FF0000u, QPoint()));
        QString const folder = dir.filePath(QStringLiteral("project")) + suffix;
        ASSERT_TRUE(manager.SaveData(folder));
        QDir const cursors(dir.filePath(QStringLiteral("project/Cursors")));
        EXPECT_EQ(QStringList({"0.png", "1.png"}), cursors.entryList(QDir::Files, QDir::Name));
        QImage const second(cursors.filePath(QStringLiteral("1.png")));
        // The half-transparent pixel shows that alpha survives the PNG; converting first makes the
        // comparison independent of the format the loader picks.
        EXPECT_EQ(0x80FF0000u, second.convertToFormat(QImage::Format_ARGB32).pixel(1, 1));
    }
    CursorManager manager;
    manager.NumberForCursor(MakeCursor(0xFF0000FFu, QPoint()));
    EXPECT_FALSE(manager.SaveData(QStringLiteral("/proc/no-such-place")));
}

TEST(DataCursorMovementTest, PayloadHoldsPositionShapeStampAndDuration)
{
    boost::intrusive_ptr<DataCursorMovement> sample = DataCursorMovement::Create(10, 20, 3);
    EXPECT_EQ(1, sample->GetRefCount());
    sample->SetTimeStamp(5000);
    sample->SetDuration(40);
    Blob const data = sample->GetData();
    // Three 4-byte integers fill bytes 0 to 11, the two 8-byte values start at 16, and 16 + 2 * 8
    // = 32. Bytes 12 to 15 are not checked.
    ASSERT_EQ(32u, data.Size());
    std::int32_t ints[3];
    std::int64_t longs[2];
    std::memcpy(ints, data.Data(), 12);
    std::memcpy(longs, data.Data() + 16, 16);
    EXPECT_EQ(10, ints[0]);
    EXPECT_EQ(20, ints[1]);
    EXPECT_EQ(3, ints[2]);
    EXPECT_EQ(5000, longs[0]);
    EXPECT_EQ(40, longs[1]);
    EXPECT_EQ(QPoint(10, 20), sample->GetPosition());
    EXPECT_EQ(3, sample->GetShape());
    EXPECT_EQ(nullptr, sample->Clone());
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
