// Signals and descriptors: a stop signal ends a run whatever it waits on; an
// inherited non-blocking or closed descriptor and a reader that goes away are
// each handled as such, never taken for a failure or mixed into the JSON.
// Each test waits for a state (a pipe full, a line written), never a time.

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tests/e2e/e2e.h"

namespace {

// A pipe the child writes into and the test reads only when it says so. The
// test keeps the writing end too, to see when the pipe is full.
class HeldPipe {
public:
    explicit HeldPipe(bool nonBlocking = false, int size = 4096)
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_ = fds[0], write_ = fds[1];
        ::fcntl(write_, F_SETPIPE_SZ, size);  // a page: full after little output
        if (nonBlocking)
            ::fcntl(write_, F_SETFL, ::fcntl(write_, F_GETFL) | O_NONBLOCK);
    }
    ~HeldPipe()
    {
        closeWriter();
        if (read_ >= 0)
            ::close(read_);
    }
    int writer() const { return write_; }
    bool full() const
    {
        pollfd p{write_, POLLOUT, 0};
        return ::poll(&p, 1, 0) == 0;
    }
    std::size_t unread() const
    {
        int bytes = 0;
        return ::ioctl(read_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
    }
    void closeWriter()
    {
        if (write_ >= 0)
            ::close(write_);
        write_ = -1;
    }
    // Everything written, once the child and the test have closed their ends.
    std::string drain()
    {
        closeWriter();
        const std::string text = readAll(read_);
        read_ = -1;
        return text;
    }

private:
    int read_ = -1, write_ = -1;
};

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// True while the child waits in the kernel (state S): for a child that reads
// a regular file or /dev/zero and writes /dev/null, a wait for a pipe.
bool sleeping(pid_t pid)
{
    const std::string stat = fileBytes("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

int createFile(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// devhost reads `frames` and writes its lines into `out`, which is not read;
// once `unread` bytes are in and devhost waits for the pipe (reading a file
// and writing a file never sleeps), `signal` stops the run. It ends with
// status 0 and a whole last line: what reached the pipe.
std::string stoppedWhileBlocked(HeldPipe& out, const std::string& frames, const std::string& query,
                                std::size_t unread, int signal)
{
    ScratchDir dir;
    writeFile(dir / "frames", frames);
    const int err = createFile(dir / "err");
    Child host = spawn(devhost({"--frames", dir / "frames", "--query", query}),
                       Child::fds(Child::kPipe, out.writer(), err));
    ::close(host.in);
    ::close(err);
    EXPECT_TRUE(waitUntil(
        [&] { return (out.unread() >= unread && sleeping(host.pid)) || hasExited(host.pid); }));
    ::kill(host.pid, signal);
    EXPECT_EQ(waitFor(host.pid), 0);
    const std::string log = fileBytes(dir / "err");
    EXPECT_NE(log.find("stopped by signal"), std::string::npos) << log;
    const std::string text = out.drain();
    if (text.empty())
        ADD_FAILURE() << "no line reached the pipe";
    else
        EXPECT_EQ(text.back(), '\n') << "a last line of " << text.size() - text.rfind('\n') - 1
                                     << " bytes without its newline";
    return text;
}

}  // namespace

// Endless frames, every name queried, the output never read: devhost ends up
// waiting for its output, and each stop signal ends the run there.
TEST(StopSignal, EndsDevhostWhileItsOutputIsBlocked)
{
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(::strsignal(signal));
        ScratchDir dir;
        HeldPipe out;
        const int err = createFile(dir / "err");
        Child host = spawn(devhost({"--frames", "/dev/zero", "--query", "all"}),
                           Child::fds(Child::kPipe, out.writer(), err));
        ::close(host.in);
        ::close(err);
        ASSERT_TRUE(waitUntil([&] { return out.full() || hasExited(host.pid); }));
        ::kill(host.pid, signal);
        EXPECT_EQ(waitFor(host.pid), 0);
        const std::string log = fileBytes(dir / "err");
        EXPECT_NE(log.find("stopped by signal"), std::string::npos) << log;
        EXPECT_EQ(log.find("error"), std::string::npos) << log;
    }
}

// devhost on a FIFO that no one has opened for writing yet waits for a
// writer; each stop signal ends that wait as well.
TEST(StopSignal, EndsDevhostWaitingForAFifosWriter)
{
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(::strsignal(signal));
        ScratchDir dir;
        ASSERT_EQ(::mkfifo((dir / "frames").c_str(), 0600), 0);
        Child host = spawn(devhost({"--frames", dir / "frames"}));
        ::close(host.in);
        // Said once the FIFO is open; from then on devhost waits for the writer.
        std::string buffered, line;
        if (!readLine(host.err, buffered, line, std::chrono::seconds(120))) {
            ::kill(host.pid, SIGKILL);
            waitFor(host.pid);
            FAIL() << "devhost never said it was reading " << dir / "frames";
        }
        EXPECT_NE(line.find("frames from " + dir / "frames"), std::string::npos) << line;
        ::kill(host.pid, signal);
        EXPECT_EQ(waitFor(host.pid), 0);
        const std::string err = buffered + readAll(host.err);
        EXPECT_EQ(readAll(host.out), "");
        EXPECT_NE(err.find("frames 0, rounds 0"), std::string::npos) << err;
        EXPECT_NE(err.find("stopped by signal"), std::string::npos) << err;
    }
}

// meter-sim with its output full, and in the pause after a frame: each stop
// signal ends it with one line and status 0, whole frames written.
TEST(StopSignal, EndsMeterSimWhileBlockedOrPausing)
{
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(::strsignal(signal));
        HeldPipe out;
        Child sim = spawn(meterSim({"--count", "0", "--interval-ms", "0"}),
                          Child::fds(Child::kPipe, out.writer(), Child::kPipe));
        ::close(sim.in);
        ASSERT_TRUE(waitUntil([&] { return out.full() || hasExited(sim.pid); }));
        ::kill(sim.pid, signal);
        EXPECT_EQ(waitFor(sim.pid), 0);
        EXPECT_NE(readAll(sim.err).find("stopped by signal, "), std::string::npos);
        EXPECT_EQ(out.drain().size() % power_7kq::kFrameBytes, 0u);

        HeldPipe paused;
        Child slow = spawn(meterSim({"--count", "2", "--interval-ms", "3600000"}),
                           Child::fds(Child::kPipe, paused.writer(), Child::kPipe));
        ::close(slow.in);
        ASSERT_TRUE(waitUntil([&] { return paused.full() || hasExited(slow.pid); }));
        ::kill(slow.pid, signal);
        EXPECT_EQ(waitFor(slow.pid), 0);
        EXPECT_NE(readAll(slow.err).find("stopped by signal, 1 frames written"), std::string::npos);
        EXPECT_EQ(paused.drain().size(), power_7kq::kFrameBytes);
    }
}

// A standard output inherited non-blocking is waited for whenever it is
// full, by both tools: every line and every frame arrives.
TEST(InheritedOutput, NonBlockingIsWaitedFor)
{
    ScratchDir dir;
    const auto frames = simFrames(40, {"--seed", "4"});
    writeFile(dir / "frames", joined(frames));
    HeldPipe out(true);
    Child host = spawn(devhost({"--frames", dir / "frames", "--query", "all"}),
                       Child::fds(Child::kPipe, out.writer(), Child::kPipe));
    ::close(host.in);
    ASSERT_TRUE(waitUntil([&] { return out.full() || hasExited(host.pid); }));
    const auto got = rounds(out.drain());
    const std::string err = readAll(host.err);
    EXPECT_EQ(waitFor(host.pid), 0) << err;
    ASSERT_EQ(got.size(), frames.size()) << err;
    for (std::size_t n = 0; n < got.size(); ++n)
        expectValuesOf(got[n], frames[n]);

    HeldPipe simOut(true);
    Child sim = spawn(meterSim({"--count", "100", "--interval-ms", "0", "--seed", "4"}),
                      Child::fds(Child::kPipe, simOut.writer(), Child::kPipe));
    ::close(sim.in);
    ASSERT_TRUE(waitUntil([&] { return simOut.full() || hasExited(sim.pid); }));
    const std::string written = simOut.drain();
    EXPECT_EQ(readAll(sim.err), "");
    EXPECT_EQ(waitFor(sim.pid), 0);
    EXPECT_TRUE(written == joined(simFrames(100, {"--seed", "4"})));
}

// Started with standard error closed, devhost keeps the plug-in's lines out
// of its standard output: every line there is JSON.
TEST(InheritedOutput, ClosedStandardErrorKeepsTheJsonClean)
{
    ScratchDir dir;
    const auto frames = simFrames(3);
    writeFile(dir / "frames", joined(frames));
    Child host = spawn(devhost({"--frames", dir / "frames", "--query", "uaRms"}),
                       Child::fds(Child::kPipe, Child::kPipe, Child::kClosed));
    ::close(host.in);
    const std::string out = readAll(host.out);
    EXPECT_EQ(waitFor(host.pid), 0);
    EXPECT_EQ(out.find("rvSize"), std::string::npos) << out;
    const auto got = rounds(out);
    ASSERT_EQ(got.size(), 3u) << out;
    EXPECT_EQ(static_cast<float>(valueOf(got[2], "uaRms")), fieldOf(frames[2], "uaRms"));
}

// A reader that goes away ends devhost's run with its summary and status 7.
TEST(InheritedOutput, ReaderThatGoesAwayEndsTheRun)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Child host =
        spawn(devhost({"--frames", "/dev/zero"}), Child::fds(Child::kPipe, fds[1], Child::kPipe));
    ::close(host.in);
    ::close(fds[0]);
    ::close(fds[1]);
    const std::string err = readAll(host.err);
    EXPECT_EQ(waitFor(host.pid), 7) << err;
    EXPECT_NE(err.find("output closed by its reader"), std::string::npos) << err;
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
}

// Lines longer than a page (every name twice), the output never read once
// devhost waits for it: a stop signal ends the run between two lines, never
// inside one. Lines that end inside a page leave the pipe's pages part empty:
// a pipe of its default size fills up at fewer bytes than it holds.
TEST(StopSignal, NeverCutsALine)
{
    for (const int size : {4096, 65536})
        for (const int signal : kStopSignals) {
            SCOPED_TRACE(std::string(::strsignal(signal)) + ", a pipe of " + std::to_string(size) +
                         " bytes");
            HeldPipe out(false, size);
            const std::string text =
                stoppedWhileBlocked(out, joined(simFrames(60)), "all,all", 16384, signal);
            for (const auto& round : rounds(text))
                EXPECT_EQ(round["values"].size(), 2 * power_7kq::kFields.size());
        }
}

// A pipe of 64 pages holding 63 lines of most of a page each, one to a page:
// its unread bytes leave room for a line of a page and a half, its pages do
// not. Never read on, a stop while devhost waits to write that line ends the
// run with whole lines, the long one never begun.
TEST(StopSignal, NeverCutsALineForPartFullPages)
{
    const std::size_t page = 4096;
    const std::size_t shortLines = 63;
    HeldPipe out(false, static_cast<int>((shortLines + 1) * page));
    const auto capacity = static_cast<std::size_t>(::fcntl(out.writer(), F_GETPIPE_SZ));
    ASSERT_EQ(capacity, (shortLines + 1) * page);
    // Zeros give the short lines; NaNs, whose values carry their bits, the long one.
    const std::string query = "all,all";
    const std::string zeros(power_7kq::kFrameBytes, '\0');
    std::string nans = zeros;
    for (const auto& field : power_7kq::kFields) {
        const std::uint32_t bits = 0x7fc00000;
        std::memcpy(&nans[field.offset], &bits, sizeof bits);
    }
    const std::size_t shortBytes = run(devhost({"--query", query}), zeros).out.size();
    const std::size_t longBytes = run(devhost({"--query", query}), nans).out.size();
    ASSERT_TRUE(2 * shortBytes > page && shortBytes < page) << shortBytes << ": not one to a page";
    ASSERT_GT(shortBytes + longBytes, 2 * page) << "the long line would fit the last page";
    ASSERT_LT(longBytes + shortLines * shortBytes, capacity - 4 * page) << "no room by bytes";

    std::string frames;
    for (std::size_t n = 0; n < shortLines; ++n)
        frames += zeros;
    const std::string text =
        stoppedWhileBlocked(out, frames + nans, query, shortLines * shortBytes, SIGTERM);
    EXPECT_EQ(rounds(text).size(), shortLines);
}

// Standard output taken at once and standard error never read: each stop
// signal still ends devhost's run, and what reached standard error is whole
// lines. (The wait on a blocked standard error ends about a second after it.)
TEST(StopSignal, EndsDevhostWhileItsStandardErrorIsBlocked)
{
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(::strsignal(signal));
        HeldPipe err(false, 65536);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Every frame too short: one line of the plug-in's on standard error each.
        Child host = spawn(devhost({"--frames", "/dev/zero", "--frame-size", "10"}),
                           Child::fds(Child::kPipe, out, err.writer()));
        ::close(host.in);
        ::close(out);
        ASSERT_TRUE(
            waitUntil([&] { return (err.full() && sleeping(host.pid)) || hasExited(host.pid); }));
        ::kill(host.pid, signal);
        EXPECT_EQ(waitFor(host.pid, std::chrono::seconds(60)), 0);
        const std::string text = err.drain();
        EXPECT_NE(text.find("ignored a frame of 10 bytes"), std::string::npos) << text;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
    }
}

// A terminal that takes no more (its master never read), lines longer than it
// holds: a stop ends the run about a second later whether or not a line was
// begun, and a line left cut is said and ends with status 5, never 0.
TEST(StopSignal, ACutLineOnATerminalIsAFailure)
{
    ScratchDir dir;
    writeFile(dir / "frames", joined(simFrames(60)));
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(slave, &tio), 0);
    ::cfmakeraw(&tio);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &tio), 0);
    Child host = spawn(devhost({"--frames", dir / "frames", "--query", "all,all,all,all"}),
                       Child::fds(Child::kPipe, slave, Child::kPipe));
    ::close(host.in);
    ::close(slave);
    // Output on the terminal: past the start, its stop signals handled.
    const auto written = [master] {
        int bytes = 0;
        return ::ioctl(master, FIONREAD, &bytes) == 0 && bytes > 0;
    };
    ASSERT_TRUE(
        waitUntil([&] { return (written() && sleeping(host.pid)) || hasExited(host.pid); }));
    ::kill(host.pid, SIGTERM);
    const std::string log = readAll(host.err);
    const int status = waitFor(host.pid);
    const std::string text = readAll(master);  // EIO once drained: the terminal has closed
    ASSERT_FALSE(text.empty());
    const bool cut = text.back() != '\n';
    EXPECT_EQ(status, cut ? 5 : 0) << log;
    EXPECT_EQ(log.find("its last line is cut") != std::string::npos, cut) << log;
    EXPECT_NE(log.find("stopped by signal"), std::string::npos) << log;
}

// A stop signal that the caller set to be ignored (trap '' HUP; nohup) stays
// ignored by both tools: the run goes on to its own end.
TEST(StopSignal, IgnoredAtStartStaysIgnored)
{
    const auto frames = simFrames(2);
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(::strsignal(signal));
        Child ignoring;
        ignoring.ignored = signal;
        Child host = spawn(devhost({"--frames", "-", "--query", "freq"}), ignoring);
        std::string buffered, line;
        writeAll(host.in, frames[0].data(), frames[0].size());
        ASSERT_TRUE(readLine(host.out, buffered, line, std::chrono::seconds(120)));
        ::kill(host.pid, signal);
        // Had it been taken, the frame after it would be the last one read.
        writeAll(host.in, frames[1].data(), frames[1].size());
        ::close(host.in);
        const std::string rest = buffered + readAll(host.out);
        const std::string log = readAll(host.err);
        EXPECT_EQ(waitFor(host.pid), 0) << log;
        EXPECT_EQ(rounds(rest).size(), 1u);
        EXPECT_NE(log.find("frames 2, rounds 2"), std::string::npos) << log;
        EXPECT_EQ(log.find("stopped by signal"), std::string::npos) << log;

        // meter-sim goes on writing past all that its pipe held at the signal.
        Child sim = spawn(meterSim({"--count", "0", "--interval-ms", "0"}), ignoring);
        ::close(sim.in);
        const int capacity = ::fcntl(sim.out, F_GETPIPE_SZ);
        ASSERT_GT(capacity, 0);
        const auto readBytes = [&sim](std::size_t wanted) {
            std::string bytes(wanted, '\0');
            std::size_t have = 0;
            for (ssize_t n = 1; have < wanted && n > 0; have += n > 0 ? n : 0)
                n = ::read(sim.out, bytes.data() + have, wanted - have);
            return have;
        };
        ASSERT_EQ(readBytes(power_7kq::kFrameBytes), power_7kq::kFrameBytes);
        ::kill(sim.pid, signal);
        const std::size_t past = static_cast<std::size_t>(capacity) + 4 * power_7kq::kFrameBytes;
        EXPECT_EQ(readBytes(past), past) << "meter-sim stopped";
        ::kill(sim.pid, SIGKILL);
        EXPECT_EQ(waitFor(sim.pid), 128 + SIGKILL);
        ::close(sim.out);
        readAll(sim.err);
    }
}
