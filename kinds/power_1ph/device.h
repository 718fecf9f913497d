#pragma once
// The single-phase meter's device and provider: each frame is decoded into
// the record, scaled by `ct` (appSetting), and completes a round; values are
// read by name while there is data.

#include <string>

#include <json/value.h>

#include "device/uni_data_device.h"
#include "framework/provider.h"
#include "framework/qtx_sp_device.h"
#include "kinds/power_1ph/record.h"

namespace power_1ph {

class Power1ph : public UniDataDevice<Power1ph_Data_t, QTXSPDevice, kDataId> {
public:
    Power1ph();

    // Reads the keys of kSettings, then the template's own settings.
    bool InitSetting(const Json::Value& config) override;
    int process(unsigned char* buffer, unsigned int length) override;
    float Get_Value(unsigned int index, const std::string& name) const override;

    float ct;
};

class Power1phProvider : public QTXSPDeviceProvider {
public:
    QTXSPDevice* create() const override;
};

}  // namespace power_1ph
