#pragma once
// The Edit commands on the objects of a virtual project: copy and cut the objects of the
// marked range into the virtual clip, paste the clip at the cursor moving what follows, and
// delete the range closing the gap. Each edit records its undo step as a state copy of the
// project afterwards (core/UndoCopies.h); an edit that fails half way takes the project back
// to the state copy shown before it.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;

// 1 when the clip was made, 0 when refused or the clip could not be made.
int32_t VipCopyToClip(ProjektInfo* pi);
// flags 0x1 redraw, 0x2 undo step, 0x4 and 0x8 split the objects at the range start and end.
// 0 when refused, otherwise 1.
int32_t VipCutToClip(ProjektInfo* pi, int32_t flags);
// count copies of the clip at the cursor; shiftFlags 0x1 splits the objects there. 1 or 0.
int32_t VipPasteClip(ProjektInfo* pi, int32_t count, int32_t redraw, int32_t shiftFlags);
// flags 0x1 redraw, 0x2 undo step "Delete range". 1 done, 0 not.
int32_t VipDeleteRange(ProjektInfo* pi, int32_t flags);

// The selected objects (and the ranges and markers over them) into the virtual clip, the clip
// starting at the first of them; cut moves them out, with the undo step "Cut Objects". 1 done,
// 0 refused or nothing selected.
int32_t CopyObjectsToClip(ProjektInfo* pi, int32_t cut);
// The clip's objects at the cursor over the tracks from the edit track (leading empty clip
// tracks skipped); ripple editing moves what follows. 1 done, 0 refused.
int32_t PasteObjects(ProjektInfo* pi);
