// The meter record and the frame logic on their own, without a host: the
// field table against the record layout, decoding a frame.

#include <cstring>
#include <iterator>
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
