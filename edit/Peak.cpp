/*
 * Measures the largest magnitude in tracks, project ranges and VIP objects, and normalises by it.
 * An object's peak goes down through its source project's range to single tracks, where TrackPeak
 * chooses between the samples and the smaller overview. NormalizeObjects only changes object
 * volumes, whereas NormalizeWaveRange multiplies the samples, so it takes an undo copy first and
 * rebuilds the overview that later measurements read. Cancelling travels through the global
 * ContinueProcessing, which the wave path sets and tests.
 */
#include "edit/Peak.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/Destructive.h"
#include "edit/SampleCopy.h"
#include "edit/WaveUndo.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "engine/render/GraphicData.h"
#include "engine/playback/PlayCache.h"

namespace {

constexpr const char* kPeakModule = "PEAK";
constexpr int32_t kTextSearching = 21325;
constexpr int32_t kStrNormalizeObjects = 506;
constexpr float kFloatPeakScale = 8388608.0f;

// The largest magnitude of the values [a, b) of si, every step-th from a.
float ReadPeak(SampleInfo* si, int64_t a, int64_t b, int32_t step) {
    b = std::min(b, si->si_Size);
    if (a >= b) return 0;
    VPointer* vp = CreateSamplePointer(si, uint32_t(a), kVpRead, kPeakModule, __LINE__, 0);
    if (!vp) return 0;
    float peak = 0;
    std::vector<float> buf(16384);
    for (int64_t at = a; at < b;) {
        const int64_t n = std::min<int64_t>(int64_t(buf.size()), b - at);
        ReadSamplesFwd(vp, buf.data(), int32_t(n));
        // Keeps the stride in phase across buffers: with step 3 the second buffer starts 16384
        // values after a, remainder 1, so i begins at 2.
        for (int64_t i = (at - a) % step ? step - (at - a) % step : 0; i < n; i += step)
            peak = std::max(peak, std::fabs(buf[size_t(i)]));
        at += n;
    }
    FreeVPointer(vp, kPeakModule, __LINE__);
    return peak;
}

SampleInfo* PeakTrack(ListNode* n) { return FromNode<SampleInfo>(n); }
PlayListEntry* PeakEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Channel mode to the value offset within a frame and the step: both, left (even), right (odd).
void ChannelPick(const SampleInfo* si, int32_t channelMode, int32_t* offset, int32_t* step) {
    *offset = 0, *step = 1;
    if (si->si_Channels != 2 || channelMode == 0) return;
    *step = 2;
    *offset = (channelMode & 1) ? 1 : 0;
}

} // namespace

void ShowZeroValuesOnly() {
    ShowMessage(GetResString(265, "The marked range contains zero values only!"), kMbOk);
}

float TrackPeak(ProjektInfo* pi, SampleInfo* si, int64_t start, int64_t end, int32_t channelMode) {
    if (!si || end <= start) return 0;
    const int64_t ch = std::max(si->si_Channels, 1);
    int32_t offset = 0, step = 1;
    ChannelPick(si, channelMode, &offset, &step);
    // Only the start carries the channel offset: frames 10 to 20 of the right channel give a = 21
    // and b = 40, and step 2 ends at 39.
    const int64_t a = start * ch + offset, b = end * ch;
    const bool direct = end - start < kPeakOverviewFrames || !si->si_SubSample ||
                        (pi && (pi->pi_State & kPsBuildOverview)) || (si->si_State & kSsOverviewStale);
    float peak = 0;
    // Values per overview block: one value per 128 (a pair of channels per 128 frames).
    const int64_t block = 128 * ch;
    // The whole blocks inside the range: ha rounds up, hb down. In stereo a block is 256 values,
    // so frames 100 to 40000 give ha = 256 and hb = 79872, and the samples on either side are read
    // directly.
    const int64_t ha = (start * ch + block - 1) / block * block, hb = b / block * block;
    if (direct || ha >= hb) {
        peak = ReadPeak(si, a, b, step);
    } else {
        peak = std::max(ReadPeak(si, a, ha + offset, step), ReadPeak(si, hb + offset, b, step));
        SampleInfo* overview = si->si_SubSample;
        // Sample values 256 to 79872 become overview values 2 to 624, with the offset picking the
        // channel as before.
        const int64_t oa = ha / 128 + offset, ob = std::min(hb / 128, overview->si_Size);
        if (ob - oa > 2000000) StartGlobalProgress(oa, ob, kTextSearching, 0, 0);
        peak = std::max(peak, ReadPeak(overview, oa, ob, step));
        if (ob - oa > 2000000) EndGlobalProgress();
    }
    if (si->si_SampleBytes == 4) peak *= kFloatPeakScale;
    return peak;
}

float ProjectRangePeak(ProjektInfo* pi, int64_t start, int64_t end, int32_t channelMode) {
    if (!pi) return 0;
    start = std::max<int64_t>(start, 0);
    end = std::min<int64_t>(end, pi->pi_Length);
    if (end <= start) return 0;
    float peak = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        peak = std::max(peak, TrackPeak(pi, PeakTrack(t), start, end, channelMode));
    return peak;
}

float ObjectPeak(ProjektInfo*, PlayListEntry* o, int32_t withVolume, int32_t channelMode) {
    if (!o || !o->ple_PI || !o->ple_SI) return 0;
    int64_t start = o->ple_SourceStart, end = o->ple_SourceEnd;
    if (o->ple_Flags & kPleLoop) {
        // Brings a looped range back into the first pass. With a loop of 1000 to 2000, 3200 to
        // 3700 lies in pass 2 and becomes 1200 to 1700; 500 to 2500 spans passes and becomes 500
        // to 2000, the lead-in plus the whole loop.
        const int64_t ls = o->ple_LoopStart, le = o->ple_LoopEnd, p = le - ls;
        if (p > 0 && (start - ls) / p == (end - ls) / p) {
            const int64_t passes = (start - ls) / p;
            start -= passes * p, end -= passes * p;
        } else {
            start = std::min(start, ls), end = le;
        }
    }
    const double factor = ObjectStretchDivisor(o);
    start = int64_t(double(start) * factor), end = int64_t(double(end) * factor);
    const double maximum = o->ple_SI->si_SampleBytes == 4 ? kFloatPeakScale : std::max(o->ple_SI->si_MaxValue, 1);
    // Every track of the source project counts here, not only ple_SI, which just supplies the
    // maximum.
    double peak = ProjectRangePeak(o->ple_PI, start, end, channelMode) / maximum;
    if (withVolume) peak *= double(o->ple_Volume) / 65535.0;
    return float(peak);
}

float SelectedObjectsPeak(ProjektInfo* vip, int32_t withVolume, int32_t channelMode) {
    if (!vip) return 0;
    float peak = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&PeakTrack(t)->si_PlayList); n; n = ListNext(n))
            if (PeakEntry(n)->ple_Flags & kPleSelected)
                peak = std::max(peak, ObjectPeak(vip, PeakEntry(n), withVolume, channelMode));
    return peak;
}

int32_t NormalizeObjects(ProjektInfo* vip, PlayListEntry* object, int32_t channelMode, double target,
                         int32_t separately) {
    if (!vip) return 0;
    double factor = 1;
    // One common factor keeps the balance: with target 1 and peaks of 0.5 and 0.25 both volumes
    // double, giving 1 and 0.5. Separately both would reach 1.
    if (!separately) {
        const double p = object ? ObjectPeak(vip, object, 1, channelMode) : SelectedObjectsPeak(vip, 1, channelMode);
        if (p > 0) factor = target / p;
    }
    auto apply = [&](PlayListEntry* o) {
        if (separately) {
            const double p = ObjectPeak(vip, o, 1, channelMode);
            if (p > 0) factor = target / p;
        }
        // The peak was measured with the present volume, so the factor multiplies that volume.
        // Clamping as a double comes before the cast, because a very quiet object can give a value
        // beyond 32 bits.
        o->ple_Volume = int32_t(std::clamp<double>(std::round(factor * o->ple_Volume), 0.0, double(kMaxObjectVolume)));
    };
    if (object) {
        apply(object);
    } else {
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
            for (ListNode* n = ListFirst(&PeakTrack(t)->si_PlayList); n; n = ListNext(n))
                if (PeakEntry(n)->ple_Flags & kPleSelected) apply(PeakEntry(n));
    }
    svc::objecteditor::NotifyObjectEditors(vip);
    ++vip->pi_EditCount;
    CreateUndoProjekt(vip, kStrNormalizeObjects, 0, 0);
    svc::view::RedrawProject(vip);
    return 0;
}

double FullScaleOf(ProjektInfo* pi) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first) return 0;
    return first->si_SampleBytes == 4 ? kFloatPeakScale : first->si_MaxValue;
}

int32_t NormalizeWaveRange(ProjektInfo* pi, int64_t start, int64_t end, double target, int32_t channelMode) {
    // The overview thread leaves the project before its data changes.
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    start = std::clamp<int64_t>(start, 0, pi->pi_Length);
    end = std::clamp<int64_t>(end, start, pi->pi_Length);
    const double peak = ProjectRangePeak(pi, start, end, channelMode);
    if (peak <= 0) {
        ShowZeroValuesOnly();
        return 0;
    }
    // Peak and full scale share the native scale, which cancels out: a float peak of 0.5 is
    // 4194304, and target 1 gives 8388608 / 4194304 = 2.
    const double gain = target * FullScaleOf(pi) / peak;
    // Set before the undo copy because the test below reads it to see an abort; at that point the
    // gain has not touched any sample.
    ContinueProcessing = 1;
    AddUndoHistEntry(pi, start, end, start, end, kUndoReplace, kOpNormalize, 1);
    if (!ContinueProcessing) return ResetEditFlags(), 0;
    // Bit 0 is the left channel and bit 1 the right, matching ChannelPick: odd modes give 2, other
    // non-zero modes 1.
    const int32_t mask = channelMode == 0 ? 3 : ((channelMode & 1) ? 2 : 1);
    const int32_t savedCancel = CancelEnabled;
    CancelEnabled = 1;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ContinueProcessing; t = ListNext(t)) {
        SampleInfo* si = PeakTrack(t);
        const int64_t ch = std::max(si->si_Channels, 1);
        GainTrack(si, start * ch, (end - start) * ch, gain, mask);
        const int32_t saved = ContinueProcessing;
        // The overview must match the samples even after a cancel in GainTrack, so the flag is
        // raised for the rebuild and then put back, which lets the loop stop.
        ContinueProcessing = 1;
        if (si->si_SubSample) BuildSubPeaks(si, start * ch, (end - start) * ch, 0);
        ContinueProcessing = saved;
    }
    CancelEnabled = savedCancel;
    // Also runs after a cancel, since some tracks may already be changed; the result is then 1 as
    // well.
    ++pi->pi_EditCount;
    WriteAllPagesForProjekt(pi);
    svc::windows::FlushHdWaveProject(pi);
    TouchVipsUsingProject(pi, 0);
    svc::view::RedrawProject(pi);
    ResetEditFlags();
    return 1;
}
