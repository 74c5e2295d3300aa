#pragma once
// Process routines: working-set trim and cached procedure lookup.
#include <cstdint>

#include "ZT_Types.h"

namespace viewer {

// Returns freed memory of the process to the system; 0 means this process (the only one that
// can be trimmed here; any other id is left alone).
void TrimWorkingSet(uint32_t processId);

// When cache is empty: loads the module (unless it is loaded already) and stores its handle and
// the procedure's address in cache. True when cache holds the procedure.
bool GetProcAddressCached(const char* moduleName, const char* procName, TProcCache& cache);

}  // namespace viewer
