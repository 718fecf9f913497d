#pragma once
// Numbers as both desk tools read them from the command line: decimal
// digits, a '-' as the only sign, no spaces, no other base.

#include <cstdint>
#include <optional>
#include <string>

namespace p7 {

// "-12", "0", "4294967295": a whole number that fits 64 bits; nothing else.
std::optional<std::int64_t> wholeNumber(const std::string& text);

// True for the digits of a whole number, fitting 64 bits or not.
bool wholeNumberDigits(const std::string& text);

// "12", "-0.5", "2.5e3": a finite decimal number; no "inf", "nan" or hex.
std::optional<double> decimalNumber(const std::string& text);

}  // namespace p7
