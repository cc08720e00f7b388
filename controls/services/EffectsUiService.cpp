/*
 * Forwards effect and plug-in calls through the function pointers in g_table, so the windows need
 * no direct link to the code that does the work. Each wrapper tests its own entry, passes the
 * arguments on unchanged when it is set, and otherwise gives a fixed fallback or does nothing.
 * Entries start out null, so a call made before a provider fills them is not an error. Most
 * fallbacks read as an ordinary answer, such as no slots or a dialog that did not open. The
 * wrappers keep no state, take no lock and check none of the arguments.
 */
#include "controls/services/EffectsUiService.h"

KOR_SERVICE_STORAGE(EffectsUiService, effectsui)

namespace svc::effectsui {

int32_t IsResamPatcherVisible() {
    if (g_table.IsResamPatcherVisible) return g_table.IsResamPatcherVisible();
    return 0;
}

void RefreshPluginEditorTexts(uint32_t now) {
    if (g_table.RefreshPluginEditorTexts) g_table.RefreshPluginEditorTexts(now);
}

// This and FreeEffectInstances go through separate entries, and no order between the two is
// enforced here.
void FreeVstPluginCache() {
    if (g_table.FreeVstPluginCache) g_table.FreeVstPluginCache();
}

void FreeEffectInstances() {
    if (g_table.FreeEffectInstances) g_table.FreeEffectInstances();
}

// Without a provider neither name nor state is written, so test the result before reading them. A
// walk over slots 0, 1, 2 that ends at the first 0 then ends at slot 0.
int32_t GetTrackFxSlot(ProjektInfo* pi, SampleInfo* si, int32_t slot, char* name, int32_t size, uint32_t* state) {
    if (g_table.GetTrackFxSlot) return g_table.GetTrackFxSlot(pi, si, slot, name, size, state);
    return 0;
}

// The fallback leaves line as it was and does not terminate it, so it must already hold a valid
// string.
void AppendEffectTags(const PlayListEntry* ple, char* line, int32_t size) {
    if (g_table.AppendEffectTags) g_table.AppendEffectTags(ple, line, size);
}

int32_t InstalledInstrumentCount() {
    if (g_table.InstalledInstrumentCount) return g_table.InstalledInstrumentCount();
    return 0;
}

const char*InstalledInstrumentName(int32_t n) {
    if (g_table.InstalledInstrumentName) return g_table.InstalledInstrumentName(n);
    // An empty literal instead of null lets the caller print or compare the result untested; it
    // must not be written to or freed.
    return "";
}

int32_t PluginIdOffset() {
    if (g_table.PluginIdOffset) return g_table.PluginIdOffset();
    return 0;
}

int32_t InstrumentOutputState(ProjektInfo* pi, int32_t n) {
    if (g_table.InstrumentOutputState) return g_table.InstrumentOutputState(pi, n);
    // -1 and not 0, because 0 is a real answer: the pair exists but the track does not take it. A
    // menu that adds items from n = 0 until -1 stays empty this way; with 0 it would not end.
    return -1;
}

void ToggleInstrumentOutput(ProjektInfo* pi, int32_t n) {
    if (g_table.ToggleInstrumentOutput) g_table.ToggleInstrumentOutput(pi, n);
}

// On the fallback index, name and outputs keep their old contents; only a non-zero result makes
// them readable.
int32_t GetInstrument(ProjektInfo* pi, int32_t n, int32_t* index, char* name, int32_t size, int32_t* outputs) {
    if (g_table.GetInstrument) return g_table.GetInstrument(pi, n, index, name, size, outputs);
    return 0;
}

int32_t TrackInstrument(SampleInfo* si) {
    if (g_table.TrackInstrument) return g_table.TrackInstrument(si);
    return 0;
}

// Needs RestoreAllEffects set as well: with only this entry filled, the effects would be bypassed
// and the later restore would do nothing.
void BypassAllEffects(ProjektInfo* pi) {
    if (g_table.BypassAllEffects) g_table.BypassAllEffects(pi);
}

void RestoreAllEffects(ProjektInfo* pi) {
    if (g_table.RestoreAllEffects) g_table.RestoreAllEffects(pi);
}

int32_t RunEffectCommand(ProjektInfo* pi, int32_t number, int32_t quick, int32_t rtEffect, PlayListEntry* object) {
    if (g_table.RunEffectCommand) return g_table.RunEffectCommand(pi, number, quick, rtEffect, object);
    return 0;
}

// A separate entry from RunEffectCommand, so a provider has to set both for the menu state and the
// command to agree.
int32_t IsEffectAvailable(int32_t number) {
    if (g_table.IsEffectAvailable) return g_table.IsEffectAvailable(number);
    return 0;
}

void OpenTrackPluginDialog(ProjektInfo* pi, int32_t track) {
    if (g_table.OpenTrackPluginDialog) g_table.OpenTrackPluginDialog(pi, track);
}

void ShowEffectInsertMenu(ProjektInfo* pi, int32_t track, int32_t slot, int32_t x, int32_t y) {
    if (g_table.ShowEffectInsertMenu) g_table.ShowEffectInsertMenu(pi, track, slot, x, y);
}

void ToggleTrackFxSlot(ProjektInfo* pi, int32_t track, int32_t slot) {
    if (g_table.ToggleTrackFxSlot) g_table.ToggleTrackFxSlot(pi, track, slot);
}
// n arrives already reduced by the caller; nothing is subtracted here. Command 34601 is n = 1
// (remove), 34602 is n = 2, the first plug-in.
void RunFxSlotPopupItem(ProjektInfo* pi, int32_t kind, int32_t slot, int32_t n) {
    if (g_table.RunFxSlotPopupItem) g_table.RunFxSlotPopupItem(pi, kind, slot, n);
}

int32_t EditObjectEq(ProjektInfo* pi, PlayListEntry* ple) {
    return g_table.EditObjectEq ? g_table.EditObjectEq(pi, ple) : 0;
}

// The two callbacks are only handed on. Without a provider neither runs, so the caller can't leave
// work to them that must happen in any case.
int32_t EditTrackEq(ProjektInfo* pi, SampleInfo* track, void (*edited)(ProjektInfo*, SampleInfo*),
                    int32_t (*switchEq)(ProjektInfo*, SampleInfo*, int32_t)) {
    return g_table.EditTrackEq ? g_table.EditTrackEq(pi, track, edited, switchEq) : 0;
}

int32_t EditObjectDynamics(ProjektInfo* pi, PlayListEntry* ple) {
    return g_table.EditObjectDynamics ? g_table.EditObjectDynamics(pi, ple) : 0;
}
int32_t EditTrackDynamics(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDyn)(ProjektInfo*, SampleInfo*, int32_t)) {
    return g_table.EditTrackDynamics ? g_table.EditTrackDynamics(pi, track, switchDyn) : 0;
}
int32_t EditTrackDistortion(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDist)(ProjektInfo*, SampleInfo*, int32_t)) {
    return g_table.EditTrackDistortion ? g_table.EditTrackDistortion(pi, track, switchDist) : 0;
}
int32_t EditMasterDistortion(ProjektInfo* pi, DynamicsRecord* record) {
    return g_table.EditMasterDistortion ? g_table.EditMasterDistortion(pi, record) : 0;
}
int32_t EditObjectDistortion(ProjektInfo* pi, PlayListEntry* ple) {
    return g_table.EditObjectDistortion ? g_table.EditObjectDistortion(pi, ple) : 0;
}
int32_t EditSectionDynamics(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index) {
    return g_table.EditSectionDynamics ? g_table.EditSectionDynamics(pi, record, context, index) : 0;
}

int32_t RunControllerDialog(ProjektInfo* pi, int32_t track) {
    if (g_table.RunControllerDialog) return g_table.RunControllerDialog(pi, track);
    return 0;
}

void OpenInstrumentEditor(ProjektInfo* pi, SampleInfo* si) {
    if (g_table.OpenInstrumentEditor) g_table.OpenInstrumentEditor(pi, si);
}

// The fallback 0 differs from IDOK, so a dialog that did not open reads as one that was not
// confirmed.
int32_t RunPluginSetupDialog(HWND parent) {
    return g_table.RunPluginSetupDialog ? g_table.RunPluginSetupDialog(parent) : 0;
}

void StepMasterSpectralStage() {
    if (g_table.StepMasterSpectralStage) g_table.StepMasterSpectralStage();
}
int32_t RunSpectralSettingsDialog(ProjektInfo* pi, int32_t value) {
    return g_table.RunSpectralSettingsDialog ? g_table.RunSpectralSettingsDialog(pi, value) : 0;
}

// Null ends a walk over the names, at n = 0 when there is no provider. Unlike
// InstalledInstrumentName the result must be tested before use.
const char* DirectXPluginName(int32_t n) { return g_table.DirectXPluginName ? g_table.DirectXPluginName(n) : nullptr; }

// As with GetTrackFxSlot, name and state stay unwritten on the fallback.
int32_t GetObjectFxSlot(const PlayListEntry* ple, int32_t slot, char* name, int32_t size, uint32_t* state) {
    if (g_table.GetObjectFxSlot) return g_table.GetObjectFxSlot(ple, slot, name, size, state);
    return 0;
}

int32_t ObjectFxSlotCommand(ProjektInfo* pi, PlayListEntry* ple, int32_t slot, int32_t command, int32_t n) {
    return g_table.ObjectFxSlotCommand ? g_table.ObjectFxSlotCommand(pi, ple, slot, command, n) : 0;
}

// Takes the track's number, where GetTrackFxSlot takes its SampleInfo pointer.
int32_t TrackFxSlotCommand(ProjektInfo* pi, int32_t track, int32_t slot, int32_t command) {
    return g_table.TrackFxSlotCommand ? g_table.TrackFxSlotCommand(pi, track, slot, command) : 0;
}

int32_t GetMasterFxSlot(ProjektInfo* pi, int32_t slot, char* name, int32_t size, uint32_t* state) {
    return g_table.GetMasterFxSlot ? g_table.GetMasterFxSlot(pi, slot, name, size, state) : 0;
}

int32_t MasterFxSlotCommand(ProjektInfo* pi, int32_t slot, int32_t command) {
    return g_table.MasterFxSlotCommand ? g_table.MasterFxSlotCommand(pi, slot, command) : 0;
}

void ShowFxSlotMenu(ProjektInfo* pi, int32_t kind, int32_t track, int32_t slot) {
    if (g_table.ShowFxSlotMenu) g_table.ShowFxSlotMenu(pi, kind, track, slot);
}

// Falls back to 1, not 0: a 0 would keep the old format and block each change while no provider is
// set.
int32_t ConfirmFormatChange() { return g_table.ConfirmFormatChange ? g_table.ConfirmFormatChange() : 1; }

}  // namespace svc::effectsui
