#pragma once
// Files that the library and the bridge read, behind one interface for every platform.
// Paths are UTF-8 text; failures are OsError with the system's reason and its error number.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/secret_text.h"

namespace platform::files {

// A file opened for reading, closed on every way out of its scope.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The descriptor, for a streamed upload body (read with positioned reads).
  int fd() const { return fd_; }
  // The size of a regular file; anything else (a folder, a pipe) cannot be read whole.
  std::uint64_t regular_size() const;
  // Up to `size` bytes from the current position; 0 at the end of the file.
  std::size_t read_some(char* buffer, std::size_t size);

 private:
  int fd_;
};

bool is_regular_file(const std::string& path);

// The whole of the regular file `path`, which may hold at most `max_bytes`: a larger file
// is a ValueError naming the limit, so a wrong path (a device, a huge log) is never read
// without end. The files read whole hold keys, so their text comes in one buffer that is
// wiped when it is dropped.
SecretText read_bounded(const std::string& path, std::uint64_t max_bytes);

// `relative` (such as "/.ondera/config") appended directly to the home folder `home`. An
// empty `home` leaves the root: on Windows, the root of the current drive, named as such.
std::string home_file(const std::string& home, const std::string& relative);

// The path of the running executable.
std::string executable_path();

// `path` created or emptied and opened for writing the bytes given, as they are; nullptr
// with errno set when it cannot be opened.
std::FILE* open_for_writing(const std::string& path);

}  // namespace platform::files
