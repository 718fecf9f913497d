// Every bad input ends devhost or meter-sim with one clear line on standard
// error, nothing on standard output, the exit status of its kind, and
// nothing of the user's written or replaced.

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <link.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/e2e.h"
#include "tools/common/failure.h"

namespace {

// In arguments, messages and paths, {dir} is the case's own scratch directory.
struct BadInput {
    const char* name;
    // An option and its value are separate words here, as no shell splits them. "--plugin"
    // replaces the usual plug-in when it is the very first word and a value follows it.
    std::vector<std::string> args;  // after --plugin, which the first word may replace
    // Written byte for byte: {dir} is not expanded in it. Being appended as --config, it has to
    // stay empty in a case that passes a --config of its own.
    std::string config;  // written to {dir}/config.json, passed as --config, if not empty
    // 2 for the options, two options naming one file among them; 3 for the plug-in; 4 for the
    // configuration; 5 for a serial line, frames, cache or history that cannot be used.
    int status;
    // A fragment of the expected line, with {dir} expanded before the comparison, so a case can
    // leave out the parts that vary, such as a byte offset or a parser's own words.
    std::string message;
    // The comparison of contents before and after looks at the files that were there at the start;
    // a file the run newly makes is caught by being listed here.
    std::vector<std::string> absent = {};  // paths that must not exist afterwards
    // Runs before the configuration is written and before the directory's contents are recorded,
    // so what it makes counts as the user's own files. Null when the case needs nothing prepared.
    void (*setup)(const std::string& dir) = nullptr;
};

// Takes the text by value and edits that copy: with the directory /tmp/t, "{dir}/./y" becomes
// "/tmp/t/./y". Text without the mark comes back as it was.
std::string expand(std::string text, const std::string& dir)
{
    // The search starts from the beginning after each replacement, so a directory whose own path
    // held "{dir}" would keep the loop going for ever. The 5 below is the length of the mark.
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, dir);
    return text;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadInput. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// Nobody opens the other end, so a plain blocking open of it for reading would hang instead of
// failing. Both the configuration and the cache cases use the name "record". The setup functions
// return void because the ASSERT macros need that.
void makeFifo(const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/record").c_str(), 0600), 0); }
// Gives one file three names: the hard link shares its inode and the symbolic link resolves to it.
// Comparing the paths as text would take them for different files.
void makeLinks(const std::string& dir)
{
    // Has to come first: link() fails when the file it is to name does not exist.
    writeFile(dir + "/frames", "");
    ASSERT_EQ(::link((dir + "/frames").c_str(), (dir + "/hardlink").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/frames").c_str(), (dir + "/symlink").c_str()), 0);
}

// Every regular file in `dir` with its bytes.
std::map<std::string, std::string> contentsOf(const ScratchDir& dir)
{
    // The test for a regular file follows symbolic links, so makeLinks' "symlink" is kept with the
    // bytes of its target. A FIFO is left out, which matters because reading one without a writer
    // would block.
    std::map<std::string, std::string> files;
    for (const auto& name : dir.names())
        if (std::filesystem::is_regular_file(dir / name))
            files[name] = fileBytes(dir / name);
    return files;
}

// Two whole records and the first 100 bytes of a third, as an append that was interrupted would
// leave. The comparison of contents then shows that a refused start left the tail in the history
// itself, besides making no .torn-tail file.
void tornHistory(const std::string& dir)
{
    writeFile(dir + "/history", meterRecord() + meterRecord() + meterRecord().substr(0, 100));
}

// The plug-in under test copied to {dir}/plugin.so, then changed by `change`.
template <void (*change)(std::string&)>
void damagedPlugin(const std::string& dir)
{
    // The change is a template argument, so each instantiation is an ordinary function without
    // captures and fits the plain pointer in BadInput::setup. The built plug-in is just read; the
    // damage goes to the copy in memory.
    std::string bytes = fileBytes(pluginUnderTest(power_7kq::kType));
    change(bytes);
    writeFile(dir + "/plugin.so", bytes);
}

// Measured back from what loadedEnd finds rather than from the end of the file, so that the
// missing bytes reach into the loaded part and not just into the tables behind it.
void cutInLastSegment(std::string& bytes) { bytes.resize(loadedEnd(bytes) - 4096); }
// resize() would pad a shorter file with zeros instead of cutting it, so this relies on the
// plug-in being larger than 40000 bytes. The expected message repeats the number.
void cutAt40000(std::string& bytes) { bytes.resize(40000); }
// 64 bytes is the size of the ELF header of a 64-bit file: the header is whole and still points to
// a program header table that is no longer there.
void headerOnly(std::string& bytes) { bytes.resize(64); }
// One byte is enough because linkers put the section header table at the very end of the file; its
// last entry is then a byte short while the loaded segments are complete.
void cutAtSectionTable(std::string& bytes) { bytes.pop_back(); }

// One word of the build id's note header (0 its name size, 1 its
// description size) made a size that wraps when padded in 32 bits.
template <int word>
void hugeBuildIdNote(std::string& bytes)
{
    // The three words that start an ELF note: the size of the name, "GNU" with its NUL, the size
    // of the description, and the type. They are in the byte order of the machine running the
    // test, so the plug-in must be built for the same order.
    const std::uint32_t head[3] = {4, 20, NT_GNU_BUILD_ID};
    std::string pattern(reinterpret_cast<const char*>(head), sizeof head);
    // The length of 4 takes in the literal's NUL, which belongs to the name in the file. With the
    // name added, 16 bytes have to match, so a chance match of the three numbers elsewhere is
    // unlikely.
    pattern.append("GNU", 4);
    const std::size_t at = bytes.find(pattern);
    // A build id of another length, or none at all, ends here with a clear message rather than
    // with an access past the end of the string.
    ASSERT_NE(at, std::string::npos) << "no 20-byte GNU build id note";
    // Padding to 4 adds 3 and clears the low two bits: 0xfffffffd + 3 is 0x100000000, which is 0
    // in 32 bits. A reader that computes so would see an empty field and walk on, where a 64-bit
    // sum shows that the note runs past the file.
    const std::uint32_t huge = 0xfffffffd;
    // Word 0 overwrites bytes 0 to 3 of the note and word 1 bytes 4 to 7. memcpy is used because
    // the note may lie at any address within the string's buffer.
    std::memcpy(&bytes[at + 4 * word], &huge, sizeof huge);
}

// Needs no state of its own. The instantiated cases run as the suite Cases/DevhostRefuses, so the
// plain TESTs further down that use the bare name form a separate suite.
class DevhostRefuses : public ::testing::TestWithParam<BadInput> {};

// Longer than the 255 bytes that Linux file systems commonly allow for one name, so the system
// answers ENAMETOOLONG although the directory itself exists.
const std::string kLongName(300, 'n');

// What CLI11 refuses (an unknown word, a number out of range) is its own
// line passed on inside ours: only our part of it is held.
const std::string kCli11Refusal = " (see devhost --help)";

}  // namespace

// Prepares the directory, records its contents, runs devhost once and then compares. The order
// matters: a snapshot taken before the setup or the configuration was written would leave those
// files out of the comparison.
TEST_P(DevhostRefuses, WithOneLineAndItsStatus)
{
    const BadInput& c = GetParam();
    ScratchDir dir;
    if (c.setup)
        c.setup(dir.path());
    std::vector<std::string> args;
    for (const auto& a : c.args)
        args.push_back(expand(a, dir.path()));
    // An empty string means no --config at all, so a case about an empty configuration file would
    // have to make that file in its setup and pass the option itself.
    if (!c.config.empty()) {
        writeFile(dir / "config.json", c.config);
        args.insert(args.end(), {"--config", dir / "config.json"});
    }
    // A case with its own --plugin gets exactly its words as the command line; the others go
    // through devhost(), which supplies the plug-in under test. The size check keeps a lone
    // "--plugin" from counting as a replacement.
    const std::vector<std::string> argv =
        args.size() > 1 && args[0] == "--plugin" ? tool(P7_DEVHOST, args) : devhost(args);
    const auto before = contentsOf(dir);
    // The message is expanded with the same directory as the arguments, so a case can require that
    // the refusal names the very path it was given.
    expectRefusal(run(argv), "devhost", c.status, expand(c.message, dir.path()));
    for (const auto& path : c.absent)
        EXPECT_FALSE(std::filesystem::exists(expand(path, dir.path()))) << path;
    auto after = contentsOf(dir);
    // Looks up the names from before the run, so new files do not fail here. For a name that has
    // gone, operator[] gives an empty string, which differs from the bytes a non-empty file had;
    // this is why the second map is not const.
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(after[name], bytes) << name << " was changed";
}

// Several values sit one step past a limit: 2^20 - 1 spaces and "{}" make 1048577 bytes against a
// cap of 1048576, 2147483648 is one above the largest signed 32-bit number, and 1001 brackets go
// one deeper than the 1000 JsonCpp's reader allows by default. System error texts come from
// strerror, so they follow the C library. The lambda at the end makes the case's name the test's,
// so names must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevhostRefuses,
    ::testing::Values(
        // The plug-in: every failure of its loading, entry point and factory is status 3.
        BadInput{"MissingPlugin",
                 {"--plugin", "/nonexistent/power_7kq.so"},
                 "",
                 3,
                 "cannot load plug-in /nonexistent/power_7kq.so"},
        BadInput{"NotALibrary",
                 {"--plugin", P7_SOURCE_DIR "/examples/meter.json"},
                 "",
                 3,
                 "cannot load plug-in"},
        // A damaged file is told before the loader maps it.
        BadInput{"PluginCutInItsLastSegment",
                 {"--plugin", "{dir}/plugin.so"},
                 "",
                 3,
                 "cannot load plug-in {dir}/plugin.so: damaged ELF file (cut short: ",
                 {},
                 damagedPlugin<cutInLastSegment>},
        BadInput{"PluginCutAt40000Bytes",
                 {"--plugin", "{dir}/plugin.so"},
                 "",
                 3,
                 "cannot load plug-in {dir}/plugin.so: damaged ELF file (cut short: 40000 bytes",
                 {},
                 damagedPlugin<cutAt40000>},
        BadInput{"PluginHeaderOnly",
                 {"--plugin", "{dir}/plugin.so"},
                 "",
                 3,
                 "damaged ELF file (cut short: 64 bytes, but its program header table",
                 {},
                 damagedPlugin<headerOnly>},
        BadInput{"PluginCutInItsSectionTable",
                 {"--plugin", "{dir}/plugin.so"},
                 "",
                 3,
                 "bytes, but its section header table of",
                 {},
                 damagedPlugin<cutAtSectionTable>},
        BadInput{"PluginNoteNameSizeWraps",
                 {"--plugin", "{dir}/plugin.so"},
                 "",
                 3,
                 "cannot load plug-in {dir}/plugin.so: damaged ELF file (the note at byte ",
                 {},
                 damagedPlugin<hugeBuildIdNote<0>>},
        BadInput{"PluginNoteDescriptionSizeWraps",
                 {"--plugin", "{dir}/plugin.so"},
                 "",
                 3,
                 "cannot load plug-in {dir}/plugin.so: damaged ELF file (the note at byte ",
                 {},
                 damagedPlugin<hugeBuildIdNote<1>>},
        BadInput{"NoEntryPoint", {"--plugin", P7_FIXTURE_NO_ENTRY}, "", 3, "has no get_providers"},
        BadInput{
            "EmptyProviderList", {"--plugin", P7_FIXTURE_EMPTY}, "", 3, "returned no providers"},
        BadInput{"OtherProviderKind",
                 {"--plugin", P7_FIXTURE_OTHER},
                 "",
                 3,
                 "has no serial-port device provider"},
        BadInput{"EntryThrowsRuntimeError",
                 {"--plugin", P7_FIXTURE_THROW_ENTRY_STD},
                 "",
                 3,
                 "get_providers threw: fixture failure"},
        BadInput{"EntryThrowsNoStdException",
                 {"--plugin", P7_FIXTURE_THROW_ENTRY_OTHER},
                 "",
                 3,
                 "get_providers threw: an exception that is not a std::exception"},
        BadInput{"FactoryThrowsRuntimeError",
                 {"--plugin", P7_FIXTURE_THROW_FACTORY_STD},
                 "",
                 3,
                 "create threw: fixture failure"},
        BadInput{"FactoryThrowsNoStdException",
                 {"--plugin", P7_FIXTURE_THROW_FACTORY_OTHER},
                 "",
                 3,
                 "create threw: an exception that is not a std::exception"},
        // The configuration: status 4, naming it.
        BadInput{"UnreadableConfig",
                 {"--config", "/nonexistent/meter.json"},
                 "",
                 4,
                 "configuration: cannot open /nonexistent/meter.json"},
        BadInput{"ConfigIsADevice",
                 {"--config", "/dev/zero"},
                 "",
                 4,
                 "configuration: /dev/zero is a character device, not a regular file"},
        BadInput{"ConfigIsADirectory",
                 {"--config", "{dir}"},
                 "",
                 4,
                 "configuration: {dir} is a directory"},
        BadInput{"ConfigAByteTooLarge",
                 {},
                 std::string((1 << 20) - 1, ' ') + "{}",
                 4,
                 "configuration: {dir}/config.json is larger than 1048576 bytes"},
        BadInput{"ConfigIsAFifoWithoutWriter",
                 {"--config", "{dir}/record"},
                 "",
                 4,
                 "configuration: {dir}/record is a FIFO, not a regular file",
                 {},
                 makeFifo},
        BadInput{"InvalidJson",
                 {},
                 "{\n  \"appSetting\": {\"ct\": 1 \"diff_v\": 2}\n}",
                 4,
                 "invalid JSON in {dir}/config.json: "},
        BadInput{"TrailingText", {}, "{} {}", 4, "invalid JSON in {dir}/config.json: "},
        BadInput{"NestedTooDeep",
                 {},
                 std::string(1001, '[') + std::string(1001, ']'),
                 4,
                 "invalid JSON in {dir}/config.json"},
        BadInput{"SettingTheDeviceThrowsOn",
                 {},
                 R"({"appSetting": {"ct": [1]}})",
                 4,
                 "the plug-in refused the configuration"},
        BadInput{"ConfigNotAnObject", {}, "[1, 2]", 4, "the plug-in refused the configuration"},
        // Frames and the serial line.
        BadInput{"SerialMissing",
                 {"--serial", "/nonexistent/ttyS9"},
                 "",
                 5,
                 "cannot open serial device /nonexistent/ttyS9"},
        BadInput{"SerialNotATerminal",
                 {"--serial", "/dev/null"},
                 "",
                 5,
                 "/dev/null is not a serial device"},
        BadInput{"FramesMissing",
                 {"--frames", "/nonexistent/frames"},
                 "",
                 5,
                 "cannot open frames /nonexistent/frames"},
        // The cache and the history: refused at start, before anything is written.
        BadInput{"CacheIsADevice",
                 {"--cache", "/dev/null"},
                 "",
                 5,
                 "cache /dev/null is a character device, not a regular file",
                 {"/dev/null.lock"}},
        BadInput{"CacheIsEndless",
                 {"--cache", "/dev/zero"},
                 "",
                 5,
                 "cache /dev/zero is a character device"},
        BadInput{"CacheIsADirectory", {"--cache", "{dir}"}, "", 5, "is a directory"},
        BadInput{"CacheIsAFifo",
                 {"--cache", "{dir}/record", "--history", "{dir}/history"},
                 "",
                 5,
                 "cache {dir}/record is a FIFO",
                 {"{dir}/history", "{dir}/record.lock"},
                 makeFifo},
        BadInput{"CacheDirectoryMissing",
                 {"--cache", "{dir}/missing/record", "--history", "{dir}/history"},
                 "",
                 5,
                 "cannot use the directory of cache {dir}/missing/record: " +
                     std::string(std::strerror(ENOENT)),
                 {"{dir}/history"}},
        BadInput{"CacheNameTooLong",
                 {"--cache", "{dir}/" + kLongName, "--history", "{dir}/history"},
                 "",
                 5,
                 "cannot use cache {dir}/" + kLongName + ": " + std::strerror(ENAMETOOLONG),
                 {"{dir}/history"}},
        BadInput{
            "HistoryIsADirectory", {"--history", "{dir}"}, "", 5, "history {dir} is a directory"},
        // A torn tail is cut only once the start has passed every check.
        BadInput{"TornHistoryAndMissingFrames",
                 {"--history", "{dir}/history", "--frames", "{dir}/nosuch"},
                 "",
                 5,
                 "cannot open frames {dir}/nosuch",
                 {"{dir}/history.torn-tail"},
                 tornHistory},
        BadInput{"TornHistoryAndRefusedConfig",
                 {"--history", "{dir}/history"},
                 "[1, 2]",
                 4,
                 "the plug-in refused the configuration",
                 {"{dir}/history.torn-tail"},
                 tornHistory},
        // Two options that name one file.
        BadInput{"FramesAreTheHistory",
                 {"--frames", "{dir}/x", "--history", "{dir}/x"},
                 "",
                 2,
                 "--frames and --history name the same file"},
        BadInput{"FramesAreTheCache",
                 {"--frames", "{dir}/frames", "--cache", "{dir}/hardlink"},
                 "",
                 2,
                 "--frames and --cache name the same file",
                 {},
                 makeLinks},
        BadInput{"CacheIsTheHistory",
                 {"--cache", "{dir}/y", "--history", "{dir}/y"},
                 "",
                 2,
                 "--cache and --history name the same file",
                 {"{dir}/y", "{dir}/y.lock"}},
        BadInput{"CacheIsTheHistorySpelledAnotherWay",
                 {"--cache", "{dir}/y", "--history", "{dir}/./y"},
                 "",
                 2,
                 "--cache and --history name the same file",
                 {"{dir}/y", "{dir}/y.lock"}},
        BadInput{"HistoryIsTheCacheLock",
                 {"--cache", "{dir}/y", "--history", "{dir}/y.lock"},
                 "",
                 2,
                 "--cache's lock file and --history name the same file"},
        BadInput{"HistoryThroughALink",
                 {"--frames", "{dir}/frames", "--history", "{dir}/symlink"},
                 "",
                 2,
                 "--frames and --history name the same file",
                 {},
                 makeLinks},
        BadInput{"ConfigAreTheFrames",
                 {"--config", P7_SOURCE_DIR "/examples/meter.json", "--frames",
                  P7_SOURCE_DIR "/examples/../examples/meter.json"},
                 "",
                 2,
                 "--config and --frames name the same file"},
        BadInput{"SerialIsTheHistory",
                 {"--serial", "{dir}/tty", "--history", "{dir}/tty"},
                 "",
                 2,
                 "--serial and --history name the same file"},
        // Options.
        BadInput{"UnknownOption", {"--bogus"}, "", 2, kCli11Refusal},
        BadInput{"PositionalArgument", {"frames.bin"}, "", 2, kCli11Refusal},
        BadInput{"BadNumber", {"--count", "many"}, "", 2, "--count: 'many' is not a whole number"},
        BadInput{"CountNegative", {"--count", "-1"}, "", 2, kCli11Refusal},
        BadInput{"FrameSizeNegative", {"--frame-size", "-1"}, "", 2, kCli11Refusal},
        BadInput{"FrameSizeZero", {"--frame-size", "0"}, "", 2, kCli11Refusal},
        BadInput{"FrameSizeHuge", {"--frame-size", "100000000000"}, "", 2, kCli11Refusal},
        BadInput{"GapNegative", {"--serial", "/dev/null", "--gap-ms", "-1"}, "", 2, kCli11Refusal},
        BadInput{"DataIdNegative", {"--data-id", "-1"}, "", 2, kCli11Refusal},
        BadInput{"DataIdTooLarge", {"--data-id", "2147483648"}, "", 2, kCli11Refusal},
        // Past 64 bits is out of range, never taken for the largest number.
        BadInput{"DataIdPast64Bits",
                 {"--data-id", "99999999999999999999"},
                 "",
                 2,
                 "--data-id: Value 99999999999999999999 not in range 0 to 2147483647"},
        BadInput{"CountPast64Bits",
                 {"--count", "99999999999999999999"},
                 "",
                 2,
                 "--count: Value 99999999999999999999 not in range 0 to 9223372036854775807"},
        BadInput{"CountOneAboveItsRange",
                 {"--count", "9223372036854775808"},
                 "",
                 2,
                 "--count: Value 9223372036854775808 not in range 0 to 9223372036854775807"},
        BadInput{"CountFarBelowItsRange",
                 {"--count", "-99999999999999999999"},
                 "",
                 2,
                 "--count: Value -99999999999999999999 not in range 0 to"},
        BadInput{"CountInHex", {"--count", "0x10"}, "", 2, "--count: '0x10' is not a whole number"},
        BadInput{"CountWithASpace", {"--count", " 5"}, "", 2, "--count: ' 5' is not a whole"},
        BadInput{"UnsupportedBaud",
                 {"--serial", "/dev/null", "--baud", "1234"},
                 "",
                 2,
                 "unsupported --baud 1234"},
        BadInput{"BaudNegative",
                 {"--serial", "/dev/null", "--baud", "-1"},
                 "",
                 2,
                 "unsupported --baud -1"},
        BadInput{"EmptySerial", {"--serial", ""}, "", 2, "--serial: an empty value names no file"},
        BadInput{"EmptyCache", {"--cache", ""}, "", 2, "--cache: an empty value"},
        BadInput{"EmptyConfig", {"--config", ""}, "", 2, "--config: an empty value"},
        BadInput{"EmptyHistory", {"--history", ""}, "", 2, "--history: an empty value"},
        BadInput{"EmptyFrames", {"--frames", ""}, "", 2, "--frames: an empty value"},
        BadInput{"EmptyQuery", {"--query", ","}, "", 2, "--query: no names given"},
        BadInput{"FramesAndSerial",
                 {"--frames", "-", "--serial", "/dev/null"},
                 "",
                 2,
                 "--frames excludes --serial"},
        BadInput{"NoPlugin", {"--plugin", ""}, "", 2, "--plugin: an empty value"}),
    [](const ::testing::TestParamInfo<BadInput>& c) { return std::string(c.param.name); });

// The cap is 1 MiB exactly: a configuration of that size is read (one byte
// more is refused above).
TEST(DevhostConfig, OfExactlyTheCapIsRead)
{
    ScratchDir dir;
    // 1048574 spaces and the two braces are 1048576 bytes. Leading blanks are valid JSON, so the
    // size is the one thing unusual about this file.
    writeFile(dir / "config.json", std::string((1 << 20) - 2, ' ') + "{}");
    // /dev/null is at its end at once, so the run finishes without a frame and status 0 means that
    // the configuration was accepted.
    const Outcome o = run(devhost({"--config", dir / "config.json", "--frames", "/dev/null"}));
    EXPECT_EQ(o.status, 0) << o.err;
}

// Standard output or error that is the history, the cache or the frames
// would write devhost's own lines into them: refused with status 2, the file
// left as it is, and no line where standard error is that file.
TEST(DevhostRefuses, StandardOutputOrErrorThatIsAFileItUses)
{
    // Six runs, each option with either stream. The scratch directory is made anew inside the
    // loops, so no run sees a file left by another.
    for (const char* option : {"--history", "--cache", "--frames"})
        for (const bool onError : {false, true}) {
            SCOPED_TRACE(std::string(option) + (onError ? " as standard error" : " as output"));
            ScratchDir dir;
            const std::string file = dir / "file";
            // The cache starts empty, so for it the last check means that not a single byte was
            // written.
            const std::string bytes =
                std::string(option) == "--cache" ? "" : meterRecord() + meterRecord();
            writeFile(file, bytes);
            // O_APPEND is what a shell's >> uses: anything devhost wrote would land behind the
            // records and show up in the final comparison. O_CLOEXEC keeps this descriptor's own
            // number from leaking into the child beside the stream made from it.
            const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            std::vector<std::string> args = {option, file};
            // Without --frames devhost reads standard input. Naming /dev/null leaves the output
            // stream as the sole clash, and a run that was wrongly allowed would end at once.
            if (std::string(option) != "--frames")
                args.insert(args.end(), {"--frames", "/dev/null"});
            // The descriptors are given in the order input, output, error, and the file takes the
            // place of one of the last two. The parent then closes its own copy and the input
            // pipe, so the child cannot wait for input.
            Child child =
                spawn(devhost(args), onError ? Child::fds(Child::kPipe, Child::kPipe, fd)
                                             : Child::fds(Child::kPipe, fd, Child::kPipe));
            ::close(fd);
            ::close(child.in);
            // The stream that is still a pipe is the one to read. It is read to its end before
            // waiting, since a child blocked on a full pipe would never exit.
            const std::string text = readAll(onError ? child.out : child.err);
            EXPECT_EQ(waitFor(child.pid), 2) << text;
            // With standard error being the file there is nowhere harmless to put the message, so
            // the status alone tells of the refusal and the wording is checked for standard output
            // only.
            if (!onError) {
                EXPECT_NE(text.find("standard output name the same file " + file),
                          std::string::npos)
                    << text;
            }
            // Compared after the child has ended, so a line written on its way out would be seen
            // too.
            EXPECT_EQ(fileBytes(file), bytes);
        }
}

// Frames on standard input that come from the history or the cache would
// be read back as they are written: refused with status 2, naming the file,
// before anything is written to it.
TEST(DevhostRefuses, StandardInputThatIsAFileItWrites)
{
    // No --frames is passed: standard input is the default source, and the message below calls it
    // "--frames -".
    for (const char* option : {"--history", "--cache"}) {
        SCOPED_TRACE(option);
        ScratchDir dir;
        const std::string file = dir / "file";
        const std::string bytes = meterRecord() + meterRecord();
        writeFile(file, bytes);
        // A second opening of the file, at offset 0, as a shell's < would make it. Were the run
        // allowed, devhost would read the two records from here while adding to the same file.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // --count: a run that is let read what it writes still ends.
        Child child = spawn(devhost({option, file, "--count", "3"}),
                            Child::fds(fd, Child::kPipe, Child::kPipe));
        ::close(fd);
        // Both pipes are drained before waitFor, and a started run would show its output here,
        // where expectRefusal wants none.
        const std::string out = readAll(child.out);
        const std::string err = readAll(child.err);
        const Outcome o{waitFor(child.pid), out, err};
        expectRefusal(
            o, "devhost", 2,
            "--frames - (standard input) and " + std::string(option) + " name the same file");
        // The fragment above ends before the path, so the path is looked for separately.
        EXPECT_NE(o.err.find(file), std::string::npos) << o.err;
        EXPECT_EQ(fileBytes(file), bytes);
        // The file must be alone in the directory: neither a lock file for the cache nor a saved
        // tail for the history was made before the refusal.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"file"}));
    }
}

// Standard output and error may be one file (>log 2>&1): both streams' lines
// land in it.
TEST(DevhostSameFiles, OutputAndErrorMayBeOneFile)
{
    ScratchDir dir;
    const std::string log = dir / "log";
    // One open file serves both streams, so they share its position and neither overwrites the
    // other's lines.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    writeFile(dir / "frames", joined(simFrames(2)));
    // The query makes devhost print a JSON line for each round on standard output, which gives
    // that stream something to be recognised by.
    Child child = spawn(devhost({"--frames", dir / "frames", "--query", "uaRms"}),
                        Child::fds(Child::kPipe, fd, fd));
    ::close(fd);
    ::close(child.in);
    EXPECT_EQ(waitFor(child.pid), 0) << fileBytes(log);
    const std::string text = fileBytes(log);
    int json = 0;
    // A line that starts with a brace is taken as an answer to the query; the bool adds 0 or 1.
    // Two frames have to give two such lines, whatever other lines lie between them.
    for (const auto& line : lines(text))
        json += !line.empty() && line[0] == '{';
    EXPECT_EQ(json, 2) << text;
    // The summary stands for standard error's share of the log.
    EXPECT_NE(text.find("devhost: frames 2, rounds 2"), std::string::npos) << text;
}

// A file system mounted for one test, gone with it.
class TmpfsMount {
public:
    // A mount that is refused does not throw: the object is still made, and the test asks
    // mounted() and skips. The directory must not hold anything needed, as the mount hides it.
    explicit TmpfsMount(const std::string& at) : at_(at)
    {
        std::filesystem::create_directory(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
        // Saved straight after the call, before anything else can change errno. It has a meaning
        // just when mounted_ is false.
        error_ = errno;
    }
    // MNT_DETACH takes the mount out of the tree even if something still holds a file on it open,
    // so the scratch directory can be removed afterwards.
    ~TmpfsMount()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same place a second time.
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    std::string at_;
    bool mounted_ = false;
    int error_ = 0;
};

// One file is the same device and inode: two files of one inode number on two
// file systems are two files, and devhost runs on them.
TEST(DevhostSameFiles, EqualInodeNumbersOnTwoFileSystemsAreTwoFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ScratchDir dir;
    // Declared after the scratch directory, so both are unmounted before it is destroyed.
    const TmpfsMount a(dir / "a"), b(dir / "b");
    if (!a.mounted() || !b.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: "
                     << std::strerror(a.mounted() ? b.error() : a.error());
    // The first file made on each of two fresh file systems is likely to get the same inode
    // number, which is what the test needs.
    const std::string frames = dir / "a/x", history = dir / "b/x";
    writeFile(frames, "");
    writeFile(history, "");
    struct stat sa {
    }, sb{};
    ASSERT_EQ(::stat(frames.c_str(), &sa), 0);
    ASSERT_EQ(::stat(history.c_str(), &sb), 0);
    // With different numbers the run would succeed even if devhost compared inodes alone, and so
    // prove nothing; the test is then skipped rather than passed.
    if (sa.st_ino != sb.st_ino)
        GTEST_SKIP() << "the two file systems gave their first files inodes " << sa.st_ino
                     << " and " << sb.st_ino;
    // A comparison without the device would take these for one file and end with status 2. The
    // empty frames file ends the run at once.
    const Outcome o = run(devhost({"--frames", frames, "--history", history}));
    EXPECT_EQ(o.status, 0) << o.err;
}

// A smaller BadInput: meter-sim's cases need no configuration file, no setup and no list of absent
// paths.
struct SimBadInput {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Unlike BadInput's message this one is compared as it stands, so {dir} must not be used in
    // it.
    std::string message;
};

void PrintTo(const SimBadInput& c, std::ostream* os) { *os << c.name; }

// Held apart from devhost's because the hint names the program itself.
const std::string kSimCli11Refusal = " (see meter-sim --help)";

class MeterSimRefuses : public ::testing::TestWithParam<SimBadInput> {};

TEST_P(MeterSimRefuses, WithOneLineAndItsStatus)
{
    const SimBadInput& c = GetParam();
    ScratchDir dir;
    std::vector<std::string> args;
    for (const auto& a : c.args)
        args.push_back(expand(a, dir.path()));
    // The scratch directory is there for the case that passes it as --out; the other cases fail on
    // their options alone.
    expectRefusal(run(meterSim(args)), "meter-sim", c.status, c.message);
}

// 4294967295 ms is nearly 50 days: it fits 32 unsigned bits but is refused as an interval, while
// the same number is the top of the seed's range. The C library's strtod would take "nan", " 12"
// and "0x10", so these cases hold the stricter reading of numbers. All end with status 2 except
// the directory given as --out, which passes the option checks and fails when it is opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeterSimRefuses,
    ::testing::Values(
        SimBadInput{"PositionalArgument", {"frames.bin"}, 2, kSimCli11Refusal},
        SimBadInput{"CountNegative", {"--count", "-1"}, 2, kSimCli11Refusal},
        SimBadInput{"IntervalNegative", {"--interval-ms", "-1"}, 2, kSimCli11Refusal},
        SimBadInput{"IntervalOfWeeks", {"--interval-ms", "4294967295"}, 2, kSimCli11Refusal},
        SimBadInput{"SeedNegative", {"--seed", "-1"}, 2, kSimCli11Refusal},
        SimBadInput{"BaudNegative", {"--baud", "-1"}, 2, "unsupported --baud -1"},
        SimBadInput{"BaseCurrentNegative", {"--base-current", "-1"}, 2, kSimCli11Refusal},
        SimBadInput{"BaseCurrentNotANumber",
                    {"--base-current", "nan"},
                    2,
                    "--base-current: 'nan' is not a decimal number"},
        // The same numbers as devhost's: decimal, '-' the only sign, no spaces.
        SimBadInput{"BaseCurrentWithASpace",
                    {"--base-current", " 12"},
                    2,
                    "--base-current: ' 12' is not a decimal number"},
        SimBadInput{"BaseCurrentInHex",
                    {"--base-current", "0x10"},
                    2,
                    "--base-current: '0x10' is not a decimal number"},
        SimBadInput{"StepAmountInHex", {"--step", "ua:1:0x10"}, 2, "--step: wants Q:FRAME:AMOUNT"},
        SimBadInput{
            "StepFrameWithASpace", {"--step", "ua: 1:10"}, 2, "--step: wants Q:FRAME:AMOUNT"},
        SimBadInput{"SeedPast64Bits",
                    {"--seed", "99999999999999999999"},
                    2,
                    "--seed: Value 99999999999999999999 not in range 0 to 4294967295"},
        SimBadInput{"EmptyOut", {"--out", ""}, 2, "--out: an empty value"},
        SimBadInput{"EmptyStep", {"--step", ""}, 2, "--step: wants Q:FRAME:AMOUNT"},
        SimBadInput{"OutIsADirectory", {"--out", "{dir}"}, 5, "cannot open"}),
    [](const ::testing::TestParamInfo<SimBadInput>& c) { return std::string(c.param.name); });

// --help lists every option devhost takes, the device kinds it knows with the
// defaults they give, and its exit statuses in the words of the table the
// code uses; meter-sim's the same.
TEST(ToolHelp, NamesEveryOptionKindAndStatus)
{
    const Outcome host = run(tool(P7_DEVHOST, {"--help"}));
    EXPECT_EQ(host.status, 0);
    // The last two entries are not options but words the help text has to mention as well.
    for (const char* option :
         {"--plugin", "--config", "--frames", "--serial", "--baud", "--gap-ms", "--frame-size",
          "--query", "--cache", "--history", "--count", "--data-id", "--help", "\"NaN\"", "SIGHUP"})
        EXPECT_NE(host.out.find(option), std::string::npos) << option;
    // Built from the kind's own constants, so a change of the frame size or the data id has to
    // reach the help text too.
    EXPECT_NE(host.out.find("power_7kq: --frame-size " + std::to_string(power_7kq::kFrameBytes) +
                            ", --data-id " + std::to_string(power_7kq::kDataId)),
              std::string::npos)
        << host.out;

    const Outcome sim = run(tool(P7_METER_SIM, {"--help"}));
    EXPECT_EQ(sim.status, 0);
    for (const auto& row : kExitStatuses) {
        // The newlines on both sides make the whole row match, so a status number inside other
        // text or a meaning with words added does not count.
        const std::string line = "\n  " + std::to_string(row.status) + "  " + row.meaning + "\n";
        EXPECT_NE(host.out.find(line), std::string::npos) << line;
        const bool simUses =
            row.status != kExitPlugin && row.status != kExitConfig && row.status != kExitDevice;
        // Checked in both directions: meter-sim loads no plug-in, so its help must leave out the
        // three statuses excluded above as well as list the rest.
        EXPECT_EQ(sim.out.find(line) != std::string::npos, simUses) << line;
    }
}

// A controller without an operation the plug-in calls: the load fails and
// names it, even though the host opens the library lazily. Bound lazily, the
// plug-in would load and take the host down at its first round.
TEST(HostLacksAnOperation, TheLoadFailsNamingIt)
{
    // One frame and --count 1 are given so that a host which did load the plug-in would go through
    // a round and stop, and not wait for more input.
    const Outcome o = run(tool(P7_DEVHOST_WITHOUT_TTIME,
                               {"--plugin", pluginUnderTest(power_7kq::kType), "--count", "1"}),
                          joined(simFrames(1)));
    expectRefusal(o, "devhost", 3, "cannot load plug-in");
    // The symbol's name is looked for by itself, since its place in the line depends on the
    // dynamic loader's wording.
    EXPECT_NE(o.err.find("get_ttime"), std::string::npos) << o.err;
}
