#pragma once
// The one program-wide multiband stereo enhancer (StereoEnhancerState): two linear-phase
// crossovers split a stereo stream into bass, mid and high, each band gets its own width and
// pan, and the bands are summed again. The global enhancer dialog, its preview, the offline
// range and the master section's real-time stage share it.
//
// The filters are designed off the audio thread into a design object that replaces the
// current one whole (core/RtRetire.h); its filter memory is the audio side's. Every path
// here is aligned: the output of a frame is the processed frame itself (the offline path
// reads ahead by the crossover delay D); the real-time chunk pair has the look-ahead chunk,
// and only where D exceeds a chunk is its output D - chunk frames late.
//
// Samples are interleaved stereo floats at 16-bit scale (full scale 32767).
#include <cstdint>

struct MasterSection;
struct CrossoverEdge;

struct StereoEnhancerParams {
    int32_t quality = 2;      // 1..4
    int32_t mute = 0;         // solo on
    int32_t mutechannel = 1;  // the solo band 1..3; any other value means no solo
    int32_t twochannel = 1;   // multiband; 0 the whole signal with width stereo2
    int32_t dirpan = 0;
    float freq1 = 400.0f, freq2 = 10000.0f, freq3 = 1000.0f;
    float flankensteil = 15.0f;
    float stereo[3] = {100.0f, 100.0f, 100.0f};
    float pan[3] = {100.0f, 100.0f, 100.0f};
    float volume = 100.0f;  // carried, not applied
    int16_t scalex = 2, scaley = 1;
};

// The five display frequencies of a design, in Hz (bin x rate / 2048).
struct EnhancerReadouts {
    double bassUpper = 0, midCentre = 0, highLower = 0, bassMid = 0, midHigh = 0;
};

// The design inputs the dialog compares against (the design snapshot).
struct EnhancerDesignKey {
    float freq1 = 1000, freq2 = 1000, freq3 = 1000;
    int32_t quality = 1000, scalex = 1000, scaley = 1000, twochannel = 1000;
};

// The crossover edges and lengths of the global enhancer at the rate (N1 <= 349, N2 <= 179).
void StereoEnhancerEdges(const StereoEnhancerParams& p, int32_t rate, CrossoverEdge out[2]);
// S = floor(N2 / 2) + floor(N1 / 2) + 1 for the design's lengths.
int32_t StereoEnhancerLatencyS(int32_t n1, int32_t n2);

// thread: ui. The parameter set the next design and offline run take (the master section's
// stream takes its own section's settings when it starts).
void SetStereoEnhancerParams(const StereoEnhancerParams& p);
StereoEnhancerParams StereoEnhancerParamsNow();

// thread: ui. Allocates the display buffers (curves, spectra) when missing; non-zero when
// they exist. A new allocation clears the real-time primed flag.
int32_t AllocEnhancerBuffers();
// thread: ui. Takes the design out (freed once no render holds it) and frees the buffers.
void FreeEnhancerBuffers();
// thread: ui. Designs both crossovers for the published parameters at the rate and swaps the
// design in; the display curves and readouts when the buffers exist. False without memory
// (the old design stays).
bool DesignEnhancerFilters(int32_t rate);
// thread: ui. Designs when the snapshot differs from the parameters (or nothing is designed
// at the rate), and records the snapshot. True when a design is in place.
bool RedesignEnhancer(int32_t rate);
// thread: any. Whether the parameters differ from the last design's snapshot.
int32_t EnhancerDesignChanged();

struct EnhancerDesignInfo {
    int32_t ready = 0;  // a design is in place
    int32_t rate = 0, n1 = 0, n2 = 0, latencyS = 0;
    int32_t delay = 0;  // frames the band split delays the stream (D)
    EnhancerReadouts readouts;
};
// thread: ui.
EnhancerDesignInfo StereoEnhancerDesignInfo();
// thread: ui. The low-pass taps of crossover k (0, 1) of the current design, n floats; the
// display curves (bass, mid, high, 1024 points each, peak 920000) when the buffers exist.
const float* StereoEnhancerTaps(int32_t k, int32_t* n);
const float* StereoEnhancerCurve(int32_t band);

// thread: ui (the offline road). The range [start, end) of a source through the enhancer into
// the destination at the rate, aligned, on a design of the run's own: read(from, n, out)
// gives n interleaved frames from `from` (zeros outside the sample), write(at, n, in) takes n
// processed frames. Stops between blocks when ContinueProcessing turns 0 (what was written
// stays). mono: the source has one channel (given in both sides), whose bands are summed in
// mono. The frames written.
using EnhancerRead = void (*)(void* context, int64_t from, int32_t n, float* out);
using EnhancerWrite = void (*)(void* context, int64_t at, int32_t n, const float* in);
int64_t EnhanceOfflineRange(EnhancerRead read, EnhancerWrite write, void* context, int64_t start, int64_t end,
                            int32_t mono, int32_t rate);

// thread: audio, real-time safe, never blocks. The real-time chunk pair of the master
// section: the first chunk (frames frames, 16-bit or float at +-1) is replaced by its
// enhanced output, the second is the look-ahead (may be null: silence). prime: the stream
// starts anew and the section's settings are taken. The section's integer enhance value
// gives stereo2 at every call. Without a design nothing changes; a single-band design
// widens the whole signal (the stereo master's stage; surround play cross-feeds mode 0 itself).
void EnhanceMasterChunks(MasterSection* ms, int32_t isFloat, void* block, const void* lookahead, int32_t frames,
                         int32_t prime);
// thread: ui. The section's enhancer settings published and designed at the rate (44100 when
// 0) when its enhancer is on; the real-time stream starts anew.
void PrepareMasterEnhancer(const MasterSection* ms, int32_t rate);
// thread: any. The master stage lets go of the enhancer: from a render thread only the
// stream's primed state is cleared; elsewhere the design and buffers are freed too.
void ReleaseMasterEnhancer();
// The section's enhancer settings as a parameter set (solo off, stereo2 from the integer value).
StereoEnhancerParams MasterEnhancerParams(const MasterSection& ms);
// thread: ui. The parameter set into the section's settings (solo stored off, the integer
// enhance value trunc(stereo2), mode 1 for multiband).
void StoreMasterEnhancerParams(MasterSection* ms, const StereoEnhancerParams& p);

// ---- the range processor's stream ----
// A stream of its own design for the published parameters at the rate (ui thread; null
// without memory). Its output is the input delayed by EnhancerStreamDelay frames.
struct EnhancerStream;
EnhancerStream* NewEnhancerStream(int32_t rate);
void FreeEnhancerStream(EnhancerStream* s);
int32_t EnhancerStreamDelay(const EnhancerStream* s);
void ResetEnhancerStream(EnhancerStream* s);
// n interleaved stereo frames (16-bit scale) in, n out (out must not be in). mono as above.
void RunEnhancerStream(EnhancerStream* s, const float* in, int32_t n, float* out, int32_t mono);

// ---- the preview's stream (play unit kind 36) ----
// thread: audio, real-time safe. Latches the published design and parameters for this buffer:
// -1 without a multiband-or-single design, 1 when the stream starts anew (a new design, or a
// restart asked for), 0 when it goes on; *delay the design's delay D.
int32_t LatchEnhancerPreview(int32_t* delay);
// thread: audio. n frames through the latched design (out delayed by D, out not in).
void EnhancePreviewPiece(const float* in, int32_t n, float* out, int32_t mono);
// thread: ui. The next latch starts the stream anew.
void RestartEnhancerPreview();
