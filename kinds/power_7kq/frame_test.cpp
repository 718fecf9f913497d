// Frames through the plug-in: what reaches the record, what the round sends
// and stores, the change rule, and frames too short to be a reading.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinds/power_7kq/test_names.h"
#include "kinds/power_7kq/test_plugin.h"
#include "tests/support/cout_capture.h"

using namespace p7;
namespace pt = boost::posix_time;

namespace {

// Four different bytes, so that a swapped or partly copied id shows.
constexpr unsigned int kDeviceId = 0x0A0B0C0Du;

// Every value field distinct; NaN payloads and an infinity among the unscaled ones.
Frame readingFrame(std::size_t length = power_7kq::kFrameBytes)
{
    // The 0xEE fill marks the bytes that no field covers, such as those past the record's values
    // in a 300-byte frame.
    Frame frame(length, 0xEE);
    // An id the device must replace with its own.
    frame.setBits(0, 0xDEADBEEFu);
    for (std::size_t i = 0; i < std::size(kExpectedFields); ++i)
        frame.set(kExpectedFields[i].offset, 1.5f + static_cast<float>(i) * 3.25f);
    // Passing such a value through a floating-point register can alter its bits, so an unscaled
    // field has to arrive as a plain byte copy.
    frame.setBits(20, 0x7FA00001u);   // qa: NaN with a payload (signalling on x86)
    frame.setBits(180, 0xFFC0BEEFu);  // freq: negative NaN with a payload
    frame.setBits(108, 0x7F800000u);  // itRms: +infinity
    // As floats -0 and +0 compare equal, so a lost sign shows only when the bits are compared.
    frame.setBits(244, 0x80000000u);  // lineEpt: -0
    return frame;
}

// Phase voltages 220-222 V, currents 5-7 A.
Frame phaseFrame()
{
    Frame frame;
    frame.set(phase::ua, 220).set(phase::ub, 221).set(phase::uc, 222);
    frame.set(phase::ia, 5).set(phase::ib, 6).set(phase::ic, 7);
    return frame;
}

// The half-open range [from, to) as a string. The length is passed explicitly, so zero bytes do
// not end it.
std::string bytes(const unsigned char* data, std::size_t from, std::size_t to)
{
    return std::string(reinterpret_cast<const char*>(data) + from, to - from);
}

}  // namespace

TEST(MeterFrame, RecordIsTheFrameWithTheDeviceIdAndTheRoundsStamp)
{
    // In the 300-byte frame the 0xEE filler also lies where the record has its stamp, so copying
    // too much would spoil the stamp.
    for (std::size_t length :
         {power_7kq::kFrameBytes, std::size_t{300}}) {  // bytes from kFrameBytes on are not read
        SCOPED_TRACE(length);
        Meter m(kDeviceId);
        Frame frame = readingFrame(length);
        EXPECT_EQ(m.feed(frame), 0);

        const unsigned char* record = m.record();
        EXPECT_EQ(bitsAt(record, 0), kDeviceId);
        for (const ExpectedField& field : kExpectedFields)  // ct 1: every field bit for bit
            EXPECT_EQ(bitsAt(record, field.offset), bitsAt(frame.data(), field.offset))
                << field.name;
        // The stamp must encode the very time kept in lastDataTime, not a second clock reading.
        EXPECT_EQ(bytes(record, kExpectedFrameBytes, kExpectedRecordBytes),
                  stampOf(m.device->lastDataTime));
        EXPECT_TRUE(m.device->dataReady);

        // The round sent and stored exactly this record.
        ASSERT_EQ(m.host->count(HostCall::SendSP), 1u);
        ASSERT_EQ(m.host->count(HostCall::SaveDeviceHistory), 1u);
        for (const HostCall& call : m.host->calls) {
            // Other hooks may be recorded in the same round, so the calls are picked by kind. The
            // id passed to SendSP is the data id of the kind, while the record itself carries the
            // device's id.
            if (call.kind == HostCall::SendSP) {
                EXPECT_EQ(call.dataId, kExpectedDataId);
                EXPECT_FALSE(call.flag);
            }
            if (call.kind == HostCall::SendSP || call.kind == HostCall::SaveDeviceHistory) {
                EXPECT_EQ(std::string(call.record.begin(), call.record.end()),
                          bytes(record, 0, kExpectedRecordBytes));
            }
        }
    }
}

TEST(MeterFrame, CtScalesTheElevenFieldsAndOnlyThose)
{
    Meter m;
    // Set directly on the member, without InitSetting, so the factor must be read when the frame
    // is taken.
    m.meter().ct = 10.0f;
    Frame frame = readingFrame();
    m.feed(frame);
    for (const ExpectedField& field : kExpectedFields) {
        SCOPED_TRACE(field.name);
        const float sent = floatAt(frame.data(), field.offset);
        // A scaled field can be compared as a float because the same single-precision product is
        // formed here. The unscaled ones need their bits: qa and freq are NaN, which is not equal
        // even to itself.
        if (field.scaled)
            EXPECT_EQ(floatAt(m.record(), field.offset), sent * 10.0f);
        else
            EXPECT_EQ(bitsAt(m.record(), field.offset), bitsAt(frame.data(), field.offset));
    }
}

TEST(MeterFrame, StampIsWrittenByTheRoundOnly)
{
    Meter m;
    // Three sources are told apart: 0x5A is a stamp left alone, 0xEE one copied from the frame,
    // and 2001 one made from the old time.
    std::memset(&m.meter().data.stamp, 0x5A, sizeof(ttime));
    m.device->lastDataTime = pt::ptime(boost::gregorian::date(2001, 2, 3), pt::hours(4));

    Frame frame = readingFrame(300);  // the frame's bytes under the stamp are 0xEE
    m.feed(frame);
    EXPECT_GT(m.device->lastDataTime.date().year(), 2001);
    EXPECT_EQ(bytes(m.record(), kExpectedFrameBytes, kExpectedRecordBytes),
              stampOf(m.device->lastDataTime));
    // The copy handed to the host shows the order: the stamp has to be written before the record
    // goes out, which the device's record afterwards could not prove.
    EXPECT_EQ(std::string(m.host->calls.front().record.begin() + power_7kq::kFrameBytes,
                          m.host->calls.front().record.end()),
              stampOf(m.device->lastDataTime))
        << "the record is sent with the new stamp";
}

// No field differs from the empty record here, so the flag cannot come from the comparison; having
// no earlier reading must be enough. The second zero frame does have one, and counts as unchanged.
TEST(MeterFrame, FirstFrameIsAlwaysAChange)
{
    Meter m;
    Frame zero;  // equal to the all-zero record
    m.feed(zero);
    EXPECT_TRUE(m.changedAtLastSend());
    EXPECT_FALSE(m.device->changed) << "the round recomputes the flag after sending";
    m.feed(zero);
    EXPECT_FALSE(m.changedAtLastSend());
}

// The rule's own cases (thresholds met exactly, NaN, infinities) are held
// without the plug-in, in record_test. Here: which fields the device
// compares with which of its thresholds, and that a frame only ever sets the
// flag.
TEST(MeterFrame, EachPhaseFieldIsJudgedByItsThreshold)
{
    struct Edit {
        std::size_t offset;
        float value;
    };
    // Each case feeds phaseFrame() as the baseline, then the same frame with the edits applied.
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        bool changedBefore;  // the flag as the previous round left it
        bool expected;
    };
    // diff_v 20 and diff_i 5, so that a threshold handed to the wrong fields shows.
    const Case cases[] = {
        {"nothing moves", {}, false, false},
        {"uaRms by diff_v", {{phase::ua, 240}}, false, true},
        {"ubRms by diff_v", {{phase::ub, 201}}, false, true},
        {"ucRms by diff_v", {{phase::uc, 242}}, false, true},
        {"iaRms by diff_i", {{phase::ia, 10}}, false, true},
        {"ibRms by diff_i", {{phase::ib, 1}}, false, true},
        {"icRms by diff_i", {{phase::ic, 12}}, false, true},
        {"a voltage by diff_i only", {{phase::ua, 230}}, false, false},
        {"a current by less than diff_i", {{phase::ic, 11.5f}}, false, false},
        {"a small move leaves a set flag set", {{phase::ua, 230}}, true, true},
        {"itRms and utRms are not phase values",
         {{phase::it, 1000}, {phase::ut, 1000}},
         false,
         false},
        {"powers, energies and the l set do not count",
         {{4, 1000}, {184, 1000}, {116, 1000}, {128, 1000}},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Meter m;
        // The moves that count meet their threshold exactly: ua 240 - 220 = 20 and ib |1 - 6| = 5.
        // The ua move to 230 is 10, which is over diff_i but under diff_v, so it would count if
        // the thresholds were swapped.
        m.meter().diff_v = 20;
        m.meter().diff_i = 5;
        Frame first = phaseFrame();
        m.feed(first);
        Frame next = phaseFrame();
        for (const Edit& edit : c.edits)
            next.set(edit.offset, edit.value);
        // Set after the first round, which recomputes the flag itself. The case that starts with
        // true shows that a small move does not clear it.
        m.device->changed = c.changedBefore;
        m.feed(next);
        EXPECT_EQ(m.changedAtLastSend(), c.expected);
    }
}

TEST(MeterFrame, NextFrameAfterARestoreIsComparedWithTheCachedRecord)
{
    // Fields not set here are zero, as they are in the frame fed later, so ua and ia alone decide
    // the outcome.
    Power7kq_Data_t cached{};
    cached.dataId = 99;
    cached.uaRms = 100;
    cached.iaRms = 50;
    const std::string block(reinterpret_cast<const char*>(&cached), sizeof cached);

    struct Case {
        float ua, ia;
        bool expected;
    };
    // With the default thresholds of 20: 119.5 - 100 = 19.5 is no change, 120 - 100 = 20 is one,
    // and a fall counts too, |30 - 50| = 20.
    for (const Case& c : {Case{119.5f, 50, false}, Case{120, 50, true}, Case{100, 69.5f, false},
                          Case{100, 30, true}}) {
        SCOPED_TRACE(testing::Message() << "ua " << c.ua << " ia " << c.ia);
        Meter m;
        // No frame comes before the restore. The cached record must therefore count as an earlier
        // reading, or the first-frame rule would flag the two cases that expect false.
        ASSERT_TRUE(m.device->LoadFromCache(block));
        EXPECT_EQ(bitsAt(m.record(), 0), 99u) << "a restore keeps the cached id";
        Frame frame;
        frame.set(phase::ua, c.ua).set(phase::ia, c.ia);
        m.feed(frame);
        EXPECT_EQ(m.changedAtLastSend(), c.expected);
        // The next frame puts the device's own id, the one Meter takes by default, over the cached
        // 99.
        EXPECT_EQ(bitsAt(m.record(), 0), 0x0A0B0C0Du);
    }
}

TEST(MeterFrame, CurrentsAreComparedAfterScaling)
{
    Meter m;
    m.meter().ct = 10.0f;
    Frame first;
    first.set(phase::ia, 10.0f);  // stored as 100
    m.feed(first);
    ASSERT_EQ(floatAt(m.record(), phase::ia), 100.0f);

    Frame next;
    // The raw current moves by just 2.5, far below diff_i, so the change is seen only if scaling
    // comes first. qa and itRms are set to show that ct leaves them alone.
    next.set(phase::ia, 12.5f).set(20, 3.0f).set(phase::it, 12.5f);
    m.feed(next);
    EXPECT_EQ(floatAt(m.record(), phase::ia), 125.0f);
    EXPECT_TRUE(m.changedAtLastSend()) << "125 - 100 = 25 >= 20";
    EXPECT_EQ(floatAt(m.record(), 20), 3.0f) << "qa";
    EXPECT_EQ(floatAt(m.record(), phase::it), 12.5f) << "itRms";

    Frame small;
    // The baseline is the previous record, 125, not the first one: against 100 the move would be
    // 35 and count as a change.
    small.set(phase::ia, 13.5f);  // 135 - 125 = 10
    m.feed(small);
    EXPECT_FALSE(m.changedAtLastSend());
}

// Frames shorter than kFrameBytes are not readings.
TEST(MeterFrame, ShortFrameIsIgnoredWithOneLine)
{
    // Empty, a single byte, and 247, the longest length that is still too short.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, power_7kq::kFrameBytes - 1}) {
        SCOPED_TRACE(length);
        for (bool afterReading : {false, true}) {
            SCOPED_TRACE(afterReading ? "after a reading" : "on a new device");
            Meter m;
            if (afterReading) {
                Frame first = readingFrame();
                m.feed(first);
            }
            // Drops the calls of the first reading, so that an empty list later means the short
            // frame caused none.
            m.host->calls.clear();
            const pt::ptime marker(boost::gregorian::date(2020, 5, 6), pt::hours(7));
            // A fixed past time that a completed round would overwrite.
            m.device->lastDataTime = marker;
            m.device->changed = afterReading;  // either value must stay
            const std::string before = bytes(m.record(), 0, kExpectedRecordBytes);

            Frame frame(length, 0x11);
            // Started after the first reading, whose round prints a line of its own.
            CoutCapture capture;
            const int result = m.feed(frame);
            const std::string out = capture.finish();

            EXPECT_EQ(result, 0);
            EXPECT_EQ(bytes(m.record(), 0, kExpectedRecordBytes), before);
            EXPECT_EQ(m.device->lastDataTime, marker);
            EXPECT_EQ(m.device->changed, afterReading);
            EXPECT_EQ(m.device->dataReady, afterReading);
            EXPECT_TRUE(m.host->calls.empty()) << "no round ran";

            // One plain line that names the length.
            ASSERT_FALSE(out.empty());
            // The first newline is also the last character, so there is exactly one line and it is
            // terminated.
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
            // Collects the runs of digits so that the length is matched as a whole number: 1 must
            // not be found inside 248.
            std::vector<std::string> numbers(1);
            for (char ch : out) {
                if (std::isdigit(static_cast<unsigned char>(ch)))
                    numbers.back() += ch;
                else if (!numbers.back().empty())
                    numbers.emplace_back();
            }
            EXPECT_NE(std::find(numbers.begin(), numbers.end(), std::to_string(length)),
                      numbers.end())
                << out;
        }
    }

    // kFrameBytes are a whole reading.
    Meter m;
    Frame frame = readingFrame(power_7kq::kFrameBytes);
    CoutCapture capture;
    m.feed(frame);
    // This is the round's own line and the whole output, so a frame of exactly 248 bytes draws no
    // short-frame diagnostic.
    EXPECT_EQ(capture.finish(), "rvSize is 0\n");
    EXPECT_EQ(m.host->count(HostCall::SendSP), 1u);
    // ct is still at its default of 1, so the value equals the one sent at offset 8 whether or not
    // pb is scaled.
    EXPECT_EQ(m.device->Get_Value(0, "pb"), floatAt(frame.data(), 8));
}
