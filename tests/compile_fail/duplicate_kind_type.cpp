// expect: every kind has a type of its own
// Two kinds of one type would have one's devices made by the other's plug-in;
// a type that merely starts as another's ("meter" and "meter_a") is its own.
#include <array>

#include "device/kind_keys.h"

namespace {
#ifdef P7_BAD
inline constexpr std::array kKeys = {p7::KindKey{"meter", 5151}, p7::KindKey{"meter_a", 5152},
                                     p7::KindKey{"meter_a", 5153}};
#else
inline constexpr std::array kKeys = {p7::KindKey{"meter", 5151}, p7::KindKey{"meter_a", 5152},
                                     p7::KindKey{"meter_b", 5153}};
#endif
static_assert(p7::typesDistinct(kKeys), "every kind has a type of its own");
static_assert(p7::dataIdsDistinct(kKeys), "every kind has a data id of its own");
}  // namespace
