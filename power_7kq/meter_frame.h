#pragma once
// Meter frame decoding, apart from the host-facing device so that it can be
// tested without a host.
//
// A frame is at least kFrameBytes long and has the layout of the record's
// bytes before the stamp (power7kq_data.h); bytes beyond are not read.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "power_7kq/power7kq_data.h"

namespace p7 {

// dataId and the values: 248 bytes, the record up to its stamp.
inline constexpr std::size_t kFrameBytes = offsetof(Power7kq_Data_t, stamp);

// The phase voltages and currents a frame is compared against.
struct PhaseSample {
    float uaRms, ubRms, ucRms;
    float iaRms, ibRms, icRms;
};

inline PhaseSample phaseSample(const Power7kq_Data_t& record)
{
    return {record.uaRms, record.ubRms, record.ucRms, record.iaRms, record.ibRms, record.icRms};
}

// Copies the first kFrameBytes of the frame over the record (stamp
// untouched), multiplies the scaled fields by `ct` and puts `dataId` in the
// first field.
void decodeFrame(Power7kq_Data_t& record, const unsigned char* frame, std::uint32_t dataId,
                 float ct);

// True when a phase voltage moved by at least diffV or a phase current by at
// least diffI. A NaN difference or threshold never counts.
inline bool significantChange(const PhaseSample& before, const PhaseSample& after, float diffV,
                              float diffI)
{
    const auto moved = [](float old, float now, float threshold) {
        return std::fabs(now - old) >= threshold;  // false for any NaN
    };
    return moved(before.uaRms, after.uaRms, diffV) || moved(before.ubRms, after.ubRms, diffV) ||
           moved(before.ucRms, after.ucRms, diffV) || moved(before.iaRms, after.iaRms, diffI) ||
           moved(before.ibRms, after.ibRms, diffI) || moved(before.icRms, after.icRms, diffI);
}

}  // namespace p7
