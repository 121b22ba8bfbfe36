#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.h"

namespace platform::console {

// Windows sends no signal for a pipe whose reader has gone: the write fails and is reported
// already. Both streams are text streams, so each "\n" goes out as the CR LF of Windows.
void report_closed_output_as_error() {
  ::_setmode(::_fileno(stdout), _O_TEXT);
  ::_setmode(::_fileno(stderr), _O_TEXT);
}

}  // namespace platform::console
