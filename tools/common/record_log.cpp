/*
 * Keeps a locked file open for appending and its length in size_, the point a failed append is cut
 * back to. The constructor locks before it measures; after that, append and cutTo move size_ along
 * with the file.
 */
#include "tools/common/record_log.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/failure.h"
#include "tools/common/resolved_path.h"

namespace p7 {

RecordLog::RecordLog(const std::string& path) : path_(path)
{
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode))
        refuseNotRegular("history", path, st.st_mode);
    fd_ = openLocked(path, O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     "history", "history " + path + " is in use by another run");
    if (!existed)
        fsyncDirectory(directoryOf(path));
    // Measured under the lock: the length from the earlier stat could be out of date if another
    // run was still appending.
    if (::fstat(fd_.get(), &st) != 0)
        failIo("cannot stat history", path, errno);
    size_ = static_cast<std::uint64_t>(st.st_size);
}

mode_t RecordLog::mode() const
{
    struct stat st {};
    return ::fstat(fd_.get(), &st) == 0 ? st.st_mode & 0666 : 0600;
}

bool RecordLog::readAt(unsigned char* bytes, std::size_t length, std::uint64_t offset) const
{
    while (length > 0) {
        const ssize_t n = ::pread(fd_.get(), bytes, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

void RecordLog::cutTo(std::uint64_t length)
{
    // O_APPEND makes the next write land at the new end, with no seek.
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0 || ::fsync(fd_.get()) != 0)
        failIo("cannot cut a partial record off history", path_, errno);
    size_ = length;
}

void RecordLog::append(const unsigned char* bytes, std::size_t length, const SavePhase& phase)
{
    tellPhase(phase, "history append");
    ssize_t n;
    do
        n = ::write(fd_.get(), bytes, length);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(length)) {
        // Counted before the sync, since the bytes are in the file even if fdatasync fails.
        size_ += length;
        tellPhase(phase, "history fsync");
        if (::fdatasync(fd_.get()) != 0)
            failIo("cannot fsync history", path_, errno);
        return;
    }
    // A short write sets no errno, so ENOSPC is reported for it.
    const int error = n < 0 ? errno : ENOSPC;
    // With size_ at 300, a write that takes 40 bytes of a 100-byte record leaves 340, and the cut
    // brings back 300. A write that failed outright added nothing to cut.
    if (n > 0 && ::ftruncate(fd_.get(), static_cast<off_t>(size_)) != 0)
        failIo("cannot cut a partial record off history", path_, errno);
    failIo("cannot append to history", path_, error);
}

}  // namespace p7
