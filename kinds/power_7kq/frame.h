#pragma once
// The meter's frame: at least kFrameBytes long, with the layout of the
// record's bytes before the stamp (record.h); bytes beyond are not read. What
// is the meter's own is the phase sample that a round is compared by.

#include <cmath>
#include <cstddef>

#include "device/record_frame.h"
#include "kinds/power_7kq/record.h"

namespace power_7kq {

// dataId and the values: 248 bytes, the record up to its stamp.
using Frame = p7::RecordFrame<Power7kq_Data_t>;
inline constexpr std::size_t kFrameBytes = Frame::kBytes;
static_assert(kFrameBytes == 248, "the frame is the record up to its stamp");

// The phase voltages and currents a frame is compared against.
struct PhaseSample {
    float uaRms, ubRms, ucRms;
    float iaRms, ibRms, icRms;
};

inline PhaseSample phaseSample(const Power7kq_Data_t& record)
{
    return {record.uaRms, record.ubRms, record.ucRms, record.iaRms, record.ibRms, record.icRms};
}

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

}  // namespace power_7kq
