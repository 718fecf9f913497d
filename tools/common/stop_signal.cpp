/*
 * Turns a stop signal into a flag for code that checks and a byte in a pipe for code that polls.
 * install() has to come first, since until then the pipe's descriptors are -1 and no handler is
 * set. Nothing here clears the flag, drains the pipe or resets the grace deadline, so a stop lasts
 * for the rest of the process.
 */
#include "tools/common/stop_signal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "tools/common/failure.h"

namespace p7 {
namespace {

constexpr std::chrono::milliseconds kGrace{1000};

volatile std::sig_atomic_t stopFlag = 0;
int stopPipe[2] = {-1, -1};
std::optional<std::chrono::steady_clock::time_point> graceEnd;

extern "C" void onStopSignal(int)
{
    stopFlag = 1;
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // The pipe is non-blocking, so a full one fails the write instead of hanging the handler, and
    // the bytes already in it keep the read end readable.
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

// Empty but needed: SIGALRM's default action would end the process.
extern "C" void onAlarm(int) {}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void StopSignal::install()
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Failure(kExitIo, std::string("cannot create a pipe: ") + std::strerror(errno));
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        handle(signal, onStopSignal);
        sigaddset(&signals, signal);
    }
    handle(SIGALRM, onAlarm);
    sigaddset(&signals, SIGALRM);
    // A mask inherited from the parent would hold them back for the whole run.
    ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

bool StopSignal::requested() { return stopFlag != 0; }
int StopSignal::fd() { return stopPipe[0]; }

int StopSignal::graceLeftMs()
{
    if (!requested())
        return -1;
    const auto now = std::chrono::steady_clock::now();
    // Only the first call after a stop sets the end; if it returns 1000, a call 300 ms later
    // returns 700.
    if (!graceEnd)
        graceEnd = now + kGrace;
    if (now >= *graceEnd)
        return 0;
    // Rounded up, so that a wait of the result reaches the end.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*graceEnd - now).count());
}

void StopSignal::interruptAfter(int ms)
{
    itimerval timer{};
    // 1500 ms becomes 1 s and 500000 us; it_interval stays zero, so the alarm fires once.
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace p7
