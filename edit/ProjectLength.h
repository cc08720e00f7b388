#pragma once
// Every change of a project's length: the sample data of a wave project grow or shrink with
// it after a check of the free disk space, and the marked range and the views stay inside it.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;

constexpr int64_t kMaxProjectFrames = 0x78000000;

// 1 when done; 0 when the user cancelled, the length is negative, or a track could not be
// resized (every track is then back at the old length).
int32_t ResizeProject(ProjektInfo* pi, int64_t length);
// 0 for no project; otherwise the result of ResizeProject. A VIP is never shorter than three
// minutes; redraw 1 redraws the project window after that correction.
int32_t SetProjectLength(ProjektInfo* pi, int64_t length, int32_t redraw);
// Every track to length frames, failures ignored (restoring an old length).
void ResizeAllTracks(ProjektInfo* pi, int64_t length);
// Wave project: every track resized and the new tail zeroed from the old length. 1, or 0 with
// the old length kept.
int32_t ResizeWaveAndZeroTail(ProjektInfo* pi, int64_t newLength);
// The marked range and every pane view clipped to the project's length.
void KeepViewsInLength(ProjektInfo* pi);
