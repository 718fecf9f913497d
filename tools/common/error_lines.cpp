/*
 * Gathers what the given streams print in one string, pending_, and writes it to standard error up
 * to the last newline when a stream is flushed. The destructor writes the rest and hands the
 * streams their own buffers back, so they must outlive this object.
 */
#include "tools/common/error_lines.h"

#include <unistd.h>

#include "tools/common/descriptors.h"
#include "tools/common/failure.h"

namespace p7 {

ErrorLines::ErrorLines(std::initializer_list<std::ostream*> streams)
{
    for (std::ostream* stream : streams)
        taken_.emplace_back(stream, stream->rdbuf(this));
}

ErrorLines::~ErrorLines()
{
    writeOut(pending_.size());
    for (const auto& [stream, own] : taken_)
        stream->rdbuf(own);
}

ErrorLines::int_type ErrorLines::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        pending_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

std::streamsize ErrorLines::xsputn(const char* text, std::streamsize size)
{
    pending_.append(text, static_cast<std::size_t>(size));
    return size;
}

// The complete lines; the start of the next one waits for its end.
int ErrorLines::sync()
{
    // With "ab\ncd" pending, newline is 2: three bytes go out and "cd" stays.
    const std::size_t newline = pending_.rfind('\n');
    if (newline != std::string::npos)
        writeOut(newline + 1);
    return 0;
}

void ErrorLines::writeOut(std::size_t size)
{
    if (size == 0)
        return;
    try {
        writeWaiting(STDERR_FILENO, pending_.data(), size, "standard error");
    } catch (const Failure&) {
    }
    // Erased after a failure too, or pending_ would keep growing.
    pending_.erase(0, size);
}

}  // namespace p7
