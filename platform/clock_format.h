#pragma once
// What the clocks of every platform share.

#include <ctime>
#include <string>

namespace platform::clock::detail {

// strftime of `fields` into a buffer that grows until the whole result fits.
std::string strftime_text(const std::tm& fields, const char* format);

}  // namespace platform::clock::detail
