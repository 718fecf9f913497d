#include "power_7kq/meter_frame.h"

#include <cmath>
#include <cstring>

#include "power_7kq/meter_fields.h"

PhaseSample phaseSample(const Power7kq_Data_t& record)
{
    return {record.uaRms, record.ubRms, record.ucRms, record.iaRms, record.ibRms, record.icRms};
}

void decodeFrame(Power7kq_Data_t& record, const unsigned char* frame, std::uint32_t dataId,
                 float ct)
{
    static_assert(offsetof(Power7kq_Data_t, stamp) == kFrameBytes, "a frame stops at the stamp");
    std::memcpy(&record, frame, kFrameBytes);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (const auto& field : kMeterFields) {
        if (!field.scaled)
            continue;
        float value;  // single-precision product, stored in place
        std::memcpy(&value, bytes + field.offset, sizeof value);
        value *= ct;
        std::memcpy(bytes + field.offset, &value, sizeof value);
    }
    record.dataId = dataId;
}

namespace {
bool moved(float before, float after, float threshold)
{
    return std::fabs(after - before) >= threshold;  // false for any NaN
}
}  // namespace

bool significantChange(const PhaseSample& before, const PhaseSample& after, float diffV,
                       float diffI)
{
    return moved(before.uaRms, after.uaRms, diffV) || moved(before.ubRms, after.ubRms, diffV) ||
           moved(before.ucRms, after.ucRms, diffV) || moved(before.iaRms, after.iaRms, diffI) ||
           moved(before.ibRms, after.ibRms, diffI) || moved(before.icRms, after.icRms, diffI);
}
