#pragma once
// The notes of one PT_NOTE area, read as the loader lays them out: a
// header of three 32-bit words (name size, description size, type), then
// the name and the description, each padded to the area's alignment. Both
// the host's file check (the file's bytes) and the notes of a loaded
// library (the mapped bytes) walk them here.

#include <cstdint>
#include <optional>

namespace p7 {

struct ElfNote {
    std::uint32_t nameBytes, descBytes, type;
    std::uint64_t nameAt, descAt;  // from the area's start
};

// Calls `use(note)` for each note of an area of `size` bytes whose notes
// are aligned to `align` (4 or 8), reading each header through
// `header(offset, std::uint32_t[3])`. As the loader pads them, the
// description starts and the next note starts at the next multiple of
// `align` from the note's start. Every size is held to what is left of the
// area before it is padded or added, in 64 bits whatever size_t is.
// Returns the offset of the first note that runs past the area, if one does.
template <typename Header, typename Use>
std::optional<std::uint64_t> walkNotes(std::uint64_t size, std::uint64_t align, Header header,
                                       Use use)
{
    const auto padded = [align](std::uint64_t bytes) {
        return (bytes + align - 1) / align * align;
    };
    std::uint64_t at = 0;
    while (size - at >= 12) {
        std::uint32_t words[3] = {};
        header(at, words);
        const std::uint64_t left = size - at;  // 12 or more
        if (words[0] > left - 12)
            return at;
        const std::uint64_t descAt = padded(12 + std::uint64_t{words[0]});
        if (descAt > left || words[1] > left - descAt)
            return at;
        use(ElfNote{words[0], words[1], words[2], at + 12, at + descAt});
        // The last note's padding may lie past the area.
        const std::uint64_t next = padded(descAt + words[1]);
        at = next < left ? at + next : size;
    }
    return std::nullopt;
}

}  // namespace p7
