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
#include "kinds/power_7kq/test_names.h"
#include "tests/support/cout_capture.h"
#include "tests/support/plugin_under_test.h"
#include "tests/support/recording_controller.h"
#include "tests/support/refusal.h"

namespace {

// What a query of each field says, then of a name the kind does not have.
std::vector<std::string> refusals(const QTXSPDevice& device, const p7::DeviceKindInfo& kind)
{
    std::vector<std::string> said;
    for (std::size_t n = 0; n < kind.fieldCount; ++n)
        said.push_back(p7::refusal(device, kind.fields[n].name));
    said.push_back(p7::refusal(device, "nosuch"));
    return said;
}

}  // namespace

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

        const std::vector<std::string> notReady(kind.fieldCount + 1, p7::kNotReady);
        EXPECT_EQ(refusals(*device, kind), notReady) << "before any frame";
        std::vector<unsigned char> frame(kind.frameBytes, 0);
        const auto length = static_cast<unsigned int>(frame.size());
        p7::CoutCapture out;
        device->process(frame.data(), length - 1);
        EXPECT_EQ(refusals(*device, kind), notReady) << "after a frame a byte short";
        device->process(frame.data(), length);
        std::vector<std::string> answers(kind.fieldCount, "");
        answers.push_back(p7::kUnknownName);
        EXPECT_EQ(refusals(*device, kind), answers) << "after a round";
        EXPECT_EQ(controller->count(p7::HostCall::SendSP), 1u) << "one round";
    }
}
