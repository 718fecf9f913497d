#pragma once
// Files that must hold whole records after a crash or kill at any moment.

#include <cstddef>
#include <string>
#include <vector>

namespace p7 {

// Writes all `length` bytes to `fd`, retrying short and interrupted
// writes; false, with errno set, on failure.
bool writeAll(int fd, const unsigned char* bytes, std::size_t length);

// Reads a whole file; throws Failure(kExitIo) if it cannot.
std::vector<unsigned char> readFile(const std::string& path);

// Replaces `path` by `bytes` so that a reader sees the old or the new
// content, never a mix: a temporary beside it, fsync, rename, fsync of the
// directory. Throws Failure(kExitIo).
void replaceAtomically(const std::string& path, const unsigned char* bytes, std::size_t length);

// An append-only file of fixed-size records. Each record goes in one write;
// a write that stops short is cut back off, so a record is whole or absent.
class RecordLog {
public:
    explicit RecordLog(const std::string& path);  // throws Failure(kExitIo)
    ~RecordLog();
    RecordLog(const RecordLog&) = delete;
    RecordLog& operator=(const RecordLog&) = delete;

    void append(const unsigned char* bytes, std::size_t length);  // throws Failure(kExitIo)

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace p7
