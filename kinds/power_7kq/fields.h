/*
 * Lists the record's 61 floats with their offsets and ct flags, then proves at compile time that
 * the list and the packed record agree. A row's position is tied to its offset, so rows cannot be
 * reordered, dropped or inserted without the same change in the record.
 */
#pragma once
// The value fields of the meter record by variable name, in record order.
// Value queries, the desk host and the tests all read this one table.

#include <array>
#include <cstddef>

#include "device/field_table.h"
#include "kinds/power_7kq/record.h"

namespace power_7kq {

// Fixes the record type, so a row gives just the member and whether ct applies; undefined again
// after the table to keep it from including files.
#define POWER7KQ_FIELD(field, scaled) P7_FIELD(Power7kq_Data_t, field, scaled)

// The element count is deduced from the rows.
inline constexpr std::array kFields = {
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

using Fields = p7::FieldTable<Power7kq_Data_t, kFields>;

namespace fields_detail {
// Each value directly after the one before it, the first right after dataId.
constexpr bool contiguousAfterDataId()
{
    // Row i must lie at 4 + 4 * i: uaRms is row 20 at 84 and itRms row 26 at 108. Swapping itRms
    // and utRms would fail at row 26.
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i].offset != offsetof(Power7kq_Data_t, pa) + sizeof(float) * i)
            return false;
    return true;
}
}  // namespace fields_detail

// The loop alone would accept a table cut short at its end, so the second condition also requires
// the rows to reach the stamp: 4 + 4 * 61 = 248.
static_assert(fields_detail::contiguousAfterDataId() &&
                  offsetof(Power7kq_Data_t, pa) + sizeof(float) * kFields.size() ==
                      offsetof(Power7kq_Data_t, stamp),
              "the table's values fill the record from dataId to stamp, in table order");
// Four active powers, three phase currents and four energies make 11. This checks the number of
// flags, not which rows carry them: moving a flag to another row would still compile.
static_assert(Fields::kScaledCount == 11, "pa-pt, iaRms-icRms and epa-ept carry ct");

}  // namespace power_7kq
