// A pty pair stands in for the serial line: devhost on the slave side, the
// test as the meter on the master side.

#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/e2e/e2e.h"

namespace {

class PtyLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128];
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slaveName_ = name;
        // Children must not hold the master: its last close is the hang-up.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        // Raw from the start, so that nothing the line discipline does
        // (echo, newline translation) can reach either side.
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    void TearDown() override
    {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }

    // Queues `length` bytes on the line while devhost is stopped, then lets
    // it go on: one burst, however loaded the machine.
    void sendWhole(pid_t host, const void* bytes, std::size_t length)
    {
        ::kill(host, SIGSTOP);
        int status = 0;
        ASSERT_EQ(::waitpid(host, &status, WUNTRACED), host);
        ASSERT_TRUE(WIFSTOPPED(status));
        writeAll(master_, bytes, length);
        ASSERT_TRUE(waitUntil([&] { return queued() >= length; }));
        ::kill(host, SIGCONT);
    }
    std::size_t queued() const
    {
        int bytes = 0;
        return ::ioctl(slave_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
    }

    int master_ = -1, slave_ = -1;
    std::string slaveName_;
};

// Reads devhost's standard error up to the line that says the line is set up.
::testing::AssertionResult lineIsSetUp(const Child& host, std::string& errBuffer,
                                       const std::string& device)
{
    std::string line;
    while (readLine(host.err, errBuffer, line, std::chrono::seconds(120)))
        if (line.find("bursts from " + device) != std::string::npos)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "devhost never said it reads " << device;
}

}  // namespace

// Good frames between noise, short and long bursts: each good frame one
// round, in order and intact; each bad burst dropped with one line. Framing
// is by silence, so each burst is queued on the line whole while devhost is
// stopped, and the next is sent once devhost has said what it made of it: no
// load can split a burst or run two together.
TEST_F(PtyLine, BadBurstsAreDroppedAndCountedGoodFramesAllArrive)
{
    const auto frames = simFrames(5, {"--seed", "11"});
    ASSERT_EQ(frames.size(), 5u);
    Child host = spawn(
        devhost({"--serial", slaveName_, "--baud", "115200", "--gap-ms", "20", "--query", "all"}));
    // devhost says when the line is set up; bytes written earlier are not read.
    std::string errBuffer, outBuffer, line;
    ASSERT_TRUE(lineIsSetUp(host, errBuffer, slaveName_));
    ASSERT_TRUE(readLine(host.err, errBuffer, line, std::chrono::seconds(120)));
    ASSERT_EQ(line.find("devhost: loaded "), 0u) << line;

    std::vector<Json::Value> got;
    const auto send = [&](const void* bytes, std::size_t length) {
        sendWhole(host.pid, bytes, length);
        if (::testing::Test::HasFatalFailure())
            return;
        if (length == power_7kq::kFrameBytes) {
            ASSERT_TRUE(readLine(host.out, outBuffer, line, std::chrono::seconds(120)));
            got.push_back(parseJson(line));
            return;
        }
        const std::string dropped = "dropped a burst of " + std::to_string(length) + " bytes";
        do
            ASSERT_TRUE(readLine(host.err, errBuffer, line, std::chrono::seconds(120)));
        while (line.find("devhost: ") != 0);
        EXPECT_NE(line.find(dropped), std::string::npos) << line;
    };
    const unsigned char noise[] = {0x0a, 0x0d, 0x03, 0x11, 0x13, 0xff, 0x00, 0x7f, 0x1b};
    std::vector<unsigned char> longBurst(frames[0].begin(), frames[0].end());
    longBurst.insert(longBurst.end(), frames[1].begin(), frames[1].begin() + 124);
    const std::vector<std::pair<const void*, std::size_t>> bursts = {
        {frames[0].data(), power_7kq::kFrameBytes},
        {noise, sizeof noise},  // noise bytes, including control characters
        {frames[1].data(), power_7kq::kFrameBytes},
        {frames[4].data(), 100},  // a frame cut short
        {frames[2].data(), power_7kq::kFrameBytes},
        {frames[0].data(), power_7kq::kFrameBytes - 1},  // one byte short
        {frames[3].data(), power_7kq::kFrameBytes},
        {noise, 1},
        {frames[4].data(), power_7kq::kFrameBytes},
        {longBurst.data(), longBurst.size()},  // a frame and a half: too long, dropped whole
    };
    for (const auto& [bytes, length] : bursts) {
        SCOPED_TRACE("a burst of " + std::to_string(length) + " bytes");
        send(bytes, length);
        if (::testing::Test::HasFatalFailure())
            break;
    }
    ::close(master_);  // hang-up ends the run
    master_ = -1;

    const std::string err = errBuffer + readAll(host.err);
    readAll(host.out);
    ASSERT_EQ(waitFor(host.pid), 0) << err;
    ASSERT_EQ(got.size(), 5u) << err;
    for (std::size_t n = 0; n < got.size(); ++n) {
        SCOPED_TRACE("round " + std::to_string(n + 1));
        expectValuesOf(got[n], frames[n]);
    }
    EXPECT_NE(err.find("frames 5, rounds 5, dropped bursts 5,"), std::string::npos) << err;
}

// What the line held before devhost opened it (frames a meter sent to no
// one) is stale: discarded at open, never read as a burst. What comes after
// is read.
TEST_F(PtyLine, BytesQueuedBeforeTheOpenAreDiscarded)
{
    const auto frames = simFrames(2, {"--seed", "7"});
    const std::string stale = joined(frames) + joined(frames);
    writeAll(master_, stale.data(), stale.size());
    ASSERT_TRUE(waitUntil([&] { return queued() == stale.size(); }));
    Child host = spawn(devhost({"--serial", slaveName_, "--gap-ms", "20", "--query", "all"}));
    std::string errBuffer;
    ASSERT_TRUE(lineIsSetUp(host, errBuffer, slaveName_));
    sendWhole(host.pid, frames[1].data(), frames[1].size());
    // Once devhost has read it all, the hang-up ends its burst and the run.
    ASSERT_TRUE(waitUntil([&] { return queued() == 0; }));
    ::close(master_);
    master_ = -1;

    const auto got = rounds(readAll(host.out));
    const std::string err = errBuffer + readAll(host.err);
    ASSERT_EQ(waitFor(host.pid), 0) << err;
    ASSERT_EQ(got.size(), 1u) << "only the frame sent after the open is read: " << err;
    expectValuesOf(got[0], frames[1]);
    EXPECT_NE(err.find("frames 1, rounds 1, dropped bursts 0,"), std::string::npos) << err;
}

// meter-sim on a serial device writes each frame as it is, in raw mode,
// whatever bytes the floats hold.
TEST_F(PtyLine, MeterSimWritesRawFramesToADevice)
{
    const auto expected = simFrames(4, {"--seed", "5"});
    // A terminal in cooked mode would turn 0x0a into 0x0d 0x0a; meter-sim must undo that.
    termios tio{};
    ::tcgetattr(slave_, &tio);
    tio.c_oflag |= OPOST | ONLCR;
    ::tcsetattr(slave_, TCSANOW, &tio);
    // The test keeps its slave open: a master whose slaves are all closed reads EIO.
    Child sim =
        spawn(meterSim({"--count", "4", "--interval-ms", "0", "--seed", "5", "--out", slaveName_}),
              Child::fds(-1, STDOUT_FILENO, STDERR_FILENO));
    ::close(sim.in);
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.size() < 4 * power_7kq::kFrameBytes + 1 && std::chrono::steady_clock::now() < end) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) {
            if (got.size() >= 4 * power_7kq::kFrameBytes)
                break;  // all there, and nothing more came
            continue;
        }
        char chunk[1024];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0)
            got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(waitFor(sim.pid), 0);
    std::string want;
    for (const auto& f : expected)
        want.append(f.begin(), f.end());
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "bytes changed on the way through the device";
}
