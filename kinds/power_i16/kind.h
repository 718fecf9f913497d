#pragma once
// The integer meter as a device kind: a frame of its own (frame.h), every
// round changed, values answer at any age. Built and checked beside the
// meter, never shipped.

#include <array>

#include "device/kind_table.h"
#include "kinds/power_i16/fields.h"
#include "kinds/power_i16/frame.h"

namespace power_i16 {

inline constexpr char kType[] = "power_i16";

// What the device reads from appSetting.
struct Settings {
    float ct;  // current-transformer ratio of the scaled fields
};

struct Kind : p7::KindTable<Fields> {
    using Frame = power_i16::Frame;
    static constexpr auto& type = kType;
    static constexpr int dataId = kDataId;
    static constexpr std::array settings = {
        p7::SettingRow<Settings>{"ct", 1.0f, &Settings::ct},
    };
    // What a desk shows and plots of each round first (scripts/run, scripts/plot).
    static constexpr std::array shown = {
        p7::FieldGroup{"voltage (V)", "u"},
        p7::FieldGroup{"current (A)", "i"},
        p7::FieldGroup{"power (W, var)", "p q"},
    };
};

}  // namespace power_i16
