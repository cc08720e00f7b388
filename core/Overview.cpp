/*
 * Reduces sample data to overview levels: each run of 128 values per channel becomes one peak
 * magnitude in si_SubSample, and the same step applied to that level gives the next coarser one.
 * BuildPeaks picks the value type and channel layout, Build plans whole runs and opens a read and
 * a write cursor, and RunBuild moves both forward together. OverviewMatchesSample repeats the
 * reduction at a few places and compares without writing. Starts and counts are single values in
 * the functions that take a sample, but frames in those that take a project.
 */
#include "core/Overview.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/AnalysisService.h"

namespace {

constexpr const char* kOverviewModule = "Overview.cpp";
// Values per channel behind one peak. Two levels down, one peak covers 128 * 128 = 16384 of them.
constexpr int32_t kRun = 128;
constexpr int64_t kProgressFrom = 2000000;
constexpr int32_t kStrBuildingOverview = 21314;
constexpr int32_t kCursorTag = 3;

// Polled between runs and between tracks; either global ends a build.
bool Stopped() { return ContinueDisplay == 0 || StopGraphicData != 0; }
bool ColourOn() { return svc::analysis::IsColorWaveformEnabled(nullptr) != 0; }

void FeedColour(SampleInfo* si, int32_t value) {
    svc::analysis::ColorWaveformAddSample(si, value);
}

// Float values scaled for the colour analysis; out-of-range values would be undefined.
int32_t ColourValue(float v) {
    // 1.0 becomes 65536. A value of 40000 would give 2621440000, beyond 32 bits, and becomes
    // INT32_MAX. NaN fails the first comparison and ends as 0. The limit 2147483520 is the largest
    // float below 2^31.
    const float scaled = v * 65536.0f;
    if (!(scaled > -2147483520.0f)) return scaled < 0 ? INT32_MIN : 0;
    return scaled < 2147483520.0f ? int32_t(scaled) : INT32_MAX;
}

// Typed cursor steps without the conversions of the general value operations.
template <class T>
T Take(VPointer* vp) {
    // The value is copied out before NextPage can change the page. The page is turned straight
    // after its last value, so vp_Pos is ready for the next step on entry.
    T v;
    std::memcpy(&v, vp->vp_Pos, sizeof v);
    vp->vp_Pos += sizeof v;
    if (vp->vp_Pos >= vp->vp_PageEnd) [[unlikely]]
        NextPage(vp);
    return v;
}

template <class T>
void Put(VPointer* vp, T v) {
    // Stored before the page is turned, for the same reason as in Take.
    std::memcpy(vp->vp_Pos, &v, sizeof v);
    vp->vp_Pos += sizeof v;
    if (vp->vp_Pos >= vp->vp_PageEnd) [[unlikely]]
        NextPage(vp);
}

template <class T>
VPointer* CreateCursor(SampleInfo* si, int64_t position, uint32_t access, int32_t line) {
    if constexpr (sizeof(T) == 1)
        return CreateBytePointer(si, uint32_t(position), access, kOverviewModule, line, kCursorTag);
    else if constexpr (sizeof(T) == 2)
        return CreateShortPointer(si, uint32_t(position), access, kOverviewModule, line, kCursorTag);
    else
        return CreateFloatPointer(si, uint32_t(position), access, kOverviewModule, line, kCursorTag);
}

// What one builder call reads and writes.
struct Plan {
    int64_t first;  // first value read, on a run boundary
    int64_t end;    // end of the values read
    int64_t out;    // first value written on the level below
    int64_t runs;   // runs to read; each writes one value per channel
};

// False when there is nothing to build. The range is widened to whole runs and limited to
// the runs whose values the level below has room for.
bool MakePlan(const SampleInfo* si, int64_t start, int64_t count, int32_t channels, Plan* plan) {
    const SampleInfo* sub = si->si_SubSample;
    if (!sub || sub->si_Size <= 0 || count <= 0) return false;
    // The part before the sample is cut off the count: start -100 with count 300 becomes start 0
    // with count 200.
    if (start < 0) {
        count += start;
        start = 0;
    }
    if (count <= 0 || start >= si->si_Size) return false;
    // Comparing count with the remaining length, not start + count with the size, keeps a huge
    // count from overflowing.
    int64_t end = start + (count < si->si_Size - start ? count : si->si_Size - start);
    // In stereo a run is 256 interleaved values. Start 300 and count 100 give first 256, end 512,
    // out 2 and one run: the range grows to the run that contains it.
    const int64_t unit = int64_t(kRun) * channels;
    const int64_t first = start / unit * unit;
    end = (end + unit - 1) / unit * unit;
    // Limited after the rounding, so the last run of a sample may be short.
    if (end > si->si_Size) end = si->si_Size;
    // An odd last value of stereo data belongs to no frame.
    end = first + (end - first) / channels * channels;
    const int64_t out = first / unit * channels;
    // Room left in the level from out on, in peaks per channel. A mono sample of 1000 values needs
    // 8 runs; if the level holds only 7 values, 7 runs are built and end drops to 896.
    const int64_t slots = (sub->si_Size - out) / channels;
    int64_t runs = (end - first + unit - 1) / unit;
    if (runs > slots) runs = slots;
    if (runs <= 0) return false;
    if (end > first + runs * unit) end = first + runs * unit;
    *plan = {first, end, out, runs};
    return true;
}

template <class T, bool Colour>
T MonoRun(VPointer* rd, int32_t n, SampleInfo* si) {
    if constexpr (sizeof(T) == 4) {
        // Both extremes start at 0, so the result is never negative. A NaN loses both comparisons
        // and leaves them unchanged.
        float hi = 0, lo = 0;
        for (int32_t i = 0; i < n; ++i) {
            float v = Take<float>(rd);
            if constexpr (Colour) FeedColour(si, ColourValue(v));
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            // Magnitudes below 2^-31 (the four highest exponent bits 0101 or less) are silence.
            if (((bits >> 27) & 0xF) <= 5) v = 0;
            hi = v > hi ? v : hi;
            lo = v < lo ? v : lo;
        }
        // Ties go to the maximum: silence gives +0, never -0.
        return hi >= -lo ? hi : -lo;
    } else {
        // 32-bit extremes, so that negating the lowest 8-bit or 16-bit value cannot overflow.
        int32_t hi = 0, lo = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = Take<T>(rd);
            if constexpr (Colour) FeedColour(si, v);
            hi = v > hi ? v : hi;
            lo = v < lo ? v : lo;
        }
        if constexpr (sizeof(T) == 2) {
            // 32768 does not fit the 16-bit result, so full negative scale counts as 32767.
            const int32_t neg = lo == -32768 ? 32767 : -lo;
            return T(hi > neg ? hi : neg);
        } else {
            // Only the negative side is limited: with si_MaxValue 127, a lowest value of -128
            // gives 127.
            const int32_t neg = -lo < si->si_MaxValue ? -lo : si->si_MaxValue;
            return T(hi > neg ? hi : neg);
        }
    }
}

template <class T, bool Colour>
void StereoRun(VPointer* rd, int32_t frames, SampleInfo* si, T* left, T* right) {
    using Acc = std::conditional_t<sizeof(T) == 4, float, int32_t>;
    // The wider type also holds the sum of both channels for the colour analysis, for example
    // 32767 + 32767 = 65534.
    Acc hiL = 0, loL = 0, hiR = 0, loR = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const Acc l = Take<T>(rd);
        const Acc r = Take<T>(rd);
        if constexpr (Colour) {
            if constexpr (sizeof(T) == 4)
                FeedColour(si, ColourValue(l + r));
            else
                FeedColour(si, l + r);
        }
        hiL = l > hiL ? l : hiL;
        loL = l < loL ? l : loL;
        hiR = r > hiR ? r : hiR;
        loR = r < loR ? r : loR;
    }
    // The negative side is limited by si_MaxValue for every value type here, floats included, and
    // small float values are not treated as silence as they are in MonoRun. Ties take the positive
    // side, which gives +0 for silence; RunsMatch compares bytes and relies on that.
    const Acc maxValue = Acc(si->si_MaxValue);
    const Acc negL = -loL < maxValue ? -loL : maxValue;
    const Acc negR = -loR < maxValue ? -loR : maxValue;
    *left = T(hiL >= negL ? hiL : negL);
    *right = T(hiR >= negR ? hiR : negR);
}

template <class T, bool Stereo, bool Colour>
int32_t RunBuild(VPointer* rd, VPointer* wr, SampleInfo* si, const Plan& plan) {
    const int64_t unit = Stereo ? 2 * kRun : kRun;
    int64_t at = plan.first;
    for (int64_t r = 0; r < plan.runs; ++r) {
        // Peaks already written stay in the level when a build is stopped. The 0 tells the caller
        // that the range is incomplete.
        if (Stopped()) return 0;
        // 1000 mono values make seven runs of 128 and a last one of 104.
        const int32_t n = int32_t(plan.end - at < unit ? plan.end - at : unit);
        if constexpr (Stereo) {
            T left, right;
            StereoRun<T, Colour>(rd, n / 2, si, &left, &right);
            Put<T>(wr, left);
            Put<T>(wr, right);
        } else {
            Put<T>(wr, MonoRun<T, Colour>(rd, n, si));
        }
        at += n;
    }
    return 1;
}

// Answers 1 when there is nothing to build, for instance without a level below or with a range
// outside the sample. 0 means no sample, a cursor that could not be made, or a stop.
template <class T, bool Stereo>
int32_t Build(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner) {
    if (!si) {
        DeadLocksDetected("No SI in BuildPeaks", kOverviewModule, __LINE__, 0);
        return 0;
    }
    Plan plan;
    if (!MakePlan(si, start, count, Stereo ? 2 : 1, &plan)) return 1;
    VPointer* rd = CreateCursor<T>(si, plan.first, kVpRead, __LINE__);
    if (!rd) return 0;
    VPointer* wr = CreateCursor<T>(si->si_SubSample, plan.out, kVpWrite, __LINE__);
    if (!wr) {
        // The read cursor already exists at this point and would otherwise be left behind.
        FreeVPointer(rd, kOverviewModule, __LINE__);
        return 0;
    }
    const bool colour = ColourOn();
    if (!Stereo && !colour) svc::analysis::FreeColorWaveform(si);
    if (progress) {
        // With an owner the read cursor reports into the caller's progress record; otherwise a
        // progress of its own is started over the planned range.
        if (owner)
            rd->vp_Progress = owner;
        else
            StartProgress(rd, plan.first, plan.end, kStrBuildingOverview, 0, 0, 0);
    }
    // The colour choice is made once per build and compiled into the loop, so no value has to test
    // it.
    const int32_t done =
        colour ? RunBuild<T, Stereo, true>(rd, wr, si, plan) : RunBuild<T, Stereo, false>(rd, wr, si, plan);
    FreeVPointer(wr, kOverviewModule, __LINE__);
    FreeVPointer(rd, kOverviewModule, __LINE__);
    return done;
}

// Null counts as mono, which lets a missing sample reach Build, where it is reported.
bool IsStereo(const SampleInfo* si) { return si && si->si_Channels == 2; }

// Whether the values `level` holds for the given runs of `si` are what a build gives.
template <class T, bool Stereo>
int32_t RunsMatch(SampleInfo* si, SampleInfo* level, int32_t probes) {
    const int64_t channels = Stereo ? 2 : 1;
    const int64_t unit = kRun * channels;
    // Only full runs are compared, and only those the level has values for. A short last run is
    // left out; with no full run at all the answer is a match.
    const int64_t runs = std::min(si->si_Size / unit, level->si_Size / channels);
    if (runs <= 0) return 1;
    int64_t last = -1;
    for (int32_t k = 0; k < probes; ++k) {
        // Spreads the probes evenly from the first run to the last: 101 runs and 5 probes test
        // runs 0, 25, 50, 75 and 100.
        const int64_t run = probes > 1 ? (runs - 1) * k / (probes - 1) : 0;
        // With more probes than runs neighbours coincide: 3 runs and 5 probes give 0, 0, 1, 1, 2,
        // and the repeats are skipped.
        if (run == last) continue;
        last = run;
        VPointer* rd = CreateCursor<T>(si, run * unit, kVpRead, __LINE__);
        VPointer* held = rd ? CreateCursor<T>(level, run * channels, kVpRead, __LINE__) : nullptr;
        T want[2] = {}, got[2] = {};
        if (held) {
            // Built without colour, so a check does not feed values into the colour analysis.
            if constexpr (Stereo)
                StereoRun<T, false>(rd, kRun, si, &want[0], &want[1]);
            else
                want[0] = MonoRun<T, false>(rd, kRun, si);
            for (int64_t c = 0; c < channels; ++c) got[c] = Take<T>(held);
        }
        if (held) FreeVPointer(held, kOverviewModule, __LINE__);
        if (rd) FreeVPointer(rd, kOverviewModule, __LINE__);
        // A byte comparison, so floats must agree to the last bit. In mono the second element is
        // zero on both sides. A cursor that could not be made counts as a mismatch.
        if (!held || std::memcmp(want, got, sizeof want) != 0) return 0;
    }
    return 1;
}

// The values of the level below that [start, end) of the sample feeds, widened to whole values.
void LevelRange(const SampleInfo* si, int64_t start, int64_t end, int64_t* lo, int64_t* hi) {
    const int64_t channels = IsStereo(si) ? 2 : 1;
    // Mono values 200 to 300 touch runs 1 and 2, which gives lo 1 and hi 3. Stereo values 300 to
    // 500 lie in the second run and give 2 and 4. An empty range gives hi equal to lo.
    const int64_t unit = kRun * channels;
    if (start < 0) start = 0;
    *lo = start / unit * channels;
    *hi = end > start ? (end + unit - 1) / unit * channels : *lo;
}

} // namespace

// Stereo samples are passed on to the stereo variant, so callers need not look at the channels.
// The stereo variant itself does not check the channel count.
int32_t BuildPeaks8(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner) {
    if (IsStereo(si)) return BuildPeaksStereo8(si, start, count, progress, owner);
    return Build<int8_t, false>(si, start, count, progress, owner);
}

int32_t BuildPeaksStereo8(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner) {
    return Build<int8_t, true>(si, start, count, progress, owner);
}

int32_t BuildPeaks16(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner) {
    if (IsStereo(si)) return BuildPeaksStereo16(si, start, count, progress, owner);
    return Build<int16_t, false>(si, start, count, progress, owner);
}

int32_t BuildPeaksStereo16(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner) {
    return Build<int16_t, true>(si, start, count, progress, owner);
}

int32_t BuildPeaksFloat(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner) {
    if (IsStereo(si)) return BuildPeaksStereoFloat(si, start, count, progress, owner);
    return Build<float, false>(si, start, count, progress, owner);
}

int32_t BuildPeaksStereoFloat(SampleInfo* si, int64_t start, int64_t count, int32_t progress,
                              ProgressRecord* owner) {
    return Build<float, true>(si, start, count, progress, owner);
}

// A missing sample or level, no probes or an unknown value size all answer 0, the same as a
// mismatch.
int32_t OverviewMatchesSample(SampleInfo* si, SampleInfo* level, int32_t probes) {
    if (!si || !level || probes <= 0) return 0;
    const bool stereo = IsStereo(si);
    switch (si->si_SampleBytes) {
    case 1: return stereo ? RunsMatch<int8_t, true>(si, level, probes) : RunsMatch<int8_t, false>(si, level, probes);
    case 2: return stereo ? RunsMatch<int16_t, true>(si, level, probes) : RunsMatch<int16_t, false>(si, level, probes);
    case 4: return stereo ? RunsMatch<float, true>(si, level, probes) : RunsMatch<float, false>(si, level, probes);
    default: return 0;
    }
}

int32_t PeakOf16BitRun(VPointer* vp, int32_t count) {
    if (!vp || vp->vp_Bytes != 2) {
        DeadLocksDetected("No ShortPointer in PeakOf16BitRun", kOverviewModule, __LINE__, 0);
        return 0;
    }
    // Moves the caller's cursor on by count values, so repeated calls give the peaks of successive
    // runs. The result lies in 0..32767, and is 0 for an empty run.
    return MonoRun<int16_t, false>(vp, count, vp->vp_SI);
}

int32_t BuildPeaks(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner) {
    if (!si) {
        DeadLocksDetected("No SI in BuildPeaks", kOverviewModule, __LINE__, 0);
        return 0;
    }
    // Less than one run counts as success with nothing built, and the stale bit is left as it was.
    if (si->si_Size < kRun) return 1;
    const bool colour = ColourOn();
    // The colour analysis is opened before the first value is fed and finished after the build,
    // also when the build was stopped.
    if (colour) svc::analysis::InitColorWaveform(si, 0);
    // Short edits stay quick: no bar below two million values.
    const int32_t withProgress = progress && count >= kProgressFrom ? 1 : 0;
    // Stays 0 for an unknown value size, so the overview remains marked stale.
    int32_t done = 0;
    switch (si->si_SampleBytes) {
    case 1:
        done = BuildPeaks8(si, start, count, withProgress, owner);
        break;
    case 2:
        done = BuildPeaks16(si, start, count, withProgress, owner);
        break;
    case 4:
        done = BuildPeaksFloat(si, start, count, withProgress, owner);
        break;
    default:
        DeadLocksDetected("Bad si_SampleBytes in BuildPeaks", kOverviewModule, __LINE__, si->si_SampleBytes);
        break;
    }
    if (colour) svc::analysis::FinishColorWaveform(si);
    // After a stop or a failure the bit stays set, and the overview still counts as out of date.
    if (done) si->si_State &= ~kSsOverviewStale;
    return done;
}

int32_t BuildProjektPeaks(ProjektInfo* pi, int64_t start, int64_t count) {
    if (!pi) {
        DeadLocksDetected("No PI in BuildProjektPeaks", kOverviewModule, __LINE__, 0);
        return 0;
    }
    // Clears an earlier cancel, which would otherwise end this build before its first run.
    // StopGraphicData is not reset and still stops it.
    ContinueDisplay = 1;
    CancelDisplayOnly = 1;
    CancelEnabled = 1;
    // Frames become interleaved values; the first track decides this for all tracks.
    if (IsStereo(FirstTrack(pi))) {
        start *= 2;
        count *= 2;
    }
    bool complete = true;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && !Stopped(); n = ListNext(n)) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        int32_t done = BuildPeaks(si, start, count, 1, nullptr);
        // The second level is made from the first, so it waits until that one is complete. 100000
        // mono values feed 782 values of the first level, and those feed 7 of the second.
        if (done && si->si_SubSample && !Stopped()) {
            int64_t lo, hi;
            LevelRange(si, start, start + count, &lo, &hi);
            done = BuildPeaks(si->si_SubSample, lo, hi - lo, 1, nullptr);
        }
        if (done)
            si->si_State &= ~kSsOverviewStale;
        else
            complete = false;
    }
    // The loop can also end between two tracks because of a stop, with complete still true; this
    // test catches that.
    complete = complete && !Stopped();
    if (complete) {
        pi->pi_State &= ~kPsBuildOverview;
        pi->pi_Flags &= ~kPfOverviewStale;
    }
    // Reset after a stop as well, so that a cancel of this build does not carry over to later
    // work.
    ContinueDisplay = 1;
    CancelDisplayOnly = 0;
    CancelEnabled = 0;
    return complete ? 1 : 0;
}

int32_t BuildSubPeaks(SampleInfo* si, int64_t start, int64_t count, int32_t progress) {
    if (!si || !si->si_SubSample) return 0;
    SampleInfo* level1 = si->si_SubSample;
    // A negative count does nothing and succeeds, while a count of 0 means everything from start
    // to the end of the first level.
    if (count < 0) return 1;
    int64_t lo, hi;
    LevelRange(si, start, start + count, &lo, &hi);
    if (count == 0) hi = level1->si_Size;
    return BuildPeaks(level1, lo, hi - lo, progress, nullptr);
}

int32_t BuildProjektSubPeaks(ProjektInfo* pi, int64_t start, int64_t count, int32_t progress) {
    if (!pi) {
        DeadLocksDetected("No PI in BuildProjektSubPeaks", kOverviewModule, __LINE__, 0);
        return 0;
    }
    // ContinueDisplay is not set here as it is in BuildProjektPeaks, so a cancel already pending
    // ends the call at once with 0.
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && !Stopped(); n = ListNext(n)) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        // Frames become values by each track's own channel count; a count of 0 is taken as mono.
        const int64_t channels = si->si_Channels > 1 ? si->si_Channels : 1;
        BuildSubPeaks(si, start * channels, count * channels, progress);
    }
    // A stop leaves kPsBuildOverview set, so the project still counts as waiting for its overview.
    if (Stopped()) return 0;
    pi->pi_State &= ~kPsBuildOverview;
    return 1;
}
