// UniDataDevice::RoundDone: the host operations of one round in their order,
// the `changed` flag around them, and what a failing host operation leaves.

#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/cout_capture.h"
#include "tests/support/meter_base.h"
#include "tests/support/recording_controller.h"

using namespace p7;

namespace {

// The tests set up a device's signals, values, pending rules and `changed` flag, run one round
// against a controller that records each call, and read the order, arguments and flag from that
// recording. Results the controller is told to give, or an exception it is told to throw, steer
// the round from the host's side. Later tests replace parts of the device or the controller to see
// which calls are virtual and whether the signal list may move during the walk. The last one runs
// with no live controller. Signals, values and controller results must be in place before the
// round starts.
class RoundTest : public ::testing::Test {
protected:
    // The device's own data id differs from the template's on purpose.
    void SetUp() override { attach(device, controller, 9); }

    // Runs one round and returns what it wrote to standard output.
    std::string round()
    {
        CoutCapture out;
        device.RoundDone();
        return out.finish();
    }

    std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
    MeterBase device;
};

}  // namespace

TEST_F(RoundTest, CallsTheHostInOrderWithTheRecordAndTheSignals)
{
    // A different value in neighbouring bytes makes a shifted or partial copy show up in the
    // comparisons below. The round then overwrites the stamp's part of the pattern.
    for (std::size_t i = 0; i < sizeof device.data; ++i)
        reinterpret_cast<unsigned char*>(&device.data)[i] = static_cast<unsigned char>(i * 3);
    // "gone" has no entry in aoValues and is passed over without a host call; "ua" is listed twice
    // and is checked twice, in list order.
    device.aoSignals = {"ua", "gone", "ub", "ua"};
    device.aoValues = {{"ua", 230.5f}, {"ub", 231.25f}};
    device.pendingRules.resize(3);
    device.changed = true;

    const std::string out = round();

    EXPECT_EQ(out, "rvSize is 3\n");
    ASSERT_EQ(controller->kinds(),
              (std::vector<std::string>{"SendSP", "Reset", "CheckAOReport ua", "CheckThreshold ua",
                                        "CheckAOReport ub", "CheckThreshold ub", "CheckAOReport ua",
                                        "CheckThreshold ua", "DoBatchCheckThreshold",
                                        "SaveDeviceHistory"}));
    // Taken after the round, stamp included. Both the sent and the saved record must equal it, so
    // the record may not change between the send and the end of the round.
    const std::vector<unsigned char> record = bytesOf(device.data);
    for (const HostCall& call : controller->calls) {
        SCOPED_TRACE(hostCallName(call.kind) + (" " + call.name));
        // The device's verdict holds while the record is sent and Reset runs.
        const bool beforeClear = call.kind == HostCall::SendSP || call.kind == HostCall::Reset;
        // The flag was set to true above. It has to read true in the first two calls and false in
        // all later ones, which places the clearing between Reset and the first check.
        EXPECT_EQ(call.changedAtCall, beforeClear);
        switch (call.kind) {
            case HostCall::SendSP:
                // The id sent is the template's, not the 9 given to this device in SetUp.
                EXPECT_EQ(call.dataId, power_7kq::kDataId);
                EXPECT_FALSE(call.flag);
                EXPECT_EQ(call.record, record);
                break;
            case HostCall::CheckAOReport:
                EXPECT_EQ(call.value, device.aoValues.at(call.name));
                break;
            case HostCall::CheckThreshold:
                EXPECT_EQ(call.expression, "");
                EXPECT_EQ(call.mode, 1);
                // The host gets the address of the value inside aoValues, not of a temporary copy.
                // find() is used so that the lookup cannot add an entry.
                EXPECT_EQ(call.valueAddress, &device.aoValues.find(call.name)->second);
                break;
            case HostCall::DoBatchCheckThreshold:
                // All three rules are still in the list when the host sees it; the list is emptied
                // later in the round.
                EXPECT_EQ(call.rules, 3u);
                break;
            case HostCall::SaveDeviceHistory:
                EXPECT_EQ(call.record, record);
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(controller->calls[0].record.size(), sizeof(Power7kq_Data_t));
    EXPECT_FALSE(device.changed);
    EXPECT_TRUE(device.pendingRules.empty());
    EXPECT_EQ(device.aoValues.size(), 2u);  // "gone" was not added
    EXPECT_EQ(device.roundState, 1);
    EXPECT_TRUE(device.dataReady);
}

namespace {

// One round's input and the flag expected after it. `after` is true when a report or the batch
// check is true; `before` has no part in it, as the first and last cases show by starting true and
// ending false.
struct ChangedCase {
    const char* name;
    bool before;                       // what the device left in `changed`
    std::vector<std::string> signals;  // all of them in aoValues
    std::vector<bool> reports;         // CheckAOReport results in call order
    bool batch;
    bool after;
};

// Found by gtest through the argument's namespace, so a failure shows the case's name instead of a
// dump of the struct's bytes.
void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }

class ChangedTest : public RoundTest, public ::testing::WithParamInterface<ChangedCase> {};

}  // namespace

TEST_P(ChangedTest, IsRecomputedFromTheChecksAfterReset)
{
    const ChangedCase& c = GetParam();
    device.aoSignals = c.signals;
    for (const std::string& name : c.signals)
        device.aoValues[name] = 1.0f;
    device.changed = c.before;
    controller->aoReportSequence = c.reports;
    controller->batchResult = c.batch;

    const std::string out = round();

    EXPECT_EQ(out, "rvSize is 0\n");
    EXPECT_EQ(device.changed, c.after);
    // at() throws if the call is not there, so a round that stopped early fails the test instead
    // of reading past the list.
    EXPECT_EQ(controller->calls.at(0).changedAtCall, c.before);  // SendSP
    EXPECT_EQ(controller->calls.at(1).changedAtCall, c.before);  // Reset
    // Every signal goes through both checks whatever an earlier one reported.
    EXPECT_EQ(controller->count(HostCall::CheckAOReport), c.signals.size());
    // With {true, false, false} as reports this is still 3: a true result may not cut the walk
    // short or replace the threshold check of its signal.
    EXPECT_EQ(controller->count(HostCall::CheckThreshold), c.signals.size());
    EXPECT_EQ(controller->count(HostCall::DoBatchCheckThreshold), 1u);
}

// FirstReportTrue fails if each report simply overwrites the flag, as two false ones follow the
// true one. LastReportTrue fails if only the first report counts. BatchTrueWithNoSignals shows
// that the batch result alone can set the flag.
INSTANTIATE_TEST_SUITE_P(
    Rounds, ChangedTest,
    ::testing::Values(
        ChangedCase{
            "AllFalseClearsTheDevicesVerdict", true, {"ua", "ub"}, {false, false}, false, false},
        ChangedCase{
            "FirstReportTrue", false, {"ua", "ub", "uc"}, {true, false, false}, false, true},
        ChangedCase{"LastReportTrue", false, {"ua", "ub"}, {false, true}, false, true},
        ChangedCase{"BatchTrueWithNoSignals", false, {}, {}, true, true},
        ChangedCase{"NoSignalsAllFalse", true, {}, {}, false, false}),
    [](const ::testing::TestParamInfo<ChangedCase>& param) { return param.param.name; });

TEST_F(RoundTest, EmptyListStillGoesToTheBatchCheck)
{
    const std::string out = round();
    EXPECT_EQ(out, "rvSize is 0\n");
    EXPECT_EQ(controller->kinds(),
              (std::vector<std::string>{"SendSP", "Reset", "DoBatchCheckThreshold",
                                        "SaveDeviceHistory"}));
    // Index 2 is the batch check, after SendSP and Reset. It is called with a count of 0 rather
    // than left out.
    EXPECT_EQ(controller->calls[2].rules, 0u);
}

TEST_F(RoundTest, EveryRoundEmptiesThePendingRules)
{
    for (std::size_t pending : {5u, 0u, 1u}) {
        device.pendingRules.resize(pending);
        const std::string out = round();
        EXPECT_EQ(out, "rvSize is " + std::to_string(pending) + "\n");
        // The next pass would set its own size anyway, so it is this check, not the printed count,
        // that shows the clearing.
        EXPECT_TRUE(device.pendingRules.empty());
    }
    // The pass with no pending rules saves its history like the other two.
    EXPECT_EQ(controller->count(HostCall::SaveDeviceHistory), 3u);
}

namespace {

class ThrowingHostTest : public RoundTest, public ::testing::WithParamInterface<HostCall::Kind> {};

}  // namespace

TEST_P(ThrowingHostTest, EndsTheRoundWhereTheHostThrew)
{
    const std::vector<std::string> fullRound = {"SendSP",
                                                "Reset",
                                                "CheckAOReport ua",
                                                "CheckThreshold ua",
                                                "DoBatchCheckThreshold",
                                                "SaveDeviceHistory"};
    device.aoSignals = {"ua"};
    device.aoValues = {{"ua", 3.0f}};
    device.pendingRules.resize(2);
    // The controller records a call before it throws, so the failing call is itself part of the
    // expected list.
    controller->throwOn = true;
    controller->throwKind = GetParam();

    std::string out;
    bool threw = false;
    {
        // The capture is opened outside the try block, so a line written before the exception can
        // still be read after it. round() would lose that text, as the exception would leave it
        // before it returns.
        CoutCapture capture;
        try {
            device.RoundDone();
        } catch (const std::runtime_error& error) {
            threw = std::string(error.what()) == "host failure";
        }
        out = capture.finish();
    }

    EXPECT_TRUE(threw);
    // The calls up to the failing one, and none after it.
    std::vector<std::string> expected;
    // The name is added before the comparison, so the list ends with the failing call. For
    // CheckThreshold it is SendSP, Reset, CheckAOReport ua, CheckThreshold ua.
    for (const std::string& kind : fullRound) {
        expected.push_back(kind);
        // Only the leading part is compared, because the entries of the two signal checks carry
        // the signal's name after the call's: "CheckAOReport ua" has to match "CheckAOReport".
        if (kind.compare(0, std::strlen(hostCallName(GetParam())), hostCallName(GetParam())) == 0)
            break;
    }
    EXPECT_EQ(controller->kinds(), expected);
    // This holds even when SaveDeviceHistory throws, so the rules are emptied only after the
    // history is saved. A failed round leaves them for the next one.
    EXPECT_EQ(device.pendingRules.size(), 2u);
    // The line is written after the last signal check and before the batch check: a throw in
    // CheckThreshold leaves no output, one in DoBatchCheckThreshold leaves the line.
    const bool lineWritten =
        GetParam() == HostCall::DoBatchCheckThreshold || GetParam() == HostCall::SaveDeviceHistory;
    EXPECT_EQ(out, lineWritten ? "rvSize is 2\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Rounds, ThrowingHostTest,
                         ::testing::Values(HostCall::SendSP, HostCall::Reset,
                                           HostCall::CheckAOReport, HostCall::CheckThreshold,
                                           HostCall::DoBatchCheckThreshold,
                                           HostCall::SaveDeviceHistory),
                         [](const ::testing::TestParamInfo<HostCall::Kind>& param) {
                             // gtest accepts only letters, digits and underscores in this suffix,
                             // which the bare call names satisfy.
                             return std::string(hostCallName(param.param));
                         });

// Registered again under zones far from UTC (tests/framework.cmake), where a
// stamp of UTC time falls outside the local time around the round.
TEST_F(RoundTest, StampsTheRecordWithTheLocalTimeOfTheRound)
{
    using namespace boost::posix_time;
    // This clock counts whole seconds, so all three times are often equal; the bounds below
    // therefore include equality.
    const ptime before = second_clock::local_time();
    const std::string out = round();
    const ptime after = second_clock::local_time();

    EXPECT_EQ(out, "rvSize is 0\n");
    EXPECT_LE(before, device.lastDataTime);
    EXPECT_LE(device.lastDataTime, after);
    EXPECT_EQ(device.lastDataTime.time_of_day().fractional_seconds(), 0);
    const std::vector<unsigned char> stamp = bytesOf(get_ttime(device.lastDataTime));
    EXPECT_EQ(bytesOf(device.data.stamp), stamp);
    // Stamped before it is sent.
    const std::vector<unsigned char>& sent = controller->calls.at(0).record;
    // The stamp is the last 7 bytes of the record. The copy made at the send must already hold it,
    // not just the device's record after the round.
    EXPECT_EQ(std::vector<unsigned char>(sent.end() - 7, sent.end()), stamp);
}

namespace {

// Overrides a derived device may make: the round sends past its SendSP, but
// runs its Reset and its RunCheckThreshold.
class HookedDevice : public MeterBase {
public:
    // The reference does not keep the controller alive, so the controller has to outlive the
    // device. The test declares it first, and it is destroyed last.
    explicit HookedDevice(RecordingController& recorder) : recorder_(recorder) {}

    // Only counts and does not pass the call on, so a send that came through here would be missing
    // from the controller's recording.
    void SendSP(int, const unsigned char*, unsigned int, bool) override { ++ownSendSP; }
    void Reset() override
    {
        // The number of calls so far is read before the base Reset adds its own, so 1 means that
        // only the send came earlier.
        resetAt = recorder_.calls.size();
        // Passing the call on keeps Reset in the recording; without it the hook would see one call
        // fewer.
        MeterBase::Reset();
    }
    void RunCheckThreshold() override
    {
        hookAt = recorder_.calls.size();
        // Set after the round has cleared the flag. If the clearing came after this hook, the
        // test's last check would find false.
        changed = true;
    }

    int ownSendSP = 0;
    // 99 stands for "did not run", as 0 would be a valid count of earlier calls.
    std::size_t resetAt = 99;
    std::size_t hookAt = 99;

private:
    RecordingController& recorder_;
};

}  // namespace

TEST(RoundDispatch, SendsPastAnOverrideButRunsResetAndTheHookVirtually)
{
    auto controller = std::make_shared<RecordingController>();
    HookedDevice device(*controller);
    attach(device, controller);
    device.aoSignals = {"ua"};
    device.aoValues = {{"ua", 1.0f}};
    {
        CoutCapture quiet;
        device.RoundDone();
    }
    EXPECT_EQ(device.ownSendSP, 0);
    EXPECT_EQ(controller->count(HostCall::SendSP), 1u);
    EXPECT_EQ(device.resetAt, 1u);  // after SendSP
    EXPECT_EQ(device.hookAt, 2u);   // after Reset, before the first signal
    // The hook saw two calls, so the entry at index 2 is the first one made after it.
    EXPECT_EQ(controller->kinds().at(2), "CheckAOReport ua");
    EXPECT_TRUE(device.changed);  // what the hook set survives false checks
}

namespace {

// A host whose report check adds signals to the walk, moving the list.
class GrowingController : public RecordingController {
public:
    bool CheckAOReport(QTXVDevice& device, const std::string& name, float value) override
    {
        // The base call comes first and `name` is not used again, because changing the list below
        // could leave it dangling if it refers to an element.
        const bool result = RecordingController::CheckAOReport(device, name, value);
        // Asks the list to drop its spare room, so that the push_back has to allocate again and
        // move the elements. A reference or iterator held across this call would then be invalid.
        device.aoSignals.shrink_to_fit();
        // With two signals at the start, the first report check adds "added2" and the second
        // "added3". Neither has a value, so neither reaches this function and the walk ends.
        device.aoSignals.push_back("added" + std::to_string(device.aoSignals.size()));
        return result;
    }
};

}  // namespace

TEST(RoundDispatch, HostCheckMayAppendToTheSignalsDuringTheWalk)
{
    auto controller = std::make_shared<GrowingController>();
    MeterBase device;
    attach(device, controller);
    device.aoSignals = {"a signal name longer than any short-string buffer", "ub"};
    device.aoValues = {{device.aoSignals[0], 1.0f}, {"ub", 2.0f}};
    {
        CoutCapture quiet;
        device.RoundDone();
    }
    // Each signal's threshold check names the signal its report check named;
    // the added names are not in aoValues and are skipped.
    EXPECT_EQ(
        controller->kinds(),
        (std::vector<std::string>{
            "SendSP", "Reset", "CheckAOReport a signal name longer than any short-string buffer",
            "CheckThreshold a signal name longer than any short-string buffer", "CheckAOReport ub",
            "CheckThreshold ub", "DoBatchCheckThreshold", "SaveDeviceHistory"}));
    // Two original signals and one added by each of the two report checks; a walk that also
    // checked the added names would not stop growing the list.
    EXPECT_EQ(device.aoSignals.size(), 4u);
}

TEST(RoundWithoutController, RunsEveryHostOperationAsANoOp)
{
    // Both devices below go through the same steps and expectations, so losing a controller must
    // look the same as never having had one.
    auto run = [](MeterBase& device) {
        device.aoSignals = {"ua", "ub"};
        device.aoValues = {{"ua", 1.0f}, {"ub", 2.0f}};
        device.pendingRules.resize(2);
        device.changed = true;
        CoutCapture out;
        device.RoundDone();
        EXPECT_EQ(out.finish(), "rvSize is 2\n");
        EXPECT_FALSE(device.changed);  // the default checks all report false
        EXPECT_TRUE(device.pendingRules.empty());
        EXPECT_EQ(device.roundState, 1);
        EXPECT_TRUE(device.dataReady);
        // The qualified name calls QTXVDevice's own InitSetting, not an override. With no
        // controller and a null value it still has to return true.
        EXPECT_TRUE(device.QTXVDevice::InitSetting(Json::Value()));
    };
    {
        SCOPED_TRACE("never attached");
        MeterBase device;
        run(device);
    }
    {
        SCOPED_TRACE("controller gone");
        MeterBase device;
        auto controller = std::make_shared<RecordingController>();
        attach(device, controller);
        // Drops the test's pointer after the attach, so the round starts with a device that was
        // once connected.
        controller.reset();
        run(device);
    }
}
