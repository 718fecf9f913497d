/*
 * Decodes whole meter frames into one record and answers queries from it by name. process notes
 * the arrival time and decides whether the readings changed; Get_Value uses that time to refuse
 * stale data.
 */
#include "power_7kq/power7kq.h"

#include <cstdlib>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "device/log_line.h"
#include "power_7kq/kind.h"
#include "power_7kq/meter_fields.h"
#include "power_7kq/meter_frame.h"

Power7kq::Power7kq() : diff_v(20.0f), diff_i(20.0f), ct(1.0f)
{
    deviceType = power_7kq::kType;
    presetValue = 600;
    spOption = 1;
}

Power7kq::~Power7kq() {}

bool Power7kq::InitSetting(const Json::Value& config)
{
    const Json::Value& app = config["appSetting"];
    if (app.isNull() || app.type() != Json::objectValue)
        return true;
    for (auto [key, member] :
         {std::pair<const char*, float*>{"diff_v", &diff_v}, {"diff_i", &diff_i}, {"ct", &ct}}) {
        const Json::Value& value = app[key];
        // A missing or null key keeps the current value. Numbers and numeric strings both work, as
        // asString turns either into text; text that is no number gives 0.
        if (!value.isNull())
            *member = static_cast<float>(std::atof(value.asString().c_str()));
    }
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
    // Must be taken before decoding, which overwrites data.
    const power_7kq::PhaseSample before = power_7kq::phaseSample(data);
    p7::decodeFrame<power_7kq::MeterFields>(data, buffer, static_cast<std::uint32_t>(dataId), ct);
    // Without ready data there is nothing to compare with, so the frame counts as changed. With
    // diff_v at 20, 230 V to 245 V alone does not count, but 230 V to 250 V does.
    if (!dataReady ||
        power_7kq::significantChange(before, power_7kq::phaseSample(data), diff_v, diff_i))
        changed = true;
    RoundDone();
    return 0;
}

float Power7kq::Get_Value(unsigned int, const std::string& name) const
{
    if (!dataReady)
        throw std::out_of_range("数据未就绪");  // data not ready
    const auto age = boost::posix_time::second_clock::local_time() - lastDataTime;
    // An age equal to the limit still passes.
    if (age.total_seconds() > kMaxDataAgeSeconds)
        throw std::out_of_range("数据已超时");  // data timed out
    const p7::MeterField* field = power_7kq::MeterFields::find(name);
    if (!field)
        throw std::out_of_range("不支持变量");  // variable not supported
    return power_7kq::MeterFields::value(data, *field);
}
