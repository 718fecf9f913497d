#pragma once
// The single-phase meter as a device kind (kind.cpp).

#include "device/device_kind.h"

namespace power_1ph {

inline constexpr char kType[] = "power_1ph";

extern const p7::DeviceKindInfo kKind;

}  // namespace power_1ph
