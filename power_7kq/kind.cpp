/*
 * Builds kKind from the type string and data id, without settings.
 */
#include "power_7kq/kind.h"

#include "power_7kq/meter_fields.h"

namespace power_7kq {

const p7::DeviceKindInfo kKind = p7::describeKind<MeterFields>(kType, kMeterDataId);

}  // namespace power_7kq
