#pragma once
// Power7kq_Data_t: the meter's record, a storage and wire format.
//
// 255 bytes, packed, every multi-byte field little-endian, every value an
// IEEE 754 single. The same bytes are sent (under power_7kq::kDataId), stored
// as history and restored from the host's cache, so no offset may move.
//
//   offset  size  field
//   0       4     dataId   the device's data id (uint32)
//   4       244   61 floats, pa ... lineEpt, in the order below
//   248     7     stamp    local time of the latest round (ttime)
//
// A meter frame has the layout of bytes 0-247; its first four bytes are
// overwritten by the device's data id.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "framework/ttime.h"

namespace power_7kq {
// The data id under which every round sends the record to the host.
inline constexpr int kDataId = 5151;
}  // namespace power_7kq

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the record is little-endian and copied as raw bytes");
static_assert(std::numeric_limits<float>::is_iec559, "record values are IEEE 754 singles");

struct __attribute__((packed)) Power7kq_Data_t {
    std::uint32_t dataId;  // 0
    // Active (p), reactive (q) and apparent (s) power, phases a, b, c, total t.
    float pa, pb, pc, pt;  // 4-16, scaled by ct
    float qa, qb, qc, qt;  // 20-32
    float sa, sb, sc, st;  // 36-48
    // The `line` set of active and reactive power.
    float linePa, linePb, linePc, linePt;  // 52-64
    float lineQa, lineQb, lineQc, lineQt;  // 68-80
    // RMS voltages and currents; itRms precedes utRms.
    float uaRms, ubRms, ucRms;  // 84-92
    float iaRms, ibRms, icRms;  // 96-104, scaled by ct
    float itRms, utRms;         // 108-112
    // The `l` set of RMS values, per phase only.
    float luaRms, lubRms, lucRms;  // 116-124
    float liaRms, libRms, licRms;  // 128-136
    float pfa, pfb, pfc, pft;      // 140-152, power factors
    float pga, pgb, pgc;           // 156-164
    float yuaub, yuauc, yubuc;     // 168-176, one per pair of phase voltages
    float freq;                    // 180
    // Energies of p, q and s.
    float epa, epb, epc, ept;                  // 184-196, scaled by ct
    float eqa, eqb, eqc, eqt;                  // 200-212
    float esa, esb, esc, est;                  // 216-228
    float lineEpa, lineEpb, lineEpc, lineEpt;  // 232-244
    ttime stamp;                               // 248-254
};

static_assert(sizeof(Power7kq_Data_t) == 255, "the record is 255 bytes");
static_assert(offsetof(Power7kq_Data_t, pa) == 4, "values start after dataId");
static_assert(offsetof(Power7kq_Data_t, itRms) == 108 && offsetof(Power7kq_Data_t, utRms) == 112,
              "itRms precedes utRms");
static_assert(offsetof(Power7kq_Data_t, freq) == 180, "freq offset");
static_assert(offsetof(Power7kq_Data_t, lineEpt) == 244, "last value offset");
static_assert(offsetof(Power7kq_Data_t, stamp) == 248, "stamp is the last 7 bytes");
