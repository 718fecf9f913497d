#pragma once
// Files that must hold whole records after a crash or a kill at any moment,
// each used by one run at a time: an advisory lock is held for the whole run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/failure.h"

namespace p7 {

// Writes all `length` bytes to `fd`, retrying short and interrupted
// writes; false, with errno set, on failure.
bool writeAll(int fd, const unsigned char* bytes, std::size_t length);

// `path` with its symbolic links followed, the last one too where it points
// at a file that does not exist yet, and its directory made absolute. Where
// the directory does not exist, `path` as it is.
std::string resolvedPath(const std::string& path);

// A regular file of at most `cap` bytes, whole. Anything else throws
// Failure(status) with a message that starts with `what`.
std::vector<unsigned char> readSmallFile(const std::string& path, std::size_t cap,
                                         ExitStatus status, const std::string& what);

// One record kept in a file that is replaced whole: a reader sees the old
// record or the new one, never a mix, whenever the writer is killed.
class CacheFile {
public:
    // Follows a symbolic link at `path` once, here, so that the link keeps
    // pointing at the record; refuses an existing file that is not regular,
    // a name the directory cannot hold, a directory no file can be created
    // in, and a cache that another run holds (the lock is PATH.lock beside
    // it). Temporaries a killed run left are removed. Throws Failure(kExitIo).
    CacheFile(const std::string& path, std::size_t recordBytes);
    ~CacheFile();
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;

    struct Contents {
        std::vector<unsigned char> bytes;  // at most one byte more than a record
        std::uint64_t fileSize = 0;
    };
    // What the file holds now, or nothing if there is no file yet.
    std::optional<Contents> read() const;

    // Renames the file to an unused PATH.refused[.N] and returns that name.
    std::string moveAside() const;

    // Replaces the file by `bytes`: a new temporary beside it (a fresh name,
    // created exclusively, never through a link) with the old file's mode and,
    // where the process may, its owner; then fsync, rename, fsync of the
    // directory.
    void replace(const unsigned char* bytes, std::size_t length) const;

    const std::string& path() const { return path_; }
    std::size_t staleRemoved() const { return staleRemoved_; }

    // The lock file of the cache at the resolved path `cache`.
    static std::string lockPathOf(const std::string& cache);

private:
    void removeStaleTemporaries();

    std::string path_, directory_, tempPrefix_;
    std::size_t recordBytes_;
    std::size_t staleRemoved_ = 0;
    int lockFd_ = -1;
};

// An append-only regular file of fixed-size records, held for the run.
class RecordLog {
public:
    // Opens or creates `path`, takes its lock and, for a known `recordBytes`
    // (0: unknown), cuts a partial record off its end: a kill can stop a
    // write part way. Throws Failure(kExitIo).
    RecordLog(const std::string& path, std::size_t recordBytes);
    ~RecordLog();
    RecordLog(const RecordLog&) = delete;
    RecordLog& operator=(const RecordLog&) = delete;

    std::uint64_t cutBytes() const { return cut_; }

    // One write per record; one that stops short is cut back off, so that the
    // file holds whole records. Throws Failure(kExitIo).
    void append(const unsigned char* bytes, std::size_t length);

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;  // the file's length: no one else writes while the lock is held
    std::uint64_t cut_ = 0;
};

}  // namespace p7
