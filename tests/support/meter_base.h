#pragma once
// The meter's data-device base on its own: the template as the meter
// instantiates it, without the meter's overrides.

#include "device/uni_data_device.h"
#include "framework/qtx_sp_device.h"
#include "kinds/power_7kq/record.h"

namespace p7 {

using MeterBase = UniDataDevice<Power7kq_Data_t, QTXSPDevice, power_7kq::kDataId>;

}  // namespace p7
