#pragma once
// Power7kq: the driver object for one three-phase power meter on a serial
// port, and its provider.
//
// The host's serial-port base calls process() with each frame; the device
// copies it into its record, scales it by the current-transformer ratio,
// notes a significant phase voltage or current change and completes a round.
// Values are read by name with Get_Value while the data is at most 60 s old.
// The controller knows these classes by name, so they are the meter's own;
// what they do is the generic device's (device/kind_ops.h), driven by
// power_7kq::Kind (kind.h).

#include <string>

#include <json/value.h>

#include "device/uni_data_device.h"
#include "framework/provider.h"
#include "framework/qtx_sp_device.h"
#include "kinds/power_7kq/record.h"

class Power7kq : public UniDataDevice<Power7kq_Data_t, QTXSPDevice, power_7kq::kDataId> {
public:
    static constexpr int kMaxDataAgeSeconds = 60;

    Power7kq();
    ~Power7kq() override;

    // The named record field. Throws std::out_of_range "数据未就绪" before the
    // first round, "数据已超时" when the last one is over 60 s old, and
    // "不支持变量" for a name that is not a field. `index` is not used.
    float Get_Value(unsigned int index, const std::string& name) const override;

    // Reads the keys of power_7kq::Kind::settings from appSetting; always true.
    bool InitSetting(const Json::Value& config) override;

    // One meter frame of `length` bytes; always 0. A frame shorter than
    // power_7kq::kFrameBytes is ignored with a diagnostic line.
    int process(unsigned char* buffer, unsigned int length) override;

    float diff_v;  // least phase-voltage change that marks a round changed (record units)
    float diff_i;  // the same for the phase currents, after scaling
    float ct;      // current-transformer ratio applied to the eleven scaled fields
};

// Each create() makes a new, independent Power7kq.
class Power7kqProvider : public QTXSPDeviceProvider {
public:
    QTXSPDevice* create() const override;
};
