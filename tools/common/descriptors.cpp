#include "tools/common/descriptors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tools/common/failure.h"
#include "tools/common/stop_signal.h"

namespace p7 {

bool ensureStandardDescriptors()
{
    // Opened the wrong way round (standard input write-only, output and error
    // read-only), as the C library does for privileged programs: the number
    // is taken, and using it still fails as a closed descriptor would.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened != fd) {
            if (opened >= 0)
                ::close(opened);
            return false;
        }
    }
    return true;
}

Ready waitReady(int fd, short events, int timeoutMs)
{
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {StopSignal::fd(), POLLIN, 0}};
        const int n = ::poll(fds, StopSignal::fd() >= 0 ? 2 : 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;  // the self-pipe is readable now if the signal was a stop
        if (n < 0)
            throw Failure(kExitIo, std::string("cannot wait: ") + std::strerror(errno));
        // What the descriptor has is taken first, so that a stop lands between
        // frames and lines wherever the descriptor lets it.
        if (fds[0].revents != 0)
            return Ready::Yes;
        if (StopSignal::requested())
            return Ready::Stopped;
        if (n == 0)
            return Ready::TimedOut;
    }
}

Written writeWaiting(int fd, const void* bytes, std::size_t length, const char* what)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        // Waiting first means a blocking descriptor is written only when it
        // takes bytes at once; a line of up to a page then goes to a pipe whole.
        if (waitReady(fd, POLLOUT, -1) == Ready::Stopped)
            return Written::Stopped;
        const ssize_t n = ::write(fd, next, length);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            if (errno == EPIPE)
                return Written::Closed;
            throw Failure(kExitIo,
                          std::string("cannot write ") + what + ": " + std::strerror(errno));
        }
        next += n;
        length -= static_cast<std::size_t>(n);
    }
    return Written::All;
}

}  // namespace p7
