#pragma once
// The command codes of a control surface in the generic surface modes, mapped onto the mixer
// project's strips (a bank of eight from the mixer's first visible strip), the transport and the
// project view; the jog-wheel shuttle and the auto-repeat of held navigation buttons. Modes 12
// and 14 go to their own handlers (SurfaceBinding.h).
// thread: ui for everything; not real-time safe. Without a mixer project with a mixer root a
// command does nothing; commands for missing strips or controls are skipped.
#include <cstdint>

struct ProjektInfo;

namespace mixer {

struct SctrlControl;

// The surface state the commands keep for the program run.
struct SurfaceCommandState {
    bool shift = false;          // code 146 held
    bool markerStore = false;    // 372
    bool markerDelete = false;   // 373
    bool modifier = false;       // 292, the program-wide surface modifier
    bool stopHeld = false;       // 252 held
    int32_t stopRangeStart = 0;  // the marked range's start when stop was pressed
    bool faderTouch[8] = {};
    bool encoderTouch[8] = {};
    bool scrub = false;
    double scrubSavedSpeed = 1.0;
    // auto-repeat of a held navigation button
    bool repeatArmed = false;
    int32_t repeatCode = 0, repeatValue = 0, repeatTicks = 0, repeatSteps = 0;
};
extern SurfaceCommandState SurfaceCommands;
void ResetSurfaceCommands();

// Test seam: the pause before a held button repeats (empty: the thread sleeps).
struct SurfaceWaitSeam {
    void (*Wait)(uint32_t ms) = nullptr;
};
extern SurfaceWaitSeam g_SurfaceWait;

// The host's entry for every decoded surface command (sub-index: the unit number of codes
// from 256 on).
void MixerSurfaceCommand(int32_t code, int32_t value, int32_t unit, int32_t subIndex);
// The generic mapping on one mixer root.
void SurfaceCommand(SctrlControl* root, int32_t code, int32_t value, int32_t subIndex);

// direction 1 clockwise, 0 counter-clockwise: the playback speed by the step intervals.
void SurfaceJogStep(int32_t direction, int32_t value);
// One fast-forward (forward 1) or rewind step; a running playback is restarted later.
void SurfaceWind(int32_t forward);
// Winds, then marks from the new cursor to the position saved at the stop press, on all tracks.
void SurfaceWindSelect(ProjektInfo* pi, int32_t forward);

void SurfaceRepeatStart(int32_t code, int32_t value);
void SurfaceRepeatStop();
// The application timer's tick: repeats the held command, faster in four stages.
void SurfaceRepeatTick();
// The gap in ticks after `steps` repeats: 11, 7, 5, then 3.
int32_t SurfaceRepeatGap(int32_t steps);

}  // namespace mixer
