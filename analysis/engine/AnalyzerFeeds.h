#pragma once
// The engine's and the recorder's calls into the analyzers: the feeds of svc::analysis.
#include <cstdint>

struct AnalysisService;

// thread: ui, at wiring. Fills the feed entries.
void FillAnalyzerFeeds(AnalysisService& service);

// thread: any. The analyzers' milliseconds (feeds, falls, holds, smoothing, pacing): the
// engine's play clock, which tests step with the virtual device; the real clock otherwise.
uint32_t AnalyzerTicks();

// thread: ui. Whether the engine plays (the level windows are fed only then).
bool PlaybackFeedRunning();
// thread: ui. The project position of the first of `frames` frames shown of the device buffer
// now playing: its start plus the time since the watched unit refilled the buffer before it,
// limited to the buffer less `frames`. False while no buffer plays (a play prepared, the first
// buffer not yet filled).
bool PlayingBufferFrames(uint32_t now, int32_t frames, int64_t* first);
// thread: ui. The played project's rate (44100 without one).
int32_t PlaybackFeedRate();

// thread: ui, the tick. The playback analyzers show the watched track's input (live) while a
// running unit records it, its rendered blocks otherwise.
void FollowLiveTrack();

// thread: ui. The recording feed on (ring and level record cleared; the next unit to feed is
// followed) or off.
void SwitchRecordFeed(bool on);
// thread: ui. Whether the recording feed is on, and the followed unit's rate (44100 before
// one feeds).
bool RecordFeedRunning();
int32_t RecordFeedRate();

// One buffer of the followed record unit, metered on its device thread for the recording
// level record: per channel the peak and sum of squares as UpdateLevelChannel takes them.
struct RecordLevelBlock {
    int32_t peak[2] = {0, 0};
    double sumOfSquares[2] = {0, 0};
    int32_t frames = 0;
};
// thread: ui. The buffers metered since the last call, oldest first, at most max; the drop
// forgets those waiting (a window opens on what comes next).
int32_t TakeRecordLevelBlocks(RecordLevelBlock* out, int32_t max);
void DropRecordLevelBlocks();

// The output the playback analyzers watch: -1 the master (the unit that plays the project's
// master device), else an output device's list index. thread: set on ui, read on any.
void SetAnalyzerOutput(int32_t listIndex);
int32_t AnalyzerOutput();
// A track of a project instead (its rendered blocks; -1: back to the master). The watched
// track of pi, -1 when none of its tracks is.
struct ProjektInfo;
void SetAnalyzerTrack(ProjektInfo* pi, int32_t track);
int32_t AnalyzerTrack(const ProjektInfo* pi);
bool AnalyzerWatchesTrack();
// thread: ui. The output devices as the analyzers' menu lists them: "%2d.  %s", the stereo
// master's marked. The count, at most 64.
int32_t AnalyzerOutputCount();
void AnalyzerOutputText(int32_t index, char* out, int32_t size);
