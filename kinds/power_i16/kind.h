#pragma once
// The integer meter as a device kind (kind.cpp).

#include <array>

#include "device/device_kind.h"

namespace power_i16 {

inline constexpr char kType[] = "power_i16";

// appSetting's keys, in the order of the members they set (device.cpp).
inline constexpr std::array kSettings = {
    p7::Setting{"ct", 1.0f},  // current-transformer ratio of the scaled fields
};

// What a desk shows and plots of each round first (scripts/run, scripts/plot).
inline constexpr std::array kShown = {
    p7::FieldGroup{"voltage (V)", "u"},
    p7::FieldGroup{"current (A)", "i"},
    p7::FieldGroup{"power (W, var)", "p q"},
};

extern const p7::DeviceKindInfo kKind;

}  // namespace power_i16
