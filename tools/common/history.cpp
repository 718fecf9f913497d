#include "tools/common/history.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "tools/common/failure.h"
#include "tools/common/resolved_path.h"

namespace p7 {

namespace {

// The records judged at each end of the file, each end in one read: the
// first show a file that is no history, the last hold what a cut can leave.
// The records between are not read, so a start costs the same at any length.
constexpr std::size_t kEndRecords = 8;
constexpr std::size_t kIdBytes = 4;  // a record starts with its data id

// A stamp get_ttime wrote (framework/ttime.h: year little-endian, month,
// day, hour, minute, second): a real date and time of a plausible year.
// Bytes of text or zeros fail it, even where a record of them has the
// history's length.
bool isStamp(const unsigned char* t)
{
    const unsigned year = t[0] | (static_cast<unsigned>(t[1]) << 8);
    return year >= 1970 && year < 2100 && t[2] >= 1 && t[2] <= 12 && t[3] >= 1 && t[3] <= 31 &&
           t[4] < 24 && t[5] < 60 && t[6] < 60;
}

// What a cut can leave of the record being appended, besides its start: the
// file grown to its length before its bytes reached the medium, which reads
// back as zeros (a cut inside an fdatasync on UBIFS has left them).
bool isUnwritten(const unsigned char* bytes, std::size_t length)
{
    return std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; });
}

// Whether `bytes` could have been written as a record of `format` after
// `previous`, the whole record before it (nullptr for the first): a whole
// one by its stamp, a torn one (short of a record) by the data id it starts
// with, that of the record before it or, for the first, this run's. Whole
// records are not held to one data id: a restored cache's record keeps the
// id it was written with.
bool isRecord(const HistoryFormat& format, const unsigned char* bytes, std::size_t length,
              const unsigned char* previous)
{
    if (length == format.recordBytes)
        return isStamp(bytes + format.stampOffset);
    unsigned char id[kIdBytes];
    for (std::size_t i = 0; i < sizeof id; ++i)
        id[i] = static_cast<unsigned char>(format.dataId >> (8 * i));
    const unsigned char* expected = previous ? previous : id;
    return std::memcmp(bytes, expected, std::min(length, sizeof id)) == 0;
}

}  // namespace

History::History(const std::string& path, const HistoryFormat& format) : log_(path), format_(format)
{
    if (format_.recordBytes == 0)
        return;
    tail_ = log_.size() % format_.recordBytes;
    refuseForeign();
}

void History::refuseForeign()
{
    const std::uint64_t recordBytes = format_.recordBytes;
    const std::uint64_t size = log_.size();
    const std::uint64_t records = size / recordBytes + (size % recordBytes != 0);
    if (records <= 2 * kEndRecords) {
        judge(0, size);
        return;
    }
    judge(0, kEndRecords * recordBytes);
    judge((records - kEndRecords) * recordBytes, size);
}

void History::judge(std::uint64_t from, std::uint64_t to)
{
    const std::size_t recordBytes = format_.recordBytes;
    const std::uint64_t size = log_.size();
    // At most 2 * kEndRecords records, as refuseForeign calls it.
    std::vector<unsigned char> chunk(static_cast<std::size_t>(to - from));
    if (!log_.readAt(chunk.data(), chunk.size(), from))
        failIo("cannot read history", log_.path(), errno != 0 ? errno : EIO);
    const unsigned char* before = nullptr;  // the whole record before the one judged
    std::uint64_t at = from;
    for (std::size_t offset = 0; offset < chunk.size(); offset += recordBytes, at += recordBytes) {
        const unsigned char* record = chunk.data() + offset;
        const std::size_t part = std::min(recordBytes, chunk.size() - offset);
        if (!isRecord(format_, record, part, before)) {
            // Only the last record can be the one a cut stopped: its
            // start, whole-sized or not, or bytes never written.
            const bool last = at + part == size;
            const bool unfinished =
                last && (isUnwritten(record, part) ||
                         (part == recordBytes && isRecord(format_, record, part - 1, before)));
            if (!unfinished)
                throw Failure(
                    kExitIo, "history " + log_.path() + " is not a history of this device (" +
                                 (part < recordBytes ? "its last " + std::to_string(part) + " bytes"
                                                     : "the record at byte " + std::to_string(at)) +
                                 " cannot be one); it is left as it is");
            tail_ = part;
        }
        before = record;
    }
}

std::uint64_t History::cutTornTail(std::string& keptIn)
{
    if (tail_ == 0)
        return 0;
    const std::string& path = log_.path();
    std::vector<unsigned char> tail(static_cast<std::size_t>(tail_));
    const std::uint64_t whole = log_.size() - tail_;
    if (!log_.readAt(tail.data(), tail.size(), whole))
        failIo("cannot read the torn tail of history", path, errno != 0 ? errno : EIO);
    const mode_t mode = log_.mode();
    for (int n = 0; n < 1000; ++n) {
        const std::string kept = path + ".torn-tail" + (n > 0 ? "." + std::to_string(n) : "");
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
        log_.cutTo(whole);
        tail_ = 0;
        keptIn = kept;
        return tail.size();
    }
    failIo("cannot keep the torn tail of history beside", path, EEXIST);
}

}  // namespace p7
