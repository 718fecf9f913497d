#pragma once
// Small helpers the tests share: the meter's data-device base on its own,
// raw bytes of a value, and JSON from text.

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "device/uni_data_device.h"
#include "framework/qtx_sp_device.h"
#include "power_7kq/power7kq_data.h"

// The template as the meter instantiates it, without the meter's overrides.
using MeterBase = UniDataDevice<Power7kq_Data_t, QTXSPDevice, 5151>;

template <typename T>
std::vector<unsigned char> bytesOf(const T& value)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    return {bytes, bytes + sizeof value};
}

// Parses test JSON; a mistake in the test's own text throws.
inline Json::Value parseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &value, &errors))
        throw std::runtime_error("bad test JSON: " + text + ": " + errors);
    return value;
}
