/*
 * Renders a track's objects for a span of project time and mixes them into the track buffer.
 * RenderTrackObjects walks the play list and gives each object to RenderObjectSpan, which lets
 * RenderObjectBlock fill the object buffer, shapes it by fade regions and passes it to MixRegion.
 * A block comes from the effect chain, the stretcher, the resampler or a plain read, and source
 * data is fetched by ReadSource. The read scratch and the pull slots are shared between objects,
 * and PrepareObjectReadScratch must run before 4-byte file samples can be read into a 16-bit mix.
 */
#include "engine/render/VipObjects.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectTypes.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/PluginsService.h"
#include "engine/playback/PlayCache.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/render/ObjectResampler.h"
#include "engine/render/ObjectStretcher.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEqualizer.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/TrackPan.h"
#include "engine/render/VipMix.h"
#include "project/ObjectValues.h"
#include "core/RenderWords.h"

namespace {

constexpr MemType kScratchType = 12;
// Stage codes as they stand in an object's order, run from left to right up to a zero. Code 73 has
// no stage of its own and matters only directly after 71. For example 2, 4, 71, 0 runs the
// equalizer and the dynamics and leaves the fades to mixing time.
constexpr uint8_t kCodeEqualizer = 2, kCodeDynamics = 4, kCodeDistortion = 69, kCodeGraph = 70, kCodeFades = 71,
                  kCodeGain = 72, kCodeKeepFades = 73, kCodePan = 75, kCodeChain = 200;
constexpr int32_t kOrderBytes = 20;
constexpr double kPi = 3.1415925;  // the fades' own value of pi
constexpr int32_t kFadeInEnvelope = 0, kFadeOutEnvelope = 1;
constexpr uint32_t kCurveActive = 0x2;
// Project state bit of a virtual view of a wave project, where the channel-listening bits apply.
constexpr uint32_t kListeningProject = 0x4000000;
// Play-mode bits of the nudge previews: the first-marked object alone, the other marked ones.
constexpr uint32_t kPreviewFirst = 0x60000, kPreviewOther = 0x180000;

// Holds raw file values that are wider than the mix value before they are converted. It is null
// until PrepareObjectReadScratch succeeds, and a read that needs it fails until then.
char* g_ReadScratch = nullptr;
int32_t g_ReadScratchBytes = 0;

inline int32_t FrameBytesOf(int32_t fmt) { return fmt == kMix16 ? 4 : 8; }
inline uint8_t* FrameAt(void* buffer, int32_t frame, int32_t fmt) {
    return static_cast<uint8_t*>(buffer) + size_t(frame) * FrameBytesOf(fmt);
}
inline void ClearFrames(void* buffer, int32_t frame, int32_t frames, int32_t fmt) {
    if (frames > 0) std::memset(FrameAt(buffer, frame, fmt), 0, size_t(frames) * FrameBytesOf(fmt));
}
// The range tests come before the cast because casting an out-of-range double to an integer is
// undefined. The cast itself cuts towards zero, so a caller that wants rounding must round first.
inline int16_t Sat16(double v) { return v >= 32767.0 ? int16_t(32767) : (v <= -32768.0 ? int16_t(-32768) : int16_t(v)); }
// -32768 has no positive counterpart in 16 bits; a plain negation would wrap back to -32768.
inline int16_t Negate16(int16_t v) { return v == -32768 ? int16_t(32767) : int16_t(-v); }

// Volumes run from 0 to 65535, where 65535 is unity; the gain helpers divide by that number.
int32_t Volume(const PlayListEntry* o) { return std::clamp(o->ple_Volume, 0, 65535); }
// The bend of a fade in percent; 0 is a straight line.
double Shape(int16_t s) { return std::clamp<double>(s, -100.0, 100.0); }

const uint8_t* Order(const PlayListEntry* o) { return o->ple_MixState; }
// The code after the first 200 of the order, or null when there is none.
const uint8_t* AfterChain(const uint8_t* order) {
    // The order ends at a zero byte or after 20 bytes, whichever comes first. A 200 in the last
    // byte has nothing after it and gives null.
    for (int32_t i = 0; i < kOrderBytes && order[i]; ++i)
        if (order[i] == kCodeChain) return i + 1 < kOrderBytes ? order + i + 1 : nullptr;
    return nullptr;
}
// Fades and volume are applied at mixing time unless code 71 sits inside the order.
bool FadesAtMixing(const uint8_t* order) {
    for (int32_t i = 0; i < kOrderBytes && order[i]; ++i) {
        if (order[i] != kCodeFades) continue;
        // Code 71 at the end, or followed by 73, still means fades at mixing time: 2, 71, 0 gives
        // true. In 2, 71, 4 the dynamics must see the faded signal, so RunStages applies the fades
        // and the result is false.
        const uint8_t next = i + 1 < kOrderBytes ? order[i + 1] : 0;
        return next == 0 || next == kCodeKeepFades;
    }
    return true;
}

// The object's end, or the start of the following object where that one limits it.
int64_t ObjectLimit(const PlayListEntry* o) {
    int64_t limit = o->ple_EndZeit;
    if (ListNode* nn = ListNext(AsNode(const_cast<PlayListEntry*>(o)))) {
        const PlayListEntry* next = FromNode<PlayListEntry>(nn);
        // The following object cuts this one off where it starts, unless its flag says it does not
        // limit. An object from 1000 to 5000 with the next one at 4000 has the limit 4000.
        if (!(next->ple_Flags & kObjNotLimiting)) limit = std::min<int64_t>(limit, next->ple_StartZeit);
    }
    return limit;
}

// The object editor switches the stages while the object plays: one atomic word.
uint32_t StageFlags(const PlayListEntry* o) { return RenderLoad(o->ple_Flags2); }

// Only the first effect entry is used as the chain; null means the object plays through its own
// read and stages instead.
CAudioEffect* ObjectChain(const PlayListEntry* o) {
    return o->ple_Effects && o->ple_EffectCount > 0 ? static_cast<CAudioEffect*>(o->ple_Effects[0]) : nullptr;
}

// Frames an object with effects plays after its limit when rendering forwards.
int64_t EffectTail(const RenderCursor* cursor, const PlayListEntry* o) {
    const bool effects = (o->ple_FilterGraph && !(StageFlags(o) & kObjGraphBypassed)) ||
                         (o->ple_EditState & kObjActiveEffects) || ObjectChain(o);
    // Backwards there is no tail, since the frames after the object's end are rendered before the
    // object itself.
    if (!effects || cursor->rc_Speed < 0.0 || PlaySettings.MilliSecondsAfterObject <= 0) return 0;
    const ProjektInfo* project = cursor->rc_Project;
    const int64_t rate = project && project->pi_Rate > 0 ? project->pi_Rate : 44100;
    // 500 ms at 48000 frames a second gives 24000 frames; without a usable project rate 44100 is
    // assumed.
    return int64_t(PlaySettings.MilliSecondsAfterObject) * rate / 1000;
}

// Tests for exact zeros, without a threshold, so a very faint reverb tail still counts as sound. A
// float negative zero compares equal to zero and counts as silence.
bool IsSilent(const void* buffer, int32_t frames, int32_t fmt) {
    const size_t n = size_t(frames) * 2;
    if (fmt == kMix16) {
        const int16_t* s = static_cast<const int16_t*>(buffer);
        for (size_t i = 0; i < n; ++i)
            if (s[i]) return false;
        return true;
    }
    const float* s = static_cast<const float*>(buffer);
    for (size_t i = 0; i < n; ++i)
        if (s[i] != 0.0f) return false;
    return true;
}

void ZeroSide(void* block, int32_t side, int32_t frames, int32_t fmt) {
    if (fmt == kMix16) {
        int16_t* s = static_cast<int16_t*>(block);
        for (int32_t i = 0; i < frames; ++i) s[2 * i + side] = 0;
    } else {
        float* s = static_cast<float*>(block);
        for (int32_t i = 0; i < frames; ++i) s[2 * i + side] = 0.0f;
    }
}

void InvertSide(void* block, int32_t side, int32_t frames, int32_t fmt) {
    if (fmt == kMix16) {
        int16_t* s = static_cast<int16_t*>(block);
        for (int32_t i = 0; i < frames; ++i) s[2 * i + side] = Negate16(s[2 * i + side]);
    } else {
        float* s = static_cast<float*>(block);
        for (int32_t i = 0; i < frames; ++i) s[2 * i + side] = -s[2 * i + side];
    }
}

// A constant or per-frame gain g(i) in V units (65535 unity) over a stereo block.
template <class G>
void GainPerFrame(void* block, int32_t frames, int32_t isFloat, G gain) {
    // Both channels of a frame get the same gain. Float values may pass full scale here, while the
    // 16-bit path cuts towards zero and saturates.
    if (isFloat) {
        float* s = static_cast<float*>(block);
        for (int32_t i = 0; i < frames; ++i) {
            const float g = float(gain(i) / 65535.0);
            s[2 * i] *= g;
            s[2 * i + 1] *= g;
        }
    } else {
        int16_t* s = static_cast<int16_t*>(block);
        for (int32_t i = 0; i < frames; ++i) {
            const double g = gain(i) / 65535.0;
            s[2 * i] = Sat16(std::trunc(s[2 * i] * g));
            s[2 * i + 1] = Sat16(std::trunc(s[2 * i + 1] * g));
        }
    }
}

// A gain per interleaved sample k (the curve advancing by one sample); round or cut in 16-bit.
template <class G>
void GainPerSample(void* block, int32_t frames, int32_t isFloat, bool nearest, G gain) {
    // The gain moves on with each value, so the right channel of a frame gets the gain one half
    // frame later than the left. The caller's curve must therefore count interleaved values and
    // not frames.
    const int32_t n = 2 * frames;
    if (isFloat) {
        float* s = static_cast<float*>(block);
        for (int32_t k = 0; k < n; ++k) s[k] *= float(gain(k) / 65535.0);
    } else {
        int16_t* s = static_cast<int16_t*>(block);
        for (int32_t k = 0; k < n; ++k) {
            const double v = s[k] * (gain(k) / 65535.0);
            s[k] = Sat16(nearest ? std::nearbyint(v) : std::trunc(v));
        }
    }
}

// The parabolic ramp from level b to e over h samples: the gain at sample offset f.
struct Parabola {
    double b, m, o;
    Parabola(double b_, double e, double h, double a, bool rising) : b(b_) {
        const double l = (e - b) / h;
        const double ap = rising ? a : -a;
        // m is the slope at the start and o the bend that makes the curve hit e after h samples,
        // whatever the shape: b + h * m + h * (l - m) = b + h * l = e. The sign of the shape is
        // turned for a falling ramp so that positive values lift both kinds. With shape 100 the
        // middle lies at 75 percent of the volume for a rise and a fall alike, with -100 at 25
        // percent.
        m = a == 0.0 ? l : l * (ap + 100.0) * 0.01;
        o = a == 0.0 ? 0.0 : 2.0 * (l - m) / h;
    }
    double At(double f) const { return b + f * (m + f * o / 2.0); }
};

void ParabolicFade(PlayListEntry* o, void* block, int32_t offset, int32_t frames, int32_t length, int32_t isFloat,
                   bool rising) {
    const double V = Volume(o), a = Shape(rising ? o->ple_FadeInShape : o->ple_FadeOutShape);
    // Lengths and offsets are doubled because the curve is counted in interleaved values. Frame i
    // of the block then lies at f0 + 2 * i, and the 16-bit path can step value by value.
    const double h = 2.0 * length, f0 = 2.0 * offset;
    const Parabola p(rising ? 0.0 : V, rising ? V : 0.0, h, a, rising);
    if (isFloat) {
        GainPerFrame(block, frames, 1, [&](int32_t i) { return p.At(f0 + 2.0 * i); });
    } else if (a == 0.0) {
        // The straight ramp of the 16-bit mix is the ramp primitive (16.16, one step a value).
        const auto q16 = [](double g) { return uint32_t(std::llround(std::max(0.0, g) * 65536.0 / 65535.0)); };
        // Volume 65535 becomes 65536, which is exactly 1.0 in 16.16. The end value is the gain
        // just after the last sample, the same point where the next block of the fade starts, so
        // blocks join without a step.
        ObjectRamp16(static_cast<int16_t*>(block), 2 * frames, q16(p.At(f0)), q16(p.At(f0 + 2.0 * frames)));
    } else {
        GainPerSample(block, frames, 0, true, [&](int32_t k) { return p.At(f0 + k); });
    }
}

// The drawn curve's value at a frame of its fade (held before the first and after the last point).
double CurveValueAt(ObjectCurve& curve, double x) {
    ListNode* n = ListFirst(&curve.oc_Points);
    // An empty curve gives the highest value, which ApplyDrawnFade turns into practically the full
    // volume.
    if (!n) return 32767.0;
    const RubberListEntry* prev = FromNode<RubberListEntry>(n);
    if (x <= prev->rle_Position) return prev->rle_Value;
    for (n = ListNext(n); n; n = ListNext(n)) {
        const RubberListEntry* p = FromNode<RubberListEntry>(n);
        if (x < p->rle_Position) {
            // The span cannot be zero: x is at or after the previous point and before this one.
            // Where two points share a position the later one takes over, which draws a step.
            // Between points 0 at frame 100 and 1000 at frame 200, frame 150 gives 500.
            const double span = double(p->rle_Position) - prev->rle_Position;
            return prev->rle_Value + (double(p->rle_Value) - prev->rle_Value) * (x - prev->rle_Position) / span;
        }
        prev = p;
    }
    return prev->rle_Value;
}

bool DrawnCurve(PlayListEntry* o, int32_t curve) {
    const ObjectCurve& c = o->ple_Envelopes[curve];
    return (c.oc_Flags & kCurveActive) && c.oc_Count > 0;
}

// Adds (or copies) a region of the object buffer into the track buffer: a stereo track
// both channels, a one-channel track only its side (the right one; the left track of a
// linked pair is not known here). Bit 0 of copyMode copies; the jump bit does not. Where
// the object was rendered straight into the track buffer a stereo copy has nothing to do.
void MixRegion(const void* object, void* track, int32_t frame, int32_t frames, int32_t fmt, bool stereoTrack,
               int32_t copyMode) {
    // Empty regions are normal, for instance between fades that touch, and leave the track as it
    // is.
    if (frames <= 0) return;
    const bool copy = (copyMode & kCopyObjects) != 0;
    const void* from = FrameAt(const_cast<void*>(object), frame, fmt);
    void* to = FrameAt(track, frame, fmt);
    if (stereoTrack && copy) {
        if (from != to) std::memmove(to, from, size_t(frames) * FrameBytesOf(fmt));
        return;
    }
    if (fmt == kMix16) {
        const int16_t* s = static_cast<const int16_t*>(from);
        int16_t* d = static_cast<int16_t*>(to);
        MixClipCounters& clip = ThreadClipCounters();
        // Sums are formed in 32 bits so that an overflow can be seen and counted before the clamp:
        // 30000 + 10000 counts as one clip and is stored as 32767. The counts are gathered here
        // and added to the thread's counters once.
        int32_t clipsLeft = 0, clipsRight = 0;
        if (stereoTrack) {
            for (int32_t i = 0; i < frames; ++i) {
                const int32_t l = d[2 * i] + s[2 * i], r = d[2 * i + 1] + s[2 * i + 1];
                clipsLeft += l > 32767 || l < -32768;
                clipsRight += r > 32767 || r < -32768;
                d[2 * i] = int16_t(std::clamp(l, -32768, 32767));
                d[2 * i + 1] = int16_t(std::clamp(r, -32768, 32767));
            }
        } else {
            for (int32_t i = 0; i < frames; ++i) {
                // A one-channel track takes the object's left value into the right side of its
                // buffer; the left side stays untouched for the other track.
                const int32_t r = copy ? s[2 * i] : d[2 * i + 1] + s[2 * i];
                clipsRight += r > 32767 || r < -32768;
                d[2 * i + 1] = int16_t(std::clamp(r, -32768, 32767));
            }
        }
        clip.left += clipsLeft;
        clip.right += clipsRight;
        return;
    }
    const float* s = static_cast<const float*>(from);
    float* d = static_cast<float*>(to);
    if (stereoTrack) {
        // The float mix may pass full scale, so nothing is clamped or counted on this path.
        AddFloats(d, s, 2 * frames);
    } else if (copy) {
        for (int32_t i = 0; i < frames; ++i) d[2 * i + 1] = s[2 * i];
    } else {
        for (int32_t i = 0; i < frames; ++i) d[2 * i + 1] += s[2 * i];
    }
}

// ---------------------------------------------------------------- source reads

// The factor of stage 72 for a level (65535: 1).
float LevelFactor(int32_t level) { return float(double(level) / 65535.0); }

void ConvertRun(const uint8_t* src, int32_t width, bool fileData, void* dst, int32_t count, int32_t fmt16,
                int32_t level);

// ReadObjectSource with a level as ConvertRun.
int32_t ReadSource(ProjektInfo* project, PlayListEntry* object, SampleInfo* track, int32_t sampleCount,
                   SampleInfo* source, void* destination, int64_t sourcePosition64, int32_t destinationOffset,
                   int32_t playPosition, int32_t forceMono16, int32_t level);

// frames source frames from source frame q into the block at frame `at`, spread to stereo;
// in the float mix times level / 65535 as stage 72 gives it (65535: as read).
int32_t ReadFrames(ProjektInfo* project, PlayListEntry* o, SampleInfo* track, void* block, int32_t at, int64_t q,
                   int32_t frames, int32_t fmt, int32_t position, int32_t level) {
    if (frames <= 0) return 1;
    SampleInfo* src = o->ple_SI;
    const int32_t ch = src->si_Channels > 1 ? 2 : 1;
    // ReadSource counts in single values, so the source position and length are multiplied by the
    // channels. The place in the block is always two values a frame, since the result is stereo.
    // The 16-bit switch is set when a 16-bit block is wanted although the mix runs in float.
    if (!ReadSource(project, o, track, frames * ch, src, block, q * ch, at * 2, position,
                    fmt == kMix16 && MixFormat() == kMixFloat, level))
        return 0;
    if (ch == 1) {
        if (fmt == kMix16) {
            int16_t* d = static_cast<int16_t*>(block) + 2 * size_t(at);
            // The mono values lie packed at the front of the same block, so they are spread from
            // the end. For three frames d[2] goes to d[4] and d[5] first, then d[1] to d[2] and
            // d[3]; going forwards would overwrite d[1] before it is read.
            for (int32_t i = frames - 1; i >= 0; --i) d[2 * i] = d[2 * i + 1] = d[i];
        } else {
            float* d = static_cast<float*>(block) + 2 * size_t(at);
            for (int32_t i = frames - 1; i >= 0; --i) d[2 * i] = d[2 * i + 1] = d[i];
        }
    }
    return 1;
}

// The object's source for `frames` frames from source frame q, looped or ended at the source
// end; level as ReadFrames.
int32_t ReadRegion(ProjektInfo* project, PlayListEntry* o, SampleInfo* track, void* block, int64_t q, int32_t frames,
                   int32_t fmt, int32_t position, int32_t level = 65535, int64_t sourceEnd = -1) {
    const int64_t ls = o->ple_LoopStart, le = o->ple_LoopEnd;
    if (!(o->ple_Flags & kObjLoop) || le <= ls) {
        // The callers that stretch or resample pass their own end, because they use up more or
        // fewer source frames than the object's length; -1 takes the object's source end.
        const int64_t end = sourceEnd >= 0 ? sourceEnd : o->ple_SourceEnd;
        int32_t count = frames;
        // The block is cleared first and then read as far as the source goes. With the end at
        // 1000, q at 900 and 256 frames, 100 frames are read and 156 stay silent. A q beyond the
        // end gives a count of 0, which is a silent block and no error.
        if (q + frames > end) {
            ClearFrames(block, 0, frames, fmt);
            count = int32_t(std::clamp<int64_t>(end - q, 0, frames));
        }
        if (q < 0) {
            // Nothing before the source's start.
            const int32_t skip = int32_t(std::min<int64_t>(-q, count));
            ClearFrames(block, 0, skip, fmt);
            return ReadFrames(project, o, track, block, skip, 0, count - skip, fmt, position, level);
        }
        return ReadFrames(project, o, track, block, 0, q, count, fmt, position, level);
    }
    int32_t done = 0;
    // The part before the loop start plays once as a lead-in; only then does the loop take over.
    if (q < ls) {
        const int32_t m = int32_t(std::min<int64_t>(frames, ls - q));
        if (q < 0) {
            ClearFrames(block, 0, m, fmt);
        } else if (!ReadFrames(project, o, track, block, 0, q, m, fmt, position, level)) {
            return 0;
        }
        done = m;
        q += m;
    }
    while (done < frames) {
        // Folds the position back into the loop, however far it has run. With a loop from 100 to
        // 400, q = 1150 becomes 100 + 1050 % 300 = 250, and 150 frames are left to the loop's end.
        // The next turn starts with q = 400, which folds to 100. The loop end is exclusive, and
        // the check le > ls above keeps the divisor positive.
        q = ls + (q - ls) % (le - ls);
        const int32_t m = int32_t(std::min<int64_t>(frames - done, le - q));
        if (!ReadFrames(project, o, track, block, done, q, m, fmt, position, level)) return 0;
        done += m;
        q += m;
    }
    return 1;
}

// The object's source read through its resampler state, one input buffer at a time.
struct VarispeedSource {
    ProjektInfo* vs_Project;
    PlayListEntry* vs_Object;
    SampleInfo* vs_Track;
    int32_t vs_Format;
    int32_t vs_Position;
    int32_t vs_Level;
    // Exclusive end in source frames, after which ReadRegion gives silence. A looped object does
    // not use it.
    int64_t vs_End;
};

int32_t RefillObjectInput(ObjectResampleState* s, void* context) {
    const auto* c = static_cast<const VarispeedSource*>(context);
    // Called by the resampler whenever its input buffer runs empty. It fills the whole buffer,
    // with silence after the source's end, so the position can move on by a full buffer each time.
    const int32_t frames = s->rs_BufferBytes / FrameBytesOf(c->vs_Format);
    if (frames <= 0 || !ReadRegion(c->vs_Project, c->vs_Object, c->vs_Track, s->rs_Buffer, s->rs_SourcePos, frames,
                                   c->vs_Format, c->vs_Position, c->vs_Level, c->vs_End))
        return 0;
    s->rs_SourcePos += frames;
    s->rs_InFrames = frames;
    return 1;
}

// Varispeed at `rate` source frames per frame. A block that does not continue the last one
// (start, jump, loop of the play range) starts a new stream where its position maps to.
int32_t ReadVarispeed(ProjektInfo* project, PlayListEntry* o, SampleInfo* track, void* block, int32_t frames,
                      int32_t fmt, int32_t position, int32_t level, double rate) {
    ObjectResampleState& r = o->ple_Resampler;
    // The block continues the stream only where it starts exactly at the position the last one
    // left in rs_Position. Otherwise the state is rebuilt, since carried frames and phase belong
    // to another place in the source.
    if (!(r.rs_PlayFlags & kResamplePositioned) || r.rs_Position != position) {
        // With a rate of 1.5, a block 100 frames after the object's start begins 150 frames after
        // its source start.
        r.rs_SourcePos = o->ple_SourceStart + int64_t(std::floor(double(position - o->ple_StartZeit) * rate));
        // The first output lands on the first frame read.
        r.rs_Phase = 1.0 - rate;
        // The same phase in 16.16 beside the floating one: a rate of 1.5 gives -0.5 and -32768.
        // Both must be set together on a restart.
        r.rs_FixedPhase = int32_t(std::lround(r.rs_Phase * 65536.0));
        // The last frames are cleared and the primed bit is dropped so that nothing from the old
        // place is blended into the new stream.
        r.rs_Last[0] = r.rs_Last[1] = 0.0f;
        r.rs_PlayFlags = (r.rs_PlayFlags & ~kResamplePrimed) | kResamplePositioned;
    }
    // The object's length covers its speed times as many source frames (a pitch's share of
    // the rate runs out of source early: the stand-in of a time-stretch).
    const double speed = o->ple_Stretch > 0.0f ? double(o->ple_Stretch) : 1.0;
    const int64_t end = o->ple_SourceStart + std::llround(double(o->ple_SourceEnd - o->ple_SourceStart) * speed);
    VarispeedSource source{project, o, track, fmt, position, level, end};
    const int32_t ok = ResampleObjectBlock(&r, block, frames, rate, fmt == kMixFloat, RefillObjectInput, &source);
    // Remembers where the next block must start to go on without a restart.
    r.rs_Position = position + frames;
    return ok;
}

// The stretcher's source: the object's frames in stereo float, or 16-bit values as floats in
// the 16-bit mix.
struct StretchedSource {
    ProjektInfo* ss_Project;
    PlayListEntry* ss_Object;
    SampleInfo* ss_Track;
    int32_t ss_Format;
    int32_t ss_Position;
    int32_t ss_Level;
    int64_t ss_End;
};

bool ReadStretchSource(void* context, int64_t at, int32_t frames, float* out) {
    const auto* c = static_cast<const StretchedSource*>(context);
    if (!ReadRegion(c->ss_Project, c->ss_Object, c->ss_Track, out, at, frames, c->ss_Format, c->ss_Position,
                    c->ss_Level, c->ss_End))
        return false;
    if (c->ss_Format == kMix16) {
        // In place from the end: each float lies at or after the values it comes from.
        const auto* s = reinterpret_cast<const int16_t*>(out);
        for (int32_t i = 2 * frames - 1; i >= 0; --i) out[i] = float(s[i]);
    }
    return true;
}

// The object time-stretched from `position` on. A block that does not continue the last one
// starts a new stream where its position maps to in the source.
int32_t ReadStretched(ProjektInfo* project, PlayListEntry* o, SampleInfo* track, void* block, int32_t frames,
                      int32_t fmt, int32_t position, int32_t level, ObjectStretcher* st) {
    ObjectResampleState& r = o->ple_Resampler;
    const double speed = o->ple_Stretch > 0.0f ? double(o->ple_Stretch) : 1.0;
    // A looped object's stream runs on through its loop (ReadRegion wraps) for its whole length.
    const bool looped = (o->ple_Flags & kObjLoop) && o->ple_LoopEnd > o->ple_LoopStart;
    // Without a loop the object's source range sets the length; with one the range is passed many
    // times, so the length in the project counts instead. An object of 48000 frames at speed 0.5
    // needs 24000 source frames.
    const int64_t length = looped ? int64_t(o->ple_EndZeit) - o->ple_StartZeit : int64_t(o->ple_SourceEnd) - o->ple_SourceStart;
    const int64_t end = o->ple_SourceStart + std::llround(double(length) * speed);
    if (!(r.rs_PlayFlags & kResamplePositioned) || r.rs_Position != position) {
        // A position before the object's start maps to the source start. At speed 0.5, 1000 frames
        // into the object begin at source frame 500, and Restart also gets the number of source
        // frames that remain.
        const int64_t from =
            o->ple_SourceStart + int64_t(std::floor(double(std::max(0, position - o->ple_StartZeit)) * speed));
        st->Restart(from, end - from);
        r.rs_PlayFlags |= kResamplePositioned;
    }
    StretchedSource source{project, o, track, fmt, position, level, end};
    // The 16-bit mix has its own render call, but both use the same callback, which turns 16-bit
    // values into floats of the same size.
    const bool ok = fmt == kMix16 ? st->Render16(static_cast<int16_t*>(block), frames, ReadStretchSource, &source)
                                  : st->Render(static_cast<float*>(block), frames, ReadStretchSource, &source);
    r.rs_Position = position + frames;
    return ok ? 1 : 0;
}

// Runs of one source's RAM blocks or file data, converted to the mix format; a float output
// times level / 65535 (16-bit values in the conversion itself).
void ConvertRun(const uint8_t* src, int32_t width, bool fileData, void* dst, int32_t count, int32_t fmt16,
                int32_t level) {
    // 16-bit sources in the float mix are scaled during the conversion and must leave here, or the
    // gain at the end would apply the level twice.
    if (width == 2 && !fmt16) {
        ConvertPcm16ToFloatScaled(reinterpret_cast<const int16_t*>(src), static_cast<float*>(dst), count,
                                  LevelFactor(level));
        return;
    }
    if (width == 1 && fileData) {
        // File bytes are unsigned; the converter takes them as memory holds them.
        uint8_t tmp[512];
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(512, count - done);
            // Turning the top bit moves unsigned bytes to signed ones: 0x80, the middle, becomes
            // 0, and 0xFF becomes 0x7F. The work goes through pieces of 512 so that the source
            // stays unchanged.
            for (int32_t i = 0; i < n; ++i) tmp[i] = uint8_t(src[done + i] ^ 0x80);
            ConvertSourceToMix(tmp, 1, static_cast<uint8_t*>(dst) + size_t(done) * (fmt16 ? 2 : 4), n,
                               fmt16 ? kMix16 : kMixFloat, 0);
            done += n;
        }
    } else {
        ConvertSourceToMix(src, width, dst, count, fmt16 ? kMix16 : kMixFloat, 0);
    }
    // The level is applied to float output alone. RenderObjectBlock passes a level other than
    // 65535 only in the float mix.
    if (!fmt16) ConstantGainFloat(static_cast<float*>(dst), count, level);
}

// ---------------------------------------------------------------- object stages

template <class T>
void ObjectPan(PlayListEntry* o, T* s, int32_t frames) {
    const uint32_t f = o->ple_Flags;
    const double x = o->ple_Float1, w = o->ple_Float2;
    // Sixteen-bit results are cut and saturated here, because widening and the pan law can push a
    // value out of range.
    auto put = [](T& d, double v) {
        if constexpr (sizeof(T) == 2) d = Sat16(std::trunc(v));
        else d = T(v);
    };
    // Takes a share of the other channel away from each side. Both inputs are read before either
    // is written: w = 0.5 with 1000 and 200 gives 900 and -300. A negative w adds the other
    // channel and narrows the image.
    auto crossFeed = [&](int32_t i) {
        const double l = s[2 * i], r = s[2 * i + 1];
        put(s[2 * i], l - w * r);
        put(s[2 * i + 1], r - w * l);
    };
    // Balance (plain or dual) at its centre without width changes nothing.
    if (!(f & (kObjSwap | kObjPanLaw | kObjTwoChannelPan)) && x == 0.0 && w == 0.0) return;
    // The swap comes first, so the pan, width and balance below work on the swapped channels.
    if (f & kObjSwap)
        for (int32_t i = 0; i < frames; ++i) std::swap(s[2 * i], s[2 * i + 1]);
    if (f & kObjPanLaw) {
        // At the centre both sides get 0.6, and at full right the left side gets 0 and the right
        // side 1.0. The width follows the gains in this mode, while the plain balance at the end
        // applies the width first.
        const double gl = x >= 0 ? 0.6 * (1.0 - x) : 0.6 + 0.4 * -x;
        const double gr = x >= 0 ? 0.6 + 0.4 * x : 0.6 * (x + 1.0);
        for (int32_t i = 0; i < frames; ++i) {
            put(s[2 * i], s[2 * i] * gl);
            put(s[2 * i + 1], s[2 * i + 1] * gr);
            if (w != 0.0) crossFeed(i);
        }
        return;
    }
    const double y = w;
    if (f & kObjTwoChannelPan) {
        // Here x is the place of the left input and y that of the right one, so the second value
        // is no width. At -1 and 1 each input stays on its own side with gain 1, and leaving early
        // keeps the samples exact.
        if (x == -1.0 && y == 1.0) return;
        auto g = [](double t) { return t >= 0 ? 0.6 + 0.4 * t : 0.6 * (t + 1.0); };
        auto k = [](double t) { return t >= 0 ? 0.6 * (1.0 - t) : 0.6 - 0.4 * t; };
        if constexpr (sizeof(T) == 2) {
            auto q15 = [](double v) { return int32_t(std::clamp(std::trunc(32767.0 * v), -32768.0, 32767.0)); };
            // Gains in 15-bit fixed point, where 1.0 becomes 32767. Two full products of 16-bit
            // values still fit into 32 bits, 2 * 32767 * 32768 being 2147418112, and Sat16 limits
            // the sum after the shift.
            const int32_t gx = q15(g(x)), gy = q15(g(y)), kx = q15(k(x)), ky = q15(k(y));
            for (int32_t i = 0; i < frames; ++i) {
                const int32_t l = s[2 * i], r = s[2 * i + 1];
                s[2 * i + 1] = Sat16(double((gx * l + gy * r) >> 15));
                s[2 * i] = Sat16(double((kx * l + ky * r) >> 15));
            }
        } else {
            const double gx = g(x), gy = g(y), kx = k(x), ky = k(y);
            for (int32_t i = 0; i < frames; ++i) {
                const double l = s[2 * i], r = s[2 * i + 1];
                // Both inputs were read into l and r beforehand, since the right output is written
                // first and the left one still needs the old right value.
                s[2 * i + 1] = T(gx * l + gy * r);
                s[2 * i] = T(kx * l + ky * r);
            }
        }
        return;
    }
    if (o->ple_Flags2 & kObjDualBalance) {
        for (int32_t i = 0; i < frames; ++i) {
            // Each side has its own gain of 1 plus its value: 0 leaves it alone, -1 mutes it and
            // -0.25 gives 0.75.
            if (x != 0.0) put(s[2 * i], s[2 * i] * (x + 1.0));
            if (y != 0.0) put(s[2 * i + 1], s[2 * i + 1] * (y + 1.0));
        }
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        if (w != 0.0) crossFeed(i);
        // Balance only lowers the side it moves away from: x = 0.25 multiplies the left by 0.75
        // and leaves the right as it is.
        if (x > 0) put(s[2 * i], s[2 * i] * (1.0 - x));
        if (x < 0) put(s[2 * i + 1], s[2 * i + 1] * (x + 1.0));
    }
}

// A limiter or maximizer changes the signal by its threshold alone, the other laws by their
// ratio, gate or output gain.
bool ObjectDynamicsChange(const DynamicsRecord* d) { return IsDynamicsActive(d, false) || IsDynamicsActive(d, true); }

template <class T>
void ObjectDynamicsStage(PlayListEntry* o, T* buffer, int32_t frames, int32_t channels) {
    if (!(StageFlags(o) & kObjDynamicsOn)) return;
    TakeDynamicsChanges(&o->ple_Dynamics);
    if (!ObjectDynamicsChange(&o->ple_Dynamics)) return;
    if (channels != 2) {
        if constexpr (sizeof(T) == 4) RunDynamicsChannelFloat(&o->ple_Dynamics, buffer, frames);
        else RunDynamicsChannel16(&o->ple_Dynamics, buffer, frames);
        return;
    }
    if constexpr (sizeof(T) == 4) RunDynamicsStereoFloat(&o->ple_Dynamics, buffer, frames);
    else RunDynamicsStereo16(&o->ple_Dynamics, buffer, frames);
    MixClipCounters& clips = ThreadClipCounters();
    // The running stage's count moves into the left indicator and starts again from zero, so the
    // next stage does not add it a second time.
    clips.left += clips.working;
    clips.working = 0;
}

template <class T>
void ObjectDistortionStage(PlayListEntry* o, T* buffer, int32_t frames, int32_t channels) {
    if (!(StageFlags(o) & kObjDistortionOn)) return;
    TakeDynamicsChanges(&o->ple_Dynamics);
    if (!IsDistortionActive(&o->ple_Dynamics)) return;
    if constexpr (sizeof(T) == 4) RunDistortionFloat(&o->ple_Dynamics, buffer, frames, channels);
    else RunDistortion16(&o->ple_Dynamics, buffer, frames, channels);
}

template <class T>
void RunStages(PlayListEntry* o, T* buffer, int32_t frames, int32_t channels, const uint8_t* order, int32_t position) {
    if (!o || !buffer || !order || frames <= 0) return;
    constexpr bool isFloat = sizeof(T) == 4;
    PlayLockGuard lock(1);
    // The order may start in the middle of the object's array, as after code 200 or after a gain
    // taken into the conversion, so the loop gets only the bytes left: from index 5 that is 15. A
    // pointer elsewhere gets the full 20.
    const int32_t left = int32_t(o->ple_MixState + kOrderBytes - order);
    const int32_t limit = left > 0 && left <= kOrderBytes ? left : kOrderBytes;
    // Stops at code 200. The stages behind it belong to FinishBlock, which calls again with the
    // order from AfterChain.
    for (int32_t i = 0; i < limit && order[i] && order[i] != kCodeChain; ++i) {
        switch (order[i]) {
        case kCodeEqualizer:
            if (StageFlags(o) & kObjEqualizerOn) {
                if constexpr (isFloat) RunObjectEqFloat(o, buffer, frames, channels);
                else RunObjectEq16(o, buffer, frames, channels);
            }
            break;
        case kCodeDynamics:
            ObjectDynamicsStage(o, buffer, frames, channels);
            break;
        case kCodeDistortion:
            ObjectDistortionStage(o, buffer, frames, channels);
            break;
        case kCodeGraph:
            // The pointer is loaded once, so the test and the call use the same graph even if
            // another thread replaces it in between.
            if (void* graph = __atomic_load_n(&o->ple_FilterGraph, __ATOMIC_ACQUIRE);
                graph && !(StageFlags(o) & kObjGraphBypassed))
                svc::plugins::ProcessObjectGraph(graph, buffer, frames, channels, isFloat ? 1 : 0);
            break;
        case kCodeFades: {
            const uint8_t next = i + 1 < limit ? order[i + 1] : 0;
            // Must mirror FadesAtMixing: where that returns true, RenderObjectSpan applies fades
            // and volume, and doing it here as well would shape the signal twice. A negative
            // position has no place in the object, so the fades are left out.
            if (next != 0 && next != kCodeKeepFades && position >= 0)
                ApplyObjectFades(o, buffer, position, frames, channels);
            break;
        }
        case kCodeGain:
            // 0xFFFF is unity and is skipped. In the float mix a gain at the head of the order may
            // already sit in the conversion; the caller then starts the order one byte later.
            if (o->ple_Level2 != 0xFFFF) {
                const int32_t v = std::clamp(o->ple_Level2, 0, 65535);
                if constexpr (isFloat) ConstantGainFloat(buffer, 2 * frames, v);
                else ConstantGain16(buffer, 2 * frames, v);
            }
            break;
        case kCodePan:
            if (channels == 2) ObjectPan(o, buffer, frames);
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------- effect chains

// The pull state of one object's chain; the chain borrows the record while it plays.
struct ObjectPull {
    // A slot is free while op_Object is null. The chain's callbacks get back to the slot through
    // the record's data pointer, so a slot must not be released while the chain still pulls from
    // it.
    EffectSourceRecord op_Record;
    PlayUnit* op_Unit;
    RenderCursor* op_Cursor;
    PlayListEntry* op_Object;
    SampleInfo* op_Track;
};
constexpr int32_t kPullSlots = 256;
ObjectPull g_Pulls[kPullSlots];

ObjectPull* PullFor(PlayListEntry* o, bool claim) {
    ObjectPull* free = nullptr;
    for (ObjectPull& p : g_Pulls) {
        if (p.op_Object == o) return &p;
        // The first free slot is only remembered, because the object may already own a later one.
        // Claiming at once could give one object two slots.
        if (!p.op_Object && !free) free = &p;
    }
    if (!claim || !free) return nullptr;
    free->op_Object = o;
    // The record points back at its own slot, which is what PullObjectChainInput casts the data
    // to.
    free->op_Record = EffectSourceRecord{4, free, int32_t(sizeof(ObjectPull)), 0, nullptr};
    return free;
}

void StopObjectChain(PlayListEntry* o) {
    ObjectPull* p = PullFor(o, false);
    if (!p) return;
    // Stops only the local play and gives the slot back; the chain's global play goes on, so a
    // later pass over the object need not start it again. An object without a slot is left alone.
    if (CAudioEffect* chain = ObjectChain(o)) chain->LocalPlayStop();
    p->op_Object = nullptr;
}

int32_t RenderChainBlock(PlayUnit* unit, RenderCursor* cursor, PlayListEntry* o, SampleInfo* track, void* block,
                         int32_t frames, int32_t position, int32_t fmt) {
    CAudioEffect* chain = ObjectChain(o);
    ObjectPull* p = PullFor(o, true);
    // With all 256 slots taken the object is silent for this block, but the return value still
    // lets the rest of the track play.
    if (!p) {
        ClearFrames(block, 0, frames, fmt);
        return 1;
    }
    // Set anew for every block, since the callbacks read the cursor and track from here and either
    // may differ from the last call.
    p->op_Unit = unit;
    p->op_Cursor = cursor;
    p->op_Track = track;
    // Global play is started by the first block that finds it off; later blocks find the flag set.
    if (!chain->TestFlags(EFFECT_GLOBAL_PLAYING)) {
        AudioEffectPlaySettings settings = kDefaultPlaySettings;
        settings.SampleRate = cursor && cursor->rc_Project ? cursor->rc_Project->pi_Rate : 0;
        chain->GlobalPlayStart(&settings);
    }
    const int32_t type = fmt == kMix16 ? kSample16Stereo : kSampleFloatStereo;
    // Project time becomes source time: position 5000 in an object that starts at 4000 with source
    // start 200 gives 1200. PullStretchedSource turns this round.
    const int32_t source = position + o->ple_SourceStart - o->ple_StartZeit;
    const int32_t r = chain->RenderFromSource(block, frames * FrameBytesOf(fmt), &p->op_Record, std::max(0, source),
                                              type, type, PullObjectChainInput);
    // A failed render leaves the block undefined, so it is cleared. The wrong-state result is the
    // exception and keeps the block as it was.
    if (r < 0 && r != kFxWrongState) ClearFrames(block, 0, frames, fmt);
    return 1;
}

} // namespace

void StopObjectChainPlay(PlayListEntry* o) {
    if (!o) return;
    // Ends local play before global play and then releases the slot. The slot goes last, as the
    // chain may use its record until it has stopped.
    if (CAudioEffect* chain = ObjectChain(o)) {
        if (chain->TestFlags(EFFECT_LOCAL_PLAYING)) chain->LocalPlayStop();
        if (chain->TestFlags(EFFECT_GLOBAL_PLAYING)) chain->GlobalPlayStop();
    }
    if (ObjectPull* p = PullFor(o, false)) p->op_Object = nullptr;
}

// ---------------------------------------------------------------- scratch

int32_t PrepareObjectReadScratch(int32_t frames) {
    // Room for two channels of 4-byte values and 4096 bytes more: 1024 frames need 12288. The sum
    // is made in 64 bits and refused where it does not fit the allocator's 32-bit size.
    const int64_t need = int64_t(std::max(frames, 1)) * 2 * 4 + 4096;
    if (need > INT32_MAX) return 0;
    if (need <= g_ReadScratchBytes) return 1;
    char* block = static_cast<char*>(MyGlobalAlloc(int32_t(need), kScratchType));
    if (!block) return 0;
    // The old buffer goes only after the new one is there, so a failed allocation leaves the
    // smaller one usable. The buffer never shrinks here.
    FreeObjectReadScratch();
    g_ReadScratch = block;
    g_ReadScratchBytes = int32_t(need);
    return 1;
}

void FreeObjectReadScratch() {
    if (g_ReadScratch) MyGlobalFree(g_ReadScratch, g_ReadScratchBytes, kScratchType);
    g_ReadScratch = nullptr;
    g_ReadScratchBytes = 0;
}

// ---------------------------------------------------------------- markers

int32_t CountBeatMarkers(ProjektInfo* project) {
    if (!project) return 0;
    int32_t n = 0;
    ListAccessGuard guard(1);
    for (ListNode* m = ListFirst(&project->pi_MarkerList); m; m = ListNext(m)) {
        const char* name = FromNode<PlayListEntry>(m)->ple_Name;
        // Matches exactly "beat" in upper or lower case, so "beat1" does not count. The tests stop
        // at the first difference, which keeps a shorter name from being read past its end. The
        // cast to uint8_t is needed because tolower does not take negative characters.
        if (std::tolower(uint8_t(name[0])) == 'b' && std::tolower(uint8_t(name[1])) == 'e' &&
            std::tolower(uint8_t(name[2])) == 'a' && std::tolower(uint8_t(name[3])) == 't' && name[4] == 0)
            ++n;
    }
    return n;
}

bool HasBeatMarkers(ProjektInfo* project, int32_t n) { return CountBeatMarkers(project) >= n; }

// ---------------------------------------------------------------- reads

namespace {

int32_t ReadSource(ProjektInfo* project, PlayListEntry*, SampleInfo* track, int32_t sampleCount, SampleInfo* source,
                   void* destination, int64_t sourcePosition64, int32_t destinationOffset, int32_t playPosition,
                   int32_t forceMono16, int32_t level) {
    if (!source || !destination) return 0;
    if (sampleCount <= 0) return 1;
    // The mix format decides the value type, except where a caller forces 16-bit values in a float
    // engine. The destination offset counts values and not frames.
    const bool to16 = MixFormat() == kMix16 || forceMono16;
    uint8_t* dst = static_cast<uint8_t*>(destination) + size_t(destinationOffset) * (to16 ? 2 : 4);
    if (source->si_Format & kSfFile) {
        const int32_t width = source->si_FileSampleBytes > 0 ? source->si_FileSampleBytes : source->si_SampleBytes;
        if (width != 1 && width != 2 && width != 4) return 0;
        const int64_t bytes = int64_t(sampleCount) * width;
        // Straight into the destination where the mix value is as wide; else through the scratch.
        const bool direct = width <= (to16 ? 2 : 4);
        uint8_t* raw = direct ? dst : reinterpret_cast<uint8_t*>(g_ReadScratch);
        // A 4-byte file sample does not fit into a 16-bit destination and needs the scratch. The
        // read fails rather than allocate memory in the middle of playback.
        if (!direct && (!raw || bytes > g_ReadScratchBytes)) return 0;
        // Sources of the cached project come from the read-ahead cache, never the page cache.
        if (!ReadFromPlayCache(project, track, source, sourcePosition64, sampleCount, raw, playPosition) &&
            !ReadPosition(source, raw, int32_t(bytes), sourcePosition64 * width))
            return 0;
        if (direct && width > 1) {
            ConvertRun(raw, width, false, dst, sampleCount, to16, level);
        } else if (direct) {
            // Unsigned file bytes, converted backwards in place.
            for (int32_t i = 0; i < sampleCount; ++i) raw[i] ^= 0x80;
            ConvertRun(raw, 1, false, dst, sampleCount, to16, level);
        } else {
            ConvertRun(raw, width, true, dst, sampleCount, to16, level);
        }
        return 1;
    }
    const int32_t width = source->si_SampleBytes;
    if (width != 1 && width != 2 && width != 4) return 0;
    int64_t p = sourcePosition64;
    int32_t left = sampleCount;
    // A source in memory is a list of blocks, each holding the values from be_Start up to but not
    // including be_End.
    BlockEntry* be = FindBlockEntry(source, uint32_t(p));
    while (left > 0) {
        // The list's end or a block without memory fails the whole read; values converted before
        // that remain in the destination.
        if (!be || be == reinterpret_cast<BlockEntry*>(ListEnd(&source->si_BlockList)) || !be->be_Memory) return 0;
        // The next block in the list is tried first, and the search runs again only where it does
        // not hold the position.
        if (p < be->be_Start || p >= be->be_End) {
            be = FindBlockEntry(source, uint32_t(p));
            if (!be) return 0;
            continue;
        }
        // Cuts the run at the block's end: with 300 values left at 900 and a block ending at 1000,
        // 100 come from this block and 200 from the next.
        const int32_t part = int32_t(std::min<int64_t>(left, be->be_End - p));
        ConvertRun(be->be_Memory + (p - be->be_Start) * width, width, false, dst, part, to16, level);
        dst += size_t(part) * (to16 ? 2 : 4);
        p += part;
        left -= part;
        be = be->be_Next;
    }
    return 1;
}

} // namespace

int32_t ReadObjectSource(ProjektInfo* project, PlayListEntry* object, SampleInfo* track, int32_t sampleCount,
                         SampleInfo* source, void* destination, int64_t sourcePosition64, int32_t destinationOffset,
                         int32_t playPosition, int32_t forceMono16) {
    return ReadSource(project, object, track, sampleCount, source, destination, sourcePosition64, destinationOffset,
                      playPosition, forceMono16, 65535);
}

// ---------------------------------------------------------------- fades

void ApplyFadeIn(PlayListEntry* o, void* block, int32_t offset, int32_t frames, int32_t length, int32_t isFloat) {
    if (!o || !block || frames <= 0 || length <= 0) return;
    if (!(o->ple_Flags & kObjFadeInCosine)) {
        ParabolicFade(o, block, offset, frames, length, isFloat, true);
        return;
    }
    const double V = Volume(o), a = Shape(o->ple_FadeInShape), h = 2.0 * length, f0 = 2.0 * offset;
    GainPerSample(block, frames, isFloat, false, [&](int32_t k) {
        const double f = f0 + k;
        // Mixes a cosine rise with a straight line by the shape in percent. At a quarter of the
        // length shape 100 gives about 0.146 of the volume and shape 0 gives 0.25; both reach the
        // full volume at the end. A negative shape bends the other way.
        return V * ((a * 0.005) * (1.0 - std::cos(kPi * f / h)) + (1.0 - a * 0.01) * f / h);
    });
}

void ApplyFadeOut(PlayListEntry* o, void* block, int32_t offset, int32_t frames, int32_t length, int32_t isFloat) {
    if (!o || !block || frames <= 0 || length <= 0) return;
    if (!(o->ple_Flags & kObjFadeOutCosine)) {
        ParabolicFade(o, block, offset, frames, length, isFloat, false);
        return;
    }
    const double V = Volume(o), a = Shape(o->ple_FadeOutShape), h = 2.0 * length, f0 = 2.0 * offset;
    auto gain = [&](double f) {
        // The mirror of the fade-in: f = 0 gives the full volume and f = h gives 0, for each
        // shape.
        return V * ((a * 0.005) * (1.0 + std::cos(kPi * f / h)) + (1.0 - a * 0.01) * (h - f) / h);
    };
    // In float both channels of a frame share one gain, while the 16-bit mix steps with every
    // value.
    if (isFloat) GainPerFrame(block, frames, 1, [&](int32_t i) { return gain(f0 + 2.0 * i); });
    else GainPerSample(block, frames, 0, false, [&](int32_t k) { return gain(f0 + k); });
}

void ApplyDrawnFade(PlayListEntry* o, int32_t curve, void* block, int32_t offset, int32_t frames, int32_t isFloat) {
    if (!o || !block || frames <= 0 || curve < 0 || curve > 1) return;
    ObjectCurve& c = o->ple_Envelopes[curve];
    const double V = Volume(o);
    // Held over the whole block, since the gain walks the curve's point list for each frame and an
    // edit must not change it meanwhile.
    ListAccessGuard guard(1);
    // Curve values from -32768 to 32767 become 0 up to almost 1, times the volume; a value of 0
    // therefore means half the volume.
    GainPerFrame(block, frames, isFloat,
                 [&](int32_t i) { return V * (CurveValueAt(c, double(offset) + i) + 32768.0) / 65536.0; });
}

void ApplyObjectVolume(PlayListEntry* o, void* block, int32_t frames, int32_t isFloat) {
    // At unity the block stays bit for bit as it is.
    if (!o || !block || frames <= 0 || Volume(o) == 65535) return;
    const double V = Volume(o);
    GainPerFrame(block, frames, isFloat, [&](int32_t) { return V; });
}

void ApplyObjectFades(PlayListEntry* o, void* buffer, int32_t position, int32_t frames, int32_t /*channels*/) {
    if (!o || !buffer || frames <= 0) return;
    const int32_t fmt = MixFormat();
    const int32_t isFloat = fmt == kMixFloat;
    const int64_t start = o->ple_StartZeit, end = o->ple_EndZeit;
    // A fade longer than the object is cut to the object's length, so its region never leaves the
    // object.
    const int64_t fi = std::clamp<int64_t>(o->ple_FadeIn, 0, end - start);
    const int64_t fo = std::clamp<int64_t>(o->ple_FadeOut, 0, end - start);
    const int64_t a = position, b = int64_t(position) + frames;
    // Fades longer than the object together: the fade-out begins where the fade-in ends.
    const int64_t outFrom = std::max(end - fo, start + fi);
    // The region is cut to the block, but the offset still counts from the region's own start, so
    // a fade goes on correctly from block to block. For an object from 0 to 1000 with fades of 700
    // and 600, the fade-out would start at 400; the clip moves its first frame to 700, and it
    // enters its curve at offset 300.
    auto region = [&](int64_t from, int64_t to, auto apply, int64_t clip = INT64_MIN) {
        const int64_t x = std::max({a, from, clip}), y = std::min(b, to);
        if (y > x) apply(FrameAt(buffer, int32_t(x - a), fmt), int32_t(y - x), x - from);
    };
    region(start, start + fi, [&](void* p, int32_t n, int64_t off) {
        if (o->ple_EditState & kObjNoFadeIn) ApplyObjectVolume(o, p, n, isFloat);
        else if (DrawnCurve(o, kFadeInEnvelope)) ApplyDrawnFade(o, kFadeInEnvelope, p, int32_t(off), n, isFloat);
        else ApplyFadeIn(o, p, int32_t(off), n, int32_t(fi), isFloat);
    });
    // Empty where the fades meet or overlap. The volume is part of every fade's gain, so it is
    // applied separately only here and where a fade is switched off.
    region(start + fi, end - fo, [&](void* p, int32_t n, int64_t) { ApplyObjectVolume(o, p, n, isFloat); });
    region(end - fo, end, [&](void* p, int32_t n, int64_t off) {
        if (o->ple_EditState & kObjNoFadeOut) ApplyObjectVolume(o, p, n, isFloat);
        else if (DrawnCurve(o, kFadeOutEnvelope)) ApplyDrawnFade(o, kFadeOutEnvelope, p, int32_t(off), n, isFloat);
        else ApplyFadeOut(o, p, int32_t(off), n, int32_t(fo), isFloat);
    }, outFrom);
    // Frames after the object's end are cleared, since later stages of the order would otherwise
    // process them as sound.
    region(end, INT64_MAX, [&](void* p, int32_t n, int64_t) { ClearFrames(p, 0, n, fmt); });
}

// ---------------------------------------------------------------- stages

void RunObjectStages16(PlayListEntry* o, int16_t* buffer, int32_t frames, int32_t channels, const uint8_t* order,
                       int32_t position) {
    RunStages(o, buffer, frames, channels, order, position);
}

void RunObjectStagesFloat(PlayListEntry* o, float* buffer, int32_t frames, int32_t channels, const uint8_t* order,
                          int32_t position) {
    RunStages(o, buffer, frames, channels, order, position);
}

namespace {

void RunStagesOf(PlayListEntry* o, void* block, int32_t frames, const uint8_t* order, int32_t position, int32_t fmt) {
    if (!order) return;
    if (fmt == kMix16) RunObjectStages16(o, static_cast<int16_t*>(block), frames, 2, order, position);
    else RunObjectStagesFloat(o, static_cast<float*>(block), frames, 2, order, position);
}

// The steps after the block of every kind: silent bit, channel switches, the stages after
// the chain, inverts.
void FinishBlock(RenderCursor* cursor, PlayListEntry* o, void* block, int32_t frames, int32_t position, int32_t fmt) {
    uint32_t& state = o->ple_EditState;
    // The silent bit comes from the block before. A block with sound clears it and goes through
    // all the steps below; a block that is silent too needs none of them.
    if (state & kObjSilent) {
        if (!IsSilent(block, frames, fmt)) state &= ~kObjSilent;
        else if (fmt == kMixFloat) ClearFrames(block, 0, frames, fmt);
    }
    if ((o->ple_Flags & kObjSkipAfterChain) || (state & kObjSilent)) return;
    const uint32_t f = o->ple_Flags;
    if (((f & kObjLeftOff) && (f & kObjRightOff)) || (state & kObjSilenced)) {
        ClearFrames(block, 0, frames, fmt);
    } else {
        bool leftOff = (f & kObjLeftOff) != 0, rightOff = (f & kObjRightOff) != 0;
        ProjektInfo* pi = cursor ? cursor->rc_Project : nullptr;
        if (pi && (pi->pi_State & kListeningProject)) {
            const ProjectPlayState* ps = FindProjectPlayState(pi);
            const uint32_t side = ps ? ps->pps_SideBits : 0;
            // Listening to the right side only switches the left one off, and the other way round;
            // this adds to the object's own switches.
            leftOff = leftOff || (side & kSideRightOnly);
            rightOff = rightOff || (side & kSideLeftOnly);
        }
        if (leftOff) ZeroSide(block, 0, frames, fmt);
        if (rightOff) ZeroSide(block, 1, frames, fmt);
    }
    // These stages run even after both channels were cleared, so an effect behind the chain can
    // still let its sound die away.
    RunStagesOf(o, block, frames, AfterChain(Order(o)), position, fmt);
    if (f & kObjInvertLeft) InvertSide(block, 0, frames, fmt);
    if (f & kObjInvertRight) InvertSide(block, 1, frames, fmt);
    // Tested after the last stage, so the bit is set only when the stages behind the chain have
    // fallen silent as well.
    if (IsSilent(block, frames, fmt)) state |= kObjSilent;
}

} // namespace

int32_t RenderObjectBlock(PlayUnit* unit, RenderCursor* cursor, PlayListEntry* o, SampleInfo* track, void* objectBuffer,
                          int32_t frames, int32_t position, int32_t frameOffset, int32_t /*spanStart*/,
                          int32_t readSource) {
    if (!o || !o->ple_SI || !objectBuffer) return 0;
    if (frames <= 0) return 1;
    const int32_t fmt = MixFormat();
    void* block = FrameAt(objectBuffer, frameOffset, fmt);
    ProjektInfo* project = cursor ? cursor->rc_Project : nullptr;
    // With a chain the stages before code 200 are not run here: PullObjectChainInput runs them on
    // each piece of source the chain asks for.
    if (ObjectChain(o)) {
        if (!RenderChainBlock(unit, cursor, o, track, block, frames, position, fmt)) return 0;
    } else {
        const int64_t q = int64_t(position) + o->ple_SourceStart - o->ple_StartZeit;
        const double rate = readSource ? ObjectVarispeedRate(o) : 0.0;
        const uint8_t* order = Order(o);
        // A gain stage at the head of the float mix's order goes into the conversion.
        int32_t level = 65535;
        // Saves a pass over the block. The order then starts behind the gain so that RunStages
        // does not apply it again; a level of 32768 makes the conversion factor about 0.5.
        if (readSource && fmt == kMixFloat && order[0] == kCodeGain && o->ple_Level2 != 0xFFFF) {
            level = std::clamp(o->ple_Level2, 0, 65535);
            ++order;
        }
        ObjectStretcher* st = readSource ? ObjectPlayStretcher(o) : nullptr;
        // Without a source the stages get silence, which lets them play out what they still hold
        // after the object's end. Otherwise the stretcher comes first, then the resampler if it
        // has an input buffer, and last the plain read at q.
        if (!readSource) ClearFrames(block, 0, frames, fmt);
        else if (st) {
            if (!ReadStretched(project, o, track, block, frames, fmt, position, level, st)) return 0;
        } else if (rate > 0.0 && o->ple_Resampler.rs_Buffer) {
            if (!ReadVarispeed(project, o, track, block, frames, fmt, position, level, rate)) return 0;
        } else if (!ReadRegion(project, o, track, block, q, frames, fmt, position, level)) return 0;
        RunStagesOf(o, block, frames, order, position, fmt);
    }
    FinishBlock(cursor, o, block, frames, position, fmt);
    return 1;
}

int32_t PullStretchedSource(EffectSourceReader* r) {
    if (!r || !r->Source || !r->Destination) return 0;
    // A missing source gives 0 and a sample type other than the two stereo ones gives -1; the
    // caller hands both on unchanged.
    if (r->InputType != kSample16Stereo && r->InputType != kSampleFloatStereo) return -1;
    auto* p = static_cast<ObjectPull*>(r->Source->Data);
    if (!p || !p->op_Object || !p->op_Object->ple_SI) return 0;
    const int32_t fmt = r->InputType == kSample16Stereo ? kMix16 : kMixFloat;
    const int32_t frames = r->Bytes / FrameBytesOf(fmt);
    PlayListEntry* o = p->op_Object;
    // Goes back from source time to project time, with source frame 1200, source start 200 and
    // object start 4000 giving 5000.
    const int32_t position = r->StartPosition - o->ple_SourceStart + o->ple_StartZeit;
    return ReadRegion(p->op_Cursor ? p->op_Cursor->rc_Project : nullptr, o, p->op_Track, r->Destination,
                      r->StartPosition, frames, fmt, position);
}

int32_t PullObjectChainInput(EffectSourceReader* r) {
    if (!r || !r->Source) return 0;
    if (r->InputType != kSample16Stereo && r->InputType != kSampleFloatStereo) return -1;
    auto* p = static_cast<ObjectPull*>(r->Source->Data);
    if (!p || !p->op_Object) return 0;
    const int32_t fmt = r->InputType == kSample16Stereo ? kMix16 : kMixFloat;
    const int32_t frames = r->Bytes / FrameBytesOf(fmt);
    const int32_t got = PullStretchedSource(r);
    if (got <= 0) return got;
    PlayListEntry* o = p->op_Object;
    // Uses the start position of this piece, so it must come before the position moves on. The
    // full order is passed, as the read above applied no level.
    RunStagesOf(o, r->Destination, frames, Order(o), r->StartPosition - o->ple_SourceStart + o->ple_StartZeit, fmt);
    // Moves the reader on by the frames delivered, so the next pull continues there.
    r->StartPosition += frames;
    return 1;
}

// ---------------------------------------------------------------- spans

int32_t RenderObjectSpan(PlayUnit* unit, RenderCursor* cursor, PlayListEntry* o, SampleInfo* track, void* objectBuffer,
                         void* trackBuffer, int32_t frames, int32_t frameOffset, int32_t spanStart, int32_t copyMode) {
    ProjektInfo* project = cursor ? cursor->rc_Project : nullptr;
    if (!project || !o || !o->ple_SI || !track) return 0;
    // MIDI and recorded objects have nothing to mix here. They return 1, because a 0 would end the
    // whole track's rendering.
    if (o->ple_SI->si_Format & kSdkMidi) return 1;
    if (o->ple_EditState & kObjRecorded) return 1;
    if (frames <= 0) return 1;
    const int32_t fmt = MixFormat();
    const int32_t isFloat = fmt == kMixFloat;
    const bool fadesHere = FadesAtMixing(Order(o));
    const bool forwards = cursor->rc_Speed >= 0.0;
    const int64_t T = EffectTail(cursor, o);
    const int64_t s = spanStart, e = int64_t(spanStart) + frames;
    const int64_t start = o->ple_StartZeit, end = o->ple_EndZeit;
    // The tail may run past the start of the following object, so the limit already includes it.
    const int64_t limit = ObjectLimit(o) + T;
    if (e <= start || s > limit) return 1;

    // The first frame the object fills. For a span from 1000 to 1512 and an object starting at
    // 1200, 312 frames are rendered 200 frames into the buffer.
    const int64_t U = std::max(start, s);
    bool rendered = false;
    if (std::min(end, e) - U > 0) {
        if (!RenderObjectBlock(unit, cursor, o, track, objectBuffer, int32_t(std::min(end, e) - U), int32_t(U),
                               frameOffset + int32_t(U - s), spanStart, 1))
            return 0;
        rendered = true;
    }
    const bool stereoTrack = track->si_Channels != 1;
    const int64_t fi = std::clamp<int64_t>(o->ple_FadeIn, 0, end - start);
    const int64_t fo = std::clamp<int64_t>(o->ple_FadeOut, 0, end - start);
    // Without the track's switch the fade-out region plays at plain volume.
    const bool fadeOutOn = fo != 0 && (track->si_Rt.tr_Flags & kTrackFadeOutSwitch);
    // One region of the object, clipped at the span and the limit, shaped and mixed.
    // Fades longer than the object together: the fade-out begins where the fade-in ends, so
    // that no frame is mixed twice.
    const int64_t outFrom = std::max(end - fo, start + fi);
    // Each region is shaped in the object buffer and then mixed, so a frame must belong to one
    // region only. Where the order holds its own fades the shape is skipped, but the regions still
    // do the mixing.
    auto region = [&](int64_t from, int64_t to, auto shape, int64_t clip = INT64_MIN) {
        const int64_t x = std::max({from, s, clip}), y = std::min({to, e, limit});
        if (y <= x) return;
        const int32_t at = frameOffset + int32_t(x - s);
        if (fadesHere) shape(FrameAt(objectBuffer, at, fmt), int32_t(y - x), int32_t(x - from));
        MixRegion(objectBuffer, trackBuffer, at, int32_t(y - x), fmt, stereoTrack, copyMode);
    };
    region(start, start + fi, [&](void* p, int32_t n, int32_t off) {
        if (o->ple_EditState & kObjNoFadeIn) ApplyObjectVolume(o, p, n, isFloat);
        else if (DrawnCurve(o, kFadeInEnvelope)) ApplyDrawnFade(o, kFadeInEnvelope, p, off, n, isFloat);
        else ApplyFadeIn(o, p, off, n, int32_t(fi), isFloat);
    });
    region(start + fi, end - fo, [&](void* p, int32_t n, int32_t) { ApplyObjectVolume(o, p, n, isFloat); });
    region(end - fo, end, [&](void* p, int32_t n, int32_t off) {
        if (!fadeOutOn || (o->ple_EditState & kObjNoFadeOut)) ApplyObjectVolume(o, p, n, isFloat);
        else if (DrawnCurve(o, kFadeOutEnvelope)) ApplyDrawnFade(o, kFadeOutEnvelope, p, off, n, isFloat);
        else ApplyFadeOut(o, p, off, n, int32_t(fo), isFloat);
    }, outFrom);
    // A tail follows only where no fade-out is applied at mixing time; after one the object has
    // already come down to zero.
    if (T > 0 && (!fadesHere || fo == 0 || !fadeOutOn)) {
        const int64_t x = std::max(end, s), y = std::min({end + T, limit, e});
        if (y > x) {
            const int32_t at = frameOffset + int32_t(x - s);
            // The last argument is 0: the source is over, and only the stages or the chain still
            // give sound.
            if (!RenderObjectBlock(unit, cursor, o, track, objectBuffer, int32_t(y - x), int32_t(x), at, spanStart, 0))
                return 0;
            if (fadesHere) ApplyObjectVolume(o, FrameAt(objectBuffer, at, fmt), int32_t(y - x), isFloat);
            MixRegion(objectBuffer, trackBuffer, at, int32_t(y - x), fmt, stereoTrack, copyMode);
        }
    }
    // The object is finished at its limit, so its chain stops and the pull slot becomes free for
    // another object.
    if (e >= limit) StopObjectChain(o);
    if (rendered) {
        // The object's own sends take its block as it was mixed.
        TrackStageRecord block{project, track, objectBuffer, 2, frameOffset + int32_t(U - s),
                               int32_t(std::min(end, e) - U), int32_t(U), forwards ? 0 : 1, nullptr, 0};
        // Skipped for a span that holds nothing but the tail, because rendered is set by the
        // object's own frames alone.
        AddTrackSends(project, track, si_TrackIndex(track), &block, 0, o);
    }
    return 1;
}

namespace {

// Renders one object with its whole source uncovered and nothing else in the span.
void RenderPreview(PlayUnit* unit, RenderCursor* cursor, PlayListEntry* o, SampleInfo* track, void* objectBuffer,
                   void* trackBuffer, int32_t frames, int32_t spanStart, int32_t frameOffset, int32_t copyMode,
                   bool render) {
    ProjektInfo* project = cursor->rc_Project;
    const int32_t fmt = MixFormat();
    const PlayListEntry saved = *o;
    // Moves the start back to where source frame 0 would lie: an object at 10000 with source start
    // 3000 begins at 7000. Where that falls before the project, as with 1000 and 3000, the first
    // 2000 source frames are cut and it begins at 0.
    int64_t start = int64_t(o->ple_StartZeit) - o->ple_SourceStart;
    int64_t sourceStart = 0, sourceEnd = GetObjectSourceLength(o);
    int64_t end = start + sourceEnd;
    if (start < 0) {
        sourceStart = -start;
        start = 0;
    }
    if (end > project->pi_Length) {
        sourceEnd -= end - project->pi_Length;
        end = project->pi_Length;
    }
    o->ple_StartZeit = int32_t(start);
    o->ple_EndZeit = int32_t(end);
    o->ple_SourceStart = int32_t(sourceStart);
    o->ple_SourceEnd = int32_t(sourceEnd);
    // The uncovered source plays without fades, which would otherwise lie at the wrong places.
    o->ple_FadeIn = o->ple_FadeOut = o->ple_AltFadeIn = o->ple_AltFadeOut = 0;
    // Both buffers are cleared, so what earlier objects mixed into the track for this span is
    // dropped.
    ClearFrames(objectBuffer, frameOffset, frames, fmt);
    ClearFrames(trackBuffer, frameOffset, frames, fmt);
    if (render) RenderObjectSpan(unit, cursor, o, track, objectBuffer, trackBuffer, frames, frameOffset, spanStart, copyMode);
    // Only the changed fields are put back. Assigning the whole saved copy would also undo what
    // rendering wrote, such as the resampler's position and the silent bit.
    o->ple_StartZeit = saved.ple_StartZeit;
    o->ple_EndZeit = saved.ple_EndZeit;
    o->ple_SourceStart = saved.ple_SourceStart;
    o->ple_SourceEnd = saved.ple_SourceEnd;
    o->ple_FadeIn = saved.ple_FadeIn;
    o->ple_FadeOut = saved.ple_FadeOut;
    o->ple_AltFadeIn = saved.ple_AltFadeIn;
    o->ple_AltFadeOut = saved.ple_AltFadeOut;
}

} // namespace

PlayListEntry* SpanCoveringObject(RenderCursor* cursor, SampleInfo* track, int32_t spanStart, int32_t frames) {
    ProjektInfo* project = cursor ? cursor->rc_Project : nullptr;
    if (!project || !track || frames <= 0) return nullptr;
    const ProjectPlayState* ps = FindProjectPlayState(project);
    // In the preview modes objects play with a changed range, so their stored one says nothing
    // about coverage.
    if (ps && (uint32_t(ps->pps_PlayMode) & (kPreviewFirst | kPreviewOther))) return nullptr;
    const int64_t s = spanStart, e = int64_t(spanStart) + frames;
    PlayListEntry* cover = nullptr;
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = FromNode<PlayListEntry>(n);
        if (!o->ple_SI || (o->ple_EditState & (kObjMuted | kObjRecorded)) || (o->ple_SI->si_Format & kSdkMidi))
            continue;
        const int64_t limit = ObjectLimit(o);
        // Objects outside the span do not matter, but one whose tail still reaches in does. For a
        // span from 1000 to 1512 an object from 0 to 1600 covers it, and a second object sounding
        // there makes the result null.
        if (e <= o->ple_StartZeit || s >= limit + EffectTail(cursor, o)) continue;
        // A chain may leave a block as it found it, which must then be a cleared one.
        if (cover || o->ple_StartZeit > s || limit < e || (o->ple_Flags & kObjNoCoverage) || ObjectChain(o))
            return nullptr;
        cover = o;
    }
    return cover;
}

int32_t RenderTrackObjects(PlayUnit* unit, RenderCursor* cursor, SampleInfo* track, void* objectBuffer,
                           void* trackBuffer, int32_t frames, int32_t spanStart, int32_t frameOffset,
                           int32_t copyMode) {
    if (!cursor || !cursor->rc_Project || !track || !objectBuffer || !trackBuffer) return 0;
    if (frames <= 0) return 1;
    const ProjectPlayState* ps = FindProjectPlayState(cursor->rc_Project);
    const uint32_t mode = ps ? uint32_t(ps->pps_PlayMode) : 0;
    const bool first = (mode & kPreviewFirst) != 0, other = (mode & kPreviewOther) != 0;
    ListAccessGuard guard(1);
    // The covering object of a stereo track renders straight into the track buffer, which
    // then needs no copy; where the list changed since the caller looked, clear and add.
    PlayListEntry* cover = nullptr;
    if (copyMode & kCopyObjects) {
        cover = track->si_Channels != 1 ? SpanCoveringObject(cursor, track, spanStart, frames) : nullptr;
        // Without a covering object several may add up or leave gaps, so a stereo track is cleared
        // and the mode changed to adding. A one-channel track keeps the copy mode.
        if (!cover && track->si_Channels != 1) {
            ClearFrames(trackBuffer, frameOffset, frames, MixFormat());
            copyMode &= ~kCopyObjects;
        }
    }
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = FromNode<PlayListEntry>(n);
        if (!o->ple_SI || (o->ple_EditState & kObjMuted)) continue;
        const uint32_t st = o->ple_EditState;
        const bool preview = (first && (st & kObjNudgeFirst)) || (other && (st & kObjNudgeOther));
        // The first marked object that is not muted takes the whole span, and the walk ends, since
        // any further object would be added on top of the preview.
        if (preview) {
            RenderPreview(unit, cursor, o, track, objectBuffer, trackBuffer, frames, spanStart, frameOffset, copyMode,
                          true);
            return 1;
        }
        // While a preview mode is on, objects without the matching mark stay silent.
        if ((first && !(st & kObjNudgeFirst)) || (other && !(st & kObjNudgeOther))) continue;
        // For the covering object both buffers are the same, so MixRegion finds equal addresses
        // and copies nothing.
        if (!RenderObjectSpan(unit, cursor, o, track, o == cover ? trackBuffer : objectBuffer, trackBuffer, frames,
                              frameOffset, spanStart, copyMode))
            return 0;
    }
    return 1;
}
