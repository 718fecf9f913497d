#pragma once
// An append-only regular file of fixed-size records, held for the run. Each
// record is on the medium before append returns: a power cut loses at most
// the one being appended, whose torn start, or length with its bytes never
// written, cutTornTail moves off.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/common/file_io.h"
#include "tools/common/unique_fd.h"

namespace p7 {

class RecordLog {
public:
    // Whether `bytes` (at most a record: a torn tail is its record's start)
    // could have been written by this kind after `previous`, the whole record
    // before it (nullptr for the first).
    using Recognise = std::function<bool(const unsigned char* bytes, std::size_t length,
                                         const unsigned char* previous)>;

    // Opens or creates `path` (its name made durable) and takes its lock. For a known `recordBytes`
    // (0: unknown) a file that is not empty must be a history of this kind:
    // each whole record recognised but the last, which may instead be what a
    // cut left of a record (its recognised start, or zeros where its bytes
    // never reached the medium), or it is refused and left as it is. Throws
    // Failure(kExitIo).
    RecordLog(const std::string& path, std::size_t recordBytes, const Recognise& recognise);

    // Moves a torn tail (a kill or a cut can stop a write part way) off the
    // end into a new PATH.torn-tail[.N]. Returns the count of bytes moved
    // and sets `keptIn`; 0 where the file ends in a whole record.
    std::uint64_t cutTornTail(std::string& keptIn);

    // One write per record, then fdatasync; one that stops short is cut back
    // off, so that the file holds whole records. `phase` is told each step.
    // Throws Failure(kExitIo).
    void append(const unsigned char* bytes, std::size_t length, const SavePhase& phase = {});

private:
    void refuseForeign(const Recognise& recognise, std::size_t recordBytes);

    std::string path_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;  // the file's length: no one else writes while the lock is held
    std::uint64_t tail_ = 0;  // bytes past the last whole record a run wrote
};

}  // namespace p7
