#pragma once
// Text read from a file, made fit for one line of a tool's output.

#include <string>
#include <string_view>

namespace p7 {

// `text` with every control character (C0, DEL, C1) and every byte that is
// not part of UTF-8 written escaped: \t, \n, \r, else \xNN (of the
// character, or of the byte). unit-check writes its lines by the same rule.
std::string shownText(std::string_view text);

}  // namespace p7
