#pragma once
// The value fields of the meter record by variable name, in record order.
// Value queries, the desk host and the tests all read this one table; every
// count and offset list below is derived from it.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "power_7kq/power7kq_data.h"

namespace p7 {

struct MeterField {
    const char* name;
    std::size_t length;  // strlen(name), compared first so a lookup stays cheap
    std::size_t offset;  // byte offset in Power7kq_Data_t
    bool scaled;         // multiplied by the ct ratio on every frame
};

#define POWER7KQ_FIELD(field, scaled) \
    MeterField { #field, sizeof(#field) - 1, offsetof(Power7kq_Data_t, field), scaled }

// The element count is deduced from the rows.
inline constexpr std::array kMeterFields = {
    POWER7KQ_FIELD(pa, true),       POWER7KQ_FIELD(pb, true),       POWER7KQ_FIELD(pc, true),
    POWER7KQ_FIELD(pt, true),       POWER7KQ_FIELD(qa, false),      POWER7KQ_FIELD(qb, false),
    POWER7KQ_FIELD(qc, false),      POWER7KQ_FIELD(qt, false),      POWER7KQ_FIELD(sa, false),
    POWER7KQ_FIELD(sb, false),      POWER7KQ_FIELD(sc, false),      POWER7KQ_FIELD(st, false),
    POWER7KQ_FIELD(linePa, false),  POWER7KQ_FIELD(linePb, false),  POWER7KQ_FIELD(linePc, false),
    POWER7KQ_FIELD(linePt, false),  POWER7KQ_FIELD(lineQa, false),  POWER7KQ_FIELD(lineQb, false),
    POWER7KQ_FIELD(lineQc, false),  POWER7KQ_FIELD(lineQt, false),  POWER7KQ_FIELD(uaRms, false),
    POWER7KQ_FIELD(ubRms, false),   POWER7KQ_FIELD(ucRms, false),   POWER7KQ_FIELD(iaRms, true),
    POWER7KQ_FIELD(ibRms, true),    POWER7KQ_FIELD(icRms, true),    POWER7KQ_FIELD(itRms, false),
    POWER7KQ_FIELD(utRms, false),   POWER7KQ_FIELD(luaRms, false),  POWER7KQ_FIELD(lubRms, false),
    POWER7KQ_FIELD(lucRms, false),  POWER7KQ_FIELD(liaRms, false),  POWER7KQ_FIELD(libRms, false),
    POWER7KQ_FIELD(licRms, false),  POWER7KQ_FIELD(pfa, false),     POWER7KQ_FIELD(pfb, false),
    POWER7KQ_FIELD(pfc, false),     POWER7KQ_FIELD(pft, false),     POWER7KQ_FIELD(pga, false),
    POWER7KQ_FIELD(pgb, false),     POWER7KQ_FIELD(pgc, false),     POWER7KQ_FIELD(yuaub, false),
    POWER7KQ_FIELD(yuauc, false),   POWER7KQ_FIELD(yubuc, false),   POWER7KQ_FIELD(freq, false),
    POWER7KQ_FIELD(epa, true),      POWER7KQ_FIELD(epb, true),      POWER7KQ_FIELD(epc, true),
    POWER7KQ_FIELD(ept, true),      POWER7KQ_FIELD(eqa, false),     POWER7KQ_FIELD(eqb, false),
    POWER7KQ_FIELD(eqc, false),     POWER7KQ_FIELD(eqt, false),     POWER7KQ_FIELD(esa, false),
    POWER7KQ_FIELD(esb, false),     POWER7KQ_FIELD(esc, false),     POWER7KQ_FIELD(est, false),
    POWER7KQ_FIELD(lineEpa, false), POWER7KQ_FIELD(lineEpb, false), POWER7KQ_FIELD(lineEpc, false),
    POWER7KQ_FIELD(lineEpt, false),
};

#undef POWER7KQ_FIELD

namespace meter_fields_detail {
// Each value directly after the one before it, the first right after dataId.
constexpr bool contiguousAfterDataId()
{
    for (std::size_t i = 0; i < kMeterFields.size(); ++i)
        if (kMeterFields[i].offset != offsetof(Power7kq_Data_t, pa) + sizeof(float) * i)
            return false;
    return true;
}

constexpr std::size_t scaledCount()
{
    std::size_t n = 0;
    for (const auto& f : kMeterFields)
        n += f.scaled ? 1 : 0;
    return n;
}

template <std::size_t N>
constexpr std::array<std::size_t, N> scaledOffsets()
{
    std::array<std::size_t, N> offsets{};
    std::size_t n = 0;
    for (const auto& f : kMeterFields)
        if (f.scaled && n < N)
            offsets[n++] = f.offset;
    return offsets;
}

constexpr std::size_t longestName()
{
    std::size_t longest = 0;
    for (const auto& f : kMeterFields)
        longest = f.length > longest ? f.length : longest;
    return longest;
}

// The fields of each name length, in record order, so that a lookup only
// compares the bytes of names as long as the one asked for.
struct LengthBucket {
    std::array<unsigned char, kMeterFields.size()> field{};
    std::size_t count = 0;
};

template <std::size_t Longest>
constexpr std::array<LengthBucket, Longest + 1> lengthBuckets()
{
    std::array<LengthBucket, Longest + 1> buckets{};
    for (std::size_t i = 0; i < kMeterFields.size(); ++i) {
        auto& bucket = buckets[kMeterFields[i].length];
        bucket.field[bucket.count++] = static_cast<unsigned char>(i);
    }
    return buckets;
}
}  // namespace meter_fields_detail

static_assert(meter_fields_detail::contiguousAfterDataId() &&
                  offsetof(Power7kq_Data_t, pa) + sizeof(float) * kMeterFields.size() ==
                      offsetof(Power7kq_Data_t, stamp),
              "the table's values fill the record from dataId to stamp, in table order");

// How many fields carry the ct ratio, and their byte offsets.
inline constexpr std::size_t kScaledFieldCount = meter_fields_detail::scaledCount();
inline constexpr std::array<std::size_t, kScaledFieldCount> kScaledFieldOffsets =
    meter_fields_detail::scaledOffsets<kScaledFieldCount>();

inline constexpr std::size_t kLongestMeterName = meter_fields_detail::longestName();
inline constexpr auto kMeterFieldsByLength =
    meter_fields_detail::lengthBuckets<kLongestMeterName>();

// The field called exactly `name` (same length, same bytes), or nullptr.
// Allocates nothing.
inline const MeterField* findMeterField(const std::string& name)
{
    if (name.empty() || name.size() > kLongestMeterName)
        return nullptr;
    const auto& bucket = kMeterFieldsByLength[name.size()];
    for (std::size_t i = 0; i < bucket.count; ++i) {
        const MeterField& field = kMeterFields[bucket.field[i]];
        // Names of one length mostly differ in their last byte (the phase).
        if (field.name[field.length - 1] == name.back() &&
            std::memcmp(field.name, name.data(), field.length) == 0)
            return &field;
    }
    return nullptr;
}

// The field's value as stored, read byte-wise from the packed record.
inline float meterFieldValue(const Power7kq_Data_t& record, const MeterField& field)
{
    float value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + field.offset,
                sizeof value);
    return value;
}

}  // namespace p7
