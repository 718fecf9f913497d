/*
 * Finishes partial reads and writes, turns errors into Failure(kExitIo), and opens files that one
 * run holds at a time. openLocked does all its work on the one descriptor it opened: the kind of
 * file is checked first, then lockWhole is tried, and the caller gets the descriptor only once
 * both have passed.
 */
#include "tools/common/file_io.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tools/common/failure.h"

namespace p7 {

bool writeAll(int fd, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a write of 40 out of 100 bytes, the next round starts at byte 40 with 60 left.
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t readUpTo(int fd, unsigned char* bytes, std::size_t size)
{
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = ::read(fd, bytes + have, size - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // End of file: the count comes back short, 0 for an empty file, and is no error.
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

void failIo(const std::string& what, const std::string& path, int error)
{
    throw Failure(kExitIo, what + " " + path + ": " + std::strerror(error));
}

void refuseNotRegular(const std::string& what, const std::string& path, mode_t mode)
{
    throw Failure(kExitIo, what + " " + path + " is " + kindOf(mode) +
                               ", not a regular file; it is left as it is");
}

int lockWhole(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno;
    // An open file description's lock: unlike a process's, it is not dropped
    // when some other descriptor of the same file is closed.
    struct flock whole {};
    // Start and length stay 0 from the braces, which covers the file to its end however far it
    // grows; F_OFD_SETLK also needs l_pid to be 0.
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int done = ::fcntl(fd, F_OFD_SETLK, &whole);
    if (done != 0 && errno == EINVAL)  // a kernel without it
        done = ::fcntl(fd, F_SETLK, &whole);
    if (done == 0)
        return 0;
    // POSIX lets a conflicting lock show as either errno; both become the one value that
    // openLocked answers with `busy`.
    return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
}

UniqueFd openLocked(const std::string& path, int flags, const std::string& what,
                    const std::string& busy)
{
    UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd)
        failIo("cannot open " + what, path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        refuseNotRegular(what, path, st.st_mode);
    if (const int error = lockWhole(fd.get())) {
        if (error == EWOULDBLOCK)
            throw Failure(kExitIo, busy);
        failIo("cannot lock " + what, path, error);
    }
    return fd;
}

void fsyncDirectory(const std::string& directory)
{
    const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

}  // namespace p7
