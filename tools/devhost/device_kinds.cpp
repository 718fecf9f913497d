/*
 * Builds a table of device kinds from the plug-in descriptions and looks rows up by type name.
 */
#include "tools/devhost/device_kinds.h"

namespace p7 {

const std::vector<DeviceKind>& deviceKinds()
{
    // Filled once, on the first call, and never changed afterwards, so the pointers findDeviceKind
    // returns stay good until static objects are destroyed at exit.
    static const std::vector<DeviceKind> kinds = [] {
        std::vector<DeviceKind> rows;
        for (std::size_t k = 0; k < kPluginKindCount; ++k) {
            const DeviceKindInfo& kind = *kPluginKinds[k];
            std::vector<std::string> names;
            for (std::size_t i = 0; i < kind.fieldCount; ++i)
                names.emplace_back(kind.fields[i].name);
            rows.push_back({kind.type, kind.frameBytes, kind.recordBytes, kind.stampOffset,
                            kind.dataId, names});
        }
        return rows;
    }();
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
