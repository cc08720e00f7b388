/*
 * Converts between stored object values and what an editor shows or accepts (fader and knob
 * positions, decibels, pan texts), and compares, spreads, restores and copies object settings.
 * Comparison works on a pair: the live object and a saved copy, such as CopyObjectForEditor makes,
 * which has to be taken before the edits. HasObjectChanged reports a difference,
 * ApplyToSelectedObjects carries the differences to the other selected objects, and
 * RestoreObjectFromSaved writes the saved values back. A missing equalizer block is compared as
 * the default bands. The effects clipboard is one program-wide record, independent of that pair.
 */
#include "edit/ObjectEditorValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioEffects/ProjectChains.h"
#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/ObjectDspSettings.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/services/PluginsService.h"
#include "edit/FadeCurves.h"
#include "edit/ObjectOps.h"
#include "edit/ObjectPitch.h"
#include "engine/render/ObjectResampler.h"
#include "engine/render/RtDynamics.h"
#include "project/ObjectValues.h"

namespace {

constexpr const char* kObjectEditorValuesModule = "ObjectEditorValues.cpp";

// Longer results are cut to 63 characters plus the terminator, because snprintf is given the
// buffer's size.
std::string Printf(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}
// Level in dB relative to 100: 100 gives 0, 50 gives about -6.02. Zero gives minus infinity, so
// the texts for a fully closed side are chosen by separate branches.
double Db100(double x) { return 20.0 * std::log10(x / 100.0); }
float ClampPan(double v) { return float(std::clamp(v, -1.0, 1.0)); }
// Truncates toward zero and clamps before the cast, since converting an out-of-range double to
// int32_t is undefined.
int32_t Trunc32(double v) { return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); }

// Compares the four settings of each band field by field and exactly, with no tolerance, so other
// contents of the block do not count as a difference.
bool SameBands(const EqBlock* a, const EqBlock* b) {
    for (int32_t i = 0; i < 4; ++i) {
        const EqBand &x = a->eq_Bands[i], &y = b->eq_Bands[i];
        if (x.eb_GainDb != y.eb_GainDb || x.eb_FrequencyHz != y.eb_FrequencyHz || x.eb_Width != y.eb_Width ||
            x.eb_Type != y.eb_Type)
            return false;
    }
    return true;
}
// The first eight fields of the dynamics: the settings, not the working values.
bool SameDynamics(const DynamicsRecord& a, const DynamicsRecord& b) {
    return a.attackMs == b.attackMs && a.releaseMs == b.releaseMs && a.thresholdDb == b.thresholdDb &&
           a.ratio == b.ratio && a.gateDb == b.gateDb && a.distortionOn == b.distortionOn &&
           a.distortionAmount == b.distortionAmount && a.type == b.type;
}
// Leaves the working values of the target alone. After copying into an object,
// UpdateDynamicsCoefficients has to follow, or the object keeps coefficients of the old settings.
void CopyDynamicsSettings(DynamicsRecord& to, const DynamicsRecord& from) {
    to.attackMs = from.attackMs, to.releaseMs = from.releaseMs, to.thresholdDb = from.thresholdDb;
    to.ratio = from.ratio, to.gateDb = from.gateDb, to.distortionOn = from.distortionOn;
    to.distortionAmount = from.distortionAmount, to.type = from.type;
}
int32_t Length(const PlayListEntry* o) { return o->ple_EndZeit - o->ple_StartZeit; }

// The object's bands, designed at once (under PlayLock, so a buffer hears the old filters or
// the new ones).
void CopyBands(PlayListEntry* o, const EqBlock& from) {
    EqBlock* to = o->ple_DspSettings;
    // Without a block the bands are dropped silently, which is why callers ask
    // GetObjectDspSettings for one first.
    if (!to) return;
    for (int32_t i = 0; i < 4; ++i) to->eq_Bands[i] = from.eq_Bands[i];
    DesignObjectEq(o);
}
// Returns a copy, so the result stays unchanged when the object's own block is edited later.
// Reading an object without a block does not create one.
EqBlock BandsOf(const PlayListEntry* o) {
    EqBlock b{};
    if (o->ple_DspSettings) b = *o->ple_DspSettings;
    else InitObjectDspSettings(&b);
    return b;
}

// Replaces the target's points with newly created entries, so both curves own their points and can
// be edited or freed separately. The lock covers the whole exchange, from emptying the list to the
// last new point.
void CopyCurveList(ObjectCurve* to, const ObjectCurve* from) {
    ListAccessGuard guard(1);
    FreeRubberList(to);
    to->oc_Flags = from->oc_Flags;
    std::memcpy(to->oc_Name, from->oc_Name, sizeof to->oc_Name);
    to->oc_Value = from->oc_Value;
    for (ListNode* n = ListFirst(const_cast<ListHeader*>(&from->oc_Points)); n; n = ListNext(n)) {
        RubberListEntry* r = CreateRubberListEntry(kObjectEditorValuesModule, __LINE__);
        if (!r) {
            // When an entry cannot be created the list holds only part of the points, so the curve
            // is marked not valid rather than passed off as complete.
            to->oc_Flags &= ~kCurveValid;
            return;
        }
        // The memcpy below overwrites the whole entry, including its list links, which would then
        // point into the source list. The new entry's own links are saved here and put back before
        // it is inserted.
        const ListNode links = *AsNode(r);
        std::memcpy(static_cast<void*>(r), FromNode<RubberListEntry>(n), sizeof *r);
        *AsNode(r) = links;
        ListPushBack(&to->oc_Points, AsNode(r), &to->oc_Count);
    }
}

// A length change of d on another object: within its source unless it loops, and its fades
// never crossing.
void ApplyLengthChange(PlayListEntry* o, int32_t d) {
    // Without looping, the object can grow only by the source material left after ple_SourceEnd:
    // with 300 left, a requested 500 becomes 300. A looping object skips this limit.
    if (!(o->ple_Flags & kPleLoop)) {
        const int64_t room = int64_t(GetObjectSourceLength(o)) - o->ple_SourceEnd;
        d = int32_t(std::min<int64_t>(d, room));
    }
    // The fade limit comes after the source limit and so has the last word. With start 1000, end
    // 5000 and fades of 500 and 700, the earliest end is 2200, so a change of -4000 is reduced to
    // -2800. The sums are 64-bit so that large positions do not overflow.
    const int64_t minEnd = int64_t(o->ple_StartZeit) + o->ple_FadeIn + o->ple_FadeOut;
    d = int32_t(std::max<int64_t>(d, minEnd - o->ple_EndZeit));
    if (d == 0) return;
    // Timeline end and source end move by the same amount, which keeps them in step. The
    // alternative end is set to the new end, so it does not hold the old length.
    o->ple_EndZeit += d;
    o->ple_SourceEnd += d;
    o->ple_AltEnd = o->ple_EndZeit;
    ObjectChanged(o, 2, 0x20000);
}

}  // namespace

// Two straight sections: 1 dB per step below position 63, about 0.3 dB per step from there on.
// Position 0 is -70 dB, 90 is 0 dB and 110 is about +6 dB.
double VolumeFaderDb(int32_t p) { return p < 63 ? p - 70.0 : (p - 90) * 0.3000003; }
// The result is at least 1, so even -200 dB does not give a volume of zero. The upper end is
// kMaxObjectVolume.
int32_t VolumeForDb(double db) {
    db = std::clamp(db, -200.0, 200.0);
    return int32_t(std::clamp(std::pow(10.0, db / 20.0) * kUnityGain, 1.0, double(kMaxObjectVolume)));
}
// Counterpart of VolumeFaderDb with its bend at -10 dB: 0 dB gives 90, -20 dB gives 50. Fractions
// are cut off and the position is held within 0 to 110.
int32_t VolumeFaderForDb(double db) { return std::clamp(Trunc32(db > -10 ? db * 3.3333 + 90 : db + 70), 0, 110); }
// Zero and negative volumes have no logarithm and are reported as -90 dB.
double VolumeDb(int32_t v) { return v <= 0 ? -90.0 : 20.0 * std::log10(v / double(kUnityGain)); }

// The fader spans -12 to +12 dB in steps of 0.12 dB: 0 is -12 dB, 150 is +6 dB and 200 is +12 dB.
// The centre returns kUnityGain directly, so no rounding in the power can shift it.
int32_t GainForFader(int32_t p) {
    if (p == 100) return kUnityGain;
    return std::max(1, Trunc32(kUnityGain * std::pow(10.0, ((p * 0.005 - 0.5) * 24.0) / 20.0)));
}
double GainDb(int32_t g) { return g <= 0 ? -100.0 : 20.0 * std::log10(g / double(kUnityGain)); }
// Maps -12 to +12 dB onto 0 to 200 and pins values beyond that to the ends; the fraction is cut
// off. GainFaderShown uses the same scale but rounds to the nearest step.
int32_t GainFaderForDb(double db) { return Trunc32(std::clamp(db / 24.0 + 0.5, 0.0, 1.0) * 200.0); }
int32_t GainFaderShown(int32_t g) { return std::clamp(Trunc32((GainDb(g) / 24.0 + 0.5) * 200.0 + 0.5), 0, 200); }
// Turns a typed dB value into a gain. On false *gain is untouched: the value was above
// kMaxObjectGain, not a number, or equal to the current gain. The cap of 200 dB keeps the power
// finite for huge entries.
bool GainFromEntry(double db, int32_t current, int32_t* gain) {
    const double g = std::trunc(std::pow(10.0, std::min(db, 200.0) / 20.0) * kUnityGain);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused before the cast to int32_t.
    if (!(g >= 0 && g <= kMaxObjectGain) || int32_t(g) == current) return false;
    *gain = std::max(1, int32_t(g));
    return true;
}


// Knob position 200 is 0 dB and each step is 0.1 dB, so position 165 is -3.5 dB.
double EqGainForKnob(int32_t p) { return (p - 200) * 0.1; }
// The added 0.5 makes the truncation round to the nearest step. Without it, a gain such as -3.5 dB
// could land just under 165 and come back one step lower.
int32_t EqKnobForGain(double gainDb) { return Trunc32((gainDb + 20.0) * 10.0 + 0.5); }
// Position 0 is a ratio of 1.0, 60 is 4.0 and 200 is 11.0. RatioKnob reverses this with rounding
// and holds ratios outside that span at the ends.
double RatioForKnob(int32_t p) { return p * 0.05 + 1.0; }
int32_t RatioKnob(double ratio) { return std::clamp(Trunc32((ratio - 1.0) * 20.0 + 0.5), 0, 200); }

// The order of the tests decides when more than one mode bit is set: two-volume wins over
// two-channel, which wins over pan law. No bit at all means balance.
ObjectPanMode GetObjectPanMode(const PlayListEntry* o) {
    if (o->ple_Flags2 & kPanTwoVolumeFlag) return kPanTwoVolume;
    if (o->ple_Flags & kPanTwoChannelFlag) return kPanTwoChannel;
    if (o->ple_Flags & kPanLawFlag) return kPanLaw;
    return kPanBalance;
}

// Clears all three mode bits before setting at most one, so modes cannot pile up. The old
// positions are discarded because they mean something different in each mode: two-channel starts
// with its sides fully apart at -1 and 1, the others at 0.
void SetObjectPanMode(PlayListEntry* o, ObjectPanMode mode) {
    uint32_t f = o->ple_Flags & ~(kPanLawFlag | kPanTwoChannelFlag);
    uint32_t f2 = o->ple_Flags2 & ~kPanTwoVolumeFlag;
    float left = 0, right = 0;
    if (mode == kPanLaw) f |= kPanLawFlag;
    if (mode == kPanTwoChannel) f |= kPanTwoChannelFlag, left = -1, right = 1;
    if (mode == kPanTwoVolume) f2 |= kPanTwoVolumeFlag;
    o->ple_Float1 = left;
    o->ple_Float2 = right;
    o->ple_Flags = f;
    o->ple_Flags2 = f2;
}

// The same starting positions as in SetObjectPanMode on the knob scale, (value + 1) * 100: -1
// becomes 0, 0 becomes 100 and 1 becomes 200.
void PanKnobDefaults(ObjectPanMode mode, int32_t* first, int32_t* second) {
    *first = mode == kPanTwoChannel ? 0 : 100;
    *second = mode == kPanTwoChannel ? 200 : 100;
}

// Builds the display texts together with the numbers an edit field shows. The numbers follow the
// convention that PanEditToValue and WidthEditToValue read: negative for the R side, positive for
// the L side, and the dB figure as magnitude.
PanTexts FormatObjectPan(const PlayListEntry* o) {
    static const char* const kLabels[4] = {"Balan.", "Pan", "Pan L", "Vol L"};
    const ObjectPanMode mode = GetObjectPanMode(o);
    // Both positions go from -1..1 to a 0..200 scale with 100 as centre. The comparisons below
    // allow 0.0001 of slack around the centre and the ends, because the stored values are floats.
    const double s = (double(o->ple_Float1) + 1.0) * 100.0, w = (double(o->ple_Float2) + 1.0) * 100.0;
    PanTexts t;
    t.first = s == 100.0 ? "Pan" : kLabels[mode];
    if (mode == kPanLaw || mode == kPanTwoChannel) {
        // In these two modes the centre already stands for -4.5 dB, so the side figures are offset
        // by that amount. A position of -0.5 is 50 on the scale and reads "R -10.5"; +0.5 reads "L
        // -10.5" with the value +10.5.
        t.firstValue = -4.5;
        if (s < 0.0001) t.first = "R off", t.firstValue = -50;
        else if (s < 99.9999) t.firstValue = Db100(s) - 4.5, t.first = Printf("R %.1f", t.firstValue);
        else if (s > 199.9999) t.first = "L off", t.firstValue = 50;
        else if (s >= 100.0001) {
            const double e = Db100(200.0 - s) - 4.5;
            t.first = Printf("L %.1f", e), t.firstValue = -e;
        }
    } else if (mode == kPanTwoVolume) {
        // Here the position is a plain volume for one channel and not a direction: 100 is 0 dB, 50
        // is about -6 dB and 200 about +6 dB.
        if (std::fabs(s - 100.0) < 0.0001) t.first = "Vol L", t.firstValue = 0;
        else if (s >= 0.0001) t.firstValue = Db100(s), t.first = Printf("L %.1fdB", t.firstValue);
        else t.first = "L off", t.firstValue = -90;
    } else {
        t.firstValue = 0;
        if (s < 0.0001) t.first = "R off", t.firstValue = -50;
        else if (s < 99.9999) t.firstValue = Db100(s), t.first = Printf("R %.1f", t.firstValue);
        else if (s > 199.9999) t.first = "L off", t.firstValue = 50;
        else if (s > 100.0001) {
            const double e = Db100(200.0 - s);
            t.first = Printf("L %.1f", e), t.firstValue = -e;
        }
    }
    // The width as a percentage is the starting assumption. The two-channel and two-volume
    // branches below replace both text and number, since there the second value is a channel's pan
    // or volume.
    t.secondValue = w;
    t.second = Printf("%.0f", w);
    if (w < 0.0001) t.second = "Mono";
    else if (std::fabs(w - 100.0) < 0.0001) t.second = "Stereo";
    else if (w > 199.9999) t.second = "Enhan.";
    if (mode == kPanTwoChannel) {
        t.secondValue = 0;
        if (w < 99.9999) {
            const double e = Db100(w) - 4.5;
            t.second = w == 0 ? "R off" : Printf("R %.1f", e), t.secondValue = e;
        } else if (w > 100.0001) {
            const double e = Db100(200.0 - w) - 4.5;
            t.second = 200.0 - w == 0 ? "L off" : Printf("L %.1f", e), t.secondValue = -e;
        }
    } else if (mode == kPanTwoVolume) {
        if (std::fabs(w - 100.0) >= 0.0001) {
            if (w != 0) t.secondValue = Db100(w), t.second = Printf("R %.1fdB", t.secondValue);
            else t.second = "R off", t.secondValue = -90;
        } else {
            t.second = "Vol R", t.secondValue = 0;
        }
    }
    return t;
}

// Turns a typed number back into a stored position, using the signs and the -4.5 dB centre of
// FormatObjectPan.
float PanEditToValue(const PlayListEntry* o, double x) {
    const ObjectPanMode mode = GetObjectPanMode(o);
    if (mode == kPanLaw || mode == kPanTwoChannel) {
        // Entries from -4.5 to 4.5 all mean the centre. Beyond that the offset is removed first:
        // -10.52 leaves -6.02 dB, a factor of 0.5, and so a position of -0.5. The entry 50 stands
        // for fully on one side and is mapped to exactly 1.
        if (x < -4.5) return ClampPan(std::pow(10.0, (x + 4.5) / 20.0) - 1.0);
        if (x > 49.9999) return 1.0f;
        if (x > 4.5) return ClampPan(1.0 - std::pow(10.0, (4.5 - x) / 20.0));
        return 0.0f;
    }
    // Two-volume takes both signs as dB, so +6.02 reaches 1, the largest position. In balance only
    // negative entries come here; positive ones are mirrored on the next line.
    if (mode == kPanTwoVolume || x < 0) return ClampPan(std::pow(10.0, x / 20.0) - 1.0);
    return x > 49.9999 ? 1.0f : ClampPan(1.0 - std::pow(10.0, -x / 20.0));
}

float WidthEditToValue(const PlayListEntry* o, double x) {
    const ObjectPanMode mode = GetObjectPanMode(o);
    if (mode == kPanTwoChannel) {
        if (x < -4.5) return ClampPan(std::pow(10.0, (x + 4.5) / 20.0) - 1.0);
        if (x > 50) return 1.0f;
        if (x > 4.5) return ClampPan(1.0 - std::pow(10.0, (4.5 - x) / 20.0));
        return 0.0f;
    }
    if (mode == kPanTwoVolume) return ClampPan(std::pow(10.0, x / 20.0) - 1.0);
    // In the remaining modes the entry is a percentage: 100 becomes 0, 150 becomes 0.5, and
    // anything above 200 stays at 1.
    return ClampPan(x * 0.01 - 1.0);
}

namespace {

// Speed, pitch, formant, tempo, stretch options and the MIDI settings.
bool SamePitchAndMidi(const PlayListEntry* o, const PlayListEntry* s) {
    return o->ple_Stretch == s->ple_Stretch && o->ple_Resampler.rs_Words[0] == s->ple_Resampler.rs_Words[0] &&
           o->ple_Resampler.rs_Words[1] == s->ple_Resampler.rs_Words[1] && o->ple_Tempo == s->ple_Tempo &&
           o->ple_Value6 == s->ple_Value6 && std::memcmp(o->ple_ChannelMap, s->ple_ChannelMap, sizeof o->ple_ChannelMap) == 0 &&
           o->ple_Short1 == s->ple_Short1 && o->ple_Short2 == s->ple_Short2 && o->ple_Byte1 == s->ple_Byte1 &&
           (o->ple_Byte2 & 0xF) == (s->ple_Byte2 & 0xF);
}

// Does not write ple_Stretch, although SamePitchAndMidi compares it; RestoreObjectFromSaved sets
// it just before this call.
void RestorePitchAndMidi(PlayListEntry* o, const PlayListEntry* s) {
    o->ple_Resampler.rs_Words[0] = s->ple_Resampler.rs_Words[0];
    o->ple_Resampler.rs_Words[1] = s->ple_Resampler.rs_Words[1];
    o->ple_Tempo = s->ple_Tempo;
    o->ple_Value6 = s->ple_Value6;
    std::memcpy(o->ple_ChannelMap, s->ple_ChannelMap, sizeof o->ple_ChannelMap);
    o->ple_Short1 = s->ple_Short1, o->ple_Short2 = s->ple_Short2, o->ple_Byte1 = s->ple_Byte1;
    o->ple_Byte2 = uint8_t((o->ple_Byte2 & 0xF0) | (s->ple_Byte2 & 0xF));
}

}  // namespace

// A missing object or copy counts as unchanged. Lengths are compared instead of start and end, so
// an object that was merely moved along the timeline does not count as edited.
bool HasObjectChanged(const PlayListEntry* o, const PlayListEntry* s, bool withGraphs) {
    if (!o || !s) return false;
    if (withGraphs && !svc::plugins::SameObjectGraphs(o, s)) return true;
    if (Length(o) != Length(s) || o->ple_FadeIn != s->ple_FadeIn || o->ple_FadeOut != s->ple_FadeOut ||
        o->ple_Volume != s->ple_Volume || o->ple_FadeInShape != s->ple_FadeInShape ||
        o->ple_FadeOutShape != s->ple_FadeOutShape || o->ple_Ratio1 != s->ple_Ratio1 ||
        o->ple_Ratio2 != s->ple_Ratio2 || o->ple_WaveColor != s->ple_WaveColor ||
        o->ple_BackColor != s->ple_BackColor || std::strcmp(o->ple_Name, s->ple_Name) != 0 ||
        o->ple_Float1 != s->ple_Float1 || o->ple_Float2 != s->ple_Float2 || o->ple_Level2 != s->ple_Level2 ||
        ((o->ple_Flags ^ s->ple_Flags) & kEditorFlagsMask) || ((o->ple_Flags2 ^ s->ple_Flags2) & kEditorFlags2Mask) ||
        !SameDynamics(o->ple_Dynamics, s->ple_Dynamics) || !SamePitchAndMidi(o, s))
        return true;
    // Without a block an object compares as the default bands.
    const EqBlock a = BandsOf(o), b = BandsOf(s);
    return !SameBands(&a, &b);
}

// Carries what was edited on e, judged against its saved copy s, to the other selected objects.
// Settings that e and s share are left alone, so those objects keep their individual values there.
// Returns whether anything was carried over and then raises the VIP's edit count once, however
// many objects were touched.
bool ApplyToSelectedObjects(ProjektInfo* vip, PlayListEntry* e, const PlayListEntry* s, bool withGraphs) {
    if (!vip || !e || !s) return false;
    bool copied = false;
    const bool graphs = withGraphs && !svc::plugins::SameObjectGraphs(e, s);
    const int32_t d = Length(e) - Length(s);
    // The XOR leaves a one for each editor bit that was switched since the copy. Further down only
    // these bits are overwritten in the other objects.
    const uint32_t flags = (e->ple_Flags ^ s->ple_Flags) & kEditorFlagsMask;
    const uint32_t flags2 = (e->ple_Flags2 ^ s->ple_Flags2) & kEditorFlags2Mask;
    // Taken once before the loop, as values, so all objects receive the same bands.
    const EqBlock edited = BandsOf(e), savedBands = BandsOf(s);
    const bool eq = !SameBands(&edited, &savedBands);
    for (int32_t t = 0, n = TrackCount(vip); t < n; ++t) {
        SampleInfo* track = TrackAt(vip, t);
        for (ListNode* node = track ? ListFirst(&track->si_PlayList) : nullptr; node; node = ListNext(node)) {
            PlayListEntry* o = FromNode<PlayListEntry>(node);
            // The edited object holds the new values already and is skipped.
            if (o == e || !(o->ple_Flags & kPleSelected)) continue;
            // Copies the edited value itself, not the difference: if e went from volume 100 to 80,
            // an object at 50 also becomes 80. The length below is treated differently and changes
            // by an amount.
            auto take = [&](auto& field, const auto& edited, const auto& saved) {
                if (edited != saved) field = edited, copied = true;
            };
            // A new speed brings its own length; otherwise the length changes by the same amount.
            if (e->ple_Stretch != s->ple_Stretch) SetObjectSpeed(vip, o, ObjectSpeed(e)), copied = true;
            else if (d) ApplyLengthChange(o, d), copied = true;
            if (!SamePitchAndMidi(e, s)) {
                for (int32_t w = 0; w < 2; ++w) take(o->ple_Resampler.rs_Words[w], e->ple_Resampler.rs_Words[w], s->ple_Resampler.rs_Words[w]);
                take(o->ple_Tempo, e->ple_Tempo, s->ple_Tempo);
                take(o->ple_Value6, e->ple_Value6, s->ple_Value6);
                if (std::memcmp(e->ple_ChannelMap, s->ple_ChannelMap, sizeof e->ple_ChannelMap) != 0)
                    std::memcpy(o->ple_ChannelMap, e->ple_ChannelMap, sizeof o->ple_ChannelMap), copied = true;
                take(o->ple_Short1, e->ple_Short1, s->ple_Short1);
                take(o->ple_Short2, e->ple_Short2, s->ple_Short2);
                take(o->ple_Byte1, e->ple_Byte1, s->ple_Byte1);
            }
            take(o->ple_FadeIn, e->ple_FadeIn, s->ple_FadeIn);
            take(o->ple_FadeOut, e->ple_FadeOut, s->ple_FadeOut);
            take(o->ple_Volume, e->ple_Volume, s->ple_Volume);
            take(o->ple_FadeInShape, e->ple_FadeInShape, s->ple_FadeInShape);
            take(o->ple_FadeOutShape, e->ple_FadeOutShape, s->ple_FadeOutShape);
            const bool offsets = e->ple_Ratio1 != s->ple_Ratio1 || e->ple_Ratio2 != s->ple_Ratio2;
            take(o->ple_Ratio1, e->ple_Ratio1, s->ple_Ratio1);
            take(o->ple_Ratio2, e->ple_Ratio2, s->ple_Ratio2);
            take(o->ple_WaveColor, e->ple_WaveColor, s->ple_WaveColor);
            take(o->ple_BackColor, e->ple_BackColor, s->ple_BackColor);
            if (std::strcmp(e->ple_Name, s->ple_Name) != 0) std::memcpy(o->ple_Name, e->ple_Name, sizeof o->ple_Name), copied = true;
            take(o->ple_Float1, e->ple_Float1, s->ple_Float1);
            take(o->ple_Float2, e->ple_Float2, s->ple_Float2);
            take(o->ple_Level2, e->ple_Level2, s->ple_Level2);
            // The coefficients are derived from the settings and have to be recomputed for each
            // receiving object.
            if (!SameDynamics(e->ple_Dynamics, s->ple_Dynamics)) CopyDynamicsSettings(o->ple_Dynamics, e->ple_Dynamics), UpdateDynamicsCoefficients(&o->ple_Dynamics), copied = true;
            if (eq)
                if (GetObjectDspSettings(o)) CopyBands(o, edited), copied = true;
            // Each insert chain edited since the editing began, as a copy of its own.
            for (int32_t c = 0; e->ple_Effects && c < e->ple_EffectCount; ++c)
                if (ChainEditsModified(e->ple_Effects + c, 1) && CopyObjectEffectChainAt(e, o, c)) copied = true;
            if (graphs) {
                // Objects that play at once must not share a plug-in's state.
                svc::plugins::CopyObjectFilterGraph(e, o, 0);
                svc::plugins::StopObjectFilterGraph(o);
                copied = true;
            }
            if (flags) o->ple_Flags = (o->ple_Flags & ~flags) | (e->ple_Flags & flags), copied = true;
            if (flags2) o->ple_Flags2 = (o->ple_Flags2 & ~flags2) | (e->ple_Flags2 & flags2), copied = true;
            // The resample mode is updated only after the new flags and pitch values are in place,
            // and under PlayLock because playback may be using the object.
            if (flags2 || !SamePitchAndMidi(e, s)) {
                PlayLockGuard guard(1);
                UpdateObjectResampleMode(o);
            }
            if (e->ple_FadeIn != s->ple_FadeIn || e->ple_FadeOut != s->ple_FadeOut || offsets) ObjectChanged(o, 0x30, 0);
        }
    }
    if (copied) ++vip->pi_EditCount;
    return copied;
}

// Compares the tables position by position up to the longer one. A position missing from one table
// is read as key -1 with zero words, so a trailing entry of that form does not count as a change.
// A different order of the same entries does.
bool ObjectSendsChanged(const PlayListEntry* o, const PlayListEntry* s) {
    if (!o || !s) return false;
    const int32_t* a = o->ple_LoopTable;
    const int32_t* b = s->ple_LoopTable;
    const int32_t n = std::max(IntTableCount(a), IntTableCount(b));
    for (int32_t i = 0; i < n; ++i) {
        const IntTableEntry* x = IntTableAt(a, i);
        const IntTableEntry* y = IntTableAt(b, i);
        const IntTableEntry none{-1, 0, 0};
        if (!x) x = &none;
        if (!y) y = &none;
        if (x->it_Key != y->it_Key || x->it_Word1 != y->it_Word1 || x->it_Word2 != y->it_Word2) return true;
    }
    return false;
}

// Puts the saved settings back into the live object in place, so pointers to it stay valid. The
// order matters: data first under the list lock, then the equalizer design, change notices,
// resample mode and fade envelopes that are worked out from it.
void RestoreObjectFromSaved(PlayListEntry* o, const PlayListEntry* s) {
    if (!o || !s) return;
    if (ObjectSendsChanged(o, s)) {
        // A fresh copy replaces the table whole; the one playback may hold is retired.
        int32_t* sends = nullptr;
        // If the clone fails, the object keeps its present table instead of losing it.
        if (IntTableClone(&sends, s->ple_LoopTable)) {
            // The atomic exchange lets a concurrent reader see either the old pointer or the new
            // one, and the old table is given up only after it has been replaced.
            int32_t* old = __atomic_exchange_n(&o->ple_LoopTable, sends, __ATOMIC_SEQ_CST);
            IntTableFree(&old);
        }
    }
    {
        ListAccessGuard guard(1);
        // Restores the length and keeps the object's present start. For an object at 2000..5000
        // and a copy at 1000..3000, d is -1000 and the object ends at 4000.
        const int32_t d = Length(s) - Length(o);
        o->ple_EndZeit += d;
        o->ple_AltEnd = o->ple_EndZeit;
        o->ple_SourceStart = s->ple_SourceStart;
        o->ple_SourceEnd = s->ple_SourceEnd;
        o->ple_LoopStart = s->ple_LoopStart, o->ple_LoopEnd = s->ple_LoopEnd;
        o->ple_FadeIn = s->ple_FadeIn, o->ple_FadeOut = s->ple_FadeOut;
        o->ple_FadeInShape = s->ple_FadeInShape, o->ple_FadeOutShape = s->ple_FadeOutShape;
        o->ple_Ratio1 = s->ple_Ratio1, o->ple_Ratio2 = s->ple_Ratio2;
        o->ple_Volume = s->ple_Volume, o->ple_Level2 = s->ple_Level2;
        o->ple_Float1 = s->ple_Float1, o->ple_Float2 = s->ple_Float2;
        o->ple_WaveColor = s->ple_WaveColor, o->ple_BackColor = s->ple_BackColor;
        std::memcpy(o->ple_Name, s->ple_Name, sizeof o->ple_Name);
        // Bits outside the editor masks keep their present state, so changes to them made in the
        // meantime survive the restore.
        o->ple_Flags = (o->ple_Flags & ~kEditorFlagsMask) | (s->ple_Flags & kEditorFlagsMask);
        o->ple_Flags2 = (o->ple_Flags2 & ~kEditorFlags2Mask) | (s->ple_Flags2 & kEditorFlags2Mask);
        o->ple_Stretch = s->ple_Stretch;
        RestorePitchAndMidi(o, s);
        CopyDynamicsSettings(o->ple_Dynamics, s->ple_Dynamics);
        UpdateDynamicsCoefficients(&o->ple_Dynamics);
        // CopyCurveList takes the list lock again while it is held here, so this relies on the
        // guard being allowed to nest.
        for (int32_t i = kFadeInCurveList; i <= kFadeOutCurveList; ++i) CopyCurveList(&o->ple_Envelopes[i], &s->ple_Envelopes[i]);
        if (o->ple_DspSettings) std::memcpy(o->ple_DspSettings->eq_Bands, BandsOf(s).eq_Bands, sizeof(EqBand[4]));
    }
    // Outside the list lock: the design takes PlayLock.
    DesignObjectEq(o);
    ObjectChanged(o, 3, 0x20000);
    ObjectChanged(o, 0x30, 0x20000);
    {
        PlayLockGuard guard(1);
        UpdateObjectResampleMode(o);
    }
    // Both fades are rebuilt last, when the fade lengths, shapes and offsets are back in place.
    BuildFadeEnvelope(o, 0, nullptr);
    BuildFadeEnvelope(o, 1, nullptr);
}

// Returns null for a null object or when no entry could be created. The copy is not put into a
// track here and no pointer to it is kept, so the caller has to look after it.
PlayListEntry* CopyObjectForEditor(ProjektInfo* vip, const PlayListEntry* o) {
    PlayListEntry* copy = o ? CreatePlayListEntry(kObjectEditorValuesModule, __LINE__) : nullptr;
    if (copy) CopyObjectData(vip, copy, o, 0);
    return copy;
}

namespace {

// Pan mode bits and pan switches (ple_Flags), the bypass; the effect switches (ple_Flags2).
constexpr uint32_t kFxFlags = kPanLawFlag | kPanTwoChannelFlag | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x80;
constexpr uint32_t kFxFlags2 = kPanTwoVolumeFlag | 0x400 | 0x800 | 0x1000 | 0x100;
// The editor's Cancel and change mark cover what a paste writes.
static_assert((kFxFlags & ~kEditorFlagsMask) == 0 && (kFxFlags2 & ~kEditorFlags2Mask) == 0);

// Holds values and no pointer to the source object, so a paste still works after that object is
// gone. Of the dynamics only the settings are filled in, not the working values.
struct ObjectFxClipboard {
    bool filled = false;
    EqBlock bands{};
    DynamicsRecord dynamics{};
    float pan = 0, width = 0;
    uint32_t flags = 0, flags2 = 0;
} g_FxClipboard;

}  // namespace

// A null object leaves the earlier clipboard contents in place. The flags are masked, so that a
// paste can combine them directly with the target's other bits.
void CopyObjectFxSettings(ProjektInfo*, const PlayListEntry* o) {
    if (!o) return;
    ObjectFxClipboard& c = g_FxClipboard;
    c.bands = BandsOf(o);
    CopyDynamicsSettings(c.dynamics, o->ple_Dynamics);
    c.pan = o->ple_Float1, c.width = o->ple_Float2;
    c.flags = o->ple_Flags & kFxFlags, c.flags2 = o->ple_Flags2 & kFxFlags2;
    c.filled = true;
}

// With a null object this only answers whether there is something to paste. True does not mean
// that a value differed, and neither the edit count nor ObjectChanged is touched here, so that is
// up to the caller.
bool PasteObjectFxSettings(ProjektInfo*, PlayListEntry* o) {
    const ObjectFxClipboard& c = g_FxClipboard;
    if (!c.filled) return false;
    if (!o) return true;
    // Each value a single-word store the render reads whole; the bands are designed anew.
    const EqBlock current = BandsOf(o);
    // Bands that already match are left alone, which saves a new filter design.
    if (!SameBands(&current, &c.bands))
        if (GetObjectDspSettings(o)) CopyBands(o, c.bands);
    CopyDynamicsSettings(o->ple_Dynamics, c.dynamics);
    UpdateDynamicsCoefficients(&o->ple_Dynamics);
    o->ple_Float1 = c.pan, o->ple_Float2 = c.width;
    // The effect bits are cleared before the stored ones are added, so switches that were off in
    // the source are turned off in the target too.
    o->ple_Flags = (o->ple_Flags & ~kFxFlags) | c.flags;
    o->ple_Flags2 = (o->ple_Flags2 & ~kFxFlags2) | c.flags2;
    return true;
}
