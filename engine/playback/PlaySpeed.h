#pragma once
// Varispeed: one program-wide speed (1.0 normal, negative backwards) that every unit of a
// playback takes at the same project frame, so that units on several devices do not drift.
// The unit furthest ahead schedules a change at its frame count; the others take it when
// they reach that count.
//
// thread: any; one critical section serialises the table. The playback thread calls
// AdvanceUnitSpeed and GetUnitSpeed (no allocation there); the main thread sets speeds and
// registers units (allocates).
#include <cstdint>

struct PlayUnit;

struct PlaySpeedEntry {
    PlayUnit* pse_Unit;
    int32_t pse_Frames;        // frames filled so far
    double pse_Speed;          // last handed out
    int32_t pse_Direction;     // +1 or -1
    uint8_t pse_DirectionChanged;
    uint8_t pse_SpeedChanged;
};

struct SpeedChange {
    int32_t sc_Position;
    double sc_Speed;
};

constexpr int32_t kSpeedSlotsFirst = 67;
constexpr int32_t kSpeedChangesKept = 10;

// Main thread: false for a null unit or when the slot array cannot grow.
bool RegisterUnit(PlayUnit* unit);
bool UnregisterUnit(PlayUnit* unit);
void ClearSpeedTable();
// Takes effect at once while no unit is registered.
void SetPlaybackSpeed(double speed);
// Reads without the lock.
double GetPlaybackSpeed();
void ReversePlaybackSpeed();
// Real-time safe. 1.0 for null, the current speed for an unregistered unit.
double GetUnitSpeed(PlayUnit* unit);
bool UnitDirectionChanged(PlayUnit* unit);
bool UnitSpeedChanged(PlayUnit* unit);
// thread: audio (per returned buffer), real-time safe. True when the unit is registered.
bool AdvanceUnitSpeed(PlayUnit* unit);

// Number of slots in the array (0 while none); for tests and the memory survey.
int32_t SpeedTableSlots();
int32_t SpeedTableCount();
double GetPendingPlaybackSpeed();

// Scrub speed laws. The caller (the playback thread on the main unit) gathers the view's
// facts; the law returns the new speed, or speed0 when nothing changes. Mode 1 has no law.
struct ScrubInput {
    int32_t si_Mode;             // [Factors] "ScrubbingMode"
    double si_ScrubSpeed;        // S, [Factors] "ScrubbingSpeed"
    double si_Speed0;            // current speed
    int32_t si_MouseX;           // client coordinates of the project window
    int32_t si_PlayPixel;        // pixel of pu_PlayPos
    int32_t si_FillPixel;        // pixel of the unit's fill position
    int32_t si_PrevFillPixel;    // fill pixel of the previous buffer
    int32_t si_MouseSample;      // sample under the mouse
    int32_t si_FillPos;
    int32_t si_Frames;           // pu_Frames
    int32_t si_DesktopWidth;
    int32_t si_SamplesPerPixel;  // at least 1
    int32_t si_JogTarget;        // the view has set a jog target (modes 2 and 3 do nothing)
};
struct ScrubResult {
    double sr_Speed;
    int32_t sr_SetReadPos;       // absolute mode jumped: the new read position is sr_ReadPos
    int32_t sr_ReadPos;
    int32_t sr_Crossing;         // two-speed mode crossed the fill position
};
ScrubResult ScrubSpeedLaw(const ScrubInput& in);
