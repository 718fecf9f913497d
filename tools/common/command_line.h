#pragma once
// Options both desk tools parse alike: whole numbers in a range that --help
// states, serial speeds termios has, and paths that may not be empty.

#include <cstdint>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/common/serial_line.h"

namespace p7 {

// "1 to 65536", or "0 or more" where there is no upper bound worth stating.
inline std::string rangeText(std::int64_t low, std::int64_t high)
{
    if (high == INT64_MAX)
        return std::to_string(low) + " or more";
    return std::to_string(low) + " to " + std::to_string(high);
}

// `text` as a whole decimal number from `low` to `high`; a usage error
// naming `option` otherwise. No sign but '-', no spaces, no fractions.
inline std::int64_t wholeNumber(const std::string& option, const std::string& text,
                                std::int64_t low, std::int64_t high)
{
    const bool digits =
        !text.empty() &&
        text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos &&
        text != "-";
    if (!digits)
        throw CLI::ValidationError(option, "'" + text + "' is not a whole number");
    long long number = 0;
    try {
        number = std::stoll(text);
    } catch (const std::out_of_range&) {
        number = text[0] == '-' ? INT64_MIN : INT64_MAX;
    }
    if (number < low || number > high)
        throw CLI::ValidationError(option, text + " is not " + rangeText(low, high));
    return number;
}

inline std::string optionName(const std::string& flags)
{
    return flags.substr(flags.rfind(',') + 1);
}

// "description (range; default ...)" for --help.
inline std::string withRange(const std::string& description, const std::string& range,
                             const std::string& defaults)
{
    return description + " (" + range + (defaults.empty() ? "" : "; default " + defaults) + ")";
}

// Adds an option taking a whole number from `low` to `high` into `value`.
template <typename T>
CLI::Option* addNumber(CLI::App& app, const std::string& flags, T& value, std::int64_t low,
                       std::int64_t high, const std::string& description,
                       const std::string& defaults)
{
    return app.add_option_function<std::string>(
        flags,
        [&value, low, high, flags](const std::string& text) {
            value = static_cast<T>(wholeNumber(optionName(flags), text, low, high));
        },
        withRange(description, rangeText(low, high), defaults));
}

// --baud: one of the speeds serialSpeed knows.
inline CLI::Option* addBaud(CLI::App& app, unsigned& baud, const std::string& description,
                            const std::string& defaults)
{
    return app.add_option_function<std::string>(
        "-b,--baud",
        [&baud](const std::string& text) {
            const auto number = wholeNumber("--baud", text, INT64_MIN, INT64_MAX);
            if (number > UINT32_MAX || !serialSpeed(static_cast<unsigned>(number)))
                throw CLI::ValidationError(
                    "--baud", "unsupported --baud " + text + " (" + kSerialSpeeds + ")");
            baud = static_cast<unsigned>(number);
        },
        withRange(description, std::string("one of ") + kSerialSpeeds, defaults));
}

// For options that name files: an empty value is a mistake, not "not given".
inline const CLI::Validator kNonEmpty(
    [](std::string& text) {
        return text.empty() ? std::string("an empty value names no file") : std::string();
    },
    "", "NONEMPTY");

}  // namespace p7
