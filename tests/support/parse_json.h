#pragma once
// JSON from text: test configurations and devhost's output lines. Text that
// is not JSON fails the running test and gives null.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

namespace p7 {

inline Json::Value parseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        ADD_FAILURE() << "not JSON: " << text << " (" << errors << ")";
        return Json::Value();
    }
    return value;
}

}  // namespace p7
