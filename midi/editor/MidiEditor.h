#pragma once
// The MIDI editor's entry points and its one context: opening the editor on a MIDI project or on
// a MIDI object of a virtual project, retargeting and closing it, committing or discarding the
// edits, the undo snapshots of the source's event array and the editor's option word.
// thread: ui.
#include <cstdint>

#include "midi/MidiEditorContext.h"
#include "platform/ui/Types.h"

namespace midied {

// Where the program keeps the option word and the radix ("MidiEditorFlags", "MidiEditorRadix"
// of section "Midi"); null: the editor's own.
void SetMidiEditorOptionStore(int32_t* flags, int32_t* radix);
// Where the program keeps the frame's screen rectangle ("MidiDialogLeft", "MidiDialogTop",
// "MidiDialogRight", "MidiDialogBottom"); null: the editor's own.
void SetMidiEditorPlacementStore(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
RECT SavedMidiEditorRect();
void SaveMidiEditorRect(const RECT& r);
uint32_t MidiEditorFlags();
void SetMidiEditorFlag(uint32_t bit, bool on);
inline bool MidiEditorFlag(uint32_t bit) { return (MidiEditorFlags() & bit) != 0; }
// The display unit of absolute times where the project does not show bars and beats (1-19).
int32_t GetMidiEditorRadix();
// Clamped to 1-19; a change is stored and shown by an open editor. True when it changed.
bool SetMidiEditorRadix(int32_t unit);
// ms from the timeline's zero in the editor's unit; bars and beats where the project shows them.
void FormatEditorTime(const MidiEditorContext* c, double ms, char* text, int32_t size);

// The editor's live record settings: kept for the program's run, not stored.
struct MidiEditorRecordSettings {
    bool rs_Cycle = false, rs_Overdub = false, rs_Metronome = false, rs_StepRecording = false;
    bool rs_QuantizeNotes = false, rs_RestrictedRange = false, rs_UseTargetChannel = false, rs_PlayVip = false;
    int32_t rs_TargetChannel = -1;   // 0-15, −1 none
    int32_t rs_InputDevice = -1;     // the editor's MIDI input, −1 none
    int32_t rs_MetronomeDevice = -1;
    int32_t rs_Latency = 0;          // ms, 0-200
};
MidiEditorRecordSettings& EditorRecordSettings();

// The edited object's own mute switches for its controllers and SysEx, which playback honours.
void SetObjectMuteControllers(MidiEditorContext* c, bool on);
void SetObjectMuteSysEx(MidiEditorContext* c, bool on);
bool IsObjectMuteControllers(const MidiEditorContext* c);
bool IsObjectMuteSysEx(const MidiEditorContext* c);

// Nothing while an editor is open; object null for a MIDI project.
void OpenMidiEditor(ProjektInfo* project, PlayListEntry* object, int32_t track);
void CloseMidiEditorOfProject(ProjektInfo* project);
void RetargetMidiEditor(ProjektInfo* project, PlayListEntry* object, int32_t track);
// position in samples of the project.
void SyncMidiEditorToPlayPosition(ProjektInfo* project, int32_t position, int32_t flag);
PlayListEntry* GetMidiEditorObject();
bool IsMidiEditorOpen();
MidiEditorContext* EditorContext();
// The editor's top-level window, null when none.
void* MidiEditorWindow();

void LoadMidiEditorContext(MidiEditorContext* c, ProjektInfo* project, PlayListEntry* object, int32_t track);
void ReleaseMidiEditorContext(MidiEditorContext* c, bool keep);
void CommitMidiEdits(MidiEditorContext* c);
void DiscardMidiEdits(MidiEditorContext* c);
void MarkMidiEditorChanged(MidiEditorContext* c);
void ClearEventEditMarks(MidiEditorContext* c);
void GrowSourceToLastEvent(MidiEditorContext* c);
int32_t EditorMsToSamples(const MidiEditorContext* c, double ms);
double EditorSamplesToMs(const MidiEditorContext* c, int32_t samples);
void PlayEditorEvent(const MidiEditorContext* c, uint32_t message);
// Full: all sound and all notes off on every channel, sustain and modulation to 0, pitch bend
// centred and a system reset; else all notes off on every channel.
void SilenceEditorOutput(const MidiEditorContext* c, bool full);
void SetPlayCursorFromEditor(MidiEditorContext* c, int32_t ms, bool restart);

// Editor playback through the project's playback over a range from the editor: from ms and to
// ms relative to the object start; from < 0 the object start; to −1 the object end, −2 the
// object end or for a MIDI project its last event (at least a bar). The marked range is put
// back at the stop. Solo: only the edited track sounds, with the tracks playing the same source
// beside the object; every track's mute and solo come back at the stop.
void StartEditorPlayback(MidiEditorContext* c, int32_t fromMs, int32_t toMs, bool solo = false);
void StopEditorPlayback(MidiEditorContext* c);
bool EditorPlaybackActive();
// While the editor plays with "Hide unselected channels/tracks": the edited object plays only
// the editor's channel and track (the same source elsewhere is silent); with solo the tracks
// as above; restored at the stop (also of a playback that ended).
void ApplyEditorPlayFilter(MidiEditorContext* c);
void RestoreEditorPlayFilter(MidiEditorContext* c);
bool ProgramPlaybackRunning();
// While the project is written: lift puts the tracks' own mute and solo, the object's channels
// and track and the marked range in place of the editor's; false puts the editor's back.
void HoldEditorPlayState(ProjektInfo* pi, bool lift);

// Undo: a snapshot after every committed change.
void InitEditorUndo(MidiEditorContext* c);
void PushEditorSnapshot(MidiEditorContext* c);
bool EditorUndo(MidiEditorContext* c);
bool EditorRedo(MidiEditorContext* c);
bool CanEditorUndo(const MidiEditorContext* c);
bool CanEditorRedo(const MidiEditorContext* c);
void ClearEditorUndo(MidiEditorContext* c);

// "Export MIDI...": the edited source written as a Standard MIDI File under a chosen name
// (".MID", in the MIDI files' folder); the source keeps its own name. 1 when written.
int32_t ExportEditedMidi(MidiEditorContext* c);

// "Import MIDI...": a chosen Standard MIDI File becomes the edited object's source (from its
// start; the object grows to a longer file) and the editor shows it. 1 when imported.
int32_t ImportMidiIntoObject(MidiEditorContext* c);

// Called by the dialog when it is gone.
void ForgetMidiEditorDialog();

}  // namespace midied
