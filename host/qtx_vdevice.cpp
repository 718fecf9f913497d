// The stand-in host's implementation of the QTXVDevice operations. Each one
// reports to the device's controller; a device without one gets the
// controller's harmless defaults (checks false, settings accepted).

#include "framework/qtx_vdevice.h"

#include "host/qtx_controller.h"

namespace {

// The device's controller, or a shared default one when it has none.
std::shared_ptr<QTXController> controllerOf(const std::weak_ptr<QTXController>& controller)
{
    if (auto attached = controller.lock())
        return attached;
    static const auto detached = std::make_shared<QTXController>();
    return detached;
}

}  // namespace

QTXVDevice::QTXVDevice() = default;

int QTXVDevice::DeviceIoControl(int, const void*, int, void*, int, int&)
{
    return -2;  // the stand-in knows no control codes
}

void QTXVDevice::Reset() { controllerOf(controller)->Reset(*this); }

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
    return controllerOf(controller)->InitSetting(*this, config);
}

bool QTXVDevice::IsSupportDevice(const std::string& type) const { return type == deviceType; }

void QTXVDevice::SendSP(int id, const unsigned char* record, unsigned int length, bool urgent)
{
    ++roundsSent;
    controllerOf(controller)->SendSP(*this, id, record, length, urgent);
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
    return controllerOf(controller)->CheckAOReport(*this, name, value);
}

void QTXVDevice::CheckThreshold(const std::string& name, const std::string& expression,
                                const float& value, int mode)
{
    controllerOf(controller)->CheckThreshold(*this, name, expression, value, mode);
}

bool QTXVDevice::DoBatchCheckThreshold(const std::vector<rule_value>& rules)
{
    return controllerOf(controller)->DoBatchCheckThreshold(*this, rules);
}

void QTXVDevice::SaveDeviceHistory(const unsigned char* record, unsigned int length)
{
    ++historyCount;
    controllerOf(controller)->SaveDeviceHistory(*this, record, length);
}
