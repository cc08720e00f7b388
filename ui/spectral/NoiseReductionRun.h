#pragma once
// What connects the noise reduction (DSP/fftfilter/NoiseReduction.h) with the projects: the
// noise profiles measured from the noise-sample project, the processing step of effect 34 (a
// processor of the offline effect runs, edit/EffectProcess.h) and the real-time preview of
// play-unit kind 32 that plays the looping range through the reduction.
//
// The preview runs on the playback thread over a filter bank, a rule and profile copies of its
// own, made when it starts. The dialog's parameters reach it as atomic words read at every
// buffer; a new profile is handed over whole (a slot swapped in); a profile of another size
// than the running bank plays unprocessed until the next start.
//
// thread: ui, except FillNoiseReductionPreview (audio; real-time safe).
#include <cstdint>

struct ProjektInfo;
struct PlayUnit;
class EffectProcessor;

constexpr int32_t kNoiseReductionEffect = 34;
constexpr int32_t kNoiseReductionPreviewKind = 32;

// The noise-sample project the preview and the range step use (none: null).
void SetCurrentNoiseProject(ProjektInfo* noise);
ProjektInfo* CurrentNoiseProject();

// The profiles of the noise project by its layout (one mono track: the mean on both sides; two
// mono tracks or one stereo track: left, right and their mean), measured again when the size,
// precision or sample changed. 1 done, 0 without buffers, sample or when the measuring failed.
int32_t RefreshNoiseProfiles(ProjektInfo* noise);
// The measuring itself at FFT size n and an overlap code into three buffers of `floats` values
// each (the rest zero): the same layouts. 1 done, 0 without a sample or when n / 2 > floats.
int32_t MeasureNoiseProjectProfiles(ProjektInfo* noise, int32_t n, int32_t precision, float* left, float* right,
                                    float* mean, int32_t floats);

// The offline reduction with the records' settings and profiles over the range of each pass
// (the samples before and after it settle the filter). Null without buffers or noise sample.
EffectProcessor* MakeNoiseReductionProcessor();
// The same for batch processing: plain blocks without project (silence before and after them),
// with copies of the current noise sample's profiles (measured now) and of the settings. Null
// without noise sample or when it cannot be measured.
EffectProcessor* MakeBatchNoiseReductionProcessor();
// The records of the last run that Preview compares.
void NoteNoiseReductionProcessed();
// 1 when Preview can replay the "Preview" project: nothing changed since the last run.
int32_t NoiseReductionUnchanged();

// ---- real-time preview ----

// How the preview plays the channels (the dialog's play buttons).
struct NrPreviewMode {
    int32_t onlyChannel = -1;   // -1 both channels reduced; 0 or 1 that one only
    int32_t profile = -1;       // with onlyChannel: 0 left, 1 right, 4 mean profile
    int32_t outputMode = 2;     // 2 as the source; 1 the reduced channel on both outputs
};
// Prepares the preview of pi's work range and starts the preview unit; a running preview
// stops instead. 1 started.
int32_t ToggleNoiseReductionPreview(ProjektInfo* pi, const NrPreviewMode& mode);
// Ends the preview's use of its buffers (the unit already stopped).
void ReleaseNoiseReductionPreview();
// The records' parameters as the preview's next ones; the profiles after a new measurement.
void PublishNoiseReductionSettings();
void PublishNoiseReductionProfiles();
// thread: audio. Fills the unit's current buffer: 1 done, 0 without a project (silence).
int32_t FillNoiseReductionPreview(PlayUnit* unit);
