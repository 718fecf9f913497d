// expect: every shown group has a label and names only the kind's fields
// A group naming no field would show nothing where a desk expects a value.
#include <array>
#include <cstdint>

#include "device/device_kind.h"
#include "framework/ttime.h"

#ifdef P7_BAD
#define P7_SHOWN "ua uc"
#else
#define P7_SHOWN "ua ub"
#endif

namespace {
struct __attribute__((packed)) Record {
    std::uint32_t dataId;
    float ua, ub;
    ttime stamp;
};
inline constexpr std::array kRows = {P7_FIELD(Record, ua, false), P7_FIELD(Record, ub, false)};
using Fields = p7::FieldTable<Record, kRows>;
struct Kind : p7::KindTable<Fields> {
    static constexpr auto& type = "probe";
    static constexpr int dataId = 1;
    static constexpr std::array<p7::SettingRow<Kind>, 0> settings{};
    static constexpr std::array shown = {p7::FieldGroup{"voltage", P7_SHOWN}};
};
}  // namespace

p7::DeviceKindInfo describe() { return p7::describeKind<Kind>(); }
