// The meter's and the template's InitSetting with any JSON text. Text that
// jsoncpp does not parse is skipped. From a parsed tree only jsoncpp's own
// exceptions may escape; anything else escaping aborts the run as a finding.
// After the settings a frame is processed, so odd ratios and thresholds go
// through the arithmetic too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "kinds/power_7kq/device.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceStdout();
    return 0;
}

namespace {

using MeterBase = UniDataDevice<Power7kq_Data_t, QTXSPDevice, power_7kq::kDataId>;

bool parse(const std::uint8_t* input, std::size_t size, Json::Value& config)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* text = reinterpret_cast<const char*>(input);
    std::string errors;
    try {
        return reader->parse(text, text + size, &config, &errors);
    } catch (const Json::Exception&) {
        return false;  // e.g. nesting deeper than the reader allows
    }
}

void processFrame(Power7kq& device)
{
    unsigned char frame[300] = {};
    for (std::size_t i = 0; i < sizeof frame; ++i)
        frame[i] = static_cast<unsigned char>(i * 37u);
    device.process(frame, sizeof frame);
    device.process(frame, sizeof frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size > 8192)
        return 0;
    Json::Value config;
    if (!parse(input, size, config))
        return 0;
    const Json::Value& frozen = config;  // InitSetting only reads
    const Json::Value before = config;

    {
        Power7kq meter;
        try {
            fuzz::require(meter.InitSetting(frozen), "the meter's InitSetting returns true");
        } catch (const Json::Exception&) {
        }
        processFrame(meter);
    }
    {
        Power7kq device;
        try {
            fuzz::require(device.MeterBase::InitSetting(frozen),
                          "the template's InitSetting returns the host's true");
        } catch (const Json::Exception&) {
        }
        processFrame(device);
    }
    fuzz::require(config == before, "the configuration is not modified");
    return 0;
}
