#pragma once
// The master capture of a virtual project's playback: the audio thread copies each mixed block
// into a ring made before playback; a writer thread appends the ring's blocks to the capture
// project's first track, so the audio thread never waits on a file.
#include <cstdint>

struct PlayUnit;

// thread: ui. Makes the ring and starts the writer for a unit with a capture project
// (4 or 8 bytes a frame by the mix format); 0 when memory or the thread is not there.
int32_t OpenMasterCapture(PlayUnit* unit);
// thread: audio. Real-time safe. 0 when the ring is full (nothing is queued then).
int32_t QueueMasterCapture(PlayUnit* unit, const void* data, int32_t bytes);
// thread: ui. Writes what the ring still holds, stops the writer and frees the ring.
void CloseMasterCapture(PlayUnit* unit);
// Bytes waiting in the unit's ring (tests).
int32_t MasterCapturePending(PlayUnit* unit);
