#pragma once
// The process's command line, as the platform splits it.

#include <string>
#include <vector>

namespace platform {

// The arguments after the program name, as UTF-8 text.
std::vector<std::string> arguments(int argc, char** argv);

#ifdef _WIN32
// The arguments after the program name in `command_line`, split by the Windows rules.
std::vector<std::string> split_command_line(const wchar_t* command_line);
#endif

}  // namespace platform
