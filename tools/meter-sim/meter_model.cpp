#include "tools/meter-sim/meter_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace p7 {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kLoadPeriodFrames = 60.0;
}  // namespace

std::optional<Step> parseStep(const std::string& text)
{
    static const char* const names[] = {"ua", "ub", "uc", "ia", "ib", "ic"};
    std::istringstream in(text);
    std::string quantity, frame, amount;
    if (!std::getline(in, quantity, ':') || !std::getline(in, frame, ':') ||
        !std::getline(in, amount) || frame.empty() || amount.empty())
        return std::nullopt;
    Step step;
    bool known = false;
    for (int i = 0; i < 6; ++i)
        if (quantity == names[i]) {
            step.quantity = static_cast<Step::Quantity>(i);
            known = true;
        }
    try {
        std::size_t used = 0;
        step.atFrame = std::stoull(frame, &used);
        if (used != frame.size() || step.atFrame == 0 || frame[0] == '-')
            return std::nullopt;
        step.amount = std::stof(amount, &used);
        if (used != amount.size())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return known ? std::optional<Step>(step) : std::nullopt;
}

MeterModel::MeterModel(const SimSettings& settings)
    : settings_(settings), random_(settings.seed)
{
}

double MeterModel::noise(double amplitude)
{
    // mt19937's output is fixed by the standard, unlike the distributions'.
    const double unit = static_cast<double>(random_() >> 8) / 16777216.0;  // [0, 1)
    return (unit * 2.0 - 1.0) * amplitude;
}

Power7kq_Data_t MeterModel::next()
{
    ++frame_;
    double u[3], i[3], pf[3], p[3], q[3], s[3];
    for (int k = 0; k < 3; ++k) {
        const double cycle = 2.0 * kPi * static_cast<double>(frame_ - 1) / kLoadPeriodFrames;
        u[k] = 230.0 + noise(0.6);
        i[k] = settings_.baseCurrent * (1.0 + 0.25 * std::sin(cycle + k * 2.0 * kPi / 3.0)) +
               noise(0.1);
        pf[k] = 0.95 + noise(0.02);
    }
    if (settings_.step && frame_ >= settings_.step->atFrame) {
        const int which = settings_.step->quantity;
        (which < 3 ? u[which] : i[which - 3]) += settings_.step->amount;
    }
    const double hours = settings_.intervalSeconds / 3600.0;
    for (int k = 0; k < 3; ++k) {
        if (i[k] < 0.0)
            i[k] = 0.0;
        s[k] = u[k] * i[k];
        p[k] = s[k] * pf[k];
        q[k] = std::sqrt(std::max(0.0, s[k] * s[k] - p[k] * p[k]));
        ep_[k] += p[k] * hours / 1000.0;
        eq_[k] += q[k] * hours / 1000.0;
        es_[k] += s[k] * hours / 1000.0;
    }
    auto f = [](double v) { return static_cast<float>(v); };
    auto sum = [](const double* v) { return v[0] + v[1] + v[2]; };

    Power7kq_Data_t r;
    std::memset(&r, 0, sizeof r);
    r.pa = f(p[0]), r.pb = f(p[1]), r.pc = f(p[2]), r.pt = f(sum(p));
    r.qa = f(q[0]), r.qb = f(q[1]), r.qc = f(q[2]), r.qt = f(sum(q));
    r.sa = f(s[0]), r.sb = f(s[1]), r.sc = f(s[2]), r.st = f(sum(s));
    r.linePa = r.pa, r.linePb = r.pb, r.linePc = r.pc, r.linePt = r.pt;
    r.lineQa = r.qa, r.lineQb = r.qb, r.lineQc = r.qc, r.lineQt = r.qt;
    r.uaRms = f(u[0]), r.ubRms = f(u[1]), r.ucRms = f(u[2]);
    r.iaRms = f(i[0]), r.ibRms = f(i[1]), r.icRms = f(i[2]);
    r.itRms = f(sum(i));
    r.utRms = f(sum(u) / 3.0);
    // The `l` set is a second per-phase RMS reading, like the `line` powers.
    r.luaRms = r.uaRms, r.lubRms = r.ubRms, r.lucRms = r.ucRms;
    r.liaRms = r.iaRms, r.libRms = r.ibRms, r.licRms = r.icRms;
    r.pfa = f(pf[0]), r.pfb = f(pf[1]), r.pfc = f(pf[2]);
    r.pft = f(sum(s) > 0.0 ? sum(p) / sum(s) : 1.0);
    r.pga = f(std::acos(pf[0]) * 180.0 / kPi);
    r.pgb = f(std::acos(pf[1]) * 180.0 / kPi);
    r.pgc = f(std::acos(pf[2]) * 180.0 / kPi);
    r.yuaub = f(120.0 + noise(0.05)), r.yuauc = f(240.0 + noise(0.05)),
    r.yubuc = f(120.0 + noise(0.05));
    r.freq = f(50.0 + noise(0.02));
    r.epa = f(ep_[0]), r.epb = f(ep_[1]), r.epc = f(ep_[2]), r.ept = f(sum(ep_));
    r.eqa = f(eq_[0]), r.eqb = f(eq_[1]), r.eqc = f(eq_[2]), r.eqt = f(sum(eq_));
    r.esa = f(es_[0]), r.esb = f(es_[1]), r.esc = f(es_[2]), r.est = f(sum(es_));
    r.lineEpa = r.epa, r.lineEpb = r.epb, r.lineEpc = r.epc, r.lineEpt = r.ept;
    return r;
}

}  // namespace p7
