#pragma once
// Meter devices made the way the controller makes them: the built
// power_7kq.so is opened with dlopen, its get_providers gives the provider,
// and the provider's create gives each device. The program supplies the host
// operations; a RecordingController observes them.
//
// kinds/power_7kq/device.h is included for the class layout only: the tests read the
// meter's own members (diff_v, diff_i, ct, data) of objects the plug-in made,
// and call nothing of it but through the virtual table.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "framework/qtx_sp_device.h"
#include "framework/ttime.h"
#include "host/plugin_loader.h"
#include "kinds/power_7kq/kind.h"
#include "kinds/power_7kq/frame.h"
#include "kinds/power_7kq/device.h"
#include "tests/support/bytes.h"
#include "tests/support/plugin_under_test.h"
#include "tests/support/recording_controller.h"

namespace p7 {

// The library for the whole program; it stays mapped.
inline p7::PluginLibrary& plugin()
{
    static p7::PluginLibrary library(pluginUnderTest(power_7kq::kType));
    return library;
}

// Destroys through the virtual destructor, as the host does.
using DevicePtr = std::unique_ptr<QTXSPDevice>;

inline DevicePtr createDevice() { return DevicePtr(plugin().spProvider()->create()); }

inline Power7kq& asMeter(QTXSPDevice& device) { return static_cast<Power7kq&>(device); }

inline const unsigned char* recordBytes(const QTXSPDevice& device)
{
    return reinterpret_cast<const unsigned char*>(&static_cast<const Power7kq&>(device).data);
}

// A frame of exactly `length` bytes on the heap, so that the sanitizer
// catches any read beyond it.
class Frame {
public:
    explicit Frame(std::size_t length = power_7kq::kFrameBytes, unsigned char fill = 0)
        : bytes_(new unsigned char[length]), length_(length)
    {
        std::memset(bytes_.get(), fill, length);
    }
    Frame& set(std::size_t offset, float value) { return setBits(offset, bitsOf(value)); }
    Frame& setBits(std::size_t offset, std::uint32_t bits)
    {
        if (offset + 4 > length_)
            throw std::logic_error("field beyond the frame");
        std::memcpy(bytes_.get() + offset, &bits, sizeof bits);
        return *this;
    }
    unsigned char* data() { return bytes_.get(); }
    const unsigned char* data() const { return bytes_.get(); }
    unsigned int length() const { return static_cast<unsigned int>(length_); }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t length_;
};

// The 7 bytes the host encodes for a time.
inline std::string stampOf(boost::posix_time::ptime time)
{
    const ttime stamp = get_ttime(time);
    return std::string(reinterpret_cast<const char*>(&stamp), sizeof stamp);
}

// One plug-in device attached to a recording controller under `id`.
struct Meter {
    explicit Meter(unsigned int id = 0x0A0B0C0Du) : device(createDevice())
    {
        attach(*device, host, id);
    }

    int feed(Frame& frame) { return device->process(frame.data(), frame.length()); }

    Power7kq& meter() { return asMeter(*device); }
    const unsigned char* record() const { return recordBytes(*device); }

    // The `changed` flag that the latest SendSP saw.
    bool changedAtLastSend() const
    {
        for (auto call = host->calls.rbegin(); call != host->calls.rend(); ++call)
            if (call->kind == HostCall::SendSP)
                return call->changedAtCall;
        throw std::logic_error("no SendSP recorded");
    }

    std::shared_ptr<RecordingController> host = std::make_shared<RecordingController>();
    DevicePtr device;
};

}  // namespace p7
