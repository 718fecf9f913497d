#pragma once
// p7::KindDevice<Kind>: the device of a kind that is its tables alone
// (device/kind_table.h), with the settings it reads held in `settings`, and
// its provider. The plug-in of a kind without device sources of its own is
// the source that p7_add_plugin writes: get_providers, listing the provider
// by p7::providerList.

#include <string>
#include <type_traits>

#include <json/value.h>

#include "device/kind_ops.h"

namespace p7 {

// What a kind's setting rows name members of.
template <typename Kind>
using SettingsOwner = typename decltype(Kind::settings)::value_type::Owner;

template <typename Kind>
class KindDevice : public KindBase<Kind> {
public:
    using Settings = SettingsOwner<Kind>;

    KindDevice() { setUp<Kind>(*this, settings); }

    bool InitSetting(const Json::Value& config) override
    {
        return readSettings<Kind>(*this, settings, config);
    }
    int process(unsigned char* buffer, unsigned int length) override
    {
        return takeFrame<Kind>(*this, settings, buffer, length);
    }
    float Get_Value(unsigned int, const std::string& name) const override
    {
        return valueOf<Kind>(*this, name);
    }

    Settings settings{};  // every member a row names is set to its default at once
};

template <typename Kind>
class KindProvider : public QTXSPDeviceProvider {
public:
    QTXSPDevice* create() const override { return new KindDevice<Kind>(); }
};

// The device class of a kind: the one its setting rows name members of
// where that is a device (the meter's Power7kq), else KindDevice<Kind>.
template <typename Kind>
using DeviceOf = std::conditional_t<std::is_base_of_v<KindBase<Kind>, SettingsOwner<Kind>>,
                                    SettingsOwner<Kind>, KindDevice<Kind>>;

// What the kind's setting rows name members of, in its device.
template <typename Kind>
auto& settingsOf(DeviceOf<Kind>& device)
{
    if constexpr (std::is_same_v<DeviceOf<Kind>, KindDevice<Kind>>)
        return device.settings;
    else
        return device;
}

}  // namespace p7
