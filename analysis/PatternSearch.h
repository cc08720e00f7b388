#pragma once
// "Audio Pattern Search...": "Match" markers wherever the wave project's colour waveform
// resembles the clip's, found anew at every change of the sensitivity. OK turns each match
// into a numbered range (F20 onwards), Cancel removes them. One undo step per run of the
// command, however often the sensitivity moves. thread: ui.
#include <cstdint>

#include "platform/ui/Dialog.h"

struct ProjektInfo;

constexpr UINT kCmdPatternSearch = 33634;
constexpr int32_t kPatternSearchDialog = 436;
constexpr int32_t kPatternSensitivityBar = 596, kPatternPercentText = 586, kPatternResultText = 599;
constexpr int32_t kPatternThresholdMax = 3200;
// From here on a sensitivity change searches only when scrolling ends, with a progress bar.
constexpr int64_t kPatternLongProject = 26460000;

// The sensitivity, 0..3200 (shown / 32 as a percentage); 640 at start, kept for the run of
// the program, never stored.
extern int32_t PatternSearchThreshold;

// The "Match" markers (option flag kMarkerHasRange) go; the number removed.
int32_t RemoveMatchMarkers(ProjektInfo* pi);
// Markers "Match" at the block offsets whose colours are near the pattern's; their count.
int32_t FindSimilarPatterns(ProjektInfo* search, ProjektInfo* pattern, int32_t threshold);
// What the command searches: a wave project, or the wave a view plays whole (a changed view
// is saved first when ask is set); null for anything else.
ProjektInfo* PatternSearchProject(ProjektInfo* pi, bool ask);
// The command: stops playback, finds or makes the clip, runs the dialog.
void RunSimilarPatternSearch(ProjektInfo* pi);

class CSimilarAudioPattern : public ui::Dialog {
public:
    CSimilarAudioPattern(ProjektInfo* search, ProjektInfo* pattern, HWND parent);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int32_t Matches() const { return matches_; }

private:
    void Search();
    void ShowPercent();
    ProjektInfo* search_;
    ProjektInfo* pattern_;
    int32_t matches_ = 0;
};
