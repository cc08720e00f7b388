// "No&ise Reduction..." in the running program on the stepped virtual device: a sox-made 1 kHz
// tone in white noise and a noise-only sample opened from the command line; the dialog takes
// the noise sample from its list, Play / Stop plays the marked range through the reduction
// (the samples OK writes, later by the bank's latency, and no heap call in the fill), Preview
// plays a rendered piece, OK reduces the range in one undo step (equal to the engine run
// directly on the same samples; outside the range nothing changes; sox's stats: the noise
// floor at least 15 dB down, the tone within 0.5 dB), Ctrl+Z gives every sample back.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "../app/DialogInput.h"
#include "../app/SteppedProgramFixture.h"
#include "../project/WavTestEnv.h"
#include "DSP/fftfilter/NoiseReduction.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/fftfilter/SpectralState.h"
#include "DSP/restore/Declip.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/Paths.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "engine/devices/PlayUnit.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "support/AllocationCount.h"
#include "support/Shell.h"
#include "ui/spectral/DeclipDialog.h"
#include "ui/spectral/NoiseReductionDialog.h"
#include "ui/spectral/NoiseReductionRun.h"

namespace {

constexpr UINT kNoiseReductionCommand = 33309;
constexpr int32_t kFrames = 3 * 44100;
constexpr int32_t kRangeEnd = 2 * 44100 + 22050;

std::vector<int16_t> Values(SampleInfo* si) {
    std::vector<int16_t> out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
    for (int64_t i = 0; vp && i < si->si_Size; ++i) out.push_back(int16_t(ReadSampleFwd(vp)));
    FreeVPointer(vp, "TEST", __LINE__);
    return out;
}

double StatDb(const std::string& file, const std::string& effect) {
    const std::string out = kortest::Out("sox '" + file + "' -n " + effect + " stats 2>&1");
    const size_t at = out.find("RMS lev dB");
    if (at == std::string::npos) return 999;
    return std::strtod(out.c_str() + at + std::strlen("RMS lev dB"), nullptr);
}

class ProgramNoiseReductionTest : public apptest::SteppedProgramFixture {
protected:
    static constexpr int32_t kPreviewFrames = 8192;

    void SetUp() override {
        SteppedProgramFixture::SetUp();
        ini("Factors", "RealTimeBufferSize", std::to_string(kPreviewFrames).c_str());
        const std::string tone = dir_ + "tone_only.wav", noise = dir_ + "noise_only.wav";
        wav_ = dir_ + "noisy.wav";
        noise_ = dir_ + "hiss.wav";
        ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + tone + "' synth 3 sine 1000 vol 0.25"));
        ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + noise + "' synth 3 whitenoise vol 0.02"));
        ASSERT_TRUE(kortest::Sh("sox -m '" + tone + "' '" + noise + "' '" + wav_ + "'"));
        // The noise sample: other samples of the same noise.
        ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + noise_ + "' synth 6 whitenoise vol 0.02 trim 4 2"));
    }
    CKor4Doc* StartOnBoth() {
        plat::VirtualSetWaveDevices(&device_, 1);
        ui::test::OnNextModalDialog(nullptr);
        // The noisy file opens last: its window is the active one the menu command works on.
        app_->m_Args = {noise_, wav_};
        started_ = true;
        if (!app_->InitInstance()) return nullptr;
        for (ui::Document* d : GetProjectTemplate()->GetDocuments()) {
            auto* doc = static_cast<CKor4Doc*>(d);
            ProjektInfo* pi = apptest::ShownProject(doc);
            if (pi && std::string(pi->pi_Name).find("noisy") != std::string::npos) return doc;
        }
        return nullptr;
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Click(HWND dlg, int32_t id) {
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))) << id;
        Pump();
    }
    static std::vector<int16_t> Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kPreviewFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> out(bytes.size() / 2);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    std::string noise_;
};

// The reduction run directly over the range's samples with the records' settings and the
// profiles measured from the noise sample's samples (16-bit values, stereo).
std::vector<int16_t> DirectRun(const std::vector<int16_t>& src, const std::vector<int16_t>& noise, int32_t frames) {
    const GlobalSpectralState& g = SpectralState();
    WolaGeometry geo;
    EXPECT_TRUE(WolaGeometryFor(g.s.Resolution, g.s.Filter_Precision, &geo));
    std::vector<float> left(size_t(geo.n / 2)), right(left.size());
    for (int32_t c = 0; c < 2; ++c) {
        std::vector<float> channel(noise.size() / 2);
        for (size_t i = 0; i < channel.size(); ++i) channel[i] = noise[2 * i + size_t(c)];
        struct R {
            static int32_t Read(void* ctx, int64_t at, float* out, int32_t count) {
                auto* v = static_cast<std::vector<float>*>(ctx);
                int32_t n = 0;
                for (; n < count && at + n < int64_t(v->size()); ++n) out[n] = (*v)[size_t(at + n)];
                return n;
            }
        };
        AnalyseNoiseProfile(R::Read, &channel, int64_t(channel.size()), geo.n, g.s.Filter_Precision,
                            c == 0 ? left.data() : right.data());
    }
    WolaFilterBank bank;
    EXPECT_EQ(1, bank.Start(geo, 2));
    NoiseReductionRule rule;
    EXPECT_EQ(1, rule.Prepare(geo.n));
    rule.SetProfiles(left.data(), right.data());
    rule.SetSettings(CurrentNrBlockSettings());
    const int32_t latency = bank.Latency();
    std::vector<float> in(size_t(frames + latency) * 2, 0.0f), out(in.size());
    for (size_t i = 0; i < size_t(frames) * 2; ++i) in[i] = src[i];
    // After the range the track's samples follow (the run reads past its end).
    for (size_t i = size_t(frames) * 2; i < in.size() && i < src.size(); ++i) in[i] = src[i];
    bank.Process(in.data(), out.data(), frames + latency, rule);
    std::vector<int16_t> r(size_t(frames) * 2);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = int16_t(std::clamp(std::lrint(out[i + size_t(latency) * 2]), -32768L, 32767L));
    return r;
}

TEST_F(ProgramNoiseReductionTest, SampleListenAndReduceTheRange) {
    CKor4Doc* doc = StartOnBoth();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = apptest::ShownProject(doc);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    const std::vector<int16_t> original = Values(si);
    ASSERT_EQ(size_t(2 * kFrames), original.size());
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = kRangeEnd;
    std::vector<int16_t> noiseSamples;

    std::vector<int16_t> heard;
    long long fillAllocations = -1;
    bool seen = false, previewPlayed = false;
    int32_t latency = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        Pump();
        // The list: " " first (no "NoiseSample" is open), then the other open wave project.
        HWND list = ui::GetDlgItem(dlg, kNrNoiseListId);
        ASSERT_EQ(2, int(ui::SendMessage(list, CB_GETCOUNT, 0, 0)));
        ASSERT_TRUE(ui::test::SelectItem(list, 1));
        Pump();
        ProjektInfo* noise = CurrentNoiseProject();
        ASSERT_NE(noise, nullptr);
        noiseSamples = Values(FirstTrack(noise));
        EXPECT_EQ(4096, NrState().AnalysedFftSize) << "measured on choosing";
        // The graph shows the measured spectrum over the bins, and its threshold.
        EXPECT_GT(NoiseReductionGraphBins(), 1900) << "of 2048 bins";
        dlgtest::Png(dlg, "noise_reduction_graph.png");
        // The first opening's row (medium broadband noise, songs), then full reduction by the mix fader.
        EXPECT_EQ(4096, SpectralState().s.Resolution);
        EXPECT_EQ(20, NrParams().Mix);
        HWND mix = ui::GetDlgItem(dlg, kNrMixId);
        ui::SendMessage(mix, TBM_SETPOS, 1, 40);
        ui::SendMessage(dlg, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(mix));
        Pump();
        EXPECT_EQ(40, NrParams().Mix);
        EXPECT_EQ("100", dlgtest::Text(dlg, kNrMixEditId));
        // Smoothing over bins averages a lone tone's gain with its neighbours': off for a pure tone.
        HWND smooth = ui::GetDlgItem(dlg, kNrSmoothId);
        ui::SendMessage(smooth, TBM_SETPOS, 1, 1);
        ui::SendMessage(dlg, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(smooth));
        Pump();
        EXPECT_EQ(1, NrParams().Smooth);

        // Play / Stop: the looping range through the reduction.
        plat::VirtualTakeOutput(0);
        Click(dlg, kNrPlayId);
        EXPECT_EQ(1, PlaybackRunning);
        heard = Step(12);
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        for (int i = 0; i < 3; ++i) FillNoiseReductionPreview(&PlayUnits[0]);
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        fillAllocations = kortest::RenderAllocations();
        Click(dlg, kNrPlayId);
        apptest::DrainPlayback(kPreviewFrames, true);
        EXPECT_EQ(0, PlaybackRunning);

        // Preview: a rendered piece of the range plays.
        Click(dlg, kNrPreviewId);
        previewPlayed = PlaybackRunning == 1 && GetPreviewProject() != nullptr;
        apptest::DrainPlayback(kPreviewFrames, true);

        WolaGeometry geo;
        WolaGeometryFor(SpectralState().s.Resolution, SpectralState().s.Filter_Precision, &geo);
        latency = 2 * geo.half;
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kNoiseReductionCommand, 0), 0);
    Pump();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(previewPlayed);
    EXPECT_EQ(0, fillAllocations) << "the preview fill";

    // One undo step; the range as the engine run directly, the rest untouched.
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
    const std::vector<int16_t> reduced = Values(si);
    ASSERT_EQ(original.size(), reduced.size());
    const std::vector<int16_t> direct = DirectRun(original, noiseSamples, kRangeEnd);
    int32_t worst = 0;
    for (size_t i = 0; i < direct.size(); ++i) worst = std::max(worst, std::abs(direct[i] - reduced[i]));
    EXPECT_LE(worst, 1) << "against the engine run directly";
    EXPECT_TRUE(std::equal(original.begin() + 2 * kRangeEnd, original.end(), reduced.begin() + 2 * kRangeEnd))
        << "outside the range";

    // The preview played what OK wrote, the bank's latency later (the range's loop aside).
    ASSERT_GT(heard.size(), size_t(2 * (latency + 20000)));
    worst = 0;
    for (size_t i = 0; i < 2 * 20000; ++i) worst = std::max(worst, std::abs(heard[size_t(2 * latency) + i] - reduced[i]));
    EXPECT_LE(worst, 1) << "preview against the range step";

    // sox on the range: the noise above 2 kHz at least 15 dB down, the tone within 0.5 dB.
    const std::string before = dir_ + "before.wav", after = dir_ + "after.wav";
    auto write = [&](const std::string& path, const std::vector<int16_t>& v) {
        std::vector<double> d(v.begin(), v.begin() + 2 * kRangeEnd);
        for (double& x : d) x /= 32768.0;
        return wavtest::WriteWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, d);
    };
    ASSERT_TRUE(write(before, original));
    ASSERT_TRUE(write(after, reduced));
    const double noiseBefore = StatDb(before, "sinc 2000"), noiseAfter = StatDb(after, "sinc 2000");
    EXPECT_LT(noiseAfter, noiseBefore - 15) << noiseBefore << " -> " << noiseAfter;
    EXPECT_NEAR(StatDb(before, "sinc 900-1100"), StatDb(after, "sinc 900-1100"), 0.5);

    // Ctrl+Z: every sample back.
    CKor4View* view = apptest::ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), 'Z', true, MK_CONTROL);
    ui::test::SendKey(view->Handle(), 'Z', false, MK_CONTROL);
    Pump();
    EXPECT_TRUE(Values(si) == original);
}

}  // namespace

// "D&eclipping..." on a sox-clipped sine (440 Hz at 1.4 x full scale, a little hiss): OK
// rebuilds the range in one undo step, at least 10 dB closer to the unclipped sine (after the
// best gain: "Adjust maximum level to 0 dB" scales it), the peak at full scale; Ctrl+Z gives
// every sample back.
namespace {

class ProgramDeclipTest : public apptest::SteppedProgramFixture {
protected:
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Click(HWND dlg, int32_t id) {
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))) << id;
        Pump();
    }
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + "clipped.wav";
        reference_ = dir_ + "reference.wav";
        // The reference in float (1.4 times its level in the test), the clipped copy in 16 bits.
        ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 1 -e float -b 32 '" + dir_ + "hiss.wav' synth 1 whitenoise vol 0.001"));
        ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 1 -e float -b 32 '" + dir_ + "sine.wav' synth 1 sine 440 vol 0.999"));
        ASSERT_TRUE(kortest::Sh("sox -m -v 1 '" + dir_ + "sine.wav' -v 1 '" + dir_ + "hiss.wav' '" + reference_ + "'"));
        // sox clips as it writes 16 bits at 1.4 times the level.
        ASSERT_TRUE(kortest::Sh("sox '" + reference_ + "' -b 16 -e signed '" + wav_ + "' vol 1.4 2>/dev/null"));
    }
    std::string reference_;
};

std::vector<double> ReadFloats(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<double> v(size_t(info.frames * info.channels));
    if (f) sf_read_double(f, v.data(), sf_count_t(v.size())), sf_close(f);
    return v;
}

double ErrorAfterBestGainDb(const std::vector<int16_t>& y, const std::vector<double>& x) {
    double xy = 0, yy = 0, xx = 0;
    for (size_t i = 0; i < x.size(); ++i) xy += x[i] * y[i], yy += double(y[i]) * y[i], xx += x[i] * x[i];
    const double g = yy > 0 ? xy / yy : 0;
    double e = 0;
    for (size_t i = 0; i < x.size(); ++i) e += (g * y[i] - x[i]) * (g * y[i] - x[i]);
    return 10 * std::log10(e / xx);
}

TEST_F(ProgramDeclipTest, OkRebuildsTheClippedRunsInOneUndoStep) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = apptest::ShownProject(doc);
    SampleInfo* si = FirstTrack(pi);
    const std::vector<int16_t> clipped = Values(si);
    std::vector<double> reference = ReadFloats(reference_);
    ASSERT_EQ(clipped.size(), reference.size());
    for (double& v : reference) v *= 1.4 * 32768.0;
    int32_t peak = 0;
    for (int16_t v : clipped) peak = std::max(peak, std::abs(int32_t(v)));
    ASSERT_GE(peak, 32767) << "sox clipped it";

    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        Pump();
        EXPECT_EQ("-0.1", dlgtest::Text(dlg, kDcLevelId));
        EXPECT_EQ("3", dlgtest::Text(dlg, kDcSamplesId));
        EXPECT_EQ(BST_CHECKED, ui::IsDlgButtonChecked(dlg, kDcScaleId));
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33260, 0), 0);
    Pump();
    ASSERT_TRUE(seen);
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
    const std::vector<int16_t> repaired = Values(si);
    ASSERT_EQ(clipped.size(), repaired.size());
    const double before = ErrorAfterBestGainDb(clipped, reference), after = ErrorAfterBestGainDb(repaired, reference);
    EXPECT_LT(after, before - 10) << before << " -> " << after;
    int32_t newPeak = 0;
    for (int16_t v : repaired) newPeak = std::max(newPeak, std::abs(int32_t(v)));
    EXPECT_GE(newPeak, 32766) << "scaled to 0 dB";

    CKor4View* view = apptest::ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), 'Z', true, MK_CONTROL);
    ui::test::SendKey(view->Handle(), 'Z', false, MK_CONTROL);
    Pump();
    EXPECT_TRUE(Values(si) == clipped);
}

}  // namespace

// The preset lists of the two dialogs: a file of the preset folder is listed after "Unsaved
// Parameters" and choosing it sets the dialog's values; declipping takes its level from the
// marked range's height.
namespace {

std::string PresetInFolder(const char* name, const char* ext) {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    plat::CreateFolders(folder);
    return controls::PresetFilePath(name, 3, ext);
}

TEST_F(ProgramNoiseReductionTest, PresetListSetsTheValuesOfASetupFileAndLoadOpensANoiseSample) {
    const std::string preset = PresetInFolder("Vinyl", "nrd");
    // A noise sample of the noise-print folder, opened by "Load".
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string prints = std::string(folder) + "NoisePrintSamples";
    ASSERT_TRUE(plat::CreateFolders(prints.c_str()));
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + prints + "/print.wav' synth 2 whitenoise vol 0.02"));
    CKor4Doc* doc = StartOnBoth();
    ASSERT_NE(doc, nullptr);
    const std::pair<const char*, const char*> keys[] = {{"Res", "3"}, {"Attack", "55"}, {"MixKor50", "15"},
                                                        {"Presnoise", "6"}, {"Precision", "4"}};
    for (const auto& [k, v] : keys) plat::IniWriteString(preset.c_str(), kNoiseReductionPresetSection, k, v);
    bool seen = false;
    auto inside = [&](HWND dlg) {
        seen = true;
        Pump();
        HWND list = ui::GetDlgItem(dlg, kNrPresetListId);
        ASSERT_EQ(2, int(ui::SendMessage(list, CB_GETCOUNT, 0, 0)));
        ASSERT_TRUE(ui::test::SelectItem(list, 1));
        Pump();
        EXPECT_EQ("55", dlgtest::Text(dlg, kNrAttackEditId));
        EXPECT_EQ("15", dlgtest::Text(dlg, kNrMixEditId));
        EXPECT_EQ(BST_CHECKED, ui::IsDlgButtonChecked(dlg, kNrResHighId));
        EXPECT_EQ(BST_CHECKED, ui::IsDlgButtonChecked(dlg, kNrPrecHighId));
        EXPECT_EQ(8192, SpectralState().s.Resolution);
        EXPECT_EQ(6, int(ui::SendMessage(ui::GetDlgItem(dlg, kNrNoiseTypeId), CB_GETCURSEL, 0, 0)));

        ui::test::OnNextModalDialog([](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "print.wav");
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
        Click(dlg, kNrLoadNoiseId);
        ProjektInfo* loaded = CurrentNoiseProject();
        ASSERT_NE(loaded, nullptr);
        EXPECT_NE(std::string(loaded->pi_Name).find("print"), std::string::npos) << loaded->pi_Name;
        EXPECT_EQ(0, int(ui::SendMessage(ui::GetDlgItem(dlg, kNrNoiseListId), CB_GETCURSEL, 0, 0))) << "first";
        EXPECT_EQ(8192, NrState().AnalysedFftSize) << "measured on loading";
    };
    ui::test::OnNextModalDialog([&](HWND dlg) {
        inside(dlg);
        ui::PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kNoiseReductionCommand, 0), 0);
    Pump();
    EXPECT_TRUE(seen);
}

TEST_F(ProgramDeclipTest, PresetListAndTheLevelOfTheRangesHeight) {
    const std::string preset = PresetInFolder("Hard Clips", "dcl");
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = apptest::ShownProject(doc);
    ASSERT_NE(pi, nullptr);
    plat::IniWriteString(preset.c_str(), kDeclipPresetSection, "Samples", "7");
    plat::IniWriteString(preset.c_str(), kDeclipPresetSection, "Smooth", "4");
    plat::IniWriteString(preset.c_str(), kDeclipPresetSection, "dB", "-2.5");
    plat::IniWriteString(preset.c_str(), kDeclipPresetSection, "Flags", "0");
    pi->pi_RangeInfo.ri_Left = 100, pi->pi_RangeInfo.ri_Right = 20000;
    pi->pi_RangeInfo.ri_Top = 16384, pi->pi_RangeInfo.ri_Bottom = -8192;
    const DeclipSettings kept = DeclipParams();
    bool seen = false;
    auto inside = [&](HWND dlg) {
        seen = true;
        Pump();
        Click(dlg, kDcLevelFromHeightId);
        EXPECT_EQ("-6.0", dlgtest::Text(dlg, kDcLevelId));
        EXPECT_NEAR(-6.02, DeclipParams().dB, 0.005);
        HWND list = ui::GetDlgItem(dlg, kDcPresetListId);
        ASSERT_EQ(2, int(ui::SendMessage(list, CB_GETCOUNT, 0, 0)));
        ASSERT_TRUE(ui::test::SelectItem(list, 1));
        Pump();
        EXPECT_EQ("7", dlgtest::Text(dlg, kDcSamplesId));
        EXPECT_EQ("4", dlgtest::Text(dlg, kDcSmoothId));
        EXPECT_EQ("-2.5", dlgtest::Text(dlg, kDcLevelId));
        EXPECT_EQ(BST_UNCHECKED, ui::IsDlgButtonChecked(dlg, kDcScaleId));
    };
    ui::test::OnNextModalDialog([&](HWND dlg) {
        inside(dlg);
        ui::PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33260, 0), 0);
    Pump();
    EXPECT_TRUE(seen);
    EXPECT_EQ(0, pi->pi_WaveUndoCount) << "Cancel";
    DeclipParams() = kept;
}

}  // namespace

// "Settings..." opens the modeless "Advanced Settings": a second press raises the same window,
// OK of the main dialog waits while it is open; its resolution and overlap are measured again
// at once; "Save Setup..." writes the ".eff" and its curve companion byte for byte, "Load
// Setup..." takes a file (a companion of the wrong size leaves the curves, a resolution of 3000
// is refused with a message), and after "Close" OK reduces the range with the loaded settings:
// equal to the engine run directly with them.
namespace {

std::string FileText(const std::string& path) {
    plat::RawFile f;
    if (!f.Open(path.c_str(), plat::RawFile::kRead)) return "";
    std::string text(size_t(f.Size()), '\0');
    f.Read(text.data(), int64_t(text.size()));
    return text;
}

TEST_F(ProgramNoiseReductionTest, AdvancedSettingsSetupFilesAndOkReducesWithTheLoadedSettings) {
    const std::string saved = PresetInFolder("Hiss", "eff");
    const std::string small = PresetInFolder("Small", "eff"), odd = PresetInFolder("Odd", "eff");
    CKor4Doc* doc = StartOnBoth();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = apptest::ShownProject(doc);
    SampleInfo* si = FirstTrack(pi);
    const std::vector<int16_t> original = Values(si);
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = kRangeEnd;
    // A hand-made setup: no range section, a companion that fits no size; and one refused.
    const std::pair<const char*, const char*> keys[] = {{"Resolution", "2048"}, {"Filter_Precision", "4"},
                                                        {"Threshold", "-120"},  {"Gitter", "1"},
                                                        {"Zoomy", "5000"},      {"Anal_Frames", "7"}};
    for (const auto& [k, v] : keys) plat::IniWriteString(small.c_str(), "Spektral-Filter-Parameter", k, v);
    {
        plat::RawFile f;
        ASSERT_TRUE(f.Open((small + "x").c_str(), plat::RawFile::kWrite, true, true));
        const float junk[25] = {};
        f.Write(junk, sizeof junk);
    }
    plat::IniWriteString(odd.c_str(), "Spektral-Filter-Parameter", "Resolution", "3000");

    std::vector<int16_t> noiseSamples;
    bool seen = false;
    auto inside = [&](HWND dlg) {
        seen = true;
        Pump();
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kNrNoiseListId), 1));
        Pump();
        noiseSamples = Values(FirstTrack(CurrentNoiseProject()));
        Click(dlg, kNrSettingsId);
        HWND w = NoiseReductionSettingsWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, IDOK)));
        Click(dlg, kNrSettingsId);
        EXPECT_EQ(w, NoiseReductionSettingsWindow()) << "the open window is raised, no second one";

        // 8192 and the overlap "Low": measured again on the spot.
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(w, kNsResolutionId), 5));
        Pump();
        EXPECT_EQ(8192, SpectralState().s.Resolution);
        EXPECT_EQ(8192, NrState().AnalysedFftSize);
        Click(w, kNsLowId);
        EXPECT_EQ(8, SpectralState().s.Filter_Precision);
        EXPECT_EQ(8, NrState().AnalysedPrecision);
        GlobalSpectralState& g = SpectralState();
        g.s.Zoomy_Filter = 714.6f;
        g.LevelMin = 8, g.LevelMax = 1600;
        ASSERT_EQ(8192, g.AllocatedFftSize);
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t i = 0; i < 4096; ++i) g.Result[k][i] = float(k * 10000 + i) * 0.5f;

        ui::test::OnNextModalDialog([](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "Hiss");
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
        Click(w, kNsSaveId);
        const SpectralFilterSettings& s = g.s;
        char text[2000];
        std::snprintf(text, sizeof text,
            "[Spektral-Filter]\nSpektr_Min=8.000000\nSpektr_Max=1600.000000\n[Spektral-Filter-Parameter]\n"
            "Resolution=8192\nMode=1\nAnalyse_Precision=%d\nMorph_Mode=%d\nDrawmode=%d\nNotes_vs_kHz=%d\n"
            "Threshold=%d\nFreq_lin_vs_log=%d\ndB_lin_vs_log=%d\nEdit_Mode=3\nMax_Range=%d\nMin_Range=%d\n"
            "Channels=%d\nGitter=%d\nNumber_Figures=%d\nFilter_Precision=8\nFilter_Precision_Realtime=8\n"
            "Analyse_Accuracy=%d\nScrollx=%d\n"
            "Scrolly=%d\nZoomx=%d\nZoomy=%d\nZoomy_Filter=714\nAnal_Frames=%d\n",
            s.Analyse_Precision, s.Morph_Mode, s.Drawmode, s.Notes_vs_kHz, s.Threshold, s.Freq_lin_vs_log,
            s.dB_lin_vs_log, s.Max_Range, s.Min_Range, s.Channels, s.Gitter, s.Number_Figures, s.Analyse_Accuracy,
            int(s.Scrollx), int(s.Scrolly), s.Zoomx, s.Zoomy, s.Anal_Frames);
        EXPECT_EQ(std::string(text), FileText(saved));
        const std::string curves = FileText(saved + "x");
        ASSERT_EQ(size_t(3 * 4096 * 4), curves.size());
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(0, std::memcmp(curves.data() + size_t(k) * 4096 * 4, g.Result[k], 4096 * 4)) << k;

        // The refused file: a message, nothing changed.
        std::string shown;
        ui::test::OnNextModalDialog([](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "Odd.eff");
            ui::test::OnNextModalDialog([](HWND box) { ui::PostMessage(box, WM_COMMAND, IDOK, 0); });
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
        Click(w, kNsLoadId);
        EXPECT_EQ(8192, g.s.Resolution);
        EXPECT_EQ(1600.0f, g.LevelMax);

        ui::test::OnNextModalDialog([](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "Small.eff");
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
        Click(w, kNsLoadId);
        EXPECT_EQ(2048, g.s.Resolution);
        EXPECT_EQ(3, int(ui::SendMessage(ui::GetDlgItem(w, kNsResolutionId), CB_GETCURSEL, 0, 0))) << "\"2048\"";
        EXPECT_EQ(4, g.s.Filter_Precision);
        EXPECT_EQ(BST_CHECKED, ui::IsDlgButtonChecked(w, kNsPrecHighId));
        EXPECT_EQ(BST_CHECKED, ui::IsDlgButtonChecked(w, kNsGridOffId));
        EXPECT_EQ(6, int(ui::SendMessage(ui::GetDlgItem(w, kNsSecondsId), CB_GETCURSEL, 0, 0)));
        EXPECT_EQ(1000, g.s.Zoomy) << "clamped to its control";
        EXPECT_EQ(1.0f, g.LevelMin) << "no range section";
        EXPECT_EQ(1.0f, g.LevelMax);
        EXPECT_EQ(2048, NrState().AnalysedFftSize) << "measured at the loaded size";
        EXPECT_EQ(4, NrState().AnalysedPrecision);
        // The 8192 curves carried over to 2048 (four values averaged), not the short companion.
        EXPECT_FLOAT_EQ((float(10000 + 400) + float(10000 + 403)) * 0.25f, g.Result[1][100]);

        Click(w, kNsCloseId);
        EXPECT_EQ(nullptr, NoiseReductionSettingsWindow());
        EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, IDOK)));
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    };
    ui::test::OnNextModalDialog(inside);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kNoiseReductionCommand, 0), 0);
    Pump();
    ASSERT_TRUE(seen);
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
    const std::vector<int16_t> reduced = Values(si);
    const std::vector<int16_t> direct = DirectRun(original, noiseSamples, kRangeEnd);
    int32_t worst = 0;
    for (size_t i = 0; i < direct.size(); ++i) worst = std::max(worst, std::abs(direct[i] - reduced[i]));
    EXPECT_LE(worst, 1) << "against the engine run directly at 2048, overlap 4";
    EXPECT_FALSE(std::equal(original.begin(), original.begin() + 2 * kRangeEnd, reduced.begin()));
}

}  // namespace

// The graph's set 1: the measured spectrum and the threshold it times the absorption factor
// (smoothed with Smooth); "Reset" makes the threshold the spectrum, "Prev. Clipp." scales a
// louder threshold down to the spectrum's sum, "Analyse All" measures again and applies the
// edit mode's rule; the zoom buttons keep their bounds and "Max" toggles back. PNG kept.
namespace {

TEST_F(ProgramNoiseReductionTest, GraphButtonsResetAnalyseAndPreventClipping) {
    CKor4Doc* doc = StartOnBoth();
    ASSERT_NE(doc, nullptr);
    bool seen = false;
    auto inside = [&](HWND dlg) {
        seen = true;
        Pump();
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kNrNoiseListId), 1));
        Pump();
        GlobalSpectralState& g = SpectralState();
        const NoiseReductionState& s = NrState();
        const int32_t half = g.s.Resolution / 2;
        ASSERT_EQ(g.s.Resolution, g.AllocatedFftSize);
        auto sum = [half](const float* v) {
            double t = 0;
            for (int32_t i = 0; i < half; ++i) t += v[i];
            return t;
        };
        // Smooth off, then the factor of "High" absorption: threshold = spectrum x factor.
        HWND smooth = ui::GetDlgItem(dlg, kNrSmoothId);
        ui::SendMessage(smooth, TBM_SETPOS, 1, 0);
        ui::SendMessage(dlg, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(smooth));
        Click(dlg, kNrAbsHighId);
        ASSERT_GT(s.AbsorptionFactor, 1.0f);
        for (int32_t i = 0; i < half; ++i) {
            ASSERT_EQ(g.Spectrum[0][i], s.ProfileMean[i] > 0 ? s.ProfileMean[i] : 1.0f) << i;
            ASSERT_EQ(g.Result[0][i], g.Spectrum[0][i] * s.AbsorptionFactor) << i;
        }
        // With Smooth 5 the threshold is the plain one smoothed over 5-bin blocks.
        ui::SendMessage(smooth, TBM_SETPOS, 1, 5);
        ui::SendMessage(dlg, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(smooth));
        std::vector<float> plain(static_cast<size_t>(half), 0.0f), want(static_cast<size_t>(half), 0.0f);
        for (int32_t i = 0; i < half; ++i) plain[size_t(i)] = g.Spectrum[0][i] * s.AbsorptionFactor;
        SmoothGainsOverBins(plain.data(), want.data(), g.s.Resolution, 5);
        EXPECT_EQ(0, std::memcmp(want.data(), g.Result[0], size_t(half) * 4));
        dlgtest::Png(dlg, "noise_reduction_graph_buttons.png");

        // Prevent clipping: the threshold's sum brought to the spectrum's, the ratio following.
        Click(dlg, kNrPreventClipId);
        EXPECT_NEAR(sum(g.Result[0]) / sum(g.Spectrum[0]), 1.0, 1e-4);
        EXPECT_FLOAT_EQ(g.Filter[0][300], g.Result[0][300] / g.Spectrum[0][300]);
        const double capped = sum(g.Result[0]);
        Click(dlg, kNrPreventClipId);
        EXPECT_NEAR(capped, sum(g.Result[0]), capped * 1e-6) << "no louder: at most rounding";

        Click(dlg, kNrResetCurveId);
        EXPECT_EQ(0, std::memcmp(g.Spectrum[0], g.Result[0], size_t(half) * 4));
        EXPECT_EQ(1.0f, g.Filter[0][77]);
        // Analyse: in "Spektral Edit" (3) a ratio of exactly 1 gives the spectrum back.
        g.Result[0][10] = 5, g.Filter[0][20] = 0.5f, g.Result[0][20] = 7;
        Click(dlg, kNrAnalyseId);
        EXPECT_EQ(g.Spectrum[0][10], g.Result[0][10]);
        EXPECT_FLOAT_EQ(7.0f / g.Spectrum[0][20], g.Filter[0][20]);
        EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kNrAnalyseId)));

        // Zoom: "In" stops at 10, "Out" at 0, "Max" twice gives the level back.
        for (int i = 0; i < 12; ++i) Click(dlg, kNrZoomInId);
        EXPECT_EQ(10.0f, g.ZoomLevel);
        for (int i = 0; i < 7; ++i) Click(dlg, kNrZoomOutId);
        EXPECT_EQ(3.0f, g.ZoomLevel);
        Click(dlg, kNrZoomMaxId);
        EXPECT_EQ(10.0f, g.ZoomLevel);
        Click(dlg, kNrZoomMaxId);
        EXPECT_EQ(3.0f, g.ZoomLevel);
        for (int i = 0; i < 5; ++i) Click(dlg, kNrZoomOutId);
        EXPECT_EQ(0.0f, g.ZoomLevel);

        // The scroll bars are inverted (the thumb at max - value) and set Zoomy, Zoomy_Filter
        // (1000 - value) and Scrollx (1000 - value / 10); the values shown follow the settings.
        auto bar = [dlg](int32_t id) { return ui::GetDlgItem(dlg, id); };
        auto thumb = [&bar](int32_t id) { return int32_t(ui::SendMessage(bar(id), SBM_GETPOS, 0, 0)); };
        auto drag = [dlg, &bar](int32_t id, UINT message, int32_t to) {
            ui::SendMessage(dlg, message, MAKEWPARAM(SB_THUMBPOSITION, to), reinterpret_cast<LPARAM>(bar(id)));
        };
        EXPECT_EQ(std::make_tuple(thumb(kNrLevelZoomId), thumb(kNrFilterZoomId)),
                  std::make_tuple(int32_t(g.s.Zoomy), int32_t(g.s.Zoomy_Filter)));
        drag(kNrLevelZoomId, WM_VSCROLL, 300);
        drag(kNrFilterZoomId, WM_VSCROLL, 714);
        drag(kNrScrollXId, WM_HSCROLL, 2000);
        EXPECT_EQ(std::make_tuple(int32_t(g.s.Zoomy), g.s.Zoomy_Filter, g.s.Scrollx), std::make_tuple(300, 714.0f, 200.0f));
        ui::SendMessage(dlg, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar(kNrLevelZoomId)));
        EXPECT_EQ(301, g.s.Zoomy) << "a line down is a value one lower";
        // The graph is drawn again only when something it shows changed: the mix does not.
        Pump();
        const int32_t paints = NoiseReductionGraphPaints();
        HWND mix = bar(kNrMixId);
        ui::SendMessage(mix, TBM_SETPOS, 1, 30);
        ui::SendMessage(dlg, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(mix));
        Pump();
        EXPECT_EQ(NoiseReductionGraphPaints(), paints);
        drag(kNrLevelZoomId, WM_VSCROLL, 400);
        Pump();
        EXPECT_GT(NoiseReductionGraphPaints(), paints);

        // The view radios: note names only on the logarithmic axis, the choice kept for it.
        Click(dlg, kNrFreqLogId);
        Click(dlg, kNrNotesId);
        EXPECT_EQ(2, g.s.Notes_vs_kHz);
        Click(dlg, kNrFreqLinId);
        EXPECT_EQ(1, g.s.Notes_vs_kHz);
        EXPECT_EQ(BST_CHECKED, ui::IsDlgButtonChecked(dlg, kNrKhzId));
        EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kNrNotesId)));
        Click(dlg, kNrFreqLogId);
        EXPECT_EQ(2, g.s.Notes_vs_kHz);
        EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kNrNotesId)));
        Click(dlg, kNrBarsId);
        Click(dlg, kNrEditFilterId);
        EXPECT_EQ(2, g.s.Drawmode);
        EXPECT_EQ(2, g.s.Edit_Mode);
        Click(dlg, kNrSetEndId);
        EXPECT_EQ(3, g.s.Mode);
        Click(dlg, kNrSetFilterId);
        dlgtest::Png(dlg, "noise_reduction_graph_bars.png");
        ui::PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    };
    ui::test::OnNextModalDialog(inside);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kNoiseReductionCommand, 0), 0);
    Pump();
    EXPECT_TRUE(seen);
}

}  // namespace
