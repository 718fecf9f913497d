// Linked into the plug-in when it is built with the old string ABI, for
// controllers whose libstdc++ comes from GCC 4.8 or so (GLIBCXX_3.4.19).
// The plug-in reaches three entry points that later GCCs added; these
// private copies are made of what every libstdc++ and glibc have, and stay
// local to the plug-in (exports.map).

#include <charconv>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <stdexcept>
#include <string>
#include <system_error>

#if !defined(__GLIBCXX__) || _GLIBCXX_USE_CXX11_ABI
#error "old_libstdcxx.cpp is for libstdc++ with the old string ABI only"
#endif

// GCC 5 (GLIBCXX_3.4.21): the exceptions from a C string, as the value-query
// refusals and Boost.DateTime's local-clock error make them. The same
// exception from a std::string.
std::runtime_error::runtime_error(const char* what) : runtime_error(std::string(what)) {}

std::out_of_range::out_of_range(const char* what) : out_of_range(std::string(what)) {}

// GCC 11 (GLIBCXX_3.4.29): a float in text, for the lines of
// device/log_line.h. The standard defines it as printf's conversion in the C
// locale with the given precision, which is what this runs, in the C locale
// whatever the host has set for the thread. One form differs from
// libstdc++'s and means the same: a subnormal in hexadecimal comes out
// normalized (1p-149 for 0.000002p-126).
std::to_chars_result std::to_chars(char* first, char* last, float value, std::chars_format format,
                                   int precision)
{
    const char* spec = "%.*g";
    if (format == std::chars_format::scientific)
        spec = "%.*e";
    else if (format == std::chars_format::fixed)
        spec = "%.*f";
    else if (format == std::chars_format::hex)
        spec = "%.*a";

    static const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t{});
    const locale_t previous = uselocale(classic);
    char small[128];  // any float at precision 6, without allocating
    std::string large;
    char* text = small;
    int length = std::snprintf(small, sizeof small, spec, precision, static_cast<double>(value));
    if (length >= static_cast<int>(sizeof small)) {
        large.assign(static_cast<std::size_t>(length) + 1, '\0');
        text = &large[0];
        length = std::snprintf(text, large.size(), spec, precision, static_cast<double>(value));
    }
    uselocale(previous);
    if (length < 0)
        return {last, std::errc::value_too_large};

    const char* begin = text;
    auto size = static_cast<std::size_t>(length);
    // printf's hexadecimal form starts with 0x, after the sign; to_chars' does not.
    if (format == std::chars_format::hex) {
        const std::size_t sign = text[0] == '-' ? 1 : 0;
        if (size >= sign + 2 && text[sign] == '0' && text[sign + 1] == 'x') {
            if (sign)
                text[2] = '-';
            begin = text + 2;
            size -= 2;
        }
    }
    if (size > static_cast<std::size_t>(last - first))
        return {last, std::errc::value_too_large};
    std::memcpy(first, begin, size);
    return {first + size, std::errc{}};
}
