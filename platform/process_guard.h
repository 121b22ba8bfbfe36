#pragma once
// Keeps the memory of a process that holds keys out of reach, behind one interface for every
// platform: no core dump is written of it and, where the platform has the notion, other
// processes of the same user may not read it.

namespace platform {

// Call before any key is read. Throws OsError when the platform refuses.
void protect_process_memory();

}  // namespace platform
