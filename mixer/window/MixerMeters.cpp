/*
 * Keeps level meters for the tracks and the master of each project and puts them on the mixer's
 * peak controls. MixerFeedMeters raises levels from measured values; MixerMeterStep is the tick
 * that lets them decay and draws them through MixerDrawMeters. A meter is a table of segments with
 * thresholds, fitted to its control's rectangle before it is drawn. Near full zoom the controls
 * draw themselves from a level share; below that the segments are painted directly. Resets have to
 * clear both the meter and its control, since each keeps its own clip and peak state.
 */
#include "mixer/window/MixerMeters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterOutput.h"
#include "engine/render/MasterSections.h"
#include "engine/render/TrackMeters.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackHelpers.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/model/FaderLaw.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

namespace mixer {

namespace {

constexpr uint32_t kTrackArmed = 0x100, kTrackRightChannel = 0x1000, kTrackMeterLook = 0x80000;
constexpr uint32_t kFactorsShowArmedMeters = 0x8;
// What a segment last looked like on screen. A freshly built segment carries both bits, so it
// passes the test of either kind of pass in DirectPass.
constexpr uint32_t kDrawnLit = 0x4, kDrawnUnlit = 0x8;
constexpr uint32_t kMeterClipShown = 0x10000, kMeterLookBit = 0x40000;

// One project's meters: two per track in list order, six of master section 0.
struct MeterBlock {
    ProjektInfo* pi = nullptr;
    // Indexed as track * 2 + channel, so track 3's right meter is entry 7. It grows on demand in
    // TrackMeterAt and is not shrunk when tracks go away.
    std::vector<TrackMeter> tracks;
    TrackMeter master[6]{};
};
// Owns the blocks: they are made on first use and deleted by MixerFreeMeters.
std::vector<MeterBlock*> g_MixerMetersBlocks;

// A linear search by project pointer. With make set, a missing block is created and registered, so
// a non-null project then gets a block; without it, null means that nothing has been stored yet.
MeterBlock* MixerMetersBlockOf(ProjektInfo* pi, bool make) {
    if (!pi) return nullptr;
    for (MeterBlock* b : g_MixerMetersBlocks)
        if (b->pi == pi) return b;
    if (!make) return nullptr;
    auto* b = new MeterBlock;
    b->pi = pi;
    g_MixerMetersBlocks.push_back(b);
    return b;
}

// Calls f with each track and its list index. The successor is read after f returns, so f must not
// unlink or free the track it is given.
template <typename F>
void MixerMetersEachTrack(ProjektInfo* pi, F f) {
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i)
        f(FromNode<SampleInfo>(n), i);
}

// Returns null for a missing project or for an index or channel out of range. Growing the vector
// can move its entries, so a returned pointer should not be kept across a later call that may see
// more tracks.
TrackMeter* TrackMeterAt(ProjektInfo* pi, int32_t index, int32_t channel) {
    // A VIP counts its tracks as they are linked; the list is walked only for other projects.
    const int32_t count = !pi ? 0 : pi->pi_Kind == kProjektVip ? pi->pi_Mode : TrackCount(pi);
    if (!pi || index < 0 || channel < 0 || channel > 1 || index >= count) return nullptr;
    MeterBlock* b = MixerMetersBlockOf(pi, true);
    const size_t need = size_t(count) * 2;
    if (b->tracks.size() < need) b->tracks.resize(need, TrackMeter{});
    return &b->tracks[size_t(index) * 2 + size_t(channel)];
}

// While recording runs, armed tracks are neither fed nor decayed here unless the settings flag
// asks for their meters.
bool SkipArmed(const SampleInfo* t) {
    return RecordingRunning && (t->si_Flags & kTrackArmed) && !(PlaySettings.Flags & kFactorsShowArmedMeters);
}

// The meter mode of the program: 2 when [Factors] Flags lacks bit 0x40 (the float engine).
int32_t MeterMode() { return (PlaySettings.Flags & 0x40) ? 1 : 2; }

// Index of the highest segment whose threshold the level reaches, or -1 if there is none. Segment
// 0 has threshold 0 once the table is built, so a level of 0 gives 0.
int32_t TopLit(const TrackMeter* m) {
    int32_t top = -1;
    for (int32_t i = 0; i < m->tm_SegmentCount; ++i)
        if (m->tm_Segments[i].mg_Threshold <= m->tm_Level) top = i;
    return top;
}

// The control shows the meter: its level and peak as shares of the scale.
bool UpdateControl(SctrlControl* c, TrackMeter* m, bool lookBit) {
    // Returns whether the control needs drawing; the drawing itself is left to the caller.
    if (!c) return false;
    const int32_t n = std::max(1, m->tm_SegmentCount);
    for (int32_t i = 0; i < n; ++i) {
        MeterSegment& g = m->tm_Segments[i];
        g.mg_State = g.mg_Threshold <= m->tm_Level ? kDrawnLit : kDrawnUnlit;
    }
    // The share is counted in segments, not in amplitude: with 40 segments and segment 32 on top
    // it is 32 / 39, about 0.82. Level changes within one segment therefore cause no redraw.
    const double level = std::max(0, TopLit(m)) / double(n - 1);
    bool full = false;
    // The clip flag of the meter is latched into the control once, which costs one full redraw. It
    // stays shown until ResetPeakControl clears it with full set.
    if ((m->tm_Flags & kMeterClip) && !(c->meterFlags & kMeterClipShown)) {
        c->meterFlags |= kMeterClipShown;
        full = true;
    }
    const uint32_t look = lookBit ? kMeterLookBit : 0u;
    if ((c->meterFlags & kMeterLookBit) != look) {
        c->meterFlags = (c->meterFlags & ~kMeterLookBit) | look;
        full = true;
    }
    const bool changed = level != c->level || full;
    c->level = level;
    // The control's peak only rises here; a full reset brings it back to 0.
    c->peak = std::max(c->peak, level);
    // A negative litLength makes the caller ask for a whole drawing rather than for the changed
    // rows, needed when the clip mark or the look has changed.
    if (full) c->litLength = -1;
    return changed;
}

void MixerMetersFill(ui::DC* dc, const RECT& r, uint32_t colour) {
    HBRUSH brush = ui::CreateSolidBrush(COLORREF(colour));
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

// One pass of the direct drawing over the segment range [from, to) that is in use.
void DirectPass(ui::DC* dc, TrackMeter* m, int32_t from, int32_t to, uint32_t colour, bool lit, double zx, double zy) {
    // Passes are written for 40 segments, so the range is cut to the table in use: with 20
    // segments, 0 to 21 covers 0 to 19 and 21 to 38 does nothing.
    to = std::min(to, m->tm_SegmentCount);
    for (int32_t i = std::max(from, 0); i < to; ++i) {
        MeterSegment& g = m->tm_Segments[i];
        const bool below = g.mg_Threshold <= m->tm_Level;
        // The peak hold is matched for equality, so a segment is held only when tm_PeakHold is
        // exactly its threshold. A hold of 0 means no hold.
        const bool hold = g.mg_Threshold == m->tm_PeakHold && m->tm_PeakHold > 0;
        if (lit) {
            // Segments already painted lit are skipped, so a steady level costs no drawing.
            if (!(below || hold) || !(g.mg_State & kDrawnUnlit)) continue;
            g.mg_State = kDrawnLit;
        } else {
            if (below || hold || !(g.mg_State & kDrawnLit)) continue;
            g.mg_State = kDrawnUnlit;
        }
        if (!dc) continue;
        // Below half zoom a segment is reduced to a single pixel at its centre.
        if (zy < 0.5) {
            ui::SetPixel(dc, int32_t((g.mg_Left + g.mg_Right) / 2 * zx), int32_t((g.mg_Top + g.mg_Bottom) / 2 * zy),
                         COLORREF(colour));
        } else {
            // Segment edges are inclusive while FillRect leaves out the right and bottom edge,
            // hence the + 1 before scaling.
            MixerMetersFill(dc, RECT{int32_t(g.mg_Left * zx), int32_t(g.mg_Top * zy), int32_t((g.mg_Right + 1) * zx),
                          int32_t((g.mg_Bottom + 1) * zy)},
                 colour);
        }
    }
}

// A tick's lookups go to the part of the tree that holds the control: the whole tree has
// every strip in it.
SctrlControl* TrackPeakControl(SctrlControl* root, int32_t track, int32_t column) {
    // Looks in the track's own strip first and searches the whole tree only if that finds nothing.
    SctrlControl* strip = MixerStripAt(GetMixerGroup(root, kGroupTracks), track);
    SctrlControl* c = strip ? SctrlFind(strip, kElTrackPeakMeter, track, column) : nullptr;
    return c ? c : SctrlFind(root, kElTrackPeakMeter, track, column);
}

SctrlControl* MasterControl(SctrlControl* root, bool surround, int32_t id, int32_t column) {
    SctrlControl* g = GetMixerGroup(root, surround ? kGroupSurround : kGroupMaster);
    SctrlControl* c = g ? SctrlFind(g, id, -1, column) : nullptr;
    return c ? c : SctrlFind(root, id, -1, column);
}

// The meter's table follows its control: the control's rectangle and the count for the zoom.
void FitToControl(TrackMeter* m, SctrlControl* c) {
    // Rebuilds only when the rectangle or the segment count differs, because a rebuild marks all
    // segments as not drawn and would repaint the whole meter on every tick.
    if (!m || !c) return;
    const int32_t count = c->root && c->root->zoomY < 0.99 ? 20 : 40;
    if (m->tm_SegmentCount != count || m->tm_X != c->left || m->tm_Y != c->top || m->tm_Width != c->width ||
        m->tm_Height != c->height)
        BuildMeterSegments(m, c->left, c->top, c->width, c->height, 0x12, c);
}

// Lets the meters of tracks from first up to but not including end fall, and those of the master
// if asked. Six master channels are handled when surround is on and its group is visible,
// otherwise two; with neither group visible the master meters keep their levels.
void DecayAll(ProjektInfo* pi, int32_t first, int32_t end, bool master, uint32_t now) {
    MixerMetersEachTrack(pi, [&](SampleInfo* t, int32_t i) {
        if (i < first || i >= end || SkipArmed(t)) return;
        for (int32_t k = 0; k < 2; ++k) DecayMeterLevel(TrackMeterAt(pi, i, k), -1, now);
    });
    if (!master) return;
    const int32_t channels = (pi->pi_Surround.sl_Switch && IsSurroundGroupVisible(pi)) ? 6 : 2;
    if (!IsMasterGroupVisible(pi) && !IsSurroundGroupVisible(pi)) return;
    for (int32_t k = 0; k < channels; ++k) DecayMeterLevel(GetMasterMeter(pi, k, 0), -1, now);
}

// Compares the text first, so the call made on every drawn tick redraws the caption only when the
// shown value changes.
void SetPeakCaption(ProjektInfo* pi, int32_t side, const char* text) {
    SctrlControl* root = MixerRootOf(pi);
    SctrlControl* c = root ? MasterControl(root, false, kElPeakDisplay, side) : nullptr;
    if (!c || std::strcmp(c->caption, text) == 0) return;
    SctrlSetCaption(c, text, -1);
    SctrlRedraw(c);
}

// A press on one meter resets all meters of the project, clip marks included, and the remembered
// master peaks.
void OnMeterPress(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    MixerResetMeters(pi, 1);
    ResetPeakMemory(pi);
}

// Puts the button back to 0 and clears clip, hold and level on both channels of this one track;
// other tracks keep theirs.
void OnClip(SctrlControl* c, ProjektInfo* pi, int32_t track, int32_t, float v) {
    if (v != 0.0f) SctrlSetPosition(c, 0.0, 0);
    SctrlControl* root = MixerRootOf(pi);
    for (int32_t k = 0; k < 2; ++k) {
        ResetMeterState(TrackMeterAt(pi, track, k), 1);
        if (root) ResetPeakControl(SctrlFind(root, kElTrackPeakMeter, track, k), 1, 1);
    }
}

}  // namespace

// The pointer has the short life described at TrackMeterAt, which also answers null when the
// track's index is out of range.
TrackMeter* GetTrackMeter(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    return TrackMeterAt(pi, TrackIndexOf(pi, track), channel);
}

// Only master section 0 has meters; another master number, a channel outside 0 to 5 or a project
// without that section gives null. These meters sit in a fixed array, so the pointer holds until
// MixerFreeMeters.
TrackMeter* GetMasterMeter(ProjektInfo* pi, int32_t channel, int32_t master) {
    if (!pi || channel < 0 || channel > 5 || master != 0 || !GetMasterSection(pi, 0)) return nullptr;
    return &MixerMetersBlockOf(pi, true)->master[channel];
}

// Lays out the segments from the bottom (index 0) to the top and gives each its threshold and
// colours. An x of -1 keeps the stored rectangle and renews only the table. Without a control the
// 40-segment table is built.
void BuildMeterSegments(TrackMeter* m, int32_t x, int32_t top, int32_t width, int32_t height, uint32_t flags,
                        SctrlControl* control) {
    if (!m) return;
    const bool small = control && control->root && control->root->zoomY < 0.99;
    // N is the segment count and n how many of them lie above full scale: segments 33 to 39 of 40,
    // or 17 to 19 of 20.
    const int32_t N = small ? 20 : 40, n = small ? 3 : 7;
    m->tm_SegmentCount = N;
    // A clip that was already seen survives the rebuild; all other flags are replaced.
    m->tm_Flags = (m->tm_Flags & kMeterClip) | flags;
    if (x != -1) {
        m->tm_X = x;
        m->tm_Width = width;
        m->tm_Y = top;
        m->tm_Height = height;
    }
    x = m->tm_X, width = m->tm_Width, top = m->tm_Y, height = m->tm_Height;
    for (int32_t i = 0; i < N; ++i) {
        MeterSegment& g = m->tm_Segments[N - 1 - i];
        // With 40 segments the rounding remainder is spread over the meter: at height 210 the tops
        // lie at 0, 5, 10, 15, 21 and so on. With 20 the pitch is a whole number and the remainder
        // stays free at the bottom.
        g.mg_Top = N == 40 ? int32_t(double(i) / N * height + top) : top + i * (height / N);
        g.mg_Bottom = g.mg_Top + height / N - 1;
        g.mg_Left = width > 4 ? x + 1 : x;
        g.mg_Right = width > 4 ? x + width - 1 : x + width;
        std::memset(g.mg_Label, 0, sizeof g.mg_Label);
        // Not drawn yet: the next direct pass paints it either way.
        g.mg_State = kDrawnLit | kDrawnUnlit;
    }
    // Segments past the count hold nothing a pass or the peak hold could pick up.
    for (int32_t i = N; i < kMeterSegments; ++i) m->tm_Segments[i] = MeterSegment{};
    // Colours are in COLORREF order, blue in the high byte, so 0x0000FF is red and 0x00FFFF
    // yellow.
    auto set = [&](int32_t i, int32_t threshold, uint32_t lit, uint32_t unlit) {
        MeterSegment& g = m->tm_Segments[i];
        g.mg_Threshold = threshold;
        g.mg_LitColour = lit;
        g.mg_UnlitColour = unlit;
    };
    set(N - 1, 65534, (MeterMode() == 2 && (flags & 0x10)) ? 0x6400C8u : 0x0000FFu, 0x404040);
    // Even steps between full scale and twice full scale. With n = 7 the step is 4681, so segment
    // 38 lights at 60853 and segment 33 at 37448; segment 32 then sits at 32767.
    for (int32_t i = 1; i < n; ++i) set(N - 1 - i, int32_t((n - i) * 32767.0 / n + 32767.0), 0x0080FF, 0x404040);
    set(N - 1 - n, 32767, 0x0080FF, 0x404040);
    // Below full scale the segments are evenly spaced in fader position, not in decibels, so the
    // meter follows the same law as the faders.
    const float zero = float(DbToFaderPos(0.0f));
    for (int32_t k = N - n - 2; k >= 1; --k) {
        const float db = float(FaderPosToDb(zero * float(k) / float(N - n - 1)));
        // Decibels to a 16-bit amplitude: -6 dB gives 16422.
        const int32_t threshold = int32_t(32768.0 * std::pow(10.0, double(db) / 20.0));
        // With 40 segments this gives yellow for 21 to 31, green for 18 to 20 and light blue for 1
        // to 17.
        const uint32_t lit = k > N / 2 ? 0x00FFFFu : k > N / 2 - 3 ? 0x00FF00u : 0xF0D296u;
        set(k, threshold, lit, k > N / 2 ? 0x808080u : 0x404040u);
    }
    set(0, 0, 0xF0D296, 0x404040);
}

// Takes the pair of levels a and b of one unit: a track index if unit is 0 or more, an output pair
// if it is negative. Levels for strips or master groups that are not visible are dropped.
void MixerFeedMeters(ProjektInfo* pi, int32_t unit, int32_t a, int32_t b) {
    if (!pi || pi->pi_Kind != kProjektVip || !MixerRootOf(pi)) return;
    const uint32_t now = EngineTicks();
    if (unit >= 0) {
        SampleInfo* t = GetVipTrack(pi, unit);
        SctrlControl* strip = t ? MixerStripAt(GetMixerGroup(MixerRootOf(pi), kGroupTracks), unit) : nullptr;
        if (!t || SkipArmed(t) || !strip || !(strip->state & kSctrlStateVisible)) return;
        int32_t left = a, right = b;
        // A track that is not stereo shows one level on both meters, b if it is flagged as the
        // right channel and a otherwise.
        if (t->si_Channels != 2) left = right = (t->si_Flags & kTrackRightChannel) ? b : a;
        UpdateMeterLevel(TrackMeterAt(pi, unit, 0), left, now);
        UpdateMeterLevel(TrackMeterAt(pi, unit, 1), right, now);
        return;
    }
    auto feed = [&](int32_t channel, int32_t level) { UpdateMeterLevel(GetMasterMeter(pi, channel, 0), level, now); };
    // In the surround view each negative unit fills two of the six channels. The return below
    // keeps these units from also being read as stereo devices.
    if (pi->pi_Surround.sl_Switch && IsSurroundGroupVisible(pi)) {
        if (unit == -2) feed(0, a), feed(2, b);
        else if (unit == -1) feed(1, a), feed(5, b);
        else if (unit == -3) feed(3, a), feed(4, b);
        return;
    }
    MasterSection* ms = GetMasterSection(pi, 0);
    // The stereo unit is the complement of the device number, so device 0 arrives as -1 and device
    // 2 as -3; pairs from other devices are ignored.
    if (ms && IsMasterGroupVisible(pi) && unit == ~ms->ms_Device) feed(0, a), feed(1, b);
}

// Decay comes first and happens even with skipDrawing, so levels keep falling while nothing can be
// shown. A caller's dc is used as it is; without one, a window dc is taken and released here.
void MixerDrawMeters(ProjektInfo* pi, ui::DC* dc, int32_t enabled, int32_t first, int32_t end, int32_t skipMaster,
                     int32_t skipDrawing) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root || pi->pi_Kind != kProjektVip) return;
    end = std::min(end, TrackCount(pi));
    const uint32_t now = EngineTicks();
    DecayAll(pi, first, end, !skipMaster, now);
    if (skipDrawing) return;
    (void)enabled;
    const bool surround = pi->pi_Surround.sl_Switch && IsSurroundGroupVisible(pi);
    const bool stereo = !surround && IsMasterGroupVisible(pi);
    const int32_t masterId = surround ? int32_t(kElSurroundPeakMeter) : int32_t(kElMasterPeakMeter);
    const int32_t channels = surround ? 6 : stereo ? 2 : 0;
    if (root->zoomY > 0.99) {
        // Changed meters are drawn at once, only the rows that changed: a redraw request
        // would repaint everything between the first and the last meter of the tick.
        HWND window = root->hwnd;
        ui::DC* own = !dc && window ? ui::GetDC(window) : nullptr;
        ui::DC* d = dc ? dc : own;
        // The draw zoom is shared state, so it is saved here and put back after the loops; leaving
        // early in between would make later drawing use the wrong scale.
        const double ox = SctrlDrawZoomX(), oy = SctrlDrawZoomY();
        if (root->zoomMode == 3) SctrlSetDrawZoom(root->zoomX, root->zoomY);
        else SctrlSetDrawZoom(1.0, 1.0);
        // Draws at once only with a dc, a visible control and the 0x8 flag that
        // MixerBindMeterControls sets; otherwise it falls back to a redraw request.
        auto show = [&](SctrlControl* c) {
            if (!d || !(c->meterFlags & 0x8) || !(c->state & kSctrlStateVisible)) SctrlRedraw(c);
            else SctrlDrawPeakMeter(c, d, c->litLength >= 0 ? 1 : 0, 0);
        };
        MixerMetersEachTrack(pi, [&](SampleInfo* t, int32_t i) {
            if (i < first || i >= end) return;
            SctrlControl* strip = MixerStripAt(GetMixerGroup(root, kGroupTracks), i);
            if (!strip || !(strip->state & kSctrlStateVisible)) return;
            const bool look = (t->si_Flags & kTrackMeterLook) != 0;
            for (int32_t k = 0; k < 2; ++k) {
                SctrlControl* c = TrackPeakControl(root, i, k);
                TrackMeter* m = TrackMeterAt(pi, i, k);
                // The fit has to precede UpdateControl, which reads the segment count and
                // thresholds of the table.
                FitToControl(m, c);
                if (UpdateControl(c, m, look)) show(c);
            }
        });
        for (int32_t k = 0; !skipMaster && k < channels; ++k) {
            SctrlControl* c = MasterControl(root, surround, masterId, k);
            TrackMeter* m = GetMasterMeter(pi, k, 0);
            FitToControl(m, c);
            if (m && UpdateControl(c, m, false)) show(c);
        }
        SctrlSetDrawZoom(ox, oy);
        if (own) ui::ReleaseDC(window, own);
    } else {
        HWND window = root->hwnd;
        ui::DC* own = !dc && window ? ui::GetDC(window) : nullptr;
        ui::DC* d = dc ? dc : own;
        struct Pass {
            int32_t from, to;
            uint32_t colour;
            bool lit;
        };
        // Each entry is one colour over a half-open segment range. The passes that darken come
        // before those that light up, and all meters go through one pass before the next begins.
        static const Pass kPasses[] = {{0, 21, 0x404040, false},  {38, 40, 0x404040, false}, {21, 38, 0x808080, false},
                                       {0, 21, 0x00FF00, true},   {21, 38, 0x00FFFF, true},  {38, 39, 0x0080FF, true},
                                       {39, 40, 0x0000FF, true},  {39, 40, 0x6400C8, true}};
        // All tables are fitted before the first pass, since the passes take positions and drawn
        // states from them.
        for (int32_t i = std::max(first, 0); i < end; ++i)
            for (int32_t k = 0; k < 2 && IsTrackStripVisible(pi, i); ++k)
                FitToControl(TrackMeterAt(pi, i, k), SctrlFind(root, kElTrackPeakMeter, i, k));
        for (int32_t k = 0; !skipMaster && k < channels; ++k)
            FitToControl(GetMasterMeter(pi, k, 0), SctrlFind(root, masterId, -1, k));
        for (const Pass& p : kPasses) {
            for (int32_t i = std::max(first, 0); i < end; ++i) {
                if (!IsTrackStripVisible(pi, i)) continue;
                for (int32_t k = 0; k < 2; ++k)
                    DirectPass(d, TrackMeterAt(pi, i, k), p.from, p.to, p.colour, p.lit, root->zoomX, root->zoomY);
            }
            for (int32_t k = 0; !skipMaster && k < channels; ++k)
                if (TrackMeter* m = GetMasterMeter(pi, k, 0))
                    DirectPass(d, m, p.from, p.to, p.colour, p.lit, root->zoomX, root->zoomY);
        }
        if (own) ui::ReleaseDC(window, own);
    }
    for (int32_t side = 0; side < 2; ++side) {
        char text[32] = "";
        // -100 is the value ResetPeakMemory leaves for no peak, so the caption is then empty; a
        // hold of -3.27 shows as -3.3.
        if (MasterPeakHolds[side] > -100.0f) std::snprintf(text, sizeof text, "%.1f", double(MasterPeakHolds[side]));
        SetPeakCaption(pi, side, text);
    }
}

// Without full only the level drops; the clip flag and the peak hold stay.
void ResetMeterState(TrackMeter* m, int32_t full) {
    if (!m) return;
    if (full) {
        m->tm_Flags &= ~kMeterClip;
        m->tm_PeakHold = 0;
    }
    m->tm_Level = 0;
}

// The control's side of a reset; null and other kinds of control are ignored. A full reset counts
// as a change even at level 0, because the clip mark and the peak line have to go.
void ResetPeakControl(SctrlControl* c, int32_t redraw, int32_t full) {
    if (!c || c->kind != SctrlPeakMeter) return;
    bool changed = false;
    if (c->level != 0.0) {
        c->level = 0.0;
        changed = true;
    }
    if (full) {
        c->meterFlags &= ~kMeterClipShown;
        c->peak = 0.0;
        c->litLength = -1;
        changed = true;
    }
    if (redraw && changed) SctrlRedraw(c);
}

void MixerResetMeters(ProjektInfo* pi, int32_t full) {
    SctrlControl* root = MixerRootOf(pi);
    if (!pi || pi->pi_Kind != kProjektVip) return;
    // Track controls are redrawn only near full zoom; below that the segment states are reset
    // instead and the next direct pass does the painting.
    const bool zoomed = root && root->zoomY > 0.99;
    MixerMetersEachTrack(pi, [&](SampleInfo*, int32_t i) {
        const bool visible = IsTrackStripVisible(pi, i) != 0;
        for (int32_t k = 0; k < 2; ++k) {
            TrackMeter* m = TrackMeterAt(pi, i, k);
            ResetMeterState(m, full);
            if (root) ResetPeakControl(SctrlFind(root, kElTrackPeakMeter, i, k), visible && zoomed, full);
            // Drawn directly: every segment is drawn anew at the next tick.
            if (!zoomed) for (int32_t s = 0; s < m->tm_SegmentCount; ++s) m->tm_Segments[s].mg_State = kDrawnLit;
        }
    });
    // Chosen by the surround switch alone, not by what is visible. All six meters are reset in
    // either case, and a column without a control is passed over by ResetPeakControl.
    const int32_t id = pi->pi_Surround.sl_Switch ? int32_t(kElSurroundPeakMeter) : int32_t(kElMasterPeakMeter);
    for (int32_t k = 0; k < 6; ++k) {
        ResetMeterState(GetMasterMeter(pi, k, 0), full);
        if (root) ResetPeakControl(SctrlFind(root, id, -1, k), 1, full);
    }
}

// The holds are shared by all projects, whereas only the captions of this project's mixer are
// emptied.
void ResetPeakMemory(ProjektInfo* pi) {
    MasterPeakHolds[0] = MasterPeakHolds[1] = -100.0f;
    for (int32_t side = 0; side < 2; ++side) SetPeakCaption(pi, side, "");
}

void MixerBindMeterControls(ProjektInfo*, SctrlControl* group) {
    if (!group) return;
    // A named static function rather than a lambda, because it passes itself on to walk nested
    // groups.
    struct Visit {
        static bool Bind(SctrlControl* c, void*) {
            switch (c->elementId) {
            case kElTrackPeakMeter:
                c->meterFlags |= 0x8;
                c->onPress = OnMeterPress;
                break;
            case kElMasterPeakMeter:
            case kElSurroundPeakMeter:
                // Includes the 0x8 bit that direct drawing in MixerDrawMeters tests for.
                c->meterFlags |= 0xa;
                c->onPress = OnMeterPress;
                break;
            case kElTrackPeakMeterType:
            case kElPeakReset:
                c->onPress = OnMeterPress;
                c->onChange = OnMeterPress;
                break;
            case kElClipButton:
                c->onChange = OnClip;
                break;
            default:
                if (SctrlIsGroup(c)) SctrlForEachChild(c, Bind, nullptr);
                break;
            }
            return false;
        }
    };
    SctrlForEachChild(group, Visit::Bind, nullptr);
}

// Automation is stepped first and even when no mixer is found. A null project means the mixer's
// current one, and a root without a window gets decay but no drawing.
void MixerMeterStep(ProjektInfo* pi) {
    MixerAutomationStep();
    if (!pi) pi = GetMixerProject();
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return;
    MixerDrawMeters(pi, nullptr, 1, 0, TrackCount(pi), 0, root->hwnd ? 0 : 1);
}

// Ends the life of all meter pointers handed out for the project; a project without a block is
// ignored. Asking for a meter afterwards would create a new block, so this belongs after the last
// use.
void MixerFreeMeters(ProjektInfo* pi) {
    auto it = std::find_if(g_MixerMetersBlocks.begin(), g_MixerMetersBlocks.end(), [&](MeterBlock* b) { return b->pi == pi; });
    if (it == g_MixerMetersBlocks.end()) return;
    delete *it;
    g_MixerMetersBlocks.erase(it);
}

}  // namespace mixer
