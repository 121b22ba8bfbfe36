#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace platform::files {
namespace {

[[noreturn]] void throw_os_error(int error_number) {
  throw OsError(std::strerror(error_number), error_number);
}

}  // namespace

// Binary, so the bytes arrive as they are; not inherited by any child process.
InputFile::InputFile(const std::string& path)
    : fd_(::_wopen(wide_text::from_utf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT)) {
  if (fd_ < 0) throw_os_error(errno);
}

InputFile::~InputFile() { ::_close(fd_); }

std::uint64_t InputFile::regular_size() const {
  struct _stat64 status {};
  if (::_fstat64(fd_, &status) != 0) throw_os_error(errno);
  if ((status.st_mode & _S_IFMT) == _S_IFDIR) throw_os_error(EISDIR);
  if ((status.st_mode & _S_IFMT) != _S_IFREG) throw OsError("not a regular file");
  return static_cast<std::uint64_t>(status.st_size);
}

std::size_t InputFile::read_some(char* buffer, std::size_t size) {
  // _read counts in unsigned int and returns int.
  const auto count = static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
  const int got = ::_read(fd_, buffer, count);
  if (got < 0) throw_os_error(errno);
  return static_cast<std::size_t>(got);
}

bool is_regular_file(const std::string& path) {
  std::wstring wide_path;
  try {
    wide_path = wide_text::from_utf8(path);
  } catch (const UnicodeError&) {
    return false;  // no file can have that name
  }
  struct _stat64 status {};
  return ::_wstat64(wide_path.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

std::string executable_path() {
  // The longest path Windows knows is 32767 wide characters.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      throw OsError("cannot find the path of the executable", static_cast<int>(::GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return wide_text::to_utf8(buffer);
    }
    if (buffer.size() >= 32768) throw OsError("cannot find the path of the executable: too long");
    buffer.resize(buffer.size() * 2);
  }
}

std::FILE* open_for_writing(const std::string& path) {
  std::wstring wide_path;
  try {
    wide_path = wide_text::from_utf8(path);
  } catch (const UnicodeError&) {
    errno = EILSEQ;
    return nullptr;
  }
  return ::_wfopen(wide_path.c_str(), L"wb");
}

}  // namespace platform::files
