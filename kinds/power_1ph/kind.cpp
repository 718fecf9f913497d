/*
 * Builds the meter's kind description from its field table, frame layout and settings.
 */
#include "kinds/power_1ph/kind.h"

#include "kinds/power_1ph/fields.h"
#include "kinds/power_1ph/frame.h"

namespace power_1ph {

const p7::DeviceKindInfo kKind = p7::describeKind<Fields, Frame, kShown>(kType, kDataId, kSettings);

}  // namespace power_1ph
