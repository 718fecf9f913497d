#pragma once
// Captures what a block writes to standard output, byte for byte, by
// redirecting file descriptor 1 to a temporary file (std::cout is flushed
// around it).

#include <string>

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing (once) and returns everything captured.
    std::string finish();

private:
    int savedFd_ = -1;
    int fileFd_ = -1;
    std::string text_;
};
