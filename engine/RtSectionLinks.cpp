// The echo engine is not in the program yet: no buffer is made, so none is freed.
#include "engine/RtSectionLinks.h"

#include "DSP/equalizers/EqDesign.h"

void PrepareEchoLine(EchoLine*, EchoParams*) {}
void FreeEchoLine(EchoLine*, EchoParams*) {}
void ResetTrackEq(ProjektInfo* project, TrackRtBlock* block) { ResetTrackEqualizer(project, block); }
