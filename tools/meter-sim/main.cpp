// meter-sim: writes simulated frames of a kind of the build (by default the
// power_7kq meter's) to a file, standard output, or a serial device as one
// burst per frame. Values come from the kind's model, frames from its own
// encode step.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/device_kind.h"
#include "kinds/all_kinds.h"
#include "kinds/power_7kq/kind.h"
#include "tools/common/command_line.h"
#include "tools/common/descriptors.h"
#include "tools/common/failure.h"
#include "tools/common/serial_line.h"
#include "tools/common/stop_signal.h"
#include "tools/common/tool_main.h"
#include "tools/common/unique_fd.h"
#include "tools/meter-sim/kind_model.h"
#include "tools/meter-sim/meter_model.h"

namespace p7 {
namespace {

// The limit also keeps the pause within an int, which simulate() casts it to for the wait.
constexpr std::int64_t kMaxIntervalMs = 3600000;  // an hour
constexpr std::int64_t kMaxBaseCurrent = 1000;    // amperes

// The defaults here are repeated as literal text in the option descriptions below, so a change to
// one needs the same change there.
struct Args {
    const DeviceKindInfo* kind = &p7::kKindInfo<power_7kq::Kind>;
    std::uint32_t seed = 1;
    std::uint64_t count = 10;
    unsigned intervalMs = 1000;
    std::string out = "-";
    unsigned baud = 9600;
    double baseCurrent = 12.0;
    std::optional<Step> step;
    bool values = false;
    bool help = false;
};

std::string about()
{
    return "Writes simulated frames of a device kind of this build, by default three-phase "
           "power_7kq meter frames of " +
           std::to_string(p7::kKindInfo<power_7kq::Kind>.frameBytes) +
           " bytes (the record's first bytes, little-endian floats, data id 0).";
}

// The build's kinds, for --kind's help and its refusal.
std::string kindNames()
{
    std::string names;
    for (std::size_t k = 0; k < kPluginKindCount; ++k)
        names += (k ? ", " : "") + std::string(kPluginKinds[k]->type);
    return names;
}

// Matches the whole name exactly and gives nullptr for an unknown one. The result points at the
// build's own description, so the caller must not free it.
const DeviceKindInfo* findKind(const std::string& type)
{
    for (std::size_t k = 0; k < kPluginKindCount; ++k)
        if (type == kPluginKinds[k]->type)
            return kPluginKinds[k];
    return nullptr;
}

// The options of the power_7kq meter's own model.
const char* const kMeterOptions[] = {"--seed", "--base-current", "--step"};

// The ranges of --step's parts, for its help and its refusal.
std::string stepRanges()
{
    // The cast to int makes the amount print as a whole number, without decimal places.
    const std::string amount = std::to_string(static_cast<int>(kMaxStepAmount));
    return "FRAME 1 to " + std::to_string(kMaxStepFrame) + ", AMOUNT -" + amount + " to " + amount;
}

// The parser and the two callbacks hold references to `a`, which must therefore live until parsing
// is over.
void describe(CLI::App& app, Args& a)
{
    app.set_help_flag("-h,--help", "show this text and exit");
    // Runs during the parse. An unknown name leaves a.kind null for a moment, but the
    // ValidationError thrown at once is a ParseError, which parse() turns into a usage Failure, so
    // no Args with a null kind is returned.
    app.add_option_function<std::string>(
           "--kind",
           [&a](const std::string& type) {
               a.kind = findKind(type);
               if (!a.kind)
                   throw CLI::ValidationError("--kind", "'" + type +
                                                            "' is not a kind of this build, "
                                                            "which has " +
                                                            kindNames());
           },
           "the device kind whose frames to write: " + kindNames() + " (default power_7kq)")
        ->type_name("NAME");
    addNumber(app, "--seed", a.seed, 0, UINT32_MAX, "noise seed; equal seeds give equal frames",
              "1")
        ->type_name("N");
    addNumber(app, "-n,--count", a.count, 0, INT64_MAX, "frames to write, 0 for no end", "10")
        ->type_name("N");
    addNumber(app, "--interval-ms", a.intervalMs, 0, kMaxIntervalMs,
              "pause after each frame; also the time a frame stands for in the energies",
              "1000; 0 writes at once and counts 1 s per frame")
        ->type_name("MS");
    app.add_option("-o,--out", a.out,
                   "destination; a serial device or pty is set to raw mode and gets one burst "
                   "per frame (default -)")
        ->type_name("FILE|-|DEVICE")
        ->check(kNonEmpty);
    addBaud(app, a.baud, "serial speed for a device", "9600")->type_name("N");
    app.add_option("--base-current", a.baseCurrent,
                   withRange("phase current at the middle of the load cycle",
                             "0 to " + std::to_string(kMaxBaseCurrent), "12"))
        ->check(kDecimalNumber)
        ->check(inRange(0.0, static_cast<double>(kMaxBaseCurrent)))
        ->type_name("A");
    // parseStep() gives an empty optional for text it does not accept, so a single assignment both
    // stores the step and shows whether it was valid.
    app.add_option_function<std::string>(
           "--step",
           [&a](const std::string& text) {
               a.step = parseStep(text);
               if (!a.step)
                   throw CLI::ValidationError("--step",
                                              "wants Q:FRAME:AMOUNT with Q one of ua ub uc "
                                              "ia ib ic, " +
                                                  stepRanges() + ", e.g. ua:5:25");
           },
           "from frame FRAME on (1 is the first), add AMOUNT to quantity Q (ua, ub, uc in V; ia, "
           "ib, ic in A), e.g. ua:5:25 to pass a change threshold of 20 (" +
               stepRanges() + ")")
        ->type_name("Q:FRAME:AMOUNT");
    app.add_flag("--values", a.values,
                 "in place of each frame, one JSON line of what the kind's own decoding reads "
                 "from it: each field's float bits, e.g. {\"frame\":1,\"values\":{\"ua\":"
                 "\"0x43660000\"}}, unscaled");
}

// The parser is built only to print its options; `unused` gives describe() the fields it binds to
// and is then dropped.
std::string helpText()
{
    Args unused;
    CLI::App app(about(), "meter-sim");
    describe(app, unused);
    return app.help() +
           "\npower_7kq: each value sits at its place in the meter's field table: three phases "
           "near 230 V and 50 Hz with small noise, currents following a load cycle, and powers, "
           "power factors and energies that agree with them.\n"
           "Any other kind: field N (0 the first, in the kind's table) of frame F (1 the first) "
           "is the whole number (N + F + N * (F div 32)) mod 32, which every kind's frame holds "
           "exactly (its first two fields repeat together only after 1024 frames), written "
           "by the kind's own encoding at its frame size, data id 0. --seed, --base-current "
           "and --step are the power_7kq meter's and refused with another kind.\n"
           "SIGINT, SIGTERM or SIGHUP ends the run after the current frame, also while the "
           "output is blocked: a blocked output is waited for about a second more, and a frame "
           "begun is written whole (a device that takes no more of it in that time gets it "
           "cut, said, status 5). A signal ignored when meter-sim starts (nohup) stays "
           "ignored. A run a signal or a reader that went away ends early says on standard "
           "error how many frames it wrote.\n" +
           exitStatusHelp({kExitOk, kExitUsage, kExitIo, kExitOutputClosed});
}

// Parses first and checks afterwards that the options fit the kind, so --seed may stand before or
// after --kind on the command line.
Args parse(int argc, char** argv)
{
    Args a;
    CLI::App app(about(), "meter-sim");
    describe(app, a);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        a.help = true;
    } catch (const CLI::ParseError& e) {
        throw Failure(kExitUsage, std::string(e.what()) + " (see meter-sim --help)");
    }
    // Kinds are compared by address, not by name, so "--kind power_7kq" must lead to the same
    // object as the default. count() sees only options the user typed, so the defaults of --seed
    // and --base-current do not trigger the refusal.
    if (a.kind != &p7::kKindInfo<power_7kq::Kind>)
        for (const char* option : kMeterOptions)
            if (app.count(option) > 0)
                throw Failure(kExitUsage, std::string(option) +
                                              " is the power_7kq meter's, not --kind " +
                                              a.kind->type + "'s (see meter-sim --help)");
    return a;
}

// Reads errno, so it has to be called straight after the failing system call, before anything else
// can change it.
[[noreturn]] void ioFailure(const std::string& what)
{
    throw Failure(kExitIo, what + ": " + std::strerror(errno));
}

// Standard output, a FIFO, a serial device in raw mode, or a new regular file.
int openOutput(const Args& a)
{
    // Standard output is handed back as it is, neither opened nor set to raw mode; main() takes
    // care not to own it.
    if (a.out == "-")
        return STDOUT_FILENO;
    struct stat st {};
    const bool exists = ::stat(a.out.c_str(), &st) == 0;
    const bool device = exists && S_ISCHR(st.st_mode);
    int fd;
    // An existing character device or FIFO is opened without O_CREAT and O_TRUNC; any other path
    // is created, or emptied if it is there. O_NOCTTY keeps a serial device from becoming the
    // controlling terminal. An open interrupted by a signal is tried again unless that signal
    // asked for a stop.
    do {
        // A FIFO's open waits for its reader; a stop signal ends the wait.
        fd = exists && (device || S_ISFIFO(st.st_mode))
                 ? ::open(a.out.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)
                 : ::open(a.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR && !StopSignal::requested());
    // The loop lets EINTR through only after a stop request, so -1 means "stopped while waiting"
    // and nothing else; real errors throw below.
    if (fd < 0 && errno == EINTR)
        return -1;
    if (fd < 0)
        ioFailure("cannot open " + a.out);
    // isatty() separates serial devices and ptys from other character devices such as /dev/null,
    // which have no raw mode to set. The speed is dereferenced without a test, so a.baud must
    // already be one that serialSpeed() knows.
    if (device && ::isatty(fd) && !setRawMode(fd, *serialSpeed(a.baud)))
        ioFailure("cannot set raw mode on " + a.out);
    return fd;
}

// The kind's model: the meter's own, else the ramps of kind_model.h.
std::function<void(unsigned char* record)> valuesOf(const Args& a)
{
    // Returns a function with a state of its own: each call fills the record for the next frame,
    // so it must be called exactly once per frame.
    if (a.kind != &p7::kKindInfo<power_7kq::Kind>) {
        const DeviceKindInfo& kind = *a.kind;
        // The counter starts at 0 and is raised before use, so the first record is frame 1. `kind`
        // refers to the description itself and not to `a`, and `mutable` lets the counter change
        // between calls.
        return [&kind, frame = std::uint64_t{0}](unsigned char* record) mutable {
            kindModelRecord(kind, ++frame, record);
        };
    }
    SimSettings settings;
    settings.seed = a.seed;
    // 250 ms becomes 0.25 s; dividing by 1000.0 avoids integer division. An interval of 0 counts
    // as 1 s, since otherwise no time would pass between frames in the model.
    settings.intervalSeconds = a.intervalMs > 0 ? a.intervalMs / 1000.0 : 1.0;
    settings.baseCurrent = a.baseCurrent;
    settings.step = a.step;
    // The model moves into the function and lives as long as it does, so its state carries on from
    // frame to frame.
    return [model = MeterModel(settings)](unsigned char* record) mutable { model.next(record); };
}

// Frame `n`'s values as the kind's decoding reads them, bit for bit: what
// a frame means without a script restating the kind's frame.
std::string decodedLine(const DeviceKindInfo& kind, std::uint64_t n,
                        const std::vector<unsigned char>& frame)
{
    // Decodes the finished frame instead of printing the record it was made from, so the line
    // shows what a reader of the frame gets, including anything the encoding changed.
    std::vector<unsigned char> record(kind.recordBytes);
    kind.decode(record.data(), frame.data());
    std::string line = "{\"frame\":" + std::to_string(n) + ",\"values\":{";
    for (std::size_t k = 0; k < kind.fieldCount; ++k) {
        std::uint32_t bits;
        // Copies the four bytes with memcpy, because a field's offset need not be aligned and a
        // float must not be read through an integer pointer. A field of 230.0 gives 0x43660000.
        std::memcpy(&bits, record.data() + kind.fields[k].offset, sizeof bits);
        // Room for "0x", eight digits and the closing zero: 11 characters.
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%08" PRIx32, bits);
        // The comma goes before every field but the first. Names are written unescaped, so a field
        // name must not hold a quote or a backslash.
        line += (k ? ",\"" : "\"") + std::string(kind.fields[k].name) + "\":\"" + hex + "\"";
    }
    return line + "}}\n";
}

// Writes the frames; the status of the run's end.
ExitStatus simulate(const Args& a, int fd)
{
    // Created once, before the loop, because it carries the frame count or the meter's state; the
    // two buffers are reused for every frame.
    const auto values = valuesOf(a);
    std::vector<unsigned char> record(a.kind->recordBytes), frame(a.kind->frameBytes);
    std::uint64_t written = 0;
    // A count of 0 removes the limit, and then only a stop signal, a closed reader or a failure
    // ends the loop.
    while ((a.count == 0 || written < a.count) && !StopSignal::requested()) {
        values(record.data());
        a.kind->encode(record.data(), frame.data());
        // `written` counts the finished frames, so the one in hand is number written + 1.
        const std::string line = a.values ? decodedLine(*a.kind, written + 1, frame) : "";
        // Points into `line` or `frame`, both of which stay unchanged until the write is over.
        const unsigned char* out =
            a.values ? reinterpret_cast<const unsigned char*>(line.data()) : frame.data();
        // One write per frame where the channel allows it, so a serial line sees one burst.
        const Written w = writeWaiting(fd, out, a.values ? line.size() : frame.size(), "frame");
        if (w == Written::Closed) {
            std::cerr << "meter-sim: the reader went away, " << written << " frames written"
                      << std::endl;
            return kExitOutputClosed;
        }
        if (w == Written::Cut) {
            std::cerr << "meter-sim: error: " << a.out
                      << " took no more of a frame within a second of the stop signal; frame "
                      << written + 1 << " is cut" << std::endl;
            return kExitIo;
        }
        // The frame in hand is not counted; the message and the status come from the code after
        // the loop.
        if (w == Written::Stopped)
            break;
        // Raised only after a complete write, so the messages count whole frames. The pause below
        // also follows the last frame: ten frames at 1000 ms take about ten seconds.
        ++written;
        // The pause ends early on a stop signal: the loop's condition sees it.
        if (a.intervalMs > 0)
            waitReady(StopSignal::fd(), POLLIN, static_cast<int>(a.intervalMs));
    }
    // Also reached when the count was met and the signal came during the last pause. Both ways out
    // give kExitOk, as a requested stop is not an error.
    if (StopSignal::requested())
        std::cerr << "meter-sim: stopped by signal, " << written << " frames written" << std::endl;
    return kExitOk;
}

}  // namespace
}  // namespace p7

int main(int argc, char** argv)
{
    using namespace p7;
    // A Failure thrown by parse(), openOutput() or simulate() leaves this function and is left to
    // runTool().
    return runTool("meter-sim", kExitIo, [argc, argv] {
        const Args a = parse(argc, argv);
        // Answered before any output is opened, so --help together with --out neither creates nor
        // empties a file.
        if (a.help)
            return writeHelp(STDOUT_FILENO, helpText());
        // Must come before openOutput(), whose wait for a FIFO's reader can be ended only by a
        // signal that is already being watched.
        StopSignal::install();
        const int fd = openOutput(a);
        if (fd < 0) {
            std::cerr << "meter-sim: stopped by signal, 0 frames written" << std::endl;
            return kExitOk;
        }
        // Standard output is passed as -1, so that UniqueFd owns only a descriptor this program
        // opened itself.
        const UniqueFd output(fd == STDOUT_FILENO ? -1 : fd);
        return simulate(a, fd);
    });
}
