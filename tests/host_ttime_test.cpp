// The stand-in host's get_ttime: year as 16-bit little-endian, then month,
// day, hour, minute, second; a ptime that is not a date gives seven zeros.

#include <array>
#include <cstring>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "framework/ttime.h"

TEST(HostTtime, EncodesTheLayoutByteForByte)
{
    using boost::gregorian::date;
    using namespace boost::posix_time;
    struct Case {
        ptime time;
        std::array<unsigned char, 7> bytes;
    };
    const Case cases[] = {
        {ptime(date(2026, 1, 2), hours(3) + minutes(4) + seconds(5)), {0xEA, 0x07, 1, 2, 3, 4, 5}},
        {ptime(date(1999, 12, 31), hours(23) + minutes(59) + seconds(59)),
         {0xCF, 0x07, 12, 31, 23, 59, 59}},
        {ptime(date(2000, 2, 29)), {0xD0, 0x07, 2, 29, 0, 0, 0}},
        {ptime(date(1400, 1, 1)), {0x78, 0x05, 1, 1, 0, 0, 0}},
        {ptime(date(9999, 12, 31), hours(23) + minutes(59) + seconds(59)),
         {0x0F, 0x27, 12, 31, 23, 59, 59}},
        // Fractions of a second are dropped.
        {ptime(date(2024, 6, 30), hours(12) + minutes(34) + seconds(56) + milliseconds(999)),
         {0xE8, 0x07, 6, 30, 12, 34, 56}},
        {ptime(date(1969, 12, 31), hours(23) + minutes(59) + seconds(59) + milliseconds(500)),
         {0xB1, 0x07, 12, 31, 23, 59, 59}},
        {ptime(not_a_date_time), {}},
        {ptime(pos_infin), {}},
        {ptime(neg_infin), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_simple_string(c.time));
        const ttime stamp = get_ttime(c.time);
        std::array<unsigned char, 7> bytes;
        std::memcpy(bytes.data(), &stamp, sizeof stamp);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(HostTtime, AgreesWithTheCalendarAcrossTheWholeRange)
{
    using namespace boost::posix_time;
    // Steps of 21 days and 13 s: some 150 000 times from 1400 to 9999 that
    // land on every day of the month, every month and every hour, minute
    // and second, and on over a hundred 29 Februaries (one in a century year).
    ptime time(boost::gregorian::date(1400, 1, 1), seconds(1) + milliseconds(500));
    const ptime last(boost::gregorian::date(9999, 12, 31));
    for (; time < last; time += hours(7 * 24 * 3) + seconds(13)) {
        const auto ymd = time.date().year_month_day();
        const auto clock = time.time_of_day();
        const ttime stamp = get_ttime(time);
        const unsigned year = stamp.yearLow | (stamp.yearHigh << 8);
        ASSERT_EQ(year, ymd.year) << to_simple_string(time);
        ASSERT_EQ(stamp.month, ymd.month.as_number()) << to_simple_string(time);
        ASSERT_EQ(stamp.day, ymd.day) << to_simple_string(time);
        ASSERT_EQ(stamp.hour, clock.hours()) << to_simple_string(time);
        ASSERT_EQ(stamp.minute, clock.minutes()) << to_simple_string(time);
        ASSERT_EQ(stamp.second, clock.seconds()) << to_simple_string(time);
    }
}
