#pragma once
// Every kind of the build (P7_PLUGINS), in the list's order: the table that
// the `kinds` library makes from each kind's kind.h.

#include <cstddef>

#include "device/device_kind.h"

namespace p7 {

extern const DeviceKindInfo* const kPluginKinds[];
extern const std::size_t kPluginKindCount;

}  // namespace p7
