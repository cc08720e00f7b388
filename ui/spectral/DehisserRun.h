#pragma once
// What connects the dehisser (DSP/fftfilter/Dehisser.h) with the projects: the processing step
// of effect 35 (a processor of the offline effect runs, edit/EffectProcess.h) and the
// real-time preview of play-unit kind 34 that plays the looping range through the dehisser.
//
// The preview runs on the playback thread over a filter bank and a rule of its own, made when
// it starts; the dialog's parameters reach it as atomic words read at every buffer. A change
// of size or overlap applies at the next start.
//
// thread: ui, except FillDehisserPreview (audio; real-time safe).
#include <cstdint>

struct ProjektInfo;
struct PlayUnit;
class EffectProcessor;

constexpr int32_t kDehisserEffect = 35;
constexpr int32_t kDehisserPreviewKind = 34;

// The offline dehisser with the record's parameters over the range of each pass (the samples
// before and after it settle the filter), at the 16-bit scale. Null for a size the bank
// cannot run.
EffectProcessor* MakeDehisserProcessor();
// The values of the last run that Preview compares (Absorption, Reduction, Resolution).
void NoteDehisserProcessed();
int32_t DehisserUnchanged();

// ---- real-time preview ----

// How the preview plays the channels (the dialog's play buttons).
enum class DehissListen : int32_t {
    kBoth = 0,    // as the source, every channel dehissed
    kLeft = 1,    // the left channel alone, dehissed, on one output
    kRight = 2,   // the right channel alone
    kMono = 3,    // the two channels' mean, dehissed, on one output
};
// Prepares the preview of pi's work range and starts the preview unit; a running preview
// stops instead. 1 started.
int32_t ToggleDehisserPreview(ProjektInfo* pi, DehissListen how);
// Ends the preview's use of its buffers (the unit already stopped).
void ReleaseDehisserPreview();
// The record's parameters as the preview's next ones.
void PublishDehisserSettings();
// thread: audio. Fills the unit's current buffer: 1 done, 0 without a project (silence).
int32_t FillDehisserPreview(PlayUnit* unit);
