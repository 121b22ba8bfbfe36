#pragma once
// The process's command line, as the platform splits it.

#include <string>
#include <vector>

namespace platform {

// The arguments after the program name, as UTF-8 text.
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace platform
