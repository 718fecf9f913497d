// Every kind's frame through its encode and decode steps, as the tools reach
// them (DeviceKindInfo): a record that a frame can carry encodes to a frame
// that decodes back to it, and a frame's meaningful bytes (those decode
// reads) come back from decoding and encoding it again.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinds/all_kinds.h"
#include "tests/support/bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes decoded(const p7::DeviceKindInfo& kind, const Bytes& frame, unsigned char fill = 0)
{
    Bytes record(kind.recordBytes, fill);
    kind.decode(record.data(), frame.data());
    return record;
}

Bytes encoded(const p7::DeviceKindInfo& kind, const Bytes& record, unsigned char fill = 0)
{
    Bytes frame(kind.frameBytes, fill);
    kind.encode(record.data(), frame.data());
    return frame;
}

Bytes randomFrame(const p7::DeviceKindInfo& kind, std::mt19937& random)
{
    Bytes frame(kind.frameBytes);
    for (auto& b : frame)
        b = static_cast<unsigned char>(random());
    return frame;
}

// Field by field, bit for bit (NaNs included), so a failure names the field.
void expectSameFields(const p7::DeviceKindInfo& kind, const Bytes& got, const Bytes& want)
{
    for (std::size_t n = 0; n < kind.fieldCount; ++n)
        EXPECT_EQ(p7::bitsAt(got.data(), kind.fields[n].offset),
                  p7::bitsAt(want.data(), kind.fields[n].offset))
            << kind.fields[n].name;
}

}  // namespace

// Records decoded from frames of any bytes: whatever values a frame can
// carry (NaNs, infinities, the integers' extremes) survive a round trip.
TEST(KindFrames, EncodedRecordDecodesBackToItself)
{
    ASSERT_GT(p7::kPluginKindCount, 0u);
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const p7::DeviceKindInfo& kind = *p7::kPluginKinds[k];
        SCOPED_TRACE(kind.type);
        std::mt19937 random(static_cast<unsigned>(k + 1));
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            const Bytes record = decoded(kind, randomFrame(kind, random));
            const Bytes frame = encoded(kind, record);
            expectSameFields(kind, decoded(kind, frame), record);
            // Every byte of the frame is written, whatever the buffer held.
            EXPECT_EQ(encoded(kind, record, 0xFF), frame);
            // The stamp is the device's: decode leaves it as it was.
            const Bytes filled = decoded(kind, frame, 0xCC);
            EXPECT_EQ(Bytes(filled.begin() + static_cast<long>(kind.stampOffset), filled.end()),
                      Bytes(kind.recordBytes - kind.stampOffset, 0xCC));
        }
    }
}

// One byte of an empty frame set at a time: a byte decode reads (it moves the
// record) comes back in place from encoding the record, and so do all the
// others decode reads. Every field must be reached by some byte.
TEST(KindFrames, DecodedFrameEncodesBackToItsMeaningfulBytes)
{
    ASSERT_GT(p7::kPluginKindCount, 0u);
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const p7::DeviceKindInfo& kind = *p7::kPluginKinds[k];
        SCOPED_TRACE(kind.type);
        const Bytes empty = encoded(kind, Bytes(kind.recordBytes, 0));
        const Bytes emptyRecord = decoded(kind, empty);
        std::vector<bool> meaningful(kind.frameBytes, false), reached(kind.fieldCount, false);
        std::vector<Bytes> frames;
        for (std::size_t at = 0; at < kind.frameBytes; ++at)
            for (const unsigned char value : {0x01, 0x5A, 0x80, 0xFF}) {
                Bytes frame = empty;
                frame[at] = value;
                const Bytes record = decoded(kind, frame);
                if (record == emptyRecord)
                    continue;
                meaningful[at] = true;
                frames.push_back(frame);
                for (std::size_t n = 0; n < kind.fieldCount; ++n)
                    if (p7::bitsAt(record.data(), kind.fields[n].offset) !=
                        p7::bitsAt(emptyRecord.data(), kind.fields[n].offset))
                        reached[n] = true;
            }
        for (std::size_t n = 0; n < kind.fieldCount; ++n)
            EXPECT_TRUE(reached[n]) << kind.fields[n].name << ": no frame byte moves it";
        for (const Bytes& frame : frames) {
            const Bytes again = encoded(kind, decoded(kind, frame));
            std::size_t at = 0;
            while (at < kind.frameBytes && (!meaningful[at] || again[at] == frame[at]))
                ++at;
            EXPECT_EQ(at, kind.frameBytes) << "the first meaningful byte that differs";
        }
    }
}
