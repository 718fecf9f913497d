#pragma once
// A history: a RecordLog of one kind's records as the controller stores
// them, each whole one holding a stamp that is a date and a time. A power
// cut or a kill leaves at most the last record unfinished: its start, or
// zeros where its bytes never reached the medium. That torn tail is told
// apart from a file that is no history, which is refused and left as it is.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/common/file_io.h"
#include "tools/common/record_log.h"

namespace p7 {

// What a record of the kind is.
struct HistoryFormat {
    std::size_t recordBytes = 0;  // 0: a kind devhost does not know; the file is not checked
    std::size_t stampOffset = 0;  // where its 7-byte ttime starts
    std::uint32_t dataId = 0;     // this run's: what a torn first record starts with
};

class History {
public:
    // Opens or creates `path` and takes its lock. A file that is not empty
    // must be a history of `format`: each whole record's stamp a date, but
    // the last's, which may instead be a torn tail. Only the records at its
    // two ends are judged (history.cpp), so the cost does not grow with the
    // file. Throws Failure(kExitIo).
    History(const std::string& path, const HistoryFormat& format);

    // Moves a torn tail off the end into a new PATH.torn-tail, or
    // PATH.torn-tail.N (1-999) where earlier ones are kept: never over an
    // existing file. The kept bytes are on the medium before the history is
    // cut. Returns the count of bytes moved and sets `keptIn`; 0 where the
    // file ends in a whole record.
    std::uint64_t cutTornTail(std::string& keptIn);

    void append(const unsigned char* bytes, std::size_t length, const SavePhase& phase = {})
    {
        log_.append(bytes, length, phase);
    }

private:
    void refuseForeign();
    void judge(std::uint64_t from, std::uint64_t to);  // the records in bytes [from, to)

    RecordLog log_;
    HistoryFormat format_;
    std::uint64_t tail_ = 0;  // bytes past the last whole record
};

}  // namespace p7
