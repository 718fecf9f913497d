// meter-sim's frames: plausible, self-consistent, repeatable, and stepped
// where asked.

#include <algorithm>
#include <cmath>

#include "tests/e2e/e2e.h"

namespace {
float f(const Bytes& frame, const char* name) { return fieldOf(frame, name); }
}  // namespace

TEST(MeterSim, FramesAreConsistentMeterReadings)
{
    const auto frames = simFrames(120, {"--seed", "7"});
    ASSERT_EQ(frames.size(), 120u);
    // The zero start for energyBefore makes the first frame prove something too: its ept must
    // already be above zero.
    float lowest = 1e9f, highest = 0.0f, energyBefore = 0.0f;
    for (const auto& fr : frames) {
        // The OR is zero only if all four bytes are.
        EXPECT_EQ(fr[0] | fr[1] | fr[2] | fr[3], 0) << "dataId bytes are the device's to fill";
        for (const char* phase : {"a", "b", "c"}) {
            const std::string p = phase;
            const float u = f(fr, ("u" + p + "Rms").c_str()), i = f(fr, ("i" + p + "Rms").c_str());
            const float pf = f(fr, ("pf" + p).c_str());
            EXPECT_NEAR(u, 230.0f, 1.0f);
            EXPECT_NEAR(f(fr, ("s" + p).c_str()), u * i, 0.01f * u * i);
            // The tolerance scales with u * i, not with P: at 230 V and 10 A it is 23 W, whatever
            // the power factor.
            EXPECT_NEAR(f(fr, ("p" + p).c_str()), u * i * pf, 0.01f * u * i);
            const float P = f(fr, ("p" + p).c_str()), Q = f(fr, ("q" + p).c_str()),
                        S = f(fr, ("s" + p).c_str());
            // The power triangle. Squaring drops the sign of Q, so this holds for leading and
            // lagging loads alike.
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
    // The extremes pool all three phases, so a spread between phases counts as well as one over
    // time.
    EXPECT_GT(highest - lowest, 4.0f) << "currents follow a load cycle";
    // 120 frames of 1 s near 3 x 2.6 kW: about 0.26 kWh.
    EXPECT_NEAR(energyBefore, 0.26f, 0.05f);
}

TEST(MeterSim, SeedRepeatsAndStepChangesOnlyItsQuantity)
{
    const auto base = simFrames(12, {"--seed", "9"});
    EXPECT_EQ(simFrames(12, {"--seed", "9"}), base);
    EXPECT_NE(simFrames(12, {"--seed", "10"}), base);

    // Frames are counted from 1, so step 6 first shows at index 5, and it lasts to the end.
    const auto stepped = simFrames(12, {"--seed", "9", "--step", "ic:6:-8.5"});
    ASSERT_EQ(stepped.size(), 12u);
    for (std::size_t n = 0; n < 5; ++n)
        EXPECT_EQ(stepped[n], base[n]) << "frame " << n + 1;
    for (std::size_t n = 5; n < 12; ++n) {
        // The subtraction may round, hence a tolerance here; the untouched quantities below must
        // match exactly, so a step may not disturb the seeded sequence.
        EXPECT_NEAR(f(stepped[n], "icRms"), f(base[n], "icRms") - 8.5f, 1e-3f);
        EXPECT_EQ(f(stepped[n], "iaRms"), f(base[n], "iaRms"));
        EXPECT_EQ(f(stepped[n], "ucRms"), f(base[n], "ucRms"));
    }
}

TEST(MeterSim, RejectsAMalformedStep)
{
    // 4294967296 is 2^32, which would wrap to 0 in 32 bits; 1e30 is finite yet still refused.
    for (const char* step : {"uv:3:25", "ua:0:25", "ua:3", "ua:x:1", "ua:3:25V", "ua: -1:25",
                             "ua:-1:25", "ua:4294967296:1", "ua:1:nan", "ua:1:inf", "ua:1:1e30",
                             "ua:1: 5", "ua:1:0x10", "ua:1:+5", "ua:0x1:5", ""}) {
        // The count of 1 keeps the run short should a bad step be accepted.
        const Outcome o = run(meterSim({"--step", step, "--count", "1"}));
        EXPECT_EQ(o.status, 2) << step;
        EXPECT_EQ(o.out, "") << step;
        EXPECT_NE(o.err.find("--step: wants Q:FRAME:AMOUNT"), std::string::npos) << o.err;
    }
}

// A leading zero is decimal, in both tools' one reading of numbers: 010 is ten, not octal eight.
TEST(MeterSim, LeadingZerosAreDecimal)
{
    const Outcome o = run(meterSim({"--count", "010", "--interval-ms", "00"}));
    ASSERT_EQ(o.status, 0) << o.err;
    // Size stands for the frame count: an octal reading would leave only 8 frames' bytes.
    EXPECT_EQ(o.out.size(), 10 * power_7kq::kFrameBytes);
}
