#pragma once
// The stand-in host's controller: where a device's host operations report.
//
// A device reaches its controller through the weak_ptr that Init() gives it.
// Every hook has a harmless default (checks report false, settings are
// accepted), which is also what a device without a controller gets.
// Derive from it to transmit, check or store records; tests derive a recorder.

#include <string>
#include <vector>

#include <json/value.h>

#include "framework/rule_value.h"

class QTXVDevice;

class QTXController {
public:
    virtual ~QTXController() = default;

    virtual void SendSP(QTXVDevice& device, int dataId, const unsigned char* record,
                        unsigned int length, bool urgent);
    virtual void Reset(QTXVDevice& device);
    virtual bool CheckAOReport(QTXVDevice& device, const std::string& name, float value);
    virtual void CheckThreshold(QTXVDevice& device, const std::string& name,
                                const std::string& expression, const float& value, int mode);
    virtual bool DoBatchCheckThreshold(QTXVDevice& device, const std::vector<rule_value>& rules);
    virtual void SaveDeviceHistory(QTXVDevice& device, const unsigned char* record,
                                   unsigned int length);
    virtual bool InitSetting(QTXVDevice& device, const Json::Value& config);
};
