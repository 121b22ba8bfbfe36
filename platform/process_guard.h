#pragma once
// Keeps the secrets in the process's memory from leaving it when the process fails.

namespace platform {

// Called once at the start of the process.
void protect_process_memory();

}  // namespace platform
