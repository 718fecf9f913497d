/*
 * Lays the frame's bytes over the record, then scales chosen fields in place.
 */
#include "power_7kq/meter_frame.h"

#include <cstring>

#include "power_7kq/meter_fields.h"

namespace p7 {

void decodeFrame(Power7kq_Data_t& record, const unsigned char* frame, std::uint32_t dataId,
                 float ct)
{
    std::memcpy(&record, frame, kFrameBytes);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (const std::size_t offset : kScaledFieldOffsets) {
        float value;  // single-precision product, stored in place
        // Copied bytewise because fields of the packed record may be unaligned.
        std::memcpy(&value, bytes + offset, sizeof value);
        value *= ct;
        std::memcpy(bytes + offset, &value, sizeof value);
    }
    // Comes after the copy, which overwrote this field.
    record.dataId = dataId;
}

}  // namespace p7
