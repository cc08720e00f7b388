/*
 * Builds and tears down the engine context, and tries the DSP lock without waiting for it. The
 * constructor registers the engine in a live list, allocates the blocks its kind calls for, then
 * fills in defaults once those blocks exist. The destructor leaves the list first, frees the
 * buffers held inside the blocks, and only then the blocks themselves. An allocation that fails
 * leaves its pointer null rather than stopping construction, so code using a block has to test it.
 */
#include "DSP/DspEngine.h"
#include "DSP/multiband/Crossovers.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "DSP/DynamicsBlock.h"
#include "DSP/Dynamics.h"
#include "DSP/dynamics/AdvancedDynamics.h"
#include "DSP/EffectMeters.h"
#include "DSP/EngineBuffers.h"
#include "DSP/compound/DenoiserBlocks.h"
#include "DSP/fftfilter/EngineFftFilter.h"
#include "DSP/filterbank/Filterbank.h"
#include "core/services/DspHostService.h"
#include "core/Locks.h"
#include "platform/base/Atomic.h"

// These predicates are the single source of which kind owns which block group, and the groups
// overlap: kind 6 has FFT, view, stream, dynamics and enhancer blocks. A change here alters what
// the constructor allocates.
bool DspKindHasFft(int32_t k) { return k == 2 || k == 3 || k == 5 || k == 6 || k == 12; }
bool DspKindHasNoiseReduction(int32_t k) { return k == 2 || k == 3 || k == 12; }
bool DspKindHasView(int32_t k) { return k == 2 || k == 3 || k == 5 || k == 6 || k == 10 || k == 11 || k == 12; }
bool DspKindHasStream(int32_t k) { return k == 2 || k == 3 || k == 5 || k == 6 || k == 7 || k == 12; }
bool DspKindHasDynamics(int32_t k) { return k == 5 || k == 6 || k == 7 || k == 10 || k == 11; }
bool DspKindHasEnhancer(int32_t k) { return k == 6; }
bool DspKindHasConvolution(int32_t k) { return k == 10 || k == 11 || k == 12; }
static bool KindHasAnalysis(int32_t k) { return k == 3; }
static bool KindHasAmp(int32_t k) { return k == 11; }

// Constructs each element in place after one raw allocation. The count is not stored, so
// DeleteDspArray must be given the same one, both to run the destructors and to free the right
// size.
template <class T>
static T* NewDspArray(int32_t count) {
    void* p = MyGlobalAlloc(int32_t(sizeof(T)) * count, kDspMemType);
    if (!p) return nullptr;
    T* a = static_cast<T*>(p);
    for (int32_t i = 0; i < count; ++i) new (a + i) T();
    return a;
}
template <class T>
static void DeleteDspArray(T*& a, int32_t count) {
    if (!a) return;
    for (int32_t i = 0; i < count; ++i) a[i].~T();
    MyGlobalFree(a, int32_t(sizeof(T)) * count, kDspMemType);
    a = nullptr;
}

namespace {

// Guards g_Live, which holds the address of each engine from the start of its constructor to the
// start of its destructor.
std::mutex g_LiveLock;
std::vector<const CDSPAEngine*> g_Live;

}  // namespace

// Only compares addresses and never dereferences the pointer, so it can be asked about an engine
// that has already been destroyed. The answer holds only while no other thread can destroy the
// engine. Null gives false.
bool IsLiveDspEngine(const CDSPAEngine* engine) {
    std::lock_guard<std::mutex> hold(g_LiveLock);
    return engine && std::find(g_Live.begin(), g_Live.end(), engine) != g_Live.end();
}

CDSPAEngine::CDSPAEngine(int32_t kind) {
    {
        std::lock_guard<std::mutex> hold(g_LiveLock);
        g_Live.push_back(this);
    }
    // Blocks every kind has.
    controlWords = NewDspArray<int32_t>(kDspControlWords);
    modeKind = NewDspArray<int32_t>(2);
    // Kind() reads this word, and returns 0 if the array could not be made.
    if (modeKind) modeKind[1] = kind;
    spectrumRange = NewDspBlock<SpectrumRange>();
    // The groups, in this order.
    if (KindHasAnalysis(kind)) analysisState = NewDspBlock<AnalysisState>();
    if (DspKindHasFft(kind)) {
        fftSetup = NewDspBlock<FftSetup>();
        fftWork = NewDspBlock<FftWork>();
        fftDisplay = NewDspBlock<FftDisplay>();
        lastRunSettings = NewDspBlock<FftSetup>();
        fftSetupSaved = NewDspBlock<FftSetup>();
    }
    if (DspKindHasNoiseReduction(kind)) {
        denoiseSetup = NewDspBlock<FftSetup>();
        denoiseWork = NewDspBlock<FftWork>();
        spectral = NewDspBlock<SpectralRecord>();
    }
    if (DspKindHasView(kind)) {
        spectrumGdi = NewDspBlock<SpectrumGdi>();
        spectralMeters = NewDspArray<MeterState>(5);
    }
    if (DspKindHasStream(kind)) stream = NewDspBlock<StreamState>();
    if (DspKindHasDynamics(kind)) {
        dynState = NewDspBlock<DynState>();
        ioBlock = NewDspBlock<DspIoBlock>();
        // Set to the maximum from the start, because the buffers are sized for the longest
        // look-ahead.
        if (dynState) dynState->lookAhead = kMaxLookAhead;
    }
    if (DspKindHasEnhancer(kind)) {
        enhState = NewDspBlock<EnhState>();  // with its mutex
        enhFixed = NewDspBlock<EnhFixed>();
    }
    if (DspKindHasConvolution(kind)) {
        convSetup = NewDspBlock<ConvSetup>();
        convState = NewDspBlock<ConvolutionState>();
        convMeters = NewDspArray<MeterState>(3);
        // Kinds 10 and 11 already got their I/O record with the dynamics group; kind 12 gets it
        // here. Without the test the first record would leak.
        if (!ioBlock) ioBlock = NewDspBlock<DspIoBlock>();
    }
    if (KindHasAmp(kind)) {
        ampModel = NewDspBlock<AmpModel>();
        ampMeters = NewDspArray<MeterState>(2);
    }
    crossoverParams = NewDspArray<uint32_t>(kCrossoverParamWords);
    if (DspKindHasFft(kind)) fftFilterParams = NewDspArray<uint32_t>(kFftFilterParamWords);
    if (kind == kDspKindCompound) AttachEngineFftFilterState(*this);
    if (DspKindHasNoiseReduction(kind)) {
        denoiseParams = NewDspArray<uint32_t>(kDenoiseParamWords);
        dehissParams = NewDspArray<uint32_t>(kDehissParamWords);
        denoiserBlocks = NewDspBlock<DenoiserBlocks>();
    }
    if (kind == kDspKindMultiband || kind == kDspKindDynamics) {
        multibandParams = NewDspArray<uint32_t>(kMultibandParamWords);
        oldDynamicsParams = NewDspArray<uint32_t>(kOldDynamicsParamWords);
        dynamicsParams = NewDspArray<uint32_t>(kDynamicsParamWords);
        dynamicsBands = NewDspArray<DynamicsRecord>(kDynamicsBands);
        // The pointer test in the loop condition skips the loop when the allocation failed.
        for (int32_t i = 0; dynamicsBands && i < kDynamicsBands; ++i) ResetDynamicsState(dynamicsBands[i]);
    }
    if (kind == kDspKindMultiband) {
        multibandMeters = NewDspArray<EffectMeter>(6);
        // Entries 0 and 1 are the input and output peaks, resting at -100 dB; entries 2 to 5 are
        // band gains, resting at 0 dB, which means no change.
        for (int32_t k = 0; multibandMeters && k < 6; ++k) multibandMeters[k].lastDb = k < 2 ? -100.0f : 0.0f;
    }
    if (kind == kDspKindDynamics) {
        advancedDynamics = NewDspArray<uint8_t>(kAdvancedDynamicsBytes);
        // The array is raw bytes, so the settings and state object is constructed in place at its
        // beginning to get its default values.
        if (advancedDynamics) new (advancedDynamics) DynamicsState();
        dynamicsMeters = NewDspArray<EffectMeter>(2);
    }
    bridge = NewDspBlock<CDSPAParamBridge>();
    if (bridge) bridge->engine = this;
    dialogs[kSlotNoiseReduction] = svc::dsphost::CreateNoiseDialog(this);

    // The defaults come after all allocations because they fill in the blocks made above.
    SetDefaultControlWords(*this);
    SetDefaultFft(*this);
    SetDefaultSpectral(*this);
    SetDefaultStream(*this);
    if (convSetup && convState) SetDefaultImpulse(*this);
    SetDefaultBufferSizes(*this);
    // Requests a first initialisation of the multiband and enhancer engines and marks their
    // buffers as not yet made.
    if (controlWords) {
        controlWords[kCwMultibandReinit] = 1;
        controlWords[kCwEnhancerReinit] = 1;
        controlWords[kCwMultibandAllocated] = 0;
        controlWords[kCwEnhancerAllocated] = 0;
    }
}

CDSPAEngine::~CDSPAEngine() {
    {
        // Leaving the list first makes IsLiveDspEngine answer false before any member is torn
        // down.
        std::lock_guard<std::mutex> hold(g_LiveLock);
        g_Live.erase(std::remove(g_Live.begin(), g_Live.end(), this), g_Live.end());
    }
    // DspBuffer has no destructor, so deleting a record does not free the buffers inside it. They
    // have to go while the records that point to them still exist.
    FreeAllEngineBuffers(*this);
    ReleaseEngineCrossovers(*this);
    FreeFilterbank(*this);
    if (spectrumGdi)
        for (void*& o : spectrumGdi->objects) {
            svc::dsphost::DeleteGdiObject(o);
            o = nullptr;
        }
    // The constructor leaves this block null. Its inner buffer is freed before the record that
    // holds the pointer, with the fixed size it was made with.
    if (historyBlock) {
        if (historyBlock->buffer) MyGlobalFree(historyBlock->buffer, 5120, kDspMemType);
        DeleteDspBlock(historyBlock);
    }
    DeleteDspBlock(analysisState);
    DeleteDspBlock(fftSetup);
    DeleteDspBlock(fftWork);
    DeleteDspBlock(fftDisplay);
    DeleteDspBlock(lastRunSettings);
    DeleteDspBlock(fftSetupSaved);
    DeleteDspBlock(denoiseSetup);
    DeleteDspBlock(denoiseWork);
    DeleteDspBlock(spectral);
    DeleteDspBlock(spectrumGdi);
    // The counts in this list must match those in the constructor; change both together. Blocks
    // the kind never had are null, and the delete helpers skip them.
    DeleteDspArray(spectralMeters, 5);
    DeleteDspBlock(stream);
    DeleteDspBlock(dynState);
    DeleteDspBlock(enhState);  // destroys its mutex
    DeleteDspBlock(enhFixed);
    DeleteDspBlock(convSetup);
    DeleteDspBlock(convState);
    DeleteDspArray(convMeters, 3);
    DeleteDspBlock(ioBlock);
    DeleteDspBlock(ampModel);
    DeleteDspArray(ampMeters, 2);
    DeleteDspBlock(bridge);
    DeleteDspArray(controlWords, kDspControlWords);
    DeleteDspArray(modeKind, 2);
    // Dialog objects go after the bridge and the control words; no editor runs now (every
    // editor is modal inside an adapter call).
    for (void*& d : dialogs) {
        svc::dsphost::DestroyDialog(d);
        d = nullptr;
    }
    DeleteDspBlock(spectrumRange);
    DeleteDspArray(denoiseParams, kDenoiseParamWords);
    DeleteDspBlock(denoiserBlocks);
    DeleteDspArray(dehissParams, kDehissParamWords);
    DeleteDspArray(fftFilterParams, kFftFilterParamWords);
    ReleaseEngineFftFilterState(*this);
    DeleteDspArray(crossoverParams, kCrossoverParamWords);
    DeleteDspArray(multibandParams, kMultibandParamWords);
    DeleteDspArray(oldDynamicsParams, kOldDynamicsParamWords);
    DeleteDspArray(dynamicsParams, kDynamicsParamWords);
    DeleteDspArray(dynamicsBands, kDynamicsBands);
    DeleteDspArray(advancedDynamics, kAdvancedDynamicsBytes);
    DeleteDspArray(dynamicsMeters, 2);
    // These two arrays are not made by the constructor, so they are still null if the advanced
    // multiband buffers were never allocated.
    DeleteDspArray(advancedBands, kDynamicsBands * kAdvancedDynamicsBytes);
    DeleteDspArray(advancedMeters, 2);
    DeleteDspArray(multibandMeters, 6);
}

// The lock is tried under the same state section that the blocking acquisition uses, so
// that owner and depth stay consistent with it.
DspTryLock::DspTryLock() {
    ProgramLock& lock = GetProgramLock(kDSPLock);
    const int32_t self = int32_t(plat::CurrentThreadId());
    LockStateSection().Enter();
    const int32_t owner = plat::AtomicLoad(lock.OwnerThread);
    // When this thread already holds the lock, only the depth rises. A guard inside another guard
    // therefore succeeds, and each destructor gives back one level.
    if (owner == self && plat::AtomicLoad(lock.Depth) > 0) {
        // A further level of the holder is a count, as LockProgramLock takes it.
        plat::AtomicAdd(lock.Depth, 1);
        held_ = true;
    } else if (owner == -1 && lock.Section.TryEnter()) {
        plat::AtomicAdd(lock.Depth, 1);
        plat::AtomicStore(lock.OwnerThread, self);
        held_ = true;
    }
    LockStateSection().Leave();
}

DspTryLock::~DspTryLock() {
    // Releases only what this guard took; releasing after a failed try would drop a level that
    // belongs to someone else.
    if (held_) ReleaseProgramLock(kDSPLock);
}
