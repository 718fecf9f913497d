#pragma once
// The temporaries a file that is replaced whole is written to before the
// rename: beside it, created by mkostemp (exclusively, never through a link).

#include <cstddef>
#include <string>

#include "tools/common/unique_fd.h"

namespace p7 {

class TemporaryNames {
public:
    // For the file at the resolved path `target` whose directory allows
    // names of up to `nameMax` bytes. The name carries a mark no user's file
    // has and a hash of the whole path, so that two files never share their
    // temporaries, however long their common start.
    TemporaryNames(const std::string& target, std::size_t nameMax);

    // A new temporary of mode 0600 open for writing, its name in `path`; an
    // empty descriptor with errno set where none can be created.
    UniqueFd create(std::string& path) const;

    // Removes the temporaries a killed run left: only regular files named
    // as this target's temporaries, owned by the running user and no larger
    // than `maxBytes`. The count removed.
    std::size_t removeLeftovers(std::size_t maxBytes) const;

private:
    std::string directory_, prefix_;
};

}  // namespace p7
