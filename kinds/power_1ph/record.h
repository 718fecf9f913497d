#pragma once
// Power1ph_Data_t: the single-phase meter's record, 71 bytes, packed,
// little-endian: the data id, 15 IEEE 754 singles, the stamp.

#include <cstdint>

#include "framework/ttime.h"

namespace power_1ph {

inline constexpr int kDataId = 5152;

struct __attribute__((packed)) Power1ph_Data_t {
    std::uint32_t dataId;
    float u, i, p, q, s, pf, freq;  // i and p scaled by ct
    float ep, eq, es;               // ep scaled by ct
    float uMax, uMin, iMax, thd, temp;
    ttime stamp;
};

static_assert(sizeof(Power1ph_Data_t) == 71, "the record is 71 bytes");

}  // namespace power_1ph
