#include "tools/common/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

namespace {

// Waits until `fd` takes bytes: without limit before a stop, for what is left
// of the grace after one. False once the grace is over and it takes none.
bool waitWritable(int fd)
{
    for (;;) {
        const int left = StopSignal::graceLeftMs();
        pollfd fds[2] = {{fd, POLLOUT, 0}, {StopSignal::fd(), POLLIN, 0}};
        const int n = ::poll(fds, left < 0 && StopSignal::fd() >= 0 ? 2 : 1, left);
        if (n < 0 && errno != EINTR)
            throw Failure(kExitIo, std::string("cannot wait: ") + std::strerror(errno));
        if (n > 0 && fds[0].revents != 0)
            return true;
        if (left == 0)
            return false;
    }
}

// A pipe takes a write of up to PIPE_BUF bytes whole once it polls writable;
// a longer one goes in page by page, and a reader that stops reading would
// leave it begun. A pipe counts pages, not bytes: a write that ends inside a
// page leaves that page part empty, so unread bytes may take up to twice
// their size in pages (any two neighbours after the first page hold more than
// a page between them). Such a write waits until the pipe has room for all of it
// however its pages are filled, with two pages either side, and a pipe too
// small for that is made larger where it may be. False once the grace of a
// stop is over.
bool waitRoom(int fd, std::size_t length)
{
    if (!waitWritable(fd))
        return false;
    struct stat st {};
    if (length <= PIPE_BUF || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return true;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t needed =
        length + std::size_t{4} * static_cast<std::size_t>(page > 0 ? page : PIPE_BUF);
    int capacity = ::fcntl(fd, F_GETPIPE_SZ);
    if (capacity >= 0 && static_cast<std::size_t>(capacity) < needed && needed <= INT_MAX / 3) {
        // Room for more than one, so that one goes in while the reader takes another.
        const int grown = ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(3 * needed));
        capacity = grown > 0 ? grown : capacity;
    }
    if (capacity < 0 || static_cast<std::size_t>(capacity) < needed)
        return true;  // no room to wait for: written as the reader takes it
    for (;;) {
        int unread = 0;
        if (::ioctl(fd, FIONREAD, &unread) != 0 ||
            static_cast<std::size_t>(capacity) >= needed + 2 * static_cast<std::size_t>(unread))
            return true;
        // A reader taking bytes out of a pipe that is not full wakes no poll.
        const int left = StopSignal::graceLeftMs();
        if (left == 0)
            return false;
        pollfd stop{StopSignal::fd(), POLLIN, 0};
        ::poll(&stop, left < 0 && stop.fd >= 0 ? 1 : 0, left < 0 ? 10 : std::min(left, 10));
        if (!waitWritable(fd))
            return false;
    }
}

}  // namespace

Written writeWaiting(int fd, const void* bytes, std::size_t length, const char* what)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    bool begun = false;
    while (length > 0) {
        // Waiting first means a blocking descriptor is written only when it
        // takes bytes at once.
        if (!(begun ? waitWritable(fd) : waitRoom(fd, length)))
            return begun ? Written::Cut : Written::Stopped;
        // What it cannot take at once would block it with no stop signal
        // left to end the wait.
        const int left = StopSignal::graceLeftMs();
        if (left >= 0)
            StopSignal::interruptAfter(left > 0 ? left : 10);
        const ssize_t n = ::write(fd, next, length);
        const int saved = errno;
        if (left >= 0)
            StopSignal::interruptAfter(0);
        if (n < 0) {
            if (saved == EINTR && StopSignal::graceLeftMs() == 0)
                return begun ? Written::Cut : Written::Stopped;
            if (saved == EINTR || saved == EAGAIN || saved == EWOULDBLOCK)
                continue;
            if (saved == EPIPE)
                return Written::Closed;
            throw Failure(kExitIo,
                          std::string("cannot write ") + what + ": " + std::strerror(saved));
        }
        begun = begun || n > 0;
        next += n;
        length -= static_cast<std::size_t>(n);
    }
    return Written::All;
}

}  // namespace p7
