// expect: the record starts with its data id and ends with its stamp
// Bytes after the stamp would never be decoded, and the round's stamp would
// not end the record the controller reads.
#include <cstdint>

#include "device/record_frame.h"
#include "framework/ttime.h"

namespace {
struct __attribute__((packed)) Record {
    std::uint32_t dataId;
    float a;
    ttime stamp;
#ifdef P7_BAD
    std::uint8_t after;
#endif
};
}  // namespace

std::size_t frameBytes() { return p7::RecordFrame<Record>::kBytes; }
