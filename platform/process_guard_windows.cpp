#include <windows.h>

#include "platform/process_guard.h"

namespace platform {
namespace {

// A fault ends the process at once with the fault's code: no dialog waits on the desktop
// and no error report or dump takes the keys in memory elsewhere.
LONG WINAPI end_without_dump(EXCEPTION_POINTERS* fault) {
  ::TerminateProcess(::GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void protect_process_memory() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(end_without_dump);
}

}  // namespace platform
