#pragma once
// A settings store that cannot be written: for the rest of the run writes change only what this
// process reads back, and nothing reaches the file.

namespace win {

void SetRegistryStoreReadOnly(bool on);
bool RegistryStoreReadOnly();

}  // namespace win
