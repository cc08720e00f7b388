/*
 * Keeps a track meter's level, held peak and clip flag, and lays out its segments on screen.
 * Measured peaks come in through UpdateTrackMeters, which picks the track and passes each side to
 * UpdateMeterLevel, where a level can only rise. Falling is the job of DecayTrackMeters, which
 * lets the level drop by the time since the meter's last time stamp. SetupTrackMeter has to run
 * before levels arrive, because the held peak and the top segment are looked up in the thresholds
 * it stores.
 */
#include "engine/render/TrackMeters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"

namespace {

// e of the thresholds 65536 / 10^e, segments 1..46.
constexpr double kExponents[47] = {
    0,    3.8,  3.7,  3.5,  3.2,  3.1,  3.0,  2.9,  2.8,  2.7,  2.6,  2.5,   2.4, 2.3,   2.2,  2.1,
    2.0,  1.9,  1.8,  1.7,  1.6,  1.5,  1.4,  1.3,  1.2,  1.1,  1.0,  0.95,  0.9, 0.85,  0.8,  0.75,
    0.7,  0.65, 0.6,  0.5,  0.45, 0.4,  0.35, 0.3,  0.2,  0.15, 0.125, 0.1, 0.075, 0.04, 0.00075,
};

constexpr uint32_t kTrackMetersTrackArmed = 0x100;
constexpr uint32_t kTrackRightChannel = 0x1000;
constexpr uint32_t kFactorsShowArmedMeters = 0x8;

struct Label {
    int32_t segment;
    const char* text;
};
constexpr Label kLabels[] = {{0, "-40"}, {10, "-26"}, {16, "-20"}, {26, "-10"}, {34, "-6"}, {40, "-3"}, {46, "0"}};

// The hold takes the highest segment threshold at or below the level, not the level itself, and it
// only grows until a full reset. A level of 700 lies between segment 16 (655) and segment 17
// (825), so it holds 655.
void HoldPeak(TrackMeter* m, int32_t level) {
    int32_t hold = 0;
    for (int32_t i = 0; i < kMeterSegments; ++i) {
        const int32_t t = m->tm_Segments[i].mg_Threshold;
        if (t <= level) hold = std::max(hold, t);
    }
    if (hold > m->tm_PeakHold) m->tm_PeakHold = hold;
}

void RaiseLevel(TrackMeter* m, int32_t value) {
    m->tm_Level = value;
    if (value >= 32767) m->tm_Flags |= kMeterClip;
}

} // namespace

// The division is truncated: segment 16 has e = 2.0, so 655.36 becomes 655. Segments outside the
// scale give 0.
int32_t MeterSegmentThreshold(int32_t i) {
    if (i == kMeterSegments - 1) return 65534;
    if (i <= 0 || i >= kMeterSegments) return 0;
    return int32_t(65536.0 / std::pow(10.0, kExponents[i]));
}

void SetupTrackMeter(TrackMeter* m, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags, bool vertical,
                     bool floatEngine) {
    if (!m) return;
    m->tm_SegmentCount = kMeterSegments;
    m->tm_X = x;
    m->tm_Width = width;
    m->tm_Y = y;
    m->tm_Height = height;
    m->tm_Flags = flags;
    m->tm_BarStyle = 0;
    // The division truncates and one is added, so a width of 480 gives a pitch of 480 / 48 + 1 =
    // 11 pixels, drawn from mg_Left to mg_Left + 10.
    const int32_t s = width / kMeterSegments + 1;
    for (int32_t k = 0; k < kMeterSegments; ++k) {
        // Only the positions are mirrored for a vertical view. Colours, thresholds and labels
        // below go by the stored index, so the scale keeps its order in both views.
        MeterSegment& g = m->tm_Segments[vertical ? kMeterSegments - 1 - k : k];
        g.mg_Left = x - 3 + k * s;
        g.mg_Right = g.mg_Left + s - 1;
        g.mg_Top = y + 1;
        g.mg_Bottom = y + height - 1;
        std::memset(g.mg_Label, 0, sizeof g.mg_Label);
    }
    for (int32_t i = 0; i < kMeterSegments - 1; ++i) {
        MeterSegment& g = m->tm_Segments[i];
        if (i <= 27) {
            g.mg_LitColour = 0x00FF00;
            g.mg_UnlitColour = 0x404040;
        } else if (i <= 45) {
            g.mg_LitColour = 0x00FFFF;
            g.mg_UnlitColour = 0x808080;
        } else {
            g.mg_LitColour = floatEngine ? 0x6400C8 : 0x0000FF;
            g.mg_UnlitColour = 0x404040;
        }
        if (i > 0) g.mg_Threshold = MeterSegmentThreshold(i);
    }
    m->tm_Segments[kMeterSegments - 1].mg_Threshold = 65534;
    // The texts have at most three characters, so a copy of four includes the terminator.
    for (const Label& l : kLabels) std::strncpy(m->tm_Segments[l.segment].mg_Label, l.text, 4);
}

int32_t MeterTopSegment(const TrackMeter* m, int32_t level) {
    int32_t top = -1;
    for (int32_t i = 0; m && i < kMeterSegments; ++i)
        if (m->tm_Segments[i].mg_Threshold <= level) top = i;
    return top;
}

void UpdateMeterLevel(TrackMeter* m, int32_t value, uint32_t now) {
    if (!m) return;
    // The time stamp moves only when the level rises, so a later decay counts from that moment. A
    // lower value changes nothing here.
    if (value > m->tm_Level) {
        RaiseLevel(m, value);
        m->tm_LevelTime = now;
    }
    HoldPeak(m, m->tm_Level);
}

void DecayMeterLevel(TrackMeter* m, int32_t value, uint32_t now) {
    if (!m) return;
    if (value > m->tm_Level) {
        RaiseLevel(m, value);
    } else if (m->tm_Level > 0) {
        // The level falls to about 37 % in 333 ticks: 1000 becomes 740 after 100 ticks. Truncation
        // lets small levels reach 0 instead of creeping towards it, and the unsigned difference
        // stays right when the tick counter wraps.
        const double decayed = std::trunc(m->tm_Level * std::exp(-0.003003003 * double(now - m->tm_LevelTime)));
        m->tm_Level = std::max(int32_t(decayed), value);
    }
    // Stamped on each call, so the next decay covers only the ticks since this one.
    m->tm_LevelTime = now;
    if (value >= 0) HoldPeak(m, value);
}

void ResetTrackMeter(TrackMeter* m, ProjektInfo*, int32_t full) {
    if (!m) return;
    // Without full, the held peak and the clip flag survive and only the running level restarts.
    if (full) {
        m->tm_PeakHold = 0;
        m->tm_Flags &= ~kMeterClip;
    }
    m->tm_Level = 0;
    m->tm_BarState = 0;
}

void InitLevelMeters(ProjektInfo* pi, int32_t on, int32_t, int32_t) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ)
        for (TrackMeter& m : FromNode<SampleInfo>(n)->si_Meters) ResetTrackMeter(&m, pi, on);
}

void UpdateTrackMeters(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double, double, int32_t) {
    if (!pi || pi->pi_Kind != kProjektVip || code < 0) return;
    SampleInfo* si = TrackAt(pi, code);
    if (!si) return;
    // An armed track keeps showing its input while recording runs.
    if (RecordingRunning && (si->si_Flags & kTrackMetersTrackArmed) && !(PlaySettings.Flags & kFactorsShowArmedMeters)) return;
    int32_t left = peakLeft, right = peakRight;
    // A track that is not stereo shows one measured side on both meters; its right-channel flag
    // picks which.
    if (si->si_Channels != 2) left = right = (si->si_Flags & kTrackRightChannel) ? peakRight : peakLeft;
    const uint32_t now = EngineTicks();
    UpdateMeterLevel(&si->si_Meters[0], left, now);
    UpdateMeterLevel(&si->si_Meters[1], right, now);
}

void DecayTrackMeters(ProjektInfo* pi, int32_t first, int32_t end, uint32_t now) {
    if (!pi) return;
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        SampleInfo* si = TrackAt(pi, i);
        // The first index without a track ends the loop, so end may lie past the last track.
        if (!si) break;
        DecayMeterLevel(&si->si_Meters[0], -1, now);
        DecayMeterLevel(&si->si_Meters[1], -1, now);
    }
}
