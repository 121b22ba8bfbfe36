#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.h"

namespace platform::console {

// Standard output is a text stream, so each "\n" goes out as the CR LF of Windows; the
// error report goes out as its own bytes.
void prepare_standard_streams() {
  ::_setmode(::_fileno(stdout), _O_TEXT);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace platform::console
