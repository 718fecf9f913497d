// Frames in steady state and value queries that answer allocate nothing,
// in every build (native, sanitizers, mipsel). This program links the
// counting global operator new, which the plug-in resolves from it too.

#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/qtx_controller.h"
#include "kinds/power_7kq/test_names.h"
#include "kinds/power_7kq/test_plugin.h"
#include "tests/support/alloc_counter.h"

using namespace p7;

namespace {

// Takes the plug-in's lines and keeps nothing, allocating nothing itself.
class DiscardBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

TEST(MeterAllocation, FramesAndAnsweredQueriesAllocateNothing)
{
    // The stand-in host's own operations, which record nothing, and two
    // signals, so that every step of the round runs.
    auto host = std::make_shared<QTXController>();
    DevicePtr device = createDevice();
    attach(*device, host);
    device->aoSignals = {"ua", "ub"};
    device->aoValues = {{"ua", 1.0f}, {"ub", 2.0f}};

    Frame frame;
    for (const ExpectedField& field : kExpectedFields)
        frame.set(field.offset, 1.0f);
    std::vector<std::string> names;
    for (const ExpectedField& field : kExpectedFields)
        names.emplace_back(field.name);

    DiscardBuffer sink;
    std::streambuf* const terminal = std::cout.rdbuf(&sink);
    // Warm-up: the clock's first use may set up time zones, the host its statics.
    device->process(frame.data(), frame.length());
    float sum = 0;
    for (const std::string& name : names)
        sum += device->Get_Value(0, name);

    const std::size_t before = allocationCount();
    for (int round = 0; round < 100; ++round) {
        device->process(frame.data(), frame.length());
        for (const std::string& name : names)
            sum += device->Get_Value(static_cast<unsigned int>(round), name);
    }
    const std::size_t during = allocationCount() - before;
    std::cout.rdbuf(terminal);

    EXPECT_EQ(during, 0u);
    EXPECT_EQ(sum, static_cast<float>(names.size() * 101));
    EXPECT_EQ(device->historyCount, 101u) << "every frame completed its round";

    // The counter does see the plug-in's allocations: creating a device counts.
    const std::size_t beforeCreate = allocationCount();
    DevicePtr other = createDevice();
    EXPECT_GT(allocationCount(), beforeCreate);
}
