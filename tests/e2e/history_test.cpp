// The history: a file of whole records in the order written, one run at a
// time. What a kill or a power cut left of its last record is moved aside
// at the next start, every earlier such file kept; a file that is not a
// history of the kind is refused and left as it is.

#include <cerrno>
#include <cstring>
#include <regex>

#include <fcntl.h>
#include <unistd.h>

#include "tests/e2e/e2e.h"
#include "tests/e2e/traced.h"

namespace {

constexpr std::size_t kRecord = sizeof(Power7kq_Data_t);
constexpr std::size_t kStampAt = offsetof(Power7kq_Data_t, stamp);

class HistoryFile : public ::testing::Test {
protected:
    // devhost on `frames`, with the cache and any further options.
    Outcome runOn(const std::vector<Bytes>& frames, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {"--cache", cache_});
        return run(devhost(args), joined(frames));
    }

    ScratchDir dir_;
    const std::string cache_ = dir_ / "record";
    const std::string history_ = dir_ / "history";
};

std::string zeros(std::size_t count) { return std::string(count, '\0'); }

// A meter record whose stamp's bytes are `stamp`.
std::string stampedRecord(const std::string& stamp)
{
    return meterRecord().substr(0, kStampAt) + stamp;
}

std::string notes()
{
    std::string text;
    for (int n = 1; n <= 300; ++n)
        text += std::to_string(n) + "\n";
    return text;
}

// A history as a run finds it, and what the run makes of it: refused (with
// `refusal`, what cannot be a record), or taken, its last `torn` bytes moved
// to history.torn-tail.
struct Contents {
    const char* name;
    std::string bytes;
    std::string refusal = {};  // empty: taken
    std::size_t torn = 0;
    std::vector<std::string> args = {};
};

void PrintTo(const Contents& c, std::ostream* os) { *os << c.name; }

class HistoryContents : public ::testing::TestWithParam<Contents> {};

}  // namespace

TEST_P(HistoryContents, AreTakenOrRefused)
{
    const Contents& c = GetParam();
    ScratchDir dir;
    const std::string history = dir / "history";
    writeFile(history, c.bytes);
    std::vector<std::string> args = {"--history", history};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto frames = simFrames(1);
    const Outcome o = run(devhost(args), joined(frames));
    if (!c.refusal.empty()) {
        expectRefusal(o, "devhost", 5,
                      "history " + history + " is not a history of this device (" + c.refusal +
                          " cannot be one); it is left as it is");
        EXPECT_EQ(fileBytes(history), c.bytes) << "the history is left as it is";
        EXPECT_EQ(dir.names(), std::vector<std::string>{"history"});
        return;
    }
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(rounds(o.out).size(), 1u);
    const std::size_t whole = c.bytes.size() - c.torn;
    if (c.torn > 0) {
        EXPECT_NE(o.err.find("cut " + std::to_string(c.torn) +
                             " bytes of a partial record off the end of history " + history +
                             "; they are kept in " + history + ".torn-tail\n"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(fileBytes(history + ".torn-tail"), c.bytes.substr(whole));
    } else {
        EXPECT_EQ(o.err.find("devhost: cut "), std::string::npos) << o.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"history"});
    }
    const std::string after = fileBytes(history);
    ASSERT_EQ(after.size(), whole + kRecord) << "no whole record lost, the new one after them";
    EXPECT_EQ(after.substr(0, whole), c.bytes.substr(0, whole));
    EXPECT_TRUE(sameReading(splitRecords(after.substr(whole), kRecord)[0], frames[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryContents,
    ::testing::Values(
        // What a cut leaves of the record being appended: the file grown to a
        // length whose bytes never reached the medium (zeros, as UBIFS leaves
        // them), whole-sized or not, or the record's start.
        Contents{"ZerosOfARecord", meterRecord() + meterRecord() + zeros(kRecord), "", kRecord},
        Contents{"ZerosShortOfARecord", meterRecord() + meterRecord() + zeros(100), "", 100},
        Contents{"StartWithoutItsStamp", meterRecord() + meterRecord() + stampedRecord(zeros(7)),
                 "", kRecord},
        Contents{"StartShortOfARecord",
                 meterRecord() + meterRecord() + meterRecord().substr(0, 100), "", 100},
        // A torn start carries the data id of the record before it, whatever
        // this run's; only the first record is this run's.
        Contents{"StartAfterAnotherDataId",
                 meterRecord(99) + meterRecord(99) + meterRecord(99).substr(0, 9), "", 9},
        Contents{"OnlyAStartOfThisRunsDataId",
                 meterRecord(99).substr(0, 100),
                 "",
                 100,
                 {"--data-id", "99"}},
        Contents{"StartOfThisRunsDataIdAfterAnother", meterRecord(99) + meterRecord().substr(0, 9),
                 "its last 9 bytes"},
        // Whole records are held to their stamp only: a restored cache's record
        // keeps the data id it was written with, and zeros are a reading.
        Contents{"WholeRecordsOfTwoDataIds", meterRecord(99) + meterRecord()},
        Contents{"LastRecordZerosButItsStamp",
                 meterRecord() + zeros(kStampAt) + meterRecord().substr(kStampAt)},
        // Not a history: left as it is, nothing moved aside.
        Contents{"Text", notes(), "the record at byte 0"},
        Contents{"BlankLines", std::string(2 * kRecord, '\n'), "the record at byte 0"},
        Contents{"OfRecordSize", std::string(2 * kRecord, 'a'), "the record at byte 0"},
        // Not the last record, which could be a torn start of this data id.
        Contents{"StampOfSecond60",
                 stampedRecord({'\xea', '\x07', 12, 18, 10, 28, 60}) + meterRecord(),
                 "the record at byte 0"},
        Contents{"StampOfYear1969",
                 stampedRecord({'\xb1', '\x07', 12, 18, 10, 28, 20}) + meterRecord(),
                 "the record at byte 0"},
        Contents{"ForeignTail", meterRecord() + "notes\n", "its last 6 bytes"},
        // Zeros are what a cut leaves only of the last record.
        Contents{"ZerosInside", meterRecord() + zeros(kRecord) + meterRecord(),
                 "the record at byte " + std::to_string(kRecord)},
        Contents{"ZerosPastARecord", meterRecord() + zeros(kRecord + 1),
                 "the record at byte " + std::to_string(kRecord)}),
    [](const ::testing::TestParamInfo<Contents>& c) { return std::string(c.param.name); });

// A history that ends in part of a record (a kill during a write) is cut back
// to its whole records, with one line, before anything is appended; the bytes
// cut are kept beside it.
TEST_F(HistoryFile, PartialHistoryTailIsCutAtStart)
{
    const auto frames = simFrames(4);
    ASSERT_EQ(run(devhost({"--history", history_}), joined({frames[0], frames[1]})).status, 0);
    const std::string whole = fileBytes(history_);
    ASSERT_EQ(whole.size(), 2 * kRecord);
    writeFile(history_, whole + whole.substr(0, 100));

    // The restored cache is a round too: its record goes after the cut.
    const Outcome o = runOn({frames[2], frames[3]}, {"--history", history_});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("cut 100 bytes of a partial record off the end of history " + history_ +
                         "; they are kept in " + history_ + ".torn-tail"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(fileBytes(history_ + ".torn-tail"), whole.substr(0, 100));
    const std::string after = fileBytes(history_);
    ASSERT_EQ(after.size(), 4 * kRecord);
    EXPECT_EQ(after.substr(0, whole.size()), whole);
    std::vector<Bytes> stored = splitRecords(after, kRecord);
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_TRUE(isMeterRecord(stored[n])) << n;
        EXPECT_TRUE(sameReading(stored[n], frames[n])) << n;
    }

    const Outcome restored = runOn({}, {"--history", history_});
    ASSERT_EQ(restored.status, 0) << restored.err;
    ASSERT_EQ(rounds(restored.out).size(), 1u) << restored.err;
    writeFile(history_, fileBytes(history_) + whole.substr(0, 7));
    ASSERT_EQ(runOn({}, {"--history", history_}).status, 0);
    stored = splitRecords(fileBytes(history_), kRecord);
    ASSERT_EQ(fileBytes(history_).size(), 6 * kRecord);
    for (std::size_t n = 4; n < 6; ++n) {
        EXPECT_TRUE(isMeterRecord(stored[n])) << n;
        EXPECT_TRUE(sameReading(stored[n], frames[3])) << n;
    }
}

// A history devhost wrote is its own whatever data ids its records carry:
// a restored cache's record keeps the id it was written with.
TEST_F(HistoryFile, HistoryOfTwoDataIdsIsStillAHistory)
{
    const auto frames = simFrames(2);
    ASSERT_EQ(runOn({frames[0]}, {"--data-id", "99"}).status, 0);
    ASSERT_EQ(runOn({frames[1]}, {"--history", history_}).status, 0);
    const auto stored = splitRecords(fileBytes(history_), kRecord);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][0], 99) << "the restored record, under its own id";
    writeFile(history_, fileBytes(history_) + joined({stored[1]}).substr(0, 9));
    const Outcome o = runOn({}, {"--history", history_});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(fileBytes(history_).size(), 3 * kRecord);
}

// A new torn tail never replaces one an earlier start kept: it takes the
// first free name of PATH.torn-tail, PATH.torn-tail.1, ...
TEST_F(HistoryFile, EarlierTornTailsAreKept)
{
    writeFile(history_ + ".torn-tail", "first");
    writeFile(history_ + ".torn-tail.1", "second");
    const std::string torn = meterRecord().substr(0, 100);
    writeFile(history_, meterRecord() + torn);
    const Outcome o = run(devhost({"--history", history_}), joined(simFrames(1)));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("they are kept in " + history_ + ".torn-tail.2\n"), std::string::npos)
        << o.err;
    EXPECT_EQ(fileBytes(history_ + ".torn-tail"), "first");
    EXPECT_EQ(fileBytes(history_ + ".torn-tail.1"), "second");
    EXPECT_EQ(fileBytes(history_ + ".torn-tail.2"), torn);
    EXPECT_EQ(fileBytes(history_).size(), 2 * kRecord);
}

// The torn tail is on the medium, by its new name, before the history is cut
// (and the cut on the medium before the first record): a power cut in
// between loses none of its bytes.
TEST_F(HistoryFile, TornTailIsSyncedBeforeTheHistoryIsCut)
{
    writeFile(history_, meterRecord() + meterRecord().substr(0, 100));
    std::string skip;
    const auto calls = traced({"--history", history_}, "openat,write,fsync,fdatasync,ftruncate",
                              dir_ / "trace", skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::regex opened("openat\\(AT_FDCWD, \"" + history_ + "\", .* = ([0-9]+)");
    const std::regex kept("openat\\(AT_FDCWD, \"" + history_ +
                          "\\.torn-tail\", ([A-Z_|]*).* = ([0-9]+)");
    const std::string directory = "openat(AT_FDCWD, \"" + dir_.path() + "\", O_RDONLY";
    std::string historyFd, keptFd;
    std::vector<std::string> steps;
    for (const auto& call : calls) {
        std::smatch m;
        if (historyFd.empty()) {
            if (std::regex_search(call, m, opened))
                historyFd = m[1];
        } else if (keptFd.empty()) {
            if (std::regex_search(call, m, kept)) {
                keptFd = m[2];
                EXPECT_NE(std::string(m[1]).find("O_EXCL"), std::string::npos) << call;
                steps.push_back("open");
            }
        } else if (call.rfind("write(" + keptFd + ",", 0) == 0)
            steps.push_back("write");
        else if (call.rfind("fsync(" + keptFd + ")", 0) == 0 && steps.back() == "write")
            steps.push_back("fsync");
        else if (call.rfind(directory, 0) == 0 && call.find("O_DIRECTORY") != std::string::npos)
            steps.push_back("directory");
        else if (call.rfind("fsync(", 0) == 0 && steps.back() == "directory")
            steps.push_back("fsync of the directory");
        else if (call.rfind("ftruncate(" + historyFd + ", " + std::to_string(kRecord) + ")", 0) ==
                 0)
            steps.push_back("cut");
        else if (call.rfind("fsync(" + historyFd + ")", 0) == 0)
            steps.push_back("fsync of the history");
        else if (call.rfind("write(" + historyFd + ",", 0) == 0) {
            steps.push_back("record");
            break;
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"open", "write", "fsync", "directory",
                                               "fsync of the directory", "cut",
                                               "fsync of the history", "record"}))
        << joinedLines(calls);
}

// A record whose fdatasync failed may not be on the medium: the run ends
// with the error, before the round is reported or cached.
TEST_F(HistoryFile, FailedFdatasyncEndsTheRunUnreported)
{
    if (emulated())
        GTEST_SKIP() << "the seccomp filter would meet the emulator's calls";
    std::vector<std::string> argv = {P7_FIXTURE_FAILING_FDATASYNC};
    const auto host = devhost({"--history", history_, "--cache", cache_});
    argv.insert(argv.end(), host.begin(), host.end());
    const Outcome o = run(argv, joined(simFrames(2)));
    if (o.status == 77)
        GTEST_SKIP() << o.err;
    EXPECT_EQ(o.status, 5) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(
        o.err.find("devhost: error: cannot fsync history " + history_ + ": " + std::strerror(EIO)),
        std::string::npos)
        << o.err;
    EXPECT_FALSE(std::filesystem::exists(cache_)) << "the round's record was cached";
}

// One run at a time on a history: a second one is refused with a line that
// says the file is in use, and the first goes on unharmed.
TEST_F(HistoryFile, SecondRunOnTheSameHistoryIsRefused)
{
    std::string errBuffer;
    Child first = startedDevhost({"--history", history_}, errBuffer);
    const Outcome onHistory =
        run(devhost({"--cache", dir_ / "other", "--history", history_, "--frames", "/dev/null"}));
    EXPECT_EQ(onHistory.status, 5);
    EXPECT_NE(onHistory.err.find("history " + history_ + " is in use by another run"),
              std::string::npos)
        << onHistory.err;

    const auto frames = simFrames(2);
    endWith(first, frames, errBuffer);
    const auto stored = splitRecords(fileBytes(history_), kRecord);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(sameReading(stored[1], frames[1]));
}

// A lock that another program holds on the history, a flock or a
// POSIX record lock (lockf, fcntl), keeps devhost out, with its line.
TEST_F(HistoryFile, LockOfAnotherProgramIsSeen)
{
    for (const bool posix : {false, true}) {
        SCOPED_TRACE(posix ? "POSIX record lock" : "flock");
        const int fd = heldLocked(history_, posix);
        ASSERT_GE(fd, 0);
        const Outcome o = run(devhost({"--history", history_, "--frames", "/dev/null"}));
        ::close(fd);
        EXPECT_EQ(o.status, 5) << o.err;
        EXPECT_NE(o.err.find("history " + history_ + " is in use by another run"),
                  std::string::npos)
            << o.err;
    }
}

// A new history's name is made durable before its first record, and each
// record is on the medium (fdatasync) before the round's line is written:
// a reported record survives a power cut. --log-saves names each step.
TEST_F(HistoryFile, HistoryRecordIsSyncedBeforeItsRoundIsReported)
{
    std::string skip;
    const auto calls = traced({"--history", history_, "--cache", cache_, "--log-saves"},
                              "openat,write,fsync,fdatasync", dir_ / "trace", skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::regex opened("openat\\(AT_FDCWD, \"" + history_ + "\", .*O_CREAT.* = ([0-9]+)");
    std::string fd;
    std::vector<std::string> steps;
    for (const auto& call : calls) {
        std::smatch m;
        if (fd.empty() && std::regex_search(call, m, opened)) {
            fd = m[1];
            steps.push_back("open");
        } else if (fd.empty())
            continue;
        else if (call.rfind("openat(AT_FDCWD, \"" + dir_.path() + "\", O_RDONLY", 0) == 0 &&
                 steps.back() == "open")
            steps.push_back("directory");
        else if (call.rfind("fsync(", 0) == 0 && steps.back() == "directory")
            steps.push_back("fsync of the directory");
        else if (call.rfind("write(" + fd + ",", 0) == 0)
            steps.push_back("write");
        else if (call.rfind("fdatasync(" + fd + ")", 0) == 0)
            steps.push_back("fdatasync");
        else if (call.rfind("write(", 0) == 0 && call.find(", \"{") != std::string::npos) {
            // The run's one round ends what is checked: once the history is
            // closed, its descriptor's number may serve other writes (ASan's).
            steps.push_back("round");
            break;
        } else if (call.find("devhost: save: ") != std::string::npos)
            steps.push_back(
                call.substr(call.find("save: ") + 6, call.find("\\n") - call.find("save: ") - 6));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"open", "directory", "fsync of the directory",
                                               "history append", "write", "history fsync",
                                               "fdatasync", "cache write", "cache fsync",
                                               "cache rename", "cache directory fsync", "round"}))
        << joinedLines(calls);
}
