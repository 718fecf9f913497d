// The single-phase meter's device: no answer before its first round, its
// settings read only from an appSetting object, and a round per whole frame.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "device/kind_device.h"
#include "kinds/power_1ph/fields.h"
#include "kinds/power_1ph/kind.h"
#include "kinds/power_7kq/test_names.h"
#include "tests/support/cout_capture.h"
#include "tests/support/parse_json.h"
#include "tests/support/recording_controller.h"
#include "tests/support/refusal.h"

using namespace power_1ph;

namespace {

// Field n holds base + n, so a value read from the wrong field shows. With base 10, kFields[0]
// holds 10 and the next field 11.
std::vector<unsigned char> frameOf(float base)
{
    std::vector<unsigned char> frame(Kind::Frame::kBytes, 0);
    for (std::size_t n = 0; n < kFields.size(); ++n) {
        const float value = base + static_cast<float>(n);
        std::memcpy(frame.data() + kFields[n].offset, &value, sizeof value);
    }
    return frame;
}

}  // namespace

TEST(Power1phDevice, AnswersOnlyAfterItsFirstRound)
{
    const auto controller = std::make_shared<p7::RecordingController>();
    p7::KindDevice<Kind> device;
    p7::attach(device, controller, kDataId);
    for (const auto& field : kFields)
        EXPECT_EQ(p7::refusal(device, field.name), p7::kNotReady) << field.name;
    // Readiness is judged before the name: until a round completes, even an unknown name is
    // refused as not ready.
    EXPECT_EQ(p7::refusal(device, "nosuch"), p7::kNotReady);

    std::vector<unsigned char> frame = frameOf(10.0f);
    p7::CoutCapture out;
    // 63 of the 64 bytes: the length check must refuse the frame before anything counts as data.
    device.process(frame.data(), static_cast<unsigned int>(frame.size() - 1));
    EXPECT_EQ(p7::refusal(device, "u"), p7::kNotReady) << "a short frame is no round";
    device.process(frame.data(), static_cast<unsigned int>(frame.size()));
    float value = 0;
    // An empty refusal means the query answered. u is the first of kFields, so it reads the base
    // itself.
    EXPECT_EQ(p7::refusal(device, "u", 0, &value), "");
    EXPECT_EQ(value, 10.0f);
    // The same name as before the round now gets the other refusal, since data is there.
    EXPECT_EQ(p7::refusal(device, "nosuch"), p7::kUnknownName);
    // Two process() calls but one send: the short frame must not reach the controller.
    EXPECT_EQ(controller->count(p7::HostCall::SendSP), 1u) << "one round";
}

// ct comes from an appSetting object only; anything else there leaves it,
// and nothing throws.
TEST(Power1phDevice, ReadsCtFromAnAppSettingObjectOnly)
{
    // A numeric string and a number are both taken. A null or missing ct gives the default 1 from
    // Kind::settings. The array, string and number rows matter because jsoncpp raises an error
    // when a member is looked up in a value that is neither an object nor null.
    const struct {
        const char* config;
        float ct;
    } cases[] = {
        {R"({"appSetting": {"ct": "2.5"}})", 2.5f},
        {R"({"appSetting": {"ct": 3}})", 3.0f},
        {R"({"appSetting": {"ct": null}})", 1.0f},
        {R"({"appSetting": {}})", 1.0f},
        {R"({"appSetting": ["ct", 4]})", 1.0f},
        {R"({"appSetting": "ct"})", 1.0f},
        {R"({"appSetting": 7})", 1.0f},
        {R"({"appSetting": null})", 1.0f},
        {R"({})", 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const auto controller = std::make_shared<p7::RecordingController>();
        // A new device for each case, so that a ct read by one row cannot pass for the default in
        // the next.
        p7::KindDevice<Kind> device;
        p7::attach(device, controller, kDataId);
        p7::CoutCapture out;
        EXPECT_NO_THROW(device.InitSetting(p7::parseJson(c.config)));
        EXPECT_EQ(device.settings.ct, c.ct);
    }
}
