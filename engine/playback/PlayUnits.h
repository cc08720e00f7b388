#pragma once
// Operations on play units: open, preload, start, stop, reset and close, singly and for all
// units of a playback, and the slot and role queries. All return 1 on success, 0 on failure.
//
// thread: ui (they open and close devices, allocate, and wait for the playback thread's idle
// event) unless told otherwise. The playback thread only refills running units.
#include <cstdint>

#include "engine/devices/PlayUnit.h"

struct ProjektInfo;
struct SampleInfo;

// Memory types.
constexpr int32_t kUnitDataType = 13;
constexpr int32_t kWaveInstanceType = 14;

// Slots every loop over the units visits: one per output device and three spare ones.
int32_t UnitSlotCount();

bool IsProjectPlayUnit(ProjektInfo* pi, int32_t index);
bool IsProjectOutputDevice(ProjektInfo* pi, int32_t index);
int32_t GetAuxSendIndex(ProjektInfo* pi, int32_t index);
PlayUnit* GetFirstOpenPlayUnit(ProjektInfo* pi);
// thread: ui. The project's marked range as its playing units' render reads it from now on: the
// ui writes the range without a lock, so the render reads this one word instead (published at
// the play start, every follow tick and the transport's moves of the range).
void PublishMarkedRange(ProjektInfo* pi);
void PublishMarkedRange(PlayUnit* u);
// thread: the unit's renderer. The published range (left and right as marked), or the project's
// own when none was published for the unit (a render on the thread that marks).
void MarkedRangeOf(const PlayUnit* u, int32_t* left, int32_t* right);
PlayUnit* FindPlayingUnitForDevice(int32_t index);
bool IsDevicePlaying(int32_t index);
PlayUnit* GetTrackPlayUnit(ProjektInfo* pi, int32_t track);
// Slot of the aux 1 (which 0) or aux 2 (which 1) device while that send has its own device.
PlayUnit* GetAuxPlayUnit(ProjektInfo* pi, int32_t which);
// Role 0 the first open unit, 1 and 2 the aux units; the role of a unit of a surround project
// (its output pair), else -1.
PlayUnit* GetPlayUnitByRole(ProjektInfo* pi, int32_t role);
int32_t GetUnitRole(ProjektInfo* pi, PlayUnit* unit);
bool IsTrackOnDevice(ProjektInfo* pi, SampleInfo* track, int32_t device);

// The play mode a project gets: 0 wave projects and single-card virtual projects without an
// active aux send, 1 "Multi IO", 2 single card with an aux send or without a master section.
int32_t UpdatePlayMode(ProjektInfo* pi);
// Play mode 1 (one unit per device a track plays to, plus active aux devices) and play mode 2
// (the main device and one unit per active aux device): open and preload every unit of the
// playback. Two aux roles on one device are refused with a message before anything opens; a
// failure closes every unit again.
int32_t OpenDeviceUnits(ProjektInfo* pi);
int32_t OpenAuxUnits(ProjektInfo* pi);
// The device-less units of an offline mixdown (a "Multi IO" project renders as one output
// meanwhile); CloseBounceUnits closes them and restores the output mode and master flags.
int32_t OpenBounceUnits(ProjektInfo* pi, int32_t surround);
void CloseBounceUnits(ProjektInfo* pi);

// List index -1: a unit without a device (offline mixdown).
int32_t OpenAOU(PlayUnit* unit, ProjektInfo* pi, int32_t listIndex, void* window);
// which -1: every buffer (with the first-time preparation); which >= 0 only that buffer
// (0 also prepares).
int32_t PreloadAOU(PlayUnit* unit, int32_t which);
// A unit for an effect preview of `kind`, 16-bit, registered for varispeed.
int32_t OpenPreviewUnit(PlayUnit* unit, int32_t listIndex, void* window, int32_t channels, int32_t bufferCount,
                        int32_t frames, int32_t rate, int32_t kind, ProjektInfo* pi);
// Sound-file playback (kind 100): `file` stands on the first data byte; a 32-bit float file
// plays as 16 bits. Buffers come back on the main thread (message 957).
int32_t OpenFileUnit(PlayUnit* unit, int32_t listIndex, void* window, int32_t channels, int32_t bufferCount,
                     int32_t frames, int32_t rate, int32_t kind, ProjektInfo* pi, int32_t bits, intptr_t file,
                     int32_t dataBytes);
// startedAtDriver: the driver's callback already plays the unit (a chased start; its clock was
// set when the start was armed, SetStartClock): only the unit's state and what follows.
int32_t StartAOU(PlayUnit* unit, int32_t startedAtDriver = 0);
// The playback clock at the start of the main unit.
void SetStartClock(PlayUnit* unit);
void StopUnit(PlayUnit* unit);
void ResetUnit(PlayUnit* unit);
void CloseAOU(PlayUnit* unit);
void ResetAllAudioOutUnits(ProjektInfo* pi);
void CloseAllAudioOutUnits();
void StopAllUnits(ProjektInfo* pi);
// flags 0x100: the driver's callback already plays them (StartAOU's startedAtDriver).
void StartAllUnits(ProjektInfo* pi, int32_t flags);
bool AllUnitsIdle();
bool UnitsReadyToClose();
bool AnyUnitOpen();

// Idle wait on the playback thread's event; true at once on that thread. thread: any.
bool WaitPlaybackIdle(uint32_t ms);
