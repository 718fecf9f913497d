/*
 * Text sent to std::cout gathers in the recorder's pending string until a sync moves it to the
 * flushed list as one chunk. Finishing restores the old buffer, checks each chunk and joins them
 * all with any unflushed rest. The destructor finishes too, unless an exception is passing
 * through.
 */
#include "tests/support/cout_capture.h"

#include <exception>
#include <iostream>

#include <gtest/gtest.h>

namespace p7 {

CoutCapture::Recorder::int_type CoutCapture::Recorder::overflow(int_type c)
{
    // An eof argument carries no character to store; not_eof then turns it into a success value.
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        pending.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize CoutCapture::Recorder::xsputn(const char* text, std::streamsize count)
{
    pending.append(text, static_cast<std::size_t>(count));
    return count;
}

int CoutCapture::Recorder::sync()
{
    if (!pending.empty())
        flushed.push_back(std::move(pending));
    // A moved-from string has unspecified contents, so it is emptied explicitly before the next
    // line.
    pending.clear();
    return 0;
}

CoutCapture::CoutCapture() : saved_(std::cout.rdbuf(&buffer_)) {}

CoutCapture::~CoutCapture()
{
    if (std::uncaught_exceptions() > 0) {
        std::cout.rdbuf(saved_);  // a failing test is already on its way out
        return;
    }
    finish();
}

std::string CoutCapture::finish()
{
    if (finished_)
        return text_;
    finished_ = true;
    std::cout.rdbuf(saved_);
    for (const std::string& chunk : buffer_.flushed) {
        text_ += chunk;
        // back() needs a non-empty chunk, which sync guarantees. "a\nb\n" fails here: its first
        // newline is at 1, not at 3.
        if (chunk.back() != '\n' || chunk.find('\n') != chunk.size() - 1)
            ADD_FAILURE() << "one flush delivered more or less than one line: \"" << chunk
                          << "\" (a line written without its flush)";
    }
    if (!buffer_.pending.empty())
        ADD_FAILURE() << "written but never flushed: \"" << buffer_.pending << '"';
    text_ += buffer_.pending;
    return text_;
}

}  // namespace p7
