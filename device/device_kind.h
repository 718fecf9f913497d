#pragma once
// p7::DeviceKindInfo: what a desk must know of a device kind to drive it, as
// the kind's own folder states it once (its kind.h declares `kKind` in the
// kind's namespace): the type string its devices report, one frame's and one
// record's size, where the stamp is, its data id, its field table and its
// setting keys with their defaults. devhost and the build's description of
// the kinds (kinds.json) read it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/field_table.h"
#include "device/record_frame.h"

namespace p7 {

// One key of appSetting that a kind reads, as a number, and its value when
// the key is not given.
struct Setting {
    const char* key;
    float byDefault;
};

struct DeviceKindInfo {
    const char* type;         // DeviceType() of its devices
    std::size_t frameBytes;   // one frame as process() takes it
    std::size_t recordBytes;  // one record as sent, cached and stored as history
    std::size_t stampOffset;  // where the record's ttime stamp starts
    std::uint32_t dataId;     // the data id the controller gives the kind
    const Field* fields;
    std::size_t fieldCount;
    const Setting* settings;
    std::size_t settingCount;
};

template <typename Fields, typename Frame, std::size_t Settings>
constexpr DeviceKindInfo describeKind(const char* type, int dataId,
                                      const std::array<Setting, Settings>& settings)
{
    using Record = typename Fields::Record;
    static_assert(kIsRecord<Record>, "the record starts with its data id and ends with its stamp");
    return {type,
            Frame::kBytes,
            sizeof(Record),
            offsetof(Record, stamp),
            static_cast<std::uint32_t>(dataId),
            Fields::rows.data(),
            Fields::kCount,
            settings.data(),
            Settings};
}

}  // namespace p7
