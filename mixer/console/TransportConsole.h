#pragma once
// The transport console: one skinned tool window "Transport Console" with the tape-machine
// controls of the play project (play, stop, wind, return to zero, record, loop, sync, punch
// with its markers, twelve marker buttons, stored ranges, monitoring, a position slider, a scrub
// wheel with nudge buttons and three time displays). Its root is built at start-up from the
// transport skin's "transport.ini" and rebuilt on a skin change; the window opens and closes
// on the frame's command. Every update function does nothing while no root exists.
// thread: ui for everything. Not real-time safe.
#include <cstddef>
#include <cstdint>

#include "mixer/skin/SctrlLayout.h"
#include "platform/ui/Types.h"

struct ProjektInfo;

namespace mixer {

// The table names no binders (mixer/console/TransportElements.cpp): TransportBindControls
// creates its controls.
extern const SctrlElement kTransportElements[];  // 31

struct SctrlControl;
struct SkinWindowEntry;

// Element ids of the transport table.
enum : int32_t {
    kTcPlay = 100, kTcStop = 101, kTcForward = 102, kTcBackward = 103, kTcRewind = 104, kTcRecord = 105,
    kTcLoop = 107, kTcSync = 108, kTcPunch = 109, kTcPunchIn = 110, kTcPunchOut = 111, kTcClose = 112,
    kTcMarker = 113, kTcMarkerMenu = 114, kTcMonitor = 115, kTcSmallPlay = 116, kTcSmallRecord = 117,
    kTcPosition = 120, kTcScrubSection = 121, kTcScrub = 122, kTcScrubLeft = 123, kTcScrubRight = 124,
    kTcScrubWidth = 125, kTcRangeStart = 131, kTcRangeEnd = 132, kTcRangeLength = 133, kTcUnits = 135,
    kTcFormat = 136, kTcTimeMenu = 137, kTcLastRange = 140, kTcStoredRange = 141,
};

// Creates every control of the transport table below the root: each binder in the table's row
// order.
void TransportBindControls(SctrlControl* root);
// Binders of the transport table (kTransportElements), each creating its group of controls.
void TransportBindPosition(SctrlControl* root);
void TransportBindDisplays(SctrlControl* root);
void TransportBindPlay(SctrlControl* root);
void TransportBindStop(SctrlControl* root);
void TransportBindForward(SctrlControl* root);
void TransportBindBackward(SctrlControl* root);
void TransportBindRewind(SctrlControl* root);
void TransportBindRecord(SctrlControl* root);
void TransportBindLoop(SctrlControl* root);
void TransportBindSync(SctrlControl* root);
void TransportBindPunch(SctrlControl* root);
void TransportBindPunchIn(SctrlControl* root);
void TransportBindPunchOut(SctrlControl* root);
void TransportBindClose(SctrlControl* root);
void TransportBindScrub(SctrlControl* root);
void TransportBindMonitor(SctrlControl* root);
void TransportBindMarkers(SctrlControl* root);
void TransportBindRanges(SctrlControl* root);

// ---- State and lifecycle ----------------------------------------------------------------
SctrlControl* TransportCreateConsoleRoot();
void TransportDestroyConsoleRoot();
SctrlControl* TransportGetConsoleRoot();
// Closes the open window, else creates and shows it; 0 without a root.
int32_t ToggleTransportConsole();
bool IsTransportConsoleOpen();
bool TransportConsoleWasOpen();
void TransportSaveConsoleState();
// A transport skin change: the window closes, the root is rebuilt and the console opens.
void TransportSkinChanged();
// The engine's transport state: 5 playback started, 6 stopped.
void TransportNotifyState(int32_t state);

// ---- Refreshes -------------------------------------------------------------------------------
void TransportUpdatePlayState(ProjektInfo* pi, int32_t playing);
void TransportPlaybackStopped();
void TransportUpdateButtons(ProjektInfo* pi);
// kind 0 position (also the slider and wheel), 1 length, 2 end; only the play project shows.
void TransportSetPosition(ProjektInfo* pi, int32_t position, int32_t kind);
void TransportFormatPosition(ProjektInfo* pi, int32_t position, int32_t kind, char* out, size_t size);
void TransportUpdateDisplays(ProjektInfo* pi);
void TransportRefreshAll(ProjektInfo* pi);
void TransportUpdateLoopButton(ProjektInfo* pi);
void TransportToggleLoop();
void TransportUpdateSyncButton(ProjektInfo* pi);
void TransportUpdateMonitorButton(ProjektInfo* pi);
void TransportUpdateMarkerButtons(ProjektInfo* pi);
void TransportUpdateRangeButtons(ProjektInfo* pi);
void TransportHideScrubSection();
void TransportUpdateScrubKnob();
// The main frame's 30 ms timer.
void TransportBlinkTick(uint32_t now);
// The blink phase, -1 while not flashing.
int32_t TransportBlinkPhase();
int32_t TransportSaveLayout(SkinWindowEntry* entry);
int32_t TransportControlHint(int32_t x, int32_t y, HWND hintWindow, SctrlControl* control);

// The unit captions (field names, unit name) of display units 1..19; none for 4, 5 and others.
const char* TransportUnitFields(int32_t unit);
const char* TransportUnitName(int32_t unit);

// Scrub wheel position (0..1, 0.5 stopped) and playback speed (up to 2 either way).
double ScrubKnobToSpeed(double position);
double SpeedToScrubKnob(double speed);

// The virtual project's punch-in record mode on or off (the console refreshes its buttons).
void SetPunchInMode(ProjektInfo* pi, int32_t on);

// The clock of the blinking and the double clicks of the stop button (ms); tests step it.
using TransportClockFn = uint32_t (*)();
void SetTransportConsoleClock(TransportClockFn clock);

}  // namespace mixer
