#pragma once
// The equalizer band design: the program-wide design table, the coefficients of the band
// types (peaks 0 and 3, shelves 1 and 2, Butterworth passes 4 and 5) with the peak's input
// scale measured on its impulse response, and the designs of the hosts' four-band blocks.
//
// thread: main (never audio) unless said otherwise: a design runs a small FFT.
#include <cstdint>

struct EqBand;
struct EqBandFilter;
struct EqBandRequest;
struct ShelfBand;
struct ProjektInfo;
struct TrackRtBlock;
struct PlayListEntry;
struct SampleInfo;
struct VPointer;

constexpr int32_t kEqDesignBands = 5;

// One band of a design pass: the inputs and what the design makes of them.
struct EqBandDesign {
    float frequency;  // Hz; a shelf or type 3 is lowered to 0.45 of the rate
    float width;      // Hz
    float gainDb;
    float scale;      // input scale s
    float c1;
    float c2;         // c2, or k for the shelves
    float mix;        // m
};

struct EqDesignTable {
    int32_t count;
    int32_t types[kEqDesignBands];
    EqBandDesign bands[kEqDesignBands];
    float lowPass[5];   // b0, b1, b2, a1, a2 of the last type 4 designed
    float highPass[5];  // of the last type 5
    float volumeDb;
    float volume;       // 10^(volumeDb / 20)
    int32_t bypass;     // the runner passes its input at gain 1
    int32_t resetPending;
    int64_t previewPosition;  // first value of the next preview buffer
    int32_t previewCount;     // values in it
};

// The program's one table and its filter blocks (kEqDesignBands).
EqDesignTable& EqTable();
EqBandFilter* EqTableBlocks();

// The summed response a drawn design gives: dB over the lower half of a 4096-point spectrum.
constexpr int32_t kEqResponseBins = 2048;

// Designs every band of the table at the rate: measured on 256 points, or on 4096 when the
// summed response goes into responseDb (kEqResponseBins). Without work memory nothing is
// designed and the design records keep their values.
void DesignEqTable(int32_t sampleRate, float* responseDb = nullptr);
// Coefficients into the table's blocks; reset clears their histories (a pending reset the
// first band's only). Other words stay, so a redesign does not interrupt the signal.
void LoadEqFilterBlocks(int32_t reset);

// The same into another table's blocks (a copy of the table a preview plays); consumes that
// table's pending reset.
void LoadEqFilterBlocksOf(EqDesignTable& table, EqBandFilter* blocks, int32_t reset);

// n bands into their n filter states (history kept) at the play project's rate, 44100
// without one; in passes of five.
void DesignEqBands(const EqBand* bands, EqBandFilter* blocks, int32_t n);
void DesignEqBandsAt(const EqBand* bands, EqBandFilter* blocks, int32_t n, int32_t sampleRate);
// The request form the convolution's damping shelves use.
void DesignEqBands(const EqBandRequest* bands, ShelfBand* records, int32_t n);

// thread: main. An object's four bands (its equalizer block; none: nothing) designed into
// its filter blocks under PlayLock, histories kept: heard from the next buffer. At the play
// project's rate, 44100 without one (a block is never left undesigned). responseDb as for
// DesignEqTable.
void DesignObjectEq(PlayListEntry* object, float* responseDb = nullptr);

// The table run over samples. Counts are values (a stereo frame is two), channels
// interleaved as the source has them.
//  preview: the table's preview count of values from its preview position, clamped and
//   truncated to 16 bits (float sources keep the 16-bit range; 32-bit float ones scaled up).
//  no preview: end - start values from start into destination from destStart ("Filtering"
//   progress, stops on the continue flag); nothing at all with no bands at 0 dB.
// Answers the values written; 0 when a cursor could not be made.
int32_t RunEqBands(SampleInfo* source, SampleInfo* destination, int64_t start, int64_t end, int64_t destStart,
                   int32_t progress1, int32_t progress2, int16_t* preview, int32_t reset);
// One preview pass: the bands (types, their blocks with coefficients and histories), the
// bypass switch and the linear output gain.
struct EqPreviewPass {
    const int32_t* types;
    EqBandFilter* blocks;
    int32_t bands;
    int32_t bypass;
    float gain;
};
// The input and output peaks of the last pass in dB, as the meters take them.
struct EqPreviewLevels {
    float inputDb = -100.0f;
    float outputDb = -100.0f;
};
// thread: any (the preview fill on the playback thread); allocates nothing. The preview form
// of RunEqBands over a cursor made beforehand: count values from where it stands into out,
// clamped and truncated to 16 bits. With levels, the input and output peaks go into it and
// into the meters' stored values (MeterPeakFloat's 0x30 and 0x50, +1 for 16-bit sources).
void RunEqPreviewValues(VPointer* in, const SampleInfo* source, const EqPreviewPass& pass, int32_t count, int16_t* out,
                        EqPreviewLevels* levels);
// thread: any, one caller at a time. frames of `channels` (1 or 2) interleaved values through
// the table's bands and volume (bypass: unchanged), histories carried on from the last call.
// in and out may be the same buffer.
void RunEqTableFrames(const float* in, float* out, int32_t frames, int32_t channels);

// A track's four-band equalizer after a change of its bands: designed at once; while
// playback runs (or the block was copied while stopped) the new coefficients wait for the
// render, which takes them before its next buffer (flags bit 5).
void DesignTrackEq(TrackRtBlock* block);
// thread: audio or main. Takes a waiting design into the block whole and clears bit 5; sets
// bit 4 when playback is stopped. When the main thread is still writing it, the next buffer
// takes it.
void CopyTrackEqBlocks(TrackRtBlock* block);
// The track's second band set: gains -20 dB at 10, 7000, 10000 and 14000 Hz with Q 0.1, 3,
// 0.3 and 0.3 (types kept), designed at the project's rate when there is a project.
void ResetTrackEqualizer(ProjektInfo* project, TrackRtBlock* block);
