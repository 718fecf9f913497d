#pragma once
// A simulated three-phase meter: 230 V phases at 50 Hz with a little noise,
// currents following a slow load cycle, powers and power factors that agree
// with them, and energies that accumulate from the active, reactive and
// apparent powers. Seeded, so a run can be repeated byte for byte.

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "kinds/power_7kq/record.h"

namespace p7 {

// A lasting step of one phase voltage or current from a given frame on.
struct Step {
    enum Quantity { Ua, Ub, Uc, Ia, Ib, Ic } quantity = Ua;
    std::uint64_t atFrame = 1;  // 1 is the first frame
    float amount = 0.0f;
};

inline constexpr std::uint64_t kMaxStepFrame = 4294967295u;
inline constexpr float kMaxStepAmount = 1000.0f;  // volts or amperes, either sign

// Parses QUANTITY:FRAME:AMOUNT, e.g. "ua:5:25" or "ic:3:-30": FRAME a whole
// number from 1 to kMaxStepFrame, AMOUNT a finite number within
// ±kMaxStepAmount; nullopt for anything else.
std::optional<Step> parseStep(const std::string& text);

struct SimSettings {
    std::uint32_t seed = 1;
    double intervalSeconds = 1.0;  // time a frame stands for (energies)
    double baseCurrent = 12.0;     // amperes per phase at the middle of the load cycle
    std::optional<Step> step;
};

class MeterModel {
public:
    explicit MeterModel(const SimSettings& settings);

    // The next record, sizeof(Power7kq_Data_t) bytes at `record`, each
    // value at its place in the meter's field table; the data id and the
    // stamp are 0, the device's to fill.
    void next(unsigned char* record);

private:
    double noise(double amplitude);  // uniform in [-amplitude, +amplitude)

    SimSettings settings_;
    std::mt19937 random_;
    std::uint64_t frame_ = 0;
    double ep_[3] = {}, eq_[3] = {}, es_[3] = {};  // kWh, kvarh, kVAh
};

}  // namespace p7
