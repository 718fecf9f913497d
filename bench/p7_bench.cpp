// The meter's costs, each against a floor measured in the same run; the
// goals are in bench/goals, which scripts/bench reads to print the table.
// The meter is the shipped power_7kq.so, loaded as the controller loads it
// (dlopen, get_providers, its provider's create) and called through its
// virtual slots; the host operations it calls resolve from this program,
// which links the stand-in host and exports it, as devhost does.
//   frame          process() with its round   vs  what a frame's round must do
//                                                 (FrameFloorWithHost, below), also
//                                                 with the frame's arithmetic
//   LoadFromCache  a cached record            vs  what a restore's round must do
//                                                 (RestoreFloor)
//   Get_Value      pa, lineEpt                vs  one local-clock read
//   Get_Value      unknown name               vs  the readiness and age tests and the
//                                                 throw, from a shared object loaded
//                                                 the same way (throw_floor.cpp)
//   signal walk    RoundDone with 0/16/256 aoSignals names (the growth is the figure)
//   history start  devhost's opening of a history of 0 and 1,000,000 records
// Each floor's comment lists what it holds, one rule a line, and nothing
// else is in it. No controller is attached, so the host operations take
// their defaults, and std::cout goes to /dev/null for the whole run (the
// report is written to the terminal's original stream). The "allocs"
// counters count operator new per iteration; kinds/power_7kq/alloc_test.cpp
// asserts that there are none.
//
//   p7_bench [Google Benchmark's options]   the wall-time benchmarks
//   p7_bench --count ITERATIONS             every operation exactly ITERATIONS
//                                           times, for callgrind to count
//                                           (scripts/lib/bench_count.py)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "framework/qtx_sp_device.h"
#include "framework/ttime.h"
#include "host/plugin_loader.h"
#include "kinds/power_7kq/fields.h"
#include "kinds/power_7kq/frame.h"
#include "kinds/power_7kq/record.h"
#include "tests/support/alloc_counter.h"
#include "tools/common/history.h"

namespace {

using boost::posix_time::second_clock;

// A frame of plausible readings; the same frame every time, so steady
// state has no significant change.
struct Frame {
    unsigned char bytes[power_7kq::kFrameBytes];
    Frame()
    {
        std::memset(bytes, 0, sizeof bytes);
        for (std::size_t i = 0; i < power_7kq::kFields.size(); ++i) {
            const float value = 220.0f + static_cast<float>(i);
            std::memcpy(bytes + power_7kq::kFields[i].offset, &value, sizeof value);
        }
    }
};

// A library of the build: the environment's VARIABLE where set, else where
// the build put it. The count names copies in a folder whose name is always
// as long, so that no path of the checkout moves the heap or the stack.
const char* builtFile(const char* variable, const char* built)
{
    const char* named = std::getenv(variable);
    return named && *named ? named : built;
}

// A device of the loaded power_7kq.so, after two rounds (the first sets up
// the host's statics and the time zone).
struct Meter {
    std::unique_ptr<QTXSPDevice> device;
    Frame frame;
    Meter()
    {
        static const p7::PluginLibrary library(builtFile("P7_BENCH_PLUGIN", P7_BENCH_PLUGIN));
        device.reset(library.spProvider()->create());
        device->dataId = power_7kq::kDataId;
        device->process(frame.bytes, sizeof frame.bytes);
        device->process(frame.bytes, sizeof frame.bytes);
    }
};

class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state)
        : state_(state), start_(p7::allocationCount())
    {
    }
    ~AllocationCounter()
    {
        state_.counters["allocs"] =
            benchmark::Counter(static_cast<double>(p7::allocationCount() - start_),
                               benchmark::Counter::kAvgIterations);
    }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

private:
    benchmark::State& state_;
    std::size_t start_;
};

// Each benchmark is an operation: a type whose constructor does the set-up
// and whose call operator is the measured body, once. The wall-time
// benchmark and the instruction count (--count, below) both run that call.

// ---- floors

void readClock()
{
    auto now = second_clock::local_time();
    benchmark::DoNotOptimize(now);
}

// The device's one line of a round, written as the device writes any line:
// one write of its bytes and a flush.
void writeRoundLine()
{
    static constexpr char kLine[] = "rvSize is 0\n";
    std::cout.write(kLine, sizeof kLine - 1);
    std::cout.flush();
}

// Holds: one local-clock read.
struct ClockFloor {
    void operator()() { readClock(); }
};

// What refusing a name must cost, thrown from a shared object as the
// plug-in's refusal is (throw_floor.cpp), and its caller catching it.
using RefuseFn = float (*)(const bool* ready, const boost::posix_time::ptime* last);

RefuseFn refuseName()
{
    static const RefuseFn refuse = [] {
        void* handle =
            dlopen(builtFile("P7_BENCH_THROW_FLOOR", P7_BENCH_THROW_FLOOR), RTLD_NOW | RTLD_LOCAL);
        void* symbol = handle ? dlsym(handle, "p7_refuse_name") : nullptr;
        if (!symbol)
            throw std::runtime_error(std::string("cannot load the throw floor: ") + dlerror());
        return reinterpret_cast<RefuseFn>(symbol);
    }();
    return refuse;
}

// Holds: a call into a shared object, the readiness and age tests with
// their clock read, the throw of std::out_of_range, the catch.
struct ThrowFloor {
    RefuseFn refuse = refuseName();
    bool ready = true;
    boost::posix_time::ptime last = second_clock::local_time();
    void operator()()
    {
        try {
            float value = refuse(&ready, &last);
            benchmark::DoNotOptimize(value);
        } catch (const std::out_of_range& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
};

// A round's work on the record: the stand-in host's operations without a
// controller (stamp conversion, send, reset, batch check, history) and the
// round's one line. The host operations are this program's, reached as the
// device reaches them.
struct HostRound {
    Meter meter;
    unsigned char record[sizeof(Power7kq_Data_t)] = {};
    const std::vector<rule_value> noRules{};
    void operator()()
    {
        QTXVDevice& host = *meter.device;
        const ttime stamp = get_ttime(second_clock::local_time());
        std::memcpy(record + power_7kq::kFrameBytes, &stamp, sizeof stamp);
        host.QTXVDevice::SendSP(power_7kq::kDataId, record, sizeof record, false);
        host.Reset();
        writeRoundLine();
        bool changed = host.DoBatchCheckThreshold(noRules);
        benchmark::DoNotOptimize(changed);
        host.SaveDeviceHistory(record, sizeof record);
    }
};

// Holds: two local-clock reads (the frame's time, the round's stamp), a copy
// of the frame's bytes, the round's one line.
struct FrameFloor {
    Frame frame;
    unsigned char record[sizeof(Power7kq_Data_t)] = {};
    void operator()()
    {
        readClock();
        std::memcpy(record, frame.bytes, power_7kq::kFrameBytes);
        benchmark::DoNotOptimize(record);
        readClock();
        writeRoundLine();
    }
};

// Holds: the frame floor's work with the round's host operations in place
// of its second clock read and line (HostRound). With kArithmetic, also the
// arithmetic a meter frame must do: the eleven scaled values times ct and
// the six phase values each compared with the last frame's. Natively it is
// a few instructions; on a unit without an FPU every one traps into the
// kernel's float emulator.
template <bool kArithmetic>
struct FrameRoundFloor {
    HostRound round;
    Frame frame;
    float ct = 40.0f;
    float last[6] = {};
    void operator()()
    {
        readClock();
        std::memcpy(round.record, frame.bytes, power_7kq::kFrameBytes);
        benchmark::DoNotOptimize(round.record);
        if constexpr (kArithmetic)
            frameArithmetic();
        round();
    }
    void frameArithmetic()
    {
        unsigned char* record = round.record;
        benchmark::DoNotOptimize(ct);
        for (const std::size_t offset : power_7kq::Fields::kScaledOffsets) {
            float value;
            std::memcpy(&value, record + offset, sizeof value);
            value *= ct;
            std::memcpy(record + offset, &value, sizeof value);
        }
        bool moved = false;
        for (std::size_t i = 0; i < 6; ++i) {
            float now;
            std::memcpy(&now, record + kPhaseOffsets[i], sizeof now);
            moved |= std::fabs(now - last[i]) >= (i < 3 ? 20.0f : 0.5f);
            last[i] = now;
        }
        benchmark::DoNotOptimize(moved);
    }
    static constexpr std::size_t kPhaseOffsets[6] = {
        offsetof(Power7kq_Data_t, uaRms), offsetof(Power7kq_Data_t, ubRms),
        offsetof(Power7kq_Data_t, ucRms), offsetof(Power7kq_Data_t, iaRms),
        offsetof(Power7kq_Data_t, ibRms), offsetof(Power7kq_Data_t, icRms)};
};
using FrameFloorWithHost = FrameRoundFloor<false>;
using FrameFloorWithArithmetic = FrameRoundFloor<true>;

// Holds: a copy of the cached record, then the round's one clock read,
// host operations and line (HostRound).
struct RestoreFloor {
    HostRound round;
    unsigned char cached[sizeof(Power7kq_Data_t)] = {};
    void operator()()
    {
        std::memcpy(round.record, cached, sizeof cached);
        benchmark::DoNotOptimize(round.record);
        round();
    }
};

// ---- the meter

struct FrameRound {
    Meter meter;
    void operator()() { meter.device->process(meter.frame.bytes, sizeof meter.frame.bytes); }
};

// A record as the host caches it: the frame's values under the data id,
// stamped.
void cachedRecord(unsigned char (&record)[sizeof(Power7kq_Data_t)], const Frame& frame)
{
    std::memcpy(record, frame.bytes, power_7kq::kFrameBytes);
    const std::uint32_t id = power_7kq::kDataId;
    std::memcpy(record, &id, sizeof id);
    const ttime stamp = get_ttime(second_clock::local_time());
    std::memcpy(record + power_7kq::kFrameBytes, &stamp, sizeof stamp);
}

struct LoadFromCache {
    Meter meter;
    unsigned char record[sizeof(Power7kq_Data_t)];
    LoadFromCache() { cachedRecord(record, meter.frame); }
    void operator()()
    {
        bool taken = meter.device->LoadFromCache(record, static_cast<int>(sizeof record));
        benchmark::DoNotOptimize(taken);
    }
};

struct GetValue {
    Meter meter;  // fresh data for each run, well inside the 60 s
    std::string name;
    explicit GetValue(std::string n) : name(std::move(n)) {}
    void operator()()
    {
        float value = meter.device->Get_Value(0, name);
        benchmark::DoNotOptimize(value);
    }
};

// The refusal of an unknown name, thrown and caught as the host would.
struct GetValueUnknown {
    Meter meter;
    const std::string name = "lineEpx";
    void operator()()
    {
        try {
            float value = meter.device->Get_Value(0, name);
            benchmark::DoNotOptimize(value);
        } catch (const std::out_of_range& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
};

// What the unknown name costs before the throw: the clock read and the full
// walk of all the names that finds nothing.
struct LookupUnknown {
    const std::string name = "lineEpx";
    void operator()()
    {
        readClock();
        const p7::Field* field = power_7kq::Fields::find(name);
        benchmark::DoNotOptimize(field);
    }
};

struct SignalWalk {
    Meter meter;
    explicit SignalWalk(std::size_t names)
    {
        for (std::size_t i = 0; i < names; ++i) {
            const std::string name = "signal" + std::to_string(1000 + i);
            meter.device->aoSignals.push_back(name);
            meter.device->aoValues[name] = static_cast<float>(i);
        }
    }
    void operator()() { meter.device->RoundDone(); }
};

// devhost's opening of a history of `records` meter records: the file
// opened, locked and judged. Only the records at its two ends are whole
// ones here; the rest is a hole that reads as zeros, which the judgement
// refuses wherever it reads it, so a start that read the middle would fail.
class HistoryStart {
public:
    explicit HistoryStart(std::size_t records)
    {
        unsigned char record[sizeof(Power7kq_Data_t)];
        cachedRecord(record, Frame());
        char folder[] = "/tmp/p7_bench.XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("cannot make a folder for the history");
        folder_ = folder;
        path_ = folder_ + "/history";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool written = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(records * sizeof record)) == 0;
        const std::size_t ends = std::min<std::size_t>(records, 64);
        auto put = [&](std::size_t n) {
            written = written &&
                      ::pwrite(fd, record, sizeof record, static_cast<off_t>(n * sizeof record)) ==
                          static_cast<ssize_t>(sizeof record);
        };
        for (std::size_t n = 0; n < ends; ++n) {
            put(n);
            put(records - 1 - n);
        }
        if (fd < 0 || !written || ::close(fd) != 0)
            throw std::runtime_error("cannot write the history " + path_);
    }
    ~HistoryStart()
    {
        std::remove(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    HistoryStart(const HistoryStart&) = delete;
    HistoryStart& operator=(const HistoryStart&) = delete;
    void operator()()
    {
        p7::History history(path_, format_);
        benchmark::DoNotOptimize(history);
    }

private:
    std::string folder_, path_;
    const p7::HistoryFormat format_{sizeof(Power7kq_Data_t), offsetof(Power7kq_Data_t, stamp),
                                    power_7kq::kDataId};
};

// ---- the instruction count

// One call of the operation, the only code callgrind collects
// (--toggle-collect=*p7CountedCall<*): not the set-up, not the loop. The
// build keeps each function in one piece (bench/CMakeLists.txt): a split-off
// cold part of it would toggle the collection a second time.
template <class Op>
[[gnu::noinline]] void p7CountedCall(Op& op)
{
    op();
}

// Called after each operation's counted calls; callgrind writes the counts
// since the last one to a file of its own as it returns
// (--dump-after=p7_count_dump).
extern "C" [[gnu::noinline]] void p7_count_dump() { asm volatile(""); }

// The operation's set-up, a few calls uncounted (lazy binding, first-use
// statics), then exactly `iterations` counted calls. Returns the heap
// allocations per counted call.
template <class Op, class... Args>
double p7CountRun(long iterations, const Args&... args)
{
    Op op(args...);
    for (int i = 0; i < 3; ++i)
        op();
    const std::size_t start = p7::allocationCount();
    for (long i = 0; i < iterations; ++i)
        p7CountedCall(op);
    const std::size_t allocs = p7::allocationCount() - start;
    p7_count_dump();
    return static_cast<double>(allocs) / static_cast<double>(iterations);
}

struct Counted {
    std::string name;
    std::function<double(long)> run;
};

std::vector<Counted>& counted()
{
    static std::vector<Counted> all;
    return all;
}

// Every benchmark once, in the order --count runs them.
template <class Op, class... Args>
void define(const std::string& name, const Args&... args)
{
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        Op op(args...);
        AllocationCounter allocations(state);
        for (auto _ : state)
            op();
    });
    counted().push_back(
        {name, [=](long iterations) { return p7CountRun<Op>(iterations, args...); }});
}

void defineAll()
{
    define<FrameFloor>("FrameFloor");
    define<ClockFloor>("ClockFloor");
    define<ThrowFloor>("ThrowFloor");
    define<FrameFloorWithHost>("FrameFloorWithHost");
    define<FrameFloorWithArithmetic>("FrameFloorWithArithmetic");
    define<RestoreFloor>("RestoreFloor");
    define<FrameRound>("FrameRound");
    define<LoadFromCache>("LoadFromCache");
    define<GetValue>("GetValue/pa", std::string("pa"));
    define<GetValue>("GetValue/lineEpt", std::string("lineEpt"));
    define<GetValueUnknown>("GetValueUnknown");
    define<LookupUnknown>("LookupUnknown");
    for (const std::size_t names : {0, 16, 256})
        define<SignalWalk>("SignalWalk/" + std::to_string(names), names);
    for (const std::size_t records : {0, 17, 1000000})
        define<HistoryStart>("HistoryStart/" + std::to_string(records), records);
}

// --count: every operation for exactly `iterations` calls, one JSON line
// each on `report` ({"name", "iterations", "allocs"}); run under callgrind,
// the dumps hold the instructions in the same order.
int countAll(const char* text, std::ostream& report)
{
    char* end = nullptr;
    errno = 0;
    const long iterations = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || iterations < 1) {
        std::cerr << "p7_bench: --count takes a number of iterations of at least 1, not \"" << text
                  << "\"\n";
        return 2;
    }
    for (const Counted& c : counted()) {
        const double allocs = c.run(iterations);
        report << "{\"name\": \"" << c.name << "\", \"iterations\": " << iterations
               << ", \"allocs\": " << allocs << "}" << std::endl;
    }
    return 0;
}

}  // namespace

// ---- the count's clock

// glibc's local-time conversion takes another number of instructions on
// another day of the year (its search of the month, among others), so a
// count taken on another day would differ from its pin. Under --count every
// local-time conversion of the process converts one fixed instant: this
// definition is the program's and exported (ENABLE_EXPORTS), so the
// plug-in's and the host's calls bind to it, and it hands that instant to
// glibc's own.
namespace {
using LocaltimeR = std::tm* (*)(const std::time_t*, std::tm*);
LocaltimeR glibcLocaltimeR = nullptr;
bool countedInstant = false;
constexpr std::time_t kCountedInstant = 1800000000;  // 2027-01-15 08:00:00 UTC

void findGlibcLocaltimeR()
{
    glibcLocaltimeR = reinterpret_cast<LocaltimeR>(dlsym(RTLD_NEXT, "localtime_r"));
    if (glibcLocaltimeR == nullptr) {
        std::fputs("p7_bench: no localtime_r after the program's own\n", stderr);
        std::abort();
    }
}
}  // namespace

extern "C" std::tm* localtime_r(const std::time_t* timer, std::tm* result)
{
    if (glibcLocaltimeR == nullptr)
        findGlibcLocaltimeR();  // a call before main
    return glibcLocaltimeR(countedInstant ? &kCountedInstant : timer, result);
}

// Sends std::cout to /dev/null while it lives, and keeps the terminal's
// stream for the report.
class SilencedStdout {
public:
    SilencedStdout() : devNull_("/dev/null"), terminal_(std::cout.rdbuf(devNull_.rdbuf())) {}
    ~SilencedStdout() { std::cout.rdbuf(terminal_); }
    SilencedStdout(const SilencedStdout&) = delete;
    SilencedStdout& operator=(const SilencedStdout&) = delete;
    std::streambuf* terminal() const { return terminal_; }

private:
    std::ofstream devNull_;
    std::streambuf* terminal_;
};

int main(int argc, char** argv)
{
    SilencedStdout silenced;
    defineAll();
    if (argc >= 2 && std::strcmp(argv[1], "--count") == 0) {
        if (argc != 3) {
            std::cerr << "usage: p7_bench --count ITERATIONS\n";
            return 2;
        }
        std::ostream report(silenced.terminal());
        if (glibcLocaltimeR == nullptr)
            findGlibcLocaltimeR();
        countedInstant = true;
        return countAll(argv[2], report);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    std::ostream report(silenced.terminal());
    benchmark::ConsoleReporter console(isatty(STDOUT_FILENO)
                                           ? benchmark::ConsoleReporter::OO_Defaults
                                           : benchmark::ConsoleReporter::OO_Tabular);
    console.SetOutputStream(&report);
    console.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&console);
    benchmark::Shutdown();
    return 0;
}
