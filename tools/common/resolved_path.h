#pragma once
// One name for one file, whichever way the user spelled it.

#include <string>

namespace p7 {

// `path` with its symbolic links followed, the last one too where it points
// at a file that does not exist yet, and its directory made absolute. Where
// the directory does not exist, `path` as it is.
std::string resolvedPath(const std::string& path);

// The directory part of `path`: "." for a bare name, "/" for a name in the root.
std::string directoryOf(const std::string& path);

}  // namespace p7
