#pragma once
// PowerI16_Data_t: the integer meter's record, 47 bytes, packed,
// little-endian: the data id, its status word and readings as IEEE 754
// singles, the stamp.

#include <cstdint>

#include "framework/ttime.h"

namespace power_i16 {

inline constexpr int kDataId = 5153;

struct __attribute__((packed)) PowerI16_Data_t {
    std::uint32_t dataId;
    float status;                // the meter's 16-bit status word, as a number
    float u, i, freq, pf, temp;  // i scaled by ct
    float p, q, ep;              // p, q and ep scaled by ct
    ttime stamp;
};

static_assert(sizeof(PowerI16_Data_t) == 47, "the record is 47 bytes");

}  // namespace power_i16
