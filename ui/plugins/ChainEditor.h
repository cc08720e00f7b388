#pragma once
// The chain editor of a plug-in slot (a track's, the master's, the offline chain): the installed
// plug-ins on the left, the owner's pre and post chains with their VST effects on the right in
// processing order, under header rows with each group's latency; plug-ins are inserted,
// removed, moved, muted, soloed and edited while the owner plays.
// thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"
#include "plugins/PluginHost.h"

struct ProjektInfo;

// Modeless, one per track (an open one is brought to the top).
void OpenTrackChainEditor(ProjektInfo* pi, int32_t track);
// The track's open editor, null when there is none.
HWND TrackChainEditorWindow(ProjektInfo* pi, int32_t track);

// The first master section's (the master strip's plug-in button), modeless, one per project.
void OpenMasterChainEditor(ProjektInfo* pi);
HWND MasterChainEditorWindow(ProjektInfo* pi);

// An object's (the object editor's plug-in window), modeless, one per object.
struct PlayListEntry;
void OpenObjectChainEditor(ProjektInfo* pi, PlayListEntry* ple);
HWND ObjectChainEditorWindow(const PlayListEntry* ple);

// A surround master's graph t (0 front, 1 rear, 2 LFE, 3 centre), modeless, one per graph.
void OpenSurroundChainEditor(ProjektInfo* pi, int32_t t);
HWND SurroundChainEditorWindow(ProjektInfo* pi, int32_t t);

// The offline chain's editor (modal): one chain and its VST effects, with the run's preview
// and options. The calls are the offline run's; the options come back in them. 1 after OK.
struct OfflineChainCalls {
    void (*playStop)(ProjektInfo* pi) = nullptr;  // "Play / Stop": the looping range through the chain
    void (*preview)(ProjektInfo* pi) = nullptr;   // "Preview": a rendered piece of the range
    void (*stop)(ProjektInfo* pi) = nullptr;      // the dialog closes
    bool createCopy = false, crossfade = false;
};
int32_t RunOfflineChainEditor(ProjektInfo* pi, const PluginChain& chain, OfflineChainCalls* calls);

// Controls.
constexpr int32_t kChainInstalledList = 1009, kChainActiveList = 1007, kChainShowDirectX = 955, kChainShowVst = 958,
                  kChainInsert = 856, kChainRemove = 1008, kChainEdit = 858, kChainMute = 514, kChainSolo = 513,
                  kChainMoveUp = 857, kChainMoveDown = 117, kChainSetup = 517, kChainForceLatency = 579,
                  kChainLatencyEdit = 3962, kChainPlayStop = 115, kChainPreview = 3, kChainCreateCopy = 302,
                  kChainCreateCrossfade = 4054, kChainCopy = 515, kChainPaste = 516, kChainPresetList = 572,
                  kChainPresetLoad = 190, kChainPresetSave = 191, kChainPresetDelete = 194;
