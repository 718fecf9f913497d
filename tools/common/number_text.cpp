/*
 * Moves one index over the text to check its form, and calls strtoll or strtod only on text that
 * passed, since both would also take leading spaces. Whether the value fits is judged after the
 * conversion.
 */
#include "tools/common/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace p7 {

namespace {

// Advances `at` past the digits there; false if there are none.
bool digits(const std::string& text, std::size_t& at)
{
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at > start;
}

}  // namespace

bool wholeNumberDigits(const std::string& text)
{
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    return digits(text, at) && at == text.size();
}

std::optional<std::int64_t> wholeNumber(const std::string& text)
{
    if (!wholeNumberDigits(text))
        return std::nullopt;
    // strtoll leaves errno alone on success, so an old ERANGE would refuse a good number.
    errno = 0;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<double> decimalNumber(const std::string& text)
{
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    if (!digits(text, at))
        return std::nullopt;
    // ++at steps over the point first; "5." is refused because no digit follows.
    if (at < text.size() && text[at] == '.' && !digits(text, ++at))
        return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        if (!digits(text, at))
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    const double number = std::strtod(text.c_str(), nullptr);
    // "1e999" has the right form, but strtod makes it infinity.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

}  // namespace p7
