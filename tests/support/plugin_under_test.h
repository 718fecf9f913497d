#pragma once
// The power_7kq.so that the tests load: the one this build made, or the one
// that P7_TEST_PLUGIN names in the environment. The cross-compiler test
// drives one compiler's plug-in with the other compiler's test programs.

#include <cstdlib>

namespace p7 {

inline const char* pluginUnderTest()
{
    const char* path = std::getenv("P7_TEST_PLUGIN");
    return path && *path ? path : P7_PLUGIN_PATH;
}

}  // namespace p7
