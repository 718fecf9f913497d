// Many devices, many threads: one loaded plug-in serves several meters, each
// driven from a thread of its own, as the controller drives its devices. The
// host holds one lock per device and no other; the plug-in keeps no state
// across devices and takes no lock of its own, so every device's records and
// answers are those of the same device driven alone. Built with
// ThreadSanitizer (the tsan preset), any data race between devices is reported.

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kinds/power_7kq/test_names.h"
#include "kinds/power_7kq/test_plugin.h"
#include "tests/support/parse_json.h"

using namespace p7;

namespace {

constexpr int kDevices = 6;
constexpr int kFrames = 120;

// What a device did: every host call with its record (the stamp, which is
// the local time of the round, left out) and every answer to a query.
struct Trace {
    std::vector<std::string> calls;
    std::vector<std::string> answers;
};

// A device as the controller holds it: the device, its controller, its lock.
struct Held {
    explicit Held(unsigned int id) : meter(id) {}
    Meter meter;
    std::mutex lock;
};

// Frame `n` of device `k`: every field its own value, the phase voltages
// stepping past diff_v now and then.
Frame frameOf(int k, int n)
{
    Frame frame;
    for (std::size_t i = 0; i < std::size(kExpectedFields); ++i)
        frame.set(kExpectedFields[i].offset,
                  static_cast<float>(k * 1000 + n) + 0.25f * static_cast<float>(i));
    frame.set(phase::ua, 220.0f + static_cast<float>((n / 7) % 3) * 30.0f + static_cast<float>(k));
    return frame;
}

std::string answer(QTXSPDevice& device, const std::string& name)
{
    try {
        return std::to_string(bitsOf(device.Get_Value(0, name)));
    } catch (const std::out_of_range& e) {
        return e.what();
    }
}

// The script of device `k`: settings, a restore, frames with queries, and
// settings again half-way. Each call under the device's lock; between calls,
// a query of `other` under its own lock, as another part of the controller
// would make (its answer depends on timing and is not kept).
Trace drive(Held& held, int k, Held* other)
{
    Trace trace;
    QTXSPDevice& device = *held.meter.device;
    const auto locked = [&held](auto call) {
        const std::lock_guard<std::mutex> guard(held.lock);
        return call();
    };
    const auto glance = [other] {
        if (!other)
            return;
        const std::lock_guard<std::mutex> guard(other->lock);
        answer(*other->meter.device, "uaRms");
    };
    const auto settings = [&](int ct) {
        const Json::Value config = parseJson(R"({"appSetting":{"diff_v":"10","diff_i":"5","ct":")" +
                                             std::to_string(ct) + R"("}})");
        trace.answers.push_back(locked([&] { return device.InitSetting(config); }) ? "set" : "no");
    };
    const auto query = [&] {
        for (const char* name : {"pa", "uaRms", "iaRms", "lineEpt", "nosuch"})
            trace.answers.push_back(locked([&] { return answer(device, name); }));
        glance();
    };

    query();  // no data yet
    settings(k + 1);
    Frame cached = frameOf(k, -1);
    std::string record(reinterpret_cast<const char*>(cached.data()), power_7kq::kFrameBytes);
    record.resize(sizeof(Power7kq_Data_t));
    trace.answers.push_back(locked([&] { return device.LoadFromCache(record); }) ? "restored"
                                                                                 : "refused");
    query();
    for (int n = 0; n < kFrames; ++n) {
        if (n == kFrames / 2)
            settings(2 * k + 3);
        Frame frame = frameOf(k, n);
        trace.answers.push_back(std::to_string(locked([&] { return held.meter.feed(frame); })));
        query();
    }

    const std::lock_guard<std::mutex> guard(held.lock);
    for (const HostCall& call : held.meter.host->calls) {
        std::string line = hostCallName(call.kind) + (" " + call.name);
        if (call.record.size() == sizeof(Power7kq_Data_t))
            line.append(call.record.begin(), call.record.begin() + power_7kq::kFrameBytes);
        trace.calls.push_back(line + (call.changedAtCall ? " changed" : ""));
    }
    return trace;
}

unsigned int idOf(int k) { return 0x1000u + static_cast<unsigned int>(k); }

}  // namespace

TEST(ManyDevices, EachThreadsDeviceDoesWhatItDoesAlone)
{
    std::vector<Trace> alone;
    for (int k = 0; k < kDevices; ++k) {
        Held held(idOf(k));
        alone.push_back(drive(held, k, nullptr));
    }
    ASSERT_GT(alone[0].calls.size(), static_cast<std::size_t>(kFrames));

    std::vector<std::unique_ptr<Held>> devices;
    for (int k = 0; k < kDevices; ++k)
        devices.push_back(std::make_unique<Held>(idOf(k)));
    std::vector<Trace> together(kDevices);
    std::vector<std::thread> threads;
    for (int k = 0; k < kDevices; ++k)
        threads.emplace_back(
            [&, k] { together[k] = drive(*devices[k], k, devices[(k + 1) % kDevices].get()); });
    for (auto& thread : threads)
        thread.join();

    for (int k = 0; k < kDevices; ++k) {
        SCOPED_TRACE("device " + std::to_string(k));
        EXPECT_EQ(together[k].calls, alone[k].calls);
        EXPECT_EQ(together[k].answers, alone[k].answers);
    }
}
