#pragma once
// Two names devhost was given for one file.

#include "tools/devhost/options.h"

namespace p7 {

// Refuses two options that name one file, and a standard output (the
// descriptor `jsonFd`) or standard error that is the history, the cache or
// the frames: the same device and inode, or the same resolved path where
// there is no file yet. Reading frames from the history, replacing the frames
// with the cache or writing lines into the records would destroy what the
// user has. Throws Failure(kExitUsage); where standard error is the file,
// with standard error and output sent to /dev/null first.
void refuseSameFiles(const Options& options, int jsonFd);

}  // namespace p7
