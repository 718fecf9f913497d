// The plug-in's static symbol table, read from the library file: what no call
// into the loaded library can show.

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/plugin_under_test.h"

namespace {

struct Symbol {
    unsigned char bind;
    bool defined;
    std::size_t size;
    std::vector<unsigned char> bytes;  // its initial value; zeros for .bss
};

template <typename Header, typename Section, typename Sym>
std::optional<Symbol> findSymbol(const std::vector<unsigned char>& file, const std::string& name)
{
    const auto at = [&file](std::size_t offset, std::size_t size) {
        if (offset > file.size() || size > file.size() - offset)
            throw std::runtime_error("the library is cut short");
        return file.data() + offset;
    };
    Header header;
    std::memcpy(&header, at(0, sizeof header), sizeof header);
    std::vector<Section> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        std::memcpy(&sections[i], at(header.e_shoff + i * header.e_shentsize, sizeof(Section)),
                    sizeof(Section));
    for (const Section& table : sections) {
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size())
            continue;
        const Section& strings = sections[table.sh_link];
        for (std::size_t offset = 0; offset + sizeof(Sym) <= table.sh_size; offset += sizeof(Sym)) {
            Sym sym;
            std::memcpy(&sym, at(table.sh_offset + offset, sizeof sym), sizeof sym);
            const char* text =
                reinterpret_cast<const char*>(at(strings.sh_offset + sym.st_name, name.size() + 1));
            if (name.compare(0, std::string::npos, text, name.size()) != 0 ||
                text[name.size()] != '\0')
                continue;
            Symbol found{static_cast<unsigned char>(sym.st_info >> 4),
                         sym.st_shndx != SHN_UNDEF && sym.st_shndx < sections.size(),
                         static_cast<std::size_t>(sym.st_size),
                         {}};
            if (found.defined) {
                const Section& home = sections[sym.st_shndx];
                found.bytes.assign(found.size, 0);
                if (home.sh_type != SHT_NOBITS)
                    std::memcpy(found.bytes.data(),
                                at(home.sh_offset + (sym.st_value - home.sh_addr), found.size),
                                found.size);
            }
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace

// libstdc++ skips the atomic operations of every reference count while
// __libc_single_threaded is true. The plug-in's own, hidden, copy is what all
// its code reads, whatever glibc and the host's threads do: it must be 0.
TEST(MeterSymbols, OwnLibcSingleThreadedIsZero)
{
    std::ifstream in(p7::pluginUnderTest("power_7kq"), std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GE(file.size(), static_cast<std::size_t>(EI_NIDENT));
    ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
    const auto symbol =
        file[EI_CLASS] == ELFCLASS32
            ? findSymbol<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, "__libc_single_threaded")
            : findSymbol<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, "__libc_single_threaded");
    if (!symbol)  // a C library before 2.32, whose headers libstdc++ cannot read it from
        GTEST_SKIP() << "no __libc_single_threaded in the symbol table of "
                     << p7::pluginUnderTest("power_7kq");
    EXPECT_TRUE(symbol->defined) << "glibc's is used";
    EXPECT_EQ(symbol->bind, STB_LOCAL) << "hidden: bound inside the library";
    EXPECT_EQ(symbol->bytes, std::vector<unsigned char>{0});
}
