// The meter's costs, each against a floor measured in the same run; the
// goals are in bench/goals, which scripts/bench reads to print the table.
//   frame          process() with its round   vs  what any round must do: copy
//                                                 248 bytes, read the local clock
//                                                 twice, write one flushed line and
//                                                 call the stand-in host's operations
//   LoadFromCache  a 255-byte record          vs  the same floor without the host's
//                                                 operations
//   Get_Value      pa, lineEpt                vs  one local-clock read
//   Get_Value      unknown name, refused by   vs  a function that reads the local clock
//                  the loaded power_7kq.so        and throws std::out_of_range from a
//                                                 shared object loaded the same way
//                                                 (throw_floor.cpp), and its caller
//                                                 catching it
//   signal walk    RoundDone with 0/16/256 aoSignals names (the growth is the figure)
// No controller is attached, so the host operations take their defaults,
// and std::cout goes to /dev/null for the whole run (the report is written
// to the terminal's original stream). The "allocs" counters count operator
// new per iteration; tests/meter_alloc_test.cpp asserts that there are none.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "framework/ttime.h"
#include "host/plugin_loader.h"
#include "kinds/power_7kq/fields.h"
#include "kinds/power_7kq/frame.h"
#include "kinds/power_7kq/device.h"
#include "tests/support/alloc_counter.h"

namespace {

using boost::posix_time::second_clock;

// A frame of 61 plausible readings; the same frame every time, so steady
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

struct Meter {
    Power7kq device;
    Frame frame;
    Meter()
    {
        device.dataId = power_7kq::kDataId;
        device.process(frame.bytes, sizeof frame.bytes);  // first round: host statics, time zone
        device.process(frame.bytes, sizeof frame.bytes);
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

// ---- floors

void FrameFloor(benchmark::State& state)
{
    Frame frame;
    unsigned char record[sizeof(Power7kq_Data_t)] = {};
    for (auto _ : state) {
        auto first = second_clock::local_time();
        benchmark::DoNotOptimize(first);
        std::memcpy(record, frame.bytes, power_7kq::kFrameBytes);
        benchmark::DoNotOptimize(record);
        auto second = second_clock::local_time();
        benchmark::DoNotOptimize(second);
        std::cout << "rvSize is 0" << std::endl;
    }
}
BENCHMARK(FrameFloor);

void ClockFloor(benchmark::State& state)
{
    for (auto _ : state) {
        auto now = second_clock::local_time();
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(ClockFloor);

// What refusing a name must cost: a function of a shared object that reads
// the clock for the age of the data and throws std::out_of_range with a
// literal message, and its caller catching it.
using RefuseFn = float (*)();

RefuseFn refuseName()
{
    static const RefuseFn refuse = [] {
        void* handle = dlopen(P7_BENCH_THROW_FLOOR, RTLD_NOW | RTLD_LOCAL);
        void* symbol = handle ? dlsym(handle, "p7_refuse_name") : nullptr;
        if (!symbol)
            throw std::runtime_error(std::string("cannot load the throw floor: ") + dlerror());
        return reinterpret_cast<RefuseFn>(symbol);
    }();
    return refuse;
}

void ThrowFloor(benchmark::State& state)
{
    const RefuseFn refuse = refuseName();
    for (auto _ : state) {
        try {
            float value = refuse();
            benchmark::DoNotOptimize(value);
        } catch (const std::out_of_range& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(ThrowFloor);

// The frame floor plus what the stand-in host itself does in a round without
// a controller (stamp conversion, send, reset, batch check, history): a
// round must call these, so this is the frame's floor.
void FrameFloorWithHost(benchmark::State& state)
{
    Meter meter;
    QTXVDevice& host = meter.device;
    Frame frame;
    unsigned char record[sizeof(Power7kq_Data_t)] = {};
    const std::vector<rule_value> noRules;
    for (auto _ : state) {
        auto first = second_clock::local_time();
        benchmark::DoNotOptimize(first);
        std::memcpy(record, frame.bytes, power_7kq::kFrameBytes);
        benchmark::DoNotOptimize(record);
        const ttime stamp = get_ttime(second_clock::local_time());
        std::memcpy(record + power_7kq::kFrameBytes, &stamp, sizeof stamp);
        host.QTXVDevice::SendSP(power_7kq::kDataId, record, sizeof record, false);
        host.Reset();
        std::cout << "rvSize is 0" << std::endl;
        bool changed = host.DoBatchCheckThreshold(noRules);
        benchmark::DoNotOptimize(changed);
        host.SaveDeviceHistory(record, sizeof record);
    }
}
BENCHMARK(FrameFloorWithHost);

// ---- the meter

void FrameRound(benchmark::State& state)
{
    Meter meter;
    AllocationCounter allocations(state);
    for (auto _ : state)
        meter.device.process(meter.frame.bytes, sizeof meter.frame.bytes);
}
BENCHMARK(FrameRound);

void LoadFromCache(benchmark::State& state)
{
    Meter meter;
    unsigned char record[sizeof(Power7kq_Data_t)];
    std::memcpy(record, &meter.device.data, sizeof record);
    for (auto _ : state) {
        bool taken = meter.device.LoadFromCache(record, static_cast<int>(sizeof record));
        benchmark::DoNotOptimize(taken);
    }
}
BENCHMARK(LoadFromCache);

void GetValue(benchmark::State& state, const std::string& name)
{
    Meter meter;  // fresh data for each run, well inside the 60 s
    AllocationCounter allocations(state);
    for (auto _ : state) {
        float value = meter.device.Get_Value(0, name);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK_CAPTURE(GetValue, pa, std::string("pa"));
BENCHMARK_CAPTURE(GetValue, lineEpt, std::string("lineEpt"));

// The refusal of an unknown name by a device of the loaded power_7kq.so,
// thrown and caught as the host would.
void GetValueUnknown(benchmark::State& state)
{
    static const p7::PluginLibrary library(P7_BENCH_PLUGIN);
    const std::unique_ptr<QTXSPDevice> device(library.spProvider()->create());
    Frame frame;
    device->dataId = power_7kq::kDataId;
    device->process(frame.bytes, sizeof frame.bytes);
    const std::string name = "lineEpx";
    for (auto _ : state) {
        try {
            float value = device->Get_Value(0, name);
            benchmark::DoNotOptimize(value);
        } catch (const std::out_of_range& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(GetValueUnknown);

// What the unknown name costs before the throw: the clock read and the full
// walk of the 61 names that finds nothing.
void LookupUnknown(benchmark::State& state)
{
    const std::string name = "lineEpx";
    for (auto _ : state) {
        auto now = second_clock::local_time();
        benchmark::DoNotOptimize(now);
        const p7::Field* field = power_7kq::Fields::find(name);
        benchmark::DoNotOptimize(field);
    }
}
BENCHMARK(LookupUnknown);

void SignalWalk(benchmark::State& state)
{
    Meter meter;
    const auto names = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < names; ++i) {
        const std::string name = "signal" + std::to_string(1000 + i);
        meter.device.aoSignals.push_back(name);
        meter.device.aoValues[name] = static_cast<float>(i);
    }
    for (auto _ : state)
        meter.device.RoundDone();
}
BENCHMARK(SignalWalk)->Arg(0)->Arg(16)->Arg(256);

}  // namespace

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
