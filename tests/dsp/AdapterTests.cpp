// The effect engine adapters and the real-time effect skeleton, with fixture effects and a
// fixture dialog in place of the effect classes, engine routines and dialogs built later:
// blocks of other layouts untouched, refresh within and beyond the delay room, editors that
// put the template word and the stream's editor mark back, blocks that pass a held lock, and
// no heap call per block.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "DSP/EffectAdapters.h"
#include "DSP/EngineBuffers.h"
#include "DSP/RealTimeEffect.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"
#include "platform/dsp/Fft.h"
#include "support/AllocationCount.h"

namespace {

thread_local bool t_Counting = false;
thread_local int64_t t_Allocations = 0;
const bool g_Hooked = (kortest::SetAllocationHook([] {
                           if (t_Counting) ++t_Allocations;
                       }),
                       true);

// What the fixture engine routines and dialog saw.
struct BlockCall {
    int32_t advanced, width, first, frames;
};
struct Seen {
    std::array<BlockCall, 8> blocks{};
    int32_t blockCount = 0;
    int32_t loads[8] = {};
    int32_t filterbank = 0, filterbankResets = 0;
    int32_t dialogRuns = 0, destroyed = 0;
    int32_t templateDuringRun = 0, editorOpenDuringRun = 0, openWordDuringRun = 0;
    int32_t preparedAfterStopDuringRun = 0;
    int32_t dialogResult = 2;
    int32_t watchWord = 0;
    CDSPAEngine* engine = nullptr;
    void (*duringRun)() = nullptr;
};
Seen g;
int g_Dialog = 0;  // the fixture dialog object
ProjektInfo g_PlayProject{};

void RecordBlock(int32_t advanced, int32_t width, int32_t first, int32_t frames) {
    g.blocks[size_t(g.blockCount % 8)] = {advanced, width, first, frames};
    ++g.blockCount;
}

void InstallFixtureHost() {
    DspHostService host;
    // The real dynamics block calls this; a first block reset the line and wrote the
    // look-ahead and the block into it, a later one only the block.
    host.AdvancedDynamicsBlock = [](void*, float*, int32_t n, int32_t, float, int32_t w, int32_t, int32_t,
                                    DelayLine* line, CDSPAEngine* e) {
        RecordBlock(1, w, line->counter == e->dynState->lookAhead + n, n);
    };
    host.ProcessMultibandBlock = [](CDSPAEngine*, int32_t w, int32_t f, int32_t n) { RecordBlock(-1, w, f, n); };
    host.ProcessEnhancerBlock = [](CDSPAEngine*, int32_t w, int32_t f, int32_t n) { RecordBlock(-2, w, f, n); };
    host.FilterbankProcess = [](CDSPAEngine*, int32_t, CAudioEffect*, const void*, int32_t reset) {
        ++g.filterbank;
        g.filterbankResets += reset;
        return 1;
    };
    host.LoadEngineParams = [](CDSPAEngine*, int32_t family) { ++g.loads[family]; };
    host.CreateEffectDialog = [](CDSPAEngine*, int32_t) -> void* { return &g_Dialog; };
    host.DestroyDialog = [](void* d) { g.destroyed += d == &g_Dialog; };
    host.RunEffectDialog = [](void*, ProjektInfo*, const int32_t*) {
        ++g.dialogRuns;
        g.templateDuringRun = Dsp9TemplateId;
        if (g.engine) {
            g.editorOpenDuringRun = g.engine->stream ? g.engine->stream->editorOpen : 0;
            g.openWordDuringRun = g.engine->controlWords[g.watchWord];
        }
        if (g.duringRun) g.duringRun();
        return g.dialogResult;
    };
    svc::dsphost::Install(host);
    svc::engine::Patch().GetPlayProject = [] { return &g_PlayProject; };
}

// A dynamics-type effect whose look-ahead the test sets.
class FixtureEffect : public CRealTimeEffect {
public:
    explicit FixtureEffect(RtGroup group) : CRealTimeEffect(group) {}
    int32_t GetTypeId() override { return 236; }
    LookAheadReport GetLookAhead() override { return report; }
    void SetType(int32_t type) { m_ProcessingType = uint8_t(type); }
    LookAheadReport report{882, 1000};
};

class Adapters : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::dsp::InitFft(false); }
    void SetUp() override {
        svc::ResetAllServices();
        g = Seen{};
        g_PlayProject.pi_Rate = 44100;
        InstallFixtureHost();
    }
    void TearDown() override { svc::ResetAllServices(); }
};

std::vector<float> Pattern(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(i % 61) - 30.0f;
    return v;
}

// Mono blocks (layouts 4 and 5) reach every adapter and come back untouched with result 1;
// the refresh request is consumed all the same.
TEST_F(Adapters, MonoBlocksPassUntouchedWithResultOne) {
    FixtureEffect fx(RtGroup::Dynamics);
    CAECInterface dyn, old, multi, enh, voc;
    ASSERT_TRUE(dyn.InitDynamics() && old.InitOldDynamics() && multi.InitMultiband() && enh.InitEnhancer() &&
                voc.InitVocoder());
    CAECCompoundInterface compound;
    ASSERT_NE(nullptr, compound.Engine());
    struct Case {
        const char* name;
        CDSPAEngine* engine;
        int32_t (*run)(void* self, void* buffer, int32_t bytes, CAudioEffect* fx, int32_t layout);
        void* self;
    };
    const Case cases[] = {
        {"dynamics", dyn.Engine(), [](void* s, void* b, int32_t n, CAudioEffect* f, int32_t l) {
             return static_cast<CAECInterface*>(s)->ProcessDynamics(b, n, f, 2, l); }, &dyn},
        {"old dynamics", old.Engine(), [](void* s, void* b, int32_t n, CAudioEffect* f, int32_t l) {
             return static_cast<CAECInterface*>(s)->ProcessOldDynamics(b, n, f, 2, l); }, &old},
        {"multiband", multi.Engine(), [](void* s, void* b, int32_t n, CAudioEffect* f, int32_t l) {
             return static_cast<CAECInterface*>(s)->ProcessMultiband(b, n, f, 2, l); }, &multi},
        {"enhancer", enh.Engine(), [](void* s, void* b, int32_t n, CAudioEffect* f, int32_t l) {
             return static_cast<CAECInterface*>(s)->ProcessEnhancer(b, n, f, 2, l); }, &enh},
        {"vocoder", voc.Engine(), [](void* s, void* b, int32_t n, CAudioEffect* f, int32_t l) {
             return static_cast<CAECInterface*>(s)->ProcessVocoder(b, n, f, 2, l); }, &voc},
        {"compound", compound.Engine(), [](void* s, void* b, int32_t n, CAudioEffect* f, int32_t l) {
             return static_cast<CAECCompoundInterface*>(s)->Process(b, n, f, 2, l); }, &compound},
    };
    const std::vector<float> before = Pattern(1024);
    for (const Case& c : cases)
        for (int32_t layout : {4, 5}) {
            std::vector<float> block = before;
            c.engine->controlWords[kCwRefresh] = 1;
            EXPECT_EQ(1, c.run(c.self, block.data(), 4096, &fx, layout)) << c.name << " layout " << layout;
            EXPECT_EQ(before, block) << c.name << " layout " << layout;
            if (c.engine->dynState && c.engine->Kind() != kDspKindEnhancer) {
                EXPECT_EQ(0, c.engine->controlWords[kCwRefresh]) << c.name;
            }
        }
    EXPECT_EQ(0, g.blockCount);
    EXPECT_EQ(0, g.filterbank);
    // The enhancer alone answers 0 without an effect.
    float stereo[8] = {};
    EXPECT_EQ(0, enh.ProcessEnhancer(stereo, sizeof stereo, nullptr, 2, 7));
}

// A refresh whose preview fits the room left in the delay lines only moves the delay and
// restarts the gain computer; one beyond it restarts the engine: lines reset, parameters
// loaded again.
TEST_F(Adapters, RefreshWithinAndBeyondTheDelayRoom) {
    FixtureEffect fx(RtGroup::Dynamics);
    CAECInterface a;
    ASSERT_TRUE(a.InitDynamics());
    a.BindDynamics(&fx);
    CDSPAEngine& e = *a.Engine();
    a.RequestDynamicsReinit();  // the preparing thread: lines made for the play block
    DelayLine& line = e.ioBlock->lines[0];
    ASSERT_NE(nullptr, line.start);
    const int32_t span = 2 * DspPlayBlock();
    EXPECT_EQ(span + kDelayStageExtra, line.capacity);
    EXPECT_EQ(span + 40100, e.ioBlock->lines[4].capacity);
    EXPECT_EQ(12000, (line.capacity - span - 14100) / 2);  // the room

    std::vector<float> block = Pattern(2 * 512);
    const int32_t bytes = 512 * 8;
    ASSERT_EQ(1, a.ProcessDynamics(block.data(), bytes, &fx, 2, 7));
    ASSERT_EQ(1, g.blockCount);
    EXPECT_EQ(1, g.blocks[0].first);
    EXPECT_EQ(1, g.blocks[0].advanced);
    EXPECT_EQ(1, g.blocks[0].width);  // float
    EXPECT_EQ(512, g.blocks[0].frames);
    EXPECT_EQ(882, line.delay);
    EXPECT_EQ(1, g.loads[kParamsDynamics]);
    ASSERT_EQ(1, a.ProcessDynamics(block.data(), bytes, &fx, 2, 7));
    EXPECT_EQ(0, g.blocks[1].first);

    struct Row {
        const char* name;
        LookAheadReport report;
        bool restart;
        int32_t delay;
    };
    const Row rows[] = {
        {"within the room", {441, 12000}, false, 441},
        {"beyond the room", {500, 12001}, true, 500},
    };
    for (const Row& r : rows) {
        fx.report = r.report;
        a.RequestRefresh();
        e.ioBlock->lines[4].write = 77;  // where the running engine had got to
        const int32_t loads = g.loads[kParamsDynamics], n = g.blockCount;
        ASSERT_EQ(1, a.ProcessDynamics(block.data(), bytes, &fx, 2, 7));
        ASSERT_EQ(n + 1, g.blockCount);
        EXPECT_EQ(1, g.blocks[size_t(n % 8)].first) << r.name;
        EXPECT_EQ(r.delay, line.delay) << r.name;
        EXPECT_EQ(r.delay, e.dynState->lookAhead) << r.name;
        EXPECT_EQ(r.restart ? 0 : 77, e.ioBlock->lines[4].write) << r.name;
        EXPECT_EQ(loads + (r.restart ? 1 : 0), g.loads[kParamsDynamics]) << r.name;
        EXPECT_EQ(0, e.controlWords[kCwRefresh]) << r.name;
        EXPECT_EQ(0, e.controlWords[kCwDynamicsReinit]) << r.name;
    }
}

// During local play a request only marks: the lines the blocks use stay where they are.
TEST_F(Adapters, DynamicsRequestsFreeNothingDuringLocalPlay) {
    FixtureEffect fx(RtGroup::Dynamics);
    CAECInterface a;
    ASSERT_TRUE(a.InitDynamics());
    a.BindDynamics(&fx);
    a.RequestDynamicsReinit();
    CDSPAEngine& e = *a.Engine();
    const float* start = e.ioBlock->lines[0].start;
    ASSERT_NE(nullptr, start);
    const int32_t bytes = MemTypeCounter(kDspMemType);
    fx.SetFlags(EFFECT_LOCAL_PLAYING);
    a.RequestDynamicsReinit();
    EXPECT_EQ(start, e.ioBlock->lines[0].start);
    EXPECT_EQ(bytes, MemTypeCounter(kDspMemType));
    EXPECT_EQ(1, e.controlWords[kCwDynamicsReinit]);
    fx.ClearFlags(EFFECT_LOCAL_PLAYING);

    // A block whose lines were freed (the effect stopped) passes through and asks for them.
    static int s_Posted = 0;
    s_Posted = 0;
    svc::dsphost::Patch().PostBufferReallocation = [](CDSPAEngine*) { ++s_Posted; };
    a.StopDynamics();
    std::vector<float> block = Pattern(1024);
    const std::vector<float> before = block;
    const int32_t passed = e.passedThrough;
    EXPECT_EQ(1, a.ProcessDynamics(block.data(), 4096, &fx, 2, 7));
    EXPECT_EQ(before, block);
    EXPECT_EQ(passed + 1, e.passedThrough);
    EXPECT_EQ(1, s_Posted);
    EXPECT_EQ(0, g.blockCount);
    // The main thread's handling of the post makes them; the next block runs the engine.
    EXPECT_EQ(1, ReallocatePassedEngine(&e));
    EXPECT_NE(nullptr, e.ioBlock->lines[0].start);
    EXPECT_EQ(1, a.ProcessDynamics(block.data(), 4096, &fx, 2, 7));
    EXPECT_EQ(1, g.blockCount);
    EXPECT_EQ(passed + 1, e.passedThrough) << "no block passed since";
    EXPECT_EQ(1, s_Posted);
    // An engine gone before its post was handled is left alone.
    EXPECT_EQ(0, ReallocatePassedEngine(reinterpret_cast<CDSPAEngine*>(block.data())));
}

// The spectral editors: the template word is set while the dialog runs and back at rest
// after it; a cancelled editor clears the stream's editor mark, the dialog object goes, and
// a playback stop while the dialog is open keeps the buffers.
TEST_F(Adapters, SpectralEditorsRestoreTheTemplateAndTheEditorMark) {
    struct Row {
        const char* name;
        int32_t which;  // 0 dehisser, 1 FFT filter, 2 vocoder
        int32_t templateId, openWord, editorMode;
    };
    const Row rows[] = {
        {"dehisser", 0, kDsp9TemplateDehisser, kCwDehisserOpen, 2},
        {"FFT filter", 1, kDsp9TemplateFftFilter, kCwFftFilterOpen, 1},
        {"vocoder", 2, kDsp9TemplateVocoder, kCwVocoderOpen, 1},
    };
    for (const Row& r : rows)
        for (int32_t result : {2, 1}) {
            g = Seen{};
            g.dialogResult = result;
            g.watchWord = r.openWord;
            CAECCompoundInterface compound;
            CAECInterface vocoder;
            FixtureEffect vfx(RtGroup::Vocoder);
            static CAECCompoundInterface* s_Compound;
            static CAECInterface* s_Vocoder;
            s_Compound = &compound;
            s_Vocoder = &vocoder;
            // Playback stops while the dialog is open: nothing is freed.
            g.duringRun = r.which == 2 ? +[] {
                s_Vocoder->StopVocoder();
                g.preparedAfterStopDuringRun = s_Vocoder->Engine()->controlWords[kCwPrepared];
            } : +[] {
                s_Compound->Stop();
                g.preparedAfterStopDuringRun = s_Compound->Engine()->controlWords[kCwPrepared];
            };
            int32_t got = 0;
            CDSPAEngine* e = nullptr;
            if (r.which == 2) {
                ASSERT_TRUE(vocoder.InitVocoder());
                vocoder.BindVocoder(&vfx);
                e = g.engine = vocoder.Engine();
                got = vocoder.ShowVocoderEditor(nullptr);
            } else {
                e = g.engine = compound.Engine();
                got = r.which == 0 ? compound.ShowDehisserEditor(nullptr) : compound.ShowFftFilterEditor(nullptr);
            }
            EXPECT_EQ(1, g.dialogRuns) << r.name;
            EXPECT_EQ(r.templateId, g.templateDuringRun) << r.name;
            // The compound's editors mark the stream themselves; the vocoder's dialog does.
            const int32_t marked = r.which == 2 ? 0 : 1;
            EXPECT_EQ(marked, g.editorOpenDuringRun) << r.name;
            EXPECT_EQ(1, g.openWordDuringRun) << r.name;
            EXPECT_EQ(1, g.preparedAfterStopDuringRun) << r.name;
            EXPECT_EQ(r.editorMode, e->fftSetup->editorMode) << r.name;
            EXPECT_EQ(kDsp9TemplateRest, Dsp9TemplateId) << r.name;
            EXPECT_EQ(result == 1 ? marked : 0, e->stream->editorOpen) << r.name << " result " << result;
            EXPECT_EQ(0, e->controlWords[r.openWord]) << r.name;
            EXPECT_EQ(nullptr, e->dialogs[kSlotSpectral]) << r.name;
            EXPECT_EQ(1, g.destroyed) << r.name;
            EXPECT_EQ(result == 1 || r.which != 2 ? result : 2, got) << r.name;
            // The next stop, with the dialog closed, frees them.
            if (r.which == 2) vocoder.StopVocoder();
            else compound.Stop();
            EXPECT_EQ(0, e->controlWords[kCwPrepared]) << r.name;
            g.engine = nullptr;
        }
}

// Dynamics-type editors need a play project; the effect's editor answers 2 for OK and 3 for
// any other dialog result.
TEST_F(Adapters, DynamicsEditorsAndTheEffectsEditorResult) {
    FixtureEffect fx(RtGroup::Dynamics);
    g.dialogResult = 1;
    EXPECT_EQ(2, fx.ShowEditor(nullptr));
    EXPECT_EQ(1, g.dialogRuns);
    ASSERT_NE(nullptr, fx.GetAdapter());
    EXPECT_EQ(&g_Dialog, fx.GetAdapter()->Engine()->dialogs[kSlotDynamics]);
    EXPECT_NE(nullptr, fx.GetAdapter()->Engine()->ioBlock->lines[0].start);  // sized for the dialog
    g.dialogResult = 7;
    EXPECT_EQ(3, fx.ShowEditor(nullptr));
    svc::engine::Patch().GetPlayProject = [] { return static_cast<ProjektInfo*>(nullptr); };
    EXPECT_EQ(3, fx.ShowEditor(nullptr));
    EXPECT_EQ(2, g.dialogRuns);  // nothing opened without a play project
}

// A held DSP lock or enhancer mutex is never waited for: the block passes through, counted.
TEST_F(Adapters, HeldLocksPassTheBlockThrough) {
    FixtureEffect fx(RtGroup::Multiband);
    CAECInterface multi, enh;
    ASSERT_TRUE(multi.InitMultiband() && enh.InitEnhancer());
    multi.BindMultiband(&fx);
    enh.BindEnhancer(&fx);
    multi.RequestMultibandReinit();
    enh.RequestEnhancerReinit();
    std::atomic<int> state{0};
    std::thread other([&] {
        DSPLockGuard hold("test", __LINE__, 1);
        enh.Engine()->enhState->mutex.Enter();
        state = 1;
        while (state.load() != 2) std::this_thread::yield();
        enh.Engine()->enhState->mutex.Leave();
    });
    while (state.load() != 1) std::this_thread::yield();
    std::vector<float> block = Pattern(1024);
    const std::vector<float> before = block;
    EXPECT_EQ(1, multi.ProcessMultiband(block.data(), 4096, &fx, 2, 7));
    enh.Engine()->controlWords[kCwEnhancerReinit] = 0;
    EXPECT_EQ(1, enh.ProcessEnhancer(block.data(), 4096, &fx, 2, 7));
    EXPECT_EQ(before, block);
    EXPECT_EQ(1, multi.Engine()->passedThrough);
    EXPECT_EQ(1, enh.Engine()->passedThrough);
    EXPECT_EQ(0, g.blockCount);
    state = 2;
    other.join();
    EXPECT_EQ(1, multi.ProcessMultiband(block.data(), 4096, &fx, 2, 7));
    EXPECT_EQ(1, enh.ProcessEnhancer(block.data(), 4096, &fx, 2, 7));
    EXPECT_EQ(2, g.blockCount);
    EXPECT_EQ(-1, g.blocks[0].advanced);
    EXPECT_EQ(1, g.blocks[0].first);  // the multiband restart requested at the start
    EXPECT_EQ(-2, g.blocks[1].advanced);
}

// The skeleton: switched off after construction, refusing in-place blocks where the class
// only runs pulled, the codes of every format, bad buffers.
TEST_F(Adapters, SkeletonHooksAndCodes) {
    struct Codes {
        int32_t type, width, layout;
    };
    for (const Codes& c : {Codes{4, 1, 4}, Codes{5, 2, 5}, Codes{6, 1, 6}, Codes{7, 2, 7}}) {
        FixtureEffect fx(RtGroup::Dynamics);
        fx.SetType(c.type);
        int32_t w = 0, l = 0;
        fx.GetBlockCodes(&w, &l);
        EXPECT_EQ(c.width, w) << c.type;
        EXPECT_EQ(c.layout, l) << c.type;
    }
    FixtureEffect fx(RtGroup::Dynamics);
    fx.SetType(7);
    std::vector<float> block = Pattern(1024);
    const std::vector<float> before = block;
    EXPECT_FALSE(fx.IsEnabled());
    EXPECT_EQ(0, fx.PullBlock(block.data(), 4096, nullptr));
    EXPECT_EQ(before, block);
    EXPECT_EQ(nullptr, fx.GetAdapter());
    EXPECT_EQ(-3, fx.PullBlock(nullptr, 4096, nullptr));
    EXPECT_EQ(-3, fx.PullBlock(block.data(), 0, nullptr));
    fx.SetEnabled(true, true, false);
    EXPECT_EQ(-2, fx.CalcBlock(block.data(), 4096));
    EXPECT_EQ(0, fx.OnGlobalInit());  // makes the adapter and its buffers
    ASSERT_NE(nullptr, fx.GetAdapter());
    EXPECT_EQ(0, fx.PullBlock(block.data(), 4096, nullptr));
    EXPECT_EQ(1, g.blockCount);

    FixtureEffect old(RtGroup::OldDynamics);
    old.SetType(7);
    old.SetEnabled(true, true, false);
    old.OnGlobalInit();
    block = before;
    EXPECT_EQ(0, old.CalcBlock(block.data(), 4096));  // the old dynamics also process in place
    EXPECT_EQ(1, g.blockCount);                         // not the advanced processor
    EXPECT_EQ(std::vector<float>(1024, 0.0f), block);   // the fixture effect has no input
    const CDSPAEngine& oldEngine = *old.GetAdapter()->Engine();
    EXPECT_EQ(oldEngine.dynState->lookAhead + 512, oldEngine.ioBlock->lines[0].counter);  // a first block
    EXPECT_EQ(0, oldEngine.passedThrough);
    for (RtGroup refusing : {RtGroup::Multiband, RtGroup::Enhancer}) {
        FixtureEffect r(refusing);
        r.SetType(7);
        r.SetEnabled(true, true, false);
        EXPECT_EQ(-2, r.CalcBlock(block.data(), 4096));
    }
    EXPECT_EQ(nullptr, GetEffectInput(&fx, 0, false));
}

// Once prepared, blocks of the dynamics effect (restarts and refreshes included) and of the
// compound allocate nothing.
TEST_F(Adapters, ProcessedBlocksAllocateNothing) {
    FixtureEffect fx(RtGroup::Dynamics);
    fx.SetType(7);
    fx.SetEnabled(true, true, false);
    ASSERT_EQ(0, fx.OnGlobalInit());
    CAECCompoundInterface compound;
    compound.RequestReset();
    ASSERT_EQ(1, compound.Engine()->controlWords[kCwPrepared]);
    std::vector<float> block = Pattern(2 * 512);
    SetEffectAudioThread(true);
    // The effect's own input buffer was sized with the adapter: its first reads allocate nothing.
    g.blockCount = 0;
    t_Allocations = 0;
    t_Counting = true;
    int32_t results = 0;
    for (int i = 0; i < 1000; ++i) {
        if (i % 100 == 0) fx.ApplyChanges(0, 0x2);
        if (i % 250 == 0) fx.GetAdapter()->Engine()->controlWords[kCwDynamicsReinit] = 1;
        if (i % 300 == 0) compound.RequestReset();
        results |= fx.PullBlock(block.data(), 512 * 8, nullptr);
        results |= compound.Process(block.data(), 512 * 8, &fx, 2, 7) - 1;
    }
    t_Counting = false;
    SetEffectAudioThread(false);
    EXPECT_EQ(0, results);
    EXPECT_EQ(0, t_Allocations);
    EXPECT_EQ(1000, g.blockCount);
    EXPECT_EQ(1000 + 4, g.filterbank);
    EXPECT_EQ(0, fx.GetAdapter()->Engine()->passedThrough);
}

}  // namespace

#include "DSP/dynamics/OldDynamics.h"

namespace {

// The classic dynamics effect's latency is its look-ahead: off with the switch or a length of
// 0, else the shorter of the length and two segments of the times (both channels counted).
TEST(OldDynamicsEffect, LatencyFollowsTheLookAheadSwitchLengthAndTimes) {
    struct Case {
        float disPrev, prevLen, attack, release;
        int32_t latency;
    };
    const Case cases[] = {{1, 12000, 1, 1, 0}, {0, 0, 1, 1, 0}, {0, 12000, 1, 1, 176}, {0, 12000, 10000, 10000, 12000}};
    for (const Case& c : cases) {
        CKorOldDynamics fx;
        fx.SetChannelsAndRate(2, 44100);
        EXPECT_STREQ(fx.GetName(), "Dynamics");
        EXPECT_EQ(fx.GetTypeId(), 236);
        fx.SetParameterValue(16, c.disPrev, false, false);
        fx.SetParameterValue(30, c.prevLen, false, false);
        fx.SetParameterValue(4, c.attack, false, false);
        fx.SetParameterValue(5, c.release, false, false);
        EXPECT_EQ(fx.GetLatency(), c.latency) << c.disPrev << " " << c.prevLen << " " << c.attack;
    }
}

}  // namespace

#include <cmath>

#include "DynamicsRig.h"

namespace {

// Run by itself (no program wiring installs the engine's parameter loaders), the effect hears
// the settings it was given before the start: a limiter at -12 dB holds a -6 dB tone at a
// quarter of full scale once its look-ahead and first blocks have passed.
TEST(OldDynamicsEffect, RunDirectlyItTakesItsSettingsAtTheStart) {
    constexpr int32_t kRate = 44100, kBlock = 512, kBlocks = 80;
    std::vector<float> tone(2 * size_t(kBlock) * kBlocks);
    for (size_t i = 0; i < tone.size() / 2; ++i) tone[2 * i] = tone[2 * i + 1] = 0.5f * float(std::sin(0.05 * double(i)));
    CKorOldDynamics fx;
    const struct { int32_t id; float value; } values[] = {{0, -12.0f}, {1, 10.0f}, {4, 2.0f}, {5, 6.0f}, {6, 3.0f},
                                                          {16, 1.0f}};
    for (const auto& v : values) fx.SetParameterValue(v.id, v.value, false, false);
    fx.SetEnabled(true, false, false);
    dsptest::DynamicsInput input;
    input.data = tone.data();
    input.count = tone.size();
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    AudioEffectPlaySettings s{kPlayPull, -1, -1, kRate};
    fx.SetChannelsAndRate(2, kRate);
    ASSERT_GE(fx.GlobalPlayStart(&s), 0);
    fx.SetSource(&record, 0, dsptest::FillDynamicsInput);
    fx.SetFormat(4, 7);
    fx.SetFormat(5, 7);
    ASSERT_GE(fx.LocalPlayStart(), 0);
    std::vector<float> out(2 * size_t(kBlock));
    float peak = 0;
    for (int32_t b = 0; b < kBlocks; ++b) {
        ASSERT_EQ(fx.RenderBlock(out.data(), 8 * kBlock, nullptr), 0);
        if (b < kBlocks / 2) continue;
        for (float v : out) peak = std::max(peak, std::fabs(v));
    }
    fx.LocalPlayStop();
    fx.GlobalPlayStop();
    EXPECT_NEAR(peak, std::pow(10.0f, -12.0f / 20.0f), 0.02f) << "limited, not passed as it came";
}

}  // namespace
