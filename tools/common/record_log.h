#pragma once
// An append-only regular file of fixed-size records, held for the run. Each
// record is on the medium before append returns: a power cut loses at most
// the one being appended. What the records are is the caller's (history.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

#include "tools/common/file_io.h"
#include "tools/common/unique_fd.h"

namespace p7 {

class RecordLog {
public:
    // Opens or creates `path` (its name made durable) and takes its lock.
    // Throws Failure(kExitIo).
    explicit RecordLog(const std::string& path);

    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    mode_t mode() const;  // the file's permission bits

    // `length` bytes at `offset`: false with errno set (0 for a file that ended early).
    bool readAt(unsigned char* bytes, std::size_t length, std::uint64_t offset) const;

    // Cuts the file back to `length` bytes, on the medium before it returns.
    // Throws Failure(kExitIo).
    void cutTo(std::uint64_t length);

    // One write per record, then fdatasync; one that stops short is cut back
    // off, so that the file holds whole records. `phase` is told each step.
    // Throws Failure(kExitIo), also where fdatasync fails: the record may
    // then be in the file, but is not known to be on the medium.
    void append(const unsigned char* bytes, std::size_t length, const SavePhase& phase = {});

private:
    std::string path_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;  // the file's length: no one else writes while the lock is held
};

}  // namespace p7
