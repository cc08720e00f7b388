// The denoiser, dehisser and FFT filter compound as the factory makes it: its parts and their
// switching, the state block and extra-state checks, the FFT filter's command gate, blocks
// pulled as playback pulls them (the filterbank stood in for), and the real-time FFT filter's
// preset files with their companions.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/compound/FftFilterPresets.h"
#include "DSP/compound/DenoiserBlocks.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectAdapters.h"
#include "DSP/ParamBridge.h"
#include "DSP/fftfilter/EngineFftFilter.h"
#include "DSP/fftfilter/SpectralEdit.h"
#include "DSP/filterbank/Filterbank.h"
#include "core/services/DspHostService.h"
#include "dsp/CompoundRig.h"
#include "dsp/DynamicsRig.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

class Compound : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        svc::dsphost::Patch().FilterbankProcess = dsptest::FixtureFilterbank;
        RegisterCompoundEffectType();
        dir_ = plat::TempFolder() + "kor_compound_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        plat::CreateFolders(dir_.c_str());
    }
    void TearDown() override {
        RegisterAudioEffectType(kEffectTypeCompound, nullptr);
        kortest::ResetServices();
    }
    CCompoundDenoisDehiss* Make() { return static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(203, nullptr)); }
    std::string dir_;
};

struct Held {
    CCompoundDenoisDehiss* fx;
    ~Held() {
        if (fx) fx->Release();
    }
};

float* Curve(CAudioEffect* f, int32_t id) { return static_cast<float*>(f->GetParameterBufferData(id, 8192)); }
float* Noise(CAudioEffect* f, int32_t id) { return static_cast<float*>(f->GetParameterBufferData(id, 4096)); }

TEST_F(Compound, NewCompoundHasThreePartsOffAndTheDehisserAtItsSecondPreset) {
    Held h{Make()};
    ASSERT_NE(h.fx, nullptr);
    EXPECT_STREQ(h.fx->GetName(), "Denoiser/Dehisser/FFT Filter");
    ASSERT_EQ(h.fx->GetEffectCount(), 3);
    const int32_t types[3] = {200, 201, 202};
    for (int32_t i = 0; i < 3; ++i) {
        CAudioEffect* p = h.fx->GetEffectAt(i);
        EXPECT_EQ(p->GetTypeId(), types[i]);
        EXPECT_FALSE(p->NeedsProcessing()) << types[i];
    }
    EXPECT_FALSE(h.fx->NeedsProcessing());
    CAudioEffect* dehisser = h.fx->Part(201);
    EXPECT_EQ(dehisser->GetParameterValue(0), 30.0f);
    EXPECT_EQ(dehisser->GetParameterValue(1), 12.0f);
    EXPECT_FALSE(dehisser->TestModified(false, false));
    EXPECT_EQ(h.fx->GetAdapter(), nullptr) << "made only when a part is switched on";
    EXPECT_EQ(h.fx->GetLatency(), 21432) << "window mode 3 at 2048";

    CAudioEffect* filter = h.fx->Part(202);
    ASSERT_TRUE(filter->SetEnabled(true, false, false));
    EXPECT_NE(h.fx->GetAdapter(), nullptr);
    EXPECT_TRUE(h.fx->NeedsProcessing());
    filter->SetEnabled(false, false, false);
    EXPECT_FALSE(h.fx->NeedsProcessing());
    // The factory never makes a part alone.
    for (int32_t t : types) EXPECT_EQ(CreateAudioEffect(t, nullptr), nullptr) << t;
}

TEST_F(Compound, ExtraStateTakesOnlyWholeNoiseBuffers) {
    Held h{Make()};
    auto* d = static_cast<CVirtualDenoiser*>(h.fx->Part(200));
    std::vector<float> print(1024, 0.25f);
    EXPECT_EQ(d->SetExtraState(print.data(), 4095, 2), kFxNoMemory);
    EXPECT_EQ(Noise(d, 12)[0], 0.0f) << "NBQKanal2 unchanged";
    EXPECT_EQ(d->SetExtraState(print.data(), 0, 2), kFxNoMemory);
    EXPECT_EQ(d->SetExtraState(print.data(), 4096, 4), kFxNoMemory);
    EXPECT_EQ(d->SetExtraState(print.data(), 4096, 2), 0);
    EXPECT_EQ(Noise(d, 12)[1023], 0.25f);
    EXPECT_TRUE(h.fx->FullUpdatePending());
    // Kind 0: the noise-print name.
    EXPECT_EQ(d->SetExtraState("Hum", 4, 0), 0);
    int32_t bytes = 0;
    EXPECT_STREQ(static_cast<const char*>(d->GetExtraState(&bytes, 0)), "Hum");
    EXPECT_EQ(bytes, 4);
    // The profiles of a larger FFT size (8192: 4096 values) grow all six buffers to N/2 + 1,
    // keeping what they held, and come back whole; the older size still gives 4096 bytes.
    ASSERT_TRUE(d->SetEnabled(true, false, false)) << "a switched-off denoiser at its defaults keeps none";
    int32_t before = 0;
    ASSERT_NE(d->GetExtraState(&before, 2), nullptr);
    EXPECT_EQ(before, 4096);
    std::vector<float> wide(4096);
    for (size_t k = 0; k < wide.size(); ++k) wide[k] = float(k);
    EXPECT_EQ(d->SetExtraState(wide.data(), 6000, 1), kFxNoMemory) << "not the values of an FFT size";
    ASSERT_EQ(d->SetExtraState(wide.data(), 16384, 1), 0);
    for (int32_t id = 11; id <= 16; ++id) {
        CAudioParameterBuffer* b = d->FindParameterBuffer(id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetElementCount(), 4097) << id;
        b->Release();
    }
    EXPECT_EQ(Noise(d, 12)[1023], 0.25f) << "kept";
    EXPECT_EQ(Noise(d, 12)[1024], 0.0f) << "the rest 0";
    const auto* back = static_cast<const float*>(d->GetExtraState(&bytes, 1));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(bytes, 16384);
    EXPECT_EQ(std::vector<float>(back, back + 4096), wide);
}

// The compound's own kind 0 keeps its bank's window mode: the editors' codes are kept (none
// written for the default 3), anything else is passed over without refusing the compound, and
// the engine made afterwards takes the kept one.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
    std::vector<uint8_t> b;
    for (int32_t w : words)
        for (int32_t i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(w) >> (8 * i)));
    return b;
}

TEST_F(Compound, KeptWindowModeIsTakenByTheEngine) {
    struct Row {
        std::vector<uint8_t> block;
        std::vector<uint8_t> kept;  // what GetExtraState gives, empty for none
        int32_t mode, n;            // what the engine plays then
        int32_t analysed;           // the profiles' size it takes as measured in that bank, 0 none
    };
    const std::vector<uint8_t> none;
    const Row rows[] = {
        // The older form, 4 bytes: the mode alone, at 2048.
        {{4, 0, 0, 0}, {4, 0, 0, 0}, 4, 2048, 0}, {{8, 0, 0, 0}, {8, 0, 0, 0}, 8, 2048, 0},
        {{10, 0, 0, 0}, {10, 0, 0, 0}, 10, 2048, 0}, {{3, 0, 0, 0}, none, 3, 2048, 0},
        {{7, 0, 0, 0}, none, 3, 2048, 0}, {{0, 0, 0, 1}, none, 3, 2048, 0}, {{4, 0, 0}, none, 3, 2048, 0},
        {{4, 0, 0, 0, 0}, none, 3, 2048, 0},
        // Mode, size, profiles measured in that bank.
        {Words({8, 8192, 1}), Words({8, 8192, 1}), 8, 8192, 8192},
        {Words({3, 4096, 0}), Words({3, 4096, 0}), 3, 4096, 0},
        {Words({4, 2048, 1}), Words({4, 2048, 1}), 4, 2048, 2048},
        {Words({3, 2048, 0}), none, 3, 2048, 0},
        {Words({4, 3000, 1}), none, 3, 2048, 0},
        {Words({7, 8192, 1}), none, 3, 2048, 0},
    };
    int32_t row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(row++);
        Held h{Make()};
        EXPECT_EQ(h.fx->SetExtraState(r.block.data(), int32_t(r.block.size()), 0), 0);
        int32_t bytes = -1;
        const auto* got = static_cast<const uint8_t*>(h.fx->GetExtraState(&bytes, 0));
        if (r.kept.empty()) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(got, got + bytes), r.kept);
        }
        ASSERT_TRUE(h.fx->Part(201)->SetEnabled(true, false, false));
        ASSERT_NE(h.fx->GetAdapter(), nullptr);
        const CDSPAEngine* e = h.fx->GetAdapter()->Engine();
        ASSERT_TRUE(e && e->fftSetup && e->denoiserBlocks);
        EXPECT_EQ(e->fftSetup->windowMode == 0 ? 3 : e->fftSetup->windowMode, r.mode);
        EXPECT_EQ(e->fftSetup->fftLength == 0 ? 2048 : e->fftSetup->fftLength, r.n);
        EXPECT_EQ(e->denoiserBlocks->Overlap.load(), r.mode);
        EXPECT_EQ(e->denoiserBlocks->AnalysedFftSize.load(), r.analysed);
        EXPECT_EQ(h.fx->GetLatency(), SpectralStreamLatency(r.mode, r.n));
        // The denoiser's buffers hold the profiles of that size.
        CAudioParameterBuffer* b = h.fx->Part(200)->FindParameterBuffer(11);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetElementCount(), r.n / 2 + 1);
        b->Release();
        // A deep copy plays the same bank.
        Held copy{static_cast<CCompoundDenoisDehiss*>(h.fx->Duplicate(0x4))};
        ASSERT_NE(copy.fx, nullptr);
        const auto* kept = static_cast<const uint8_t*>(copy.fx->GetExtraState(&bytes, 0));
        EXPECT_EQ(kept ? std::vector<uint8_t>(kept, kept + bytes) : none, r.kept) << "the copy";
    }
}

TEST_F(Compound, StateBlockRoundTripsAndAnOverlongEntryIsRefusedWhole) {
    Held a{Make()}, b{Make()};
    CAudioEffect* filter = a.fx->Part(202);
    filter->SetParameterValue(7, -6.0f, false, true);
    filter->SetEnabled(true, false, false);
    a.fx->Part(201)->SetParameterValue(0, 70.0f, false, true);
    int32_t words = 0;
    const int32_t* block = a.fx->GetStateBlock(&words);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block[0], words);
    EXPECT_EQ(block[1], 203);
    EXPECT_EQ(block[3], 4);
    std::vector<int32_t> copy(block, block + words);
    ASSERT_EQ(b.fx->SetStateBlock(copy.data()), 0);
    EXPECT_EQ(b.fx->Part(202)->GetParameterValue(7), -6.0f);
    EXPECT_TRUE(b.fx->Part(202)->NeedsProcessing());
    EXPECT_EQ(b.fx->Part(201)->GetParameterValue(0), 70.0f);

    Held c{Make()};
    std::vector<int32_t> bad = copy;
    bad[6] = words;  // the denoiser's block claims more than the whole
    bad[2] = kOptPaused | kOptDisabled;
    EXPECT_EQ(c.fx->SetStateBlock(bad.data()), kFxNoMemory);
    EXPECT_EQ(c.fx->GetOptions(), kOptPaused | kOptDisabled) << "the options come first";
    EXPECT_FALSE(c.fx->Part(202)->NeedsProcessing()) << "no entry applied";
    EXPECT_EQ(c.fx->Part(201)->GetParameterValue(0), 30.0f);
    bad = copy;
    bad[3] = 3;
    EXPECT_EQ(c.fx->SetStateBlock(bad.data()), kFxNoMemory);
}

TEST_F(Compound, FftFilterCommandsNeedTheSimulationFlag) {
    Held h{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    void* adapter = nullptr;
    EXPECT_EQ(filter->Command(1, &adapter), kFxUnsupported) << "specsimflag off";
    filter->SetParameterValue(29, 1.0f, false, true);
    EXPECT_EQ(filter->Command(1, &adapter), 0);
    EXPECT_EQ(adapter, h.fx->GetAdapter());
    EXPECT_NE(adapter, nullptr) << "made on demand";
    EXPECT_EQ(filter->Command(3, nullptr), kFxUnsupported) << "takes effect, answers -1";
    EXPECT_EQ(filter->Command(10, nullptr), kFxUnsupported);
    EXPECT_EQ(filter->Command(5, nullptr), kFxNoMemory) << "no object analyser: message 62062";
}

// Pulled as the master chain pulls it: the parts switched on are run, the others pass, and a
// thousand blocks allocate nothing on the playing thread.
TEST_F(Compound, PulledBlocksRunTheSwitchedOnPartsWithoutAllocating) {
    Held h{Make()};
    std::vector<float> tone(2 * 512 * 1100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float((i % 97) / 97.0 - 0.5);
    dsptest::DynamicsInput input;
    input.data = tone.data();
    input.count = tone.size();
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    CAudioEffect* filter = h.fx->Part(202);
    Curve(filter, 10)[0] = 0.75f;
    ASSERT_TRUE(filter->SetEnabled(true, false, false));
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    h.fx->GlobalPlayStart(&s);
    h.fx->SetSource(&record, 0, dsptest::FillDynamicsInput);
    h.fx->SetFormat(4, 7);
    h.fx->SetFormat(5, 7);
    h.fx->LocalPlayStart();
    std::vector<float> out(2 * 512);
    ASSERT_EQ(h.fx->RenderBlock(out.data(), 512 * 8, nullptr), 0);
    for (int32_t i = 0; i < 1024; ++i) ASSERT_FLOAT_EQ(out[size_t(i)], 0.75f * tone[size_t(i)]) << i;
    h.fx->Part(201)->SetEnabled(true, false, false);
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    int32_t failed = 0;
    for (int32_t b = 1; b <= 1000; ++b) failed += h.fx->RenderBlock(out.data(), 512 * 8, nullptr) != 0;
    const long long allocations = kortest::RenderAllocations();
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(allocations, 0);
    for (int32_t i = 0; i < 1024; ++i)
        ASSERT_FLOAT_EQ(out[size_t(i)], 0.375f * tone[1000 * 1024 + size_t(i)]) << "both parts " << i;
    h.fx->LocalPlayStop();
    h.fx->GlobalPlayStop();
}

// Saving names: a simulator preset becomes its clone unless it is one already or the
// simulator's own; a user preset keeps its name; the extension is always "frf".
TEST_F(Compound, PresetNamesAndTheirCompanions) {
    Held h{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    struct Case {
        const char* given;
        int32_t sim;
        const char* written;
    };
    const Case cases[] = {
        {"Bright.frf", 1, "Bright (Clone).frf"},
        {"My clone.frf", 1, "My clone.frf"},
        {"Spectral Simulator.frf", 1, "Spectral Simulator.frf"},
        {"Bright.frf", 0, "Bright.frf"},
        {"Piano.txt", 0, "Piano.frf"},
    };
    for (const Case& c : cases) {
        FftFilterPresetState st;
        st.spectralSim = c.sim;
        char path[260];
        std::snprintf(path, sizeof path, "%s%s", dir_.c_str(), c.given);
        ASSERT_EQ(SaveFftFilterPreset(filter, st, path, sizeof path), 1) << c.given;
        EXPECT_EQ(std::string(path), dir_ + c.written) << c.given;
        EXPECT_EQ(plat::FileSize((dir_ + c.written + "x").c_str()), 4096) << c.given;
        EXPECT_EQ(plat::IniGetInt(path, "FFT-Filter-Parameter", "SpectralSim", -1), c.sim);
    }
    char empty[260] = "";
    EXPECT_EQ(SaveFftFilterPreset(filter, FftFilterPresetState{}, empty, sizeof empty), 0) << "no name asked for";
}

// The keys of a save written at once give the bytes of the single writes the save made before
// (kept here as the reference), over files missing, holding the keys in order or not, in other
// sections and in CR LF, for whole, fractional, large and negative values.
TEST_F(Compound, PresetKeysWrittenAtOnceGiveTheBytesOfTheSingleWrites) {
    Held h{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    const auto reference = [&](const char* p, int32_t sim) {
        const auto real = [](const plat::IniSection& k, const char* key, double v) {
            char text[64];
            const auto r = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, 6);
            if (r.ec == std::errc()) *r.ptr = 0;
            else std::snprintf(text, sizeof text, "%lf", v);
            k.WriteString(key, text);
        };
        const auto whole = [](const plat::IniSection& k, const char* key, double v) {
            char text[32];
            *std::to_chars(text, text + sizeof text - 1, long(std::trunc(v))).ptr = 0;
            k.WriteString(key, text);
        };
        const auto param = [&](int32_t id) { return filter->GetParameterValue(id); };
        plat::IniHoldWrites(p, true);
        const plat::IniSection keys(p, "FFT-Filter-Parameter");
        keys.WriteString("UserSaved", "1");
        whole(keys, "SpectralSim", sim);
        real(keys, "Mix", param(1));
        real(keys, "Mixold", param(30));
        real(keys, "LevelFigure", param(7));
        real(keys, "Vol2old", param(9));
        whole(keys, "BypFilter", filter->IsPaused() ? 1 : 0);
        whole(keys, "ScrollY", param(17));
        whole(keys, "ScrollX", param(16));
        whole(keys, "ScrollYFilter", param(18));
        whole(keys, "ZoomX", param(19));
        keys.WriteString("Resolution", "2048");
        whole(keys, "Drawmode", param(20));
        whole(keys, "ShowNotes", param(21));
        whole(keys, "Freq_lin_vs_log", param(22));
        whole(keys, "dB_lin_vs_log", param(23));
        plat::IniHoldWrites(p, false);
    };
    const auto bytes = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const char* starts[] = {nullptr,
                            "[FFT-Filter-Parameter]\nUserSaved=1\nSpectralSim=0\nMix=1.000000\nMixold=2\n",
                            "[FFT-Filter-Parameter]\r\nZoomX=3\r\nMix=4\r\n[Other]\r\nk=v\r\n",
                            "[Other]\nk=v\n[fft-filter-parameter]\nScrollY = 7\nScrollY=8\n\n",
                            "[FFT-Filter-Parameter]\nResolution=2048"};
    const float values[] = {0.0f, 1.0f, -3.5f, 31.25f, 12345.678f, -0.001f, 99999.0f};
    int32_t n = 0;
    for (const char* start : starts)
        for (int32_t sim : {0, 1})
            for (int32_t round = 0; round < 3; ++round, ++n) {
                for (int32_t id : {1, 30, 7, 9, 17, 16, 18, 19, 20, 21, 22, 23})
                    filter->SetParameterValue(id, values[size_t(id + round + sim) % std::size(values)], false, true);
                filter->SetPaused(round == 1, false, false);
                // Titles with "clone" in them: a simulator preset keeps its name.
                const std::string was = dir_ + "was clone" + std::to_string(n) + ".frf";
                char now[260];
                std::snprintf(now, sizeof now, "%snow clone%d.frf", dir_.c_str(), n);
                if (start) std::ofstream(was, std::ios::binary) << start, std::ofstream(now, std::ios::binary) << start;
                reference(was.c_str(), sim);
                FftFilterPresetState st;
                st.spectralSim = sim;
                ASSERT_EQ(SaveFftFilterPreset(filter, st, now, sizeof now), 1);
                ASSERT_EQ(bytes(now), bytes(was)) << (start ? start : "<none>") << " sim " << sim << " round " << round;
            }
    filter->SetPaused(false, false, false);
}

TEST_F(Compound, PresetRoundTripAndShortCompanions) {
    Held h{Make()}, other{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    float* curve = Curve(filter, 10);
    for (int32_t k = 0; k < 2048; ++k) curve[k] = 1.0f + float(k % 7) / 8.0f;
    filter->SetParameterValue(7, -3.5f, false, true);
    filter->SetParameterValue(1, 31.0f, false, true);
    filter->SetParameterValue(22, 1.0f, false, true);
    char path[260];
    std::snprintf(path, sizeof path, "%sWarm.frf", dir_.c_str());
    FftFilterPresetState st;
    ASSERT_EQ(SaveFftFilterPreset(filter, st, path, sizeof path), 1);

    CAudioEffect* back = other.fx->Part(202);
    FftFilterPresetState got;
    ASSERT_EQ(LoadFftFilterPreset(back, got, path), 1);
    EXPECT_EQ(back->GetParameterValue(7), -3.5f) << "the level keeps its decimals";
    EXPECT_EQ(back->GetParameterValue(1), 31.0f);
    EXPECT_EQ(back->GetParameterValue(22), 1.0f);
    const float* loaded = Curve(back, 10);
    for (int32_t k = 0; k < 1024; ++k) ASSERT_EQ(loaded[k], curve[k]) << k;
    for (int32_t k = 1024; k < 2048; ++k) ASSERT_EQ(loaded[k], 1.0f) << "beyond the companion " << k;

    // The bypass is the filter's pause: it comes back as saved, either way.
    for (bool paused : {true, false}) {
        filter->SetPaused(paused, false, false);
        back->SetPaused(!paused, false, false);
        ASSERT_EQ(SaveFftFilterPreset(filter, st, path, sizeof path), 1);
        ASSERT_EQ(LoadFftFilterPreset(back, got, path), 1);
        EXPECT_EQ(back->IsPaused(), paused);
        EXPECT_EQ(plat::IniGetInt(path, "FFT-Filter-Parameter", "BypFilter", -1), paused ? 1 : 0);
    }
    filter->SetPaused(false, false, false);

    // A companion of 2000 bytes: 500 values, the rest the fill (1.0 user, 0.0 simulator).
    for (int32_t sim : {0, 1}) {
        const std::string p = dir_ + "Short" + std::to_string(sim) + ".frf";
        plat::IniWriteInt(p.c_str(), "FFT-Filter-Parameter", "SpectralSim", sim);
        std::vector<float> half(500, 3.0f);
        std::ofstream(p + "x", std::ios::binary).write(reinterpret_cast<const char*>(half.data()), 2000);
        FftFilterPresetState s2;
        ASSERT_EQ(LoadFftFilterPreset(back, s2, p.c_str()), 1);
        EXPECT_EQ(s2.spectralSim, sim);
        const float* c = Curve(back, sim ? 25 : 10);
        EXPECT_EQ(c[499], 3.0f);
        EXPECT_EQ(c[500], sim ? 0.0f : 1.0f);
        EXPECT_EQ(c[2047], sim ? 0.0f : 1.0f);
        if (sim) {
            EXPECT_EQ(Curve(back, 26)[499], 3.0f) << "the reference follows";
        }
    }
    // Empty paths and missing companions.
    EXPECT_EQ(LoadFftFilterPreset(back, got, ""), 0);
    EXPECT_EQ(DeleteFftFilterPreset("", true), 0);
}

// A preset in the memory files (as the fuzz target keeps them) is read as one on disk: the
// loader once opened the file itself and found nothing there.
TEST_F(Compound, APresetInMemoryFilesLoadsAsOnDisk) {
    plat::EnableMemoryFiles();
    Held h{Make()}, other{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    filter->SetParameterValue(7, -3.5f, false, true);
    filter->SetParameterValue(1, 31.0f, false, true);
    char path[260] = "mem:/compound/Warm.frf";
    FftFilterPresetState st;
    ASSERT_EQ(SaveFftFilterPreset(filter, st, path, sizeof path), 1);
    CAudioEffect* back = other.fx->Part(202);
    FftFilterPresetState got;
    ASSERT_EQ(LoadFftFilterPreset(back, got, path), 1);
    EXPECT_EQ(back->GetParameterValue(7), -3.5f);
    EXPECT_EQ(back->GetParameterValue(1), 31.0f);
}

// The compound's loader and the real-time editor read an ".frf" with one reader: each parameter
// the editor's reading names is what the compound's filter holds after its load, out-of-range
// values clamped alike, "Range" setting the view; a simulator preset loads into the compound
// and the editor refuses it.
TEST_F(Compound, CompoundLoaderAndEditorReadTheSameKeys) {
    Held h{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    const std::string text = "[FFT-Filter-Parameter]\nLevelFigure=-55.5\nVol2old=0.25\nBypFilter=1\nScrollY=1700\n"
                             "ScrollX=40\nScrollYFilter=300\nZoomX=12\nShowNotes=2\nRange=3\nDrawmode=7\n"
                             "Freq_lin_vs_log=1\ndB_lin_vs_log=1\nMix=12\nMixold=50\n";
    const std::string path = dir_ + "Same.frf";
    std::ofstream(path) << text;
    std::vector<float> curve(1024, 0.5f);
    std::ofstream(path + "x", std::ios::binary).write(reinterpret_cast<const char*>(curve.data()), 4096);
    FftFilterPresetState st;
    ASSERT_EQ(LoadFftFilterPreset(filter, st, path.c_str()), 1);
    SpectralEffectPreset editor;
    ASSERT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, false, text, nullptr, &editor), kSpectralPresetRead);
    std::map<int32_t, float> last;
    for (const auto& kv : editor.params) last[kv.first] = kv.second;
    ASSERT_EQ(last.size(), 11u);
    for (const auto& kv : last) {
        if (kv.first != kSeFilterBypass) {
            EXPECT_EQ(filter->GetParameterValue(kv.first), kv.second) << "parameter " << kv.first;
        }
    }
    EXPECT_TRUE(filter->IsPaused()) << "BypFilter is the filter's pause, as the editor applies it";
    EXPECT_EQ(last[7], -40.0f) << "the level clamped";
    EXPECT_EQ(last[17], 1000.0f);
    EXPECT_EQ(last[19], 26.0f) << "Range 3 sets the zoom";
    EXPECT_EQ(st.oldLevel, 0.25f);
    EXPECT_EQ(filter->GetParameterValue(1), 12.0f) << "the compound's own Mix";
    EXPECT_EQ(filter->GetParameterValue(30), 40.0f);

    const std::string sim = "[FFT-Filter-Parameter]\nSpectralSim=1\nLevelFigure=-6\n";
    std::ofstream(path) << sim;
    ASSERT_EQ(LoadFftFilterPreset(filter, st, path.c_str()), 1);
    EXPECT_EQ(st.spectralSim, 1);
    EXPECT_EQ(filter->GetParameterValue(7), -6.0f);
    EXPECT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, false, sim, nullptr, &editor), kSpectralPresetSimulator);
}

TEST_F(Compound, DeleteRemovesOnlyPresetsSavedHere) {
    Held h{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    filter->SetParameterValue(29, 1.0f, false, true);
    const std::string foreign = dir_ + "Factory.frf";
    plat::IniWriteInt(foreign.c_str(), "FFT-Filter-Parameter", "SpectralSim", 1);
    EXPECT_EQ(filter->Command(9, const_cast<char*>(foreign.c_str())), kFxNoMemory);
    EXPECT_TRUE(plat::FileExists(foreign.c_str()));
    char path[260];
    std::snprintf(path, sizeof path, "%sMine.frf", dir_.c_str());
    ASSERT_EQ(filter->Command(8, path), 0);
    ASSERT_TRUE(plat::FileExists(path));
    EXPECT_EQ(filter->Command(9, path), 0);
    EXPECT_FALSE(plat::FileExists(path));
    EXPECT_FALSE(plat::FileExists((std::string(path) + "x").c_str()));
}

TEST_F(Compound, SimulatorCurveIsFlatForEqualSpectraAndRefusedOutOfBounds) {
    CDSPAEngine engine(kDspKindCompound);
    std::vector<float> a(2048), r(2048), out(2048, 5.0f);
    for (int32_t k = 0; k < 2048; ++k) a[size_t(k)] = r[size_t(k)] = 100.0f + float(k % 13);
    EXPECT_EQ(ComputeSimulatorCurve(&engine, a.data(), r.data(), out.data(), 20), 1);
    for (int32_t k = 0; k < 2048; ++k) ASSERT_NEAR(out[size_t(k)], 1.0f, 1e-4f) << k;
    // A reference twice as loud above bin 512: the filter follows it there, away from the
    // smoothing's reach of the step.
    for (int32_t k = 512; k < 2048; ++k) r[size_t(k)] *= 2;
    EXPECT_EQ(ComputeSimulatorCurve(&engine, a.data(), r.data(), out.data(), 20), 1);
    EXPECT_NEAR(out[900] / out[200], 2.0f, 0.02f);
    // A silent reference gives zeros: below 1e-6, so the filter goes flat.
    std::fill(r.begin(), r.end(), 0.0f);
    EXPECT_EQ(ComputeSimulatorCurve(&engine, a.data(), r.data(), out.data(), 20), 0);
    EXPECT_EQ(out[10], 1.0f);
    EXPECT_EQ(ComputeSimulatorCurve(&engine, nullptr, r.data(), out.data(), 20), 0);
    EXPECT_EQ(ComputeSimulatorCurve(nullptr, a.data(), a.data(), out.data(), 20), 0);
}

// The real-time FFT filter's own settings, curves and view objects in its engine.
TEST_F(Compound, EngineFftFilterDefaultsOnceAndItsViewObjectsRenewed) {
    static int32_t made = 0, deleted = 0;
    made = deleted = 0;
    svc::dsphost::Patch().CreateSpectrumGdiObject = [](int32_t, uint32_t) -> void* { return &++made; };
    svc::dsphost::Patch().DeleteGdiObject = [](void*) { ++deleted; };
    {
        CDSPAEngine engine(kDspKindCompound);
        ASSERT_NE(FftFilterStateOf(engine), nullptr);
        EngineFftFilterState& s = *FftFilterStateOf(engine);
        InitFftFilterDisplay(engine, true);  // pending: the defaults
        EXPECT_EQ(s.settings.Resolution, 2048);
        EXPECT_EQ(s.settings.Filter_Precision, 3);
        EXPECT_EQ(s.settings.Min_Range, -150);
        EXPECT_EQ(s.defaultsPending, 0);
        EXPECT_EQ(s.displaySetUp, 1);
        EXPECT_EQ(engine.spectrumRange->max, 9200000.0f);
        EXPECT_EQ(made, kEngineFftFilterGdiObjects);
        s.settings.Resolution = 1024;
        InitFftFilterDisplay(engine, true);  // nothing pending, nothing done
        EXPECT_EQ(made, kEngineFftFilterGdiObjects);
        InitFftFilterDisplay(engine, false);  // colours and objects only; the old ones go
        EXPECT_EQ(s.settings.Resolution, 1024);
        EXPECT_EQ(made, 2 * kEngineFftFilterGdiObjects);
        EXPECT_EQ(deleted, kEngineFftFilterGdiObjects);
        EXPECT_EQ(s.display.colours[0], 0x90682Fu);  // (47, 104, 144)

        // a = b: a flat match.
        s.settings.Resolution = 2048;
        std::vector<float> a(2049), b(2049), out(2049);
        for (int32_t k = 0; k < 2049; ++k) a[size_t(k)] = b[size_t(k)] = 10.0f + float(k % 7);
        MatchSpectra(engine, a.data(), b.data(), out.data());
        for (int32_t k = 0; k < 1024; ++k) ASSERT_NEAR(out[size_t(k)], 1.0f, 1e-5f) << k;

        // A result twice the spectrum's total at 0 dB is halved, and the filter follows.
        s.settings.Vol = 0;
        std::vector<float> spectrum(1024, 4.0f), filter(1024, 0.0f);
        for (int32_t k = 0; k < 1024; ++k) s.curves.Result1[k] = 8.0f;
        CapEditedSpectrum(engine, spectrum.data(), filter.data());
        EXPECT_FLOAT_EQ(s.curves.Result1[300], 4.0f);
        EXPECT_FLOAT_EQ(filter[300], 1.0f);
        CapEditedSpectrum(engine, spectrum.data(), filter.data());  // never up
        EXPECT_FLOAT_EQ(s.curves.Result1[300], 4.0f);
    }
    EXPECT_EQ(deleted, 2 * kEngineFftFilterGdiObjects) << "the engine releases its view's objects";
}

}  // namespace

// What the bank's denoiser rule reads: on only with a bound, running denoiser and profiles of
// the bank's size; the factor follows "ampfaktor" (50 the table's factor) and the mix is rounded
// into 0..40.
namespace {
TEST_F(Compound, DenoiserRuleNeedsARunningDenoiserAndProfilesOfTheBanksSize) {
    Held h{Make()};
    CAudioEffect* denoiser = h.fx->Part(kEffectTypeDenoiser);
    ASSERT_TRUE(denoiser->SetEnabled(true, false, false));
    ASSERT_TRUE(h.fx->GetAdapter());
    CDSPAEngine& e = *h.fx->GetAdapter()->Engine();
    ASSERT_TRUE(e.denoiserBlocks && e.bridge);
    DenoiserBlocks& b = *e.denoiserBlocks;
    b.Strength = 9, b.StrengthFine = 0, b.Attack = 7, b.Release = 30, b.Smooth = 4;
    e.bridge->SetParam("ampfaktor", 25.0f);
    e.bridge->SetParam("mix", 33.6f);
    struct Case {
        int32_t analysed, bank;
        bool paused, on;
    };
    for (const Case& c : {Case{0, 2048, false, false}, Case{4096, 2048, false, false}, Case{2048, 2048, true, false},
                          Case{2048, 2048, false, true}, Case{4096, 4096, false, true}}) {
        b.AnalysedFftSize = c.analysed;
        denoiser->SetPaused(c.paused, false, false);
        const DenoiserRule r = ReadDenoiserRule(e, c.bank);
        EXPECT_EQ(r.on, c.on) << c.analysed << " at " << c.bank << (c.paused ? " paused" : "");
        if (!r.on) continue;
        EXPECT_EQ(r.profile[0], e.bridge->GetBufferById(11, c.bank / 2 * 4));
        EXPECT_EQ(r.profile[1], e.bridge->GetBufferById(12, c.bank / 2 * 4));
        EXPECT_FLOAT_EQ(r.settings.factor, AbsorptionFactorOf(9, 0) * 0.5f);
        EXPECT_EQ(std::make_tuple(r.settings.attack, r.settings.release, r.settings.smooth, r.settings.mix),
                  std::make_tuple(7, 30, 4, 34));
    }
}

// The bank a part's switching on makes plays from its first frame as a restarted one does: the
// denoiser's smoothing, the work blocks and the delay after the bank start at rest.
TEST_F(Compound, NewBankPlaysAsARestartedOne) {
    Held h{Make()};
    CAudioEffect* denoiser = h.fx->Part(kEffectTypeDenoiser);
    ASSERT_TRUE(denoiser->SetEnabled(true, false, false));
    ASSERT_TRUE(h.fx->GetAdapter());
    CDSPAEngine& e = *h.fx->GetAdapter()->Engine();
    const int32_t n = FilterbankSize(e);
    ASSERT_EQ(n, kDefaultFftLength);
    DenoiserBlocks& b = *e.denoiserBlocks;
    // Attack and release: the smoothing carries a state from frame to frame.
    b.Strength = 9, b.StrengthFine = 0, b.Attack = 7, b.Release = 30, b.Smooth = 4;
    b.AnalysedFftSize = n;
    b.AnalysedWindowMode = e.fftSetup->windowMode > 0 ? e.fftSetup->windowMode : 3;
    for (int32_t id : {11, 12})
        for (int32_t i = 0; i < n / 2; ++i) Noise(denoiser, id)[i] = 20.0f + float(i % 13) * 3.0f;
    ASSERT_TRUE(ReadDenoiserRule(e, n).on);
    const int32_t frames = FilterbankLatency(n, FilterbankMode(e)) + 8192;
    std::vector<float> in(2 * size_t(frames));
    uint32_t seed = 3;
    for (float& v : in) v = float(int32_t((seed = seed * 1664525u + 1013904223u) >> 16) - 32768) * 0.5f;
    std::vector<float> first(in.size()), again(in.size());
    FilterbankFrames(e, 3, in.data(), first.data(), frames);
    RestartFilterbank(e);
    FilterbankFrames(e, 3, in.data(), again.data(), frames);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, std::vector<float>(first.size(), 0.0f));
}
}  // namespace

namespace {

uint64_t Fnv(uint64_t h, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// Every buffer of the compound's parts: id, size, whether it has a default, and its bytes.
uint64_t BufferDigest(CCompoundDenoisDehiss* fx, uint64_t h) {
    for (int32_t type : {kEffectTypeDenoiser, kEffectTypeDehisser, kEffectTypeFftFilter}) {
        CAudioEffect* part = fx->Part(type);
        part->BeginBufferIteration();
        for (CAudioParameterBuffer* b = part->FirstParameterBuffer(); b; b = part->NextParameterBuffer()) {
            const int32_t head[3] = {b->Id, b->GetByteSize(), b->HasDefault() ? 1 : 0};
            h = Fnv(h, head, sizeof head);
            if (b->GetData()) h = Fnv(h, b->GetData(), size_t(b->GetByteSize()));
        }
        part->EndBufferIteration();
    }
    return h;
}

// Blocks of noise pulled through the compound with the real filterbank.
uint64_t PlayDigest(CCompoundDenoisDehiss* fx, uint64_t h) {
    std::vector<float> noise(2 * 512 * 64);
    uint32_t seed = 7;
    for (float& v : noise) v = float(int32_t((seed = seed * 1664525u + 1013904223u) >> 9) - (1 << 22)) / float(1 << 23);
    dsptest::DynamicsInput input;
    input.data = noise.data();
    input.count = noise.size();
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    fx->GlobalPlayStart(&s);
    fx->SetSource(&record, 0, dsptest::FillDynamicsInput);
    fx->SetFormat(4, 7);
    fx->SetFormat(5, 7);
    fx->LocalPlayStart();
    std::vector<float> out(2 * 512);
    float loudest = 0.0f;
    for (int32_t b = 0; b < 64; ++b) {
        EXPECT_EQ(fx->RenderBlock(out.data(), 512 * 8, nullptr), 0);
        h = Fnv(h, out.data(), out.size() * 4);
        for (float v : out) loudest = std::max(loudest, std::fabs(v));
    }
    // The bank's delay passed: what came out is the noise, filtered.
    EXPECT_GT(loudest, 0.1f);
    fx->LocalPlayStop();
    fx->GlobalPlayStop();
    return h;
}


// What a compound holds and plays, new, reset, edited and copied, is what it was when every
// buffer of its parts was made with the compound (a digest taken then).
TEST_F(Compound, BuffersAndPlayedBlocksAreAsWhenEveryBufferWasMadeAtOnce) {
    FillFilterbankHostEntries(svc::dsphost::Patch());
    uint64_t h = 1469598103934665603ull;
    {
        Held fresh{Make()};
        h = BufferDigest(fresh.fx, h);
        fresh.fx->Part(kEffectTypeFftFilter)->ResetToDefaults();
        fresh.fx->Part(kEffectTypeDenoiser)->ResetToDefaults();
        h = BufferDigest(fresh.fx, h);
    }
    Held h1{Make()};
    CAudioEffect* filter = h1.fx->Part(kEffectTypeFftFilter);
    float* curve = Curve(filter, kFftFilterCurveFilter);
    ASSERT_NE(curve, nullptr);
    for (int32_t i = 0; i < kFftFilterCurveFloats; ++i) curve[i] = 0.25f + 0.75f * float((i * 37) % 101) / 101.0f;
    ASSERT_TRUE(filter->SetEnabled(true, false, false));
    ASSERT_TRUE(h1.fx->Part(kEffectTypeDehisser)->SetEnabled(true, false, false));
    h = PlayDigest(h1.fx, h);
    h = BufferDigest(h1.fx, h);
    // A buffer's stored default and a reset afterwards.
    EXPECT_EQ(filter->StoreBufferAsDefault(kFftFilterCurveFilter), 0);
    curve[5] = 9.0f;
    filter->ResetToDefaults();
    h = BufferDigest(h1.fx, h);
    Held copy{static_cast<CCompoundDenoisDehiss*>(h1.fx->Duplicate(kDuplicateCopy))};
    ASSERT_NE(copy.fx, nullptr);
    h = BufferDigest(copy.fx, h);
    h = PlayDigest(copy.fx, h);
    EXPECT_EQ(h, 0x6ed8e264354bb09full);
}

// The dehisser's presets are made once for every compound: each compound lists them as its own
// copies would be listed, and one compound's going (or dropping them) leaves the others' whole.
TEST_F(Compound, DehisserPresetsAreEveryCompoundsAndOutliveOne) {
    const char* const names[5] = {"None", "Schwach", "Mittel -6 dB", "Mittel -12dB", "Stark"};
    const float values[5][2] = {{35, 0}, {30, 12}, {50, 6}, {50, 12}, {70, 6}};
    Held first{Make()};
    for (int32_t round = 0; round < 2; ++round) {
        Held h{Make()};
        CAudioEffect* d = h.fx->Part(201);
        ASSERT_EQ(d->GetPresetCount(), 5);
        for (int32_t n = 0; n < 5; ++n) {
            EXPECT_STREQ(d->GetPresetName(n), names[n]);
            AudioEffectPreset* p = d->GetPreset(n);
            ASSERT_EQ(p->Count, 2);
            for (int32_t i = 0; i < 2; ++i) {
                EXPECT_EQ(p->Ids[i], i);
                EXPECT_EQ(*p->Values[i], values[n][i]) << n;
            }
            d->ApplyPreset(n);
            int32_t index = -1;
            d->FindMatchingPreset(&index);
            EXPECT_EQ(index, n);
        }
        if (round == 0) d->DeleteAllPresets();
        EXPECT_EQ(d->GetPresetCount(), 0 + 5 * round);
    }
    // The first compound's list still reads (the checked build sees any use after a free).
    CAudioEffect* d = first.fx->Part(201);
    d->ApplyPreset(4);
    EXPECT_EQ(d->GetParameterValue(0), 70.0f);
    EXPECT_STREQ(d->GetPresetName(4), "Stark");
}

// Saved decimals are what "%lf" writes, for the values a preset's parameters take.
TEST_F(Compound, SavedDecimalsAreWhatPrintfWrites) {
    Held h{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    std::vector<float> levels = {-40.0f, -39.999996f, -3.5f, -0.0f, 0.0f, 1e-7f, 0.0000005f, 0.1f, 1.0f / 3.0f,
                                 2.675f, 7.0000005f, 19.999998f, 20.0f};
    uint32_t seed = 7;
    for (int32_t i = 0; i < 200; ++i) levels.push_back(-40.0f + 60.0f * float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f);
    for (float level : levels) {
        filter->SetParameterValue(7, level, false, true);
        filter->SetParameterValue(1, std::fabs(level) * 2.0f, false, true);
        char path[260];
        std::snprintf(path, sizeof path, "%sDecimals.frf", dir_.c_str());
        ASSERT_EQ(SaveFftFilterPreset(filter, FftFilterPresetState{}, path, sizeof path), 1);
        for (const auto& [key, id] : {std::pair{"LevelFigure", 7}, std::pair{"Mix", 1}}) {
            char want[64], got[64] = "";
            std::snprintf(want, sizeof want, "%lf", double(filter->GetParameterValue(id)));
            plat::IniGetString(path, "FFT-Filter-Parameter", key, "", got, sizeof got);
            EXPECT_STREQ(got, want) << key << " " << level;
        }
    }
}

// A preset's text is read whole at every length, about the reader's own room of 4096 bytes too.
TEST_F(Compound, PresetTextsOfEveryLengthLoadWhole) {
    Held h{Make()};
    CAudioEffect* filter = h.fx->Part(202);
    const std::string path = dir_ + "Long.frf";
    std::ofstream(path + "x", std::ios::binary) << std::string(4096, '\0');
    for (size_t size : {size_t(40), size_t(4094), size_t(4095), size_t(4096), size_t(4097), size_t(9000)}) {
        std::string text = "[FFT-Filter-Parameter]\n";
        const std::string tail = "Mix=13\n";
        text += std::string(size - text.size() - tail.size() - 1, ';') + "\n" + tail;
        ASSERT_EQ(text.size(), size);
        std::ofstream(path, std::ios::binary) << text;
        filter->SetParameterValue(1, 20.0f, false, true);
        FftFilterPresetState st;
        ASSERT_EQ(LoadFftFilterPreset(filter, st, path.c_str()), 1) << size;
        EXPECT_EQ(filter->GetParameterValue(1), 13.0f) << size;
    }
}

}  // namespace
