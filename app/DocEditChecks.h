#pragma once
// The questions the document's view, range and edit commands ask of a project before they
// change it, and the update rules built on them. Checks named Require... and Can... show
// their message when they refuse. thread: ui.
#include <cstdint>

struct ProjektInfo;
namespace ui { class CmdUI; }

bool IsMidiWave(const ProjektInfo* pi);
// A MIDI project, or (unless waveOnly) a virtual project whose first selected object plays one.
bool IsMidiProjectOrSelection(ProjektInfo* pi, bool waveOnly);
int32_t CountSelectedObjects(ProjektInfo* pi, bool onlyWithSource, bool skipMidi);

bool RequireEditableWaveProject(ProjektInfo* pi, bool acceptView);
bool CanEditDestructively(ProjektInfo* pi, bool showMessage, bool objectsToo);
bool RequireNoReadOnlySources(ProjektInfo* pi);
bool HasSelectionRange(ProjektInfo* pi);
bool CanCopyRange(ProjektInfo* pi);
bool CanCutRange(ProjektInfo* pi);
// The range into the wave clip with the continue switch on; false for MIDI (with its message).
bool CopyRangeToClip(ProjektInfo* pi);

// Update rules: each leaves the item enabled or disables it.
bool IsVipEdit(const ProjektInfo* pi);
bool IsVipView(const ProjektInfo* pi);
bool IsEditableWave(ProjektInfo* pi);
bool IsEditableWaveOrView(ProjektInfo* pi);
bool EnableForWaveWithLength(ProjektInfo* pi, bool acceptView);
bool EnableForEffects(ProjektInfo* pi);
bool EnableForClip(ProjektInfo* pi);
