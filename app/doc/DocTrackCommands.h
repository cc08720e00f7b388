#pragma once
// The track, routing, recording and playback-variant commands of a project window's document:
// the track list and heights, the current track's states and routing, the master sections,
// the recording and monitoring modes and the cut previews. Commands whose subsystem comes later
// run through their command hooks (app/doc/CommandHooks.h) and show disabled without one.
// thread: ui.
#include <cstdint>
#include <vector>

#include "platform/ui/Types.h"
#include "view/PunchMarkers.h"
#include "record/PunchWindow.h"

class CKor4Doc;
struct ProjektInfo;

// code ui::kCommandUpdate: extra is the ui::CmdUI; 0 or 1 runs the command. True when the id
// is one of these commands (handled), false to route on.
bool DocTrackCommand(CKor4Doc* doc, UINT id, int code, void* extra);
bool DocTrackCommandFor(ProjektInfo* pi, UINT id, int code, void* extra);
// The recording commands (app/doc/DocRecordCommands.cpp); pi may be null (the record dialog).
bool DocRecordCommandFor(ProjektInfo* pi, UINT id, int code, void* extra);
// The track view leaves the ids it also knows to these handlers (at start-up).
void InstallDocTrackCommands();

// ---- the track list --------------------------------------------------------------------
// Nothing on the last (first) track; the active pane scrolls one track when the new current
// track leaves it.
void ActivateNextTrack(ProjektInfo* pi);
void ActivatePreviousTrack(ProjektInfo* pi);
void ActivateNextSection(ProjektInfo* pi);
void ActivatePreviousSection(ProjektInfo* pi);

// ---- routing ---------------------------------------------------------------------------
// Every track's header and the mixer's output labels.
void UpdateAllTrackOutputLabels(ProjektInfo* pi);

// ---- recording -------------------------------------------------------------------------
// The recorder's punch word (one word with the punch window's transport state): 2 a punch
// recording started without synchronisation, 4 with; while recording 0x1 outside the punch
// (the next punch command punches in), 0x4 inside it; 32 live input is recorded.
inline uint32_t& PunchStateWord = PunchTransportState;
// on: punch-in mode (input monitoring opened); off: a running punch or live recording stops.
void SetPunchInMode(ProjektInfo* pi, int32_t on);
// rate < 1: the project's rate.
void StartPunchInRecord(ProjektInfo* pi, int32_t rate);
// mask: the kinds above; the markers removed.
int32_t RemovePunchMarkers(ProjektInfo* pi, int32_t mask);
// Test seam: the milliseconds the punch marker check marks wait on; empty: the tick count.
struct TrackCommandClockSeam {
    uint32_t (*TickCount)() = nullptr;
};
extern TrackCommandClockSeam TrackCommandClock;
// The monitoring of the driver's inputs through the tracks (driver mode).
void SetAsioSoftwareMonitoring(ProjektInfo* pi, int32_t on);

// ---- playback variants -------------------------------------------------------------------
// After a playback of only the selected objects has ended, every object plays again
// (housekeeping).
void ReleaseSelectedObjectPlay();
