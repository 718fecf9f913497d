#pragma once
// The host's base class of devices on a serial port. The host owns the port
// and calls process() with one received frame at a time.

#include <cstdint>

#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "framework/qtx_vdevice.h"

enum class EnumParity : std::uint8_t { None, Odd, Even, Mark, Space };

// Slot numbers and member notes are aligned by hand, as a table.
// clang-format off
class QTXSPDevice : public QTXVDevice {
public:
    QTXSPDevice();  // host; the only constructor device code uses

    ~QTXSPDevice() override {}

    void Reset() override;  // host
    bool Init(std::weak_ptr<QTXController> controller, unsigned int id,
              const Json::Value& config) override;  // host

    virtual void RefreshStatus();                                     // 23, host
    virtual int process(unsigned char* buffer, unsigned int length);  // 24, host
    virtual bool IsProcessing();                                      // 25, host
    virtual bool IsStalled();                                         // 26, host
    virtual int SendData(const unsigned char* buffer, unsigned int length);  // 27, host
    virtual int SendParityData(const unsigned char* buffer, unsigned int length,
                               EnumParity parity);                    // 28, host
    virtual bool OpenPort();                                          // 29, host
    virtual void ClosePort();                                         // 30, host

    std::int32_t portFd = -1;
    std::uint32_t baudRate = 9600;
    boost::mutex spMutex;
    std::uint32_t framesReceived = 0;
    boost::shared_mutex spSharedMutex;
    std::uint8_t dataBits = 8;
    std::uint8_t spOption = 0;  // device: the meter sets it to 1
    EnumParity parity = EnumParity::None;
    bool processing = false;
};
// clang-format on
