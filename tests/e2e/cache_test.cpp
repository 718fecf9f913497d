// The cache and the history across kills: devhost is killed with SIGKILL at
// random moments while frames stream in, and every restart must find a
// whole record to restore.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/e2e.h"
#include "tests/support/temp_path.h"

namespace {

class CacheFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache_ = p7::tempPath("cache_record");
        history_ = p7::tempPath("cache_history");
        TearDown();
    }
    void TearDown() override
    {
        for (const auto& p : {cache_, cache_ + ".tmp", history_})
            std::remove(p.c_str());
    }
    static std::string bytesOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    std::string cache_, history_;
};

}  // namespace

TEST_F(CacheFiles, SurvivesSigkillAtRandomMomentsAndRestoresWhole)
{
    std::mt19937 random(20240611);  // fixed: a failure can be replayed
    const int iterations = emulated() ? 5 : 12;
    // Past startup (slow under emulation or sanitizers) into the stream of rounds.
    std::uniform_int_distribution<int> delayMs(emulated() ? 1500 : 80, emulated() ? 4000 : 400);
    int restored = 0;
    for (int i = 0; i < iterations; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        int link[2];
        ASSERT_EQ(::pipe2(link, O_CLOEXEC), 0);
        Child sim = spawn(meterSim({"--count", "0", "--interval-ms", "0", "--seed",
                                    std::to_string(i + 1)}),
                          Child::fds(-1, link[1], STDERR_FILENO));
        ::close(sim.in);
        ::close(link[1]);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        Child host = spawn(devhost({"--cache", cache_, "--history", history_}),
                           Child::fds(link[0], devnull, devnull));
        ::close(link[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ::kill(host.pid, SIGKILL);
        EXPECT_EQ(waitFor(host.pid), 128 + SIGKILL);
        ::kill(sim.pid, SIGKILL);
        waitFor(sim.pid);
        ::close(devnull);

        EXPECT_EQ(bytesOf(history_).size() % sizeof(Power7kq_Data_t), 0u)
            << "a history record is whole or absent";
        if (!exists(cache_))
            continue;  // killed before its first round
        const std::string cached = bytesOf(cache_);
        ASSERT_EQ(cached.size(), sizeof(Power7kq_Data_t));

        const Outcome restart = run(devhost({"--cache", cache_, "--frames", "/dev/null",
                                             "--query", "all"}));
        ASSERT_EQ(restart.status, 0) << restart.err;
        const auto got = rounds(restart.out);
        ASSERT_EQ(got.size(), 1u) << restart.err;
        EXPECT_EQ(got[0]["source"].asString(), "cache");
        expectValuesOf(got[0], Bytes(cached.begin(), cached.end()));
        ++restored;
    }
    EXPECT_GT(restored, iterations / 2) << "too few kills landed after a round to prove much";
}

// A cache of the wrong size is refused by the device; devhost says so, runs
// on, and its next round replaces the cache with a whole record.
TEST_F(CacheFiles, RefusedCacheIsReportedAndReplaced)
{
    std::ofstream(cache_, std::ios::binary) << "not a record";
    const auto frames = simFrames(2);
    std::string input;
    for (const auto& f : frames)
        input.append(f.begin(), f.end());
    const Outcome o = run(devhost({"--cache", cache_, "--query", "uaRms"}), input);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("refused the cache " + cache_ + " (12 bytes)"), std::string::npos)
        << o.err;
    const auto got = rounds(o.out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0]["changed"].asBool()) << "nothing restored: the first frame is a change";
    const std::string cached = bytesOf(cache_);
    ASSERT_EQ(cached.size(), sizeof(Power7kq_Data_t));
    EXPECT_EQ(fieldOf(Bytes(cached.begin(), cached.end()), "uaRms"),
              fieldOf(frames[1], "uaRms"));
}
