#pragma once
// The integer meter's device and provider: each frame is decoded into the
// record, scaled by `ct` (appSetting), and completes a round; values are read
// by name while there is data.

#include <string>

#include <json/value.h>

#include "device/uni_data_device.h"
#include "framework/provider.h"
#include "framework/qtx_sp_device.h"
#include "kinds/power_i16/record.h"

namespace power_i16 {

class PowerI16 : public UniDataDevice<PowerI16_Data_t, QTXSPDevice, kDataId> {
public:
    PowerI16();

    // Reads the keys of kSettings, then the template's own settings.
    bool InitSetting(const Json::Value& config) override;
    int process(unsigned char* buffer, unsigned int length) override;
    float Get_Value(unsigned int index, const std::string& name) const override;

    float ct;
};

class PowerI16Provider : public QTXSPDeviceProvider {
public:
    QTXSPDevice* create() const override;
};

}  // namespace power_i16
