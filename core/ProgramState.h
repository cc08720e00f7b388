#pragma once
// Program-wide words that several subsystems share and the sample store reads. They live
// here, at the bottom of the layers, so that core can read them; their owners (the
// application, the playback engine, the media layer) write them.
#include <atomic>
#include <cstdint>

// The application's state word. Bits read by the sample store:
extern uint32_t ProgramStateFlags;
enum : uint32_t {
    kPsfNoReaderAttach = 0x8000,        // no readers are attached while reading
    kPsfMessageBoxOpen = 0x1000000,
    kPsfTwoChoicesOpen = 0x2000000,
    kPsfThreeChoicesOpen = 0x4000000,
    kPsfQuiet = 0x20000000,             // no message boxes; questions take their first answer
};

// Playback engine: 1 from the start of playback until it stops. Written on the main thread,
// polled by the playback, cache and device threads: a thread that only asks whether to go on
// reads it relaxed; one that then reads what the start set up (the cache thread) reads it
// acquire, against the release store of StartAOU.
extern std::atomic<int32_t> PlaybackRunning;
// Recording: 1 while a recording runs (sample files are not finished meanwhile).
extern int32_t RecordingRunning;
// Asks running playback or processing to stop. Set by the main thread (a stop) and by the
// playback thread (the end, Escape), read by both: a single word, no data handed over with it.
extern std::atomic<int32_t> StopRequested;
// Long operations end when this turns 0.
extern int32_t ContinueProcessing;
// Playback engine: set while a closing project waits for the graphic-data thread to leave it;
// overview builders end at their next run.
extern int32_t StopGraphicData;

// Dither noise of the final conversion; 16-bit cursor writes add table values / 256.
constexpr int32_t kDitherNoiseTableSize = 80000;
extern float DitherNoiseTable[kDitherNoiseTableSize];

// Count of handles opened by OpenMmioFile (memory survey "Open Files:").
extern int32_t OpenFileCount;

// The colour waveform's block length in milliseconds (the draw-mode dialog keeps it within
// 10..10000); lives while the program runs.
constexpr int32_t kColourWaveformBlockMsDefault = 50;
extern int32_t ColourWaveformBlockMs;
