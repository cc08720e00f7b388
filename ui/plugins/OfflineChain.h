#pragma once
// Effect 38, "DirectX / VST Plugins...": the program's one offline plug-in chain (DirectX
// plug-ins and VST effects after them, kept from one run to the next) edited in the chain
// editor and applied to the work range in one undo step. While the editor is open, "Play / Stop"
// plays the looping range through the chain on the preview unit of kind 38, and "Preview" a
// rendered piece of it. The chain's latency is taken off the result, so the processed range
// stays where it was.
//
// thread: ui, except FillOfflineChainPreview (audio).
#include <cstdint>

#include "plugins/PluginHost.h"

struct PlayUnit;

constexpr int32_t kOfflinePluginEffect = 38;
constexpr int32_t kOfflinePluginPreviewKind = 40;

// The dispatcher's entry of effect 38.
void InstallOfflinePluginEntry();
// The offline chain's slots.
PluginChain OfflinePluginChain();
// Its plug-ins released (program end).
void FreeOfflinePluginChain();
// thread: audio. The unit's current buffer: the next part of the looping range through the
// chain; silence before a preview was prepared. 1 filled.
int32_t FillOfflineChainPreview(PlayUnit* unit);
