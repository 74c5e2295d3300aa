#pragma once
// A settings store that cannot be written: for the rest of the run writes change only what this
// process reads back, and nothing reaches the file.

namespace win {

void SetRegistryStoreReadOnly(bool on);
bool RegistryStoreReadOnly();

// How long a write waits for a holder of the store's lock that changes nothing (ms; default
// 10 s, <= 0 restores it). A holder that keeps writing is waited for however long it takes.
void SetRegistryLockPatience(int ms);

}  // namespace win
