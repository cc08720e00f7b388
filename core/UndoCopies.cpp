#include "core/UndoCopies.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FileNames.h"
#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/RtTrackSets.h"
#include "core/Memory.h"
#include "core/RecordMemory.h"
#include "core/ObjectDspSettings.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RawChunks.h"
#include "core/SampleInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleLifecycle.h"
#include "core/UserServices.h"
#include "core/services/BroadcastService.h"
#include "core/services/CdService.h"
#include "core/services/EditService.h"
#include "core/services/EffectsService.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"
#include "core/services/PluginsService.h"
#include "core/services/RecordingService.h"
#include "core/services/RecordsService.h"
#include "core/services/UndoService.h"
#include "core/services/ViewService.h"
#include "core/TextCopy.h"
#include "platform/base/File.h"
#include "platform/base/Untraced.h"

int32_t LastUndoGroup;

namespace {

constexpr const char* kUndoCopiesModule = "UndoCopies.cpp";
constexpr MemType kMemProjekt = 7;
// The disc record (1544 bytes) and the bonus-track switch of the CD layout (cd/CdMarkers.h).
constexpr int32_t kUndoCdDataBytes = 1544;
constexpr uint32_t kUndoBonusTracks = 0x4000;
constexpr uint32_t kCopyObjectsToUndo = 0x1228, kCopyObjectsBack = 0x2410;
constexpr uint32_t kSettingsToUndo = 0x4A1000, kSettingsBack = 0x4E2000;

ProjektInfo* Copy(ListNode* n) { return FromNode<ProjektInfo>(n); }
SampleInfo* Track(ListNode* n) { return FromNode<SampleInfo>(n); }
PlayListEntry* UndoCopiesObj(ListNode* n) { return FromNode<PlayListEntry>(n); }

// The copy's record of which VIP track each of its tracks was taken from (pi_Table).
SampleInfo** Origins(ProjektInfo* copy) { return static_cast<SampleInfo**>(copy->pi_Table); }

int32_t UndoCopiesShown(const ProjektInfo* pi) { return std::clamp(pi->pi_Displays, 1, 3); }

// The points of a curve or an envelope, after those the destination holds.
// Out of line: an untraced caller (TakeBandPoints) keeps its steps traced.
[[gnu::noinline]] bool CopyPoints(const ListHeader& from, ListHeader* to, int32_t* count) {
    for (ListNode* p = ListFirst(const_cast<ListHeader*>(&from)); p; p = ListNext(p)) {
        RubberListEntry* r = CreateRubberListEntry(kUndoCopiesModule, __LINE__);
        if (!r) return false;
        const RubberListEntry* s = FromNode<RubberListEntry>(p);
        r->rle_Position = s->rle_Position;
        r->rle_Value = s->rle_Value;
        r->rle_Flags = s->rle_Flags;
        r->rle_GrabFlags = s->rle_GrabFlags;
        r->rle_Norm = s->rle_Norm;
        r->rle_Word1 = s->rle_Word1;
        r->rle_Word2 = s->rle_Word2;
        ListPushBack(to, AsNode(r), count);
    }
    return true;
}

bool CopyCurve(ObjectCurve* to, const ObjectCurve* from) {
    const ListNode* n = from->oc_Points.lh_Head ? from->oc_Points.lh_Head : nullptr;
    ListInitUnlocked(&to->oc_Points, &to->oc_Count);
    if (!n) return true;
    return CopyPoints(from->oc_Points, &to->oc_Points, &to->oc_Count);
}

// The object's own fields and the parts the sample store owns; the parts of the effect and
// plug-in layers go through CopyObjectResources.
PlayListEntry* CopyObject(const PlayListEntry* from) {
    PlayListEntry* to = CreatePlayListEntry(kUndoCopiesModule, __LINE__);
    if (!to) return nullptr;
    const ListNode links = *AsNode(to);
    std::memcpy(static_cast<void*>(to), from, sizeof *to);
    *AsNode(to) = links;
    to->ple_CdText = nullptr;
    to->ple_FileName = nullptr;
    to->ple_Effects = nullptr;
    to->ple_EffectCount = 0;
    to->ple_DspSettings = nullptr;
    DetachObjectDynamics(&to->ple_Dynamics);
    to->ple_FilterGraph = nullptr;
    to->ple_LoopTable = nullptr;
    to->ple_OwnedBlock = nullptr;
    to->ple_Object = nullptr;
    to->ple_RawChunks = nullptr;
    to->ple_Extension = nullptr;
    to->ple_Resampler.rs_Buffer = nullptr;
    to->ple_Resampler.rs_Stretcher = nullptr;
    ListInitUnlocked(&to->ple_Resampler.rs_Queue, &to->ple_Resampler.rs_QueueCount);
    bool ok = true;
    for (int32_t i = 0; i < 4; ++i) {
        to->ple_Envelopes[i].oc_Points = ListHeader{};
        ok = ok && CopyCurve(&to->ple_Envelopes[i], &from->ple_Envelopes[i]);
    }
    if (ok && from->ple_CdText) {
        to->ple_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
        if (to->ple_CdText) std::memcpy(to->ple_CdText, from->ple_CdText, kCdTextBytes);
        ok = to->ple_CdText != nullptr;
    }
    if (ok && from->ple_FileName) {
        to->ple_FileName = static_cast<char*>(MyGlobalAlloc(kFileNameBytes, 1));
        if (to->ple_FileName) std::memcpy(to->ple_FileName, from->ple_FileName, kFileNameBytes);
        ok = to->ple_FileName != nullptr;
    }
    ok = ok && CopyRawChunks(from->ple_RawChunks, &to->ple_RawChunks);
    ok = ok && IntTableClone(&to->ple_LoopTable, from->ple_LoopTable);
    if (!ok) {
        FreePlayListEntry(to);
        return nullptr;
    }
    svc::effects::CopyObjectResources(const_cast<PlayListEntry*>(from), to);
    // Undo copies share the object's plug-ins.
    svc::plugins::CopyObjectFilterGraph(const_cast<PlayListEntry*>(from), to, 0x1000);
    if (to->ple_SI) LockSample(to->ple_SI);
    return to;
}

// Objects lie on the timeline at ple_StartZeit..ple_EndZeit; ranges and markers (entries)
// at ple_SourceStart..ple_SourceEnd, a marker's end being its position.
bool CopyList(ListHeader* from, ListHeader* to, int32_t* count, int32_t start, int32_t end, bool entries = false) {
    for (ListNode* n = ListFirst(from); n; n = ListNext(n)) {
        const PlayListEntry* e = UndoCopiesObj(n);
        const int32_t first = entries ? e->ple_SourceStart : e->ple_StartZeit;
        const int32_t last = entries ? std::max(e->ple_SourceStart, e->ple_SourceEnd) : e->ple_EndZeit;
        if (first > end || last < start) continue;
        PlayListEntry* c = CopyObject(UndoCopiesObj(n));
        if (!c) return false;
        ListPushBack(to, AsNode(c), count);
    }
    return true;
}

bool CopyObjects(ProjektInfo* pi, SampleInfo* from, SampleInfo* to, int32_t length, uint32_t flags) {
    const int32_t copied = svc::edit::CopyTrackObjects(pi, from, to, 0, length, int32_t(flags));
    if (copied >= 0) return copied != 0;
    return CopyList(&from->si_PlayList, &to->si_PlayList, &to->si_Objects, 0, length);
}

// The settings an envelope copy takes, rb_Flags to rb_LastSent, lie in one run: one copy of
// the run, not one per field (the recording state behind it stays the destination's).
constexpr size_t kBandSettingsStart = offsetof(RubberBand, rb_Flags);
constexpr size_t kBandSettingsEnd = offsetof(RubberBand, rb_LastSent) + sizeof(RubberBand::rb_LastSent);
// Each copied field follows the one before it (at most alignment padding between): a field
// added inside the run fails here.
#define KOR_BAND_NEXT(a, b) (offsetof(RubberBand, b) - (offsetof(RubberBand, a) + sizeof(RubberBand::a)) < alignof(decltype(RubberBand::b)))
static_assert(KOR_BAND_NEXT(rb_Count, rb_Flags) && KOR_BAND_NEXT(rb_Flags, rb_Colour) && KOR_BAND_NEXT(rb_Colour, rb_Controller) &&
                  KOR_BAND_NEXT(rb_Controller, rb_Channel) && KOR_BAND_NEXT(rb_Channel, rb_EmptyValue) &&
                  KOR_BAND_NEXT(rb_EmptyValue, rb_Name) && KOR_BAND_NEXT(rb_Name, rb_Template) &&
                  KOR_BAND_NEXT(rb_Template, rb_PluginSlot) && KOR_BAND_NEXT(rb_PluginSlot, rb_Parameter) &&
                  KOR_BAND_NEXT(rb_Parameter, rb_PluginId) && KOR_BAND_NEXT(rb_PluginId, rb_LastSent) &&
                  KOR_BAND_NEXT(rb_LastSent, rb_LastValue),
              "the copied envelope settings are the fields rb_Flags to rb_LastSent, in one run");
#undef KOR_BAND_NEXT

void CopyBandSettings(const RubberBand& from, RubberBand* to) {
    std::memcpy(reinterpret_cast<char*>(to) + kBandSettingsStart, reinterpret_cast<const char*>(&from) + kBandSettingsStart,
                kBandSettingsEnd - kBandSettingsStart);
}

// A band's points, after those it holds.
bool CopyBandPoints(const RubberBand& from, RubberBand* to) { return CopyPoints(from.rb_Points, &to->rb_Points, &to->rb_Count); }

// Points and settings of all twenty envelopes.
bool CopyEnvelopes(SampleInfo* from, SampleInfo* to) {
    // One hold of the list lock for all the bands, not one for each list step.
    ListAccessGuard guard(1);
    for (int32_t i = 0; i < 20; ++i) {
        RubberBand& t = to->si_RubberBands[i];
        const RubberBand& f = from->si_RubberBands[i];
        if (t.rb_Count > 0) FreeRubberList(&t);
        ListInitUnlocked(&t.rb_Points, &t.rb_Count);
        CopyBandSettings(f, &t);
        if (!CopyBandPoints(f, &t)) return false;
    }
    return true;
}

// Behind the settings run a band holds its list and count before it and its recording state
// after it, to its end: nothing else is put back after a copy of whole bands.
static_assert(offsetof(RubberBand, rb_Flags) == sizeof(ListHeader) + sizeof(int32_t) &&
                  offsetof(RubberBand, rb_LastValue) == kBandSettingsEnd &&
                  offsetof(RubberBand, rb_LastPosition) == offsetof(RubberBand, rb_LastValue) + sizeof(int32_t) &&
                  offsetof(RubberBand, rb_ScratchA) == offsetof(RubberBand, rb_LastPosition) + sizeof(int32_t) &&
                  offsetof(RubberBand, rb_ScratchB) == offsetof(RubberBand, rb_ScratchA) + sizeof(int32_t) &&
                  offsetof(RubberBand, rb_Changes) == offsetof(RubberBand, rb_ScratchB) + sizeof(int32_t) &&
                  sizeof(RubberBand) == offsetof(RubberBand, rb_Changes) + sizeof(int32_t),
              "a band is its list and count, the settings run and the recording state, in that order");

constexpr int32_t kUndoTrackBands = 20;

// The bands of a track of a copy being made, which no reader knows yet, come over in one copy
// of the whole array, each band's list and recording state put back after it. A checked build
// pays a call and a check of both ranges for every copy; one for each band's settings was most
// of an undo copy's envelope work. Untraced: its steps are the same for every track.
[[gnu::noinline]] KOR_UNTRACED void TakeBandSettings(SampleInfo* from, SampleInfo* to) {
    struct Recording {
        int32_t lastValue, lastPosition, scratchA, scratchB, changes;
    };
    static_assert(sizeof to->si_RubberBands == sizeof(RubberBand) * kUndoTrackBands);
    Recording kept[kUndoTrackBands];
    for (int32_t i = 0; i < kUndoTrackBands; ++i) {
        RubberBand& t = to->si_RubberBands[i];
        if (t.rb_Count > 0) FreeRubberList(&t);
        kept[i] = {t.rb_LastValue, t.rb_LastPosition, t.rb_ScratchA, t.rb_ScratchB, t.rb_Changes};
    }
    std::memcpy(to->si_RubberBands, from->si_RubberBands, sizeof to->si_RubberBands);
    for (int32_t i = 0; i < kUndoTrackBands; ++i) {
        RubberBand& t = to->si_RubberBands[i];
        ListInitUnlocked(&t.rb_Points, &t.rb_Count);
        t.rb_LastValue = kept[i].lastValue;
        t.rb_LastPosition = kept[i].lastPosition;
        t.rb_ScratchA = kept[i].scratchA;
        t.rb_ScratchB = kept[i].scratchB;
        t.rb_Changes = kept[i].changes;
    }
}

// The points of the bands that hold any; a band without points is passed over untraced, as
// the bands' table is.
[[gnu::noinline]] KOR_UNTRACED bool TakeBandPoints(SampleInfo* from, SampleInfo* to) {
    for (int32_t i = 0; i < kUndoTrackBands; ++i)
        if (!ListIsEmpty(&from->si_RubberBands[i].rb_Points) &&
            !CopyBandPoints(from->si_RubberBands[i], &to->si_RubberBands[i]))
            return false;
    return true;
}

// CopyEnvelopes for a track of a copy being made.
bool CopyEnvelopesToNewTrack(SampleInfo* from, SampleInfo* to) {
    // The source is read under the list lock, as CopyEnvelopes reads it.
    ListAccessGuard guard(1);
    TakeBandSettings(from, to);
    // Every band owns its own list before any point is copied: a copy that fails part way
    // leaves no band naming the source's points, which freeing the copy would free.
    return TakeBandPoints(from, to);
}

void FreeTrackContent(SampleInfo* si) {
    FreeRubberBands(si);
    InitRubberBandLists(si);
    FreePlayList(&si->si_PlayList, &si->si_Objects);
    svc::engine::FreeTrackResources(si, 0);
}

void DeleteTrack(ProjektInfo* pi, SampleInfo* si) {
    ListUnlink(AsNode(si), &pi->pi_Mode);
    svc::engine::FreeTrackResources(si, 4096);
    DeleteOneSample(pi, si);
}

} // namespace

namespace {
// The settings of a real-time block; the destination keeps its own buffers, tables, graphs,
// sends and chains.
void CopyRtSettings(const TrackRtBlock& from, TrackRtBlock* to) {
    // What the destination keeps is put aside field by field, not as a copy of its block.
    struct Own {
        decltype(to->tr_Sends) tr_Sends;
        decltype(to->tr_Chains) tr_Chains;
        decltype(to->tr_ChainCount) tr_ChainCount;
        struct {
            decltype(to->tr_Dynamics.distortionTable) distortionTable;
        } tr_Dynamics;
        struct {
            decltype(to->tr_Echo.el_Buffer) el_Buffer;
            decltype(to->tr_Echo.el_BufferBytes) el_BufferBytes;
            decltype(to->tr_Echo.el_DelaySamples) el_DelaySamples;
            decltype(to->tr_Echo.el_Position) el_Position;
        } tr_Echo;
        struct {
            decltype(to->tr_Reverb.ep_Buffer) ep_Buffer;
            decltype(to->tr_Reverb.ep_TotalLength) ep_TotalLength;
        } tr_Reverb;
        decltype(to->tr_PreGraph) tr_PreGraph;
        decltype(to->tr_PostGraph) tr_PostGraph;
        decltype(to->tr_VstTable) tr_VstTable;
        decltype(to->tr_Routes) tr_Routes;
        decltype(to->tr_PlayOrder) tr_PlayOrder;
        decltype(to->tr_PlayEq) tr_PlayEq;
        decltype(to->tr_EqTaken) tr_EqTaken;
    };
    const Own own{to->tr_Sends,     to->tr_Chains,     to->tr_ChainCount,
                  {to->tr_Dynamics.distortionTable},
                  {to->tr_Echo.el_Buffer, to->tr_Echo.el_BufferBytes, to->tr_Echo.el_DelaySamples, to->tr_Echo.el_Position},
                  {to->tr_Reverb.ep_Buffer, to->tr_Reverb.ep_TotalLength},
                  to->tr_PreGraph,  to->tr_PostGraph,  to->tr_VstTable,
                  to->tr_Routes,    to->tr_PlayOrder,  to->tr_PlayEq,
                  to->tr_EqTaken};
    *to = from;
    to->tr_Sends = own.tr_Sends;
    to->tr_Chains = own.tr_Chains;
    to->tr_ChainCount = own.tr_ChainCount;
    to->tr_Dynamics.distortionTable = own.tr_Dynamics.distortionTable;
    to->tr_Echo.el_Buffer = own.tr_Echo.el_Buffer;
    to->tr_Echo.el_BufferBytes = own.tr_Echo.el_BufferBytes;
    to->tr_Echo.el_DelaySamples = own.tr_Echo.el_DelaySamples;
    to->tr_Echo.el_Position = own.tr_Echo.el_Position;
    to->tr_Reverb.ep_Buffer = own.tr_Reverb.ep_Buffer;
    to->tr_Reverb.ep_TotalLength = own.tr_Reverb.ep_TotalLength;
    to->tr_PreGraph = own.tr_PreGraph;
    to->tr_PostGraph = own.tr_PostGraph;
    to->tr_VstTable = own.tr_VstTable;
    // The instrument routes come as a copy of their own (the old table retired).
    to->tr_Routes = own.tr_Routes;
    if (from.tr_Routes != own.tr_Routes) {
        int32_t* made = nullptr;
        if (from.tr_Routes && !IntTableClone(&made, from.tr_Routes)) made = nullptr;
        int32_t* old = __atomic_exchange_n(&to->tr_Routes, made, __ATOMIC_SEQ_CST);
        if (old) IntTableFree(&old);
    }
    // The render plays the sets this block published: the new order goes out whole, the
    // equalizer is read from the block again until its next edit.
    to->tr_PlayOrder = own.tr_PlayOrder;
    to->tr_PlayEq = own.tr_PlayEq;
    to->tr_EqTaken = own.tr_EqTaken;
    if (own.tr_PlayOrder) SetTrackEffectOrder(to, nullptr);
    if (own.tr_PlayEq) DropTrackEqSet(to);
}
} // namespace

void CopyBasicTrackSettings(SampleInfo* from, SampleInfo* to, uint32_t flags) {
    (void)flags;
    to->si_Volume = from->si_Volume;
    to->si_Pan = from->si_Pan;
    to->si_Volume2 = from->si_Volume2;
    to->si_Flags = from->si_Flags;
    std::memcpy(to->si_Name, from->si_Name, sizeof to->si_Name);
    std::memcpy(to->si_TakeName, from->si_TakeName, sizeof to->si_TakeName);
    to->si_Panner = from->si_Panner;
    CopyRtSettings(from->si_Rt, &to->si_Rt);
    // Between two tracks without assignments nothing is made.
    if (from->si_StripStates || to->si_StripStates)
        if (StripState* states = MakeTrackStripStates(to))
            std::memcpy(states, TrackStripStates(from), sizeof(StripState) * kTrackStripStates);
    to->si_HeaderControls = from->si_HeaderControls;
    to->si_MidiPlayDevice = from->si_MidiPlayDevice;
    to->si_MidiRecordDevice = from->si_MidiRecordDevice;
    std::memcpy(to->si_MidiSettings, from->si_MidiSettings, sizeof to->si_MidiSettings);
    to->si_MidiSetting16 = from->si_MidiSetting16;
    std::memcpy(to->si_MidiBytes, from->si_MidiBytes, sizeof to->si_MidiBytes);
    std::memcpy(to->si_Panes, from->si_Panes, sizeof to->si_Panes);
}

SampleInfo* AddRamTrackLikeFirst(ProjektInfo* vip) {
    SampleInfo* first = FirstTrack(vip);
    if (!first) return nullptr;
    NewSampleParams p{};
    const int32_t channels = first->si_Channels > 0 ? first->si_Channels : 1;
    p.np_Length = first->si_Size / channels;
    p.np_Bits = first->si_Bits;
    p.np_Format = first->si_Format;
    SampleInfo* si = CreateSample(vip, &p, nullptr, 1);
    if (!si) return nullptr;
    si->si_Rate = vip->pi_Rate;
    ListPushBack(&vip->pi_Tracks, AsNode(si), &vip->pi_Mode);
    SetTrackName(vip, si, TrackCount(vip) - 1, 0);
    std::memcpy(si->si_Panes, first->si_Panes, sizeof si->si_Panes);
    return si;
}

PlayListEntry* CopyPlayListEntry(const PlayListEntry* from) { return from ? CopyObject(from) : nullptr; }

int32_t IsVipUndoOn() { return (GetSettingInt("Factors", "UndoFlags", 3) & 1) ? 1 : 0; }

ProjektInfo* GetUndoCopy(ProjektInfo* vip, int32_t index) {
    if (!vip || index < 0) return nullptr;
    ListNode* n = ListFirst(&vip->pi_UndoList);
    while (n && index-- > 0) n = ListNext(n);
    return n ? Copy(n) : nullptr;
}

void CopyPaneViews(ProjektInfo* from, ProjektInfo* to) {
    if (!from || !to) return;
    const int32_t panes = UndoCopiesShown(from);
    ListNode* f = ListFirst(&from->pi_Tracks);
    ListNode* t = ListFirst(&to->pi_Tracks);
    for (; f && t; f = ListNext(f), t = ListNext(t))
        for (int32_t p = 0; p < panes; ++p) {
            const PaneView& a = Track(f)->si_Panes[p];
            PaneView& b = Track(t)->si_Panes[p];
            b.pv_UpperValue = a.pv_UpperValue;
            b.pv_LowerValue = a.pv_LowerValue;
            b.pv_VisibleStart = a.pv_VisibleStart;
            b.pv_VisibleEnd = a.pv_VisibleEnd;
            b.pv_Zoom = a.pv_Zoom;
            b.pv_PaneIndex = p;
        }
}

void DeleteUndoProjekt(ProjektInfo* copy, ProjektInfo* vip, int32_t /*listIndex*/) {
    if (!copy) {
        DeadLocksDetected("No ProjektInfo in DeleteUndoProjekt", kUndoCopiesModule, __LINE__, 0);
        return;
    }
    delete copy->pi_Object;
    copy->pi_Object = nullptr;
    svc::effects::FreeImpulseStore(copy);
    // The real-time parts go outside the list lock (the layers above lock effect chains); the
    // records, known to no reader, under one hold of it for all, as a restore deletes tracks.
    for (ListNode* n = ListFirst(&copy->pi_Tracks); n; n = ListNext(n)) svc::engine::FreeTrackResources(Track(n), 4096);
    {
        ListAccessGuard guard(1);
        while (ListNode* n = ListTakeFirst(&copy->pi_Tracks, &copy->pi_Mode)) DeleteOneSample(copy, Track(n));
    }
    FreePlayList(&copy->pi_RangeList, &copy->pi_Ranges);
    FreePlayList(&copy->pi_MarkerList, &copy->pi_Markers);
    if (vip) ListUnlink(AsNode(copy), &vip->pi_UndoCount);
    svc::broadcast::FreeUndoCopy(copy);
    if (copy->pi_Table) MyGlobalFree(copy->pi_Table, copy->pi_TableCount * int32_t(sizeof(SampleInfo*)), kMemProjekt);
    if (copy->pi_CdData) MyGlobalFree(copy->pi_CdData, kUndoCdDataBytes, kMemProjekt);
    MyRecordFree(copy, int32_t(sizeof(ProjektInfo)), kMemProjekt);
}

void DeleteRedoCopies(ProjektInfo* vip, int32_t listIndex) {
    if (!vip) return;
    while (vip->pi_UndoIndex > 0) {
        ListNode* head = ListFirst(&vip->pi_UndoList);
        if (!head) break;
        DeleteUndoProjekt(Copy(head), vip, listIndex);
        --vip->pi_UndoIndex;
    }
    vip->pi_UndoIndex = 0;
}

void ClearUndoList(ProjektInfo* vip, int32_t deleteAll, int32_t listIndex) {
    if (!vip) return;
    const int32_t keep = deleteAll ? 0 : 1;
    while (vip->pi_UndoCount > keep)
        if (ListNode* oldest = ListLast(&vip->pi_UndoList)) DeleteUndoProjekt(Copy(oldest), vip, listIndex);
        else break;
    vip->pi_UndoIndex = 0;
}

void DeleteAllUndoCopies(ProjektInfo* vip) {
    if (!vip) return;
    while (ListNode* head = ListFirst(&vip->pi_UndoList)) DeleteUndoProjekt(Copy(head), vip, 0);
    vip->pi_UndoIndex = 0;
}

ProjektInfo* CreateUndoProjekt(ProjektInfo* vip, int32_t actionId, int32_t force, int32_t group) {
    if (!vip || (!IsVipUndoOn() && !force) || (vip->pi_State & kPsNoUndo)) return nullptr;
    DeleteRedoCopies(vip, 0);
    if (group > 0 && group == std::abs(LastUndoGroup) && !ListIsEmpty(&vip->pi_UndoList))
        DeleteUndoProjekt(Copy(ListFirst(&vip->pi_UndoList)), vip, 0);
    LastUndoGroup = group;
    const int32_t levels = std::clamp(GetSettingInt("Factors", "UndoLevels", 10), 1, 100);
    if (vip->pi_UndoCount >= levels) {
        ListNode* oldest = ListLast(&vip->pi_UndoList);
        if (oldest && Copy(oldest)->pi_UndoKeep && vip->pi_UndoCount > 1) oldest = ListPrev(oldest);
        if (oldest) DeleteUndoProjekt(Copy(oldest), vip, 0);
    }

    auto* copy = static_cast<ProjektInfo*>(MyRecordAlloc(int32_t(sizeof(ProjektInfo)), kMemProjekt));
    if (!copy) return nullptr;  // zero-filled, as every record MyRecordAlloc hands out
    ListInitUnlocked(&copy->pi_Tracks, &copy->pi_Mode);
    ListInitUnlocked(&copy->pi_RangeList, &copy->pi_Ranges);
    ListInitUnlocked(&copy->pi_MarkerList, &copy->pi_Markers);
    ListInitUnlocked(&copy->pi_Masters, &copy->pi_MasterCount);
    ListInitUnlocked(&copy->pi_UndoList, &copy->pi_UndoCount);
    ListInitUnlocked(&copy->pi_ExtraList, &copy->pi_ExtraCount);
    copy->pi_Rate = vip->pi_Rate;
    copy->pi_Kind = vip->pi_Kind;
    copy->pi_Displays = vip->pi_Displays;
    copy->pi_ViewValue2 = vip->pi_ViewValue2;
    copy->pi_RangeInfo = vip->pi_RangeInfo;
    std::memcpy(copy->pi_RangeHistory, vip->pi_RangeHistory, sizeof copy->pi_RangeHistory);
    copy->pi_EditCount = vip->pi_EditCount;
    copy->pi_Switch = vip->pi_Switch;
    copy->pi_SmpteOffset = vip->pi_SmpteOffset;
    std::memcpy(copy->pi_Text1, vip->pi_Text1, sizeof copy->pi_Text1);
    std::memcpy(copy->pi_Text2, vip->pi_Text2, sizeof copy->pi_Text2);
    for (int32_t i = 0; i < 3; ++i) {
        copy->pi_VisibleStartChannels[i] = vip->pi_VisibleStartChannels[i];
        copy->pi_VisibleEndChannels[i] = vip->pi_VisibleEndChannels[i];
    }
    copy->pi_ActiveDisplay = 0;
    copy->pi_TimeUnit = 1;
    copy->pi_Tempo = 120.0;
    copy->pi_TicksPerBeat = 384;
    copy->pi_TimeSigNum = copy->pi_TimeSigDen = 4;
    copy->pi_State = vip->pi_State & (kPsNoUndo | kPsSnapOption | kUndoBonusTracks);
    // The disc options and the disc's CD-TEXT go with the step.
    if (vip->pi_CdData) {
        copy->pi_CdData = static_cast<uint8_t*>(MyGlobalAlloc(kUndoCdDataBytes, kMemProjekt));
        if (copy->pi_CdData) std::memcpy(copy->pi_CdData, vip->pi_CdData, kUndoCdDataBytes);
    }
    CopyText(copy->pi_Folder, sizeof copy->pi_Folder, vip->pi_Folder);
    svc::broadcast::CopyToUndoCopy(vip, copy);

    const plat::LocalTime now = plat::GetLocalTime();
    // As "%s\t%02d:%02d:%02d" formats it, without the format machinery.
    char hour[24], minute[24], second[24];
    JoinTexts(copy->pi_UndoName, sizeof copy->pi_UndoName,
              {actionId ? GetResString(actionId, "Unknown") : "Unknown", "\t", DecimalText(hour, now.hour, 2), ":",
               DecimalText(minute, now.minute, 2), ":", DecimalText(second, now.second, 2)});
    ListPushFront(&vip->pi_UndoList, AsNode(copy), &vip->pi_UndoCount);

    const int32_t tracks = TrackCount(vip);
    if (tracks > 0) {
        copy->pi_Table = MyGlobalAlloc(tracks * int32_t(sizeof(SampleInfo*)), kMemProjekt);
        if (!copy->pi_Table) {
            DeleteUndoProjekt(copy, vip, 0);
            return nullptr;
        }
        copy->pi_TableCount = tracks;
    }
    // Each track is made and filled before the next: its record and its VIP track are still in
    // the cache for the objects, settings and envelopes. Made one after another and filled in
    // later passes, a VIP of many tracks had every copy track's lines fetched again per pass.
    copy->pi_Length = vip->pi_Length;
    const int32_t panes = UndoCopiesShown(vip);
    bool ok = true;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && ok; t = ListNext(t), ++index) {
        SampleInfo* si = nullptr;
        {
            // The copy's tracks are known to no reader yet: one hold of the list lock for the
            // track's record and list step.
            ListAccessGuard guard(1);
            // A restore takes settings, objects and envelopes of a copy's track, never samples:
            // the track holds none (no block to make, clear and free per track and step).
            NewSampleParams p{};
            p.np_Length = 0;
            p.np_Bits = 16;
            p.np_Format = kSdkRam;
            si = CreateSample(copy, &p, nullptr, 1);
            if (si) {
                ListPushBack(&copy->pi_Tracks, AsNode(si), &copy->pi_Mode);
                Origins(copy)[index] = Track(t);
            }
        }
        if (!si) {
            DeleteUndoProjekt(copy, vip, 0);
            return nullptr;
        }
        ok = CopyObjects(vip, Track(t), si, copy->pi_Length, kCopyObjectsToUndo);
        for (int32_t p = 0; p < panes; ++p) si->si_Panes[p] = Track(t)->si_Panes[p];
        svc::edit::CopyTrackSettings(Track(t), si, kSettingsToUndo);
        svc::effects::CopyTrackResources(Track(t), si);
        // The envelopes need nothing of the layers above (their own hold of the list lock).
        ok = ok && CopyEnvelopesToNewTrack(Track(t), si);
    }
    CopyPaneViews(vip, copy);
    ok = ok && CopyList(&vip->pi_RangeList, &copy->pi_RangeList, &copy->pi_Ranges, 0, copy->pi_Length, true) &&
         CopyList(&vip->pi_MarkerList, &copy->pi_MarkerList, &copy->pi_Markers, 0, copy->pi_Length, true);
    if (!ok) {
        DeleteUndoProjekt(copy, vip, 0);
        return nullptr;
    }
    vip->pi_UndoIndex = 0;
    svc::effects::CloneImpulseStore(vip, copy);
    return copy;
}

ProjektInfo* CreateUndoProjektNamed(ProjektInfo* vip, const char* name, int32_t force, int32_t group) {
    ProjektInfo* copy = CreateUndoProjekt(vip, 0, force, group);
    if (!copy || !name) return copy;
    const char* tab = std::strchr(copy->pi_UndoName, '\t');
    char time[16] = "";
    if (tab) std::snprintf(time, sizeof time, "%s", tab + 1);
    std::snprintf(copy->pi_UndoName, sizeof copy->pi_UndoName, "%.240s\t%s", name, time);
    return copy;
}

namespace {

int32_t RestoreRecordsFromUndoCopy(ProjektInfo* vip, ProjektInfo* copy, int32_t editorId, int32_t midiId);

int32_t RestoreFromUndoCopy(ProjektInfo* vip) {
    LastUndoGroup = 0;
    if (!vip) return 0;
    ProjektInfo* copy = GetUndoCopy(vip, vip->pi_UndoIndex);
    if (!copy) return 0;
    const int32_t editorId = svc::view::GetEditorObjectId(0);
    const int32_t midiId = svc::view::GetEditorObjectId(1);

    const int32_t changed = RestoreRecordsFromUndoCopy(vip, copy, editorId, midiId);
    // The mixer and the play project's follow-up lock effect chains, which the render holds
    // while it asks for the list lock: they come after the locks are given back.
    svc::mixer::RebuildMixerStrips(vip);
    if (changed) svc::engine::SetPlayProject(vip);
    if (RecordingRunning) svc::recording::RefreshVipRecordDisplay(vip);
    return changed;
}

// thread: ui. The records of the copy back into the VIP, under the play-buffer and list locks.
int32_t RestoreRecordsFromUndoCopy(ProjektInfo* vip, ProjektInfo* copy, int32_t editorId, int32_t midiId) {
    PlayBufferLockGuard playGuard(1);
    ListAccessGuard listGuard(1);
    vip->pi_Length = copy->pi_Length;
    int32_t changed = (svc::cd::HasCdMarkers(copy) != 0) != (svc::cd::HasCdMarkers(vip) != 0) ? 1 : 0;

    FreePlayList(&vip->pi_RangeList, &vip->pi_Ranges);
    FreePlayList(&vip->pi_MarkerList, &vip->pi_Markers);
    CopyList(&copy->pi_MarkerList, &vip->pi_MarkerList, &vip->pi_Markers, INT32_MIN, INT32_MAX, true);
    // Ranges are restored for every project, so an undo never loses them.
    CopyList(&copy->pi_RangeList, &vip->pi_RangeList, &vip->pi_Ranges, INT32_MIN, INT32_MAX, true);
    if (vip->pi_Kind == kProjektWave || (vip->pi_State & kPsVipView)) {
        vip->pi_RangeInfo = copy->pi_RangeInfo;
        std::memcpy(vip->pi_RangeHistory, copy->pi_RangeHistory, sizeof vip->pi_RangeHistory);
    }

    vip->pi_EditCount = copy->pi_EditCount;
    vip->pi_Rate = copy->pi_Rate;
    vip->pi_Flags = (vip->pi_Flags & ~kPfFromUndo) | (copy->pi_Flags & kPfFromUndo);
    vip->pi_Switch = copy->pi_Switch;
    vip->pi_SmpteOffset = copy->pi_SmpteOffset;
    vip->pi_State = (vip->pi_State & ~kUndoBonusTracks) | (copy->pi_State & kUndoBonusTracks);
    if (copy->pi_CdData) {
        if (!vip->pi_CdData) vip->pi_CdData = static_cast<uint8_t*>(MyGlobalAlloc(kUndoCdDataBytes, kMemProjekt));
        if (vip->pi_CdData) std::memcpy(vip->pi_CdData, copy->pi_CdData, kUndoCdDataBytes);
    } else if (vip->pi_CdData) {
        std::memset(vip->pi_CdData, 0, kUndoCdDataBytes);
    }
    std::memcpy(vip->pi_Text1, copy->pi_Text1, sizeof vip->pi_Text1);
    std::memcpy(vip->pi_Text2, copy->pi_Text2, sizeof vip->pi_Text2);

    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) FreeTrackContent(Track(t));

    svc::mixer::DetachMixerStrips(vip);
    const int32_t wanted = copy->pi_Mode;
    if (TrackCount(vip) > wanted) {
        // The tracks added since the copy go; the tracks it was taken from stay in their order.
        std::vector<SampleInfo*> surplus;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
            SampleInfo** origins = Origins(copy);
            if (!origins || std::find(origins, origins + copy->pi_TableCount, Track(t)) == origins + copy->pi_TableCount)
                surplus.push_back(Track(t));
        }
        for (SampleInfo* si : surplus)
            if (TrackCount(vip) > wanted) DeleteTrack(vip, si);
        while (TrackCount(vip) > wanted) DeleteTrack(vip, Track(ListLast(&vip->pi_Tracks)));
        changed = 1;
    } else if (TrackCount(vip) < wanted) {
        while (TrackCount(vip) < wanted)
            if (!svc::edit::AddTrackLike(vip)) break;
        changed = 1;
    }

    const int32_t count = TrackCount(vip);
    for (int32_t i = 0; i < 3; ++i) {
        vip->pi_VisibleStartChannels[i] = std::min(vip->pi_VisibleStartChannels[i], std::max(count - 1, 0));
        vip->pi_VisibleEndChannels[i] = std::min(vip->pi_VisibleEndChannels[i], count);
    }
    ListNode* c = ListFirst(&copy->pi_Tracks);
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && c; t = ListNext(t), c = ListNext(c)) {
        CopyObjects(vip, Track(c), Track(t), copy->pi_Length, kCopyObjectsBack);
        svc::edit::CopyTrackSettings(Track(c), Track(t), kSettingsBack);
        svc::effects::CopyTrackResources(Track(c), Track(t));
        CopyEnvelopes(Track(c), Track(t));
    }
    svc::effects::RestoreImpulseStore(copy, vip);
    svc::records::AfterUndoRestore(vip);

    {
        // The editors point at the restored records of the objects they showed.
        for (const auto& [editor, id] : {std::pair<int32_t, int32_t>{0, editorId}, {1, midiId}}) {
            PlayListEntry* found = nullptr;
            for (ListNode* t = ListFirst(&vip->pi_Tracks); t && !found && id; t = ListNext(t))
                for (ListNode* o = ListFirst(&Track(t)->si_PlayList); o; o = ListNext(o))
                    if (UndoCopiesObj(o)->ple_Id == id) {
                        found = UndoCopiesObj(o);
                        break;
                    }
            svc::view::SetEditorObject(editor, found);
        }
    }
    return changed;
}

} // namespace

int32_t RestoreUndoProjekt(ProjektInfo* vip) {
    if (!vip || !GetUndoCopy(vip, vip->pi_UndoIndex)) return RestoreFromUndoCopy(vip);
    // Outside the restore's locks: a reader that lets go may need them to finish.
    svc::records::ProjektServices(vip, kStageContentFreeing);
    const int32_t changed = RestoreFromUndoCopy(vip);
    svc::records::ProjektServices(vip, kStageContentRestored);
    return changed;
}

void UndoProjekt(ProjektInfo* pi, int32_t force) {
    if (!pi) return;
    if (pi->pi_Kind == kProjektWave) {
        svc::undo::WaveUndo(pi);
        return;
    }
    if (!IsVipUndoOn() && !force) {
        ShowMessage(GetResString(21285, "Undo/Redo is not activated for virtual projects"), kMbOk);
        return;
    }
    if (pi->pi_UndoIndex + 1 < pi->pi_UndoCount) {
        ApplyTiedWaveSteps(pi, pi->pi_UndoIndex + 1);
        ++pi->pi_UndoIndex;
        RestoreUndoProjekt(pi);
    } else {
        ShowMessage(GetResString(21284, "No Undo available"), kMbOk);
    }
}

void RedoProjekt(ProjektInfo* pi) {
    if (!pi) return;
    if (pi->pi_Kind == kProjektWave) {
        svc::undo::WaveRedo(pi);
        return;
    }
    if (!IsVipUndoOn()) {
        ShowMessage(GetResString(21285, "Undo/Redo is not activated for virtual projects"), kMbOk);
        return;
    }
    if (pi->pi_UndoIndex > 0) {
        ApplyTiedWaveSteps(pi, pi->pi_UndoIndex - 1);
        --pi->pi_UndoIndex;
        RestoreUndoProjekt(pi);
    } else {
        ShowMessage(GetResString(21283, "No Redo available"), kMbOk);
    }
}

void TieUndoCopyToWave(ProjektInfo* copy, ProjektInfo* wave) {
    if (copy) copy->pi_TiedWave = wave;
}

namespace {
// A tied wave project that is still open.
ProjektInfo* TiedWaveOf(ProjektInfo* copy) {
    ProjektInfo* w = copy ? copy->pi_TiedWave : nullptr;
    return w && IsProjektOpen(w) && w->pi_Kind == kProjektWave ? w : nullptr;
}
}  // namespace

void ApplyTiedWaveSteps(ProjektInfo* vip, int32_t index) {
    if (!vip) return;
    const int32_t from = vip->pi_UndoIndex;
    for (int32_t i = from; i < index; ++i)
        if (ProjektInfo* w = TiedWaveOf(GetUndoCopy(vip, i))) svc::undo::WaveUndo(w);
    for (int32_t i = from - 1; i >= index; --i)
        if (ProjektInfo* w = TiedWaveOf(GetUndoCopy(vip, i))) svc::undo::WaveRedo(w);
}

void StoreViewInUndoCopy(ProjektInfo* vip) {
    if (!vip || !IsVipUndoOn() || ListIsEmpty(&vip->pi_UndoList)) return;
    ProjektInfo* copy = GetUndoCopy(vip, vip->pi_UndoIndex);
    if (!copy) return;
    CopyPaneViews(vip, copy);
    copy->pi_RangeInfo = vip->pi_RangeInfo;
    std::memcpy(copy->pi_RangeHistory, vip->pi_RangeHistory, sizeof copy->pi_RangeHistory);
    if (!PlaybackRunning) svc::mixer::UpdateSurroundPanners(vip);
}
