// Every plug-in of P7_PLUGINS as the controller loads it: a device answers
// no value query before its first round, whatever its kind (not even for a
// name it does not have), and every field after it.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/qtx_sp_device.h"
#include "host/plugin_loader.h"
#include "kinds/all_kinds.h"
#include "tests/meter_names.h"
#include "tests/support/cout_capture.h"
#include "tests/support/plugin_under_test.h"
#include "tests/support/recording_controller.h"
#include "tests/support/refusal.h"

TEST(EveryPlugin, RefusesAValueBeforeItsFirstRound)
{
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k) {
        const p7::DeviceKindInfo& kind = *p7::kPluginKinds[k];
        SCOPED_TRACE(kind.type);
        const p7::PluginLibrary library(p7::pluginUnderTest(kind.type));
        const std::unique_ptr<QTXSPDevice> device(library.spProvider()->create());
        ASSERT_TRUE(device);
        const auto controller = std::make_shared<p7::RecordingController>();
        p7::attach(*device, controller, kind.dataId);
        ASSERT_TRUE(device->InitSetting(Json::Value(Json::objectValue)));

        // A frame a byte short is no round either.
        std::vector<unsigned char> frame(kind.frameBytes, 0);
        p7::CoutCapture out;
        for (const bool whole : {false, true}) {
            if (whole)
                device->process(frame.data(), static_cast<unsigned int>(frame.size()));
            else if (!frame.empty())
                device->process(frame.data(), static_cast<unsigned int>(frame.size() - 1));
            for (std::size_t n = 0; n < kind.fieldCount; ++n)
                EXPECT_EQ(p7::refusal(*device, kind.fields[n].name), whole ? "" : p7::kNotReady)
                    << kind.fields[n].name << (whole ? " after a round" : " before any round");
            EXPECT_EQ(p7::refusal(*device, "nosuch"), whole ? p7::kUnknownName : p7::kNotReady);
        }
        EXPECT_EQ(controller->count(p7::HostCall::SendSP), 1u) << "one round";
    }
}
