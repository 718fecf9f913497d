#pragma once
// The reads, writes and refusals every durable file of the desk tools shares.

#include <cstddef>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "tools/common/unique_fd.h"

namespace p7 {

// Writes all `length` bytes to `fd`, retrying short and interrupted
// writes; false, with errno set, on failure.
bool writeAll(int fd, const unsigned char* bytes, std::size_t length);

// Reads until `size` bytes are in or the file ends, retrying interrupted
// reads: the count, or -1 with errno set.
ssize_t readUpTo(int fd, unsigned char* bytes, std::size_t size);

// "a directory", "a FIFO", ...: what a file that is not regular is.
const char* kindOf(mode_t mode);

// Throws Failure(kExitIo): "`what` `path`: strerror(error)".
[[noreturn]] void failIo(const std::string& what, const std::string& path, int error);

// Throws Failure(kExitIo): "`what` `path` is a FIFO, not a regular file; ...".
[[noreturn]] void refuseNotRegular(const std::string& what, const std::string& path, mode_t mode);

// Takes both kinds of advisory lock on the whole of `fd` (open for
// writing), without waiting: flock's, and the POSIX record lock that lockf
// and fcntl take, so that a program using either sees the file held. 0, or
// the errno of the failure (EWOULDBLOCK: another holds it).
int lockWhole(int fd);

// Opens the regular file `path` with `flags` (O_CREAT among them: mode
// 0644) and takes lockWhole on it. Throws Failure(kExitIo), with `busy` as
// the message where another run holds it.
UniqueFd openLocked(const std::string& path, int flags, const std::string& what,
                    const std::string& busy);

// A rename or a new name is durable only once its directory is.
void fsyncDirectory(const std::string& directory);

// Told the name of each step of a save as it begins ("cache write", ...);
// empty: no one is told.
using SavePhase = std::function<void(const char* phase)>;
inline void tellPhase(const SavePhase& phase, const char* name)
{
    if (phase)
        phase(name);
}

}  // namespace p7
