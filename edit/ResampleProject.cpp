/*
 * Converts a wave project's marked range into a new project of another length or rate, leaving the
 * source audio untouched. The public entries validate, let MakeTarget create an empty project with
 * the same track layout, run one kernel per track through ConvertTracks, and end with Finish,
 * which carries over ranges and markers and sets the rate. The range travels through pi_RangeInfo,
 * so callers that work on other bounds swap it in and put the old one back before returning.
 * Kernels share a running progress count in source frames and poll ContinueProcessing; when one
 * fails or is stopped, the half-made target is closed and its files deleted.
 */
#include "edit/ResampleProject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/FileNames.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/WindowsService.h"
#include "DSP/resample/PolyphaseResampler.h"
#include "DSP/stretch/OlaStretch.h"
#include "edit/Clip.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "engine/render/TrackRouting.h"
#include "project/Broadcast.h"
#include "project/SpecialProjects.h"

namespace {

constexpr const char* kModule = "ResampleProject.cpp";
constexpr int32_t kTextResampling = 21302, kTextCannotOpen = 21240;
constexpr int32_t kBlockFrames = 64000;
constexpr double kPi = 3.14159265358979323846;

// Judged by the first track's storage type alone, the low four bits of si_Format; a project
// without tracks counts as file-backed.
bool IsRamProject(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    return first && (first->si_Format & 0xF) == kSdkRam;
}

// The two ends of a marked range may be stored in either order, so all code here goes through
// RangeStart and RangeEnd instead of reading ri_Left as the start.
int32_t RangeStart(const ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
int32_t RangeEnd(const ProjektInfo* pi) { return std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }

// Escape reaches the cursors and the progress bar while a conversion runs.
struct CancelScope {
    int32_t saved = CancelEnabled;
    // ContinueProcessing is raised before any loop tests it, otherwise a stop left over from an
    // earlier run would end this one at once. Only CancelEnabled is restored at the end, so the
    // callers can still read the outcome in ContinueProcessing.
    CancelScope() {
        CancelEnabled = 1;
        ContinueProcessing = 1;
        DiscardEscapeState();
    }
    ~CancelScope() { CancelEnabled = saved; }
};

struct ProgressScope {
    // The total is kept at 1 or more so that an empty range still gives the bar a valid span.
    ProgressScope(int64_t total) { StartGlobalProgress(0, std::max<int64_t>(total, 1), kTextResampling, 0, 0); }
    ~ProgressScope() { EndGlobalProgress(); }
};

// Owns one sample pointer for a scope. Positions count single samples, not frames, so stereo
// callers multiply by the channel count. For an empty track vp stays null: ReadFrames then returns
// silence, while the writing kernels report failure.
struct Cursor {
    VPointer* vp = nullptr;
    Cursor(SampleInfo* si, int64_t at, uint32_t access)
        : vp(si && si->si_Size > 0 ? CreateSamplePointer(si, uint32_t(std::clamp<int64_t>(at, 0, si->si_Size - 1)), access,
                                                         kModule, __LINE__, 0)
                                   : nullptr) {}
    ~Cursor() {
        if (vp) FreeVPointer(vp, kModule, __LINE__);
    }
};

// count frames of a track from `from` (may lie outside it: zeros there), native scale.
std::vector<float> ReadFrames(SampleInfo* si, int64_t from, int64_t count) {
    const int32_t ch = si->si_Channels == 2 ? 2 : 1;
    // The buffer starts as silence and only the part overlapping the track is filled. For example,
    // from = -4 and count = 10 on a long track gives a = 0 and b = 6: four zero frames, then six
    // real ones. Callers can therefore ask for filter margins past either end without checks.
    std::vector<float> v(size_t(std::max<int64_t>(count, 0)) * size_t(ch), 0.0f);
    const int64_t frames = si->si_Size / ch;
    const int64_t a = std::max<int64_t>(from, 0), b = std::min(from + count, frames);
    if (b <= a) return v;
    Cursor in(si, a * ch, kVpRead);
    if (in.vp) ReadSamplesFwd(in.vp, v.data() + size_t(a - from) * size_t(ch), int32_t((b - a) * ch));
    return v;
}

// A new wave project shaped like pi: frames long at rate, its tracks' layout and depth.
ProjektInfo* MakeTarget(ProjektInfo* pi, int64_t frames, int32_t rate, const ResampleTarget& t) {
    SampleInfo* first = FirstTrack(pi);
    if (!first || !t.rt_Name || !t.rt_Folder) return nullptr;
    char name[kMaxPath], folder[kMaxPath];
    std::snprintf(name, sizeof name, "%s", t.rt_Name);
    std::snprintf(folder, sizeof folder, "%s", t.rt_Folder);
    NewProjectParams np{};
    // A length of at least one frame is requested even for an empty result; the ResizeProject call
    // below then brings the project to the exact length.
    np.np_Length = std::max<int64_t>(frames, 1);
    np.np_Bits = first->si_Bits;
    const uint32_t channels = first->si_Channels == 2 ? kSfStereo : kSfMono;
    // The target keeps the source's storage kind: a RAM project yields a RAM project, anything
    // else a wave file on disk.
    np.np_Format = channels | (IsRamProject(pi) ? uint32_t(kSdkRam) : uint32_t(kSdkFile) | kSfWave);
    np.np_Kind = kProjektWave;
    np.np_Rate = rate;
    np.np_Tempo = pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
    np.np_TicksPerBeat = pi->pi_TicksPerBeat > 0 ? pi->pi_TicksPerBeat : 384;
    np.np_Tracks = TrackCount(pi);
    np.np_Name = name;
    np.np_Folder = folder;
    ProjektInfo* out = svc::windows::NewDocument(&np, t.rt_OpenWindow ? 1 : 0);
    // Getting the source itself back counts as failure and must be caught here, before the branch
    // below that closes the project and deletes its files.
    if (!out || out == pi) {
        ShowMessage(GetResString(kTextCannotOpen, "Could not open new project"), kMbOk);
        return nullptr;
    }
    // ConvertTracks pairs source and target tracks by index, so a target with a different track
    // count cannot be used.
    if (out->pi_Kind != kProjektWave || TrackCount(out) != TrackCount(pi)) {
        CloseProjectDeleteFiles(out);
        return nullptr;
    }
    if (out->pi_Length != frames) ResizeProject(out, frames);
    out->pi_TimeSigNum = pi->pi_TimeSigNum;
    out->pi_TimeSigDen = pi->pi_TimeSigDen;
    out->pi_Displays = pi->pi_Displays;
    out->pi_ViewValue2 = pi->pi_ViewValue2;
    out->pi_DrawMode = pi->pi_DrawMode;
    return out;
}

// Overview, ranges and markers of [start, end) scaled by x, the rate, the title; a
// file-backed project gets the source's broadcast data and is written in place.
void Finish(ProjektInfo* out, ProjektInfo* pi, int32_t start, int32_t end, double x, int32_t rate) {
    // Runs only after every track has been converted completely. Pages are written first, then the
    // overviews are built from the finished samples.
    WriteAllPagesForProjekt(out);
    for (ListNode* t = ListFirst(&out->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        if (si->si_SubSample) BuildPeaks(si, 0, si->si_Size, 0, nullptr);
    }
    {
        // The list guard covers just the two copies. The copied entries are still spaced in source
        // frames, which is why the scaling by x has to follow.
        ListAccessGuard guard(1);
        CopyRangeEntries(&pi->pi_RangeList, &out->pi_RangeList, &out->pi_Ranges, start, end, 0, false);
        CopyRangeEntries(&pi->pi_MarkerList, &out->pi_MarkerList, &out->pi_Markers, start, end, 0, true);
    }
    ShiftRangesAndMarkers(out, end - start, 0, 0, kShiftScale, x, 0, 1);
    SetProjectSampleRate(out, rate);
    out->pi_RangeInfo.ri_Left = out->pi_RangeInfo.ri_Right = 0;
    out->pi_Saved = 0;
    // The new project starts out as edited, one count above its source. Only a successful flush of
    // a file-backed project resets the count; a RAM project stays marked as changed.
    out->pi_EditCount = pi->pi_EditCount + 1;
    if (!IsRamProject(out)) {
        CopyBroadcastInfo(pi, out);
        if (svc::windows::FlushHdWaveProject(out)) out->pi_EditCount = 0;
    }
    svc::windows::UpdateProjectTitle(out);
}

// The frames made are written from the write cursor, at most `room` of them.
void Put(VPointer* w, const std::vector<float>& v, int32_t ch, int64_t* written, int64_t room) {
    // room is the limit for the whole track, not for this call: with 990 frames written and room
    // 1000, a block of 64 writes 10 and drops the rest. Once the limit is reached n is 0, so
    // further calls are harmless.
    const int64_t n = std::min<int64_t>(int64_t(v.size()) / ch, room - *written);
    for (int64_t i = 0; i < n * ch; ++i) WriteSampleFwdDither(w, v[size_t(i)]);
    *written += std::max<int64_t>(n, 0);
}

// One track's [start, end) through the polyphase resampler into outFrames frames of dst.
bool PolyphaseTrack(SampleInfo* src, SampleInfo* dst, int32_t start, int32_t end, int32_t inRate, int32_t outRate,
                    int32_t taps, int64_t outFrames, int64_t* progress) {
    const int32_t ch = src->si_Channels == 2 ? 2 : 1;
    PolyphaseStream stream;
    if (!stream.Init(inRate, outRate, taps, ch, 8192)) return false;
    Cursor w(dst, 0, kVpWrite | kVpOverview);
    if (!w.vp) return false;
    std::vector<float> made;
    int64_t written = 0;
    // The stream object lives across the blocks and carries the filter state from one to the next,
    // so the blocks must be fed in order and without gaps.
    for (int64_t at = start; at < end && ContinueProcessing; at += kBlockFrames) {
        const int64_t n = std::min<int64_t>(kBlockFrames, end - at);
        const std::vector<float> block = ReadFrames(src, at, n);
        made.clear();
        if (!stream.Convert(block.data(), int32_t(n), &made)) return false;
        Put(w.vp, made, ch, &written, outFrames);
        *progress += n;
        SetProgressPos(*progress, 1);
    }
    // The filter holds back frames at the end of the input, so it is flushed until the promised
    // length is reached. The limit of 64 rounds keeps a flush that yields nothing from looping
    // forever.
    for (int32_t round = 0; written < outFrames && round < 64 && ContinueProcessing; ++round) {
        made.clear();
        if (!stream.Flush(taps, &made)) return false;
        Put(w.vp, made, ch, &written, outFrames);
    }
    return ContinueProcessing != 0;
}

// The normalised sinc of the fast routines: n + 1 taps at angular step w (1 tap for n <= 0).
std::vector<float> FastSinc(int32_t n, double w) {
    const int32_t half = std::max(n, 0) / 2;
    std::vector<float> h(size_t(2 * half + 1));
    double sum = 0;
    for (int32_t i = -half; i <= half; ++i) {
        const double v = i == 0 ? 1.0 : std::sin(w * i) / (w * i);
        h[size_t(i + half)] = float(v);
        sum += v;
    }
    // Dividing by the sum makes the taps add up to 1, so a constant level passes through
    // unchanged.
    for (float& v : h) v = float(v / sum);
    return h;
}

// One track's [start, end) scaled in length by x into outFrames frames of dst: linear
// interpolation (integer samples, n = 0: the 20-bit phase of the fixed-point routine), else a
// centred sinc before (shrinking) or after (growing) the interpolation.
bool FastTrack(SampleInfo* src, SampleInfo* dst, int32_t start, int32_t end, double x, int32_t n, int64_t outFrames,
               int64_t* progress) {
    const int32_t ch = src->si_Channels == 2 ? 2 : 1;
    const bool isFloat = src->si_Bits == 32;
    // Float tracks always take the filtered path, since the integer path would cut their fractions
    // off. With n = 0 the filter is a single tap of 1, which leaves plain float interpolation.
    const bool filtered = n > 0 || isFloat;
    // The cutoff sits at the lower of the two Nyquist limits. Shrinking filters at the source
    // rate, so x = 0.5 gives a step of pi/2, half the source band; growing filters at the output
    // rate, so x = 2 gives pi/2 there, which is the old band.
    const std::vector<float> h = FastSinc(filtered ? n : 0, x <= 1.0 ? kPi * x : kPi / x);
    const int32_t half = int32_t(h.size() / 2);
    Cursor w(dst, 0, kVpWrite | kVpOverview);
    if (!w.vp) return false;
    // Source frames advanced per output frame, in 20-bit fixed point. With x = 2 the step is
    // 524288; output frame 3 has phase 1572864, thus i = 1 and frac15 = 16384, halfway between
    // source frames 1 and 2.
    const uint64_t step = uint64_t(double(1u << 20) / x);
    const int64_t length = end - start;
    const int32_t pad = half + 4;
    std::vector<float> out;
    int64_t k = 0;
    for (int64_t chunk = 0; chunk < length && ContinueProcessing; chunk += kBlockFrames) {
        const int64_t chunkEnd = std::min<int64_t>(chunk + kBlockFrames, length);
        // Source frames chunk - pad .. chunkEnd + pad, relative to the range start.
        const std::vector<float> s = ReadFrames(src, start + chunk - pad, chunkEnd - chunk + 2 * pad);
        // The last frame of the range is held for every position at or past its end, so audio
        // after the range never leaks in. Before the range start the real preceding frames are
        // used, or zeros ahead of the track.
        const std::vector<float> edge = ReadFrames(src, end - 1, 1);
        // Source value of frame i (relative to the range), the range's last frame beyond it.
        auto at = [&](int64_t i, int32_t c) {
            if (i >= length) return edge[size_t(c)];
            return s[size_t(i - (chunk - pad)) * size_t(ch) + size_t(c)];
        };
        auto smooth = [&](int64_t i, int32_t c) {  // the source filtered at its own rate
            double v = 0;
            for (int32_t j = -half; j <= half; ++j) v += h[size_t(j + half)] * at(i + j, c);
            return float(v);
        };
        out.clear();
        // k runs on across the chunks and is never reset. A frame whose source position lies in
        // the next chunk ends the loop and is made there, so no output frame is skipped or made
        // twice at a seam. The last chunk has no such exit and fills up to outFrames.
        for (; k < outFrames && ContinueProcessing; ++k) {
            const uint64_t phase = uint64_t(k) * step;
            const int64_t i = int64_t(phase >> 20);
            if (i >= chunkEnd && chunkEnd < length) break;
            const int32_t frac15 = int32_t((phase & 0xFFFFF) >> 5);
            for (int32_t c = 0; c < ch; ++c) {
                if (!filtered) {
                    // Integer interpolation with a 15-bit fraction: a = 100, b = 200 and frac15 =
                    // 16384 give 100 + (1638400 >> 15) = 150.
                    const int32_t a = int32_t(at(i, c)), b = int32_t(at(i + 1, c));
                    out.push_back(float(a + (((b - a) * frac15) >> 15)));
                } else if (x <= 1.0) {
                    // Filtering comes before interpolation here, because what lies above the new
                    // Nyquist limit must be gone before frames are dropped. Both neighbours are
                    // filtered in full, and the second one reaches half + 1 frames ahead of i.
                    const float a = smooth(i, c), b = smooth(i + 1, c);
                    out.push_back(a + (b - a) * float(frac15) / 32768.0f);
                } else {
                    // Interpolated at the output rate, then filtered there.
                    double v = 0;
                    for (int32_t j = -half; j <= half; ++j) {
                        // Taps before the first output frame are held at source position 0 rather
                        // than reading ahead of the range.
                        const double p = std::max(0.0, double(k + j) / x);
                        const int64_t pi0 = int64_t(p);
                        const double f = p - double(pi0);
                        const double a = at(pi0, c), b = at(pi0 + 1, c);
                        v += h[size_t(j + half)] * (a + (b - a) * f);
                    }
                    out.push_back(float(v));
                }
            }
        }
        // The first output is the first source frame unchanged.
        if (chunk == 0 && !out.empty())
            for (int32_t c = 0; c < ch; ++c) out[size_t(c)] = at(0, c);
        int64_t written = 0;
        // The loop over k already keeps to outFrames, so the whole chunk may be written.
        const int64_t room = int64_t(out.size()) / ch;
        Put(w.vp, out, ch, &written, room);
        *progress += chunkEnd - chunk;
        SetProgressPos(*progress, 1);
    }
    return ContinueProcessing != 0;
}

// The frames of the source's range made into `out`; false when cancelled or failed.
template <typename TrackFn>
bool ConvertTracks(ProjektInfo* pi, ProjektInfo* out, int64_t outFrames, TrackFn fn) {
    CancelScope cancel;
    const int32_t start = RangeStart(pi), end = RangeEnd(pi);
    ProgressScope bar(int64_t(end - start) * TrackCount(pi));
    int64_t progress = 0;
    for (int32_t t = 0; t < TrackCount(pi); ++t)
        if (!fn(TrackAt(pi, t), TrackAt(out, t), start, end, outFrames, &progress)) return false;
    return ContinueProcessing != 0;
}

} // namespace

// Quality 1 to 5 gives 0, 32, 64, 256 or 1024; values outside are clamped. 0 means no filter in
// the fast routine.
int32_t ResampleQualityTaps(int32_t quality) {
    static const int32_t kTaps[] = {0, 32, 64, 256, 1024};
    return kTaps[std::clamp(quality, 1, 5) - 1];
}

// The least common multiple is the grid both rates share, and the quotients are its steps per
// frame. 44100 to 48000 has the multiple 7056000, giving 160 and 147; both must stay within the
// phase limit. A multiple of 0 is refused before any division.
bool ResampleGridFitsPolyphase(int32_t oldRate, int32_t newRate) {
    const int32_t lcm = LeastCommonMultiple(oldRate, newRate);
    return lcm != 0 && lcm / oldRate <= kPolyphaseMaxPhases && lcm / newRate <= kPolyphaseMaxPhases;
}

// For a virtual project the answer is the source length of the first selected object in track
// order; further selected objects are ignored, and without a selection it is 0.
int64_t GetProcessRangeLength(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_Kind != kProjektVip) return RangeEnd(pi) - RangeStart(pi);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            const PlayListEntry* e = FromNode<PlayListEntry>(o);
            if (e->ple_Flags & kPleSelected) return e->ple_SourceEnd - e->ple_SourceStart;
        }
    return 0;
}

int32_t GetProcessSampleRate(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_Kind != kProjektVip) return pi->pi_Rate;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            const PlayListEntry* e = FromNode<PlayListEntry>(o);
            // A selected object without a wave project is passed over. When none qualifies, the
            // virtual project's own rate is used.
            if ((e->ple_Flags & kPleSelected) && e->ple_PI) return e->ple_PI->pi_Rate;
        }
    return pi->pi_Rate;
}

// Returns null when there is nothing to convert (equal rates), when the rates or taps are not
// supported, or on failure. The caller's marked range decides what is converted.
ProjektInfo* ResampleProjectPolyphase(ProjektInfo* pi, int32_t newRate, int32_t taps, const ResampleTarget& target) {
    if (!pi || pi->pi_Kind != kProjektWave || !FirstTrack(pi) || newRate == pi->pi_Rate) return nullptr;
    if (!PolyphaseRatesSupported(pi->pi_Rate, newRate, taps)) return nullptr;
    const double ratio = double(newRate) / double(pi->pi_Rate);
    const int32_t start = RangeStart(pi), end = RangeEnd(pi);
    // The fraction is cut off: 1001 frames from 48000 to 24000 become 500.
    const int64_t frames = int64_t(double(end - start) * ratio);
    ProjektInfo* out = MakeTarget(pi, frames, newRate, target);
    if (!out) return nullptr;
    const int32_t inRate = pi->pi_Rate;
    const bool ok = ConvertTracks(pi, out, frames, [&](SampleInfo* s, SampleInfo* d, int32_t a, int32_t b, int64_t n, int64_t* p) {
        return PolyphaseTrack(s, d, a, b, inRate, newRate, taps, n, p);
    });
    if (!ok) {
        CloseProjectDeleteFiles(out);
        return nullptr;
    }
    Finish(out, pi, start, end, ratio, newRate);
    return out;
}

ProjektInfo* ResampleProjectFast(ProjektInfo* pi, double x, int32_t secondStage, int32_t n, const ResampleTarget& target) {
    if (!pi || pi->pi_Kind != kProjektWave || !FirstTrack(pi) || !(x > 0.0)) return nullptr;
    const int32_t start = RangeStart(pi), end = RangeEnd(pi);
    const int64_t frames = int64_t(double(end - start) * x);
    // With secondStage the rate stays and the new length is heard as a change of speed and pitch.
    // Without it the rate follows the length, so 48000 at x = 0.5 becomes 24000 and the sound
    // keeps its duration.
    const int32_t rate = secondStage ? pi->pi_Rate : int32_t(std::lround(double(pi->pi_Rate) * x));
    ProjektInfo* out = MakeTarget(pi, frames, rate, target);
    if (!out) return nullptr;
    const bool ok = ConvertTracks(pi, out, frames, [&](SampleInfo* s, SampleInfo* d, int32_t a, int32_t b, int64_t f, int64_t* p) {
        return FastTrack(s, d, a, b, x, n, f, p);
    });
    if (!ok) {
        CloseProjectDeleteFiles(out);
        return nullptr;
    }
    Finish(out, pi, start, end, x, rate);
    return out;
}

// Processes the whole project whatever range is marked. Algorithm 0 changes length and rate
// together, 1 the length alone, and any other value time-stretches by overlap-add; 2 then goes on
// to shift the pitch.
ProjektInfo* ProcessProjectDsp4(ProjektInfo* pi, double factor, const char* name, int32_t algorithm, int32_t selector,
                                int32_t openWindow) {
    if (!pi || pi->pi_Kind != kProjektWave || !FirstTrack(pi) || !(factor > 0.0) || !name) return nullptr;
    char file[kMaxPath];
    std::snprintf(file, sizeof file, "%s", name);
    SetFileExtension(file, IsRamProject(pi) ? kExtRAP : kExtHDP, 1);
    ResampleTarget target;
    target.rt_Name = file;
    target.rt_Folder = pi->pi_Folder;
    target.rt_OpenWindow = openWindow;
    // From here on there must be no early return, or the user's range would stay overwritten.
    const MarkedRange saved = pi->pi_RangeInfo;
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = int32_t(pi->pi_Length);
    ProjektInfo* out = nullptr;
    if (algorithm == 0 || algorithm == 1) {
        out = ResampleProjectFast(pi, factor, algorithm == 1, 0, target);
    } else {
        const int64_t frames = OlaOutputFrames(pi->pi_Length, factor);
        out = MakeTarget(pi, frames, pi->pi_Rate, target);
        const bool ok = out && ConvertTracks(pi, out, frames, [&](SampleInfo* s, SampleInfo* d, int32_t a, int32_t b,
                                                                   int64_t, int64_t* progress) {
            // Each channel of the track on its own, float tracks as well.
            const int32_t ch = s->si_Channels == 2 ? 2 : 1;
            const std::vector<float> in = ReadFrames(s, a, b - a);
            // Stretched channels are put back interleaved into a buffer of the exact target size.
            // A channel that comes out short leaves silence at its end, a longer one is cut.
            std::vector<float> mixed(size_t(frames) * size_t(ch), 0.0f), one;
            for (int32_t c = 0; c < ch && ContinueProcessing; ++c) {
                if (!StretchChannelOla(in.data() + c, b - a, ch, factor, pi->pi_Rate, selector, &one)) return false;
                for (size_t i = 0; i < one.size() && i < size_t(frames); ++i) mixed[i * size_t(ch) + size_t(c)] = one[i];
            }
            Cursor w(d, 0, kVpWrite | kVpOverview);
            if (!w.vp) return false;
            int64_t written = 0;
            Put(w.vp, mixed, ch, &written, frames);
            *progress += b - a;
            SetProgressPos(*progress, 1);
            return ContinueProcessing != 0;
        });
        if (out && !ok) {
            CloseProjectDeleteFiles(out);
            out = nullptr;
        }
        // Markers are scaled by the length actually made, not by factor, as the stretch decides
        // its own output length.
        if (out) Finish(out, pi, 0, int32_t(pi->pi_Length), double(frames) / double(pi->pi_Length), pi->pi_Rate);
        // Pitch shifting: the stretch played back at its own length's rate.
        if (out && algorithm == 2) {
            // With factor 2 at 48000, the stretch is twice as long at the old pitch. The inner
            // call shrinks it by 0.5 at an unchanged rate, giving the old length an octave higher.
            // It takes its rate from out, so it must run before out itself is set to 96000.
            ProcessProjectDsp4(out, 1.0 / factor, "PITCHSHF", 1, selector, openWindow);
            SetProjectSampleRate(out, int32_t(double(pi->pi_Rate) * factor));
        }
    }
    pi->pi_RangeInfo = saved;
    return out;
}

// Makes a new project from the given range, whose ends may come in either order. The rate and
// quality are clamped first, and pi's own marked range is borrowed for the call and restored. The
// result is null when the clamped rate equals the project's.
ProjektInfo* ResampleProjectToRate(ProjektInfo* pi, int32_t start, int32_t end, int32_t newRate, int32_t quality,
                                   const ResampleTarget& target) {
    if (!pi) return nullptr;
    quality = std::clamp(quality, 1, 5);
    newRate = std::clamp(newRate, kResampleMinRate, kResampleMaxRate);
    const MarkedRange saved = pi->pi_RangeInfo;
    pi->pi_RangeInfo.ri_Left = start;
    pi->pi_RangeInfo.ri_Right = end;
    ProjektInfo* out = nullptr;
    // High qualities use the polyphase filter, which can refuse a pair of rates; there is no
    // fallback to the fast routine then. Lower ones pass the ratio of the rates, and the fast
    // routine rounds it back to newRate.
    if (quality >= kResampleQualityVeryHigh)
        out = ResampleProjectPolyphase(pi, newRate, ResampleQualityTaps(quality), target);
    else if (newRate != pi->pi_Rate)
        out = ResampleProjectFast(pi, double(newRate) / double(pi->pi_Rate), 0, ResampleQualityTaps(quality), target);
    pi->pi_RangeInfo = saved;
    return out;
}
