#include "platform/files.h"

#include <optional>

#include "platform/error.h"

namespace platform::files {
namespace {

// "64 KiB" rather than "65536 bytes" where the limit is a whole number of KiB or MiB.
std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

SecretText read_bounded(const std::string& path, std::uint64_t max_bytes) {
  std::optional<InputFile> opened;
  try {
    opened.emplace(path);
  } catch (const OsError& error) {
    throw OsError("cannot open the file: " + std::string(error.what()), error.error_number);
  }
  InputFile& file = *opened;
  std::uint64_t size = 0;
  try {
    size = file.regular_size();
  } catch (const OsError& error) {
    throw OsError("not a regular file", error.error_number);
  }
  if (size > max_bytes)
    throw ValueError("the file is larger than " + size_text(max_bytes));
  // Read one byte past the size seen, so a file that grew meanwhile is caught too.
  SecretText content;
  content.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  while (filled < content.size()) {
    const std::size_t got = file.read_some(content.data() + filled, content.size() - filled);
    if (got == 0) break;
    filled += got;
  }
  if (filled > size)
    throw ValueError("the file grew while it was read, past " + size_text(size));
  content.resize(filled);
  return content;
}

}  // namespace platform::files
