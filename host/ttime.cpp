#include "framework/ttime.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

// Layout: year as 16-bit little-endian, then month, day, hour, minute, second
// (see framework/ttime.h).
ttime get_ttime(boost::posix_time::ptime time)
{
    ttime stamp{};
    if (time.is_special())
        return stamp;
    const auto date = time.date();
    const auto clock = time.time_of_day();
    const unsigned year = date.year();
    stamp.yearLow = static_cast<unsigned char>(year & 0xFFu);
    stamp.yearHigh = static_cast<unsigned char>(year >> 8);
    stamp.month = static_cast<unsigned char>(date.month().as_number());
    stamp.day = static_cast<unsigned char>(date.day());
    stamp.hour = static_cast<unsigned char>(clock.hours());
    stamp.minute = static_cast<unsigned char>(clock.minutes());
    stamp.second = static_cast<unsigned char>(clock.seconds());
    return stamp;
}
