// Both forms of LoadFromCache with any bytes. Only a block of exactly a
// record's size is taken; it is installed whole except for the stamp. The byte form
// also gets a negative length, which must be refused without a read.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kinds/power_7kq/device.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceStdout();
    return 0;
}

namespace {

void checkInstalled(const Power7kq& device, bool taken, const std::uint8_t* input, std::size_t size)
{
    const bool full = size == sizeof(Power7kq_Data_t);
    fuzz::require(taken == full, "only a 255-byte block is taken");
    fuzz::require(device.dataReady == full, "a refused block makes no data");
    if (full)
        fuzz::require(std::memcmp(&device.data, input, offsetof(Power7kq_Data_t, stamp)) == 0,
                      "the block is installed up to the stamp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size > 4096)
        return 0;
    {
        Power7kq device;
        const std::string cached(reinterpret_cast<const char*>(input), size);
        checkInstalled(device, device.LoadFromCache(cached), input, size);
    }
    {
        Power7kq device;
        std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
        if (size > 0)
            std::memcpy(block.get(), input, size);
        checkInstalled(device, device.LoadFromCache(block.get(), static_cast<int>(size)), input,
                       size);
        const int negative = size > 0 ? -static_cast<int>(input[0]) - 1 : INT_MIN;
        fuzz::require(!device.LoadFromCache(block.get(), negative), "a negative length is refused");
    }
    return 0;
}
