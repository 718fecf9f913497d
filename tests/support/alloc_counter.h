#pragma once
// Counts the calls of the global operator new (every form) that this
// program makes; alloc_counter.cpp replaces them.

#include <cstddef>

namespace alloc_counter {
std::size_t count();
}  // namespace alloc_counter
