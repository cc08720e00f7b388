#pragma once
// The samples of a media file for the play device's file unit (the import dialog's preview):
// the file's reader decodes, the source hands out 16-bit PCM of one or two channels.
// thread: ui (the file unit reads it on the main thread); not real-time safe.
#include <cstdint>

class FileUnitSource;

// A source over the reader the factory picks for the file, or null when none opens it.
// channels (1 or 2; wider files give their first two) and rate describe what it delivers; it
// starts at frame `start` (a linked sound played from the project's position), and *frames
// gets the file's length in frames.
FileUnitSource* OpenPreviewSource(const char* path, int32_t* channels, int32_t* rate, int64_t start = 0,
                                  int64_t* frames = nullptr);
