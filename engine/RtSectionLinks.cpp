// The echo engine and the track equalizer's design are not in the program yet: no buffer is
// made, so none is freed, and the track equalizer keeps the default block's values.
#include "engine/RtSectionLinks.h"

void PrepareEchoLine(EchoLine*, EchoParams*) {}
void FreeEchoLine(EchoLine*, EchoParams*) {}
void ResetTrackEq(ProjektInfo*, TrackRtBlock*) {}
