#pragma once
// The older multiband dynamics engine: one to four bands split by linear-phase crossovers,
// one look-ahead dynamics processor per band, the bands summed (or one band alone) with an
// output gain. One engine per use: the offline dialog makes its own for its preview and its
// range, the master section's multiband stage one per played section.
//
// Samples inside are interleaved stereo floats on the 16-bit scale. The output is the input
// delayed by Latency() frames: the crossovers' delay plus the look-ahead the last Restart
// asked for.
//
// thread: MakeOldMultiband, the band commits and FreeOldMultiband not audio (they allocate);
// Restart and Run audio, real-time safe. Failure: a null engine when memory ran out (what was
// obtained is freed).
#include <atomic>
#include <cstdint>

#include "core/RtRecords.h"

struct CrossoverSet;
struct MasterSection;
struct DspHostService;

struct OldMultibandSettings {
    int32_t Filtertype = 2;  // 1 two bands, 2 three, 3 four, 4 one
    int32_t Freq_1 = 700, Freq_2 = 3000, Freq_3 = 10000;
    int32_t Quality = 2;  // 1..4
    float Steepness = 15.0f;
    int32_t MuteFlag = 0;  // solo of Band
    int32_t Band = 1;      // 1..4
    float Vol = 0.0f;      // dB
    int16_t BypassAll = 0, BypassDynamics = 0;
    int32_t DisPrev = 0;
    int32_t PrevLen = 12000;  // look-ahead bound in sample values (a stereo frame counts two)
};

constexpr int32_t kOldMultibandBins = 1024;
constexpr float kOldMultibandCurvePeak = 920000.0f;
// The look-ahead of the range form is bounded by 20000 values.
constexpr int32_t kOldMultibandMaxLookAhead = 20000;

struct OldMultibandEngine {
    OldMultibandSettings settings;
    DynamicsRecord processors[4];  // by band number; copies that own no distortion table
    int32_t rate = 0;
    int32_t taps[3] = {};
    float bandGain[4] = {1, 1, 1, 1};  // detection scale of each band number
    // The band graph's magnitude curves by slot, peak 920000, and the crossover markers
    // (1/1024 Hz units).
    float curves[4][kOldMultibandBins] = {};
    int32_t EdgeLow1 = 0, EdgeHigh4 = 0, CentreBand2 = 0, CentreBand3 = 0;
    int32_t Cross12 = 0, Cross23 = 0, Cross34 = 0;

    // Working memory, made by MakeOldMultiband.
    CrossoverSet* set = nullptr;
    int32_t maxLookAhead = 0;  // frames
    int32_t ringFloats = 0;
    float* ring[4] = {};       // each band's aligned stream
    float* align[4] = {};      // the alignment delays of the bands (shorter paths)
    int32_t alignFrames[4] = {};
    int32_t alignAt[4] = {};
    float* split[4] = {};
    float* work[4] = {};
    float* in = nullptr;
    float* discard = nullptr;
    int32_t write = 0;         // ring position of the next frame (values)
    int32_t lookAhead = 0;     // frames, set by Restart

    // The band level bars: each band's mean applied gain over its last chunk, dB (0 at rest,
    // 0 for a band the layout lacks), by band number. Written by Run, read by any thread.
    std::atomic<float> bandGainDb[4] = {};
    // Band settings handed over while the engine runs (PublishOldMultibandBands), taken whole
    // by Run at its next call: 0 none, 1 ready, 2 being taken.
    std::atomic<int32_t> pendingFlag{0};
    DynamicsRecord pendingProcessors[4];
    int32_t pendingMuteFlag = 0, pendingBand = 1;
    float pendingVol = 0.0f;
    int16_t pendingBypassAll = 0, pendingBypassDynamics = 0;
};

// The crossover delay of the layout in frames: the sum of (N - 1) / 2 of its crossovers.
int32_t OldMultibandCrossoverDelay(const OldMultibandEngine& e);
inline int32_t OldMultibandLatency(const OldMultibandEngine& e) {
    return OldMultibandCrossoverDelay(e) + e.lookAhead;
}
// Band numbers of the layout, lowest first (1; 1, 4; 1, 2, 4; 1, 2, 3, 4).
int32_t OldMultibandBandNumbers(int32_t filtertype, int32_t numbers[4]);

// thread: not audio. An engine with the settings designed at the rate (44100 for 0), its
// processors copied from bands (4 records; working values recomputed for the 16-bit scale),
// look-ahead up to maxLookAheadFrames. Settings are clamped to their ranges first.
OldMultibandEngine* MakeOldMultiband(const OldMultibandSettings& settings, const DynamicsRecord* bands,
                                     int32_t rate, int32_t maxLookAheadFrames);
void FreeOldMultiband(OldMultibandEngine* e);
// thread: not audio. The four band records copied in (without their tables) and recomputed.
void CommitOldMultibandBands(OldMultibandEngine& e, const DynamicsRecord* bands);

// thread: not audio. The four band records, solo, the listened band, the output gain and the
// bypasses handed to a running engine as one set, taken at its next Run (the processors keep
// their running state). Waits only while the audio thread copies a set.
void PublishOldMultibandBands(OldMultibandEngine& e, const DynamicsRecord* bands, const OldMultibandSettings& s);
// Whether settings need new crossovers (a new engine) or only new band settings.
bool OldMultibandNeedsRedesign(const OldMultibandSettings& a, const OldMultibandSettings& b);

// thread: audio, real-time safe. Clears the filters, the streams and the processors' state;
// the look-ahead becomes min(frames, the bound of the settings, the engine's maximum).
void RestartOldMultiband(OldMultibandEngine& e, int32_t lookAheadFrames);
// thread: audio, real-time safe. n stereo frames in, n out (in may equal out).
void RunOldMultiband(OldMultibandEngine& e, const float* in, float* out, int32_t n);

// thread: not audio. The master section's engine made anew from its settings and bands at
// the rate, replacing the one it had (the old one freed once no buffer uses it); with the
// section's multiband switch off its engine goes. Whether an engine was made.
bool PrepareMasterMultiband(MasterSection* ms, int32_t rate);
// thread: not audio. As PrepareMasterMultiband, from the settings and bands given (those the
// section had earlier), whatever its switch is now.
bool PrepareMasterMultibandFrom(const MasterSection* ms, const OldMultibandSettings& settings,
                                const DynamicsRecord* bands, int32_t rate);
// thread: not audio. The section's engine goes (the section is freed).
void ReleaseMasterMultiband(const MasterSection* ms);
// thread: not audio. Every master engine freed (program end, tests).
void FreeMasterMultibands();
// The settings a master section's words give.
OldMultibandSettings MasterMultibandSettings(const MasterSection& ms);
// thread: audio. The engine of the section (null when none was prepared).
OldMultibandEngine* MasterMultibandEngine(const MasterSection* ms);

// The DSP host entries of the master's multiband stage (MasterMultibandBlock and the
// multiband release of ReleaseMasterEngine).
void FillOldMultibandHostEntries(DspHostService& host);
