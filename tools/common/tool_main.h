#pragma once
// What devhost and meter-sim do alike around their own work: the start-up,
// the one line and status of a failure, and the failure of one step.

#include <functional>
#include <string>

#include "tools/common/failure.h"

namespace p7 {

// A report that spans several lines (jsoncpp's "* Line N, Column M\n  ...")
// as one, the words kept.
std::string oneLine(const std::string& text);

// Rethrows what the current exception is as Failure(status): a Failure as it
// is, anything else as "`what`: its message" (its message alone for an
// empty `what`). Call in a catch (...) only.
[[noreturn]] void rethrowAsFailure(ExitStatus status, const std::string& what);

// Runs one step: anything it throws ends the run with `status`, see rethrowAsFailure.
template <typename Step>
auto runStep(ExitStatus status, const std::string& what, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (...) {
        rethrowAsFailure(status, what);
    }
}

// A tool's main(): takes descriptors 0-2 where they are closed, ignores
// SIGPIPE and writes standard error in whole lines (ErrorLines), then runs
// `body`; a failure it throws is "`name`: error: ..." on
// standard error and its status (`unexpected` for anything not a Failure).
int runTool(const char* name, ExitStatus unexpected, const std::function<ExitStatus()>& body);

// Writes --help's text to `fd`: kExitOk, or kExitOutputClosed when its reader went away.
ExitStatus writeHelp(int fd, const std::string& text);

}  // namespace p7
