#pragma once
// Reading a ttime back: the inverse of get_ttime's layout (framework/ttime.h).

#include <cstdio>
#include <string>

#include "framework/ttime.h"

namespace p7 {

// "YYYY-MM-DDTHH:MM:SS", or an empty string for the all-zero stamp that a
// record carries before its first round.
inline std::string ttimeText(const ttime& stamp)
{
    const unsigned year = stamp.yearLow | (static_cast<unsigned>(stamp.yearHigh) << 8);
    if (year == 0 && stamp.month == 0 && stamp.day == 0 && stamp.hour == 0 && stamp.minute == 0 &&
        stamp.second == 0)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", year,
                  static_cast<unsigned>(stamp.month), static_cast<unsigned>(stamp.day),
                  static_cast<unsigned>(stamp.hour), static_cast<unsigned>(stamp.minute),
                  static_cast<unsigned>(stamp.second));
    return text;
}

}  // namespace p7
