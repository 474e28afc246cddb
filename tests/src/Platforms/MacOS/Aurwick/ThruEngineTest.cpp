// The thru engine's channel map and its two IO procedures, driven directly.

#include <gtest/gtest.h>

#include <vector>

#include "Platforms/MacOS/Aurwick/ThruEngine.h"

using namespace host::pulse;
using Tolbek::Aurwick::ThruEngine;

namespace {

// Checks which source an output channel plays, then calls the engine's input and output procedures
// by hand with chosen frame times. A source is 0 for silence, 1 or 2 for one side of the input, or
// 3 for the sum of both. The procedure tests go through Prepare, which sets up an engine without
// streams, and Run, which brings both sides to state 2. After that, Input stores numbered samples
// in the ring buffer and Output shows what is fetched from it, so a wrong frame or channel can be
// read off the value.
struct MapCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold no
    // spaces or dashes.
    const char* name;
    std::vector<ChannelPosition> layout;
    std::vector<unsigned int> expected;   // the first sources; the rest must be 0
};

class ChannelMapTest : public ::testing::TestWithParam<MapCase>
{
};

TEST_P(ChannelMapTest, SourcesFollowTheSpeakerPositions)
{
    MapCase const& c = GetParam();
    unsigned int sources[ThruEngine::maxNumOfOutputChannels];
    ThruEngine::BuildChannelSources(c.layout, "out", sources);
    // Goes over the whole array, not just the layout: it starts uninitialised, so
    // BuildChannelSources has to write the zeros past the last channel too.
    for (unsigned int i = 0; i < ThruEngine::maxNumOfOutputChannels; ++i)
        EXPECT_EQ(sources[i], i < c.expected.size() ? c.expected[i] : 0u) << "channel " << i;
}

// Left positions give 1, right ones 2, and mono, centre and LFE give 3. Unknown positions fall
// back to 1, 2, 1, 2 by channel number, while auxiliary ones give 0 and so stay silent.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelMapTest,
    ::testing::Values(
        MapCase{"Mono", {kPositionMono}, {3}},
        MapCase{"Stereo", {kPositionFrontLeft, kPositionFrontRight}, {1, 2}},
        MapCase{"FivePointOne",
                {kPositionFrontLeft, kPositionFrontRight, kPositionFrontCenter, kPositionLfe, kPositionRearLeft,
                 kPositionRearRight},
                {1, 2, 3, 3, 1, 2}},
        MapCase{"SevenPointOneSides",
                {kPositionFrontLeft, kPositionFrontRight, kPositionFrontCenter, kPositionLfe, kPositionRearLeft,
                 kPositionRearRight, kPositionSideLeft, kPositionSideRight},
                {1, 2, 3, 3, 1, 2, 1, 2}},
        MapCase{"UnknownPositionsAlternate",
                {kPositionInvalid, kPositionInvalid, kPositionInvalid, kPositionInvalid}, {1, 2, 1, 2}},
        MapCase{"AuxiliaryChannelsStaySilent",
                {kPositionAux0, kPositionFrontLeft, static_cast<ChannelPosition>(kPositionAux0 + 5),
                 kPositionTopCenter, kPositionTopRearRight},
                {0, 1, 0, 3, 2}},
        MapCase{"NoChannels", {}, {}}),
    [](::testing::TestParamInfo<MapCase> const& info) { return std::string(info.param.name); });

// The layout is longer than the array, so the mapping must stop at maxNumOfOutputChannels; going
// on to entry 70 would write past its end.
TEST(ChannelMapTest, MoreThanSixtyFourChannelsMapTheFirstSixtyFour)
{
    std::vector<ChannelPosition> layout(70, kPositionFrontRight);
    unsigned int sources[ThruEngine::maxNumOfOutputChannels];
    ThruEngine::BuildChannelSources(layout, "big", sources);
    for (unsigned int i = 0; i < ThruEngine::maxNumOfOutputChannels; ++i)
        EXPECT_EQ(sources[i], 2u);
}

TEST(ChannelMapTest, ANewEngineAlternates)
{
    ThruEngine engine;
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(engine.GetChannelSource(i), i % 2 == 0 ? 1u : 2u);
}

// An engine prepared without streams: states 1, ring of two seconds at 1000 Hz, IO cycle 4 frames.
class ThruProcTest : public ::testing::Test
{
protected:
    // The counts kept here size the buffers in InputFrames and Output. They must match what the
    // engine was prepared with, or the procedures would run past the vectors.
    void Prepare(unsigned int inChannels, unsigned int outChannels, std::vector<ChannelPosition> layout)
    {
        in = inChannels;
        out = outChannels;
        engine.PrepareForTesting(inChannels, outChannels, 1000.0, 4, layout);
    }
    // Input frames where frame f, channel c holds f + c / 10.
    std::vector<float> InputFrames(long long from, unsigned int frames) const
    {
        // Interleaved: two channels from frame 4 give 4.0, 4.1, 5.0, 5.1 and so on.
        std::vector<float> v;
        for (unsigned int f = 0; f < frames; ++f)
            for (unsigned int c = 0; c < in; ++c)
                v.push_back(static_cast<float>(from + f) + c / 10.0f);
        return v;
    }
    void Input(long long t, unsigned int frames)
    {
        const auto data = InputFrames(t, frames);
        ThruEngine::InputIOProc(&engine, data.data(), frames, static_cast<double>(t));
    }
    std::vector<float> Output(long long t, unsigned int frames)
    {
        // Silence has to be written as zeros; a sample the procedure leaves alone shows up as -99.
        std::vector<float> buffer(static_cast<std::size_t>(frames) * out, -99.0f);   // stale contents
        ThruEngine::OutputIOProc(&engine, buffer.data(), frames, static_cast<double>(t));
        return buffer;
    }
    // Brings both procedures into the running state.
    void Run()
    {
        // The input goes first, because the output stays in state 1 until the input has run. This
        // call also stores frames 0 to 3, so the ring ends at frame 4 afterwards.
        Input(0, 4);
        Output(0, 4);
        ASSERT_EQ(engine.GetInputState(), 2);
        ASSERT_EQ(engine.GetOutputState(), 2);
    }

    ThruEngine engine;
    unsigned int in = 2;
    unsigned int out = 2;
};

TEST_F(ThruProcTest, StartHandshakeRunsTheOutputOnlyAfterTheInput)
{
    Prepare(2, 2, {kPositionFrontLeft, kPositionFrontRight});
    EXPECT_EQ(Output(0, 4), std::vector<float>(8, 0.0f));
    EXPECT_EQ(engine.GetOutputState(), 1);   // the input has not run yet
    Input(0, 4);
    EXPECT_EQ(engine.GetInputState(), 2);
    // The call that takes the output to state 2 still plays silence, although frames 0 to 3 are
    // stored.
    EXPECT_EQ(Output(4, 4), std::vector<float>(8, 0.0f));
    EXPECT_EQ(engine.GetOutputState(), 2);
}

TEST_F(ThruProcTest, StereoPlaysThroughAndSwappedLayoutsSwap)
{
    // Right before left gives the sources 2, 1, so frame 4 (4.0, 4.1) comes out as 4.1, 4.0.
    Prepare(2, 2, {kPositionFrontRight, kPositionFrontLeft});
    Run();
    Input(4, 4);
    const auto o = Output(4, 4);   // offset 0 after the test set-up: frames [4, 8)
    const std::vector<float> expected = {4.1f, 4.0f, 5.1f, 5.0f, 6.1f, 6.0f, 7.1f, 7.0f};
    EXPECT_EQ(o, expected);
}

TEST_F(ThruProcTest, MonoInputFeedsBothSides)
{
    Prepare(1, 2, {kPositionFrontLeft, kPositionFrontRight});
    Run();
    Input(4, 4);
    const auto o = Output(4, 4);
    const std::vector<float> expected = {4, 4, 5, 5, 6, 6, 7, 7};
    EXPECT_EQ(o, expected);
}

TEST_F(ThruProcTest, CentreAndLfeGetBothInputChannels)
{
    Prepare(2, 3, {kPositionFrontLeft, kPositionFrontRight, kPositionLfe});
    Run();
    Input(4, 4);
    const auto o = Output(4, 1);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_FLOAT_EQ(o[0], 4.0f);
    EXPECT_FLOAT_EQ(o[1], 4.1f);
    // The LFE channel has source 3, a plain sum and not an average: 4.0 + 4.1 = 8.1.
    EXPECT_FLOAT_EQ(o[2], 8.1f);
}

TEST_F(ThruProcTest, OutputLongerThanTheInputCycleMixesOnlyFetchedFrames)
{
    Prepare(2, 2, {kPositionFrontLeft, kPositionFrontRight});
    Run();
    Input(4, 4);
    // Puts frames 8 to 11 in the ring, so the silent end of the output below comes from the fetch
    // length and not from missing input.
    Input(8, 4);
    const auto o = Output(4, 6);   // the input cycle is 4 frames: the last 2 output frames stay silent
    const std::vector<float> expected = {4.0f, 4.1f, 5.0f, 5.1f, 6.0f, 6.1f, 7.0f, 7.1f, 0, 0, 0, 0};
    EXPECT_EQ(o, expected);
}

TEST_F(ThruProcTest, AStoreKeepsWhatWasDelivered)
{
    Prepare(2, 2, {kPositionFrontLeft, kPositionFrontRight});
    Run();
    Input(4, 3);   // less than one IO cycle
    EXPECT_EQ(engine.GetRingBuffer().GetEndFrame(), 7);
    Input(7, 9);   // more than one
    EXPECT_EQ(engine.GetRingBuffer().GetEndFrame(), 16);
    const auto o = Output(8, 4);
    EXPECT_FLOAT_EQ(o[0], 8.0f);
    // Index 6 is the left sample of the fourth frame: 8 + 3 = 11.
    EXPECT_FLOAT_EQ(o[6], 11.0f);
}

TEST_F(ThruProcTest, AMissPlaysSilenceAndNothingTwice)
{
    Prepare(2, 2, {kPositionFrontLeft, kPositionFrontRight});
    Run();
    Input(4, 4);
    EXPECT_FLOAT_EQ(Output(4, 4)[0], 4.0f);
    // No new input: silence, not the last cycle again.
    EXPECT_EQ(Output(8, 4), std::vector<float>(8, 0.0f));
    EXPECT_EQ(Output(12, 4), std::vector<float>(8, 0.0f));
    // Input comes back: play on from where it stopped.
    Input(8, 4);
    // Time 16 plays frame 8: the two silent cycles moved the reading position back by their 8
    // frames, so late input is not skipped.
    const auto o = Output(16, 4);
    EXPECT_FLOAT_EQ(o[0], 8.0f);
    EXPECT_FLOAT_EQ(o[7], 11.1f);
}

TEST_F(ThruProcTest, ProceduresActOnlyWhileRunning)
{
    Prepare(2, 2, {kPositionFrontLeft, kPositionFrontRight});
    Run();
    // The request alone changes neither state; each procedure goes to 0 on its own next call, and
    // that call already stores or plays nothing.
    engine.RequestStopForTesting();
    Input(4, 4);
    EXPECT_EQ(engine.GetInputState(), 0);
    EXPECT_EQ(Output(4, 4), std::vector<float>(8, 0.0f));
    EXPECT_EQ(engine.GetOutputState(), 0);
    // State 0: neither stores nor plays.
    Input(8, 4);
    // Still the 4 frames from Run: neither of the two later inputs was stored.
    EXPECT_EQ(engine.GetRingBuffer().GetEndFrame(), 4);
    EXPECT_EQ(Output(8, 4), std::vector<float>(8, 0.0f));
}

TEST(ThruEngineTest, StopWhenNotRunningDoesNothingAndInvalidDevicesDoNotStart)
{
    ThruEngine engine;
    EXPECT_FALSE(engine.Stop());
    EXPECT_FALSE(engine.Start());   // no devices
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(engine.GetThruLatency(), 0);
}

} // namespace
