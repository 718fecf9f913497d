#pragma once
// The meter as a device kind: its type string, its setting keys with their
// defaults, and what a desk host needs to drive it (kind.cpp).

#include <array>

#include "device/device_kind.h"

namespace power_7kq {

inline constexpr char kType[] = "power_7kq";

// appSetting's keys, in the order of the members they set (device.cpp).
inline constexpr std::array kSettings = {
    p7::Setting{"diff_v", 20.0f},  // least phase-voltage change that marks a round changed
    p7::Setting{"diff_i", 20.0f},  // the same for the phase currents, after scaling
    p7::Setting{"ct", 1.0f},       // current-transformer ratio of the scaled fields
};

// What a desk shows and plots of each round first (scripts/run, scripts/plot).
inline constexpr std::array kShown = {
    p7::FieldGroup{"voltage (V)", "uaRms ubRms ucRms"},
    p7::FieldGroup{"current (A)", "iaRms ibRms icRms"},
    p7::FieldGroup{"active power (W)", "pa pb pc"},
};

extern const p7::DeviceKindInfo kKind;

}  // namespace power_7kq
