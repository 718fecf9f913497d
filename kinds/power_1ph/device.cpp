/*
 * Turns whole serial frames into a scaled record and answers value queries from it. The
 * constructor loads the setting defaults, InitSetting may replace ct, and process decodes with the
 * ct held at that moment.
 */
#include "kinds/power_1ph/device.h"

#include <stdexcept>

#include "device/kind_settings.h"
#include "device/value_query.h"
#include "kinds/power_1ph/fields.h"
#include "kinds/power_1ph/frame.h"
#include "kinds/power_1ph/kind.h"

namespace power_1ph {

namespace {
// The member each row of kSettings sets, in the table's order.
constexpr p7::SettingMembers<Power1ph, kSettings.size()> kSettingMembers = {&Power1ph::ct};
}  // namespace

Power1ph::Power1ph()
{
    p7::setDefaults(*this, kSettings, kSettingMembers);
    deviceType = kType;
}

bool Power1ph::InitSetting(const Json::Value& config)
{
    p7::readSettings(*this, config, kSettings, kSettingMembers);
    return UniDataDevice::InitSetting(config);
}

int Power1ph::process(unsigned char* buffer, unsigned int length)
{
    if (length < kFrameBytes)
        return 0;
    p7::decodeFrame<Fields, Frame>(data, buffer, static_cast<std::uint32_t>(dataId), ct);
    // Not compared with the previous record: a whole frame counts as changed even when its values
    // repeat.
    changed = true;
    RoundDone();
    return 0;
}

float Power1ph::Get_Value(unsigned int, const std::string& name) const
{
    // Readiness comes before the name lookup, so an unknown name is also refused as not ready
    // until then.
    if (!dataReady)
        throw std::out_of_range(p7::refusals::kNotReady);
    return p7::fieldValue<Fields>(data, name);
}

}  // namespace power_1ph
