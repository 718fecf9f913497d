/*
 * Finds a loaded library among the objects the loader lists and copies two texts out of its mapped
 * notes. libraryNotes turns the handle into a link_map, and dl_iterate_phdr passes a Search
 * holding it to onLibrary for one object after another. On the match, readNotes fills the result
 * from each PT_NOTE segment. The strings are copies, so they do not depend on the mapping
 * afterwards.
 */
#include "host/library_notes.h"

#include <cstdint>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

#include "host/elf_notes.h"

namespace p7 {
namespace {

constexpr std::uint32_t kGnuBuildId = 3;  // NT_GNU_BUILD_ID
constexpr std::uint32_t kRelease = 1;     // shims/release_note.cpp

struct Search {
    const link_map* map;
    LibraryNotes found;
};

// One PT_NOTE segment as mapped. The file was checked before it was
// loaded; a note that runs past its segment all the same ends the reading.
void readNotes(const unsigned char* at, std::size_t size, std::size_t align, LibraryNotes& found)
{
    const auto header = [at](std::uint64_t offset, std::uint32_t* words) {
        std::memcpy(words, at + offset, 3 * sizeof *words);
    };
    walkNotes(size, align, header, [&](const ElfNote& note) {
        const auto* name = reinterpret_cast<const char*>(at + note.nameAt);
        const unsigned char* desc = at + note.descAt;
        // The name size counts its closing zero: "GNU" is stored with size 4 and compared as 3
        // characters. Size 0 is kept from wrapping.
        const std::string owner(name, note.nameBytes ? note.nameBytes - 1 : 0);
        if (owner == "GNU" && note.type == kGnuBuildId) {
            static const char kHex[] = "0123456789abcdef";
            found.buildId.clear();
            // Two digits per byte, high half first: 0xA5 becomes "a5".
            for (std::uint32_t i = 0; i < note.descBytes; ++i)
                found.buildId += {kHex[desc[i] >> 4], kHex[desc[i] & 15]};
        } else if (owner == "power_7kq" && note.type == kRelease) {
            const auto* text = reinterpret_cast<const char*>(desc);
            found.release.assign(text, strnlen(text, note.descBytes));
        }
    });
}

int onLibrary(dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<Search*>(data);
    // Address and name must both match; returning 0 asks for the next object, 1 ends the
    // iteration.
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
