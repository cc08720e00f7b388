#pragma once
// The equalizer design table (DSP/equalizers/EqDesign.h) at work: as the processor of the
// destructive parametric and graphic equalizers, and as the fill of their preview units.
//
// thread: ui unless said otherwise.
#include <cstdint>

class EffectProcessor;
struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;
struct EqPreviewLevels;

// The table as it stands when the run starts, histories cleared at each pass.
EffectProcessor* NewEqTableProcessor();

// The table as it now stands handed to the preview whole (bands, coefficients, volume and a
// pending reset, which it consumes): the preview's next buffer plays it with its own filter
// histories. DesignParaEqTable and DesignGraphEqTable call it after each design.
void PublishEqPreviewTable();
// Before the preview starts: the read cursor on the project's first track, the table
// published with its histories cleared and the levels at -100 dB, so that the fill allocates
// nothing. false when the cursor could not be made.
bool PrepareEqPreview(ProjektInfo* pi);
// After it stopped: the cursor released.
void EndEqPreview();
// The input and output levels of the last preview buffer (-100 dB before the first).
EqPreviewLevels LastEqPreviewLevels();

// thread: playback, allocates nothing. The unit's current buffer from its project's first
// track at the unit's read position through the published table (16 bits), with the
// cursor PrepareEqPreview made; silence past the sample's end or without a cursor; the
// position moves on by one buffer; the levels stay for the dialog's timer. 0 without a
// project.
int32_t FillEqPreview(PlayUnit* unit);

// The spectrum views' measure: 4096 frames of the source's first channel from value
// startValue (whole frames, never below 0), through the program's table when it has bands
// (its 16-bit preview form), else as read with float samples times 32768; then
// RealFftMagnitude with bin 0 set to 0. magnitudes holds kEqSpectrumPoints + 2 floats.
// false when the samples could not be read.
constexpr int32_t kEqSpectrumPoints = 4096;
bool EqSpectrumAt(SampleInfo* source, int64_t startValue, float* magnitudes);

// thread: playback. The preview fill of the unit's kind (3 and 5 the equalizers); other kinds
// keep their buffer as it is.
void FillEffectPreviewBuffer(PlayUnit* unit);
