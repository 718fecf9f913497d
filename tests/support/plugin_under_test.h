#pragma once
// The plug-in NAME.so that the tests load: the one this build made, or the
// one in the folder that P7_TEST_PLUGIN_DIR names in the environment. The
// cross-compiler test drives one compiler's plug-ins with the other
// compiler's test programs.

#include <cstdlib>
#include <string>

namespace p7 {

inline std::string pluginUnderTest(const std::string& name)
{
    const char* dir = std::getenv("P7_TEST_PLUGIN_DIR");
    return std::string(dir && *dir ? dir : P7_PLUGIN_DIR) + "/" + name + ".so";
}

}  // namespace p7
