// Get_Value with any name and index, before and after data. Before data
// every name is "not ready"; after a frame a field name answers with the
// stored bytes and any other name is "not supported". Input: 4 bytes of
// index (if present), then the name.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kinds/power_7kq/fields.h"
#include "kinds/power_7kq/frame.h"
#include "kinds/power_7kq/device.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/refusal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size > 1024)
        return 0;
    unsigned int index = 0;
    if (size >= sizeof index) {
        std::memcpy(&index, input, sizeof index);
        input += sizeof index;
        size -= sizeof index;
    }
    const std::string name(reinterpret_cast<const char*>(input), size);

    Power7kq device;
    float value = 0.0f;
    fuzz::require(p7::refusal(device, name, index, &value) == "数据未就绪", "no data yet");

    unsigned char frame[power_7kq::kFrameBytes];
    for (std::size_t i = 0; i < sizeof frame; ++i)
        frame[i] = static_cast<unsigned char>(i * 13u + 5u);
    device.process(frame, sizeof frame);

    const p7::Field* field = nullptr;  // by std::string equality, not the device's lookup
    for (const auto& candidate : power_7kq::kFields)
        if (name == candidate.name)
            field = &candidate;
    const std::string answer = p7::refusal(device, name, index, &value);
    if (!field) {
        fuzz::require(answer == "不支持变量", "an unknown name is not supported");
        return 0;
    }
    fuzz::require(answer.empty(), "a field name answers");
    fuzz::require(std::memcmp(&value, frame + field->offset, sizeof value) == 0,
                  "the answer is the frame's value (ct 1), bit for bit");
    return 0;
}
