/*
 * Builds the names of temporaries that sit beside a target file, creates them, and finds them
 * again after a run that did not finish. The constructor fixes a prefix that depends only on the
 * target and the name limit, and mkostemp adds the random end. Creation and clean-up share that
 * prefix, so a change to its layout leaves older temporaries unrecognized.
 */
#include "tools/common/temporary_file.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/resolved_path.h"

namespace p7 {

namespace {

constexpr char kMark[] = ".devhost-";
constexpr std::size_t kHashDigits = 16;
constexpr char kRandom[] = "XXXXXX";  // mkostemp's part of the name
constexpr std::size_t kRandomChars = sizeof kRandom - 1;
constexpr char kRandomAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// FNV-1a: stable from run to run, so that a restart finds what a killed run left.
std::uint64_t pathHash(const std::string& path)
{
    std::uint64_t hash = 14695981039346656037u;
    for (const unsigned char c : path)
        hash = (hash ^ c) * 1099511628211u;
    return hash;
}

}  // namespace

TemporaryNames::TemporaryNames(const std::string& target, std::size_t nameMax)
    : directory_(directoryOf(target))
{
    const std::string base = std::filesystem::path(target).filename().string();
    // Dot, mark, hash, dash and random part take 1 + 9 + 16 + 1 + 6 = 33 bytes, so a limit of 255
    // leaves 222 for the target's own name.
    const std::size_t fixed = 1 + (sizeof kMark - 1) + kHashDigits + 1 + kRandomChars;
    const std::size_t room = nameMax > fixed ? nameMax - fixed : 0;
    char hash[kHashDigits + 1];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, pathHash(target));
    // Cutting the base name loses nothing that matters, as the hash covers the full path.
    prefix_ = "." + base.substr(0, room) + kMark + hash + "-";
}

UniqueFd TemporaryNames::create(std::string& path) const
{
    std::string name = directory_ + "/" + prefix_ + kRandom;
    // mkostemp overwrites the X's in place, so `name` holds the real path afterwards; `path` is
    // left alone on failure.
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd)
        path = name;
    return fd;
}

std::size_t TemporaryNames::removeLeftovers(std::size_t maxBytes) const
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory_.c_str()), ::closedir);
    if (!dir)
        return 0;
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // Length, prefix and random characters must all match, so a longer name that merely starts
        // with the prefix is kept.
        if (name.size() != prefix_.size() + kRandomChars ||
            name.compare(0, prefix_.size(), prefix_) != 0 ||
            name.find_first_not_of(kRandomAlphabet, prefix_.size()) != std::string::npos)
            continue;
        struct stat st {};
        // A symbolic link is examined itself, not its target, and so fails the regular-file test.
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<std::uint64_t>(st.st_size) <= maxBytes &&
            ::unlinkat(::dirfd(dir.get()), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace p7
