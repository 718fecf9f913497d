#pragma once
// A path for a test's own file in GoogleTest's temporary directory, unique
// to this process, so that suites run in parallel do not share files.

#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace p7 {

inline std::string tempPath(const std::string& name)
{
    return ::testing::TempDir() + "p7_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace p7
