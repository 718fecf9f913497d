// The meter record and the frame logic on their own, without a host: the
// field table against the record layout, decoding a frame, the change rule.

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kinds/power_7kq/fields.h"
#include "kinds/power_7kq/frame.h"
#include "kinds/power_7kq/test_names.h"
#include "tests/support/bytes.h"

using namespace p7;
using namespace power_7kq;

// The record's size and offsets are compile-time checks (record.h,
// fields.h); the table is held against the hand-written list here.
TEST(MeterRecord, FieldTableMatchesTheRecordLayout)
{
    ASSERT_EQ(kFields.size(), std::size(kExpectedFields));
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const Field& field = kFields[i];
        const ExpectedField& expected = kExpectedFields[i];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(field.name, expected.name);
        EXPECT_EQ(field.length, std::strlen(expected.name));
        EXPECT_EQ(field.offset, expected.offset);
        EXPECT_EQ(field.scaled, expected.scaled);
        EXPECT_EQ(Fields::find(expected.name), &field);
    }
}

TEST(MeterRecord, LookupIsExact)
{
    for (const char* name :
         {"PA", "Pa", "lineept", " pa", "pa ", "", "p", "paa", "stamp", "dataId", "LineEpt"})
        EXPECT_EQ(Fields::find(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(Fields::find(std::string("pa\0", 3)), nullptr);
    EXPECT_EQ(Fields::find(std::end(kExpectedFields)[-1].name), &kFields.back());
}

TEST(MeterFrame, DecodeCopiesScalesAndReplacesTheId)
{
    unsigned char frame[kFrameBytes];
    for (std::size_t i = 0; i < sizeof frame; ++i)
        frame[i] = static_cast<unsigned char>(i * 7 + 3);
    // Values: finite, with NaN payloads and an infinity among the unscaled ones.
    for (std::size_t i = 0; i < std::size(kExpectedFields); ++i) {
        const float value = 0.5f + static_cast<float>(i) * 1.25f;
        std::memcpy(frame + kExpectedFields[i].offset, &value, sizeof value);
    }
    const std::uint32_t nanBits[] = {0x7FA00001u, 0xFFC0BEEFu, 0x7F800000u};
    std::memcpy(frame + 20, &nanBits[0], 4);   // qa
    std::memcpy(frame + 180, &nanBits[1], 4);  // freq
    std::memcpy(frame + 244, &nanBits[2], 4);  // lineEpt

    for (float ct : {1.0f, 3.0f, -0.5f}) {
        SCOPED_TRACE(ct);
        Power7kq_Data_t record;
        std::memset(&record, 0xAB, sizeof record);
        decodeFrame<Fields, Frame>(record, frame, 0x11223344u, ct);

        EXPECT_EQ(record.dataId, 0x11223344u);
        for (std::size_t b = kFrameBytes; b < sizeof record; ++b)
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(&record)[b], 0xAB)
                << "stamp byte " << b;
        for (const ExpectedField& field : kExpectedFields) {
            SCOPED_TRACE(field.name);
            if (field.scaled)
                EXPECT_EQ(floatAt(&record, field.offset), floatAt(frame, field.offset) * ct);
            else
                EXPECT_EQ(bitsAt(&record, field.offset), bitsAt(frame, field.offset));
        }
    }
}

TEST(MeterFrame, PhaseSampleReadsTheSixPhaseFields)
{
    Power7kq_Data_t record{};
    record.uaRms = 1;
    record.ubRms = 2;
    record.ucRms = 3;
    record.iaRms = 4;
    record.ibRms = 5;
    record.icRms = 6;
    record.itRms = 100;
    record.utRms = 100;
    const PhaseSample s = phaseSample(record);
    EXPECT_EQ(s.uaRms, 1);
    EXPECT_EQ(s.ubRms, 2);
    EXPECT_EQ(s.ucRms, 3);
    EXPECT_EQ(s.iaRms, 4);
    EXPECT_EQ(s.ibRms, 5);
    EXPECT_EQ(s.icRms, 6);
}

TEST(MeterFrame, SignificantChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const PhaseSample base{220, 221, 222, 5, 6, 7};
    struct Case {
        const char* what;
        int channel;  // 0-2 voltages, 3-5 currents
        float newValue;
        float diffV, diffI;
        bool expected;
    };
    const Case cases[] = {
        {"ua up exactly diff_v", 0, 240, 20, 20, true},
        {"ua up 19.5", 0, 239.5f, 20, 20, false},
        {"ub down exactly diff_v", 1, 201, 20, 20, true},
        {"uc down 19.5", 2, 202.5f, 20, 20, false},
        {"ia up exactly diff_i", 3, 25, 20, 20, true},
        {"ib up 19.5", 4, 25.5f, 20, 20, false},
        {"ic down exactly diff_i", 5, -13, 20, 20, true},
        {"voltage judged by diff_v, not diff_i", 0, 235, 20, 10, false},
        {"current judged by diff_i, not diff_v", 3, 20, 10, 20, false},
        {"current over diff_i", 3, 20, 100, 15, true},
        {"NaN voltage", 0, nan, 20, 20, false},
        {"NaN current", 5, nan, 20, 20, false},
        {"infinite voltage", 0, inf, 20, 20, true},
        {"NaN diff_v", 0, 1000, nan, 20, false},
        {"zero threshold, no movement", 0, 220, 0, 20, true},
    };
    for (const Case& c : cases) {
        PhaseSample after = base;
        float* channels[] = {&after.uaRms, &after.ubRms, &after.ucRms,
                             &after.iaRms, &after.ibRms, &after.icRms};
        *channels[c.channel] = c.newValue;
        EXPECT_EQ(significantChange(base, after, c.diffV, c.diffI), c.expected) << c.what;
    }

    // A NaN in one channel leaves the others to decide.
    PhaseSample after = base;
    after.uaRms = nan;
    after.icRms = 30;
    EXPECT_TRUE(significantChange(base, after, 20, 20));
}
