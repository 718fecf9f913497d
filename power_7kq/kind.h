#pragma once
// The meter as a device kind: its type string, and what a desk host needs to
// drive it (kind.cpp).

#include "device/device_kind.h"

namespace power_7kq {

inline constexpr char kType[] = "power_7kq";

extern const p7::DeviceKindInfo kKind;

}  // namespace power_7kq
