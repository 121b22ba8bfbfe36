#pragma once
// Handling of memory that holds keys, behind one interface for every platform: a wipe that
// the compiler may not drop as a dead store, and a comparison whose time does not depend on
// where two texts differ.

#include <cstddef>
#include <string_view>

namespace platform {

// Overwrites `size` bytes at `data` with zeros.
void wipe(void* data, std::size_t size);

// Whether `a` and `b` hold the same bytes; for texts of equal length the time taken does not
// depend on their content.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace platform
