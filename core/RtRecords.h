#pragma once
// The records of the real-time stages every track, object, master section and surround output
// channel carries: equalizer, dynamics (with its distortion curve), echo line and reverb, the
// track's stage block, the master section and the segmented level meter. Plain data, copied
// by value with their owners; the file layouts are written field by field by the project files.
#include <cstdint>

#include "core/FastMem.h"   // EqBandFilter: the filter state the pair kernels run

// One equalizer band. Types 1 and 2 the first-order shelves, 4 and 5 the biquad, others the peak.
struct EqBand {
    float eb_GainDb;
    float eb_FrequencyHz;
    float eb_Width;
    int32_t eb_Type;
};
static_assert(sizeof(EqBand) == 16);

// Four bands, their filter states (coefficients, history, and word 14 of the first state is
// the block's flags word: bit 0 meters, bit 5 design anew before the next buffer), output gain.
struct EqBlock {
    EqBand eq_Bands[4];
    EqBandFilter eq_States[4];
    float eq_OutputGainDb;
};
static_assert(sizeof(EqBlock) == 308);
constexpr uint32_t kEqFlagMeters = 0x1;
constexpr uint32_t kEqFlagRedesign = 0x20;
inline uint32_t EqBlockFlags(const EqBlock& b) { return uint32_t(b.eq_States[0].eq_Tag); }
inline void SetEqBlockFlags(EqBlock& b, uint32_t flags) { b.eq_States[0].eq_Tag = int32_t(flags); }

// The working values of a dynamics record as the main thread hands them to a running render.
struct DynamicsWorking {
    float attackSamples, releaseSamples, threshold, gateThreshold;
    float lowGain, p, knee, slope, offset, maximizerGain;
    int32_t blockLength;
    int32_t type, distortionOn;
    float ratio, gateDb, thresholdDb, outputGainDb;
};

// A compressor, expander, limiter, gate or maximizer with its working values and state, and
// the distortion curve (a 64 KB table the record owns).
struct DynamicsRecord {
    float attackMs = 50.0f;
    float releaseMs = 150.0f;
    float thresholdDb = -10.0f;
    float ratio = 1.0f;
    float gateDb = -100.0f;  // -100 or less: no gate
    int32_t distortionOn = 0;
    int32_t distortionAmount = -20;
    int32_t type = 1;  // law 1..7
    // Working values.
    float attackSamples = 0, releaseSamples = 0;  // interleaved samples
    float threshold = 0, gateThreshold = 0;       // on the full scale
    float lowGain = 1, p = 1, knee = 1, slope = 0, offset = 1;
    // State.
    float blockPeak = 0, previousPeak = 0;
    float lookaheadMark = -1.0f;  // -1 until primed since the last reset; then the older peak
    float level = 0;              // normalised level fed to the law
    float maximizerGain = 1;
    float gain = 1, gainStep = 0;
    int32_t blockLength = 0;  // min(attackSamples, releaseSamples)
    int32_t countdown = 0;
    int16_t* distortionTable = nullptr;  // 32768 entries, memory type 34
    float outputGainDb = 0;
    // The settings above as the processors run them: made with the working values, so a change
    // reaches the render with them as one set; the fields above stay the main thread's.
    int32_t workType = 1, workDistortionOn = 0;
    float workRatio = 1.0f, workGateDb = -100.0f, workThresholdDb = -10.0f, workOutputGainDb = 0;
    uint32_t meterFlags = 0;  // bit 0 dynamics meter, bit 1 distortion meter
    // Changes made while playback runs, taken by the processors at their next call
    // (core/RtHandoff.h): the working values, and a new table whose predecessor then waits in
    // retiredTable until the main thread frees it.
    DynamicsWorking pendingWorking{};
    int32_t pendingState = 0;
    int16_t* pendingTable = nullptr;
    int16_t* retiredTable = nullptr;
};

// One delay line: echo modes 0 single, 1 feedback, 2 five taps, 3 delay, 4 reverb.
struct EchoLine {
    float el_DelayMs;          // in mode 4 the reverb time the dialog shows
    int32_t el_DelaySamples;   // two samples per frame; used with the lowest bit cleared
    int32_t el_Feedback;       // Q15; 0: the stage does not run
    int32_t el_Mode;
    int32_t el_BufferBytes;
    int32_t el_Position;       // read position in samples
    void* el_Buffer;           // 16-bit or float samples by how it was sized, memory type 33
    int32_t el_Wet;            // 0..32767
    int32_t el_Dry;            // 0..32767
    uint32_t el_Flags;         // 0x2 read the other channel, 0x8 dry = 32767 - wet
};
constexpr uint32_t kEchoPingPong = 0x2;
constexpr uint32_t kEchoLinkMix = 0x8;

// The reverb: sixteen lines back to back in one float buffer (0..5 left combs, 6..11 right
// combs, 12..13 left all-passes, 14..15 right all-passes).
struct EchoParams {
    int32_t ep_Lengths[16];
    float ep_Gains[16];        // comb feedback gains, 0..11 used
    float* ep_Buffer;          // memory type 33
    int32_t ep_TotalLength;    // samples
    float ep_CombStates[16];
    int32_t ep_Positions[16];
    int32_t ep_Rate;
    float ep_BaseDelay;        // ms, 20.0
    float ep_ReverbTime;       // ms, 1500.0
    float ep_CrossMix;         // 0.8
    float ep_Damping;          // 0.75
    float ep_AllPassGain;      // 1/sqrt(2)
};

// How late a track's signal arrives (samples): already in its input (A), gathered before each
// send point, in its own plug-ins and chains (O), A after the first pass, and its own latency
// before the volume and pan stages (envelope shift).
constexpr int32_t kLatencySendPoints = 8;
struct TrackLatency {
    int32_t tl_Input;
    int32_t tl_SendPoints[kLatencySendPoints];
    int32_t tl_Own;
    int32_t tl_FirstPassInput;
    int32_t tl_AtVolume;
    int32_t tl_AtPan;
};
// Meter slots of the play units that drive meters.
constexpr int32_t kMeterSlots = 10;

// The switches and settings of a track's real-time stages and the order they run in.
constexpr int32_t kEffectOrderBytes = 20;
constexpr int32_t kTrackEqualizerWords = 335;  // 1340 bytes
struct TrackRtBlock {
    uint32_t tr_Flags;
    int32_t tr_Words[3];
    int32_t* tr_Sends;         // aux-send table
    uint8_t tr_EffectOrder[kEffectOrderBytes];  // effect numbers, zero-terminated
    void** tr_Chains;          // the track's effect chains ("FX Inserts")
    int32_t tr_ChainCount;
    EqBlock tr_Equalizer;
    DynamicsRecord tr_Dynamics;
    EchoLine tr_Echo;
    uint32_t tr_TrackEqualizer[kTrackEqualizerWords];  // words of float or integer values
    void* tr_PreGraph;
    void* tr_PostGraph;
    void* tr_VstTable;
    EchoParams tr_Reverb;
    // The mixer's values the track settings chunk carries: a send value, two mix values, a strip
    // value and the bits of a float mix value.
    int32_t tr_MixValues[5];
    TrackLatency tr_Latency;
    int32_t tr_MeterPeaks[2][kMeterSlots];  // left, right per meter slot; 33000 marks a clip
    // A new equalizer design waiting for the render (coefficient words 0-5 of each band),
    // handed over whole (core/RtHandoff.h) when flags bit 5 of tr_Equalizer is set.
    float tr_PendingEq[4][6];
    int32_t tr_PendingEqState;
    // The mixer's channel and pan settings the volume and pan stages read.
    int32_t tr_ChannelMode;    // bits 0..1: 1 left to both, 2 right to both, 3 swap; 0x4, 0x8 invert left, right
    int32_t tr_PanLawAmount;   // 0 balance law; else the centre attenuation
    float tr_CrossFeed;        // width w: L - w R, R - w L
    EqBandFilter tr_SurroundFilters[4];  // the matrix channel's sections
    // Render state of the track pass (never saved): samples of silence out of the stages so far.
    int32_t tr_QuietCount;
    // The mixer's live switches of the track (TrackMixFlags: 0x2 mute, 0x4 solo, 0x40 audible,
    // 0x100 automation); the flag word keeps the saved copy.
    uint32_t tr_MixFlags;
    // The sets the render plays (core/RtTrackSets.h): the order and the equalizer as the main
    // thread last published them whole; none until the first edit, then the block itself is
    // read. A copied block publishes nothing of its own.
    const struct TrackOrderSet* tr_PlayOrder;
    const struct TrackEqSet* tr_PlayEq;
    uint32_t tr_EqTaken;  // render: serial of the set whose coefficients the filters hold
    // The project instrument the track plays (1-based slot of the project's instrument table, 0
    // none) and where its input comes from: an IntTable (core/IntTable.h) keyed by instrument
    // number + output pair x 0x20000 (compared as key & 0x1FFFF), word2 the gain as float bits.
    int32_t tr_Instrument;
    int32_t* tr_Routes;
};
constexpr uint32_t kRtPlugins = 0x00000800;
constexpr uint32_t kRtDynamicsOn = 0x00200000;
constexpr uint32_t kRtEqualizerOff = 0x00400000;
constexpr uint32_t kRtEchoOn = 0x00800000;
constexpr uint32_t kRtDistortionOn = 0x08000000;

// The equalizer set a master section or surround channel plays (core/RtTrackSets.h), published
// whole by the main thread; none until the first edit, then the section's EqBlock is the main
// thread's alone. The render runs a set with filters of its own: the set's coefficients,
// histories kept across sets. Never saved.
struct EqPlayback {
    const struct TrackEqSet* epb_Set;
    uint32_t epb_Taken;  // render: serial of the set whose coefficients epb_Filters hold
    EqBandFilter epb_Filters[4];
};

// One master output of a project. The first is inside the project record; further ones, one
// per further output device, are nodes of the project's list.
struct MasterSection {
    MasterSection* ms_Next;
    MasterSection* ms_Prev;
    int32_t ms_Reserved;
    int32_t ms_Device;
    uint32_t ms_Flags;
    float ms_VolumeLeft, ms_VolumeRight;
    float ms_PanLeft, ms_PanRight;
    EqBlock ms_Equalizer;
    DynamicsRecord ms_Compressor;
    DynamicsRecord ms_Limiter;
    DynamicsRecord ms_MultibandBand[4];
    int32_t ms_MultibandSettings[16];
    int32_t ms_SpectralSettings[10];
    int32_t ms_EnhancerSettings[18];
    void* ms_PreGraph;
    void* ms_PostGraph;
    void* ms_VstTable;
    uint8_t ms_FftFilterCurve[4096];
    void** ms_Chains;          // the master's effect chains; entry 0 is the master chain
    int32_t ms_ChainCount;
    float ms_LegacyLevels[3];  // two aux levels and a third level older files carry; not written
    // Peaks per meter slot: pair A left, right, pair B left, right, pair C left, right.
    int32_t ms_SlotPeaks[6][kMeterSlots];
    EqPlayback ms_PlayEq;  // the equalizer as the render plays it
};
constexpr uint32_t kMsBypass = 0x00000020;
constexpr uint32_t kMsPlugins = 0x00000800;
constexpr uint32_t kMsSpectral = 0x00040000;
constexpr uint32_t kMsEnhancer = 0x00080000;
constexpr uint32_t kMsMultiband = 0x00100000;
constexpr uint32_t kMsEqualizerOff = 0x00400000;
constexpr uint32_t kMsDistortion = 0x08000000;
constexpr uint32_t kMsMono = 0x10000000;
constexpr uint32_t kMsCapture = 0x20000000;

// The records of one surround output channel (0..5) of a project.
struct SurroundChannel {
    EqBlock sc_Equalizer;
    DynamicsRecord sc_Dynamics;
    EchoLine sc_Echo;
    EchoParams sc_Reverb;
    float sc_ReverbSecond;     // the second reverb value of the files (30 when new); unused here
    EqPlayback sc_PlayEq;      // sc_Equalizer as the render plays it
};

// One segment of a level meter's scale.
struct MeterSegment {
    int32_t mg_Left, mg_Top, mg_Right, mg_Bottom;
    uint32_t mg_LitColour, mg_UnlitColour;
    uint32_t mg_State;         // 0x4 drawn lit, 0x8 drawn unlit
    int32_t mg_Threshold;
    char mg_Label[5];
};

// A segmented level meter (one per channel; a track holds a left and a right one).
constexpr int32_t kMeterSegments = 48;
struct TrackMeter {
    MeterSegment tm_Segments[kMeterSegments];
    int32_t tm_SegmentCount;
    int32_t tm_X, tm_Width, tm_Y, tm_Height;
    uint32_t tm_Flags;         // 0x1 labels, 0x2 visible, 0x20 clip seen
    int32_t tm_PeakHold;
    int32_t tm_Level;          // 0..32767; 33000 marks a clip
    uint32_t tm_LevelTime;     // ms tick of the last change or decay
    int32_t tm_BarState;
    int32_t tm_BarStyle;
};
