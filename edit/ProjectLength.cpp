/*
 * Changes a project's frame count together with everything that has to agree with it.
 * ResizeProject is the central path: for a wave project it tests the disk space, then resizes the
 * samples of each track, and only then writes pi_Length and clips the marked range and pane views.
 * The order matters because the space test and the way back after a failed track need the old
 * pi_Length, while the clipping reads the new one. SetProjectLength adds a minimum length for
 * VIPs, and ResizeWaveAndZeroTail silences the added part first.
 */
#include "edit/ProjectLength.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "edit/SampleCopy.h"
#include "engine/render/GraphicData.h"
#include "engine/playback/PlayCache.h"

namespace {

constexpr int32_t kStrDiskShort = 21407;
constexpr int32_t kStrDiskUnknown = 21446;
constexpr int32_t kProjectLengthBtnContinue = 21247;
constexpr int32_t kProjectLengthBtnCancel = 21368;

SampleInfo* ProjectLengthTrack(ListNode* n) { return FromNode<SampleInfo>(n); }

// Counts only tracks with kSfFile and without kSfReader, and adds 1/128 as reserve. Growing a
// 16-bit stereo track by 44100 frames gives 44100 * 2 * 2 = 176400, plus 1378, so 177778 bytes.
// Shrinking gives a negative sum.
int64_t BytesNeeded(ProjektInfo* pi, int64_t length) {
    int64_t need = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
        SampleInfo* si = ProjectLengthTrack(n);
        if (!(si->si_Format & kSfFile) || (si->si_Format & kSfReader)) continue;
        need += (length - pi->pi_Length) * si->si_Channels * si->si_SampleBytes;
    }
    return need + need / 128;
}

std::string Grouped(int64_t v) {
    std::string digits = std::to_string(v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // The dot goes in front of a digit when the digits still to come are a multiple of three:
        // 1234567 becomes 1.234.567. Testing i first avoids a leading dot in 123456.
        if (i && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

// 1 when there is room (or the user goes on regardless).
bool DiskRoom(ProjektInfo* pi, int64_t length) {
    const int64_t need = BytesNeeded(pi, length);
    // Shrinking, or a project without counted tracks, needs no space, so the disk is not queried.
    if (need <= 0) return true;
    const int64_t free = GetDiskFreeBytes(pi->pi_Folder);
    if (free >= need + 1000) return true;
    char text[512];
    if (free >= 0) {
        std::snprintf(text, sizeof text,
                      GetResString(kStrDiskShort, "Warning!\n The free disk space on drive '%c:' is\n%s Bytes, but the "
                                                  "project needs\n%s Bytes space on disk!"),
                      '/', Grouped(free).c_str(), Grouped(need).c_str());
        // No other folder can be offered from here: the project's files stay where they are.
        ShowMessage(text, kMbOk);
        return false;
    }
    // Reached only with a negative free value, which means unknown space; here the user may go on,
    // whereas a known shortage always refuses.
    std::snprintf(text, sizeof text,
                  GetResString(kStrDiskUnknown, "Warning!\nThe free disk space on drive '%c:' cannot be determined, "
                                                "your project needs\n%s Bytes space on disk !"),
                  '/', Grouped(need).c_str());
    return AskTwoChoices(text, kProjectLengthBtnContinue, kProjectLengthBtnCancel, nullptr, 0) == 1;
}

// Leaves 0 <= a <= b <= length. a has to be clamped first because it is the lower bound for b.
// With length 1000, the pair 1500 and 1200 becomes 1000 and 1000, an empty range.
void ClampRange(int32_t& a, int32_t& b, int32_t length) {
    a = std::clamp(a, 0, length);
    b = std::clamp(b, a, length);
}

} // namespace

// SetSampleSize counts single samples, so frames are multiplied by the channels: 1000 stereo
// frames are 2000. pi_Length is not changed here.
void ResizeAllTracks(ProjektInfo* pi, int64_t length) {
    if (!pi) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
        SetSampleSize(ProjectLengthTrack(n), length * ProjectLengthTrack(n)->si_Channels, 0, 0);
}

// Call this after pi_Length has been written, since that field is the only limit used.
void KeepViewsInLength(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t length = pi->pi_Length;
    ClampRange(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right, length);
    for (PaneView& v : pi->pi_PaneViews) {
        if (v.pv_VisibleEnd > length || v.pv_VisibleStart >= length) {
            ClampRange(v.pv_VisibleStart, v.pv_VisibleEnd, length);
            // A view that lay wholly behind the end is empty after clamping and shows the whole
            // project instead. With length 4000, 5000..8000 becomes 0..4000, but 3000..8000 just
            // becomes 3000..4000.
            if (v.pv_VisibleStart >= v.pv_VisibleEnd) v.pv_VisibleStart = 0, v.pv_VisibleEnd = length;
        }
    }
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
        for (PaneView& v : ProjectLengthTrack(n)->si_Panes)
            if (v.pv_VisibleEnd > length || v.pv_VisibleStart >= length) {
                ClampRange(v.pv_VisibleStart, v.pv_VisibleEnd, length);
                if (v.pv_VisibleStart >= v.pv_VisibleEnd) v.pv_VisibleStart = 0, v.pv_VisibleEnd = length;
            }
}

int32_t ResizeProject(ProjektInfo* pi, int64_t length) {
    // The overview thread leaves the project before its data changes.
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi) return 0;
    // A negative length is a caller's fault, not a request for the largest project.
    if (length < 0) return 0;
    // The limit 0x78000000 fits in 32 bits, so the later cast to int32_t loses nothing.
    if (length > kMaxProjectFrames - 1) length = kMaxProjectFrames;
    // Other kinds of project have no samples resized; for them only the length and the views
    // change.
    if (pi->pi_Kind == kProjektWave) {
        if (!DiskRoom(pi, length)) return 0;
        const int64_t old = pi->pi_Length;
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
            if (!SetSampleSize(ProjectLengthTrack(n), length * ProjectLengthTrack(n)->si_Channels, 0, 0)) {
                ResizeAllTracks(pi, old);
                return 0;
            }
    }
    pi->pi_Length = int32_t(length);
    KeepViewsInLength(pi);
    return 1;
}

int32_t SetProjectLength(ProjektInfo* pi, int64_t length, int32_t redraw) {
    if (!pi) return 0;
    const int32_t result = ResizeProject(pi, std::min(length, kMaxProjectFrames));
    const bool vipView = (pi->pi_State & kPsVipView) != 0;
    // The minimum is applied whatever ResizeProject returned, and that result is still what the
    // caller gets. At a rate of 44100 it is 7938000 frames.
    if (pi->pi_Kind == kProjektVip && !vipView) {
        const int64_t minimum = int64_t(pi->pi_Rate) * 180;
        if (pi->pi_Length < minimum) {
            pi->pi_Length = int32_t(std::min(minimum, kMaxProjectFrames));
            KeepViewsInLength(pi);
            if (redraw) svc::view::RedrawProject(pi);
        }
    }
    return result;
}

int32_t ResizeWaveAndZeroTail(ProjektInfo* pi, int64_t newLength) {
    if (!pi) return 0;
    const int64_t old = pi->pi_Length;
    if (pi->pi_Kind == kProjektWave) {
        int32_t index = 0;
        const int32_t count = TrackCount(pi);
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
            if (!SetSampleSize(ProjectLengthTrack(n), newLength * ProjectLengthTrack(n)->si_Channels, 0, 0)) {
                ResizeAllTracks(pi, old);
                return 0;
            }
        // Only growth leaves a tail to clear. From 1000 to 1500 stereo frames, zeroing starts at
        // sample 2000 and covers 1000 samples.
        if (newLength > old)
            for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++index)
                ZeroSamples(ProjectLengthTrack(n), old * ProjectLengthTrack(n)->si_Channels, (newLength - old) * ProjectLengthTrack(n)->si_Channels, index,
                            count, 0);
    }
    // pi_Length still holds the old value here; this call writes the new one and clips the views.
    return SetProjectLength(pi, newLength, 0);
}
