#include "src/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"

namespace trelvo {
namespace {

// The failure of the step that just ran. errno is cleared before each step, because a
// step that fails need not set it and an older value would name the wrong cause.
platform::OsError failure(int error_number, const char* without_cause) {
  if (error_number == 0) return platform::OsError(without_cause);
  return platform::OsError(std::strerror(error_number), error_number);
}

}  // namespace

void writeOutputFile(const std::string& path, const std::string& text) {
  errno = 0;
  std::FILE* file = platform::files::open_for_writing(path);
  if (!file) throw failure(errno, "the file could not be opened");
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_errno = errno;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int close_errno = errno;
  if (!written) throw failure(write_errno, "the text was only partly written");
  if (!closed) throw failure(close_errno, "the file could not be closed");
}

}  // namespace trelvo
