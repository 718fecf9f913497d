// meter-sim: writes simulated meter frames (the record's first 248 bytes),
// to a file, standard output, or a serial device as one burst per frame.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tools/meter-sim/meter_model.h"
#include "tools/common/serial_line.h"
#include "power_7kq/meter_frame.h"

namespace p7 {
namespace {

struct Args {
    std::uint32_t seed = 1;
    std::uint64_t count = 10;
    unsigned intervalMs = 1000;
    std::string out = "-";
    unsigned baud = 9600;
    double baseCurrent = 12.0;
    std::string step;
};

[[noreturn]] void die(const std::string& message, int status)
{
    std::cerr << "meter-sim: error: " << message << std::endl;
    std::exit(status);
}

// Standard output, a serial device in raw mode, or a new regular file.
int openOutput(const Args& a)
{
    if (a.out == "-")
        return STDOUT_FILENO;
    struct stat st {};
    const bool device = ::stat(a.out.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    const int fd = device ? ::open(a.out.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)
                          : ::open(a.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        die("cannot open " + a.out + ": " + std::strerror(errno), 5);
    if (device && ::isatty(fd)) {
        const auto speed = serialSpeed(a.baud);
        if (!speed)
            die("unsupported --baud " + std::to_string(a.baud) + " (" + kSerialSpeeds + ")", 2);
        if (!setRawMode(fd, *speed))
            die("cannot set raw mode on " + a.out + ": " + std::strerror(errno), 5);
    }
    return fd;
}

// One write per frame where the channel allows it, so a serial line sees one burst.
bool writeFrame(int fd, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
            return false;  // the reader has gone: done
        if (n < 0)
            die(std::string("cannot write frame: ") + std::strerror(errno), 5);
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

Args parse(int argc, char** argv)
{
    Args a;
    CLI::App app(
        "Writes simulated three-phase meter frames of 248 bytes (the record layout\n"
        "of power7kq_data.h, little-endian floats, data id 0).",
        "meter-sim");
    app.set_help_flag("-h,--help", "show this text and exit");
    app.add_option("--seed", a.seed, "noise seed; equal seeds give equal frames (default 1)")
        ->type_name("N");
    app.add_option("-n,--count", a.count, "frames to write, 0 for no end (default 10)")
        ->type_name("N");
    app.add_option("--interval-ms", a.intervalMs,
                   "pause after each frame; also the time a frame stands for in the energies "
                   "(default 1000; 0 writes at once and counts 1 s per frame)")
        ->type_name("MS");
    app.add_option("-o,--out", a.out,
                   "destination; a serial device or pty is set to raw mode and gets one burst "
                   "per frame (default -)")
        ->type_name("FILE|-|DEVICE");
    app.add_option("--baud", a.baud, "serial speed for a device (default 9600)")->type_name("N");
    app.add_option("--base-current", a.baseCurrent,
                   "phase current at the middle of the load cycle (default 12)")
        ->type_name("A");
    app.add_option("--step", a.step,
                   "from frame FRAME on (1 is the first), add AMOUNT to quantity Q (ua, ub, uc "
                   "in V; ia, ib, ic in A), e.g. ua:5:25 to pass a change threshold of 20")
        ->type_name("Q:FRAME:AMOUNT");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        std::exit(0);
    } catch (const CLI::ParseError& e) {
        die(std::string(e.what()) + " (see meter-sim --help)", 2);
    }
    return a;
}

}  // namespace
}  // namespace p7

int main(int argc, char** argv)
{
    using namespace p7;
    const Args a = parse(argc, argv);
    SimSettings settings;
    settings.seed = a.seed;
    settings.intervalSeconds = a.intervalMs > 0 ? a.intervalMs / 1000.0 : 1.0;
    settings.baseCurrent = a.baseCurrent;
    if (!a.step.empty()) {
        settings.step = parseStep(a.step);
        if (!settings.step)
            die("--step wants Q:FRAME:AMOUNT with Q one of ua ub uc ia ib ic, e.g. ua:5:25", 2);
    }
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = openOutput(a);
    MeterModel model(settings);
    for (std::uint64_t n = 0; a.count == 0 || n < a.count; ++n) {
        const Power7kq_Data_t record = model.next();
        if (!writeFrame(fd, reinterpret_cast<const unsigned char*>(&record), p7::kFrameBytes))
            break;
        if (a.intervalMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(a.intervalMs));
    }
    if (fd != STDOUT_FILENO)
        ::close(fd);
    return 0;
}
