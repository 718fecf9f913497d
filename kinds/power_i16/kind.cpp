/*
 * Builds kKind from the same field table, frame layout and settings the device uses.
 */
#include "kinds/power_i16/kind.h"

#include "kinds/power_i16/fields.h"
#include "kinds/power_i16/frame.h"

namespace power_i16 {

const p7::DeviceKindInfo kKind = p7::describeKind<Fields, Frame, kShown>(kType, kDataId, kSettings);

}  // namespace power_i16
