#pragma once
// What the user sees follows the sound that leaves the device, not the fill: the fill
// time-stamps play positions on the output clock, and the main thread's timer consumes every
// record whose time has passed and moves the cursor to the newest one.
//
// thread: ui (the housekeeping timer), except CurrentPositionByClock (any).
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;

// The output time now in samples of the play clock, extrapolated from the last update.
int64_t CurrentPositionByClock();
// One follow step for the first open unit of the play project.
void StepPlayPosition(PlayUnit* unit);
// Draws the cursor of a main unit at pu_PlayPos through the view's seam; returns 1 when drawn.
int32_t UpdatePlayCursor(PlayUnit* unit);
// False while the left button is held in the view, for 2000 ms after the user scrolled it, with
// the project's mixer flag 0x20000 or without [Factors] Flags bit 0x1; then true with Flags3
// bit 0x8000, else when the first track's pane 0 shows at least one second.
bool IsSoftScrollActive(ProjektInfo* pi);
// The visible span [start, end] of a pane that follows the cursor at pos: page scrolling
// (turns a page a twelfth before the edge) or smooth scrolling (cursor centred, held at the
// project's ends). The view calls it for every pane it redraws; 1 when the span moved.
int32_t FollowSpan(int32_t pos, int32_t* start, int32_t* end, int32_t length, int32_t page, int32_t reverse);
// The meter list: time-stamped peak records that the filling thread appends and the follower
// hands to the meters once the output clock has passed them. A fixed ring (no allocation on
// the audio path) of at most 15000 records; a full list drops its oldest. Under a lock of its
// own that is held only around the ring's reads and writes (no other lock taken inside it).
struct MeterEntry {
    int64_t me_Time;          // on the unit's pu_FramesSent scale
    int32_t me_Code;          // track index, -1 - list index (master), -1..-3 surround pairs
    int32_t me_PeakLeft, me_PeakRight;
    double me_EnergyLeft, me_EnergyRight;
    int32_t me_Frames;
};
constexpr int32_t kMaxMeterEntries = 15000;
// thread: any. On the render thread (or the driver callback) only tried: false when the ring was
// busy (the record is lost, nothing waits); other threads wait for the ring's copy.
bool PushPeakEntry(PlayUnit* unit, int64_t position, int32_t peakLeft, int32_t peakRight, int32_t code,
                   double energyLeft, double energyRight, int32_t frames);
void ClearMeterList();
int32_t MeterEntryCount();

// pu_PlayPos of the project's first open unit; 0 without project or unit.
int32_t GetPlaybackPosition(ProjektInfo* pi);
// Last followed position 0, video speed 1.0 (at the start of playback).
void ResetFollower();
int32_t LastFollowedPosition();
