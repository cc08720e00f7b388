/*
 * Turns pitch, stretch and tempo entries into one speed per object and resizes the object to
 * match. The Enter functions convert an entry to a speed, refuse it or hold it with
 * LimitObjectSpeed, and pass it to SetObjectSpeed, which does the resize under PlayLock. TiePitch
 * comes after the resize because it derives the pitch from the speed the object then has, and it
 * acts only in Resample mode. The limits depend on the mode bits in ple_Flags2, so a mode change
 * must be stored before a speed is limited.
 */
#include "edit/ObjectPitch.h"

#include <algorithm>
#include <cmath>

#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "engine/render/ObjectResampler.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"

namespace {

// Indexed by StretchMode. Standard has no bit of its own; the others together fill
// kStretchModeMask, so clearing the mask removes whichever mode was set.
constexpr uint32_t kModeBits[kStretchModes] = {0x20, 0, 0x200000, 0x10, 0x20000, 0x10000};

bool Resampling(const PlayListEntry* o) { return GetStretchMode(o) == kStretchResample; }

void ChooseMode(PlayListEntry* o) {
    PlayLockGuard guard(1);
    UpdateObjectResampleMode(o);
}

// Pitch and speed are one in Resample mode.
void TiePitch(PlayListEntry* o) {
    if (Resampling(o)) SetObjectPitchShift(o, FactorToSemitones(ObjectSpeed(o)));
}

// Zero is what InverseOrZero and EnterTargetTempo give for a zero divisor, so it means no usable
// speed. Negative speeds pass here and become 1 in LimitObjectSpeed.
bool Taken(double speed, bool* beep) {
    if (!(speed != 0) || !std::isfinite(speed)) {
        if (beep) *beep = true;
        return false;
    }
    return true;
}

void Beep(bool* beep) {
    if (beep) *beep = true;
}

}  // namespace

uint32_t StretchModeBits(int32_t mode) { return mode >= 0 && mode < kStretchModes ? kModeBits[mode] : 0; }

// With several mode bits set the lowest index wins: 0x30 reads as Resample, not Slicing. Null
// reads as Standard.
int32_t GetStretchMode(const PlayListEntry* o) {
    const uint32_t bits = o ? o->ple_Flags2 & kStretchModeMask : 0;
    for (int32_t m = 0; m < kStretchModes; ++m)
        if (kModeBits[m] && (bits & kModeBits[m])) return m;
    return kStretchStandard;
}

double SemitonesToFactor(double s) { return std::exp2(s / 12.0); }
double FactorToSemitones(double f) { return f > 0 ? 12.0 * std::log2(f) : 0.0; }
double InverseOrZero(double x) { return x == 0 ? 0.0 : 1.0 / x; }

double ObjectSpeed(const PlayListEntry* o) { return ObjectStretchDivisor(o); }
double ObjectPitchShift(const PlayListEntry* o) { return o ? o->ple_Resampler.rs_Words[0] / 100.0 : 0.0; }
// Stored as whole cents, so 7.125 semitones become 713. The clamp comes before the scaling and
// keeps the result within 2,000,000 either way, which fits int32_t.
void SetObjectPitchShift(PlayListEntry* o, double s) {
    if (o) o->ple_Resampler.rs_Words[0] = int32_t(std::lround(std::clamp(s, -20000.0, 20000.0) * 100.0));
}
double ObjectFormantFactor(const PlayListEntry* o) { return o ? o->ple_Resampler.rs_Words[1] / 100.0 : 0.0; }
void SetObjectFormantFactor(PlayListEntry* o, double v) {
    if (o) o->ple_Resampler.rs_Words[1] = int32_t(std::lround(std::clamp(v, -20000.0, 20000.0) * 100.0));
}
int64_t ObjectRawLength(const PlayListEntry* o) { return o ? int64_t(o->ple_StretchEnd) - o->ple_StretchStart : 0; }
// Widened to 64 bits before subtracting. An object of 72000 samples over a source of 48000 gives
// 24000, the same measure EnterStretchLength takes.
int64_t ObjectStretchLength(const PlayListEntry* o) {
    return o ? int64_t(o->ple_EndZeit) - o->ple_StartZeit - ObjectRawLength(o) : 0;
}

double LimitObjectSpeed(const PlayListEntry* o, double speed, bool* beep) {
    if (speed < 0) speed = 1, Beep(beep);
    if (!Resampling(o)) {
        if (speed < 0.5) speed = 0.5, Beep(beep);
        if (speed > 2) speed = 2, Beep(beep);
        return speed;
    }
    // The object stays at least one sample long and ends by the largest start.
    const double raw = double(ObjectRawLength(o));
    // Samples left between the object's start and the largest start. The stretched length raw /
    // speed must stay within 1..room; a source of 1000 samples therefore allows a speed of at most
    // 1000.
    const double room = double(kMaxObjectStart) - (o ? o->ple_StartZeit : 0);
    if (raw <= 0 || room < 1) return speed;
    if (raw / speed > room) speed = raw / room, Beep(beep);
    if (raw / speed < 1) speed = raw, Beep(beep);
    return speed;
}

void SetObjectSpeed(ProjektInfo* pi, PlayListEntry* o, double factor) {
    (void)pi;
    if (!o) return;
    if (ObjectExtension* ext = GetObjectExtension(o)) ext->oe_Stretch = o->ple_Stretch;
    const float old = float(ObjectSpeed(o));
    const double length = double(o->ple_EndZeit) - o->ple_StartZeit;
    // Wanted length minus present length: 1000 source samples at factor 2 in an object 1000 long
    // give -500.
    const int64_t delta = factor > 0 ? int64_t(double(ObjectRawLength(o)) / factor - length) : 0;
    if (!(factor > 0) || !std::isfinite(factor)) return;
    {
        PlayLockGuard guard(1);
        // Fades and ratios are zeroed for the resize and put back afterwards, the fades passing
        // through their limits against the new length.
        const int32_t fadeIn = o->ple_FadeIn, fadeOut = o->ple_FadeOut;
        const double ratio1 = o->ple_Ratio1, ratio2 = o->ple_Ratio2;
        o->ple_FadeIn = o->ple_FadeOut = 0;
        o->ple_Ratio1 = o->ple_Ratio2 = 0;
        ObjectChanged(o, 48, 0);
        // StretchDrag is shared state that carries the old and new speed during the trim;
        // ple_Stretch is not written here directly. The previous content is restored straight
        // after, so values set by others survive.
        const StretchDragState kept = StretchDrag;
        StretchDrag.sd_Stretch0 = old;
        StretchDrag.sd_Stretch1 = float(factor);
        TrimObjectEnd(o, int32_t(std::clamp<int64_t>(delta, INT32_MIN, INT32_MAX)), 1);
        StretchDrag = kept;
        SetObjectFadeIn(o, LimitObjectFadeIn(o, fadeIn, 0, 0), 0, 0);
        SetObjectFadeOut(o, LimitObjectFadeOut(o, -fadeOut, 0, 0), 0, 0);
        o->ple_Ratio1 = ratio1, o->ple_Ratio2 = ratio2;
        ObjectChanged(o, 48, 0);
    }
    ChooseMode(o);
}

bool EnterPitchShift(ProjektInfo* pi, PlayListEntry* o, double x, bool* beep) {
    if (!o || !std::isfinite(x)) return false;
    if (Resampling(o)) {
        // In Resample the pitch entry is really a speed: 12 semitones give factor 2 and half the
        // source length. TiePitch then stores the pitch of the speed actually reached, which may
        // differ from the entry after limiting.
        SetObjectSpeed(pi, o, LimitObjectSpeed(o, SemitonesToFactor(x), beep));
        TiePitch(o);
    } else {
        if (x < -12) x = -12, Beep(beep);
        if (x > 12) x = 12, Beep(beep);
        SetObjectPitchShift(o, x);
    }
    ChooseMode(o);
    return true;
}

bool EnterPitchFactor(ProjektInfo* pi, PlayListEntry* o, double f, bool* beep) {
    if (!o || !(f > 0) || !std::isfinite(f)) return false;
    return EnterPitchShift(pi, o, FactorToSemitones(f), beep);
}

bool EnterStretchFactor(ProjektInfo* pi, PlayListEntry* o, double f, bool* beep) {
    // The entry is a length factor, the inverse of speed: 2 means twice as long, speed 0.5.
    const double speed = InverseOrZero(f);
    if (!o || !Taken(speed, nullptr)) return false;
    SetObjectSpeed(pi, o, LimitObjectSpeed(o, speed, beep));
    TiePitch(o);
    return true;
}

bool EnterStretchLength(ProjektInfo* pi, PlayListEntry* o, int64_t entry, bool* beep) {
    if (!o) return false;
    const int64_t raw = ObjectRawLength(o);
    if (raw <= 0 || raw + entry <= 0) {
        Beep(beep);
        return false;
    }
    // With 48000 source samples an entry of 24000 gives 48000 / 72000, a speed of about 0.67; an
    // entry of 0 gives speed 1.
    SetObjectSpeed(pi, o, LimitObjectSpeed(o, double(raw) / double(raw + entry), beep));
    TiePitch(o);
    return true;
}

bool EnterTargetTempo(ProjektInfo* pi, PlayListEntry* o, double target, double material, bool* beep) {
    const double speed = material != 0 ? target / material : 0;
    if (!o || !Taken(speed, nullptr)) return false;
    // Stored only once the speed is accepted, and kept as typed even if the speed is then limited.
    // Target 90 over material 120 gives 0.75; outside Resample, 300 over 100 is held at 2 while
    // the tempo stays 100.
    o->ple_Tempo = float(material);
    SetObjectSpeed(pi, o, LimitObjectSpeed(o, speed, beep));
    TiePitch(o);
    return true;
}

bool EnterMaterialTempo(ProjektInfo* pi, PlayListEntry* o, double material, double stretchFactor, bool* beep) {
    // The speed comes from the stretch factor alone; the material tempo is stored but does not
    // enter into it.
    const double speed = InverseOrZero(stretchFactor);
    if (!o || !Taken(speed, nullptr)) return false;
    o->ple_Tempo = float(material);
    SetObjectSpeed(pi, o, LimitObjectSpeed(o, speed, beep));
    TiePitch(o);
    return true;
}

void ChooseStretchMode(ProjektInfo* pi, PlayListEntry* o, int32_t mode) {
    if (!o || mode < 0 || mode >= kStretchModes) return;
    // Must be read before the bits are replaced, since it decides below whether the pitch tied to
    // the speed is cleared.
    const bool wasResample = Resampling(o);
    {
        PlayLockGuard guard(1);
        o->ple_Flags2 = (o->ple_Flags2 & ~kStretchModeMask) | kModeBits[mode];
    }
    ChooseMode(o);
    if (mode == kStretchResample) {
        TiePitch(o);
        ChooseMode(o);
        return;
    }
    // These two modes leave pitch shift and speed as they stand, even when coming from Resample.
    if (mode == kStretchBeatStretching || mode == kStretchMonoVoice) return;
    if (wasResample) SetObjectPitchShift(o, 0);
    // The new bits are in place, so the 0.5..2 limits apply: an object at speed 4 from Resample
    // drops to 2, without a beep. SetObjectSpeed chooses the mode again itself; Smooth needs the
    // separate call.
    if (mode == kStretchStandard || mode == kStretchSlicing)
        SetObjectSpeed(pi, o, LimitObjectSpeed(o, ObjectSpeed(o), nullptr));
    else
        ChooseMode(o);
}

void ResetObjectPitch(ProjektInfo* pi, PlayListEntry* o) {
    if (!o) return;
    SetObjectPitchShift(o, 0);
    SetObjectFormantFactor(o, 0);
    // Speed 1 corresponds to 0 semitones, so pitch and speed also agree in Resample without
    // TiePitch.
    SetObjectSpeed(pi, o, 1.0);
}

double ObjectMaterialTempo(const ProjektInfo* pi, const PlayListEntry* o) {
    // A tempo of 1 or less counts as unset, for the object and for the project alike.
    if (o && o->ple_Tempo > 1) return o->ple_Tempo;
    return pi && pi->pi_Tempo > 1 ? pi->pi_Tempo : 120.0;
}

double TempoFromBeats(const ProjektInfo* pi, const PlayListEntry* o, double beats) {
    if (!pi || !o) return 0;
    const bool loop = (o->ple_Flags & kPleLoop) != 0;
    const double length = loop ? double(o->ple_LoopEnd) - o->ple_LoopStart
                               : double(pi->pi_RangeInfo.ri_Right) - pi->pi_RangeInfo.ri_Left;
    if (length <= 0) return 0;
    // Beats below 1 count as 1. At a rate of 48000, 4 beats over 96000 samples give 120; for a
    // marked range at speed 2 the division below makes that 60.
    const double tempo = double(pi->pi_Rate) * 60.0 * std::max(1.0, beats) / length;
    return loop ? tempo : tempo / ObjectSpeed(o);
}

int32_t PitchKnobPosition(double s) { return std::clamp(int32_t(std::lround(s * 10 + 120)), 0, 240); }
double PitchKnobSemitones(int32_t p) { return (p - 120) * 0.1; }
// Runs against the speed: 0.5 gives 240, 1 gives 120, 2 gives 0. A speed that is not positive
// shows the centre.
int32_t StretchKnobPosition(double speed) {
    return speed > 0 ? std::clamp(int32_t(std::lround((std::log2(1.0 / speed) + 1) * 120)), 0, 240) : 120;
}
// Returns a length factor, not a speed: position 240 gives 2, which EnterStretchFactor would turn
// into speed 0.5.
double StretchKnobFactor(int32_t p) { return std::exp2((p - 120) / 120.0); }
