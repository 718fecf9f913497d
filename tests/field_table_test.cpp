// The generic field table and frame decoding (device/field_table.h,
// record_frame.h) on a record of this test's own: names of one length that
// differ in their first or last byte only, a gap the table does not cover,
// and scaled fields apart from each other.

#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "device/field_table.h"
#include "device/record_frame.h"
#include "tests/support/bytes.h"

namespace {

struct __attribute__((packed)) Probe {
    std::uint32_t dataId;
    float ab, xb, ac;  // ab and ac differ in the last byte, ab and xb in the first
    std::uint16_t gap;
    float longer;
    ttime stamp;
};

#define PROBE_FIELD(field, scaled) P7_FIELD(Probe, field, scaled)
inline constexpr std::array kProbeRows = {PROBE_FIELD(ab, true), PROBE_FIELD(xb, false),
                                          PROBE_FIELD(ac, false), PROBE_FIELD(longer, true)};
#undef PROBE_FIELD
using ProbeFields = p7::FieldTable<Probe, kProbeRows>;
using ProbeFrame = p7::RecordFrame<Probe>;

static_assert(ProbeFields::kScaledCount == 2 && ProbeFields::kLongestName == 6);
static_assert(ProbeFields::kScaledOffsets[0] == 4 && ProbeFields::kScaledOffsets[1] == 18);
static_assert(ProbeFrame::kBytes == 22);

}  // namespace

TEST(FieldTable, FindsEachNameExactly)
{
    for (const auto& row : kProbeRows)
        EXPECT_EQ(ProbeFields::find(row.name), &row) << row.name;
    for (const char* name : {"", "a", "aa", "bb", "xc", "Ab", "abc", "longe", "longer ", "gap"})
        EXPECT_EQ(ProbeFields::find(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(ProbeFields::find(std::string("ab\0", 3)), nullptr);
}

TEST(FieldTable, DecodeCopiesScalesTheScaledFieldsAndSetsTheId)
{
    unsigned char frame[ProbeFrame::kBytes];
    for (std::size_t i = 0; i < sizeof frame; ++i)
        frame[i] = static_cast<unsigned char>(i * 5 + 1);
    for (const auto& row : kProbeRows) {
        const float value = 1.5f + static_cast<float>(row.offset);
        std::memcpy(frame + row.offset, &value, sizeof value);
    }
    Probe record;
    std::memset(&record, 0xCD, sizeof record);
    p7::decodeFrame<ProbeFields, ProbeFrame>(record, frame, 77u, 4.0f);

    EXPECT_EQ(record.dataId, 77u);
    for (const auto& row : kProbeRows) {
        SCOPED_TRACE(row.name);
        const float raw = p7::floatAt(frame, row.offset);
        EXPECT_EQ(ProbeFields::value(record, row), row.scaled ? raw * 4.0f : raw);
    }
    EXPECT_EQ(p7::bitsAt(&record, 16) & 0xFFFFu, p7::bitsAt(frame, 16) & 0xFFFFu) << "the gap";
    for (std::size_t b = ProbeFrame::kBytes; b < sizeof record; ++b)
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(&record)[b], 0xCD) << "stamp byte " << b;
}
