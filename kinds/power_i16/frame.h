#pragma once
// The integer meter's frame, 120 bytes, little-endian, unlike its record:
//
//   0-3    the meter's own id: ignored, the device's data id replaces it
//   4-5    status word, unsigned 16-bit
//   6-7    u     volts x 10,       signed 16-bit
//   8-9    i     amps x 100,       signed 16-bit
//   10-11  freq  hertz x 100,      signed 16-bit
//   12-13  pf    x 1000,           signed 16-bit
//   14-15  temp  degrees C x 10,   signed 16-bit
//   16-19  p     watts,            signed 32-bit
//   20-23  q     var,              signed 32-bit
//   24-27  ep    watt-hours,       signed 32-bit
//   28-119 reserved
//
// Read byte by byte: a frame may lie at any address. A 32-bit reading beyond
// 2^24 becomes the nearest single.

#include <cstddef>
#include <cstdint>

#include "kinds/power_i16/record.h"

namespace power_i16 {

struct Frame {
    static constexpr std::size_t kBytes = 120;

    static void decode(PowerI16_Data_t& record, const unsigned char* frame)
    {
        record.status = static_cast<float>(u16(frame + 4));
        record.u = i16(frame + 6) / 10.0f;
        record.i = i16(frame + 8) / 100.0f;
        record.freq = i16(frame + 10) / 100.0f;
        record.pf = i16(frame + 12) / 1000.0f;
        record.temp = i16(frame + 14) / 10.0f;
        record.p = static_cast<float>(i32(frame + 16));
        record.q = static_cast<float>(i32(frame + 20));
        record.ep = static_cast<float>(i32(frame + 24));
    }

private:
    static std::uint16_t u16(const unsigned char* at)
    {
        return static_cast<std::uint16_t>(at[0] | at[1] << 8);
    }
    static std::int16_t i16(const unsigned char* at) { return static_cast<std::int16_t>(u16(at)); }
    static std::int32_t i32(const unsigned char* at)
    {
        const std::uint32_t bits = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                   std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
        return static_cast<std::int32_t>(bits);
    }
};

inline constexpr std::size_t kFrameBytes = Frame::kBytes;

}  // namespace power_i16
