/*
 * Defines the program-wide words with their start values: processing may continue, playback and
 * recording are off.
 */
#include "core/ProgramState.h"

uint32_t ProgramStateFlags = 0;
std::atomic<int32_t> PlaybackRunning{0};
int32_t RecordingRunning = 0;
std::atomic<int32_t> StopRequested{0};
int32_t ContinueProcessing = 1;
int32_t StopGraphicData = 0;
float DitherNoiseTable[kDitherNoiseTableSize];
int32_t OpenFileCount = 0;
int32_t ColourWaveformBlockMs = kColourWaveformBlockMsDefault;
