#pragma once
// One record kept in a file that is replaced whole: a reader sees the old
// record or the new one, never a mix, whenever the writer is killed. One run
// at a time: the lock is held for the whole run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tools/common/file_io.h"
#include "tools/common/temporary_file.h"
#include "tools/common/unique_fd.h"

namespace p7 {

class CacheFile {
public:
    // Follows a symbolic link at `path` once, here, so that the link keeps
    // pointing at the record; refuses an existing file that is not regular,
    // a name the directory cannot hold, a directory no file can be created
    // in, and a cache that another run holds (the lock is PATH.lock beside
    // it). Temporaries a killed run or a power cut left are removed; a new
    // lock file's name is made durable. Throws Failure(kExitIo).
    CacheFile(const std::string& path, std::size_t recordBytes);

    struct Contents {
        std::vector<unsigned char> bytes;  // at most one byte more than a record
        std::uint64_t fileSize = 0;
    };
    // What the file holds now, or nothing if there is no file yet.
    std::optional<Contents> read() const;

    // Renames the file to an unused PATH.refused[.N] and returns that name.
    // The record that replaces it takes over its mode and owner.
    std::string moveAside();

    // Replaces the file by `bytes`: a new temporary beside it with the old
    // file's mode and, where the process may, its owner; then fsync, rename,
    // fsync of the directory; `phase` is told each step.
    void replace(const unsigned char* bytes, std::size_t length, const SavePhase& phase = {}) const;

    const std::string& path() const { return path_; }
    std::size_t staleRemoved() const { return staleRemoved_; }

    // The lock file of the cache at the resolved path `cache`.
    static std::string lockPathOf(const std::string& cache);

private:
    std::string path_, directory_;
    std::size_t recordBytes_;
    std::optional<TemporaryNames> temporaries_;
    std::size_t staleRemoved_ = 0;
    UniqueFd lock_;
    mode_t newMode_ = 0644;               // for a cache with no file before it
    std::optional<struct stat> refused_;  // the file moved aside, while none replaced it
};

}  // namespace p7
