#pragma once
// The tape-machine operations every remote source shares (the transport console, the control
// surfaces, received MMC commands, the cooperating program's keys): play, stop, record, wind,
// return to zero on the play project; the timed wind and the deferred restart driven by the
// main frame's 30 ms timer; the console's own steps (repeat winding, loop, sync, the marker
// and stored-range buttons).
// thread: ui for everything; not real-time safe. Without a play project an action only notes
// itself as the last action and does nothing more.
#include <cstdint>

struct ProjektInfo;

namespace mixer {

enum : int32_t {
    kTransportNone = -1,
    kTransportReturnToZero = 0,
    kTransportRewind = 1,
    kTransportStop = 3,
    kTransportPlay = 4,
    kTransportForward = 5,
    kTransportRecord = 6,
};

// Remote transport key codes (surface queue and partner messages).
enum : int32_t {
    kRemoteRewindDown = 16,
    kRemoteRewindUp = 17,
    kRemoteForwardDown = 18,
    kRemoteForwardUp = 19,
    kRemoteStop = 20,
    kRemotePlay = 22,
    kRemoteRecord = 24,
    kRemoteMarker = 28,
};

struct TransportState {
    int32_t lastAction = kTransportNone;  // the wind timer and the MMC receiver read it
    int32_t jogTimeoutLimit = 4;          // ticks without a jog event before the jog speed drops
    int32_t windMode = 0;                 // 0 off, 1 accelerating, 2 constant step
    double windStep = 0.0;                // samples per tick, and the step of single winds
    bool wasPlaying = false;              // playback ran when the wind, drag or return began
    int32_t remoteKey = -1;               // 16 or 18 while held
    int32_t remoteStep = 0;
    int32_t deferredRequests = 0;
    int32_t deferredTicks = 0;
    int32_t jogTicks = 0;                 // 0 off, else ticks since the last jog event
    bool syncWinding = false;             // the external machine winds (MMC output)
    bool mmcWasPlaying = false;           // the external machine played when the wind began
    uint32_t stopClickTime = 0;           // the console's last stop click (double click rule)
};
extern TransportState Transport;

// The surface commands' jog state (reset when the jog timeout runs out).
struct SurfaceJogState {
    int32_t lastDirection = -1;
    int32_t limit = 4;             // ticks after which a timed-out jog forgets its history
    bool hasRing = false;          // the ring of the last four step intervals exists
    uint32_t intervals[4] = {};
    int32_t writePosition = 0;
    uint32_t lastTime = 0;         // ms of the last step
    int32_t lastValue = 0;
    int32_t skip = 0;              // steps still ignored after mode 1 stopped the shuttle
};
extern SurfaceJogState SurfaceJog;

// The console's refreshes the actions ask for. Filled by the console when it is built; empty:
// no console shows anything.
struct TransportConsoleCalls {
    void (*UpdateButtons)(ProjektInfo* pi) = nullptr;                 // punch and record buttons
    void (*UpdatePlayState)(ProjektInfo* pi, int32_t playing) = nullptr;
    void (*UpdateDisplays)(ProjektInfo* pi) = nullptr;
};
extern TransportConsoleCalls g_TransportConsole;

void ResetTransportState();

// ---- The shared actions ----------------------------------------------------------------
// Twice the samples per pixel of the active pane of the first track, at least 1.0.
double TransportWindStep(ProjektInfo* pi);
void TransportReturnToZero(ProjektInfo* pi);
void TransportStop(ProjektInfo* pi);
void TransportRewind(ProjektInfo* pi);
void TransportFastForward(ProjektInfo* pi);
void TransportStartPlay(ProjektInfo* pi);
void TransportRecordCommand(ProjektInfo* pi);
void TransportResume(ProjektInfo* pi);

// Timed winding in the direction of the last action: constant 0 accelerates (x1.11 a tick).
void SetWindMode(int32_t constant);
void StopWind();
void TransportWindTick();

void TransportRequestDeferredPlay();
void TransportCancelDeferredPlay();
// The 17th tick after the last request restarts playback.
void TransportDeferredPlayTick(uint32_t now);

void JogTimeoutStart();
void JogTimeoutRestart();
void JogTimeoutStop();
void JogTimeoutExpire(int32_t ticks);
void JogStateReset();

void RemoteTransportDown(int32_t code);
void RemoteTransportUp(int32_t code);

// The main frame's housekeeping tick: winding, the jog timeout, the deferred restart.
void TransportTimerStep(uint32_t now);

// ---- The console's steps -----------------------------------------------------------------
void TransportPlayAtSpeed(ProjektInfo* pi, double speed, int32_t loop, int32_t regionFlag);
void TransportStopPlayback(ProjektInfo* pi, int32_t keepCursor);
void TransportResumeAfterWind(ProjektInfo* pi);
void TransportWindBy(ProjektInfo* pi, double samples, int32_t remember);
void TransportKeepCursorVisible(ProjektInfo* pi);
// Wind buttons: the press winds one step; each repeat grows it x1.1 up to length / 8; the
// release resumes playback (or tells the external machine where to go).
void TransportWindPress(ProjektInfo* pi, int32_t forward);
void TransportWindRepeat(ProjektInfo* pi, int32_t forward);
void TransportWindRelease(ProjektInfo* pi);
// The play button's change; answers the state the button is to show.
int32_t TransportPlayButton(ProjektInfo* pi, int32_t state, int32_t loopButton);
// The stop button; now is the click time, doubleClickMs the system's double-click time.
void TransportStopButton(ProjektInfo* pi, uint32_t now, uint32_t doubleClickMs);
// Return to zero, then resume.
void TransportRewindButton(ProjektInfo* pi);
// Loop on (non-zero) or off; answers the state the button is to show.
int32_t TransportSetLoop(ProjektInfo* pi, int32_t on);
// 1 when the project plays in a loop (its loop-off flag clear).
int32_t TransportLoopShown(ProjektInfo* pi);
// Sync button click; answers the state to show (1 = synchronisation active).
int32_t TransportSyncClick(ProjektInfo* pi);
// Marker button of column 0..11: goes to marker column + 1, or sets it (Shift, or missing).
void TransportMarkerClick(ProjektInfo* pi, int32_t column, int32_t shift);
// The lit marker buttons (12) and the punch-in and punch-out lamps.
void TransportMarkerLamps(ProjektInfo* pi, int32_t lit[12], int32_t* punchIn, int32_t* punchOut);
// The number a marker name lights (1..12), 0 none.
int32_t MarkerButtonNumber(const char* name);
// Stored ranges "F2" (column 1) and "F3" (column 2).
int32_t TransportStoredRangeExists(ProjektInfo* pi, int32_t column);
void TransportStoredRangeClick(ProjektInfo* pi, int32_t column);
void TransportStoredRangeDelete(ProjektInfo* pi, int32_t column);

}  // namespace mixer
