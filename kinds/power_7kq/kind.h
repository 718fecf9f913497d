#pragma once
// The meter as a device kind: its type, its settings (members of Power7kq,
// which the controller sees), the change rule over the phase voltages and
// currents, the 60 s age limit of a value query, and what a desk shows.

#include <array>
#include <optional>

#include "device/kind_table.h"
#include "kinds/power_7kq/device.h"
#include "kinds/power_7kq/fields.h"

namespace power_7kq {

inline constexpr char kType[] = "power_7kq";

struct Kind : p7::KindTable<Fields> {
    static constexpr auto& type = kType;
    static constexpr int dataId = kDataId;
    static constexpr std::array settings = {
        // least phase-voltage change that marks a round changed
        p7::SettingRow<Power7kq>{"diff_v", 20.0f, &Power7kq::diff_v},
        // the same for the phase currents, after scaling
        p7::SettingRow<Power7kq>{"diff_i", 20.0f, &Power7kq::diff_i},
        // current-transformer ratio of the scaled fields
        p7::SettingRow<Power7kq>{"ct", 1.0f, &Power7kq::ct},
    };
    static constexpr std::array changeRule = {
        p7::ChangeRow{"uaRms", "diff_v"}, p7::ChangeRow{"ubRms", "diff_v"},
        p7::ChangeRow{"ucRms", "diff_v"}, p7::ChangeRow{"iaRms", "diff_i"},
        p7::ChangeRow{"ibRms", "diff_i"}, p7::ChangeRow{"icRms", "diff_i"},
    };
    static constexpr int maxAgeSeconds = Power7kq::kMaxDataAgeSeconds;
    // appSetting's keys only: the meter has never read b_mode or alarm
    // mappings, nor handed its settings to the host.
    static constexpr bool templateSettings = false;
    static constexpr std::optional<int> presetValue = 600;
    static constexpr std::optional<int> spOption = 1;
    // What a desk shows and plots of each round first (scripts/run, scripts/plot).
    static constexpr std::array shown = {
        p7::FieldGroup{"voltage (V)", "uaRms ubRms ucRms"},
        p7::FieldGroup{"current (A)", "iaRms ibRms icRms"},
        p7::FieldGroup{"active power (W)", "pa pb pc"},
    };
};

}  // namespace power_7kq
