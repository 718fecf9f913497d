// Sizes and offsets of a file of any size, on a 32-bit build as well.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "host/library_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/elf_notes.h"

namespace p7 {
namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Closes the descriptor on whichever path libraryDamage leaves by. A failed open leaves fd at -1,
// which is not closed.
struct File {
    int fd;
    ~File()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Fills the whole buffer or returns false. pread may deliver fewer bytes than asked, so the loop
// goes on from where it stopped; a signal's interruption is retried, and end of file counts as
// failure.
bool readAt(int fd, std::uint64_t offset, void* into, std::size_t bytes)
{
    auto* to = static_cast<char*>(into);
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, to, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        offset += static_cast<std::uint64_t>(got);
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

// Whether `bytes` from `offset` lie in a file of `size` bytes; no sum that
// could wrap.
bool within(std::uint64_t offset, std::uint64_t bytes, std::uint64_t size)
{
    // The first test keeps the subtraction from wrapping. With size 100, 20 bytes at offset 90
    // fail because 90 > 80; at offset 80 they just fit.
    return bytes <= size && offset <= size - bytes;
}

std::string cut(std::uint64_t size, const std::string& what, std::uint64_t bytes,
                std::uint64_t offset)
{
    return "cut short: " + std::to_string(size) + " bytes, but " + what + " of " +
           std::to_string(bytes) + " bytes starts at byte " + std::to_string(offset);
}

}  // namespace

std::string libraryDamage(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the S_ISREG test then turns both away.
    const File file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    const int fd = file.fd;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    ElfW(Ehdr) header{};
    // The magic is read by itself first, so that a file too short for a header is reported as cut
    // only if it begins as ELF.
    if (size < SELFMAG || !readAt(fd, 0, header.e_ident, SELFMAG) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return {};
    if (size < sizeof header)
        return "cut short: " + std::to_string(size) + " bytes, no whole ELF header";
    // The entry size must match because the loop below steps through the table by sizeof segment.
    if (!readAt(fd, 0, &header, sizeof header) || header.e_ident[EI_CLASS] != kClass ||
        header.e_ident[EI_DATA] != kByteOrder || header.e_phentsize != sizeof(ElfW(Phdr)))
        return {};
    const std::uint64_t tableBytes = std::uint64_t{header.e_phnum} * header.e_phentsize;
    // Checked before the loop, so the entry offsets computed there stay inside the file.
    if (!within(header.e_phoff, tableBytes, size))
        return cut(size, "its program header table", tableBytes, header.e_phoff);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        if (!readAt(fd, header.e_phoff + std::uint64_t{i} * sizeof segment, &segment,
                    sizeof segment))
            return {};
        if (segment.p_type != PT_LOAD && segment.p_type != PT_NOTE)
            continue;
        const char* kind = segment.p_type == PT_LOAD ? "a loadable segment" : "a note segment";
        // p_filesz and not p_memsz: memory beyond the file's bytes is zero-filled and needs
        // nothing from the file.
        if (!within(segment.p_offset, segment.p_filesz, size))
            return cut(size, kind, segment.p_filesz, segment.p_offset);
        if (segment.p_type != PT_NOTE)
            continue;
        // The callback cannot stop walkNotes, so a failed read is remembered here and later
        // headers are not read. Their words stay zero, which still moves the walk on by at least
        // 12 bytes to its end; its result is then dropped.
        bool read = true;
        const auto noteHeader = [&](std::uint64_t at, std::uint32_t* words) {
            read = read && readAt(fd, segment.p_offset + at, words, 3 * sizeof *words);
        };
        const auto bad = walkNotes(segment.p_filesz, segment.p_align == 8 ? 8 : 4, noteHeader,
                                   [](const ElfNote&) {});
        if (!read)
            return {};
        if (bad)
            return "the note at byte " + std::to_string(segment.p_offset + *bad) +
                   " runs past its note segment";
    }
    // The loader never reads them, but a file cut there is cut all the same.
    // No section count with a table offset: the count is in the first entry.
    if (header.e_shoff != 0) {
        // A count of 0 is taken as 1, so that at least the first entry must lie in the file.
        const std::uint64_t sections = std::uint64_t{header.e_shnum ? header.e_shnum : 1u};
        if (!within(header.e_shoff, sections * header.e_shentsize, size))
            return cut(size, "its section header table", sections * header.e_shentsize,
                       header.e_shoff);
    }
    return {};
}

}  // namespace p7
