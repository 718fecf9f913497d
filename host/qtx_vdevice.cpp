// The stand-in host's implementation of the QTXVDevice operations. Each one
// reports to the device's controller; a device without one gets the
// controller's harmless defaults (checks false, settings accepted).

#include "framework/qtx_vdevice.h"

#include "host/qtx_controller.h"

namespace {

// What a device without a controller reports to: the harmless defaults.
QTXController detached;

// Runs `call` on the device's controller, or on `detached` when it has none;
// that path touches no reference count.
template <typename Call>
auto report(const std::weak_ptr<QTXController>& controller, Call call)
{
    if (auto attached = controller.lock())
        return call(*attached);
    return call(detached);
}

}  // namespace

QTXVDevice::QTXVDevice() = default;

int QTXVDevice::DeviceIoControl(int, const void*, int, void*, int, int&)
{
    return -2;  // the stand-in knows no control codes
}

void QTXVDevice::Reset()
{
    report(controller, [&](QTXController& c) { c.Reset(*this); });
}

bool QTXVDevice::InitV(QTXVDevice*, unsigned int id, const Json::Value&)
{
    dataId = static_cast<std::int32_t>(id);
    return true;
}

bool QTXVDevice::Init(std::weak_ptr<QTXController> newController, unsigned int id,
                      const Json::Value&)
{
    controller = std::move(newController);
    dataId = static_cast<std::int32_t>(id);
    online = true;
    return true;
}

bool QTXVDevice::InitSetting(const Json::Value& config)
{
    return report(controller, [&](QTXController& c) { return c.InitSetting(*this, config); });
}

bool QTXVDevice::IsSupportDevice(const std::string& type) const { return type == deviceType; }

void QTXVDevice::SendSP(int id, const unsigned char* record, unsigned int length, bool urgent)
{
    ++roundsSent;
    report(controller, [&](QTXController& c) { c.SendSP(*this, id, record, length, urgent); });
}

void QTXVDevice::SendDelayData(int) {}
bool QTXVDevice::SendDoData(int, char) { return false; }
int QTXVDevice::ReadDi(int) { return 0; }
float QTXVDevice::ReadAi(int) { return 0.0f; }

float QTXVDevice::Get_SP_Value(unsigned int index, const std::string& name)
{
    return Get_Value(index, name);
}

bool QTXVDevice::CheckAOReport(const std::string& name, float value)
{
    return report(controller,
                  [&](QTXController& c) { return c.CheckAOReport(*this, name, value); });
}

void QTXVDevice::CheckThreshold(const std::string& name, const std::string& expression,
                                const float& value, int mode)
{
    report(controller,
           [&](QTXController& c) { c.CheckThreshold(*this, name, expression, value, mode); });
}

bool QTXVDevice::DoBatchCheckThreshold(const std::vector<rule_value>& rules)
{
    return report(controller,
                  [&](QTXController& c) { return c.DoBatchCheckThreshold(*this, rules); });
}

void QTXVDevice::SaveDeviceHistory(const unsigned char* record, unsigned int length)
{
    ++historyCount;
    report(controller, [&](QTXController& c) { c.SaveDeviceHistory(*this, record, length); });
}
