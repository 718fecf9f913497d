#pragma once
// A kind's numeric settings: the rows of its kind.h (key, default) and, in
// the same order, the device members they set. Each key of appSetting is
// read as text and converted like atof; a missing or null key, or an
// appSetting that is not an object, leaves the member as it is.

#include <array>
#include <cstddef>
#include <cstdlib>

#include <json/value.h>

#include "device/device_kind.h"

namespace p7 {

template <typename Device, std::size_t N>
using SettingMembers = float Device::*const[N];

template <typename Device, std::size_t N>
void setDefaults(Device& device, const std::array<Setting, N>& rows,
                 const SettingMembers<Device, N>& members)
{
    for (std::size_t i = 0; i < N; ++i)
        device.*members[i] = rows[i].byDefault;
}

template <typename Device, std::size_t N>
void readSettings(Device& device, const Json::Value& config, const std::array<Setting, N>& rows,
                  const SettingMembers<Device, N>& members)
{
    const Json::Value& app = config["appSetting"];
    if (app.isNull() || app.type() != Json::objectValue)
        return;
    for (std::size_t i = 0; i < N; ++i) {
        const Json::Value& value = app[rows[i].key];
        if (!value.isNull())
            device.*members[i] = static_cast<float>(std::atof(value.asString().c_str()));
    }
}

}  // namespace p7
