/*
 * Simulates one meter record per call and parses the text form of a voltage or current
 * disturbance. Each frame draws noisy voltages, currents and power factors, applies the optional
 * step, then derives powers from them and adds to running energies. The results go by name through
 * a checker that throws if a name is unknown or a table field was left out. Frame count, energies
 * and random generator carry over between calls, so a frame depends on all those before it.
 */
#include "tools/meter-sim/meter_model.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "kinds/power_7kq/fields.h"
#include "tools/common/number_text.h"

namespace p7 {

namespace {
using power_7kq::kFields;

constexpr double kPi = 3.14159265358979323846;
// Counted in frames, not seconds, so changing intervalSeconds scales the energies but leaves the
// load curve as it is.
constexpr double kLoadPeriodFrames = 60.0;

// Puts each value at the place the meter's field table gives its name, as a
// little-endian IEEE 754 single; a name the table lacks, or a field left
// without a value, is a fault of this simulator.
class RecordFields {
public:
    explicit RecordFields(unsigned char* record) : record_(record) {}

    void operator()(const std::string& name, double value)
    {
        const Field* field = power_7kq::Fields::find(name);
        if (!field)
            throw std::logic_error("meter-sim sets " + name + ", which the meter has not");
        const auto v = static_cast<float>(value);
        // Copying bytes puts no alignment demand on the field's offset.
        std::memcpy(record_ + field->offset, &v, sizeof v);
        // The pointer difference is the field's index, which holds only because find returns an
        // element of kFields itself.
        done_.set(static_cast<std::size_t>(field - kFields.data()));
    }

    void requireAll() const
    {
        for (std::size_t n = 0; n < kFields.size(); ++n)
            if (!done_.test(n))
                throw std::logic_error(std::string("meter-sim has no value for ") +
                                       kFields[n].name);
    }

private:
    unsigned char* record_;
    std::bitset<kFields.size()> done_;
};

}  // namespace

std::optional<Step> parseStep(const std::string& text)
{
    // The order must match Step::Quantity, since the position found here is cast straight to it.
    static const char* const names[] = {"ua", "ub", "uc", "ia", "ib", "ic"};
    std::istringstream in(text);
    std::string quantity, frame, amountText;
    // The last part runs to the end of the line, so "ua:5:25:1" passes "25:1" on as the amount;
    // "ua:5:" fails here because nothing is left to read.
    if (!std::getline(in, quantity, ':') || !std::getline(in, frame, ':') ||
        !std::getline(in, amountText))
        return std::nullopt;
    Step step;
    const auto known = std::find(std::begin(names), std::end(names), quantity);
    if (known == std::end(names))
        return std::nullopt;
    step.quantity = static_cast<Step::Quantity>(known - std::begin(names));
    const auto atFrame = wholeNumber(frame);
    // The lower bound is tested before the cast, as a negative number would wrap to a huge
    // unsigned one.
    if (!atFrame || *atFrame < 1 || static_cast<std::uint64_t>(*atFrame) > kMaxStepFrame)
        return std::nullopt;
    step.atFrame = static_cast<std::uint64_t>(*atFrame);
    const auto amount = decimalNumber(amountText);
    if (!amount)
        return std::nullopt;
    step.amount = static_cast<float>(*amount);
    // NaN compares false with the limit, so the size test alone would let it through.
    if (!std::isfinite(step.amount) || std::fabs(step.amount) > kMaxStepAmount)
        return std::nullopt;
    return step;
}

MeterModel::MeterModel(const SimSettings& settings) : settings_(settings), random_(settings.seed) {}

double MeterModel::noise(double amplitude)
{
    // mt19937's output is fixed by the standard, unlike the distributions'.
    const double unit = static_cast<double>(random_() >> 8) / 16777216.0;  // [0, 1)
    // A draw of 0 gives -amplitude and the midpoint 8388608 gives 0. Each call uses up one
    // generator output, so an added or dropped call shifts all later noise.
    return (unit * 2.0 - 1.0) * amplitude;
}

void MeterModel::next(unsigned char* record)
{
    ++frame_;
    double u[3], i[3], pf[3], p[3], q[3], s[3];
    for (int k = 0; k < 3; ++k) {
        const double cycle = 2.0 * kPi * static_cast<double>(frame_ - 1) / kLoadPeriodFrames;
        u[k] = 230.0 + noise(0.6);
        // At base 12 the current swings between 9 and 15 A before noise, with phases a third of a
        // cycle, 20 frames, apart.
        i[k] = settings_.baseCurrent * (1.0 + 0.25 * std::sin(cycle + k * 2.0 * kPi / 3.0)) +
               noise(0.1);
        pf[k] = 0.95 + noise(0.02);
    }
    // Applied before the powers are worked out, so they and the energies follow the stepped value.
    if (settings_.step && frame_ >= settings_.step->atFrame) {
        const int which = settings_.step->quantity;
        (which < 3 ? u[which] : i[which - 3]) += settings_.step->amount;
    }
    const double hours = settings_.intervalSeconds / 3600.0;
    for (int k = 0; k < 3; ++k) {
        // A step of -30 on about 12 A ends at 0, and that phase's energies then stand still.
        if (i[k] < 0.0)
            i[k] = 0.0;
        s[k] = u[k] * i[k];
        p[k] = s[k] * pf[k];
        q[k] = std::sqrt(std::max(0.0, s[k] * s[k] - p[k] * p[k]));
        // Summed in double and narrowed only when written, so small per-frame amounts are not
        // lost: 2622 W over 1 s adds about 0.00073 kWh.
        ep_[k] += p[k] * hours / 1000.0;
        eq_[k] += q[k] * hours / 1000.0;
        es_[k] += s[k] * hours / 1000.0;
    }
    // Totals add the phases, but utRms takes their mean, and pft falls back to 1 at zero load to
    // avoid dividing by zero.
    auto sum = [](const double* v) { return v[0] + v[1] + v[2]; };

    std::memset(record, 0, sizeof(Power7kq_Data_t));
    RecordFields set(record);
    const char* const phases[] = {"a", "b", "c"};
    for (int k = 0; k < 3; ++k) {
        const std::string x = phases[k];
        set("p" + x, p[k]), set("q" + x, q[k]), set("s" + x, s[k]);
        // The `line` powers and energies repeat the phase values.
        set("lineP" + x, p[k]), set("lineQ" + x, q[k]), set("lineEp" + x, ep_[k]);
        set("u" + x + "Rms", u[k]), set("i" + x + "Rms", i[k]);
        // The `l` set is a second per-phase RMS reading.
        set("lu" + x + "Rms", u[k]), set("li" + x + "Rms", i[k]);
        set("pf" + x, pf[k]), set("pg" + x, std::acos(pf[k]) * 180.0 / kPi);
        set("ep" + x, ep_[k]), set("eq" + x, eq_[k]), set("es" + x, es_[k]);
    }
    set("pt", sum(p)), set("qt", sum(q)), set("st", sum(s));
    set("linePt", sum(p)), set("lineQt", sum(q)), set("lineEpt", sum(ep_));
    set("itRms", sum(i)), set("utRms", sum(u) / 3.0);
    set("pft", sum(s) > 0.0 ? sum(p) / sum(s) : 1.0);
    // Noise drawn in this order, after the phases', keeps a seed's frames as they were.
    set("yuaub", 120.0 + noise(0.05));
    set("yuauc", 240.0 + noise(0.05));
    set("yubuc", 120.0 + noise(0.05));
    set("freq", 50.0 + noise(0.02));
    set("ept", sum(ep_)), set("eqt", sum(eq_)), set("est", sum(es_));
    set.requireAll();
}

}  // namespace p7
