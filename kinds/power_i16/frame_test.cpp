// The integer meter's frame: its integers into the record's floats, the
// common ct scaling and data id on top, and a device that waits for a whole
// frame.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "device/record_frame.h"
#include "device/kind_device.h"
#include "kinds/power_i16/fields.h"
#include "kinds/power_i16/frame.h"
#include "kinds/power_i16/kind.h"
#include "tests/support/bytes.h"
#include "tests/support/cout_capture.h"
#include "tests/support/recording_controller.h"

using namespace p7;
using namespace power_i16;

namespace {

// One frame's integers as the meter sends them.
struct Raw {
    std::uint16_t status;
    std::int16_t u, i, freq, pf, temp;
    std::int32_t p, q, ep;
};

// The record's values in the order of kFields, before ct.
using Values = float[9];

void putLE(std::vector<unsigned char>& frame, std::size_t at, std::uint32_t bits, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        frame[at + static_cast<std::size_t>(b)] = static_cast<unsigned char>(bits >> (8 * b));
}

// A frame of `raw` in a buffer of `total` bytes: the meter's id and the
// reserved bytes hold a pattern, bytes past the frame hold `tail`.
std::vector<unsigned char> frameOf(const Raw& raw, std::size_t total = kFrameBytes,
                                   unsigned char tail = 0)
{
    std::vector<unsigned char> frame(total, tail);
    for (std::size_t b = 0; b < kFrameBytes; ++b)
        frame[b] = static_cast<unsigned char>(0xA5 ^ b);
    putLE(frame, 4, raw.status, 2);
    const std::int16_t halves[] = {raw.u, raw.i, raw.freq, raw.pf, raw.temp};
    for (std::size_t n = 0; n < 5; ++n)
        putLE(frame, 6 + 2 * n, static_cast<std::uint16_t>(halves[n]), 2);
    const std::int32_t words[] = {raw.p, raw.q, raw.ep};
    for (std::size_t n = 0; n < 3; ++n)
        putLE(frame, 16 + 4 * n, static_cast<std::uint32_t>(words[n]), 4);
    return frame;
}

constexpr std::int16_t kMin16 = std::numeric_limits<std::int16_t>::min();
constexpr std::int16_t kMax16 = std::numeric_limits<std::int16_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

struct Case {
    const char* what;
    Raw raw;
    Values expected;  // status, u, i, freq, pf, temp, p, q, ep
};

const Case kCases[] = {
    {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"typical",
     {0x0102, 2305, 1234, 5000, 985, 253, 2845, 0x00123456, 123456},
     {258.0f, 230.5f, 12.34f, 50.0f, 0.985f, 25.3f, 2845.0f, 1193046.0f, 123456.0f}},
    {"negative",
     {0x8001, -2305, -1, -5000, -985, -400, -2845, -1, -123456},
     {32769.0f, -230.5f, -0.01f, -50.0f, -0.985f, -40.0f, -2845.0f, -1.0f, -123456.0f}},
    {"extremes",
     {0xFFFF, kMax16, kMin16, kMax16, kMin16, kMax16, kMax32, kMin32, (1 << 24) + 1},
     {65535.0f, 3276.7f, -327.68f, 327.67f, -32.768f, 3276.7f, 2147483648.0f, -2147483648.0f,
      16777216.0f}},
};

}  // namespace

TEST(PowerI16Frame, DecodesScalesAndReplacesTheId)
{
    static_assert(kFields.size() == sizeof(Values) / sizeof(float), "one expected value a field");
    for (const Case& c : kCases)
        for (const float ct : {1.0f, 2.5f, -0.5f}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(ct);
            // Exactly a frame on the heap, so that a read past it is caught
            // by the sanitizers' builds.
            const std::vector<unsigned char> frame = frameOf(c.raw);
            PowerI16_Data_t record;
            std::memset(&record, 0xAB, sizeof record);
            decodeFrame<Fields, Frame>(record, frame.data(), 0x11223344u, ct);

            EXPECT_EQ(record.dataId, 0x11223344u);
            for (std::size_t b = offsetof(PowerI16_Data_t, stamp); b < sizeof record; ++b)
                EXPECT_EQ(reinterpret_cast<const unsigned char*>(&record)[b], 0xAB)
                    << "stamp byte " << b;
            for (std::size_t n = 0; n < kFields.size(); ++n) {
                SCOPED_TRACE(kFields[n].name);
                const float want = kFields[n].scaled ? c.expected[n] * ct : c.expected[n];
                EXPECT_EQ(bitsOf(Fields::value(record, kFields[n])), bitsOf(want));
            }
        }
}

// Whatever follows the frame in the buffer is not read.
TEST(PowerI16Frame, ReadsNothingPastTheFrame)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        PowerI16_Data_t records[2];
        std::memset(records, 0, sizeof records);
        const unsigned char tails[] = {0x00, 0xFF};
        for (int t = 0; t < 2; ++t)
            decodeFrame<Fields, Frame>(records[t], frameOf(c.raw, 2 * kFrameBytes, tails[t]).data(),
                                       7u, 1.0f);
        EXPECT_EQ(bytesOf(records[0]), bytesOf(records[1]));
    }
}

// Written back, a value times its scale is rounded (halves away from zero)
// and clamped to its integer, NaN written as 0; the id bytes take the
// record's data id and the reserved bytes are zero.
TEST(PowerI16Frame, EncodeRoundsAndClampsToItsIntegers)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Values values;  // status, u, i, freq, pf, temp, p, q, ep
        Raw raw;
    } cases[] = {
        {"exact",
         {258, 230.5f, 12.34f, 50, 0.985f, 25.3f, 2845, 1193046, -123456},
         {0x0102, 2305, 1234, 5000, 985, 253, 2845, 0x00123456, -123456}},
        {"halves",
         {2.5f, 0.25f, -0.125f, 0.125f, -0.0005f, -0.25f, 2.5f, -2.5f, 0.5f},
         {3, 3, -13, 13, -1, -3, 3, -3, 1}},
        {"beyond",
         {-1, 1e6f, -1e6f, kInf, -kInf, 3276.75f, 3e9f, -3e9f, 2147483648.0f},
         {0, kMax16, kMin16, kMax16, kMin16, kMax16, kMax32, kMin32, kMax32}},
        {"nan",
         {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PowerI16_Data_t record{};
        record.dataId = 0x11223344u;
        for (std::size_t n = 0; n < kFields.size(); ++n)
            std::memcpy(reinterpret_cast<unsigned char*>(&record) + kFields[n].offset, &c.values[n],
                        sizeof(float));
        std::vector<unsigned char> frame(kFrameBytes, 0xEE);
        Frame::encode(record, frame.data());
        const std::vector<unsigned char> want = frameOf(c.raw);
        for (std::size_t b = 4; b < 28; ++b)
            EXPECT_EQ(static_cast<int>(frame[b]), static_cast<int>(want[b])) << "byte " << b;
        EXPECT_EQ(bitsAt(frame.data(), 0), 0x11223344u);
        EXPECT_EQ(std::vector<unsigned char>(frame.begin() + 28, frame.end()),
                  std::vector<unsigned char>(kFrameBytes - 28, 0));
    }
}

// A shorter frame is no frame: no round, no data, nothing changed; a whole
// one completes a round with the decoded record.
TEST(PowerI16Device, IgnoresAFrameShorterThanItsSize)
{
    const auto controller = std::make_shared<RecordingController>();
    KindDevice<Kind> device;
    attach(device, controller, 77);
    std::vector<unsigned char> frame = frameOf(kCases[1].raw);
    const std::vector<unsigned char> before = bytesOf(device.data);

    CoutCapture out;
    for (const unsigned int length : {0u, 1u, static_cast<unsigned int>(kFrameBytes - 1)}) {
        EXPECT_EQ(device.process(frame.data(), length), 0);
        EXPECT_EQ(controller->count(HostCall::SendSP), 0u) << length;
    }
    EXPECT_FALSE(device.dataReady);
    EXPECT_EQ(bytesOf(device.data), before);

    EXPECT_EQ(device.process(frame.data(), static_cast<unsigned int>(kFrameBytes)), 0);
    out.finish();
    ASSERT_EQ(controller->count(HostCall::SendSP), 1u);
    EXPECT_EQ(device.data.dataId, 77u);
    EXPECT_EQ(device.Get_Value(0, "u"), 230.5f);
}
