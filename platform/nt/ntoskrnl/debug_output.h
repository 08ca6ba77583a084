// The kernel's debug output: the in-memory buffer and the NTSIM_DBGLOG copy.
#pragma once

namespace ntsim::kernel::detail {

// Starts copying debug output where NTSIM_DBGLOG says: a file (appended) or "-" (standard error).
void OpenDebugLog();
void CloseDebugLog();
void ClearDebugOutput();

} // namespace ntsim::kernel::detail
