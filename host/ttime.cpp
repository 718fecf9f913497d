#include "framework/ttime.h"

#include <cstdint>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace {

struct CivilDate {
    unsigned year, month, day;
};

// The proleptic Gregorian date of a day count from 1970-01-01, in integer
// arithmetic only (H. Hinnant's days-to-civil algorithm). Boost's own
// calendar conversion costs more than a clock read, and this runs every round.
CivilDate civilFromDays(std::int64_t days)
{
    const std::int64_t z = days + 719468;  // days from 0000-03-01
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);                    // [0, 146096]
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    const unsigned mp = (5 * doy + 2) / 153;                                     // March = 0
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const auto year =
        static_cast<unsigned>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

}  // namespace

// Layout: year as 16-bit little-endian, then month, day, hour, minute, second
// (see framework/ttime.h).
ttime get_ttime(boost::posix_time::ptime time)
{
    ttime stamp{};
    if (time.is_special())
        return stamp;
    // Whole seconds since 1970 by tick arithmetic: ptime::date() would convert
    // to a calendar date and back.
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    const boost::posix_time::time_duration sinceEpoch = time - epoch;
    std::int64_t whole = sinceEpoch.total_seconds();  // truncated toward zero
    if (sinceEpoch < boost::posix_time::seconds(whole))
        --whole;  // before 1970 with a fraction: floor instead
    std::int64_t days = whole / 86400;
    std::int64_t secondOfDay = whole % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const auto clock = static_cast<unsigned>(secondOfDay);
    const CivilDate date = civilFromDays(days);
    stamp.yearLow = static_cast<unsigned char>(date.year & 0xFFu);
    stamp.yearHigh = static_cast<unsigned char>(date.year >> 8);
    stamp.month = static_cast<unsigned char>(date.month);
    stamp.day = static_cast<unsigned char>(date.day);
    stamp.hour = static_cast<unsigned char>(clock / 3600);
    stamp.minute = static_cast<unsigned char>(clock / 60 % 60);
    stamp.second = static_cast<unsigned char>(clock % 60);
    return stamp;
}
