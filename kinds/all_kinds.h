#pragma once
// Every kind of the build (P7_PLUGINS), in the list's order: the table that
// the `kinds` library makes from each kind's kind.h. A kind's type is the
// word of P7_PLUGINS that names its folder and its library, NAME.so.

#include <cstddef>

#include "device/device_kind.h"

namespace p7 {

extern const DeviceKindInfo* const kPluginKinds[];
extern const std::size_t kPluginKindCount;
// Whether kPluginKinds[k] ships in the package (p7_add_plugin's SHIPPED).
extern const bool kPluginShipped[];

}  // namespace p7
