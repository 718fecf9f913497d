#pragma once
// The integer meter's value fields by variable name, in record order.

#include <array>
#include <cstddef>

#include "device/field_table.h"
#include "kinds/power_i16/record.h"

namespace power_i16 {

#define POWERI16_FIELD(field, scaled) P7_FIELD(PowerI16_Data_t, field, scaled)
inline constexpr std::array kFields = {
    POWERI16_FIELD(status, false), POWERI16_FIELD(u, false),  POWERI16_FIELD(i, true),
    POWERI16_FIELD(freq, false),   POWERI16_FIELD(pf, false), POWERI16_FIELD(temp, false),
    POWERI16_FIELD(p, true),       POWERI16_FIELD(q, true),   POWERI16_FIELD(ep, true),
};
#undef POWERI16_FIELD

using Fields = p7::FieldTable<PowerI16_Data_t, kFields>;

}  // namespace power_i16
