// power_7kq.so as the controller sees it: its provider list, the devices its
// provider creates, their defaults and their lifetimes.

#include <cstring>
#include <memory>
#include <typeinfo>

#include <gtest/gtest.h>

#include "kinds/power_7kq/test_names.h"
#include "kinds/power_7kq/test_plugin.h"

using namespace p7;

TEST(PluginLoad, GetProvidersGivesOneSerialPortProvider)
{
    ProviderList providers = plugin().providers();
    ASSERT_EQ(providers.size(), 1u);
    ASSERT_TRUE(providers[0]);
    EXPECT_EQ(providers[0].use_count(), 1);
    const Provider& provider = *providers[0];
    EXPECT_STREQ(typeid(provider).name(), "16Power7kqProvider");
    EXPECT_TRUE(std::dynamic_pointer_cast<QTXSPDeviceProvider>(providers[0]));

    ProviderList again = plugin().providers();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].get(), providers[0].get());
}

TEST(PluginLoad, CreateGivesDistinctMeterDevices)
{
    auto provider = plugin().spProvider();
    DevicePtr a(provider->create());
    DevicePtr b(provider->create());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    const QTXSPDevice& first = *a;
    EXPECT_STREQ(typeid(first).name(), "8Power7kq");
    for (QTXSPDevice* device : {a.get(), b.get()}) {
        EXPECT_EQ(device->DeviceType(), "power_7kq");
        EXPECT_FALSE(device->dataReady);
    }

    // A frame on one device leaves the other as it was.
    Frame frame;
    frame.set(20, 3.5f);
    a->process(frame.data(), frame.length());
    EXPECT_TRUE(a->dataReady);
    EXPECT_EQ(a->Get_Value(0, "qa"), 3.5f);
    EXPECT_FALSE(b->dataReady);
    const unsigned char* record = recordBytes(*b);
    for (std::size_t i = 0; i < kExpectedRecordBytes; ++i)
        ASSERT_EQ(record[i], 0) << "byte " << i;
}

TEST(PluginLoad, ConstructionDefaults)
{
    DevicePtr device = createDevice();
    Power7kq& meter = asMeter(*device);
    EXPECT_EQ(meter.diff_v, 20.0f);
    EXPECT_EQ(meter.diff_i, 20.0f);
    EXPECT_EQ(meter.ct, 1.0f);
    EXPECT_EQ(device->presetValue, 600);
    EXPECT_EQ(device->spOption, 1);
    EXPECT_FALSE(device->dataReady);
    EXPECT_FALSE(device->changed);
    EXPECT_EQ(meter.b_mode_, 1);
    EXPECT_TRUE(meter.alarmIds.empty());
    EXPECT_TRUE(meter.signalNames.empty());
    const unsigned char* record = recordBytes(*device);
    for (std::size_t i = 0; i < kExpectedRecordBytes; ++i)
        ASSERT_EQ(record[i], 0) << "byte " << i;

    // DeviceType answers the member itself, from construction on.
    const std::string& type = device->DeviceType();
    EXPECT_EQ(type, "power_7kq");
    EXPECT_EQ(&type, &device->deviceType);
    EXPECT_EQ(device->DataId(), 0);
}

TEST(PluginLoad, DevicesOutliveTheirProvider)
{
    DevicePtr device;
    {
        ProviderList providers = plugin().providers();
        std::weak_ptr<Provider> watch = providers[0];
        device.reset(std::dynamic_pointer_cast<QTXSPDeviceProvider>(providers[0])->create());
        providers.clear();
        EXPECT_TRUE(watch.expired()) << "the list held the only reference";
    }
    Meter user;
    user.device = std::move(device);
    attach(*user.device, user.host, 7);

    Frame frame;
    frame.set(84, 230.0f);
    EXPECT_EQ(user.feed(frame), 0);
    EXPECT_EQ(user.device->Get_Value(0, "uaRms"), 230.0f);
    EXPECT_EQ(user.host->count(HostCall::SendSP), 1u);
}

TEST(PluginLoad, DestroyedThroughTheVirtualDestructor)
{
    // Deleting through the host's base runs the device's own deleting
    // destructor: the sanitizer build reports a size mismatch or a leak of
    // the members otherwise.
    for (int i = 0; i < 3; ++i) {
        QTXVDevice* device = plugin().spProvider()->create();
        device->aoSignals.assign({"a long signal name that lives on the heap", "b"});
        device->aoValues["a long signal name that lives on the heap"] = 1.0f;
        asMeter(*static_cast<QTXSPDevice*>(device)).alarmIds["key"] = std::string(100, 'x');
        delete device;
    }
}
