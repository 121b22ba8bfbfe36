#pragma once
// The process's standard streams, as the platform delivers them.

namespace platform::console {

// From here on, a write to a standard stream whose reader has gone fails like any other
// write error, to be reported, instead of ending the process (POSIX's SIGPIPE).
void report_closed_output_as_error();

}  // namespace platform::console
