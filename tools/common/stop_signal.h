#pragma once
// SIGINT, SIGTERM and SIGHUP ask a desk tool to stop: the run ends at its next
// wait with its summary and status 0. Every wait polls the self-pipe below
// beside its own descriptor, so a signal that lands between a check and the
// wait still ends it.

namespace p7 {

class StopSignal {
public:
    // Handlers without SA_RESTART, so that a blocked call returns at once.
    // Throws Failure(kExitIo).
    static void install();
    static bool requested();
    static int fd();  // readable once a stop is requested
};

}  // namespace p7
