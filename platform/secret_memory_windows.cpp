#include <windows.h>

#include "platform/secret_memory.h"

namespace platform {

void wipe(void* data, std::size_t size) {
  if (size > 0) ::SecureZeroMemory(data, size);
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at, whatever differs first; volatile keeps the loop whole.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference = difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return difference == 0;
}

}  // namespace platform
