#include "tools/common/resolved_path.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace p7 {

namespace fs = std::filesystem;

std::string directoryOf(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

std::string resolvedPath(const std::string& path)
{
    fs::path current = path;
    // Followed by hand, not by weakly_canonical: a link whose target is yet
    // to be created must lead to that target.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n <= 0)
            break;
        target[n] = '\0';
        current = current.parent_path() / target;  // an absolute target replaces the whole
    }
    char directory[PATH_MAX];
    if (::realpath(directoryOf(current.string()).c_str(), directory) == nullptr)
        return current.string();
    return (fs::path(directory) / current.filename()).string();
}

}  // namespace p7
