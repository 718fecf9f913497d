// process() with frames of any length and content. The frame sits in a heap
// block of exactly `size` bytes, so reading past it is an ASan finding.
// A frame shorter than kFrameBytes must leave the device untouched; a full
// one must store every value (ct 1 keeps the scaled ones as they are) and put
// the device's data id first.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kinds/power_7kq/fields.h"
#include "kinds/power_7kq/frame.h"
#include "kinds/power_7kq/device.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceStdout();
    return 0;
}

namespace {

// With ct 1 an unscaled field keeps its bits; a scaled one its value, except
// that the product of a signalling NaN is a quiet one.
bool sameValue(const p7::Field& field, const unsigned char* record, const unsigned char* frame)
{
    float stored, received;
    std::memcpy(&stored, record + field.offset, sizeof stored);
    std::memcpy(&received, frame + field.offset, sizeof received);
    if (field.scaled && std::isnan(received))
        return std::isnan(stored);
    return std::memcmp(&stored, &received, sizeof stored) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size > 600)
        return 0;
    std::unique_ptr<unsigned char[]> frame(new unsigned char[size]);
    if (size > 0)
        std::memcpy(frame.get(), input, size);

    Power7kq device;
    device.dataId = 77;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass compares with the first
        fuzz::require(device.process(frame.get(), static_cast<unsigned int>(size)) == 0,
                      "process returns 0");
        const auto* record = reinterpret_cast<const unsigned char*>(&device.data);
        if (size < power_7kq::kFrameBytes) {
            fuzz::require(!device.dataReady, "a short frame makes no data");
            for (std::size_t i = 0; i < sizeof device.data; ++i)
                fuzz::require(record[i] == 0, "a short frame leaves the record zero");
            continue;
        }
        fuzz::require(device.dataReady && device.roundState == 1, "a full frame completes a round");
        fuzz::require(device.data.dataId == 77, "the record carries the device's data id");
        for (const auto& field : power_7kq::kFields)
            fuzz::require(sameValue(field, record, frame.get()), "with ct 1 values are kept");
    }
    return 0;
}
