#pragma once
// Counts the calls of the global operator new (every form) that this
// program makes; alloc_counter.cpp replaces them.

#include <cstddef>

namespace p7 {

std::size_t allocationCount();

}  // namespace p7
