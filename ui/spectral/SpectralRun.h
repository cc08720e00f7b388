#pragma once
// What connects the FFT filter and analyser with the spectral filter engine over the work
// range of a project: the analysis of the range into the current curve set, the processing
// step of effect 32 (a processor of the offline effect runs, edit/EffectProcess.h), and the
// real-time preview that plays the looping range through the filter (preview unit kind 30).
//
// The preview runs on its own filter bank and its own copies of the curves: the dialog
// publishes the curves whole after each edit step and the fill takes the latest set at the
// start of a buffer. Everything the fill needs is made when the preview starts; a change of
// size or precision applies at the next start.
//
// thread: ui, except FillFftFilterPreview (audio; real-time safe).
#include <cstdint>

struct GlobalSpectralState;
struct ProjektInfo;
struct PlayUnit;
class EffectProcessor;

constexpr int32_t kFftFilterEffect = 32;
constexpr int32_t kFftFilterPreviewKind = 30;

// The project and range analysed or filtered for pi: a wave project's marked range (the whole
// project when nothing is marked); for a virtual project the source of its first selected
// object with the part the VIP's range covers. False without one.
bool SpectralWorkRange(ProjektInfo* pi, ProjektInfo** project, int32_t* start, int32_t* end);

// The range into the spectrum of the current Mode set, by Channels: Static takes `seconds`
// from the start (0: all), the dynamic sets `seconds` at most half the range, Dynamic End at
// its end. 1 analysed, 0 without a range or buffers.
int32_t AnalyseSpectralRange(GlobalSpectralState& g, ProjektInfo* pi, float seconds);

// The offline filter of kind 1 with the record's settings and curves: the range of each pass
// with the samples before it (the pre-roll) and after it read from the track, every sample
// of the range written. Null when the record holds no curves.
EffectProcessor* MakeGlobalFftFilterProcessor(int32_t kind);
// The records of the last run that the Preview button compares.
void NoteFftFilterProcessed(GlobalSpectralState& g);

// ---- real-time preview ----

// Prepares the preview of pi's work range (bank, curves, cursors) and starts the preview
// unit with `channels` outputs (-1: chosen by the kind); a running preview stops instead. A
// stereo source is heard as the record's PreviewInputMode says, taken at the start: 2 both
// channels, 1 their mix, 0 the PreviewChannel alone (0 left, 1 right). 1 started.
int32_t ToggleSpectralPreview(ProjektInfo* pi, int32_t unitKind, int32_t channels = -1);
// Ends the preview's use of the buffers (the unit already stopped).
void ReleaseFftFilterPreview();
// The record's curves as the preview's next set.
void PublishFftFilterCurves(const GlobalSpectralState& g);
// thread: audio. Fills the unit's current buffer: 1 done, 0 without a project (silence).
int32_t FillFftFilterPreview(PlayUnit* unit);
// Plays the unprocessed range (a running playback stops instead).
void PlayOriginalRange(ProjektInfo* pi);
