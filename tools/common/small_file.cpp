#include "tools/common/small_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "tools/common/file_io.h"
#include "tools/common/unique_fd.h"

namespace p7 {

std::vector<unsigned char> readSmallFile(const std::string& path, std::size_t cap,
                                         ExitStatus status, const std::string& what)
{
    // Non-blocking, so that a FIFO named by mistake is refused, not waited on.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        throw Failure(status, what + ": cannot open " + path + ": " + std::strerror(errno));
    const auto refuse = [&](const std::string& problem) {
        throw Failure(status, what + ": " + path + " " + problem);
    };
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        refuse(std::string("cannot stat it: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        refuse(std::string("is ") + kindOf(st.st_mode) + ", not a regular file");
    // One byte past the cap tells a file that grew after fstat.
    std::vector<unsigned char> bytes(cap + 1);
    const ssize_t have = readUpTo(fd.get(), bytes.data(), bytes.size());
    if (have < 0)
        refuse(std::string("cannot read it: ") + std::strerror(errno));
    bytes.resize(static_cast<std::size_t>(have));
    if (bytes.size() > cap)
        refuse("is larger than " + std::to_string(cap) + " bytes");
    return bytes;
}

}  // namespace p7
