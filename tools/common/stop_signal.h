#pragma once
// SIGINT, SIGTERM and SIGHUP ask a desk tool to stop: the run ends at its next
// wait with its summary and status 0. Every wait polls the self-pipe below
// beside its own descriptor, so a signal that lands between a check and the
// wait still ends it. A stop signal that the tool was started with ignored
// (nohup, trap '' HUP) stays ignored.

namespace p7 {

class StopSignal {
public:
    // Handlers without SA_RESTART, so that a blocked call returns at once.
    // Throws Failure(kExitIo).
    static void install();
    static bool requested();
    static int fd();  // readable once a stop is requested

    // Output still waits for its reader for about a second after a stop, so
    // that a line begun is finished and the summary gets out where it can:
    // the milliseconds left of that second, counted from when a wait first
    // saw the stop; -1 while no stop is requested.
    static int graceLeftMs();

    // Ends a blocking call still waiting `ms` from now with EINTR (SIGALRM,
    // without SA_RESTART); 0 disarms. After a stop no other signal would.
    static void interruptAfter(int ms);
};

}  // namespace p7
