// The stand-in host's serial-port base. The desk host (devhost) owns the port
// and frames bytes itself, so the port operations here only keep state.

#include "framework/qtx_sp_device.h"

QTXSPDevice::QTXSPDevice() = default;

void QTXSPDevice::Reset()
{
    processing = false;
    QTXVDevice::Reset();
}

bool QTXSPDevice::Init(std::weak_ptr<QTXController> newController, unsigned int id,
                       const Json::Value& config)
{
    return QTXVDevice::Init(std::move(newController), id, config);
}

void QTXSPDevice::RefreshStatus() {}

int QTXSPDevice::process(unsigned char*, unsigned int)
{
    ++framesReceived;
    return 0;
}

bool QTXSPDevice::IsProcessing() { return processing; }
bool QTXSPDevice::IsStalled() { return false; }
int QTXSPDevice::SendData(const unsigned char*, unsigned int length)
{
    return static_cast<int>(length);
}
int QTXSPDevice::SendParityData(const unsigned char*, unsigned int length, EnumParity)
{
    return static_cast<int>(length);
}
bool QTXSPDevice::OpenPort() { return portFd >= 0; }
void QTXSPDevice::ClosePort() { portFd = -1; }
