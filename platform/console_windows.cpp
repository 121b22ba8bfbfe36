#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.h"

namespace platform::console {

// Both streams are text streams, so each "\n" goes out as the CR LF of Windows, the error
// report's lines as well as the result's.
void prepare_standard_streams() {
  ::_setmode(::_fileno(stdout), _O_TEXT);
  ::_setmode(::_fileno(stderr), _O_TEXT);
}

}  // namespace platform::console
