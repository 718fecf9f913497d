#pragma once
// The single-phase meter's frame: the record's first 64 bytes; its data id
// is replaced by the device's.

#include <cstddef>

#include "device/record_frame.h"
#include "kinds/power_1ph/record.h"

namespace power_1ph {

using Frame = p7::RecordFrame<Power1ph_Data_t>;
inline constexpr std::size_t kFrameBytes = Frame::kBytes;
static_assert(kFrameBytes == 64, "a frame is the record up to its stamp");

}  // namespace power_1ph
