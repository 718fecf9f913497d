#pragma once
// Values for a kind that has no model of its own: field N (0 the first) of
// frame F (1 the first) holds the whole number (N + F + N * (F div 32)) mod
// 32, a ramp of its own for each field; the first two fields repeat together
// only after 1024 frames, so a long run's frames stay told apart by values. Such small whole
// numbers are what every kind's frame holds exactly (its integers and their scales too), so a
// reader decodes the very values that were meant.

#include <cstdint>

#include "device/device_kind.h"

namespace p7 {

// Frame `frame`'s record into kind.recordBytes bytes at `record`; the data
// id and the stamp are 0.
void kindModelRecord(const DeviceKindInfo& kind, std::uint64_t frame, unsigned char* record);

}  // namespace p7
