// The plug-in's own __libc_single_threaded, always false.
//
// libstdc++ 12 reads glibc's __libc_single_threaded (GLIBC_2.32) wherever the
// libc headers declare it, to skip the atomic operations of reference counts
// (shared_ptr, locale) in a program without threads. This definition is
// hidden and stays 0, so every reference in the plug-in binds to it and
// every count stays atomic, as on a libc older than 2.32, whatever threads
// the host runs; the plug-in then loads on any glibc from 2.3.2 on.

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>

extern "C" {
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
}
#endif
