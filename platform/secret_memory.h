#pragma once
// Handling of memory that holds secrets.

#include <cstddef>
#include <string_view>

namespace platform {

// Overwrites `size` bytes at `data` with zeros, in a way the compiler may not drop.
void wipe(void* data, std::size_t size);

// Whether `a` and `b` hold the same bytes, in a time that depends on their lengths only.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace platform
