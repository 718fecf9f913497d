/*
 * Keeps records on disk so that a killed run does the least harm: a cache file is swapped whole by
 * rename, a history file only grows at its end. CacheFile and RecordLog each take an exclusive
 * flock in the constructor and keep that descriptor until the destructor, so one run at a time
 * works on a file. CacheFile resolves links, locks, clears leftover temporaries and tries one out,
 * in that order; replace then writes, syncs and renames a new temporary. RecordLog keeps the
 * length of the whole records in size_ and truncates back to it after a short write. Both report
 * failures as Failure(kExitIo).
 */
#include "tools/common/durable_file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace p7 {

namespace {

constexpr char kLockSuffix[] = ".lock";
// The mark, the random length and the alphabet together define a temporary's name;
// removeStaleTemporaries recognises leftovers by the same three, so changing one makes it pass
// over files left under the old pattern.
constexpr char kTempMark[] = ".tmp-";
constexpr std::size_t kTempRandom = 8;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The default argument reads errno at the call. Callers that close or unlink first save errno and
// pass it in, since those calls may overwrite it.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error = errno)
{
    throw Failure(kExitIo, what + " " + path + ": " + std::strerror(error));
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a directory name.
std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

[[noreturn]] void notRegular(const std::string& what, const std::string& path, mode_t mode)
{
    throw Failure(kExitIo, what + " " + path + " is " + kindOf(mode) +
                               ", not a regular file; it is left as it is");
}

// Characters no one can guess: the kernel's random bytes, or the clock and
// the process id where those are not to be had yet.
std::string randomName(std::size_t length)
{
    // The buffer limits `length` to 32.
    unsigned char bytes[32] = {};
    // GRND_NONBLOCK makes the call fail early in boot instead of waiting for the kernel's pool; a
    // short count is treated as a failure too.
    if (::getrandom(bytes, length, GRND_NONBLOCK) != static_cast<ssize_t>(length)) {
        static unsigned counter = 0;
        // The counter keeps two calls within one clock tick from starting at the same seed.
        auto seed = static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
        for (std::size_t i = 0; i < length; ++i, seed = seed * 6364136223846793005u + 1)
            bytes[i] = static_cast<unsigned char>(seed >> 56);
    }
    std::string name;
    // sizeof counts the terminating zero, so the divisor is 62: a byte of 200 gives index 14, the
    // letter 'o'.
    for (std::size_t i = 0; i < length; ++i)
        name += kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    return name;
}

// A new file `directory`/`prefix`XXXXXXXX, created by this call alone: an
// existing name, a planted link among them, is never opened.
int createTemporary(const std::string& directory, const std::string& prefix, mode_t mode,
                    std::string& path)
{
    // Only a name already taken is tried again. Any other error returns at once with errno set,
    // and after 100 collisions errno is still EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = directory;
        path += '/';
        path += prefix;
        path += randomName(kTempRandom);
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Best effort: a directory that cannot be opened or synced raises no error.
void fsyncDirectory(const std::string& directory)
{
    // A rename is durable only once its directory is.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Reads until `size` bytes are in or the file ends, retrying interrupted
// reads: the count, or -1 with errno set.
ssize_t readUpTo(int fd, unsigned char* bytes, std::size_t size)
{
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = ::read(fd, bytes + have, size - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

long nameMaxOf(const std::string& directory, const std::string& cache)
{
    // pathconf returns -1 both for an error and for "no limit"; only errno, cleared beforehand,
    // tells them apart. No limit falls back to NAME_MAX.
    errno = 0;
    const long max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    if (max < 0 && errno != 0)
        fail("cannot use the directory of cache", cache);
    return max < 0 ? NAME_MAX : max;
}

}  // namespace

// A write may take only part of the bytes, so the loop goes on from where it stopped. On false,
// errno holds the reason and some bytes may already be in the file.
bool writeAll(int fd, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Follows links in the last component by hand and leaves only the directory to realpath, because
// the file itself need not exist yet. With the link resolved here, the rename in replace lands on
// its target and does not overwrite the link.
std::string resolvedPath(const std::string& path)
{
    std::string current = path;
    // The bound ends a loop of links that point at each other.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n <= 0)
            break;
        // readlink adds no terminator; the size passed to it left one byte free for this.
        target[n] = '\0';
        // A relative target counts from the link's own directory: /a/link to ../b/c becomes
        // /a/../b/c, which realpath below reduces to /b/c.
        current = target[0] == '/' ? std::string(target) : directoryOf(current) + "/" + target;
    }
    char directory[PATH_MAX];
    if (::realpath(directoryOf(current).c_str(), directory) == nullptr)
        return current;
    const std::string resolved = directory;
    // The root is special only to avoid a double slash: "/" and "x" give "/x".
    return (resolved == "/" ? "" : resolved) + "/" + baseOf(current);
}

std::vector<unsigned char> readSmallFile(const std::string& path, std::size_t cap,
                                         ExitStatus status, const std::string& what)
{
    // Non-blocking, so that a FIFO named by mistake is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(status, what + ": cannot open " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    // Problems are collected here and thrown after the close, so that no path leaks the
    // descriptor.
    std::string problem;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem = std::string("cannot stat it: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        problem = std::string("is ") + kindOf(st.st_mode) + ", not a regular file";
    } else {
        // One byte past the cap tells a file that grew after fstat.
        bytes.resize(cap + 1);
        const ssize_t have = readUpTo(fd, bytes.data(), bytes.size());
        if (have < 0)
            problem = std::string("cannot read it: ") + std::strerror(errno);
        bytes.resize(have < 0 ? 0 : static_cast<std::size_t>(have));
        if (problem.empty() && bytes.size() > cap)
            problem = "is larger than " + std::to_string(cap) + " bytes";
    }
    ::close(fd);
    if (!problem.empty())
        throw Failure(status, what + ": " + path + " " + problem);
    return bytes;
}

CacheFile::CacheFile(const std::string& path, std::size_t recordBytes)
    : path_(resolvedPath(path)), recordBytes_(recordBytes)
{
    directory_ = directoryOf(path_);
    const std::string base = baseOf(path_);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        notRegular("cache", path_, st.st_mode);
    const auto nameMax = static_cast<std::size_t>(nameMaxOf(directory_, path_));
    // The lock file has the longest fixed suffix added to the full name: with a limit of 255, the
    // cache's name may have 250 characters.
    if (base.size() + sizeof kLockSuffix - 1 > nameMax)
        fail("cannot use cache", path_, ENAMETOOLONG);
    // Short enough for the directory whatever the cache's name.
    const std::size_t room = nameMax - 1 - (sizeof kTempMark - 1) - kTempRandom;
    // With a limit of 255, room is 255 - 1 - 5 - 8 = 241, so dot, shortened name, mark and random
    // part come to at most 255.
    tempPrefix_ = "." + base.substr(0, room) + kTempMark;

    // The lock is a separate file because replace puts a new inode under the cache's name; a lock
    // on the cache itself would stay with the old one.
    const std::string lock = lockPathOf(path_);
    lockFd_ = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (lockFd_ < 0)
        fail("cannot create the lock file", lock);
    // A constructor that throws runs no destructor, so the failures reported from here on close
    // lockFd_ themselves.
    if (::fstat(lockFd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(lockFd_);
        notRegular("lock file", lock, st.st_mode);
    }
    // Fails at once rather than waiting. The kernel drops the lock when its holder dies, so a lock
    // file left by a killed run blocks nobody.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lockFd_);
        if (error == EWOULDBLOCK)
            throw Failure(kExitIo,
                          "cache " + path_ + " is in use by another run (it holds " + lock + ")");
        fail("cannot lock", lock, error);
    }
    removeStaleTemporaries();
    // Proves now, before any round, that the temporaries can be created.
    std::string probe;
    const int fd = createTemporary(directory_, tempPrefix_, 0600, probe);
    if (fd < 0) {
        const int error = errno;
        ::close(lockFd_);
        fail("cannot create a file beside cache", path_, error);
    }
    ::close(fd);
    ::unlink(probe.c_str());
}

// Closing releases the lock, but the file stays: if it were removed, one run could hold the old
// inode while another locked a new file of the same name.
CacheFile::~CacheFile() { ::close(lockFd_); }

std::string CacheFile::lockPathOf(const std::string& cache) { return cache + kLockSuffix; }

void CacheFile::removeStaleTemporaries()
{
    // Only this run may write temporaries of this cache while it holds the
    // lock; any there now were left by a run that was killed.
    DIR* dir = ::opendir(directory_.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // For a cache "c.bin" the prefix ".c.bin.tmp-" has 11 characters, so only names of 19 that
        // end in eight alphabet characters match.
        if (name.size() != tempPrefix_.size() + kTempRandom ||
            name.compare(0, tempPrefix_.size(), tempPrefix_) != 0 ||
            name.find_first_not_of(kAlphabet, tempPrefix_.size()) != std::string::npos)
            continue;
        struct stat st {};
        // Links and files larger than a record are left alone, and only a successful removal is
        // counted.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= recordBytes_ &&
            ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            ++staleRemoved_;
    }
    ::closedir(dir);
}

std::optional<CacheFile::Contents> CacheFile::read() const
{
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("cannot open cache", path_);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        notRegular("cache", path_, st.st_mode);
    }
    Contents contents;
    // The full size is kept although the bytes are capped: for records of 100 bytes, a file of
    // 5000 gives fileSize 5000 and 101 bytes.
    contents.fileSize = static_cast<std::uint64_t>(st.st_size);
    // A record and one byte more: enough to tell a record from anything longer.
    contents.bytes.resize(recordBytes_ + 1);
    const ssize_t have = readUpTo(fd, contents.bytes.data(), contents.bytes.size());
    if (have < 0) {
        const int error = errno;
        ::close(fd);
        fail("cannot read cache", path_, error);
    }
    ::close(fd);
    contents.bytes.resize(static_cast<std::size_t>(have));
    return contents;
}

std::string CacheFile::moveAside() const
{
    for (int n = 0; n < 1000; ++n) {
        // The names tried are PATH.refused, PATH.refused.1 and so on up to PATH.refused.999.
        const std::string aside = path_ + ".refused" + (n > 0 ? "." + std::to_string(n) : "");
        // Never over an existing file: an earlier refused one is kept too.
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            fsyncDirectory(directory_);
            return aside;
        }
        if (errno == EINVAL || errno == ENOSYS) {  // a file system without it
            // link refuses an existing name as well, so this way overwrites nothing either, and
            // its errno then decides below whether the next number is tried. A kill between link
            // and unlink leaves the file under both names.
            if (::link(path_.c_str(), aside.c_str()) == 0) {
                ::unlink(path_.c_str());
                fsyncDirectory(directory_);
                return aside;
            }
        }
        if (errno != EEXIST)
            fail("cannot move the refused cache aside to", aside);
    }
    fail("cannot move the refused cache aside from", path_, EEXIST);
}

void CacheFile::replace(const unsigned char* bytes, std::size_t length) const
{
    struct stat existing {};
    const bool exists = ::stat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    std::string temporary;
    // The umask applies to 0644 here; that mode stays if there is no old file to copy one from.
    const int fd = createTemporary(directory_, tempPrefix_, 0644, temporary);
    if (fd < 0)
        fail("cannot create a file beside cache", path_);
    if (exists) {
        // Owner first: a change of owner clears the set-id bits that fchmod restores.
        // Where the process may not give the file away, it keeps at least the group if it can.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
            // The file stays this process's own.
        }
        ::fchmod(fd, existing.st_mode & 07777);
    }
    // The data must be on disk before the rename, or a power cut could leave the cache's name on
    // an incomplete record.
    if (!writeAll(fd, bytes, length) || ::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        fail("cannot write", temporary, error);
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("cannot rename a new record to", path_, error);
    }
    fsyncDirectory(directory_);
}

RecordLog::RecordLog(const std::string& path, std::size_t recordBytes) : path_(path)
{
    struct stat st {};
    // Checked before opening, since opening a device can have effects of its own; the fstat below
    // checks again what was really opened.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        notRegular("history", path, st.st_mode);
    // O_APPEND puts each write at the current end, so after a truncation the next record follows
    // the last whole one without a seek.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 0644);
    if (fd_ < 0)
        fail("cannot open history", path);
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        notRegular("history", path, st.st_mode);
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        if (error == EWOULDBLOCK)
            throw Failure(kExitIo, "history " + path + " is in use by another run");
        fail("cannot lock history", path, error);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    // A run killed in mid-write can leave part of a record: with records of 40 bytes, a size of
    // 100 loses 20 and becomes 80. A recordBytes of 0 turns this off.
    if (recordBytes > 0 && size_ % recordBytes != 0) {
        cut_ = size_ % recordBytes;
        if (::ftruncate(fd_, static_cast<off_t>(size_ - cut_)) != 0 || ::fsync(fd_) != 0) {
            const int error = errno;
            ::close(fd_);
            fail("cannot cut a partial record off history", path, error);
        }
        size_ -= cut_;
    }
}

RecordLog::~RecordLog() { ::close(fd_); }

void RecordLog::append(const unsigned char* bytes, std::size_t length)
{
    ssize_t n;
    do
        n = ::write(fd_, bytes, length);
    while (n < 0 && errno == EINTR);
    // size_ moves only once the whole record is in, so it stays a valid point to truncate back to.
    if (n == static_cast<ssize_t>(length)) {
        size_ += length;
        return;
    }
    // A short write sets no errno, so it is reported as a full disk.
    const int error = n < 0 ? errno : ENOSPC;
    // Bytes of the failed record are taken off again, so that the next append starts on a record
    // boundary.
    if (n > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0)
        fail("cannot cut a partial record off history", path_);
    fail("cannot append to history", path_, error);
}

}  // namespace p7
