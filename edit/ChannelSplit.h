#pragma once
// Channels of wave projects: a stereo project split into two mono projects, two mono
// projects joined into one stereo project, a mono range expanded into a new stereo project,
// and float tracks at 24-bit integer scale rescaled to +-1.0. New projects come through the
// application's new-document command (svc::windows::NewDocument) in the source's folder; an
// operation stopped by Escape (ContinueProcessing) closes what it made and deletes its files.
// A source that does not fit (mono for a split, stereo for a join or an expansion) is refused
// before anything is made.
//
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;

// start/end frames of the source. A virtual project: the source of the first selected object
// that does not play a MIDI project, whose object is replaced by one object per channel (the
// left one on its track, the right one on the next). 1 on success, the projects through
// left/right when given.
int32_t SplitStereoToMono(ProjektInfo* pi, int32_t start, int32_t end, int32_t fromVip, int32_t askNames,
                          int32_t ramProject, ProjektInfo** left, ProjektInfo** right);
// `length` frames from leftStart / rightStart; a source that runs out gives zeros. 1 on success.
int32_t JoinMonoToStereo(ProjektInfo* left, ProjektInfo* right, int32_t leftStart, int32_t rightStart,
                         int32_t length, int32_t reserved, int32_t askName, int32_t ramProject,
                         ProjektInfo** result);
// name: the new project's path, or null for "<name>_Stereo". 1 on success.
int32_t ConvertRangeToStereo(ProjektInfo* pi, int32_t start, int32_t end, int32_t askName, ProjektInfo** result,
                             const char* name);
// Command 33367: every value x 2^-23 when the first track holds 24 or 32 bits. 1 when rescaled.
int32_t RescaleFloatTracks(ProjektInfo* pi);

// The new name "<stem><suffix>.<ext>", or "<stem><suffix><n>.<ext>" (n from 1) while an open
// project carries that name (any extension). name: kMaxPath.
void CountedProjectName(const char* stem, const char* suffix, const char* ext, char* name);
