#include "tools/devhost/device_kinds.h"

#include "device/device_kind.h"

namespace p7 {

// Every plug-in's kind, in the order of the build's list of plug-ins
// (device_kind_list.cpp, made by tools/CMakeLists.txt).
extern const DeviceKindInfo* const kPluginKinds[];
extern const std::size_t kPluginKindCount;

const std::vector<DeviceKind>& deviceKinds()
{
    static const std::vector<DeviceKind> kinds = [] {
        std::vector<DeviceKind> rows;
        for (std::size_t k = 0; k < kPluginKindCount; ++k) {
            const DeviceKindInfo& kind = *kPluginKinds[k];
            std::vector<std::string> names;
            for (std::size_t i = 0; i < kind.fieldCount; ++i)
                names.emplace_back(kind.fields[i].name);
            rows.push_back({kind.type, kind.frameBytes, kind.recordBytes, kind.dataId, names});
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
