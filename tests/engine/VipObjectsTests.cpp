// Objects in the track mix against a reference mix computed here in double precision from
// the fade, volume, loop and channel formulas: 16-bit exact, float within 1e-6. Each case is
// rendered in spans of 37 frames so that every fade and loop edge falls inside a span.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Lists.h"
#include "effects/EffectFixtures.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/TrackPan.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipObjects.h"
#include "project/Envelopes.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

// Allocations count only while both gates are open: the global g_Counting switch and the thread's
// own t_Counted. Allocations made by other threads during a measurement therefore stay out of the
// total.
std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Allocations{0};
thread_local bool t_Counted = false;
void CountAllocation() {
    if (g_Counting.load(std::memory_order_relaxed) && t_Counted) g_Allocations.fetch_add(1);
}
// The comma expression installs the hook during static initialization, before any test runs. The
// bool exists only to give that call a place to happen.
const bool g_Hooked = (kortest::SetAllocationHook(CountAllocation), true);

// This sits slightly below pi. It feeds the cosine fades of FadeGain, whose 16-bit results are
// truncated and compared exactly, so a change of digits can move an expected value by one.
constexpr double kPiFade = 3.1415925;
// Rendering 60 to 460 in these spans gives ten full ones and a last one of 30 frames. An object
// starting at 100 begins three frames into the second span, 97 to 133.
constexpr int32_t kSpan = 37;

// 16-bit source values, small enough that no sum saturates.
int16_t SourceValue(int64_t frame, int32_t channel) {
    // For frames from 0 up, channel 0 stays within -10000 to 9999 and channel 1 within -4982 to
    // 5017. Frame 0 gives -10000 on the left and, from -5901, 2950 + 17 = 2967 on the right, so
    // swapped or merged channels show up in a comparison.
    const int64_t v = (frame * 7919 + channel * 4099) % 20000 - 10000;
    return int16_t(channel ? -v / 2 + 17 : v);
}

// The mix format a test runs in; the name becomes the suffix of the test name.
struct Fmt {
    bool is16;
    const char* name;
};

// One track in one project, with everything needed to render it. The constructor changes global
// playback settings and the destructor resets them, so two of these must not overlap in time.
// Tests fill the track through Source and Object, change the returned entries in place and then
// call Render.
class ObjectMix {
public:
    explicit ObjectMix(bool is16) : is16_(is16) {
        ResetPlaybackSettings();
        // The format bit goes in after the reset, and before Render asks MixFrameBytes for the
        // frame size.
        if (is16) PlaySettings.Flags |= kFlagsSixteenBitEngine;
        kortest::ResetServices();
        vip_ = Project(100000);
        // The track is cleared as raw bytes, so its lists have to be initialized afterwards;
        // clearing it later would wipe the list heads.
        std::memset(static_cast<void*>(&track_), 0, sizeof track_);
        track_.si_Channels = 2;
        track_.si_Rt.tr_Flags = 0x1000;  // fade-out switch
        ListInitUnlocked(&track_.si_PlayList, &track_.si_Objects);
        for (RubberBand& b : track_.si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
        PrepareObjectReadScratch(4096);
    }
    ~ObjectMix() {
        while (ListNode* n = ListTakeFirstUnlocked(&track_.si_PlayList, &track_.si_Objects)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            // The sample came from fixture_, so the entry gives up its pointer before it is freed.
            // Effect chains get no such treatment here: a test that sets ple_Effects has to clear
            // it before this destructor runs.
            o->ple_SI = nullptr;
            FreePlayListEntry(o);
        }
        FreeObjectReadScratch();
        // The play state is looked up by project pointer, so it is dropped here while the projects
        // still exist; projects_ itself is destroyed after this body.
        for (auto& p : projects_) ForgetProjectPlayState(p.get());
        ResetPlaybackSettings();
    }

    ProjektInfo* Project(int32_t length) {
        // Holding the projects through unique_ptr keeps the returned pointers valid when the
        // vector grows.
        projects_.push_back(std::make_unique<ProjektInfo>());
        ProjektInfo* pi = projects_.back().get();
        std::memset(static_cast<void*>(pi), 0, sizeof *pi);
        // pi_Mode is the counter of the track list here, just as pi_Markers is the counter of the
        // marker list. Both lists are set up after the memset, which would otherwise erase them.
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListInitUnlocked(&pi->pi_MarkerList, &pi->pi_Markers);
        pi->pi_Kind = kProjektVip;
        pi->pi_Rate = 44100;
        pi->pi_Length = length;
        return pi;
    }

    // A source of `frames` frames: 16-bit RAM, file-backed or float RAM.
    SampleInfo* Source(int32_t frames, int32_t channels, bool file = false, bool isFloat = false) {
        const int64_t values = int64_t(frames) * channels;
        std::vector<uint8_t> bytes(size_t(values) * (isFloat ? 4 : 2));
        for (int64_t i = 0; i < values; ++i) {
            // Values are interleaved, so i / channels is the frame and i % channels the channel.
            // With two channels, value 11 is frame 5 on the right.
            const int16_t v = SourceValue(i / channels, int32_t(i % channels));
            if (isFloat) {
                // Dividing a 16-bit value by 32768 is exact in a float, so a float source carries
                // the same signal as a 16-bit one and the same reference serves both.
                const float f = float(v) / 32768.0f;
                std::memcpy(&bytes[size_t(i) * 4], &f, 4);
            } else {
                std::memcpy(&bytes[size_t(i) * 2], &v, 2);
            }
        }
        SampleInfo* si = file ? fixture_.MakeFileSample(isFloat ? 32 : 16, channels, values, 0, &bytes)
                              : fixture_.MakeRamSample(isFloat ? 32 : 16, channels, values);
        if (!file) {
            // A RAM sample may be split over several blocks. The running offset carries on from
            // block to block, which relies on the blocks together holding no more than the bytes
            // prepared above.
            size_t at = 0;
            for (ListNode* n = ListFirst(&si->si_BlockList); n; n = ListNext(n)) {
                auto* be = FromNode<BlockEntry>(n);
                std::memcpy(be->be_Memory, bytes.data() + at, size_t(be->be_Bytes));
                at += size_t(be->be_Bytes);
            }
        }
        // Object gives its entry the project of the latest Source call. With several sources,
        // either create the objects in between or give the sources the same length.
        sourceProject_ = Project(frames);
        return si;
    }

    PlayListEntry* Object(SampleInfo* source, int32_t start, int32_t end, int32_t sourceStart) {
        PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
        o->ple_SI = source;
        o->ple_PI = sourceProject_;
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        o->ple_SourceStart = sourceStart;
        // The source range is as long as the object, so an object without a loop plays its source
        // one to one. A test that wants silence before the object's end has to shorten
        // ple_SourceEnd itself.
        o->ple_SourceEnd = sourceStart + (end - start);
        // The entry goes to the end of the list, so the order of calls is the order of the
        // playlist. The tests add their objects by ascending start.
        ListPushBack(&track_.si_PlayList, AsNode(o), &track_.si_Objects);
        return o;
    }

    // The track buffer over [from, to) rendered in spans, in 16-bit units; a stale track
    // buffer starts out full of old values instead of silence.
    std::vector<double> Render(int32_t from, int32_t to, int32_t span = kSpan, int32_t copyMode = 0,
                               bool staleTrack = false) {
        const int32_t frames = to - from;
        // The frame size follows the engine format set in the constructor: two values per frame,
        // of 2 bytes in the 16-bit mix and 4 in the float mix, as the reading loop below assumes.
        const int32_t bytes = MixFrameBytes();
        std::vector<uint8_t> object(size_t(frames) * bytes), trackBuffer(size_t(frames) * bytes, staleTrack ? 0x3C : 0);
        RenderCursor cursor{};
        cursor.rc_Project = vip_;
        cursor.rc_Speed = 1.0;
        for (int32_t s = from; s < to; s += span) {
            // The last span is cut to what is left, so nothing is rendered at or beyond `to`.
            const int32_t n = std::min(span, to - s);
            // The timeline position is given both in the cursor and as an argument, and the two
            // must agree. The buffers are passed from their start, with s - from telling where
            // this span lies in them.
            cursor.rc_Position = s;
            EXPECT_EQ(1, RenderTrackObjects(&unit_, &cursor, &track_, object.data(), trackBuffer.data(), n, s,
                                            s - from, copyMode));
        }
        std::vector<double> out(size_t(frames) * 2);
        for (size_t i = 0; i < out.size(); ++i) {
            if (is16_) {
                int16_t v;
                std::memcpy(&v, &trackBuffer[i * 2], 2);
                out[i] = v;
            } else {
                float v;
                std::memcpy(&v, &trackBuffer[i * 4], 4);
                // Both formats come back in 16-bit units, so one reference can be compared with
                // either. A tolerance of 1e-6 in float terms becomes 1e-6 * 32768 here.
                out[i] = double(v) * 32768.0;
            }
        }
        return out;
    }

    bool is16_;
    kortest::SampleFixture fixture_;
    std::vector<std::unique_ptr<ProjektInfo>> projects_;
    ProjektInfo* vip_ = nullptr;
    ProjektInfo* sourceProject_ = nullptr;
    SampleInfo track_;
    PlayUnit unit_{};
};

// ---- the reference, from the formulas of the fades, volume, loops and switches

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Gain (in V units) of a computed fade at sample offset f of h samples.
double FadeGain(const PlayListEntry& o, bool in, double f, double h) {
    // f and h count samples, not frames: a fade of 64 frames has h = 128. The result runs from 0
    // to V for a fade-in and from V to 0 for a fade-out.
    const double V = o.ple_Volume;
    // Shapes beyond 100 either way act as the limit, so 300 and -300 behave as 100 and -100.
    const double a = Clamp(in ? o.ple_FadeInShape : o.ple_FadeOutShape, -100, 100);
    if (o.ple_Flags & (in ? 0x2000000u : 0x4000000u)) {
        // The shape blends a raised cosine with a straight line: 100 is pure cosine, 0 is the
        // line, and negative values bend the other way. The weights cancel at the ends, so a
        // fade-in with shape -40 still ends at -0.4 + 1.4 = 1 times V.
        const double c = std::cos(kPiFade * f / h);
        return in ? V * ((a * 0.005) * (1 - c) + (1 - a * 0.01) * f / h)
                  : V * ((a * 0.005) * (1 + c) + (1 - a * 0.01) * (h - f) / h);
    }
    // A parabola from b to e: l is the mean slope, m the slope at the start, and q the curvature
    // that makes the curve reach e exactly at h.
    const double b = in ? 0 : V, e = in ? V : 0;
    const double l = (e - b) / h;
    // The sign is turned for a fade-out so that a positive shape lies above the straight line in
    // both directions. With shape 50, halfway through, a fade-in and a fade-out both stand at
    // 0.625 V instead of 0.5 V.
    const double ap = in ? a : -a;
    const double m = l * (ap + 100) * 0.01;
    const double q = 2 * (l - m) / h;
    return b + f * (m + f * q / 2);
}

double DrawnValue(const std::vector<std::pair<int32_t, int32_t>>& pts, double x) {
    // The points must be ascending in x and there must be at least one. Before the first and from
    // the last on the value is held; between them it is linear, so (0, -32768) and (20, 0) give
    // -16384 at 10.
    if (x <= pts.front().first) return pts.front().second;
    for (size_t i = 1; i < pts.size(); ++i)
        if (x < pts[i].first)
            return pts[i - 1].second + double(pts[i].second - pts[i - 1].second) * (x - pts[i - 1].first) /
                                           double(pts[i].first - pts[i - 1].first);
    return pts.back().second;
}

// The expected signal of one object. It points at the entry instead of copying it, so changes a
// test makes after creating the Ref still count; the entry has to outlive it. What the entry
// cannot tell, such as a cut by a follower, is set in the other fields.
struct Ref {
    const PlayListEntry* o;
    int32_t sourceChannels = 2;
    int64_t limit = INT64_MAX;
    bool fadeOutSwitch = true;
    std::vector<std::pair<int32_t, int32_t>> drawnIn{};

    // The object's contribution at pos, channel ch, in 16-bit units (16-bit: the integer).
    double At(int64_t pos, int32_t ch, bool is16) const {
        const PlayListEntry& e = *o;
        // The end is exclusive. A limit below the end cuts the object there but leaves its length
        // alone, so a fade-out keeps its place relative to the uncut end.
        if (pos < e.ple_StartZeit || pos >= std::min<int64_t>(e.ple_EndZeit, limit)) return 0;
        // The source frame at this position. With a start of 100 and a source start of 40,
        // position 200 reads source frame 140.
        int64_t q = pos - e.ple_StartZeit + e.ple_SourceStart;
        const int64_t ls = e.ple_LoopStart, le = e.ple_LoopEnd;
        if ((e.ple_Flags & 0x40) && le > ls) {
            // Up to the loop start the source plays straight, then it wraps. With a loop from 80
            // to 130, source frame 140 becomes 80 + 60 % 50 = 90. A looping object ignores
            // ple_SourceEnd.
            if (q >= ls) q = ls + (q - ls) % (le - ls);
        } else if (q >= e.ple_SourceEnd) {
            return 0;
        }
        // A one-channel source feeds its single channel to both sides.
        double x = SourceValue(q, sourceChannels == 1 ? 0 : ch);
        if (!is16) x /= 32768.0;
        const bool lo = e.ple_Flags & 0x200000, ro = e.ple_Flags & 0x80;
        if ((lo && ro) || (ch == 0 && lo) || (ch == 1 && ro)) return 0;
        // The inversion comes before any gain because the order shows in 16-bit: floor(-x * g) is
        // not the negative of floor(x * g).
        if (e.ple_Flags & (ch ? 0x100000u : 0x80000u)) x = -x;
        const int64_t rel = pos - e.ple_StartZeit, len = e.ple_EndZeit - e.ple_StartZeit;
        const int64_t fi = e.ple_FadeIn, fo = e.ple_FadeOut;
        const double V = e.ple_Volume;
        double out;
        auto scale = [&](double v) { return is16 ? v : v * 32768.0; };
        // The fade-in wins where the two fades overlap. With fades of 200 and 250 in an object of
        // 303 frames the fade-out would begin at frame 53, but it takes over only at frame 200,
        // already 147 frames into its curve.
        if (rel < fi && !(e.ple_EditState & 0x10000)) {
            const double h = 2.0 * fi;
            if (!drawnIn.empty()) {
                // Drawn values from -32768 to 32767 map to a gain from 0 to just under 1, which
                // the volume then scales. A drawn 0 is half the volume.
                const double g = V * (DrawnValue(drawnIn, double(rel)) + 32768.0) / 65536.0 / 65535.0;
                return scale(is16 ? std::trunc(x * g) : x * g);
            }
            const bool cosine = e.ple_Flags & 0x2000000;
            // In 16-bit, and in a cosine fade-in of either format, the right sample lies one step
            // further along the curve than the left. In the float mix a straight or parabolic
            // fade-in gives both channels the same gain.
            const double f = (cosine || is16) ? 2.0 * rel + ch : 2.0 * rel;
            const double g = FadeGain(e, true, f, h) / 65535.0;
            if (!is16) return scale(x * g);
            // The three kinds of fade round differently in 16-bit, and the exact comparison
            // depends on it. A product of -1.5 becomes -1 when truncated and -2 under floor.
            if (cosine) return std::trunc(x * g);
            // The volume does not enter this formula, so a 16-bit case with a straight fade has to
            // leave ple_Volume at 65535. The same holds for the straight fade-out below.
            if (e.ple_FadeInShape == 0) return std::floor(x * f / h);  // the 16.16 ramp at V = 65535
            return std::nearbyint(x * g);
        }
        if (fo > 0 && rel >= len - fo && fadeOutSwitch && !(e.ple_EditState & 0x8000)) {
            const double h = 2.0 * fo, off = double(rel - (len - fo));
            const bool cosine = e.ple_Flags & 0x4000000;
            // Unlike in the fade-in, a cosine fade-out in the float mix takes the same gain for
            // both channels; just the 16-bit mix steps from left to right.
            const double f = is16 ? 2.0 * off + ch : 2.0 * off;
            const double g = FadeGain(e, false, f, h) / 65535.0;
            if (!is16) return scale(x * g);
            if (cosine) return std::trunc(x * g);
            if (e.ple_FadeOutShape == 0) return std::floor(x * (h - f) / h);
            return std::nearbyint(x * g);
        }
        // Full volume passes the value through untouched. Otherwise 16-bit truncates toward zero:
        // -10000 at volume 30000 is -4577.7 and becomes -4577.
        out = V == 65535 ? x : (is16 ? std::trunc(x * (V / 65535.0)) : x * (V / 65535.0));
        return scale(out);
    }
};

// One row of the reference test. The setup runs once the object and its Ref exist, and whatever it
// changes that the entry does not show must be entered in the Ref too.
struct ObjectCase {
    std::string name;
    std::function<void(ObjectMix&, PlayListEntry*, Ref&)> setup;
    int32_t sourceChannels = 2;
    bool file = false;
};

std::vector<ObjectCase> Cases() {
    auto fades = [](int32_t in, int32_t out, int16_t inShape, int16_t outShape, uint32_t flags, int32_t volume) {
        // The closure is called long after fades has returned, so it has to capture the numbers by
        // value.
        return [=](ObjectMix&, PlayListEntry* o, Ref&) {
            o->ple_FadeIn = in, o->ple_FadeOut = out;
            o->ple_FadeInShape = inShape, o->ple_FadeOutShape = outShape;
            o->ple_Flags |= flags;
            o->ple_Volume = volume;
        };
    };
    // These cases start from an object over 100 to 403, which is 303 frames, reading its source
    // from frame 40. The stated fades and loops are to be read against those numbers.
    return {
        {"Plain", [](ObjectMix&, PlayListEntry*, Ref&) {}},
        {"Volume", fades(0, 0, 0, 0, 0, 30000)},
        {"FadeInStraight", fades(64, 0, 0, 0, 0, 65535)},
        {"FadeInParabolicUp", fades(64, 0, 50, 0, 0, 65535)},
        {"FadeInParabolicDown", fades(90, 0, -100, 0, 0, 65535)},
        {"FadeInCosineBlendZero", fades(70, 0, 0, 0, 0x2000000, 65535)},
        {"FadeInCosinePure", fades(70, 0, 100, 0, 0x2000000, 65535)},
        {"FadeInCosineBlend", fades(70, 0, -40, 0, 0x2000000, 50000)},
        {"FadeOutStraight", fades(0, 64, 0, 0, 0, 65535)},
        {"FadeOutParabolic", fades(0, 80, 0, 70, 0, 65535)},
        {"FadeOutCosinePure", fades(0, 75, 0, 100, 0x4000000, 65535)},
        {"FadeOutCosineBlend", fades(0, 75, 0, 30, 0x4000000, 42000)},
        {"BothFadesWithVolume", fades(50, 70, 30, -20, 0, 40000)},
        {"ShapeBeyondRange", fades(50, 50, 300, -300, 0, 65535)},
        {"FadesLongerThanTheObject", fades(200, 250, 30, -50, 0x4000000, 65535)},
        {"FadeOutAsLongAsTheObject", fades(0, 303, 0, 45, 0, 65535)},
        {"NoFadeInSwitch", [](ObjectMix&, PlayListEntry* o, Ref&) {
             o->ple_FadeIn = 60, o->ple_FadeInShape = 40, o->ple_Volume = 33333;
             // The fade length stays set while this bit switches the fade off, so the volume alone
             // is expected from the first frame on.
             o->ple_EditState |= 0x10000;
         }},
        {"TrackFadeOutSwitchOff", [](ObjectMix& m, PlayListEntry* o, Ref& r) {
             o->ple_FadeOut = 60, o->ple_FadeOutShape = 40;
             // The switch belongs to the track, which the Ref cannot see, so it is turned off in
             // both places.
             m.track_.si_Rt.tr_Flags = 0;
             r.fadeOutSwitch = false;
         }},
        {"FadesInsideTheOrder", [](ObjectMix&, PlayListEntry* o, Ref&) {
             o->ple_FadeIn = 50, o->ple_FadeOut = 40, o->ple_FadeInShape = 25, o->ple_FadeOutShape = -60;
             o->ple_Volume = 45000;
             // All 20 bytes are copied, the unnamed ones being zero. The reference knows nothing
             // of stage order, so this case also expects the neighbouring stages to leave the
             // signal unchanged at their default settings.
             const uint8_t order[20] = {72, 71, 75, 200, 2};
             std::memcpy(o->ple_MixState, order, 20);
         }},
        {"DrawnFadeIn", [](ObjectMix&, PlayListEntry* o, Ref& r) {
             o->ple_FadeIn = 64, o->ple_Volume = 60000;
             // The same points go to the reference and into the object's envelope, so the two
             // curves cannot drift apart when the points are edited.
             r.drawnIn = {{0, -32768}, {20, 0}, {40, 0}, {64, 32767}};
             for (auto [x, v] : r.drawnIn) InsertCurvePointSorted(&o->ple_Envelopes[0], x, v, 0, 1.0);
             o->ple_Envelopes[0].oc_Flags = 2;
         }},
        {"LoopFromBeforeItsStart", [](ObjectMix&, PlayListEntry* o, Ref&) {
             // Positions 100 to 139 play source frames 40 to 79, and the 50-frame loop repeats
             // from position 140 on.
             o->ple_Flags |= 0x40, o->ple_LoopStart = 80, o->ple_LoopEnd = 130;
         }},
        {"LoopShorterThanASpan", [](ObjectMix&, PlayListEntry* o, Ref&) {
             // The loop is 11 frames long, so a 37-frame span lying inside it wraps at least three
             // times.
             o->ple_Flags |= 0x40, o->ple_LoopStart = 45, o->ple_LoopEnd = 56;
             o->ple_FadeOut = 40, o->ple_FadeOutShape = 10;
         }},
        {"PastTheSourceEnd", [](ObjectMix&, PlayListEntry* o, Ref&) { o->ple_SourceEnd = o->ple_SourceStart + 123; }},
        {"MonoSpread", [](ObjectMix&, PlayListEntry* o, Ref&) { o->ple_FadeIn = 30, o->ple_FadeInShape = 5; }, 1},
        {"LeftOff", [](ObjectMix&, PlayListEntry* o, Ref&) { o->ple_Flags |= 0x200000; }},
        {"RightOff", [](ObjectMix&, PlayListEntry* o, Ref&) { o->ple_Flags |= 0x80; }},
        {"BothOff", [](ObjectMix&, PlayListEntry* o, Ref&) { o->ple_Flags |= 0x200080; }},
        {"InvertLeftWithFade", [](ObjectMix&, PlayListEntry* o, Ref&) {
             o->ple_Flags |= 0x80000, o->ple_FadeIn = 40, o->ple_FadeInShape = 60;
         }},
        {"InvertRight", [](ObjectMix&, PlayListEntry* o, Ref&) { o->ple_Flags |= 0x100000; }},
        {"FileBacked", [](ObjectMix&, PlayListEntry* o, Ref&) { o->ple_FadeOut = 64; }, 2, true},
    };
}

// GoogleTest finds these overloads through the namespace of the types and uses them to show a
// parameter by its name.
void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Fmt& f, std::ostream* os) { *os << f.name; }

class ObjectMixTest : public ::testing::TestWithParam<std::tuple<ObjectCase, Fmt>> {};

TEST_P(ObjectMixTest, MatchesTheReferenceMix) {
    const auto& [c, fmt] = GetParam();
    ObjectMix m(fmt.is16);
    SampleInfo* source = m.Source(4000, c.sourceChannels, c.file);
    PlayListEntry* o = m.Object(source, 100, 403, 40);
    // The Ref is made before the setup runs, since the setup may change it as well as the entry.
    Ref ref{o};
    ref.sourceChannels = c.sourceChannels;
    c.setup(m, o, ref);
    // The range takes in 40 frames before the object and 57 after it, so sound outside its bounds
    // fails the test too.
    const std::vector<double> out = m.Render(60, 460);
    for (int32_t i = 0; i < 400; ++i)
        for (int32_t ch = 0; ch < 2; ++ch) {
            const double want = ref.At(60 + i, ch, fmt.is16);
            const double got = out[size_t(i) * 2 + ch];
            // 16-bit has to match to the integer. The float comparison is scaled back so that the
            // tolerance applies to values around full scale 1.
            if (fmt.is16) ASSERT_EQ(want, got) << "frame " << 60 + i << " channel " << ch;
            else ASSERT_NEAR(want / 32768.0, got / 32768.0, 1e-6) << "frame " << 60 + i << " channel " << ch;
        }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// a new case name must not contain spaces.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<ObjectCase, Fmt>>& info) {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectMixTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Fmt{true, "Mix16"}, Fmt{false, "MixFloat"})),
                         CaseName);

// Tests that build their own objects but have to hold in both mix formats.
class ObjectMixFormats : public ::testing::TestWithParam<Fmt> {};

// An object whose follower starts before its end is cut there, unless the follower does not limit it.
TEST_P(ObjectMixFormats, AFollowingObjectCutsItsPredecessor) {
    for (const bool notLimiting : {false, true}) {
        ObjectMix m(GetParam().is16);
        SampleInfo* source = m.Source(4000, 2);
        PlayListEntry* a = m.Object(source, 100, 300, 40);
        PlayListEntry* b = m.Object(source, 250, 350, 1000);
        if (notLimiting) b->ple_Flags |= 0x100;
        Ref ra{a}, rb{b};
        // The first object is expected to fall silent at 250 although its own end stays at 300.
        // With the flag on the follower, both sound from 250 to 299 and the reference adds them.
        if (!notLimiting) ra.limit = 250;
        const std::vector<double> out = m.Render(90, 360);
        for (int32_t i = 0; i < 270; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) {
                const double want = ra.At(90 + i, ch, m.is16_) + rb.At(90 + i, ch, m.is16_);
                ASSERT_NEAR(want, out[size_t(i) * 2 + ch], m.is16_ ? 0.0 : 1e-6 * 32768) << i << " " << notLimiting;
            }
    }
}

// With the coverage bit a span that one object covers is copied over whatever the track
// buffer held and any other span is cleared and added; the jump bit alone never copies.
TEST_P(ObjectMixFormats, CopyModesGiveTheAddedMix) {
    struct Row {
        const char* name;
        int32_t copyMode;
        bool stale;
    };
    // Stale contents are used only with the coverage bit. With the jump bit alone the objects are
    // added to whatever the buffer holds, so it has to begin silent for the sum to come out.
    for (const Row r : {Row{"coverage", kCopyObjects, true}, Row{"coverage at a jump", kCopyObjects | kCopyJump, true},
                        Row{"jump", kCopyJump, false}}) {
        ObjectMix m(GetParam().is16);
        SampleInfo* source = m.Source(4000, 2);
        PlayListEntry* a = m.Object(source, 100, 300, 40);
        PlayListEntry* b = m.Object(source, 250, 350, 1000);
        b->ple_Flags |= 0x100;  // not limiting: the two overlap
        a->ple_Volume = 50000;
        b->ple_FadeIn = 30, b->ple_FadeInShape = 20;
        Ref ra{a}, rb{b};
        // Spans of 37 from 90 meet both paths: 127 to 163 lies wholly in the first object, 238 to
        // 274 has both, and 312 to 348 lies wholly in the second.
        const std::vector<double> out = m.Render(90, 360, kSpan, r.copyMode, r.stale);
        for (int32_t i = 0; i < 270; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) {
                const double want = ra.At(90 + i, ch, m.is16_) + rb.At(90 + i, ch, m.is16_);
                ASSERT_NEAR(want, out[size_t(i) * 2 + ch], m.is16_ ? 0.0 : 1e-6 * 32768) << r.name << " " << 90 + i;
            }
    }
}

// The gain stage at the head of the order, folded into the source conversion, gives the very
// values it gives where it runs after another stage.
TEST(ObjectStages, GainAtTheHeadOfTheOrderIsExact) {
    struct Row {
        const char* name;
        int32_t channels;
        bool file, isFloat;
        int32_t level;
    };
    for (const Row r : {Row{"16-bit", 2, false, false, 30000}, Row{"mono", 1, false, false, 12345},
                        Row{"file", 2, true, false, 40000}, Row{"float", 2, false, true, 30000},
                        Row{"float file", 2, true, true, 777}, Row{"level 0", 2, false, false, 0}}) {
        std::vector<double> out[2];
        // The objects die with the ObjectMix at the end of each pass, so a copy of the entry is
        // kept for the reference to read afterwards.
        PlayListEntry plain{};
        for (int32_t later = 0; later < 2; ++later) {
            ObjectMix m(false);
            SampleInfo* source = m.Source(4000, r.channels, r.file, r.isFloat);
            PlayListEntry* o = m.Object(source, 100, 403, 40);
            o->ple_Flags |= kObjLoop, o->ple_LoopStart = 60, o->ple_LoopEnd = 170;
            o->ple_Level2 = r.level;
            // Index 0 has gain stage 72 first and index 1 has it behind stage 75. Nothing else
            // differs between the two renders.
            const uint8_t head[20] = {72, 200, 75}, after[20] = {75, 72, 200};
            std::memcpy(o->ple_MixState, later ? after : head, 20);
            out[later] = m.Render(60, 460);
            plain = *o;
        }
        Ref ref{&plain};
        ref.sourceChannels = r.channels;
        for (size_t i = 0; i < out[0].size(); ++i) {
            // The two orders must agree to the last bit; the reference below needs only the usual
            // tolerance. Level 0 expects silence from both.
            ASSERT_EQ(out[1][i], out[0][i]) << r.name << " " << i;
            const double want = ref.At(60 + int64_t(i / 2), int32_t(i % 2), false) * (r.level / 65535.0);
            ASSERT_NEAR(want, out[0][i], 1e-6 * 32768) << r.name << " " << i;
        }
    }
}

// A span is covered when exactly one object mixes into it and that one mixes all of it.
TEST(ObjectCoverage, OneObjectMixedOverTheWholeSpan) {
    // The setup moves or flags the two objects before the query. The query looks at one span and
    // renders nothing.
    struct Row {
        const char* name;
        std::function<void(ObjectMix&, PlayListEntry*, PlayListEntry*)> setup;  // a [100, 300), b [300, 400)
        int32_t start, frames;
        int32_t cover;  // 0 a, 1 b, -1 none
    };
    const auto none = [](ObjectMix&, PlayListEntry*, PlayListEntry*) {};
    const std::vector<Row> rows = {
        {"inside the first", none, 120, 50, 0},
        {"up to its end", none, 250, 50, 0},
        {"from before its start", none, 90, 50, -1},
        {"across the boundary", none, 280, 50, -1},
        {"inside the second", none, 300, 100, 1},
        {"past every object", none, 380, 50, -1},
        {"a follower cutting it short", [](ObjectMix&, PlayListEntry*, PlayListEntry* b) { b->ple_StartZeit = 260; },
         240, 30, -1},
        {"an overlapping follower", [](ObjectMix&, PlayListEntry*, PlayListEntry* b) {
             b->ple_StartZeit = 260, b->ple_Flags |= kObjNotLimiting;
         }, 270, 20, -1},
        {"a muted overlapping follower", [](ObjectMix&, PlayListEntry*, PlayListEntry* b) {
             b->ple_StartZeit = 260, b->ple_Flags |= kObjNotLimiting, b->ple_EditState |= kObjMuted;
         }, 270, 20, 0},
        {"no tail without effects", none, 320, 30, 1},
        {"an effect tail reaching into the span", [](ObjectMix&, PlayListEntry* a, PlayListEntry*) {
             a->ple_EditState |= kObjActiveEffects;
             PlaySettings.MilliSecondsAfterObject = 1;  // 44 frames
         }, 320, 30, -1},
        {"past the effect tail", [](ObjectMix&, PlayListEntry* a, PlayListEntry*) {
             // The first object ends at 300 and its tail at 344, exclusive. A span starting at 344
             // is therefore clear of it, while the one from 320 in the row above is not.
             a->ple_EditState |= kObjActiveEffects;
             PlaySettings.MilliSecondsAfterObject = 1;
         }, 344, 30, 1},
        {"excluded from coverage", [](ObjectMix&, PlayListEntry* a, PlayListEntry*) { a->ple_Flags |= kObjNoCoverage; },
         120, 50, -1},
        {"nudge preview", [](ObjectMix& m, PlayListEntry*, PlayListEntry*) { ProjectPlayMode(m.vip_) = 0x20000; }, 120,
         50, -1},
        {"an effect chain", [](ObjectMix&, PlayListEntry* a, PlayListEntry*) {
             // The array is static because the entry still points at it after the setup has
             // returned.
             static void* chains[1] = {nullptr};
             a->ple_Effects = chains, a->ple_EffectCount = 1;
             chains[0] = &chains;  // never run: the test only looks
         }, 120, 50, -1},
    };
    for (const Row& r : rows) {
        ObjectMix m(false);
        SampleInfo* source = m.Source(1000, 2);
        PlayListEntry* a = m.Object(source, 100, 300, 0);
        PlayListEntry* b = m.Object(source, 300, 400, 0);
        r.setup(m, a, b);
        RenderCursor cursor{};
        cursor.rc_Project = m.vip_;
        PlayListEntry* want = r.cover == 0 ? a : r.cover == 1 ? b : nullptr;
        EXPECT_EQ(want, SpanCoveringObject(&cursor, &m.track_, r.start, r.frames)) << r.name;
        // The fake chain is detached before the ObjectMix destructor frees the entry.
        a->ple_Effects = nullptr, a->ple_EffectCount = 0;
    }
}

// A one-channel track takes the object's left channel into its right side only.
TEST_P(ObjectMixFormats, AOneChannelTrackTakesOneSide) {
    ObjectMix m(GetParam().is16);
    // The track has one channel, but the rendered buffer still holds two values per frame. The
    // left of each pair must stay silent.
    m.track_.si_Channels = 1;
    SampleInfo* source = m.Source(1000, 2);
    PlayListEntry* o = m.Object(source, 10, 200, 0);
    o->ple_Volume = 20000;
    Ref ref{o};
    const std::vector<double> out = m.Render(0, 210);
    for (int32_t i = 0; i < 210; ++i) {
        EXPECT_EQ(0.0, out[size_t(i) * 2]);
        EXPECT_NEAR(ref.At(i, 0, m.is16_), out[size_t(i) * 2 + 1], m.is16_ ? 0.0 : 1e-6 * 32768);
    }
}

// The nudge preview plays the marked object alone with its whole source uncovered; unmarked
// objects stay silent and a muted object never plays.
TEST_P(ObjectMixFormats, NudgePreviewPlaysTheMarkedObjectUncovered) {
    ObjectMix m(GetParam().is16);
    SampleInfo* source = m.Source(1000, 2);
    m.sourceProject_->pi_Length = 1000;
    PlayListEntry* quiet = m.Object(source, 0, 50, 0);
    // The mark is cleared from the first object and set on the second, so the outcome does not
    // depend on what a new entry starts with.
    quiet->ple_EditState &= ~3u;
    PlayListEntry* marked = m.Object(source, 300, 400, 200);  // uncovered: from 100 to 1100
    marked->ple_EditState |= 0x1;
    marked->ple_FadeIn = 30;
    ProjectPlayMode(m.vip_) = 0x20000;
    const std::vector<double> out = m.Render(0, 1200, 300);
    for (int32_t i = 0; i < 1200; ++i)
        for (int32_t ch = 0; ch < 2; ++ch) {
            double want = 0;
            // The object starts at 300 with source frame 200, so source frame 0 falls on 100 and
            // the 1000 frames end at 1100. The expected value has no fade although ple_FadeIn is
            // 30.
            if (i >= 100 && i < 1100) want = SourceValue(i - 100, ch);
            ASSERT_NEAR(want, out[size_t(i) * 2 + ch], m.is16_ ? 0.0 : 1e-6 * 32768) << i;
        }
    // The preview plays the object with a different range and no fade, yet the entry itself must
    // hold its old values after the render.
    EXPECT_EQ(300, marked->ple_StartZeit);
    EXPECT_EQ(30, marked->ple_FadeIn);
    EXPECT_EQ(200, marked->ple_SourceStart);
}

// A float source in the float mix and the silent-bit round trip of an object that falls silent.
TEST_P(ObjectMixFormats, MutedObjectsAndSilentBlocks) {
    ObjectMix m(GetParam().is16);
    SampleInfo* source = m.Source(1000, 2);
    PlayListEntry* o = m.Object(source, 0, 200, 0);
    // This is bit 0x100 of ple_EditState, which mutes. The same bit in ple_Flags means that an
    // object does not limit its predecessor.
    o->ple_EditState |= 0x100;
    std::vector<double> out = m.Render(0, 200);
    for (double v : out) ASSERT_EQ(0.0, v);
    o->ple_EditState &= ~0x100u;
    o->ple_Flags |= 0x200080;  // both channels off: silent, marked silent
    out = m.Render(0, 200);
    // With both channels off the render sets bit 0x200 in ple_EditState. Once the channels are
    // back on, the next render has to clear it, or the object would stay marked silent.
    EXPECT_TRUE(o->ple_EditState & 0x200);
    o->ple_Flags &= ~0x200080u;
    out = m.Render(0, 200);
    EXPECT_FALSE(o->ple_EditState & 0x200);
    // Index 11 is frame 5 on the right. Exact equality also holds in the float mix, since the
    // value is a 16-bit integer divided by 32768.
    EXPECT_EQ(double(SourceValue(5, 1)), out[11]);
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectMixFormats, ::testing::Values(Fmt{true, "Mix16"}, Fmt{false, "MixFloat"}),
                         [](const ::testing::TestParamInfo<Fmt>& i) { return std::string(i.param.name); });

// Stage 75 of an object and its gain stage 72, run on a block by themselves.
TEST_P(ObjectMixFormats, ObjectPanWidthAndGainStages) {
    const bool is16 = GetParam().is16;
    ObjectMix m(is16);
    // The flags choose the pan mode, x and w go into ple_Float1 and ple_Float2, and gain goes into
    // ple_Level2. The rows leave the gain at 0xFFFF unless it is what they test.
    struct Row { const char* name; uint32_t flags, flags2; float x, w; int32_t gain; };
    const Row rows[] = {
        {"balance right", 0, 0, 0.5f, 0, 0xFFFF},
        {"balance left with width", 0, 0, -0.25f, 0.5f, 0xFFFF},
        {"swap", 0x40000, 0, 0, 0, 0xFFFF},
        {"pan law", 0x8000000, 0, 0.75f, 0, 0xFFFF},
        {"pan law left with width", 0x8000000, 0, -0.5f, 0.25f, 0xFFFF},
        {"two channels", 0x10000000, 0, -0.5f, 0.25f, 0xFFFF},
        {"two channels untouched", 0x10000000, 0, -1.0f, 1.0f, 0xFFFF},
        {"dual balance", 0, 0x2, -0.5f, 0.25f, 0xFFFF},
        {"gain", 0, 0, 0, 0, 40000},
    };
    const int32_t n = 64;
    for (const Row& r : rows) {
        PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
        o->ple_Flags = r.flags, o->ple_Flags2 = r.flags2, o->ple_Float1 = r.x, o->ple_Float2 = r.w;
        o->ple_Level2 = r.gain;
        // The gain runs before the pan stage, and the expected values below are worked out in that
        // order.
        const uint8_t order[20] = {72, 75};
        std::memcpy(o->ple_MixState, order, 20);
        std::vector<int16_t> b16(2 * n);
        std::vector<float> bf(2 * n);
        for (int32_t i = 0; i < 2 * n; ++i) {
            b16[size_t(i)] = SourceValue(i / 2, i % 2);
            bf[size_t(i)] = float(b16[size_t(i)]) / 32768.0f;
        }
        if (is16) RunObjectStages16(o, b16.data(), n, 2, o->ple_MixState, 0);
        else RunObjectStagesFloat(o, bf.data(), n, 2, o->ple_MixState, 0);
        // w and y are the same field under two meanings: a width in the balance and pan law modes,
        // and the right channel's own setting in the two modes that treat the channels separately.
        const double x = r.x, w = r.w, y = r.w;
        // In 16-bit every step that uses this rounds toward zero and clamps at once, so merging
        // two steps of the reference could change the result by one.
        auto cut = [&](double v) { return is16 ? std::clamp(std::trunc(v), -32768.0, 32767.0) : v; };
        for (int32_t i = 0; i < n; ++i) {
            double l = SourceValue(i, 0), rr = SourceValue(i, 1);
            if (!is16) l /= 32768.0, rr /= 32768.0;
            // 0xFFFF means no gain at all. Run through the 16-bit formula it would turn 10000 into
            // 9999.
            if (r.gain != 0xFFFF) {
                // 16-bit divides by 65536 and rounds down, float divides by 65535. At gain 40000,
                // -10000 becomes -6104 in 16-bit.
                l = is16 ? std::floor(l * r.gain / 65536.0) : l * r.gain / 65535.0;
                rr = is16 ? std::floor(rr * r.gain / 65536.0) : rr * r.gain / 65535.0;
            }
            if (r.flags & 0x40000) std::swap(l, rr);
            auto feed = [&] {
                // Both sides are computed from the old pair, so the copies are needed: the right
                // must not see the new left.
                const double a = l, b = rr;
                l = cut(a - w * b), rr = cut(b - w * a);
            };
            if (r.flags & 0x8000000) {
                // In the centre both sides stand at 0.6, and a side panned to fully becomes 1. At
                // x = 0.75 the left is multiplied by 0.15 and the right by 0.9. The width follows
                // here, whereas the plain balance applies it first.
                l = cut(l * (x >= 0 ? 0.6 * (1 - x) : 0.6 + 0.4 * -x));
                rr = cut(rr * (x >= 0 ? 0.6 + 0.4 * x : 0.6 * (x + 1)));
                if (w != 0) feed();
            } else if (r.flags & 0x10000000) {
                // At -1 and 1 each channel is already fully on its own side, and the samples stay
                // untouched. In 16-bit the factor 32767 / 32768 would otherwise shave off a
                // little.
                if (!(x == -1 && y == 1)) {
                    auto g = [](double t) { return t >= 0 ? 0.6 + 0.4 * t : 0.6 * (t + 1); };
                    auto k = [](double t) { return t >= 0 ? 0.6 * (1 - t) : 0.6 - 0.4 * t; };
                    if (is16) {
                        auto q = [](double v) { return std::trunc(32767.0 * v); };
                        // Factors are truncated to 15 bits and the sum is rounded down once. The
                        // right result is held in nr because the left formula still needs the old
                        // right value.
                        const double nr = std::floor((q(g(x)) * l + q(g(y)) * rr) / 32768.0);
                        l = std::floor((q(k(x)) * l + q(k(y)) * rr) / 32768.0), rr = nr;
                    } else {
                        const double nr = g(x) * l + g(y) * rr;
                        l = k(x) * l + k(y) * rr, rr = nr;
                    }
                }
            } else if (r.flags2 & 0x2) {
                // Each channel has its own level: -0.5 halves the left and 0.25 raises the right
                // to 1.25.
                if (x != 0) l = cut(l * (x + 1));
                if (y != 0) rr = cut(rr * (y + 1));
            } else {
                if (w != 0) feed();
                // The balance only ever lowers the opposite side: 0.5 halves the left, -0.25 takes
                // the right to 0.75.
                if (x > 0) l = cut(l * (1 - x));
                if (x < 0) rr = cut(rr * (x + 1));
            }
            const double gl = is16 ? b16[size_t(2 * i)] : bf[size_t(2 * i)];
            const double gr = is16 ? b16[size_t(2 * i + 1)] : bf[size_t(2 * i + 1)];
            ASSERT_NEAR(l, gl, is16 ? 0.0 : 1e-6) << r.name << " frame " << i;
            ASSERT_NEAR(rr, gr, is16 ? 0.0 : 1e-6) << r.name << " frame " << i;
        }
        FreePlayListEntry(o);
    }
}

TEST(ObjectSources, FloatSourceInTheFloatMix) {
    ObjectMix m(false);
    SampleInfo* source = m.Source(2000, 2, false, true);
    PlayListEntry* o = m.Object(source, 10, 900, 5);
    o->ple_FadeIn = 100, o->ple_FadeInShape = 33;
    Ref ref{o};
    const std::vector<double> out = m.Render(0, 950);
    for (int32_t i = 0; i < 950; ++i)
        for (int32_t ch = 0; ch < 2; ++ch)
            ASSERT_NEAR(ref.At(i, ch, false) / 32768.0, out[size_t(i) * 2 + ch] / 32768.0, 1e-6) << i;
}

// An object with an effect chain: the chain pulls the object's source through its stages
// before code 200, plays until the tail after the end and stops its local play at the limit.
TEST(ObjectChains, TheChainProcessesTheObjectAndStopsAtItsLimit) {
    // The gain effect type is registered before the chain is built and stays registered until
    // after the chain's release.
    fxtest::Registered types;
    types.Add(fxtest::kGain, fxtest::Make<fxtest::Gain>);
    ObjectMix m(false);
    PlaySettings.MilliSecondsAfterObject = 1;  // 44 frames of tail at 44100
    SampleInfo* source = m.Source(4000, 2);
    PlayListEntry* o = m.Object(source, 100, 403, 40);
    o->ple_Volume = 50000, o->ple_FadeIn = 30, o->ple_FadeInShape = 20, o->ple_Flags |= 0x100000;
    auto* chain = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    ASSERT_TRUE(chain);
    ASSERT_EQ(0, chain->AppendEffect(fxtest::NewGain(0.5f)));
    // The entry points at this local array, so it is detached again before the test ends.
    void* chains[1] = {chain};
    o->ple_Effects = chains;
    o->ple_EffectCount = 1;
    Ref ref{o};
    // The object ends at 403 and its tail at 447, so rendering on to 500 passes the point where
    // the chain should stop.
    const std::vector<double> out = m.Render(60, 500);
    for (int32_t i = 0; i < 440; ++i)
        for (int32_t ch = 0; ch < 2; ++ch)
            ASSERT_NEAR(ref.At(60 + i, ch, false) * 0.5 / 32768.0, out[size_t(i) * 2 + ch] / 32768.0, 1e-6)
                << "frame " << 60 + i << " channel " << ch;
    // Reaching the limit ends the local play only. The global play goes on until GlobalPlayStop,
    // which has to come before the release.
    EXPECT_TRUE(chain->TestFlags(EFFECT_GLOBAL_PLAYING));
    EXPECT_FALSE(chain->TestFlags(EFFECT_LOCAL_PLAYING));
    o->ple_Effects = nullptr;
    o->ple_EffectCount = 0;
    chain->GlobalPlayStop();
    chain->Release();
}

TEST(ObjectSources, BeatMarkersAreCountedWithoutRegardToCase) {
    ObjectMix m(false);
    ProjektInfo* pi = m.Project(1000);
    // The first three match. "Beats" and "Bea" show that the whole name is compared, not a prefix.
    const char* names[] = {"Beat", "BEAT", "beat", "Beats", "Bea", "Other"};
    std::vector<PlayListEntry*> made;
    for (const char* n : names) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s", n);
        ListPushBack(&pi->pi_MarkerList, AsNode(e), &pi->pi_Markers);
        made.push_back(e);
    }
    EXPECT_EQ(3, CountBeatMarkers(pi));
    // The number is a minimum: three markers satisfy 3 but not 4.
    EXPECT_TRUE(HasBeatMarkers(pi, 3));
    EXPECT_FALSE(HasBeatMarkers(pi, 4));
    // These entries hang in the project's marker list, which the ObjectMix destructor does not
    // empty, so they are unlinked and freed here.
    for (PlayListEntry* e : made) {
        ListUnlink(AsNode(e), &pi->pi_Markers);
        FreePlayListEntry(e);
    }
}

// 300 buffers of a track with fades, a loop, a file-backed source, a mono source and an
// effect chain: once the chain has run its first block, the render allocates nothing.
TEST(ObjectRealTime, RenderingAllocatesNothing) {
    fxtest::Registered types;
    types.Add(fxtest::kGain, fxtest::Make<fxtest::Gain>);
    for (const bool is16 : {true, false}) {
        ObjectMix m(is16);
        SampleInfo* file = m.Source(20000, 2, true);
        // Both sources have 20000 frames, so it does no harm that the two objects share the
        // project made by this later call.
        SampleInfo* mono = m.Source(20000, 1);
        PlayListEntry* a = m.Object(file, 0, 50000, 0);
        a->ple_Flags |= 0x40 | 0x2000000, a->ple_LoopStart = 100, a->ple_LoopEnd = 9000;
        a->ple_FadeIn = 3000, a->ple_FadeOut = 2000, a->ple_FadeInShape = 40, a->ple_Volume = 50000;
        PlayListEntry* b = m.Object(mono, 1000, 60000, 0);
        // The loop of 19000 frames wraps at positions 20000, 39000 and 58000, all within the
        // counted blocks.
        b->ple_Flags |= 0x40 | 0x80000, b->ple_LoopStart = 0, b->ple_LoopEnd = 19000;
        b->ple_FadeOut = 500, b->ple_Float1 = 0.3f;
        auto* chain = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
        ASSERT_TRUE(chain);
        ASSERT_EQ(0, chain->AppendEffect(fxtest::NewGain(0.5f)));
        void* chains[1] = {chain};
        if (!is16) b->ple_Effects = chains, b->ple_EffectCount = 1;  // the test effect works on float
        const int32_t frames = 256;
        // Eight bytes per frame are enough for two floats, and so for either format. The buffers
        // are allocated before counting begins.
        std::vector<uint8_t> object(size_t(frames) * 8), trackBuffer(size_t(frames) * 8);
        RenderCursor cursor{};
        cursor.rc_Project = m.vip_;
        cursor.rc_Speed = 1.0;
        g_Allocations = 0;
        for (int32_t k = 0; k < 301; ++k) {
            // Block 0 runs uncounted so that first-time setup may allocate; the 300 blocks after
            // it are measured. The last one ends at 78056, beyond the second object's end at
            // 60000, so its fade-out and end are covered too.
            t_Counted = g_Counting = k > 0;
            cursor.rc_Position = 1000 + k * frames;
            ASSERT_EQ(1, RenderTrackObjects(&m.unit_, &cursor, &m.track_, object.data(), trackBuffer.data(), frames,
                                            1000 + k * frames, 0, 1));
        }
        // Counting stops before the checks and the teardown, whose own allocations are not part of
        // the measurement.
        g_Counting = false;
        t_Counted = false;
        EXPECT_EQ(0, g_Allocations.load()) << (is16 ? "16-bit" : "float");
        b->ple_Effects = nullptr, b->ple_EffectCount = 0;
        chain->GlobalPlayStop();
        chain->Release();
    }
}

} // namespace
