#include "tools/common/stop_signal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "tools/common/failure.h"

namespace p7 {
namespace {

volatile std::sig_atomic_t stopFlag = 0;
int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    stopFlag = 1;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void StopSignal::install()
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Failure(kExitIo, std::string("cannot create a pipe: ") + std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    // A mask inherited from the parent would hold them back for the whole run.
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

bool StopSignal::requested() { return stopFlag != 0; }
int StopSignal::fd() { return stopPipe[0]; }

}  // namespace p7
