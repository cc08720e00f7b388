#pragma once
// The mixer window: one at a time, always showing the mixer project's root. Opening and
// closing it, fitting strips and zoom to its size, scrolling the track strips, the window states
// kept with a project, the hint of the hovered control, and the mixer's entry of the skinned
// windows with its callbacks. thread: ui. Not real-time safe.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

namespace mixer {

struct SctrlControl;
struct SkinWindowEntry;

// Opens the mixer window for a VIP with a mixer root, or closes it when open.
void ToggleMixerWindow(ProjektInfo* pi);
// 0 when the project has no root.
int32_t CloseMixerWindow(ProjektInfo* pi);
int32_t IsMixerWindowOpen();
// none: the open window; else the window of that project's root.
HWND GetMixerWindow(ProjektInfo* pi);
// The open window goes over to another project's root (none: it closes).
void MixerAttachWindow(ProjektInfo* pi, HWND window);

void MixerFitToWindow(ProjektInfo* pi, int32_t width, int32_t height);
// -1 for a size: the layout's size times zoom.
void MixerMoveWindow(ProjektInfo* pi, int32_t width, int32_t height, int32_t keepOnScreen);
void MixerUpdateScrollRange(ProjektInfo* pi);
void MixerScrollTo(ProjektInfo* pi, int32_t first, int32_t ensureVisible);
// The scroll bar and arrows of a root get their callbacks.
void MixerBindScrollControls(SctrlControl* root);

// Slot 0: the window's own state; 1-4 the screen snapshots. Kept in the project's mixer
// memories (72 bytes each).
constexpr int32_t kWindowStateSlots = 5;
void MixerSaveWindowState(ProjektInfo* pi, int32_t slot);
void MixerRestoreWindowState(ProjektInfo* pi, int32_t slot);

// The hint of the mixer project's hovered control into the window's text or the tooltip.
int32_t MixerControlHint(int32_t, int32_t, HWND window, int32_t asTooltip);
// The hint text of one control (at least 400 bytes); 1 when a text was made.
int32_t MixerHintFor(SctrlControl* c, char* text, int32_t size);

void MixerInitWindowClass();
SkinWindowEntry* MixerWindowEntry();
// The root the open mixer window shows; none while it is closed (the peers' seam first).
SctrlControl* ShownMixerRoot();

// Caption operations of the strip and group builders.
void SctrlSetLinkCaption(SctrlControl* c);
void SctrlSetQueryCaption(SctrlControl* c);
void SctrlSetLabelText(SctrlControl* c, const char* text);

// The window procedure's mixer-only messages: caption double click (zoom), size-move start
// and end, a move (state 0 saved).
LRESULT MixerCaptionDoubleClick(HWND window);
void MixerEnterSizeMove(HWND window);
void MixerExitSizeMove(HWND window);
void MixerWindowMoved(HWND window);

// The normal rectangle of the last mixer window (settings "SmallMixerWindow*"), for the next
// first opening.
struct MixerWindowRect {
    int32_t left = 10, top = 10, right = 650, bottom = 490;
};
extern MixerWindowRect LastMixerWindowRect;
// Told when the rectangle changes (the settings keep it); none: nobody.
extern void (*MixerWindowRectChanged)(const MixerWindowRect& rect);

}  // namespace mixer
