#pragma once
// Input monitoring: the record units of a VIP's armed tracks run without recording, so that
// the inputs are heard and metered; and the tests the playback engine asks while recording.
// thread: ui.
#include <cstdint>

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
// device was tested, 0x2 it monitors directly. Linux devices have no driver form of it (the
// JACK role monitors through the monitor matrix), so a tested device answers "not supported";
// one that cannot be opened stays untested.
enum : uint32_t { kDirectMonitorSupported = 0x2, kDirectMonitorTested = 0x4 };
uint32_t GetDirectMonitoringCaps(int32_t index);
void UpdateDirectMonitoringCaps();
