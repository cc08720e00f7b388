// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/RtEqualizer.h"

// The equalizer runs for tracks, objects, master and surround leave their samples as they are, in
// 16-bit and float alike. The two init functions write nothing to the bands or block they are
// given and answer 0.
int32_t InitEqBands(EqBand*, int32_t) { return 0; }
int32_t InitObjectDspSettings(EqBlock*) { return 0; }
// Answers null just as PeekObjectDspSettings does, so a caller must test the result before using
// the block.
EqBlock* GetObjectDspSettings(PlayListEntry*) { return nullptr; }
EqBlock* PeekObjectDspSettings(PlayListEntry*) { return nullptr; }
void DropDefaultObjectDspSettings(PlayListEntry*) {}
void RunEqBlock16(EqBandFilter*, const EqBand*, int32_t, int16_t*, int32_t, int32_t, float) {}
void RunEqBlockFloat(EqBandFilter*, const EqBand*, int32_t, float*, int32_t, int32_t, float) {}
void RunTrackEq16(TrackRtBlock*, int16_t*, int32_t, int32_t) {}
void RunTrackEqFloat(TrackRtBlock*, float*, int32_t, int32_t) {}
void RunObjectEq16(PlayListEntry*, int16_t*, int32_t, int32_t) {}
void RunObjectEqFloat(PlayListEntry*, float*, int32_t, int32_t) {}
void RunMasterEq16(MasterSection*, int16_t*, int32_t, int32_t) {}
void RunMasterEqFloat(MasterSection*, float*, int32_t, int32_t) {}
void RunSurroundEq16(ProjektInfo*, int16_t*, int32_t, int32_t, int32_t) {}
void RunSurroundEqFloat(ProjektInfo*, float*, int32_t, int32_t, int32_t) {}
