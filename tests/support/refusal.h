#pragma once
// What a value query says: "" when it answers, or the message of the
// std::out_of_range it throws. Any other exception passes on. No test
// framework needed, so the fuzz targets use it too.

#include <stdexcept>
#include <string>

#include "framework/vdevice_interface.h"

namespace p7 {

// The message of the std::out_of_range that `call` throws, or "" if it returns.
template <typename Call>
std::string outOfRangeMessage(Call&& call)
{
    try {
        call();
        return "";
    } catch (const std::out_of_range& error) {
        return error.what();
    }
}

// Get_Value's refusal of `name`; when it answers instead, its value goes to
// `*value` if given.
inline std::string refusal(const VDeviceInterface& device, const std::string& name,
                           unsigned int index = 0, float* value = nullptr)
{
    return outOfRangeMessage([&] {
        const float answer = device.Get_Value(index, name);
        if (value)
            *value = answer;
    });
}

}  // namespace p7
