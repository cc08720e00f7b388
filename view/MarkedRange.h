#pragma once
// The marked range of a project (span, vertical extent, selected tracks), its history of
// recent ranges, and the pane views of its tracks: setting, moving and flipping the range,
// keeping it visible, the active pane, copying and synchronising panes, the view reset.
// The redraws go through ViewCalls (view/ViewCalls.h). thread: ui.
#include <cstdint>

struct ProjektInfo;
struct PaneView;
struct MarkedRange;
namespace ui { class DC; }

constexpr int32_t kRangeHistory = 5;
constexpr int32_t kFullRangeTop = 1073741823;      // 0x3FFFFFFF
constexpr int32_t kFullRangeBottom = -1073741824;  // 0xC0000000

MarkedRange* GetRangeRecord(ProjektInfo* pi);
// Replaces *current (the marked range) by *next and redraws what changed.
void ChangeMarkedRange(ProjektInfo* pi, MarkedRange* current, const MarkedRange* next, int32_t redrawTexts);
// Start clamped into [0, length]; end used when positive and above the start (clamped to the
// length), else a cursor. Nothing without a project length. Then the history is pushed.
void SetMarkedRange(ProjektInfo* pi, int32_t start, int32_t end);
void PushRangeHistory(ProjektInfo* pi);
void RecallLastRange(ProjektInfo* pi);
// kinds: see the range commands (0 move, 1 start, 2 end, 3 cursor, 4 to the border, 5 flip,
// 6 cursor to the border, 7 select all (toward the end), 8 cursor step, 9 cursor at amount).
void MoveRangeTowardStart(ProjektInfo* pi, int32_t kind, int32_t amount, int32_t playFlag);
void MoveRangeTowardEnd(ProjektInfo* pi, int32_t kind, int32_t amount, int32_t playFlag);
// which: 0 start left, 1 start right, 2 end left, 3 end right.
void StepRangeBorder(ProjektInfo* pi, int32_t which);
void EnsureRangeVisible(ProjektInfo* pi, int32_t withMargin);
// record null: the marked range.
void ClearRangeTracks(ProjektInfo* pi, MarkedRange* record);
void FillRangeTracks(ProjektInfo* pi, MarkedRange* record);
// Sets the full vertical selection of the project into the record.
void SetFullVerticalRange(ProjektInfo* pi, MarkedRange* record);
void DrawMarkedRange(ProjektInfo* pi, const MarkedRange* record, ui::DC* dc);
void DrawRangeChange(ProjektInfo* pi, int32_t track, PaneView* pv, const MarkedRange* oldRange,
                     const MarkedRange* newRange);
// One program-wide copy of the marked range taken when a mouse range drag begins.
void SaveRangeAtClick(ProjektInfo* pi);
void GetRangeAtClick(ProjektInfo* pi, MarkedRange* out);
void SetCursorToPlayPosition(ProjektInfo* pi);

// Panes. The pane views live in the tracks (si_Panes[0..2]); the first track's is the master.
void MarkActivePane(ProjektInfo* pi);
void SetActivePane(ProjektInfo* pi, int32_t pane);
void SyncPaneRange(ProjektInfo* pi, int32_t pane, int32_t keepPartner, int32_t offset);
void CopyPaneView(ProjektInfo* pi, int32_t fromPane, int32_t toPane);
void ZoomPaneToWidth(ProjektInfo* pi, PaneView* pv, int32_t width, int32_t anchor);
void RedrawChangedPanes(ProjektInfo* pi, int32_t drawScrollBars);
void MarkPaneViewDrawn(PaneView* pv);
void InitProjectView(ProjektInfo* pi);
// Delete acts on what was chosen last: true when the marked range moved after the last object
// selection (also when no object was ever selected).
bool RangeChangedAfterObjectSelection(ProjektInfo* pi);
void NoteObjectSelection(ProjektInfo* pi);

// The pane count bounded to 1..3.
int32_t PaneCount(const ProjektInfo* pi);
