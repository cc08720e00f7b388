/*
 * Lets the mouse draw a waveform or its volume directly into the sample data, and sets
 * marked-range borders from the playback position while scrubbing. A press picks the pane, zooms
 * in if needed, and otherwise backs up the frames, enters an undo step and opens the stroke; moves
 * apply spans from the last point to the new one, and the release closes the stroke. The global
 * Pencil carries the stroke between these calls, so one stroke runs at a time. In a VIP view the
 * stroke is mapped to the source wave of the object found there, and the mapping must be set
 * before the stroke starts and stay until its release is done.
 */
#include "view/Pencil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Lists.h"
#include "core/Overview.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "edit/VipViews.h"
#include "edit/WaveUndo.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayFollow.h"
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/MouseEdit.h"
#include "view/Redraw.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"

PencilStroke Pencil;

namespace {

constexpr int32_t kMaxSamplesPerPixel = 8;
constexpr int32_t kStrReadOnly = 21369, kStrKeepQuestion = 169, kStrKeep = 170, kStrUndo = 171;
constexpr int32_t kStrDrawRubberbands = 561;
constexpr int32_t kSplitDisplay = 0x2000;
constexpr uint32_t kPiReadOnly = 0x10 | 0x20;

int32_t ChannelsOf(const SampleInfo* si) { return (si->si_Format & kSfStereo) ? 2 : 1; }
int32_t BytesOf(const SampleInfo* si) { return si->si_Bits <= 8 ? 1 : (si->si_Bits >= 32 ? 4 : 2); }
// si_Size counts the samples of all channels, so a stereo wave of 2000 has 1000 frames.
int32_t FramesOf(const SampleInfo* si) { return int32_t(si->si_Size / ChannelsOf(si)); }
bool Split(const ProjektInfo* pi, const SampleInfo* si) {
    return ChannelsOf(si) == 2 && (DrawModeOf(pi)->dm_DisplayFlags & kSplitDisplay);
}

// The sample value written for a pane value: float samples take 2^-23 of it.
float StoredValue(const SampleInfo* si, double v) { return si->si_Bits >= 32 ? float(v * (1.0 / 8388608.0)) : float(v); }

// Reads or writes one value of frame p, channel c through a cursor made for it.
struct Cursor {
    VPointer* vp = nullptr;
    explicit Cursor(SampleInfo* si, uint32_t position, uint32_t access) {
        vp = CreateSamplePointer(si, position, access, __FILE__, __LINE__, 0);
    }
    ~Cursor() {
        if (vp) FreeVPointer(vp, __FILE__, __LINE__);
    }
};

// Choice 0 takes all channels, 1 the first and 2 the second.
bool ChannelTaken(int32_t choice, int32_t c) { return choice == 0 || choice == c + 1; }

// The frame under x (at most the last) and the value under y of the stroke's pane.
void PointOf(const PencilStroke& s, int32_t x, int32_t y, int32_t* position, int32_t* value) {
    const PaneView* pv = s.ps_View;
    const int32_t length = s.ps_Projekt->pi_Length;
    *position = std::clamp(PixelToSamplePos(pv, x), 0, std::max(0, length - 1));
    // With top 50 and height 200 the second channel's half runs from 150 to 250. y is clamped to
    // it, so a mouse that strays into the other half gives this half's limit value.
    if (s.ps_Channels != 0) {
        // a split display: each half has its own scale
        PaneView half = *pv;
        half.pv_Height = std::max(1, pv->pv_Height / 2);
        if (s.ps_Channels == 2) half.pv_Top += half.pv_Height;
        *value = int32_t(PixelToValue(&half, std::clamp(y, half.pv_Top, half.pv_Top + half.pv_Height)));
    } else {
        *value = int32_t(PixelToValue(pv, y));
    }
}

// The target frame of a stroke position; -1 outside the mapped object.
int32_t TargetFrame(const PencilStroke& s, int32_t position) {
    // With ps_MapStart 1000, ps_MapEnd 5000 and ps_MapSource 300, position 1200 gives frame 500,
    // and 5000 gives -1 because the end is exclusive.
    if (!s.ps_Mapped) return position;
    if (position < s.ps_MapStart || position >= s.ps_MapEnd) return -1;
    return position - s.ps_MapStart + s.ps_MapSource;
}

// Writes (Draw Wave) or scales (Draw Volume) the frames from `from` to `to`, interpolating the
// value from v0 at from to v1 at to; includeEnd takes `to` itself.
void ApplySpan(PencilStroke& s, int32_t from, int32_t v0, int32_t to, int32_t v1, bool includeEnd) {
    SampleInfo* si = s.ps_Track;
    const int32_t channels = ChannelsOf(si), frames = FramesOf(si);
    const int32_t step = to >= from ? 1 : -1;
    // Equal ends give one frame with includeEnd and none without it.
    const int32_t count = std::abs(to - from) + (includeEnd ? 1 : 0);
    const double top = s.ps_View->pv_UpperValue, bottom = s.ps_View->pv_LowerValue;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t pos = from + i * step;
        const int32_t frame = TargetFrame(s, pos);
        if (frame < 0 || frame >= frames) continue;
        // From 100 with value 0 to 104 with value 400, position 101 has t 0.25 and gets 100. Equal
        // ends would divide by zero, so they take v1 directly.
        const double t = to == from ? 1.0 : double(pos - from) / double(to - from);
        const double v = v0 + (v1 - v0) * t;
        // Cursor positions count single samples, hence the frame times the channels.
        Cursor c(si, uint32_t(frame * channels), kVpRead | kVpWrite);
        if (!c.vp) return;
        for (int32_t ch = 0; ch < channels; ++ch) {
            if (ChannelTaken(s.ps_Channels, ch)) {
                float out;
                if (s.ps_Mode == kWaveModeDraw) {
                    out = StoredValue(si, std::round(v));
                } else {
                    // The middle of the pane is gain 1, the top 2 and the bottom 0: with limits of
                    // -32768 and 32768, a value of 16384 gives 1.5. The gain applies to what the
                    // wave holds now, so passing over a frame again scales it again.
                    const double g = top != bottom ? (v - bottom) * 2.0 / (top - bottom) : 1.0;
                    const double scaled = PeekSample(c.vp) * g;
                    const double lo = si->si_Bits >= 32 ? -1.0 : si->si_MinValue, hi = si->si_Bits >= 32 ? 1.0 : si->si_MaxValue;
                    out = float(std::clamp(scaled, lo, hi));
                    if (si->si_Bits < 32) out = std::round(out);
                }
                WriteSampleFwd(c.vp, out);
            } else {
                // A channel left alone must still be stepped over, or the next write would land in
                // the wrong channel.
                SkipSampleFwd(c.vp);
            }
        }
        // Only frames really reached widen the range, which the release of a mapped stroke uses to
        // rebuild the peaks.
        s.ps_Low = std::min(s.ps_Low, frame);
        s.ps_High = std::max(s.ps_High, frame);
    }
}

void RedrawAround(PencilStroke& s, int32_t a, int32_t b) {
    const int32_t pad = std::max(1, PixelsToSamples(s.ps_View, 3));
    RedrawTrackRange(s.ps_Projekt, s.ps_Track, s.ps_View->pv_PaneIndex, s.ps_View, std::min(a, b) - pad, std::max(a, b) + pad);
}

void RebuildOverview(ProjektInfo* target, int32_t low, int32_t high) {
    // Low is above high when the stroke changed no frame, as StartStroke sets them to the opposite
    // extremes.
    if (low > high) return;
    // The range is widened by 128 frames on both sides, but not below 0: 1000 to 1200 starts at
    // 872 with a length of 457.
    const int64_t a = std::max(0, low - 128);
    BuildProjektPeaks(target, a, int64_t(high) + 129 - a);
}

// 1 when it zoomed (the pane showed more than 8 samples per pixel).
int32_t ZoomInForPencil(ProjektInfo* pi, PaneView* pv, int32_t x) {
    const int64_t oldWidth = int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart;
    const int64_t newWidth = int64_t(kMaxSamplesPerPixel) * pv->pv_Width;
    if (oldWidth <= newWidth) return 0;
    // The new range is set in the first track's pane, from which SyncPaneRange is then called for
    // that pane index.
    PaneView* master = &FirstTrack(pi)->si_Panes[std::clamp(pv->pv_PaneIndex, 0, 2)];
    const double f = double(x - pv->pv_Left) / double(std::max(1, pv->pv_Width));
    // Keeps the sample under the mouse in place: a pane 500 wide showing 0 to 100000 and pressed
    // in its middle gets 50000 - 2000 = 48000 as its start and 52000 as its end.
    int64_t start = int64_t(std::trunc(f * double(oldWidth) + pv->pv_VisibleStart)) - int64_t(f * double(newWidth));
    start = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(start + newWidth, pi->pi_Length);
    master->pv_VisibleStart = int32_t(start);
    master->pv_VisibleEnd = int32_t(end);
    SyncPaneRange(pi, master->pv_PaneIndex, 0, 0);
    RedrawChangedPanes(pi, 1);
    return 1;
}

bool TakeBackup(PencilStroke& s, int32_t start, int32_t end) {
    SampleInfo* si = s.ps_Track;
    const int32_t channels = ChannelsOf(si), bytes = BytesOf(si);
    start = std::clamp(start, 0, FramesOf(si));
    // The 20 extra frames also cover the last frame, which the mapped caller passes as an
    // inclusive end.
    end = std::clamp(end + 20, start, FramesOf(si));
    s.ps_Backup.clear();
    // The buffer can be large; if it cannot be had, the caller gives up before any sample is
    // changed.
    try {
        s.ps_Backup.resize(size_t(end - start) * size_t(channels) * size_t(bytes));
    } catch (...) {
        return false;
    }
    s.ps_BackupStart = start, s.ps_BackupEnd = end;
    // An empty range counts as a success, and RestoreBackup then has nothing to write.
    if (end <= start) return true;
    Cursor c(si, uint32_t(start * channels), kVpRead);
    if (!c.vp) return false;
    uint8_t* out = s.ps_Backup.data();
    for (int64_t i = 0; i < int64_t(end - start) * channels; ++i, out += bytes) {
        const float v = ReadSampleFwd(c.vp);
        // This layout, one signed byte, a 16-bit integer or a float per sample, must match what
        // RestoreBackup reads.
        if (bytes == 1) *out = uint8_t(int8_t(v));
        else if (bytes == 2) { const int16_t w = int16_t(v); std::memcpy(out, &w, 2); }
        else std::memcpy(out, &v, 4);
    }
    return true;
}

void RestoreBackup(PencilStroke& s) {
    SampleInfo* si = s.ps_Track;
    const int32_t channels = ChannelsOf(si), bytes = BytesOf(si);
    if (!si || s.ps_BackupEnd <= s.ps_BackupStart) return;
    Cursor c(si, uint32_t(s.ps_BackupStart * channels), kVpRead | kVpWrite);
    if (!c.vp) return;
    const uint8_t* in = s.ps_Backup.data();
    for (int64_t i = 0; i < int64_t(s.ps_BackupEnd - s.ps_BackupStart) * channels; ++i, in += bytes) {
        float v;
        if (bytes == 1) v = float(int8_t(*in));
        else if (bytes == 2) { int16_t w; std::memcpy(&w, in, 2); v = w; }
        else std::memcpy(&v, in, 4);
        WriteSampleFwd(c.vp, v);
    }
    // The peaks were built from the drawn samples, so they have to follow the restored ones.
    RebuildOverview(s.ps_Target, s.ps_BackupStart, s.ps_BackupEnd);
}

int32_t Operation(const PencilStroke& s) { return s.ps_Mode == kWaveModeVolume ? kOpDrawVolume : kOpDrawWave; }

// The common start of a stroke on target's track `track` (the track index of the target).
int32_t StartStroke(ProjektInfo* pi, ProjektInfo* target, int32_t track, PaneView* pv, int32_t x, int32_t y,
                    int32_t backupStart, int32_t backupEnd) {
    // The state tested is that of the wave to be written, not of the view showing it. Every exit
    // returns 1, so the press counts as handled even if no stroke began; ps_Drawing tells whether
    // one did.
    if (target->pi_State & kPiReadOnly) {
        ShowMessage(LoadResString(kStrReadOnly, "This project is read-only!"), 0);
        return 1;
    }
    SampleInfo* si = TrackAt(target, std::clamp(track, 0, std::max(0, TrackCount(target) - 1)));
    if (!si) return 1;
    Pencil.ps_Backup.clear();
    Pencil.ps_Mode = WaveMouseModeOf(pi);
    Pencil.ps_Projekt = pi;
    Pencil.ps_Target = target;
    Pencil.ps_Track = si;
    Pencil.ps_View = pv;
    Pencil.ps_Channels = 0;
    if (Split(pi, si)) Pencil.ps_Channels = y < pv->pv_Top + pv->pv_Height / 2 ? 1 : 2;
    // Must come before the undo entry, which takes its range from the borders set here.
    if (!TakeBackup(Pencil, backupStart, backupEnd)) return 1;
    // Set first, then read back after the undo call: if it has become 0, the stroke ends before a
    // sample is written.
    ContinueProcessing = 1;
    AddUndoHistEntry(target, Pencil.ps_BackupStart, Pencil.ps_BackupEnd, Pencil.ps_BackupStart, Pencil.ps_BackupEnd,
                     kUndoDraw, Operation(Pencil), 0);
    if (!ContinueProcessing) return 1;
    Pencil.ps_Drawing = 1;
    Pencil.ps_Low = INT32_MAX, Pencil.ps_High = INT32_MIN;
    int32_t p, v;
    PointOf(Pencil, x, y, &p, &v);
    // A press alone changes nothing in volume mode; scaling starts with the first move.
    if (Pencil.ps_Mode == kWaveModeDraw) ApplySpan(Pencil, p, v, p, v, true);
    RedrawAround(Pencil, p, p);
    Pencil.ps_LastPos = p, Pencil.ps_LastValue = v;
    ++target->pi_EditCount;
    ShowPencilPoint(pi, p, v);
    return 1;
}

}  // namespace

int32_t PencilPress(ProjektInfo* pi, int32_t x, int32_t y) {
    int32_t track = -1;
    PaneView* pv = pi ? FindPaneViewAt(pi, x, y, &track) : nullptr;
    if (!pv) return 0;
    // A press that zoomed draws nothing, so the user has to press again at the new scale.
    if (ZoomInForPencil(pi, pv, x)) return 1;
    return StartStroke(pi, pi, track, pv, x, y, pv->pv_VisibleStart, pv->pv_VisibleEnd);
}

void PencilMove(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!Pencil.ps_Drawing || Pencil.ps_Projekt != pi) return;
    int32_t track = -1;
    // Moves outside the pressed pane leave the last point as it is, so on return a straight line
    // joins it to the new point.
    if (FindPaneViewAt(pi, x, y, &track) != Pencil.ps_View) return;
    int32_t p, v;
    PointOf(Pencil, x, y, &p, &v);
    if (p == Pencil.ps_LastPos) {
        if (Pencil.ps_Mode == kWaveModeDraw) ApplySpan(Pencil, p, v, p, v, true);
    } else {
        // Volume leaves out the end frame because the next span starts with it and would scale it
        // twice: 100 to 103 scales 100, 101 and 102. Drawing can take it, since writing the same
        // value again does no harm.
        ApplySpan(Pencil, Pencil.ps_LastPos, Pencil.ps_LastValue, p, v, Pencil.ps_Mode == kWaveModeDraw);
    }
    const int32_t a = std::min(Pencil.ps_LastPos, p), b = std::max(Pencil.ps_LastPos, p);
    // A mapped stroke leaves the peaks until its release, which rebuilds them once for all touched
    // frames.
    if (!Pencil.ps_Mapped) RebuildOverview(Pencil.ps_Target, TargetFrame(Pencil, a), TargetFrame(Pencil, b));
    RedrawAround(Pencil, a, b);
    Pencil.ps_LastPos = p, Pencil.ps_LastValue = v;
    ShowPencilPoint(pi, p, v);
}

void PencilRelease(ProjektInfo* pi) {
    if (!Pencil.ps_Drawing) return;
    ProjektInfo* target = Pencil.ps_Target;
    // When undo is off for this operation, the backup is the way back, so the user is asked; any
    // answer but 1 restores it.
    if (!IsUndoEnabledForOp(target, Operation(Pencil))) {
        const char* question = LoadResString(kStrKeepQuestion, "Painting finished!\nKeep the new Waveform?");
        if (AskTwoChoices(question, kStrKeep, kStrUndo, nullptr, 0) != 1) RestoreBackup(Pencil);
    }
    if (Pencil.ps_Mapped) {
        // Comes after a possible restore, so the peaks show the samples finally kept.
        RebuildOverview(target, Pencil.ps_Low, Pencil.ps_High);
        TieUndoCopyToWave(CreateUndoProjekt(pi, kStrDrawRubberbands, 0, 0), target);
    }
    Pencil.ps_Drawing = 0;
    InvalidateProjectWindow(pi, 1);
}

int32_t PencilViewPress(ProjektInfo* view, int32_t x, int32_t y) {
    int32_t track = -1;
    PaneView* pv = view ? FindPaneViewAt(view, x, y, &track) : nullptr;
    if (!pv) return 0;
    if (ZoomInForPencil(view, pv, x)) return 1;
    ProjektInfo* source = nullptr;
    PlayListEntry* object = nullptr;
    int32_t sourceStart = 0, sourceEnd = 0;
    const int32_t a = std::max(0, pv->pv_VisibleStart - 8000), b = std::min(view->pi_Length, pv->pv_VisibleEnd + 8000);
    // The marked range is saved and put back, so a change made to it during the resolve does not
    // last.
    const MarkedRange keep = view->pi_RangeInfo;
    const int32_t ok = ResolveVIPRangeToSource(view, 9, &source, &sourceStart, &sourceEnd, &object, a, b);
    view->pi_RangeInfo = keep;
    if (!ok || !source || !object) return 1;
    // Set before the stroke starts, because TargetFrame reads the mapping for the backup borders
    // and for each point.
    Pencil.ps_Mapped = 1;
    Pencil.ps_MapStart = object->ple_StartZeit;
    Pencil.ps_MapEnd = object->ple_EndZeit;
    Pencil.ps_MapSource = object->ple_SourceStart;
    const int32_t from = std::max(pv->pv_VisibleStart, Pencil.ps_MapStart), to = std::min(pv->pv_VisibleEnd, Pencil.ps_MapEnd);
    if (from >= to) {
        Pencil.ps_Mapped = 0;
        return 1;
    }
    // to may equal ps_MapEnd, for which TargetFrame gives -1, so the last frame inside the object
    // is mapped instead.
    const int32_t r = StartStroke(view, source, std::max(0, track), pv, x, y, TargetFrame(Pencil, from), TargetFrame(Pencil, to - 1));
    if (!Pencil.ps_Drawing) Pencil.ps_Mapped = 0;
    return r;
}

void PencilViewMove(ProjektInfo* view, int32_t x, int32_t y) { PencilMove(view, x, y); }

void PencilViewRelease(ProjektInfo* view) {
    PencilRelease(view);
    // Cleared only now, as PencilRelease still needs it to choose the mapped ending.
    Pencil.ps_Mapped = 0;
}

int32_t PencilPressAny(ProjektInfo* pi, int32_t x, int32_t y) {
    // Drops a mapping left by an earlier press, since a plain stroke needs positions and frames to
    // be the same.
    Pencil.ps_Mapped = 0;
    return (pi->pi_State & kPsVipView) ? PencilViewPress(pi, x, y) : PencilPress(pi, x, y);
}
void PencilMoveAny(ProjektInfo* pi, int32_t x, int32_t y) {
    (pi->pi_State & kPsVipView) ? PencilViewMove(pi, x, y) : PencilMove(pi, x, y);
}
void PencilReleaseAny(ProjektInfo* pi) { (pi->pi_State & kPsVipView) ? PencilViewRelease(pi) : PencilRelease(pi); }

int32_t MapViewToSourcePosition(int32_t position) { return Pencil.ps_Mapped ? TargetFrame(Pencil, position) : -1; }

void ShowPencilPoint(ProjektInfo* pi, int32_t position, int32_t value) {
    (void)value;
    ViewCalls.UpdatePositionDisplays(pi, 0, position);
}

// With play mode bit 0x10 only the left border moves, and only inside an existing range. Otherwise
// a range of 1000 to 5000 becomes 3000 to 5000 at position 3000, and collapses to a cursor at 6000
// for position 6000.
void ScrubPressSetRangeStart(ProjektInfo* pi, int32_t x, int32_t y) {
    (void)x, (void)y;
    if (!pi) return;
    const int32_t s = GetPlaybackPosition(pi);
    if (s < 0) return;
    MarkedRange r = pi->pi_RangeInfo;
    const bool cursor = r.ri_Left == r.ri_Right;
    if (ProjectPlayMode(pi) & 0x10) {
        if (!cursor && s < r.ri_Right) r.ri_Left = s;
    } else {
        if (cursor || s >= r.ri_Right) r.ri_Right = s;
        r.ri_Left = s;
    }
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
}

void ScrubRightPressSetRangeEnd(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi) return;
    if (ProjectPlayMode(pi) & 0x10) {
        ScrubPressSetRangeStart(pi, x, y);
        return;
    }
    const int32_t s = GetPlaybackPosition(pi);
    if (s < 0) return;
    MarkedRange r = pi->pi_RangeInfo;
    // A range of 1000 to 5000 becomes 1000 to 7000 at position 7000 and collapses to 500 at
    // position 500. A cursor at 1000 grows to 1000 to 3000 at position 3000 but stays put for a
    // position before it.
    if (r.ri_Left != r.ri_Right) {
        r.ri_Right = s;
        if (s <= r.ri_Left) r.ri_Left = s;
    } else if (s > r.ri_Left) {
        r.ri_Right = s;
    }
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
}
