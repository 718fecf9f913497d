// devhost knows device kinds by a table, not the meter: the meter's row gives
// its defaults, and a kind without a row runs with the options given.

#include "tests/e2e/e2e.h"
#include "tests/power_1ph/kind.h"
#include "tests/power_1ph/power1ph_data.h"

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
    EXPECT_NE(o.err.find("power_7kq device, data id " + std::to_string(power_7kq::kMeterDataId) +
                         ", reading " + std::to_string(power_7kq::kFrameBytes) + "-byte frames"),
              std::string::npos)
        << o.err;
    const auto got = rounds(o.out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["dataId"].asUInt(), power_7kq::kMeterDataId);
    expectValuesOf(got[0], frames[0]);
}

// A second plug-in of P7_PLUGINS: devhost knows it from its own folder's row
// (frame size, data id, names), and its table scales its own fields.
TEST(DeviceKinds, SecondKindRunsFromItsOwnRow)
{
    ScratchDir dir;
    writeFile(dir / "config.json", R"({"appSetting": {"ct": "2"}})");
    std::string input;
    for (const float base : {10.0f, 20.0f}) {
        char frame[power_1ph::kFrameBytes] = {};
        for (std::size_t n = 0; n < power_1ph::kFields.size(); ++n) {
            const float value = base + static_cast<float>(n);
            std::memcpy(frame + power_1ph::kFields[n].offset, &value, sizeof value);
        }
        input.append(frame, sizeof frame);
    }
    const Outcome o = run(tool(P7_DEVHOST, {"--plugin", p7::pluginUnderTest(power_1ph::kType),
                                            "--config", dir / "config.json", "--query", "all"}),
                          input);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("power_1ph device, data id 5152, reading 64-byte frames"),
              std::string::npos)
        << o.err;
    const auto got = rounds(o.out);
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(got[r]["dataId"].asUInt(), 5152u);
        EXPECT_EQ(got[r]["length"].asUInt(), sizeof(power_1ph::Power1ph_Data_t));
        ASSERT_EQ(got[r]["values"].size(), power_1ph::kFields.size());
        for (std::size_t n = 0; n < power_1ph::kFields.size(); ++n) {
            const auto& field = power_1ph::kFields[n];
            SCOPED_TRACE(field.name);
            const float raw = (r == 0 ? 10.0f : 20.0f) + static_cast<float>(n);
            EXPECT_EQ(got[r]["values"][static_cast<int>(n)]["name"].asString(), field.name);
            EXPECT_EQ(static_cast<float>(valueOf(got[r], field.name)),
                      field.scaled ? raw * 2.0f : raw);
        }
    }
}
