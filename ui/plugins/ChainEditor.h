#pragma once
// The chain editor of a track's plug-in slot: the installed plug-ins on the left, the track's
// pre and post chains with their VST effects on the right in processing order, under header
// rows with each group's latency; plug-ins are inserted, removed, moved, muted, soloed and
// edited while the track plays.
// thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

// Modeless, one per track (an open one is brought to the top).
void OpenTrackChainEditor(ProjektInfo* pi, int32_t track);
// The track's open editor, null when there is none.
HWND TrackChainEditorWindow(ProjektInfo* pi, int32_t track);

// Controls.
constexpr int32_t kChainInstalledList = 1009, kChainActiveList = 1007, kChainShowDirectX = 955, kChainShowVst = 958,
                  kChainInsert = 856, kChainRemove = 1008, kChainEdit = 858, kChainMute = 514, kChainSolo = 513,
                  kChainMoveUp = 857, kChainMoveDown = 117, kChainSetup = 517, kChainForceLatency = 579,
                  kChainLatencyEdit = 3962;
