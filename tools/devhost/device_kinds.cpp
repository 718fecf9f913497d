#include "tools/devhost/device_kinds.h"

#include "power_7kq/meter_fields.h"
#include "power_7kq/meter_frame.h"
#include "power_7kq/power7kq_data.h"

namespace p7 {

namespace {

template <typename FieldTable>
std::vector<std::string> namesOf(const FieldTable& fields)
{
    std::vector<std::string> names;
    for (const auto& field : fields)
        names.emplace_back(field.name);
    return names;
}

}  // namespace

const std::vector<DeviceKind>& deviceKinds()
{
    static const std::vector<DeviceKind> kinds = {
        // The three-phase power meter of power_7kq/.
        {"power_7kq", kFrameBytes, sizeof(Power7kq_Data_t), kMeterDataId, namesOf(kMeterFields)},
    };
    return kinds;
}

const DeviceKind* findDeviceKind(const std::string& type)
{
    for (const auto& kind : deviceKinds())
        if (kind.type == type)
            return &kind;
    return nullptr;
}

}  // namespace p7
