/*
 * Decides for each record buffer whether it falls into the punch window, and turns each finished
 * pass into take markers, VIP objects and an undo copy. TrackPunchWindow follows the position in
 * the VIP, notes where the punch begins and ends in the take files, and calls MarkPunchTakes at
 * the punch-out. PunchTransportState carries the state to the monitoring code. BeginPunchRecording
 * must reset the pass counters before a new recording, since DropUndoCopiesAfterMark uses them and
 * the marked undo copy to take the passes back.
 */
#include "record/InputMonitoring.h"
#include "record/PunchWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/GlobalInfo.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/ViewService.h"
#include "edit/ObjectOps.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/playback/PlayFollow.h"
#include "record/RecordControl.h"
#include "record/RecordState.h"
#include "record/RecordTakes.h"
#include "record/RecordUnits.h"

// Bits 0x8 and 0x40 are set at the punch-in and cleared at the punch-out; 0x10 means that the out
// point still lies ahead while nothing is punched. Bit 0x40 also follows the playback position in
// UpdatePunchMonitoring.
uint32_t PunchTransportState = 0;

namespace {

constexpr uint32_t kPunchWindowFlagsRecordIntoVip = 0x400;
constexpr uint32_t kPlayNoLoop = 0x8;
constexpr uint32_t kPunchWindowPf80 = 0x80;

// The undo copy that holds the VIP from before the first pass; null when there is none.
ProjektInfo* gMarkedCopy = nullptr;
ProjektInfo* gMarkedVip = nullptr;
// Undo copies made by the passes of this recording; used to remove them when no marked copy
// exists.
int32_t gPassCopies = 0;
int32_t gNamedPunchTakes = 0;
// Group shared by the objects of one pass, 0 until the first object needs it.
uint16_t gPunchGroup = 0;

bool PunchWindowIsVipProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }

// Frames of the VIP that the buffer covers: bytes to samples, halved for stereo and again for two
// takes, then divided by the record factor. For example, 16384 bytes at 2 bytes per sample in
// stereo are 4096 frames, and a factor of 2 makes them 2048.
int32_t BufferFrames(const RecordUnit* u, const RecordInstance* w) {
    const int32_t bytes = std::clamp(int32_t(w && w->wi_Header ? w->wi_Header->wh_BytesRecorded : uint32_t(u->ru_BufferBytes)),
                                     0, u->ru_BufferBytes);
    int32_t frames = bytes / std::max(1, u->ru_BytesPerSample);
    if (u->ru_Kind & kRkStereo) frames /= 2;
    if (u->ru_Takes == 2) frames /= 2;
    const double f = RecordEngine.re_RecordFactor;
    if ((f < 0.99999 || f > 1.00001) && f > 0.49999) frames = int32_t(std::lround(frames / f));
    return frames;
}

// Compares pointers only, so a marked copy that has since been deleted is never read through.
bool InCopies(ProjektInfo* vip, ProjektInfo* copy) {
    for (int32_t i = 0; ProjektInfo* c = GetUndoCopy(vip, i); ++i)
        if (c == copy) return true;
    return false;
}

} // namespace

// The whole word must equal 32: any further bit makes this false.
bool LiveInputRecorded() { return PunchTransportState == 32; }

// Takes the first match in list order, and -1 when there is none or no VIP.
int32_t FindPunchMarker(ProjektInfo* vip, uint32_t flag) {
    if (!vip) return -1;
    for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(n);
        if (e->ple_Flags & flag) return e->ple_SourceStart;
    }
    return -1;
}

void BeginPunchRecording(ProjektInfo* vip) {
    gNamedPunchTakes = 0;
    gPassCopies = 0;
    gPunchGroup = 0;
    ClearUndoMarks(vip);
}

// Returns 0 when the buffer is to be recorded and 1 when it is to be passed over. Outside live
// input and punch mode the answer is 0.
int32_t TrackPunchWindow(RecordUnit* u, RecordInstance* w) {
    const int32_t frames = BufferFrames(u, w);
    ProjektInfo* vip = PunchWindowIsVipProject(u->ru_Vip) ? u->ru_Vip : nullptr;
    if (vip && (PlaySettings.Flags & kRfLiveInput)) {
        // The playback mixes what came in, recorded or not.
        if (w && w->wi_Header)
            StoreLiveCopy(u, w->wi_Header->wh_Data, int32_t(std::min<uint32_t>(w->wi_Header->wh_BytesRecorded,
                                                                               uint32_t(u->ru_BufferBytes))));
        if (!LiveInputRecorded()) return 1;
    }
    if (!vip || !(PlaySettings.Flags & kRfPunch)) return 0;
    const int32_t crossfade = GetTakeCrossfade(vip);
    ++u->ru_PunchCount;
    const MarkedRange& r = vip->pi_RangeInfo;
    // The range may have been drawn from right to left, so its ends are sorted. An empty range
    // runs from its position to the end of the VIP.
    u->ru_RangeStart = std::min(r.ri_Left, r.ri_Right);
    u->ru_RangeEnd = std::max(r.ri_Left, r.ri_Right);
    if (u->ru_RangeEnd == u->ru_RangeStart) u->ru_RangeEnd = vip->pi_Length;
    const int32_t inMarker = FindPunchMarker(vip, kMarkerPunchIn);
    const int32_t outMarker = FindPunchMarker(vip, kMarkerPunchOut);
    // The window is widened by half a crossfade on each side, leaving material to fade with.
    // Markers at 10000 and 20000 with a crossfade of 400 give 9800 and 20200.
    int32_t in = inMarker >= 0 ? inMarker - crossfade / 2 : -1;
    int32_t out = outMarker >= 0 ? outMarker + crossfade / 2 : -1;
    // Without a punch-in marker nothing is recorded, but the position must still move on.
    if (in < 0 && inMarker < 0) {
        u->ru_PunchPos += frames;
        return 1;
    }
    in = std::max(0, in);
    if (out < 0) out = u->ru_RangeEnd;
    // A loop that starts behind the in point never passes it, so the punch begins at the loop
    // start instead.
    if (in < u->ru_RangeStart && out >= u->ru_RangeStart) in = u->ru_RangeStart;
    u->ru_PunchIn = in;
    u->ru_PunchOut = out;
    if (u->ru_PunchState != 2) u->ru_VipStart = in;
    // A looping range starts its next pass inside this buffer.
    if (u->ru_RangeEnd > u->ru_RangeStart && u->ru_RangeEnd >= u->ru_PunchPos && u->ru_RangeEnd < u->ru_PunchPos + frames &&
        !(FindProjectPlayState(vip) && (FindProjectPlayState(vip)->pps_PlayMode & kPlayNoLoop)))
        u->ru_PunchPos -= u->ru_RangeEnd - u->ru_RangeStart;
    // After a loop wrap pos can lie before the range start. With a range of 1000 to 5000, pos 4900
    // and 500 frames, pos becomes 900, so frame 100 of the buffer falls on 1000.
    const int32_t pos = u->ru_PunchPos, end = pos + frames;
    if (end >= in && out >= pos) {
        if (in >= pos && in < end && u->ru_PunchState != 2) {
            for (int32_t s = 0; s < 2; ++s) {
                if (!u->ru_SlotUsed[s]) continue;
                // Slot positions count frames in the take file. With pos 8192 and in 9800 the
                // punch starts 1608 frames after what the slot already holds. The out position
                // starts at the buffer's beginning because the loop below adds the whole buffer.
                u->ru_SlotPunchIn[s] = u->ru_Recorded[s] + in - pos;
                u->ru_SlotPunchOut[s] = u->ru_Recorded[s];
            }
            u->ru_PunchState = 2;
            u->ru_VipStart = in;
            PunchTransportState = (PunchTransportState | 0x48) & ~0x10u;
            ++u->ru_PunchPasses;
            SetDirectMonitoring(u, 1);
        }
        for (int32_t s = 0; s < 2; ++s)
            if (u->ru_SlotUsed[s]) u->ru_SlotPunchOut[s] += frames;
        // Only a punch that has begun can end; until then the buffer is kept and the out position
        // grows with it.
        if (!(out >= pos && out < end && u->ru_PunchState == 2)) return 0;
        for (int32_t s = 0; s < 2; ++s)
            if (u->ru_SlotUsed[s]) u->ru_SlotPunchOut[s] = u->ru_SlotPunchIn[s] + (out - in);
        // Needs the exact out positions set just above, since markers and objects are cut from
        // them. State 4 afterwards lets a later in point start another pass.
        MarkPunchTakes(u);
        u->ru_PunchState = 4;
        PunchTransportState &= ~0x48u;
        SetDirectMonitoring(u, 0);
        svc::recordwindows::ArmNextPunchPair(vip, end);
        return 0;
    }
    if (pos < out) PunchTransportState |= 0x10;
    else PunchTransportState &= ~0x58u;
    u->ru_PunchPos += frames;
    return 1;
}

// Writes the finished punch of each used slot into its take project as a range and a marker, and
// with recording into the VIP also places it there as an object. All slots share one number, one
// above the highest found.
void MarkPunchTakes(RecordUnit* u) {
    ProjektInfo* vip = PunchWindowIsVipProject(u->ru_Vip) ? u->ru_Vip : nullptr;
    int32_t highest = 0;
    for (int32_t s = 0; s < 2; ++s)
        if (u->ru_SlotUsed[s] && u->ru_TakeProject[s]) highest = std::max(highest, GetHighestTakeNumber(u->ru_TakeProject[s], 0));
    if (vip && (PlaySettings.Flags & kPunchWindowFlagsRecordIntoVip)) highest = std::max(highest, GetHighestTakeNumber(vip, 0));
    u->ru_TakeNumber = highest + 1;
    const int32_t crossfade = vip ? GetTakeCrossfade(vip) : 0;
    const int32_t offset = (PlaySettings.Flags & 0x204) ? GetRecordWhilePlayOffset() : 0;
    // Objects are placed at the lead unit's start, so takes of several units line up in the VIP.
    RecordUnit* lead = vip ? GetProjectRecordUnit(vip) : u;
    if (!lead) lead = u;
    for (int32_t s = 0; s < 2; ++s) {
        ProjektInfo* tp = u->ru_SlotUsed[s] ? u->ru_TakeProject[s] : nullptr;
        if (!tp || !IsOpenWaveProjekt(tp)) continue;
        const int32_t start = offset + u->ru_SlotPunchIn[s], end = offset + u->ru_SlotPunchOut[s];
        char name[256];
        if (vip) {
            // A name serves as many takes as there are armed tracks. With two armed tracks the
            // third take moves on to the next name.
            if (TakeNameText[0] && gNamedPunchTakes >= std::max(1, RecordEngine.re_ArmedTracks)) {
                svc::recordwindows::NextTakeName(vip, 1);
                gNamedPunchTakes = 0;
            }
            ++gNamedPunchTakes;
        }
        FormatTakeName(u, name, sizeof name);
        NewRangeEntry(tp, RangeRequest{start, start, 0, 0, name, 1});
        PlayListEntry* marker = NewCursorEntry(tp, CursorRequest{start, name, 1});
        if (marker) {
            marker->ple_Flags |= kMarkerTake;
            marker->ple_SourceEnd = end;
        }
        if (!vip || !(PlaySettings.Flags & kPunchWindowFlagsRecordIntoVip) || end <= start) continue;
        if (marker) {
            marker->ple_Value1 = lead->ru_VipStart;
            marker->ple_Flags |= kMarkerPunchTake;
        }
        const int32_t length = end - start;
        // Half a crossfade of the old material stays at each end. For a start of 9800, a length of
        // 10400 and a crossfade of 400, the cleared part starts at 10000 and is 10000 long.
        ClearRangeForTake(vip, u->ru_SlotTrack[s], 1, lead->ru_VipStart + crossfade / 2, 0, length - crossfade);
        PlayListEntry* o = InsertTakeObject(vip, u->ru_SlotTrack[s], tp, start, end, lead->ru_VipStart,
                                            GetTakeColour(0, 0), name);
        if (!o) continue;
        o->ple_TakeFlags |= kTakePunch;
        if (vip->pi_Flags & kPunchWindowPf80) o->ple_Flags |= 0x4;
        if (RecordEngine.re_ArmedTracks > 1) {
            if (!gPunchGroup) gPunchGroup = FreeGroupNumber();
            o->ple_Group = gPunchGroup;
        }
    }
    if (vip && (u == lead || u->ru_Main)) {
        gPunchGroup = 0;
        // Must come before CreateUndoProjekt: the newest copy is then still the one from before
        // the first pass, not this pass's own.
        if (u->ru_PunchPasses == 1) MarkNewestUndoCopy(vip);
        if (CreateUndoProjekt(vip, kStrPunchAction, 0, 0)) ++gPassCopies;
        svc::view::RedrawProject(vip);
    }
}

void UpdatePunchMonitoring(ProjektInfo* pi) {
    if (!(PlaySettings.Flags & kRfPunch) || !RecordingRunning || !PlaybackRunning) return;
    const int32_t in = FindPunchMarker(pi, kMarkerPunchIn), out = FindPunchMarker(pi, kMarkerPunchOut);
    // What is heard is where the playback stands, not where the record stream has got to.
    const int32_t p = GetPlaybackPosition(pi);
    // Bit 0x40 remembers the last switch, so the units are called only when the playback crosses
    // into or out of the window.
    const bool monitored = (PunchTransportState & 0x40) != 0;
    int32_t on = -1;
    if (in >= 0 && in <= p && p < out && !monitored) on = 1;
    else if (out >= 0 && p >= out && p > in && monitored) on = 0;
    if (on < 0) return;
    PunchTransportState = on ? (PunchTransportState | 0x40) : (PunchTransportState & ~0x40u);
    for (RecordUnit& u : RecordUnits)
        if (u.ru_Handle) SetDirectMonitoring(&u, on);
}

void SetPunchMonitoring(int32_t on) {
    if (on) PunchTransportState |= 0x40;
    else PunchTransportState &= ~0x40u;
    SetDirectMonitoringAll(on);
}

// Visits the projects of both global lists and removes punch take markers whose start or end lies
// at or past the project's length.
void RemovePunchTempMarkers(ProjektInfo*) {
    if (!Global) return;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* p = ListFirst(list); p; p = ListNext(p)) {
            ProjektInfo* pi = FromNode<ProjektInfo>(p);
            for (ListNode* n = ListFirst(&pi->pi_MarkerList); n;) {
                // Fetched first, because the node may be freed below.
                ListNode* next = ListNext(n);
                PlayListEntry* m = FromNode<PlayListEntry>(n);
                if ((m->ple_Flags & kMarkerPunchTake) && (m->ple_SourceStart >= pi->pi_Length || m->ple_SourceEnd >= pi->pi_Length)) {
                    ListUnlink(n, &pi->pi_Markers);
                    FreePlayListEntry(m);
                }
                n = next;
            }
        }
}

void MarkNewestUndoCopy(ProjektInfo* vip) {
    ClearUndoMarks(vip);
    gMarkedVip = vip;
    gMarkedCopy = GetUndoCopy(vip, 0);
}

// Takes back the punch passes: with a marked copy the newer copies are deleted and that one is
// restored, otherwise the passes' copies and the objects flagged kTakePunch are removed.
void DropUndoCopiesAfterMark(ProjektInfo* vip) {
    if (!vip) return;
    const bool marked = gMarkedVip == vip && gMarkedCopy && InCopies(vip, gMarkedCopy);
    if (marked) {
        // The marked copy is known to be in the list, so the loop stops there and leaves it as the
        // newest.
        while (ProjektInfo* c = GetUndoCopy(vip, 0)) {
            if (c == gMarkedCopy) break;
            DeleteUndoProjekt(c, vip, 0);
        }
        vip->pi_UndoIndex = 0;
        RestoreUndoProjekt(vip);
    } else {
        // No copy from before the passes: the passes' copies and punch objects go.
        for (int32_t i = 0; i < gPassCopies; ++i)
            if (ProjektInfo* c = GetUndoCopy(vip, 0)) DeleteUndoProjekt(c, vip, 0);
        vip->pi_UndoIndex = 0;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
            SampleInfo* track = FromNode<SampleInfo>(t);
            for (ListNode* n = ListFirst(&track->si_PlayList); n;) {
                ListNode* next = ListNext(n);
                PlayListEntry* o = FromNode<PlayListEntry>(n);
                if (o->ple_TakeFlags & kTakePunch) DeleteObject(vip, track, o);
                n = next;
            }
        }
    }
    gPassCopies = 0;
    svc::view::RedrawProject(vip);
    ClearUndoMarks(vip);
}

// A null VIP clears the mark whoever owns it; otherwise another VIP's mark stays.
void ClearUndoMarks(ProjektInfo* vip) {
    if (!vip || gMarkedVip == vip) {
        gMarkedVip = nullptr;
        gMarkedCopy = nullptr;
    }
}
