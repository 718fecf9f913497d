#pragma once
// Captures what the code under test writes to std::cout, by putting a
// recording stream buffer in the place of std::cout's own, and holds that
// code to the rule that every line is flushed as it is written: each flush
// (each sync of the buffer) must deliver exactly one whole line, and nothing
// may be left unflushed. A breach fails the running test when the capture
// ends.

#include <streambuf>
#include <string>
#include <vector>

namespace p7 {

class CoutCapture {
public:
    CoutCapture();
    ~CoutCapture();
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    // Gives std::cout its own buffer back (once), checks the flushes and
    // returns everything written, flushed or not.
    std::string finish();

    // What each flush delivered so far, in order; empty flushes left out.
    const std::vector<std::string>& flushed() const { return buffer_.flushed; }

private:
    struct Recorder : std::streambuf {
        std::vector<std::string> flushed;
        std::string pending;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;
    };

    Recorder buffer_;
    std::streambuf* saved_ = nullptr;
    bool finished_ = false;
    std::string text_;
};

}  // namespace p7
