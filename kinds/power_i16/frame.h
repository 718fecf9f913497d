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
// 2^24 becomes the nearest single. Written back, a value times its scale is
// rounded to the nearest integer (halves away from zero) and clamped to the
// integer's range, NaN written as 0; the id bytes take the record's data id
// and the reserved bytes are zero.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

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

    static void encode(const PowerI16_Data_t& record, unsigned char* frame)
    {
        std::memset(frame, 0, kBytes);
        put(frame, record.dataId);
        put(frame + 4, integer<std::uint16_t>(record.status, 1));
        put(frame + 6, integer<std::int16_t>(record.u, 10));
        put(frame + 8, integer<std::int16_t>(record.i, 100));
        put(frame + 10, integer<std::int16_t>(record.freq, 100));
        put(frame + 12, integer<std::int16_t>(record.pf, 1000));
        put(frame + 14, integer<std::int16_t>(record.temp, 10));
        put(frame + 16, integer<std::int32_t>(record.p, 1));
        put(frame + 20, integer<std::int32_t>(record.q, 1));
        put(frame + 24, integer<std::int32_t>(record.ep, 1));
    }

private:
    // In double, where every integer of the range and its product with the
    // scale are exact enough to round back to the integer that was read.
    template <typename Int>
    static Int integer(float value, double scale)
    {
        const double scaled = static_cast<double>(value) * scale;
        if (std::isnan(scaled))
            return 0;
        if (scaled <= std::numeric_limits<Int>::min())
            return std::numeric_limits<Int>::min();
        if (scaled >= std::numeric_limits<Int>::max())
            return std::numeric_limits<Int>::max();
        return static_cast<Int>(std::round(scaled));
    }
    template <typename Int>
    static void put(unsigned char* at, Int value)
    {
        using Bits = std::make_unsigned_t<Int>;
        const auto bits = static_cast<Bits>(value);
        for (std::size_t b = 0; b < sizeof(Int); ++b)
            at[b] = static_cast<unsigned char>(bits >> (8 * b));
    }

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
