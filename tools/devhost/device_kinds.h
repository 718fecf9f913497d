#pragma once
// The device kinds devhost knows, one row per plug-in of the build, each
// from the kind's own kind.h, matched by the created device's DeviceType():
// what a desk must give a device of that kind (frames of a size, a data id)
// and the names its Get_Value answers. A kind without a row runs too, with
// --frame-size and --data-id given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/device_kind.h"
#include "kinds/all_kinds.h"

namespace p7 {

struct DeviceKind {
    std::string type;                // DeviceType() of the device
    std::size_t frameBytes;          // one frame as the device's process() takes it
    std::size_t recordBytes;         // one record as sent, cached and stored as history
    std::size_t stampOffset;         // where the record's stamp starts
    std::uint32_t dataId;            // the data id the controller gives the kind
    std::vector<std::string> names;  // its variables in record order, for --query all
};

const std::vector<DeviceKind>& deviceKinds();

// The row for `type`, or nullptr.
const DeviceKind* findDeviceKind(const std::string& type);

}  // namespace p7
