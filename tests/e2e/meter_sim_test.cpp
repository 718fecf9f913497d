// meter-sim's frames: plausible, self-consistent, repeatable, and stepped
// where asked; for every kind of the build, what its plug-in decodes to the
// values meant.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "kinds/all_kinds.h"
#include "tests/e2e/e2e.h"
#include "tests/support/bytes.h"

namespace {
// Tests below that count frames with a local f hide this helper, so it cannot be called inside
// those loops.
float f(const Bytes& frame, const char* name) { return fieldOf(frame, name); }
}  // namespace

TEST(MeterSim, FramesAreConsistentMeterReadings)
{
    const auto frames = simFrames(120, {"--seed", "7"});
    ASSERT_EQ(frames.size(), 120u);
    // The bounds start outside the range the currents take, so the first reading replaces both.
    // Energy starts at zero and is compared with a strict greater-than, so frame 1 must already
    // carry some.
    float lowest = 1e9f, highest = 0.0f, energyBefore = 0.0f;
    for (const auto& fr : frames) {
        EXPECT_EQ(fr[0] | fr[1] | fr[2] | fr[3], 0) << "dataId bytes are the device's to fill";
        for (const char* phase : {"a", "b", "c"}) {
            // The letter builds every name of the phase: "a" gives uaRms, iaRms, pfa, sa, pa and
            // qa.
            const std::string p = phase;
            const float u = f(fr, ("u" + p + "Rms").c_str()), i = f(fr, ("i" + p + "Rms").c_str());
            const float pf = f(fr, ("pf" + p).c_str());
            EXPECT_NEAR(u, 230.0f, 1.0f);
            // The tolerance is one percent of the apparent power, for p as well as s: at 230 V and
            // 10 A both may be off by 23.
            EXPECT_NEAR(f(fr, ("s" + p).c_str()), u * i, 0.01f * u * i);
            EXPECT_NEAR(f(fr, ("p" + p).c_str()), u * i * pf, 0.01f * u * i);
            const float P = f(fr, ("p" + p).c_str()), Q = f(fr, ("q" + p).c_str()),
                        S = f(fr, ("s" + p).c_str());
            // The power triangle is checked in squares, with a tolerance relative to S squared, so
            // it holds alike at low and high load.
            EXPECT_NEAR(P * P + Q * Q, S * S, 1e-3f * S * S);
            EXPECT_GT(pf, 0.9f);
            EXPECT_LE(pf, 1.0f);
            lowest = std::min(lowest, i);
            highest = std::max(highest, i);
        }
        EXPECT_NEAR(f(fr, "pt"), f(fr, "pa") + f(fr, "pb") + f(fr, "pc"), 0.01f);
        EXPECT_NEAR(f(fr, "freq"), 50.0f, 0.05f);
        EXPECT_GT(f(fr, "ept"), energyBefore) << "energy accumulates";
        EXPECT_NEAR(f(fr, "ept"), f(fr, "epa") + f(fr, "epb") + f(fr, "epc"), 1e-3f);
        energyBefore = f(fr, "ept");
    }
    // The extremes are taken over all three phases together, so a constant difference between
    // phases counts towards the 4 A as well.
    EXPECT_GT(highest - lowest, 4.0f) << "currents follow a load cycle";
    // 120 frames of 1 s near 3 x 2.6 kW: about 0.26 kWh.
    EXPECT_NEAR(energyBefore, 0.26f, 0.05f);
}

TEST(MeterSim, SeedRepeatsAndStepChangesOnlyItsQuantity)
{
    // Whole frames are compared byte for byte here. This run is also the reference that the
    // stepped one is measured against, so both must use the same seed.
    const auto base = simFrames(12, {"--seed", "9"});
    EXPECT_EQ(simFrames(12, {"--seed", "9"}), base);
    EXPECT_NE(simFrames(12, {"--seed", "10"}), base);

    const auto stepped = simFrames(12, {"--seed", "9", "--step", "ic:6:-8.5"});
    ASSERT_EQ(stepped.size(), 12u);
    // The step names frame 6 counting from 1, which is index 5. Indexes 0 to 4 come before it and
    // must be identical.
    for (std::size_t n = 0; n < 5; ++n)
        EXPECT_EQ(stepped[n], base[n]) << "frame " << n + 1;
    for (std::size_t n = 5; n < 12; ++n) {
        // The step stays in force to the end of the run, not for one frame only. The stepped
        // current gets a tolerance for float rounding, while quantities outside the step must
        // match exactly.
        EXPECT_NEAR(f(stepped[n], "icRms"), f(base[n], "icRms") - 8.5f, 1e-3f);
        EXPECT_EQ(f(stepped[n], "iaRms"), f(base[n], "iaRms"));
        EXPECT_EQ(f(stepped[n], "ucRms"), f(base[n], "ucRms"));
    }
}

TEST(MeterSim, RejectsAMalformedStep)
{
    // These cover an unknown quantity, frame 0, a missing part, trailing text, spaces, signs, hex
    // and the empty string. 4294967296 is 2^32, one more than 32 unsigned bits hold, and 1e30 is
    // refused although it is a finite float.
    for (const char* step : {"uv:3:25", "ua:0:25", "ua:3", "ua:x:1", "ua:3:25V", "ua: -1:25",
                             "ua:-1:25", "ua:4294967296:1", "ua:1:nan", "ua:1:inf", "ua:1:1e30",
                             "ua:1: 5", "ua:1:0x10", "ua:1:+5", "ua:0x1:5", ""}) {
        const Outcome o = run(meterSim({"--step", step, "--count", "1"}));
        EXPECT_EQ(o.status, 2) << step;
        EXPECT_EQ(o.out, "") << step;
        EXPECT_NE(o.err.find("--step: wants Q:FRAME:AMOUNT"), std::string::npos) << o.err;
    }
}

// A leading zero is decimal, in both tools' one reading of numbers: 010 is ten, not octal eight.
TEST(MeterSim, LeadingZerosAreDecimal)
{
    // Read as octal, 010 would give 8 frames, so the output size tells the two readings apart.
    const Outcome o = run(meterSim({"--count", "010", "--interval-ms", "00"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.size(), 10 * power_7kq::kFrameBytes);
}

// Frames of each kind's size, in its own encoding: its plug-in in devhost
// decodes the meter's to the values the meter's model put in the record's
// places, and any other kind's field N of frame F to (N + F) mod 32.
TEST(MeterSim, EveryKindsFramesDecodeToTheValuesMeant)
{
    // With the meter alone in the table, the branch for other kinds would never run and the test
    // would still pass.
    ASSERT_GT(p7::kPluginKindCount, 1u);
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const p7::DeviceKindInfo& kind = *p7::kPluginKinds[k];
        SCOPED_TRACE(kind.type);
        const auto frames = simFrames(3, {}, kind);
        ASSERT_EQ(frames.size(), 3u);
        const Outcome o =
            run(tool(P7_DEVHOST, {"--plugin", p7::pluginUnderTest(kind.type), "--query", "all"}),
                joined(frames));
        ASSERT_EQ(o.status, 0) << o.err;
        const auto got = rounds(o.out);
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t f = 0; f < 3; ++f)
            for (std::size_t n = 0; n < kind.fieldCount; ++n) {
                const p7::Field& field = kind.fields[n];
                // The meter is recognised by the address of its table entry. Its frame already has
                // the record's layout, so the float is read straight from the frame at the record
                // offset. Elsewhere f counts from 0, hence the + 1: field 0 of the first frame is
                // 1, and field 30 of the second is 32 % 32 = 0.
                const float meant = &kind == &p7::kKindInfo<power_7kq::Kind>
                                        ? p7::floatAt(frames[f].data(), field.offset)
                                        : static_cast<float>((n + f + 1) % 32);
                EXPECT_EQ(static_cast<float>(valueOf(got[f], field.name)), meant)
                    << field.name << " of frame " << f + 1;
            }
    }
}

// meter-sim --values: one line a frame, the same frames' values as the
// kind's plug-in in devhost decodes them, bit for bit.
namespace {
std::vector<Json::Value> simValues(int count, const p7::DeviceKindInfo& kind)
{
    const Outcome o = run(meterSim(
        {"--kind", kind.type, "--count", std::to_string(count), "--interval-ms", "0", "--values"}));
    // A fatal ASSERT needs a function returning void, so a failure here does not stop the caller.
    // Callers must check how many lines they got before indexing them.
    EXPECT_EQ(o.status, 0) << o.err;
    return rounds(o.out);
}

std::string hexBits(float x)
{
    // Room for "0x", eight digits and the terminating NUL. 1.0f becomes 0x3f800000.
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(p7::bitsOf(x)));
    return hex;
}
}  // namespace

TEST(MeterSim, ValuesAreWhatThePluginDecodes)
{
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const p7::DeviceKindInfo& kind = *p7::kPluginKinds[k];
        SCOPED_TRACE(kind.type);
        // The frames decoded here and the lines from simValues are requested separately and
        // without a seed, so the comparison relies on meter-sim repeating itself by default.
        const Outcome o =
            run(tool(P7_DEVHOST, {"--plugin", p7::pluginUnderTest(kind.type), "--query", "all"}),
                joined(simFrames(3, {}, kind)));
        ASSERT_EQ(o.status, 0) << o.err;
        const auto got = rounds(o.out);
        const auto values = simValues(3, kind);
        ASSERT_EQ(got.size(), 3u);
        ASSERT_EQ(values.size(), 3u);
        for (std::size_t f = 0; f < 3; ++f) {
            // The printed frame number counts from 1.
            EXPECT_EQ(values[f]["frame"].asUInt64(), f + 1);
            EXPECT_EQ(values[f]["values"].size(), kind.fieldCount);
            for (std::size_t n = 0; n < kind.fieldCount; ++n) {
                const char* name = kind.fields[n].name;
                // Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ
                // here, and a NaN can match itself.
                EXPECT_EQ(values[f]["values"][name].asString(),
                          hexBits(static_cast<float>(valueOf(got[f], name))))
                    << name << " of frame " << f + 1;
            }
        }
    }
}

// A long run of another kind's ramps is still told apart by its values,
// as the power cuts tell each stored record's frame.
TEST(MeterSim, AnotherKindsFramesDifferOverALongRun)
{
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const p7::DeviceKindInfo& kind = *p7::kPluginKinds[k];
        // If every field were just (N + F) mod 32, frame 33 would repeat frame 1, so 200 distinct
        // lines need more than that pattern. Kinds with fewer than two fields are left out of this
        // demand.
        if (&kind == &p7::kKindInfo<power_7kq::Kind> || kind.fieldCount < 2)
            continue;
        SCOPED_TRACE(kind.type);
        std::set<std::string> seen;
        // Only the values go into the set. The whole line carries its frame number, which would
        // make every entry distinct and the test pass for nothing.
        for (const auto& line : simValues(200, kind))
            seen.insert(line["values"].toStyledString());
        EXPECT_EQ(seen.size(), 200u);
    }
}

TEST(MeterSim, UnknownKindIsRefusedNamingTheKinds)
{
    const Outcome o = run(meterSim({"--kind", "power_9", "--count", "1"}));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("--kind: 'power_9' is not a kind of this build"), std::string::npos)
        << o.err;
    // The names come from the table, so a kind added to the build is expected in the message
    // without a change here.
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k)
        EXPECT_NE(o.err.find(p7::kPluginKinds[k]->type), std::string::npos) << o.err;
}

// The meter model's options mean nothing to another kind's ramps.
TEST(MeterSim, MeterOptionsAreRefusedWithAnotherKind)
{
    const auto other = std::find_if(
        p7::kPluginKinds, p7::kPluginKinds + p7::kPluginKindCount,
        [](const p7::DeviceKindInfo* k) { return k != &p7::kKindInfo<power_7kq::Kind>; });
    // find_if returns the end pointer when the meter is the only kind, and the loop below
    // dereferences the result, so the test has to stop here in that case.
    ASSERT_NE(other, p7::kPluginKinds + p7::kPluginKindCount) << "no other kind in the build";
    for (const auto& option : std::vector<std::vector<std::string>>{
             {"--seed", "3"}, {"--base-current", "5"}, {"--step", "ua:1:5"}}) {
        // One option is passed per run, so the message must name that very option. The step is
        // well formed, which leaves the kind as the ground for refusing it.
        const Outcome o = run(meterSim({"--kind", (*other)->type, option[0], option[1]}));
        EXPECT_EQ(o.status, 2) << option[0];
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(option[0] + " is the power_7kq meter's"), std::string::npos) << o.err;
    }
}
