/*
 * Builds the meter's kind description from its field table, frame layout and settings.
 */
#include "kinds/power_7kq/kind.h"

#include "kinds/power_7kq/fields.h"
#include "kinds/power_7kq/frame.h"

namespace power_7kq {

const p7::DeviceKindInfo kKind = p7::describeKind<Fields, Frame, kShown>(kType, kDataId, kSettings);

}  // namespace power_7kq
