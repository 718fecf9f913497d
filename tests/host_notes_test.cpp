// The notes of a PT_NOTE area as the host walks them (host/elf_notes.h):
// padded from each note's start to the area's alignment, and every size
// held to what is left before it is padded, so that a size near 2^32 never
// wraps, on a 32-bit build as on a 64-bit one.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/elf_notes.h"

namespace {

// One note: its header, then name and description, each padded to `align`
// from the note's start. `pad` false leaves the last padding out.
std::string note(std::uint32_t nameBytes, std::uint32_t descBytes, const std::string& name,
                 const std::string& desc, std::size_t align, bool pad = true)
{
    const std::uint32_t header[3] = {nameBytes, descBytes, 1};
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes += name;
    bytes.resize((bytes.size() + align - 1) / align * align, '\0');
    bytes += desc;
    if (pad)
        bytes.resize((bytes.size() + align - 1) / align * align, '\0');
    return bytes;
}

struct Walked {
    std::vector<std::string> descs;
    std::optional<std::uint64_t> bad;
};

Walked walk(const std::string& area, std::size_t align)
{
    Walked walked;
    walked.bad = p7::walkNotes(
        area.size(), align,
        [&](std::uint64_t at, std::uint32_t* words) { std::memcpy(words, &area[at], 12); },
        [&](const p7::ElfNote& n) { walked.descs.push_back(area.substr(n.descAt, n.descBytes)); });
    return walked;
}

}  // namespace

TEST(ElfNotes, WalkedAsTheLoaderPadsThem)
{
    const std::string buildId = note(4, 20, std::string("GNU", 4), std::string(20, 'b'), 4);
    const std::string release =
        note(10, 6, std::string("power_7kq", 10), std::string("1.0.0", 6), 4);
    // A 64-bit property note: the description at 16, not at 12 + 8.
    const std::string property = note(4, 16, std::string("GNU", 4), std::string(16, 'p'), 8);
    ASSERT_EQ(property.size(), 32u);
    struct Case {
        const char* name;
        std::string area;
        std::size_t align;
        std::vector<std::string> descs;
        std::optional<std::uint64_t> bad;
    };
    const Case cases[] = {
        {"two notes", buildId + release, 4, {std::string(20, 'b'), std::string("1.0.0", 6)}, {}},
        {"aligned to 8",
         property + note(4, 3, std::string("GNU", 4), "abc", 8),
         8,
         {std::string(16, 'p'), "abc"},
         {}},
        {"the last padding past the area",
         note(10, 6, std::string("power_7kq", 10), std::string("1.0.0", 6), 4, false),
         4,
         {std::string("1.0.0", 6)},
         {}},
        {"no whole header", std::string(11, '\0'), 4, {}, {}},
        {"a name size that wraps when padded",
         note(0xfffffffd, 20, "", std::string(20, 'b'), 4),
         4,
         {},
         0},
        {"a description size that wraps when padded",
         note(4, 0xfffffffd, std::string("GNU", 4), std::string(20, 'b'), 4),
         4,
         {},
         0},
        {"the second note past the area",
         buildId + note(4, 0xfffffff0, std::string("GNU", 4), "", 8),
         4,
         {std::string(20, 'b')},
         buildId.size()},
        {"a description one byte past the area",
         note(4, 21, std::string("GNU", 4), std::string(20, 'b'), 4, false),
         4,
         {},
         0},
    };
    for (const Case& c : cases) {
        const Walked walked = walk(c.area, c.align);
        EXPECT_EQ(walked.descs, c.descs) << c.name;
        EXPECT_EQ(walked.bad, c.bad) << c.name;
    }
}
