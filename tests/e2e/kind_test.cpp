// devhost knows device kinds by a table, not the meter: the meter's row gives
// its defaults, and a kind without a row runs with the options given.

#include <map>
#include <regex>
#include <string>
#include <utility>

#include "kinds/all_kinds.h"
#include "tests/e2e/e2e.h"
#include "tests/support/bytes.h"
#include "tests/support/scratch_dir.h"
#include "tools/common/shown_text.h"

namespace {

// Thermometer frames: the data id bytes, then a little-endian float.
std::string thermometerFrames(const std::vector<float>& celsius)
{
    std::string bytes;
    for (const float c : celsius) {
        char frame[8] = {};
        std::memcpy(frame + 4, &c, sizeof c);
        bytes.append(frame, sizeof frame);
    }
    return bytes;
}

std::vector<std::string> thermometer(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"--plugin", P7_FIXTURE_OTHER_KIND};
    all.insert(all.end(), args.begin(), args.end());
    return tool(P7_DEVHOST, all);
}

}  // namespace

TEST(DeviceKinds, UnknownKindRunsWithExplicitFrameSizeAndDataId)
{
    const std::string input = thermometerFrames({21.5f, 22.25f, -3.0f});
    ScratchDir dir;
    const Outcome o =
        run(thermometer({"--frame-size", "8", "--data-id", "77", "--query", "celsius,pa", "--cache",
                         dir / "record", "--history", dir / "history"}),
            input);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("desk_thermometer device, data id 77, reading 8-byte frames"),
              std::string::npos)
        << o.err;
    const auto got = rounds(o.out);
    ASSERT_EQ(got.size(), 3u);
    const float expected[] = {21.5f, 22.25f, -3.0f};
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(got[n]["dataId"].asInt(), 77);
        EXPECT_EQ(got[n]["length"].asInt(), 15);
        EXPECT_EQ(static_cast<float>(valueOf(got[n], "celsius")), expected[n]);
        EXPECT_EQ(got[n]["values"][1]["error"].asString(), "no such variable");
    }
    EXPECT_EQ(fileBytes(dir / "history").size(), 3u * 15u);
    EXPECT_EQ(fileBytes(dir / "record").size(), 15u);
}

// A row is found by the whole type string: a kind whose name only starts
// with the meter's gets none.
TEST(DeviceKinds, UnknownKindWithoutItsNumbersIsAUsageError)
{
    const std::string input = thermometerFrames({20.0f});
    for (const auto& [plugin, type] : {std::pair{P7_FIXTURE_OTHER_KIND, "desk_thermometer"},
                                       std::pair{P7_FIXTURE_METER_V2, "power_7kq_v2"}})
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {}, {"--frame-size", "8"}, {"--data-id", "77"}}) {
            std::vector<std::string> all = {"--plugin", plugin};
            all.insert(all.end(), args.begin(), args.end());
            const Outcome o = run(tool(P7_DEVHOST, all), input);
            EXPECT_EQ(o.status, 2) << o.err;
            EXPECT_EQ(o.out, "");
            EXPECT_NE(o.err.find(std::string("devhost does not know device kind '") + type +
                                 "': give --frame-size and --data-id"),
                      std::string::npos)
                << o.err;
        }
    const Outcome all =
        run(thermometer({"--frame-size", "8", "--data-id", "77", "--query", "all"}), input);
    EXPECT_EQ(all.status, 2);
    EXPECT_NE(all.err.find("--query all: devhost does not know the names"), std::string::npos)
        << all.err;
}

// The meter's row: its frame size, data id and names, without an option.
TEST(DeviceKinds, MeterDefaultsComeFromItsRow)
{
    const auto frames = simFrames(1);
    const Outcome o = run(devhost({"--query", "all"}), joined(frames));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("power_7kq device, data id " + std::to_string(power_7kq::kDataId) +
                         ", reading " + std::to_string(power_7kq::kFrameBytes) + "-byte frames"),
              std::string::npos)
        << o.err;
    const auto got = rounds(o.out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["dataId"].asUInt(), power_7kq::kDataId);
    expectValuesOf(got[0], frames[0]);
}

// Every kind of P7_PLUGINS runs from its own row (frame size, data id,
// names), without an option, on meter-sim's frames of the kind: each field
// is what the kind's own decoding makes of the frame, and the table scales
// its own fields by the kind's `ct` setting.
TEST(DeviceKinds, EveryKindRunsFromItsOwnRow)
{
    ASSERT_GT(p7::kPluginKindCount, 1u);
    ScratchDir dir;
    writeFile(dir / "config.json", R"({"appSetting": {"ct": "2"}})");
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const p7::DeviceKindInfo& kind = *p7::kPluginKinds[k];
        SCOPED_TRACE(kind.type);
        const bool hasCt =
            std::any_of(kind.settings, kind.settings + kind.settingCount,
                        [](const p7::Setting& s) { return s.key == std::string("ct"); });
        const auto frames = simFrames(2, {}, kind);
        ASSERT_EQ(frames.size(), 2u);
        const Outcome o = run(tool(P7_DEVHOST, {"--plugin", p7::pluginUnderTest(kind.type),
                                                "--config", dir / "config.json", "--query", "all"}),
                              joined(frames));
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(
            o.err.find(std::string(kind.type) + " device, data id " + std::to_string(kind.dataId) +
                       ", reading " + std::to_string(kind.frameBytes) + "-byte frames"),
            std::string::npos)
            << o.err;
        const auto got = rounds(o.out);
        ASSERT_EQ(got.size(), 2u);
        for (std::size_t r = 0; r < 2; ++r) {
            EXPECT_EQ(got[r]["dataId"].asUInt(), kind.dataId);
            EXPECT_EQ(got[r]["length"].asUInt(), kind.recordBytes);
            ASSERT_EQ(got[r]["values"].size(), kind.fieldCount);
            Bytes record(kind.recordBytes, 0);
            kind.decode(record.data(), frames[r].data());
            for (std::size_t n = 0; n < kind.fieldCount; ++n) {
                const p7::Field& field = kind.fields[n];
                SCOPED_TRACE(field.name);
                EXPECT_EQ(got[r]["values"][static_cast<int>(n)]["name"].asString(), field.name);
                const float raw = p7::floatAt(record.data(), field.offset);
                EXPECT_EQ(static_cast<float>(valueOf(got[r], field.name)),
                          field.scaled && hasCt ? raw * 2.0f : raw);
            }
        }
    }
}

// The description the scripts read (kind-info's kinds.json), held to the
// tests' own list of the meter's facts, and naming every kind of the build.
TEST(DeviceKinds, DescriptionForScriptsStatesTheMetersFacts)
{
    const Outcome o = run(tool(P7_KIND_INFO, {}), "");
    ASSERT_EQ(o.status, 0) << o.err;
    const Json::Value all = p7::parseJson(o.out);
    ASSERT_EQ(all["kinds"].size(), p7::kPluginKindCount);
    const Json::Value& meter = all["kinds"][0];
    EXPECT_EQ(meter["type"].asString(), "power_7kq");
    EXPECT_EQ(meter["dataId"].asInt(), kExpectedDataId);
    EXPECT_EQ(meter["frameBytes"].asUInt(), kExpectedFrameBytes);
    EXPECT_EQ(meter["recordBytes"].asUInt(), kExpectedRecordBytes);
    EXPECT_EQ(meter["stampOffset"].asUInt(), kExpectedFrameBytes);
    EXPECT_TRUE(meter["frameIsRecord"].asBool());
    ASSERT_EQ(meter["fields"].size(), std::size(kExpectedFields));
    for (Json::ArrayIndex i = 0; i < meter["fields"].size(); ++i) {
        const Json::Value& field = meter["fields"][i];
        SCOPED_TRACE(kExpectedFields[i].name);
        EXPECT_EQ(field["name"].asString(), kExpectedFields[i].name);
        EXPECT_EQ(field["offset"].asUInt(), kExpectedFields[i].offset);
        EXPECT_EQ(field["scaled"].asBool(), kExpectedFields[i].scaled);
    }
    // The keys docs/record.md documents, with their defaults; a kind may add more.
    std::map<std::string, double> settings;
    for (const auto& setting : meter["settings"])
        settings[setting["key"].asString()] = setting["default"].asDouble();
    for (const auto& [key, byDefault] :
         {std::pair<const char*, double>{"diff_v", 20}, {"diff_i", 20}, {"ct", 1}}) {
        ASSERT_EQ(settings.count(key), 1u) << key;
        EXPECT_EQ(settings[key], byDefault) << key;
    }
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"voltage (V)", "uaRms ubRms ucRms"},
        {"current (A)", "iaRms ibRms icRms"},
        {"active power (W)", "pa pb pc"}};
    ASSERT_EQ(meter["shown"].size(), shown.size());
    for (Json::ArrayIndex i = 0; i < shown.size(); ++i) {
        const Json::Value& group = meter["shown"][i];
        EXPECT_EQ(group["label"].asString(), shown[i].first);
        std::string names;
        for (const Json::Value& name : group["fields"])
            names += (names.empty() ? "" : " ") + name.asString();
        EXPECT_EQ(names, shown[i].second);
    }
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const Json::Value& row = all["kinds"][static_cast<Json::ArrayIndex>(k)];
        EXPECT_EQ(row["type"].asString(), p7::kPluginKinds[k]->type);
        EXPECT_EQ(row["frameIsRecord"].asBool(), p7::kPluginKinds[k]->frameIsRecord);
        EXPECT_EQ(row["shipped"].asBool(), p7::kPluginShipped[k]) << row["type"].asString();
    }
}

// The start names the build that runs: the release of every plug-in of the
// build and its build id; a library without the release note says so.
TEST(DeviceKinds, StartSaysWhichBuildRuns)
{
    const std::regex buildId(", build id [0-9a-f]{40}\n");
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const std::string plugin = p7::pluginUnderTest(p7::kPluginKinds[k]->type);
        const Outcome o = run(tool(P7_DEVHOST, {"--plugin", plugin}));
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("devhost: loaded " + plugin + " " P7_RELEASE ", build id "),
                  std::string::npos)
            << o.err;
        EXPECT_TRUE(std::regex_search(o.err, buildId)) << o.err;
    }
    const Outcome o = run(thermometer({"--frame-size", "8", "--data-id", "77"}));
    EXPECT_NE(o.err.find(" (no release note), build id "), std::string::npos) << o.err;
}

// The release is the file's text: a newline or an escape byte in it is
// written escaped, and the start stays one line.
TEST(DeviceKinds, StartWritesAReleaseEscaped)
{
    const std::string release = P7_RELEASE;
    ASSERT_GE(release.size(), 3u);
    std::string bytes = fileBytes(p7::pluginUnderTest(power_7kq::kType));
    const std::string note = std::string("power_7kq\0\0\0", 12) + release + '\0';
    const std::size_t at = bytes.find(note);
    ASSERT_NE(at, std::string::npos) << "no release note";
    bytes.replace(at + 12, 3, release.substr(0, 1) + "\n\x1b");
    p7::ScratchDir dir;
    writeFile(dir / "plugin.so", bytes);
    const Outcome o = run(tool(P7_DEVHOST, {"--plugin", dir / "plugin.so"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("devhost: loaded " + (dir / "plugin.so") + " " + release.substr(0, 1) +
                         "\\n\\x1b" + release.substr(3) + ", build id "),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
}

// What is not text is escaped by the rule unit-check's lines follow (Python's
// repr of a character that is not printable); UTF-8 stays as it is.
TEST(ShownText, EscapesControlsAndWhatIsNotUtf8)
{
    const std::pair<std::string, std::string> cases[] = {
        {"1.0.0 \\ ok", "1.0.0 \\ ok"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {std::string("\0\x1b\x7f", 3), "\\x00\\x1b\\x7f"},
        {"\xc2\x85 \xc2\xa9", "\\x85 \xc2\xa9"},                             // C1 control; ©
        {"\xe4\xb8\xad \xf0\x9f\x98\x80", "\xe4\xb8\xad \xf0\x9f\x98\x80"},  // 中 😀
        {"\xff\xc0\xaf", "\\xff\\xc0\\xaf"},  // no UTF-8; an overlong '/'
        {"\xe4\xb8", "\\xe4\\xb8"},           // cut short
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(p7::shownText(text), shown) << text;
}
