// UniDataDevice::LoadFromCache, byte and string forms: a record of exactly the
// record size is installed and goes through a round; any other length changes
// nothing.

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/cout_capture.h"
#include "tests/support/meter_base.h"
#include "tests/support/recording_controller.h"

using namespace p7;

namespace {

// The tests build a patterned buffer, load it into a MeterBase whose controller records the host
// calls, then compare the device's bytes, the captured output and the recorded calls. Accepted
// loads share one checker, which has to run before another round changes the stamp or adds calls.
// The byte form's refusals are tried on a new device and on one that already holds a record. The
// last test replaces the round with a counter, to tell what the load does from what the round
// does.
constexpr std::size_t kRecord = sizeof(Power7kq_Data_t);
constexpr int kRecordLength = static_cast<int>(kRecord);

// A cached record with zero bytes among the others and a stale stamp.
std::vector<unsigned char> cachedRecord(std::size_t size = kRecord)
{
    std::vector<unsigned char> bytes(size);
    // Every fifth byte from 0 on is zero and the others are i * 7 + 1 cut to eight bits: 0, 8, 15,
    // 22, 29, 0, 43. A shifted or shortened copy then differs from its source.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = i % 5 == 0 ? 0 : static_cast<unsigned char>(i * 7 + 1);
    return bytes;
}

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { attach(device, controller); }

    // The length stays an int on its way to the device, so negative cases arrive as negative
    // numbers. `out` is replaced on each call, not appended to.
    bool load(const unsigned char* buffer, int length, std::string& out)
    {
        CoutCapture capture;
        const bool result = device.LoadFromCache(buffer, length);
        out = capture.finish();
        return result;
    }

    // Checks the round that installed `cached`: the record is the cached one
    // but for the stamp of the round, sent and stored once each.
    void expectInstalled(const std::vector<unsigned char>& cached, const std::string& out)
    {
        const std::vector<unsigned char> record = bytesOf(device.data);
        // The round writes its own time over the last 7 bytes, so they are left out here and
        // compared with lastDataTime below.
        EXPECT_EQ(std::vector<unsigned char>(record.begin(), record.end() - 7),
                  std::vector<unsigned char>(cached.begin(), cached.end() - 7));
        EXPECT_EQ(bytesOf(device.data.stamp), bytesOf(get_ttime(device.lastDataTime)));
        EXPECT_TRUE(device.dataReady);
        EXPECT_EQ(out, "rvSize is 0\n");
        // ASSERT leaves this function when the calls differ, so indexes 0 and 3 below exist. The
        // device lists no signals, hence no report or threshold check after Reset.
        ASSERT_EQ(controller->kinds(),
                  (std::vector<std::string>{"SendSP", "Reset", "DoBatchCheckThreshold",
                                            "SaveDeviceHistory"}));
        EXPECT_EQ(controller->calls[0].dataId, power_7kq::kDataId);
        EXPECT_EQ(controller->calls[0].record, record);
        EXPECT_EQ(controller->calls[3].record, record);
    }

    std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
    MeterBase device;
};

}  // namespace

TEST_F(CacheTest, RecordOfTheRightLengthIsInstalledAndGoesThroughARound)
{
    const std::vector<unsigned char> cached = cachedRecord();
    std::string out;
    EXPECT_TRUE(load(cached.data(), kRecordLength, out));
    expectInstalled(cached, out);
    // Bytes 0 to 3 of the pattern are 0x00, 0x08, 0x0F and 0x16, which read as 0x160F0800 in
    // little-endian order.
    EXPECT_EQ(device.data.dataId, 0x160F0800u);  // the cached id, not the device's
}

TEST_F(CacheTest, StringFormPassesZeroBytesThrough)
{
    const std::vector<unsigned char> cached = cachedRecord();
    const std::string text(cached.begin(), cached.end());
    // The pattern starts with a zero byte, so a text built as a C string would be empty; the
    // iterator pair keeps the full length.
    ASSERT_EQ(text.size(), kRecord);
    bool result = false;
    std::string out;
    {
        CoutCapture capture;
        result = device.LoadFromCache(text);
        out = capture.finish();
    }
    EXPECT_TRUE(result);
    expectInstalled(cached, out);
}

namespace {

class WrongLengthTest : public CacheTest, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(WrongLengthTest, ChangesNothing)
{
    // These 512 bytes back every length tried, INT_MAX included, so the refusal has to come from
    // the length alone, before the buffer is read.
    const std::vector<unsigned char> buffer = cachedRecord(512);
    std::string out;

    // A new device stays without data.
    EXPECT_FALSE(load(buffer.data(), GetParam(), out));
    EXPECT_FALSE(device.dataReady);
    EXPECT_EQ(bytesOf(device.data), std::vector<unsigned char>(kRecord, 0));
    EXPECT_TRUE(controller->calls.empty());
    EXPECT_EQ(out, "");

    // A device with a record keeps it.
    const std::vector<unsigned char> cached = cachedRecord();
    ASSERT_TRUE(load(cached.data(), kRecordLength, out));
    const std::vector<unsigned char> installed = bytesOf(device.data);
    controller->calls.clear();
    // A round empties this list, so the one rule still there after the refused load shows that no
    // round ran.
    device.pendingRules.resize(1);
    EXPECT_FALSE(load(buffer.data(), GetParam(), out));
    EXPECT_TRUE(device.dataReady);
    EXPECT_EQ(bytesOf(device.data), installed);
    EXPECT_EQ(device.pendingRules.size(), 1u);
    EXPECT_TRUE(controller->calls.empty());
    EXPECT_EQ(out, "");
}

// The neighbours of the right length catch an off-by-one, twice the length catches a test for
// multiples, and minus the length catches a test that drops the sign.
INSTANTIATE_TEST_SUITE_P(Lengths, WrongLengthTest,
                         ::testing::Values(0, 1, kRecordLength - 1, kRecordLength + 1,
                                           2 * kRecordLength, -1, -kRecordLength, INT_MIN,
                                           INT_MAX));

TEST_F(CacheTest, StringFormRefusesOtherLengths)
{
    for (std::size_t size : {0u, 7u, 254u, 256u}) {
        const std::vector<unsigned char> bytes = cachedRecord(size);
        const std::string text(bytes.begin(), bytes.end());
        // Starts as the wrong answer, so only the load's own result can make the check below pass.
        bool result = true;
        std::string out;
        {
            CoutCapture capture;
            result = device.LoadFromCache(text);
            out = capture.finish();
        }
        EXPECT_FALSE(result) << size;
        EXPECT_EQ(out, "") << size;
    }
    EXPECT_FALSE(device.dataReady);
    EXPECT_TRUE(controller->calls.empty());
}

namespace {

class OwnRoundDevice : public MeterBase {
public:
    // Takes the place of the whole round: nothing is stamped, sent or written, so what the test
    // then sees is the work of the load alone.
    void RoundDone() override { ++rounds; }
    int rounds = 0;
};

}  // namespace

TEST(CacheDispatch, RunsTheDevicesOwnRound)
{
    auto controller = std::make_shared<RecordingController>();
    OwnRoundDevice device;
    attach(device, controller);
    const std::vector<unsigned char> cached = cachedRecord();
    EXPECT_TRUE(device.LoadFromCache(cached.data(), kRecordLength));
    EXPECT_EQ(device.rounds, 1);
    EXPECT_TRUE(device.dataReady);  // set before the round, not by it
    // The whole record is compared, old stamp included, because this round does not stamp it.
    EXPECT_EQ(bytesOf(device.data), cached);
    EXPECT_TRUE(controller->calls.empty());
}
