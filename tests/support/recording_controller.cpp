/*
 * Stands in for the host: each override first appends a HostCall to the shared list, fills in its
 * arguments, and then throws if a failure is scripted for that kind. Otherwise it returns the
 * scripted result, where it has one. Tests read the list directly or through the summaries by kind
 * and count.
 */
#include "tests/support/recording_controller.h"

#include <stdexcept>

#include <json/writer.h>

#include "framework/qtx_vdevice.h"

namespace p7 {

const char* hostCallName(HostCall::Kind kind)
{
    switch (kind) {
        case HostCall::SendSP:
            return "SendSP";
        case HostCall::Reset:
            return "Reset";
        case HostCall::CheckAOReport:
            return "CheckAOReport";
        case HostCall::CheckThreshold:
            return "CheckThreshold";
        case HostCall::DoBatchCheckThreshold:
            return "DoBatchCheckThreshold";
        case HostCall::SaveDeviceHistory:
            return "SaveDeviceHistory";
        case HostCall::InitSetting:
            return "InitSetting";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "?";
}

std::vector<std::string> RecordingController::kinds() const
{
    std::vector<std::string> out;
    for (const auto& call : calls)
        out.push_back(call.kind == HostCall::CheckAOReport || call.kind == HostCall::CheckThreshold
                          ? std::string(hostCallName(call.kind)) + " " + call.name
                          : hostCallName(call.kind));
    return out;
}

std::size_t RecordingController::count(HostCall::Kind kind) const
{
    std::size_t n = 0;
    for (const auto& call : calls)
        n += call.kind == kind ? 1 : 0;
    return n;
}

// The returned reference points into the calls vector and is valid only until the next call is
// recorded, so each override fills it in at once.
HostCall& RecordingController::record(HostCall::Kind kind, QTXVDevice& device)
{
    HostCall call;
    call.kind = kind;
    // Copied now because the device may alter the flag after the host call returns.
    call.changedAtCall = device.changed;
    calls.push_back(std::move(call));
    return calls.back();
}

void RecordingController::failIfScripted(HostCall::Kind kind)
{
    if (throwOn && throwKind == kind) {
        // Disarmed before throwing, so the failure happens once and a later call of the same kind
        // gets its normal answer.
        throwOn = false;
        throw std::runtime_error("host failure");
    }
}

void RecordingController::SendSP(QTXVDevice& device, int dataId, const unsigned char* bytes,
                                 unsigned int length, bool urgent)
{
    HostCall& call = record(HostCall::SendSP, device);
    call.dataId = dataId;
    call.flag = urgent;
    // Takes a copy of the bytes, so later changes to the device's record don't alter what was
    // recorded.
    call.record.assign(bytes, bytes + length);
    failIfScripted(HostCall::SendSP);
}

void RecordingController::Reset(QTXVDevice& device)
{
    record(HostCall::Reset, device);
    failIfScripted(HostCall::Reset);
}

bool RecordingController::CheckAOReport(QTXVDevice& device, const std::string& name, float value)
{
    HostCall& call = record(HostCall::CheckAOReport, device);
    call.name = name;
    call.value = value;
    failIfScripted(HostCall::CheckAOReport);
    // A non-empty sequence takes precedence over the map. With {true, false}, two calls answer
    // true and then false, and a third falls back to the lookup by name. A call that throws above
    // uses up no entry.
    if (!aoReportSequence.empty()) {
        const bool result = aoReportSequence.front();
        aoReportSequence.erase(aoReportSequence.begin());
        return result;
    }
    auto scripted = aoReport.find(name);
    return scripted != aoReport.end() && scripted->second;
}

void RecordingController::CheckThreshold(QTXVDevice& device, const std::string& name,
                                         const std::string& expression, const float& value,
                                         int mode)
{
    HostCall& call = record(HostCall::CheckThreshold, device);
    call.name = name;
    call.expression = expression;
    call.value = value;
    // The address shows which float the reference was bound to. It may outlive that float, so
    // compare it but read the number from the copied value.
    call.valueAddress = &value;
    call.mode = mode;
    failIfScripted(HostCall::CheckThreshold);
}

bool RecordingController::DoBatchCheckThreshold(QTXVDevice& device,
                                                const std::vector<rule_value>& rules)
{
    HostCall& call = record(HostCall::DoBatchCheckThreshold, device);
    // Keeps only the number of rules, not their contents.
    call.rules = rules.size();
    failIfScripted(HostCall::DoBatchCheckThreshold);
    return batchResult;
}

void RecordingController::SaveDeviceHistory(QTXVDevice& device, const unsigned char* bytes,
                                            unsigned int length)
{
    HostCall& call = record(HostCall::SaveDeviceHistory, device);
    call.record.assign(bytes, bytes + length);
    failIfScripted(HostCall::SaveDeviceHistory);
}

bool RecordingController::InitSetting(QTXVDevice& device, const Json::Value& config)
{
    HostCall& call = record(HostCall::InitSetting, device);
    Json::StreamWriterBuilder writer;
    // An empty indentation writes the JSON on a single line, which keeps text comparisons simple.
    writer["indentation"] = "";
    call.config = Json::writeString(writer, config);
    failIfScripted(HostCall::InitSetting);
    return initSettingResult;
}

void attach(QTXVDevice& device, const std::shared_ptr<QTXController>& controller, unsigned int id)
{
    // Passes an empty object rather than null as the configuration.
    device.Init(controller, id, Json::Value(Json::objectValue));
}

}  // namespace p7
