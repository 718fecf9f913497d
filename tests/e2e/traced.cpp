#include "tests/e2e/traced.h"

#include <cstdlib>

#include <unistd.h>

#include "tests/e2e/e2e.h"

std::vector<std::string> traced(const std::vector<std::string>& args, const std::string& calls,
                                const std::string& trace, std::string& skip)
{
    if (emulated()) {
        skip = "strace sees the emulator's calls, not the tool's";
        return {};
    }
    if (::access("/usr/bin/strace", X_OK) != 0) {
        skip = "no /usr/bin/strace (scripts/deps test installs it)";
        return {};
    }
    // Whether this machine lets strace trace at all (a container may forbid
    // ptrace): asked of a program that cannot fail, not read from strace's words.
    const Outcome probe = run({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"});
    if (probe.status != 0) {
        skip = "strace cannot trace here: " + probe.err;
        return {};
    }
    // LeakSanitizer cannot run under ptrace; the rest of a sanitizer build can.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    std::vector<std::string> argv = {
        "/usr/bin/strace", "-qq", "-s", "64", "-o", trace, "-E", noLeakCheck, "-e",
        "trace=" + calls};
    const auto host = devhost(args);
    argv.insert(argv.end(), host.begin(), host.end());
    const Outcome o = run(argv, joined(simFrames(1)));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(rounds(o.out).size(), 1u);
    return lines(fileBytes(trace));
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}
