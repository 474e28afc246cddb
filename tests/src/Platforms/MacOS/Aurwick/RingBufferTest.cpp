// Ring buffer addressed by sample time.

#include <gtest/gtest.h>

#include <vector>

#include "Platforms/MacOS/Aurwick/RingBuffer.h"

using Tolbek::Aurwick::RingBuffer;

namespace {

// One byte per frame holding (frame number mod 251) + 1, so stored frames are never 0.
std::vector<unsigned char> Frames(long long from, unsigned int n)
{
    // Frame 1000 holds 1000 % 251 + 1 = 248. The pattern does not repeat within the 100 frames the
    // buffers keep, so a frame read from the wrong slot shows up.
    std::vector<unsigned char> out(n);
    for (unsigned int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((from + i) % 251 + 1);
    return out;
}

struct Store
{
    long long t;
    unsigned int n;
};

// The expected range includes start and excludes end, so its length is end minus start.
struct StoreCase
{
    const char* name;
    std::vector<Store> stores;
    long long start;
    long long end;
};

class RingBufferStoreTest : public ::testing::TestWithParam<StoreCase>
{
};

TEST_P(RingBufferStoreTest, KeepsTheNewestFramesByTime)
{
    StoreCase const& c = GetParam();
    RingBuffer ring;
    // One byte per frame and room for 100 frames, so a frame's byte can be compared directly with
    // its number.
    ring.Reserve(1, 100);
    for (Store const& s : c.stores) {
        const auto data = Frames(s.t, s.n);
        EXPECT_TRUE(ring.Store(data.data(), s.n, s.t));
    }
    EXPECT_EQ(ring.GetStartFrame(), c.start);
    EXPECT_EQ(ring.GetEndFrame(), c.end);
    // Every kept frame reads back as stored, across the storage's end as well.
    std::vector<unsigned char> out(static_cast<std::size_t>(c.end - c.start));
    EXPECT_GE(ring.Fetch(out.data(), static_cast<unsigned int>(out.size()), c.start), 0.0);
    EXPECT_EQ(out, Frames(c.start, static_cast<unsigned int>(out.size())));
}

// The kept range ends at the newest frame and reaches back at most 100 frames: in WrapsAround the
// end is 1150, so the start is 1050. FarAheadClears stores at 1300, 150 past the old end and more
// than the buffer holds, so nothing older stays and the range starts at 1300. In the last row 250
// frames end at 1250, and only those from 1150 on are kept. OverwriteInside leaves both ends
// alone.
INSTANTIATE_TEST_SUITE_P(
    Table, RingBufferStoreTest,
    ::testing::Values(StoreCase{"TwoHalves", {{1000, 50}, {1050, 50}}, 1000, 1100},
                      StoreCase{"WrapsAround", {{1000, 50}, {1050, 50}, {1100, 50}}, 1050, 1150},
                      StoreCase{"WrapsTwice", {{1000, 70}, {1070, 70}, {1140, 70}}, 1110, 1210},
                      StoreCase{"FarAheadClears", {{1000, 50}, {1050, 50}, {1100, 50}, {1300, 50}}, 1300, 1350},
                      StoreCase{"OverwriteInside", {{1000, 50}, {1050, 50}, {1020, 10}}, 1000, 1100},
                      StoreCase{"FromSampleTimeZero", {{0, 30}, {30, 30}}, 0, 60},
                      StoreCase{"LargerThanTheBufferKeepsTheNewest", {{1000, 250}}, 1150, 1250}),
    [](::testing::TestParamInfo<StoreCase> const& info) { return std::string(info.param.name); });

TEST(RingBufferTest, SkippedFramesReadAsSilence)
{
    RingBuffer ring;
    ring.Reserve(1, 100);
    auto a = Frames(1050, 100);
    ring.Store(a.data(), 100, 1050);   // [1050, 1150)
    auto b = Frames(1160, 10);
    ring.Store(b.data(), 10, 1160);    // skips [1150, 1160)
    // The skipped frames count as part of the range: it ends at 1170 and starts 100 frames
    // earlier.
    EXPECT_EQ(ring.GetStartFrame(), 1070);
    EXPECT_EQ(ring.GetEndFrame(), 1170);
    // Filled with a non-zero byte, so the zeros expected for the gap must come from Fetch itself.
    std::vector<unsigned char> out(20, 0xEE);
    ASSERT_GE(ring.Fetch(out.data(), 20, 1145), 0.0);
    // Twenty frames from 1145: five stored ones, ten silent ones for 1150 to 1159, then five from
    // 1160 on.
    std::vector<unsigned char> expected = Frames(1145, 5);
    expected.insert(expected.end(), 10, 0);
    const auto tail = Frames(1160, 5);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(out, expected);
}

TEST(RingBufferTest, FetchOutsideTheRangeCopiesNothingAndTellsHowFar)
{
    RingBuffer ring;
    ring.Reserve(1, 100);
    auto a = Frames(1050, 100);
    ring.Store(a.data(), 100, 1050);   // [1050, 1150)
    struct Case
    {
        long long t;
        unsigned int n;
        double result;
        bool copied;
    };
    // Before the start the result is the negative distance to it: 1040 - 1050 = -10. Past the end
    // it is the overshoot: 1160 - 1150 = 10. When frames are copied it is what remains behind
    // them: 1150 - 1120 = 30. A positive result therefore does not by itself mean that frames were
    // copied.
    const Case cases[] = {
        {1040, 20, -10.0, false},   // before the start
        {1140, 20, 10.0, false},    // past the end
        {1100, 20, 30.0, true},
        {1050, 100, 0.0, true},     // all of it
    };
    for (Case const& c : cases) {
        std::vector<unsigned char> out(c.n, 0xEE);
        EXPECT_EQ(ring.Fetch(out.data(), c.n, c.t), c.result) << c.t;
        if (c.copied)
            EXPECT_EQ(out, Frames(c.t, c.n)) << c.t;
        else
            EXPECT_EQ(out, std::vector<unsigned char>(c.n, 0xEE)) << c.t;
    }
}

TEST(RingBufferTest, EmptyAndClearedBuffersHoldNothing)
{
    RingBuffer ring;
    unsigned char byte = 0;
    EXPECT_FALSE(ring.Store(&byte, 1, 5));   // no storage
    // Four bytes per frame here, so the 8-byte vectors below hold two frames.
    ring.Reserve(4, 10);
    std::vector<unsigned char> out(8, 0xEE);
    EXPECT_GT(ring.Fetch(out.data(), 2, 0), 0.0);
    std::vector<unsigned char> in(8, 7);
    ring.Store(in.data(), 2, 3);
    ring.Clear();
    EXPECT_TRUE(ring.IsEmpty());
    // Asks for the very frames stored before Clear, which must now be answered as in a buffer that
    // never held them.
    EXPECT_GT(ring.Fetch(out.data(), 2, 3), 0.0);
    EXPECT_EQ(out, std::vector<unsigned char>(8, 0xEE));
}

} // namespace
