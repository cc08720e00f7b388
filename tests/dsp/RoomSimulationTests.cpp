// The room simulation: its convolution against a direct double-precision convolution in
// uneven blocks, its latency equal to the delay heard, its parameters laid out from the
// impulse, the settings' defaults, the latency choice and the impulse path's relocation, and
// 1000 blocks that allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <complex>
#include <string>
#include <vector>

#include "DSP/room/ImpulseGraph.h"
#include "DSP/room/RoomConvolver.h"
#include "DSP/room/RoomSimulation.h"
#include "DSP/room/ImpulseStore.h"
#include "DSP/filterbank/Filterbank.h"
#include "core/ProjektInfo.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"
#include "core/services/SettingsService.h"
#include "dsp/DirectDsp.h"
#include "dsp/RoomRig.h"
#include "platform/base/File.h"
#include "platform/dsp/Fft.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

using dsptest::RandomSignal;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(uint8_t(c));
        std::fclose(f);
    }
    return out;
}
void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class RoomSimulation : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        plat::dsp::InitFft(false);
        dsptest::InstallFixtureImpulseReader();
        RegisterRoomSimulationEffectType();
        dir_ = plat::TempFolder() + "kor_room_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        plat::CreateFolders(dir_.c_str());
    }
    void TearDown() override { kortest::ResetServices(); }
    // A seeded stereo impulse written as the fixture reader reads it.
    std::string WriteImpulse(const std::string& name, int32_t frames, uint32_t seed) {
        const std::string path = dir_ + name;
        const std::vector<float> l = RandomSignal(size_t(frames), seed), r = RandomSignal(size_t(frames), seed + 1);
        FILE* f = std::fopen(path.c_str(), "wb");
        for (int32_t i = 0; i < frames; ++i) {
            const float pair[2] = {l[size_t(i)] * std::exp(-4.0f * float(i) / float(frames)),
                                   r[size_t(i)] * std::exp(-4.0f * float(i) / float(frames))};
            std::fwrite(pair, sizeof pair, 1, f);
        }
        std::fclose(f);
        return path;
    }
    static void SetPath(CConvolutionRT& fx, const std::string& path) {
        auto* p = static_cast<char*>(fx.GetParameterBufferData(17, 260));
        ASSERT_NE(p, nullptr);
        std::snprintf(p, 260, "%s", path.c_str());
    }
    std::string dir_;
};

// out[t] = o (w conv(x, h)[t - L - D] + d x[t - L]) per channel, in double precision.
std::vector<double> DirectRoom(const std::vector<float>& x, const std::vector<float>& h, int32_t latency,
                               int32_t position, double wet, double dry, double out) {
    const size_t frames = x.size() / 2, taps = h.size() / 2;
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < frames; ++t)
        for (int ch = 0; ch < 2; ++ch) {
            const int64_t u = int64_t(t) - latency;
            if (u < 0) continue;
            double acc = 0.0;
            const int64_t v = u - position;
            for (size_t k = 0; v >= 0 && k < taps && int64_t(k) <= v; ++k)
                acc += double(h[2 * k + size_t(ch)]) * double(x[2 * size_t(v - int64_t(k)) + size_t(ch)]);
            y[2 * t + size_t(ch)] = out * (wet * acc + dry * double(x[2 * size_t(u) + size_t(ch)]));
        }
    return y;
}

// At the full rate, every layout in uneven blocks, and the aligned case without latency: the
// output is the direct convolution mixed with the dry signal, exactly GetLatency frames late.
TEST_F(RoomSimulation, ConvolutionAgainstDirectConvolutionInUnevenBlocks) {
    struct Case {
        const char* name;
        float flagLatency, minBlock, partLength, position;
        int32_t impulse, play;
        std::vector<int32_t> blocks;
    };
    static int32_t play = 0;
    svc::dsphost::Patch().GetPlayBlockSize = [] { return play; };
    const Case cases[] = {
        {"uniform 8192", 0, 128, 8192, 0, 3000, 1000, {1000, 17, 3000, 1, 4096, 777}},
        {"growing 64..8192", 1, 64, 8192, 0, 6000, 1000, {100, 64, 1, 333, 2000}},
        {"growing 128..32768, listener at 10", 1, 128, 32768, 10, 12000, 1000, {300, 4096, 5, 1023}},
        {"aligned blocks of 4096: no latency", 1, 256, 8192, 0, 9000, 4096, {4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play = c.play;
        CConvolutionRT fx;
        const std::string path = WriteImpulse(std::string("ir") + std::to_string(c.impulse) + ".f32", c.impulse, 7);
        SetPath(fx, path);
        fx.SetParameterValue(1017, c.flagLatency, false, false);
        fx.SetParameterValue(1018, c.minBlock, false, false);
        fx.SetParameterValue(1019, c.partLength, false, false);
        fx.SetParameterValue(1013, c.position, false, false);
        fx.SetParameterValue(1004, 1, false, false);  // the full rate
        const std::vector<float> x = RandomSignal(2 * 16384, 3, 0.5f);
        const std::vector<float> y = dsptest::RunRoomDirect(fx, x, c.blocks);
        ASSERT_EQ(y.size(), x.size());
        ASSERT_TRUE(fx.HasImpulse());
        const int32_t step = RoomStepFrames(fx.Layout());
        const int32_t latency = c.play % step == 0 ? 0 : step;
        EXPECT_EQ(fx.GetLatency(), latency);
        EXPECT_EQ(fx.GetParameterValue(1022), float(c.impulse));
        std::vector<float> h = dsptest::ReadRawStereo(path);
        // 100 % of the impulse with the 32-bit factor 0.01 leaves out its last frame.
        const auto used = size_t(100.0L * static_cast<long double>(0.01f) * c.impulse);
        ASSERT_EQ(used, size_t(c.impulse - 1));
        h.resize(2 * used);
        const std::vector<double> want =
            DirectRoom(x, h, latency, int32_t(c.position * 88), std::pow(10.0, -3 * 0.05), std::pow(10.0, -6 * 0.05), 1.0);
        for (int32_t t = 0; t < latency; ++t) ASSERT_EQ(y[2 * size_t(t)], 0.0f) << "silent during the latency " << t;
        EXPECT_LE(dsptest::RelativeRms(y, want, y.size()), 1e-4);
        double worst = 0, loudest = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            worst = std::max(worst, std::abs(y[i] - want[i]));
            loudest = std::max(loudest, std::abs(want[i]));
        }
        EXPECT_LE(worst, 1e-5 * loudest) << "largest difference";
    }
}

// At half the rate (the default), both filter qualities and both layouts in uneven blocks: the
// output is the half-rate chain computed here within float rounding, exactly GetLatency late; on
// a signal below 1.5 kHz it is the full-rate convolution within the half-band's ripple.
TEST_F(RoomSimulation, HalfRateIsTheFilteredChainAndHearsTheLowBandAsTheFullRate) {
    struct Case {
        const char* name;
        float flagLatency, minBlock, partLength, position, resample;
        int32_t play, taps, impulseTaps;
        std::vector<int32_t> blocks;
    };
    static int32_t play = 0;
    svc::dsphost::Patch().GetPlayBlockSize = [] { return play; };
    const Case cases[] = {
        {"growing 128..8192, 16/32 taps", 1, 128, 8192, 0, 1, 1000, 16, 32, {1000, 17, 3000, 1, 4096, 777}},
        {"uniform 4096, 32/128 taps, listener at 10", 0, 128, 4096, 10, 2, 1000, 32, 128, {100, 64, 1, 333, 2000}},
        {"aligned blocks of 4096", 1, 256, 8192, 0, 1, 4096, 16, 32, {4096}},
    };
    const std::string path = WriteImpulse("half.f32", 3001, 7);
    std::vector<float> h = dsptest::ReadRawStereo(path);
    h.resize(2 * 3000);  // 100 % with the 32-bit factor leaves out the last frame
    const double wet = std::pow(10.0, -3 * 0.05), dry = std::pow(10.0, -6 * 0.05);
    const int32_t frames = 3 * 4096;  // whole blocks of 4096: the aligned case ends on a step
    std::vector<float> low(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            low[2 * size_t(i) + size_t(ch)] = float(0.2 * std::sin(2 * M_PI * 220 * i / 44100.0 + ch) +
                                                    0.15 * std::sin(2 * M_PI * 555 * i / 44100.0) +
                                                    0.1 * std::sin(2 * M_PI * 1234 * i / 44100.0 + 2 * ch));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play = c.play;
        for (const bool noise : {true, false}) {
            CConvolutionRT fx;
            SetPath(fx, path);
            fx.SetParameterValue(1017, c.flagLatency, false, false);
            fx.SetParameterValue(1018, c.minBlock, false, false);
            fx.SetParameterValue(1019, c.partLength, false, false);
            fx.SetParameterValue(1013, c.position, false, false);
            fx.SetParameterValue(1020, c.resample, false, false);
            ASSERT_EQ(fx.GetParameterValue(1004), 2.0f) << "half the rate by default";
            const std::vector<float> x = noise ? RandomSignal(2 * size_t(frames), 3, 0.5f) : low;
            const std::vector<float> y = dsptest::RunRoomDirect(fx, x, c.blocks);
            ASSERT_EQ(y.size(), x.size());
            ASSERT_TRUE(fx.HasImpulse());
            const int32_t step = RoomStepFrames(fx.Layout());
            const int32_t latency = (c.play % step == 0 ? 0 : step) + c.taps + 1;
            EXPECT_EQ(fx.GetLatency(), latency);
            for (int32_t t = 0; t < latency; ++t) ASSERT_EQ(y[2 * size_t(t)], 0.0f) << "silent during the latency " << t;
            const int32_t position = int32_t(c.position * 88);
            if (noise) {
                const std::vector<double> want = dsptest::HalfRateRoom(x, h, c.taps, c.impulseTaps, latency, position, wet, dry);
                EXPECT_LE(dsptest::RelativeRms(y, want, y.size()), 1e-4) << "the half-rate chain";
            } else {
                const std::vector<double> full = DirectRoom(x, h, latency, position, wet, dry, 1.0);
                // From the second step on: the first ones hear the filters start.
                EXPECT_LE(dsptest::RelativeRms(y, full, y.size() - 2 * size_t(latency + 512), 2 * size_t(latency + 512)),
                          0.02)
                    << "the full-rate convolution of a low signal";
            }
        }
    }
}

// The output FFT filter ("convrt_flagfft", uniform layout): the wet signal goes through the
// compound's filterbank over "bufferfilter" and both paths wait its delay. A flat curve c gives
// out[t] = c off[t - F] + (1 - c) d x[t - L] against the same room without it (F the bank's
// delay, L the whole latency); a curve of zeros leaves the dry path alone. In the growing layout
// the switch does nothing.
TEST_F(RoomSimulation, OutputFftFilterShapesTheWetSignalAndDelaysBothPaths) {
    svc::dsphost::Patch().GetPlayBlockSize = [] { return 1000; };
    const std::string path = WriteImpulse("fft.f32", 3000, 9);
    const std::vector<float> x = RandomSignal(2 * 49152, 12, 0.3f);
    const double dry = std::pow(10.0, -6 * 0.05);
    auto make = [&](CConvolutionRT& fx, float mode, float flag) {
        SetPath(fx, path);
        fx.SetParameterValue(1017, mode, false, false);
        fx.SetParameterValue(1018, 128, false, false);
        fx.SetParameterValue(1019, 8192, false, false);
        fx.SetParameterValue(1014, flag, false, false);
    };
    CConvolutionRT plain;
    make(plain, 0, 0);
    const std::vector<float> off = dsptest::RunRoomDirect(plain, x, {1000});
    const int32_t base = plain.GetLatency(), bank = FilterbankLatency(kDefaultFftLength, 3);
    EXPECT_EQ(base, 8192 + 17);
    EXPECT_EQ(bank, 21432);
    for (const float c : {0.5f, 0.0f}) {
        SCOPED_TRACE(c);
        CConvolutionRT fx;
        make(fx, 0, 1);
        float* curve = static_cast<float*>(fx.GetParameterBufferData(10, 2048 * 4));
        ASSERT_NE(curve, nullptr);
        std::fill(curve, curve + 2048, c);
        const std::vector<float> y = dsptest::RunRoomDirect(fx, x, {1000});
        ASSERT_TRUE(fx.RunsOutputFilter());
        const int32_t latency = fx.GetLatency();
        EXPECT_EQ(latency, base + bank);
        std::vector<double> want(y.size(), 0.0);
        for (size_t t = size_t(latency); t < y.size() / 2; ++t)
            for (size_t ch = 0; ch < 2; ++ch)
                want[2 * t + ch] = c * off[2 * (t - size_t(bank)) + ch] + (1 - c) * dry * x[2 * (t - size_t(latency)) + ch];
        for (int32_t t = 0; t < latency; ++t) ASSERT_EQ(y[2 * size_t(t)], 0.0f) << "silent during the latency " << t;
        EXPECT_LE(dsptest::RelativeRms(y, want, y.size() - 2 * size_t(latency), 2 * size_t(latency)), 1e-3);
    }
    CConvolutionRT growing;
    make(growing, 1, 1);
    dsptest::RunRoomDirect(growing, x, {1000});
    EXPECT_FALSE(growing.RunsOutputFilter()) << "the growing layout has no output filter";
    EXPECT_EQ(growing.GetLatency(), 128 + 17);
}

// A damped room convolves with the damped impulse: the same as the direct convolution with the
// response DampImpulse gives, channel by channel.
TEST_F(RoomSimulation, ADampedRoomConvolvesTheDampedImpulse) {
    svc::dsphost::Patch().GetPlayBlockSize = [] { return 1000; };
    CConvolutionRT fx;
    const std::string path = WriteImpulse("damped.f32", 4000, 5);
    SetPath(fx, path);
    fx.SetParameterValue(1017, 1, false, false);
    fx.SetParameterValue(1018, 128, false, false);
    fx.SetParameterValue(1008, 70, false, false);
    fx.SetParameterValue(1009, 20, false, false);
    fx.SetParameterValue(1004, 1, false, false);
    const std::vector<float> x = RandomSignal(2 * 12000, 4, 0.5f);
    const std::vector<float> y = dsptest::RunRoomDirect(fx, x, {1000});
    ASSERT_TRUE(fx.HasImpulse());
    std::vector<float> h = dsptest::ReadRawStereo(path);
    const size_t used = 3999;
    std::vector<float> l(used), r(used);
    for (size_t i = 0; i < used; ++i) l[i] = h[2 * i], r[i] = h[2 * i + 1];
    DampImpulse(l.data(), int32_t(used), 44100, 70, 20);
    DampImpulse(r.data(), int32_t(used), 44100, 70, 20);
    h.resize(2 * used);
    for (size_t i = 0; i < used; ++i) h[2 * i] = l[i], h[2 * i + 1] = r[i];
    const std::vector<double> want =
        DirectRoom(x, h, fx.GetLatency(), 0, std::pow(10.0, -3 * 0.05), std::pow(10.0, -6 * 0.05), 1.0);
    EXPECT_LE(dsptest::RelativeRms(y, want, y.size()), 1e-4);
}

// The freehand envelope from a preset's "y" file (made with python3's zlib): 500 values of
// -6554 (gain 0.1) then 500 of 0 (unity) shape the impulse as the direct convolution with that
// gain predicts; a short, bad or too long file is refused and the envelope kept; saved, the file
// comes back byte for byte; reset, the impulse is heard as it is.
TEST_F(RoomSimulation, FreehandEnvelopeFromItsFileShapesTheImpulse) {
    svc::dsphost::Patch().GetPlayBlockSize = [] { return 1000; };
    auto zlibFile = [this](const std::string& name, const std::string& values) {
        const std::string path = dir_ + name;
        const std::string cmd = "python3 -c \"import zlib,struct,sys; v=" + values +
                                "; open(sys.argv[1],'wb').write(zlib.compress(struct.pack('<%dh' % len(v), *v)))\" '" +
                                path + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path;
    };
    CConvolutionRT fx;
    const std::string ir = WriteImpulse("free.f32", 4000, 6);
    SetPath(fx, ir);
    fx.SetParameterValue(1017, 1, false, false);
    fx.SetParameterValue(1018, 128, false, false);
    fx.SetParameterValue(1004, 1, false, false);
    ASSERT_TRUE(fx.ReloadImpulse(true));
    EXPECT_FALSE(fx.HasFreehandEnvelope());
    const std::string y = zlibFile("room.rmsy", "[-6554]*500+[0]*500");
    ASSERT_TRUE(fx.LoadFreehandEnvelopeFile(y.c_str()));
    ASSERT_TRUE(fx.HasFreehandEnvelope());
    const std::vector<float> x = RandomSignal(2 * 9000, 8, 0.5f);
    auto direct = [&](bool shaped) {
        std::vector<float> h = dsptest::ReadRawStereo(ir);
        h.resize(2 * 3999);
        if (shaped)
            for (size_t i = 0; i < 500; ++i) h[2 * i] *= FreehandGain(-6554), h[2 * i + 1] *= FreehandGain(-6554);
        return DirectRoom(x, h, fx.GetLatency(), 0, std::pow(10.0, -3 * 0.05), std::pow(10.0, -6 * 0.05), 1.0);
    };
    EXPECT_NEAR(FreehandGain(-6554), 0.1f, 1e-4f);
    EXPECT_EQ(FreehandGain(0), 1.0f);
    EXPECT_NEAR(FreehandGain(32767), 100000.0f, 1.0f);
    EXPECT_LE(dsptest::RelativeRms(dsptest::RunRoomDirect(fx, x, {1000}), direct(true), x.size()), 1e-4);

    CAudioParameterBuffer* b = fx.FindParameterBuffer(22);
    ASSERT_NE(b, nullptr);
    const std::vector<uint8_t> kept(static_cast<uint8_t*>(b->GetData()), static_cast<uint8_t*>(b->GetData()) + b->GetByteSize());
    b->Release();
    const std::string tooShort = dir_ + "short.y", bad = dir_ + "bad.y";
    WriteBytes(tooShort, std::string(5, 'x'));
    WriteBytes(bad, std::string(100, 'U'));
    for (const std::string& refused : {tooShort, bad, zlibFile("long.y", "[100]*4001"), dir_ + "missing.y"}) {
        EXPECT_FALSE(fx.LoadFreehandEnvelopeFile(refused.c_str())) << refused;
        b = fx.FindParameterBuffer(22);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(b->GetData()),
                                       static_cast<uint8_t*>(b->GetData()) + b->GetByteSize()),
                  kept)
            << refused << ": the envelope is kept";
        b->Release();
    }
    const std::string saved = dir_ + "saved.y";
    ASSERT_TRUE(fx.SaveFreehandEnvelopeFile(saved.c_str()));
    EXPECT_EQ(ReadBytes(saved), ReadBytes(y));
    EXPECT_FALSE(plat::FileExists((saved + ".part").c_str()));
    ASSERT_TRUE(fx.ResetFreehandEnvelope());
    EXPECT_FALSE(fx.HasFreehandEnvelope());
    EXPECT_FALSE(fx.SaveFreehandEnvelopeFile((dir_ + "none.y").c_str())) << "no envelope, no file";
    EXPECT_LE(dsptest::RelativeRms(dsptest::RunRoomDirect(fx, x, {1000}), direct(false), x.size()), 1e-4);
}

// The block size decides the latency: 0 when the play block is a multiple of the step, one
// step otherwise, and at half the rate 17 frames more (16 filter taps and the zeros' phase); a
// unit impulse then comes out exactly GetLatency frames late, at half the rate band-limited.
TEST_F(RoomSimulation, UnitImpulseComesOutExactlyTheLatencyLate) {
    const std::string path = dir_ + "unit.f32";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        const float one[2] = {1.0f, 1.0f}, zero[2] = {0.0f, 0.0f};
        std::fwrite(one, sizeof one, 1, f);
        for (int i = 1; i < 500; ++i) std::fwrite(zero, sizeof zero, 1, f);
        std::fclose(f);
    }
    // At half the rate the pulse comes out band-limited: lower and wider, its sum 1 within the
    // half-band filters' error at 0 Hz.
    struct Case {
        int32_t play;
        float quality;
        int32_t latency;
        float peak, tolerance;
        double sumTolerance;
    };
    const Case cases[] = {{4096, 1, 0, 1.0f, 1e-5f, 1e-5}, {1000, 1, 256, 1.0f, 1e-5f, 1e-5},
                          {4096, 2, 17, 0.43f, 0.05f, 0.015}, {1000, 2, 273, 0.43f, 0.05f, 0.015}};
    static int32_t play = 0;
    svc::dsphost::Patch().GetPlayBlockSize = [] { return play; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.play) + " quality " + std::to_string(int(c.quality)));
        play = c.play;
        CConvolutionRT fx;
        SetPath(fx, path);
        fx.SetParameterValue(1017, 1, false, false);
        fx.SetParameterValue(1018, 256, false, false);
        fx.SetParameterValue(1004, c.quality, false, false);
        fx.SetParameterValue(1010, -120, false, false);  // dry off
        fx.SetParameterValue(1011, 0, false, false);     // wet at 0 dB
        for (int32_t at : {3000, 3001}) {
            std::vector<float> x(2 * 20480, 0.0f);
            x[2 * size_t(at)] = x[2 * size_t(at) + 1] = 1.0f;
            const std::vector<float> y = dsptest::RunRoomDirect(fx, x, {c.play});
            EXPECT_EQ(fx.GetLatency(), c.latency);
            size_t peak = 0;
            double sum = 0;
            for (size_t i = 0; i < y.size() / 2; ++i) {
                sum += y[2 * i];
                if (std::abs(y[2 * i]) > std::abs(y[2 * peak])) peak = i;
            }
            EXPECT_EQ(int32_t(peak), at + c.latency) << "impulse at " << at;
            EXPECT_NEAR(y[2 * peak], c.peak, c.tolerance) << "impulse at " << at;
            EXPECT_NEAR(sum, 1.0, c.sumTolerance) << "impulse at " << at;
        }
    }
    // A change of the rate or of the half-band filters prepares the convolution again at once.
    play = 4096;
    CConvolutionRT fx;
    SetPath(fx, path);
    fx.SetParameterValue(1017, 1, false, false);
    fx.SetParameterValue(1018, 256, false, false);
    fx.SetEnabled(true, false, false);
    ASSERT_TRUE(fx.ReloadImpulse(true));
    EXPECT_EQ(fx.GetLatency(), 17);
    fx.SetParameterValue(1020, 2, true, false);
    EXPECT_EQ(fx.GetLatency(), 33) << "32 taps";
    fx.SetParameterValue(1004, 1, true, false);
    EXPECT_EQ(fx.GetLatency(), 0) << "the full rate";
}

// The mix as the parameters give it, on a unit impulse at frame 0 of the impulse response:
// out = o (w x[t - D] + d x[t]); "convrt_flagbypass" leaves the dry signal alone.
TEST_F(RoomSimulation, GainsPositionAndBypass) {
    const std::string path = dir_ + "unit.f32";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        const float one[2] = {1.0f, 1.0f}, zero[2] = {0.0f, 0.0f};
        std::fwrite(one, sizeof one, 1, f);
        for (int i = 1; i < 300; ++i) std::fwrite(zero, sizeof zero, 1, f);
        std::fclose(f);
    }
    struct Case {
        const char* name;
        float bypass, dry, wet, out, position;
        double wantDry, wantWet;
        int32_t delay;
    };
    const Case cases[] = {
        {"defaults", 0, -6, -3, 0, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.15), 0},
        {"output +6 dB, listener at 50", 0, -120, 0, 6, 50, std::pow(10.0, 0.3 - 6.0), std::pow(10.0, 0.3), 4400},
        {"bypassed", 1, -6, -3, 6, 50, 1.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConvolutionRT fx;
        SetPath(fx, path);
        fx.SetParameterValue(1017, 1, false, false);
        fx.SetParameterValue(1018, 128, false, false);
        for (const auto& [id, v] : {std::pair{1000, c.bypass}, {1010, c.dry}, {1011, c.wet}, {1012, c.out}, {1013, c.position},
                                    {1004, 1.0f}})
            fx.SetParameterValue(id, v, false, false);
        std::vector<float> x(2 * 8192, 0.0f);
        x[2 * 1000] = 1.0f;   // left
        x[2 * 2000 + 1] = 0.5f;  // right
        const std::vector<float> y = dsptest::RunRoomDirect(fx, x, {512});
        ASSERT_EQ(fx.GetLatency(), 0);
        std::vector<double> want(x.size(), 0.0);
        want[2 * 1000] += c.wantDry;
        want[2 * size_t(1000 + c.delay)] += c.wantWet;
        want[2 * 2000 + 1] += 0.5 * c.wantDry;
        want[2 * size_t(2000 + c.delay) + 1] += 0.5 * c.wantWet;
        for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], want[i], 1e-5) << i;
    }
}

// "convrt_N" from the impulse length and "convrt_length": the 32-bit factor makes 100 % of
// 1025 frames 1024.99997, so 1024 frames and P = 2048; 5 % of 1000 is 49, so P = 128.
TEST_F(RoomSimulation, PaddedLengthFromTheImpulse) {
    struct Case {
        int32_t frames;
        float percent;
        float padded;
    };
    const Case cases[] = {{1025, 100, 2048}, {1000, 5, 128}, {1024, 100, 2048}, {1, 100, 4}};
    for (const Case& c : cases) {
        CConvolutionRT fx;
        SetPath(fx, WriteImpulse("p" + std::to_string(c.frames) + ".f32", c.frames, 1));
        fx.SetParameterValue(1007, c.percent, false, false);
        ASSERT_TRUE(fx.ReloadImpulse(true));
        EXPECT_EQ(fx.GetParameterValue(1023), c.padded) << c.frames << " at " << c.percent;
        EXPECT_EQ(fx.GetParameterValue(1022), float(c.frames));
    }
    // No impulse: nothing prepared, the input passes unchanged with no latency.
    CConvolutionRT none;
    SetPath(none, dir_ + "missing.f32");
    const std::vector<float> x = RandomSignal(2 * 5000, 9);
    EXPECT_EQ(dsptest::RunRoomDirect(none, x, {1000, 333}), x);
    EXPECT_EQ(none.GetLatency(), 0);
}

// Damping: the impulse is split at 1 kHz by a one-pole low-pass; a damped band falls by
// (100 - p) x 0.6 dB over the used length, the other band is kept. A sine's level near the end
// is then |Hlow gLow + Hhigh gHigh| of the split's responses at its frequency; 100 % each leaves
// the impulse as it is.
TEST(RoomDamping, ADampedBandFallsSixtyDecibelsByTheEnd) {
    constexpr int32_t kRate = 44100, kUsed = 44100;
    struct Case {
        double hz;
        float low, high;
    };
    const Case cases[] = {{60, 100, 0}, {15000, 100, 0}, {60, 0, 100}, {15000, 0, 100}, {15000, 100, 50}, {3000, 40, 10}};
    for (const Case& c : cases) {
        std::vector<float> x(kUsed);
        for (int32_t i = 0; i < kUsed; ++i) x[size_t(i)] = float(std::sin(2 * M_PI * c.hz * i / kRate));
        DampImpulse(x.data(), kUsed, kRate, c.low, c.high);
        // The peak around 1000 values before the end against the law there.
        double peak = 0;
        for (int32_t i = kUsed - 1500; i < kUsed - 500; ++i) peak = std::max(peak, std::fabs(double(x[size_t(i)])));
        const double a = std::exp(-2 * M_PI * 1000.0 / kRate), w = 2 * M_PI * c.hz / kRate;
        const std::complex<double> lowPass = (1 - a) / (1.0 - a * std::exp(std::complex<double>(0, -w)));
        const double at = double(kUsed - 1000) / kUsed;
        const double gLow = std::pow(10.0, -3 * (100 - c.low) * 0.01 * at);
        const double gHigh = std::pow(10.0, -3 * (100 - c.high) * 0.01 * at);
        const double want = std::abs(lowPass * gLow + (1.0 - lowPass) * gHigh);
        EXPECT_NEAR(20 * std::log10(peak), 20 * std::log10(want), 0.5)
            << c.hz << " Hz, low " << c.low << ", high " << c.high;
        if (c.low == 100 && c.high == 0 && c.hz == 60) {
            EXPECT_GT(peak, 0.9) << "a low tone passes the high damping";
        }
        if (c.low == 100 && c.high == 0 && c.hz == 15000) {
            EXPECT_LT(peak, 0.1) << "a high tone loses its band";
        }
    }
    std::vector<float> x(1000), y;
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.3 * double(i)));
    y = x;
    DampImpulse(y.data(), int32_t(y.size()), kRate, 100, 100);
    EXPECT_EQ(x, y) << "no damping leaves the impulse as it is";
}

TEST_F(RoomSimulation, DefaultsFromTheSettings) {
    struct Case {
        int32_t latency, quality;
        RoomDefaults want;
    };
    const Case cases[] = {
        {0, 0, {0, 128, 32768, 1}},   {256, 0, {1, 256, 32768, 1}}, {64, 1, {1, 64, 32768, 2}},
        {4096, 2, {1, 4096, 32768, 1}}, {63, 0, {0, 128, 32768, 1}}, {8192, 1, {0, 128, 8192, 2}},
    };
    for (const Case& c : cases) {
        const RoomDefaults d = RoomDefaultsFor(c.latency, c.quality);
        EXPECT_EQ(d.flagLatency, c.want.flagLatency) << c.latency;
        EXPECT_EQ(d.latencyMin, c.want.latencyMin) << c.latency;
        EXPECT_EQ(d.partLength, c.want.partLength) << c.latency;
        EXPECT_EQ(d.resampleQuality, c.want.resampleQuality) << c.quality;
    }
    svc::settings::Patch().IniGetInt = [](const char* section, const char* key, int32_t d) {
        return std::string(section) == "Factors" && std::string(key) == "RoomSim_DefaultLatencyParameter" ? 256 : d;
    };
    CConvolutionRT fx;
    EXPECT_EQ(fx.GetParameterValue(1017), 1.0f);
    EXPECT_EQ(fx.GetParameterValue(1018), 256.0f);
    EXPECT_EQ(fx.GetParameterValue(1019), 32768.0f);
    EXPECT_EQ(fx.GetParameterValue(1020), 1.0f);
    float mn = 0, mx = 0, def = 0;
    ASSERT_TRUE(fx.GetParameterRange(1018, &mn, &mx, &def));
    EXPECT_EQ(def, 256.0f) << "the settings give the default, not only the value";
}

// The dialog's latency choice, one step after another from the defaults (128, 32768, uniform).
TEST_F(RoomSimulation, SetLatencySamples) {
    CConvolutionRT fx;
    struct Step {
        int32_t n;
        bool changed;
        float flag, minBlock, part;
    };
    const Step steps[] = {
        {32, false, 0, 128, 32768},    // below 64: the default 32768 asked, as it stands
        {256, true, 1, 256, 32768},    // short first partitions of 256
        {256, false, 1, 256, 32768},
        {32, true, 0, 128, 32768},     // back to long partitions of the default
        {65536, true, 0, 128, 65536},
        {4096, true, 1, 4096, 32768},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(fx.SetLatencySamples(s.n), s.changed) << s.n;
        EXPECT_EQ(fx.GetParameterValue(1017), s.flag) << s.n;
        EXPECT_EQ(fx.GetParameterValue(1018), s.minBlock) << s.n;
        EXPECT_EQ(fx.GetParameterValue(1019), s.part) << s.n;
    }
}

TEST_F(RoomSimulation, RelocateImpulseFileKeepsTheFolderOfABareName) {
    const std::string a = WriteImpulse("Hall.f32", 3000, 4), b = WriteImpulse("Room.f32", 2000, 5);
    CConvolutionRT fx;
    char out[260] = "unchanged";
    EXPECT_FALSE(fx.RelocateImpulseFile("x.f32", out)) << "no path yet: nothing";
    EXPECT_STREQ(out, "unchanged");
    SetPath(fx, a);
    ASSERT_TRUE(fx.ReloadImpulse(true));
    EXPECT_TRUE(fx.RelocateImpulseFile(nullptr, out));
    EXPECT_EQ(std::string(out), a);
    EXPECT_TRUE(fx.RelocateImpulseFile("Room.f32", nullptr));
    EXPECT_EQ(std::string(static_cast<char*>(fx.GetParameterBufferData(17, 260))), b);
    EXPECT_EQ(fx.GetParameterValue(1022), 2000.0f) << "the new impulse was read";
    // Only the letter case differs: nothing stored, no reload.
    std::string upper = b;
    for (size_t i = upper.rfind('/') + 1; i < upper.size(); ++i) upper[i] = char(std::toupper(upper[i]));
    fx.SetParameterValue(1022, 1.0f, false, false);
    EXPECT_TRUE(fx.RelocateImpulseFile(upper.c_str(), nullptr));
    EXPECT_EQ(std::string(static_cast<char*>(fx.GetParameterBufferData(17, 260))), b);
    EXPECT_EQ(fx.GetParameterValue(1022), 1.0f) << "not read again";
}

// A 2 s sox impulse with short first partitions at the full and at half the rate, and in
// uniform partitions with the output FFT filter: after the start, 1000 blocks of 512 frames
// (and a held DSP lock passing blocks dry) allocate nothing.
TEST_F(RoomSimulation, ThousandBlocksAllocateNothing) {
    const std::string path = dir_ + "hall.f32";
    ASSERT_TRUE(dsptest::MakeSoxImpulse(path, 2.0));
    for (const auto& [quality, filtered] : {std::pair{1.0f, false}, {2.0f, false}, {2.0f, true}}) {
        SCOPED_TRACE(std::to_string(quality) + (filtered ? " with the output FFT filter" : ""));
        CConvolutionRT fx;
        SetPath(fx, path);
        fx.SetParameterValue(1017, filtered ? 0 : 1, false, false);
        fx.SetParameterValue(1018, 128, false, false);
        fx.SetParameterValue(1019, 8192, false, false);
        fx.SetParameterValue(1014, filtered ? 1 : 0, false, false);
        fx.SetParameterValue(1004, quality, false, false);
        const std::vector<float> tone = RandomSignal(2 * 4096, 11, 0.3f);
        dsptest::RoomInput in;
        in.data = tone.data();
        in.count = tone.size();
        in.cycle = true;
        EffectSourceRecord record{4, &in, int32_t(sizeof in), 0, nullptr};
        AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
        fx.SetEnabled(true, false, false);
        fx.GlobalPlayStart(&s);
        fx.SetSource(&record, 0, dsptest::FillRoomInput);
        fx.SetFormat(4, 7);
        fx.SetFormat(5, 7);
        fx.LocalPlayStart();
        std::vector<float> out(2 * 512);
        ASSERT_EQ(fx.RenderBlock(out.data(), 512 * 8, nullptr), 0);
        ASSERT_TRUE(fx.HasImpulse());
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        int32_t failed = 0;
        double loudest = 0;
        for (int32_t b = 1; b <= 1000; ++b) {
            failed += fx.RenderBlock(out.data(), 512 * 8, nullptr) != 0;
            for (float v : out) loudest = std::max(loudest, double(std::abs(v)));
        }
        const long long allocations = kortest::RenderAllocations();
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(loudest, 0.01) << "the reverb is heard";
        fx.LocalPlayStop();
        fx.GlobalPlayStop();
    }
}

// The window's edits while another thread renders: drawn envelopes, hall and mix values and a
// new latency each prepare the impulse anew and swap it in under the lock; every block the
// render thread pulls meanwhile is whole and finite, and the last values are what it plays.
TEST_F(RoomSimulation, EditsAndReloadsWhileAnotherThreadRenders) {
    const std::string path = dir_ + "busy.f32";
    ASSERT_TRUE(dsptest::MakeSoxImpulse(path, 0.2));
    CConvolutionRT fx;
    SetPath(fx, path);
    fx.SetParameterValue(1017, 1, false, false);
    fx.SetParameterValue(1018, 256, false, false);
    const std::vector<float> tone = RandomSignal(2 * 4096, 12, 0.3f);
    dsptest::RoomInput in;
    in.data = tone.data();
    in.count = tone.size();
    in.cycle = true;
    EffectSourceRecord record{4, &in, int32_t(sizeof in), 0, nullptr};
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    fx.SetEnabled(true, false, false);
    fx.GlobalPlayStart(&s);
    fx.SetSource(&record, 0, dsptest::FillRoomInput);
    fx.SetFormat(4, 7);
    fx.SetFormat(5, 7);
    fx.LocalPlayStart();
    std::vector<float> first(2 * 512);
    ASSERT_EQ(fx.RenderBlock(first.data(), 512 * 8, nullptr), 0);
    ASSERT_TRUE(fx.HasImpulse());
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0}, bad{0};
    std::thread render([&] {
        SetEffectAudioThread(true);
        std::vector<float> out(2 * 512);
        while (!stop.load() || blocks.load() < 50) {
            if (fx.RenderBlock(out.data(), 512 * 8, nullptr) != 0) bad.fetch_add(1);
            for (float v : out)
                if (!std::isfinite(v)) bad.fetch_add(1);
            blocks.fetch_add(1);
        }
        SetEffectAudioThread(false);
    });
    const int32_t frames = fx.GetParameterValue(1022) > 0 ? int32_t(fx.GetParameterValue(1022)) : 8820;
    std::vector<int16_t> env(size_t(frames), 0);
    for (int32_t round = 0; round < 12; ++round) {
        std::fill(env.begin(), env.end(), int16_t(-300 * round));
        EXPECT_TRUE(fx.StoreFreehandEnvelope(env, RoomUsedFrames(fx.GetParameterValue(1007), frames)));
        fx.SetParameterValue(1006, float(100 - 5 * round), true, true);
        fx.SetParameterValue(1011, float(-3 - round), true, true);
        fx.SetLatencySamples(round % 2 ? 512 : 256);
    }
    stop.store(true);
    render.join();
    EXPECT_GE(blocks.load(), 50);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(fx.HasImpulse());
    EXPECT_EQ(fx.Layout().smallBlock, 512) << "the last latency";
    fx.LocalPlayStop();
    fx.GlobalPlayStop();
}

// The prepared spectra go into the playing project's impulse store; a copy of the effect (as an
// undo restores it) takes them from there and sounds the same; a changed layout makes them anew
// in the same entry, which its only user keeps.
TEST_F(RoomSimulation, PreparedSpectraAreKeptInTheProjectsImpulseStore) {
    static ProjektInfo pi{};
    pi.pi_Kind = kProjektVip;
    std::snprintf(pi.pi_Folder, sizeof pi.pi_Folder, "%s", dir_.c_str());
    std::snprintf(pi.pi_Name, sizeof pi.pi_Name, "%s", "song.VIP");
    svc::engine::Patch().GetPlayProject = [] { return &pi; };
    const std::string path = WriteImpulse("hall.f32", 5000, 3);
    CConvolutionRT fx;
    SetPath(fx, path);
    fx.SetParameterValue(1017, 1, false, false);
    fx.SetParameterValue(1018, 128, false, false);
    const std::vector<float> x = RandomSignal(2 * 8192, 6, 0.5f);
    const std::vector<float> first = dsptest::RunRoomDirect(fx, x, {512});
    const int32_t id = int32_t(fx.GetParameterValue(1021));
    ASSERT_GE(id, 0) << "an entry was taken";
    CImpulseFileStore* store = ProjectImpulseStore(&pi, false);
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->Find(id), nullptr);
    EXPECT_EQ(store->Find(id)->refCount, 1);

    // The copy reads the stored spectra: its impulse file, now zeros of the same length, would
    // give silence if they were computed again.
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        const std::vector<float> zeros(2 * 5000, 0.0f);
        std::fwrite(zeros.data(), sizeof(float), zeros.size(), f);
        std::fclose(f);
    }
    CAudioEffect* copy = fx.Duplicate(0x4);
    ASSERT_NE(copy, nullptr);
    auto* room = dynamic_cast<CConvolutionRT*>(copy);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(dsptest::RunRoomDirect(*room, x, {512}), first) << "the stored spectra sound as before";
    EXPECT_EQ(int32_t(room->GetParameterValue(1021)), id);
    copy->Release();

    // A new layout is computed from the file (now silent) and written over the sole user's entry.
    fx.SetParameterValue(1018, 256, true, false);
    const std::vector<float> again = dsptest::RunRoomDirect(fx, x, {512});
    EXPECT_EQ(int32_t(fx.GetParameterValue(1021)), id);
    double wet = 0;
    const size_t late = 2 * size_t(fx.GetLatency());
    ASSERT_EQ(late, 2 * 17u) << "half the rate: the filters' delay on both paths";
    for (size_t i = late; i < again.size(); ++i)
        wet = std::max(wet, std::abs(again[i] - std::pow(10.0, -0.3) * x[i - late]));
    EXPECT_LT(wet, 1e-6) << "computed anew from the silent file";
    FreeProjectImpulseStore(&pi);
}


// Values stored as the graph's drawing leaves them: compressed into buffer 22, read back as
// they were (unity past the used length), and the next blocks hear the impulse shaped by them.
TEST_F(RoomSimulation, AnEnvelopeStoredFromItsValuesShapesTheNextBlocks) {
    svc::dsphost::Patch().GetPlayBlockSize = [] { return 1000; };
    CConvolutionRT fx;
    const std::string ir = WriteImpulse("drawn.f32", 3000, 7);
    SetPath(fx, ir);
    fx.SetParameterValue(1017, 1, false, false);
    fx.SetParameterValue(1018, 128, false, false);
    fx.SetParameterValue(1007, 50, false, false);  // 1499 used (50 x the float 0.01 x 3000)
    fx.SetParameterValue(1004, 1, false, false);   // full rate: compared with the direct convolution
    ASSERT_TRUE(fx.ReloadImpulse(true));
    std::vector<int16_t> values;
    fx.FreehandEnvelopeValues(3000, &values);
    EXPECT_EQ(values, std::vector<int16_t>(3000, 0)) << "none stored: unity everywhere";
    for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(i < 700 ? -3277 : 1000);  // 0.5 (-10 dB), then louder
    ASSERT_TRUE(fx.StoreFreehandEnvelope(values, 1500));
    std::vector<int16_t> back;
    fx.FreehandEnvelopeValues(3000, &back);
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], i < 1500 ? values[i] : 0) << i;
    EXPECT_FALSE(fx.StoreFreehandEnvelope(values, 0));

    const std::vector<float> x = RandomSignal(2 * 6000, 9, 0.5f);
    std::vector<float> h = dsptest::ReadRawStereo(ir);
    h.resize(2 * 1499);
    for (size_t i = 0; i < 1499; ++i) h[2 * i] *= FreehandGain(values[i]), h[2 * i + 1] *= FreehandGain(values[i]);
    const std::vector<double> want =
        DirectRoom(x, h, fx.GetLatency(), 0, std::pow(10.0, -3 * 0.05), std::pow(10.0, -6 * 0.05), 1.0);
    EXPECT_LE(dsptest::RelativeRms(dsptest::RunRoomDirect(fx, x, {1000}), want, x.size()), 1e-4);
}

// The graph's levels, view and points: a 200 by 172 graph at (20, 15).
TEST(ImpulseGraph, LevelsAndTheViewMapAsTheGraphDraws) {
    ImpulseGraphLayout g;
    g.left = 20, g.top = 15, g.right = 220, g.bottom = 187;
    g.usedLength = 2000;
    const struct {
        int32_t mode;
        double gain;
        int32_t y;
    } levels[] = {
        {kGraphDb, 1.0, 15 + 33},  {kGraphDb, 1.4125, 15},     {kGraphDb, 2.0, 15},      {kGraphDb, 0.5, 15 + 45},
        {kGraphDb, 0.0, 187},      {kGraphLinear, 1.0, 15 + 33}, {kGraphLinear, 0.0, 15 + 168}, {kGraphLinear, -1, 187},
        {7, 1.0, 15},
    };
    for (const auto& l : levels) EXPECT_EQ(g.LevelToGraphY(l.mode, l.gain), l.y) << l.mode << " " << l.gain;
    EXPECT_DOUBLE_EQ(g.GraphYToLevel(kGraphLinear, 15 + 33), 1.0);
    EXPECT_DOUBLE_EQ(g.GraphYToLevel(kGraphLinear, 0), g.GraphYToLevel(kGraphLinear, 15)) << "clamped to the top";
    EXPECT_NEAR(g.GraphYToLevel(kGraphDb, 15), std::pow(10.0, 0.05 * 3), 1e-12);
    EXPECT_NEAR(g.GraphYToLevel(kGraphDb, 15 + 45), std::pow(10.0, -0.3), 1e-12);
    EXPECT_EQ(g.GraphYToLevel(3, 100), 1.0);
    ImpulseGraphLayout small = g;
    small.bottom = 100;
    EXPECT_EQ(small.LevelToGraphY(kGraphLinear, 0.0), 100) << "gain 0 clamped to a smaller graph's bottom";

    // Zoom 0, scroll 0, 10 ms pre-delay at 44100: the view starts 441 samples of empty time
    // before the impulse; at scroll 100 it ends at the last used sample.
    g.preDelayMs = 10;
    EXPECT_EQ(g.ViewStart(), -441);
    EXPECT_DOUBLE_EQ(g.SampleAt(g.left), -441.0);
    g.scroll = 100, g.zoom = 2;
    EXPECT_DOUBLE_EQ(g.SampleAt(g.right), 2000.0);
    g.preDelayMs = 0, g.scroll = 50;
    EXPECT_EQ(g.ViewStart(), 750);
    int32_t index = 0;
    float gain = 0;
    g.mode = kGraphLinear;
    g.GraphPointToEnvelope(500, -40, &index, &gain);
    EXPECT_EQ(index, 750 + 500) << "clamped to the right edge";
    EXPECT_NEAR(gain, (168.0 - 0) / 135.0, 1e-6) << "and the top";
}

// Peaks per column over per-frame magnitudes: never past used - 1, nothing from a negative
// position, a silent run keeps the previous peak and points at its middle.
TEST(ImpulseGraph, PeakInRangeReadsTheUsedFramesOnce) {
    const std::vector<float> mags = {0.0f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f, 1.0f, 0.1f};
    float peak = -1;
    int32_t q = 0, at = -1;
    EXPECT_EQ(PeakInRange(mags.data(), 10, &q, 3, &peak, &at), 3);
    EXPECT_EQ(q, 3);
    EXPECT_EQ(peak, 0.5f * 32768);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(PeakInRange(mags.data(), 10, &q, 4, &peak, &at), 4);
    EXPECT_EQ(peak, 0.5f * 32768) << "silent: the previous peak stays";
    EXPECT_EQ(at, 5) << "and the index is the middle of the range";
    EXPECT_EQ(PeakInRange(mags.data(), 10, &q, 50, &peak, &at), 2) << "up to used - 1";
    EXPECT_EQ(q, 9);
    EXPECT_EQ(at, 8);
    q = -4;
    EXPECT_EQ(PeakInRange(mags.data(), 10, &q, 3, &peak, &at), 0);
    EXPECT_EQ(q, -4);
}

// Drawing from index 100 at gain 1 to index 104 at gain 0.5 stores 0.875, 0.75 and 0.625
// between; the first move only marks the move; leftwards fills too; the border and a busy
// mouse start nothing.
TEST(ImpulseGraph, FreehandDrawingFillsBetweenThePointsLinearlyInGain) {
    ImpulseGraphLayout g;
    g.left = 0, g.top = 0, g.right = 1000, g.bottom = 300;
    g.usedLength = 1000;  // one sample per pixel
    g.mode = kGraphLinear;
    const int32_t unity = 33, half = 168 - 67;  // gains 1 and 101/135
    const float halfGain = 67.0f / 135.0f;
    auto value = [](double gain) { return int16_t(std::clamp(std::log10(gain) * 0.2, -1.0, 1.0) * 32767.0); };
    std::vector<int16_t> env(1000, 7);
    FreehandDrawing d;
    EXPECT_FALSE(d.ContinueEnvelopeDraw(g, &env, 5, 5, false)) << "not drawing";
    EXPECT_FALSE(d.EndEnvelopeDraw());
    EXPECT_FALSE(d.BeginEnvelopeDraw(g, &env, 0, 50, false)) << "on the border";
    EXPECT_FALSE(d.BeginEnvelopeDraw(g, &env, 100, 50, true)) << "another control holds the mouse";
    ASSERT_TRUE(d.BeginEnvelopeDraw(g, &env, 100, unity, false));
    EXPECT_EQ(env[100], 0);
    EXPECT_TRUE(d.ContinueEnvelopeDraw(g, &env, 300, unity, false));
    EXPECT_EQ(env[300], 7) << "the first move only marks the move";
    ASSERT_TRUE(d.ContinueEnvelopeDraw(g, &env, 104, half + 1, false));
    const float end = float((168.0 - (half + 1)) / 135.0);
    EXPECT_EQ(env[104], value(end));
    for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(env[size_t(100 + k)], value(1.0 + (end - 1.0) * k / 4.0)) << k;
    EXPECT_EQ(env[105], 7);
    // Leftwards, down to 0.5 exactly at the middle: 102 at 0.5 fills nothing strictly between.
    ASSERT_TRUE(d.ContinueEnvelopeDraw(g, &env, 101, half, false));
    EXPECT_EQ(env[101], value(halfGain));
    ASSERT_TRUE(d.ContinueEnvelopeDraw(g, &env, 97, unity, false));
    for (int32_t i = 98; i <= 100; ++i) EXPECT_EQ(env[size_t(i)], value(halfGain + (1.0 - halfGain) * (101 - i) / 4.0)) << i;
    EXPECT_EQ(env[96], 7);
    EXPECT_TRUE(d.EndEnvelopeDraw());
    EXPECT_FALSE(d.Active());
    std::vector<int16_t> none;
    EXPECT_FALSE(d.BeginEnvelopeDraw(g, &none, 100, 50, false)) << "no envelope";
}


// The global room's hall envelope over a points of the displayed length w of an impulse of l
// samples (the early segment 10 % of l).
TEST(ImpulseGraph, HallEnvelopeOfTheGlobalRoom) {
    const struct {
        int32_t a, b, l, w, early, late;
        double gain;
        const char* what;
    } rows[] = {
        {400, 0, 4000, 4000, 100, 100, 1.0, "both 100: flat"},
        {400, 399, 4000, 4000, 100, 100, 1.0, "both 100: flat to the end"},
        {400, 40, 4000, 4000, 50, 0, 1.0, "the breakpoint at 10 %"},
        {400, 0, 4000, 4000, 50, 0, std::pow(0.5, 6.0), "the early segment starts at (early/100)^6"},
        {400, 400, 4000, 4000, 100, 0, std::pow(0.15, 6.0), "late 0 ends at 0.15^6"},
        {400, 220, 4000, 4000, 100, 50, std::pow(0.575, 3.0), "halfway down the late segment"},
        {100, 50, 4000, 200, 50, 0, std::pow(0.5, 4.5), "length 5 %: all of it early (d 200 of 100 points)"},
        {8, 0, 8, 8, 50, 0, 1.0, "shorter than 10 samples: no early segment"},
        {8, 8, 8, 8, 50, 0, std::pow(0.15, 6.0), "and only the late one"},
        {10, 10, 100, 10, 50, 0, 1.0, "a - d of 0 at the breakpoint: flat, not a division by 0"},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(RoomSimEnvelopeGain(r.a, r.b, r.l, r.w, r.early, r.late), r.gain, 1e-6 * std::max(1.0, r.gain)) << r.what;
}

}  // namespace
