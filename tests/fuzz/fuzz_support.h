#pragma once
// Shared by the fuzz targets: standard output goes to a sink that formats
// but keeps nothing, and a failed invariant aborts so libFuzzer reports it.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace fuzz {

class DiscardBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Silences std::cout for the whole run; call once from LLVMFuzzerInitialize.
inline void silenceStdout()
{
    // Never destroyed: std::cout flushes into it at exit, after every static
    // made later than the stream is gone.
    static DiscardBuffer& sink = *new DiscardBuffer;
    std::cout.rdbuf(&sink);
}

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

}  // namespace fuzz
