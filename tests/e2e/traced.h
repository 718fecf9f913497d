#pragma once
// The system calls devhost makes, as strace shows them: the order of a
// save's writes and syncs is what survives a power cut.

#include <string>
#include <vector>

// The system calls `calls` of devhost with `args` on one frame, one a line,
// traced into the file `trace`; empty, with `skip` saying why, where none
// can be traced here.
std::vector<std::string> traced(const std::vector<std::string>& args, const std::string& calls,
                                const std::string& trace, std::string& skip);

// The lines, each ended by a newline: a trace as a failure shows it.
std::string joinedLines(const std::vector<std::string>& lines);
