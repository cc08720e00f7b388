/*
 * Turns each object's speed, pitch and formant settings into a play mode and readies what that
 * mode needs: a one-block input buffer and, for the stretch modes, a stretcher. Project
 * preparation follows a fixed order: the mode is chosen, the buffer is made for it, then the
 * stretcher is built from the same settings. While playing, ResampleObjectBlock interpolates
 * through the buffer and pulls source frames by a refill callback. Block length and sample format
 * are shared by the whole unit, so they are set before the objects are prepared.
 */
#include "engine/render/ObjectResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "core/ByteOrder.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektTexts.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "engine/render/ObjectStretcher.h"
#include "engine/render/VipObjects.h"
#include "DSP/stretch/BeatTracker.h"
#include "project/ObjectValues.h"

namespace {

constexpr MemType kResampleBufferType = 25;
constexpr uint32_t kFlags2Engine128 = 0x80;
constexpr uint32_t kFlags2Stretch4 = kPle2StretchSlicing;
constexpr uint32_t kFlags2Formant = 0x10000;
constexpr uint32_t kFlags2Stretch32 = 0x20000;
constexpr uint32_t kFlags2Stretch512 = 0x200000;
// Caps the markers, the tracked beats and the repeats of a loop alike, so a short loop in a long
// object cannot blow up the cut list.
constexpr size_t kObjectMostCuts = 15000;
constexpr float kObjectBeatThreshold = 50.0f;
constexpr uint32_t kResampleKeepFormants = 0x2;  // rs_Flags

// Sizes the buffers made from now on; an existing buffer keeps its size until
// PrepareObjectResampler runs on it with allocate set.
int32_t g_PlayBlockFrames = 4096;
// The format of the last project preparation, for buffers made outside it: 8 bytes per stereo
// frame as float, 4 as 16-bit.
int32_t g_FloatStereo = 1;
ObjectResampleState g_UnitState{};

// Stored in whole cents: 150 gives 1.5 semitones.
double PitchOf(const PlayListEntry* o) { return o->ple_Resampler.rs_Words[0] / 100.0; }
double FormantOf(const PlayListEntry* o) { return o->ple_Resampler.rs_Words[1] / 100.0; }
bool IsStretchMode(int32_t m) {
    return m == kResampleStretch4 || m == kResampleStretch8 || m == kResampleFormant || m == kResampleStretch32 ||
           m == kResampleStretch512;
}
// A zero or negative stretch counts as source speed, so the result is above zero and can be
// divided by.
double SpeedOf(const PlayListEntry* o) { return o->ple_Stretch > 0.0f ? double(o->ple_Stretch) : 1.0; }

// One cent is 0.01 semitones and lies well outside the pitch and formant bands, so the smallest
// step of either setting counts as a change.
bool PitchChanged(double p) { return p < -0.00001 || p > 0.00001; }
bool SpeedChanged(double s) { return s < 0.999999 || s > 1.00001; }
bool FormantChanged(double f) { return f < -0.001 || f > 0.001; }

bool HoldsData(const PlayListEntry* o) { return o->ple_SI && (o->ple_SI->si_Format & (kSdkRam | kSdkFile)); }

// Takes no lock itself; the callers hold PlayLock. The next node is read after f returns, so f
// must not unlink the object it is given.
template <typename F>
void ObjectResamplerForEachObject(ProjektInfo* project, F f) {
    if (!project) return;
    for (ListNode* t = ListFirst(&project->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) f(FromNode<PlayListEntry>(n));
}

// MyGlobalFree is given the size too, so rs_BufferBytes has to stay the size that was allocated.
// The frame counters are cleared with the buffer, so an old position cannot index a later one.
void ReleaseBuffer(ObjectResampleState* s) {
    if (s->rs_Buffer && s->rs_BufferBytes > 0) MyGlobalFree(s->rs_Buffer, s->rs_BufferBytes, kResampleBufferType);
    s->rs_Buffer = nullptr;
    s->rs_BufferBytes = 0;
    s->rs_InFrames = s->rs_InPos = 0;
}

void DropStretcher(ObjectResampleState* s) {
    delete s->rs_Stretcher;
    s->rs_Stretcher = nullptr;
}

// The algorithm of a stretch mode.
int32_t AlgorithmOf(int32_t mode) {
    // The caller has checked IsStretchMode, so the default case stands for kResampleStretch8.
    switch (mode) {
        case kResampleFormant: return kObjectStretchVoice;
        case kResampleStretch4: return kObjectStretchSlicing;
        case kResampleStretch32: return kObjectStretchBeatMarker;
        case kResampleStretch512: return kObjectStretchSmooth;
        default: return kObjectStretchStandard;
    }
}

// An empty or reversed loop counts as none, which keeps the loop period above zero for
// ObjectStreamCuts.
bool Looped(const PlayListEntry* o) { return (o->ple_Flags & kObjLoop) && o->ple_LoopEnd > o->ple_LoopStart; }

// The source frames the object's stream covers from its start: its length at its speed,
// through the loop as often as the object's length asks.
int64_t StreamFrames(const PlayListEntry* o) {
    // A looped object can last longer than its source region, so its own length is taken;
    // otherwise the region counts. A length of 48000 at speed 1.5 gives 72000 source frames.
    const int64_t length = Looped(o) ? int64_t(o->ple_EndZeit) - o->ple_StartZeit
                                     : int64_t(o->ple_SourceEnd) - o->ple_SourceStart;
    return std::max<int64_t>(0, std::llround(double(length) * SpeedOf(o)));
}

// The "Beat" markers of the source inside [from, to).
std::vector<int64_t> SourceBeatMarkers(ProjektInfo* source, int64_t from, int64_t to) {
    std::vector<int64_t> at;
    if (!source) return at;
    ListAccessGuard guard(1);
    // The cap applies in list order, before the sort.
    for (ListNode* m = ListFirst(&source->pi_MarkerList); m && at.size() < kObjectMostCuts; m = ListNext(m)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(m);
        if (strcasecmp(e->ple_Name, "Beat") == 0 && e->ple_SourceStart >= from && e->ple_SourceStart < to)
            at.push_back(e->ple_SourceStart);
    }
    // ObjectStreamCuts stops at the first beat past the stream's end, which is right only for
    // ascending positions.
    std::sort(at.begin(), at.end());
    return at;
}

// The beats the tracker finds in the source frames [from, to) (ui thread: reads the source).
std::vector<int64_t> TrackedSourceBeats(SampleInfo* si, int64_t from, int64_t to) {
    std::vector<int64_t> at;
    const int32_t ch = si->si_Channels == 2 ? 2 : 1;
    // si_Size counts single values: 20000 in a stereo sample are 10000 frames. The range is
    // shortened to what the sample holds.
    to = std::min<int64_t>(to, si->si_Size / ch);
    if (to <= from || from < 0) return at;
    // Integer samples are brought to about ±1 for the tracker; 32-bit ones pass unscaled.
    const float scale = si->si_Bits == 32 ? 1.0f : si->si_Bits == 8 ? 1.0f / 128.0f : 1.0f / 32768.0f;
    VPointer* vp = CreateSamplePointer(si, uint32_t(from * ch), kVpRead, __FILE__, __LINE__, 0);
    if (!vp) return at;
    BeatTracker tracker;
    tracker.Reset(kObjectBeatThreshold, true);
    std::vector<float> block(size_t(8192) * size_t(ch));
    for (int64_t p = from; p < to; p += 8192) {
        const int32_t n = int32_t(std::min<int64_t>(8192, to - p));
        ReadSamplesFwd(vp, block.data(), n * ch);
        for (int32_t i = 0; i < n * ch; ++i) block[size_t(i)] *= scale;
        tracker.Track(block.data(), n, ch);
    }
    FreeVPointer(vp, __FILE__, __LINE__);
    // The tracker's positions count from the first frame it was fed, so from is added to make them
    // source positions.
    for (int64_t b : tracker.Beats())
        if (at.size() < kObjectMostCuts) at.push_back(from + b);
    return at;
}

// The slice modes' cuts of the object's stream in source frames: the source's "Beat" markers
// when the object uses them and has more than one, else the beats the tracker finds; a looped
// object's repeat at every turn of its loop.
std::vector<int64_t> ObjectStreamCuts(PlayListEntry* o, const ObjectStretcher* old, bool* tracked) {
    const int64_t first = o->ple_SourceStart, frames = StreamFrames(o);
    // A looped stream turns back at the loop end, so beats beyond it are not looked for.
    const int64_t regionEnd = Looped(o) ? o->ple_LoopEnd : o->ple_SourceEnd;
    std::vector<int64_t> beats;
    if (o->ple_Flags2 & kPle2BeatMarkers) beats = SourceBeatMarkers(o->ple_PI, first, regionEnd);
    *tracked = beats.size() < 2;
    if (*tracked) {
        // While playing, a stretcher of the same stream keeps the tracker's answer: a pitch
        // nudge does not read the source again under PlayLock.
        const ObjectStretchSetup* kept = old ? &old->Setup() : nullptr;
        // The kept cuts are already repeated through the loop and limited to the stream, so they
        // are returned as they are.
        if (kept && kept->os_First == first && kept->os_Frames == frames && kept->os_Tracked) return kept->os_Cuts;
        beats = TrackedSourceBeats(o->ple_SI, first, regionEnd);
    }
    if (!Looped(o)) {
        // Below speed 1 the stream ends ahead of ple_SourceEnd: a region of 10000 frames from 1000
        // at speed 0.5 covers 5000 frames, so cuts from 6000 on are dropped.
        beats.erase(std::remove_if(beats.begin(), beats.end(), [&](int64_t c) { return c >= first + frames; }),
                    beats.end());
        return beats;
    }
    // Cuts are numbered as if the source ran on past the loop end. With a loop from 1000 to 5000
    // the period is 4000, and a beat at 2000 comes again at 6000, 10000 and so on up to the
    // stream's end.
    const int64_t ls = o->ple_LoopStart, period = int64_t(o->ple_LoopEnd) - ls;
    std::vector<int64_t> cuts;
    for (int64_t c : beats)
        if (c < first + frames) cuts.push_back(c);
    for (int64_t k = 1; cuts.size() < kObjectMostCuts; ++k) {
        bool any = false;
        for (int64_t c : beats) {
            // Beats ahead of the loop start are passed once, on the way in, and do not repeat.
            if (c < ls) continue;
            const int64_t v = c + k * period;
            // The beats ascend, so those after this one are too late as well.
            if (v >= first + frames || cuts.size() >= kObjectMostCuts) break;
            cuts.push_back(v);
            any = true;
        }
        // A turn that added nothing ends the search, since later turns lie still further on; so
        // does a turn that reaches the end of the stream.
        if (!any || int64_t(o->ple_LoopEnd) + k * period >= first + frames) break;
    }
    return cuts;
}

// The object's stretcher for its mode, speed, pitch and the play block, made here on the ui
// thread (aside, then swapped in: the caller holds PlayLock or playback is not running).
void MakeStretcher(PlayListEntry* o) {
    ObjectResampleState& r = o->ple_Resampler;
    if (!IsStretchMode(r.rs_Mode) || !HoldsData(o)) {
        DropStretcher(&r);
        return;
    }
    ObjectStretchSetup setup;
    setup.os_Algorithm = AlgorithmOf(r.rs_Mode);
    setup.os_Speed = SpeedOf(o);
    setup.os_Semitones = PitchOf(o);
    setup.os_Rate = o->ple_PI && o->ple_PI->pi_Rate > 0 ? o->ple_PI->pi_Rate : 44100;
    setup.os_Block = g_PlayBlockFrames;
    // The formant values are filled in for the voice algorithm alone, so in the other modes a
    // formant change leaves the setup as it was.
    if (setup.os_Algorithm == kObjectStretchVoice) {
        setup.os_Formant = FormantOf(o);
        setup.os_KeepFormants = (r.rs_Flags & kResampleKeepFormants) != 0;
    }
    if (setup.os_Algorithm == kObjectStretchSlicing || setup.os_Algorithm == kObjectStretchBeatMarker) {
        setup.os_First = o->ple_SourceStart;
        setup.os_Frames = StreamFrames(o);
        // The present stretcher is handed in for its kept cuts, so it must still be alive here; it
        // is replaced further down.
        setup.os_Cuts = ObjectStreamCuts(o, r.rs_Stretcher, &setup.os_Tracked);
    }
    // Keeping a stretcher that fits makes repeated calls cheap and leaves its stream where it is.
    if (r.rs_Stretcher && r.rs_Stretcher->Fits(setup)) return;
    auto* fresh = new (std::nothrow) ObjectStretcher;
    // A failure leaves fresh null and the swap still goes ahead, because the old stretcher was
    // made for other settings.
    if (fresh && !fresh->Prepare(setup)) {
        delete fresh;
        fresh = nullptr;
    }
    ObjectStretcher* old = r.rs_Stretcher;
    r.rs_Stretcher = fresh;
    // The new stretcher stands at the start of its setup, not where the object is playing, so the
    // position counts as unset again.
    r.rs_PlayFlags &= ~kResamplePositioned;
    delete old;
}

// All bits set is a NaN, which equals no number, so an equality test against rs_PreparedSpeed
// fails until the next preparation. The bits are copied because a cast would convert the integer
// to an ordinary number.
float AllOnes() {
    const uint32_t bits = 0xFFFFFFFFu;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

void UpdateObjectResampleMode(PlayListEntry* o) {
    if (!o) return;
    ObjectResampleState& r = o->ple_Resampler;
    const uint32_t f2 = o->ple_Flags2;
    const bool freeValues = (f2 & kPle2FreeValues) != 0;
    // The limits are written back into the object's settings, and before rs_Factor is derived, so
    // mode, factor and stretcher all see the limited values.
    if (!freeValues) {
        if (o->ple_Stretch < 0.5f) o->ple_Stretch = 0.5f;
        r.rs_Words[0] = std::clamp(r.rs_Words[0], -1200, 1200);
    }
    r.rs_Factor = float(SpeedOf(o));
    if (!PlaybackRunning) r.rs_Mode = kResampleNone;
    const bool pitch = PitchChanged(PitchOf(o)), speed = SpeedChanged(r.rs_Factor), formant = FormantChanged(FormantOf(o));
    // With free values only the speed counts; a pitch on its own picks no mode.
    if (freeValues) {
        if (speed) r.rs_Mode = (f2 & kFlags2Engine128) ? kResampleFreeEngine : kResampleVarispeed;
    } else if (f2 & kFlags2Formant) {
        // Only with this option is a formant shift alone enough to pick a mode.
        if (pitch || speed || formant) r.rs_Mode = kResampleFormant;
    } else if (speed || pitch) {
        // When several options are set, the first one tested wins.
        r.rs_Mode = (f2 & kFlags2Stretch4)     ? kResampleStretch4
                    : (f2 & kFlags2Stretch32)  ? kResampleStretch32
                    : (f2 & kFlags2Stretch512) ? kResampleStretch512
                                               : kResampleStretch8;
    }
    // Switched on while playing: the buffer and the stretcher are made here, never on the
    // audio thread.
    if (PlaybackRunning) MakeStretcher(o);
    if (PlaybackRunning && r.rs_Mode != kResampleNone && !r.rs_Buffer && HoldsData(o)) {
        // 4096 frames take 32768 bytes as float stereo and 16384 as 16-bit.
        const int32_t bytes = GetPlayBlockSize() * (g_FloatStereo ? 8 : 4);
        if ((r.rs_Buffer = static_cast<float*>(MyGlobalAlloc(bytes, kResampleBufferType)))) {
            r.rs_BufferBytes = bytes;
            r.rs_InFrames = r.rs_InPos = 0;
            // With the primed flag off, the next block calls the refill before it reads this still
            // unfilled buffer.
            r.rs_PlayFlags &= ~(kResamplePrimed | kResamplePositioned);
        }
    }
}

int32_t GetPlayBlockSize() { return g_PlayBlockFrames; }
void SetPlayBlockSize(int32_t frames) {
    if (frames > 0) g_PlayBlockFrames = frames;
}

int32_t PrepareObjectResampler(ObjectResampleState* s, int32_t allocate, int32_t floatStereo) {
    if (!s) return 0;
    if (!s->rs_Buffer) s->rs_BufferBytes = 0;  // a record copy keeps no buffer
    // With allocate 0 only the stream state is reset; a present buffer stays, whatever its size.
    if (allocate && s->rs_Mode != kResampleNone) {
        const int32_t bytes = GetPlayBlockSize() * (floatStereo ? 8 : 4);
        if (s->rs_Buffer && s->rs_BufferBytes != bytes) ReleaseBuffer(s);
        if (!s->rs_Buffer) {
            s->rs_Buffer = static_cast<float*>(MyGlobalAlloc(bytes, kResampleBufferType));
            if (!s->rs_Buffer) {
                // This also deletes the stretcher, so a state that failed holds on to nothing.
                FreeObjectResampler(s, nullptr);
                return 0;
            }
            s->rs_BufferBytes = bytes;
        }
    }
    s->rs_InFrames = s->rs_InPos = 0;
    s->rs_PlayFlags &= ~(kResamplePrimed | kResamplePositioned);
    s->rs_FixedPhase = 0;
    s->rs_Phase = 0.0;
    // The frame before the stream is silence: at speed 0.5 the first output lies halfway between
    // zero and the first input frame.
    s->rs_Last[0] = s->rs_Last[1] = 0.0f;
    s->rs_PreparedMode = s->rs_Mode;
    s->rs_PreparedSpeed = s->rs_Factor;
    return 1;
}

void FreeObjectResampler(ObjectResampleState* s, const PlayListEntry* o) {
    if (!s) return;
    ReleaseBuffer(s);
    DropStretcher(s);
    s->rs_PlayFlags &= ~(kResamplePrimed | kResamplePositioned);
    // Without an object the settings are unknown, so the mode stays and the caller has to clear
    // it.
    if (o && !PitchChanged(PitchOf(o)) && !SpeedChanged(SpeedOf(o))) {
        if (s->rs_Mode != kResampleFormant || !FormantChanged(FormantOf(o))) s->rs_Mode = kResampleNone;
    }
    s->rs_PreparedSpeed = AllOnes();
}

// Ends with neither buffer nor stretcher, since the second call does not allocate; another
// preparation has to follow before the object can be resampled.
void ResetObjectResampler(ObjectResampleState* s, const PlayListEntry* o, int32_t floatStereo) {
    FreeObjectResampler(s, o);
    PrepareObjectResampler(s, 0, floatStereo);
}

// The mode is checked as well as the pointer, because with playback stopped
// UpdateObjectResampleMode changes the mode and leaves the old stretcher in place.
ObjectStretcher* ObjectPlayStretcher(const PlayListEntry* o) {
    return o && IsStretchMode(o->ple_Resampler.rs_Mode) ? o->ple_Resampler.rs_Stretcher : nullptr;
}

double ObjectVarispeedRate(const PlayListEntry* o) {
    if (!o) return 0.0;
    const int32_t mode = o->ple_Resampler.rs_Mode;
    if (mode == kResampleNone) return 0.0;
    double rate = SpeedOf(o);
    // Modes 1 and 128 leave the pitch out. For the others, speed 0.5 with 12 semitones gives 0.5 ×
    // 2 = 1, a neutral rate, and the result is 0.
    if (mode != kResampleVarispeed && mode != kResampleFreeEngine) rate *= std::exp2(PitchOf(o) / 12.0);
    return SpeedChanged(rate) ? rate : 0.0;
}

int32_t ResampleObjectBlock(ObjectResampleState* state, void* output, int32_t frames, double speed,
                            int32_t floatStereo, ResampleRefill refill, void* context) {
    // A request for no frames succeeds even without a buffer.
    if (!state || !state->rs_Buffer || !refill || frames <= 0) return frames <= 0;
    // The work is done on a copy, which the refill gets too, so a refill must update the state it
    // is handed. The copy is written back at the end; if the very first fill fails, the caller's
    // record stays unchanged.
    ObjectResampleState s = *state;
    auto fill = [&]() -> bool {
        s.rs_InPos = 0;
        if (!refill(&s, context) || s.rs_InFrames <= 0) return false;
        return true;
    };
    if (!(s.rs_PlayFlags & kResamplePrimed) || s.rs_InFrames <= 0) {
        if (!fill()) return 0;
        s.rs_PlayFlags |= kResamplePrimed;
    }
    bool ok = true;
    // The sign is dropped, so backward play has to come from the order in which the refill
    // delivers frames.
    const double step = std::fabs(speed);
    if (floatStereo) {
        const float* in = s.rs_Buffer;
        float* out = static_cast<float*>(output);
        double phase = s.rs_Phase;
        for (int32_t k = 0; k < frames && ok; ++k) {
            phase += step;
            // One output frame may use up several input frames or none. At step 1.5 from phase 0,
            // the first output passes one frame and sits at 0.5, the second passes two and sits at
            // 0.
            while (phase >= 1.0) {
                phase -= 1.0;
                s.rs_Last[0] = in[2 * s.rs_InPos];
                s.rs_Last[1] = in[2 * s.rs_InPos + 1];
                // The refill comes as soon as the buffer is used up, because the interpolation
                // below already needs the frame at rs_InPos. If it fails, the loop ends after the
                // current frame and the rest of the output is left unwritten.
                if (++s.rs_InPos >= s.rs_InFrames && !fill()) {
                    ok = false;
                    break;
                }
            }
            const float t = float(phase);
            out[2 * k] = s.rs_Last[0] + t * (in[2 * s.rs_InPos] - s.rs_Last[0]);
            out[2 * k + 1] = s.rs_Last[1] + t * (in[2 * s.rs_InPos + 1] - s.rs_Last[1]);
        }
        s.rs_Phase = phase;
    } else {
        const auto* in = reinterpret_cast<const int16_t*>(s.rs_Buffer);
        auto* out = static_cast<int16_t*>(output);
        // 16.16 fixed point: a step of 1.5 becomes 98304. This path carries rs_FixedPhase and the
        // float path rs_Phase, so neither picks up the other's phase.
        const int32_t fixedStep = int32_t(std::lround(step * 65536.0));
        int32_t phase = s.rs_FixedPhase;
        for (int32_t k = 0; k < frames && ok; ++k) {
            phase += fixedStep;
            while (phase >= 65536) {
                phase -= 65536;
                s.rs_Last[0] = in[2 * s.rs_InPos];
                s.rs_Last[1] = in[2 * s.rs_InPos + 1];
                if (++s.rs_InPos >= s.rs_InFrames && !fill()) {
                    ok = false;
                    break;
                }
            }
            for (int c = 0; c < 2; ++c) {
                const int32_t last = int32_t(s.rs_Last[c]), cur = in[2 * s.rs_InPos + c];
                // The difference of two 16-bit values times a phase below 65536 can exceed 32
                // bits, hence the 64-bit product.
                out[2 * k + c] = int16_t(last + int32_t((int64_t(cur - last) * phase) >> 16));
            }
        }
        s.rs_FixedPhase = phase;
    }
    *state = s;
    return ok ? 1 : 0;
}

int32_t PrepareProjectObjectResamplers(ProjektInfo* project, int32_t blockFrames, int32_t floatStereo) {
    // Both shared values are set first, since the mode choice and the stretchers below read them.
    if (blockFrames > 0) g_PlayBlockFrames = blockFrames;
    g_FloatStereo = floatStereo ? 1 : 0;
    int32_t ok = 1;
    {
        PlayLockGuard guard(1);
        ObjectResamplerForEachObject(project, [&](PlayListEntry* o) {
            if (!HoldsData(o)) return;
            UpdateObjectResampleMode(o);
            // A failure is remembered, but the remaining objects are still prepared.
            if (!PrepareObjectResampler(&o->ple_Resampler, 1, floatStereo)) ok = 0;
            // UpdateObjectResampleMode makes a stretcher only while playback runs; this covers a
            // preparation ahead of the start. If one that fits was just made, the call returns
            // early.
            MakeStretcher(o);
        });
    }
    g_UnitState.rs_PlayFlags &= ~kResamplePrimed;
    return ok;
}

void FreeProjectObjectResamplers(ProjektInfo* project) {
    PlayLockGuard guard(1);
    // Every object, without asking its sample: a unit may close after the sample an object
    // played from was freed, and an object without data has nothing to lose here.
    ObjectResamplerForEachObject(project, [](PlayListEntry* o) { FreeObjectResampler(&o->ple_Resampler, o); });
}

// Buffers and stretchers are freed, not just rewound, so the objects need preparing again before
// they resample. The count includes tracks without objects.
int32_t ResetProjectObjectResamplers(ProjektInfo* project) {
    int32_t tracks = 0;
    if (!project) return 0;
    PlayLockGuard guard(1);
    for (ListNode* t = ListFirst(&project->pi_Tracks); t; t = ListNext(t)) ++tracks;
    ObjectResamplerForEachObject(project, [](PlayListEntry* o) {
        if (!HoldsData(o)) return;
        o->ple_Resampler.rs_PlayFlags &= ~(kResamplePrimed | kResamplePositioned);
        FreeObjectResampler(&o->ple_Resampler, o);
    });
    return tracks;
}

void PrepareObjectResampling(PlayListEntry* o) {
    if (!o || !HoldsData(o) || o->ple_Resampler.rs_Buffer) return;
    // Made off the audio thread, published under PlayLock.
    ObjectResampleState fresh = o->ple_Resampler;
    // The copy shares the object's pointers. Left in place, a failed allocation would delete the
    // stretcher that the object still holds.
    fresh.rs_Buffer = nullptr;
    fresh.rs_BufferBytes = 0;
    fresh.rs_Stretcher = nullptr;
    if (fresh.rs_Mode == kResampleNone) {
        fresh.rs_Mode = kResampleVarispeed;  // any mode gets a buffer: it may be switched on while playing
    }
    if (!PrepareObjectResampler(&fresh, 1, g_FloatStereo)) return;
    PlayLockGuard guard(1);
    // Only the buffer is published; the mode borrowed above to get one stays in the copy.
    o->ple_Resampler.rs_Buffer = fresh.rs_Buffer;
    o->ple_Resampler.rs_BufferBytes = fresh.rs_BufferBytes;
    o->ple_Resampler.rs_InFrames = o->ple_Resampler.rs_InPos = 0;
    o->ple_Resampler.rs_PlayFlags &= ~(kResamplePrimed | kResamplePositioned);
    MakeStretcher(o);
}

void NudgeSelectedObjectsPitch(ProjektInfo* project, double delta) {
    if (!project || project->pi_Kind != kProjektVip) return;
    bool changed = false;
    {
        PlayLockGuard guard(1);
        for (ListNode* t = ListFirst(&project->pi_Tracks); t; t = ListNext(t)) {
            SampleInfo* track = FromNode<SampleInfo>(t);
            for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
                PlayListEntry* o = FromNode<PlayListEntry>(n);
                if (!(o->ple_Flags & kPleSelected) || (o->ple_Flags2 & kPle2FreeValues)) continue;
                // The step is rounded to whole cents: 0.5 adds 50. From 1180 that makes 1230,
                // which the mode update then limits to 1200.
                o->ple_Resampler.rs_Words[0] += int32_t(std::lround(delta * 100.0));
                UpdateObjectResampleMode(o);
                track->si_RedrawMark = 1;
                changed = true;
            }
        }
    }
    // Drawn after the lock's scope has closed, so playback is not held up by it.
    if (changed) DrawObjectMarks(project, 1);
}

int32_t PreparePlayUnitResampler() {
    // The mode has to be set first, as PrepareObjectResampler allocates nothing for mode 0.
    g_UnitState.rs_Mode = kResampleVarispeed;
    g_UnitState.rs_Factor = 1.0f;
    return PrepareObjectResampler(&g_UnitState, 1, 1);
}

void FreePlayUnitResampler() {
    FreeObjectResampler(&g_UnitState, nullptr);
    // The release had no object to judge by and left the mode standing.
    g_UnitState.rs_Mode = kResampleNone;
}

bool SetObjectStretchModeFromSource(PlayListEntry* o) {
    if (!o || !o->ple_PI) return false;
    // The patcher's code: the tempo block's last word, low byte the algorithm.
    const int32_t code = GetI32(o->ple_PI->pi_ZelbBlock, kZelbBytes - 4) & 0xFF;
    if (code < 1 || code > 5) return false;
    // Indexed by the code. Code 2 has no bit of its own, so it ends in the default choice, mode 8.
    static const uint32_t kBits[] = {0, kFlags2Stretch4, 0, kFlags2Stretch512, kFlags2Formant, kFlags2Stretch32};
    // The four options exclude each other, so the old one goes before the new one is set.
    o->ple_Flags2 &= ~(kFlags2Stretch4 | kFlags2Stretch512 | kFlags2Formant | kFlags2Stretch32);
    o->ple_Flags2 |= kBits[code];
    // Three are counted over the whole source here, while ObjectStreamCuts makes do with two
    // inside the object's own region.
    if (CountBeatMarkers(o->ple_PI) >= 3) o->ple_Flags2 |= kPle2BeatMarkers;
    else o->ple_Flags2 &= ~kPle2BeatMarkers;
    return true;
}

void SetBeatMode(PlayListEntry* o) {
    if (!o) return;
    // The result is not needed: without a stored code the options stay and the mode is chosen from
    // them.
    SetObjectStretchModeFromSource(o);
    PlayLockGuard guard(1);
    UpdateObjectResampleMode(o);
}
