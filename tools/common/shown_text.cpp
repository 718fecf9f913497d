/*
 * Walks the text one UTF-8 sequence at a time and copies what is printable unchanged. A sequence
 * length of 0 marks a byte that belongs to no valid sequence; that byte and the control characters
 * go out as escapes instead.
 */
#include "tools/common/shown_text.h"

#include <cstdint>

namespace p7 {
namespace {

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629), 0 when
// there is none.
std::size_t sequenceBytes(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // `at` must lie inside the text, or the subtraction wraps. The check also keeps the reads
    // below in bounds: E2 82 at the very end needs 3 bytes, has 2, and gives 0.
    if (length == 0 || text.size() - at < length)
        return 0;
    // The second byte's range excludes overlong forms, surrogates and
    // code points past U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    // ED A0 80 would be the surrogate U+D800: `high` is 9F there, so A0 is refused.
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

void escape(std::string& out, unsigned value)
{
    static const char kHex[] = "0123456789abcdef";
    switch (value) {
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            // Two digits hold one byte, so `value` must not exceed 0xFF; a larger one would index
            // past kHex.
            out += {'\\', 'x', kHex[value >> 4], kHex[value & 15]};
    }
}

}  // namespace

std::string shownText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceBytes(text, at);
        const auto lead = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            // Only one byte is skipped, so that a valid character right after a broken sequence
            // survives: E2 82 41 becomes \xe2\x82A.
            escape(out, lead);
            ++at;
            continue;
        }
        // U+0080 to U+009F, the C1 controls: C2 80 to C2 9F.
        const bool c1 =
            length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        // A lead below 0x80 is a whole character, so this tests C0 and DEL. For C1 the second byte
        // equals the code point: C2 85 is U+0085, written \x85.
        if (lead < 0x20 || lead == 0x7F)
            escape(out, lead);
        else if (c1)
            escape(out, static_cast<unsigned char>(text[at + 1]));
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace p7
