/*
 * Points file descriptor 1 at a temporary file, then restores it and reads the file back.
 */
#include "tests/support/stdout_capture.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    // Text buffered earlier must reach the real output before the switch, or it would land in the
    // capture.
    std::cout.flush();
    std::fflush(stdout);
    char path[] = "/tmp/p7-stdout-XXXXXX";
    fileFd_ = mkstemp(path);
    if (fileFd_ < 0)
        throw std::runtime_error("cannot create a capture file");
    // The nameless file lives on until its last descriptor closes, so no cleanup is needed.
    unlink(path);
    savedFd_ = dup(STDOUT_FILENO);
    dup2(fileFd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { finish(); }

std::string StdoutCapture::finish()
{
    // A negative descriptor marks a finished capture, so the destructor can call this again
    // harmlessly.
    if (savedFd_ < 0)
        return text_;
    // Flushed while descriptor 1 still leads to the file, so buffered text is captured.
    std::cout.flush();
    std::fflush(stdout);
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    savedFd_ = -1;
    // Writing left the shared file offset at the end; without rewinding, nothing would be read.
    lseek(fileFd_, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fileFd_, buffer, sizeof buffer)) > 0)
        text_.append(buffer, static_cast<std::size_t>(n));
    close(fileFd_);
    return text_;
}
