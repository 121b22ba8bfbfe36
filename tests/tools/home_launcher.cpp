// Starts the Windows program named by its first argument with the rest of its command line
// as it came, after setting HOME from TRELVO_WINDOWS_HOME (or removing HOME when that is
// unset): wine does not pass HOME from the Unix side. Ends with the program's exit status.

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// The command line after the launcher's own name, which Windows splits on its own rules:
// quoted up to the next quote, else up to the first blank.
const wchar_t* after_program_name(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int main() {
  wchar_t home[32768];
  const DWORD length = ::GetEnvironmentVariableW(L"TRELVO_WINDOWS_HOME", home, 32768);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
    ::SetEnvironmentVariableW(L"HOME", nullptr);
  else
    ::SetEnvironmentVariableW(L"HOME", length == 0 ? L"" : home);
  ::SetEnvironmentVariableW(L"TRELVO_WINDOWS_HOME", nullptr);

  std::wstring command = after_program_name(::GetCommandLineW());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // Wine now and then fails a start under load with ERROR_INTERNAL_ERROR; a moment later the
  // same start succeeds.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &process);
    if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    std::fwprintf(stderr, L"home_launcher: cannot start %ls (error %lu)\n", command.c_str(),
                  ::GetLastError());
    return 127;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
