#pragma once
// The offline echo at work: the values of its dialog with their laws and preset files
// (".ech", section "ECHO"), the mixer block the dialog edits (EchoPreviewBlock), the block
// driver over float blocks for the range processing and the preview fill of play-unit kind 101.
//
// thread: ui unless said otherwise.
#include <cstdint>

class EffectProcessor;
struct PlayUnit;
struct ProjektInfo;
struct TrackRtBlock;
struct EchoLine;
struct EchoParams;

constexpr int32_t kEchoEffectNumber = 39;
constexpr int32_t kEchoPreviewKind = 101;

// What the dialog shows. delayMs is the reverb time in mode 4.
struct EchoValues {
    float delayMs = 250.0f;
    int32_t feedbackPct = 30;
    int32_t mode = 1;
    float damping100 = 75.0f;  // damping x 100
    float room = 10.0f;        // base delay - 10
    int32_t wetPct = 100, dryPct = 100;
    uint32_t options = 0;      // kEchoPingPong, kEchoLinkMix
};

// Every value within the dialog's ranges: mode 0..4, delay 1..2000 (hall 1..10000), feedback
// 0..100 %, wet and dry 0..100 %, room 0..40, damping x 100 1..100, only the two option bits;
// a value that is no finite number takes its default.
void ClampEchoValues(EchoValues* v);
// Percent of a Q15 level: trunc(level x 100 / 32767 + 0.5); the level of a percent:
// trunc(percent x 32767 x 0.01 + 0.5).
int32_t EchoPercentOfLevel(int32_t level);
int32_t EchoLevelOfPercent(int32_t percent);
// The tempo whose beat is the delay: 60000 / delay (60000 below 1 ms), and back.
double EchoBpmOfDelay(float delayMs);
float EchoDelayOfBpm(double bpm);

// The values from the records (either may be null) and back into them: delay, feedback,
// mode, wet and dry levels and options; base delay and damping. No buffer is touched.
void EchoValuesFromRecords(const EchoLine* line, const EchoParams* params, EchoValues* v);
void EchoValuesToRecords(const EchoValues& v, EchoLine* line, EchoParams* params);

// Preset files. Missing keys take the defaults of the format; older files (WetMix below 0)
// are read as the dialog always did; every value is clamped (ClampEchoValues). false when
// the file cannot be opened (v then the defaults).
bool ReadEchoPreset(const char* path, EchoValues* v);
// ReverbDelay and ReverbCutOff only in mode 4.
bool WriteEchoPreset(const char* path, const EchoValues& v);

// The block the offline dialog edits; its defaults are set at the first call.
TrackRtBlock& EchoPreviewBlock();
// The float scratch of the block driver, made once (a later call keeps it). false without memory.
bool AllocEchoPreviewScratch();
// Releases the scratch, the preview's readers and, while PreviewEchoHost is set, the
// buffers of EchoPreviewBlock's echo.
void FreeEchoPreview();
// The preview line and reverb emptied (position 0, silence): a new run starts clean.
void ClearEchoPreviewLine();

// thread: ui or playback. EchoPreviewBlock's echo over count frames when PreviewEchoHost is
// set and its feedback is not 0: mono 1 contiguous samples, else interleaved stereo.
void ApplyPreviewEcho(float* buffer, int32_t mono, int32_t count);
// thread: ui or playback. frames of `channels` (1 or 2) interleaved floats from in, through
// the echo into out (in may equal out), in pieces of the scratch. A mono block runs as a
// stereo pair of equal channels, so its echo comes at the delay the dialog shows. Allocates
// nothing; out = in without a scratch.
void RunEchoBlocks(const float* in, float* out, int32_t frames, int32_t channels);

// The processor of effect 39: the range through EchoPreviewBlock's echo, cleared per pass.
EffectProcessor* NewEchoProcessor();

// Readers of the preview made on the project's first tracks (the unit reads from its
// position). false when nothing can be read.
bool StartEchoPreviewSource(ProjektInfo* pi);
// thread: playback. The fill of play-unit kind 101: the unit's buffer from its position,
// through the echo, silence past the source's end. 0 without a project or source.
int32_t FillEchoPreview(PlayUnit* unit);
