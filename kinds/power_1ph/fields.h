/*
 * Ties each name a value query may use to its float in the record, and marks the ones that
 * decoding multiplies by ct: i, p and ep. A float added to the record cannot be read by name until
 * it has a row here.
 */
#pragma once
// The single-phase meter's value fields by variable name, in record order.

#include <array>
#include <cstddef>

#include "device/field_table.h"
#include "kinds/power_1ph/record.h"

namespace power_1ph {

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

}  // namespace power_1ph
