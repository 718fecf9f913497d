#pragma once
// What a loaded library says of its build: the release note of the plug-in
// build (shims/release_note.cpp) and the GNU build id, read from the notes
// the loader mapped, so that they are those of the code that runs.

#include <string>

namespace p7 {

struct LibraryNotes {
    std::string release;  // empty when the library carries none
    std::string buildId;  // lowercase hex; empty when none
};

// The notes of the library dlopen gave `handle`.
LibraryNotes libraryNotes(void* handle);

}  // namespace p7
