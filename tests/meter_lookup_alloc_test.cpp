// A value query that answers allocates nothing. This program links the
// counting global operator new, which the plug-in resolves from it too.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/meter_names.h"
#include "tests/meter_plugin.h"
#include "tests/support/alloc_counter.h"

using namespace meter_test;

TEST(MeterLookupAllocation, AnsweringQueriesAllocatesNothing)
{
    Meter m;
    Frame frame;
    for (const ExpectedField& field : kExpectedFields)
        frame.set(field.offset, 1.0f);
    m.feed(frame);

    std::vector<std::string> names;
    for (const ExpectedField& field : kExpectedFields)
        names.emplace_back(field.name);
    float sum = 0;
    for (const std::string& name : names)  // warm-up: the clock's first use may set up time zones
        sum += m.device->Get_Value(0, name);

    const std::size_t before = alloc_counter::count();
    for (int round = 0; round < 100; ++round)
        for (const std::string& name : names)
            sum += m.device->Get_Value(static_cast<unsigned int>(round), name);
    const std::size_t during = alloc_counter::count() - before;

    EXPECT_EQ(during, 0u);
    EXPECT_EQ(sum, 61.0f * 101.0f);

    // The counter does see the plug-in's allocations: creating a device counts.
    const std::size_t beforeCreate = alloc_counter::count();
    DevicePtr other = createDevice();
    EXPECT_GT(alloc_counter::count(), beforeCreate);
}
