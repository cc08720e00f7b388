#pragma once
// The on/off switches of a mixer track's and a master section's effects by EffectNumber, the
// editors behind them, and the chain look-ups they share: what the strip buttons, the routing
// dialogs and the effect dialogs call to keep the switches and the buttons in step.
// thread: ui. Not real-time safe.
#include <cstdint>

#include "platform/ui/Types.h"

struct PlayListEntry;
struct ProjektInfo;
struct SampleInfo;
class CAudioEffect;

namespace mixer {

// EffectSwitchMode.
enum : int32_t {
    kSwitchQueryContent = -3, kSwitchQuery = -2, kSwitchToggle = -1, kSwitchOff = 0, kSwitchOn = 1,
    kSwitchOffUnlessContent = 2, kSwitchOnIfContent = 3, kSwitchToContent = 4,
};

// The state a mode leaves over the current state and content (modes -2, -3 and others: the state).
int32_t ApplySwitchMode(int32_t mode, int32_t state, int32_t content);
// 4 -> 236, 32 -> 202, 35 -> 201, 36 -> 235, 37 -> 234, 76 -> 237, 83 -> 241, 84 -> 242; else 0.
int32_t EffectNumberToTypeId(int32_t number);
// The state after the call (the content flag for mode -3), -1 for a number naming no switch.
int32_t TrackEffectSwitch(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t mode);
// master: 0 the current section, n > 0 entry n of its list; -1 without the section.
int32_t MasterEffectSwitch(ProjektInfo* pi, int32_t number, int32_t mode, int32_t master);
// flags 0x1: switched on first; 0x2: off again afterwards when left without content. The
// equalizer, dynamics, echo, distortion, plug-in and chain-effect dialogs of other subsystems
// are not here yet: those numbers only switch. 73/74 open the aux routing; 0 from those
// returning at once, else 1.
int32_t OpenTrackEffectEditor(ProjektInfo* pi, SampleInfo* track, int32_t number, uint32_t flags);
int32_t OpenMasterEffectEditor(ProjektInfo* pi, int32_t number, int32_t master, uint32_t flags);
// The master placeholder effects' editor: -2 unless pi is an open virtual project, else the
// current master section's editor, the effect switched on first, and 2.
int32_t OpenMasterEffectEditorIfVip(int32_t number, ProjektInfo* pi);

// The first effect of the type in the track's first chain (the chain made and the effect
// inserted in order when create is set and the factory can make it); none. chains receives
// the track's chain array.
CAudioEffect* FindTrackEffect(SampleInfo* track, int32_t type, bool create, void*** chains = nullptr);
CAudioEffect* FindChainEffect(CAudioEffect* chain, int32_t type);
// The current master section's chain; none.
CAudioEffect* MasterChain(ProjektInfo* pi, int32_t master);

// EffectHostKind: 1 destructive, 2 object editor, 3 mixer track, 4 mixer master, 5 mixer surround,
// 6 batch setup. The dialog's caption gets " - " and the host ("Mixer Track" with index + 1);
// kind 6 replaces it. Nothing for other kinds, no window or no host text.
void SetEffectDialogTitle(HWND dialog, int32_t kind, int32_t index);

// After the track equalizer was edited whole (its dialog): the render gets the new set, and all
// four bands of the track and its linked partner reach their knobs and the controls linked to them.
void MixerEqEdited(ProjektInfo* pi, SampleInfo* track);

// The companion dynamics of the multiband effect `effect` (svc::mixer's SwitchCompanionDynamics):
// the master stage of the mixer project pi, else the advanced dynamics of `object`'s chain.
// edit: switched on and its editor opened.
int32_t SwitchCompanionDynamics(ProjektInfo* pi, PlayListEntry* object, int32_t state, CAudioEffect* effect,
                                bool edit);

// The echo dialog over a track's echo (effect 39), set by the wiring; none: 39 only switches.
extern void (*TrackEchoDialog)(ProjektInfo* pi, SampleInfo* track);

}  // namespace mixer
