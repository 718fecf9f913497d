#pragma once
// p7::DeviceKindInfo: what a desk must know of a device kind to drive it, as
// the kind's own folder states it once (its kind.h declares `kKind` in the
// kind's namespace): the type string its devices report, one frame's and one
// record's size, its data id, and its field table.

#include <cstddef>
#include <cstdint>

#include "device/field_table.h"
#include "device/record_frame.h"

namespace p7 {

struct DeviceKindInfo {
    const char* type;         // DeviceType() of its devices
    std::size_t frameBytes;   // one frame as process() takes it
    std::size_t recordBytes;  // one record as sent, cached and stored as history
    std::uint32_t dataId;     // the data id the controller gives the kind
    const MeterField* fields;
    std::size_t fieldCount;
};

template <typename Fields>
constexpr DeviceKindInfo describeKind(const char* type, int dataId)
{
    return {type,
            kFrameBytesOf<typename Fields::Record>,
            sizeof(typename Fields::Record),
            static_cast<std::uint32_t>(dataId),
            Fields::rows.data(),
            Fields::kCount};
}

}  // namespace p7
