#pragma once
// The one way the desk tools give up: a one-line message and an exit status
// that tells the kind of failure apart. kExitStatuses is both the code's list
// and the text of each tool's --help, so the two cannot drift apart.

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace p7 {

enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 2,
    kExitPlugin = 3,
    kExitConfig = 4,
    kExitIo = 5,
    kExitDevice = 6,
    kExitOutputClosed = 7,
};

struct ExitStatusText {
    ExitStatus status;
    const char* meaning;
};

inline constexpr ExitStatusText kExitStatuses[] = {
    {kExitOk,
     "done: the frames or the count came to their end, or SIGINT, SIGTERM or "
     "SIGHUP stopped the run"},
    {kExitUsage,
     "bad options: unknown, out of range, empty, conflicting, naming one file "
     "twice, or an argument that is no option"},
    {kExitPlugin, "the plug-in cannot be loaded, or its get_providers or its factory failed"},
    {kExitConfig,
     "the configuration cannot be read, is not JSON, or was refused by the "
     "plug-in"},
    {kExitIo,
     "a file or device cannot be used, is not of the kind needed, or is in use by "
     "another run"},
    {kExitDevice, "the device failed on a frame or on the cache"},
    {kExitOutputClosed, "the reader of standard output went away"},
};

// "Exit status:" and one line per status in `used`, in the table's words.
inline std::string exitStatusHelp(std::initializer_list<ExitStatus> used)
{
    std::string text = "Exit status:\n";
    for (const auto& row : kExitStatuses)
        for (const ExitStatus status : used)
            if (row.status == status)
                text += "  " + std::to_string(row.status) + "  " + row.meaning + "\n";
    return text;
}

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
