#pragma once
// What tells one kind from another to the controller and to devhost: the
// type its devices report and the data id its records are sent under. Two
// kinds sharing either would have one's devices or records taken for the
// other's; the build's list of kinds (kinds/CMakeLists.txt) asserts both
// distinct.

#include <array>
#include <cstddef>

namespace p7 {

struct KindKey {
    const char* type;
    int dataId;
};

namespace kind_keys_detail {

constexpr bool sameText(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

}  // namespace kind_keys_detail

template <std::size_t N>
constexpr bool typesDistinct(const std::array<KindKey, N>& kinds)
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (kind_keys_detail::sameText(kinds[i].type, kinds[j].type))
                return false;
    return true;
}

template <std::size_t N>
constexpr bool dataIdsDistinct(const std::array<KindKey, N>& kinds)
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (kinds[i].dataId == kinds[j].dataId)
                return false;
    return true;
}

}  // namespace p7
