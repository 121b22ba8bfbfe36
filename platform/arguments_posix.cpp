/*
 * Copies the argv entries after the first, byte for byte, without conversion.
 */
#include "platform/arguments.h"

namespace platform {

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace platform
