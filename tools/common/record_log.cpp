#include "tools/common/record_log.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/failure.h"
#include "tools/common/file_io.h"
#include "tools/common/resolved_path.h"

namespace p7 {

namespace {

constexpr std::size_t kReadRecords = 256;  // records per read while checking the file

// `length` bytes at `offset`: false with errno set (0 for a file that ended early).
bool readAt(int fd, unsigned char* bytes, std::size_t length, std::uint64_t offset)
{
    while (length > 0) {
        const ssize_t n = ::pread(fd, bytes, length, static_cast<off_t>(offset));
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

// What a cut can leave of the record being appended, besides its start: the
// file grown to its length before its bytes reached the medium, which reads
// back as zeros (a cut inside an fdatasync on UBIFS has left them).
bool isUnwritten(const unsigned char* bytes, std::size_t length)
{
    return std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; });
}

}  // namespace

RecordLog::RecordLog(const std::string& path, std::size_t recordBytes, const Recognise& recognise)
    : path_(path)
{
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode))
        refuseNotRegular("history", path, st.st_mode);
    fd_ = openLocked(path, O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     "history", "history " + path + " is in use by another run");
    if (!existed)
        fsyncDirectory(directoryOf(path));
    if (::fstat(fd_.get(), &st) != 0)
        failIo("cannot stat history", path, errno);
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (recordBytes > 0) {
        tail_ = size_ % recordBytes;
        refuseForeign(recognise, recordBytes);
    }
}

void RecordLog::refuseForeign(const Recognise& recognise, std::size_t recordBytes)
{
    std::vector<unsigned char> chunk(recordBytes * kReadRecords);
    std::vector<unsigned char> previous;  // the whole record before the one checked
    for (std::uint64_t at = 0; at < size_;) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size_ - at));
        if (!readAt(fd_.get(), chunk.data(), length, at))
            failIo("cannot read history", path_, errno != 0 ? errno : EIO);
        for (std::size_t offset = 0; offset < length; offset += recordBytes, at += recordBytes) {
            const unsigned char* record = chunk.data() + offset;
            const std::size_t part = std::min(recordBytes, length - offset);
            const unsigned char* before = previous.empty() ? nullptr : previous.data();
            if (!recognise(record, part, before)) {
                // Only the last record can be the one a cut stopped: its
                // start, whole-sized or not, or bytes never written.
                const bool last = at + part == size_;
                const bool unfinished =
                    last && (isUnwritten(record, part) ||
                             (part == recordBytes && recognise(record, part - 1, before)));
                if (!unfinished)
                    throw Failure(
                        kExitIo,
                        "history " + path_ + " is not a history of this device (" +
                            (part < recordBytes ? "its last " + std::to_string(part) + " bytes"
                                                : "the record at byte " + std::to_string(at)) +
                            " cannot be one); it is left as it is");
                tail_ = part;
            }
            previous.assign(record, record + part);
        }
    }
}

std::uint64_t RecordLog::cutTornTail(std::string& keptIn)
{
    if (tail_ == 0)
        return 0;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tail_));
    const std::uint64_t whole = size_ - tail_;
    if (!readAt(fd_.get(), tail.data(), tail.size(), whole))
        failIo("cannot read the torn tail of history", path_, errno != 0 ? errno : EIO);
    struct stat st {};
    const mode_t mode = ::fstat(fd_.get(), &st) == 0 ? st.st_mode & 0666 : 0600;
    for (int n = 0; n < 1000; ++n) {
        const std::string kept = path_ + ".torn-tail" + (n > 0 ? "." + std::to_string(n) : "");
        UniqueFd out(
            ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out && errno == EEXIST)
            continue;
        if (!out)
            failIo("cannot keep the torn tail of history in", kept, errno);
        if (!writeAll(out.get(), tail.data(), tail.size()) || ::fsync(out.get()) != 0 ||
            out.close() != 0) {
            const int error = errno;
            ::unlink(kept.c_str());
            failIo("cannot keep the torn tail of history in", kept, error);
        }
        fsyncDirectory(directoryOf(kept));
        if (::ftruncate(fd_.get(), static_cast<off_t>(whole)) != 0 || ::fsync(fd_.get()) != 0)
            failIo("cannot cut a partial record off history", path_, errno);
        size_ = whole;
        tail_ = 0;
        keptIn = kept;
        return tail.size();
    }
    failIo("cannot keep the torn tail of history beside", path_, EEXIST);
}

void RecordLog::append(const unsigned char* bytes, std::size_t length, const SavePhase& phase)
{
    tellPhase(phase, "history append");
    ssize_t n;
    do
        n = ::write(fd_.get(), bytes, length);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(length)) {
        size_ += length;
        tellPhase(phase, "history fsync");
        if (::fdatasync(fd_.get()) != 0)
            failIo("cannot fsync history", path_, errno);
        return;
    }
    const int error = n < 0 ? errno : ENOSPC;
    if (n > 0 && ::ftruncate(fd_.get(), static_cast<off_t>(size_)) != 0)
        failIo("cannot cut a partial record off history", path_, errno);
    failIo("cannot append to history", path_, error);
}

}  // namespace p7
