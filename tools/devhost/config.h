#pragma once
// The configuration devhost hands to the device's Init and InitSetting.

#include <string>

#include <json/value.h>

namespace p7 {

// The JSON document in `path`, or an empty object for an empty path.
// Throws Failure(kExitConfig) for a file that cannot be read, is too large
// or is not JSON.
Json::Value readConfig(const std::string& path);

}  // namespace p7
