#pragma once
// Real child processes for the end-to-end tests: the built tools, started
// through the cross-compiling emulator when there is one.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// argv for one of the built programs, the emulator's words first.
std::vector<std::string> tool(const std::string& binary, const std::vector<std::string>& args);

// True when the tools run under an emulator (slower; timing made generous).
bool emulated();

// A started child. Each of in/out/err is either a descriptor the child gets
// as is, kPipe: then the parent's end of a new pipe is left in the field, or
// kClosed: the child starts without it. The stop signals start at their
// default action, `ignored` (if not 0) ignored, as under nohup.
struct Child {
    static constexpr int kPipe = -1;
    static constexpr int kClosed = -2;
    pid_t pid = -1;
    int in = kPipe, out = kPipe, err = kPipe;
    int ignored = 0;

    static Child fds(int in, int out, int err)
    {
        Child c;
        c.in = in, c.out = out, c.err = err;
        return c;
    }
};

// Starts argv with the given descriptors (see Child). Descriptors the
// caller passes are not closed.
Child spawn(const std::vector<std::string>& argv, Child fds = {});

// Waits for the child: its exit status, or 128 + signal. -1 on timeout, and
// then the child is killed.
int waitFor(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(120));

// True once the child has exited; it is left to waitFor to collect.
bool hasExited(pid_t pid);

// Polls `condition` until it holds; false if it still does not after
// `patience`, which is a bound for a broken program, never a margin a
// working one needs.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds patience = std::chrono::seconds(120));

// Reads from fd until end of file, closes it.
std::string readAll(int fd);

// Reads one line from fd (without the newline); false at end of file or
// after `timeout`. `buffered` keeps what was read beyond the line.
bool readLine(int fd, std::string& buffered, std::string& line, std::chrono::milliseconds timeout);

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs argv to its end with `input` on standard input.
Outcome run(const std::vector<std::string>& argv, const std::string& input = {});

// Writes all of `bytes`; aborts the test program on failure.
void writeAll(int fd, const void* bytes, std::size_t length);

// The lines of a text, without their newlines.
std::vector<std::string> lines(const std::string& text);
