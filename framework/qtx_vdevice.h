#pragma once
// The host's base class of all devices, as device code sees it.
//
// Members are declared in the host's order; device code uses the ones marked
// "device" directly, the others are host state it only constructs and
// destroys with the base. Operations marked "host" are implemented by the
// program that loads the plug-in (on the desk: host/qtx_vdevice.cpp) and stay
// undefined in a plug-in.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <json/value.h>

#include "framework/rule_value.h"
#include "framework/vdevice_interface.h"

class QTXController;  // the host's controller; device code only holds a weak_ptr

// Slot numbers and member notes are aligned by hand, as a table.
// clang-format off
class QTXVDevice : public VDeviceInterface, public std::enable_shared_from_this<QTXVDevice> {
public:
    // Host records nested in the base; no device code reads their fields.
    struct BAOSetting {
        float threshold = 0.0f;
        float hysteresis = 0.0f;
        std::int32_t level = 0;
    };
    struct pi_alert_ {
        std::string signalKey;
        std::int32_t level = 0;
        std::int64_t raisedAt = 0;
    };

    QTXVDevice();  // host; leaves dataReady false

    // Slots 8 and 9 (complete and deleting destructor).
    virtual ~QTXVDevice() {}

    // Slot 5 override (host).
    int DeviceIoControl(int code, const void* inBuffer, int inLength, void* outBuffer,
                        int outLength, int& returnedLength) override;

    virtual void Reset();                                                       // 10, host
    virtual bool InitV(QTXVDevice* parent, unsigned int id, const Json::Value& config);  // 11, host
    // 12, host: attaches the device to its controller and gives it its data id.
    virtual bool Init(std::weak_ptr<QTXController> controller, unsigned int id,
                      const Json::Value& config);
    virtual bool InitSetting(const Json::Value& config);                        // 13, host
    virtual bool IsSupportDevice(const std::string& type) const;                // 14, host
    virtual std::shared_ptr<QTXVDevice> GetChildVDevice(unsigned int index)     // 15
    {
        (void)index;
        return {};
    }
    virtual std::vector<std::shared_ptr<QTXVDevice>> GetAllChildVDevices() { return {}; }  // 16
    virtual void SendSP(int dataId, const unsigned char* record, unsigned int length,
                        bool urgent);                                           // 17, host
    virtual void SendDelayData(int delaySeconds);                               // 18, host
    virtual bool SendDoData(int channel, char state);                           // 19, host
    virtual int ReadDi(int channel);                                            // 20, host
    virtual float ReadAi(int channel);                                          // 21, host
    virtual float Get_SP_Value(unsigned int index, const std::string& name);    // 22, host

    // Host operations that are not virtual.
    bool CheckAOReport(const std::string& name, float value);
    void CheckThreshold(const std::string& name, const std::string& expression,
                        const float& value, int mode);
    bool DoBatchCheckThreshold(const std::vector<rule_value>& rules);
    void SaveDeviceHistory(const unsigned char* record, unsigned int length);

    std::map<std::string, BAOSetting> aoSettings;
    std::int16_t roundState = 0;                  // device: set to 1 by every round
    boost::posix_time::ptime lastDataTime;        // device: local time of the latest frame/round
    std::uint32_t roundsSent = 0;
    std::uint32_t commFailures = 0;
    bool dataReady = false;                       // device: true from the first round on
    std::vector<rule_value> pendingRules;         // device: counted, checked, emptied per round
    std::vector<boost::shared_ptr<pi_alert_>> alerts;
    boost::mutex deviceMutex;
    std::map<std::string, bool> flagTable;
    std::weak_ptr<QTXController> controller;
    std::int32_t presetValue = 0;                 // device: set by the device's constructor
    bool changed = false;                         // device: the record changed significantly
    bool online = false;
    std::uint32_t historyCount = 0;
    std::map<std::string, float> valueTable;
    std::vector<std::string> aoSignals;           // device: signal names walked per round
    std::map<std::string, float> aoValues;        // device: current value per signal name
    std::vector<std::string> stringListA;
    std::vector<std::string> stringListB;
    std::vector<std::string> stringListC;
    std::map<std::string, int> alarmLevels;       // device: alarm level per signal key
    std::map<std::string, float> alarmThresholds; // device: threshold per signal key
};
// clang-format on
