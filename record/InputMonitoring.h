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
