#pragma once
// The compressor and distortion records at work: the processor of the offline compressor and
// distortion (effect numbers 4 and 69) and the fills of their preview units (kinds 7 and 9).
//
// thread: ui unless said otherwise.
#include <cstdint>

#include "DSP/dynamics/Compressor.h"

class EffectProcessor;
struct PlayUnit;
struct ProjektInfo;

// The record the compressor dialog edits and its preview and processing run (16-bit mode
// numbers as the dialog's), and the distortion dialog's.
DynamicsParams& CompressorRecord();
DynamicsParams& DistortionRecord();

// The record over the work range, in place, from a level scan at the start of each pass. A
// record whose shorter time is below one value at the rate refuses the run.
EffectProcessor* NewDynamicsProcessor(DynamicsParams* record, bool distortionOnly);

// Before the preview starts: the read cursor on the project's first track and the fill's
// scratch, so that the fill allocates nothing. false when they could not be made.
bool PrepareDynamicsPreview(ProjektInfo* pi);
// After it stopped: both released, the tables the fill retired freed.
void EndDynamicsPreview();

// thread: playback. The unit's current buffer from its project's first track at its read
// position through the record (16 bits), silence past the end; the position moves on by one
// buffer; the levels stay for the dialog's timer. 0 without a project. The distortion fill
// runs the distortion record as mode 6.
int32_t FillCompressorPreview(PlayUnit* unit);
int32_t FillDistortionPreview(PlayUnit* unit);
// The levels of the last preview buffer.
CompressorLevels LastDynamicsPreviewLevels();
