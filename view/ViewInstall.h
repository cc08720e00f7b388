#pragma once
// Puts the track view into the program: its resources from the settings, the seams of the
// engine tier the view answers (entries that already hold something keep it), the steps
// the application's timer and start-up run, and the defaults of the view's test seams
// (sessions, file opening). thread: ui.
#include <cstdint>

#include "view/ViewResources.h"

struct ProjektInfo;
struct PlayUnit;
struct MarkedRange;
namespace ui { class Document; }

// Once at start-up, after the settings were read, with the draw modes, fonts, time-display
// rows and skin from them. Returns InitViewResources' answer (1 when a skin layout was read).
int32_t InstallViewInProgram(const ViewResourceSetup& resources);

// Housekeeping duties (the 30 ms timer): the scroll-bar arrow repeat while the button is
// held, the automatic scrolling of a drag at a pane edge, and the play position follower
// for the play project (nothing while no playback runs or previews are not followed).
void ViewHeldMouseStep(uint32_t now);
void ViewEdgeScrollStep(uint32_t now);
void FollowPlaybackStep(uint32_t now);

// The start-up layout file: phase 1 places the main window, phase 2 opens the files and
// places their windows. 1 when the file was read.
int32_t ReadStartupLayoutFile(const char* path, int32_t phase);

// The engine's play-cursor seam: erases the cursor where it shows and draws it at position
// (-1: only erases), scrolling pane 0 when the view follows playback. thread: ui.
void DrawPlayCursorInView(PlayUnit* unit, int32_t position, int32_t oldPosition);
// The track under a client point of the view (-1 none); the point lies in the header
// column of a virtual project.
int32_t TrackIndexAt(ProjektInfo* pi, int32_t x, int32_t y);
int32_t IsTrackHeaderColumnAt(ProjektInfo* pi, int32_t x, int32_t y);

// The play position of pi's first open play unit while playback runs (-1 none).
int32_t LivePlayPosition(ProjektInfo* pi);
// Where the play cursor shows in pi's panes now (-1 none); the painter draws it there, so a
// repaint keeps what the next erase takes away.
int32_t ShownPlayCursor(ProjektInfo* pi);
// The engine's range seams in the view: a changed marked range drawn in every pane, the
// edit cursor moved to pos (the range change drawn), and the tick of the user's last scroll
// by wheel or scroll-bar drag (0 never). thread: ui.
void DrawMarkedRangeInView(ProjektInfo* pi, const MarkedRange* oldRange, const MarkedRange* newRange);
void MoveEditCursorInView(ProjektInfo* pi, int32_t pos, int32_t kind);
uint32_t LastUserScrollTickInView(ProjektInfo* pi);

// Program snapshot for scripts: with KORAVANT_SNAPSHOT set to a PNG path, the first idle
// moment after start-up marks a range in the active project (the middle half, or
// KORAVANT_SNAPSHOT_RANGE="start,end" in samples), writes the main frame as a PNG and
// quits. Returns 1 when the snapshot is armed.
int32_t ArmProgramSnapshot();
