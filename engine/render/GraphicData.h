#pragma once
// The graphic-data thread: computes the overview data of tracks flagged as needing it, in
// every open wave project, while the user goes on working; it shows "Calculating graphic data"
// and posts redraws of the projects' windows and of the virtual projects that play them (it
// never draws). It ends by itself after 4 seconds without work; the next request starts it.
//
// thread: any for the requests; the work runs on the thread, at normal priority. It enters
// only the projects it was asked for, and a closing project is taken from it before it goes.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

// Flags of the records (second flags words: pi_Flags, si_State).
enum : uint32_t {
    kGraphicPending = 0x20000000,  // pi_State: the views show the project as still computed
    kGraphicHasWork = 0x20,        // pi_Flags
    kGraphicBusy = 0x8,            // pi_Flags: the thread works on it
    kGraphicClosing = 0x2000,      // pi_Flags: being closed, skipped
    kTrackNeedsGraphic = 0x20,     // si_State
};

// Flags the track and its project and wakes the thread. Nothing for a track that is not
// file-backed or has no open wave project. The progress start's result, 0 when nothing was asked.
int32_t RequestTrackGraphicData(SampleInfo* si);
// thread: ui. Waits while the thread works on the project (its redraws are skipped meanwhile),
// woken when the thread leaves it; 1 when it had to wait.
int32_t WaitForGraphicData(ProjektInfo* pi);
// thread: ui. Before a project is freed: the thread never enters it again, and has left it on
// return.
void ForgetGraphicDataProject(ProjektInfo* pi);
// Sets or clears the flag that the thread is in the project, waking its waiters; the thread's
// own step, and a test's stand-in for it.
void SetGraphicDataBusy(ProjektInfo* pi, bool busy);
bool StartGraphicDataThread();
// Frames of the flagged tracks of all open wave projects not being closed, plus those done in
// the current pass.
int64_t GetGraphicDataWork();
// Posts a redraw of every open virtual project that plays the project.
void RedrawVipsUsingProject(ProjektInfo* pi);

bool GraphicDataThreadRunning();
// thread: ui, at exit and in tests: ends the thread now.
void EndGraphicDataThread();
// Test seam: a stepped clock. While stepped the thread's waits end only by a signal or by
// AdvanceGraphicDataClock reaching their time-out (it returns once the thread reacted to a
// time-out it caused); WaitGraphicDataIdle returns once the thread
// waits (or has ended).
void SetGraphicDataClockStepped(bool stepped);
void AdvanceGraphicDataClock(uint32_t ms);
bool WaitGraphicDataIdle(uint32_t timeoutMs = 30000);
// Returns once the thread has ended by itself (false when the time ran out first).
bool WaitGraphicDataEnd(uint32_t timeoutMs = 30000);
// Passes the thread made since it was first started.
int64_t GraphicDataPasses();
// 1 while a caller of WaitForGraphicData waits.
int32_t GraphicDataWaiterPresent();
