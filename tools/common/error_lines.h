#pragma once
// Standard error of a desk tool, the plug-in's own lines included: whole
// lines, written as the JSON lines are (writeWaiting), so that a reader that
// stalls holds the run only until about a second after a stop signal, and a
// line is never cut by one. What a reader that has gone cannot take is
// dropped: there is nowhere left to say so.

#include <initializer_list>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace p7 {

class ErrorLines : public std::streambuf {
public:
    // The streams write through this one until it is destroyed.
    explicit ErrorLines(std::initializer_list<std::ostream*> streams);
    ~ErrorLines() override;
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize size) override;
    int sync() override;

private:
    void writeOut(std::size_t size);

    std::string pending_;
    std::vector<std::pair<std::ostream*, std::streambuf*>> taken_;
};

}  // namespace p7
