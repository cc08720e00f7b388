#pragma once
// The crash guard: a processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) in a guarded
// thread writes a crash report into "Crash.log" from an alternate signal stack with
// async-signal-safe calls only (signal, address, registers, code bytes, module list, system
// lines, call stack), then hands over to the offer to save the open projects, and the
// process ends with exit code 255. The faulting code is never resumed. A fault in a thread
// that is not guarded writes the report without failure text and call stack, and the
// signal's default action follows.
#include <cstdint>
#include <string>

enum : int32_t { kCrashRoleUnknown = 0, kCrashRoleMain = 1, kCrashRolePlayback = 2, kCrashRoleCache = 3, kCrashRoleWorker = 4 };

// thread: any; once per process is enough, again refreshes the crash-log path and the
// texts. Installs the handlers of the five signals and prepares everything the handler
// needs (log path, time zone, processor and system facts, the unwinder).
void InstallCrashGuard();
// thread: the calling one. Gives it an alternate signal stack (its own, freed by
// LeaveCrashGuard) and marks it guarded in a role for the report; false when the stack
// cannot be made. Installs the guard when that was not done yet.
bool EnterCrashGuard(int32_t role);
void LeaveCrashGuard();

// Scope form for thread procedures.
class CrashGuardScope {
public:
    explicit CrashGuardScope(int32_t role) { EnterCrashGuard(role); }
    ~CrashGuardScope() { LeaveCrashGuard(); }
    CrashGuardScope(const CrashGuardScope&) = delete;
    CrashGuardScope& operator=(const CrashGuardScope&) = delete;
};

// The sum the report prints for a file: for every 256-byte block each byte's value plus its
// index in the block, plus the block's offset; 0 when the file cannot be opened.
// thread: any, async-signal-safe.
uint32_t CrashFileChecksum(const char* path);

// thread: the calling one, real-time safe. The outside code the thread is running now (a
// plug-in library's path; null: none), set around each call into it: a fault then names it in
// the report and appends it as a line to CrashOutsideNotePath(). Returns the previous word.
const char* SetCrashOutsideCode(const char* name);
const char* CrashOutsideCode();
// "PluginCrash.txt" in the configuration folder.
std::string CrashOutsideNotePath();
