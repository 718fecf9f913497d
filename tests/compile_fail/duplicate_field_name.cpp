// expect: every name is one field's
// Two rows of one name would leave the second field never found.
#include <array>
#include <cstdint>

#include "device/field_table.h"
#include "framework/ttime.h"

namespace {
struct __attribute__((packed)) Record {
    std::uint32_t dataId;
    float a, b;
    ttime stamp;
};
#ifdef P7_BAD
inline constexpr std::array kRows = {P7_FIELD(Record, a, false), P7_FIELD(Record, a, true)};
#else
inline constexpr std::array kRows = {P7_FIELD(Record, a, false), P7_FIELD(Record, b, true)};
#endif
}  // namespace

std::size_t count() { return p7::FieldTable<Record, kRows>::kCount; }
