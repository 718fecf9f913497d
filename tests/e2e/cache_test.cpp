// The cache: whole records, also in the history beside it, after a kill at
// any moment, one run at a time, and nothing of the user's ever destroyed:
// not a file planted at a temporary's name, a file refused as a cache, a
// link, a FIFO, a directory or a file's mode and owner.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <random>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/e2e.h"
#include "tests/e2e/traced.h"
#include "tools/common/temporary_file.h"

namespace {

constexpr std::size_t kRecord = sizeof(Power7kq_Data_t);

class CacheFiles : public ::testing::Test {
protected:
    // devhost on `input`, with the cache and any further options.
    Outcome runOn(const std::vector<Bytes>& frames, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {"--cache", cache_});
        return run(devhost(args), joined(frames));
    }
    static bool isRegular(const std::string& path)
    {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    Bytes cached() const
    {
        const std::string bytes = fileBytes(cache_);
        return Bytes(bytes.begin(), bytes.end());
    }

    ScratchDir dir_;
    const std::string cache_ = dir_ / "record";
    const std::string history_ = dir_ / "history";
};

// An owner and a group that differ, so that one taken for the other shows.
constexpr uid_t kOwner = 1;
constexpr gid_t kGroup = 2;

// `path` has `mode` and, where `given` (root gave it away), kOwner and kGroup.
void expectModeAndOwner(const std::string& path, mode_t mode, bool given)
{
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (given) {
        EXPECT_EQ(st.st_uid, kOwner);
        EXPECT_EQ(st.st_gid, kGroup);
    }
}

// The test process's umask and working directory for one scope: the
// programs it starts inherit both.
class UmaskAndDirectory {
public:
    UmaskAndDirectory(mode_t mask, const std::string& directory)
        : mask_(::umask(mask)), before_(std::filesystem::current_path())
    {
        std::filesystem::current_path(directory);
    }
    ~UmaskAndDirectory()
    {
        ::umask(mask_);
        std::filesystem::current_path(before_);
    }
    UmaskAndDirectory(const UmaskAndDirectory&) = delete;
    UmaskAndDirectory& operator=(const UmaskAndDirectory&) = delete;

private:
    mode_t mask_;
    std::filesystem::path before_;
};

}  // namespace

// A kill can land anywhere: in a history write, between the history and the
// cache, inside the cache's replacement. Each restart on the same files must
// find whole, valid records and a cache to restore, however the kill landed.
TEST_F(CacheFiles, EveryRestartAfterASigkillFindsWholeRecords)
{
    std::mt19937 random(20240611);  // fixed: a failure can be replayed
    std::uniform_int_distribution<int> roundsBeforeKill(1, 6);
    const int iterations = emulated() ? 5 : 12;
    for (int i = 0; i < iterations; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        int link[2];
        ASSERT_EQ(::pipe2(link, O_CLOEXEC), 0);
        Child sim =
            spawn(meterSim({"--count", "0", "--interval-ms", "0", "--seed", std::to_string(i + 1)}),
                  Child::fds(-1, link[1], STDERR_FILENO));
        ::close(sim.in);
        ::close(link[1]);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        Child host = spawn(devhost({"--cache", cache_, "--history", history_}),
                           Child::fds(link[0], Child::kPipe, devnull));
        ::close(link[0]);
        ::close(devnull);
        // Killed once it has reported some rounds, while the next ones stream in.
        std::string buffered, line;
        for (int n = roundsBeforeKill(random); n > 0; --n)
            ASSERT_TRUE(readLine(host.out, buffered, line, std::chrono::seconds(120)));
        ::kill(host.pid, SIGKILL);
        EXPECT_EQ(waitFor(host.pid), 128 + SIGKILL);
        ::close(host.out);
        ::kill(sim.pid, SIGKILL);
        waitFor(sim.pid);

        // The cache is a whole record: the latest round's or the one before,
        // as the history holds them.
        const Bytes before = cached();
        const auto stored = splitRecords(fileBytes(history_), kRecord);
        ASSERT_GE(stored.size(), 1u);
        EXPECT_TRUE(before == stored.back() ||
                    (stored.size() > 1 && before == stored[stored.size() - 2]));

        const Outcome restart = run(devhost(
            {"--cache", cache_, "--history", history_, "--frames", "/dev/null", "--query", "all"}));
        ASSERT_EQ(restart.status, 0) << restart.err;
        const auto got = rounds(restart.out);
        ASSERT_EQ(got.size(), 1u) << restart.err;
        EXPECT_EQ(got[0]["source"].asString(), "cache");
        expectValuesOf(got[0], before);

        const std::string history = fileBytes(history_);
        ASSERT_EQ(history.size() % kRecord, 0u) << "a torn record is cut off at the restart";
        for (const auto& record : splitRecords(history, kRecord))
            ASSERT_TRUE(isMeterRecord(record));
        // A kill inside a history write leaves a torn tail, which the restart
        // keeps beside the history (less than one record each).
        std::vector<std::string> names;
        for (const auto& name : dir_.names()) {
            if (name.rfind("history.torn-tail", 0) == 0)
                EXPECT_LT(fileBytes(dir_.path() + "/" + name).size(), kRecord) << name;
            else
                names.push_back(name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"history", "record", "record.lock"}))
            << "a temporary left by the kill is removed at the restart";
    }
}

// The temporary has a new name each time, created exclusively: a link planted
// at the old fixed name is never followed. The cache keeps its mode and, for
// a process that may give files away, its owner.
TEST_F(CacheFiles, TemporaryIsFreshAndTheCacheKeepsModeAndOwner)
{
    const std::string victim = dir_ / "victim";
    writeFile(victim, "precious");
    ASSERT_EQ(::symlink(victim.c_str(), (cache_ + ".tmp").c_str()), 0);
    const auto frames = simFrames(3);
    ASSERT_EQ(runOn({frames[0]}).status, 0);
    ASSERT_EQ(::chmod(cache_.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(cache_.c_str(), kOwner, kGroup), 0);
    }

    const Outcome o = runOn({frames[1], frames[2]});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(fileBytes(victim), "precious");
    EXPECT_EQ(dir_.names(),
              (std::vector<std::string>{"record", "record.lock", "record.tmp", "victim"}));
    EXPECT_TRUE(sameReading(cached(), frames[2]));
    expectModeAndOwner(cache_, 0640u, root);
}

// A history named like the cache's old temporary is a history like any other.
TEST_F(CacheFiles, HistoryBesideTheCacheIsKept)
{
    const auto frames = simFrames(3);
    const Outcome o = runOn(frames, {"--history", cache_ + ".tmp"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto stored = splitRecords(fileBytes(cache_ + ".tmp"), kRecord);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(sameReading(stored[2], frames[2]));
    EXPECT_TRUE(sameReading(cached(), frames[2]));
}

// A cache reached through a link is resolved once: the link stays a link and
// its target holds the record, also where the target did not exist yet.
TEST_F(CacheFiles, LinkedCacheStaysALink)
{
    const std::string target = dir_ / "target";
    const std::string link = dir_ / "link";
    ASSERT_EQ(::symlink("target", link.c_str()), 0);
    const auto frames = simFrames(2);
    ASSERT_EQ(run(devhost({"--cache", link}), joined({frames[0]})).status, 0);
    ASSERT_EQ(run(devhost({"--cache", link}), joined({frames[1]})).status, 0);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::string record = fileBytes(target);
    EXPECT_TRUE(sameReading(Bytes(record.begin(), record.end()), frames[1]));

    const Outcome restart =
        run(devhost({"--cache", link, "--frames", "/dev/null", "--query", "pa"}));
    ASSERT_EQ(restart.status, 0) << restart.err;
    ASSERT_EQ(rounds(restart.out).size(), 1u) << restart.err;
}

// A chain of links is followed to its end: each link stays a link, and the
// file the last one names holds the record.
TEST_F(CacheFiles, ChainOfLinksStaysLinks)
{
    const auto frames = simFrames(2);
    ASSERT_EQ(runOn({frames[0]}).status, 0);
    const std::string near = dir_ / "near";
    const std::string far = dir_ / "far";
    ASSERT_EQ(::symlink("far", near.c_str()), 0);
    ASSERT_EQ(::symlink("record", far.c_str()), 0);
    const Outcome o = run(devhost({"--cache", near}), joined({frames[1]}));
    ASSERT_EQ(o.status, 0) << o.err;
    for (const auto& link : {near, far}) {
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_TRUE(sameReading(cached(), frames[1]));
}

// A new cache's mode is 0644 less what the umask takes: no one else may
// write it, and a umask of 077 keeps it private.
TEST_F(CacheFiles, NewCacheModeFollowsTheUmask)
{
    const std::pair<mode_t, mode_t> cases[] = {{077, 0600}, {022, 0644}, {0, 0644}};
    for (const auto& [mask, mode] : cases) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ::unlink(cache_.c_str());
        Outcome o;
        {
            const UmaskAndDirectory scope(mask, dir_.path());
            o = runOn(simFrames(1));
        }
        ASSERT_EQ(o.status, 0) << o.err;
        expectModeAndOwner(cache_, mode, false);
    }
}

// A cache of another length (a history passed by mistake, a few bytes) is
// refused by the device and kept under a new name, never overwritten; the run
// goes on and its next round writes a whole record.
TEST_F(CacheFiles, RefusedCacheIsMovedAsideAndKept)
{
    std::string history;
    for (int n = 0; n < 20; ++n)
        history += std::string(kRecord, static_cast<char>('a' + n));
    writeFile(cache_, history);
    const auto frames = simFrames(2);
    const Outcome o = runOn(frames, {"--query", "uaRms"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("refused the cache " + cache_ + " (" + std::to_string(20 * kRecord) +
                         " bytes); moved it to " + cache_ + ".refused"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(fileBytes(cache_ + ".refused"), history);
    const auto got = rounds(o.out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0]["changed"].asBool()) << "nothing restored: the first frame is a change";
    EXPECT_TRUE(sameReading(cached(), frames[1]));

    // A second refusal keeps the first one's file too.
    writeFile(cache_, "not a record");
    ASSERT_EQ(runOn(frames).status, 0);
    EXPECT_EQ(fileBytes(cache_ + ".refused"), history);
    EXPECT_EQ(fileBytes(cache_ + ".refused.1"), "not a record");
}

// A cache far larger than a record is read only as far as it takes to know it
// is not one: a sparse file of 3 GiB, past a 32-bit address space.
TEST_F(CacheFiles, HugeCacheIsReadOnlyAsFarAsARecord)
{
    const int fd = ::open(cache_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
    const Outcome o = runOn(simFrames(1));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("(3221225472 bytes); moved it to"), std::string::npos) << o.err;
    EXPECT_EQ(cached().size(), kRecord);
}

// A cache that is a FIFO or a directory is refused at start and left as it is.
TEST_F(CacheFiles, NotARegularFileIsRefusedUntouched)
{
    ASSERT_EQ(::mkfifo(cache_.c_str(), 0600), 0);
    const Outcome fifo = run(devhost({"--cache", cache_}), joined(simFrames(1)));
    EXPECT_EQ(fifo.status, 5) << fifo.err;
    struct stat st {};
    ASSERT_EQ(::lstat(cache_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const std::string directory = dir_ / "directory";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    const Outcome dir = run(devhost({"--cache", directory}), joined(simFrames(1)));
    EXPECT_EQ(dir.status, 5) << dir.err;
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"directory", "record"}));
}

// A directory no file can be created in is noticed at start, before the
// history has a record. (Root may write anywhere: nothing to see then.)
TEST_F(CacheFiles, UnwritableCacheDirectoryIsRefusedAtStart)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory";
    const std::string locked = dir_ / "locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    const Outcome o =
        run(devhost({"--cache", locked + "/record", "--history", history_}), joined(simFrames(1)));
    EXPECT_EQ(o.status, 5) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("devhost: error: cannot open lock file " + locked +
                         "/record.lock: " + std::strerror(EACCES)),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(std::filesystem::exists(history_));
    ::chmod(locked.c_str(), 0700);
}

// One run at a time on a cache: a second one is refused with a line that
// says the file is in use, and the first goes on unharmed.
TEST_F(CacheFiles, SecondRunOnTheSameCacheIsRefused)
{
    std::string errBuffer;
    Child first = startedDevhost({"--cache", cache_}, errBuffer);
    const Outcome onCache = run(devhost({"--cache", cache_, "--frames", "/dev/null"}));
    EXPECT_EQ(onCache.status, 5);
    EXPECT_NE(onCache.err.find("cache " + cache_ + " is in use by another run"), std::string::npos)
        << onCache.err;

    const auto frames = simFrames(2);
    endWith(first, frames, errBuffer);
    EXPECT_TRUE(sameReading(cached(), frames[1]));
}

// Only a killed run's temporaries of this very cache are removed at the next
// start: not a user's file of a like name, not another user's file, not the
// temporaries of a cache whose name has the same long start.
TEST_F(CacheFiles, OnlyThisCachesOwnLeftoversAreRemoved)
{
    const std::string longName(240, 'n');
    const std::string mine = dir_ / (longName + "-one");
    const std::string other = dir_ / (longName + "-two");
    std::string left, othersLeft, notMine;
    ASSERT_TRUE(TemporaryNames(mine, NAME_MAX).create(left));
    ASSERT_TRUE(TemporaryNames(other, NAME_MAX).create(othersLeft));
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_TRUE(TemporaryNames(mine, NAME_MAX).create(notMine));
        ASSERT_EQ(::chown(notMine.c_str(), 65534, 65534), 0);
    }
    // Of the shape the temporaries once had: the name's first 241 bytes, ".tmp-", 8 more.
    const std::string users = dir_ / ("." + longName + "-.tmp-20241218");
    writeFile(users, "notes");

    const Outcome o = run(devhost({"--cache", mine, "--frames", "/dev/null"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("removed 1 temporary file(s) a killed run left"), std::string::npos)
        << o.err;
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(othersLeft)) << "the other cache's temporary";
    EXPECT_EQ(fileBytes(users), "notes");
    if (root) {
        EXPECT_TRUE(std::filesystem::exists(notMine)) << "another user's file";
    }
    // The other cache's runs are not disturbed by this one's.
    ASSERT_EQ(run(devhost({"--cache", other}), joined(simFrames(1))).status, 0);
    EXPECT_FALSE(std::filesystem::exists(othersLeft));
}

// A new cache that replaces a refused one takes over its mode and, for a
// process that may give files away, its owner.
TEST_F(CacheFiles, ReplacementOfARefusedCacheKeepsItsModeAndOwner)
{
    writeFile(cache_, "not a record");
    ASSERT_EQ(::chmod(cache_.c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(cache_.c_str(), kOwner, kGroup), 0);
    }
    const Outcome o = runOn(simFrames(1));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(fileBytes(cache_ + ".refused"), "not a record");
    expectModeAndOwner(cache_, 0600u, root);
}

// A lock that another program holds on the cache's lock file, a flock or a
// POSIX record lock (lockf, fcntl), keeps devhost out, with its line.
TEST_F(CacheFiles, LockOfAnotherProgramIsSeen)
{
    for (const bool posix : {false, true}) {
        SCOPED_TRACE(posix ? "POSIX record lock" : "flock");
        const int fd = heldLocked(cache_ + ".lock", posix);
        ASSERT_GE(fd, 0);
        const Outcome o = run(devhost({"--cache", cache_, "--frames", "/dev/null"}));
        ::close(fd);
        EXPECT_EQ(o.status, 5) << o.err;
        EXPECT_NE(o.err.find("cache " + cache_ + " is in use by another run"), std::string::npos)
            << o.err;
    }
}

// The system calls of one save: the temporary created exclusively (never
// through a planted link), then write, fsync, rename over the cache, fsync
// of the directory; a rename whose directory is not synced can be lost. A
// bare name is in the working directory, and that directory is synced.
TEST_F(CacheFiles, SaveWritesSyncsRenamesThenSyncsTheDirectory)
{
    // Each a new cache: a restored one would add a round.
    for (const std::string& name : {cache_, std::string("bare")}) {
        SCOPED_TRACE("--cache " + name);
        const std::string base = std::filesystem::path(name).filename().string();
        std::string skip;
        std::vector<std::string> calls;
        {
            const UmaskAndDirectory scope(022, dir_.path());
            calls =
                traced({"--cache", name}, "openat,write,fsync,fdatasync,rename,renameat,renameat2",
                       dir_ / "trace", skip);
        }
        if (!skip.empty())
            GTEST_SKIP() << skip;
        const std::regex created("openat\\(AT_FDCWD, \"" + dir_.path() + "/\\." + base +
                                 "\\.devhost-[^\"]*\", ([A-Z_|]*).*= ([0-9]+)");
        const auto isDirectory = [this](const std::string& call) {
            return (call.rfind("openat(AT_FDCWD, \"" + dir_.path() + "\", O_RDONLY", 0) == 0 ||
                    call.rfind("openat(AT_FDCWD, \".\", O_RDONLY", 0) == 0) &&
                   call.find("O_DIRECTORY") != std::string::npos &&
                   call.find("= -1") == std::string::npos;
        };
        std::vector<std::string> save;  // from the last temporary created on
        for (const auto& call : calls) {
            std::smatch m;
            if (std::regex_search(call, m, created)) {
                const std::string flags = m[1];
                EXPECT_NE(flags.find("O_CREAT"), std::string::npos) << call;
                EXPECT_NE(flags.find("O_EXCL"), std::string::npos) << call;
                save = {"open " + std::string(m[2])};
                continue;
            }
            if (save.empty() || save.back() == "fsync of the directory")
                continue;  // the descriptor's number may serve another file now
            const std::string fd = save.front().substr(5);
            if (call.rfind("write(" + fd + ",", 0) == 0)
                save.push_back("write");
            else if (call.rfind("fsync(" + fd + ")", 0) == 0 && save.back() != "directory")
                save.push_back("fsync");
            else if (call.rfind("rename", 0) == 0 &&
                     call.find("\"" + dir_ / base + "\"") != std::string::npos)
                save.push_back("rename");
            else if (isDirectory(call))
                save.push_back("directory");
            else if (call.rfind("fsync(", 0) == 0 && save.back() == "directory")
                save.push_back("fsync of the directory");
        }
        ASSERT_FALSE(save.empty()) << joinedLines(calls);
        save.erase(save.begin());
        EXPECT_EQ(save, (std::vector<std::string>{"write", "fsync", "rename", "directory",
                                                  "fsync of the directory"}))
            << joinedLines(calls);
    }
}
