// The engine context: which blocks each kind owns, the constructor's defaults, idempotent
// allocators, and memory counters back where they started once a context is gone.
#include <gtest/gtest.h>

#include <thread>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/EngineBuffers.h"
#include <atomic>
#include <string>
#include "core/services/DspHostService.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "platform/dsp/Fft.h"

namespace {

// The tests build engines as locals, call the allocators and releases on them, and judge the
// result by block pointers, state words and the per-type memory counter. The counter is read
// before an engine exists, after construction, after allocation and after the engine's scope ends,
// which separates what the constructor, an allocator and the destructor account for. A second call
// to an allocator must leave the counter where the first put it. The fixture resets the services
// around each test, because one test replaces host hooks. Tests about locks use a second thread
// and an atomic that steps from 0 to 1 to 2.
struct KindCase {
    int32_t kind;
    bool fft, noise, view, stream, dynamics, enhancer, convolution, amp, analysis;
};

// Rows are filled by position, so a flag added in the middle of KindCase shifts the later columns
// of each row without a compile error. The rows overlap on purpose: 6 differs from 5 only by the
// enhancer, 11 from 10 only by the amp, and 3 from 2 only by the analysis state.
const KindCase kKinds[] = {
    {2, true, true, true, true, false, false, false, false, false},
    {3, true, true, true, true, false, false, false, false, true},
    {5, true, false, true, true, true, false, false, false, false},
    {6, true, false, true, true, true, true, false, false, false},
    {7, false, false, false, true, true, false, false, false, false},
    {10, false, false, true, false, true, false, true, false, false},
    {11, false, false, true, false, true, false, true, true, false},
    {12, true, true, true, true, false, false, true, false, false},
};

class EngineContext : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::dsp::InitFft(false); }
    void SetUp() override { svc::ResetAllServices(); }
    // Runs after the test body, so engines local to a test are destroyed while that test's hooks
    // are still in place. The destroy counts in DialogAndDisplaySeams depend on this order.
    void TearDown() override { svc::ResetAllServices(); }
};

TEST_F(EngineContext, BlocksPerKind) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.kind);
        // Read again for each kind, so a block left over by one row does not also fail the rows
        // after it.
        const int32_t before = MemTypeCounter(kDspMemType);
        {
            // The inner scope ends this engine before the counter is compared with its starting
            // value.
            CDSPAEngine e(c.kind);
            EXPECT_EQ(e.Kind(), c.kind);
            // A fatal check, because the bridge is dereferenced just below; a null here ends the
            // test and leaves the later kinds unchecked.
            ASSERT_NE(e.controlWords, nullptr);
            ASSERT_NE(e.bridge, nullptr);
            EXPECT_EQ(e.bridge->engine, &e);
            EXPECT_EQ(e.bridge->effect, nullptr);
            EXPECT_NE(e.spectrumRange, nullptr);
            // Comparing presence with the flag works both ways: a missing block fails, and so does
            // one that the kind should not own.
            EXPECT_EQ(e.fftSetup != nullptr, c.fft);
            EXPECT_EQ(e.fftWork != nullptr, c.fft);
            EXPECT_EQ(e.denoiseWork != nullptr, c.noise);
            EXPECT_EQ(e.spectral != nullptr, c.noise);
            EXPECT_EQ(e.spectrumGdi != nullptr, c.view);
            EXPECT_EQ(e.stream != nullptr, c.stream);
            EXPECT_EQ(e.dynState != nullptr, c.dynamics);
            EXPECT_EQ(e.enhState != nullptr, c.enhancer);
            EXPECT_EQ(e.convState != nullptr, c.convolution);
            EXPECT_EQ(e.convSetup != nullptr, c.convolution);
            // One block serves two features. Kind 7 has it for dynamics, kind 12 for convolution,
            // kinds 10 and 11 for both, and kinds 2 and 3 go without.
            EXPECT_EQ(e.ioBlock != nullptr, c.dynamics || c.convolution);
            EXPECT_EQ(e.ampModel != nullptr, c.amp);
            EXPECT_EQ(e.analysisState != nullptr, c.analysis);
            // Shows that the blocks are counted under this type. Without it, the equality after
            // the scope would also hold if nothing had been counted.
            EXPECT_GT(MemTypeCounter(kDspMemType), before);
        }
        EXPECT_EQ(MemTypeCounter(kDspMemType), before);
    }
}

TEST_F(EngineContext, ConstructorDefaults) {
    // The checks below need the FFT, noise, stream and convolution blocks in one engine; in the
    // table above only kind 12 has that mix.
    CDSPAEngine e(kDspKindVocoder);
    const int32_t* w = e.controlWords;
    for (int32_t i : {0, 1, 3, 4, 7, 17, 20, 24, 29, 30, 35, 37, 40}) EXPECT_EQ(w[i], 0) << i;
    for (int32_t i : {2, 5, 6, 8, 9, 10, 13, 14, 32}) EXPECT_EQ(w[i], 1) << i;
    // Two 16-bit halves, each 1, which is why this word is missing from the list of words equal to
    // 1.
    EXPECT_EQ(w[11], 0x00010001);
    // Only the low half is fixed by the test; the upper 16 bits may hold anything.
    EXPECT_EQ(w[12] & 0xFFFF, 1);
    EXPECT_EQ(w[16], -1000);
    EXPECT_EQ(e.fftSetup->fftLength, 2048);
    EXPECT_EQ(e.fftSetup->windowMode, 3);
    EXPECT_EQ(e.fftWork->gain, 1.0f);
    EXPECT_EQ(e.spectral->keep, 1);
    EXPECT_EQ(e.spectral->noiseWords[0], 4);
    EXPECT_EQ(e.stream->mode, 1);
    EXPECT_EQ(e.stream->channelWord, 2);
    EXPECT_STREQ(e.convSetup->fileName, "rev_1.rap");
    EXPECT_EQ(e.convSetup->modeWord, 1);
    EXPECT_EQ(e.convState->sampleBufferWord, 0x40000);
    EXPECT_EQ(e.convState->reinitRequest, 1);
    CDSPAEngine d(kDspKindDynamics);
    EXPECT_EQ(d.dynState->lookAhead, 12000);
    EXPECT_EQ(d.fftSetup, nullptr);
}

TEST_F(EngineContext, DialogAndDisplaySeams) {
    // Static, because the hooks below are lambdas without captures and can reach only variables of
    // static duration.
    static int made = 0, destroyed = 0, gdi = 0;
    // Statics keep their values when the test is repeated in one process, so the counts start
    // again here.
    made = destroyed = gdi = 0;
    // Only the address matters: it is a non-null handle that can be recognised later, and none of
    // the hooks here reads through it.
    static int token;
    svc::dsphost::Patch().CreateNoiseDialog = [](CDSPAEngine*) -> void* {
        ++made;
        return &token;
    };
    svc::dsphost::Patch().DestroyDialog = [](void*) { ++destroyed; };
    svc::dsphost::Patch().DeleteGdiObject = [](void*) { ++gdi; };
    const int32_t before = MemTypeCounter(kDspMemType);
    {
        CDSPAEngine e(kDspKindCompound);
        EXPECT_EQ(e.dialogs[kSlotNoiseReduction], &token);
        // Two of the object slots are filled, 0 and 16, so the expected count of 2 shows that the
        // release goes beyond the first entry. The same handle in both slots still counts twice,
        // since it is the slots that are walked.
        e.spectrumGdi->objects[0] = &token;
        e.spectrumGdi->objects[16] = &token;
        // Ownership passes to the engine: nothing here frees the block or its buffer, and the
        // final counter check fails if the destructor misses either. The buffer has to carry the
        // same memory type, or its loss would not show in that counter.
        e.historyBlock = NewDspBlock<SpectrumHistoryBlock>();
        e.historyBlock->buffer = MyGlobalAlloc(5120, kDspMemType);
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(gdi, 2);
    EXPECT_EQ(MemTypeCounter(kDspMemType), before);
}

TEST_F(EngineContext, FftKindAllocatorsAreIdempotent) {
    const int32_t before = MemTypeCounter(kDspMemType);
    for (int32_t kind : {2, 3, 12}) {
        SCOPED_TRACE(kind);
        CDSPAEngine e(kind);
        ASSERT_EQ(e.AllocKindBuffers(), 1);
        const int32_t once = MemTypeCounter(kDspMemType);
        // The second call must report success and still add nothing, so callers may ask for the
        // buffers again without checking first.
        ASSERT_EQ(e.AllocKindBuffers(), 1);
        EXPECT_EQ(MemTypeCounter(kDspMemType), once);
        // Kind 3 is sized by other rules, hence the separate expectations. For the others the
        // stream buffer follows the play block: a block of 4096 would give 2 * 4096 + 24384 =
        // 32576.
        if (kind != 3) {
            EXPECT_EQ(e.fftWork->ready, 1);
            EXPECT_EQ(e.stream->bufferSize, 2 * DspPlayBlock() + 24384);
        } else {
            EXPECT_EQ(e.fftWork->byteSize, 4 * 2048);
            EXPECT_EQ(e.spectral->allocated, 1);
            EXPECT_EQ(e.spectral->arrays[10].floats, 9192);
        }
        // The keep flag holds everything.
        e.fftWork->keep = 1;
        e.FreeFftBuffers();
        EXPECT_EQ(MemTypeCounter(kDspMemType), once);
        e.fftWork->keep = 0;
        // Set by hand so that the clearing by FreeFftBuffers can be seen; a word that was already
        // 0 would prove nothing.
        e.controlWords[kCwPrepared] = 1;
        // With keep at 0 the same call now releases. The ready mark and the prepared word have to
        // fall together with the pointers, otherwise later code would take freed arrays for usable
        // ones.
        e.FreeFftBuffers();
        EXPECT_EQ(e.fftWork->ready, 0);
        EXPECT_EQ(e.controlWords[kCwPrepared], 0);
        EXPECT_EQ(e.fftWork->arrays[0].data, nullptr);
    }
    EXPECT_EQ(MemTypeCounter(kDspMemType), before);
}

TEST_F(EngineContext, SpectralBuffersOfTheCompoundAndTheirKeepMark) {
    CDSPAEngine e(kDspKindCompound);
    ASSERT_EQ(AllocSpectralBuffers(e), 1);
    EXPECT_EQ(e.spectral->arrays[0].floats, 2050);
    // The allocator leaves the keep mark down, so a plain release frees the arrays unless someone
    // raises the mark in between, as the next step does.
    EXPECT_EQ(e.spectral->keep, 0);
    EXPECT_EQ(e.spectral->displayReady[1], 1);
    e.spectral->keep = 1;
    // With the mark up the call returns with the arrays still in place.
    FreeSpectralBuffers(e);
    EXPECT_NE(e.spectral->arrays[0].data, nullptr);
    e.spectral->keep = 0;
    FreeSpectralBuffers(e);
    EXPECT_EQ(e.spectral->arrays[0].data, nullptr);
    EXPECT_EQ(e.spectral->allocated, 0);
    ASSERT_EQ(AllocNoiseCurve(e), 1);
    FreeNoiseCurve(e);
    // The noise curve is held in the FFT work block, not among the spectral arrays, so
    // FreeSpectralBuffers above is not what releases it.
    EXPECT_EQ(e.fftWork->arrays[8].data, nullptr);
}

TEST_F(EngineContext, MultibandAndDynamicsBuffers) {
    const int32_t before = MemTypeCounter(kDspMemType);
    {
        CDSPAEngine e(kDspKindMultiband);
        // Taken after construction: a release of the buffers must come back to this value, not to
        // the one before the engine, because the engine's own blocks stay.
        const int32_t made = MemTypeCounter(kDspMemType);
        ASSERT_EQ(AllocMultibandBuffers(e), 1);
        EXPECT_EQ(e.controlWords[kCwMultibandAllocated], 1);
        EXPECT_EQ(e.dynState->meterLength, 4096);
        EXPECT_NE(e.ioBlock->lines[4].start, nullptr);
        const int32_t once = MemTypeCounter(kDspMemType);
        ASSERT_EQ(AllocMultibandBuffers(e), 1);
        EXPECT_EQ(MemTypeCounter(kDspMemType), once);
        FreeMultibandBuffers(e, 1);
        EXPECT_EQ(MemTypeCounter(kDspMemType), made);
        EXPECT_EQ(e.controlWords[kCwMultibandAllocated], 0);
        // A release without an allocation frees nothing.
        FreeMultibandBuffers(e, 1);
        EXPECT_EQ(MemTypeCounter(kDspMemType), made);
        ASSERT_EQ(AllocMultibandBuffers(e), 1);  // made anew; the destructor frees them
    }
    {
        CDSPAEngine e(kDspKindDynamics);
        const int32_t made = MemTypeCounter(kDspMemType);
        ASSERT_EQ(AllocOldDynamicsBuffers(e), 1);
        // The first band pointer tells the two dynamics sets apart: AllocOldDynamicsBuffers fills
        // it, and after AllocDynamicsBuffers alone, further down, it is null.
        EXPECT_NE(e.dynState->bands[0].data, nullptr);
        ASSERT_EQ(AllocDynamicsBuffers(e), 1);
        // One call has to bring the counter back although both allocators ran, so nothing of
        // either set may be left afterwards.
        FreeOldDynamicsBuffers(e);
        EXPECT_EQ(MemTypeCounter(kDspMemType), made);
        ASSERT_EQ(AllocDynamicsBuffers(e), 1);
        EXPECT_EQ(e.dynState->bands[0].data, nullptr);
    }
    EXPECT_EQ(MemTypeCounter(kDspMemType), before);
}

TEST_F(EngineContext, EnhancerSecondSetFollowsItsFlagPerEngine) {
    const int32_t before = MemTypeCounter(kDspMemType);
    {
        CDSPAEngine a(kDspKindEnhancer), b(kDspKindEnhancer);
        // The flag must be set before the allocator runs, which reads it to decide whether the
        // second set is made.
        a.enhState->secondSet = 1;
        ASSERT_EQ(AllocEnhancerBuffers(a), 1);
        EXPECT_NE(a.enhState->first[0].data, nullptr);
        EXPECT_NE(a.enhFixed->secondB[2].data, nullptr);
        EXPECT_NE(a.ioBlock->history.start, nullptr);
        // Both names point at one buffer. It must be released through one of them only, and the
        // alias has to be set again whenever the buffer is made anew.
        EXPECT_EQ(a.enhFixed->working[3], a.enhFixed->perBand[3].data);
        // The other engine's flag is its own: off, its second set is not made.
        ASSERT_EQ(AllocEnhancerBuffers(b), 1);
        EXPECT_EQ(b.enhState->first[0].data, nullptr);
        // Taken once both engines have their buffers, so the comparison below measures the
        // repeated call on the first engine alone.
        const int32_t once = MemTypeCounter(kDspMemType);
        ASSERT_EQ(AllocEnhancerBuffers(a), 1);
        EXPECT_EQ(MemTypeCounter(kDspMemType), once);
        // Off: the next call frees the second set; on again: made anew.
        a.enhState->secondSet = 0;
        ASSERT_EQ(AllocEnhancerBuffers(a), 1);
        EXPECT_EQ(a.enhState->first[0].data, nullptr);
        EXPECT_EQ(a.enhFixed->secondB[0].data, nullptr);
        EXPECT_EQ(a.ioBlock->lines[0].start, nullptr);
        a.enhState->secondSet = 1;
        ASSERT_EQ(AllocEnhancerBuffers(a), 1);
        EXPECT_NE(a.enhState->first[8].data, nullptr);
        // An argument of 1 clears the allocated word but leaves part of enhFixed in place; the
        // call with 0 below releases that part as well.
        FreeEnhancerBuffers(a, 1);
        EXPECT_EQ(a.controlWords[kCwEnhancerAllocated], 0);
        EXPECT_NE(a.enhFixed->a[0].data, nullptr);
        FreeEnhancerBuffers(a, 0);
        EXPECT_EQ(a.enhFixed->a[0].data, nullptr);
    }
    EXPECT_EQ(MemTypeCounter(kDspMemType), before);
}

TEST_F(EngineContext, HeldEnhancerMutexPassesTheBlockThrough) {
    CDSPAEngine e(kDspKindEnhancer);
    std::atomic<int> state{0};
    // A thread of its own holds the mutex, so that the allocator on the test's thread meets an
    // owner other than itself. State 1 says the mutex is held, and state 2 tells the holder to let
    // go.
    std::thread dialog([&] {
        e.enhState->mutex.Enter();
        state = 1;
        while (state.load() != 2) std::this_thread::yield();
        e.enhState->mutex.Leave();
    });
    while (state.load() != 1) std::this_thread::yield();
    // The allocator has to give up at once. If it waited, the test would hang, because the holder
    // leaves only after state 2, which is set further down on this same thread.
    EXPECT_EQ(AllocEnhancerBuffers(e), 0);
    EXPECT_EQ(e.passedThrough, 1);
    EXPECT_EQ(e.controlWords[kCwEnhancerAllocated], 0);
    state = 2;
    // Joining first makes sure that Leave has run before the retry, and that the thread no longer
    // touches the engine when it is destroyed.
    dialog.join();
    EXPECT_EQ(AllocEnhancerBuffers(e), 1);
}

TEST_F(EngineContext, DspLockIsTriedNeverWaitedFor) {
    {
        DspTryLock a;
        EXPECT_TRUE(a.Held());
        DspTryLock again;  // re-entrant for its owner
        EXPECT_TRUE(again.Held());
    }
    std::atomic<int> state{0};
    std::thread other([&] {
        // The guard lives as long as the lambda, so the lock stays taken until the thread has seen
        // state 2 and returns.
        DSPLockGuard hold("test", __LINE__, 1);
        state = 1;
        while (state.load() != 2) std::this_thread::yield();
    });
    while (state.load() != 1) std::this_thread::yield();
    {
        DspTryLock t;
        EXPECT_FALSE(t.Held());
    }
    state = 2;
    // The guard is gone only once the thread has ended; a try before the join could still find the
    // lock held.
    other.join();
    DspTryLock after;
    EXPECT_TRUE(after.Held());
}

TEST_F(EngineContext, EnhancerFilterChangedComparesTheBridgeValues) {
    CDSPAEngine e(kDspKindEnhancer);
    EXPECT_EQ(e.EnhancerFilterChanged(), 0);  // all 0 on both sides
    // Parameter 5 is given the value 2, while the engine's stored copy is still 0, which is the
    // difference the next check must find.
    struct Enhancer : CAudioEffect {
        Enhancer() : CAudioEffect(0, 0) { AddParameter(5, "scaley", 0, 10, 2, 0); }
    } enhancer;
    e.enhancerEffect = &enhancer;
    EXPECT_EQ(e.EnhancerFilterChanged(), 1);
    // Storing the same value in the matching slot removes the only difference; the other slots are
    // 0 on both sides.
    e.enhState->lastFilterParams[5] = 2.0f;
    EXPECT_EQ(e.EnhancerFilterChanged(), 0);
}

TEST_F(EngineContext, UtilityBlockAndDelayLine) {
    void* slot = nullptr;
    const int32_t before = MemTypeCounter(27);
    EXPECT_EQ(AllocOrFreeBlock(&slot, 100, 27, 1), 1);
    void* first = slot;
    // With the slot already filled, a request to allocate keeps the block; the pointer comparison
    // below would catch a free followed by a new allocation.
    EXPECT_EQ(AllocOrFreeBlock(&slot, 100, 27, 1), 1);
    EXPECT_EQ(slot, first);
    EXPECT_EQ(AllocOrFreeBlock(&slot, 100, 27, 0), 1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(MemTypeCounter(27), before);
    // A null line must be accepted and do nothing.
    ResetDelayLine(nullptr);
    DelayLine line;
    // Values other than 0, so that the reset is visible in each field checked.
    line.write = 5;
    line.read1 = 3;
    line.counter2 = 9;
    ResetDelayLine(&line);
    EXPECT_EQ(line.write, 0);
    EXPECT_EQ(line.read1, 0);
    EXPECT_EQ(line.counter2, 0);
}

}  // namespace
