// Every bad input ends devhost with one clear line on standard error, nothing
// on standard output and the exit status of its kind.

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "tests/e2e/e2e.h"
#include "tests/support/temp_path.h"

namespace {

struct BadInput {
    const char* name;
    std::vector<std::string> args;  // after --plugin, which the first word may replace
    std::string config;             // written to a file passed as --config, if not empty
    int status;
    const char* message;
};

std::string writeConfig(const std::string& text, const char* name)
{
    const std::string path = p7::tempPath(std::string("bad_") + name + ".json");
    std::ofstream(path) << text;
    return path;
}

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class DevhostRefuses : public ::testing::TestWithParam<BadInput> {};

}  // namespace

TEST_P(DevhostRefuses, WithOneLineAndItsStatus)
{
    const BadInput& c = GetParam();
    std::vector<std::string> args = c.args;
    std::string configPath;
    if (!c.config.empty()) {
        configPath = writeConfig(c.config, c.name);
        args.insert(args.end(), {"--config", configPath});
    }
    std::vector<std::string> argv = args.size() > 1 && args[0] == "--plugin"
                                        ? tool(P7_DEVHOST, args)
                                        : devhost(args);
    const Outcome o = run(argv);
    if (!configPath.empty())
        std::remove(configPath.c_str());
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.out, "");
    const auto errLines = lines(o.err);
    ASSERT_EQ(errLines.size(), 1u) << o.err;
    EXPECT_EQ(errLines[0].rfind("devhost: error: ", 0), 0u) << errLines[0];
    EXPECT_NE(errLines[0].find(c.message), std::string::npos) << errLines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevhostRefuses,
    ::testing::Values(
        BadInput{"MissingPlugin", {"--plugin", "/nonexistent/power_7kq.so"}, "", 3,
                 "cannot load plug-in /nonexistent/power_7kq.so"},
        BadInput{"NotALibrary", {"--plugin", P7_SOURCE_DIR "/examples/meter.json"}, "", 3,
                 "cannot load plug-in"},
        BadInput{"NoEntryPoint", {"--plugin", P7_FIXTURE_NO_ENTRY}, "", 3, "has no get_providers"},
        BadInput{"EmptyProviderList", {"--plugin", P7_FIXTURE_EMPTY}, "", 3,
                 "returned no providers"},
        BadInput{"OtherProviderKind", {"--plugin", P7_FIXTURE_OTHER}, "", 3,
                 "has no serial-port device provider"},
        BadInput{"UnreadableConfig", {"--config", "/nonexistent/meter.json"}, "", 4,
                 "configuration: cannot open /nonexistent/meter.json"},
        BadInput{"InvalidJson", {}, "{\n  \"appSetting\": {\"ct\": 1 \"diff_v\": 2}\n}", 4, "Line 2, Column"},
        BadInput{"TrailingText", {}, "{} {}", 4, "Line 1, Column 4"},
        BadInput{"SettingTheDeviceThrowsOn", {}, R"({"appSetting": {"ct": [1]}})", 4,
                 "the plug-in refused the configuration"},
        BadInput{"ConfigNotAnObject", {}, "[1, 2]", 4, "the plug-in refused the configuration"},
        BadInput{"SerialMissing", {"--serial", "/nonexistent/ttyS9"}, "", 5,
                 "cannot open serial device /nonexistent/ttyS9"},
        BadInput{"SerialNotATerminal", {"--serial", "/dev/null"}, "", 5,
                 "/dev/null is not a serial device"},
        BadInput{"UnsupportedBaud", {"--serial", "/dev/null", "--baud", "1234"}, "", 2,
                 "unsupported --baud 1234"},
        BadInput{"FramesMissing", {"--frames", "/nonexistent/frames"}, "", 5,
                 "cannot open frames /nonexistent/frames"},
        BadInput{"UnknownOption", {"--bogus"}, "", 2, "not expected: --bogus"},
        BadInput{"BadNumber", {"--count", "many"}, "", 2, "--count"},
        BadInput{"FramesAndSerial", {"--frames", "-", "--serial", "/dev/null"}, "", 2,
                 "--frames excludes --serial"},
        BadInput{"NoPlugin", {"--plugin", ""}, "", 2, "--plugin is required"}),
    [](const ::testing::TestParamInfo<BadInput>& c) { return std::string(c.param.name); });

// --help lists every option devhost takes, so the text cannot fall behind.
TEST(DevhostHelp, NamesEveryOption)
{
    const Outcome o = run(tool(P7_DEVHOST, {"--help"}));
    EXPECT_EQ(o.status, 0);
    for (const char* option : {"--plugin", "--config", "--frames", "--serial", "--baud", "--gap-ms",
                               "--frame-size", "--query", "--cache", "--history", "--count",
                               "--data-id", "--help", "Exit status"})
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
}
