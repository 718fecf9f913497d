// A value query that answers allocates nothing. This program replaces the
// global operator new, which the plug-in resolves from it too, with a
// counting one.

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/meter_names.h"
#include "tests/meter_plugin.h"

namespace {
std::atomic<unsigned long> allocations{0};

void* allocate(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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

    const unsigned long before = allocations.load();
    for (int round = 0; round < 100; ++round)
        for (const std::string& name : names)
            sum += m.device->Get_Value(static_cast<unsigned int>(round), name);
    const unsigned long during = allocations.load() - before;

    EXPECT_EQ(during, 0u);
    EXPECT_EQ(sum, 61.0f * 101.0f);

    // The counter does see the plug-in's allocations: creating a device counts.
    const unsigned long beforeCreate = allocations.load();
    DevicePtr other = createDevice();
    EXPECT_GT(allocations.load(), beforeCreate);
}
