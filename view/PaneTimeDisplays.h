#pragma once
// The time displays along a pane's bottom bar (skin element TIME_EDIT): every project has
// three rows of up to five, each showing one display kind; which row a pane shows depends
// on the project's flags. The layout places them, these keep their texts current.
// thread: ui; not real-time safe.
#include <cstdint>

#include "platform/ui/Gdi.h"

struct ProjektInfo;

// UpdateTimeEdits flags.
enum : uint32_t {
    kTeNoRedraw = 0x1,        // texts only
    kTeOwnSource = 0x2,       // each kind's text from its own source, not from the value
    kTeAllKinds = 0x8,        // every display, not only those of the kind given
    kTeSkipUnchanged = 0x40,  // an unchanged text is not drawn again
};

// The row of time displays pane shows: none (-1) with project flag 0x20000; with 0x100000
// row 2 for pane 0 and row 1 for pane 1; otherwise row 0 for pane 0 only.
int32_t TimeEditRowOfPane(const ProjektInfo* pi, int32_t pane);
// Sets the text of the displays of kind (text given, else made from value or the kind's own
// source) and redraws the changed ones that are not being edited. Afterwards, with project
// flag 0x100000 and no recording, kinds 9 and 10 (and 18 to 21 without kTeAllKinds) are
// refreshed from their sources.
void UpdateTimeEdits(ProjektInfo* pi, int32_t value, int32_t kind, uint32_t flags, const char* text);
// Refreshes kind 0 and draws the displays of the pane's row; dc null: the view's.
void DrawTimeEdits(ProjektInfo* pi, int32_t pane, ui::DC* dc);
// The kind and rectangle of a pane's display slot; 0 when there is none (the in-place time
// edit's question).
int32_t GetPaneTimeDisplay(ProjektInfo* pi, int32_t pane, int32_t slot, int32_t* kind, RECT* rect);
