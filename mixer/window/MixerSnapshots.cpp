/*
 * Stores, recalls and clears two kinds of numbered slots of a virtual project: whole mixer
 * settings and states of the mixer window. A click reaches a handler bound by
 * MixerBindSnapshotControls, which picks store or recall and calls MixerSnapshot or
 * MixerViewSnapshot; both work on the project's MixerRecords and then bring the slot's controls up
 * to date. Mixer settings travel through a temporary mixer file in both directions. With playback
 * stopped the file is loaded straight into the project; while it runs, RecallPlaying loads it into
 * a Scratch project and Publish hands the values over to the live one.
 */
#include "mixer/window/MixerSnapshots.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RawChunks.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/services/EffectsService.h"
#include "DSP/equalizers/EqDesign.h"
#include "engine/render/MasterSections.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/RtSectionLinks.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/RtWords.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/MuteSolo.h"
#include "platform/base/File.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "project/FileProbe.h"
#include "project/MixerChunks.h"
#include "project/ProjectFile.h"
#include "view/HeaderLabels.h"

namespace mixer {

// Null until something installs it, so ShowPopup tests it before the call. It receives the popup
// kind and the slot the menu was opened on.
void (*SetSnapshotPopupContext)(int32_t kind, int32_t slot) = nullptr;

namespace {

// Bit of sn_Flags. A recall and the lit button need sn_Data as well, so the flag alone does not
// make a slot recallable.
constexpr uint32_t kSlotUsed = 0x1;
// Bits of si_Flags that Publish copies per track before ApplyTrackMuteSoloFlags runs over the
// whole project.
constexpr uint32_t kSavedMute = 0x1, kMixerSnapshotsSavedSolo = 0x4;
// The strip's switches of a track and the master's that a recall hands over.
constexpr uint32_t kTrackSwitches = kStripPlugins | kStripDynOn | kStripEqBypassed | kStripDelayOn |
                                    kStripDistOn;
// A switch missing from this mask or from kTrackSwitches is not handed over by Publish, so a
// recall during playback would leave it behind.
constexpr uint32_t kMasterSwitches = kMasterLinked | kMsBypass | kMsPlugins | kMsSpectral | kMsEnhancer |
                                     kMsMultiband | kMasterDynamicsOn | kMsEqualizerOff | kMsDistortion | kMsMono |
                                     kMsCapture;

::MixerSnapshot* SlotOf(ProjektInfo* pi, int32_t slot, int32_t create) {
    // The slot is used as an index unchecked, so it must lie in 0 to kMixerSnapshotSlots - 1. The
    // result is null when there are no records, and each user has to test for that.
    MixerRecords* r = GetMixerRecords(pi, create);
    return r ? &r->mr_Snapshots[slot] : nullptr;
}

bool ShiftHeld() {
    // An installed KeyDown hook decides alone; the system key state is asked only without one.
    // 0x10 is the value of VK_SHIFT.
    if (g_SctrlPeers.KeyDown) return g_SctrlPeers.KeyDown(0x10) != 0;
    // GetKeyState reports a held key in the top bit of a signed short, hence the test for a
    // negative value.
    return ui::GetKeyState(VK_SHIFT) < 0;
}

// A bare virtual project with as many zeroed tracks as the live one: the state a snapshot is
// read into while playback goes on.
struct Scratch {
    ProjektInfo pi;
    // Held by pointer because the list links nodes inside each SampleInfo: the objects must keep
    // their addresses while the vector grows.
    std::vector<std::unique_ptr<SampleInfo>> tracks;

    // Zeroes the project before setting any field, then links its own master and one track per
    // live track in the same order. Publish relies on that order, as it pairs tracks by position
    // only.
    explicit Scratch(ProjektInfo* live) {
        std::memset(static_cast<void*>(&pi), 0, sizeof pi);
        pi.pi_Kind = kProjektVip;
        pi.pi_Rate = live->pi_Rate;
        pi.pi_State = live->pi_State | kPsNoUndo;
        ListInitUnlocked(&pi.pi_Tracks, &pi.pi_Mode);
        ListInitUnlocked(&pi.pi_Masters, &pi.pi_MasterCount);
        InitMasterSection(&pi.pi_Master);
        ListPushBack(&pi.pi_Masters, AsNode(&pi.pi_Master), &pi.pi_MasterCount);
        for (ListNode* n = ListFirst(&live->pi_Tracks); n && n != ListEnd(&live->pi_Tracks); n = n->ln_Succ) {
            tracks.push_back(std::make_unique<SampleInfo>());
            SampleInfo* t = tracks.back().get();
            std::memset(static_cast<void*>(t), 0, sizeof *t);
            // The channel count is the one track property taken from the live project; the rest
            // stays zero until the load fills it.
            t->si_Channels = FromNode<SampleInfo>(n)->si_Channels;
            ListPushBack(&pi.pi_Tracks, AsNode(t), &pi.pi_Mode);
        }
    }
    // Runs before the members are destroyed, so the tracks are still there while what hangs on
    // them is released. The SampleInfo objects themselves then go with the vector.
    ~Scratch() {
        for (auto& t : tracks) {
            FreeRawChunks(&t->si_RawChunks);
            svc::effects::ReleaseEffectChains(&t->si_Rt.tr_Chains, &t->si_Rt.tr_ChainCount);
            // Publish gives the live track a clone, so this table still belongs to the scratch
            // track and is freed here.
            FreeSendTable(t->si_Rt.tr_Sends);
            // The load renewed the tracks' echo lines and dynamics tables; none is handed over.
            FreeEchoLine(&t->si_Rt.tr_Echo, &t->si_Rt.tr_Reverb);
            FreeDistortionTable(&t->si_Rt.tr_Dynamics);
        }
        svc::effects::ReleaseEffectChains(&pi.pi_Master.ms_Chains, &pi.pi_Master.ms_ChainCount);
        FreeRawChunks(&pi.pi_RawChunks);
        FreeMixerRecords(&pi);
    }
};

// What the render reads, from the read state into the live project: single words one at a
// time, a track's send table and equalizer design each whole.
void Publish(ProjektInfo* live, Scratch& s) {
    // Walks both track lists in step and stops at the end of the shorter one.
    ListNode* n = ListFirst(&live->pi_Tracks);
    for (auto& from : s.tracks) {
        if (!n || n == ListEnd(&live->pi_Tracks)) break;
        SampleInfo* t = FromNode<SampleInfo>(n);
        n = n->ln_Succ;
        TrackRtBlock& rt = t->si_Rt;
        const TrackRtBlock& f = from->si_Rt;
        StoreWord(&t->si_Volume, from->si_Volume);
        StoreWord(&t->si_Volume2, from->si_Volume2);
        StoreWord(&t->si_Pan, from->si_Pan);
        StoreBits(&rt.tr_Flags, kTrackSwitches, f.tr_Flags);
        // Only the raw mute and solo bits are set here; their effect is worked out once after the
        // loop.
        StoreBits(&t->si_Flags, kSavedMute | kMixerSnapshotsSavedSolo, from->si_Flags);
        SetTrackMixBit(t, kMixAutomation, (f.tr_MixFlags & kMixAutomation) != 0);
        SetTrackMixBit(t, kStripLinked, (f.tr_MixFlags & kStripLinked) != 0);
        for (int32_t b = 0; b < 4; ++b) {
            StoreWord(&rt.tr_Equalizer.eq_Bands[b].eb_GainDb, f.tr_Equalizer.eq_Bands[b].eb_GainDb);
            StoreWord(&rt.tr_Equalizer.eq_Bands[b].eb_FrequencyHz, f.tr_Equalizer.eq_Bands[b].eb_FrequencyHz);
            StoreWord(&rt.tr_Equalizer.eq_Bands[b].eb_Width, f.tr_Equalizer.eq_Bands[b].eb_Width);
            StoreWord(&rt.tr_Equalizer.eq_Bands[b].eb_Type, f.tr_Equalizer.eq_Bands[b].eb_Type);
        }
        StoreWord(&rt.tr_Equalizer.eq_OutputGainDb, f.tr_Equalizer.eq_OutputGainDb);
        // Must follow the band and output gain stores, since it designs the equalizer from the
        // values now in the live block.
        DesignTrackEq(&rt);
        // The table moves over whole; the one it replaces is freed once no buffer holds it.
        SetTrackSendTable(t, CloneSendTable(f.tr_Sends));
        StoreWord(&rt.tr_Echo.el_Wet, f.tr_Echo.el_Wet);
        StoreWord(&rt.tr_Echo.el_Dry, f.tr_Echo.el_Dry);
        StoreWord(&rt.tr_Dynamics.ratio, f.tr_Dynamics.ratio);
        StoreWord(&rt.tr_Dynamics.distortionAmount, f.tr_Dynamics.distortionAmount);
        // Comes after ratio and distortionAmount are stored, so that the coefficients are computed
        // from the new values.
        UpdateDynamicsCoefficients(&rt.tr_Dynamics);
    }
    // Stands behind the loop because it works on the whole project: run earlier, it would mix
    // recalled mute and solo bits with old ones of later tracks.
    ApplyTrackMuteSoloFlags(live);
    MasterSection* ms = GetMasterSection(live, 0);
    const MasterSection& m = s.pi.pi_Master;
    // Without a master section the tracks have already been handed over and the master part is
    // simply left out.
    if (!ms) return;
    StoreWord(&ms->ms_VolumeLeft, m.ms_VolumeLeft);
    StoreWord(&ms->ms_VolumeRight, m.ms_VolumeRight);
    StoreWord(&ms->ms_PanLeft, m.ms_PanLeft);
    StoreWord(&ms->ms_PanRight, m.ms_PanRight);
    StoreBits(&ms->ms_Flags, kMasterSwitches, m.ms_Flags);
    for (int32_t b = 0; b < 4; ++b) {
        // Only gain and frequency are taken over for the master's bands; width and type are not
        // written here, unlike for the tracks.
        StoreWord(&ms->ms_Equalizer.eq_Bands[b].eb_GainDb, m.ms_Equalizer.eq_Bands[b].eb_GainDb);
        StoreWord(&ms->ms_Equalizer.eq_Bands[b].eb_FrequencyHz, m.ms_Equalizer.eq_Bands[b].eb_FrequencyHz);
    }
    StoreWord(&ms->ms_Equalizer.eq_OutputGainDb, m.ms_Equalizer.eq_OutputGainDb);
    PublishMasterEq(live, ms);
}

// Recall while playback runs: the slot's file into a state of its own, then handed over.
int32_t RecallPlaying(ProjektInfo* pi, int32_t slot, const char* path) {
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path);
    plat::MmioHandle file = OpenMmioFile(name, kOfCreate | kOfReadWrite, 1);
    if (!file) return 0;
    // The slot's data is first unpacked into the file, then the file must be recognised as a mixer
    // setup. CheckFile gets the handle by address, so it is tested again afterwards and closed
    // only if it is still set.
    if (!UnpackMixerSnapshot(pi, slot, file) || CheckFile(&file, path, 1) != kFtMixerSetup || !file) {
        if (file) CloseMmioFile(file);
        return 0;
    }
    // Unpacking and checking use the same handle, so it is set back to the start before the load
    // reads it.
    plat::MmioSeek(file, 0, 0);
    // Has to outlive Publish, which reads from it; its destructor frees the loaded state on every
    // return below.
    Scratch s(pi);
    ProjektInfo* loaded = LoadProjektFile(path, file, 0, &s.pi, nullptr, 0,
                                          kLfSettingsOnly | kLfKeepMixer | kLfObjectLoad | kLfSurroundMayChange | kLfNoUndo);
    CloseMmioFile(file);
    if (!loaded) return 0;
    Publish(pi, s);
    return 1;
}

// Shows the given state on the slot's button and the stored name on its field. Nothing happens
// without a mixer root, and either control may be missing from it.
void UpdateSlotControls(ProjektInfo* pi, int32_t slot, int32_t state) {
    SctrlControl* root = MixerRootOf(pi);
    ::MixerSnapshot* s = SlotOf(pi, slot, 0);
    if (!root) return;
    if (SctrlControl* b = SctrlFind(root, kElSnapshotButton, -1, slot)) {
        b->buttonState = state;
        SctrlRedraw(b);
    }
    if (SctrlControl* n = SctrlFind(root, kElSnapshotName, -1, slot)) {
        SctrlSetCaption(n, s ? s->sn_Name : "", -1);
        SctrlRedraw(n);
    }
}

void ShowPopup(SctrlControl* c, int32_t kind) {
    // The popup call carries no slot, so kind and slot are set beforehand, while the menu is not
    // yet open.
    if (SetSnapshotPopupContext) SetSnapshotPopupContext(kind, c->column);
    HWND owner = nullptr;
    if (ui::FrameWindow* f = ui::GetMainFrame()) owner = f->Handle();
    TrackNamedPopupMenu("POPUP_SNAPSHOT_VIP", POINT{-1, -1}, ui::TPM_RIGHTBUTTON, owner);
}

void OnSnapshotButton(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t slot, float) {
    ::MixerSnapshot* s = SlotOf(pi, slot, 1);
    if (!s) return;
    // Stores (1) when the slot is empty or Shift is held, otherwise recalls (0). A plain click on
    // an unused slot stores, the next plain click recalls, and a Shift click overwrites.
    MixerSnapshot(pi, slot, !(s->sn_Flags & kSlotUsed) || ShiftHeld() ? 1 : 0);
    (void)c;
}

void OnSnapshotName(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t slot, float) {
    ::MixerSnapshot* s = slot >= 0 && slot < kMixerSnapshotSlots ? SlotOf(pi, slot, 1) : nullptr;
    if (!s) return;
    // Clearing the whole field first leaves no tail of a longer old name: "Vox" over "Chorus"
    // would otherwise read "Voxrus". The copy is cut at kSnapshotNameChars.
    std::memset(s->sn_Name, 0, sizeof s->sn_Name);
    std::memcpy(s->sn_Name, c->caption, std::min(std::strlen(c->caption), size_t(kSnapshotNameChars)));
    MarkProjectModified(pi, 0);
}

void OnSnapshotContext(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) { ShowPopup(c, kPopupMixerSnapshot); }

void OnScreenButton(SctrlControl*, ProjektInfo* pi, int32_t, int32_t slot, float) {
    MixerRecords* r = GetMixerRecords(pi, 1);
    if (!r || slot < 0 || slot >= kViewSnapshotSlots) return;
    // Screen slots are shifted by one in mr_Memories: slot 0 uses record 1. Bit 0 of the record's
    // first byte tells whether it is held.
    const bool held = (r->mr_Memories[slot + 1][0] & 1) != 0;
    MixerViewSnapshot(pi, slot, !held || ShiftHeld() ? 1 : 0);
}

void OnScreenContext(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) { ShowPopup(c, kPopupViewSnapshot); }

}  // namespace

// The pointer refers to a static string that the next call reassigns, so callers copy it at once.
// It is empty when there is no temp folder. The folder is joined without a separator and must end
// in one; process 4711 gets "snapshot-4711.mix".
const char* MixerSnapshotFile() {
    static std::string path;
    const std::string folder = plat::PrivateTempFolder();
    // One file per running program: two programs of one user storing or recalling at once
    // would read each other's half-written mixer file.
    path = folder.empty() ? std::string() : folder + "snapshot-" + std::to_string(getpid()) + ".mix";
    return path.c_str();
}

// Mode 1 stores, 0 recalls, -1 clears the slot with its name, and -2 clears it but keeps the name
// and leaves the controls alone. Returns -1 for a bad project, slot or mode, 1 after a successful
// store or recall, and 0 otherwise.
int32_t MixerSnapshot(ProjektInfo* pi, int32_t slot, int32_t mode) {
    if (!pi || pi->pi_Kind != kProjektVip || slot < 0 || slot >= kMixerSnapshotSlots) return -1;
    ::MixerSnapshot* s = SlotOf(pi, slot, 1);
    if (!s) return -1;
    int32_t state = 0;
    switch (mode) {
    case 1: {
        const std::string path = MixerSnapshotFile();
        // Kept for comparison: the store counts as done only if sn_Data is set afterwards and
        // differs from this pointer.
        const uint8_t* before = s->sn_Data;
        // The slot changes only when the file was written and packed.
        const bool stored = !path.empty() && SaveMixerSetup(pi, path.c_str(), slot) && s->sn_Data && s->sn_Data != before;
        if (!path.empty()) plat::DeleteFile(path.c_str());  // the slot holds it now
        if (stored) {
            s->sn_Flags |= kSlotUsed;
            // Only a nameless slot gets a default name, counted from one: slot 0 becomes "Snap 1".
            // Storing again keeps a name the user has typed.
            if (!s->sn_Name[0]) std::snprintf(s->sn_Name, sizeof s->sn_Name, "Snap %d", slot + 1);
            state = 1;
        } else {
            // After a failed store the button shows what the slot still holds, so it may stay lit
            // although the call returns 0.
            state = (s->sn_Flags & kSlotUsed) && s->sn_Data ? 1 : 0;
            UpdateSlotControls(pi, slot, state);
            return 0;
        }
        break;
    }
    case 0: {
        if (!(s->sn_Flags & kSlotUsed) || !s->sn_Data) return 0;
        const std::string path = MixerSnapshotFile();
        if (path.empty()) return 0;
        // Taken before the load, because a mixer recall must not change the project's length.
        const int32_t length = pi->pi_Length;
        // During playback the render reads the live project, so the load must not run on it
        // directly; when stopped, LoadMixerSetup works on it in place.
        const int32_t ok = PlaybackRunning ? RecallPlaying(pi, slot, path.c_str()) : LoadMixerSetup(pi, path.c_str(), slot);
        plat::DeleteFile(path.c_str());
        // The render reads the length: written back only when the load changed it.
        if (pi->pi_Length != length) pi->pi_Length = length;
        if (!ok) return 0;
        MixerRefresh(pi);
        MarkProjectModified(pi, 0);
        state = 1;
        break;
    }
    case -1:
    case -2:
        FreeMixerSnapshot(pi, slot);
        s->sn_Flags &= ~kSlotUsed;
        // Leaves before the name is wiped and the controls are updated; the data and the used flag
        // are already gone.
        if (mode == -2) return 0;
        std::memset(s->sn_Name, 0, sizeof s->sn_Name);
        break;
    default: return -1;
    }
    UpdateSlotControls(pi, slot, state);
    return state;
}

// Modes are 1 to store, 0 to recall and -1 to clear. An empty slot recalls as 0 with nothing
// changed; a bad slot or mode gives -1.
int32_t MixerViewSnapshot(ProjektInfo* pi, int32_t slot, int32_t mode) {
    MixerRecords* r = pi && slot >= 0 && slot < kViewSnapshotSlots ? GetMixerRecords(pi, 1) : nullptr;
    if (!r) return -1;
    uint8_t* record = r->mr_Memories[slot + 1];
    int32_t state = 1;
    if (mode == 1) {
        MixerSaveWindowState(pi, slot + 1);
    } else if (mode == 0) {
        if (!(record[0] & 1)) return 0;
        int32_t first = 0;
        // Bytes 4 to 7 of the record hold the scroll target as an int32_t. It is copied out
        // because the record is a plain byte array.
        std::memcpy(&first, record + 4, sizeof first);
        MixerScrollTo(pi, first, 0);
        MarkProjectModified(pi, 0);
    } else if (mode == -1) {
        // Only the held bit is cleared; the other bytes stay, but a recall no longer reads them.
        record[0] &= ~1u;
        state = 0;
    } else {
        return -1;
    }
    if (SctrlControl* root = MixerRootOf(pi))
        if (SctrlControl* b = SctrlFind(root, kElSnapshotScreen, -1, slot)) {
            b->buttonState = state;
            SctrlRedraw(b);
        }
    return state;
}

// A nonzero second selects the window state slots, zero the mixer snapshots. The result is
// dropped, so a caller that needs it must use the two functions directly.
void MixerSnapshotCommand(ProjektInfo* pi, int32_t second, int32_t slot, int32_t mode) {
    if (second) MixerViewSnapshot(pi, slot, mode);
    else MixerSnapshot(pi, slot, mode);
}

// Controls the group does not have are skipped. The closing update looks them up through the
// project's mixer root, not through group.
void MixerBindSnapshotControls(ProjektInfo* pi, SctrlControl* group) {
    if (!group) return;
    for (int32_t slot = 0; slot < kMixerSnapshotSlots; ++slot) {
        if (SctrlControl* b = SctrlFind(group, kElSnapshotButton, -1, slot)) {
            b->style |= kSctrlStyleCentred;
            b->buttonStyle |= kSctrlButtonFixed;
            b->onChange = OnSnapshotButton;
            b->onContext = OnSnapshotContext;
        }
        if (SctrlControl* n = SctrlFind(group, kElSnapshotName, -1, slot)) {
            // The caption can be edited in place; OnSnapshotName then takes the new text from the
            // control's caption.
            n->style |= kSctrlStyleCentred | kSctrlStyleCaptionEdit;
            n->textColor = 0;
            n->onChange = OnSnapshotName;
            n->onContext = OnSnapshotContext;
        }
    }
    for (int32_t slot = 0; slot < kViewSnapshotSlots; ++slot)
        if (SctrlControl* b = SctrlFind(group, kElSnapshotScreen, -1, slot)) {
            b->style |= kSctrlStyleCentred;
            b->buttonStyle |= kSctrlButtonFixed;
            b->onChange = OnScreenButton;
            b->onContext = OnScreenContext;
        }
    MixerUpdateSnapshotControls(pi);
}

// Brings all slot controls in line with the records, and reads these without asking for their
// creation: with none, the buttons are off and the names empty. Unlike UpdateSlotControls it calls
// no SctrlRedraw.
void MixerUpdateSnapshotControls(ProjektInfo* pi) {
    SctrlControl* root = MixerRootOf(pi);
    MixerRecords* r = root ? GetMixerRecords(pi, 0) : nullptr;
    if (!root) return;
    for (int32_t slot = 0; slot < kMixerSnapshotSlots; ++slot) {
        const ::MixerSnapshot* s = r ? &r->mr_Snapshots[slot] : nullptr;
        if (SctrlControl* b = SctrlFind(root, kElSnapshotButton, -1, slot))
            b->buttonState = s && (s->sn_Flags & kSlotUsed) && s->sn_Data ? 1 : 0;
        if (SctrlControl* n = SctrlFind(root, kElSnapshotName, -1, slot)) SctrlSetCaption(n, s ? s->sn_Name : "", -1);
    }
    for (int32_t slot = 0; slot < kViewSnapshotSlots; ++slot)
        if (SctrlControl* b = SctrlFind(root, kElSnapshotScreen, -1, slot))
            b->buttonState = r && (r->mr_Memories[slot + 1][0] & 1) ? 1 : 0;
}

}  // namespace mixer
