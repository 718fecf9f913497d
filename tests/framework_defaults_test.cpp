// The inline defaults of VDeviceInterface and QTXVDevice, the stand-in host's
// versions of the slots a device only inherits, and destruction through the
// host's base pointer.

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "device/uni_data_device.h"
#include "framework/qtx_sp_device.h"
#include "tests/support/cout_capture.h"
#include "tests/support/refusal.h"

using namespace p7;

namespace {

// A device on the interface alone: it records what reaches the byte form of
// LoadFromCache and answers with `answer`.
class BareDevice final : public VDeviceInterface {
public:
    using VDeviceInterface::LoadFromCache;

    // The using-declaration above is needed because this override would otherwise hide the string
    // form that the tests call.
    bool LoadFromCache(const unsigned char* buffer, int length) override
    {
        ++byteCalls;
        receivedBuffer = buffer;
        receivedLength = length;
        // The bound spares the huge-string test a copy of 2 GiB; that test looks at the call count
        // and length only. Outside the bound `received` keeps what it had.
        if (length >= 0 && length <= 4096)
            received.assign(buffer, buffer + length);
        return answer;
    }

    bool answer = true;
    int byteCalls = 0;
    const unsigned char* receivedBuffer = nullptr;
    // Starts at -1 so that a call with length 0 can be told from no call.
    int receivedLength = -1;
    std::vector<unsigned char> received;
};

struct __attribute__((packed)) TinyRecord {
    std::uint32_t dataId;
    float value;
    ttime stamp;
};

using TinyDevice = UniDataDevice<TinyRecord, QTXSPDevice, 7>;

}  // namespace

TEST(InterfaceDefaults, GetValueRefusesEveryQueryEvenWithDataPresent)
{
    TinyDevice device;
    const TinyRecord cached{7, 42.5f, {}};
    {
        CoutCapture quiet;
        ASSERT_TRUE(device.LoadFromCache(reinterpret_cast<const unsigned char*>(&cached),
                                         static_cast<int>(sizeof cached)));
    }
    // Without loaded data the refusals below would prove nothing, since they would be right for an
    // empty device.
    ASSERT_TRUE(device.dataReady);

    struct Query {
        unsigned int index;
        std::string name;
    };
    // A real field name, an empty name, the largest index and a name with a NUL inside: none may
    // change the answer. The explicit length 3 keeps the bytes after the NUL.
    for (const Query& query : {Query{0, "value"}, Query{1, ""}, Query{UINT_MAX, "pa"},
                               Query{5151, std::string("a\0b", 3)}}) {
        SCOPED_TRACE(query.index);
        EXPECT_EQ(refusal(device, query.name, query.index), "数据未就绪");
        // The host's Get_SP_Value answers with the device's Get_Value.
        EXPECT_EQ(outOfRangeMessage([&] { (void)device.Get_SP_Value(query.index, query.name); }),
                  "数据未就绪");
    }
}

TEST(InterfaceDefaults, StringFormForwardsTheWholeStringAndItsResult)
{
    struct Case {
        std::string cached;
        bool answer;
    };
    // The NUL bytes catch a length taken up to the first NUL: "ab\0cd\0" would arrive as 2 bytes
    // instead of 6. Both answers occur, so a fixed result cannot pass.
    const Case cases[] = {
        {std::string(), true},
        {std::string("\0\0\0", 3), false},
        {std::string("ab\0cd\0", 6), true},
        {std::string(255, '\0'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cached.size());
        // A new device for each case, so that the count of 1 belongs to this call alone.
        BareDevice device;
        device.answer = c.answer;
        EXPECT_EQ(device.LoadFromCache(c.cached), c.answer);
        EXPECT_EQ(device.byteCalls, 1);
        // The same address means that the string's own bytes are handed on, not a copy.
        EXPECT_EQ(device.receivedBuffer, reinterpret_cast<const unsigned char*>(c.cached.data()));
        EXPECT_EQ(device.receivedLength, static_cast<int>(c.cached.size()));
        EXPECT_EQ(std::string(device.received.begin(), device.received.end()), c.cached);
    }
}

// Needs over 2 GiB of memory: filter it out under tools that cannot afford it.
TEST(InterfaceDefaults, HugeStringWhoseSizeDoesNotFitAnIntIsRefused)
{
    if (sizeof(std::size_t) == 4)
        GTEST_SKIP() << "a string cannot exceed INT_MAX bytes on a 32-bit target";

    // One more than fits: 2147483648 squeezed into a 32-bit int would turn into a negative length.
    std::string huge(static_cast<std::size_t>(INT_MAX) + 1, 'x');
    BareDevice device;
    EXPECT_FALSE(device.LoadFromCache(huge));
    // The device would have answered true, so the refusal came from the string form before the
    // byte form was reached.
    EXPECT_EQ(device.byteCalls, 0);

    // The largest size that fits still goes through, unwrapped.
    huge.resize(static_cast<std::size_t>(INT_MAX));
    EXPECT_TRUE(device.LoadFromCache(huge));
    EXPECT_EQ(device.byteCalls, 1);
    EXPECT_EQ(device.receivedLength, INT_MAX);
}

TEST(InterfaceDefaults, DeviceIoControlKnowsNoCodeAndTouchesNothing)
{
    BareDevice bare;
    TinyDevice hosted;  // QTXVDevice's host version in place of the interface's
    // Called through the base pointer, so each device answers with its own virtual version.
    VDeviceInterface* devices[] = {&bare, &hosted};
    for (VDeviceInterface* device : devices) {
        const unsigned char in[4] = {1, 2, 3, 4};
        unsigned char out[8];
        // A fill pattern, so that a write to the output shows up, even one of zeros.
        std::memset(out, 0xAB, sizeof out);
        int returned = 1234;
        EXPECT_EQ(device->DeviceIoControl(7, in, sizeof in, out, sizeof out, returned), -2);
        EXPECT_EQ(returned, 1234);
        for (unsigned char byte : out)
            EXPECT_EQ(byte, 0xAB);
        // A second value and null buffers: neither the refusal nor the untouched count may depend
        // on having buffers.
        returned = -9;
        EXPECT_EQ(device->DeviceIoControl(0, nullptr, 0, nullptr, 0, returned), -2);
        EXPECT_EQ(returned, -9);
    }
}

TEST(InterfaceDefaults, AccessorsAnswerFromTheMembers)
{
    BareDevice device;
    device.dataId = -3;
    device.deviceType = "bare";
    device.useControllerDb = true;
    EXPECT_EQ(device.DataId(), -3);
    // Addresses are compared, not texts: the accessor must return a reference to the member
    // itself.
    EXPECT_EQ(&device.DeviceType(), &device.deviceType);
    EXPECT_TRUE(device.UseControllerDb());
    device.RoundDone();  // the interface's round does nothing
    EXPECT_EQ(device.byteCalls, 0);
}

TEST(VDeviceDefaults, HasNoChildDevices)
{
    TinyDevice device;
    for (unsigned int index : {0u, 1u, 5151u, UINT_MAX})
        EXPECT_EQ(device.GetChildVDevice(index), nullptr) << index;
    EXPECT_TRUE(device.GetAllChildVDevices().empty());
}

TEST(VDeviceDefaults, NewDataDeviceStartsEmptyAndNotReady)
{
    TinyDevice device;
    EXPECT_FALSE(device.dataReady);
    EXPECT_FALSE(device.changed);
    EXPECT_TRUE(device.pendingRules.empty());
    // Compared as raw bytes, so that the stamp is covered as well as the named numbers. The record
    // is packed and has no padding between its members to confuse this.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&device.data);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof device.data),
              std::vector<unsigned char>(sizeof device.data, 0));
    EXPECT_EQ(device.b_mode_, 1);
    EXPECT_TRUE(device.alarmIds.empty());
    EXPECT_TRUE(device.signalNames.empty());
}

namespace {

// Written by the destructors below and by the alert's deleter, in the order they run. It outlives
// each device, so the test can read it after the delete.
std::vector<std::string> destroyed;

// A host base that notes its destruction; the template sits on top of it.
class NotingSPDevice : public QTXSPDevice {
public:
    ~NotingSPDevice() override { destroyed.push_back("base"); }
};

// Sits above the template, while NotingSPDevice sits below it, so the two notes enclose the
// template's own destruction.
class NotingDevice : public UniDataDevice<TinyRecord, NotingSPDevice, 7> {
public:
    ~NotingDevice() override { destroyed.push_back("device"); }
};

}  // namespace

TEST(VDeviceDefaults, DestroyingThroughTheHostPointerRunsEveryDestructorInOrder)
{
    // The list is global and would still hold the entries of an earlier repetition in the same
    // process.
    destroyed.clear();
    QTXVDevice* device = new NotingDevice();
    // Members of every layer hold memory, so a skipped destructor leaks.
    device->deviceType = std::string(100, 't');
    // Long strings, because short ones may be stored inside the string object and then own no
    // memory that could leak.
    device->aoSignals.assign(3, std::string(50, 's'));
    device->pendingRules.resize(2);
    // The custom deleter runs when the last reference goes, which is when the vector `alerts` is
    // destroyed with its device; that makes a member's destruction visible in the list.
    device->alerts.push_back(boost::shared_ptr<QTXVDevice::pi_alert_>(
        new QTXVDevice::pi_alert_, [](QTXVDevice::pi_alert_* alert) {
            destroyed.push_back("QTXVDevice member");
            delete alert;
        }));
    // The two maps are not reached through the host type, so they are filled through the derived
    // one. The delete below must still go through `device`, as that is the case under test.
    auto* data = static_cast<NotingDevice*>(device);
    data->alarmIds["ua"] = std::string(60, 'a');
    data->signalNames["ua"] = std::string(60, 'n');

    delete device;
    // Destruction runs from the most derived class down, and a class's members go after its
    // destructor body: hence "device", then "base", then the alert held further down.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"device", "base", "QTXVDevice member"}));
}
