#pragma once
// The length of the picture stream of an AVI file, for the video that runs beside a project.
//
// thread: any. Not real-time safe (file input).
#include <cstdint>

// The time in milliseconds of the end of the first video stream (its start plus its length
// in frames, at its rate): -1 when the file cannot be opened or read as AVI or has no video
// stream with a rate. The file is closed before returning.
int32_t GetAviVideoLength(const char* path);
