#pragma once
// The one way devhost gives up: a one-line message and the exit status that
// tells the kind of failure apart.

#include <stdexcept>
#include <string>

namespace p7 {

enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 2,      // bad or conflicting options
    kExitPlugin = 3,     // the library cannot be loaded or has no serial-port provider
    kExitConfig = 4,     // configuration unreadable, invalid, or refused by the plug-in
    kExitIo = 5,         // frames, serial device, cache or history cannot be used
    kExitDevice = 6,     // the device threw while processing a frame
};

class Failure : public std::runtime_error {
public:
    Failure(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status)
    {
    }
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

}  // namespace p7
