#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace platform::files {
namespace {

[[noreturn]] void throw_os_error(int error_number) {
  throw OsError(std::strerror(error_number), error_number);
}

// The C library's error number for a failure of CreateFileW, so reports read as on POSIX.
int errno_of(DWORD windows_error) {
  switch (windows_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

}  // namespace

// Opened as wide text, shared as POSIX files are, and not inherited by child processes. A
// folder opens too (backup semantics) so that it is refused as a folder, as on POSIX.
InputFile::InputFile(const std::string& path) : fd_(-1) {
  const HANDLE handle = ::CreateFileW(wide_text::from_utf8(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw_os_error(errno_of(::GetLastError()));
  fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd_ < 0) {
    ::CloseHandle(handle);
    throw_os_error(EMFILE);
  }
}

InputFile::~InputFile() { ::_close(fd_); }

std::uint64_t InputFile::regular_size() const {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) throw OsError("not a regular file");
  if (!::GetFileInformationByHandle(handle, &information)) throw_os_error(EIO);
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw_os_error(EISDIR);
  return static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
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

// "/x" means the root of the current drive to Windows, but a Unix path to wine; the drive
// of the current folder is named, so every layer below reads it alike.
std::string home_file(const std::string& home, const std::string& relative) {
  if (!home.empty()) return home + relative;
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return relative;
  return wide_text::to_utf8(current.root_name().wstring()) + relative;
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
