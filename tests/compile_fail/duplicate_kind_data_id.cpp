// expect: every kind has a data id of its own
// Two kinds under one data id would have one's records taken for the other's.
#include <array>

#include "device/kind_keys.h"

namespace {
#ifdef P7_BAD
inline constexpr std::array kKeys = {p7::KindKey{"meter_a", 5151}, p7::KindKey{"meter_b", 5152},
                                     p7::KindKey{"meter_c", 5151}};
#else
inline constexpr std::array kKeys = {p7::KindKey{"meter_a", 5151}, p7::KindKey{"meter_b", 5152},
                                     p7::KindKey{"meter_c", 5153}};
#endif
static_assert(p7::typesDistinct(kKeys), "every kind has a type of its own");
static_assert(p7::dataIdsDistinct(kKeys), "every kind has a data id of its own");
}  // namespace
