#pragma once
// The single-phase meter as a device kind: a frame is its record up to the
// stamp, every round is changed, values answer at any age. Built and
// checked beside the meter, never shipped.

#include <array>

#include "device/kind_table.h"
#include "kinds/power_1ph/fields.h"

namespace power_1ph {

inline constexpr char kType[] = "power_1ph";

// What the device reads from appSetting.
struct Settings {
    float ct;  // current-transformer ratio of the scaled fields
};

struct Kind : p7::KindTable<Fields> {
    static constexpr auto& type = kType;
    static constexpr int dataId = kDataId;
    static constexpr std::array settings = {
        p7::SettingRow<Settings>{"ct", 1.0f, &Settings::ct},
    };
    // What a desk shows and plots of each round first (scripts/run, scripts/plot).
    static constexpr std::array shown = {
        p7::FieldGroup{"voltage (V)", "u"},
        p7::FieldGroup{"current (A)", "i"},
        p7::FieldGroup{"active power (W)", "p"},
    };
};

}  // namespace power_1ph
