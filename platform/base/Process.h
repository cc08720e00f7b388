#pragma once
// Starting other programs: posix_spawn with an argument vector, never through a shell, so a
// path with blanks, quotes or semicolons reaches the program as one argument, unchanged.
// thread: any; not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A regular file the user may execute (search permission on its folders included).
bool IsExecutableFile(const char* path);

// Starts program with argv {program, args...} and the current environment; the child's
// descriptors other than 0, 1 and 2 are closed. 0 and *pid, or the errno value of the
// failure (a program that cannot be executed fails here, not in the child).
int32_t SpawnProcess(const char* program, const std::vector<std::string>& args, int64_t* pid);
// Waits for a child of SpawnProcess; its exit code, 128 + signal when killed, -1 on error.
int32_t WaitProcess(int64_t pid);
// WaitProcess for at most ms milliseconds; a child still running then is killed and -2 returned.
int32_t WaitProcessFor(int64_t pid, int32_t ms);
// SpawnProcess whose child is reaped by a thread of its own, so nothing waits for it and
// no zombie stays. 0 or errno.
int32_t StartDetachedProcess(const char* program, const std::vector<std::string>& args);

// A time limit for a child's work rather than its start-up (a sanitized or busy machine's
// start-up is slow): SpawnProcess whose child reports with ReportChildReady when the work
// begins; *readyFd is the parent's end of that report, for WaitProcessAfterReady.
int32_t SpawnReportingProcess(const char* program, const std::vector<std::string>& args, int64_t* pid,
                              int32_t* readyFd);
// Waits for a child of SpawnReportingProcess: at most startMs for its report, then at most ms;
// a child over either limit is killed and -2 returned. Otherwise as WaitProcess. Closes readyFd.
int32_t WaitProcessAfterReady(int64_t pid, int32_t readyFd, int32_t startMs, int32_t ms);
// In a child of SpawnReportingProcess: its work begins now. Does nothing in any other process.
void ReportChildReady();

}  // namespace plat
