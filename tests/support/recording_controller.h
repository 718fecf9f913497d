#pragma once
// A controller that records every host operation a device calls, in order,
// and answers with scripted results. It can also throw from any one of them.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/qtx_controller.h"
#include "kinds/power_7kq/record.h"

namespace p7 {

struct HostCall {
    enum Kind {
        SendSP,
        Reset,
        CheckAOReport,
        CheckThreshold,
        DoBatchCheckThreshold,
        SaveDeviceHistory,
        InitSetting
    };
    Kind kind;
    std::string name;        // signal name, where the call has one
    std::string expression;  // CheckThreshold's second argument
    float value = 0.0f;
    const float* valueAddress = nullptr;  // CheckThreshold's reference
    int dataId = 0;                       // SendSP
    int mode = 0;                         // CheckThreshold's integer
    bool flag = false;                    // SendSP's bool
    bool changedAtCall = false;           // the device's `changed` when the call came
    std::vector<unsigned char> record;    // SendSP, SaveDeviceHistory
    std::size_t rules = 0;                // DoBatchCheckThreshold: list length
    std::string config;                   // InitSetting: the configuration as JSON text
};

const char* hostCallName(HostCall::Kind kind);

class RecordingController : public QTXController {
public:
    std::vector<HostCall> calls;

    // Scripted results.
    std::map<std::string, bool> aoReport;  // CheckAOReport per name; others false
    std::vector<bool> aoReportSequence;    // if set, consumed per CheckAOReport call instead
    bool batchResult = false;
    bool initSettingResult = true;

    // Throws std::runtime_error("host failure") from the first call of this
    // kind, once the call is recorded with all its arguments.
    bool throwOn = false;
    HostCall::Kind throwKind = HostCall::SendSP;

    // The kinds of the recorded calls, e.g. {"SendSP", "Reset", ...}.
    std::vector<std::string> kinds() const;
    std::size_t count(HostCall::Kind kind) const;

    void SendSP(QTXVDevice& device, int dataId, const unsigned char* record, unsigned int length,
                bool urgent) override;
    void Reset(QTXVDevice& device) override;
    bool CheckAOReport(QTXVDevice& device, const std::string& name, float value) override;
    void CheckThreshold(QTXVDevice& device, const std::string& name, const std::string& expression,
                        const float& value, int mode) override;
    bool DoBatchCheckThreshold(QTXVDevice& device, const std::vector<rule_value>& rules) override;
    void SaveDeviceHistory(QTXVDevice& device, const unsigned char* record,
                           unsigned int length) override;
    bool InitSetting(QTXVDevice& device, const Json::Value& config) override;

private:
    HostCall& record(HostCall::Kind kind, QTXVDevice& device);
    void failIfScripted(HostCall::Kind kind);
};

// Attaches `controller` to `device` through the host's Init, with data id `id`.
void attach(QTXVDevice& device, const std::shared_ptr<QTXController>& controller,
            unsigned int id = power_7kq::kDataId);

}  // namespace p7
