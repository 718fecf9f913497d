// UniDataDevice::InitSetting: b_mode, the alarm mappings of thresholdSetting
// in mode 3, the lines it writes, and the hand-over to the host's InitSetting.

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include "tests/support/cout_capture.h"
#include "tests/support/meter_base.h"
#include "tests/support/parse_json.h"
#include "tests/support/recording_controller.h"

using namespace p7;

namespace {

using StringMap = std::map<std::string, std::string>;

// Turns a value into one line of text, so that two configurations can be compared as strings.
// jsoncpp keeps an object's members sorted by name, so the order in which a test writes them does
// not affect the comparison.
std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// A bare member without the outer braces, so a case can put it after "appSetting" or wrap it
// alone. ID is a number and SignalNumber is text, which lets one mapping show that both end up as
// text in "A17;5;2;".
const char* const kFullThresholds =
    R"("thresholdSetting": {"ua": {"SignalName": "Phase A voltage", "NMAlarmID": "A17",
                                   "ID": 5, "SignalNumber": "2"}})";

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { attach(device, controller, 5151); }

    // InitSetting with `config`; its standard output goes to `lines`.
    bool init(const Json::Value& config)
    {
        // Each call replaces `lines`, so after two calls a test sees the second call's output
        // alone. If InitSetting throws, `lines` is not assigned; the error cases call the device
        // directly instead.
        CoutCapture capture;
        const bool result = device.InitSetting(config);
        lines = capture.finish();
        return result;
    }
    bool init(const std::string& text) { return init(parseJson(text)); }
    // Without this overload a string literal would convert equally well to std::string and to
    // Json::Value, and the call would be ambiguous. The literal is parsed here, not taken as a
    // JSON string.
    bool init(const char* text) { return init(parseJson(text)); }

    void expectNoMapChanged()
    {
        EXPECT_TRUE(device.alarmIds.empty());
        EXPECT_TRUE(device.signalNames.empty());
        EXPECT_TRUE(device.alarmLevels.empty());
        EXPECT_TRUE(device.alarmThresholds.empty());
    }

    // The host's InitSetting saw exactly `config`, once per call so far.
    void expectHandedOver(const Json::Value& config, std::size_t calls = 1)
    {
        // The assertion leaves this helper when the count is wrong, so back() is not reached on an
        // empty list. back() is the last call recorded, so InitSetting must also be the last thing
        // asked of the host.
        ASSERT_EQ(controller->count(HostCall::InitSetting), calls);
        EXPECT_EQ(controller->calls.back().config, compact(config));
    }

    std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
    MeterBase device;
    std::string lines;
};

struct ModeCase {
    const char* name;
    std::string config;
    // 1 where the configuration gives no mode to read: b_mode_ then stays as it was in the new
    // device.
    int mode;
    std::string lines;
    bool hostResult;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface, not TestWithParam, because SettingsTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class ModeTest : public SettingsTest, public ::testing::WithParamInterface<ModeCase> {};

}  // namespace

TEST_P(ModeTest, ReadsTheModeAndReturnsTheHostsResult)
{
    const ModeCase& c = GetParam();
    const Json::Value config = parseJson(c.config);
    controller->initSettingResult = c.hostResult;

    EXPECT_EQ(init(config), c.hostResult);

    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(device.b_mode_, c.mode);
    EXPECT_EQ(device.data.dataId, 5151u);
    expectNoMapChanged();
    expectHandedOver(config);
}

// "here 1" appears in mode 3 alone; "here 2" also needs a thresholdSetting that is not null, so
// text and an empty array print it but store nothing. A mode given as text is read like atoi: "
// -12x" gives -12 and "abc" gives 0. The value true also gives 0, not 1. Without a b_mode, or with
// a null one, the mode stays 1, no InitSetting line is printed and the thresholds have no effect.
INSTANTIATE_TEST_SUITE_P(
    Settings, ModeTest,
    ::testing::Values(
        ModeCase{"ThreeAsText", R"({"appSetting": {"b_mode": "3"}})", 3,
                 "InitSetting 5151 b_mode_:3\nhere 1\n", true},
        ModeCase{"ThreeAsNumberHostRefuses", R"({"appSetting": {"b_mode": 3}})", 3,
                 "InitSetting 5151 b_mode_:3\nhere 1\n", false},
        ModeCase{"TwoIgnoresThresholds",
                 std::string(R"({"appSetting": {"b_mode": 2}, )") + kFullThresholds + "}", 2,
                 "InitSetting 5151 b_mode_:2\n", true},
        ModeCase{"FourIgnoresThresholds",
                 std::string(R"({"appSetting": {"b_mode": 4}, )") + kFullThresholds + "}", 4,
                 "InitSetting 5151 b_mode_:4\n", true},
        ModeCase{"AbsentIgnoresThresholds", std::string("{") + kFullThresholds + "}", 1, "", true},
        ModeCase{"AppSettingNotAnObject",
                 std::string(R"({"appSetting": "3", )") + kFullThresholds + "}", 1, "", true},
        ModeCase{"ModeNull", R"({"appSetting": {"b_mode": null}})", 1, "", true},
        ModeCase{"NullConfigHostRefuses", "null", 1, "", false},
        ModeCase{"TextNotANumber", R"({"appSetting": {"b_mode": "abc"}})", 0,
                 "InitSetting 5151 b_mode_:0\n", true},
        ModeCase{"TextWithLeadingNumber", R"({"appSetting": {"b_mode": " -12x"}})", -12,
                 "InitSetting 5151 b_mode_:-12\n", true},
        ModeCase{"Boolean", R"({"appSetting": {"b_mode": true}})", 0,
                 "InitSetting 5151 b_mode_:0\n", true},
        ModeCase{"ThreeWithNullThresholds",
                 R"({"appSetting": {"b_mode": 3}, "thresholdSetting": null})", 3,
                 "InitSetting 5151 b_mode_:3\nhere 1\n", true},
        ModeCase{"ThreeWithTextThresholds",
                 R"({"appSetting": {"b_mode": 3}, "thresholdSetting": "ua"})", 3,
                 "InitSetting 5151 b_mode_:3\nhere 1\nhere 2\n", true},
        ModeCase{"ThreeWithEmptyArrayThresholds",
                 R"({"appSetting": {"b_mode": 3}, "thresholdSetting": []})", 3,
                 "InitSetting 5151 b_mode_:3\nhere 1\nhere 2\n", true}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return param.param.name; });

TEST_F(SettingsTest, FullMappingFillsTheMapsAndTheHostsEntries)
{
    const Json::Value config =
        parseJson(std::string(R"({"appSetting": {"b_mode": 3}, )") + kFullThresholds + "}");
    EXPECT_TRUE(init(config));
    EXPECT_EQ(lines,
              "InitSetting 5151 b_mode_:3\nhere 1\nhere 2\nhere ua\n"
              "mobile:ua:A17;5;2; level:0 value:0\n");
    EXPECT_EQ(device.signalNames, (StringMap{{"ua", "Phase A voltage"}}));
    // The three parts are joined in the order NMAlarmID, ID, SignalNumber, each followed by a
    // semicolon: "A17", 5 and "2" give "A17;5;2;".
    EXPECT_EQ(device.alarmIds, (StringMap{{"ua", "A17;5;2;"}}));
    // The configuration gives no level or threshold, yet both maps must gain a zero entry for
    // "ua", the values the "mobile:" line shows.
    EXPECT_EQ(device.alarmLevels, (std::map<std::string, int>{{"ua", 0}}));
    EXPECT_EQ(device.alarmThresholds, (std::map<std::string, float>{{"ua", 0.0f}}));
    expectHandedOver(config);
}

TEST_F(SettingsTest, MissingPartsAreReportedAndLeftEmpty)
{
    EXPECT_TRUE(init(R"({"appSetting": {"b_mode": 3}, "thresholdSetting": {"ib": {"ID": 9}}})"));
    // A missing part keeps its semicolon, so with ID alone the text is ";9;;" and the other parts
    // stay in place. A missing SignalName gets no line and no entry.
    EXPECT_EQ(lines,
              "InitSetting 5151 b_mode_:3\nhere 1\nhere 2\nhere ib\n"
              "5151 NMAlarmID is missing\n5151 SignalNumber is missing\n"
              "mobile:ib:;9;; level:0 value:0\n");
    EXPECT_TRUE(device.signalNames.empty());
    EXPECT_EQ(device.alarmIds, (StringMap{{"ib", ";9;;"}}));
}

TEST_F(SettingsTest, SkipsMembersThatAreNotObjectsAndPrintsTheHostsEntries)
{
    device.alarmLevels = {{"ub", 2}, {"uc", -1}};
    device.alarmThresholds = {{"ub", 0.1f}, {"uc", 1234567.0f}};
    EXPECT_TRUE(init(R"({"appSetting": {"b_mode": "3"}, "thresholdSetting": {
        "a": "text", "b": 4, "c": null,
        "ub": {"NMAlarmID": "x", "ID": "y", "SignalNumber": true, "SignalName": 7},
        "uc": {"NMAlarmID": 1.5, "ID": "", "SignalNumber": -3, "SignalName": null}}})"));
    // A member that is not an object prints its "here" line and nothing more. An empty text for ID
    // counts as present: "uc" gives "1.5;;-3;" with no "ID is missing" line. The stream's default
    // six significant digits turn 1234567 into 1.23457e+06.
    EXPECT_EQ(lines,
              "InitSetting 5151 b_mode_:3\nhere 1\nhere 2\nhere a\nhere b\nhere c\nhere ub\n"
              "mobile:ub:x;y;true; level:2 value:0.1\n"
              "here uc\nmobile:uc:1.5;;-3; level:-1 value:1.23457e+06\n");
    EXPECT_EQ(device.signalNames, (StringMap{{"ub", "7"}}));
    EXPECT_EQ(device.alarmIds, (StringMap{{"ub", "x;y;true;"}, {"uc", "1.5;;-3;"}}));
    EXPECT_EQ(device.alarmLevels.size(), 2u);  // no entry for the skipped members
    EXPECT_EQ(device.alarmThresholds.size(), 2u);
}

TEST_F(SettingsTest, LaterCallsKeepTheModeAndTheEntries)
{
    ASSERT_TRUE(init(std::string(R"({"appSetting": {"b_mode": 3}, )") + kFullThresholds + "}"));

    const Json::Value second = parseJson("{}");
    EXPECT_TRUE(init(second));
    // With no appSetting the mode line is not printed, but the mode 3 kept from the first call
    // still leads to "here 1".
    EXPECT_EQ(lines, "here 1\n");
    EXPECT_EQ(device.b_mode_, 3);
    EXPECT_EQ(device.signalNames, (StringMap{{"ua", "Phase A voltage"}}));
    EXPECT_EQ(device.alarmIds, (StringMap{{"ua", "A17;5;2;"}}));
    expectHandedOver(second, 2);

    // A new mapping replaces its own entries only.
    EXPECT_TRUE(init(R"({"thresholdSetting": {"ub": {"ID": 1}, "ua": {"SignalName": "Ua"}}})"));
    // Members are handled in name order, so "ua" comes before "ub" although the text lists "ub"
    // first. The new "ua" has no alarm parts, so its old "A17;5;2;" becomes ";;;" and is not
    // merged.
    EXPECT_EQ(lines,
              "here 1\nhere 2\nhere ua\n5151 NMAlarmID is missing\n5151 ID is missing\n"
              "5151 SignalNumber is missing\nmobile:ua:;;; level:0 value:0\n"
              "here ub\n5151 NMAlarmID is missing\n5151 SignalNumber is missing\n"
              "mobile:ub:;1;; level:0 value:0\n");
    EXPECT_EQ(device.signalNames, (StringMap{{"ua", "Ua"}}));
    EXPECT_EQ(device.alarmIds, (StringMap{{"ua", ";;;"}, {"ub", ";1;;"}}));
}

TEST_F(SettingsTest, CopiesTheDataIdIntoTheRecordOnEveryCall)
{
    device.dataId = -2;  // printed unsigned
    EXPECT_TRUE(init(R"({"appSetting": {"b_mode": 3}, "thresholdSetting": {"u": {}}})"));
    // The value of -2 as a 32-bit unsigned number: 2^32 - 2 = 4294967294.
    EXPECT_EQ(device.data.dataId, 4294967294u);
    EXPECT_EQ(lines,
              "InitSetting 4294967294 b_mode_:3\nhere 1\nhere 2\nhere u\n"
              "4294967294 NMAlarmID is missing\n4294967294 ID is missing\n"
              "4294967294 SignalNumber is missing\nmobile:u:;;; level:0 value:0\n");
    device.dataId = 77;
    EXPECT_TRUE(init("{}"));
    EXPECT_EQ(device.data.dataId, 77u);
}

namespace {

struct ErrorCase {
    const char* name;
    std::string config;
    StringMap alarmIdsLeft;  // what was stored before the error
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class JsonErrorTest : public SettingsTest, public ::testing::WithParamInterface<ErrorCase> {};

}  // namespace

TEST_P(JsonErrorTest, PassesToTheCallerBeforeTheHostIsCalled)
{
    const ErrorCase& c = GetParam();
    const Json::Value config = parseJson(c.config);
    bool threw = false;
    {
        // The inner block ends the capture before the checks, so their failure messages are not
        // swallowed by it.
        CoutCapture quiet;
        try {
            device.InitSetting(config);
        } catch (const Json::LogicError&) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(controller->count(HostCall::InitSetting), 0u);
    EXPECT_EQ(device.alarmIds, c.alarmIdsLeft);
}

// Null and empty values mark the border with the mode cases: a null configuration passes but "[]"
// as configuration throws, and an empty thresholdSetting array passes but a filled one throws.
// Nothing is rolled back: in LaterPartObject "a" is stored as ";1;;" before the object in "b"
// throws, so it stays. In SignalNameArray the throw comes before "ua" gets its alarm entry.
INSTANTIATE_TEST_SUITE_P(
    Settings, JsonErrorTest,
    ::testing::Values(
        ErrorCase{"ConfigArray", R"([{"appSetting": {"b_mode": 3}}])", {}},
        ErrorCase{"ConfigEmptyArray", "[]", {}}, ErrorCase{"ConfigText", R"("appSetting")", {}},
        ErrorCase{"ConfigNumber", "3", {}},
        ErrorCase{"ModeArray", R"({"appSetting": {"b_mode": [3]}})", {}},
        ErrorCase{"ModeObject", R"({"appSetting": {"b_mode": {"v": 3}}})", {}},
        ErrorCase{"ThresholdsNonEmptyArray",
                  R"({"appSetting": {"b_mode": 3}, "thresholdSetting": [{"ID": 1}]})",
                  {}},
        ErrorCase{
            "SignalNameArray",
            R"({"appSetting": {"b_mode": 3}, "thresholdSetting": {"ua": {"SignalName": []}}})",
            {}},
        ErrorCase{"LaterPartObject",
                  R"({"appSetting": {"b_mode": 3},
                      "thresholdSetting": {"a": {"ID": 1}, "b": {"SignalNumber": {}}}})",
                  {{"a", ";1;;"}}}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return param.param.name; });
