#pragma once
// What the host reads of a plug-in's file before it loads it: the ELF
// headers, as far as the loader will map or read by them. A cut copy would
// otherwise load and die of a bus error at its first touch of a missing
// page; a damaged note would be read past its segment.

#include <string>

namespace p7 {

// Why the library at `path` is not whole, in a few words; empty when it is,
// and also when the file is not ELF of this program's class and byte order
// or cannot be opened, which the loader tells in its own words.
std::string libraryDamage(const std::string& path);

}  // namespace p7
