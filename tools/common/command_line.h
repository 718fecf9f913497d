#pragma once
// Options both desk tools parse alike: numbers in a range that --help
// states, serial speeds termios has, and paths that may not be empty.

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/common/number_text.h"
#include "tools/common/serial_line.h"

namespace p7 {

// "1 to 65536", or "0 or more" where there is no upper bound worth stating.
inline std::string rangeText(std::int64_t low, std::int64_t high)
{
    if (high == INT64_MAX)
        return std::to_string(low) + " or more";
    return std::to_string(low) + " to " + std::to_string(high);
}

// "description (range; default ...)" for --help.
inline std::string withRange(const std::string& description, const std::string& range,
                             const std::string& defaults)
{
    return description + " (" + range + (defaults.empty() ? "" : "; default " + defaults) + ")";
}

// A whole decimal number (see wholeNumber) from `low` to `high`, rewritten in
// its plain form, so that what CLI11 converts after it ("010", read as octal)
// is that number. Digits past 64 bits are out of range, in CLI11's words.
inline CLI::Validator wholeNumberIn(std::int64_t low, std::int64_t high)
{
    return CLI::Validator(
        [low, high](std::string& text) {
            const auto number = wholeNumber(text);
            if (number) {
                text = std::to_string(*number);
                return std::string();
            }
            if (wholeNumberDigits(text))
                return "Value " + text + " not in range " + std::to_string(low) + " to " +
                       std::to_string(high);
            return "'" + text + "' is not a whole number";
        },
        "", "WHOLE");
}

// A finite decimal number (see decimalNumber).
inline const CLI::Validator kDecimalNumber(
    [](std::string& text) {
        return decimalNumber(text) ? std::string() : "'" + text + "' is not a decimal number";
    },
    "", "DECIMAL");

// CLI11's range check, its words kept out of --help, which states the range itself.
template <typename T>
CLI::Validator inRange(T low, T high)
{
    CLI::Validator range = CLI::Range(low, high);
    range.description("");
    return range;
}

// Adds an option taking a whole number from `low` to `high` into `value`.
template <typename T>
CLI::Option* addNumber(CLI::App& app, const std::string& flags, T& value, std::int64_t low,
                       std::int64_t high, const std::string& description,
                       const std::string& defaults)
{
    return app.add_option(flags, value, withRange(description, rangeText(low, high), defaults))
        ->transform(wholeNumberIn(low, high))  // a transform runs first, and may rewrite
        ->check(inRange(low, high));
}

// --baud: one of the speeds serialSpeed knows.
inline CLI::Option* addBaud(CLI::App& app, unsigned& baud, const std::string& description,
                            const std::string& defaults)
{
    return app
        .add_option("-b,--baud", baud,
                    withRange(description, std::string("one of ") + kSerialSpeeds, defaults))
        ->transform(CLI::Validator(
            [](std::string& text) {
                const auto number = wholeNumber(text);
                if (!number || *number < 0 || *number > UINT32_MAX ||
                    !serialSpeed(static_cast<unsigned>(*number)))
                    return "unsupported --baud " + text + " (" + kSerialSpeeds + ")";
                text = std::to_string(*number);
                return std::string();
            },
            "", "BAUD"));
}

// For options that name files: an empty value is a mistake, not "not given".
inline const CLI::Validator kNonEmpty(
    [](std::string& text) {
        return text.empty() ? std::string("an empty value names no file") : std::string();
    },
    "", "NONEMPTY");

}  // namespace p7
