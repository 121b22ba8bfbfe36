#include <csignal>

#include "platform/console.h"

namespace platform::console {

// With SIGPIPE ignored, the write fails with EPIPE and the stream reports the failure.
void report_closed_output_as_error() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform::console
