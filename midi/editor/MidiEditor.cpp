/*
 * Runs the program's one MIDI editing session around a single global context. Loading ties that
 * context to the event array inside a source project, so edits and undo steps act on the source
 * itself and commit or discard only settles the history. Opening or retargeting loads the context,
 * opens the output device and takes the opening snapshot; releasing stops playback, puts borrowed
 * state back and closes the device first. Editor playback runs on the program's own transport, so
 * the marked range, the object's channel and track selection and the tracks' mute and solo bits
 * are saved, replaced and later restored.
 */
#include "midi/editor/MidiEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "controls/FileDialogs.h"
#include "controls/services/MidiUiService.h"
#include "core/Memory.h"
#include "core/Paths.h"
#include "core/services/SettingsService.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "engine/playback/Transport.h"
#include "view/HeaderClicks.h"
#include "view/MarkedRange.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/EngineService.h"
#include "core/services/MidiService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "controls/units/TimeUnits.h"
#include "edit/MidiObjectSettings.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "midi/editor/MidiDialog.h"
#include "midikern/MidiKern.h"

namespace midied {
namespace {

MidiEditorContext g_Context;
CMidiDialog* g_Dialog = nullptr;
bool g_Open = false;
// Set while the editor itself moves the play cursor, so that the position report coming back
// through SyncMidiEditorToPlayPosition is ignored.
bool g_MovingCursor = false;
// Stays true from StartEditorPlayback until StopEditorPlayback, even when the transport has ended
// by itself in between; the borrowed state still has to go back then.
bool g_EditorPlaying = false;
// The project's marked range as it was before editor playback put its own in place.
int32_t g_SavedLeft = 0, g_SavedRight = 0;
bool g_FilterApplied = false;
int16_t g_SavedMask = 0, g_SavedTrack = 0;
// The object whose selection words were replaced. They are written back only while it is still the
// context's object.
PlayListEntry* g_FilteredObject = nullptr;
// The last editor playback was solo; the tracks' mute and solo bits it changed (their own kept
// in the saved bits) and whose they are.
bool g_Solo = false, g_SoloApplied = false;
ProjektInfo* g_SoloProject = nullptr;
// The track flag word's mute, solo and silenced-by-solo bits, and each track's own as they were
// before the editor's solo.
constexpr uint32_t kTrMute = 0x1, kTrSolo = 0x4, kTrSoloElsewhere = 0x10, kTrMuteSolo = kTrMute | kTrSolo | kTrSoloElsewhere;
// Holds raw track pointers that can outlive their tracks, so check an entry with HasTrack before
// following it.
std::vector<std::pair<SampleInfo*, uint32_t>> g_SavedTrackBits;
// Fallback storage: the pointers below aim here until a store is set and return here when it is
// set to null, so they can be followed without a null check.
int32_t g_OwnFlags = 0, g_OwnRadix = 6;
int32_t* g_Flags = &g_OwnFlags;
int32_t* g_Radix = &g_OwnRadix;
int32_t g_OwnPlace[4] = {0, 0, 1, 1};
int32_t* g_Place[4] = {&g_OwnPlace[0], &g_OwnPlace[1], &g_OwnPlace[2], &g_OwnPlace[3]};

// A track deleted while the editor played is not written to.
bool HasTrack(ProjektInfo* pi, const SampleInfo* si) {
    // Only the address of si is compared; it is not followed, so a pointer to a deleted track may
    // be passed in.
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
        if (FromNode<SampleInfo>(n) == si) return true;
    return false;
}

// A missing project or a rate of zero or less counts as 44100, which also keeps the division in
// EdSamplesToMs from dividing by zero.
int32_t Rate(const ProjektInfo* pi) { return pi && pi->pi_Rate > 0 ? pi->pi_Rate : 44100; }
double EdSamplesToMs(const ProjektInfo* pi, int64_t samples) { return double(samples) * 1000.0 / Rate(pi); }

// Blanks the slot after freeing it, so freeing the same slot again does nothing.
void FreeSnapshot(EditorUndoSnapshot* s) {
    if (s->eus_Events) MyGlobalFree(s->eus_Events, s->eus_Bytes, kEditorUndoMemType);
    *s = EditorUndoSnapshot{};
}

// Restores snapshot i into the source: the new array first, so a failure keeps the old one.
bool Restore(MidiEditorContext* c, int32_t i) {
    if (!c->mec_Events || i < 0 || i >= c->mec_UndoCount) return false;
    const EditorUndoSnapshot& s = c->mec_Undo[i];
    MidiJobEvent* fresh = nullptr;
    // A snapshot of an empty event list has no array; fresh stays null and the source ends up
    // empty too.
    if (s.eus_Bytes > 0) {
        fresh = static_cast<MidiJobEvent*>(MyGlobalAlloc(s.eus_Bytes, kMidiEventMemType));
        if (!fresh) return false;
        std::memcpy(fresh, s.eus_Events, size_t(s.eus_Bytes));
    }
    // The context points at the source's own array pointer and size, so the old array is freed
    // here and the new one belongs to the source from then on.
    if (*c->mec_Events) MyGlobalFree(*c->mec_Events, *c->mec_EventBytes, kMidiEventMemType);
    *c->mec_Events = fresh;
    *c->mec_EventBytes = s.eus_Bytes;
    // The edit count returns together with the events, so going back to the opening state also
    // brings back the count it had.
    if (c->mec_ChangeCount) *c->mec_ChangeCount = s.eus_ChangeCount;
    c->mec_UndoCurrent = i;
    // The dialog shows the global context only, so restoring another context does not reload it.
    if (g_Dialog && c == &g_Context) g_Dialog->Reload();
    return true;
}

}  // namespace

// The caller keeps ownership of the storage, which must live as long as it is set here. Values are
// not carried over from the previous store.
void SetMidiEditorOptionStore(int32_t* flags, int32_t* radix) {
    g_Flags = flags ? flags : &g_OwnFlags;
    g_Radix = radix ? radix : &g_OwnRadix;
}
void SetMidiEditorPlacementStore(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    int32_t* p[4] = {left, top, right, bottom};
    // Each coordinate falls back by itself, so a caller may supply only some of the four.
    for (int i = 0; i < 4; ++i) g_Place[i] = p[i] ? p[i] : &g_OwnPlace[i];
}
RECT SavedMidiEditorRect() { return RECT{*g_Place[0], *g_Place[1], *g_Place[2], *g_Place[3]}; }
void SaveMidiEditorRect(const RECT& r) {
    *g_Place[0] = r.left, *g_Place[1] = r.top, *g_Place[2] = r.right, *g_Place[3] = r.bottom;
}
uint32_t MidiEditorFlags() { return uint32_t(*g_Flags); }
void SetMidiEditorFlag(uint32_t bit, bool on) {
    *g_Flags = int32_t(on ? (uint32_t(*g_Flags) | bit) : (uint32_t(*g_Flags) & ~bit));
}

// The stored value comes from outside and is clamped on each read, so callers get 1 to 19 whatever
// it holds.
int32_t GetMidiEditorRadix() { return std::clamp(*g_Radix, 1, 19); }

bool SetMidiEditorRadix(int32_t unit) {
    unit = std::clamp(unit, 1, 19);
    // Compares with the raw stored value, not the clamped one: with 25 stored, asking for 19 still
    // writes 19 and reports a change.
    if (unit == *g_Radix) return false;
    *g_Radix = unit;
    if (g_Dialog) g_Dialog->SetTimeUnit(unit);
    return true;
}

void FormatEditorTime(const MidiEditorContext* c, double ms, char* text, int32_t size) {
    const ProjektInfo* pi = c ? c->mec_Project : nullptr;
    // Time units are formatted from samples, so the milliseconds are converted first: 1500 ms at
    // 44100 Hz gives 66150 samples.
    const int64_t samples = std::llround(Rate(pi) * ms * 0.001);
    FormatTimeInUnit(text, GetMidiEditorRadix(), pi, samples, 0, 0, Rate(pi), size_t(size));
}

int32_t ExportEditedMidi(MidiEditorContext* c) {
    ProjektInfo* source = c ? c->mec_Source : nullptr;
    if (!source || !c->mec_Events) return 0;
    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", source->pi_Folder);
    svc::settings::KindFolder(8, folder);
    std::string base = source->pi_Name;
    // The suggested name is the source's with its last extension replaced, so "song.vip" is
    // offered as "song.MID".
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    std::snprintf(name, sizeof name, "%s.MID", base.c_str());
    if (!controls::RequestFileName(21276, folder, name, "Midi Files (*.mid)|*.mid|All Files (*.*)|*.*|", 0, nullptr))
        return 0;
    svc::settings::SetKindFolder(8, folder);
    std::string path = GlobalPathBuffer;
    const size_t slash = path.rfind('/'), ext = path.rfind('.');
    // A dot counts as an extension only after the last slash: "/a.b/song" becomes "/a.b/song.MID"
    // with the folder name intact, while "/a/song.mid" becomes "/a/song.MID".
    if (ext != std::string::npos && (slash == std::string::npos || ext > slash)) path.resize(ext);
    path += ".MID";
    return svc::midiui::ExportMidiCopy(source, path.c_str());
}

// Replaces the object's source with an imported file. Returns 1 on success and 0 when there is no
// object, the dialog is cancelled or the import yields no track; it works on the global context
// only, because the dialog is reloaded from that one.
int32_t ImportMidiIntoObject(MidiEditorContext* c) {
    if (!c || !c->mec_Project || !c->mec_Object || c != &g_Context) return 0;
    ProjektInfo* vip = c->mec_Project;
    PlayListEntry* o = c->mec_Object;
    const int32_t track = c->mec_Track;
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    svc::settings::KindFolder(1, folder);
    if (const ProjektInfo* source = c->mec_Source) {
        std::string base = source->pi_Name;
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos) base.resize(dot);
        std::snprintf(name, sizeof name, "%s.MID", base.c_str());
    }
    if (!controls::RequestFileName(62065, folder, name, "Midi Files (*.mid)|*.mid|All Files (*.*)|*.*|", 0, nullptr))
        return 0;
    svc::settings::SetKindFolder(8, folder);
    const std::string path = GlobalPathBuffer;
    int32_t failed = 0;
    // The import runs before anything is released, so a failed one leaves the session and its undo
    // history as they were.
    ProjektInfo* pi = svc::midi::ImportMidiFile(vip, path.c_str(), &failed);
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first) return 0;
    // The edits so far stay with the old source.
    ReleaseMidiEditorContext(c, true);
    // Has to come before the reload, while the context still points at the old source's events.
    ClearEventEditMarks(c);
    // The object holds a lock on the first track of its source, so the lock moves with the source.
    // When the import gives back the project already in use, the lock stays as it is.
    if (pi != o->ple_PI) {
        UnLockSample(o->ple_SI);
        o->ple_PI = pi;
        o->ple_SI = LockSample(first);
    }
    o->ple_SourceStart = 0;
    // A longer import extends the object on the timeline: with a start of 500, an old source end
    // of 1000 and a new length of 4000, the end becomes 4500. Otherwise only the source end
    // changes and the object keeps its place and length in the project.
    if (o->ple_SourceEnd < pi->pi_Length) {
        o->ple_SourceEnd = pi->pi_Length;
        o->ple_EndZeit = o->ple_StartZeit + pi->pi_Length;
        o->ple_AltEnd = o->ple_EndZeit;
    } else {
        o->ple_SourceEnd = pi->pi_Length;
    }
    LoadMidiEditorContext(c, vip, o, track);
    initMidiDevice(c->mec_Device, kMidiDevCounted);
    // The release left a snapshot of the old source in the history; it must be replaced, or a
    // later restore would write the old events into the new source.
    InitEditorUndo(c);
    svc::view::RedrawProject(vip);
    if (g_Dialog) g_Dialog->Reload();
    return 1;
}

MidiEditorRecordSettings& EditorRecordSettings() {
    static MidiEditorRecordSettings settings;
    return settings;
}

void SetObjectMuteControllers(MidiEditorContext* c, bool on) {
    if (c && c->mec_Object) SetMidiOption(c->mec_Object, kMidiMuteControllers, on);
}
void SetObjectMuteSysEx(MidiEditorContext* c, bool on) {
    if (c && c->mec_Object) SetMidiOption(c->mec_Object, kMidiMuteSysEx, on);
}
bool IsObjectMuteControllers(const MidiEditorContext* c) {
    return c && c->mec_Object && (MidiOptions(c->mec_Object) & kMidiMuteControllers);
}
bool IsObjectMuteSysEx(const MidiEditorContext* c) {
    return c && c->mec_Object && (MidiOptions(c->mec_Object) & kMidiMuteSysEx);
}

MidiEditorContext* EditorContext() { return &g_Context; }
bool IsMidiEditorOpen() { return g_Open; }
void* MidiEditorWindow() { return g_Dialog; }
// The context may keep an object pointer after closing, so the open flag decides whether it is
// handed out.
PlayListEntry* GetMidiEditorObject() { return g_Open ? g_Context.mec_Object : nullptr; }

void LoadMidiEditorContext(MidiEditorContext* c, ProjektInfo* project, PlayListEntry* object, int32_t track) {
    // The context owns the undo array, so its fields are carried across the reset below; otherwise
    // the array would be lost without being freed.
    EditorUndoSnapshot* undo = c->mec_Undo;
    const int32_t count = c->mec_UndoCount, current = c->mec_UndoCurrent;
    *c = MidiEditorContext{};
    c->mec_Undo = undo, c->mec_UndoCount = count, c->mec_UndoCurrent = current;
    // Set before the early returns, so a context without a project still has an output device to
    // open.
    c->mec_Device = svc::midi::DefaultMidiOutput();
    if (!project) return;
    // With an object the events come from the project it plays; without one the project is edited
    // directly and is its own source.
    ProjektInfo* source = object ? object->ple_PI : project;
    MidiProjectData* d = source ? ProjectMidiData(source) : nullptr;
    if (!d) return;
    // Filled in only once the source is known to have MIDI data. A null project is how the other
    // functions recognise a context with nothing loaded.
    c->mec_Project = project;
    c->mec_Object = object;
    c->mec_Source = source;
    c->mec_Track = track;
    // Addresses of the source's fields, not copies, so replacing the array is seen by the source
    // and the editor alike.
    c->mec_Events = &d->mpd_Events;
    c->mec_EventBytes = &d->mpd_EventBytes;
    c->mec_ChangeCount = &source->pi_EditCount;
    c->mec_EditLength = int32_t(std::lround(EdSamplesToMs(source, source->pi_Length)));
    c->mec_BeatsPerBar = project->pi_TimeSigNum > 0 ? project->pi_TimeSigNum : 4;
    c->mec_BeatUnit = project->pi_TimeSigDen > 0 ? project->pi_TimeSigDen : 4;
    c->mec_Tempo = project->pi_Tempo > 0 ? project->pi_Tempo : 120.0;
    c->mec_TicksPerQuarter = project->pi_TicksPerBeat > 0 ? project->pi_TicksPerBeat : 384;
    const int32_t left = project->pi_RangeInfo.ri_Left, right = project->pi_RangeInfo.ri_Right;
    if (object) {
        if (object->ple_Stretch > 0) c->mec_Speed = object->ple_Stretch;
        // Source times are divided by the speed to get editor times: an offset of 2000 ms at speed
        // 2 is 1000 ms here.
        c->mec_SourceOffset = int32_t(std::lround(EdSamplesToMs(source, object->ple_SourceStart) / c->mec_Speed));
        const bool looped = (object->ple_Flags & 0x40) != 0;
        const int64_t pass = looped ? int64_t(object->ple_SourceEnd) - object->ple_SourceStart
                                    : int64_t(object->ple_SourceEnd) - object->ple_SourceStart;
        c->mec_EditLength = int32_t(std::lround(EdSamplesToMs(source, pass) / c->mec_Speed));
        const uint16_t mask = MidiChannelMask(object);
        // 255 stands for all channels. The filter holds a single channel, so for any other mask
        // the lowest set bit is taken: 0x0024 gives channel 2, and an empty mask gives 0.
        if (mask == 0xFFFF) c->mec_ChannelFilter = 255;
        else {
            c->mec_ChannelFilter = 0;
            for (int32_t ch = 0; ch < 16; ++ch)
                if (mask & (1u << ch)) {
                    c->mec_ChannelFilter = uint8_t(ch);
                    break;
                }
        }
        const int32_t tf = MidiTrackSelect(object);
        // A negative selection means all tracks, stored as 255; real track numbers are capped at
        // 254 so they cannot be mistaken for it.
        c->mec_TrackFilter = tf < 0 ? 255 : uint8_t(std::min(tf, 254));
        const int32_t start = object->ple_StartZeit, end = object->ple_AltEnd;
        c->mec_ObjectStart = EdSamplesToMs(project, start);
        if (left >= start && left < end) c->mec_Cursor = int32_t(EdSamplesToMs(project, int64_t(left) - start));
        // Cuts the project's marked range to the object and makes it relative to its start: marks
        // at 3000 and 9000 on an object from 1000 to 5000 give samples 2000 to 4000. A range lying
        // wholly behind the object selects all of it, one wholly before it gives an empty range at
        // the start.
        const int32_t rs = left > end ? start : std::max(left, start);
        const int32_t re = std::min(std::max(right, rs), end);
        c->mec_RangeStart = int32_t(EdSamplesToMs(project, int64_t(rs) - start));
        c->mec_RangeEnd = int32_t(EdSamplesToMs(project, int64_t(re) - start));
        // The track's own output device takes the place of the default one.
        if (SampleInfo* t = TrackAt(project, track)) c->mec_Device = t->si_MidiPlayDevice;
    } else if (right > left) {
        c->mec_RangeStart = int32_t(EdSamplesToMs(project, left));
        c->mec_RangeEnd = int32_t(std::min(EdSamplesToMs(project, right), double(c->mec_EditLength)));
        c->mec_Cursor = c->mec_RangeStart;
    }
}

void OpenMidiEditor(ProjektInfo* project, PlayListEntry* object, int32_t track) {
    if (g_Open) return;
    LoadMidiEditorContext(&g_Context, project, object, track);
    initMidiDevice(g_Context.mec_Device, kMidiDevCounted);
    InitEditorUndo(&g_Context);
    // Set before the dialog is created, so calls made during its creation already find the editor
    // open; g_Dialog is still null at that time.
    g_Open = true;
    g_Dialog = CMidiDialog::Open(&g_Context);
    if (!g_Dialog) {
        ReleaseMidiEditorContext(&g_Context, true);
        // The release ends by taking a new opening snapshot, so the history has to be cleared
        // after it.
        ClearEditorUndo(&g_Context);
        g_Open = false;
    }
}

// Ends the session for a dialog that is going away. It only drops the pointer and does not destroy
// the dialog, and it neither commits nor discards.
void ForgetMidiEditorDialog() {
    if (!g_Open) return;
    closeMidiDevice(g_Context.mec_Device, kMidiDevCounted);
    ClearEditorUndo(&g_Context);
    g_Dialog = nullptr;
    g_Open = false;
    g_Context.mec_Project = nullptr;
}

// Applies when the project is either the one shown or the source being edited, since the context
// points into both.
void CloseMidiEditorOfProject(ProjektInfo* project) {
    if (!g_Open || !project || (g_Context.mec_Project != project && g_Context.mec_Source != project)) return;
    // Commits the edits and moves the context off the project before the dialog closes, so the
    // closing dialog no longer reaches the project's data.
    RetargetMidiEditor(nullptr, nullptr, 0);
    if (g_Dialog) g_Dialog->CloseWithoutAsking();
    g_Context.mec_Project = nullptr;
}

void RetargetMidiEditor(ProjektInfo* project, PlayListEntry* object, int32_t track) {
    if (!g_Open) return;
    MidiEditorContext& c = g_Context;
    if (c.mec_Project == project && c.mec_Object == object && c.mec_Track == track) return;
    // Release and clearing of the marks both need the old context, so they come before the load.
    // Edits made so far are kept.
    ReleaseMidiEditorContext(&c, true);
    ClearEventEditMarks(&c);
    LoadMidiEditorContext(&c, project, object, track);
    std::fill(std::begin(c.mec_Words), std::end(c.mec_Words), 0u);
    initMidiDevice(c.mec_Device, kMidiDevCounted);
    if (project) InitEditorUndo(&c);
    if (g_Dialog) g_Dialog->Reload();
}

void SyncMidiEditorToPlayPosition(ProjektInfo* project, int32_t position, int32_t flag) {
    if (g_MovingCursor || !g_Open || !g_Dialog || !g_Context.mec_Project || project != g_Context.mec_Project) return;
    const MidiEditorContext& c = g_Context;
    int64_t relative = int64_t(position);
    if (PlayListEntry* o = c.mec_Object) {
        relative -= o->ple_StartZeit;
        const int64_t pass = int64_t(o->ple_SourceEnd) - o->ple_SourceStart;
        // A looped object repeats its source, so the position is folded into one pass: with a
        // start of 10000 and a pass of 4000, position 19000 is 9000 into the object and shows at
        // 1000.
        if ((o->ple_Flags & 0x40) && pass > 0 && relative >= 0 && position < o->ple_AltEnd) relative %= pass;
    }
    g_Dialog->OnPlayPosition(EdSamplesToMs(project, relative), flag);
}

void ReleaseMidiEditorContext(MidiEditorContext* c, bool keep) {
    if (!c || !c->mec_Project) return;
    // Playback stops first because stopping sends note-offs through the device closed below and
    // puts the marked range back.
    if (g_EditorPlaying) StopEditorPlayback(c);
    RestoreEditorPlayFilter(c);
    closeMidiDevice(c->mec_Device, kMidiDevCounted);
    svc::view::RedrawProject(c->mec_Project);
    if (keep) CommitMidiEdits(c);
    else DiscardMidiEdits(c);
}

// The edits are already in the source; this marks the projects as changed and starts a new history
// whose opening state is the present one.
void CommitMidiEdits(MidiEditorContext* c) {
    if (!c || !c->mec_Project) return;
    if (c->mec_UndoCount > 1) MarkMidiEditorChanged(c);
    ClearEditorUndo(c);
    InitEditorUndo(c);
    svc::view::RedrawProject(c->mec_Project);
}

void DiscardMidiEdits(MidiEditorContext* c) {
    if (!c || !c->mec_Project) return;
    // Snapshot 0 is the opening state. With just that one recorded there is nothing to take back.
    if (c->mec_UndoCount > 1) Restore(c, 0);
    ClearEditorUndo(c);
    InitEditorUndo(c);
    svc::view::RedrawProject(c->mec_Project);
}

void MarkMidiEditorChanged(MidiEditorContext* c) {
    if (!c || !c->mec_Project) return;
    // The second entry is null when the project is its own source, so its edit count does not go
    // up twice.
    ProjektInfo* both[2] = {c->mec_Project, c->mec_Source != c->mec_Project ? c->mec_Source : nullptr};
    for (ProjektInfo* pi : both) {
        if (!pi) continue;
        // Only the step from 0 to 1 changes the project from unedited to edited, so the title is
        // updated just then.
        if (++pi->pi_EditCount == 1) svc::windows::UpdateProjectTitle(pi);
    }
}

// Clears bit 0x4000 in each event's position and leaves the other bits; the byte count is divided
// by 16, the size of one event.
void ClearEventEditMarks(MidiEditorContext* c) {
    if (!c || !c->mec_Events || !*c->mec_Events) return;
    const int32_t n = *c->mec_EventBytes / 16;
    for (int32_t i = 0; i < n; ++i) (*c->mec_Events)[i].mje_Position.mep_Reserved &= uint16_t(~0x4000u);
}

// Takes the last event of the array as the latest in time, so the array must be in time order. The
// source only grows: a last event at 2500 ms and 48000 Hz raises a length of 96000 to 120000
// samples.
void GrowSourceToLastEvent(MidiEditorContext* c) {
    if (!c || !c->mec_Source || !c->mec_Events || !*c->mec_Events || *c->mec_EventBytes < 16) return;
    const MidiJobEvent& last = (*c->mec_Events)[*c->mec_EventBytes / 16 - 1];
    const int64_t samples = std::llround(double(MidiEventMs(last)) * Rate(c->mec_Source) / 1000.0);
    if (samples > c->mec_Source->pi_Length && samples < INT32_MAX) c->mec_Source->pi_Length = int32_t(samples);
}

int32_t EditorMsToSamples(const MidiEditorContext* c, double ms) {
    return int32_t(std::lround(Rate(c ? c->mec_Project : nullptr) * ms * 0.001));
}
double EditorSamplesToMs(const MidiEditorContext* c, int32_t samples) {
    return EdSamplesToMs(c ? c->mec_Project : nullptr, samples);
}

// The message is packed with the status in the lowest byte, then the first and second data bytes.
// The event is sent at once through the context's device.
void PlayEditorEvent(const MidiEditorContext* c, uint32_t message) {
    if (!c) return;
    MidiJobEvent e{{0, 0, 0, 0xFFFF}, message, 0};
    playEvent(&e, c->mec_Device);
}

void SilenceEditorOutput(const MidiEditorContext* c, bool full) {
    if (!c) return;
    for (uint32_t ch = 0; ch < 16; ++ch) {
        if (!full) {
            // Controller 123, all notes off: on channel index 2 the message is 0x7BB2.
            PlayEditorEvent(c, 0xB0u | ch | 123u << 8);
            continue;
        }
        // All sound and all notes off in place of a note-off per key: 2,048 note-offs at once
        // overflow a port's queue, which drops the rest.
        PlayEditorEvent(c, 0xB0u | ch | 120u << 8);
        PlayEditorEvent(c, 0xB0u | ch | 123u << 8);
        // After the notes, sustain pedal and modulation go to 0 and the pitch bend to its centre,
        // where the data bytes 0 and 0x40 make 8192.
        PlayEditorEvent(c, 0xB0u | ch | 64u << 8);
        PlayEditorEvent(c, 0xB0u | ch | 1u << 8);
        PlayEditorEvent(c, 0xE0u | ch | 0x40u << 16);
    }
    if (full) PlayEditorEvent(c, 0xFF);
}

void SetPlayCursorFromEditor(MidiEditorContext* c, int32_t ms, bool restart) {
    if (!c || !c->mec_Project) return;
    // The editor counts from the object's start and the transport from the project's: 500 ms in an
    // object at 2000 ms and 44100 Hz gives 22050 + 88200 = 110250.
    const int32_t position = EditorMsToSamples(c, ms) + EditorMsToSamples(c, c->mec_ObjectStart);
    g_MovingCursor = true;
    svc::engine::SetPlayCursor(c->mec_Project, position, restart ? 8 : 0);
    g_MovingCursor = false;
}

bool EditorPlaybackActive() { return g_EditorPlaying; }
bool ProgramPlaybackRunning() { return PlaybackRunning != 0; }

// Puts back what ApplyEditorPlayFilter changed. Calling it again is harmless, since the flags and
// saved track bits are cleared at the end even when the project or object no longer matches and
// nothing was written.
void RestoreEditorPlayFilter(MidiEditorContext* c) {
    midictl::ClearObjectEditorHolds();
    ProjektInfo* pi = c ? c->mec_Project : nullptr;
    if (g_SoloApplied && pi && pi == g_SoloProject) {
        for (const auto& [si, bits] : g_SavedTrackBits)
            if (HasTrack(pi, si)) si->si_Flags = (si->si_Flags & ~kTrMuteSolo) | bits;
        ApplyMuteSoloStates(pi, 0);
    }
    g_SavedTrackBits.clear();
    if (g_FilterApplied && g_FilteredObject && c && g_FilteredObject == c->mec_Object) {
        g_FilteredObject->ple_Short1 = g_SavedMask;
        g_FilteredObject->ple_Short2 = g_SavedTrack;
    }
    g_FilterApplied = false;
    g_FilteredObject = nullptr;
    g_SoloApplied = false;
    g_SoloProject = nullptr;
}

// With lift true the project gets its own values back for a while, with false the editor's return.
// The static remembers which side is in place, so a repeated call does not swap twice. Both calls
// must fall within the same editor playback, because nothing is swapped once it has stopped.
void HoldEditorPlayState(ProjektInfo* pi, bool lift) {
    static bool lifted = false;
    if (lift == lifted || !g_EditorPlaying || !pi || pi != g_Context.mec_Project) return;
    lifted = lift;
    // Swaps the editor's and the project's own values; the render's words stay, so nothing heard
    // changes but the object's channels for the write's time.
    if (g_SoloApplied)
        for (auto& [si, bits] : g_SavedTrackBits)
            if (HasTrack(pi, si)) {
                const uint32_t now = si->si_Flags & kTrMuteSolo;
                si->si_Flags = (si->si_Flags & ~kTrMuteSolo) | bits;
                // The saved entry now holds the editor's bits, so the next call swaps them back
                // with the same loop.
                bits = now;
            }
    if (g_FilterApplied && g_FilteredObject) {
        std::swap(g_FilteredObject->ple_Short1, g_SavedMask);
        std::swap(g_FilteredObject->ple_Short2, g_SavedTrack);
    }
    std::swap(pi->pi_RangeInfo.ri_Left, g_SavedLeft);
    std::swap(pi->pi_RangeInfo.ri_Right, g_SavedRight);
}

void ApplyEditorPlayFilter(MidiEditorContext* c) {
    if (!c || !c->mec_Project || !c->mec_Object) return;
    // Undoes an earlier filter first, so the values saved below are the object's own and not those
    // of the last filter.
    RestoreEditorPlayFilter(c);
    ProjektInfo* pi = c->mec_Project;
    PlayListEntry* o = c->mec_Object;
    // The filters count only while unselected events are hidden; 255 means no filter.
    const uint8_t channel = MidiEditorFlag(kMidiEdHideUnselected) ? c->mec_ChannelFilter : 255;
    const uint8_t track = MidiEditorFlag(kMidiEdHideUnselected) ? c->mec_TrackFilter : 255;
    SampleInfo* own = TrackAt(pi, c->mec_Track);
    if (channel != 255 || track != 255) {
        // The same source on other tracks would play what the filter hides.
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
            SampleInfo* si = FromNode<SampleInfo>(n);
            if (si == own) continue;
            for (ListNode* e = ListFirst(&si->si_PlayList); e; e = ListNext(e))
                if (FromNode<PlayListEntry>(e)->ple_PI == o->ple_PI)
                    midictl::SetObjectEditorHold(FromNode<PlayListEntry>(e), true, 0xFFFF);
        }
        g_SavedMask = o->ple_Short1;
        g_SavedTrack = o->ple_Short2;
        // One bit per channel: channel index 3 gives 0x0008, so the hold below covers the
        // remaining channels, 0xFFF7. With only a track filter the mask lets all channels through.
        const uint16_t mask = channel == 255 ? 0xFFFF : uint16_t(1u << channel);
        o->ple_Short1 = int16_t(mask);
        // The channels that fall silent let go of their notes; a new source track all of them.
        const bool otherTrack = track != 255 && int16_t(track) != g_SavedTrack;
        midictl::SetObjectEditorHold(o, false, otherTrack ? 0xFFFF : uint16_t(~mask));
        if (track != 255) o->ple_Short2 = track;
        g_FilteredObject = o;
        g_FilterApplied = true;
    }
    if (g_Solo && own) {
        const int64_t start = o->ple_StartZeit, end = o->ple_EndZeit;
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
            SampleInfo* si = FromNode<SampleInfo>(n);
            // Saved for each track, including those that will sound, because the line at the end
            // of the loop rewrites the bits of them all.
            g_SavedTrackBits.emplace_back(si, si->si_Flags & kTrMuteSolo);
            // The edited track, and every track playing the same source beside the object.
            bool solo = si == own;
            for (ListNode* e = ListFirst(&si->si_PlayList); e && !solo; e = ListNext(e)) {
                const PlayListEntry* other = FromNode<PlayListEntry>(e);
                // The ends are exclusive: an object from 2000 to 3000 does not overlap one from
                // 1000 to 2000.
                solo = other->ple_PI == o->ple_PI && other->ple_StartZeit < end && start < other->ple_EndZeit;
            }
            // The track's own mute bit is cleared as well, so a muted track is heard when it is
            // the one being edited.
            si->si_Flags = (si->si_Flags & ~kTrMuteSolo) | (solo ? kTrSolo : kTrSoloElsewhere);
        }
        g_SoloApplied = true;
        g_SoloProject = pi;
        // The render's words take the states (the play start clears the flag word's solo bits).
        ApplyMuteSoloStates(pi, 0);
    }
}

// Plays from fromMs to toMs, counted from the object's start, unless the project has a marked
// range, which then wins. A negative start means the object's start and a negative end its end;
// without an object, an end of -2 means the last event and another negative end the project's
// length.
void StartEditorPlayback(MidiEditorContext* c, int32_t fromMs, int32_t toMs, bool solo) {
    if (!c || !c->mec_Project) return;
    g_Solo = solo;
    ProjektInfo* pi = c->mec_Project;
    g_SavedLeft = pi->pi_RangeInfo.ri_Left;
    g_SavedRight = pi->pi_RangeInfo.ri_Right;
    // One bar in samples, at least 1 because it is a divisor below: 44100 Hz, tempo 120 and 4
    // beats give 88200.
    const int64_t bar = std::max<int64_t>(
        1, std::llround(double(Rate(pi)) * 60.0 / std::max(1.0, c->mec_Tempo) * std::max(1, c->mec_BeatsPerBar)));
    int64_t from = g_SavedLeft, to = g_SavedRight;
    if (g_SavedLeft == g_SavedRight) {
        if (PlayListEntry* o = c->mec_Object) {
            from = fromMs < 0 ? o->ple_StartZeit : EditorMsToSamples(c, fromMs) + int64_t(o->ple_StartZeit);
            to = toMs < 0 ? o->ple_AltEnd : EditorMsToSamples(c, toMs) + int64_t(o->ple_StartZeit);
            // Rounds the end up to a full bar counted from the project's start: with bars of
            // 88200, 100000 becomes 176400.
            to = (to + bar - 1) / bar * bar;
        } else {
            from = EditorMsToSamples(c, fromMs);
            if (toMs == -2) {
                int64_t last = 0;
                if (c->mec_Events && *c->mec_Events && *c->mec_EventBytes >= 16)
                    last = EditorMsToSamples(c, double(MidiEventMs((*c->mec_Events)[*c->mec_EventBytes / 16 - 1])));
                to = std::max(last, bar);
            } else {
                to = toMs < 0 ? pi->pi_Length : EditorMsToSamples(c, toMs);
            }
        }
    }
    from = std::max<int64_t>(0, from);
    // An empty or reversed range plays one bar.
    if (to <= from) to = from + bar;
    g_EditorPlaying = true;
    ApplyEditorPlayFilter(c);
    SetMarkedRange(pi, int32_t(std::min<int64_t>(from, INT32_MAX)), int32_t(std::min<int64_t>(to, INT32_MAX)));
    if (PreLoadPlay(pi)) StartPlay(pi, 0);
}

// Stops whatever is playing, also playback the editor did not start; the rest applies only to the
// editor's own.
void StopEditorPlayback(MidiEditorContext* c) {
    // Read before StopPlay, since it decides below between plain note-offs and the full reset.
    const bool running = PlaybackRunning != 0;
    if (running) StopPlay(1);
    if (!g_EditorPlaying) return;
    g_EditorPlaying = false;
    RestoreEditorPlayFilter(c);
    if (!c || !c->mec_Project) return;
    // The notes still sounding fall silent; with the program's playback already ended, a full reset.
    SilenceEditorOutput(c, !running);
    SetMarkedRange(c->mec_Project, g_SavedLeft, g_SavedRight);
}

void InitEditorUndo(MidiEditorContext* c) {
    ClearEditorUndo(c);
    PushEditorSnapshot(c);
}

// Records the events as they are after a change, so the current index names the snapshot equal to
// the present state and undo restores the one before it.
void PushEditorSnapshot(MidiEditorContext* c) {
    if (!c || !c->mec_Events) return;
    if (!c->mec_Undo) {
        c->mec_Undo = new (std::nothrow) EditorUndoSnapshot[kEditorUndoLimit]();
        if (!c->mec_Undo) return;
    }
    // A new change drops the steps that could be redone: at index 2 of 5 snapshots, 3 and 4 are
    // freed and the count becomes 3.
    for (int32_t i = c->mec_UndoCurrent + 1; i < c->mec_UndoCount; ++i) FreeSnapshot(&c->mec_Undo[i]);
    c->mec_UndoCount = c->mec_UndoCurrent + 1;
    if (c->mec_UndoCount == kEditorUndoLimit) {
        // The oldest step after the opening state goes, so discard still finds the opening.
        FreeSnapshot(&c->mec_Undo[1]);
        std::memmove(&c->mec_Undo[1], &c->mec_Undo[2], sizeof(EditorUndoSnapshot) * size_t(kEditorUndoLimit - 2));
        // After the move this slot's array also belongs to the slot before it, so it is blanked
        // and not freed.
        c->mec_Undo[kEditorUndoLimit - 1] = EditorUndoSnapshot{};
        --c->mec_UndoCount;
    }
    EditorUndoSnapshot s{};
    s.eus_Bytes = *c->mec_Events ? *c->mec_EventBytes : 0;
    s.eus_ChangeCount = c->mec_ChangeCount ? *c->mec_ChangeCount : 0;
    if (s.eus_Bytes > 0) {
        s.eus_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(s.eus_Bytes, kEditorUndoMemType));
        if (!s.eus_Events) return;
        std::memcpy(s.eus_Events, *c->mec_Events, size_t(s.eus_Bytes));
    }
    // The slot takes over the copied array, which FreeSnapshot releases later.
    c->mec_Undo[c->mec_UndoCount] = s;
    c->mec_UndoCurrent = c->mec_UndoCount++;
}

bool CanEditorUndo(const MidiEditorContext* c) { return c && c->mec_UndoCurrent > 0; }
bool CanEditorRedo(const MidiEditorContext* c) { return c && c->mec_UndoCurrent + 1 < c->mec_UndoCount; }
// Undo and redo stop at the ends of the history and return false there, as they do when the
// restore cannot get memory.
bool EditorUndo(MidiEditorContext* c) { return CanEditorUndo(c) && Restore(c, c->mec_UndoCurrent - 1); }
bool EditorRedo(MidiEditorContext* c) { return CanEditorRedo(c) && Restore(c, c->mec_UndoCurrent + 1); }

void ClearEditorUndo(MidiEditorContext* c) {
    if (!c || !c->mec_Undo) return;
    for (int32_t i = 0; i < c->mec_UndoCount; ++i) FreeSnapshot(&c->mec_Undo[i]);
    delete[] c->mec_Undo;
    c->mec_Undo = nullptr;
    c->mec_UndoCount = 0;
    // An index of -1 makes the next snapshot land in slot 0 as the new opening state.
    c->mec_UndoCurrent = -1;
}

}  // namespace midied
