#include "tools/common/cache_file.h"

#include <cerrno>
#include <climits>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tools/common/failure.h"
#include "tools/common/file_io.h"
#include "tools/common/resolved_path.h"

namespace p7 {

namespace {

constexpr char kLockSuffix[] = ".lock";

// From the file system itself: musl's pathconf answers NAME_MAX for any
// path, a missing folder too.
std::size_t nameMaxOf(const std::string& directory, const std::string& cache)
{
    struct statvfs fs {};
    if (::statvfs(directory.c_str(), &fs) != 0)
        failIo("cannot use the directory of cache", cache, errno);
    return fs.f_namemax > 0 ? static_cast<std::size_t>(fs.f_namemax) : NAME_MAX;
}

// The system call itself: musl before 1.2.5 has no renameat2().
bool renameNoReplace(const std::string& from, const std::string& to)
{
    return ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                     RENAME_NOREPLACE) == 0;
}

}  // namespace

CacheFile::CacheFile(const std::string& path, std::size_t recordBytes)
    : path_(resolvedPath(path)), directory_(directoryOf(path_)), recordBytes_(recordBytes)
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        refuseNotRegular("cache", path_, st.st_mode);
    const std::size_t nameMax = nameMaxOf(directory_, path_);
    const std::string base = std::filesystem::path(path_).filename().string();
    if (base.size() + sizeof kLockSuffix - 1 > nameMax)
        failIo("cannot use cache", path_, ENAMETOOLONG);
    temporaries_.emplace(path_, nameMax);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    newMode_ = 0644 & ~mask;

    const std::string lock = lockPathOf(path_);
    const bool lockExisted = ::access(lock.c_str(), F_OK) == 0;
    lock_ = openLocked(lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, "lock file",
                       "cache " + path_ + " is in use by another run (it holds " + lock + ")");
    if (!lockExisted)
        fsyncDirectory(directory_);
    // Only this run may write temporaries of this cache while it holds the
    // lock; any there now were left by a run that was killed.
    staleRemoved_ = temporaries_->removeLeftovers(recordBytes_);
    // Proves now, before any round, that the temporaries can be created.
    std::string probe;
    const UniqueFd fd = temporaries_->create(probe);
    if (!fd)
        failIo("cannot create a file beside cache", path_, errno);
    ::unlink(probe.c_str());
}

std::string CacheFile::lockPathOf(const std::string& cache) { return cache + kLockSuffix; }

std::optional<CacheFile::Contents> CacheFile::read() const
{
    const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        failIo("cannot open cache", path_, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        refuseNotRegular("cache", path_, st.st_mode);
    Contents contents;
    contents.fileSize = static_cast<std::uint64_t>(st.st_size);
    // A record and one byte more: enough to tell a record from anything longer.
    contents.bytes.resize(recordBytes_ + 1);
    const ssize_t have = readUpTo(fd.get(), contents.bytes.data(), contents.bytes.size());
    if (have < 0)
        failIo("cannot read cache", path_, errno);
    contents.bytes.resize(static_cast<std::size_t>(have));
    return contents;
}

std::string CacheFile::moveAside()
{
    struct stat st {};
    const bool known = ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    for (int n = 0; n < 1000; ++n) {
        const std::string aside = path_ + ".refused" + (n > 0 ? "." + std::to_string(n) : "");
        // Never over an existing file: an earlier refused one is kept too.
        bool moved = renameNoReplace(path_, aside);
        if (!moved && (errno == EINVAL || errno == ENOSYS) &&  // a file system without it
            ::link(path_.c_str(), aside.c_str()) == 0) {
            ::unlink(path_.c_str());
            moved = true;
        }
        if (moved) {
            fsyncDirectory(directory_);
            if (known)
                refused_ = st;
            return aside;
        }
        if (errno != EEXIST)
            failIo("cannot move the refused cache aside to", aside, errno);
    }
    failIo("cannot move the refused cache aside from", path_, EEXIST);
}

void CacheFile::replace(const unsigned char* bytes, std::size_t length,
                        const SavePhase& phase) const
{
    struct stat model {};
    bool modelled = ::stat(path_.c_str(), &model) == 0 && S_ISREG(model.st_mode);
    if (!modelled && refused_) {
        model = *refused_;
        modelled = true;
    }
    std::string temporary;
    UniqueFd fd = temporaries_->create(temporary);
    if (!fd)
        failIo("cannot create a file beside cache", path_, errno);
    if (modelled) {
        // Owner first: a change of owner clears the set-id bits that fchmod restores.
        // Where the process may not give the file away, it keeps at least the group if it can.
        if ((model.st_uid != ::geteuid() || model.st_gid != ::getegid()) &&
            ::fchown(fd.get(), model.st_uid, model.st_gid) != 0 &&
            ::fchown(fd.get(), static_cast<uid_t>(-1), model.st_gid) != 0) {
            // The file stays this process's own.
        }
    }
    ::fchmod(fd.get(), modelled ? model.st_mode & 07777 : newMode_);
    tellPhase(phase, "cache write");
    const bool written = writeAll(fd.get(), bytes, length);
    if (written)
        tellPhase(phase, "cache fsync");
    if (!written || ::fsync(fd.get()) != 0 || fd.close() != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        failIo("cannot write", temporary, error);
    }
    tellPhase(phase, "cache rename");
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        failIo("cannot rename a new record to", path_, error);
    }
    tellPhase(phase, "cache directory fsync");
    fsyncDirectory(directory_);
}

}  // namespace p7
