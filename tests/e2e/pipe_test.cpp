// meter-sim piped into devhost: two real processes and a pipe, as on a desk.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <unistd.h>

#include "tests/e2e/e2e.h"

namespace {

struct Pipeline {
    Child sim, host;
};

// meter-sim's standard output feeds devhost's standard input.
Pipeline pipeline(const std::vector<std::string>& simArgs, const std::vector<std::string>& hostArgs)
{
    int link[2];
    EXPECT_EQ(::pipe2(link, O_CLOEXEC), 0);
    Pipeline p;
    p.sim = spawn(meterSim(simArgs), Child::fds(-1, link[1], STDERR_FILENO));
    ::close(p.sim.in);
    ::close(link[1]);
    Child hostFds;
    hostFds.in = link[0];
    p.host = spawn(devhost(hostArgs), hostFds);
    ::close(link[0]);
    return p;
}

}  // namespace

// Each frame gives one line: in order, values as the meter sent them, the
// data id given to the device, changed only for the first frame and the step,
// and the plug-in's own lines kept out of the JSON.
TEST(MeterSimIntoDevhost, EveryFrameIsOneDecodedRound)
{
    const std::vector<std::string> sim = {"--count", "8", "--interval-ms", "0",
                                          "--seed",  "3", "--step",        "ub:5:25"};
    ScratchDir dir;
    const std::string history = dir / "history";
    Pipeline p = pipeline(sim, {"--query", "all", "--data-id", "77", "--history", history});
    const std::string out = readAll(p.host.out);
    const std::string err = readAll(p.host.err);
    ASSERT_EQ(waitFor(p.host.pid), 0) << err;
    ASSERT_EQ(waitFor(p.sim.pid), 0);

    const auto frames = simFrames(8, {"--seed", "3", "--step", "ub:5:25"});
    const auto got = rounds(out);
    ASSERT_EQ(got.size(), 8u) << out;
    const auto saved = splitRecords(fileBytes(history), sizeof(Power7kq_Data_t));
    ASSERT_EQ(saved.size(), 8u);
    for (std::size_t n = 0; n < got.size(); ++n) {
        SCOPED_TRACE("round " + std::to_string(n + 1));
        EXPECT_EQ(got[n]["seq"].asUInt64(), n + 1);
        EXPECT_EQ(got[n]["source"].asString(), "frame");
        // The record's field holds the id given; the round went out under the kind's.
        EXPECT_EQ(got[n]["dataId"].asUInt(), 77u);
        EXPECT_EQ(got[n]["sentDataId"].asUInt(), power_7kq::kDataId);
        EXPECT_EQ(got[n]["length"].asUInt(), kExpectedRecordBytes);
        EXPECT_EQ(got[n]["changed"].asBool(), n == 0 || n == 4);
        expectValuesOf(got[n], frames[n]);
        // The history holds the record as sent: the frame behind the device's data id.
        std::uint32_t id;
        std::memcpy(&id, saved[n].data(), 4);
        EXPECT_EQ(id, 77u);
        EXPECT_TRUE(std::equal(frames[n].begin() + 4, frames[n].end(), saved[n].begin() + 4));
        EXPECT_TRUE(std::regex_match(got[n]["time"].asString(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    }
    EXPECT_NE(err.find("rvSize is 0"), std::string::npos) << "plug-in lines belong on stderr";
    EXPECT_NE(err.find("frames 8, rounds 8, dropped bursts 0, changed rounds 2, queries refused 0"),
              std::string::npos)
        << err;
}

// The configuration reaches the plug-in: ct scales the currents and powers.
TEST(MeterSimIntoDevhost, ConfigurationIsApplied)
{
    ScratchDir dir;
    const std::string config = dir / "ct.json";
    writeFile(config, R"({"appSetting": {"ct": "10", "diff_v": "0.001"}})");
    Pipeline p = pipeline({"--count", "3", "--interval-ms", "0"},
                          {"--config", config, "--query", "pa,qa,uaRms"});
    const auto got = rounds(readAll(p.host.out));
    readAll(p.host.err);
    ASSERT_EQ(waitFor(p.host.pid), 0);
    waitFor(p.sim.pid);
    const auto frames = simFrames(3);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(static_cast<float>(valueOf(got[n], "pa")), fieldOf(frames[n], "pa") * 10.0f);
        EXPECT_EQ(static_cast<float>(valueOf(got[n], "qa")), fieldOf(frames[n], "qa"));
        EXPECT_TRUE(got[n]["changed"].asBool()) << "diff_v 0.001: every voltage move counts";
    }
}

// An endless meter: --count ends devhost, and SIGTERM ends it between frames
// with whole lines and a summary that matches them.
TEST(MeterSimIntoDevhost, CountAndSignalEndTheRun)
{
    Pipeline counted = pipeline({"--count", "0", "--interval-ms", "0"}, {"--count", "3"});
    EXPECT_EQ(rounds(readAll(counted.host.out)).size(), 3u);
    readAll(counted.host.err);
    EXPECT_EQ(waitFor(counted.host.pid), 0);
    EXPECT_EQ(waitFor(counted.sim.pid), 7) << "meter-sim's reader went away";

    Pipeline p = pipeline({"--count", "0", "--interval-ms", "20"}, {"--query", "freq"});
    std::string buffered, line;
    const auto patience = std::chrono::seconds(emulated() ? 60 : 10);
    for (int n = 0; n < 2; ++n)
        ASSERT_TRUE(readLine(p.host.out, buffered, line, patience));
    ::kill(p.host.pid, SIGTERM);
    const std::string rest = buffered + readAll(p.host.out);
    const std::string err = readAll(p.host.err);
    EXPECT_EQ(waitFor(p.host.pid), 0) << err;
    ::kill(p.sim.pid, SIGKILL);
    waitFor(p.sim.pid);
    const std::size_t total = 2 + rounds(rest).size();
    EXPECT_NE(err.find("rounds " + std::to_string(total) + ","), std::string::npos) << err;
    EXPECT_NE(err.find("stopped by signal"), std::string::npos) << err;
}

// From a file: a trailing part of a frame is counted, never taken for a reading;
// --frame-size takes longer frames whole.
TEST(FramesFromFile, FrameSizeAndTrailingBytes)
{
    const auto frames = simFrames(2);
    std::string bytes;
    for (const auto& f : frames)
        bytes.append(f.begin(), f.end()).append(300 - f.size(), '\x7f');  // 300-byte frames
    bytes.append(100, '\x01');
    ScratchDir dir;
    const std::string path = dir / "frames";
    writeFile(path, bytes);

    const Outcome o = run(devhost({"--frames", path, "--frame-size", "300", "--query", "lineEpt"}));
    EXPECT_EQ(o.status, 0) << o.err;
    const auto got = rounds(o.out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(static_cast<float>(valueOf(got[1], "lineEpt")), fieldOf(frames[1], "lineEpt"));
    EXPECT_NE(o.err.find("frames 2, rounds 2, dropped bursts 1"), std::string::npos) << o.err;
}

// JSON has no literal for a value that is not finite and no room for a name
// that is not UTF-8: values come as strings with their bits, names with
// U+FFFD, and every line stays JSON that any reader takes.
TEST(FramesFromFile, NonFiniteValuesAndNamesThatAreNotUtf8StayJson)
{
    Bytes frame = simFrames(1)[0];
    const auto put = [&frame](const char* name, std::uint32_t bits) {
        std::memcpy(frame.data() + power_7kq::Fields::find(name)->offset, &bits, sizeof bits);
    };
    put("uaRms", 0x7fc01234);  // a NaN with a payload
    put("pa", 0xff800000);     // -infinity
    put("freq", 0x7f800000);   // +infinity
    const Outcome o = run(devhost({"--query", "uaRms,pa,freq,\xff\xfeua\xc3,ubRms"}),
                          std::string(frame.begin(), frame.end()));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find_first_of("\xff\xfe"), std::string::npos) << "raw bytes that are no UTF-8";
    EXPECT_EQ(o.out.find("null"), std::string::npos) << o.out;
    const auto got = rounds(o.out);
    ASSERT_EQ(got.size(), 1u);
    const Json::Value& v = got[0]["values"];
    EXPECT_EQ(v[0]["value"].asString(), "NaN");
    EXPECT_EQ(v[0]["bits"].asString(), "0x7fc01234");
    EXPECT_EQ(v[1]["value"].asString(), "-Infinity");
    EXPECT_EQ(v[1]["bits"].asString(), "0xff800000");
    EXPECT_EQ(v[2]["value"].asString(), "Infinity");
    EXPECT_EQ(v[2]["bits"].asString(), "0x7f800000");
    EXPECT_EQ(v[3]["name"].asString(), "\ufffd\ufffdua\ufffd");
    EXPECT_EQ(v[3]["error"].asString(), "不支持变量");
    EXPECT_FALSE(v[4].isMember("bits"));
    EXPECT_EQ(static_cast<float>(v[4]["value"].asDouble()), fieldOf(frame, "ubRms"));
}
