#pragma once
// The DSP engine context: the state of one running DSP engine that a real-time effect's
// engine routines, its adapter and its editor dialog share. Every context is made with a
// kind; the kind decides which blocks it owns (a block absent for the kind stays null, and
// every user tests for it). Members are used directly; the context has no accessors.
//
// thread: made and destroyed on the main thread; used by the thread that runs the effect
// chain and by the main thread. Audio threads never block on its locks (DspTryLock below).
#include <cstdint>

#include "DSP/DspBuffer.h"
#include "DSP/ParamBridge.h"
#include "platform/base/Thread.h"

class CAudioEffect;
class CMultibandDynamics;
class CMultibandEnhancer;
class CConvolutionRT;
class CValveAmplifier;
class CVocoder;
struct CDSPAEngine;
struct DenoiserBlocks;
struct DynamicsRecord;
struct EffectMeter;
struct FilterbankEngine;

enum DspEngineKind : int32_t {
    kDspKindCompound = 2,     // denoiser, dehisser and FFT filter
    kDspKindAnalysis = 3,     // FFT analysis of a project (temporary)
    kDspKindMultiband = 5,    // multiband dynamics
    kDspKindEnhancer = 6,     // multiband stereo enhancer
    kDspKindDynamics = 7,     // dynamics and advanced dynamics
    kDspKindConvolution = 10, // room simulation
    kDspKindValveAmp = 11,    // valve amplifier
    kDspKindVocoder = 12,
};

constexpr int32_t kDspControlWords = 50;
constexpr int32_t kDspDialogSlots = 10;
constexpr int32_t kDspGdiObjects = 17;
constexpr int32_t kDefaultFftLength = 2048;
// The longest look-ahead of the dynamics engines, in frames; buffers are sized for it.
constexpr int32_t kMaxLookAhead = 12000;
// Play block assumed while playback does not say (frames).
constexpr int32_t kDefaultPlayBlock = 4096;
// Partition tables of the convolution.
constexpr int32_t kMaxPartitions = 2048;
constexpr int32_t kDynamicsBands = 4;

// Control words (controlWords[i]).
enum DspControlWord : int32_t {
    kCwMultibandAllocated = 1,
    kCwMultibandReinit = 2,
    kCwEnhancerAllocated = 4,
    kCwEnhancerReinit = 5,
    kCwSpectralReset = 6,
    kCwPrepared = 7,
    kCwOldDynamicsReinit = 8,
    kCwDynamicsReinit = 9,
    kCwFftFilterLevel = 16,
    kCwLiveDisplay = 17,
    kCwMultibandDialogOpen = 19,
    kCwNoiseAmplification = 20,
    kCwDehisserOpen = 23,
    kCwDenoiserOpen = 24,
    kCwFftFilterOpen = 25,
    kCwVocoderOpen = 27,
    kCwOldDynamicsOpen = 29,
    kCwDynamicsOpen = 30,
    kCwMultibandBypass = 35,
    kCwMultibandWindow = 41,
    kCwOldDynamicsWindow = 43,
    kCwDynamicsWindow = 44,
    kCwDehisserMode = 45,
    kCwFftFilterMode = 46,
    kCwVocoderMode = 47,
    kCwRefresh = 48,
};

// Dialog slots (dialogs[i]); objects of the window tier, destroyed through a service.
enum DspDialogSlot : int32_t {
    kSlotMultiband = 0,
    kSlotOldDynamics,
    kSlotDynamics,
    kSlotNoiseReduction,
    kSlotSpectral,  // the dehisser, FFT-filter and vocoder dialog, one slot for its three uses
    kSlotEnhancer,
    kSlotViewFirst,  // four slots of the spectral and room views
};

// One float ring with its cursors (positions are float indices from the start).
struct DelayLine {
    float* start = nullptr;
    int32_t write = 0;
    int32_t counter = 0;
    int32_t read1 = 0;
    int32_t read2 = 0;
    int32_t counter2 = 0;
    int32_t counter3 = 0;
    int32_t capacity = 0;   // floats wanted (set by the adapters)
    int32_t length = 0;     // floats in use (set by the adapters)
    int32_t delay = 0;
    int32_t allocated = 0;  // floats made
};

// Interleaved stereo input history of the convolution: the newest complete block ends at
// `write` (one past the newest frame).
struct HistoryRing {
    float* start = nullptr;
    int32_t write = 0;
    int32_t length = 0;     // floats in use
    int32_t capacity = 0;   // floats wanted
    int32_t allocated = 0;  // floats made
};

// The I/O record of one processed block.
struct DspIoBlock {
    int16_t* shortOut = nullptr;
    float* floatOut = nullptr;
    DelayLine lines[5];
    HistoryRing history;
};

struct FftSetup {
    int32_t fftLength = 0;
    int32_t windowMode = 0;
    // The length the compound's denoiser chose for the bank (its resolution), which stream
    // resets and its editor's opening keep; 0: the default.
    int32_t chosenLength = 0;
    int32_t alternateMode = 0;
    int32_t editorMode = 0;
    // The spectrum analysis (DSP/fftfilter/EngineAnalysis.h): blocks of N (0), N/2 (1) or
    // N/8 (2); 2 tapers with a Hann window; channels 1 left, 2 right, 3 both; the target of
    // filter mode 1 static, 2 dynamic start, 3 dynamic end.
    int32_t analysisResolution = 0;
    int32_t analysisTaper = 0;
    int32_t channelMode = 0;
    int32_t filterMode = 0;
};

constexpr int32_t kFftWorkArrays = 16;
// FFT working state. Arrays 0..4: the curves and work arrays of the spectral kinds; 5..7
// the analysis curves; 8 the noise curve of the noise-reduction editor; 9..15 the match and
// dynamic targets of the analysis (EngineAnalysis.h).
struct FftWork {
    int32_t fftLength = 0;
    float gain = 0.0f;
    int32_t modeA = 0, modeB = 0, word = 0;
    int32_t running = 0;
    int32_t ready = 0;
    int32_t keep = 0;
    int32_t resize = 0;
    int32_t byteSize = 0;
    DspBuffer arrays[kFftWorkArrays];
    DspBuffer vocoderArrays[2];  // kind 12
    // The analysis: 1 for the first of two channel passes (add, no averaging); 1 once an
    // analysis spectrum exists; the FFT size the working spectra were made with.
    int32_t accumulate = 0;
    int32_t releaseGdi = 0;
    int16_t analysisValid = 0;
    int32_t workSize = 0;
    float frames = 0;  // frames of the last folded noise print
};

struct FftDisplay {
    float gain = 0.0f;
    int16_t flagA = 0, flagB = 0;
};

// Block stream of the FFT engine.
struct StreamState {
    int32_t blockLength = 0;
    int32_t realTime = 0;
    int32_t reinit = 0;
    int32_t inputMode = 0;
    int32_t curveEditorMode = 0;
    int32_t floatSource = 0;
    int32_t frameFormat = 0;
    int16_t* shortOut = nullptr;
    float* floatOut = nullptr;
    int32_t keepSettings = 0;
    int32_t editorOpen = 0;
    int32_t mode = 0;  // 2 while the overlap processor runs; -2 once it is freed
    int32_t count = 0;
    int32_t active = 0;
    int32_t channelWord = 0;
    int32_t position = 0;
    int32_t flag = 0;
    int32_t shared = 0;
    int32_t state = 0;
    int32_t bufferSize = 0;  // floats of each of the two stream buffers
    DspBuffer buffers[2];
    DspBuffer processorWindow, processorRing, processorOverlap, output;
};

constexpr int32_t kSpectralArrays = 11;
struct SpectralRecord {
    DspBuffer arrays[kSpectralArrays];
    int32_t allocated = 0;
    int32_t keep = 0;
    int32_t displayReady[2] = {0, 0};
    int32_t noiseWords[4] = {0, 0, 0, 0};
};

struct AnalysisState {
    DspBuffer array;
    DspBuffer companion;  // 0x1FFFC bytes
};

// Dynamics and filter state.
struct DynState {
    int32_t lookAhead = 0;
    int32_t delayLengths[5] = {};
    int32_t order1Over75 = 0, order2Over75 = 0;
    float faktor1 = 0, faktor2 = 0, faktor3 = 0, faktor4 = 0;
    int32_t bandLength = 0;       // floats
    int32_t crossoverLength = 0;  // floats
    int32_t blockLength = 0;      // floats
    DspBuffer bands[12];
    DspBuffer crossovers[3];
    DspBuffer blocks[5];
    DspBuffer meters[17];
    int32_t meterLength = 0;  // bytes
    DspBuffer crossoverSmall[4];
    DspBuffer crossoverLarge[12];
    // The decimation and interpolation filters of the half-rate convolution.
    DspBuffer filterStates[8];
    DspBuffer filterTaps[8];
    int32_t filterLength = 0;  // floats of each tap array
};

struct EnhState {
    int32_t secondSet = 0;      // the enhancer's second-set flag
    int32_t lastSecondSet = 0;  // as the last AllocEnhancerBuffers saw it (per engine)
    int32_t haveLast = 0;
    int32_t length1 = 0, length2 = 0, length3 = 0;  // floats of the state's three array kinds
    DspBuffer first[9], second[2], third[3];
    DspBuffer alwaysMade, alwaysFreed;
    // The filter parameters the enhancer engine last used ("filtertype", "freq1", "freq2",
    // "quality", "scalex", "scaley", "twochannel").
    float lastFilterParams[7] = {};
    // Serialises the enhancer's processing against its dialog; audio threads only try it.
    plat::CriticalSection mutex;
};

// The enhancer's fixed arrays and per-band arrays.
struct EnhFixed {
    int32_t lengthA = 0, lengthB = 0;  // bytes: 2000 and 8232
    DspBuffer a[4], b[2];                // always
    DspBuffer secondA[3], secondB[3];    // second set only
    DspBuffer moreB[4];                  // always
    DspBuffer secondMoreB[4];            // second set only
    DspBuffer perBand[4];                // 2000 bytes each
    float* working[4] = {};              // working copies point at perBand
};

struct ConvSetup {
    char fileName[261] = {};
    int32_t modeWord = 0;
    int32_t options[5] = {};
    int32_t flags[4] = {};
    void* window = nullptr;
};

// One convolution engine: partition layout, counters and buffers.
struct ConvolutionState {
    int32_t blockCount = 0;
    int32_t largeCount = 0;
    int32_t ratio = 0;
    int32_t partitionCount = 0;
    int32_t blocksDone = 0;
    int32_t partSize[kMaxPartitions] = {};
    int32_t partOffset[kMaxPartitions] = {};
    int32_t blockCounter = 0;
    int32_t rateDivisor = 1;
    int32_t layoutMode = 0;
    // Size words: the small block in frames at the full rate, the decimator and decimation
    // filter state sizes in floats.
    int32_t blockSize = 0;
    int32_t decimatorSize = 0;
    int32_t filterStateSize = 0;
    int32_t sampleBufferWord = 0;
    int32_t words[2] = {};
    int32_t reinitRequest = 0;
    int32_t extraWord = 0;
    int32_t curveForm = 0;
    float sampleRate = 44100.0f;
    // Buffers (Part of the engine buffers: AllocConvolutionBuffers).
    DspBuffer spectra[2];  // per-channel partition spectra
    DspBuffer rings[2];    // per-channel output rings, 2 * ratio blocks
    DspBuffer spectrumWork[2];
    DspBuffer assembly;
    DspBuffer blockIn, blockOut;
    DspBuffer halfRate[2];
    DspBuffer extra[3];
    DspBuffer curve;
    // Set when a block needs more than was made: the block passes through and the buffers
    // are made anew on the main thread.
    int32_t reallocRequested = 0;
    int32_t plansReady = 0;
};

struct AmpModel {
    float values[3] = {};
    int32_t index = 0;
    char name[64] = {};
};

// Level meter state (drawn by the effect meters).
struct MeterState {
    float peak = 0.0f;
    float held = 0.0f;
    int32_t holdCount = 0;
};

struct SpectrumHistoryBlock {
    void* buffer = nullptr;  // 5120 bytes, made by the view code
};

struct SpectrumGdi {
    void* objects[kDspGdiObjects] = {};
};

struct SpectrumRange {
    float min = 0.0f;  // "SpektrMin"
    float max = 0.0f;  // "SpektrMax"
};

struct CDSPAEngine {
    explicit CDSPAEngine(int32_t kind);
    ~CDSPAEngine();
    CDSPAEngine(const CDSPAEngine&) = delete;
    CDSPAEngine& operator=(const CDSPAEngine&) = delete;

    int32_t Kind() const { return modeKind ? modeKind[1] : 0; }

    // Engine buffers: per-kind allocation and release (idempotent; see EngineBuffers.cpp).
    int32_t AllocKindBuffers();
    void FreeFftBuffers();
    int32_t EnhancerFilterChanged();

    // The real-time dynamics engines' input (the bound effect's, width 0 16-bit, 1 float)
    // and output (to ioBlock's output pointers), n stereo frames on the 16-bit scale.
    void ReadMultibandInput(float* buffer, int32_t n, int32_t width, int32_t first);
    void ReadOldDynamicsInput(float* buffer, int32_t n, int32_t width, int32_t first);
    void WriteEngineOutput(const float* buffer, int32_t n, int32_t width);
    // One block of the dynamics or the advanced dynamics effect (DynamicsBlock.cpp): 1 done;
    // 0 when the engine cannot run it (no buffers, or too small): then nothing is written,
    // the block is counted in passedThrough and the reallocation posted.
    int32_t ProcessOldDynamicsBlock(int32_t width, int32_t first, int32_t n);
    int32_t ProcessDynamicsBlock(int32_t width, int32_t first, int32_t n);

    int32_t workState[16] = {};
    // Convolution blocks.
    ConvSetup* convSetup = nullptr;
    ConvolutionState* convState = nullptr;
    MeterState* convMeters = nullptr;  // input, output, wet
    void* irFiles = nullptr;           // the impulse holder, kept by the room effects
    // Valve amplifier.
    AmpModel* ampModel = nullptr;
    MeterState* ampMeters = nullptr;  // input, output
    CDSPAParamBridge* bridge = nullptr;
    // Bound effects (not owned).
    CAudioEffect* dehisserEffect = nullptr;
    CAudioEffect* denoiserEffect = nullptr;
    CAudioEffect* fftFilterEffect = nullptr;
    CAudioEffect* multibandEffect = nullptr;
    CAudioEffect* enhancerEffect = nullptr;
    CAudioEffect* oldDynamicsEffect = nullptr;
    CAudioEffect* dynamicsEffect = nullptr;
    CAudioEffect* convolutionEffect = nullptr;
    CAudioEffect* valveAmpEffect = nullptr;
    CAudioEffect* vocoderEffect = nullptr;
    CAudioEffect* compoundEffect = nullptr;
    CMultibandDynamics* multibandDynamics = nullptr;
    CMultibandEnhancer* enhancer = nullptr;
    CConvolutionRT* convolutionRT = nullptr;
    CValveAmplifier* valveAmp = nullptr;
    CVocoder* vocoder = nullptr;
    void* meterWindows[8] = {};
    // FFT and noise reduction.
    FftSetup* fftSetup = nullptr;
    FftSetup* denoiseSetup = nullptr;
    FftWork* fftWork = nullptr;
    FftWork* denoiseWork = nullptr;
    FftDisplay* fftDisplay = nullptr;
    SpectralRecord* spectral = nullptr;
    // View.
    SpectrumGdi* spectrumGdi = nullptr;
    MeterState* spectralMeters = nullptr;  // five
    StreamState* stream = nullptr;
    FftSetup* lastRunSettings = nullptr;
    FftSetup* fftSetupSaved = nullptr;
    int32_t* modeKind = nullptr;  // analysis mode, kind
    DynState* dynState = nullptr;
    EnhState* enhState = nullptr;
    EnhFixed* enhFixed = nullptr;
    DspIoBlock* ioBlock = nullptr;
    int32_t* controlWords = nullptr;
    void* dialogs[kDspDialogSlots] = {};
    SpectrumRange* spectrumRange = nullptr;
    // Own parameter blocks the bridge falls back to (null where the kind has none).
    uint32_t* denoiseParams = nullptr;
    DenoiserBlocks* denoiserBlocks = nullptr;  // the real-time denoiser's settings and smoothing
    uint32_t* dehissParams = nullptr;
    uint32_t* fftFilterParams = nullptr;
    uint32_t* crossoverParams = nullptr;
    uint32_t* multibandParams = nullptr;
    uint32_t* oldDynamicsParams = nullptr;
    uint32_t* dynamicsParams = nullptr;
    // Dynamics kinds (5, 7): the gain computers' records (the classic dynamics uses the
    // first, the multiband engine one per band), the advanced dynamics' settings and state
    // block, and that editor's input and output meters.
    DynamicsRecord* dynamicsBands = nullptr;  // kDynamicsBands
    uint8_t* advancedDynamics = nullptr;      // kAdvancedDynamicsBytes
    EffectMeter* dynamicsMeters = nullptr;    // 2
    // Multiband kind (5): the advanced multiband editor's four band records (DynamicsState,
    // made by AllocAdvancedMultibandBuffers; nothing else reads them), its transfer-graph
    // rectangle (left, top, right, bottom) and its input and output meters.
    uint8_t* advancedBands = nullptr;         // kDynamicsBands x kAdvancedDynamicsBytes
    int16_t advancedGraphRect[4] = {};
    EffectMeter* advancedMeters = nullptr;    // 2
    // Multiband kind: what the last block measured for the editor's timer (lastDb): the peaks of
    // the input read and of the output written (dB of full scale, -100 at rest) and each band's
    // mean gain by band number.
    EffectMeter* multibandMeters = nullptr;   // 6: input, output, bands 1..4
    AnalysisState* analysisState = nullptr;
    SpectrumHistoryBlock* historyBlock = nullptr;  // made by the view code

    // The multiband split (DSP/multiband/Crossovers.h), replaced whole off the audio thread.
    void* crossoverSet = nullptr;

    // The real-time spectral filterbank (DSP/filterbank/Filterbank.h), kinds 2 and 12;
    // replaced whole off the audio thread.
    FilterbankEngine* filterbank = nullptr;
    // The bank's input delayed by its latency, for blocks that miss the bank (Filterbank.h);
    // replaced whole off the audio thread.
    void* passLine = nullptr;

    // Blocks that passed through untouched because a lock was held or a buffer too small.
    int32_t passedThrough = 0;
    // 1 from the post of a reallocation until the main thread has made the buffers (atomic:
    // the audio thread sets it, the main thread clears it), so one shortage posts once.
    int32_t reallocPosted = 0;
};

// thread: ui. Whether the engine still exists (a posted engine may have gone since).
bool IsLiveDspEngine(const CDSPAEngine* engine);

// Whether the kind belongs to a block group.
bool DspKindHasFft(int32_t kind);
bool DspKindHasNoiseReduction(int32_t kind);
bool DspKindHasView(int32_t kind);
bool DspKindHasStream(int32_t kind);
bool DspKindHasDynamics(int32_t kind);
bool DspKindHasEnhancer(int32_t kind);
bool DspKindHasConvolution(int32_t kind);

// The program's DSP lock, tried: audio threads never wait for it. Held() says whether this
// guard got it; a block whose guard did not get it passes through (the caller counts it).
class DspTryLock {
public:
    DspTryLock();
    ~DspTryLock();
    DspTryLock(const DspTryLock&) = delete;
    DspTryLock& operator=(const DspTryLock&) = delete;
    bool Held() const { return held_; }
private:
    bool held_ = false;
};
