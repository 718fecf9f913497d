/*
 * Builds the meter's constant kind description from its field table, type name and data id.
 */
#include "tests/power_1ph/kind.h"

#include "tests/power_1ph/power1ph_data.h"

namespace power_1ph {

const p7::DeviceKindInfo kKind = p7::describeKind<Fields>(kType, kDataId);

}  // namespace power_1ph
