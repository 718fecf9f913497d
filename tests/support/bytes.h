#pragma once
// Raw bytes of values and of records: what the tests compare bit for bit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace p7 {

template <typename T>
std::vector<unsigned char> bytesOf(const T& value)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    return {bytes, bytes + sizeof value};
}

inline std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatOfBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The 4 bytes at `offset` of a record or frame, as they lie (little-endian).
inline std::uint32_t bitsAt(const void* bytes, std::size_t offset)
{
    std::uint32_t bits;
    std::memcpy(&bits, static_cast<const unsigned char*>(bytes) + offset, sizeof bits);
    return bits;
}

inline float floatAt(const void* bytes, std::size_t offset)
{
    return floatOfBits(bitsAt(bytes, offset));
}

}  // namespace p7
