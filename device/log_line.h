#pragma once
// p7::logLine: the one way device code writes a diagnostic line.
//
// The line goes to std::cout, formatted as the classic locale with the
// default flags would format it, whatever the host has set on the stream
// (hex, showbase, fixed, a precision, a width, a grouping locale): numbers
// are converted into a buffer on the stack (integers with std::to_chars,
// floats with snprintf) and written unformatted, so the host's stream state is neither used nor
// changed. The line ends with a newline and is flushed. Nothing is allocated; a line of up to
// kLineRoom bytes reaches the stream in one write.
//
//   p7::logLine("rvSize is ", count);
//
// Pieces: text (const char*, std::string, std::string_view), char, integers,
// and float, which prints as the stream's default would: six significant
// digits, no trailing zeros (12.5, 0.1, 1.23457e+06).

#include <charconv>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <type_traits>

namespace p7 {

namespace log_line_detail {

inline constexpr std::size_t kLineRoom = 120;

// Appends `size` bytes to the line, first writing out what it holds when
// they would not fit; a piece longer than the whole room goes out directly.
inline void append(std::ostream& out, char* line, std::size_t& used, const char* text,
                   std::size_t size)
{
    if (size > kLineRoom - used) {
        if (used > 0)
            out.write(line, static_cast<std::streamsize>(used));
        used = 0;
        if (size > kLineRoom) {
            out.write(text, static_cast<std::streamsize>(size));
            return;
        }
    }
    std::memcpy(line + used, text, size);
    used += size;
}

inline void put(std::ostream& out, char* line, std::size_t& used, std::string_view text)
{
    append(out, line, used, text.data(), text.size());
}

inline void put(std::ostream& out, char* line, std::size_t& used, const char* text)
{
    append(out, line, used, text, std::strlen(text));
}

inline void put(std::ostream& out, char* line, std::size_t& used, char c)
{
    append(out, line, used, &c, 1);
}

void put(std::ostream&, char*, std::size_t&, bool) = delete;  // say what it means in words

// Makes room for a number of up to kNumberRoom characters, which is then
// converted in place.
inline constexpr std::size_t kNumberRoom = 24;  // "-9223372036854775808", "-1.17549e-38"
static_assert(kNumberRoom <= kLineRoom, "a number always fits an empty line");

inline void makeRoomForNumber(std::ostream& out, char* line, std::size_t& used)
{
    if (kLineRoom - used < kNumberRoom) {
        out.write(line, static_cast<std::streamsize>(used));
        used = 0;
    }
}

// Plain decimal, a minus sign if negative.
template <typename Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, char> &&
                                             !std::is_same_v<Int, bool>,
                                         int> = 0>
inline void put(std::ostream& out, char* line, std::size_t& used, Int value)
{
    makeRoomForNumber(out, line, used);
    used = static_cast<std::size_t>(std::to_chars(line + used, line + kLineRoom, value).ptr - line);
}

// As the classic locale's stream default: printf's %g with six significant
// digits, no trailing zeros, an exponent outside 1e-5 .. 1e6; "nan", "inf"
// with their sign. snprintf rather than the floating-point std::to_chars,
// which would raise the library's libstdc++ floor to GCC 11; its one
// locale-dependent character, the radix, is put back to '.'.
inline void put(std::ostream& out, char* line, std::size_t& used, float value)
{
    char number[kNumberRoom + 8];
    const int length = std::snprintf(number, sizeof number, "%.6g", static_cast<double>(value));
    const std::string_view text(number, length > 0 ? static_cast<std::size_t>(length) : 0);
    const char* radix = std::localeconv()->decimal_point;
    const std::size_t radixSize = radix ? std::strlen(radix) : 0;
    const std::size_t at =
        radixSize > 0 ? text.find(std::string_view(radix, radixSize)) : std::string_view::npos;
    if (at == std::string_view::npos || (radixSize == 1 && *radix == '.')) {
        put(out, line, used, text);
        return;
    }
    // The radix was found, so both parts are in range: no substr, whose
    // range check would need GCC 4.9's __throw_out_of_range_fmt.
    put(out, line, used, std::string_view(text.data(), at));
    put(out, line, used, '.');
    put(out, line, used,
        std::string_view(text.data() + at + radixSize, text.size() - at - radixSize));
}

}  // namespace log_line_detail

template <typename... Pieces>
void logLine(const Pieces&... pieces)
{
    std::ostream& out = std::cout;
    char line[log_line_detail::kLineRoom + 1];  // + the newline
    std::size_t used = 0;
    (log_line_detail::put(out, line, used, pieces), ...);
    line[used++] = '\n';
    out.write(line, static_cast<std::streamsize>(used));
    out.flush();
}

}  // namespace p7
