#pragma once
// Processes: verification of a process id, termination, working-set trim, and starting a
// system tool by name.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace win {

using DWORD = uint32_t;

// True when pid is a live process of this user whose executable (/proc/<pid>/exe) is one of
// expected: an absolute path compares with the executable's canonical path, a bare name with
// its file name.
bool ProcessIsExpected(DWORD pid, const QStringList& expected);
// True when pid is a live process owned by this user.
bool ProcessBelongsToUser(DWORD pid);

// Ends the process at once (SIGKILL). Refuses 0, 1 and ids that do not fit a pid.
bool TerminateProcess(DWORD pid, unsigned exitCode = 0);

// Gives freed heap memory of this process back to the system (malloc_trim).
void TrimWorkingSet();

// Starts the tool `name` found on PATH with args, detached, without a window and with its
// output discarded; does not wait. False (and nothing runs) when there is no such tool or
// name is not a plain file name.
bool StartSystemTool(const QString& name, const QStringList& args);

}  // namespace win
