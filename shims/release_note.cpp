// The release of the build, as an ELF note beside the GNU build id: the
// loader maps it and strip keeps it, so devhost and unit-check read it from
// the library itself. Owner "power_7kq", type 1, the release text with its
// NUL (host/library_notes.cpp reads it).

#include <cstddef>
#include <cstdint>

namespace {

constexpr char kRelease[] = P7_RELEASE;

struct ReleaseNote {
    std::uint32_t nameBytes, descBytes, type;
    char name[12];                             // "power_7kq" and its NUL, padded to 4
    char desc[(sizeof kRelease + 3) / 4 * 4];  // padded to 4
};

constexpr ReleaseNote makeNote()
{
    ReleaseNote note{10, sizeof kRelease, 1, "power_7kq", {}};
    for (std::size_t i = 0; i < sizeof kRelease; ++i)
        note.desc[i] = kRelease[i];
    return note;
}

__attribute__((section(".note.power_7kq.version"), used, aligned(4)))
const ReleaseNote kReleaseNote = makeNote();

}  // namespace
