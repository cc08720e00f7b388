#pragma once
// Media files only the codec layer decodes (Windows Media, ASF, M4A, FLAC, RF64, WAVE files of
// forms the wave reader refuses ...) become new hard-disk wave projects: the first sound
// stream, every decoded sample. 16-bit and narrower sources give 16-bit projects, deeper ones
// (24, 32-bit, float, double) 32-bit float projects.
// thread: ui. Not real-time safe; shows "Importing" and stops on Escape, keeping what was written.
#include <cstdint>

struct ProjektInfo;

// 1: a sound stream the layer decodes; -1: a media file without one (the message is shown);
// 0: not a media file the layer reads.
int32_t CheckStreamAudio(const char* path);
// The new project or null (refused with a message, Cancel).
ProjektInfo* ImportWithDirectShow(ProjektInfo* target, const char* path);

// AIFF and AIFF-C files the AIFF reader does not take (their codecs) but the codec layer
// decodes: 1 for such a file.
int32_t IsQuickTimeAiff(const char* path);
// Such a file as a new wave project, as ImportWithDirectShow makes it.
ProjektInfo* ImportWithQuickTime(ProjektInfo* target, const char* path);
