// Rules of the host sound layer that need no sound server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/pulse/Errors.h"
#include "host/pulse/BufferChunker.h"
#include "host/pulse/Context.h"
#include "host/pulse/DeviceId.h"
#include "host/pulse/Stream.h"

using namespace host::pulse;

namespace {

// A row states a balance: the fed bytes, with 3 for each gap, equal the sizes handed on plus what
// stays pending. For feeds {3, 3, 3} and pieces of 4, that is 9 = 4 + 4 + 1.
struct ChunkCase {
    size_t chunk;
    std::vector<size_t> feeds;          // sizes fed one after another (0 marks a server gap of 3 bytes)
    std::vector<size_t> expectedSizes;  // sizes handed on
    size_t expectedPending;
};

class ChunkerTest : public ::testing::TestWithParam<ChunkCase> {};

// Sizes and bytes are recorded separately, so a chunker that cuts correctly but mixes up, loses or
// repeats bytes still fails. The fed bytes count up from 1 across feeds, which makes a wrong order
// show.
TEST_P(ChunkerTest, HandsOnExactPiecesInOrder) {
    const ChunkCase& c = GetParam();
    BufferChunker chunker(c.chunk);
    std::vector<size_t> sizes;
    std::vector<uint8_t> out;
    uint8_t next = 1;
    std::vector<uint8_t> expectedBytes;
    for (size_t feed : c.feeds) {
        if (feed == 0) {
            // A null pointer with a length stands for missing data. The chunker has to count these
            // 3 bytes like real ones and hand them on as zeros, which is why the expected stream
            // gets three zeros below.
            chunker.Feed(nullptr, 3, [&](const uint8_t* d, size_t n) {
                sizes.push_back(n);
                out.insert(out.end(), d, d + n);
            });
            expectedBytes.insert(expectedBytes.end(), 3, 0);
            continue;
        }
        std::vector<uint8_t> block(feed);
        for (auto& b : block) {   // never 0, so gaps stay visible
            b = next;
            next = next == 255 ? 1 : next + 1;
        }
        expectedBytes.insert(expectedBytes.end(), block.begin(), block.end());
        chunker.Feed(block.data(), block.size(), [&](const uint8_t* d, size_t n) {
            sizes.push_back(n);
            out.insert(out.end(), d, d + n);
        });
    }
    EXPECT_EQ(sizes, c.expectedSizes);
    EXPECT_EQ(chunker.Pending(), c.expectedPending);
    // The expected stream holds everything fed, including the tail that is still pending, so it is
    // cut to the length handed on before comparing. In the row {3, 3, 3} the 9 expected bytes
    // shrink to 8.
    expectedBytes.resize(out.size());
    EXPECT_EQ(out, expectedBytes);
}

// Traced for feeds {2, 9} and pieces of 4: two bytes wait, the first two of the nine complete
// piece one, the next four make piece two and three stay pending. A chunk size of 0 keeps nothing
// back, so each feed comes out with its own size.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkerTest,
    ::testing::Values(ChunkCase{4, {4}, {4}, 0},                  // exact
                      ChunkCase{4, {3, 3, 3}, {4, 4}, 1},         // pieces across feeds
                      ChunkCase{4, {10}, {4, 4}, 2},              // several in one feed
                      ChunkCase{4, {1, 0}, {4}, 0},               // a gap becomes silence
                      ChunkCase{4, {2, 9}, {4, 4}, 3},            // pending bytes come first
                      ChunkCase{0, {5, 7}, {5, 7}, 0}));          // pass-through

TEST(ChunkerTest, ResetDropsThePartFilledPiece) {
    BufferChunker chunker(4);
    std::vector<size_t> sizes;
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    // Three bytes stay one short of a piece, so they are still held when Reset is called.
    chunker.Feed(data, 3, [&](const uint8_t*, size_t n) { sizes.push_back(n); });
    chunker.Reset();
    std::vector<uint8_t> got;
    // This feed starts at value 3 and fills one piece by itself. Had the earlier bytes survived
    // the reset, the piece would read 1, 2, 3, 3 instead of 3, 4, 5, 6.
    chunker.Feed(data + 2, 4, [&](const uint8_t* d, size_t n) { got.assign(d, d + n); });
    EXPECT_EQ(got, (std::vector<uint8_t>{3, 4, 5, 6}));
}

// Six bytes make one whole piece of four and leave two. The first flush hands those two on as a
// short piece and empties the chunker; a second flush must not call the callback, or a third entry
// would appear in the list.
TEST(ChunkerTest, FlushHandsOnThePartFilledPieceOnce) {
    BufferChunker chunker(4);
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    std::vector<std::vector<uint8_t>> pieces;
    auto keep = [&](const uint8_t* d, size_t n) { pieces.emplace_back(d, d + n); };
    chunker.Feed(data, 6, keep);
    chunker.Flush(keep);
    chunker.Flush(keep);   // nothing left
    EXPECT_EQ(pieces, (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}, {5, 6}}));
    EXPECT_EQ(chunker.Pending(), 0u);
}

// An id carries both the kind of device and its index. Decoding accepts an id just when it names
// exactly one kind and fits in 32 bits, so a bare number such as 5 is refused rather than taken
// for an index.
TEST(DeviceIdTest, EncodesAndDecodesSinksAndSources) {
    struct Case { uint64_t id; bool valid; bool isSink; uint32_t index; };
    const Case cases[] = {
        {SinkDeviceId(0), true, true, 0},
        {SinkDeviceId(17), true, true, 17},
        {SourceDeviceId(3), true, false, 3},
        {0, false, false, 0},
        {5, false, false, 0},                 // neither kind
        {0xC0000001u, false, false, 0},       // both kinds
        {0x140000001ull, false, false, 0},    // more than 32 bits
    };
    for (const Case& c : cases) {
        auto d = DecodeDeviceId(c.id);
        // This has to be an ASSERT: the lines below dereference the optional, which is undefined
        // when it holds no value.
        ASSERT_EQ(d.has_value(), c.valid) << c.id;
        if (!c.valid) continue;
        EXPECT_EQ(d->isSink, c.isSink) << c.id;
        EXPECT_EQ(d->index, c.index) << c.id;
    }
    // Index 0 is a real sink, so its id must differ from 0, which the table above treats as
    // invalid. A sink and a source may also share an index, and their ids must still differ.
    EXPECT_NE(SinkDeviceId(0), 0u);
    EXPECT_NE(SinkDeviceId(4), SourceDeviceId(4));
}

// Parsing checks the form of the text and not its meaning: "0" parses, although DecodeDeviceId
// refuses that id. Signs, leading blanks and trailing letters are refused, and so is the last
// text, whose 21 digits exceed 64 bits, instead of wrapping round.
TEST(DeviceIdTest, ParsesOnlyPlainDecimals) {
    EXPECT_EQ(ParseDecimalId("1073741825"), 1073741825ull);
    EXPECT_EQ(ParseDecimalId("0"), 0ull);
    EXPECT_FALSE(ParseDecimalId(""));
    EXPECT_FALSE(ParseDecimalId("-1"));
    EXPECT_FALSE(ParseDecimalId("12a"));
    EXPECT_FALSE(ParseDecimalId(" 12"));
    EXPECT_FALSE(ParseDecimalId("123456789012345678901"));
}

// Two sinks and three sources merge into three devices. A null sink and its monitor become one
// device with both sides, the monitor of a real sink is dropped, and the microphone stands alone.
TEST(MergeDevicesTest, NullSinksHaveBothSidesAndMonitorsAreNoInputs) {
    SinkInfo speakers;
    speakers.index = 0;
    speakers.name = "alsa_output.analog";
    speakers.description = "Built-in Audio";
    // Sinks and sources are numbered separately, so the sink and its monitor source can both have
    // index 0 here.
    speakers.monitorSourceIndex = 0;
    speakers.monitorSourceName = "alsa_output.analog.monitor";
    speakers.volumes = {0.5, 0.25};
    SinkInfo loop;
    loop.index = 3;
    loop.name = "aurwick";
    loop.description = "Tolbek Aurwick";
    // This flag is what makes the monitor count as an input. The speakers have a monitor too, but
    // without the flag they stay an output.
    loop.isNullSink = true;
    loop.monitorSourceIndex = 7;
    loop.monitorSourceName = "aurwick.monitor";
    SourceInfo speakersMonitor;
    speakersMonitor.index = 0;
    speakersMonitor.name = "alsa_output.analog.monitor";
    speakersMonitor.monitorOfSink = 0;
    SourceInfo loopMonitor;
    loopMonitor.index = 7;
    loopMonitor.name = "aurwick.monitor";
    loopMonitor.monitorOfSink = 3;
    // Full volume together with the mute flag shows that muting wins: the merged device reports
    // 0.0 for both channels, and the channel count is kept.
    loopMonitor.volumes = {1.0, 1.0};
    loopMonitor.muted = true;
    SourceInfo mic;
    mic.index = 9;
    mic.name = "alsa_input.mic";
    mic.description = "";
    mic.volumes = {0.8};

    const auto devices = MergeDevices({speakers, loop}, {speakersMonitor, loopMonitor, mic});
    ASSERT_EQ(devices.size(), 3u);

    // The microphone first, then the outputs.
    EXPECT_EQ(devices[0].id, SourceDeviceId(9));
    EXPECT_EQ(devices[0].name, "alsa_input.mic");   // no description: the name
    EXPECT_EQ(devices[0].uid, "source:alsa_input.mic");
    EXPECT_TRUE(devices[0].hasInput);
    EXPECT_FALSE(devices[0].hasOutput);

    EXPECT_EQ(devices[1].id, SinkDeviceId(0));
    EXPECT_EQ(devices[1].name, "Built-in Audio");
    EXPECT_EQ(devices[1].uid, "sink:alsa_output.analog");
    EXPECT_TRUE(devices[1].hasOutput);
    EXPECT_FALSE(devices[1].hasInput);   // a real sink's monitor is no input
    EXPECT_EQ(devices[1].outputVolumes, (std::vector<double>{0.5, 0.25}));

    // The combined device goes by its sink's id, 3. The monitor's own index, 7, is found in
    // sourceIndex.
    EXPECT_EQ(devices[2].id, SinkDeviceId(3));
    EXPECT_TRUE(devices[2].hasOutput);
    EXPECT_TRUE(devices[2].hasInput);
    EXPECT_EQ(devices[2].sourceName, "aurwick.monitor");
    EXPECT_EQ(devices[2].sourceIndex, 7u);
    EXPECT_EQ(devices[2].inputVolumes, (std::vector<double>{0.0, 0.0}));   // muted reads as silent
}

// The null sink has an input side as well, yet it stays behind the real inputs, even when its
// monitor is the default source.
TEST(MergeDevicesTest, InputsComeFirstWithTheDefaultInputAtTheirHead) {
    SinkInfo speakers;
    speakers.index = 0;
    speakers.name = "speakers";
    speakers.description = "Speakers";
    speakers.isNullSink = true;
    speakers.monitorSourceIndex = 1;
    speakers.monitorSourceName = "speakers.monitor";
    SourceInfo speakersMonitor;
    speakersMonitor.index = 1;
    speakersMonitor.name = "speakers.monitor";
    speakersMonitor.monitorOfSink = 0;
    SourceInfo webcam;
    webcam.index = 4;
    webcam.name = "webcam_mic";
    SourceInfo headset;
    headset.index = 6;
    headset.name = "headset_mic";

    struct Case {
        const char* defaultSource;
        std::vector<std::string> uids;
    };
    // With headset_mic as the default, the headset moves ahead of the webcam, which was passed in
    // first. A default that matches none of the sources, such as gone_mic, leaves the given order
    // as it is.
    const std::vector<Case> table = {
        {"", {"source:webcam_mic", "source:headset_mic", "sink:speakers"}},
        {"headset_mic", {"source:headset_mic", "source:webcam_mic", "sink:speakers"}},
        {"webcam_mic", {"source:webcam_mic", "source:headset_mic", "sink:speakers"}},
        // A monitor as the default input still follows the real inputs.
        {"speakers.monitor", {"source:webcam_mic", "source:headset_mic", "sink:speakers"}},
        {"gone_mic", {"source:webcam_mic", "source:headset_mic", "sink:speakers"}},
    };
    for (const Case& row : table) {
        const auto devices = MergeDevices({speakers}, {speakersMonitor, webcam, headset}, row.defaultSource);
        std::vector<std::string> uids;
        for (const Device& d : devices) uids.push_back(d.uid);
        EXPECT_EQ(uids, row.uids) << "default " << row.defaultSource;
    }
}

TEST(NoServerTest, EveryCallFailsQuietlyWithTheConnectStatus) {
    const char* old = std::getenv("PULSE_SERVER");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/vistrel-no-server", 1);
    auto context = Context::Connect("test", std::chrono::milliseconds(1000));
    // The variable is put back before the first assertion, since a failing ASSERT leaves the test
    // at once and later tests in this process would inherit the dead server.
    if (old) setenv("PULSE_SERVER", saved.c_str(), 1); else unsetenv("PULSE_SERVER");

    // Connect returns an object even when no server answers. The failure is read from its status,
    // and the calls below have to return that same status.
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->IsConnected());
    const int status = context->ConnectStatus();
    EXPECT_GT(status, 0);
    ServerInfo info;
    std::vector<Device> devices;
    std::vector<SinkInfo> sinks;
    EXPECT_EQ(context->GetServerInfo(&info), status);
    EXPECT_EQ(context->ListDevices(&devices), status);
    EXPECT_EQ(context->ListSinks(&sinks), status);
    EXPECT_EQ(context->SetDefaultSink("speakers"), status);
    Device d;
    EXPECT_EQ(context->FindDevice(SinkDeviceId(0), &d), status);
    int streamStatus = 0;
    auto record = RecordStream::Open(context, "x", StreamFormat{}, 64, [](const uint8_t*, size_t) {}, &streamStatus);
    EXPECT_FALSE(record);
    EXPECT_EQ(streamStatus, status);
    auto play = PlaybackStream::Open(context, "x", StreamFormat{}, 0, 0, [](uint8_t*, size_t) {}, &streamStatus);
    EXPECT_FALSE(play);
    EXPECT_EQ(streamStatus, status);
}

}  // namespace

TEST(PulseErrorsTest, AFailureNeverReadsAsSuccess)
{
    struct Case { int serverError; int status; };
    // The first row is the special one: a call has failed but the server error reads 0, so the
    // status becomes PA_ERR_UNKNOWN. Real error codes pass through unchanged.
    const Case cases[] = {{0, PA_ERR_UNKNOWN}, {PA_ERR_CONNECTIONREFUSED, PA_ERR_CONNECTIONREFUSED},
                          {PA_ERR_NOENTITY, PA_ERR_NOENTITY}, {PA_ERR_TIMEOUT, PA_ERR_TIMEOUT}};
    for (const Case& c : cases) {
        EXPECT_EQ(host::pulse::FailureStatus(c.serverError), c.status) << c.serverError;
        EXPECT_NE(host::pulse::FailureStatus(c.serverError), host::pulse::kOk);
    }
    EXPECT_NE(host::pulse::ErrorOf(nullptr), host::pulse::kOk);
}
