// packaging/install-plugin under the shells of a unit, while devhost runs the
// plug-in it replaces: the running devhost loses no round, a restart loads
// the new build and, after --rollback, the old one. A plain cp over the
// loaded library, which the install step exists to avoid, kills devhost.

#include <csignal>
#include <cstdlib>
#include <functional>

#include <elf.h>
#include <sys/stat.h>

#include "tests/e2e/e2e.h"

namespace {

struct Shell {
    const char* name;
    std::vector<std::string> argv;
};

void PrintTo(const Shell& s, std::ostream* os) { *os << s.name; }

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether two files hold the same bytes, without printing either.
::testing::AssertionResult sameFile(const std::string& a, const std::string& b)
{
    if (fileBytes(a) == fileBytes(b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " and " << b << " differ";
}

bool onPath(const std::string& program)
{
    return run({"/bin/sh", "-c", "command -v " + program}).status == 0;
}

// devhost on `plugin`, its frames from a pipe, past its start lines: the
// build id it says it loaded.
struct Running {
    Child child;
    std::string errBuffer, outBuffer, buildId;
};

Running startOn(const std::string& plugin)
{
    Running r;
    r.child = spawn(tool(P7_DEVHOST, {"--plugin", plugin}));
    std::string line;
    while (readLine(r.child.err, r.errBuffer, line, std::chrono::seconds(120)))
        if (line.rfind("devhost: loaded ", 0) == 0) {
            const std::size_t at = line.find(", build id ");
            r.buildId = at == std::string::npos ? "" : line.substr(at + 11);
            return r;
        }
    ADD_FAILURE() << "devhost ended before its start lines: " << r.errBuffer;
    return r;
}

// One frame in, its round out: false if devhost gave none.
bool oneRound(Running& r, const Bytes& frame)
{
    writeAll(r.child.in, frame.data(), frame.size());
    std::string line;
    return readLine(r.child.out, r.outBuffer, line, std::chrono::seconds(120)) &&
           rounds(line).size() == 1;
}

// What a restarted devhost loads from `plugin`: its build id.
std::string loadedBy(const std::string& plugin)
{
    Running r = startOn(plugin);
    ::close(r.child.in);
    EXPECT_EQ(waitFor(r.child.pid), 0) << r.errBuffer << readAll(r.child.err);
    return r.buildId;
}

// The library with one byte of its build id changed: another build that
// loads as the first does, and says so.
std::string otherBuild(const std::string& library, const std::string& buildId, char flip = 0x5a)
{
    std::string idBytes;
    for (std::size_t i = 0; i + 1 < buildId.size(); i += 2)
        idBytes += static_cast<char>(std::stoi(buildId.substr(i, 2), nullptr, 16));
    std::string bytes = fileBytes(library);
    const std::size_t at = bytes.find(idBytes);
    EXPECT_NE(at, std::string::npos);
    EXPECT_FALSE(idBytes.empty());
    if (at != std::string::npos && !idBytes.empty())
        bytes[at + idBytes.size() - 1] ^= flip;
    return bytes;
}

class InstallStep : public ::testing::TestWithParam<Shell> {};

}  // namespace

TEST_P(InstallStep, ReplacesALoadedPluginAndRollsBack)
{
    const Shell& shell = GetParam();
    if (!onPath(shell.argv[0]))
        GTEST_SKIP() << shell.name << " is not installed";
    const auto install = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = shell.argv;
        argv.push_back(P7_INSTALL_PLUGIN);
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    };
    ScratchDir dir;
    std::filesystem::create_directories(dir / "plugins");
    std::filesystem::create_directories(dir / "new");
    const std::string plugin = dir / "plugins/power_7kq.so";
    writeFile(plugin, fileBytes(pluginUnderTest(power_7kq::kType)));
    const auto frames = simFrames(3);
    ASSERT_EQ(frames.size(), 3u);

    Running old = startOn(plugin);
    const std::string oldId = old.buildId;
    ASSERT_EQ(oldId.size(), 40u);
    ASSERT_TRUE(oneRound(old, frames[0]));
    writeFile(dir / "new/power_7kq.so", otherBuild(plugin, oldId));

    const Outcome installed = install({dir / "new/power_7kq.so", dir / "plugins"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_NE(installed.out.find("restart the controller"), std::string::npos) << installed.out;
    EXPECT_TRUE(sameFile(plugin + ".previous", pluginUnderTest(power_7kq::kType)));
    // The running devhost goes on with the library it loaded.
    EXPECT_TRUE(oneRound(old, frames[1]));
    EXPECT_TRUE(oneRound(old, frames[2]));
    ::close(old.child.in);
    EXPECT_EQ(waitFor(old.child.pid), 0) << old.errBuffer << readAll(old.child.err);

    const std::string newId = loadedBy(plugin);
    EXPECT_EQ(newId.size(), 40u);
    EXPECT_NE(newId, oldId);
    // The step says which build it put in and which it kept, from their notes.
    EXPECT_NE(installed.out.find("(" P7_RELEASE ", build id " + newId + ") as "), std::string::npos)
        << installed.out;
    EXPECT_NE(installed.out.find("the one it replaced (" P7_RELEASE ", build id " + oldId + ")"),
              std::string::npos)
        << installed.out;

    const Outcome back = install({"--rollback", "power_7kq.so", dir / "plugins"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(loadedBy(plugin), oldId);
    EXPECT_TRUE(sameFile(plugin + ".previous", dir / "new/power_7kq.so"));
    // Nothing of the steps is left beside the plug-in.
    EXPECT_EQ(namesIn(dir / "plugins"),
              (std::vector<std::string>{"power_7kq.so", "power_7kq.so.previous"}));
}

// What the install step refuses, with one line: nothing in the folder changes.
TEST_P(InstallStep, RefusesWhatIsNotALibraryForThisMachine)
{
    const Shell& shell = GetParam();
    if (!onPath(shell.argv[0]))
        GTEST_SKIP() << shell.name << " is not installed";
    ScratchDir dir;
    std::filesystem::create_directories(dir / "plugins");
    writeFile(dir / "plugins/power_7kq.so", "the installed one");
    // An ELF header of a 32-bit little-endian MIPS shared object: the unit's,
    // not this machine's.
    std::string mips(64, '\0');
    mips.replace(0, 6,
                 "\x7f"
                 "ELF\x01\x01");
    mips[16] = 3, mips[18] = 8;
    writeFile(dir / "mips.so", mips);
    writeFile(dir / "text.so", "not a library");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{dir / "mips.so"}, "is not for this unit"},
        {{dir / "text.so"}, "is not an ELF file"},
        {{dir / "missing.so"}, "is not a file"},
        {{"--rollback", "power_7kq.so", dir / "plugins"},
         "no " + dir / "plugins/power_7kq.so.previous"},
        {{P7_FIXTURE_NO_ENTRY, dir / "nowhere"}, "no plug-in folder"},
        {{}, "usage:"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> argv = shell.argv;
        argv.push_back(P7_INSTALL_PLUGIN);
        argv.insert(argv.end(), args.begin(), args.end());
        if (args.size() == 1)
            argv.push_back(dir / "plugins");
        const Outcome o = run(argv);
        EXPECT_NE(o.status, 0) << message;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        EXPECT_EQ(namesIn(dir / "plugins"), std::vector<std::string>{"power_7kq.so"});
        EXPECT_EQ(fileBytes(dir / "plugins/power_7kq.so"), "the installed one");
    }
}

namespace {

// A plug-in folder holding build A as power_7kq.so and build Z, the one
// before it, as its .previous; B and C are newer builds. Every case ends
// with the folder checked: one library devhost loads under the plug-in's
// name, the build before it as .previous, nothing else.
struct Folder {
    const Shell& shell;
    ScratchDir dir;
    std::string plugins = dir / "plugins";
    std::string target = plugins + "/power_7kq.so";
    std::string a, b, c, z;

    explicit Folder(const Shell& s) : shell(s)
    {
        std::filesystem::create_directories(plugins);
        const std::string original = pluginUnderTest(power_7kq::kType);
        const std::string id = loadedBy(original);
        EXPECT_EQ(id.size(), 40u);
        a = fileBytes(original);
        b = otherBuild(original, id, 0x5a);
        c = otherBuild(original, id, 0x33);
        z = otherBuild(original, id, 0x0f);
        writeFile(dir / "b.so", b);
        writeFile(dir / "c.so", c);
        reset();
    }

    void reset()
    {
        std::filesystem::remove_all(plugins);
        std::filesystem::create_directories(plugins);
        writeFile(target, a);
        writeFile(target + ".previous", z);
    }

    std::vector<std::string> argv(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> all = {"env"};
        all.insert(all.end(), env.begin(), env.end());
        all.insert(all.end(), shell.argv.begin(), shell.argv.end());
        all.push_back(P7_INSTALL_PLUGIN);
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    Outcome install(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        return run(argv(args, env));
    }

    // The folder holds `installed` under the plug-in's name, which devhost
    // loads, and `before` as its .previous, and nothing else.
    void expect(const std::string& installed, const std::string& before, const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(namesIn(plugins),
                  (std::vector<std::string>{"power_7kq.so", "power_7kq.so.previous"}));
        EXPECT_TRUE(fileBytes(target) == installed) << "the installed build is not the one wanted";
        EXPECT_TRUE(fileBytes(target + ".previous") == before)
            << "the previous build is not the one wanted";
        EXPECT_EQ(loadedBy(target).size(), 40u);
    }
};

bool notInstalled(const Shell& shell) { return !onPath(shell.argv[0]); }

// The end of the last loadable segment and the section table's offset.
std::pair<std::size_t, std::size_t> extents(const std::string& bytes)
{
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    return {loadedEnd(bytes), header.e_shoff};
}

// The bytes with the 16-bit field at `at` (the ELF type, the machine) set.
std::string with16(std::string bytes, std::size_t at, std::uint16_t value)
{
    std::memcpy(&bytes[at], &value, sizeof value);
    return bytes;
}

}  // namespace

// What the install step refuses before anything in the folder changes: a
// cut copy, a program, a file of another machine, the installed file
// itself, a copy its manifest does not describe, a .previous it would have
// to write into. Each with its own line, naming the file and the cause.
TEST_P(InstallStep, RefusesWhatWouldNotLoadAndChangesNothing)
{
    if (notInstalled(GetParam()))
        GTEST_SKIP() << GetParam().name << " is not installed";
    Folder f(GetParam());
    const auto [loadEnd, sectionTable] = extents(f.a);
    ASSERT_GT(loadEnd, 4096u);
    ASSERT_GT(sectionTable, loadEnd);
    const std::string devhostBytes = fileBytes(P7_DEVHOST);
    const std::string manifestOfA = "name power_7kq.so\nsize " + std::to_string(f.a.size()) +
                                    "\nsha256 " + std::string(64, '0') + "\n";
    struct Case {
        const char* what;
        std::string bytes;          // the file handed over, as new.so
        std::string manifest;       // beside it, if not empty
        std::function<void()> set;  // what else the folder holds
        std::vector<std::string> args;
        std::string message;
    };
    const std::string newSo = f.dir / "new.so";
    const Case cases[] = {
        {"cut in the last segment",
         f.a.substr(0, loadEnd - 4096),
         "",
         nullptr,
         {},
         "is cut: " + std::to_string(loadEnd - 4096) +
             " bytes, it ends before the end of its loadable segment"},
        {"cut at the section table",
         f.a.substr(0, sectionTable),
         "",
         nullptr,
         {},
         "before the end of its section table"},
        {"one byte short",
         f.a.substr(0, f.a.size() - 1),
         "",
         nullptr,
         {},
         "before the end of its section table"},
        {"20 bytes", f.a.substr(0, 20), "", nullptr, {}, "it ends inside its ELF header"},
        {"the ELF header alone",
         f.a.substr(0, 64),
         "",
         nullptr,
         {},
         "it ends inside its program headers"},
        {"a program",
         with16(devhostBytes, 16, ET_EXEC),
         "",
         nullptr,
         {},
         "is a program, not a shared object"},
        {"a PIE program", devhostBytes, "", nullptr, {}, "is a program"},
        {"another machine, same class and byte order",
         with16(f.b, 18, EM_AARCH64),
         "",
         nullptr,
         {},
         "is not for this unit: its machine (183)"},
        {"a copy of another size than its manifest's",
         f.b.substr(0, 4096),
         manifestOfA,
         nullptr,
         {},
         "is not the library of " + newSo + ".manifest: it is 4096 bytes, the manifest says"},
        {"a copy of other bytes than its manifest's",
         f.b,
         manifestOfA,
         nullptr,
         {},
         "its SHA-256 is "},
        {"the installed file itself",
         "",
         "",
         nullptr,
         {f.target, f.plugins},
         "is the installed plug-in itself"},
        {".previous a folder",
         f.b,
         "",
         [&] {
             std::filesystem::remove(f.target + ".previous");
             std::filesystem::create_directory(f.target + ".previous");
         },
         {},
         ".previous is not a regular file"},
        {".previous a link",
         f.b,
         "",
         [&] {
             std::filesystem::remove(f.target + ".previous");
             std::filesystem::create_symlink(f.dir / "b.so", f.target + ".previous");
         },
         {},
         ".previous is not a regular file"},
        {"rollback to a folder",
         "",
         "",
         [&] {
             std::filesystem::remove(f.target + ".previous");
             std::filesystem::create_directory(f.target + ".previous");
         },
         {"--rollback", "power_7kq.so", f.plugins},
         ".previous is not a regular file"},
        {"rollback to a link",
         "",
         "",
         [&] {
             std::filesystem::remove(f.target + ".previous");
             std::filesystem::create_symlink(f.dir / "b.so", f.target + ".previous");
         },
         {"--rollback", "power_7kq.so", f.plugins},
         ".previous is not a regular file"},
        {"rollback to a text file",
         "",
         "",
         [&] { writeFile(f.target + ".previous", "a user's notes\n"); },
         {"--rollback", "power_7kq.so", f.plugins},
         ".previous is not an ELF file"},
        {"rollback to another machine's build",
         "",
         "",
         [&] { writeFile(f.target + ".previous", with16(f.b, 18, EM_AARCH64)); },
         {"--rollback", "power_7kq.so", f.plugins},
         "is not for this unit: its machine"},
        {"rollback to the installed build",
         "",
         "",
         [&] { writeFile(f.target + ".previous", f.a); },
         {"--rollback", "power_7kq.so", f.plugins},
         "there is nothing to go back to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.reset();
        std::filesystem::remove(newSo + ".manifest");
        writeFile(newSo, c.bytes);
        if (!c.manifest.empty())
            writeFile(newSo + ".manifest", c.manifest);
        if (c.set)
            c.set();
        const auto before = namesIn(f.plugins);
        const auto previousBytes = [&] {
            return std::filesystem::is_regular_file(f.target + ".previous")
                       ? fileBytes(f.target + ".previous")
                       : "not a file";
        };
        const std::string previous = previousBytes();
        const Outcome o =
            f.install(c.args.empty() ? std::vector<std::string>{newSo, f.plugins} : c.args);
        EXPECT_EQ(o.status, 1);
        const std::size_t at = o.err.find("install-plugin: error: ");
        EXPECT_NE(at, std::string::npos) << o.err;
        if (at != std::string::npos) {
            EXPECT_NE(o.err.find(c.message, at), std::string::npos) << o.err;
        }
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(namesIn(f.plugins), before);
        EXPECT_TRUE(fileBytes(f.target) == f.a);
        EXPECT_TRUE(previousBytes() == previous);
    }
}

// What the install step takes, each ending with the new build installed
// and the one it replaced as .previous: another file name, a second install
// of the same build, a file readable by its owner alone, a .previous that
// was a text file, operands that begin with a dash, a copy with its manifest.
TEST_P(InstallStep, LandsUnderThePluginsNameOnce)
{
    if (notInstalled(GetParam()))
        GTEST_SKIP() << GetParam().name << " is not installed";
    Folder f(GetParam());

    writeFile(f.dir / "power_7kq-1.1.so", f.b);
    ::chmod((f.dir / "power_7kq-1.1.so").c_str(), 0600);
    Outcome o = f.install({f.dir / "power_7kq-1.1.so", f.plugins});
    ASSERT_EQ(o.status, 0) << o.err;
    f.expect(f.b, f.a, "another file name, readable by its owner alone");
    struct stat st {};
    ASSERT_EQ(::stat(f.target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    o = f.install({f.dir / "power_7kq-1.1.so", f.plugins});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("is the build installed as " + f.target + " already: nothing changed"),
              std::string::npos)
        << o.out;
    f.expect(f.b, f.a, "the same build twice");

    f.reset();
    writeFile(f.target + ".previous", "a user's notes\n");
    o = f.install({f.dir / "b.so", f.plugins});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("the one it replaced (" P7_RELEASE ", build id "), std::string::npos)
        << o.out;
    f.expect(f.b, f.a, ".previous a text file");

    // A folder and a file whose names begin with a dash are names.
    f.reset();
    std::filesystem::rename(f.plugins, f.dir / "-plugins");
    writeFile(f.dir / "-new.so", f.b);
    std::vector<std::string> argv = f.argv({"--", "-new.so", "-plugins"});
    argv.insert(argv.begin() + 1, {"-C", f.dir / ""});
    o = run(argv);
    ASSERT_EQ(o.status, 0) << o.err;
    std::filesystem::rename(f.dir / "-plugins", f.plugins);
    f.expect(f.b, f.a, "operands beginning with a dash");

    // With its manifest beside it, as the package ships it.
    f.reset();
    const std::string sha =
        run({"sh", "-c", "sha256sum < \"$1\" | cut -c1-64", "sh", f.dir / "b.so"})
            .out.substr(0, 64);
    writeFile(f.dir / "b.so.manifest", "# a comment\nname power_7kq.so\nsize " +
                                           std::to_string(f.b.size()) + "\nsha256 " + sha +
                                           "\nrelease " P7_RELEASE "\nbuild-id 00\n");
    o = f.install({f.dir / "b.so", f.plugins});
    ASSERT_EQ(o.status, 0) << o.err;
    f.expect(f.b, f.a, "a copy its manifest describes");
}

// The release is the one of the release note: a release note holding a
// newline and an escape byte is printed escaped, a library without one
// says so, whatever copy of the release its debug information holds, and a
// note aligned to 8 is read where its description starts.
TEST_P(InstallStep, SaysTheReleaseOfItsNoteEscaped)
{
    if (notInstalled(GetParam()))
        GTEST_SKIP() << GetParam().name << " is not installed";
    Folder f(GetParam());
    const std::string owner("power_7kq\0", 10);
    const std::string note = owner + std::string(2, '\0') + P7_RELEASE;
    const std::size_t at = f.b.find(note);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::string(P7_RELEASE).size(), 5u);
    std::string hostile = f.b, none = f.b;
    hostile.replace(at + 12, 5, "1\n\x1b[m");
    none[at + 3] = 'X';  // another owner: no release note
    ASSERT_NE(none.find(P7_RELEASE, at + 12), std::string::npos);
    writeFile(f.dir / "hostile.so", hostile);
    writeFile(f.dir / "none.so", none);

    Outcome o = f.install({f.dir / "hostile.so", f.plugins});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("(1\\n\\x1b[m, build id "), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(lines(o.out).size(), 2u) << o.out;

    o = f.install({f.dir / "none.so", f.plugins});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("((no release note), build id "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("the one it replaced (1\\n\\x1b[m, build id "), std::string::npos)
        << o.out;

    // A note aligned to 8 is read where its description starts.
    std::filesystem::create_directories(f.dir / "aligned8");
    o = f.install({P7_FIXTURE_NOTE_ALIGNED8, f.dir / "aligned8"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("(8.8.8, build id "), std::string::npos) << o.out;
}

// A step that fails after the copy is made removes the copy; a copy that
// fails says why in this step's words, and one that is not what was checked
// is refused. The failing program stands first on PATH.
TEST_P(InstallStep, AFailingStepLeavesTheFolderAsItWas)
{
    if (notInstalled(GetParam()))
        GTEST_SKIP() << GetParam().name << " is not installed";
    Folder f(GetParam());
    const std::string bin = f.dir / "bin";
    std::filesystem::create_directories(bin);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string full = "echo \"$0: No space left on device\" >&2; exit 1";
    // (the program, what it does, the step's line)
    const std::tuple<const char*, std::string, const char*> cases[] = {
        {"mv", full, "cannot rename "},
        {"cp", full, "is the file system of "},
        // A copy that lost its end on the way and says nothing.
        {"cp", "for last; do :; done; head -c 4096 \"$2\" >\"$last\"", "the copy "},
    };
    for (const auto& [program, body, message] : cases) {
        SCOPED_TRACE(body);
        f.reset();
        std::filesystem::remove_all(bin);
        std::filesystem::create_directories(bin);
        writeFile(bin + "/" + program, "#!/bin/sh\n" + body + "\n");
        ::chmod((bin + "/" + program).c_str(), 0755);
        const Outcome o = f.install({f.dir / "b.so", f.plugins}, {"PATH=" + bin + ":" + path});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("install-plugin: error: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        f.expect(f.a, f.z, body);
    }
}

// The copy reaches the medium before it is named: its fsync comes before
// the rename that puts it in place.
TEST_P(InstallStep, SyncsTheCopyBeforeTheRename)
{
    if (notInstalled(GetParam()))
        GTEST_SKIP() << GetParam().name << " is not installed";
    if (!onPath("strace") || run({"strace", "-o", "/dev/null", "true"}).status != 0)
        GTEST_SKIP() << "strace cannot trace here";
    Folder f(GetParam());
    const std::string log = f.dir / "trace";
    std::vector<std::string> argv = f.argv({f.dir / "b.so", f.plugins});
    argv.insert(argv.begin(), {"strace", "-f", "-qq", "-y", "-o", log, "-e",
                               "trace=fsync,fdatasync,rename,renameat,renameat2"});
    const Outcome o = run(argv);
    ASSERT_EQ(o.status, 0) << o.err;
    f.expect(f.b, f.a, "traced");
    bool synced = false, renamed = false;
    for (const std::string& line : lines(fileBytes(log))) {
        const bool ok = line.size() > 4 && line.compare(line.size() - 4, 4, " = 0") == 0;
        if (!ok || line.find("/.power_7kq.so.new.") == std::string::npos)
            continue;
        if (line.find("fsync(") != std::string::npos ||
            line.find("fdatasync(") != std::string::npos)
            synced = true;
        else if (line.find("\"" + f.target + "\"") != std::string::npos) {
            renamed = true;
            EXPECT_TRUE(synced) << "renamed before its fsync: " << line;
        }
    }
    EXPECT_TRUE(renamed) << fileBytes(log);
}

// A run killed after each step it logs (as a power cut stops it), then
// another install and a rollback: the next run finishes or undoes what the
// killed one left, and every folder ends whole.
TEST_P(InstallStep, FinishesOrUndoesAKilledRun)
{
    if (notInstalled(GetParam()))
        GTEST_SKIP() << GetParam().name << " is not installed";
    Folder f(GetParam());
    const auto stepsOf = [&](const std::vector<std::string>& args) {
        const Outcome o = f.install(args, {"P7_INSTALL_LOG_STEPS=1"});
        EXPECT_EQ(o.status, 0) << o.err;
        std::vector<std::string> steps;
        for (const std::string& line : lines(o.err))
            if (line.rfind("install-plugin: done: ", 0) == 0)
                steps.push_back(line.substr(22));
        return steps;
    };
    const std::vector<std::string> install = {f.dir / "b.so", f.plugins};
    const std::vector<std::string> rollback = {"--rollback", "power_7kq.so", f.plugins};
    const auto installSteps = stepsOf(install);
    EXPECT_EQ(installSteps.size(), 8u);
    const auto rollbackSteps = stepsOf(rollback);
    EXPECT_EQ(rollbackSteps.size(), 8u);
    for (const auto& [killed, steps] :
         {std::pair{install, installSteps}, {rollback, rollbackSteps}})
        for (const std::string& step : steps) {
            const std::string what = killed[0] + " killed after " + step;
            SCOPED_TRACE(what);
            f.reset();
            if (killed == rollback) {  // from B installed, A before it
                writeFile(f.target, f.b);
                writeFile(f.target + ".previous", f.a);
            }
            const Outcome k = f.install(killed, {"P7_INSTALL_KILL_AFTER=" + step});
            EXPECT_EQ(k.status, 128 + SIGKILL) << k.err;
            const Outcome next = f.install(install);
            EXPECT_EQ(next.status, 0) << next.err;
            f.expect(f.b, f.a, what + ", then an install");
            const Outcome back = f.install(rollback);
            EXPECT_EQ(back.status, 0) << back.err;
            f.expect(f.a, f.b, what + ", then a rollback");
        }

    // What an install step that renamed the previous one first left when
    // stopped: the plug-in and its previous one as one file, with or without
    // the build it was putting in.
    const auto pair = [&](const std::string& installed) {
        f.reset();
        std::filesystem::remove(f.target + ".previous");
        writeFile(f.target, installed);
        std::filesystem::create_hard_link(f.target, f.target + ".previous");
    };
    const std::pair<const char*, std::function<void()>> earlier[] = {
        {"an install stopped between its renames",
         [&] {
             pair(f.a);
             writeFile(f.plugins + "/.power_7kq.so.new.999", f.b);
         }},
        {"a rollback stopped between its renames",
         [&] {
             pair(f.b);
             writeFile(f.plugins + "/.power_7kq.so.rollback.999", f.a);
         }},
        {"the plug-in and its previous one as one file", [&] { pair(f.a); }},
    };
    for (const auto& [what, set] : earlier) {
        SCOPED_TRACE(what);
        set();
        const Outcome next = f.install(install);
        EXPECT_EQ(next.status, 0) << next.err;
        f.expect(f.b, f.a, std::string(what) + ", then an install");
        const Outcome back = f.install(rollback);
        EXPECT_EQ(back.status, 0) << back.err;
        f.expect(f.a, f.b, std::string(what) + ", then a rollback");
    }
}

// Two installs at once: one after the other, or one refused while the
// other works; never a folder in between.
TEST_P(InstallStep, TwoRunsAtOnce)
{
    if (notInstalled(GetParam()))
        GTEST_SKIP() << GetParam().name << " is not installed";
    Folder f(GetParam());
    const auto quoted = [](const std::vector<std::string>& argv) {
        std::string line;
        for (const std::string& word : argv)
            line += "'" + word + "' ";
        return line;
    };
    const std::string one = quoted(f.argv({f.dir / "b.so", f.plugins}));
    const std::string two = quoted(f.argv({f.dir / "c.so", f.plugins}));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        f.reset();
        const std::string d = f.dir / "";
        const Outcome o = run({"/bin/sh", "-c",
                               "(" + one + ">" + d + "out1 2>&1; echo $? >" + d + "status1) & (" +
                                   two + ">" + d + "out2 2>&1; echo $? >" + d + "status2) & wait"});
        ASSERT_EQ(o.status, 0);
        int done = 0;
        for (const char* n : {"1", "2"}) {
            const std::string status = fileBytes(d + "status" + n), out = fileBytes(d + "out" + n);
            if (status == "0\n")
                ++done;
            else {
                EXPECT_EQ(status, "1\n") << out;
                EXPECT_NE(out.find("install-plugin: error: another install step"),
                          std::string::npos)
                    << out;
            }
        }
        EXPECT_GE(done, 1);
        const std::string now = fileBytes(f.target), before = fileBytes(f.target + ".previous");
        EXPECT_TRUE(now == f.b || now == f.c);
        if (done == 2)
            f.expect(now, now == f.b ? f.c : f.b, "both installed");
        else
            f.expect(now, f.a, "one installed, one refused");
    }
}

// A lock is live while its PID is an install step's; the lock of a run
// that is gone, or whose PID a boot gave another program, is taken over.
TEST_P(InstallStep, TellsALiveLockFromAStaleOne)
{
    if (notInstalled(GetParam()))
        GTEST_SKIP() << GetParam().name << " is not installed";
    Folder f(GetParam());
    Child live = spawn({"/bin/sh", "-c", "read -r line; :", "install-plugin"});
    Child other = spawn({"/bin/sh", "-c", "read -r line; :", "a-user-program"});
    Child ended = spawn({"/bin/true"});
    EXPECT_EQ(waitFor(ended.pid), 0);
    const std::string lock = f.plugins + "/.power_7kq.so.lock";
    const std::tuple<const char*, pid_t, bool> cases[] = {
        {"live", live.pid, false},
        {"another program's PID", other.pid, true},
        {"a run that is gone", ended.pid, true}};
    for (const auto& [what, pid, taken] : cases) {
        SCOPED_TRACE(what);
        f.reset();
        std::filesystem::create_symlink(std::to_string(pid), lock);
        const Outcome o = f.install({f.dir / "b.so", f.plugins});
        if (taken) {
            EXPECT_EQ(o.status, 0) << o.err;
            f.expect(f.b, f.a, what);
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_NE(o.err.find("install-plugin: error: another install step (PID " +
                                 std::to_string(pid) + ") is working in " + f.plugins),
                      std::string::npos)
                << o.err;
            EXPECT_TRUE(fileBytes(f.target) == f.a);
            std::filesystem::remove(lock);
        }
    }
    for (Child* c : {&live, &other}) {
        ::close(c->in);
        EXPECT_EQ(waitFor(c->pid), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, InstallStep,
                         ::testing::Values(Shell{"dash", {"dash"}},
                                           Shell{"busybox", {"busybox", "sh"}}),
                         [](const auto& shell) { return std::string(shell.param.name); });

// Why the install step renames: cp truncates and rewrites the file devhost
// has mapped. Truncating it drops every page of the mapping, the private
// copies the loader relocated included: the next call runs on the file's
// bytes as linked (a fault, SIGSEGV), or touches a page past the new end
// (SIGBUS). The next build of the same size dies of the first and a shorter
// file of the second, here as on the booted unit; either is the
// controller's death, so each case takes either. The signals are this
// system's own (SIGBUS is 10 on MIPS, 7 on x86).
TEST(InstallByCp, KillsTheRunningDevhost)
{
    const auto frames = simFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    struct Case {
        const char* what;
        std::size_t keep;  // bytes of the next build copied; 0: all of them
    };
    for (const Case& c :
         {Case{"the next build, of the same size", 0}, Case{"a shorter file", 40000}}) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string plugin = dir / "power_7kq.so";
        writeFile(plugin, fileBytes(pluginUnderTest(power_7kq::kType)));
        // A sanitizer's runtime would report the fault and exit 1: the
        // signal is what a controller dies of.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string kept = asan ? asan : "";
        ::setenv("ASAN_OPTIONS",
                 (kept + (kept.empty() ? "" : ":") + "handle_segv=0:handle_sigbus=0").c_str(), 1);
        Running r = startOn(plugin);
        if (asan)
            ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
        ASSERT_TRUE(oneRound(r, frames[0]));
        std::string next = otherBuild(plugin, r.buildId);
        ASSERT_NE(next, fileBytes(plugin));
        if (c.keep) {
            ASSERT_LT(c.keep, next.size());
            next.resize(c.keep);
        }
        writeFile(dir / "next.so", next);
        ASSERT_EQ(run({"cp", dir / "next.so", plugin}).status, 0);
        writeAll(r.child.in, frames[1].data(), frames[1].size());
        ::close(r.child.in);
        const int status = waitFor(r.child.pid);
        EXPECT_TRUE(status == 128 + SIGSEGV || status == 128 + SIGBUS)
            << "status " << status << ", want " << 128 + SIGSEGV << " (SIGSEGV) or " << 128 + SIGBUS
            << " (SIGBUS)\n"
            << r.errBuffer << readAll(r.child.err);
    }
}
