#include "src/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"

namespace trelvo {

void writeOutputFile(const std::string& path, const std::string& text) {
  std::FILE* file = platform::files::open_for_writing(path);
  if (!file) throw platform::OsError(std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) throw platform::OsError(std::strerror(write_errno));
  if (!closed) throw platform::OsError(std::strerror(errno));
}

}  // namespace trelvo
