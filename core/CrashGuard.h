#pragma once
// The crash guard: a processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) in a guarded
// thread writes a crash report into "Crash.log" from an alternate signal stack with
// async-signal-safe calls only (signal, address, registers, code bytes, module list, system
// lines, call stack), then hands over to the offer to save the open projects, and the
// process ends with exit code 255. The faulting code is never resumed. A fault in a thread
// that is not guarded writes the report without failure text and call stack, and the
// signal's default action follows.
#include <cstdint>

enum : int32_t { kCrashRoleUnknown = 0, kCrashRoleMain = 1, kCrashRolePlayback = 2, kCrashRoleCache = 3, kCrashRoleWorker = 4 };

struct CrashGuardCalls {
    // Closes the audio driver when one runs (none: nothing). Called inside the handler.
    void (*CloseAudioDriver)() = nullptr;
    // After the report, on the faulting thread inside the handler: offers to save the open
    // projects (failure: the report's failure text). Returning ends the process (none: it
    // ends at once).
    void (*OfferSaveProjects)(const char* failureText, int32_t role) = nullptr;
};
extern CrashGuardCalls CrashGuardHooks;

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
