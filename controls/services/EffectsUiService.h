#pragma once
// Service: Effects UI. Calls from the windows into the effects and the plug-in host: track effect
// slots, plug-in windows and caches.
// Provider: effects; the offline effect commands: the effect dispatcher
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct DynamicsRecord;

struct EffectsUiService {
    // 1 while the time-stretch patcher window is visible. none: 0.
    int32_t (*IsResamPatcherVisible)() = nullptr;
    // Housekeeping tick: the texts of the plug-in editors. none: nothing.
    void (*RefreshPluginEditorTexts)(uint32_t now) = nullptr;
    // Housekeeping tick: the master section's spectral stage takes the playing project's
    // settings when they changed and the engine a buffer asked for. none: nothing (the stage
    // passes its buffers).
    void (*StepMasterSpectralStage)() = nullptr;
    // Shutdown: the plug-in cache. none: nothing.
    void (*FreeVstPluginCache)() = nullptr;
    // Shutdown: the effect instances. none: nothing.
    void (*FreeEffectInstances)() = nullptr;
    // Plug-in slot i of a track: its name into the buffer and 1, 0 when it does not exist; state
    // bit 1 pressed. none: 0, no slots.
    int32_t (*GetTrackFxSlot)(ProjektInfo* pi, SampleInfo* si, int32_t slot, char* name, int32_t size, uint32_t* state) = nullptr;
    // Appends an object's effect, pan, dynamics, equalizer, plug-in and aux tags to its property
    // line. none: nothing.
    void (*AppendEffectTags)(const PlayListEntry* ple, char* line, int32_t size) = nullptr;
    // The installed instrument plug-ins. none: 0.
    int32_t (*InstalledInstrumentCount)() = nullptr;
    // The name of installed instrument n. none: "".
    const char*(*InstalledInstrumentName)(int32_t n) = nullptr;
    // The offset of the instrument plug-in ids (effect plug-ins plus plug-in effects).
    // none: 0.
    int32_t (*PluginIdOffset)() = nullptr;
    // The project's instrument n: its index (negative for the other kind), name and number of
    // outputs; 0 past the last. none: 0, no instruments.
    int32_t (*GetInstrument)(ProjektInfo* pi, int32_t n, int32_t* index, char* name, int32_t size, int32_t* outputs) = nullptr;
    // The instrument a track plays. none: 0.
    int32_t (*TrackInstrument)(SampleInfo* si) = nullptr;
    // "VSTi Outputs" item n (the output pairs of the project's instruments in order) for the
    // project's current track: -1 no such pair, 1 the track takes it, 0 not. none: -1.
    int32_t (*InstrumentOutputState)(ProjektInfo* pi, int32_t n) = nullptr;
    // The item chosen: the current track's route to the pair cut when it has one, else added at
    // gain 1.0. none: nothing.
    void (*ToggleInstrumentOutput)(ProjektInfo* pi, int32_t n) = nullptr;
    // Scrubbing starts: all effects bypassed. none: nothing.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*BypassAllEffects)(ProjektInfo* pi) = nullptr;
    // Scrubbing ends: the effects back. none: nothing.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*RestoreAllEffects)(ProjektInfo* pi) = nullptr;
    // The offline effect or processing command of an EffectNumber (rtEffect: the real-time
    // effect for 200; object: the object of a virtual project, null the first selected).
    // none: 0, nothing runs.
    int32_t (*RunEffectCommand)(ProjektInfo* pi, int32_t number, int32_t quick, int32_t rtEffect,
                                PlayListEntry* object) = nullptr;
    // The EffectNumber has a handler in this version (its menu items are enabled). none: 0.
    int32_t (*IsEffectAvailable)(int32_t number) = nullptr;
    // The plug-in window of a track. none: nothing; the header button is disabled.
    void (*OpenTrackPluginDialog)(ProjektInfo* pi, int32_t track) = nullptr;
    // The effect insert menu of a track's plug-in slot (-1: after the last) at client x, y of the
    // view. none: nothing; the slot's menu part is disabled.
    void (*ShowEffectInsertMenu)(ProjektInfo* pi, int32_t track, int32_t slot, int32_t x, int32_t y) = nullptr;
    // Switches a track's plug-in slot on or off. none: nothing; the slot is disabled.
    void (*ToggleTrackFxSlot)(ProjektInfo* pi, int32_t track, int32_t slot) = nullptr;
    // Item n (command - 34600) of an effect slot popup of the kind given (17 a track's, 28 the
    // master's): 1 removes the slot's effect, from 2 on the plug-ins of the insert menu. none:
    // nothing; the items are disabled.
    void (*RunFxSlotPopupItem)(ProjektInfo* pi, int32_t kind, int32_t slot, int32_t n) = nullptr;
    // The parametric equalizer dialog on an object's EQ block (object mode). none: 0, nothing
    // opens.
    int32_t (*EditObjectEq)(ProjektInfo* pi, PlayListEntry* ple) = nullptr;
    // The parametric equalizer dialog on a mixer track's EQ block (mixer track mode): each change
    // goes into the block, then edited(pi, track) hands it to the render; its Bypass runs
    // switchEq(pi, track, mode) (0 off, 1 on, -2 the state). none: 0, nothing opens.
    int32_t (*EditTrackEq)(ProjektInfo* pi, SampleInfo* track, void (*edited)(ProjektInfo*, SampleInfo*),
                           int32_t (*switchEq)(ProjektInfo*, SampleInfo*, int32_t)) = nullptr;
    // The dynamics dialog on an object's dynamics block. none: 0, nothing opens.
    int32_t (*EditObjectDynamics)(ProjektInfo* pi, PlayListEntry* ple) = nullptr;
    // The dynamics dialog on a mixer track's dynamics record: each change heard from the next
    // buffer, Cancel puts back what it had; its Bypass runs switchDyn(pi, track, mode) (0 off,
    // 1 on, -2 the state). none: 0, nothing opens.
    int32_t (*EditTrackDynamics)(ProjektInfo* pi, SampleInfo* track,
                                 int32_t (*switchDyn)(ProjektInfo*, SampleInfo*, int32_t)) = nullptr;
    // The distortion dialog on a mixer track's dynamics record (its curve), as EditTrackDynamics.
    // none: 0, nothing opens.
    int32_t (*EditTrackDistortion)(ProjektInfo* pi, SampleInfo* track,
                                   int32_t (*switchDist)(ProjektInfo*, SampleInfo*, int32_t)) = nullptr;
    // The distortion dialog on the curve of a master section's record. none: 0, nothing opens.
    int32_t (*EditMasterDistortion)(ProjektInfo* pi, DynamicsRecord* record) = nullptr;
    // The distortion dialog on an object's dynamics block (its curve), heard from the next
    // buffer; Cancel puts back what it had. none: 0, nothing opens.
    int32_t (*EditObjectDistortion)(ProjektInfo* pi, PlayListEntry* ple) = nullptr;
    // The dynamics dialog on a dynamics record of the mixer's master (context 4) or of a
    // surround channel (context 5, index the channel). none: 0, nothing opens.
    int32_t (*EditSectionDynamics)(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index) = nullptr;
    // The automation/controller assignment dialog of a track. none: 0, nothing opens.
    int32_t (*RunControllerDialog)(ProjektInfo* pi, int32_t track) = nullptr;
    // The editor window of the instrument a track plays. none: nothing opens.
    void (*OpenInstrumentEditor)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // The plug-in host's setup dialog over parent (modal): IDOK when its values were stored.
    // none: 0; the button that opens it is disabled.
    int32_t (*RunPluginSetupDialog)(HWND parent) = nullptr;
    // The master section's "Dehisser/ FFT-Filter Mixmaster" (value 0) or, in a 5.1 project,
    // its LFE channel's FFT filter (value 5), heard while playing: 1 after OK. none: 0,
    // nothing opens.
    int32_t (*RunSpectralSettingsDialog)(ProjektInfo* pi, int32_t value) = nullptr;
    // Installed plug-in n of the DirectX slot: its name, null past the last. none: null, none
    // installed.
    const char* (*DirectXPluginName)(int32_t n) = nullptr;
    // Slot i of an object's plug-in graph: its name into the buffer and 1, 0 when empty; state
    // 1 while it runs. none: 0, every slot empty.
    int32_t (*GetObjectFxSlot)(const PlayListEntry* ple, int32_t slot, char* name, int32_t size, uint32_t* state) = nullptr;
    // A command on slot i of an object's graph: 2 switches it on or off, 4 opens its window (slot
    // -1: the graph's chain editor), 8 empties it, 16 puts DirectX plug-in n into it; non-zero
    // when done. none: 0, nothing done; the controls are disabled.
    int32_t (*ObjectFxSlotCommand)(ProjektInfo* pi, PlayListEntry* ple, int32_t slot, int32_t command, int32_t n) = nullptr;
    // A command on a track's plug-in slot: 1 asks its bypass, 2 toggles it, 4 switches it on and
    // opens its editor, 8 empties it; 0 when the slot does not exist. none: 0, no slots.
    int32_t (*TrackFxSlotCommand)(ProjektInfo* pi, int32_t track, int32_t slot, int32_t command) = nullptr;
    // Plug-in slot i of the first master section: its name into the buffer and 1, 0 when it does
    // not exist; state 1 while it runs. none: 0, no slots.
    int32_t (*GetMasterFxSlot)(ProjektInfo* pi, int32_t slot, char* name, int32_t size, uint32_t* state) = nullptr;
    // The commands of TrackFxSlotCommand on a slot of the first master section. none: 0.
    int32_t (*MasterFxSlotCommand)(ProjektInfo* pi, int32_t slot, int32_t command) = nullptr;
    // The insert menu at the cursor for a track's slot (kind 17) or the first master section's
    // (kind 28). none: nothing opens.
    void (*ShowFxSlotMenu)(ProjektInfo* pi, int32_t kind, int32_t track, int32_t slot) = nullptr;
    // Before the engine's sample format changes: 1 to go on (no open virtual project holds a
    // plug-in of the DirectX slot, or the user chose "Change Format!"), 0 to keep it. none: 1.
    int32_t (*ConfirmFormatChange)() = nullptr;
};
KOR_SERVICE(EffectsUiService, effectsui)

namespace svc::effectsui {
int32_t IsResamPatcherVisible();
void RefreshPluginEditorTexts(uint32_t now);
void StepMasterSpectralStage();
void FreeVstPluginCache();
void FreeEffectInstances();
int32_t GetTrackFxSlot(ProjektInfo* pi, SampleInfo* si, int32_t slot, char* name, int32_t size, uint32_t* state);
void AppendEffectTags(const PlayListEntry* ple, char* line, int32_t size);
int32_t InstalledInstrumentCount();
const char*InstalledInstrumentName(int32_t n);
int32_t PluginIdOffset();
int32_t GetInstrument(ProjektInfo* pi, int32_t n, int32_t* index, char* name, int32_t size, int32_t* outputs);
int32_t TrackInstrument(SampleInfo* si);
int32_t InstrumentOutputState(ProjektInfo* pi, int32_t n);
void ToggleInstrumentOutput(ProjektInfo* pi, int32_t n);
void BypassAllEffects(ProjektInfo* pi);
void RestoreAllEffects(ProjektInfo* pi);
int32_t RunEffectCommand(ProjektInfo* pi, int32_t number, int32_t quick, int32_t rtEffect, PlayListEntry* object);
int32_t IsEffectAvailable(int32_t number);
void OpenTrackPluginDialog(ProjektInfo* pi, int32_t track);
void ShowEffectInsertMenu(ProjektInfo* pi, int32_t track, int32_t slot, int32_t x, int32_t y);
void ToggleTrackFxSlot(ProjektInfo* pi, int32_t track, int32_t slot);
void RunFxSlotPopupItem(ProjektInfo* pi, int32_t kind, int32_t slot, int32_t n);
int32_t EditObjectEq(ProjektInfo* pi, PlayListEntry* ple);
int32_t EditTrackEq(ProjektInfo* pi, SampleInfo* track, void (*edited)(ProjektInfo*, SampleInfo*),
                    int32_t (*switchEq)(ProjektInfo*, SampleInfo*, int32_t));
int32_t EditObjectDynamics(ProjektInfo* pi, PlayListEntry* ple);
int32_t EditTrackDynamics(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDyn)(ProjektInfo*, SampleInfo*, int32_t));
int32_t EditTrackDistortion(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDist)(ProjektInfo*, SampleInfo*, int32_t));
int32_t EditMasterDistortion(ProjektInfo* pi, DynamicsRecord* record);
int32_t EditObjectDistortion(ProjektInfo* pi, PlayListEntry* ple);
int32_t EditSectionDynamics(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index);
int32_t RunControllerDialog(ProjektInfo* pi, int32_t track);
void OpenInstrumentEditor(ProjektInfo* pi, SampleInfo* si);
int32_t RunPluginSetupDialog(HWND parent);
int32_t RunSpectralSettingsDialog(ProjektInfo* pi, int32_t value);
const char* DirectXPluginName(int32_t n);
int32_t GetObjectFxSlot(const PlayListEntry* ple, int32_t slot, char* name, int32_t size, uint32_t* state);
int32_t ObjectFxSlotCommand(ProjektInfo* pi, PlayListEntry* ple, int32_t slot, int32_t command, int32_t n);
int32_t TrackFxSlotCommand(ProjektInfo* pi, int32_t track, int32_t slot, int32_t command);
int32_t GetMasterFxSlot(ProjektInfo* pi, int32_t slot, char* name, int32_t size, uint32_t* state);
int32_t MasterFxSlotCommand(ProjektInfo* pi, int32_t slot, int32_t command);
void ShowFxSlotMenu(ProjektInfo* pi, int32_t kind, int32_t track, int32_t slot);
int32_t ConfirmFormatChange();
}  // namespace svc::effectsui
