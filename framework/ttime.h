#pragma once
// The host's 7-byte time stamp, stored whole as the last field of a data record.
//
// Layout (chosen by the stand-in host, see host/ttime.cpp):
//   byte 0-1  year, 16-bit little-endian (e.g. 0xEA 0x07 = 2026)
//   byte 2    month, 1-12
//   byte 3    day of month, 1-31
//   byte 4    hour, 0-23
//   byte 5    minute, 0-59
//   byte 6    second, 0-59
// A ptime that is not a date (not_a_date_time, infinities) encodes as 7 zero bytes.

#include <boost/date_time/posix_time/ptime.hpp>

struct ttime {
    unsigned char yearLow;
    unsigned char yearHigh;
    unsigned char month;
    unsigned char day;
    unsigned char hour;
    unsigned char minute;
    unsigned char second;
};
static_assert(sizeof(ttime) == 7, "ttime is a 7-byte wire value");
static_assert(alignof(ttime) == 1, "ttime is aligned to single bytes");

// Host operation: encodes a local time as a ttime.
ttime get_ttime(boost::posix_time::ptime time);
