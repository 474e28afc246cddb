/*
 * Checks two rules applied to capture settings: which audio format a quality id selects, and the
 * smallest output frame that is accepted. Both tests walk a table of inputs with their expected
 * results.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Core/CaptureSourceCreators.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "sdk/conf/FormatCodec.h"

using namespace Tolbek::Vistrel;
using Tolbek::Core::Property;

namespace {

TEST(PipelineCreators, AudioFormatFollowsTheQuality)
{
    struct Case {
        long long quality;
        unsigned long long layout;
        int rate;
    };
    // Ids 0 to 5 come in pairs, mono then stereo, at 22050, 44100 and 48000. Ids outside that
    // range, here 6 and -1, get the same format as 5.
    Case const cases[] = {
        {0, Tolbek::Conf::CHANNEL_LAYOUT_MONO, 22050},   {1, Tolbek::Conf::CHANNEL_LAYOUT_STEREO, 22050},
        {2, Tolbek::Conf::CHANNEL_LAYOUT_MONO, 44100},   {3, Tolbek::Conf::CHANNEL_LAYOUT_STEREO, 44100},
        {4, Tolbek::Conf::CHANNEL_LAYOUT_MONO, 48000},   {5, Tolbek::Conf::CHANNEL_LAYOUT_STEREO, 48000},
        {6, Tolbek::Conf::CHANNEL_LAYOUT_STEREO, 48000}, {-1, Tolbek::Conf::CHANNEL_LAYOUT_STEREO, 48000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.quality);
        CaptureAudioFormat const format = CaptureAudioFormatForQuality(c.quality);
        EXPECT_EQ(format.channelLayout, c.layout);
        EXPECT_EQ(format.sampleRate, c.rate);
    }
}

TEST(PipelineCreators, OutputFramesBelowTwoByTwoAreRefused)
{
    struct Case {
        long long width, height;
        bool refused;
    };
    // The limit holds for each side alone: 640x1 is refused despite its width, while 2x2 is just
    // large enough.
    Case const cases[] = {{0, 0, true}, {1, 480, true}, {640, 1, true}, {-2, 480, true}, {2, 2, false}, {640, 480, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Property settings(Keys::ROOT_ID);
        Property& size = settings.SetChild(Keys::VIDEO).SetChild(Keys::FRAME_SIZE);
        size.SetChildT<long long>(Keys::WIDTH, c.width);
        size.SetChildT<long long>(Keys::HEIGHT, c.height);
        if (c.refused) {
            EXPECT_ANY_THROW(CheckOutputFrameSize(settings));
            // The pipeline creator has to refuse the size by itself, without relying on a caller
            // that ran the check first.
            EXPECT_ANY_THROW(CreateScreenVideoPipeline(settings, Property(Keys::ROOT_ID), nullptr, true))
                << "checked before any source is made";
        } else {
            // For accepted sizes only the check is called; no pipeline is created.
            EXPECT_NO_THROW(CheckOutputFrameSize(settings));
        }
    }
}

} // namespace
