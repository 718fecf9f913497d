#pragma once
// Frame decoding for a kind whose frame has the layout of its packed record's
// bytes before the stamp (the record's last field): the same bytes in the
// same places, with the device's data id going into the first field.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/ttime.h"

namespace p7 {

// One frame of Record: the record up to its stamp.
template <typename Record>
inline constexpr std::size_t kFrameBytesOf = offsetof(Record, stamp);

// Copies the first kFrameBytesOf<Record> bytes of the frame over the record
// (stamp untouched), multiplies the table's scaled fields by `ct` and puts
// `dataId` in the first field. The frame holds at least that many bytes.
template <typename Fields, typename Record>
void decodeFrame(Record& record, const unsigned char* frame, std::uint32_t dataId, float ct)
{
    static_assert(kFrameBytesOf<Record> + sizeof(ttime) == sizeof(Record),
                  "the stamp is the record's last field");
    static_assert(offsetof(Record, dataId) == 0 && sizeof(record.dataId) == 4,
                  "the record starts with its uint32 data id");
    std::memcpy(&record, frame, kFrameBytesOf<Record>);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (const std::size_t offset : Fields::kScaledOffsets) {
        float value;  // single-precision product, stored in place
        std::memcpy(&value, bytes + offset, sizeof value);
        value *= ct;
        std::memcpy(bytes + offset, &value, sizeof value);
    }
    record.dataId = dataId;
}

}  // namespace p7
