/*
 * Marks the passages of a wave project that resemble a clip. RunSimilarPatternSearch settles which
 * wave to search, gets or makes the clip, records an undo step and then runs the modal dialog,
 * which searches again as its scroll bar moves. The matches are kept only as markers in the
 * searched project's list, told apart by name and flag, so a new search first deletes the previous
 * ones, OK stores a range for them and Cancel removes them. A search started from a view works on
 * its wave, and the markers are copied over before and back afterwards.
 */
#include "analysis/PatternSearch.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/engine/ColourWaveform.h"
#include "controls/InvertedScroll.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/Progress.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/ResourceStrings.h"
#include "core/services/EngineService.h"
#include "core/services/ViewService.h"
#include "edit/Clip.h"
#include "edit/MarkerDelete.h"
#include "edit/VipViews.h"
#include "edit/WaveUndo.h"
#include "platform/ui/Resources.h"
#include "project/SpecialProjects.h"
#include "view/RangeLists.h"

// Shared by all runs, so a dialog opens at the sensitivity last set; 640 shows as 20 %.
int32_t PatternSearchThreshold = 640;

namespace {

constexpr const char* kMatch = "Match";
constexpr int32_t kFirstRangeNumber = 20;
constexpr int32_t kStrAnalysing = 312, kStrMatches = 1022, kStrRemoveMarker = 573;

// Both tests are needed: a marker that merely bears the name, without the range flag, is neither
// counted nor deleted.
bool IsMatch(const PlayListEntry* m) {
    return (m->ple_Flags2 & kMarkerHasRange) && std::strcmp(m->ple_Name, kMatch) == 0;
}

// Gathers the entries before anything is done with them, so callers can delete markers without
// walking a list that is changing.
std::vector<PlayListEntry*> MatchMarkers(ProjektInfo* pi) {
    std::vector<PlayListEntry*> out;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (IsMatch(FromNode<PlayListEntry>(n))) out.push_back(FromNode<PlayListEntry>(n));
    return out;
}

void RegisterTemplate() {
    if (ui::FindDialogTemplate(kPatternSearchDialog)) return;
    using ui::ControlKind;
    ui::DialogTemplate t = ui::NewDialogTemplate(kPatternSearchDialog, "Find similar audio pattern...", 170, 96);
    auto add = [&](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style) {
        t.items.push_back({kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style});
    };
    add(ControlKind::kStatic, -1, "Sensitivity", 6, 6, 60, 9, 0);
    add(ControlKind::kScrollBar, kPatternSensitivityBar, "", 10, 18, 10, 70, SBS_VERT | WS_TABSTOP);
    add(ControlKind::kStatic, kPatternPercentText, "", 26, 48, 40, 9, 0);
    add(ControlKind::kStatic, kPatternResultText, "", 70, 48, 94, 9, 0);
    add(ControlKind::kDefButton, IDOK, "OK", 70, 76, 44, 14, WS_TABSTOP);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 120, 76, 44, 14, WS_TABSTOP);
    ui::RegisterDialogTemplate(t);
}

// The undo step of a run: no frames, the markers and ranges as they were.
bool RecordUndoStep(ProjektInfo* pi) {
    if (!AddUndoHistEntry(pi, 0, 0, 0, 0, kUndoReplace, 0, 0)) return false;
    if (ListNode* n = ListFirst(&pi->pi_WaveUndoList)) {
        PlayListEntry* e = FromNode<PlayListEntry>(n);
        // The name's tail from the tab on is kept behind the new title. It is copied out first
        // because the next print overwrites the buffer that tab points into.
        const char* tab = std::strchr(e->ple_Name, '\t');
        char stamp[16] = "";
        if (tab) std::snprintf(stamp, sizeof stamp, "%s", tab);
        std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s%s", GetResString(kStrRemoveMarker, "Remove Marker"), stamp);
    }
    return true;
}

}  // namespace

int32_t RemoveMatchMarkers(ProjektInfo* pi) {
    if (!pi) return 0;
    const std::vector<PlayListEntry*> doomed = MatchMarkers(pi);
    for (PlayListEntry* m : doomed) DeleteMarker(pi, m);
    return int32_t(doomed.size());
}

int32_t FindSimilarPatterns(ProjektInfo* search, ProjektInfo* pattern, int32_t threshold) {
    if (!search || !pattern) return 0;
    RemoveMatchMarkers(search);
    int32_t perBlock = 0;
    const std::vector<uint32_t> p = colourwave::BlockColours(FirstTrack(pattern), true);
    const std::vector<uint32_t> s = colourwave::BlockColours(FirstTrack(search), false, &perBlock);
    std::vector<int64_t> found;
    // Only projects above this length report progress, and the search receives what Step returns
    // after each report.
    if (int64_t(search->pi_Length) > kPatternLongProject) {
        ProgressScope progress(int64_t(s.size()), kStrAnalysing);
        found = colourwave::FindPattern(p.data(), p.size(), s.data(), s.size(), threshold,
                                        [&](int64_t done) { return progress.Step(done); });
    } else {
        found = colourwave::FindPattern(p.data(), p.size(), s.data(), s.size(), threshold);
    }
    for (int64_t block : found) {
        // FindPattern yields block numbers; perBlock, filled in while the searched track was read,
        // turns them into positions: block 12 at 1000 per block is 12000. The product is 64-bit
        // and is compared with the length before it is narrowed.
        const int64_t at = block * perBlock;
        if (at > search->pi_Length) break;
        if (PlayListEntry* m = NewCursorEntry(search, CursorRequest{int32_t(at), kMatch, 1})) {
            // Without this flag IsMatch would not recognise the marker and the next search would
            // leave it behind. Group stays 0 until OK gives it a range number.
            m->ple_Flags2 |= kMarkerHasRange;
            m->ple_Group = 0;
        }
    }
    svc::view::DrawTimeRulers(search);
    return int32_t(found.size());
}

CSimilarAudioPattern::CSimilarAudioPattern(ProjektInfo* search, ProjektInfo* pattern, HWND parent)
    : ui::Dialog(kPatternSearchDialog, parent), search_(search), pattern_(pattern) {
    RegisterTemplate();
}

bool CSimilarAudioPattern::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    PatternSearchThreshold = std::clamp(PatternSearchThreshold, 0, kPatternThresholdMax);
    InitInvertedScrollBar(GetDlgItem(kPatternSensitivityBar), kPatternThresholdMax, PatternSearchThreshold);
    ShowPercent();
    // The first search runs before the user touches anything, so matches left from an earlier run
    // are already gone when the dialog appears.
    Search();
    return true;
}

void CSimilarAudioPattern::ShowPercent() {
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", int(PatternSearchThreshold / 32));
    SetDlgItemText(kPatternPercentText, text);
}

void CSimilarAudioPattern::Search() {
    matches_ = FindSimilarPatterns(search_, pattern_, PatternSearchThreshold);
    char text[64];
    std::snprintf(text, sizeof text, GetResString(kStrMatches, "%d matches found"), int(matches_));
    SetDlgItemText(kPatternResultText, text);
}

LRESULT CSimilarAudioPattern::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VSCROLL && lParam && HWND(lParam) == GetDlgItem(kPatternSensitivityBar)) {
        const UINT code = LOWORD(wParam);
        const int32_t value = HandleInvertedScroll(code, int16_t(HIWORD(wParam)), HWND(lParam), kPatternThresholdMax,
                                                   PatternSearchThreshold, 10);
        // Must be taken before the global is overwritten. Short projects search on each change of
        // value, while long ones only update the percentage until the scroll ends.
        const bool moved = value != PatternSearchThreshold;
        PatternSearchThreshold = value;
        ShowPercent();
        // A long project searches once the thumb is let go.
        if (int64_t(search_->pi_Length) < kPatternLongProject ? moved : code == SB_ENDSCROLL) Search();
        return 0;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

void CSimilarAudioPattern::OnOK() {
    // StoreRangeF is given just the project and a number, so each match is passed through the
    // project's marked range; the user's own is put back after the loop.
    const MarkedRange saved = search_->pi_RangeInfo;
    int32_t n = kFirstRangeNumber;
    for (PlayListEntry* m : MatchMarkers(search_)) {
        MarkedRange& r = search_->pi_RangeInfo;
        r.ri_Left = m->ple_SourceStart;
        // The range is as long as the pattern but stops at the project's end: a match at 90000
        // with a pattern of 20000 in a project of 100000 ends at 100000.
        r.ri_Right = int32_t(std::min<int64_t>(int64_t(m->ple_SourceStart) + pattern_->pi_Length, search_->pi_Length));
        r.ri_Top = 32767;
        r.ri_Bottom = -32768;
        // A match exactly at the project's end would give an empty range; its marker stays,
        // without a number.
        if (r.ri_Right <= r.ri_Left) continue;
        // The number advances only after a successful store, so a refused range leaves no gap: 20,
        // 21 and so on.
        if (StoreRangeF(search_, n)) m->ple_Group = uint16_t(n++);
    }
    search_->pi_RangeInfo = saved;
    svc::view::DrawTimeRulers(search_);
    EndDialog(IDOK);
}

void CSimilarAudioPattern::OnCancel() {
    RemoveMatchMarkers(search_);
    svc::view::DrawTimeRulers(search_);
    EndDialog(IDCANCEL);
}

ProjektInfo* PatternSearchProject(ProjektInfo* pi, bool ask) {
    if (!pi) return nullptr;
    if (pi->pi_Kind == kProjektWave) return pi;
    if (pi->pi_Kind != kProjektVip || !(pi->pi_State & kPsVipView)) return nullptr;
    ProjektInfo* wave = GetWaveProjektOfVIP(pi);
    SampleInfo* track = FirstTrack(pi);
    if (!wave || !track) return nullptr;
    // The view is searched through its wave while its one object plays the whole wave from 0;
    // other edits are saved into the wave first.
    int32_t objects = 0;
    const PlayListEntry* first = nullptr;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n), ++objects)
        if (!first) first = FromNode<PlayListEntry>(n);
    // The count is tested first, which keeps first from being read when the track is empty.
    const bool plain = objects == 1 && first->ple_PI == wave && first->ple_StartZeit == 0 &&
                       first->ple_SourceStart == 0 && int64_t(first->ple_EndZeit) == int64_t(wave->pi_Length);
    if (plain || !ask) return plain ? wave : nullptr;
    if (!AskSaveChangedVIPView(pi, 1)) return nullptr;
    // Checks again after the save with ask off, so the user is asked once at most and a view that
    // is still not plain gives null.
    return PatternSearchProject(pi, false);
}

void RunSimilarPatternSearch(ProjektInfo* pi) {
    ProjektInfo* const view = pi && pi->pi_Kind == kProjektVip ? pi : nullptr;
    if (!pi || (pi->pi_Kind != kProjektWave && !view)) return;
    svc::engine::StopPlay(0);
    pi = PatternSearchProject(pi, true);
    if (!pi) return;
    ProjektInfo* clip = GetClipProject(kProjektWave);
    // True only for a clip copied here from the marked range, which is closed again on the way
    // out; a clip that already existed is left alone.
    bool made = false;
    if (!clip) {
        const MarkedRange& range = (view ? view : pi)->pi_RangeInfo;
        if (range.ri_Left == range.ri_Right) {
            ShowNoRangeMarked();
            return;
        }
        // The view's range is the wave's: its object plays the wave from 0.
        if (view) pi->pi_RangeInfo = view->pi_RangeInfo;
        ContinueProcessing = 1;
        CopyToClip(pi);
        ContinueProcessing = 1;
        clip = GetClipProject(kProjektWave);
        if (!clip) {
            ShowNoClip();
            return;
        }
        made = true;
    }
    // The wave takes the view's markers.
    if (view) CopyMarkerEntries(view, pi, 0, INT32_MAX, 0, 0, 0.0);
    // Counted before the dialog, whose first search deletes them. If there were some, even Cancel
    // has changed the project and the undo step must stay.
    const int32_t before = int32_t(MatchMarkers(pi).size());
    ContinueProcessing = 1;
    const bool recorded = RecordUndoStep(pi);
    // The flag was set just before the undo step, so zero here means it was cleared during that
    // step; the run ends before any search and the flag is set again for later work.
    if (!ContinueProcessing) {
        ContinueProcessing = 1;
        if (made) CloseProjekt(clip, 0);
        return;
    }
    CSimilarAudioPattern dlg(pi, clip, nullptr);
    const bool ok = dlg.DoModal() == IDOK;
    // Cancel over a project that held no matches changed nothing: no step for it.
    if (!ok && before == 0 && recorded) DropNewestUndoStep(pi);
    // The view is emptied first because the wave already holds copies of its markers; copying back
    // on top would double them. After Cancel the view's markers stay as they are.
    if (ok && view) {
        // The view's markers become the wave's, the matches' ranges with them.
        DeleteMarkersInRange(view, 0, INT32_MAX, nullptr, -1, 0);
        CopyMarkerEntries(pi, view, 0, INT32_MAX, 0, 0, 0.0);
        CopyRangeEntries(pi, view, 0, INT32_MAX);
        svc::view::DrawTimeRulers(view);
    }
    if (made) CloseProjekt(clip, 0);
}
