// Value queries by variable name: every name after a frame or a restore, and
// the not-ready, timed-out and unknown-name refusals with their exact texts.
//
// Every test here reads the local clock; all of them run again under zones
// far from UTC (tests/meter.cmake), where a device reading UTC would find
// its data hours old or from the future.

#include <cstdint>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "kinds/power_7kq/test_names.h"
#include "kinds/power_7kq/test_plugin.h"
#include "tests/support/cout_capture.h"
#include "tests/support/refusal.h"

using namespace p7;
namespace pt = boost::posix_time;

namespace {

// Each field its own value; a NaN with a payload, infinities and -0 among them.
Frame distinctFrame()
{
    Frame frame;
    for (std::size_t i = 0; i < std::size(kExpectedFields); ++i)
        frame.set(kExpectedFields[i].offset, 10.0f + static_cast<float>(i) * 0.75f);
    frame.setBits(32, 0x7FC12345u);   // qt
    frame.setBits(128, 0xFF800000u);  // liaRms: -infinity
    frame.setBits(172, 0x80000000u);  // yuauc: -0
    frame.setBits(188, 0x7F800000u);  // epb (scaled): +infinity
    return frame;
}

// Runs `query` with lastDataTime `age` seconds before now, again if the
// clock ticked over a second meanwhile.
template <typename Query>
auto withAge(QTXSPDevice& device, long age, Query query)
{
    for (;;) {
        const pt::ptime now = pt::second_clock::local_time();
        device.lastDataTime = now - pt::seconds(age);
        auto result = query();
        if (pt::second_clock::local_time() == now)
            return result;
    }
}

}  // namespace

TEST(MeterLookup, EveryNameAnswersWithItsField)
{
    for (float ct : {1.0f, 10.0f}) {
        SCOPED_TRACE(ct);
        Meter m;
        m.meter().ct = ct;
        Frame frame = distinctFrame();
        m.feed(frame);

        CoutCapture capture;
        for (const ExpectedField& field : kExpectedFields) {
            SCOPED_TRACE(field.name);
            // An unscaled field answers the frame's own bits, a signalling NaN
            // included: computed as sent * 1.0f the expectation would be quieted.
            const std::uint32_t expected = field.scaled
                                               ? bitsOf(floatAt(frame.data(), field.offset) * ct)
                                               : bitsAt(frame.data(), field.offset);
            EXPECT_EQ(bitsOf(m.device->Get_Value(0, field.name)), expected);
            EXPECT_EQ(bitsOf(m.device->Get_Value(4294967295u, field.name)), expected);
        }
        EXPECT_EQ(capture.finish(), "") << "a query writes nothing";
    }
}

TEST(MeterLookup, RefusesBeforeTheFirstRound)
{
    Meter m;
    for (const char* name : {"pa", "lineEpt", "nope", ""})
        EXPECT_EQ(refusal(*m.device, name), kNotReady) << name;

    // A frame too short to be a reading does not make data ready.
    Frame partial(100);
    m.feed(partial);
    EXPECT_EQ(refusal(*m.device, "pa"), kNotReady);
}

TEST(MeterLookup, AgeOfTheData)
{
    Meter m;
    Frame frame = distinctFrame();
    m.feed(frame);
    const float pa = floatAt(frame.data(), 4);

    struct Case {
        long age;
        const char* expected;  // "" answers
    };
    const Case cases[] = {
        {0, ""},           {60, ""},    {61, kTimedOut},
        {3600, kTimedOut}, {-3600, ""},  // the clock was set back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        for (const char* name : {"pa", "nope"}) {
            const std::string got =
                withAge(*m.device, c.age, [&] { return refusal(*m.device, name); });
            const std::string expected = *c.expected                 ? c.expected
                                         : name == std::string("pa") ? ""
                                                                     : kUnknownName;
            EXPECT_EQ(got, expected) << name;
        }
        if (!*c.expected) {
            EXPECT_EQ(withAge(*m.device, c.age, [&] { return m.device->Get_Value(0, "pa"); }), pa);
        }
    }

    // The next round makes the data fresh again.
    m.device->lastDataTime = pt::second_clock::local_time() - pt::hours(1);
    m.feed(frame);
    EXPECT_EQ(m.device->Get_Value(0, "pa"), pa);
}

TEST(MeterLookup, NamesMatchExactly)
{
    Meter m;
    Frame frame = distinctFrame();
    m.feed(frame);
    const std::string unknown[] = {
        "PA",
        "Pa",
        "lineept",
        "LINEEPT",
        " pa",
        "pa ",
        "",
        "p",
        "paa",
        "uarms",
        "stamp",
        "dataId",
        std::string("pa\0", 3),
        "pa\n",
        "lineEpt ",
    };
    for (const std::string& name : unknown) {
        EXPECT_EQ(refusal(*m.device, name), kUnknownName) << '"' << name << '"';
        EXPECT_EQ(refusal(*m.device, name, 4294967295u), kUnknownName) << '"' << name << '"';
    }
    EXPECT_EQ(m.device->Get_Value(0, "lineEpt"), floatAt(frame.data(), 244));
    EXPECT_EQ(std::string(kNotReady).size(), 15u);
    EXPECT_EQ(std::string(kTimedOut).size(), 15u);
    EXPECT_EQ(std::string(kUnknownName).size(), 15u);
}

TEST(MeterLookup, RestoredRecordAnswersAtOnce)
{
    Power7kq_Data_t cached{};
    cached.dataId = 4242;
    cached.pa = 1.25f;
    cached.lineEpt = -7.5f;
    cached.freq = 50.0f;
    Meter m;
    ASSERT_TRUE(m.device->LoadFromCache(reinterpret_cast<const unsigned char*>(&cached),
                                        static_cast<int>(sizeof cached)));
    EXPECT_EQ(m.device->Get_Value(0, "pa"), 1.25f) << "restored values are not scaled again";
    EXPECT_EQ(m.device->Get_Value(0, "lineEpt"), -7.5f);
    EXPECT_EQ(withAge(*m.device, 60, [&] { return m.device->Get_Value(0, "freq"); }), 50.0f);
    EXPECT_EQ(bitsAt(m.record(), 0), 4242u);

    Meter refused;
    EXPECT_FALSE(refused.device->LoadFromCache(std::string(kExpectedRecordBytes - 1, '\0')));
    EXPECT_FALSE(refused.device->LoadFromCache(std::string(kExpectedRecordBytes + 1, '\0')));
    EXPECT_EQ(refusal(*refused.device, "pa"), kNotReady);
    EXPECT_EQ(refused.host->count(HostCall::SendSP), 0u);
}
