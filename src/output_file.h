#pragma once
// Writing the result file: created or emptied, written once, closed. Every failure, also one
// that only shows when the data is flushed at close, is an OsError naming its cause.

#include <string>

namespace trelvo {

void writeOutputFile(const std::string& path, const std::string& text);

}  // namespace trelvo
