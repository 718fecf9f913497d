/*
 * Turns each whole frame into a record that Get_Value reads by name. InitSetting fills ct, which
 * process applies while decoding, before RoundDone ends the round.
 */
#include "kinds/power_i16/device.h"

#include <stdexcept>

#include "device/kind_settings.h"
#include "device/value_query.h"
#include "kinds/power_i16/fields.h"
#include "kinds/power_i16/frame.h"
#include "kinds/power_i16/kind.h"

namespace power_i16 {

namespace {
// The member each row of kSettings sets, in the table's order.
constexpr p7::SettingMembers<PowerI16, kSettings.size()> kSettingMembers = {&PowerI16::ct};
}  // namespace

PowerI16::PowerI16()
{
    p7::setDefaults(*this, kSettings, kSettingMembers);
    deviceType = kType;
}

bool PowerI16::InitSetting(const Json::Value& config)
{
    p7::readSettings(*this, config, kSettings, kSettingMembers);
    return UniDataDevice::InitSetting(config);
}

int PowerI16::process(unsigned char* buffer, unsigned int length)
{
    // A 119-byte buffer leaves data, changed and the round as they were.
    if (length < kFrameBytes)
        return 0;
    // A raw i of 1234 becomes 12.34, then 30.85 with a ct of 2.5.
    p7::decodeFrame<Fields, Frame>(data, buffer, static_cast<std::uint32_t>(dataId), ct);
    // Set even when the readings repeat.
    changed = true;
    RoundDone();
    return 0;
}

float PowerI16::Get_Value(unsigned int, const std::string& name) const
{
    if (!dataReady)
        throw std::out_of_range(p7::refusals::kNotReady);
    return p7::fieldValue<Fields>(data, name);
}

}  // namespace power_i16
