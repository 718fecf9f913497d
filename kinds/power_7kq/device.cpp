#include "kinds/power_7kq/device.h"

#include <stdexcept>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "device/kind_settings.h"
#include "device/log_line.h"
#include "device/value_query.h"
#include "kinds/power_7kq/fields.h"
#include "kinds/power_7kq/frame.h"
#include "kinds/power_7kq/kind.h"

namespace {
// The member each row of power_7kq::kSettings sets, in the table's order.
constexpr p7::SettingMembers<Power7kq, power_7kq::kSettings.size()> kSettingMembers = {
    &Power7kq::diff_v, &Power7kq::diff_i, &Power7kq::ct};
}  // namespace

Power7kq::Power7kq()
{
    p7::setDefaults(*this, power_7kq::kSettings, kSettingMembers);
    deviceType = power_7kq::kType;
    presetValue = 600;
    spOption = 1;
}

Power7kq::~Power7kq() {}

bool Power7kq::InitSetting(const Json::Value& config)
{
    p7::readSettings(*this, config, power_7kq::kSettings, kSettingMembers);
    return true;
}

int Power7kq::process(unsigned char* buffer, unsigned int length)
{
    if (length < power_7kq::kFrameBytes) {
        // A partial frame is never taken for a reading.
        p7::logLine("ignored a frame of ", length, " bytes, ", power_7kq::kFrameBytes, " needed");
        return 0;
    }
    lastDataTime = boost::posix_time::second_clock::local_time();
    const power_7kq::PhaseSample before = power_7kq::phaseSample(data);
    p7::decodeFrame<power_7kq::Fields, power_7kq::Frame>(data, buffer,
                                                         static_cast<std::uint32_t>(dataId), ct);
    if (!dataReady ||
        power_7kq::significantChange(before, power_7kq::phaseSample(data), diff_v, diff_i))
        changed = true;
    RoundDone();
    return 0;
}

float Power7kq::Get_Value(unsigned int, const std::string& name) const
{
    if (!dataReady)
        return p7::refuse(p7::refusals::kNotReady);
    const auto age = boost::posix_time::second_clock::local_time() - lastDataTime;
    if (age.total_seconds() > kMaxDataAgeSeconds)
        return p7::refuse(p7::refusals::kTimedOut);
    return p7::fieldValue<power_7kq::Fields>(data, name);
}
