/*
 * Wraps a tool's body so that whatever it throws ends as one error line and an exit status.
 * Exceptions of other types are first turned into Failure by rethrowAsFailure, which leaves
 * runTool a single place that prints and picks the status.
 */
#include "tools/common/tool_main.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <sstream>

#include "tools/common/descriptors.h"
#include "tools/common/error_lines.h"

namespace p7 {

std::string oneLine(const std::string& text)
{
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        bool first = true;
        for (std::string word; words >> word; first = false) {
            if (first && word == "*")
                continue;
            if (!out.empty())
                out += ' ';
            out += word;
        }
    }
    return out;
}

void rethrowAsFailure(ExitStatus status, const std::string& what)
{
    const std::string prefix = what.empty() ? "" : what + ": ";
    try {
        // Throws the active exception again so that the handlers below can sort it by type; with
        // none active, this would terminate the program.
        std::rethrow_exception(std::current_exception());
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(status, prefix + oneLine(e.what()));
    } catch (...) {
        throw Failure(status, prefix + "an exception that is not a std::exception");
    }
}

int runTool(const char* name, ExitStatus unexpected, const std::function<ExitStatus()>& body)
{
    if (!ensureStandardDescriptors())
        return kExitIo;
    ::signal(SIGPIPE, SIG_IGN);
    const ErrorLines errors({&std::cerr});
    try {
        try {
            return body();
        } catch (...) {
            rethrowAsFailure(unexpected, "");
        }
    } catch (const Failure& e) {
        std::cerr << name << ": error: " << e.what() << std::endl;
        return e.status();
    }
}

ExitStatus writeHelp(int fd, const std::string& text)
{
    // Only a closed reader changes the status; a write ended by a stop signal still counts as
    // kExitOk.
    return writeWaiting(fd, text.data(), text.size(), "output") == Written::Closed
               ? kExitOutputClosed
               : kExitOk;
}

}  // namespace p7
