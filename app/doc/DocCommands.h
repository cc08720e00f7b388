#pragma once
// What the command handlers of a project window's document share: the questions they ask of
// a project before they change it (and whenever a menu item's state is asked), the small
// accessors over its selection, range and panes, the update rules the command tables name,
// and the document's own commands: undo, snapping and grid, edit modes and the time unit.
// Accessors return null, 0 or -1 for a null project or one of the wrong kind; none report.
// thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct PlayListEntry;
class CKor4Doc;

namespace ui { class CmdUI; }

// ---- checks ------------------------------------------------------------------------------
// waveOnly: a VIP answers false instead of asking its first selected object's source.
bool IsMidiProjectOrSelection(ProjektInfo* pi, bool waveOnly = false);
int32_t CountSelectedObjects(ProjektInfo* pi, bool onlyWithSource, bool skipMidi);
// CountSelectedObjects(...) > 0, ending at the first such object.
bool AnySelectedObject(ProjektInfo* pi, bool onlyWithSource, bool skipMidi);
// The processing commands' check, with its message on refusal.
bool RequireEditableWaveProject(ProjektInfo* pi, bool acceptView);
bool CanEditDestructively(ProjektInfo* pi, bool showMessage, bool objectsToo);
bool RequireNoReadOnlySources(ProjektInfo* pi);
bool HasSelectionRange(ProjektInfo* pi);
bool CanCopyRange(ProjektInfo* pi);
bool CanCutRange(ProjektInfo* pi);
bool CopyRangeToClip(ProjektInfo* pi);
bool AnyMidiInUse();
// The wave project a VIP view shows (its objects' source), null for other projects.
ProjektInfo* ViewedWave(ProjektInfo* view);
int32_t CountStereoSources(ProjektInfo* pi);
// Update rules of the checks (each also gives its answer).
bool EnableUnlessProtectedFile(ProjektInfo* pi, ui::CmdUI* cmd);
bool EnableForWaveWithLength(ProjektInfo* pi, ui::CmdUI* cmd, bool acceptView);
bool EnableForEffects(ProjektInfo* pi, ui::CmdUI* cmd);
bool EnableForStereoSplit(ProjektInfo* pi, ui::CmdUI* cmd);
bool EnableForClip(ProjektInfo* pi, ui::CmdUI* cmd);

// ---- accessors ---------------------------------------------------------------------------
PlayListEntry* GetFirstSelectedObject(ProjektInfo* pi);
PlayListEntry* GetNextSelectedObject(ProjektInfo* pi, PlayListEntry* object);
int32_t GetLongestSelectedObjectLength(ProjektInfo* pi);
int32_t GetActivePane(ProjektInfo* pi);
// track (may be null) gets the index of the track holding the object.
PlayListEntry* FindObjectForSourceEdit(ProjektInfo* pi, int32_t* track);
bool CanProcessSingleChannel(ProjektInfo* pi);
bool IsVipMonitoringActive(ProjektInfo* pi);
// Temporary playback marks (bits 0x4000, 0x8000, 0x10000 of ple_EditState); 0 when nothing
// changed. All three masks 0 clear them.
int32_t SetObjectPlayFlags(ProjektInfo* pi, uint32_t bitsA, uint32_t bitsB, uint32_t bitsC, PlayListEntry* except);
int32_t FindBusTrackAfter(ProjektInfo* pi, int32_t track, int32_t n);
// pane < 0: the active pane.
void SetCursorPosition(ProjektInfo* pi, int32_t position, int32_t pane);
void GotoPositionInActivePane(ProjektInfo* pi, int32_t position);

// ---- update rules ------------------------------------------------------------------------
enum class DocRule : uint8_t {
    kVip, kVipEdit, kVipSelection, kVipRange, kVipRangeOrTrack, kEditableWave, kEditableWaveOrView, kNotView,
};
bool DocRuleHolds(ProjektInfo* pi, DocRule rule);
// Enables or disables cmd by the rule; the answer.
bool ApplyDocRule(ProjektInfo* pi, DocRule rule, ui::CmdUI* cmd);

// ---- recording -----------------------------------------------------------------------------
// The commands refused while recording.
bool IsRecordTimeCommand(UINT id);
bool RecordingNow();

// ---- the document's own commands ---------------------------------------------------------
// code ui::kCommandUpdate: extra is the ui::CmdUI; 0 or 1 runs it. True when the id is one of
// them.
bool DocModeCommand(CKor4Doc* doc, UINT id, int code, void* extra);
// Private message 1172: wParam the track to make current. Returns 1.
constexpr UINT kMsgSetCurrentTrack = 0x400 + 148;
intptr_t OnSetCurrentTrackMessage(ProjektInfo* pi, uintptr_t wParam);

// ---- time display units --------------------------------------------------------------------
// Units 3 to 5 store the time code of "SyncSMPTEType"; the time-code frame value
// (SmpteFrameRate) follows the time-code units and 9.
void SetTimeFormat(ProjektInfo* pi, int32_t unit, int32_t redraw);
void SyncTimeUnitToSources(ProjektInfo* vip);

// ---- snapping ------------------------------------------------------------------------------
// The object lasso the next press in a view starts (consumed there).
extern int32_t ObjectLassoRequested;
// A length put onto the beat subdivision of the time signature when it misses it by less than
// a sample; unchanged otherwise and without a tempo. object (may be null) with a tempo above
// 1 gives its own.
double SnapLengthToBeatGrid(ProjektInfo* pi, PlayListEntry* object, double length);
