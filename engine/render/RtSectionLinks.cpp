/*
 * Forwards buffer set-up, release and equalizer reset to the DSP engines; the feedback word is
 * scaled so that 32767 becomes 1.0.
 */
#include "engine/render/RtSectionLinks.h"

#include "DSP/echo/EchoEngine.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/RtRecords.h"

void PrepareEchoLine(EchoLine* line, EchoParams* params) {
    if (line) PrepareEchoBuffers(line, params, float(line->el_Feedback) / 32767.0f, 0);
}
void FreeEchoLine(EchoLine* line, EchoParams* params) { FreeEchoBuffers(line, params); }
void ResetTrackEq(ProjektInfo* project, TrackRtBlock* block) { ResetTrackEqualizer(project, block); }
