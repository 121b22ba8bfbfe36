#pragma once
// The standard streams, set up the way the bridge writes them.

namespace platform::console {

// Called once at the start of the process, before anything is written.
void prepare_standard_streams();

}  // namespace platform::console
