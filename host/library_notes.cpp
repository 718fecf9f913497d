/*
 * Reads the build id and release text of an already loaded library from the ELF notes in its
 * mapped memory. libraryNotes turns the handle into a link map, dl_iterate_phdr offers the loaded
 * objects until onLibrary recognises that one, and readNotes walks its note segments. Results
 * gather in the Search passed through the callback.
 */
#include "host/library_notes.h"

#include <cstdint>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

namespace p7 {
namespace {

constexpr std::uint32_t kGnuBuildId = 3;  // NT_GNU_BUILD_ID
constexpr std::uint32_t kRelease = 1;     // shims/release_note.cpp

struct Search {
    const link_map* map;
    LibraryNotes found;
};

// Rounds up to a multiple of `align`, which must not be zero: 5 at 4 gives 8, and 8 stays 8.
std::size_t padded(std::size_t bytes, std::size_t align)
{
    return (bytes + align - 1) / align * align;
}

// One PT_NOTE segment: each note is checked against the segment's end.
void readNotes(const unsigned char* at, std::size_t size, std::size_t align, LibraryNotes& found)
{
    while (size >= 12) {
        std::uint32_t header[3];
        std::memcpy(header, at, sizeof header);
        const std::size_t nameBytes = padded(header[0], align),
                          descBytes = padded(header[1], align);
        // Subtracts from `size`, at least 12 here, rather than adding the lengths, so large values
        // cannot wrap the test.
        if (nameBytes > size - 12 || descBytes > size - 12 - nameBytes)
            return;
        const auto* name = reinterpret_cast<const char*>(at + 12);
        const unsigned char* desc = at + 12 + nameBytes;
        // The stored size counts the closing zero: "GNU" has 4, so 3 characters are taken.
        const std::string owner(name, header[0] ? header[0] - 1 : 0);
        if (owner == "GNU" && header[2] == kGnuBuildId) {
            static const char kHex[] = "0123456789abcdef";
            found.buildId.clear();
            for (std::uint32_t i = 0; i < header[1]; ++i)
                found.buildId += {kHex[desc[i] >> 4], kHex[desc[i] & 15]};
        } else if (owner == "power_7kq" && header[2] == kRelease) {
            const auto* text = reinterpret_cast<const char*>(desc);
            found.release.assign(text, strnlen(text, header[1]));
        }
        const std::size_t whole = 12 + nameBytes + descBytes;
        at += whole;
        size -= whole;
    }
}

int onLibrary(dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<Search*>(data);
    // Zero continues the iteration; the 1 below ends it at the match.
    if (info->dlpi_addr != search.map->l_addr || !info->dlpi_name ||
        std::strcmp(info->dlpi_name, search.map->l_name) != 0)
        return 0;
    for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_NOTE)
            readNotes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr),
                      segment.p_memsz, segment.p_align == 8 ? 8 : 4, search.found);
    }
    return 1;
}

}  // namespace

LibraryNotes libraryNotes(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    Search search{map, {}};
    dl_iterate_phdr(onLibrary, &search);
    return search.found;
}

}  // namespace p7
