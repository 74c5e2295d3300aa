/*
 * Process routines built on POSIX: trimming acts only on the calling process, and procedure
 * lookups fill a caller-held cache through dlopen and dlsym.
 */
#include "ZT_WinAPI.h"

#include <dlfcn.h>
#include <unistd.h>

#include "win/Process.h"

namespace viewer {

void TrimWorkingSet(uint32_t processId) {
  if (processId == 0 || processId == static_cast<uint32_t>(::getpid())) win::TrimWorkingSet();
}

bool GetProcAddressCached(const char* moduleName, const char* procName, TProcCache& cache) {
  if (cache.Proc) return true;
  if (!moduleName || !procName) return false;
  if (!cache.Module) {
    // RTLD_NOLOAD reuses a module that is already loaded; only if that fails is it loaded locally.
    cache.Module = ::dlopen(moduleName, RTLD_NOW | RTLD_NOLOAD);
    if (!cache.Module) cache.Module = ::dlopen(moduleName, RTLD_NOW | RTLD_LOCAL);
  }
  if (cache.Module) cache.Proc = ::dlsym(cache.Module, procName);
  return cache.Proc != nullptr;
}

}  // namespace viewer
