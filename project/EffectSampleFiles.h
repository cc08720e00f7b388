#pragma once
// The second audio file of an effect (an impulse response, a speaker response, a carrier, a
// noise sample) as an open wave project, and the source name of a resampled copy.
//
// thread: ui (opening files and the project list). Not real-time safe.
#include <cstdint>

struct ProjektInfo;

// The open wave project of the file, else the file opened as a wave project of its own
// (owner null) or into the owner. Project files (hard-disk, RAM, older headers) and audio the
// sample store opens in place are taken; anything else is refused. report: show why a file
// was refused (not found 151, wrong format 21270). Null when nothing was opened; nothing is
// left open then.
ProjektInfo* OpenEffectSampleFile(const char* path, ProjektInfo* owner, int32_t report);

// "name#44kHz.ext" back to "name.ext" (1 to 3 characters between the last '#' and the last
// "kHz" of the file name; the folder is never changed). path: changed in place. True when a
// suffix was removed.
bool StripResampleSuffix(char* path);
