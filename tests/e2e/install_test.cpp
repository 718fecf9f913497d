// packaging/install-plugin under the shells of a unit, while devhost runs the
// plug-in it replaces: the running devhost loses no round, a restart loads
// the new build and, after --rollback, the old one. A plain cp over the
// loaded library, which the install step exists to avoid, kills devhost.

#include <csignal>
#include <cstdlib>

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
std::string otherBuild(const std::string& library, const std::string& buildId)
{
    std::string idBytes;
    for (std::size_t i = 0; i + 1 < buildId.size(); i += 2)
        idBytes += static_cast<char>(std::stoi(buildId.substr(i, 2), nullptr, 16));
    std::string bytes = fileBytes(library);
    const std::size_t at = bytes.find(idBytes);
    EXPECT_NE(at, std::string::npos);
    EXPECT_FALSE(idBytes.empty());
    if (at != std::string::npos && !idBytes.empty())
        bytes[at + idBytes.size() - 1] ^= 0x5a;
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
