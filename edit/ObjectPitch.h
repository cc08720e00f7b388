#pragma once
// An object's pitch, time stretch and tempo as the object editor takes them: the six stretch
// modes and their ObjectFlags2 bits, the conversions between semitones, factors and speeds, the
// limits an entry is held within, and the speed change that keeps the fades.
//
// The object keeps its speed (source length per object length) in ple_Stretch, its pitch in
// cents in rs_Words[0], its formant factor in cents in rs_Words[1] and its material tempo in
// ple_Tempo. In Resample mode (ObjectFlags2 0x20) pitch and speed are one.
//
// thread: ui. The speed change runs under PlayLock, so playback never sees half a resize.
#include <cstdint>

struct PlayListEntry;
struct ProjektInfo;

// In the order of the mode combo; the item data is the index.
enum StretchMode : int32_t {
    kStretchResample = 0,
    kStretchStandard = 1,
    kStretchSmooth = 2,
    kStretchSlicing = 3,
    kStretchBeatStretching = 4,
    kStretchMonoVoice = 5,
};
constexpr int32_t kStretchModes = 6;
constexpr uint32_t kStretchModeMask = 0x230030, kStretchHighQuality = 0x80;
// StretchOptions bits (ple_Value6): beat markers of the wave file, formant correction.
constexpr uint32_t kStretchPatched = 1, kStretchFormant = 2;

uint32_t StretchModeBits(int32_t mode);
// The mode whose bit is set (Standard when none of the mask is).
int32_t GetStretchMode(const PlayListEntry* ple);

double SemitonesToFactor(double semitones);
double FactorToSemitones(double factor);
double InverseOrZero(double x);

double ObjectSpeed(const PlayListEntry* ple);          // 1 for an unset speed
double ObjectPitchShift(const PlayListEntry* ple);     // semitones
void SetObjectPitchShift(PlayListEntry* ple, double semitones);
double ObjectFormantFactor(const PlayListEntry* ple);
void SetObjectFormantFactor(PlayListEntry* ple, double value);
// The source region before stretching: RawSourceEnd - RawSourceStart.
int64_t ObjectRawLength(const PlayListEntry* ple);
// The shown stretch length: object length minus source length.
int64_t ObjectStretchLength(const PlayListEntry* ple);

// A speed from an entry: a negative one becomes 1; outside Resample it is held within 0.5..2;
// in Resample the object stays 1..kMaxObjectStart - start samples long (lengths in 64 bits).
// *beep is set when the entry was replaced.
double LimitObjectSpeed(const PlayListEntry* ple, double speed, bool* beep);

// The object plays at `factor`: its length becomes source length / factor (truncated), its
// fades keep their lengths as far as they fit and their offsets; the mode is chosen again.
void SetObjectSpeed(ProjektInfo* pi, PlayListEntry* ple, double factor);

// The editor's entries. Each returns false when the entry is not taken (the object unchanged)
// and sets *beep when the entry was replaced or refused.
bool EnterPitchShift(ProjektInfo* pi, PlayListEntry* ple, double semitones, bool* beep);
bool EnterPitchFactor(ProjektInfo* pi, PlayListEntry* ple, double factor, bool* beep);
bool EnterStretchFactor(ProjektInfo* pi, PlayListEntry* ple, double factor, bool* beep);
// Samples added to the source length; L + entry <= 0 is refused.
bool EnterStretchLength(ProjektInfo* pi, PlayListEntry* ple, int64_t entry, bool* beep);
// Target tempo over the material tempo (both as typed).
bool EnterTargetTempo(ProjektInfo* pi, PlayListEntry* ple, double target, double material, bool* beep);
// The material tempo with the stretch factor shown beside it.
bool EnterMaterialTempo(ProjektInfo* pi, PlayListEntry* ple, double material, double stretchFactor, bool* beep);
// The mode combo's choice: the mode bits, the pitch tied or untied, and for Standard and
// Slicing the current stretch factor applied again.
void ChooseStretchMode(ProjektInfo* pi, PlayListEntry* ple, int32_t mode);
// Reset: no pitch shift, no formant shift, speed 1.
void ResetObjectPitch(ProjektInfo* pi, PlayListEntry* ple);
// The material tempo, when unset the project's tempo, else 120 (shown; stored by the entries).
double ObjectMaterialTempo(const ProjektInfo* pi, const PlayListEntry* ple);
// The material tempo from a beat count over the loop (looping object) or over the marked
// range (divided by the speed); 0 when the length is 0.
double TempoFromBeats(const ProjektInfo* pi, const PlayListEntry* ple, double beats);

// The knobs: pitch 0..240 (centre 120, 0.1 semitone a step), stretch 0..240 (factor 2^((p-120)/120)).
int32_t PitchKnobPosition(double semitones);
double PitchKnobSemitones(int32_t position);
int32_t StretchKnobPosition(double speed);
double StretchKnobFactor(int32_t position);
