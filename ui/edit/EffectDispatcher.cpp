/*
 * Runs an effect by number over a wave range, a VIP object or a real-time effect chain.
 * RunEffectCommand looks the number up in a table of entries, stops playback, works out the target
 * and work range, shows the entry's dialog and then lets either the entry's object renderer or its
 * processor do the work. One EffectCall travels through all these steps and collects the target,
 * object, range and dialog choices, so the range must be resolved before a dialog runs and the
 * dialog must finish before the processor is made. Number 200 takes its own path, which reroutes
 * playback through the effect while the editor is open.
 */
#include "ui/edit/EffectDispatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "controls/services/AppService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/VipViewService.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MixerService.h"
#include "core/services/WindowsService.h"
#include "edit/EffectProcess.h"
#include "edit/ObjectCommands.h"
#include "edit/Peak.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/ProcessDialogs.h"
#include "engine/playback/Transport.h"
#include "engine/render/VipObjects.h"
#include "project/ObjectValues.h"
#include "view/MarkedRange.h"

// 1 while RtRouting has playback going through the edited effect; its destructor sets it back to
// 0.
int32_t EffectPreviewRouting = 0;

namespace {

// Indexed directly by effect number. Slot 0 stays empty because SetEffectEntry and FindEffectEntry
// both refuse it.
EffectEntry g_Entries[kMaxEffectNumber];

SampleInfo* Track(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }

bool EffectDispatcherIn(int32_t n, std::initializer_list<int32_t> list) { return std::find(list.begin(), list.end(), n) != list.end(); }
// These numbers run only when IsHighResolutionMaterial accepts the project or the target;
// otherwise the command ends before the dialog.
bool Needs16Bit(int32_t n) { return EffectDispatcherIn(n, {5, 15, 16, 17, 22, 31, 32, 34, 35}); }
// A quick call goes past the dialog for these numbers, so their processor or object renderer must
// manage without dialog values, as RemoveDcProcessor does. Number 1 is not listed because
// NormalizeRunner checks the quick flag itself and must still run to compute the gain.
bool QuickSkipsDialog(int32_t n) { return EffectDispatcherIn(n, {8, 10, 15, 16, 17, 34, 38}); }
// After Cancel on these numbers the project window is not brought forward.
bool CancelStaysBehind(int32_t n) { return EffectDispatcherIn(n, {30, 31, 34}); }

bool IsWaveView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }

// Only the first track decides; a project without tracks does not count as MIDI.
bool IsMidiProject(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    return first && (first->si_Format & 0xF) == kSdkMidi;
}

// The project window comes to the front (with the focus).
void Front(ProjektInfo* pi) {
    if (IsProjektOpen(pi)) svc::windows::ActivateProjektWindow(pi, 2);
}

// The 0 lets callers show the message and leave with "not done" in one return statement.
int32_t Say(int32_t id, const char* text) {
    ShowMessage(GetResString(id, text), kMbOk);
    return 0;
}

int32_t RefuseBusy() {
    return Say(2441, "This project is being worked on by another operation. Try again when it has finished.");
}

// The edit must be allowed on the wave project: MIDI and read-only sources are refused.
bool EffectDispatcherCanEditDestructively(ProjektInfo* pi) {
    if (IsMidiProject(pi)) return Say(19143, "Not available in Midi-Projects !"), false;
    if (pi->pi_State & kPsReaderNotWritable)
        return Say(0, "This project plays a file that cannot be written; convert it to a wave project first."),
               false;
    return true;
}

// Sets the marked range of pi to [a, b] (erased and redrawn).
void MarkRange(ProjektInfo* pi, int32_t a, int32_t b) {
    // Starts from a copy of the current range so that the fields other than left and right keep
    // their values.
    MarkedRange r = pi->pi_RangeInfo;
    r.ri_Left = a;
    r.ri_Right = b;
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
}

// The marks may lie in either order or past the end, so they are sorted first and then clamped.
// With a length of 800, marks 900 and 300 give 300 to 800, while marks 900 and 1000 collapse to
// 800 and 800, which callers take as an empty range.
void SortedRange(const ProjektInfo* pi, int32_t* a, int32_t* b) {
    *a = std::clamp(std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), 0, pi->pi_Length);
    *b = std::clamp(std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), 0, pi->pi_Length);
}

// Walks each track's play list, as the owner is found by search; null when the object is in no
// track of this VIP.
SampleInfo* EffectDispatcherTrackOfObject(ProjektInfo* vip, PlayListEntry* ple) {
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&Track(t)->si_PlayList); o; o = ListNext(o))
            if (FromNode<PlayListEntry>(o) == ple) return Track(t);
    return nullptr;
}

// Fills the object side of the call. Without a named object the first selected one is taken, and
// it must play from a wave project. The fields are written before the track is checked, so after
// false the call must not be used further.
bool TakeObject(EffectCall& call, PlayListEntry* object) {
    ProjektInfo* vip = call.project;
    if (!object) object = FindFirstSelectedObject(vip);
    if (!object || !object->ple_PI || object->ple_PI->pi_Kind != kProjektWave) return false;
    call.vip = vip;
    call.object = object;
    call.objectTrack = EffectDispatcherTrackOfObject(vip, object);
    call.target = object->ple_PI;
    return call.objectTrack != nullptr;
}

// Step 3: the work range by kind of project. false: stop (a message was shown where one is due).
bool ResolveWorkRange(EffectCall& call, PlayListEntry* object) {
    ProjektInfo* pi = call.project;
    const int32_t n = call.number;
    if (pi->pi_Kind == kProjektWave) {
        if (pi->pi_State & kPsEffectBusy) return RefuseBusy(), false;
        int32_t a, b;
        SortedRange(pi, &a, &b);
        // An empty range means the whole project. The marks are widened to show that, except for
        // number 200, which leaves them as the user set them.
        if (a == b) {
            a = 0, b = pi->pi_Length;
            if (n != 200) MarkRange(pi, a, b);
        }
        if (IsMidiProject(pi)) return Say(19143, "Not available in Midi-Projects !"), false;
        call.target = pi;
        call.start = a, call.end = b;
        return true;
    }
    if (pi->pi_Kind != kProjektVip) return false;
    if (!IsWaveView(pi)) {
        if (!TakeObject(call, object)) return false;
        if (call.target->pi_State & kPsEffectBusy) return RefuseBusy(), false;
        // A looped object also plays its loop, so the range starts at the earlier of source start
        // and loop start and ends at the loop end. Source 1000 to 5000 with a loop of 500 to 3000
        // gives 500 to 3000.
        int32_t a = call.object->ple_SourceStart, b = call.object->ple_SourceEnd;
        if (call.object->ple_Flags & kPleLoop) {
            a = std::min(a, call.object->ple_LoopStart);
            b = call.object->ple_LoopEnd;
        }
        // The start is clamped first because it is the lower bound for the end; the range can then
        // be empty but never reversed.
        call.start = std::clamp(a, 0, call.target->pi_Length);
        call.end = std::clamp(b, call.start, call.target->pi_Length);
        MarkRange(call.target, call.start, call.end);
        return true;
    }
    // A wave project's virtual view.
    if (n == 1 || n == 200) {
        int32_t a, b;
        SortedRange(pi, &a, &b);
        if (a == b) {
            a = 0, b = pi->pi_Length;
            if (n == 1) MarkRange(pi, a, b);
        }
        // Normalising cuts the objects at the range borders first, so that the selection that
        // follows takes in the part inside the range without the rest of a longer object.
        if (n == 1) SplitObjectsAtRange(pi, a, b, 1, 0);
        SelectObjectsByBody(pi, a, b, 0, TrackCount(pi) - 1);
        if (!TakeObject(call, nullptr)) return false;
        MapVipRangeToSource(call.target, call.object, pi);
    } else {
        // For other numbers the view service picks the object. It may leave the pointer null, and
        // TakeObject then falls back on the first selected one.
        PlayListEntry* resolved = nullptr;
        if (!svc::vipviews::ResolveVipRangeToSource(pi, n, &resolved) || !TakeObject(call, resolved)) return false;
    }
    // Both branches leave the source range in the target's own marks, so it is read back from
    // there, sorted and clamped to the target's length.
    SortedRange(call.target, &call.start, &call.end);
    return true;
}

// Normalise: the dialog (or, quick, the quick-access target) and the gain that brings the
// range's peak to that part of full scale. The dialog normalises a VIP's objects itself and
// returns 0 then.
int32_t NormalizeRunner(EffectCall& call) {
    if (!call.quick && RunNormalizeDialog(call.project, call.namedObject, call.channelMode) != 1) return 0;
    const double percent = svc::app::GetProgramSetting("Factors", call.quick ? "NormFaktorHotKey" : "NormFaktor", 100.0);
    // The gain is the wanted peak divided by the measured one. At 50 percent, with a full scale of
    // 32768 and a peak of 8192, it is 0.5 * 32768 / 8192 = 2. A silent range has no peak to divide
    // by and ends here with a message.
    const double peak = ProjectRangePeak(call.target, call.start, call.end, call.channelMode);
    if (peak <= 0) return ShowZeroValuesOnly(), 0;
    SetNormalizeGain(percent / 100.0 * FullScaleOf(call.target) / peak);
    return 1;
}

// Remove DC offset: the dialog measures while it is open; its values go to the processor.
int32_t RemoveDcRunner(EffectCall& call) {
    RemoveDcChoice c{};
    if (!RunRemoveDcDialog(call.target, call.start, call.end, &c)) return 0;
    call.removeDc.dc_Left = c.dc_Left, call.removeDc.dc_Right = c.dc_Right;
    // Offsets of another project or of a measurement stopped early are measured again.
    call.removeDc.dc_Measured = c.dc_Measured && c.dc_Project == call.target ? 1 : 0;
    call.removeDc.dc_ThresholdDb = c.dc_Threshold;
    call.removeDc.dc_Separately = c.dc_Separately;
    // Tells RemoveDcProcessor to keep these values instead of loading the stored settings over
    // them.
    call.removeDcChosen = 1;
    return 1;
}

// The gain does not travel in the call: NormalizeRunner stores it with SetNormalizeGain and it is
// fetched here, so the runner has to come first.
EffectProcessor* NormalizeProcessor(EffectCall&) { return MakeGainProcessor(GetNormalizeGain()); }
EffectProcessor* RemoveDcProcessor(EffectCall& call) {
    // Reached without a dialog on a quick call. The threshold and the per-channel choice then come
    // from the program settings, with -90 dB and separate channels as defaults.
    if (!call.removeDcChosen) {
        call.removeDc = RemoveDcValues{};
        call.removeDc.dc_ThresholdDb = svc::app::GetProgramSetting("Effects", "RemoveDCThreshold", -90.0);
        call.removeDc.dc_Separately = svc::app::GetProgramSetting("Effects", "RemoveDCStereoSeparate", 1) != 0;
    }
    return MakeRemoveDcProcessor(call.removeDc);
}
EffectProcessor* SwitchProcessor(EffectCall&) { return MakeSwitchChannelsProcessor(); }
// Needs an object to give the copy to. On a plain wave project there is none, and the null makes
// Process stop without touching the audio.
EffectProcessor* EditCopyProcessor(EffectCall& call) { return call.object ? MakeCopyProcessor() : nullptr; }

// Gives the first effect of a filled chain. A single effect, an empty chain or null comes back
// unchanged, so the result can still be the chain itself.
CAudioEffect* FirstEffectOf(CAudioEffect* chain) {
    auto* c = static_cast<CAudioEffChain*>(chain);
    return c && c->GetKind() == 2 && c->GetEffectCount() > 0 ? c->GetEffectAt(0) : chain;
}

// The effect's editor gets the host context {context, -1}; it answers 2 after OK, 3 after
// Cancel. An edit copy in the chain plays while the dialog is open, so Cancel puts back what
// the effect had.
int32_t RealTimeDialog(EffectCall& call) {
    CAudioEffect* e = FirstEffectOf(call.effect);
    if (!e) return 0;
    // Stays null when the slot holds a single effect or no copy was handed out. The effect itself
    // is then edited, and there is nothing to commit or revert.
    CAudioEffect* copy = nullptr;
    // Not under DSPLock, which comes after the effect locks (core/Locks.h).
    if (call.effect != e) copy = e->BeginEditInChain(call.effect, false);
    CAudioEffect* target = copy ? copy : e;
    // The effect is switched on and unpaused before the editor opens, otherwise the user would
    // hear no change while adjusting it.
    if (!target->IsEnabled()) target->SetEnabled(true, false, false);
    if (target->IsPaused()) target->SetPaused(false, false, false);
    int32_t context[2] = {call.context, -1};
    const int32_t rc = target->RunEditor(context);
    // The copy is taken in or put back with nothing playing it.
    if (PlaybackRunning) StopPlay(1);
    if (copy) {
        if (rc == 2) copy->CommitEdit();
        else copy->RevertEdit(nullptr);
    }
    return rc == 2 ? 1 : 0;
}

// Null when no effect is set, which Process treats as nothing to do.
EffectProcessor* RealTimeProcessor(EffectCall& call) {
    CAudioEffect* ref = call.effect ? call.effect->GetRef(true) : nullptr;
    // Real-time effects are pulled as playback pulls them (look-ahead and latency included).
    return ref ? new FrameworkEffectProcessor(ref, true) : nullptr;
}

// Playback through the real-time effect while its dialog is open; undone on every way out,
// each object getting back what it had.
class RtRouting {
public:
    // In an ordinary VIP the objects on all other tracks are muted and the chosen object plays the
    // effect; its neighbours on the same track stay as they were. In a wave view each object of
    // the first track gets the effect instead. Without a VIP or object nothing is rerouted.
    void Route(EffectCall& call) {
        ProjektInfo* vip = call.vip;
        if (!vip || !call.object) return;
        if (!IsWaveView(vip)) {
            for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
                if (Track(t) == call.objectTrack) continue;
                for (ListNode* o = ListFirst(&Track(t)->si_PlayList); o; o = ListNext(o)) {
                    PlayListEntry* e = FromNode<PlayListEntry>(o);
                    // The state is saved before the mute bit is set, so an object that was already
                    // muted stays muted after the restore.
                    m_State.push_back({e, e->ple_EditState});
                    e->ple_EditState |= kObjMuted;
                }
            }
            // Swap has to come before the unmute: it records the edit state, and that record must
            // still hold the object's own mute bit.
            Swap(call.object, call.effect);
            call.object->ple_EditState &= ~uint32_t(kObjMuted);
            // The VIP plays through the effect: its editor edits it (the mixer's project).
            svc::mixer::MixerFollowPlayProject(vip);
            // Playback should start where the effect can be heard, so the cursor moves to the
            // object's start when the range's left mark is outside it. The object's end already
            // counts as outside.
            if (vip->pi_RangeInfo.ri_Left < call.object->ple_StartZeit ||
                vip->pi_RangeInfo.ri_Left >= call.object->ple_EndZeit)
                SetPlayCursor(vip, call.object->ple_StartZeit, 3);
        } else if (SampleInfo* first = FirstTrack(vip)) {
            for (ListNode* o = ListFirst(&first->si_PlayList); o; o = ListNext(o))
                Swap(FromNode<PlayListEntry>(o), call.effect);
        }
        EffectPreviewRouting = 1;
    }
    // The objects point into the slots of m_Chains, which are freed after this body has run. Their
    // old pointers must therefore be back by then, and playback must have stopped, which
    // RunRealTime does beforehand.
    ~RtRouting() {
        for (auto& c : m_Chains) {
            c->object->ple_Effects = c->effects;
            c->object->ple_EffectCount = c->count;
            c->object->ple_EditState = c->state;
        }
        for (auto& [e, state] : m_State) e->ple_EditState = state;
        EffectPreviewRouting = 0;
    }

private:
    // The object plays the slot's chain, marked active.
    void Swap(PlayListEntry* e, CAudioEffect* chain) {
        // A second swap of the same object would save the preview slot as its original chain, and
        // the restore would leave a dangling pointer.
        for (const auto& c : m_Chains)
            if (c->object == e) return;
        // Each Chain is allocated on its own because ple_Effects points at its slot array; stored
        // by value, it would move when the vector grows.
        m_Chains.push_back(std::make_unique<Chain>(Chain{e, e->ple_Effects, e->ple_EffectCount, e->ple_EditState, {chain}}));
        e->ple_Effects = m_Chains.back()->slot;
        e->ple_EffectCount = 1;
        e->ple_EditState |= kObjActiveEffects;
    }
    struct Chain {
        PlayListEntry* object;
        void** effects;
        int32_t count;
        uint32_t state;
        void* slot[1];
    };
    std::vector<std::pair<PlayListEntry*, uint32_t>> m_State;
    std::vector<std::unique_ptr<Chain>> m_Chains;
};

// RunEffectCommand holds this until it returns, so the flag covers the processing as well as the
// dialog.
struct DialogActiveScope {
    DialogActiveScope() { EffectDialogActive = 1; }
    ~DialogActiveScope() { EffectDialogActive = 0; }
};

// Step 7: the processing step.
int32_t Process(EffectCall& call, const EffectEntry& entry) {
    // Each path returns 0, so the result does not tell a caller whether audio was processed.
    if (call.project->pi_Kind == kProjektWave && !EffectDispatcherCanEditDestructively(call.project)) return Front(call.project), 0;
    if (!entry.processor) return Front(call.project), 0;
    DiscardEscapeState();
    // Made only now, because it takes over what the dialog left in the call. It is owned here and
    // lives until RunEffectProcessing has returned.
    std::unique_ptr<EffectProcessor> processor(entry.processor(call));
    if (!processor) return Front(call.project), 0;
    EffectRunTarget target;
    // These three stay null for a plain wave project; for a VIP they name the object through which
    // the audio was reached.
    target.vip = call.vip;
    target.vipTrack = call.objectTrack;
    target.object = call.object;
    RunEffectProcessing(call.target, call.number, call.start, call.end, call.channelMode, processor.get(), target);
    return 0;
}

// Number 200.
int32_t RunRealTime(EffectCall& call, const EffectEntry& entry) {
    call.effect = GetRtEffectChain(call.rtEffect, 1);
    if (!call.effect || !FirstEffectOf(call.effect)) return Front(call.project), 0;
    ProjektInfo* view = nullptr;
    ProjektInfo* wave = call.project->pi_Kind == kProjektWave ? call.project : nullptr;
    // A wave project is switched to its virtual view for the dialog, since only play list objects
    // can have their effect chain swapped. If the switch fails, vip stays null and Route does
    // nothing.
    if (wave && svc::vipviews::ToggleWaveProjektView(wave, 1, &view, 0) && view) {
        call.vip = view;
        call.objectTrack = FirstTrack(view);
        call.object = call.objectTrack && ListFirst(&call.objectTrack->si_PlayList)
                          ? FromNode<PlayListEntry>(ListFirst(&call.objectTrack->si_PlayList))
                          : nullptr;
        call.context = 7;
    } else {
        call.context = wave ? 7 : 1;
    }
    int32_t confirmed = 0;
    {
        // The inner block ends the routing before the view is switched back: the destructor writes
        // to the view's objects, so they must still exist. Playback stops inside it for the same
        // reason.
        RtRouting routing;
        routing.Route(call);
        confirmed = entry.dialog ? entry.dialog(call) : 1;
        if (PlaybackRunning) StopPlay(1);
    }
    if (view) {
        view->pi_EditCount = 0;
        ProjektInfo* back = nullptr;
        svc::vipviews::ToggleWaveProjektView(view, 0, &back, 0);
        // These pointed into the view that was just left. The start and end resolved at the
        // beginning are kept and applied to the wave project handed back.
        call.vip = nullptr, call.object = nullptr, call.objectTrack = nullptr;
        // The wave project went with its view; the one shown again is processed.
        call.project = call.target = back;
        if (!back) return 0;
    }
    if (!confirmed) return Front(call.project), 0;
    // The room simulation in its object mode renders onto objects instead.
    if (call.rtEffect == 30 && call.vip && call.object)
        if (CAudioEffect* e = FirstEffectOf(call.effect);
            e && e->GetTypeId() == kEffectTypeRoomSim && e->GetParameterValue(1016) > 0.5f &&
            e->GetParameterValue(1024) > 0.5f)
            if (const EffectEntry* room = FindEffectEntry(30); room && room->objects)
                if (const int32_t rendered = room->objects(call); rendered >= 0) return rendered;
    return Process(call, entry);
}

} // namespace

// A number outside the table is ignored, and a later entry for the same number replaces the
// earlier one.
void SetEffectEntry(int32_t number, const EffectEntry& entry) {
    if (number > 0 && number < kMaxEffectNumber) g_Entries[number] = entry;
}

// An entry counts only with a dialog or a processor; an object renderer alone is not enough. The
// pointer leads into the table itself, so a later SetEffectEntry for that number changes what it
// shows.
const EffectEntry* FindEffectEntry(int32_t number) {
    if (number <= 0 || number >= kMaxEffectNumber) return nullptr;
    const EffectEntry& e = g_Entries[number];
    return e.dialog || e.processor ? &e : nullptr;
}

int32_t IsEffectAvailable(int32_t number) { return FindEffectEntry(number) ? 1 : 0; }

// Numbers 9 and 21 have no dialog and go straight to processing.
void InstallBuiltinEffectEntries() {
    SetEffectEntry(1, {NormalizeRunner, NormalizeProcessor, 0});
    SetEffectEntry(8, {RemoveDcRunner, RemoveDcProcessor, 0});
    SetEffectEntry(9, {nullptr, SwitchProcessor, 0});
    SetEffectEntry(21, {nullptr, EditCopyProcessor, 0});
    SetEffectEntry(200, {RealTimeDialog, RealTimeProcessor, 0});
}

// Writes into the caller's buffer and returns it; longer names are cut to size. A number without a
// name, such as 77, gives "Effect 77".
const char* EffectDisplayName(int32_t number, char* buffer, int32_t size) {
    static const std::pair<int32_t, const char*> kNames[] = {
        {1, "Normalize"},          {2, "Parametric Equalizer"}, {3, "Graphic Equalizer"},
        {4, "Dynamics"},           {5, "Noise Reduction"},      {8, "Remove DC Offset"},
        {9, "Switch Channels"},    {10, "Declipping"},          {15, "Time Stretching"},
        {16, "Pitch Shifting"},    {17, "Resampling"},          {21, "Edit a copy of wave content"},
        {23, "Timestretch / Pitchshift Patcher"},               {24, "Spectral Repair"},
        {30, "Room Simulator"},    {31, "Convolution"},         {32, "FFT Filter"},
        {34, "Noise Reduction"},   {35, "Dehisser"},            {36, "Stereo Enhancer"},
        {37, "Multiband Dynamics"}, {38, "DirectX / VST Plugins"}, {39, "Echo / Delay / Reverb"},
        {69, "Distortion"},        {200, "Real-time effect"}};
    for (const auto& [n, name] : kNames)
        if (n == number) {
            std::snprintf(buffer, size_t(size), "%s", name);
            return buffer;
        }
    std::snprintf(buffer, size_t(size), "Effect %d", int(number));
    return buffer;
}

// Remembers whether it closed the monitoring itself, so the destructor does not open one that was
// off before.
ReopenMonitoringGuard::ReopenMonitoringGuard(ProjektInfo* pi)
    : m_Project(pi), m_Closed(pi && pi->pi_Kind == kProjektVip && svc::recordui::IsInputMonitoringOn()) {
    if (m_Closed) svc::recordui::CloseInputMonitoring(pi);
}

// The effect may have closed the project or switched it to a wave view in the meantime. IsOpenVIP
// is asked first, so the project's fields are read only while it is still open.
ReopenMonitoringGuard::~ReopenMonitoringGuard() {
    if (m_Closed && IsOpenVIP(m_Project) && !(m_Project->pi_State & kPsVipView))
        svc::recordui::OpenInputMonitoring(m_Project, m_Project->pi_Rate);
}

// Returns the dialog's answer for dialog-only entries and the renderer's result where an entry
// renders objects. Otherwise it is 0, even after successful processing.
int32_t RunEffectCommand(ProjektInfo* pi, int32_t number, int32_t quick, int32_t rtEffect, int32_t reserved,
                         PlayListEntry* object) {
    (void)reserved;
    if (!pi) return 0;
    const EffectEntry* entry = FindEffectEntry(number);
    if (!entry) {
        char name[64], text[160];
        std::snprintf(text, sizeof text, "%s is not available in this version.",
                      EffectDisplayName(number, name, int32_t(sizeof name)));
        ShowMessage(text, kMbOk);
        Front(pi);
        return 0;
    }
    ContinueProcessing = 1;
    if (PlaybackRunning) StopPlay(1);
    // Declared before the first check that can fail, so monitoring is reopened on each way out
    // below.
    ReopenMonitoringGuard monitoring(pi);
    EffectCall call;
    call.project = pi;
    call.number = number;
    call.quick = quick;
    call.namedObject = object;
    call.rtEffect = number == 200 ? rtEffect : 0;
    call.channelMode = ChannelModeOfProject(pi);
    if (!ResolveWorkRange(call, object)) return 0;
    // A VIP is judged by its own material, anything else by the wave project to be processed.
    if (Needs16Bit(number) && !IsHighResolutionMaterial(pi->pi_Kind == kProjektVip ? pi : call.target)) return 0;
    DialogActiveScope active;
    if (number == 200) return RunRealTime(call, *entry);
    int32_t confirmed = 1;
    if (entry->dialog && !(quick && QuickSkipsDialog(number))) confirmed = entry->dialog(call);
    // For these entries the dialog is the whole command, so its answer goes to the caller and no
    // processing follows.
    if (entry->flags & kEffectDialogOnly) return confirmed;
    if (!confirmed) {
        if (!CancelStaysBehind(number)) Front(pi);
        return 0;
    }
    // Zero or more means the entry dealt with the objects itself; a negative result hands the work
    // to the normal processor.
    if (entry->objects)
        if (const int32_t rendered = entry->objects(call); rendered >= 0) return rendered;
    return Process(call, *entry);
}
