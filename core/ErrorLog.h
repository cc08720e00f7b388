#pragma once
// The error and trace log "Crash.log" in the user's configuration folder. Only ever appended to.
#include <cstdint>
#include <string>

// thread: any. Appends the text and CR LF; with a non-zero header flag a dated dashed
// header comes first. A log that cannot be opened loses the text silently.
void WriteErrorLog(const char* text, int32_t header);
// Full path of the log.
std::string CrashLogPath();
