// What loading a plug-in costs the controller: dlopen, dlsym of
// get_providers and the call, timed in a fresh process each run, since a
// second dlopen of a loaded library costs nothing. The runs of the libraries
// are interleaved, so that each sees the same machine conditions; the first
// run of each is not counted (it reads the file into the page cache).
//
//   p7_load_cost RUNS LIBRARY...
//
// Prints one line a library: the median, the quartiles and the extremes in
// microseconds, and the median's difference from the first library's.
#include "framework/provider.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// In the child: loads the library, calls get_providers and writes the
// nanoseconds it took to `out`. Never returns.
[[noreturn]] void loadOnce(const char* path, int out)
{
    const std::int64_t start = nowNs();
    void* handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "p7_load_cost: %s\n", dlerror());
        _exit(1);
    }
    auto* get = reinterpret_cast<GetProvidersFn>(dlsym(handle, "get_providers"));
    if (get == nullptr) {
        std::fprintf(stderr, "p7_load_cost: %s has no get_providers\n", path);
        _exit(1);
    }
    const bool none = get().empty();
    const std::int64_t ns = nowNs() - start;
    if (none) {
        std::fprintf(stderr, "p7_load_cost: %s provides nothing\n", path);
        _exit(1);
    }
    _exit(write(out, &ns, sizeof ns) == static_cast<ssize_t>(sizeof ns) ? 0 : 1);
}

// One run in a fresh process; false (the child said why) if it failed.
bool measure(const char* path, std::int64_t& ns)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("p7_load_cost: pipe");
        return false;
    }
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    if (child < 0) {
        std::perror("p7_load_cost: fork");
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        close(pipeFds[0]);
        loadOnce(path, pipeFds[1]);
    }
    close(pipeFds[1]);
    ssize_t got;
    do {
        got = read(pipeFds[0], &ns, sizeof ns);
    } while (got < 0 && errno == EINTR);
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof ns) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double us(std::int64_t ns) { return static_cast<double>(ns) / 1000.0; }

// The value at quantile q of sorted values, the nearest rank.
std::int64_t at(const std::vector<std::int64_t>& sorted, double q)
{
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long runs = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc < 3 || end == argv[1] || *end != '\0' || runs < 1 || runs > 100000) {
        std::fprintf(stderr, "usage: p7_load_cost RUNS LIBRARY... (RUNS from 1 to 100000)\n");
        return 2;
    }
    const std::vector<const char*> paths(argv + 2, argv + argc);
    std::vector<std::vector<std::int64_t>> times(paths.size());
    for (long run = 0; run <= runs; ++run) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::int64_t ns = 0;
            if (!measure(paths[i], ns)) {
                std::fprintf(stderr, "p7_load_cost: loading %s failed\n", paths[i]);
                return 1;
            }
            if (run > 0) {
                times[i].push_back(ns);
            }
        }
    }
    std::printf("load: dlopen + get_providers, %ld fresh processes each, in microseconds\n", runs);
    std::printf("%-24s %10s %21s %21s %12s\n", "library", "median", "quartiles", "min..max",
                "vs first");
    double first = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::vector<std::int64_t>& t = times[i];
        std::sort(t.begin(), t.end());
        const double median = us(at(t, 0.5));
        if (i == 0) {
            first = median;
        }
        const std::string name =
            std::strrchr(paths[i], '/') ? std::strrchr(paths[i], '/') + 1 : paths[i];
        char quartiles[64];
        char range[64];
        std::snprintf(quartiles, sizeof quartiles, "%.1f..%.1f", us(at(t, 0.25)), us(at(t, 0.75)));
        std::snprintf(range, sizeof range, "%.1f..%.1f", us(t.front()), us(t.back()));
        std::printf("%-24s %10.1f %21s %21s %+12.1f\n", name.c_str(), median, quartiles, range,
                    median - first);
    }
    return 0;
}
