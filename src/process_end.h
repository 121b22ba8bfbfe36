#pragma once
// One of the bridge's orderly stops with its exit status. It is thrown where the stop is
// decided and handled by main alone, which flushes standard output and returns the status,
// so every destructor on the way up runs and the keys they hold are wiped. It is no error:
// it derives from no exception type, and it must not be thrown inside platform::with_context,
// which would wrap it as the cause of a failure.

namespace trelvo {

struct ProcessEnd {
  int status;
};

}  // namespace trelvo
