#include "core/ProgramState.h"

uint32_t ProgramStateFlags = 0;
int32_t PlaybackRunning = 0;
int32_t RecordingRunning = 0;
int32_t StopRequested = 0;
int32_t ContinueProcessing = 1;
int32_t StopGraphicData = 0;
float DitherNoiseTable[kDitherNoiseTableSize];
int32_t OpenFileCount = 0;

#include "core/SampleInfo.h"
#include "core/Upcalls.h"

CoreUpcalls Upcalls;

void ReleaseSampleReadAhead(SampleInfo* si) {
    if (Upcalls.ReleaseSampleReadAhead) Upcalls.ReleaseSampleReadAhead(si);
}

int32_t GetFileBitsOfSample(SampleInfo* si, int32_t* isFloat) {
    if (Upcalls.GetFileBitsOfSample) return Upcalls.GetFileBitsOfSample(si, isFloat);
    if (isFloat) *isFloat = si && si->si_Bits == 32;
    return si ? si->si_Bits : 0;
}

int32_t IsColorWaveformEnabled(ProjektInfo* pi) {
    return Upcalls.IsColorWaveformEnabled ? Upcalls.IsColorWaveformEnabled(pi) : 0;
}
