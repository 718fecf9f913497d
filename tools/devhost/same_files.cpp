/*
 * Gathers the files named by the options and the standard descriptors into one list, then compares
 * every pair and throws on the first clash. Entries hold both an inode identity and a resolved
 * path, because a file that does not exist yet has only its path to go by.
 */
#include "tools/devhost/same_files.h"

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/cache_file.h"
#include "tools/common/failure.h"
#include "tools/common/resolved_path.h"

namespace p7 {

namespace {

struct Named {
    std::string option, path, resolved;  // path empty: a standard descriptor
    bool exists = false;
    bool output = false;  // standard output or error, which may be one file
    dev_t device = 0;
    ino_t inode = 0;
};

const char* const kStandardError = "standard error";

// The line that says why would land in the very file it is about.
void silenceStandardError()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

bool same(const Named& a, const Named& b)
{
    // Inode numbers are unique only within one device, hence both fields. This also catches hard
    // links, whose paths differ.
    if (a.exists && b.exists)
        return a.device == b.device && a.inode == b.inode;
    // If just one of the two exists they cannot be the same file, so the paths are compared only
    // when both are missing.
    return !a.exists && !b.exists && a.resolved == b.resolved;
}

}  // namespace

void refuseSameFiles(const Options& o, int jsonFd)
{
    std::vector<Named> files;
    const auto add = [&files](const std::string& option, const std::string& path) {
        Named named{option, path, resolvedPath(path)};
        struct stat st {};
        // stat follows symbolic links, so a link and its target compare equal.
        if (::stat(path.c_str(), &st) == 0)
            named.exists = true, named.device = st.st_dev, named.inode = st.st_ino;
        files.push_back(named);
    };
    // Only a regular file can be written into by mistake: a terminal or
    // /dev/null may well serve as the frames and the output at once.
    const auto addStandard = [&files](const std::string& name, int fd, bool output) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (!output || S_ISREG(st.st_mode)))
            files.push_back({name, "", "", true, output, st.st_dev, st.st_ino});
    };
    if (!o.config.empty())
        add("--config", o.config);
    if (!o.serial.empty())
        add("--serial", o.serial);
    else if (o.frames != "-")
        add("--frames", o.frames);
    else
        addStandard("--frames - (standard input)", STDIN_FILENO, false);
    if (!o.cache.empty()) {
        // Resolved first, so that the lock's name derives from the resolved path. With --cache c,
        // a --history c.lock is refused even before either file exists.
        const std::string cache = resolvedPath(o.cache);
        add("--cache", cache);
        add("--cache's lock file", CacheFile::lockPathOf(cache));
    }
    if (!o.history.empty())
        add("--history", o.history);
    addStandard("standard output", jsonFd, true);
    // Added last, so in a clashing pair standard error can only be `b`; the check before the throw
    // relies on that.
    addStandard(kStandardError, STDERR_FILENO, true);
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            const Named& a = files[i];
            const Named& b = files[j];
            // Standard output and error may share a file, as with "2>&1".
            if ((a.output && b.output) || !same(a, b))
                continue;
            // Standard descriptors have no path, so the other entry's is shown, or none if both
            // are descriptors.
            const std::string& path = b.path.empty() ? a.path : b.path;
            if (b.option == kStandardError)
                silenceStandardError();
            throw Failure(kExitUsage, a.option + " and " + b.option + " name the same file" +
                                          (path.empty() ? "" : " " + path) +
                                          " (see devhost --help)");
        }
}

}  // namespace p7
