/*
 * Implements file access with POSIX calls: InputFile owns a descriptor from construction to
 * destruction, and free functions work on paths. Failed calls in InputFile become OsError with
 * errno's text and number, whereas is_regular_file answers false and open_for_writing returns
 * null.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/error.h"
#include "platform/files.h"

namespace platform::files {
namespace {

[[noreturn]] void throw_os_error(int error_number) {
  throw OsError(std::strerror(error_number), error_number);
}

}  // namespace

// Opened without blocking, so a FIFO without a writer cannot hold the caller; reads block
// again as usual.
InputFile::InputFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ < 0) throw_os_error(errno);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    // Saved first because close may overwrite errno; closed by hand because the destructor does
    // not run when the constructor throws.
    const int error_number = errno;
    ::close(fd_);
    throw_os_error(error_number);
  }
}

InputFile::~InputFile() { ::close(fd_); }

std::uint64_t InputFile::regular_size() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) throw_os_error(errno);
  if (S_ISDIR(status.st_mode)) throw_os_error(EISDIR);
  if (!S_ISREG(status.st_mode)) throw OsError("not a regular file");
  return static_cast<std::uint64_t>(status.st_size);
}

// May return fewer bytes than asked for, so a caller wanting more must loop until 0. A read
// interrupted by a signal is retried.
std::size_t InputFile::read_some(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw_os_error(errno);
  }
}

bool is_regular_file(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a regular file counts as one.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string home_file(const std::string& home, const std::string& relative) {
  return home + relative;
}

std::string executable_path() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0)
    throw OsError("cannot resolve /proc/self/exe: " + std::string(std::strerror(errno)));
  // readlink cuts a long path silently, so a full buffer may hold a shortened one; the longest
  // path accepted is 4095 bytes.
  if (static_cast<std::size_t>(length) == sizeof buffer)
    throw OsError("cannot resolve /proc/self/exe: the path is too long");
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::FILE* open_for_writing(const std::string& path) { return std::fopen(path.c_str(), "w"); }

}  // namespace platform::files
