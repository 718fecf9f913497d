#include "tools/common/durable_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/failure.h"

namespace p7 {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    throw Failure(kExitIo, what + " " + path + ": " + std::strerror(errno));
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool writeAll(int fd, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<unsigned char> readFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open", path);
    std::vector<unsigned char> bytes;
    unsigned char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            fail("cannot read", path);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

void replaceAtomically(const std::string& path, const unsigned char* bytes, std::size_t length)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create", temporary);
    if (!writeAll(fd, bytes, length) || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        fail("cannot write", temporary);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        fail("cannot rename to", path);
    // The rename itself is durable only once the directory is.
    const std::string directory = directoryOf(path);
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

RecordLog::RecordLog(const std::string& path) : path_(path)
{
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
        fail("cannot open history", path);
}

RecordLog::~RecordLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void RecordLog::append(const unsigned char* bytes, std::size_t length)
{
    struct stat before {};
    if (::fstat(fd_, &before) != 0)
        fail("cannot stat history", path_);
    ssize_t n;
    do
        n = ::write(fd_, bytes, length);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(length))
        return;
    const int saved = errno;
    if (n > 0 && ::ftruncate(fd_, before.st_size) != 0)
        fail("cannot cut a partial record off history", path_);
    errno = n < 0 ? saved : ENOSPC;
    fail("cannot append to history", path_);
}

}  // namespace p7
