// The meter's settings: diff_v, diff_i and ct read from appSetting, every
// other shape of configuration left alone, JSON errors passed on.

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kinds/power_7kq/test_names.h"
#include "kinds/power_7kq/test_plugin.h"
#include "tests/support/cout_capture.h"
#include "tests/support/parse_json.h"

using namespace p7;

TEST(MeterSettings, ReadsTheThreeKeysAsText)
{
    struct Case {
        const char* config;
        float diffV, diffI, ct;
    };
    const Case cases[] = {
        {R"({"appSetting":{"diff_v":"5"}})", 5, 20, 1},
        {R"({"appSetting":{"ct":2}})", 20, 20, 2},
        {R"({"appSetting":{"ct":2.5}})", 20, 20, 2.5f},
        {R"({"appSetting":{"ct":"abc"}})", 20, 20, 0},
        {R"({"appSetting":{"diff_i":true}})", 20, 0, 1},
        {R"({"appSetting":{"diff_i":false}})", 20, 0, 1},
        {R"({"appSetting":{"diff_v":""}})", 0, 20, 1},
        {R"({"appSetting":{"diff_v":"12.5abc"}})", 12.5f, 20, 1},
        {R"({"appSetting":{"diff_v":"-3","diff_i":"0","ct":"0.1"}})", -3, 0, 0.1f},
        {R"({"appSetting":{"ct":null}})", 20, 20, 1},
        {R"({"appSetting":{"CT":"5","diff":"1"}})", 20, 20, 1},
        // Not an object, missing or null: nothing is read.
        {R"({"appSetting":[1,2]})", 20, 20, 1},
        {R"({"appSetting":"ct"})", 20, 20, 1},
        {R"({"appSetting":5})", 20, 20, 1},
        {R"({"appSetting":null})", 20, 20, 1},
        {R"({"other":{"ct":"5"}})", 20, 20, 1},
        {R"({})", 20, 20, 1},
        {R"(null)", 20, 20, 1},
        // The template's own settings are not read by the meter.
        {R"({"appSetting":{"b_mode":"3"},"thresholdSetting":{"x":{"SignalName":"s"}}})", 20, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Meter m;
        const Json::Value config = parseJson(c.config);
        const Json::Value copy = parseJson(c.config);  // what config must still be after

        CoutCapture capture;
        const bool result = m.device->InitSetting(config);
        EXPECT_EQ(capture.finish(), "");

        EXPECT_TRUE(result);
        EXPECT_EQ(m.meter().diff_v, c.diffV);
        EXPECT_EQ(m.meter().diff_i, c.diffI);
        EXPECT_EQ(m.meter().ct, c.ct);
        EXPECT_EQ(config, copy) << "the configuration gained or lost something";
        // Neither the host's nor the template's settings ran.
        EXPECT_EQ(m.host->count(HostCall::InitSetting), 0u);
        EXPECT_EQ(m.meter().b_mode_, 1);
        EXPECT_TRUE(m.meter().signalNames.empty());
        EXPECT_EQ(bitsAt(m.record(), 0), 0u) << "dataId stays 0 until a frame";
    }
}

TEST(MeterSettings, RepeatedCallsChangeOnlyTheKeysPresent)
{
    Meter m;
    ASSERT_TRUE(m.device->InitSetting(parseJson(R"({"appSetting":{"diff_v":"7","ct":"3"}})")));
    ASSERT_TRUE(m.device->InitSetting(parseJson(R"({"appSetting":{"diff_i":"9"}})")));
    EXPECT_EQ(m.meter().diff_v, 7);
    EXPECT_EQ(m.meter().diff_i, 9);
    EXPECT_EQ(m.meter().ct, 3);
}

TEST(MeterSettings, JsonErrorsPassToTheCaller)
{
    struct Case {
        const char* config;
        float diffV, diffI, ct;  // after the failure: keys read before it keep their values
    };
    const Case cases[] = {
        {R"([1,2])", 20, 20, 1},
        {R"("text")", 20, 20, 1},
        {R"(3)", 20, 20, 1},
        {R"({"appSetting":{"diff_v":"7","diff_i":[1],"ct":"3"}})", 7, 20, 1},
        {R"({"appSetting":{"diff_v":"7","diff_i":"8","ct":{"a":1}}})", 7, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Meter m;
        const Json::Value config = parseJson(c.config);
        EXPECT_THROW(m.device->InitSetting(config), Json::LogicError);
        EXPECT_EQ(m.meter().diff_v, c.diffV);
        EXPECT_EQ(m.meter().diff_i, c.diffI);
        EXPECT_EQ(m.meter().ct, c.ct);
    }
}

TEST(MeterSettings, SettingsApplyFromTheNextFrame)
{
    // ct from text "abc" is 0: every finite scaled value is stored as 0.
    Meter m;
    ASSERT_TRUE(m.device->InitSetting(parseJson(R"({"appSetting":{"ct":"abc"}})")));
    Frame frame;
    for (const ExpectedField& field : kExpectedFields)
        frame.set(field.offset, 42.0f);
    m.feed(frame);
    for (const ExpectedField& field : kExpectedFields)
        EXPECT_EQ(floatAt(m.record(), field.offset), field.scaled ? 0.0f : 42.0f) << field.name;

    // A boolean diff_i is 0: every frame is a change, unless the current
    // differences are NaN and no voltage moves by diff_v.
    Meter d;
    ASSERT_TRUE(d.device->InitSetting(parseJson(R"({"appSetting":{"diff_i":true}})")));
    Frame same;
    same.set(phase::ua, 230).set(phase::ia, 5);
    d.feed(same);
    d.feed(same);
    EXPECT_TRUE(d.changedAtLastSend()) << "|5 - 5| >= 0";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Frame nanCurrents;
    nanCurrents.set(phase::ua, 230).set(phase::ia, nan).set(phase::ib, nan).set(phase::ic, nan);
    d.feed(nanCurrents);
    EXPECT_FALSE(d.changedAtLastSend());
}
