#pragma once
// UniDataDevice: the generic base of devices that deliver one fixed-size packed
// record at a time. It owns the record and turns each completed record into
// the host's round of work: stamp, send, reset, per-signal and batch checks,
// history.
//
//   DataT   a packed plain-data record whose first field is `dataId`
//           (uint32) and which holds a `stamp` field of type ttime
//   Base    the host device class to derive from (QTXSPDevice for a meter)
//   DataId  the data id under which each round sends the record
//
// Every line goes through p7::logLine (device/log_line.h).

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <json/value.h>

#include "device/log_line.h"
#include "framework/qtx_vdevice.h"
#include "framework/ttime.h"

template <typename DataT, typename Base, int DataId>
class UniDataDevice : public Base {
    static_assert(std::is_trivially_copyable<DataT>::value, "the record is copied as raw bytes");
    static_assert(std::is_base_of<QTXVDevice, Base>::value, "Base is a host device class");

public:
    using Base::LoadFromCache;  // keep the string form visible beside the override

    UniDataDevice() : Base(), b_mode_(1) { std::memset(&data, 0, sizeof data); }
    ~UniDataDevice() override {}

    // Replaces the whole record with a cached one of exactly sizeof(DataT)
    // bytes and completes a round with it. Any other length changes nothing.
    bool LoadFromCache(const unsigned char* buffer, int length) override
    {
        if (length < 0 || static_cast<std::size_t>(length) != sizeof(DataT))
            return false;
        std::memcpy(&data, buffer, sizeof(DataT));
        this->dataReady = true;
        RoundDone();
        return true;
    }

    // One round for the record that `data` holds. `changed` keeps the device's
    // verdict while the record is sent and Reset runs; only then is it
    // recomputed from the host's checks. Host exceptions pass through and end
    // the round where they occur.
    void RoundDone() override
    {
        this->dataReady = true;
        this->lastDataTime = boost::posix_time::second_clock::local_time();
        const ttime stamp = get_ttime(this->lastDataTime);
        std::memcpy(&data.stamp, &stamp, sizeof stamp);
        this->QTXVDevice::SendSP(DataId, bytes(), sizeof(DataT), false);
        this->Reset();
        this->roundState = 1;
        this->changed = false;
        RunCheckThreshold();
        // By index, reading the name afresh for each call: a host check may
        // append to aoSignals, which can move its elements, without
        // invalidating the walk.
        for (std::size_t i = 0; i < this->aoSignals.size(); ++i) {
            auto value = this->aoValues.find(this->aoSignals[i]);
            if (value == this->aoValues.end())
                continue;
            if (this->CheckAOReport(this->aoSignals[i], value->second))
                this->changed = true;
            this->CheckThreshold(this->aoSignals[i], "", value->second, 1);
        }
        p7::logLine("rvSize is ", this->pendingRules.size());
        if (this->DoBatchCheckThreshold(this->pendingRules))
            this->changed = true;
        this->SaveDeviceHistory(bytes(), sizeof(DataT));
        this->pendingRules.clear();
    }

    // Reads `b_mode` from appSetting and, in mode 3, the per-signal alarm
    // mappings of thresholdSetting; then hands the configuration to the
    // base's InitSetting and returns its result. JSON errors pass through.
    bool InitSetting(const Json::Value& config) override
    {
        data.dataId = static_cast<std::uint32_t>(this->dataId);
        const std::uint32_t id = data.dataId;

        const Json::Value& app = config["appSetting"];
        if (!app.isNull() && app.type() == Json::objectValue) {
            const Json::Value& mode = app["b_mode"];
            if (!mode.isNull()) {
                b_mode_ = std::atoi(mode.asString().c_str());
                p7::logLine("InitSetting ", id, " b_mode_:", b_mode_);
            }
        }

        if (b_mode_ == 3) {
            p7::logLine("here 1");
            const Json::Value& thresholds = config["thresholdSetting"];
            if (!thresholds.isNull()) {
                p7::logLine("here 2");
                for (auto member = thresholds.begin(); member != thresholds.end(); ++member)
                    readAlarmMapping(thresholds, member.key().asString(), id);
            }
        }

        return Base::InitSetting(config);
    }

    // Called once per round before the per-signal checks; a derived device
    // may add checks of its own.
    virtual void RunCheckThreshold() {}

    DataT data;
    std::int32_t b_mode_;
    std::map<std::string, std::string> alarmIds;
    std::map<std::string, std::string> signalNames;

private:
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(&data); }

    void readAlarmMapping(const Json::Value& thresholds, const std::string& key, std::uint32_t id)
    {
        p7::logLine("here ", key);
        const Json::Value& mapping = thresholds[key];  // an array here is a JSON error
        if (mapping.type() != Json::objectValue)
            return;

        const Json::Value& signalName = mapping["SignalName"];
        if (!signalName.isNull())
            signalNames[key] = signalName.asString();

        std::string alarmId;
        for (const char* part : {"NMAlarmID", "ID", "SignalNumber"}) {
            const Json::Value& value = mapping[part];
            if (!value.isNull())
                alarmId += value.asString();
            else
                p7::logLine(id, ' ', part, " is missing");
            alarmId += ';';
        }

        p7::logLine("mobile:", key, ':', alarmId, " level:", this->alarmLevels[key],
                    " value:", this->alarmThresholds[key]);
        alarmIds[key] = alarmId;
    }
};
