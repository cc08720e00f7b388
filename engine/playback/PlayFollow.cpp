/*
 * Turns the time-stamped records of playback into what the user sees. StepPlayPosition is the hub:
 * it asks CurrentPositionByClock for the output time, drains the position records that have
 * passed, and moves the cursor, the marked range and the helper services to the newest of them.
 * Peak levels travel separately through a fixed ring, filled by PushPeakEntry and emptied in
 * batches at the end of the same step, so meters advance even when no position record was due. The
 * ring has its own lock, while the position list is read under the list guard. FollowSpan stands
 * apart as plain arithmetic on a pane's visible span.
 */
#include "engine/playback/PlayFollow.h"

#include <algorithm>
#include <cmath>

#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ThreadRoles.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "core/PaneCoords.h"
#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/SampleInfo.h"
#include "core/services/AnalysisService.h"
#include "core/services/MidiService.h"
#include "core/services/MixerService.h"
#include "core/services/RecordingService.h"
#include "core/services/SurfacesService.h"
#include "core/services/SyncService.h"
#include "core/services/VideoService.h"
#include "core/services/ViewService.h"

namespace {
int32_t g_LastFollowed = 0;
double g_VideoSpeed = 1.0;
int32_t g_CursorDrawing = -1;
} // namespace

// Starting from 0 means that no position of 0 or above counts as a backward jump on the first
// step.
void ResetFollower() {
    g_LastFollowed = 0;
    g_VideoSpeed = 1.0;
}

int32_t LastFollowedPosition() { return g_LastFollowed; }

int64_t CurrentPositionByClock() {
    // Ticks elapsed since the last clock update are added to the position stored then. With 5000
    // ms stored at tick 100000, tick 100020 gives 5020 ms, or 240960 samples at 48000 Hz.
    const double ms = double(EngineTicks()) + Clock.pc_PositionMs - double(Clock.pc_LastUpdateTick);
    return MsToSamplesAtRateF(Clock.pc_Rate, ms);
}

bool IsSoftScrollActive(ProjektInfo* pi) {
    if (svc::view::LeftButtonInView(pi)) return false;
    const uint32_t scrolled = svc::view::LastUserScrollTick(pi);
    // A tick of zero means that no user scroll is on record, so the 2000 ms pause applies only to
    // a nonzero one.
    if (scrolled && EngineTicks() - scrolled < 2000) return false;
    if (svc::mixer::GetProjectMixerFlags(pi) & 0x20000) return false;
    if (!(PlaySettings.Flags & kFlagsFollowPlayback)) return false;
    if (PlaySettings.Flags3 & 0x8000) return true;
    SampleInfo* first = FirstTrack(pi);
    if (!first || !pi) return false;
    const PaneView& pv = first->si_Panes[0];
    return int64_t(pv.pv_VisibleEnd) - pv.pv_VisibleStart >= pi->pi_Rate;
}

namespace {
MeterEntry g_Meters[kMaxMeterEntries];
int32_t g_MeterHead = 0, g_MeterCount = 0;
// Maps the k-th oldest record to its slot, wrapping at the array's end: with the head at 14998, k
// = 5 lands in slot 3. The caller must hold the ring.
MeterEntry& MeterAt(int32_t k) { return g_Meters[(g_MeterHead + k) % kMaxMeterEntries]; }

// The ring's own lock, a leaf: held only around the ring's reads and writes, never with another
// lock taken inside it. The render pushes while it holds PlayLock and other program locks, so
// under ListAccess the ring made a lock-order cycle with every path that takes PlayLock inside
// ListAccess.
plat::CriticalSection& MeterSection() {
    static plat::CriticalSection section;
    return section;
}

// Scoped hold on the ring. After a failed try the object exists without the lock, so callers that
// pass tryOnly must check Held() before they touch the ring.
class MeterRingHold {
public:
    // A real-time thread only tries: it never waits behind the follower's pass over the ring.
    explicit MeterRingHold(bool tryOnly) : held_(tryOnly ? MeterSection().TryEnter() : (MeterSection().Enter(), true)) {}
    ~MeterRingHold() {
        if (held_) MeterSection().Leave();
    }
    MeterRingHold(const MeterRingHold&) = delete;
    MeterRingHold& operator=(const MeterRingHold&) = delete;
    bool Held() const { return held_; }

private:
    bool held_;
};

// Each role except kOther counts as real-time, so a newly added thread role gets the non-waiting
// path by default.
bool OnRealTimeThread() { return CurrentThreadRole() != ThreadRole::kOther; }
} // namespace

bool PushPeakEntry(PlayUnit*, int64_t position, int32_t peakLeft, int32_t peakRight, int32_t code, double energyLeft,
                   double energyRight, int32_t frames) {
    MeterRingHold hold(OnRealTimeThread());
    if (!hold.Held()) return false;
    // Room is made before the append, so the count never exceeds the capacity. With the head at 0
    // and 15000 records, the head moves to 1, the count drops to 14999, and the new record lands
    // in slot 0, which was just freed.
    if (g_MeterCount >= kMaxMeterEntries) {
        g_MeterHead = (g_MeterHead + 1) % kMaxMeterEntries;
        --g_MeterCount;
    }
    MeterAt(g_MeterCount++) = MeterEntry{position, code, peakLeft, peakRight, energyLeft, energyRight, frames};
    return true;
}

void ClearMeterList() {
    MeterRingHold hold(false);
    g_MeterHead = g_MeterCount = 0;
}

int32_t MeterEntryCount() {
    MeterRingHold hold(false);
    return g_MeterCount;
}

int32_t FollowSpan(int32_t pos, int32_t* start, int32_t* end, int32_t length, int32_t page, int32_t reverse) {
    if (pos < 0 || !start || !end) return 0;
    // The arithmetic is done in 64 bits, so that pos + len cannot overflow for a position near the
    // top of the int32 range.
    const int64_t len = int64_t(*end) - *start, L = length;
    int64_t s = *start, e = *end;
    if (page) {
        const int64_t margin = len / 12;
        if (!reverse) {
            if (pos < s) {
                // A cursor left of the span, as after a jump back, becomes the new left edge.
                s = pos;
                e = std::min<int64_t>(pos + len, L);
            } else if (pos > e - margin) {
                // The new page starts one margin before the cursor. For a span of 0 to 12000 the
                // margin is 1000, so pos 11001 gives 10001 to 22001. Near the project's end the
                // end is held at the length and the start is derived from it, which keeps the
                // span's width.
                e = std::min<int64_t>(pos + len - margin, L);
                s = std::max<int64_t>(e - len, 0);
            }
        } else {
            // Backwards, the page turns near the left edge and leaves the cursor one margin before
            // the right one: for 20000 to 32000, pos 20999 gives 9999 to 21999. Close to the
            // project's start the span is set to begin at 0.
            if (pos < s + margin) {
                if (pos + margin <= len) {
                    s = 0;
                    e = len;
                } else {
                    e = std::min<int64_t>(pos + margin, L);
                    s = std::max<int64_t>(e - len, 0);
                }
            } else if (pos > e) {
                e = std::min<int64_t>(pos + len, L);
                s = std::max<int64_t>(e - len, 0);
            }
        }
    } else {
        // With a span of 12000 in a project of 100000, pos 50000 gives 44000 to 56000, pos 3000
        // gives 0 to 12000, and pos 97000 gives 88000 to 100000.
        const int64_t half = len / 2;
        if (pos - half < 0) {
            s = 0;
            e = len;
        } else if (pos + half > L) {
            s = L - len;
            e = L;
        } else {
            s = pos - half;
            e = s + len;
        }
    }
    // Compared before the write-back, since the caller's old values are lost afterwards.
    const int32_t moved = s != *start || e != *end;
    *start = int32_t(s);
    *end = int32_t(e);
    return moved;
}

namespace {
// The play position and the start of the marked range fall on one pixel of the project's
// active pane, inside its visible span: drawing the cursor would change nothing there.
bool CursorOnRangeStartPixel(ProjektInfo* pi, int32_t pos) {
    SampleInfo* first = FirstTrack(pi);
    if (!first) return false;
    const PaneView* pv = &first->si_Panes[std::clamp(pi->pi_ActiveDisplay, 0, 2)];
    // A cursor outside the visible span, or an empty span, gives false, so the caller takes the
    // normal drawing path.
    if (pos < pv->pv_VisibleStart || pos > pv->pv_VisibleEnd || pv->pv_VisibleEnd <= pv->pv_VisibleStart) return false;
    return SamplePosToPixel(pv, pos) == SamplePosToPixel(pv, pi->pi_RangeInfo.ri_Left);
}
} // namespace

int32_t GetPlaybackPosition(ProjektInfo* pi) {
    PlayUnit* u = GetFirstOpenPlayUnit(pi);
    return u ? RenderLoad(u->pu_PlayPos) : 0;
}

int32_t UpdatePlayCursor(PlayUnit* u) {
    if (!u || !u->pu_Project || !u->pu_Main) return 0;
    // The view gets both the new position and the one last drawn. pu_CursorPos is updated only
    // after the drawing, so it still names the old cursor during the call.
    const int32_t pos = RenderLoad(u->pu_PlayPos), old = u->pu_CursorPos;
    g_CursorDrawing = pos;
    svc::view::DrawPlayCursor(u, pos, old);
    g_CursorDrawing = -1;
    u->pu_CursorPos = pos;
    return 1;
}

void StepPlayPosition(PlayUnit* unit) {
    if (!PlaybackRunning || !Global) return;
    const int64_t now = CurrentPositionByClock();
    bool taken = false;
    int64_t bestTime = 0;
    int32_t pos = 0;
    {
        ListAccessGuard guard(1);
        if (!guard.Held) return;  // the next tick tries again
        ListHeader* list = &Global->sb_PeakPositions;
        ListNode* n = ListFirst(list);
        while (n && n != ListEnd(list)) {
            // The successor is read first because the entry may be unlinked and freed below.
            ListNode* next = n->ln_Succ;
            auto* e = FromNode<PeakPositionListEntry>(n);
            const int64_t t = PositionEntryTime(e);
            // All entries whose time has passed leave the list, but only the newest supplies the
            // position. At now = 5000, entries timed 1000, 3000 and 7000 yield the position of
            // 3000, and 7000 stays. Entries timed 0 or less are dropped without moving the cursor.
            if (t < now) {
                if (t > 0 && (!taken || t > bestTime)) {
                    taken = true;
                    bestTime = t;
                    pos = PositionEntryPosition(e);
                }
                ListUnlink(n, &Global->sb_PeakPositionCount);
                FreePeakPositionListEntry(e);
            }
            n = next;
        }
    }
    const bool scrubbing = unit && unit->pu_Project && svc::view::IsScrubbing(unit->pu_Project);
    // Without a passed record the cursor block below is skipped, so a scrub that has practically
    // stopped has its speed shown here.
    if (!taken && scrubbing && std::abs(GetPlaybackSpeed()) < 0.001) svc::mixer::ShowPlaybackSpeed(GetPlaybackSpeed());
    PlayUnit* u = taken && unit ? GetFirstOpenPlayUnit(unit->pu_Project) : nullptr;
    if (u && u->pu_Project) {
        ProjektInfo* pi = u->pu_Project;
        Clock.pc_FollowPos = pos;
        Clock.pc_FollowMs = double(SamplesToMsAtRate(Clock.pc_Rate, pos));
        u->pu_PlayPos = u->pu_FollowPos = pos;
        if (!IsSoftScrollActive(pi) || (PlaySettings.Flags & kFlagsPageScrolling)) svc::view::RedrawPositionMarks(pi);
        const uint32_t mixer = svc::mixer::GetProjectMixerFlags(pi);
        if ((mixer & 0x200000) || scrubbing || !CursorOnRangeStartPixel(pi, pos)) {
            UpdatePlayCursor(u);
        } else if (!(svc::sync::SyncFlags() & 0x4)) {
            // The cursor would be drawn where it stands: only the time displays move.
            svc::view::UpdatePositionDisplays(pi, unit->pu_PlayPos);
        }
        // With this mixer flag an empty marked range travels along with the cursor; a range with
        // any width is left alone. This comes before PublishMarkedRange, so that the render gets
        // the moved range.
        if ((mixer & 0x200000) && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right)
            pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = pos;
        // What the ui marked since the last tick reaches the render.
        PublishMarkedRange(pi);
        svc::surfaces::SendAutomationControllers(pi, pos);
        svc::recording::StepPunchRecording(pi);
        // Must be worked out before g_LastFollowed is overwritten below. It is true after a loop
        // wraps and also while the position runs backwards.
        const bool jumpedBack = pos < g_LastFollowed;
        if (jumpedBack) svc::midi::StepMidiRecordDisplay(now);
        const MarkedRange& r = pi->pi_RangeInfo;
        // Fires when the next read would run past the range's end while looping. For a range of 0
        // to 48000, position 47000 and 2048 frames to read, 49048 exceeds 48000 and the metronome
        // is restarted with 1000 samples left.
        if (svc::midi::MetronomeRunning() && !RecordingRunning && r.ri_Left != r.ri_Right &&
            int64_t(u->pu_PlayPos) + u->pu_FramesToRead > r.ri_Right && unit->pu_PlayMode == kPlayLoopRange)
            svc::midi::RestartMetronomeLoop(pi, r.ri_Left, r.ri_Right - u->pu_PlayPos);
        {
            const double speed = GetPlaybackSpeed();
            svc::video::FollowVideo(pi, pos, jumpedBack ? 1 : 0, speed);
            g_VideoSpeed = speed;
        }
        g_LastFollowed = pos;
        svc::midi::SyncMidiEditor(pi, pos);
        svc::view::ContinueDrag(pi, u->pu_PlayPos);
    }
    // Meters: every passed record but the newest, which waits for a later step.
    ProjektInfo* meterProject = unit ? unit->pu_Project : nullptr;
    // Static, so the batch takes no stack space; this relies on the step running on one thread
    // only.
    static MeterEntry passed[256];
    bool drew = false;
    for (;;) {
        int32_t n = 0;
        {
            MeterRingHold hold(false);
            int32_t kept = 0;
            const int32_t count = g_MeterCount;
            // One pass both extracts and compacts. kept never exceeds k, so a write cannot
            // overwrite a record that is still to be read, and the remaining records keep their
            // order.
            for (int32_t k = 0; k < count; ++k) {
                const MeterEntry e = MeterAt(k);
                if (k + 1 < count && e.me_Time < now && n < 256) {
                    passed[n++] = e;
                } else {
                    MeterAt(kept++) = e;
                }
            }
            g_MeterCount = kept;
        }
        // Drawing happens outside the lock.
        for (int32_t k = 0; k < n; ++k) {
            svc::view::UpdateTrackMeters(meterProject, passed[k].me_Code, passed[k].me_PeakLeft, passed[k].me_PeakRight,
                                         passed[k].me_EnergyLeft, passed[k].me_EnergyRight, passed[k].me_Frames);
            svc::mixer::MixerFeedMeters(meterProject, passed[k].me_Code, passed[k].me_PeakLeft, passed[k].me_PeakRight);
            svc::analysis::FeedAnalyzerLevels(meterProject, passed[k].me_Code, passed[k].me_PeakLeft,
                                              passed[k].me_PeakRight, passed[k].me_EnergyLeft, passed[k].me_EnergyRight,
                                              passed[k].me_Frames);
            if (passed[k].me_Time > 0) drew = true;
        }
        // A full batch may have left passed records behind, so another round follows. With 601
        // passed records in the ring the rounds take 256, 256 and 88, and the newest stays.
        if (n < 256) break;
    }
    // One redraw covers all batches, and only if a record with a positive time was among them.
    if (drew && meterProject && GetFirstOpenPlayUnit(meterProject)) svc::view::DrawLevelMeters(meterProject, 0);
    svc::mixer::MixerMeterStep(meterProject);
}
