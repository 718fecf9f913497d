#pragma once
// Frame decoding, one call for every kind: the kind's Frame puts a frame's
// values into the record, then the table's scaled fields are multiplied by
// `ct` and the device's data id goes into the first field.
//
// A kind's Frame is a type with
//   static constexpr std::size_t kBytes;                       // one frame
//   static void decode(Record& record, const unsigned char* frame);
//   static void encode(const Record& record, unsigned char* frame);
// where decode reads kBytes bytes and leaves the stamp alone, and encode
// writes kBytes bytes that decode back to the record's values (those the
// frame can hold), so that simulators and tests write what a meter sends.
// RecordFrame is
// the Frame of a kind whose frame is its record's bytes before the stamp; a
// kind whose frame looks otherwise writes its own beside its record.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/ttime.h"

namespace p7 {

// Whether Record has the shape every kind's record has: the uint32 data id
// first, the ttime stamp last and nothing after it.
template <typename Record>
inline constexpr bool kIsRecord = offsetof(Record, dataId) == 0 && sizeof(Record::dataId) == 4 &&
                                  offsetof(Record, stamp) + sizeof(ttime) == sizeof(Record);

// The frame that is the record up to its stamp: the same bytes in the same places.
template <typename Record>
struct RecordFrame {
    static_assert(kIsRecord<Record>, "the record starts with its data id and ends with its stamp");
    static constexpr std::size_t kBytes = offsetof(Record, stamp);
    static void decode(Record& record, const unsigned char* frame)
    {
        std::memcpy(&record, frame, kBytes);
    }
    static void encode(const Record& record, unsigned char* frame)
    {
        std::memcpy(frame, &record, kBytes);
    }
};

// Decodes one frame of Frame::kBytes bytes (at least that many are there)
// into the record, scales it by `ct` and puts `dataId` in the first field.
template <typename Fields, typename Frame, typename Record>
void decodeFrame(Record& record, const unsigned char* frame, std::uint32_t dataId, float ct)
{
    static_assert(kIsRecord<Record>, "the record starts with its data id and ends with its stamp");
    Frame::decode(record, frame);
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
