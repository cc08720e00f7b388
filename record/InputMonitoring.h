#pragma once
// Input monitoring: the record units of a VIP's armed tracks run without recording, so that
// the inputs are heard and metered; and the tests the playback engine asks while recording.
// thread: ui.
#include <cstdint>

#include "engine/devices/RecordDevices.h"

struct ProjektInfo;

void OpenInputMonitoring(ProjektInfo* pi, int32_t rate);
void CloseInputMonitoring(ProjektInfo* pi);
// 1 while monitoring-only units run.
int32_t IsInputMonitoringOn();
// The device that failed to open for monitoring (21), -1 none.
int32_t GetMonitoringFailedDevice();
// Playback and recording both run and the recording takes the input now.
int32_t IsRecordingDuringPlayback();
// Armed tracks may be heard now.
int32_t IsInputMonitoringAllowed();

// Direct (zero-latency) monitoring of the record devices, by record list index: bit 0x4 the
// device was tested, 0x2 it monitors directly (the entry's flags; UpdateDirectMonitoringCaps
// tests). Linux devices have no driver form of it (the JACK role monitors through the monitor
// matrix), so a tested device answers "not supported"; one that cannot be opened stays untested.
enum : uint32_t { kDirectMonitorSupported = 0x2, kDirectMonitorTested = 0x4 };
uint32_t GetDirectMonitoringCaps(int32_t index);

// Direct monitoring on or off on every open record unit.
void SetDirectMonitoringAll(int32_t on);

// Bytes per frame of the takes of the armed tracks (a stereo input counts twice): the disk
// takes in `audio`, memory takes in `ram` (none: takes are files), one track's in `perTrack`. A wave project (or a VIP
// without armed disk tracks) gives one take of the record format in all three.
void GetRecordByteRates(ProjektInfo* pi, int32_t* audio, int32_t* ram, int32_t* perTrack);
// Frames the record folder's drive still takes: its free bytes less 1 MB over the disk byte
// rate; -1 when the free space is unknown.
int64_t GetRecordFramesLeft(ProjektInfo* pi);
