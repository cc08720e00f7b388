#pragma once
// Input monitoring while the driver runs: the mixer project's track settings turned into a gain
// matrix from the driver's input channels to its output channels, which the buffer callback
// applies sample by sample; with hardware direct monitoring the same gains go to the driver.
//
// A matrix is built on the main thread into a new block and published by one atomic pointer
// swap; the callback takes the current one for a whole buffer, and the block it replaced is
// freed only once no callback holds it any more. The callback never sees a half-built matrix.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

// [Factors] "Flags4": software monitoring through the tracks' stages; [Factors] "Flags3":
// monitoring of record-armed tracks; [Factors] "Flags": live input through the playback mix
// (the callback then leaves the monitoring to it).
constexpr uint32_t kFlags4SoftwareMonitor = 0x80000000u;
constexpr uint32_t kFlags3RecordMonitor = 0x2;
constexpr uint32_t kFlagsLiveInput = 0x8;

// The record flags of a track (si_Flags) the matrix reads.
enum : uint32_t {
    kTrackArmed = 0x100,
    kTrackMonitorSwitch = 0x800,
};
// Input modes (si_TrackSettings[kTsInputMode]).
enum : int32_t { kInputLeftOnly = 1, kInputRightOnly = 2, kInputStereo = 4, kInputMonoSum = 8 };

// Live instrument pairs one monitoring track hears at most.
constexpr int32_t kAsioMaxTrackInstruments = 8;
// One track the callback monitors through its stages (software monitoring), in track order.
struct AsioMonitorTrack {
    SampleInfo* amt_Track;
    int32_t amt_InputRow;        // created input buffer of the left input channel (the right is the next); -1 none
    int32_t amt_Mode;            // the track's input mode
    int32_t amt_InstrumentCount; // live instrument pairs routed to the track
    int32_t amt_Instruments[2 * kAsioMaxTrackInstruments];  // their left and right instrument rows
};
// Software monitoring runs each monitoring track's stages on its own copy of the input, up to
// this many tracks.
constexpr int32_t kAsioMaxMonitorTracks = 32;

// Columns: the created output channels in buffer order. Rows: the created input channels in
// buffer order, then one per output of each live instrument (amm_Instruments); with software
// monitoring instead the processed left and right signal of each
// monitoring track (rows 2k, 2k + 1 for amm_Tracks[k]), so that two tracks on one input
// each reach their own outputs once. gain[row * columns + column].
struct AsioMonitorMatrix {
    int32_t amm_Inputs, amm_Outputs, amm_Instruments;
    int32_t amm_Rows, amm_Columns;
    int32_t amm_Software;        // built for software monitoring
    ProjektInfo* amm_Project;
    int32_t amm_TrackCount;
    AsioMonitorTrack* amm_Tracks;
    float* amm_Gain;
};

// thread: ui. Rebuilds and publishes the matrix of the mixer project (only that project, with
// the monitoring bit set and the driver running). recordMonitoring: the caller's record
// monitoring flag (counts only with [Factors] "Flags3" bit 0x2). Result: the input channels
// (0 when nothing was built; the callback then monitors nothing).
int32_t IO_UpdateAsioMonitorMatrix(ProjektInfo* project, int32_t recordMonitoring);
// The same, for a change that keeps the channel counts.
int32_t IO_RefreshAsioMonitorMatrix(ProjektInfo* project, int32_t recordMonitoring);
// thread: ui. Withdraws the matrix (driver close); frees every block no callback holds.
void IO_ClearAsioMonitorMatrix();
// thread: ui. A project is going away: its matrix is withdrawn.
void IO_ForgetMonitorProject(ProjektInfo* project);

// thread: audio. The current matrix, held until IO_AsioReleaseMonitorMatrix; null when none.
const AsioMonitorMatrix* IO_AsioAcquireMonitorMatrix();
void IO_AsioReleaseMonitorMatrix();

// Hardware direct monitoring is configured and the driver took the requests (0 after a
// driver that has none; monitoring then runs in software).
int32_t IO_AsioDirectMonitoringActive();
