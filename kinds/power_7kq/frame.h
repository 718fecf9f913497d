#pragma once
// The meter's frame: at least kFrameBytes long, with the layout of the
// record's bytes before the stamp (record.h); bytes beyond are not read.

#include <cstddef>

#include "device/record_frame.h"
#include "kinds/power_7kq/record.h"

namespace power_7kq {

// dataId and the values: 248 bytes, the record up to its stamp.
using Frame = p7::RecordFrame<Power7kq_Data_t>;
inline constexpr std::size_t kFrameBytes = Frame::kBytes;
static_assert(kFrameBytes == 248, "the frame is the record up to its stamp");

}  // namespace power_7kq
