#pragma once
// Reading a file that is small by nature (a configuration) whole.

#include <cstddef>
#include <string>
#include <vector>

#include "tools/common/failure.h"

namespace p7 {

// A regular file of at most `cap` bytes, whole. Anything else throws
// Failure(status) with a message that starts with `what`.
std::vector<unsigned char> readSmallFile(const std::string& path, std::size_t cap,
                                         ExitStatus status, const std::string& what);

}  // namespace p7
