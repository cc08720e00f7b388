#pragma once
// The plug-in slots of track headers: their names and states, the slot commands, the insert
// menu and the choices made in it.
// thread: ui.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// Slot commands.
enum : int32_t { kSlotQueryBypass = 1, kSlotToggleBypass = 2, kSlotOpenEditor = 4, kSlotRemove = 8, kSlotInsert = 16 };

// Slot i of a track (its pre-pass plug-ins, then its post-pass ones): 1 with its name and state
// (kHeOn while it runs), 0 when there is none.
int32_t GetTrackFxSlot(ProjektInfo* pi, SampleInfo* si, int32_t slot, char* name, int32_t size, uint32_t* state);
int32_t TrackFxSlotCommand(ProjektInfo* pi, int32_t track, int32_t slot, int32_t command);
void ToggleTrackFxSlot(ProjektInfo* pi, int32_t track, int32_t slot);
// The insert menu of a track's slot at client x, y of the project's view.
void ShowEffectInsertMenu(ProjektInfo* pi, int32_t track, int32_t slot, int32_t x, int32_t y);
// The first master section's slots (its pre chain's plug-ins, pre-pass VST effects, post chain's,
// post-pass VST effects): 1 with the name and state 1 while it runs, 0 when there is none.
int32_t GetMasterFxSlot(ProjektInfo* pi, int32_t slot, char* name, int32_t size, uint32_t* state);
int32_t MasterFxSlotCommand(ProjektInfo* pi, int32_t slot, int32_t command);
// The insert menu at the cursor of a track's slot (kind 17, the track made current) or of the
// first master section's slot (kind 28).
void ShowFxSlotMenu(ProjektInfo* pi, int32_t kind, int32_t track, int32_t slot);
// Item n (command - 34600) of an effect slot popup of the kind given (17 a track's, 28 the
// master's): 1 empties the slot, from 2 on the plug-ins of the insert menu.
void RunFxSlotPopupItem(ProjektInfo* pi, int32_t kind, int32_t slot, int32_t n);
// 1 when no open virtual project holds a plug-in of the DirectX slot (tracks, objects, master
// sections, surround masters), else the user's answer: 1 "Change Format!", 0 "Keep Format!".
int32_t ConfirmFormatChangeWithPlugins();
// The housekeeping timer's plug-in work.
void RefreshPluginEditorTexts(uint32_t now);

// Instruments. The ids of the "New VSTi" items follow the insert menu's effects by this much.
int32_t InstrumentIdOffset();
// The instruments installed: the VST ones, then the LV2 ones; their names in that order.
int32_t InstalledInstrumentTotal();
bool InstalledInstrumentName(int32_t n, char* name, int32_t size);
// Installed instrument index (of InstalledInstrumentTotal) becomes the one the track plays (its old one released): made, put
// into the project's table and routed to the track; more than two outputs ask whether "VSTi
// Out" tracks after it take the further pairs or the track itself. Its editor opens unless flag
// 0x20000. The instrument's number, 0 when it could not be made.
int32_t AssignVstInstrument(ProjektInfo* pi, int32_t track, int32_t index, uint32_t flags);
// The track plays the project's instrument n (of the output menu's list): its number, 0 none.
int32_t ChooseProjectInstrument(ProjektInfo* pi, int32_t track, int32_t n);
// The project's instrument n for the menus: its number (negative: a track plug-in), name and
// outputs; 0 past the last.
int32_t GetProjectInstrumentItem(ProjektInfo* pi, int32_t n, int32_t* index, char* name, int32_t size, int32_t* outputs);
void OpenTrackInstrumentEditor(ProjektInfo* pi, SampleInfo* si);
// The "VSTi Outputs" items: item n counts the output pairs of the project's instruments in
// order; its route key (0 none, a track plug-in's), whether the track takes it, and the choice
// (an existing route cut, else one added at gain 1.0).
int32_t InstrumentOutputKey(ProjektInfo* pi, int32_t n);
bool TrackTakesInstrumentOutput(SampleInfo* si, int32_t key);
void ToggleTrackInstrumentOutput(ProjektInfo* pi, SampleInfo* si, int32_t key);
// The same for the item n of the project's current track (the menu's providers).
int32_t InstrumentOutputState(ProjektInfo* pi, int32_t n);
void ToggleInstrumentOutput(ProjektInfo* pi, int32_t n);

// The installed plug-ins of the DirectX slot by number; null past the last.
const char* DirectXPluginName(int32_t n);
// Slot i of an object's graph: 1 with its name and state (kHeOn while it runs), 0 when empty
// ("No Effect").
int32_t GetObjectFxSlot(const PlayListEntry* ple, int32_t slot, char* name, int32_t size, uint32_t* state);
// A slot command on an object's graph; kSlotInsert puts DirectX plug-in number `plugin` into the
// slot (replacing what it held; past the last: appended) and opens its window; kSlotOpenEditor
// on slot -1 opens the graph's chain editor. Switching on clears the graph bypass.
int32_t ObjectFxSlotCommand(ProjektInfo* pi, PlayListEntry* ple, int32_t slot, int32_t command, int32_t plugin);
