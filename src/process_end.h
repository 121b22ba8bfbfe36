#pragma once
// Ends the process with `status` at one of the bridge's orderly stops, after flushing
// standard output so a message already written reaches the host.

#include <cstdlib>
#include <iostream>

namespace trelvo {

[[noreturn]] inline void endProcess(int status) {
  std::cout.flush();
  std::exit(status);
}

}  // namespace trelvo
