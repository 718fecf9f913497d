#pragma once
// Waiting on descriptors the way both desk tools do: never blocked past a stop
// signal, whether the descriptor is blocking or was inherited non-blocking.

#include <cstddef>

namespace p7 {

// Occupies each of descriptors 0-2 that the tool was started without, so that
// no file it opens later becomes its standard output or error. False if
// /dev/null cannot be opened.
bool ensureStandardDescriptors();

enum class Ready { Yes, TimedOut, Stopped };

// Waits until `fd` has `events` (POLLIN or POLLOUT; a hang-up or an error
// counts as ready, for the next call to report) or a stop is requested.
// `timeoutMs` -1 waits without limit. Throws Failure(kExitIo).
Ready waitReady(int fd, short events, int timeoutMs);

enum class Written { All, Stopped, Cut, Closed };

// Writes all of `bytes` to `fd`, waiting while it takes no more; a pipe gets
// them only once it has room for all of them. After a stop signal the
// waiting goes on for about a second (StopSignal::graceLeftMs): Stopped, the
// second ran out before the first byte; Cut, it ran out with some written
// (never for a pipe that could be given room). Closed: its reader went away
// (EPIPE; SIGPIPE must be ignored). Throws Failure(kExitIo) naming `what` on
// any other error.
Written writeWaiting(int fd, const void* bytes, std::size_t length, const char* what);

}  // namespace p7
