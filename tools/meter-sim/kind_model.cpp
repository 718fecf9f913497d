/*
 * Computes one record's field values from the frame number alone.
 */
#include "tools/meter-sim/kind_model.h"

#include <cstring>

namespace p7 {

void kindModelRecord(const DeviceKindInfo& kind, std::uint64_t frame, unsigned char* record)
{
    std::memset(record, 0, kind.recordBytes);
    for (std::size_t n = 0; n < kind.fieldCount; ++n) {
        // Field 2 of frame 33 gets (2 + 33 + 2 * 1) % 32 = 5.
        const auto value = static_cast<float>((n + frame + n * (frame / 32)) % 32);
        std::memcpy(record + kind.fields[n].offset, &value, sizeof value);
    }
}

}  // namespace p7
