// The single-phase meter's device and provider: each frame is decoded into
// the record, scaled by `ct` (appSetting), and completes a round; values are
// read by name while there is data.
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include "device/uni_data_device.h"
#include "framework/provider.h"
#include "framework/qtx_sp_device.h"
#include "tests/power_1ph/kind.h"
#include "tests/power_1ph/power1ph_data.h"

namespace power_1ph {

class Power1ph : public UniDataDevice<Power1ph_Data_t, QTXSPDevice, kDataId> {
public:
    Power1ph() { deviceType = kType; }

    bool InitSetting(const Json::Value& config) override
    {
        const Json::Value& app = config["appSetting"];
        if (app.isObject() && !app["ct"].isNull())
            ct = static_cast<float>(std::atof(app["ct"].asString().c_str()));
        return UniDataDevice::InitSetting(config);
    }

    int process(unsigned char* buffer, unsigned int length) override
    {
        if (length < kFrameBytes)
            return 0;
        p7::decodeFrame<Fields>(data, buffer, static_cast<std::uint32_t>(dataId), ct);
        changed = true;
        RoundDone();
        return 0;
    }

    float Get_Value(unsigned int, const std::string& name) const override
    {
        if (!dataReady)
            throw std::out_of_range("数据未就绪");  // data not ready
        const p7::MeterField* field = Fields::find(name);
        if (!field)
            throw std::out_of_range("不支持变量");  // variable not supported
        return Fields::value(data, *field);
    }

    float ct = 1.0f;
};

class Power1phProvider : public QTXSPDeviceProvider {
public:
    QTXSPDevice* create() const override { return new Power1ph(); }
};

}  // namespace power_1ph

extern "C" ProviderList get_providers()
{
    ProviderList providers;
    providers.push_back(std::make_shared<power_1ph::Power1phProvider>());
    return providers;
}
