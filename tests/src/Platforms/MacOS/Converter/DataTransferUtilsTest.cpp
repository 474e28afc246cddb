/*
 * Exercises the framed messages and the opening pid line that DataTransferUtils exchanges over a
 * descriptor, using real pipes inside one process. A frame is a four-byte length followed by an
 * archived value; the helpers can also build one by hand, so tests can send damaged or partial
 * input. On a stream the pid line comes first and frames follow directly, which means each read
 * has to stop exactly where its own part ends. Which pipe ends are still open matters throughout,
 * because it decides whether a reader sees end of stream or keeps waiting.
 */
#include "Platforms/MacOS/Converter/DataTransferUtils.h"

#include "host/posix/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

using Tolbek::Vistrel::ArchiveRootObject;
using Tolbek::Vistrel::ArchiveValue;
using Tolbek::Vistrel::DataTransferUtils;

namespace {

// Owns both descriptors. An end set to -1 counts as closed, so a test may close one early and the
// destructor will not close the same number again.
class Pipe {
public:
    Pipe() {
        int fds[2];
        // EXPECT and not ASSERT, because ASSERT returns from the function and does not compile in
        // a constructor. O_CLOEXEC keeps a started program from inheriting the write end, which
        // would hold back end of stream.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd = fds[0];
        writeEnd = fds[1];
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (readEnd >= 0) ::close(readEnd);
        readEnd = -1;
    }
    void CloseWrite() {
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
    }
    // Tests call this before anything reads, so the bytes must fit the pipe's buffer or the call
    // blocks forever. A failed ASSERT leaves only this method; the calling test carries on.
    void Write(const std::string& bytes) {
        ASSERT_TRUE(host::posix::WriteAll(writeEnd, bytes.data(), bytes.size()));
    }
    int readEnd = -1;
    int writeEnd = -1;
};

// The length goes out in the machine's own byte order.
std::string Length(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof n); }

// Builds the frame without SendTo, so the receiver is also checked against bytes its own
// counterpart did not write.
std::string Frame(const ArchiveValue& value) {
    std::vector<uint8_t> payload = ArchiveRootObject(value);
    return Length(static_cast<uint32_t>(payload.size())) + std::string(payload.begin(), payload.end());
}

const ArchiveValue kStatus(ArchiveValue::Dictionary{{"status", 3}, {"pid", 1234}});

}  // namespace

// All three frames are in the pipe before the first read, so reading a byte too many or too few
// would spoil the next one. An empty dictionary is still a value with a payload, unlike a frame of
// length zero, which is refused.
TEST(DataTransferUtilsTest, FramesSentAreReceivedInOrder) {
    Pipe pipe;
    ArchiveValue second(ArchiveValue::Dictionary{{"progress", 40}, {"pid", 1234}});
    ASSERT_TRUE(DataTransferUtils::SendTo(pipe.writeEnd, kStatus));
    ASSERT_TRUE(DataTransferUtils::SendTo(pipe.writeEnd, second));
    ASSERT_TRUE(DataTransferUtils::SendTo(pipe.writeEnd, ArchiveValue(ArchiveValue::Dictionary{})));
    auto a = DataTransferUtils::ReceiveData(pipe.readEnd);
    auto b = DataTransferUtils::ReceiveData(pipe.readEnd);
    auto c = DataTransferUtils::ReceiveData(pipe.readEnd);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(*a == kStatus);
    EXPECT_TRUE(*b == second);
    EXPECT_TRUE(c->IsDictionary() && c->GetDictionary().empty());
}

TEST(DataTransferUtilsTest, FrameBiggerThanThePipeArrivesWhole) {
    Pipe pipe;
    ArchiveValue::Dictionary big;
    for (int i = 0; i < 5000; ++i) {
        big["key" + std::to_string(i)] = std::string(40, static_cast<char>('a' + i % 26));
    }
    ArchiveValue value(big);
    bool sent = false;
    // SendTo can block until the reader makes room, so sending and receiving on one thread could
    // hang.
    std::thread writer([&] { sent = DataTransferUtils::SendTo(pipe.writeEnd, value); });
    auto received = DataTransferUtils::ReceiveData(pipe.readEnd);
    // Joined before any ASSERT, since returning with a joinable thread ends the process. The join
    // also makes it valid to read the plain bool the thread wrote.
    writer.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(*received == value);
}

TEST(DataTransferUtilsTest, BadFramesGiveNothing) {
    std::string payload = Frame(kStatus).substr(4);
    // The length is judged before the payload: zero and anything over the cap fail although a good
    // payload follows. "Short payload" promises 100 bytes more than arrive. In "payload cut
    // inside" the length is right and the archive itself lacks its last 3 bytes, so decoding has
    // to fail, not framing.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"end of stream", ""},
        {"short length", std::string("\x10\x00", 2)},
        {"zero length", Length(0) + payload},
        {"short payload", Length(static_cast<uint32_t>(payload.size() + 100)) + payload},
        {"length over the cap", Length(DataTransferUtils::MAX_FRAME_LENGTH + 1) + payload},
        {"huge length", Length(0xFFFFFFF0u) + payload},
        {"payload is no archive", Length(16) + std::string(16, 'x')},
        {"payload cut inside", Length(static_cast<uint32_t>(payload.size() - 3)) + payload.substr(0, payload.size() - 3)},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        pipe.Write(c.bytes);
        // Without end of stream the short cases would wait for the rest forever.
        pipe.CloseWrite();
        EXPECT_FALSE(DataTransferUtils::ReceiveData(pipe.readEnd).has_value()) << c.what;
    }
    EXPECT_FALSE(DataTransferUtils::ReceiveData(-1).has_value()) << "read error";
}

TEST(DataTransferUtilsTest, PollReportsReadableBeforeHangUp) {
    Pipe pipe;
    // The second argument picks the direction, 0 to read and 1 to write; 2 is neither and gives an
    // error.
    EXPECT_EQ(DataTransferUtils::CheckStatusForDescriptor(pipe.readEnd, 0, 10), DataTransferUtils::STATUS_TIMEOUT);
    EXPECT_EQ(DataTransferUtils::CheckStatusForDescriptor(pipe.writeEnd, 1, 10), DataTransferUtils::STATUS_WRITABLE);
    EXPECT_EQ(DataTransferUtils::CheckStatusForDescriptor(pipe.readEnd, 2, 10), DataTransferUtils::STATUS_ERROR);

    // A last frame written just before the writer goes is still read.
    pipe.Write(Frame(kStatus));
    pipe.CloseWrite();
    // The pipe now has both unread data and a closed writer. Reporting the hang-up first would
    // lose the last frame; it shows only once the data is drained.
    EXPECT_EQ(DataTransferUtils::CheckStatusForDescriptor(pipe.readEnd, 0, 500), DataTransferUtils::STATUS_READABLE);
    auto frame = DataTransferUtils::ReceiveData(pipe.readEnd);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(*frame == kStatus);
    EXPECT_EQ(DataTransferUtils::CheckStatusForDescriptor(pipe.readEnd, 0, 500), DataTransferUtils::STATUS_HANG_UP);

    // Closing a fresh duplicate gives a number that was valid and no longer is, while the pipe's
    // own end stays open.
    int closed = ::dup(pipe.readEnd);
    ::close(closed);
    EXPECT_EQ(DataTransferUtils::CheckStatusForDescriptor(closed, 0, 10), DataTransferUtils::STATUS_INVALID);
}

TEST(DataTransferUtilsTest, SendingToAGoneReaderFailsWithEpipe) {
    // Otherwise the write would raise SIGPIPE and kill the test process before it could return an
    // error.
    host::posix::IgnoreSigpipe();
    Pipe pipe;
    pipe.CloseRead();
    // Cleared so that an EPIPE left from earlier cannot satisfy the check.
    errno = 0;
    EXPECT_FALSE(DataTransferUtils::SendTo(pipe.writeEnd, kStatus));
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(DataTransferUtils::SendTo(pipe.writeEnd, ArchiveValue(ArchiveValue::Dictionary{
                                                              {"bad", std::string("a\0b", 3)}})));
}

TEST(DataTransferUtilsTest, HandshakeReadsThePidLineAndLeavesTheFrame) {
    // A line without digits still counts as a handshake, with pid 0. No value means there was no
    // usable line: the stream ended empty or the line ran too long. Text cut off by end of stream
    // is accepted, so "99" gives 99.
    struct Case {
        const char* what;
        std::string text;
        bool closeAfter;
        std::optional<int> pid;
        bool frameFollows;
    } cases[] = {
        {"pid and frame in one write", "1234\n", false, 1234, true},
        {"no digits", "abc\n", false, 0, true},
        {"leading blanks, trailing text", "  42 ready\n", false, 42, true},
        {"carriage return", "77\r\n", false, 77, true},
        {"empty line", "\n", false, 0, true},
        {"text then end of stream", "99", true, 99, false},
        {"nothing then end of stream", "", true, std::nullopt, false},
        {"line too long", std::string(200, '1') + "\n", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        std::string bytes = c.text + (c.frameFollows ? Frame(kStatus) : "");
        if (!bytes.empty()) pipe.Write(bytes);
        if (c.closeAfter) pipe.CloseWrite();
        auto pid = DataTransferUtils::ReceiveHandshake(pipe.readEnd, nullptr, 100);
        EXPECT_EQ(pid, c.pid) << c.what;
        if (c.frameFollows) {
            // Finding the frame intact shows that the handshake took nothing past the newline.
            auto frame = DataTransferUtils::ReceiveData(pipe.readEnd);
            ASSERT_TRUE(frame.has_value()) << c.what;
            EXPECT_TRUE(*frame == kStatus) << c.what;
        }
    }
}

TEST(DataTransferUtilsTest, HandshakeWaitIsCancelledBetweenPolls) {
    Pipe pipe;
    int asked = 0;
    // Nothing is written and the write end stays open, so only the callback can end the wait. It
    // answers false three times and true on the fourth call, hence the count of 4.
    auto pid = DataTransferUtils::ReceiveHandshake(pipe.readEnd, [&] { return ++asked > 3; }, 20);
    EXPECT_FALSE(pid.has_value());
    EXPECT_EQ(asked, 4);
}

TEST(DataTransferUtilsTest, FrameWaitIsCancelledBetweenPolls) {
    Pipe pipe;
    std::string frame = Frame(kStatus);
    pipe.Write(frame.substr(0, frame.size() - 5));  // the writer stalls inside the frame
    int asked = 0;
    // The length and most of the payload are there, so the wait being cancelled is the one inside
    // the payload.
    EXPECT_FALSE(DataTransferUtils::ReceiveData(pipe.readEnd, [&] { return ++asked > 3; }, 20).has_value());
    EXPECT_EQ(asked, 4);

    Pipe whole;
    whole.Write(frame);
    // A callback that never cancels must not disturb a complete frame.
    auto received = DataTransferUtils::ReceiveData(whole.readEnd, [] { return false; }, 20);
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(*received == kStatus);
}
