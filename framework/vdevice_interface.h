#pragma once
// The root interface of every device the controller host drives.
//
// The order of the virtual operations below is the binary contract with the
// host: the controller calls each one by its slot in the virtual table. Never
// reorder, insert or remove one. tests/framework_vtable_test.cpp pins every slot.

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

// The three refusals of a value query: the message of the std::out_of_range
// that Get_Value throws. Fixed UTF-8 texts that the controller shows.
namespace p7::refusals {
inline constexpr char kNotReady[] = "数据未就绪";    // no data has arrived yet
inline constexpr char kTimedOut[] = "数据已超时";    // the data is too old
inline constexpr char kNoSuchName[] = "不支持变量";  // not a variable of the device
}  // namespace p7::refusals

class VDeviceInterface {
public:
    // Slot 0. Devices that answer value queries override it.
    virtual float Get_Value(unsigned int index, const std::string& name) const
    {
        (void)index;
        (void)name;
        throw std::out_of_range(p7::refusals::kNotReady);
    }

    // Slot 1. Forwards the whole string, zero bytes included, to the byte form.
    // A string whose size does not fit an int is refused instead of being
    // passed on with a wrapped length.
    virtual bool LoadFromCache(const std::string& cached)
    {
        if (cached.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return false;
        return LoadFromCache(reinterpret_cast<const unsigned char*>(cached.data()),
                             static_cast<int>(cached.size()));
    }

    // Slot 2. Installs a cached record of `length` readable bytes at `buffer`.
    virtual bool LoadFromCache(const unsigned char* buffer, int length) = 0;

    // Slot 3.
    virtual std::int32_t DataId() const { return dataId; }

    // Slot 4. A reference to the member, valid as long as the device.
    virtual const std::string& DeviceType() const { return deviceType; }

    // Slot 5. The interface's default knows no control code.
    virtual int DeviceIoControl(int code, const void* inBuffer, int inLength, void* outBuffer,
                                int outLength, int& returnedLength)
    {
        (void)code;
        (void)inBuffer;
        (void)inLength;
        (void)outBuffer;
        (void)outLength;
        (void)returnedLength;
        return -2;
    }

    // Slot 6. Completes a round of work; the data device template overrides it.
    virtual void RoundDone() {}

    // Slot 7. Not const, as the host declares it.
    virtual bool UseControllerDb() { return useControllerDb; }

    std::int32_t dataId = 0;  // set by the host; copied into each record's first field
    std::string deviceType;   // the device kind, assigned by the device's constructor
    bool useControllerDb = false;

protected:
    VDeviceInterface() = default;
    // Not virtual: the table has no destructor entry here. Devices are destroyed
    // through the virtual destructor that QTXVDevice introduces; protected so
    // that nothing can delete through this base.
    ~VDeviceInterface() = default;
    VDeviceInterface(const VDeviceInterface&) = default;
    VDeviceInterface& operator=(const VDeviceInterface&) = default;
};

// The host's VDeviceInterface has no destructor entry: its table is slots
// 0-7, and the destructor entries (8 and 9) come from QTXVDevice.
static_assert(!std::has_virtual_destructor_v<VDeviceInterface>,
              "VDeviceInterface must not declare a virtual destructor");
