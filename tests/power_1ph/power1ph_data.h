#pragma once
// Power1ph_Data_t: the single-phase meter's record, 71 bytes, packed,
// little-endian: the data id, 15 IEEE 754 singles, the stamp. A frame is the
// record's first 64 bytes; its data id is replaced by the device's.

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/field_table.h"
#include "device/record_frame.h"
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

#define POWER1PH_FIELD(field, scaled) P7_FIELD(Power1ph_Data_t, field, scaled)
inline constexpr std::array kFields = {
    POWER1PH_FIELD(u, false),    POWER1PH_FIELD(i, true),     POWER1PH_FIELD(p, true),
    POWER1PH_FIELD(q, false),    POWER1PH_FIELD(s, false),    POWER1PH_FIELD(pf, false),
    POWER1PH_FIELD(freq, false), POWER1PH_FIELD(ep, true),    POWER1PH_FIELD(eq, false),
    POWER1PH_FIELD(es, false),   POWER1PH_FIELD(uMax, false), POWER1PH_FIELD(uMin, false),
    POWER1PH_FIELD(iMax, false), POWER1PH_FIELD(thd, false),  POWER1PH_FIELD(temp, false),
};
#undef POWER1PH_FIELD

using Fields = p7::FieldTable<Power1ph_Data_t, kFields>;
inline constexpr std::size_t kFrameBytes = p7::kFrameBytesOf<Power1ph_Data_t>;
static_assert(kFrameBytes == 64, "a frame is the record up to its stamp");

}  // namespace power_1ph
