// The master strip's real-time effects in the running program, heard on the stepped virtual
// device: "MB Dyn." switched on in the mixer while the tone plays, from the next buffer the
// output is the multiband dynamics run directly on the same tone; the "Stereo Enh." knob
// turned, the enhancer's cross-feed of the tone, delayed by its latency.
#include "ProgramMixerFixture.h"
#include "DynamicsMeterProbe.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <tuple>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "mixer/window/EffectRouting.h"
#include "ui/edit/AdvancedDynamicsDialog.h"
#include "ui/edit/MultibandDialog.h"

#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/fftfilter/EngineAnalysis.h"
#include "DSP/fftfilter/EngineFftFilter.h"
#include "DSP/dynamics/AdvancedDynamicsEffect.h"
#include "DSP/dynamics/OldDynamics.h"
#include "DSP/filterbank/Vocoder.h"
#include "DSP/multiband/Enhancer.h"
#include "DSP/multiband/MultibandDynamics.h"
#include "DSP/multiband/OldMultiband.h"
#include "DSP/room/ValveAmplifier.h"
#include "DSP/room/ImpulseStore.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/ProjectChains.h"
#include "controls/services/AppService.h"
#include "dialogs/ObjectEditor.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/room/RoomSimulation.h"
#include "DSP/room/StereoEnhancer.h"
#include "engine/render/Latency.h"
#include "engine/render/RtStage.h"
#include "ui/spectral/EnhancerDialog.h"
#include "dsp/RoomRig.h"
#include "core/UndoCopies.h"
#include "core/services/DspHostService.h"
#include "dsp/CompoundRig.h"
#include "dsp/DynamicsRig.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerMaster.h"
#include "ui/spectral/SpectralEffectDialog.h"
#include "ui/spectral/DenoiserDialog.h"
#include "project/SpecialProjects.h"
#include "project/ObjectValues.h"
#include "ui/spectral/NoiseReductionDialog.h"
#include "ui/spectral/NoiseReductionRun.h"
#include "project/EffectSampleFiles.h"
#include "DSP/EffectAdapters.h"
#include "DSP/ParamBridge.h"
#include "DSP/compound/DenoiserBlocks.h"
#include "DSP/filterbank/Filterbank.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "core/Locks.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/Paths.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "platform/ui/TestDialog.h"
#include "ui/edit/AmpSimDialog.h"
#include "ui/edit/RoomSimDialog.h"
#include <functional>
#include <fstream>
#include <iterator>
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "support/Shell.h"
#include "support/TestPaths.h"

#include <cstdio>
#include <filesystem>

namespace {

using namespace mixertest;

// A 16-bit stereo buffer an effect pulls as its source, then silence.
struct PcmInput {
    const int16_t* data;
    size_t count, pos;
};

int32_t FillPcmInput(EffectSourceReader* r) {
    auto* in = static_cast<PcmInput*>(r->Source->Data);
    auto* d = static_cast<int16_t*>(r->Destination);
    for (size_t i = 0; i < size_t(r->Bytes) / 2; ++i, ++in->pos) d[i] = in->pos < in->count ? in->data[in->pos] : 0;
    return 1;
}

// Starts `fx` pulling a PcmInput record in the mix's 16-bit stereo format.
void StartPulling(CAudioEffect* fx, EffectSourceRecord* record) {
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    fx->GlobalPlayStart(&s);
    fx->SetSource(record, 0, FillPcmInput);
    fx->SetFormat(4, 6);
    fx->SetFormat(5, 6);
    fx->LocalPlayStart();
}

// Pulls the started `fx` for `frames` in the mix's 16-bit buffers of kFrames (`atBlock` first,
// with the block's first frame), then stops it.
std::vector<float> PullPcmBlocks(CAudioEffect* fx, int32_t frames, const std::function<void(int32_t)>& atBlock = {}) {
    std::vector<float> all;
    std::vector<int16_t> out(2 * size_t(kFrames));
    for (int32_t at = 0; at < frames; at += kFrames) {
        if (atBlock) atBlock(at);
        if (fx->RenderBlock(out.data(), 4 * kFrames, nullptr) != 0) break;
        all.insert(all.end(), out.begin(), out.end());
    }
    fx->LocalPlayStop();
    fx->GlobalPlayStop();
    return all;
}

// Runs `fx` on the float tone (the mix's float stereo format) in buffers of kFrames, scaled back
// to 16-bit values.
std::vector<float> PullFloatBlocks(CAudioEffect& fx, std::vector<float>& tone, int32_t frames) {
    dsptest::DynamicsInput input;
    input.data = tone.data();
    input.count = tone.size();
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    fx.GlobalPlayStart(&s);
    fx.SetSource(&record, 0, dsptest::FillDynamicsInput);
    fx.SetFormat(4, 7);
    fx.SetFormat(5, 7);
    fx.LocalPlayStart();
    std::vector<float> all, out(2 * size_t(kFrames));
    for (int32_t at = 0; at < frames; at += kFrames) {
        if (fx.RenderBlock(out.data(), 8 * kFrames, nullptr) != 0) break;
        for (float v : out) all.push_back(v * 32768.0f);
    }
    fx.LocalPlayStop();
    fx.GlobalPlayStop();
    return all;
}

class ProgramRtEffectsTest : public ProgramMixerTest {
protected:
    // What a play of the VIP heard: `lead` buffers, then `openFor` with the object editor opened
    // on its Effects page and cancelled (open) or not, then `after`; the effect's latency once led.
    struct EditorRun {
        CAudioEffect* edited = nullptr;  // the object's first effect while the editor was open
        bool opened = false, closed = false;
        int32_t latency = 0;
    };
    std::vector<int16_t> PlayOpeningTheObjectEditor(PlayListEntry* o, CAudioEffect* fx, bool open, int32_t lead,
                                                    int32_t openFor, int32_t after, EditorRun* run) {
        out_.clear();
        vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 0;
        StartPlaying(vip_);
        Step(lead);
        run->latency = fx->GetLatency();
        if (open) {
            ui::SendMessage(DocOf(vip_)->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(32973, 0), 0);
            ui::PumpPendingMessages();
            HWND dlg = ObjectEditorWindow();
            run->opened = dlg != nullptr && ObjectEditorTemplate() == kOeEffects;
            run->edited = static_cast<CAudioEffect*>(o->ple_Effects[0]);
            Step(openFor);
            if (dlg) dlgtest::Click(dlg, IDCANCEL);
            ui::PumpPendingMessages();
            run->closed = ObjectEditorWindow() == nullptr;
        } else {
            Step(openFor);
        }
        Step(after);
        std::vector<int16_t> heard = out_;
        apptest::DrainPlayback(kFrames, true);
        return heard;
    }
    void Click(mixer::SctrlControl* c) { ClickControl(window_, root_, c); }
    mixer::SctrlControl* C(int32_t id) { return mixer::SctrlFind(root_, id, -1, 0); }
    void PlayWithMixer(int32_t length = kRate) {
        vip_ = StartVipInMixer(0, length);
        ASSERT_NE(vip_, nullptr);
        root_ = mixer::MixerRootOf(vip_);
        window_ = mixer::GetMixerWindow(nullptr);
        ASSERT_TRUE(root_ && window_);
        static uint32_t now = 0;
        mixer::SetSctrlClock([] { return now += 10000; });
        StartPlaying(vip_);
        if (HasFatalFailure()) return;
        Step(4);
    }
    // What the master chain's denoiser/dehisser/FFT filter compound reports; 0 without one.
    int32_t MasterCompoundLatency() {
        CAudioEffect* chain = mixer::MasterChain(vip_, 0);
        if (!chain || !chain->LockSubEffects()) return 0;
        CAudioEffect* compound = chain->FindFirstEffect(kEffectTypeCompound, 0);
        chain->UnlockSubEffects();
        return compound ? compound->GetLatency() : 0;
    }
    // The engine of the master chain's denoiser/dehisser/FFT filter compound (null, with a
    // failure, without one).
    CDSPAEngine* MasterCompoundEngine() {
        CAudioEffect* chain = mixer::MasterChain(vip_, 0);
        auto* compound = chain ? static_cast<CCompoundDenoisDehiss*>(chain->FindFirstEffect(kEffectTypeCompound, 0)) : nullptr;
        if (!compound || !compound->GetAdapter()) {
            ADD_FAILURE() << "the master chain holds no compound with an engine";
            return nullptr;
        }
        return compound->GetAdapter()->Engine();
    }
    mixer::SctrlControl* root_ = nullptr;
    HWND window_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

void TypeAndLeave(HWND dlg, int32_t id, const char* text, int32_t away) {
    dlgtest::TypeText(dlg, id, text);
    HWND edit = ui::GetDlgItem(dlg, id);
    ui::SetFocus(edit);
    ui::test::SendKey(edit, VK_TAB, true);  // leaving the edit takes the value
    ui::test::SendKey(edit, VK_TAB, false);
    ui::SetFocus(ui::GetDlgItem(dlg, away));
    ui::PumpPendingMessages();
}

std::vector<std::string> RtRoutingRows(HWND dlg) {
    std::vector<std::string> rows;
    HWND list = ui::GetDlgItem(dlg, mixer::kErEffects);
    const int n = int(ui::SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[256] = "";
        ui::SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        rows.emplace_back(text);
    }
    return rows;
}
int RtRoutingRowOf(HWND dlg, const std::string& name) {
    const std::vector<std::string> rows = RtRoutingRows(dlg);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() >= name.size() && rows[i].compare(rows[i].size() - name.size(), std::string::npos, name) == 0)
            return int(i);
    return -1;
}

// Selects the insert row named `name` of the routing dialog, opening the inserts' list first
// when it is closed; a missing row fails the case and cancels the dialog (false).
bool ChooseRtInsertRow(HWND dlg, const std::string& name) {
    if (RtRoutingRowOf(dlg, name) < 0) {
        dlgtest::Choose(dlg, mixer::kErEffects, RtRoutingRowOf(dlg, "FX Inserts"));
        dlgtest::Click(dlg, mixer::kErOnOff);
    }
    const int row = RtRoutingRowOf(dlg, name);
    if (row < 0) {
        ADD_FAILURE() << "no row " << name;
        dlgtest::Click(dlg, IDCANCEL);
        return false;
    }
    dlgtest::Choose(dlg, mixer::kErEffects, row);
    return true;
}

// The effect's own output for the tone from frame `from` on, pulled in buffers of kFrames; the
// tone goes on past them up to the VIP's end, as the effect reads its latency ahead.
std::vector<float> MultibandDirect(int32_t from, int32_t frames, int32_t end = kRate) {
    std::vector<float> tone(2 * size_t(frames + 32768));
    for (size_t i = 0; i < tone.size() / 2; ++i) {
        const int32_t at = from + int32_t(i);
        tone[2 * i] = tone[2 * i + 1] = at < end ? float(A(at) / 32768.0) : 0.0f;
    }
    CMultibandDynamics fx;
    fx.SetEnabled(true, false, false);
    return PullFloatBlocks(fx, tone, frames);
}

// The parts of the compound switched on from frame `at` of a direct run.
struct CompoundParts {
    int32_t at;
    bool filter, dehisser;
};

// The compound's own output for the tone from frame `from` on, with the FFT filter's first
// curve value (on its first `bins` values) and the parts switched as the steps give (the first at
// 0), each at a block start.
std::vector<float> CompoundDirect(int32_t from, int32_t frames, float curve0, const std::vector<CompoundParts>& steps,
                                  int32_t bins = 1) {
    std::vector<float> tone(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) tone[2 * size_t(i)] = tone[2 * size_t(i) + 1] = float(A(from + i));
    std::vector<int16_t> pcm(tone.begin(), tone.end());
    auto* fx = static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(kEffectTypeCompound, nullptr));
    if (!fx) return {};
    float* curve = static_cast<float*>(fx->Part(kEffectTypeFftFilter)->GetParameterBufferData(10, 4 * bins));
    std::fill(curve, curve + bins, curve0);
    auto apply = [fx](const CompoundParts& p) {
        fx->Part(kEffectTypeFftFilter)->SetEnabled(p.filter, false, false);
        fx->Part(kEffectTypeDehisser)->SetEnabled(p.dehisser, false, false);
    };
    size_t next = 0;
    if (!steps.empty() && steps[0].at == 0) apply(steps[next++]);
    PcmInput input{pcm.data(), pcm.size(), 0};
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    StartPulling(fx, &record);
    std::vector<float> all =
        PullPcmBlocks(fx, frames, [&](int32_t at) { for (; next < steps.size() && steps[next].at <= at; ++next) apply(steps[next]); });
    fx->Release();
    return all;
}

// The bank that runs the compound's parts; a stand-in only where none is installed, which the
// compound run directly then shares.
class FilterbankEntry {
public:
    FilterbankEntry() : saved_(svc::dsphost::Provider().FilterbankProcess) {
        if (!saved_) svc::dsphost::Patch().FilterbankProcess = dsptest::FixtureFilterbank;
    }
    ~FilterbankEntry() { svc::dsphost::Patch().FilterbankProcess = saved_; }

private:
    decltype(DspHostService::FilterbankProcess) saved_;
};

// The vocoder with one input channel as its carrier, run directly on the tone from frame `from`
// on in buffers of kFrames (16-bit scale).
// With a carrier file (raw interleaved stereo floats, read by the fixture reader, not the
// program's loader) it is the carrier instead.
constexpr std::pair<int32_t, float> kChannelCarrier[] = {{1207, 1}, {1201, 0}};
// The tone goes on past `frames` up to the VIP's end, as the vocoder reads its latency ahead.
std::vector<float> VocoderDirect(int32_t from, int32_t frames, const std::string& carrierRaw = "") {
    std::vector<float> tone(2 * size_t(frames + 32768));
    for (size_t i = 0; i < tone.size() / 2; ++i) {
        const int32_t at = from + int32_t(i);
        tone[2 * i] = tone[2 * i + 1] = at < kRate ? float(A(at) / 32768.0) : 0.0f;
    }
    auto* const loader = svc::dsphost::Provider().ReadImpulseFile;
    if (!carrierRaw.empty()) dsptest::InstallFixtureImpulseReader();
    struct Restore {
        decltype(loader) saved;
        ~Restore() { svc::dsphost::Patch().ReadImpulseFile = saved; }
    } restore{loader};
    CVocoder fx;
    if (carrierRaw.empty())
        for (const auto& p : kChannelCarrier) fx.SetParameterValue(p.first, p.second, true, true);
    else
        std::snprintf(static_cast<char*>(fx.GetParameterBufferData(17, 260)), 260, "%s", carrierRaw.c_str());
    fx.SetEnabled(true, false, false);
    return PullFloatBlocks(fx, tone, frames);
}

// The valve amplifier with its defaults run directly on the tone from frame `from` on, in
// 16-bit buffers of kFrames as the mix hands them on.
std::vector<float> ValveAmpDirect(int32_t from, int32_t frames) {
    std::vector<int16_t> pcm(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) pcm[2 * size_t(i)] = pcm[2 * size_t(i) + 1] = int16_t(float(A(from + i)));
    CValveAmplifier fx;
    fx.SetEnabled(true, false, false);
    PcmInput input{pcm.data(), pcm.size(), 0};
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    StartPulling(&fx, &record);
    return PullPcmBlocks(&fx, frames);
}

// The master strip's vocoder switched on while the tone plays, its carrier the right channel:
// from the next buffer the output is the vocoder run directly on the same tone, the vocoded
// tone on both sides at the tone's own frames (the vocoder reads its latency ahead), not after
// a silence of its latency.
TEST_F(ProgramRtEffectsTest, MasterVocoderIsHeardAsTheEngineRunsIt) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeVocoder);
    ASSERT_NE(fx, nullptr) << "the master chain holds the vocoder";
    EXPECT_FALSE(fx->IsEnabled(true));
    for (const auto& p : kChannelCarrier) fx->SetParameterValue(p.first, p.second, true, true);  // editor later
    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterVocoder));
    ASSERT_TRUE(fx->IsEnabled(true)) << "switched on";
    const int32_t latency = fx->GetLatency();
    ASSERT_EQ(latency, 21432);
    Step(32);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, from + latency + 4 * kFrames);
    const std::vector<float> direct = VocoderDirect(from, played - from);
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    for (int32_t i = from - kFrames; i < from; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i), std::max(6.0, 0.02 * std::abs(A(i)))) << "dry before " << i;
    double loudest = 0, first = 0;
    for (int32_t i = from; i < played; ++i) {
        // The mix is 16-bit.
        const double want = std::clamp<double>(direct[2 * size_t(i - from)], -32767, 32767);
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(6.0, 0.01 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(6.0, 0.01 * std::abs(want))) << "right " << i;
        loudest = std::max(loudest, std::abs(want));
        if (i < from + 2 * kFrames) first = std::max(first, std::abs(double(out_[2 * size_t(i)])));
    }
    EXPECT_GT(loudest, 1000) << "the tone's own envelope on the tone is heard";
    EXPECT_GT(first, 1000) << "from the switch on, not after the latency";
}

// Each real-time effect of the master strip switched on, its editor opened while the tone plays
// past the effect's latency, then cancelled, against a play straight through. The editor's edit
// copy takes over the playing engine whole (its lines, states and the input it read ahead) and
// Cancel hands it back: every frame of the play is the straight one's. The vocoder's two plays
// differ by 1 here and there from the first buffer on, before anything is opened: its carrier
// noise (at -100 dB) goes on from where the last play left its generator, hence its 1. Before, the copy's engine started again on
// the handed-over input, the dynamics and enhancer editors asked their playing engine for a
// restart, and the chain's exchange restarted the multiband beside them: from 229 (the old
// dynamics) to 5,545 (the vocoder) off.
TEST_F(ProgramRtEffectsTest, MasterEditorsTakeOverThePlayingEngineWhole) {
    PlayWithMixer(2 * kRate);  // longer than the lead, the latencies and what follows
    if (HasFatalFailure()) return;
    apptest::DrainPlayback(kFrames, true);
    struct Case {
        int32_t type, number;  // the effect and its master strip number
        std::function<void(CAudioEffect*)> setup;
        const char* caption;
        int32_t tolerance;
    };
    const Case cases[] = {
        {kEffectTypeMultibandDynamics, 37, [](CAudioEffect* fx) { fx->SetParameterValue(16, -20, false, false); },
         "Multiband Dynamics - Mixer Master", 0},
        {kEffectTypeOldDynamics, 4,
         [](CAudioEffect* fx) {
             fx->SetParameterValue(0, -30, false, false);
             fx->SetParameterValue(1, 4, false, false);
         },
         "Compressor / Expander / Noise Gate / Limiter - Mixer Master", 0},
        {kEffectTypeDynamics, 76,
         [](CAudioEffect* fx) {
             fx->SetParameterValue(0, -30, false, false);
             fx->SetParameterValue(1, 4, false, false);
         },
         "Advanced Dynamics - Mixer Master", 0},
        {kEffectTypeEnhancer, 36,  // three bands, the low one mono
         [](CAudioEffect* fx) {
             fx->SetParameterValue(7, 1, false, false);
             fx->SetParameterValue(12, 0, false, false);
         },
         "Multiband Stereo Enhancer", 0},
        {kEffectTypeVocoder, 84,
         [](CAudioEffect* fx) {
             for (const auto& p : kChannelCarrier) fx->SetParameterValue(p.first, p.second, false, false);
         },
         "Vocoder - Mixer Master", 1},
    };
    constexpr int32_t kLead = 26, kOpen = 8, kAfter = 8;  // buffers; the lead is past every latency
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), c.type);
        ASSERT_NE(fx, nullptr);
        c.setup(fx);
        fx->SetEnabled(true, false, false);
        std::string caption;
        CAudioEffect* playing = nullptr;
        int32_t latency = 0;
        auto play = [&](bool open) {
            out_.clear();
            vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 0;
            StartPlaying(vip_);
            Step(kLead);
            latency = fx->GetLatency();
            if (open) {
                ui::test::OnNextModalDialog([&](HWND dlg) {
                    caption = dlgtest::Caption(dlg);
                    playing = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), c.type);
                    Step(kOpen);
                    dlgtest::Click(dlg, IDCANCEL);
                });
                mixer::OpenMasterEffectEditor(vip_, c.number, 0, 0);
                ui::test::OnNextModalDialog(nullptr);
            } else {
                Step(kOpen);
            }
            Step(kAfter);
            std::vector<int16_t> heard = out_;
            apptest::DrainPlayback(kFrames, true);
            return heard;
        };
        const std::vector<int16_t> straight = play(false);
        const std::vector<int16_t> withEditor = play(true);
        // The multiband stays on: each later editor opens beside an engine that must go on too.
        if (c.type != kEffectTypeMultibandDynamics) fx->SetEnabled(false, false, false);
        EXPECT_EQ(caption, c.caption);
        EXPECT_NE(playing, nullptr);
        EXPECT_NE(playing, fx) << "the edit copy plays while the editor is open";
        EXPECT_EQ(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), c.type), fx) << "Cancel put the effect back";
        ASSERT_LT(latency, (kLead - 2) * kFrames);
        const size_t frames = std::min(straight.size(), withEditor.size()) / 2;
        ASSERT_GE(frames, size_t(kLead + kOpen + kAfter - 2) * kFrames);
        double coloured = 0;
        for (size_t i = 2 * size_t(latency); i < 2 * frames; ++i)
            coloured = std::max(coloured, std::abs(double(straight[i]) - int16_t(A(int32_t(i / 2)))));
        EXPECT_GT(coloured, 1000) << "the effect is heard, not the dry tone";
        int32_t largest = 0;
        size_t first = 2 * frames;
        for (size_t i = 0; i < 2 * frames; ++i) {
            const int32_t d = std::abs(withEditor[i] - straight[i]);
            if (d > c.tolerance && first == 2 * frames) first = i;
            largest = std::max(largest, d);
        }
        EXPECT_LE(largest, c.tolerance) << "from frame " << first / 2 << (first % 2 ? " right" : " left");
    }
}

TEST_F(ProgramRtEffectsTest, MasterMultibandDynamicsIsHeardAsTheEngineRunsIt) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeMultibandDynamics);
    ASSERT_NE(fx, nullptr) << "the master chain holds the multiband dynamics";
    EXPECT_FALSE(fx->IsEnabled(true)) << "off in a new project";
    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterCompressor));
    ASSERT_TRUE(fx->IsEnabled(true)) << "MB Dyn. switched on";
    const int32_t latency = fx->GetLatency();
    ASSERT_EQ(latency, 12666);
    Step(24);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, from + latency + 4 * kFrames);
    const std::vector<float> direct = MultibandDirect(from, played - from);
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    for (int32_t i = from - kFrames; i < from; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i), std::max(6.0, 0.02 * std::abs(A(i)))) << "dry before " << i;
    double loudest = 0;
    for (int32_t i = from; i < played; ++i) {
        const double want = direct[2 * size_t(i - from)];
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(6.0, 0.01 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(6.0, 0.01 * std::abs(want))) << "right " << i;
        loudest = std::max(loudest, std::abs(want));
    }
    EXPECT_GT(loudest, 13000) << "the default band laws raise the tone once the delay has passed";
}

// The master strip's "Stereo Enh." knob turned while the tone plays: the enhancer switched on in
// the master chain is heard from a buffer's start on, undelayed (its one band needs no delay; the
// 6144 frames it reports are the lag a queue in front of it gives, and the master chain pulls).
TEST_F(ProgramRtEffectsTest, MasterStereoEnhancerKnobIsHeardFromTheNextBuffer) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeEnhancer);
    ASSERT_NE(fx, nullptr);
    const int32_t from = PlayUnits[0].pu_ReadPos;
    TurnKnob(window_, root_, C(mixer::kElMasterSteKnob), -30, 10);
    ASSERT_TRUE(fx->IsEnabled(true)) << "the knob switches the enhancer on";
    const float s = fx->GetParameterValue(13);
    ASSERT_LT(s, 80.0f) << "the knob turned the middle band's width down";
    EXPECT_EQ(fx->GetLatency(), 6144);
    Step(14);
    const int32_t played = int32_t(out_.size() / 2);
    // The same tone on both sides: L' = R' = (1 - e / 3)(1 + e) A, e = (100 - S) / 100.
    const double e = (100.0 - s) / 100.0, gain = (1.0 - e / 3.0) * (1.0 + e);
    int32_t on = -1;
    for (int32_t i = from; i < played && on < 0; ++i)
        if (std::abs(out_[2 * size_t(i)] - A(i)) > 3.0) on = i;
    ASSERT_GE(on, from) << "the enhancer was heard";
    EXPECT_EQ(on % kFrames, 0) << "from a buffer's start";
    EXPECT_LE(on - from, 2 * kFrames) << "from the next buffers";
    ASSERT_GT(played, on + 6144 + 2 * kFrames);
    for (int32_t i = on; i < played; ++i) {
        const double want = gain * A(i);
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(3.0, 0.005 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(3.0, 0.005 * std::abs(want))) << "right " << i;
    }
}

// The master enhancer's editor opened (the "Stereo Enh." button's context click) while the
// widened tone plays: the editor's edit copy takes over the playing effect, heard without a gap or
// a repeated frame: every frame from the knob on, across the opening, is the enhancer's own.
TEST_F(ProgramRtEffectsTest, MasterEnhancerEditorTakesOverThePlayingEffectWithoutAGap) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeEnhancer);
    ASSERT_NE(fx, nullptr);
    const int32_t from = int32_t(out_.size() / 2);
    TurnKnob(window_, root_, C(mixer::kElMasterSteKnob), -30, 10);
    ASSERT_TRUE(fx->IsEnabled(true));
    const float s = fx->GetParameterValue(13);
    ASSERT_LT(s, 80.0f);
    Step(6);
    const int32_t openedAt = int32_t(out_.size() / 2);
    std::string caption;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        Step(12);  // twice the effect's latency
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::SctrlControl* button = C(mixer::kElMasterSteButton);
    ASSERT_NE(button, nullptr);
    const double z = root_->zoomY;
    const int32_t x = int32_t((button->right - 2) * z), y = int32_t((button->bottom - 2) * z);
    ui::test::SendMouse(window_, ui::test::kRightDown, x, y, 0);
    ui::test::SendMouse(window_, ui::test::kRightUp, x, y, 0);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(caption.rfind("Multiband Stereo Enhancer", 0), 0u) << caption;
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, openedAt + 6144 + 4 * kFrames);
    const double e = (100.0 - s) / 100.0, gain = (1.0 - e / 3.0) * (1.0 + e);
    int32_t on = -1;
    for (int32_t i = from; i < played && on < 0; ++i)
        if (std::abs(out_[2 * size_t(i)] - A(i)) > 3.0) on = i;
    ASSERT_GE(on, from);
    ASSERT_LT(on, openedAt);
    for (int32_t i = on; i < played; ++i) {
        const double want = gain * A(i);
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(3.0, 0.005 * std::abs(want))) << "left " << i << ", opened at " << openedAt;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(3.0, 0.005 * std::abs(want))) << "right " << i;
    }
}

// The enhancer inserted on track 1 through its effect routing dialog plays as the track's own
// effect; the VIP saved, closed and opened keeps it with its settings, and saving the loaded
// project again gives the same file.
TEST_F(ProgramRtEffectsTest, RoutingDialogInsertIsHeardAndSavedBack) {
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    mixer::MixerCreateRoot(vip_);
    SampleInfo* t0 = TrackAt(vip_, 0);
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        dlgtest::Choose(dlg, mixer::kErEffects, RtRoutingRowOf(dlg, "FX Inserts"));
        dlgtest::Click(dlg, mixer::kErOnOff);
        const int row = RtRoutingRowOf(dlg, "    MB Stereo Enhancer");
        ASSERT_GE(row, 0);
        EXPECT_EQ(RtRoutingRows(dlg)[size_t(row)].rfind("[ - ]", 0), 0u) << "not on the track yet";
        dlgtest::Choose(dlg, mixer::kErEffects, row);
        ui::test::OnNextModalDialog([](HWND editor) { dlgtest::Click(editor, IDOK); });
        dlgtest::Click(dlg, mixer::kErEdit);  // not playing: the editor does not open
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(RtRoutingRows(dlg)[size_t(RtRoutingRowOf(dlg, "    MB Stereo Enhancer"))].rfind("[on]", 0), 0u);
        dlgtest::Click(dlg, IDOK);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33881, 0);  // the track's effect routing
    ui::PumpPendingMessages();
    ASSERT_TRUE(ran);
    CAudioEffect* fx = mixer::FindTrackEffect(t0, kEffectTypeEnhancer, false);
    ASSERT_NE(fx, nullptr) << "inserted on the track";
    ASSERT_TRUE(fx->IsEnabled(true));
    fx->SetParameterValue(13, 50.0f, true, true);  // the middle band's width: the editor comes later

    StartPlaying(vip_);
    if (HasFatalFailure()) return;
    Step(14);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, 6144 + 4 * kFrames);
    const double e = 0.5, gain = (1.0 - e / 3.0) * (1.0 + e);
    // Latency compensation is on in a new VIP: the pre-roll fills the enhancer's line, so the
    // law on the tone is heard from the first frame.
    ASSERT_FALSE(vip_->pi_Flags & kPfNoLatencyCompensation);
    for (int32_t i = 0; i < played; ++i) {
        const double want = gain * A(i);
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(3.0, 0.005 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(3.0, 0.005 * std::abs(want))) << "right " << i;
    }

    const std::string path = dir_ + "enhanced.VIP";
    ProjektInfo* back = SaveCloseAndOpen(vip_, path);
    ASSERT_NE(back, nullptr);
    vip_ = back;
    CAudioEffect* again = mixer::FindTrackEffect(TrackAt(back, 0), kEffectTypeEnhancer, false);
    ASSERT_NE(again, nullptr) << "the track's enhancer came back";
    EXPECT_EQ(again->GetParameterValue(13), 50.0f);
    EXPECT_TRUE(again->IsEnabled(true));
    ExpectSavedTheSameTwice(back, path, dir_ + "enhanced2.VIP");
}

// Remove in the effect routing dialog takes an inserted effect off the track: the row is offered
// again, and the track plays dry from its first frame.
TEST_F(ProgramRtEffectsTest, RoutingDialogRemoveTakesTheInsertOffTheTrack) {
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    mixer::MixerCreateRoot(vip_);
    SampleInfo* t0 = TrackAt(vip_, 0);
    auto route = [&](bool insert) {
        bool ran = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            ran = true;
            if (!ChooseRtInsertRow(dlg, "    MB Stereo Enhancer")) return;
            ui::test::OnNextModalDialog([](HWND editor) { dlgtest::Click(editor, IDOK); });
            dlgtest::Click(dlg, insert ? mixer::kErEdit : mixer::kErRemove);
            ui::test::OnNextModalDialog(nullptr);
            EXPECT_EQ(RtRoutingRows(dlg)[size_t(RtRoutingRowOf(dlg, "    MB Stereo Enhancer"))].rfind(insert ? "[on]" : "[ - ]", 0),
                      0u);
            dlgtest::Click(dlg, IDOK);
        });
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33881, 0);  // the track's effect routing
        ui::PumpPendingMessages();
        EXPECT_TRUE(ran);
    };
    route(true);
    ASSERT_NE(mixer::FindTrackEffect(t0, kEffectTypeEnhancer, false), nullptr) << "inserted on the track";
    route(false);
    EXPECT_EQ(mixer::FindTrackEffect(t0, kEffectTypeEnhancer, false), nullptr) << "removed from the track";

    StartPlaying(vip_);
    if (HasFatalFailure()) return;
    Step(8);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, 4 * kFrames);
    for (int32_t i = 0; i < played; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], A(i), std::max(6.0, 0.02 * std::abs(A(i)))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], A(i), std::max(6.0, 0.02 * std::abs(A(i)))) << "right " << i;
    }
}

// An undo step of a VIP brings the impulse store back as it was at the step: the entry made
// after it goes, the earlier entry reads its spectra again.
TEST_F(ProgramRtEffectsTest, UndoRestoresTheImpulseStore) {
    ProjektInfo* vip = nullptr;
    ASSERT_NE(StartWithSelectedObject(8, 0, &vip), nullptr);
    CImpulseFileStore* store = ProjectImpulseStore(vip, true);
    ASSERT_NE(store, nullptr);
    int32_t first = -1;
    ASSERT_TRUE(store->Acquire(&first));
    const float x[4] = {1, 2, 3, 4}, y[4] = {9, 8, 7, 6};
    ASSERT_TRUE(store->WriteSpectra(first, x, nullptr, 4));

    ASSERT_NE(CreateUndoProjektNamed(vip, "Edit", 1, 0), nullptr);
    ASSERT_TRUE(store->AddRef(first));  // a second effect takes it, then makes its own impulse
    int32_t second = first;
    ASSERT_TRUE(store->Acquire(&second));
    ASSERT_TRUE(store->WriteSpectra(second, y, nullptr, 4));
    ASSERT_EQ(store->Count(), 2);

    RestoreUndoProjekt(vip);
    store = ProjectImpulseStore(vip, false);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Count(), 1);
    EXPECT_EQ(store->Find(second), nullptr);
    ASSERT_NE(store->Find(first), nullptr);
    EXPECT_EQ(store->Find(first)->refCount, 1);
    float back[4] = {};
    EXPECT_EQ(store->ReadSpectrum(first, back, 4, 0, 4, 1), 4);
    EXPECT_EQ(std::vector<float>(back, back + 4), std::vector<float>(x, x + 4));
}

// "FFT Filter" and "Dehisser" on the master strip switch the compound's parts on from the next
// buffer: heard as the compound run directly with the same parts on. Switched on, the compound
// passes silence for its reported latency (its bank starts empty) and every change is heard that
// latency late, so the presses are followed until the last one is heard.
TEST_F(ProgramRtEffectsTest, MasterFftFilterAndDehisserButtonsAreHeardAsTheCompoundRunsThem) {
    FilterbankEntry entry;
    PlayWithMixer(2 * kRate);
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* filter = mixer::FindChainEffect(chain, kEffectTypeFftFilter);
    CAudioEffect* dehisser = mixer::FindChainEffect(chain, kEffectTypeDehisser);
    ASSERT_TRUE(filter && dehisser) << "the master chain holds the compound";
    EXPECT_FALSE(filter->IsEnabled(true));
    EXPECT_FALSE(dehisser->IsEnabled(true));
    constexpr int32_t kBins = 1024;  // the stored curve halves every bin the bank uses
    float* curve = static_cast<float*>(filter->GetParameterBufferData(10, 4 * kBins));
    std::fill(curve, curve + kBins, 0.5f);
    const int32_t latency = MasterCompoundLatency();
    EXPECT_EQ(latency, 21432) << "the bank's window mode 3 at N 2048";

    struct Press {
        int32_t button;
        bool filter, dehisser;
    };
    // The compound keeps running while a part stays on, so the output is compared with one
    // direct run from the first press on, switched at the same frames.
    std::vector<CompoundParts> steps;
    std::vector<int32_t> at;
    for (const Press& st : {Press{mixer::kElMasterFftButton, true, false}, Press{mixer::kElMasterDehisser, true, true},
                            Press{mixer::kElMasterFftButton, false, true}}) {
        at.push_back(PlayUnits[0].pu_ReadPos);
        steps.push_back({at.back() - at.front(), st.filter, st.dehisser});
        Click(C(st.button));
        ASSERT_EQ(filter->IsEnabled(true), st.filter) << "button " << st.button;
        ASSERT_EQ(dehisser->IsEnabled(true), st.dehisser) << "button " << st.button;
        Step(8);
    }
    Step(latency / kFrames + 6);
    const int32_t first = at.front(), played = int32_t(out_.size() / 2);
    ASSERT_GT(played, at.back() + latency + 4 * kFrames);
    const std::vector<float> direct = CompoundDirect(first, played - first, 0.5f, steps, kBins);
    ASSERT_GE(direct.size(), 2 * size_t(played - first));
    for (int32_t i = first; i < played; ++i) {
        const double want = direct[2 * size_t(i - first)];
        ASSERT_NEAR(out_[2 * size_t(i)], want, 1.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, 1.0) << "right " << i;
    }
    for (int32_t i = first; i < first + latency; ++i) ASSERT_EQ(out_[2 * size_t(i)], 0) << "still empty at " << i;
    // Each press is heard from its latency on, until the next one is: without it those frames
    // would sound otherwise (before the first, the bank would pass the tone delayed). The
    // dehisser leaves little of a pure tone to take; the filter halves it.
    const double least[3] = {3000, 3, 3000};
    for (size_t k = 0; k < at.size(); ++k) {
        const std::vector<CompoundParts> before(steps.begin(), steps.begin() + std::ptrdiff_t(k));
        const std::vector<float> without = k ? CompoundDirect(first, played - first, 0.5f, before, kBins) : std::vector<float>();
        const int32_t end = k + 1 < at.size() ? at[k + 1] + latency : played;
        double change = 0;
        for (int32_t i = at[k] + latency; i < end; ++i) {
            const double was = k ? double(without[2 * size_t(i - first)]) : std::trunc(A(i - latency));
            change = std::max(change, std::abs(double(out_[2 * size_t(i)]) - was));
        }
        EXPECT_GT(change, least[k]) << "press " << k << " is heard " << latency << " frames after it";
    }
}

// Samples of a float vector for the spectrum analyses.
int32_t ReadFloats(void* context, int64_t at, float* out, int32_t count) {
    const auto* v = static_cast<const std::vector<float>*>(context);
    int32_t got = 0;
    for (; got < count && at + got < int64_t(v->size()); ++got) out[got] = (*v)[size_t(at + got)];
    return got;
}

// The noise-print folder of the data folder, made, with a trailing '/'.
std::string NoisePrintFolder() {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string prints = std::string(folder) + "NoisePrintSamples/";
    plat::CreateFolders(prints.c_str());
    return prints;
}

// What the compound's denoiser holds from frame `at` of a direct run: its profiles (none: empty)
// and its mix.
struct DenoiserStep {
    int32_t at;
    std::vector<float> left, right;
    float mix;
};

// The compound with only its denoiser on, run directly on the tone from frame `from` on, the
// denoiser's blocks as `blocks` and its profiles and mix as the steps give (each at a block start),
// its bank in `windowMode` at FFT size `n`.
std::vector<float> DenoiserDirect(int32_t from, int32_t frames, const std::vector<DenoiserStep>& steps,
                                  const DenoiserSnapshot& blocks, int32_t windowMode = 3, int32_t n = 2048,
                                  bool dehisser = false) {
    std::vector<int16_t> pcm(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) pcm[2 * size_t(i)] = pcm[2 * size_t(i) + 1] = int16_t(A(from + i));
    auto* fx = static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(kEffectTypeCompound, nullptr));
    if (!fx) return {};
    fx->Part(kEffectTypeDenoiser)->SetEnabled(true, false, false);
    if (dehisser) fx->Part(kEffectTypeDehisser)->SetEnabled(true, false, false);
    PcmInput input{pcm.data(), pcm.size(), 0};
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    StartPulling(fx, &record);
    CDSPAEngine* e = fx->GetAdapter() ? fx->GetAdapter()->Engine() : nullptr;
    EXPECT_TRUE(e && e->denoiserBlocks && e->bridge);
    if (!e || !e->denoiserBlocks || !e->bridge) return {};
    if (windowMode != 3 || n != 2048) {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        e->fftSetup->windowMode = windowMode;
        e->fftSetup->fftLength = n, e->fftSetup->chosenLength = n;
        EXPECT_TRUE(SizeDenoiserBuffers(fx->Part(kEffectTypeDenoiser), n));
        EXPECT_EQ(RebuildFilterbank(*e), 1);
    }
    DenoiserBlocks& b = *e->denoiserBlocks;
    b.AnalysedWindowMode = windowMode;
    b.Attack = blocks.attack, b.Release = blocks.release, b.Smooth = blocks.smooth, b.Strength = blocks.strength;
    b.StrengthFine = blocks.fine, b.Stren = blocks.stren;
    e->bridge->SetParam("ampfaktor", blocks.ampfaktor);
    auto apply = [e, &b](const DenoiserStep& st) {
        e->bridge->SetParam("mix", st.mix);
        const int32_t half = int32_t(st.left.size());
        if (half) {
            std::copy(st.left.begin(), st.left.end(), e->bridge->GetBufferById(11, 4 * half));
            std::copy(st.right.begin(), st.right.end(), e->bridge->GetBufferById(12, 4 * half));
        }
        b.AnalysedFftSize = 2 * half;
    };
    size_t next = 0;
    std::vector<float> all =
        PullPcmBlocks(fx, frames, [&](int32_t at) { for (; next < steps.size() && steps[next].at <= at; ++next) apply(steps[next]); });
    fx->Release();
    return all;
}

// The compound's denoiser editor: a noise sample chosen in the list is measured into the
// denoiser and heard from the next buffer, a typed mix too; Cancel puts every value and the
// profiles back, and the tone plays as before.
TEST_F(ProgramRtEffectsTest, MasterDenoiserEditorIsHeardNextBufferAndCancelPutsItBack) {
    FilterbankEntry entry;
    PlayWithMixer(3 * kRate);
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* denoiser = mixer::FindChainEffect(chain, kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr) << "the master chain holds the compound";
    const int32_t first = PlayUnits[0].pu_ReadPos;
    denoiser->SetEnabled(true, false, false);
    Step(4);
    const int32_t latency = MasterCompoundLatency();
    auto* compound = static_cast<CCompoundDenoisDehiss*>(chain->FindFirstEffect(kEffectTypeCompound, 0));
    ASSERT_TRUE(compound && compound->GetAdapter());
    CDSPAEngine* e = compound->GetAdapter()->Engine();
    ASSERT_TRUE(e && e->bridge);
    const DenoiserSnapshot before = TakeDenoiserSnapshot(*e);
    EXPECT_EQ(before.analysedFftSize, 0);

    std::vector<DenoiserStep> steps{{0, {}, {}, before.mix}};
    DenoiserSnapshot open, typed;
    bool ran = false;
    // A print of the noise-print folder, chosen in the list.
    const std::string prints = NoisePrintFolder();
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + prints + "print.wav' synth 1 whitenoise vol 0.5"));
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        EXPECT_EQ(dlgtest::Caption(dlg), "Noise Reduction");
        ASSERT_EQ(dlgtest::ComboItems(dlg, kNrNoiseListId), std::vector<std::string>{"print"});
        dlgtest::Choose(dlg, kNrNoiseListId, 0);
        ui::PumpPendingMessages();
        open = TakeDenoiserSnapshot(*e);
        ASSERT_EQ(open.analysedFftSize, 2048) << "measured at the bank's size";
        const float* l = e->bridge->GetBufferById(11, 4 * 1024);
        const float* r = e->bridge->GetBufferById(12, 4 * 1024);
        ASSERT_TRUE(l && r);
        EXPECT_GT(*std::max_element(l, l + 1024), 0.0f);
        steps.push_back({PlayUnits[0].pu_ReadPos - first, std::vector<float>(l, l + 1024), std::vector<float>(r, r + 1024),
                         before.mix});
        Step(8);
        dlgtest::Type(dlg, kNrMixEditId, "30");
        ui::PumpPendingMessages();
        typed = TakeDenoiserSnapshot(*e);
        EXPECT_EQ(typed.mix, 30.0f);
        steps.push_back({PlayUnits[0].pu_ReadPos - first, steps.back().left, steps.back().right, 30.0f});
        Step(8);
        dlgtest::Png(dlg, "denoiser_editor.png");
        steps.push_back({PlayUnits[0].pu_ReadPos - first, {}, {}, before.mix});
        dlgtest::Click(dlg, IDCANCEL);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_TRUE(ran) << "the compound's denoiser editor opens the dialog";
    const DenoiserSnapshot after = TakeDenoiserSnapshot(*e);
    EXPECT_EQ(after.mix, before.mix);
    EXPECT_EQ(after.analysedFftSize, before.analysedFftSize) << "Cancel takes the profile back";
    EXPECT_EQ(std::make_tuple(after.attack, after.release, after.smooth, after.ampfaktor),
              std::make_tuple(open.attack, open.release, open.smooth, before.ampfaktor));
    Step(latency / kFrames + 16);
    if (HasFatalFailure()) return;
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, first + steps.back().at + latency + 4 * kFrames);
    const std::vector<float> direct = DenoiserDirect(first, played - first, steps, open);
    const std::vector<float> plain = DenoiserDirect(first, played - first, {{0, {}, {}, before.mix}}, open);
    ASSERT_GE(direct.size(), 2 * size_t(played - first));
    ASSERT_GE(plain.size(), direct.size());
    // The editor's opening prepares the bank again: from one window after it on, the output is
    // the direct run's.
    const int32_t from = first + steps[1].at + latency;
    for (int32_t i = from; i < played; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], direct[2 * size_t(i - first)], 1.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], direct[2 * size_t(i - first) + 1], 1.0) << "right " << i;
    }
    // Each change is heard from the buffer after it (by the bank's latency): without it those
    // frames would sound as the step before.
    for (size_t k = 1; k < steps.size(); ++k) {
        std::vector<DenoiserStep> without(steps.begin(), steps.begin() + std::ptrdiff_t(k));
        const std::vector<float> was = DenoiserDirect(first, played - first, without, open);
        const int32_t a = first + steps[k].at + latency;
        const int32_t z = k + 1 < steps.size() ? first + steps[k + 1].at + latency : played;
        double change = 0;
        for (int32_t i = a; i < z; ++i)
            change = std::max(change, std::abs(double(out_[2 * size_t(i)]) - was[2 * size_t(i - first)]));
        EXPECT_GT(change, 100.0) << "step " << k << " is heard " << latency << " frames after it";
    }
    // After Cancel the tone plays as the denoiser without a profile plays it.
    for (int32_t i = first + steps.back().at + latency + 3 * 2048; i < played; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], plain[2 * size_t(i - first)], 1.0) << i;
}

// The denoiser editor's "Setup.nrd": Save writes the mix and absorption under a typed name (the
// extension added), Load brings them back over later edits, a file holding a "Mix" key loads
// the mix 40; Cancel then leaves the denoiser as it was.
TEST_F(ProgramRtEffectsTest, MasterDenoiserSetupFileSavedAndLoadedComesBack) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* denoiser = mixer::FindChainEffect(chain, kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    ASSERT_TRUE(denoiser->SetEnabled(true, false, false));
    auto* compound = static_cast<CCompoundDenoisDehiss*>(chain->FindFirstEffect(kEffectTypeCompound, 0));
    ASSERT_TRUE(compound && compound->GetAdapter());
    CDSPAEngine* e = compound->GetAdapter()->Engine();
    const DenoiserSnapshot before = TakeDenoiserSnapshot(*e);
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    plat::CreateFolders(folder);
    const std::string saved = std::string(folder) + "Quiet.nrd", old = std::string(folder) + "Old.nrd";
    plat::IniWriteString(old.c_str(), kNoiseReductionPresetSection, "MixKor50", "7");
    plat::IniWriteString(old.c_str(), kNoiseReductionPresetSection, "Mix", "50");
    auto file = [](const char* name) {
        ui::test::OnNextModalDialog([name](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), name);
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
    };
    std::vector<std::pair<DenoiserSnapshot, std::string>> seen;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        dlgtest::Type(dlg, kNrMixEditId, "30");
        dlgtest::Click(dlg, kNrAbsHighId);
        file("Quiet");
        dlgtest::Click(dlg, kNrSaveId);
        dlgtest::Type(dlg, kNrMixEditId, "5");
        dlgtest::Click(dlg, kNrAbsLowId);
        seen.emplace_back(TakeDenoiserSnapshot(*e), dlgtest::Text(dlg, kNrMixEditId));
        file("Quiet.nrd");
        dlgtest::Click(dlg, kNrLoadId);
        seen.emplace_back(TakeDenoiserSnapshot(*e), dlgtest::Text(dlg, kNrMixEditId));
        file("Old.nrd");
        dlgtest::Click(dlg, kNrLoadId);
        seen.emplace_back(TakeDenoiserSnapshot(*e), dlgtest::Text(dlg, kNrMixEditId));
        dlgtest::Click(dlg, IDCANCEL);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), kNoiseReductionPresetSection, "MixKor50", -1), 30);
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), kNoiseReductionPresetSection, "Stren", -1), 3);
    ASSERT_EQ(seen.size(), 3u);
    const struct {
        float mix;
        const char* shown;
        int32_t stren;
    } want[] = {{5, "5", 1}, {30, "30", 3}, {40, "100", 2}};
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].first.mix, want[k].mix) << k;
        EXPECT_EQ(seen[k].second, want[k].shown) << k;
        EXPECT_EQ(seen[k].first.stren, want[k].stren) << k;
    }
    const DenoiserSnapshot after = TakeDenoiserSnapshot(*e);
    EXPECT_EQ(std::make_tuple(after.mix, after.stren, after.strength), std::make_tuple(before.mix, before.stren, before.strength));
}

// "Settings..." opens the modeless "Advanced Settings" on the playing denoiser, the editor's OK
// grey while it is open. Its overlap "High" (code 4) makes the bank the one of window mode 4 at
// once and measures the print again with it: from that buffer on the sound is the compound run
// directly from there in mode 4 with that profile, the reported latency that mode's. Save
// writes the code (both keys) and the typed threshold; a file whose real-time key says 8 loads
// 8; a second "Settings..." raises the same window; Cancel puts mode 3 back and closes it.
TEST_F(ProgramRtEffectsTest, MasterDenoiserOverlapChosenInItsSettingsIsHeardInTheBankOfThatMode) {
    FilterbankEntry entry;
    PlayWithMixer(3 * kRate);
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* denoiser = mixer::FindChainEffect(chain, kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    const int32_t first = PlayUnits[0].pu_ReadPos;
    denoiser->SetEnabled(true, false, false);
    Step(4);
    auto* compound = static_cast<CCompoundDenoisDehiss*>(chain->FindFirstEffect(kEffectTypeCompound, 0));
    ASSERT_TRUE(compound && compound->GetAdapter());
    CDSPAEngine* e = compound->GetAdapter()->Engine();
    ASSERT_TRUE(e && e->bridge && e->fftSetup);
    const std::string prints = NoisePrintFolder();
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + prints + "hiss.wav' synth 1 whitenoise vol 0.5"));
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string saved = std::string(folder) + "High.eff", other = std::string(folder) + "Low.eff";
    plat::IniWriteString(other.c_str(), "Spektral-Filter-Parameter", "Filter_Precision", "3");
    plat::IniWriteString(other.c_str(), "Spektral-Filter-Parameter", "Filter_Precision_Realtime", "8");
    auto file = [](const char* name) {
        ui::test::OnNextModalDialog([name](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), name);
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
    };
    DenoiserSnapshot open, high, loaded;
    int32_t switchAt = 0, loadAt = 0, latency4 = 0, bankAfterLoad = 0;
    std::vector<float> left, right;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        const std::vector<std::string> list = dlgtest::ComboItems(dlg, kNrNoiseListId);
        const auto hiss = std::find(list.begin(), list.end(), "hiss");
        ASSERT_NE(hiss, list.end());
        dlgtest::Choose(dlg, kNrNoiseListId, int(hiss - list.begin()));
        ui::PumpPendingMessages();
        open = TakeDenoiserSnapshot(*e);
        ASSERT_EQ(std::make_tuple(open.analysedFftSize, open.windowMode, open.analysedWindowMode), std::make_tuple(2048, 3, 3));
        dlgtest::Click(dlg, kNrSettingsId);
        HWND settings = DenoiserSettingsWindow();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(dlgtest::Caption(settings), "Advanced Settings");
        EXPECT_FALSE(dlgtest::Enabled(dlg, IDOK)) << "OK waits for the window";
        EXPECT_EQ(dlgtest::Selected(settings, kNsResolutionId), 3) << "the bank's size, 2048";
        EXPECT_EQ(dlgtest::Checked(settings, kNsPrecNormalId), true);
        dlgtest::Click(settings, kNsPrecHighId);
        switchAt = PlayUnits[0].pu_ReadPos - first;
        high = TakeDenoiserSnapshot(*e);
        latency4 = MasterCompoundLatency();
        ASSERT_EQ(FilterbankMode(*e), 4) << "the bank is made again at once";
        left.assign(e->bridge->GetBufferById(11, 4 * 1024), e->bridge->GetBufferById(11, 4 * 1024) + 1024);
        right.assign(e->bridge->GetBufferById(12, 4 * 1024), e->bridge->GetBufferById(12, 4 * 1024) + 1024);
        Step(latency4 / kFrames + 24);
        dlgtest::Type(settings, kNsThresholdId, "-90");
        file("High");
        dlgtest::Click(settings, kNsSaveId);
        file("Low.eff");
        loadAt = PlayUnits[0].pu_ReadPos - first;
        dlgtest::Click(settings, kNsLoadId);
        loaded = TakeDenoiserSnapshot(*e);
        bankAfterLoad = FilterbankMode(*e);
        EXPECT_EQ(dlgtest::Checked(settings, kNsLowId), true);
        dlgtest::Click(dlg, kNrSettingsId);
        EXPECT_EQ(DenoiserSettingsWindow(), settings) << "a second press raises the same window";
        dlgtest::Png(settings, "denoiser_settings.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(DenoiserSettingsWindow(), nullptr) << "the window closes with the editor";
    EXPECT_EQ(std::make_tuple(high.overlap, high.windowMode, high.analysedWindowMode, high.analysedFftSize),
              std::make_tuple(4, 4, 4, 2048));
    EXPECT_EQ(latency4, FilterbankLatency(2048, 4));
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), "Spektral-Filter-Parameter", "Filter_Precision", -1), 4);
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), "Spektral-Filter-Parameter", "Filter_Precision_Realtime", -1), 4);
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), "Spektral-Filter-Parameter", "Threshold", 0), -90);
    EXPECT_EQ(std::make_tuple(loaded.overlap, loaded.windowMode, loaded.analysedWindowMode, bankAfterLoad),
              std::make_tuple(8, 8, 8, 8));
    const DenoiserSnapshot after = TakeDenoiserSnapshot(*e);
    EXPECT_EQ(std::make_tuple(after.overlap, after.windowMode, FilterbankMode(*e)), std::make_tuple(3, 3, 3))
        << "Cancel puts the mode back";
    // Heard: the stretch between the switch and the load is the compound in mode 4 started at
    // the switch, with the profile measured in mode 4.
    const int32_t played = int32_t(out_.size() / 2);
    const int32_t from = first + switchAt, end = std::min(played, first + loadAt);
    ASSERT_GT(end, from + latency4 + 8 * kFrames);
    const std::vector<float> direct =
        DenoiserDirect(from, end - from, {{0, left, right, open.mix}}, open, 4);
    ASSERT_GE(direct.size(), 2 * size_t(end - from));
    double heard = 0;
    for (int32_t i = from + latency4; i < end; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], direct[2 * size_t(i - from)], 1.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], direct[2 * size_t(i - from) + 1], 1.0) << "right " << i;
        heard = std::max(heard, std::abs(double(out_[2 * size_t(i)])));
    }
    EXPECT_GT(heard, 1000.0) << "the tone comes through the new bank";
}

// The resolution radios choose the FFT size of the compound's one bank: "High" makes it again at
// once at 8192, the denoiser's buffers hold its 4097 values and the print is measured again at
// that size: from the switch on the sound is the compound run directly at 8192 with that
// profile, its latency reported for it. OK keeps it; saved and opened again, the project plays
// at 8192 with the same profiles from its start, as the direct run.
TEST_F(ProgramRtEffectsTest, MasterDenoiserResolutionIsHeardInTheBankOfThatSizeAndComesBackWithTheProject) {
    FilterbankEntry entry;
    PlayWithMixer(3 * kRate);
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* denoiser = mixer::FindChainEffect(chain, kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    const int32_t first = PlayUnits[0].pu_ReadPos;
    denoiser->SetEnabled(true, false, false);
    Step(4);
    CDSPAEngine* e = MasterCompoundEngine();
    ASSERT_TRUE(e && e->bridge && e->fftSetup);
    const std::string prints = NoisePrintFolder();
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + prints + "hiss.wav' synth 1 whitenoise vol 0.5"));
    DenoiserSnapshot open, high;
    int32_t switchAt = 0, latency = 0, played = 0;
    bool lowShown = false, highShown = false, ran = false;
    std::vector<float> left, right;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        const std::vector<std::string> list = dlgtest::ComboItems(dlg, kNrNoiseListId);
        const auto hiss = std::find(list.begin(), list.end(), "hiss");
        ASSERT_NE(hiss, list.end());
        dlgtest::Choose(dlg, kNrNoiseListId, int(hiss - list.begin()));
        ui::PumpPendingMessages();
        open = TakeDenoiserSnapshot(*e);
        lowShown = dlgtest::Checked(dlg, kNrResLowId) && !dlgtest::Checked(dlg, kNrResMediumId);
        dlgtest::Click(dlg, kNrResHighId);
        switchAt = PlayUnits[0].pu_ReadPos - first;
        high = TakeDenoiserSnapshot(*e);
        latency = MasterCompoundLatency();
        highShown = dlgtest::Checked(dlg, kNrResHighId) && !dlgtest::Checked(dlg, kNrResLowId);
        ASSERT_EQ(FilterbankSize(*e), 8192) << "the bank is made again at once";
        const float* l = e->bridge->GetBufferById(11, 4 * 4097);
        const float* r = e->bridge->GetBufferById(12, 4 * 4097);
        ASSERT_TRUE(l && r) << "the buffers hold N/2 + 1 values";
        left.assign(l, l + 4096), right.assign(r, r + 4096);
        Step(latency / kFrames + 16);
        played = int32_t(out_.size() / 2);
        dlgtest::Click(dlg, IDOK);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(open.analysedFftSize, 2048);
    EXPECT_TRUE(lowShown) << "the bank starts at 2048";
    EXPECT_TRUE(highShown);
    EXPECT_EQ(std::make_tuple(high.res, high.analysedFftSize, high.analysedWindowMode), std::make_tuple(3, 8192, 3));
    EXPECT_EQ(latency, FilterbankLatency(8192, 3));
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.0f);
    EXPECT_EQ(FilterbankSize(*e), 8192) << "OK keeps it";
    const int32_t from = first + switchAt;
    ASSERT_GT(played, from + latency + 8 * kFrames);
    const std::vector<float> direct = DenoiserDirect(from, played - from, {{0, left, right, open.mix}}, open, 3, 8192);
    const std::vector<float> plain = DenoiserDirect(from, played - from, {{0, {}, {}, open.mix}}, open, 3, 8192);
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    ASSERT_GE(plain.size(), direct.size());
    double reduced = 0;
    for (int32_t i = from + latency; i < played; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], direct[2 * size_t(i - from)], 1.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], direct[2 * size_t(i - from) + 1], 1.0) << "right " << i;
        reduced = std::max(reduced, std::abs(double(direct[2 * size_t(i - from)]) - plain[2 * size_t(i - from)]));
    }
    EXPECT_GT(reduced, 100.0) << "the profile of 8192 is heard";

    // Kept in the project: opened again, the master plays at 8192 with the saved profiles.
    apptest::DrainPlayback(kFrames, true);
    // The object ends with its 2 s song, as a project opened again must.
    PlayListEntry* o = FindObjectAtTrack(vip_, 0, 0);
    ASSERT_TRUE(o && o->ple_PI);
    o->ple_SourceEnd = std::min<int32_t>(o->ple_SourceEnd, int32_t(o->ple_PI->pi_Length));
    o->ple_EndZeit = o->ple_StartZeit + (o->ple_SourceEnd - o->ple_SourceStart);
    ProjektInfo* back = SaveCloseAndOpen(vip_, dir_ + "resolution.VIP");
    ASSERT_NE(back, nullptr);
    vip_ = back;
    out_.clear();
    StartPlaying(back);
    if (HasFatalFailure()) return;
    Step(FilterbankLatency(8192, 3) / kFrames + 12);
    e = MasterCompoundEngine();
    ASSERT_TRUE(e && e->bridge);
    EXPECT_EQ(FilterbankSize(*e), 8192);
    EXPECT_EQ(MasterCompoundLatency(), FilterbankLatency(8192, 3));
    const float* l = e->bridge->GetBufferById(11, 4 * 4097);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::vector<float>(l, l + 4096), left) << "the profiles come back whole";
    const int32_t again = int32_t(out_.size() / 2);
    ASSERT_GT(again, FilterbankLatency(8192, 3) + 4 * kFrames);
    const std::vector<float> reopened = DenoiserDirect(0, again, {{0, left, right, open.mix}}, open, 3, 8192);
    ASSERT_GE(reopened.size(), 2 * size_t(again));
    for (int32_t i = 0; i < again; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], reopened[2 * size_t(i)], 1.0) << "reopened, left " << i;
}

// The dehisser's "High" moves the compound's one bank to window mode 8 while the denoiser plays
// a print measured in mode 3: the print is measured again in mode 8 at once (the profiles are
// those of the print measured directly in that mode), so the denoiser keeps reducing: from the
// switch the sound is the compound run directly in mode 8 with both parts and those profiles.
TEST_F(ProgramRtEffectsTest, MasterDenoiserPrintFollowsTheBankModeTheDehisserChooses) {
    FilterbankEntry entry;
    PlayWithMixer(3 * kRate);
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* denoiser = mixer::FindChainEffect(chain, kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    denoiser->SetEnabled(true, false, false);
    Step(4);
    CDSPAEngine* e = MasterCompoundEngine();
    ASSERT_TRUE(e && e->bridge);
    const std::string prints = NoisePrintFolder();
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + prints + "hiss.wav' synth 1 whitenoise vol 0.5"));
    DenoiserSnapshot open;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        const std::vector<std::string> list = dlgtest::ComboItems(dlg, kNrNoiseListId);
        const auto hiss = std::find(list.begin(), list.end(), "hiss");
        if (hiss != list.end()) dlgtest::Choose(dlg, kNrNoiseListId, int(hiss - list.begin()));
        ui::PumpPendingMessages();
        open = TakeDenoiserSnapshot(*e);
        dlgtest::Click(dlg, IDOK);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_EQ(std::make_tuple(open.analysedFftSize, open.analysedWindowMode), std::make_tuple(2048, 3));
    const std::vector<float> mode3(e->bridge->GetBufferById(11, 4096), e->bridge->GetBufferById(11, 4096) + 1024);

    int32_t switchAt = 0, latency = 0, played = 0;
    DenoiserSnapshot high;
    std::vector<float> left, right;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        Step(4);
        dlgtest::Click(dlg, kSeOverlapHighId);
        switchAt = PlayUnits[0].pu_ReadPos;
        latency = MasterCompoundLatency();
        high = TakeDenoiserSnapshot(*e);
        left.assign(e->bridge->GetBufferById(11, 4096), e->bridge->GetBufferById(11, 4096) + 1024);
        right.assign(e->bridge->GetBufferById(12, 4096), e->bridge->GetBufferById(12, 4096) + 1024);
        Step(latency / kFrames + 12);
        played = int32_t(out_.size() / 2);
        dlgtest::Click(dlg, IDOK);
    });
    mixer::OpenMasterEffectEditor(vip_, 35, 0, 1);
    EXPECT_EQ(std::make_tuple(high.windowMode, high.analysedWindowMode, high.analysedFftSize), std::make_tuple(8, 8, 2048));
    // The profiles of the print measured directly in mode 8.
    ProjektInfo* print = OpenEffectSampleFile((prints + "hiss.wav").c_str(), nullptr, 0);
    ASSERT_NE(print, nullptr);
    std::vector<float> l8(1025), r8(1025), m8(1025);
    ASSERT_EQ(MeasureNoiseProjectProfiles(print, 2048, 8, l8.data(), r8.data(), m8.data(), 1025), 1);
    l8.resize(1024), r8.resize(1024);
    EXPECT_EQ(left, l8);
    EXPECT_EQ(right, r8);
    EXPECT_NE(left, mode3) << "another mode measures another profile";
    CAudioEffect* dehisser = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDehisser);
    ASSERT_TRUE(dehisser && dehisser->NeedsProcessing());
    ASSERT_GT(played, switchAt + latency + 4 * kFrames);
    const std::vector<float> direct =
        DenoiserDirect(switchAt, played - switchAt, {{0, left, right, open.mix}}, open, 8, 2048, true);
    ASSERT_GE(direct.size(), 2 * size_t(played - switchAt));
    for (int32_t i = switchAt + latency; i < played; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], direct[2 * size_t(i - switchAt)], 2.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], direct[2 * size_t(i - switchAt) + 1], 2.0) << "right " << i;
    }
}

// The denoiser editor's scroll bars 464 / 466 (level and filter zoom) and 465 (horizontal) are
// inverted (the thumb at max - value) and keep Zoomy, Zoomy_Filter (1000 - value) and Scrollx
// (1000 - value / 10) of its view: "Save Setup..." writes them, a loaded file moves the bars.
// The setup file's companion holds the Filter slot's threshold (in "Spektral Edit") and two
// empty morph slots, N/2 floats each; a loaded companion's curve becomes the threshold drawn.
TEST_F(ProgramRtEffectsTest, MasterDenoiserScrollBarsKeepTheViewAndFollowItsSetupFile) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* denoiser = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    ASSERT_TRUE(denoiser->SetEnabled(true, false, false));
    CDSPAEngine* e = MasterCompoundEngine();
    ASSERT_TRUE(e && e->denoiserBlocks);
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    plat::CreateFolders(folder);
    const std::string saved = std::string(folder) + "View.eff", other = std::string(folder) + "Far.eff";
    plat::IniWriteString(other.c_str(), "Spektral-Filter-Parameter", "Zoomy", "100");
    plat::IniWriteString(other.c_str(), "Spektral-Filter-Parameter", "Zoomy_Filter", "250");
    plat::IniWriteString(other.c_str(), "Spektral-Filter-Parameter", "Scrollx", "900");
    std::vector<float> far(3 * 1024, 0.0f);
    for (int32_t k = 0; k < 1024; ++k) far[size_t(k)] = 0.5f * float(k);
    {
        std::ofstream companion(other + "x", std::ios::binary);
        companion.write(reinterpret_cast<const char*>(far.data()), std::streamsize(far.size() * 4));
    }
    const std::string prints = NoisePrintFolder();
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + prints + "hiss.wav' synth 1 whitenoise vol 0.5"));
    std::vector<float> drawn, farDrawn;
    auto file = [](const char* name) {
        ui::test::OnNextModalDialog([name](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), name);
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
    };
    std::vector<int32_t> shown, moved, loaded;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        auto thumb = [dlg](int32_t id) { return int32_t(ui::SendMessage(ui::GetDlgItem(dlg, id), SBM_GETPOS, 0, 0)); };
        auto thumbs = [&thumb] { return std::vector<int32_t>{thumb(kNrLevelZoomId), thumb(kNrFilterZoomId), thumb(kNrScrollXId)}; };
        auto drag = [dlg](int32_t id, UINT message, int32_t to) {
            ui::SendMessage(dlg, message, MAKEWPARAM(SB_THUMBPOSITION, to), reinterpret_cast<LPARAM>(ui::GetDlgItem(dlg, id)));
        };
        shown = thumbs();
        const std::vector<std::string> list = dlgtest::ComboItems(dlg, kNrNoiseListId);
        const auto hiss = std::find(list.begin(), list.end(), "hiss");
        if (hiss != list.end()) dlgtest::Choose(dlg, kNrNoiseListId, int(hiss - list.begin()));
        ui::PumpPendingMessages();
        drawn = DenoiserGraphThreshold();
        drag(kNrLevelZoomId, WM_VSCROLL, 300);
        drag(kNrFilterZoomId, WM_VSCROLL, 714);
        drag(kNrScrollXId, WM_HSCROLL, 2000);
        const SpectralFilterSettings& v = e->denoiserBlocks->View;
        moved = {v.Zoomy, int32_t(v.Zoomy_Filter), int32_t(v.Scrollx)};
        dlgtest::Click(dlg, kNrSettingsId);
        HWND settings = DenoiserSettingsWindow();
        ASSERT_NE(settings, nullptr);
        file("View");
        dlgtest::Click(settings, kNsSaveId);
        file("Far.eff");
        dlgtest::Click(settings, kNsLoadId);
        ui::PumpPendingMessages();
        loaded = thumbs();
        farDrawn = DenoiserGraphThreshold();
        dlgtest::Click(dlg, IDCANCEL);
    });
    denoiser->ShowEditor(nullptr);
    // First opening: Zoomy 50, Zoomy_Filter 0, Scrollx 1 (values 950, 1000 and 9990).
    EXPECT_EQ(shown, (std::vector<int32_t>{50, 0, 10}));
    EXPECT_EQ(moved, (std::vector<int32_t>{300, 714, 200}));
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), "Spektral-Filter-Parameter", "Zoomy", -1), 300);
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), "Spektral-Filter-Parameter", "Zoomy_Filter", -1), 714);
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), "Spektral-Filter-Parameter", "Scrollx", -1), 200);
    EXPECT_EQ(loaded, (std::vector<int32_t>{100, 250, 9000}));
    ASSERT_EQ(drawn.size(), 1024u);
    EXPECT_GT(*std::max_element(drawn.begin(), drawn.end()), 0.0f);
    std::ifstream in(saved + "x", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 3u * 1024 * 4);
    std::vector<float> companion(3 * 1024);
    std::memcpy(companion.data(), bytes.data(), bytes.size());
    EXPECT_EQ(std::vector<float>(companion.begin(), companion.begin() + 1024), drawn);
    EXPECT_EQ(std::vector<float>(companion.begin() + 1024, companion.end()), std::vector<float>(2048, 0.0f));
    EXPECT_EQ(farDrawn, std::vector<float>(far.begin(), far.begin() + 1024));
}

// The denoiser editor's threshold ("Out") is the Filter slot's working curve: the print's
// spectrum times the absorption factor; "Analyse" over a flat user curve in "Spektral Edit" makes
// it the spectrum itself; "Prev. Clipp." scales it down to the spectrum's sum (a second press
// changes nothing). The graph is drawn again only when something it shows changed.
TEST_F(ProgramRtEffectsTest, MasterDenoiserThresholdFollowsAnalysePreventClippingAndRedrawsOnChange) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* denoiser = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    ASSERT_TRUE(denoiser->SetEnabled(true, false, false));
    CDSPAEngine* e = MasterCompoundEngine();
    ASSERT_TRUE(e && e->denoiserBlocks && e->bridge);
    const std::string prints = NoisePrintFolder();
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + prints + "hiss.wav' synth 5 whitenoise vol 0.5"));
    auto spectrum = [e] {
        const float* a = e->bridge->GetBufferById(13, 4096);
        return a ? std::vector<float>(a, a + 1024) : std::vector<float>{};
    };
    auto factor = [e] {
        const DenoiserBlocks& b = *e->denoiserBlocks;
        return DenoiserAbsorptionFactor(b.Strength, b.StrengthFine, e->bridge->GetParam("ampfaktor"));
    };
    auto sum = [](const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    std::vector<float> a1, t1, a2, t2, t3, t4, t5;
    float f1 = 0, f3 = 0;
    int32_t quiet = -1, changed = -1, before = -1;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        const std::vector<std::string> list = dlgtest::ComboItems(dlg, kNrNoiseListId);
        const auto hiss = std::find(list.begin(), list.end(), "hiss");
        if (hiss != list.end()) dlgtest::Choose(dlg, kNrNoiseListId, int(hiss - list.begin()));
        dlgtest::Type(dlg, kNrSmoothEditId, "0");
        ui::PumpPendingMessages();
        a1 = spectrum(), t1 = DenoiserGraphThreshold(), f1 = factor();
        before = DenoiserGraphPaints();
        dlgtest::Click(dlg, kNrBypassId);
        ui::PumpPendingMessages();
        quiet = DenoiserGraphPaints() - before;
        dlgtest::Click(dlg, kNrBypassId);
        dlgtest::Click(dlg, kNrBarsId);
        ui::PumpPendingMessages();
        changed = DenoiserGraphPaints() - before;
        dlgtest::Click(dlg, kNrLinesId);
        dlgtest::Click(dlg, kNrAnalyseId);
        ui::PumpPendingMessages();
        a2 = spectrum(), t2 = DenoiserGraphThreshold();
        dlgtest::Click(dlg, kNrAbsHighId);
        ui::PumpPendingMessages();
        t3 = DenoiserGraphThreshold(), f3 = factor();
        dlgtest::Click(dlg, kNrPreventClipId);
        ui::PumpPendingMessages();
        t4 = DenoiserGraphThreshold();
        dlgtest::Click(dlg, kNrPreventClipId);
        ui::PumpPendingMessages();
        t5 = DenoiserGraphThreshold();
        dlgtest::Click(dlg, IDCANCEL);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_EQ(a1.size(), 1024u);
    ASSERT_EQ(t1.size(), 1024u);
    EXPECT_GT(f1, 1.0f);
    for (size_t k = 0; k < a1.size(); ++k) ASSERT_EQ(t1[k], f1 * a1[k]) << k;
    EXPECT_EQ(quiet, 0) << "a switch the graph does not show draws nothing";
    EXPECT_GT(changed, 0) << "bars are drawn";
    EXPECT_NE(a2, a1) << "the whole print (5 s) against its first 4 s";
    EXPECT_EQ(t2, a2) << "a flat user curve in Spektral Edit takes the spectrum";
    EXPECT_GT(f3, f1);
    ASSERT_EQ(t3.size(), 1024u);
    for (size_t k = 0; k < a2.size(); ++k) ASSERT_EQ(t3[k], f3 * a2[k]) << k;
    ASSERT_EQ(t4.size(), 1024u);
    EXPECT_NEAR(sum(t4) / sum(a2), 1.0, 1e-5) << "brought to the spectrum's sum";
    EXPECT_NEAR(t4[300] / t3[300], sum(a2) / sum(t3), 1e-5);
    for (size_t k = 0; k < t4.size(); ++k) ASSERT_NEAR(t5[k], t4[k], 1e-5 * t4[k]) << k;
}

// A stereo print chosen in the denoiser's editor is drawn in its graph as its average magnitude
// spectrum: per channel blocks of 2048 (a 1 s print holds 21 whole ones), |X| of each bin summed
// over both channels' blocks, divided by twice the blocks and scaled by 100 / 2048, the display
// range over bins 5 .. 1023 set from it; computed here from the file's samples (sox) by a plain
// double-precision DFT. Cancel puts the earlier spectrum back.
TEST_F(ProgramRtEffectsTest, MasterDenoiserGraphShowsThePrintsAverageSpectrum) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* denoiser = mixer::FindChainEffect(chain, kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    ASSERT_TRUE(denoiser->SetEnabled(true, false, false));
    CDSPAEngine* e = MasterCompoundEngine();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e && e->bridge);
    const std::string print = NoisePrintFolder() + "rumble.wav", raw = std::string(kortest::ArtifactsDir()) + "/rumble.raw";
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + print + "' synth 1 whitenoise brownnoise vol 0.4"));
    ASSERT_TRUE(kortest::Sh("sox '" + print + "' -t raw -e signed -b 16 '" + raw + "'"));
    std::vector<int16_t> pcm(2 * 44100);
    {
        std::ifstream f(raw, std::ios::binary);
        f.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
        ASSERT_EQ(f.gcount(), std::streamsize(pcm.size() * 2));
    }
    constexpr int32_t n = 2048, half = n / 2, blocks = 44100 / n;
    std::vector<double> cosines(n), sines(n), want(half, 0.0);
    for (int32_t j = 0; j < n; ++j) cosines[size_t(j)] = std::cos(2 * M_PI * j / n), sines[size_t(j)] = std::sin(2 * M_PI * j / n);
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t b = 0; b < blocks; ++b)
            for (int32_t k = 0; k < half; ++k) {
                double re = 0, im = 0;
                for (int32_t j = 0; j < n; ++j) {
                    const double x = pcm[2 * size_t(b * n + j) + size_t(ch)];
                    re += x * cosines[size_t((k * j) % n)], im -= x * sines[size_t((k * j) % n)];
                }
                want[size_t(k)] += std::sqrt(re * re + im * im);
            }
    for (double& w : want) w = std::max(w, 1.0) / (2 * blocks) * 100.0 / n;
    const double top = *std::max_element(want.begin() + 5, want.end()), bottom = *std::min_element(want.begin() + 5, want.end());

    std::vector<float> shown;
    int32_t drawn = -1;
    float lo = 0, hi = 0;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        const std::vector<std::string> list = dlgtest::ComboItems(dlg, kNrNoiseListId);
        const auto rumble = std::find(list.begin(), list.end(), "rumble");
        ASSERT_NE(rumble, list.end());
        dlgtest::Choose(dlg, kNrNoiseListId, int(rumble - list.begin()));
        ui::PumpPendingMessages();
        const float* a = e->bridge->GetBufferById(13, 4 * half);
        ASSERT_NE(a, nullptr);
        shown.assign(a, a + half);
        lo = e->bridge->GetParam("SpektrMin"), hi = e->bridge->GetParam("SpektrMax");
        dlgtest::Click(dlg, kNrBarsId);
        EXPECT_EQ(e->denoiserBlocks->View.Drawmode, 2) << "bars";
        dlgtest::Png(dlg, "denoiser_graph.png");
        drawn = DenoiserGraphBins();
        dlgtest::Click(dlg, IDCANCEL);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_EQ(shown.size(), size_t(half));
    for (int32_t k = 0; k < half; ++k) ASSERT_NEAR(shown[size_t(k)], want[size_t(k)], 1e-3 * want[size_t(k)]) << "bin " << k;
    EXPECT_NEAR(hi, top, 1e-3 * top);
    EXPECT_NEAR(lo, bottom, 1e-3 * bottom);
    EXPECT_EQ(drawn, half) << "the graph draws every bin of the spectrum";
    EXPECT_EQ(e->denoiserBlocks->View.Drawmode, 1) << "Cancel puts the view back";
    const float* after = e->bridge->GetBufferById(13, 4 * half);
    EXPECT_EQ(*std::max_element(after, after + half), 0.0f) << "Cancel puts the empty spectrum back";
}

// A 5 s print: chosen, its graph spectrum is measured over the first 4 s (twice the 2 s limit)
// and sets the display range; "Analyse" measures it over all 5 s and keeps the range, once (the
// button then greys). In a morph slot "Analyse" is grey. Both are the print spectrum of the
// file's samples computed directly.
TEST_F(ProgramRtEffectsTest, MasterDenoiserAnalyseMeasuresTheWholePrintInTheFilterSlot) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* denoiser = mixer::FindChainEffect(chain, kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    ASSERT_TRUE(denoiser->SetEnabled(true, false, false));
    auto* compound = static_cast<CCompoundDenoisDehiss*>(chain->FindFirstEffect(kEffectTypeCompound, 0));
    ASSERT_TRUE(compound && compound->GetAdapter());
    CDSPAEngine* e = compound->GetAdapter()->Engine();
    ASSERT_TRUE(e && e->bridge);
    const std::string print = NoisePrintFolder() + "long.wav", raw = std::string(kortest::ArtifactsDir()) + "/long.raw";
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + print + "' synth 5 pinknoise brownnoise vol 0.4"));
    ASSERT_TRUE(kortest::Sh("sox '" + print + "' -t raw -e signed -b 16 '" + raw + "'"));
    std::vector<int16_t> pcm(2 * 5 * 44100);
    {
        std::ifstream f(raw, std::ios::binary);
        f.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
        ASSERT_EQ(f.gcount(), std::streamsize(pcm.size() * 2));
    }
    constexpr int32_t half = 1024;
    std::vector<float> channel[2];
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < pcm.size() / 2; ++i) channel[c].push_back(float(pcm[2 * i + size_t(c)]));
    auto direct = [&](int64_t length) {
        std::vector<float> out(half);
        NoisePrintPass p;
        p.firstOfTwo = true;
        EXPECT_EQ(1, AnalyseNoisePrintSpectrum(p, ReadFloats, &channel[0], 0, length, 5 * 44100, out.data()));
        p.firstOfTwo = false, p.secondOfTwo = true;
        EXPECT_EQ(1, AnalyseNoisePrintSpectrum(p, ReadFloats, &channel[1], 0, length, 5 * 44100, out.data()));
        return out;
    };
    const std::vector<float> first4 = direct(4 * 44100), whole = direct(5 * 44100);
    std::vector<float> chosen, analysed;
    std::pair<float, float> rangeChosen, rangeAnalysed;
    bool greyInMorph = false, enabledInFilter = false, greyAfter = false;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        const std::vector<std::string> list = dlgtest::ComboItems(dlg, kNrNoiseListId);
        const auto at = std::find(list.begin(), list.end(), "long");
        ASSERT_NE(at, list.end());
        dlgtest::Choose(dlg, kNrNoiseListId, int(at - list.begin()));
        ui::PumpPendingMessages();
        const float* a = e->bridge->GetBufferById(13, 4 * half);
        chosen.assign(a, a + half);
        rangeChosen = {e->bridge->GetParam("SpektrMin"), e->bridge->GetParam("SpektrMax")};
        dlgtest::Click(dlg, kNrSetStartId);
        greyInMorph = !dlgtest::Enabled(dlg, kNrAnalyseId);
        dlgtest::Click(dlg, kNrSetFilterId);
        enabledInFilter = dlgtest::Enabled(dlg, kNrAnalyseId);
        dlgtest::Click(dlg, kNrAnalyseId);
        analysed.assign(a, a + half);
        rangeAnalysed = {e->bridge->GetParam("SpektrMin"), e->bridge->GetParam("SpektrMax")};
        greyAfter = !dlgtest::Enabled(dlg, kNrAnalyseId);
        dlgtest::Click(dlg, IDOK);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_EQ(chosen.size(), size_t(half));
    ASSERT_EQ(analysed.size(), size_t(half));
    for (int32_t k = 0; k < half; ++k) {
        ASSERT_NEAR(chosen[size_t(k)], first4[size_t(k)], 1e-4 * first4[size_t(k)]) << "chosen, bin " << k;
        ASSERT_NEAR(analysed[size_t(k)], whole[size_t(k)], 1e-4 * whole[size_t(k)]) << "analysed, bin " << k;
    }
    EXPECT_NE(chosen, analysed) << "4 s and 5 s differ";
    EXPECT_EQ(rangeAnalysed, rangeChosen) << "Analyse keeps the display range";
    EXPECT_TRUE(greyInMorph && enabledInFilter && greyAfter);
}

// "Reset" captures a noise print from the playing sound at the VIP's cursor ("Length" 2000 takes
// 2000 x 4.41 samples): the denoiser's profiles are the profile of those samples measured
// directly, the list holds "NoisePrint", "Preview" saves the print's samples into the print
// folder where the list finds it, and from the next buffer on the sound is the compound run
// directly with the print.
TEST_F(ProgramRtEffectsTest, NoisePrintCapturedWhilePlayingIsTheProfileOfItsSamplesAndIsHeard) {
    FilterbankEntry entry;
    PlayWithMixer(2 * kRate);
    if (HasFatalFailure()) return;
    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    CAudioEffect* denoiser = mixer::FindChainEffect(chain, kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    const int32_t first = PlayUnits[0].pu_ReadPos;
    denoiser->SetEnabled(true, false, false);
    Step(4);
    const int32_t latency = MasterCompoundLatency();
    CDSPAEngine* e = MasterCompoundEngine();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e && e->bridge);
    constexpr int32_t kAt = 5000, kLength = 8820;
    vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = kAt;
    e->bridge->SetParam("AutoLengthFlag", 0);
    e->bridge->SetParam("Length", 2000);
    const float mix = e->bridge->GetParam("mix");
    const int32_t mode = e->fftSetup && e->fftSetup->windowMode > 0 ? e->fftSetup->windowMode : 3;
    // The profile of the cursor's samples, measured without the program's projects.
    std::vector<float> expect(1024);
    struct From {
        int32_t at;
    } from{kAt};
    ASSERT_EQ(1, AnalyseNoiseProfile(
                     [](void* c, int64_t at, float* out, int32_t count) -> int32_t {
                         const int32_t n = int32_t(std::clamp<int64_t>(kLength - at, 0, count));
                         for (int32_t i = 0; i < n; ++i)
                             out[i] = float(int16_t(A(static_cast<From*>(c)->at + int32_t(at) + i)));
                         return n;
                     },
                     &from, kLength, 2048, mode, expect.data()));
    const std::string prints = NoisePrintFolder();
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + prints + "Loud.wav' synth 1 whitenoise vol 0.9"));
    std::vector<DenoiserStep> steps{{0, {}, {}, mix}};
    DenoiserSnapshot open;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        open = TakeDenoiserSnapshot(*e);
        EXPECT_EQ(dlgtest::ComboItems(dlg, kNrNoiseListId), std::vector<std::string>{"Loud"});
        dlgtest::Click(dlg, kNrResetCurveId);
        ProjektInfo* q = CapturedNoisePrint();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->pi_Length, kLength);
        EXPECT_EQ(dlgtest::ComboItems(dlg, kNrNoiseListId), (std::vector<std::string>{"Loud", "NoisePrint"}));
        char name[256] = "";
        e->bridge->GetText("NoisePrintName", name, int32_t(sizeof name));
        EXPECT_STREQ(name, "NoisePrint");
        EXPECT_EQ(TakeDenoiserSnapshot(*e).analysedFftSize, 2048);
        const float* l = e->bridge->GetBufferById(11, 4 * 1024);
        const float* r = e->bridge->GetBufferById(12, 4 * 1024);
        const float* backup = e->bridge->GetBufferById(14, 4 * 1024);
        ASSERT_TRUE(l && r && backup);
        for (int32_t k = 0; k < 1024; ++k) {
            ASSERT_NEAR(l[k], expect[size_t(k)], 1e-3 * (1 + expect[size_t(k)])) << "left bin " << k;
            ASSERT_EQ(r[k], l[k]) << "right bin " << k;
            ASSERT_EQ(backup[k], l[k]) << "backed up, bin " << k;
        }
        steps.push_back({PlayUnits[0].pu_ReadPos - first, std::vector<float>(l, l + 1024), std::vector<float>(r, r + 1024),
                         mix});
        Step(8);
        // "Preview" saves the print under a typed name; the list then holds it too.
        ui::test::OnNextModalDialog([](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "Mine");
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
        dlgtest::Click(dlg, kNrPreviewId);
        EXPECT_EQ(dlgtest::ComboItems(dlg, kNrNoiseListId), (std::vector<std::string>{"Loud", "NoisePrint", "Mine"}));
        EXPECT_EQ(dlgtest::Selected(dlg, kNrNoiseListId), 1);
        // With the print's project closed, a loud file print chosen, then "NoisePrint" again:
        // the profiles backed up at the capture come back.
        CloseProjectDeleteFiles(q);
        EXPECT_EQ(CapturedNoisePrint(), nullptr);
        dlgtest::Choose(dlg, kNrNoiseListId, 0);
        ui::PumpPendingMessages();
        EXPECT_GT(l[500], 10 * expect[500]) << "the file print is measured";
        steps.push_back({PlayUnits[0].pu_ReadPos - first, std::vector<float>(l, l + 1024), std::vector<float>(r, r + 1024),
                         mix});
        Step(8);
        dlgtest::Choose(dlg, kNrNoiseListId, 1);
        ui::PumpPendingMessages();
        EXPECT_EQ(dlgtest::Selected(dlg, kNrNoiseListId), 1);
        for (int32_t k = 0; k < 1024; ++k) ASSERT_EQ(l[k], steps[1].left[size_t(k)]) << "restored, bin " << k;
        EXPECT_EQ(TakeDenoiserSnapshot(*e).analysedFftSize, 2048);
        steps.push_back({PlayUnits[0].pu_ReadPos - first, steps[1].left, steps[1].right, mix});
        Step(8);
        dlgtest::Click(dlg, IDOK);
    });
    denoiser->ShowEditor(nullptr);
    ASSERT_TRUE(ran);
    // The saved file, read by sox: the cursor's samples.
    const std::string raw = prints + "Mine.raw";
    ASSERT_TRUE(kortest::Sh("sox '" + prints + "Mine.wav' -t raw -e signed -b 16 -c 2 '" + raw + "'"));
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> pcm(2 * size_t(kLength) + 1);
    in.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    ASSERT_EQ(in.gcount(), std::streamsize(4 * kLength));
    for (int32_t i = 0; i < kLength; ++i)
        ASSERT_EQ(pcm[2 * size_t(i)], int16_t(A(kAt + i))) << i;
    Step(latency / kFrames + 16);
    if (HasFatalFailure()) return;
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, first + steps.back().at + latency + 4 * kFrames);
    const std::vector<float> direct = DenoiserDirect(first, played - first, steps, open);
    const std::vector<float> plain = DenoiserDirect(first, played - first, {steps[0]}, open);
    ASSERT_GE(direct.size(), 2 * size_t(played - first));
    ASSERT_GE(plain.size(), direct.size());
    double change = 0;
    for (int32_t i = first + steps[1].at + latency; i < played; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], direct[2 * size_t(i - first)], 1.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], direct[2 * size_t(i - first) + 1], 1.0) << "right " << i;
        change = std::max(change, std::abs(double(out_[2 * size_t(i)]) - plain[2 * size_t(i - first)]));
    }
    EXPECT_GT(change, 100.0) << "the print is heard";
}

// The master FFT filter's curve saved as a preset, changed, and loaded again: heard as saved.
TEST_F(ProgramRtEffectsTest, MasterFftFilterPresetSavedAndLoadedIsHeard) {
    FilterbankEntry entry;
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* filter = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeFftFilter);
    ASSERT_NE(filter, nullptr);
    filter->SetParameterValue(29, 1.0f, false, true);  // "specsimflag": the preset commands
    // Command 2: the filter's own settings and view in its engine, drawn with the window tier's
    // pens, brushes and font.
    CAECCompoundInterface* adapter = nullptr;
    ASSERT_EQ(filter->Command(1, &adapter), 0);
    ASSERT_NE(adapter, nullptr);
    ASSERT_EQ(filter->Command(2, nullptr), 0);
    const EngineFftFilterState* own = FftFilterStateOf(*adapter->Engine());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->settings.Resolution, 2048);
    EXPECT_EQ(own->settings.Max_Range, 32);
    EXPECT_EQ(own->defaultsPending, 0);
    for (void* o : own->gdi) EXPECT_NE(o, nullptr);
    constexpr int32_t kBins = 1024;  // what the preset keeps of the curve, and the bank reads
    auto* curve = static_cast<float*>(filter->GetParameterBufferData(10, 8192));
    std::fill(curve, curve + kBins, 0.25f);
    filter->SetParameterValue(7, -4.5f, true, true);
    char path[260];
    std::snprintf(path, sizeof path, "%sBright.frf", dir_.c_str());
    ASSERT_EQ(filter->Command(8, path), 0);
    EXPECT_EQ(plat::FileSize((std::string(path) + "x").c_str()), 4 * kBins);
    std::fill(curve, curve + kBins, 1.0f);
    filter->SetParameterValue(7, 0.0f, true, true);
    ASSERT_EQ(filter->Command(7, path), 0);
    EXPECT_EQ(std::count(curve, curve + kBins, 0.25f), kBins);
    EXPECT_EQ(filter->GetParameterValue(7), -4.5f);

    // Heard once the compound's latency has passed, as the loaded curve filters the tone.
    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterFftButton));
    ASSERT_TRUE(filter->IsEnabled(true));
    const int32_t latency = MasterCompoundLatency();
    Step(latency / kFrames + 10);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, from + latency + 4 * kFrames);
    const std::vector<float> direct = CompoundDirect(from, played - from, 0.25f, {{0, true, false}}, kBins);
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    double loudest = 0;
    for (int32_t i = from; i < played; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], direct[2 * size_t(i - from)], 1.0) << i;
        loudest = std::max(loudest, std::abs(double(out_[2 * size_t(i)])));
    }
    EXPECT_GT(loudest, 1500.0);
    EXPECT_LT(loudest, 6000.0) << "a quarter of the tone's 12000";
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The room simulation of a track run directly on the track's tone in the program's buffers.
std::vector<float> RoomDirect(const std::string& impulse, int32_t frames, int32_t from = 0, bool growing = true,
                              const std::function<void(CConvolutionRT&)>& setup = {}) {
    std::vector<float> tone(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i)
        tone[2 * size_t(i)] = tone[2 * size_t(i) + 1] = float(int16_t(A(from + i))) / 32768.0f;
    // The same impulse as raw floats through the fixture reader, not the program's loader.
    auto* const loader = svc::dsphost::Provider().ReadImpulseFile;
    dsptest::InstallFixtureImpulseReader();
    std::vector<float> y;
    {
        CConvolutionRT fx;
        std::snprintf(static_cast<char*>(fx.GetParameterBufferData(17, 260)), 260, "%s", impulse.c_str());
        if (growing) {
            fx.SetParameterValue(1017, 1, false, false);
            fx.SetParameterValue(1018, 256, false, false);
        }
        if (setup) setup(fx);
        y = dsptest::RunRoomDirect(fx, tone, {kFrames});
    }
    svc::dsphost::Patch().ReadImpulseFile = loader;
    for (float& v : y) v *= 32768.0f;
    return y;
}

// A VIP whose track chain holds a room simulation (read from the VIP file, as a stored room is)
// plays it: the output is the room run directly on the track's tone with its 0.5 s sox impulse,
// which the program's loader reads from a float WAVE and the direct run from the same floats
// raw; no copy is made beside the impulse; saving the loaded VIP twice gives the same file.
TEST_F(ProgramRtEffectsTest, TrackRoomSimulationFromTheVipFileIsHeardAsTheEngineRunsIt) {
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    const std::string raw = dir_ + "hall.f32", impulse = dir_ + "impulses/hall.wav";
    ASSERT_TRUE(dsptest::MakeSoxImpulse(raw, 0.5));
    ASSERT_TRUE(plat::CreateFolders((dir_ + "impulses").c_str()));
    ASSERT_EQ(std::system(("sox -t raw -r 44100 -c 2 -b 32 -e floating-point '" + raw + "' '" + impulse + "'").c_str()), 0);
    void** chains = nullptr;
    mixer::FindTrackEffect(TrackAt(vip_, 0), kEffectTypeMultibandDynamics, true, &chains);
    ASSERT_TRUE(chains && chains[0]) << "the track's chain";
    {
        const AudioEffectPlaySettings allow{kPlayAllowRoomSim, -1, -1, 0};
        CAudioEffect* room = CreateAudioEffect(kEffectTypeRoomSimulation, &allow);
        ASSERT_NE(room, nullptr) << "the factory makes the room with the room permission";
        std::snprintf(static_cast<char*>(room->GetParameterBufferData(17, 260)), 260, "%s", impulse.c_str());
        room->SetParameterValue(1017, 1, false, false);
        room->SetParameterValue(1018, 256, false, false);
        room->SetEnabled(true, false, false);
        ASSERT_EQ(static_cast<CAudioEffChain*>(chains[0])->AppendEffect(room), 0);
    }
    const std::string path = dir_ + "room.VIP";
    ProjektInfo* back = SaveCloseAndOpen(vip_, path);
    ASSERT_NE(back, nullptr);
    vip_ = back;
    auto* fx = dynamic_cast<CConvolutionRT*>(mixer::FindTrackEffect(TrackAt(back, 0), kEffectTypeRoomSimulation, false));
    ASSERT_NE(fx, nullptr) << "the room came back from the file as a room simulation";
    EXPECT_TRUE(fx->IsEnabled(true));
    EXPECT_EQ(std::string(static_cast<char*>(fx->GetParameterBufferData(17, 260))), impulse);

    StartPlaying(back);
    if (HasFatalFailure()) return;
    Step(40);
    ASSERT_TRUE(fx->HasImpulse()) << "prepared when playback started";
    // At half the rate, the default: the play block is a multiple of the 256-frame step, and
    // the half-band filters' 16 taps and the zeros' phase delay both paths by 17 frames.
    const int32_t latency = fx->GetLatency();
    EXPECT_EQ(latency, 17);
    CImpulseFileStore* store = ProjectImpulseStore(back, false);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->HasData(int32_t(fx->GetParameterValue(1021)), 1000)) << "the spectra are kept beside the VIP";
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, 30 * kFrames);
    const std::vector<float> direct = RoomDirect(raw, played);
    ASSERT_GE(direct.size(), 2 * size_t(played));
    // Opened in place as any WAVE is (its project file and overview beside it); no copy made.
    for (const std::string& name : FilesIn(dir_ + "impulses"))
        EXPECT_TRUE(name == "hall.wav" || name == "hall.H0" || name == "hall.HDP") << name;
    double loudest = 0, reverb = 0;
    for (int32_t i = 0; i < played; ++i) {
        const double want = std::clamp<double>(direct[2 * size_t(i)], -32768, 32767);
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(3.0, 0.005 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], direct[2 * size_t(i) + 1], std::max(3.0, 0.005 * std::abs(want)))
            << "right " << i;
        loudest = std::max(loudest, std::abs(want));
        if (i >= latency) reverb = std::max(reverb, std::abs(want - std::pow(10.0, -6 * 0.05) * int16_t(A(i - latency))));
    }
    EXPECT_GT(loudest, 3000);
    EXPECT_GT(reverb, 300) << "the wet signal is heard beside the dry";
    apptest::DrainPlayback(kFrames, true);
    ExpectSavedTheSameTwice(back, path, dir_ + "room2.VIP");
}

// A track's room with its output FFT filter on ("convrt_flagfft", uniform partitions of 8192)
// and a curve of 0.5 over the first 512 bins (below 11 kHz), read back from the VIP file: the
// output is the room run directly with the same settings, the filter's 21432 frames on both
// paths; the curve is saved and read back as it was.
TEST_F(ProgramRtEffectsTest, TrackRoomOutputFftFilterIsHeardAsTheRoomRunsIt) {
    vip_ = StartVip(0, 2 * kRate);  // longer than the latency and what follows it
    ASSERT_NE(vip_, nullptr);
    const std::string raw = dir_ + "hall.f32", impulse = dir_ + "hall.wav";
    ASSERT_TRUE(dsptest::MakeSoxImpulse(raw, 0.3));
    ASSERT_EQ(std::system(("sox -t raw -r 44100 -c 2 -b 32 -e floating-point '" + raw + "' '" + impulse + "'").c_str()), 0);
    auto filtered = [](CConvolutionRT& fx) {
        fx.SetParameterValue(1017, 0, false, false);
        fx.SetParameterValue(1019, 8192, false, false);
        fx.SetParameterValue(1014, 1, false, false);
        auto* curve = static_cast<float*>(fx.GetParameterBufferData(10, 2048 * 4));
        ASSERT_NE(curve, nullptr);
        std::fill(curve, curve + 512, 0.5f);
    };
    void** chains = nullptr;
    mixer::FindTrackEffect(TrackAt(vip_, 0), kEffectTypeMultibandDynamics, true, &chains);
    ASSERT_TRUE(chains && chains[0]) << "the track's chain";
    {
        const AudioEffectPlaySettings allow{kPlayAllowRoomSim, -1, -1, 0};
        auto* room = static_cast<CConvolutionRT*>(CreateAudioEffect(kEffectTypeRoomSimulation, &allow));
        ASSERT_NE(room, nullptr);
        std::snprintf(static_cast<char*>(room->GetParameterBufferData(17, 260)), 260, "%s", impulse.c_str());
        filtered(*room);
        room->SetEnabled(true, false, false);
        ASSERT_EQ(static_cast<CAudioEffChain*>(chains[0])->AppendEffect(room), 0);
    }
    const std::string path = dir_ + "roomfft.VIP";
    ProjektInfo* back = SaveCloseAndOpen(vip_, path);
    ASSERT_NE(back, nullptr);
    vip_ = back;
    auto* fx = dynamic_cast<CConvolutionRT*>(mixer::FindTrackEffect(TrackAt(back, 0), kEffectTypeRoomSimulation, false));
    ASSERT_NE(fx, nullptr);
    const auto* curve = static_cast<const float*>(fx->GetParameterBufferData(10, 2048 * 4));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve[0], 0.5f);
    EXPECT_EQ(curve[511], 0.5f);
    EXPECT_EQ(curve[512], 1.0f);

    StartPlaying(back);
    if (HasFatalFailure()) return;
    Step(80);
    ASSERT_TRUE(fx->HasImpulse());
    ASSERT_TRUE(fx->RunsOutputFilter()) << "uniform partitions: the output filter runs";
    const int32_t latency = fx->GetLatency();
    EXPECT_EQ(latency, 8192 + 17 + 21432) << "a partition, the half-rate filters and the filterbank";
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, latency + 10 * kFrames);
    const std::vector<float> direct = RoomDirect(raw, played, 0, false, filtered);
    ASSERT_GE(direct.size(), 2 * size_t(played));
    double reverb = 0;
    for (int32_t i = 0; i < played; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            const double want = std::clamp<double>(direct[2 * size_t(i) + size_t(ch)], -32768, 32767);
            ASSERT_NEAR(out_[2 * size_t(i) + size_t(ch)], want, std::max(3.0, 0.005 * std::abs(want)))
                << (ch ? "right " : "left ") << i;
            if (i < latency) {
                ASSERT_EQ(out_[2 * size_t(i) + size_t(ch)], 0) << "silent for the latency";
            } else if (ch == 0) {
                reverb = std::max(reverb, std::abs(want - std::pow(10.0, -6 * 0.05) * int16_t(A(i - latency))));
            }
        }
    EXPECT_GT(reverb, 300) << "the wet signal is heard beside the dry";
    apptest::DrainPlayback(kFrames, true);
    ExpectSavedTheSameTwice(back, path, dir_ + "roomfft2.VIP");
}

// The master strip's room button, switched on while the tone plays, puts a room into the master
// chain that plays the standard response the project script wrote into the data folder: from
// that buffer on the output is the room run directly on the tone with the same response (read
// raw) and the same default layout, one partition and the half-rate filters late; switched
// off, the tone comes back dry, and the chain keeps its room.
TEST_F(ProgramRtEffectsTest, MasterRoomButtonPlaysTheStandardResponse) {
    const std::string data = dir_ + "data";
    ASSERT_EQ(std::system(("python3 '" + std::string(kortest::SourceDir()) + "/scripts/make_room_samples.py' '" +
                           data + "'").c_str()),
              0);
    const std::string standard = data + "/fx-preset/RoomSim/Standard-Impulseresponse.wav", raw = dir_ + "standard.f32";
    ASSERT_EQ(std::system(("sox '" + standard + "' -t raw -e floating-point -b 32 '" + raw + "'").c_str()), 0);
    PlayWithMixer();
    if (HasFatalFailure()) return;
    EXPECT_EQ(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeRoomSimulation), nullptr)
        << "a new project's master chain holds no room";
    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterRoomSim));
    auto* fx = dynamic_cast<CConvolutionRT*>(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeRoomSimulation));
    ASSERT_NE(fx, nullptr) << "the button made the master's room";
    ASSERT_TRUE(fx->IsEnabled(true));
    ASSERT_TRUE(fx->HasImpulse()) << "the standard response, read at once";
    // The settings' default layout: uniform partitions, one partition late, and at half the rate
    // 17 frames more, as the direct run.
    const int32_t latency = fx->GetLatency();
    EXPECT_EQ(latency, 16384 + 17);
    Step(24);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GE(played, from + 16 * kFrames);
    const std::vector<float> direct = RoomDirect(raw, played - from, from, false);
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    double reverb = 0;
    for (int32_t i = from; i < played; ++i) {
        const double want = std::clamp<double>(direct[2 * size_t(i - from)], -32768, 32767);
        const double right = std::clamp<double>(direct[2 * size_t(i - from) + 1], -32768, 32767);
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(3.0, 0.005 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], right, std::max(3.0, 0.005 * std::abs(right))) << "right " << i;
        if (i >= from + latency) reverb = std::max(reverb, std::abs(want - std::pow(10.0, -6 * 0.05) * int16_t(A(i - latency))));
    }
    EXPECT_GT(reverb, 300) << "the wet signal is heard beside the dry";
    Click(C(mixer::kElMasterRoomSim));
    ASSERT_FALSE(fx->IsEnabled(true));
    const int32_t off = PlayUnits[0].pu_ReadPos;
    Step(8);
    const int32_t end = int32_t(out_.size() / 2);
    ASSERT_GT(end, off + kFrames);
    for (int32_t i = off; i < end; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i), std::max(6.0, 0.02 * std::abs(A(i)))) << "dry again " << i;
    EXPECT_EQ(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeRoomSimulation), fx);
}

// The master strip's room editor opens the room simulator on the master's room (switched on),
// its host in the title; the wet level typed there is the room's while the window is open, and
// Cancel puts the room's value back.
TEST_F(ProgramRtEffectsTest, MasterRoomEditorOpensTheRoomSimulatorAndCancelRestores) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    std::string caption;
    float wetWhileOpen = 0;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        caption = dlgtest::Caption(dlg);
        dlgtest::TypeText(dlg, kRsWetEditId, "-20");
        auto* open = dynamic_cast<CConvolutionRT*>(
            mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeRoomSimulation));
        // The window edits a copy in the chain, which plays meanwhile.
        wetWhileOpen = open ? open->GetParameterValue(1011) : 0;
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::OpenMasterEffectEditor(vip_, 30, 0, 1);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(ran) << "the strip opened the room simulator";
    EXPECT_EQ(caption, "Room Simulator - Mixer Master");
    EXPECT_EQ(wetWhileOpen, -20.0f) << "the typed level is the playing room's";
    auto* fx = dynamic_cast<CConvolutionRT*>(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeRoomSimulation));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(1011), -3.0f) << "Cancel put the wet level back";
}

// The master room's "FFT EQ" in the room simulator while the tone plays: the button switches
// the output filter on and opens the FFT filter's editor over the room's "bufferfilter"; a line
// drawn at -20 dB over the left half of its graph is the room's curve, and from that buffer on
// the output is the room run directly with that curve (the filterbank's 21432 frames on both
// paths). Then the editor's Cancel puts the curve back, the check box switches the filter, a
// click that switched it on is undone by the editor's Cancel, low latency disables both, and
// the window's Cancel restores the switch and the curve.
TEST_F(ProgramRtEffectsTest, MasterRoomFftEqCurveDrawnInTheEditorIsHeardAsTheRoomRunsIt) {
    const std::string data = dir_ + "data";
    ASSERT_EQ(std::system(("python3 '" + std::string(kortest::SourceDir()) + "/scripts/make_room_samples.py' '" +
                           data + "'").c_str()),
              0);
    const std::string standard = data + "/fx-preset/RoomSim/Standard-Impulseresponse.wav", raw = dir_ + "standard.f32";
    ASSERT_EQ(std::system(("sox '" + standard + "' -t raw -e floating-point -b 32 '" + raw + "'").c_str()), 0);
    PlayWithMixer(3 * kRate);
    if (HasFatalFailure()) return;
    Click(C(mixer::kElMasterRoomSim));
    // The chain's room: while a window is open the copy it edits, which plays.
    auto room = [&] {
        return dynamic_cast<CConvolutionRT*>(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeRoomSimulation));
    };
    CConvolutionRT* fx = room();
    ASSERT_NE(fx, nullptr);
    ASSERT_TRUE(fx->HasImpulse());
    ASSERT_FALSE(fx->RunsOutputFilter()) << "off in a new room";
    Step(2);
    // Draws a line at the level of row y over [0, x1] of the editor's graph; the gain of that row.
    auto draw = [](HWND editor, double share) {
        HWND graph = ui::GetDlgItem(editor, kSeGraphId);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
        const int32_t y = int32_t(std::lround(0.5 * (h - 1))), x1 = int32_t(share * (w - 1));
        ui::test::SendMouse(graph, ui::test::kLeftDown, 0, y, 0);
        ui::test::SendMouse(graph, ui::test::kMouseMove, x1 / 2, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kMouseMove, x1, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kLeftUp, x1, y, 0);
        ui::PumpPendingMessages();
        return std::pow(10.0, (20.0 - 80.0 * y / (h - 1)) / 20.0);
    };
    auto curveOf = [&] {
        const auto* u = static_cast<const float*>(room()->GetParameterBufferData(10, 8192));
        return u ? std::vector<float>(u, u + 2048) : std::vector<float>();
    };
    const int32_t from = PlayUnits[0].pu_ReadPos;
    bool enabled = false, checkedBefore = true, checkedAfter = false, ran = false;
    std::string editorCaption;
    double gain = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        // The standard response chosen by name (the room played it without a stored path,
        // which OK does not take).
        const std::vector<std::string> files = dlgtest::ComboItems(dlg, kRsFileId);
        const auto at = std::find(files.begin(), files.end(), "Standard-Impulseresponse.wav");
        ASSERT_NE(at, files.end());
        dlgtest::Choose(dlg, kRsFileId, int(at - files.begin()));
        enabled = dlgtest::Enabled(dlg, kRsFftId) && dlgtest::Enabled(dlg, kRsFftEqId);
        checkedBefore = dlgtest::Checked(dlg, kRsFftId);
        ui::test::OnNextModalDialog([&](HWND editor) {
            ran = true;
            editorCaption = dlgtest::Caption(editor);
            gain = draw(editor, 0.5);
            dlgtest::Png(editor, "room_fft_eq_drawn.png");
            dlgtest::Click(editor, IDOK);
        });
        dlgtest::Click(dlg, kRsFftEqId);
        ui::test::OnNextModalDialog(nullptr);
        checkedAfter = dlgtest::Checked(dlg, kRsFftId);
        dlgtest::Click(dlg, IDOK);
    });
    mixer::OpenMasterEffectEditor(vip_, 30, 0, 1);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(ran) << "FFT EQ opened the FFT filter's editor";
    fx = room();
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(enabled) << "uniform partitions: the equaliser can be used";
    EXPECT_FALSE(checkedBefore);
    EXPECT_TRUE(checkedAfter) << "the button switched the equaliser on";
    EXPECT_EQ(editorCaption.rfind("FFT Filter Realtime", 0), 0u) << editorCaption;
    EXPECT_EQ(fx->GetParameterValue(1014), 1.0f);
    const std::vector<float> drawn = curveOf();
    ASSERT_EQ(drawn.size(), 2048u);
    ASSERT_NEAR(gain, 0.1, 0.01);
    EXPECT_NEAR(drawn[0], gain, 1e-5) << "the stroke's start";
    EXPECT_EQ(drawn[1023], 1.0f) << "the right half as it was";

    const int32_t latency = fx->GetLatency();
    EXPECT_EQ(latency, 16384 + 17 + 21432);
    while (int32_t(out_.size() / 2) < from + latency + 12 * kFrames && out_.size() / 2 < size_t(3 * kRate - 4 * kFrames))
        Step(8);
    ASSERT_TRUE(fx->RunsOutputFilter());
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GE(played, from + latency + 12 * kFrames);
    const std::vector<float> direct = RoomDirect(raw, played - from, from, false, [&](CConvolutionRT& d) {
        d.SetParameterValue(1014, 1, false, false);
        auto* u = static_cast<float*>(d.GetParameterBufferData(10, 8192));
        ASSERT_NE(u, nullptr);
        std::copy(drawn.begin(), drawn.end(), u);
    });
    const std::vector<float> flat = RoomDirect(raw, played - from, from, false, [](CConvolutionRT& d) {
        d.SetParameterValue(1014, 1, false, false);
    });
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    ASSERT_GE(flat.size(), direct.size());
    double shaped = 0;
    for (int32_t i = from; i < played; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            const size_t k = 2 * size_t(i - from) + size_t(ch);
            const double want = std::clamp<double>(direct[k], -32768, 32767);
            ASSERT_NEAR(out_[2 * size_t(i) + size_t(ch)], want, std::max(3.0, 0.005 * std::abs(want)))
                << (ch ? "right " : "left ") << i;
            shaped = std::max(shaped, std::abs(want - std::clamp<double>(flat[k], -32768, 32767)));
        }
    EXPECT_GT(shaped, 300) << "the drawn curve is heard: not the flat filter";

    // The editor's Cancel, the check box, a switching click undone and low latency.
    std::vector<float> afterCancel;
    float offByBox = -1, afterUndoneClick = -1;
    bool boxAfterUndone = true, disabled = false, keptByOk = false;
    ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND editor) {
            ran = true;
            draw(editor, 1.0);
            dlgtest::Click(editor, IDCANCEL);
        });
        dlgtest::Click(dlg, kRsFftEqId);
        afterCancel = curveOf();
        dlgtest::Click(dlg, kRsFftId);
        offByBox = room()->GetParameterValue(1014);
        ui::test::OnNextModalDialog([&](HWND editor) { dlgtest::Click(editor, IDCANCEL); });
        dlgtest::Click(dlg, kRsFftEqId);
        ui::test::OnNextModalDialog(nullptr);
        afterUndoneClick = room()->GetParameterValue(1014);
        boxAfterUndone = dlgtest::Checked(dlg, kRsFftId);
        // A stroke kept by the editor's OK, which the window's Cancel takes back.
        ui::test::OnNextModalDialog([&](HWND editor) {
            draw(editor, 1.0);
            dlgtest::Click(editor, IDOK);
        });
        dlgtest::Click(dlg, kRsFftEqId);
        ui::test::OnNextModalDialog(nullptr);
        keptByOk = curveOf() != drawn;
        EXPECT_TRUE(ui::test::ClickTab(ui::GetDlgItem(dlg, kRsTabId), 1));
        ui::PumpPendingMessages();
        dlgtest::Choose(dlg, kRsLatencyId, 2);  // "256": growing partitions
        disabled = !dlgtest::Enabled(dlg, kRsFftId) && !dlgtest::Enabled(dlg, kRsFftEqId);
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::OpenMasterEffectEditor(vip_, 30, 0, 1);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(ran);
    fx = room();
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(afterCancel, drawn) << "the editor's Cancel put the curve back";
    EXPECT_EQ(offByBox, 0.0f) << "the check box switched the equaliser off";
    EXPECT_EQ(afterUndoneClick, 0.0f) << "Cancel undid the click that switched it on";
    EXPECT_FALSE(boxAfterUndone);
    EXPECT_TRUE(disabled) << "low latency: no equaliser";
    EXPECT_TRUE(keptByOk) << "the editor's OK kept the stroke while the window was open";
    EXPECT_EQ(fx->GetParameterValue(1014), 1.0f) << "the window's Cancel put the switch back";
    EXPECT_EQ(fx->GetParameterValue(1017), 0.0f);
    EXPECT_EQ(curveOf(), drawn) << "the window's Cancel put the curve back";
    Step(8);
    EXPECT_TRUE(fx->RunsOutputFilter()) << "prepared again with the filter";
}

// The master strip's amp simulation switched on while the tone plays: from the next buffer the
// output is the valve amplifier run directly on the same tone (its British Stack model, the
// speaker off), undelayed; switched off again, the tone comes back dry.
TEST_F(ProgramRtEffectsTest, MasterAmpSimulationIsHeardAsTheAmplifierRunsIt) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeValveAmp);
    ASSERT_NE(fx, nullptr) << "the master chain holds the valve amplifier";
    EXPECT_FALSE(fx->IsEnabled(true)) << "off in a new project";
    EXPECT_EQ(fx->GetParameterValue(1000), 1.0f) << "no preset applied: the speaker off";
    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterAmpSim));
    ASSERT_TRUE(fx->IsEnabled(true)) << "switched on";
    EXPECT_EQ(fx->GetLatency(), 0);
    Step(16);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GE(played, from + 8 * kFrames);
    const std::vector<float> direct = ValveAmpDirect(from, played - from);
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    for (int32_t i = from - kFrames; i < from; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i), std::max(6.0, 0.02 * std::abs(A(i)))) << "dry before " << i;
    double loudest = 0, differs = 0;
    for (int32_t i = from; i < played; ++i) {
        const double want = std::clamp<double>(direct[2 * size_t(i - from)], -32767, 32767);
        ASSERT_NEAR(out_[2 * size_t(i)], want, 1.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, 1.0) << "right " << i;
        loudest = std::max(loudest, std::abs(want));
        differs = std::max(differs, std::abs(want - A(i)));
    }
    EXPECT_GT(loudest, 1000);
    EXPECT_GT(differs, 1000) << "the amplifier is heard, not the dry tone";
    Click(C(mixer::kElMasterAmpSim));
    ASSERT_FALSE(fx->IsEnabled(true));
    const int32_t off = PlayUnits[0].pu_ReadPos;
    Step(8);
    const int32_t end = int32_t(out_.size() / 2);
    ASSERT_GT(end, off + kFrames);
    for (int32_t i = off; i < end; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i), std::max(6.0, 0.02 * std::abs(A(i)))) << "dry again " << i;
}

// The master amp simulation with its speaker: the speaker switched on as the amp simulation
// dialog's speaker list does (the switch, the file name, the reload), then the master strip's
// button clicked while the tone plays. From that buffer the output is the amplifier stage at
// the speaker's level (6 dB above the speaker-off stage) convolved at half the rate with the
// "Closed 1x12" response the project script wrote, read raw by sox, plus the dry path at -40 dB.
TEST_F(ProgramRtEffectsTest, MasterAmpSpeakerIsHeardAsTheStageConvolvedWithItsResponse) {
    const std::string data = dir_ + "data";
    ASSERT_EQ(std::system(("python3 '" + std::string(kortest::SourceDir()) + "/scripts/make_room_samples.py' '" +
                           data + "'").c_str()),
              0);
    const std::string raw = dir_ + "speaker.f32";
    ASSERT_EQ(std::system(("sox '" + data + "/fx-preset/AmpSim/va_Closed 1x12.wav' -t raw -e floating-point -b 32 '" +
                           raw + "'").c_str()),
              0);
    std::vector<float> h;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        float v = 0;
        while (std::fread(&v, sizeof v, 1, f) == 1) h.push_back(v);
        std::fclose(f);
    }
    ASSERT_EQ(h.size(), 2048u);
    PlayWithMixer();
    if (HasFatalFailure()) return;
    auto* fx = dynamic_cast<CValveAmplifier*>(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeValveAmp));
    ASSERT_NE(fx, nullptr);
    EXPECT_FALSE(fx->HasSpeaker()) << "the speaker is off in a new project";
    EXPECT_STREQ(static_cast<const char*>(fx->GetParameterBufferData(17, 0)), "va_Closed 1x12.wav");
    // The speaker chosen in the master's amp simulation dialog.
    std::vector<std::string> speakers;
    std::string caption;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        caption = dlgtest::Caption(dlg);
        speakers = dlgtest::ComboItems(dlg, kAsSpeakerId);
        const auto at = std::find(speakers.begin(), speakers.end(), "Closed 1x12");
        ASSERT_NE(at, speakers.end());
        dlgtest::Choose(dlg, kAsSpeakerId, int(at - speakers.begin()));
        dlgtest::Click(dlg, IDOK);
    });
    mixer::OpenMasterEffectEditor(vip_, 83, 0, 0);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(ran) << "the strip opened the amp simulation dialog";
    EXPECT_EQ(caption, "Ampsimulation - Mixer Master") << "the host in the title";
    fx = dynamic_cast<CValveAmplifier*>(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeValveAmp));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(1000), 0.0f) << "the speaker switched on by the choice";
    ASSERT_TRUE(fx->HasSpeaker()) << "the bare name found in the AmpSim folder";
    const int32_t latency = fx->GetLatency();
    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterAmpSim));
    ASSERT_TRUE(fx->IsEnabled(true));
    Step(16);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GE(played, from + latency + 8 * kFrames);
    const std::vector<float> stage = ValveAmpDirect(from, played - from);
    ASSERT_GE(stage.size(), 2 * size_t(played - from));
    const double level = std::pow(10.0, 0.3), dry = 0.01;
    // At half the rate (the default "convrt_quality"): the stage through the half-band chain.
    std::vector<float> stereo(2 * h.size()), stageOnly(2 * size_t(played - from));
    for (size_t t = 0; t < h.size(); ++t) stereo[2 * t] = stereo[2 * t + 1] = h[t];
    std::copy(stage.begin(), stage.begin() + std::ptrdiff_t(stageOnly.size()), stageOnly.begin());
    const std::vector<double> chain = dsptest::HalfRateRoom(stageOnly, stereo, 16, 32, latency, 0, level, level * dry);
    double loudest = 0, coloured = 0;
    for (int32_t i = from; i < played; ++i) {
        const int32_t k = i - from - latency;
        const double want = std::clamp(chain[2 * size_t(i - from)], -32767.0, 32767.0);
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(4.0, 0.01 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(4.0, 0.01 * std::abs(want))) << "right " << i;
        loudest = std::max(loudest, std::abs(want));
        if (k >= 0) coloured = std::max(coloured, std::abs(want - level * stage[2 * size_t(k)]));
    }
    EXPECT_GT(loudest, 1000);
    EXPECT_GT(coloured, 300) << "the speaker's response is heard, not the stage alone";
}

// The master's room (the standard response) and amp simulation (its "Closed 1x12" speaker),
// each played twice from the song's start: once straight through, once with its editor opened
// by the strip's context click after the effect's latency has passed and cancelled some
// buffers later. The edit copy that plays while the editor is open goes on with the effect's
// lines (the reverberation's tail, the speaker's pending output, the amplifier's filter states)
// and Cancel hands them back: every frame of the second play is the first play's within 1, no
// gap of the latency at either end.
TEST_F(ProgramRtEffectsTest, RoomAndAmpEditorsOpenedWhilePlayingGoOnWhereTheEffectWas) {
    const std::string data = dir_ + "data";
    ASSERT_EQ(std::system(("python3 '" + std::string(kortest::SourceDir()) + "/scripts/make_room_samples.py' '" +
                           data + "'").c_str()),
              0);
    PlayWithMixer(2 * kRate);
    if (HasFatalFailure()) return;
    apptest::DrainPlayback(kFrames, true);
    struct Case {
        const char* name;
        int32_t button, type;
        const char* caption;
        int32_t lead;  // buffers played before the editor opens: past the latency
        std::vector<std::pair<int32_t, float>> values;
    };
    constexpr int32_t kOpen = 20, kAfter = 16;  // buffers
    const Case cases[] = {
        {"room", mixer::kElMasterRoomSim, kEffectTypeRoomSimulation, "Room Simulator - Mixer Master", 20, {}},
        {"amp with its speaker", mixer::kElMasterAmpSim, kEffectTypeValveAmp, "Ampsimulation - Mixer Master", 20, {{1000, 0}}},
        // Uniform partitions of 8192 with the output FFT filter: its filterbank goes along.
        {"room with its output filter", mixer::kElMasterRoomSim, kEffectTypeRoomSimulation,
         "Room Simulator - Mixer Master", 34, {{1017, 0}, {1019, 8192}, {1014, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t kLead = c.lead;
        Click(C(c.button));
        CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), c.type);
        ASSERT_NE(fx, nullptr);
        ASSERT_TRUE(fx->IsEnabled(true));
        for (const auto& [id, value] : c.values) fx->SetParameterValue(id, value, true, true);
        int32_t latency = 0;
        std::string caption;
        CAudioEffect* playing = nullptr;
        auto play = [&](bool open) {
            out_.clear();
            vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 0;
            StartPlaying(vip_);
            Step(kLead);
            latency = fx->GetLatency();
            if (!open) {
                Step(kOpen);
            } else {
                ui::test::OnNextModalDialog([&](HWND dlg) {
                    caption = dlgtest::Caption(dlg);
                    playing = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), c.type);
                    Step(kOpen);
                    dlgtest::Click(dlg, IDCANCEL);
                });
                mixer::SctrlControl* button = C(c.button);
                const double z = root_->zoomY;
                const int32_t x = int32_t((button->left + 2) * z), y = int32_t((button->top + 2) * z);
                ui::test::SendMouse(window_, ui::test::kRightDown, x, y, 0);
                ui::test::SendMouse(window_, ui::test::kRightUp, x, y, 0);
                ui::PumpPendingMessages();
                ui::test::OnNextModalDialog(nullptr);
            }
            Step(kAfter);
            std::vector<int16_t> heard = out_;
            apptest::DrainPlayback(kFrames, true);
            return heard;
        };
        const std::vector<int16_t> straight = play(false);
        const std::vector<int16_t> edited = play(true);
        EXPECT_EQ(caption, c.caption);
        EXPECT_NE(playing, nullptr);
        EXPECT_NE(playing, fx) << "the edit copy played while the editor was open";
        EXPECT_EQ(mixer::FindChainEffect(mixer::MasterChain(vip_, 0), c.type), fx) << "Cancel put the effect back";
        ASSERT_GT(latency, kFrames);
        ASSERT_LT(latency, (kLead - 2) * kFrames);
        const size_t frames = std::min(straight.size(), edited.size()) / 2;
        ASSERT_GE(frames, size_t(kLead + kOpen + kAfter - 2) * kFrames);
        double coloured = 0;
        for (size_t i = 0; i < 2 * frames; ++i) {
            ASSERT_NEAR(edited[i], straight[i], 1) << (i % 2 ? "right " : "left ") << i / 2;
            if (i / 2 >= size_t(latency)) coloured = std::max(coloured, std::abs(straight[i] - A(int32_t(i / 2))));
        }
        EXPECT_GT(coloured, 1000) << "the effect is heard, not the dry tone";
        if (c.type == kEffectTypeRoomSimulation && !c.values.empty()) {
            EXPECT_TRUE(static_cast<CConvolutionRT*>(fx)->RunsOutputFilter());
        }
        Click(C(c.button));
        ASSERT_FALSE(fx->IsEnabled(true));
    }
}

// The first object of track 0 with a chain of its own holding one effect switched on: the room
// simulation (`impulse`, growing partitions from 256 frames) or the amp simulation (its
// defaults, the speaker off). Null, with a failure, when it could not be made.
CAudioEffect* GiveObjectEffect(ProjektInfo* vip, int32_t type, const std::string& impulse) {
    ListNode* n = ListFirst(&TrackAt(vip, 0)->si_PlayList);
    PlayListEntry* o = n ? FromNode<PlayListEntry>(n) : nullptr;
    if (!o) {
        ADD_FAILURE() << "no object on track 0";
        return nullptr;
    }
    CreateObjectEffectChain(o, nullptr, 0);
    auto* chain = o->ple_Effects ? static_cast<CAudioEffChain*>(o->ple_Effects[0]) : nullptr;
    const AudioEffectPlaySettings allow{kPlayAllowRoomSim, -1, -1, 0};
    CAudioEffect* fx = chain ? CreateAudioEffect(type, &allow) : nullptr;
    if (!fx) {
        ADD_FAILURE() << "no chain or no effect " << type;
        return nullptr;
    }
    if (type == kEffectTypeRoomSimulation) {
        std::snprintf(static_cast<char*>(fx->GetParameterBufferData(17, 260)), 260, "%s", impulse.c_str());
        fx->SetParameterValue(1017, 1, false, false);
        fx->SetParameterValue(1018, 256, false, false);
    }
    fx->SetEnabled(true, false, false);
    if (chain->AppendEffect(fx) != 0) {
        fx->Release();
        ADD_FAILURE() << "not appended";
        return nullptr;
    }
    ObjectChanged(o, 3, 0);
    return fx;
}

// Both sides of `heard` from frame 0 against the effect of `type` run directly on the object's
// tone: within 1 for the amp, within the 16-bit input's rounding through the room's response.
void ExpectObjectEffectHeard(const std::vector<int16_t>& heard, int32_t type, const std::string& raw, int32_t frames) {
    ASSERT_GE(heard.size(), 2 * size_t(frames));
    const std::vector<float> direct =
        type == kEffectTypeRoomSimulation ? RoomDirect(raw, frames) : ValveAmpDirect(0, frames);
    ASSERT_GE(direct.size(), 2 * size_t(frames));
    double coloured = 0;
    for (int32_t i = 0; i < 2 * frames; ++i) {
        const double want = std::clamp<double>(direct[size_t(i)], -32768, 32767);
        const double tolerance = type == kEffectTypeRoomSimulation ? std::max(3.0, 0.005 * std::abs(want)) : 1.0;
        ASSERT_NEAR(heard[size_t(i)], want, tolerance) << (i % 2 ? "right " : "left ") << i / 2;
        coloured = std::max(coloured, std::abs(want - int16_t(A(i / 2))));
    }
    EXPECT_GT(coloured, 300) << "the effect is heard, not the dry tone";
}

// A VIP object's own room or amp simulation, played from the start, stopped partway (the object
// goes on past the stop) and played from the start again: both plays are the effect run
// directly on the object's tone. The stop once stopped the chain's effects but left the chain
// itself marked playing, so the next start never started them again and the object was silent.
TEST_F(ProgramRtEffectsTest, AnObjectsRoomOrAmpIsHeardAgainAfterAPlayStoppedPartway) {
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    const std::string raw = dir_ + "hall.f32", impulse = dir_ + "hall.wav";
    ASSERT_TRUE(dsptest::MakeSoxImpulse(raw, 0.5));
    ASSERT_EQ(std::system(("sox -t raw -r 44100 -c 2 -b 32 -e floating-point '" + raw + "' '" + impulse + "'").c_str()), 0);
    for (const int32_t type : {kEffectTypeRoomSimulation, kEffectTypeValveAmp}) {
        SCOPED_TRACE(type);
        ASSERT_NE(GiveObjectEffect(vip_, type, impulse), nullptr);
        for (const int32_t buffers : {10, 24}) {
            SCOPED_TRACE(buffers);
            out_.clear();
            vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 0;
            StartPlaying(vip_);
            if (HasFatalFailure()) return;
            Step(buffers);
            const std::vector<int16_t> heard = out_;
            apptest::DrainPlayback(kFrames, true);
            ExpectObjectEffectHeard(heard, type, raw, (buffers - 2) * kFrames);
        }
    }
}

// The object editor opened (Object > "Object Editor...", its Effects page) on the playing object
// of a room or amp simulation (its "Closed 1x12" speaker on), some buffers after the effect's
// latency, then cancelled: each case played twice from the song's start, once straight through.
// While the editor is open its copy of the object's chain plays and goes on with the effect's
// lines (the reverberation's tail, the speaker's pending output, the amplifier's states); Cancel
// gives the object's own chain the copy's: every frame of the second play is the first's within 1.
TEST_F(ProgramRtEffectsTest, ObjectEditorOpenedWhilePlayingGoesOnWhereTheObjectsRoomOrAmpWas) {
    const std::string data = dir_ + "data";
    ASSERT_EQ(std::system(("python3 '" + std::string(kortest::SourceDir()) + "/scripts/make_room_samples.py' '" +
                           data + "'").c_str()),
              0);
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    const std::string raw = dir_ + "hall.f32", impulse = dir_ + "hall.wav";
    ASSERT_TRUE(dsptest::MakeSoxImpulse(raw, 0.5));
    ASSERT_EQ(std::system(("sox -t raw -r 44100 -c 2 -b 32 -e floating-point '" + raw + "' '" + impulse + "'").c_str()), 0);
    PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&TrackAt(vip_, 0)->si_PlayList));
    o->ple_Flags |= kPleSelected;
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    constexpr int32_t kLead = 12, kOpen = 10, kAfter = 10;  // buffers
    for (const int32_t type : {kEffectTypeValveAmp, kEffectTypeRoomSimulation}) {
        SCOPED_TRACE(type);
        CAudioEffect* fx = GiveObjectEffect(vip_, type, impulse);
        ASSERT_NE(fx, nullptr);
        if (type == kEffectTypeValveAmp) {  // the speaker switched on and loaded, as the amp's dialog does
            fx->SetParameterValue(1000, 0, true, true);
            fx->ApplyChanges(0x2, 0);
            ASSERT_TRUE(static_cast<CValveAmplifier*>(fx)->HasSpeaker());
        }
        auto* own = static_cast<CAudioEffect*>(o->ple_Effects[0]);
        EditorRun run;
        int32_t straightLatency = 0;
        auto play = [&](bool open) { return PlayOpeningTheObjectEditor(o, fx, open, kLead, kOpen, kAfter, &run); };
        const std::vector<int16_t> straight = play(false);
        straightLatency = run.latency;
        const std::vector<int16_t> withEditor = play(true);
        // The amp's plays are the program's first two: the first lays out its speaker for the
        // unit's block as every later play does.
        EXPECT_EQ(straightLatency, run.latency);
        EXPECT_TRUE(run.opened && run.closed) << "the editor opened on its Effects page and Cancel closed it";
        EXPECT_NE(run.edited, own) << "the editor's copy of the chain played while it was open";
        EXPECT_EQ(o->ple_Effects[0], own) << "Cancel put the object's own chain back";
        ASSERT_GE(run.latency, 0);
        ASSERT_LT(run.latency, kLead * kFrames);
        const size_t frames = std::min(straight.size(), withEditor.size()) / 2;
        ASSERT_GE(frames, size_t(kLead + kOpen + kAfter - 2) * kFrames);
        double coloured = 0;
        for (size_t i = 0; i < 2 * frames; ++i) {
            ASSERT_NEAR(withEditor[i], straight[i], 1) << (i % 2 ? "right " : "left ") << i / 2;
            coloured = std::max(coloured, std::abs(double(straight[i]) - int16_t(A(int32_t(i / 2)))));
        }
        EXPECT_GT(coloured, 1000) << "the effect is heard, not the dry tone";
    }
}

// The object editor run.opened on the playing object while the object's own chain runs effects that
// keep a running state in their engines, then cancelled, against a play straight through. The
// editor's copy of the chain takes over each engine with the input it queued ahead, and Cancel
// hands it back: every frame the same (the vocoder's two plays differ by 1 anyway, as its carrier
// noise goes on from the last play; the compound's spectral stream within 6). Before,
// the copy's engines started again on the queued input (the multiband 5,128 off), and earlier
// still cold: a silence of their run.latency from the opening on.
TEST_F(ProgramRtEffectsTest, ObjectEditorOpenedWhilePlayingGoesOnWithTheObjectsOtherEffects) {
    vip_ = StartVip(0, 2 * kRate);  // longer than the lead, the latencies and what follows
    ASSERT_NE(vip_, nullptr);
    PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&TrackAt(vip_, 0)->si_PlayList));
    o->ple_Flags |= kPleSelected;
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    struct Case {
        int32_t type;
        std::function<void(CAudioEffect*)> setup;
        double tolerance;
    };
    const Case cases[] = {
        {kEffectTypeCompound,
         [](CAudioEffect* fx) {
             static_cast<CCompoundDenoisDehiss*>(fx)->Part(kEffectTypeDehisser)->SetEnabled(true, false, false);
         },
         6},
        {kEffectTypeMultibandDynamics, [](CAudioEffect* fx) { fx->SetParameterValue(16, -20, false, false); }, 0},
        {kEffectTypeOldDynamics,
         [](CAudioEffect* fx) {
             fx->SetParameterValue(0, -30, false, false);
             fx->SetParameterValue(1, 4, false, false);
         },
         0},
        {kEffectTypeDynamics,
         [](CAudioEffect* fx) {
             fx->SetParameterValue(0, -30, false, false);
             fx->SetParameterValue(1, 4, false, false);
         },
         0},
        {kEffectTypeEnhancer,  // three bands, the low one mono
         [](CAudioEffect* fx) {
             fx->SetParameterValue(7, 1, false, false);
             fx->SetParameterValue(12, 0, false, false);
         },
         0},
        {kEffectTypeVocoder,
         [](CAudioEffect* fx) {
             for (const auto& p : kChannelCarrier) fx->SetParameterValue(p.first, p.second, false, false);
         },
         1},
    };
    constexpr int32_t kLead = 26, kOpen = 8, kAfter = 8;  // buffers; the lead is past every run.latency
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CreateObjectEffectChain(o, nullptr, 0);
        auto* own = o->ple_Effects ? static_cast<CAudioEffChain*>(o->ple_Effects[0]) : nullptr;
        ASSERT_NE(own, nullptr);
        CAudioEffect* fx = CreateAudioEffect(c.type, nullptr);
        ASSERT_NE(fx, nullptr);
        c.setup(fx);
        fx->SetEnabled(true, false, false);
        ASSERT_EQ(own->AppendEffect(fx), 0);
        ObjectChanged(o, 3, 0);
        EditorRun run;
        auto play = [&](bool open) { return PlayOpeningTheObjectEditor(o, fx, open, kLead, kOpen, kAfter, &run); };
        const std::vector<int16_t> straight = play(false);
        const std::vector<int16_t> withEditor = play(true);
        EXPECT_TRUE(run.opened && run.closed) << "the editor opened on its Effects page and Cancel closed it";
        EXPECT_NE(run.edited, own) << "the editor's copy of the chain played while it was open";
        EXPECT_EQ(o->ple_Effects[0], own) << "Cancel put the object's own chain back";
        ASSERT_LT(run.latency, (kLead - 2) * kFrames);
        const size_t frames = std::min(straight.size(), withEditor.size()) / 2;
        ASSERT_GE(frames, size_t(kLead + kOpen + kAfter - 2) * kFrames);
        double coloured = 0;
        for (size_t i = 2 * size_t(run.latency); i < 2 * frames; ++i)
            coloured = std::max(coloured, std::abs(double(straight[i]) - int16_t(A(int32_t(i / 2)))));
        EXPECT_GT(coloured, 1000) << "the effect is heard, not the dry tone";
        for (size_t i = 0; i < 2 * frames; ++i)
            ASSERT_NEAR(withEditor[i], straight[i], c.tolerance) << (i % 2 ? "right " : "left ") << i / 2;
    }
}

// A change of the compound's parts at a frame of a direct run.
struct CompoundEdit {
    int32_t at;
    std::function<void(CCompoundDenoisDehiss*)> apply;
};

// The compound run directly on the tone from frame `from` on in the program's buffers, the
// edits applied at their block starts (the first at 0).
std::vector<float> CompoundEdited(int32_t from, int32_t frames, const std::vector<CompoundEdit>& edits) {
    std::vector<int16_t> pcm(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) pcm[2 * size_t(i)] = pcm[2 * size_t(i) + 1] = int16_t(float(A(from + i)));
    auto* fx = static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(kEffectTypeCompound, nullptr));
    if (!fx) return {};
    size_t next = 0;
    PcmInput input{pcm.data(), pcm.size(), 0};
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    for (; next < edits.size() && edits[next].at <= 0; ++next) edits[next].apply(fx);
    StartPulling(fx, &record);
    std::vector<float> all =
        PullPcmBlocks(fx, frames, [&](int32_t at) { for (; next < edits.size() && edits[next].at <= at; ++next) edits[next].apply(fx); });
    fx->Release();
    return all;
}

void MoveFader(HWND dlg, int32_t id, int32_t pos) {
    HWND bar = ui::GetDlgItem(dlg, id);
    ASSERT_NE(bar, nullptr) << id;
    ui::SendMessage(bar, TBM_SETPOS, 1, pos);
    ui::SendMessage(dlg, WM_HSCROLL, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(bar));
    ui::PumpPendingMessages();
}


// The master dehisser's editor from the master strip while the tone plays: the absorption and
// reduction faders and inverse dehissing are heard from the next buffer as the compound run directly with the same
// settings switched at the same frames; Cancel puts the settings back, heard as before.
TEST_F(ProgramRtEffectsTest, MasterDehisserEditorIsHeardFromTheNextBufferAndCancelRestores) {
    FilterbankEntry entry;
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* dehisser = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDehisser);
    ASSERT_NE(dehisser, nullptr);
    const float absorption = dehisser->GetParameterValue(0), reduction = dehisser->GetParameterValue(1);
    int32_t first = -1, edited = -1, played = 0;
    std::string caption, shownAbsorption;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        caption = dlgtest::Caption(dlg);
        Step(12);  // past the compound's latency
        edited = PlayUnits[0].pu_ReadPos;
        MoveFader(dlg, kSeAbsorptionFader, 80);
        MoveFader(dlg, kSeReductionFader, 24);
        dlgtest::Click(dlg, kSeInverseId);  // only the removed hiss: the tone goes
        shownAbsorption = dlgtest::Text(dlg, kSeAbsorptionEdit);
        Step(36);  // the compound's latency is about 21 buffers
        played = int32_t(out_.size() / 2);
        dlgtest::Png(dlg, "rt_dehisser_editor.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    first = PlayUnits[0].pu_ReadPos;
    mixer::OpenMasterEffectEditor(vip_, 35, 0, 1);
    ASSERT_TRUE(ran);
    EXPECT_EQ(caption, "Dehisser - Mixer Master");
    EXPECT_EQ(shownAbsorption, "80");
    CAudioEffect* after = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDehisser);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetParameterValue(0), absorption) << "Cancel put the absorption back";
    EXPECT_EQ(after->GetParameterValue(1), reduction);
    EXPECT_TRUE(after->IsEnabled(true)) << "switched on by the strip";

    const std::vector<float> direct = CompoundEdited(first, played - first, {
        {0, [](CCompoundDenoisDehiss* c) { c->Part(kEffectTypeDehisser)->SetEnabled(true, false, false); }},
        {edited - first, [](CCompoundDenoisDehiss* c) {
             c->Part(kEffectTypeDehisser)->SetParameterValue(0, 80, true, false);
             c->Part(kEffectTypeDehisser)->SetParameterValue(1, 24, true, false);
             c->Part(kEffectTypeDehisser)->SetParameterValue(11, 1, true, false);
         }}});
    ASSERT_GE(direct.size(), 2 * size_t(played - first));
    ASSERT_GT(played, edited + 4 * kFrames);
    double changed = 0;
    for (int32_t i = first; i < played; ++i) {
        const double want = direct[2 * size_t(i - first)];
        ASSERT_NEAR(out_[2 * size_t(i)], want, 2.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, 2.0) << "right " << i;
    }
    // The edit is audible: the direct run without it differs after the edit's buffer.
    const std::vector<float> unedited = CompoundEdited(first, played - first, {
        {0, [](CCompoundDenoisDehiss* c) { c->Part(kEffectTypeDehisser)->SetEnabled(true, false, false); }}});
    // The compound is heard delayed by its latency: from its first sound on.
    int32_t heard = first;
    while (heard < played && out_[2 * size_t(heard)] == 0) ++heard;
    const int32_t latency = heard - first;
    ASSERT_LT(edited + latency + 4 * kFrames, played);
    for (int32_t i = edited + latency + kFrames; i < played; ++i)
        changed = std::max(changed, double(std::abs(unedited[2 * size_t(i - first)] - direct[2 * size_t(i - first)])));
    EXPECT_GT(changed, 1000.0) << "the edits change what is heard";
}

// The compound with its dehisser on, run directly from `from` in the bank of `windowMode`.
std::vector<float> DehisserDirect(int32_t from, int32_t frames, int32_t windowMode) {
    std::vector<int16_t> pcm(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) pcm[2 * size_t(i)] = pcm[2 * size_t(i) + 1] = int16_t(A(from + i));
    auto* fx = static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(kEffectTypeCompound, nullptr));
    if (!fx) return {};
    fx->Part(kEffectTypeDehisser)->SetEnabled(true, false, false);
    PcmInput input{pcm.data(), pcm.size(), 0};
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    StartPulling(fx, &record);
    CDSPAEngine* e = fx->GetAdapter() ? fx->GetAdapter()->Engine() : nullptr;
    EXPECT_TRUE(e && e->fftSetup);
    std::vector<float> all;
    if (e && e->fftSetup) {
        {
            DSPLockGuard hold(__FILE__, __LINE__, 1);
            e->fftSetup->windowMode = windowMode;
            EXPECT_EQ(RebuildFilterbank(*e), 1);
        }
        all = PullPcmBlocks(fx, frames);
    } else {
        fx->LocalPlayStop();
        fx->GlobalPlayStop();
    }
    fx->Release();
    return all;
}

// The dehisser's overlap radios choose the window mode of the compound's one bank: "High"
// (index 1) makes it again at once in mode 8, heard from the switch as the compound run
// directly in that mode, its latency reported for it; the radios show the bank's mode; OK
// keeps both. Opened again, Cancel after "Normal" puts mode 8 back.
// Saved and opened again, the project plays in mode 8.
TEST_F(ProgramRtEffectsTest, MasterDehisserOverlapIsHeardInTheBankOfItsMode) {
    FilterbankEntry entry;
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* dehisser = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDehisser);
    ASSERT_NE(dehisser, nullptr);
    int32_t first = 0, switchAt = 0, latency = 0, bank = 0, played = 0, denoiserOverlap = 0;
    bool normalShown = false, highShown = false, ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        normalShown = dlgtest::Checked(dlg, kSeOverlapNormalId) && !dlgtest::Checked(dlg, kSeOverlapHighId);
        Step(4);
        dlgtest::Click(dlg, kSeOverlapHighId);
        switchAt = PlayUnits[0].pu_ReadPos;
        latency = MasterCompoundLatency();
        if (CDSPAEngine* e = MasterCompoundEngine()) {
            bank = FilterbankMode(*e);
            if (e->denoiserBlocks) denoiserOverlap = e->denoiserBlocks->Overlap;
        }
        highShown = dlgtest::Checked(dlg, kSeOverlapHighId) && !dlgtest::Checked(dlg, kSeOverlapNormalId);
        Step(latency / kFrames + 12);
        played = int32_t(out_.size() / 2);
        dlgtest::Click(dlg, IDOK);
    });
    first = PlayUnits[0].pu_ReadPos;
    mixer::OpenMasterEffectEditor(vip_, 35, 0, 1);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(normalShown) << "the bank starts in mode 3";
    EXPECT_TRUE(highShown);
    EXPECT_EQ(bank, 8);
    EXPECT_EQ(denoiserOverlap, 8) << "the denoiser's settings show the bank's overlap";
    EXPECT_EQ(latency, FilterbankLatency(2048, 8));
    dehisser = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDehisser);
    ASSERT_NE(dehisser, nullptr);
    EXPECT_EQ(dehisser->GetParameterValue(15), 1.0f);
    ASSERT_GT(switchAt, first);
    ASSERT_GT(played, switchAt + latency + 4 * kFrames);
    const std::vector<float> direct = DehisserDirect(switchAt, played - switchAt, 8);
    ASSERT_GE(direct.size(), 2 * size_t(played - switchAt));
    double loudest = 0;
    for (int32_t i = switchAt + latency; i < played; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], direct[2 * size_t(i - switchAt)], 2.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], direct[2 * size_t(i - switchAt) + 1], 2.0) << "right " << i;
        loudest = std::max(loudest, std::abs(double(out_[2 * size_t(i)])));
    }
    EXPECT_GT(loudest, 1000.0) << "the tone comes through the new bank";

    ui::test::OnNextModalDialog([&](HWND dlg) {
        dlgtest::Click(dlg, kSeOverlapNormalId);
        if (CDSPAEngine* e = MasterCompoundEngine()) bank = FilterbankMode(*e);
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::OpenMasterEffectEditor(vip_, 35, 0, 1);
    EXPECT_EQ(bank, 3);
    CDSPAEngine* e = MasterCompoundEngine();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(FilterbankMode(*e), 8) << "Cancel puts the mode back";
    dehisser = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDehisser);
    ASSERT_NE(dehisser, nullptr);
    EXPECT_EQ(dehisser->GetParameterValue(15), 1.0f);

    // Kept in the project: opened again, the master plays in mode 8 from its start.
    apptest::DrainPlayback(kFrames, true);
    ProjektInfo* back = SaveCloseAndOpen(vip_, dir_ + "overlap.VIP");
    ASSERT_NE(back, nullptr);
    vip_ = back;
    out_.clear();
    StartPlaying(back);
    if (HasFatalFailure()) return;
    Step(FilterbankLatency(2048, 8) / kFrames + 12);
    e = MasterCompoundEngine();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(FilterbankMode(*e), 8);
    EXPECT_EQ(MasterCompoundLatency(), FilterbankLatency(2048, 8));
    const int32_t again = int32_t(out_.size() / 2);
    ASSERT_GT(again, FilterbankLatency(2048, 8) + 4 * kFrames);
    const std::vector<float> reopened = DehisserDirect(0, again, 8);  // the cursor at the song's start
    ASSERT_GE(reopened.size(), 2 * size_t(again));
    loudest = 0;
    for (int32_t i = 0; i < again; ++i) {
        ASSERT_NEAR(out_[2 * size_t(i)], reopened[2 * size_t(i)], 2.0) << "reopened, left " << i;
        loudest = std::max(loudest, std::abs(double(out_[2 * size_t(i)])));
    }
    EXPECT_GT(loudest, 1000.0);
}

// The master FFT filter's editor while the tone plays: the volume fader at -6 dB is heard from
// the next buffer as the compound with its curve at 10^(-6/20); Save writes "Quiet.frf" and
// its 4096-byte companion into the preset folder; OK keeps the level. Opened again, Reset
// Filter and then the preset chosen from the list bring the curve and level back, Delete
// removes it; Cancel leaves the effect as it was before that opening.
TEST_F(ProgramRtEffectsTest, MasterFftFilterEditorLevelIsHeardAndItsPresetComesBack) {
    FilterbankEntry entry;
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* filter = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeFftFilter);
    ASSERT_NE(filter, nullptr);
    const float g = std::pow(10.0f, -6.0f / 20.0f);
    int32_t edited = -1, played = 0;
    std::string level, caption;
    std::vector<std::string> listed;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        caption = dlgtest::Caption(dlg);
        Step(2);
        edited = PlayUnits[0].pu_ReadPos;
        MoveFader(dlg, kSeLevelFader, 14);
        level = dlgtest::Text(dlg, kSeLevelEdit);
        ui::test::OnNextModalDialog([](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "Quiet");
            ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
        });
        dlgtest::Click(dlg, kSeSaveId);
        listed = dlgtest::ComboItems(dlg, kSePresetListId);
        Step(36);
        played = int32_t(out_.size() / 2);
        dlgtest::Click(dlg, IDOK);
    });
    const int32_t first = PlayUnits[0].pu_ReadPos;
    mixer::OpenMasterEffectEditor(vip_, 32, 0, 1);
    ASSERT_TRUE(ran);
    EXPECT_EQ(caption, "FFT Filter Realtime - Mixer Master");
    EXPECT_EQ(level, "-6.0");
    EXPECT_EQ(listed, std::vector<std::string>{"Quiet"});
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string preset = std::string(folder) + "Quiet.frf";
    EXPECT_EQ(plat::FileSize((preset + "x").c_str()), 4096);
    std::ifstream in(preset);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LevelFigure=-6.000000"), std::string::npos) << text;
    filter = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeFftFilter);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetParameterValue(7), -6.0f) << "OK kept the level";
    auto* curve = static_cast<float*>(filter->GetParameterBufferData(10, 8192));
    EXPECT_FLOAT_EQ(curve[100], g);

    const std::vector<float> direct = CompoundEdited(first, played - first, {
        {0, [](CCompoundDenoisDehiss* c) { c->Part(kEffectTypeFftFilter)->SetEnabled(true, false, false); }},
        {edited - first, [g](CCompoundDenoisDehiss* c) {
             auto* u = static_cast<float*>(c->Part(kEffectTypeFftFilter)->GetParameterBufferData(10, 8192));
             std::fill(u, u + 2048, g);
         }}});
    ASSERT_GE(direct.size(), 2 * size_t(played - first));
    int32_t heard = first;
    while (heard < played && out_[2 * size_t(heard)] == 0) ++heard;
    ASSERT_LT(edited + (heard - first) + 4 * kFrames, played);
    double loudest = 0;
    for (int32_t i = first; i < played; ++i) {
        const double want = direct[2 * size_t(i - first)];
        ASSERT_NEAR(out_[2 * size_t(i)], want, 2.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, 2.0) << "right " << i;
        if (i > edited + (heard - first) + kFrames) loudest = std::max(loudest, std::abs(want));
    }
    EXPECT_GT(loudest, 3000.0);
    EXPECT_LT(loudest, 32767.0 * g) << "heard 6 dB down";

    // Reset, then the preset from the list (a global-state ".dhf" is listed after the own
    // ones, by its extension); Delete takes the preset and its companion away; Cancel puts back
    // what the opening found.
    {
        std::ofstream dhf(std::string(folder) + "Global.dhf");
        dhf << "[Spektral-Filter-Parameter]\nLevelFigure=-2\n";
    }
    float afterReset = 0, afterPreset = 0, levelAfterPreset = 0;
    std::vector<std::string> listedAgain, afterDelete;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        filter = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeFftFilter);
        listedAgain = dlgtest::ComboItems(dlg, kSePresetListId);
        dlgtest::Click(dlg, kSeResetFilterId);
        afterReset = static_cast<float*>(filter->GetParameterBufferData(10, 8192))[100];
        dlgtest::Choose(dlg, kSePresetListId, 0);
        afterPreset = static_cast<float*>(filter->GetParameterBufferData(10, 8192))[100];
        levelAfterPreset = filter->GetParameterValue(7);
        ui::test::OnNextModalDialog([](HWND ask) { ui::test::ClickControl(ui::GetDlgItem(ask, IDOK)); });
        dlgtest::Click(dlg, kSeDeleteId);
        afterDelete = dlgtest::ComboItems(dlg, kSePresetListId);
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::OpenMasterEffectEditor(vip_, 32, 0, 1);
    EXPECT_EQ(listedAgain, (std::vector<std::string>{"Quiet", "Global.dhf"}));
    EXPECT_EQ(afterReset, 1.0f);
    EXPECT_FLOAT_EQ(afterPreset, g);
    EXPECT_EQ(levelAfterPreset, -6.0f);
    EXPECT_EQ(afterDelete, std::vector<std::string>{"Global.dhf"});
    EXPECT_FALSE(plat::FileExists(preset.c_str()));
    EXPECT_FALSE(plat::FileExists((preset + "x").c_str()));
    filter = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeFftFilter);
    EXPECT_EQ(filter->GetParameterValue(7), -6.0f);
    plat::DeleteFile((std::string(folder) + "Global.dhf").c_str());
}

// The master vocoder's editor: the knobs show their values (Formant 0 at position 120), a typed
// formant moves its knob, the stereo-channel carrier switch takes the carrier list, Play and
// Load away; Cancel puts every parameter back.
TEST_F(ProgramRtEffectsTest, MasterVocoderEditorControlsFollowTheEffectAndCancelRestores) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeVocoder);
    ASSERT_NE(fx, nullptr);
    int32_t formantKnob = -1, typedKnob = -1;
    float typed = 0, stereo = 0, release = 0;
    bool listBefore = false, listAfter = true, loadAfter = true;
    std::string caption;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        // The editor works on the chain's edit copy, which is what plays.
        fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeVocoder);
        ASSERT_NE(fx, nullptr);
        formantKnob = int32_t(ui::SendDlgItemMessage(dlg, kSeFormantKnob, TBM_GETPOS, 0, 0));
        dlgtest::Type(dlg, kSeFormantEdit, "-3.5");
        typed = fx->GetParameterValue(1205);
        typedKnob = int32_t(ui::SendDlgItemMessage(dlg, kSeFormantKnob, TBM_GETPOS, 0, 0));
        MoveFader(dlg, kSeReleaseKnob, 40);
        release = fx->GetParameterValue(1201);
        listBefore = dlgtest::Enabled(dlg, kSeCarrierListId);
        dlgtest::Click(dlg, kSeStereoCarrierId);
        stereo = fx->GetParameterValue(1207);
        listAfter = dlgtest::Enabled(dlg, kSeCarrierListId);
        loadAfter = dlgtest::Enabled(dlg, kSeCarrierLoadId);
        dlgtest::Png(dlg, "rt_vocoder_editor.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::OpenMasterEffectEditor(vip_, 84, 0, 1);
    EXPECT_EQ(caption, "Vocoder - Mixer Master");
    EXPECT_EQ(formantKnob, 120);
    EXPECT_FLOAT_EQ(typed, -3.5f);
    EXPECT_EQ(typedKnob, 85);
    EXPECT_EQ(release, 40.0f);
    EXPECT_EQ(stereo, 1.0f);
    EXPECT_TRUE(listBefore);
    EXPECT_FALSE(listAfter);
    EXPECT_FALSE(loadAfter);
    fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeVocoder);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(1205), 0.0f);
    EXPECT_EQ(fx->GetParameterValue(1201), 10.0f);
    EXPECT_EQ(fx->GetParameterValue(1207), 0.0f);
}
// A carrier file chosen in the master vocoder's editor (its list of "fx-preset/Vocoder/") is
// read at once and played: from the next buffer the output is the vocoder run directly with
// that carrier (a 0.3 s sox sawtooth, looped): the tone's envelope on the sawtooth at the
// tone's own frames.
TEST_F(ProgramRtEffectsTest, MasterVocoderPlaysTheCarrierChosenInItsEditor) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string carriers = std::string(folder) + "Vocoder/";
    plat::CreateFolders(carriers.c_str());
    const std::string wav = carriers + "Saw.wav", raw = dir_ + "saw.raw";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 0.3 sawtooth 180 vol 0.5").c_str()), 0);
    ASSERT_EQ(std::system(("sox '" + wav + "' -t raw -e floating-point -b 32 -c 2 '" + raw + "'").c_str()), 0);
    std::vector<std::string> items;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        items = dlgtest::ComboItems(dlg, kSeCarrierListId);
        const auto at = std::find(items.begin(), items.end(), "Saw.wav");
        ASSERT_NE(at, items.end());
        dlgtest::Choose(dlg, kSeCarrierListId, int(at - items.begin()));
        dlgtest::Click(dlg, IDOK);
    });
    mixer::OpenMasterEffectEditor(vip_, 84, 0, 1);
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeVocoder);
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(static_cast<const char*>(fx->GetParameterBufferData(17, 260)), "Saw.wav");

    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterVocoder));
    ASSERT_TRUE(fx->IsEnabled(true));
    const int32_t latency = fx->GetLatency();
    Step(latency / kFrames + 10);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, from + latency + 4 * kFrames);
    const std::vector<float> direct = VocoderDirect(from, played - from, raw);
    const std::vector<float> without = VocoderDirect(from, played - from, dir_ + "none.raw");
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    ASSERT_GE(without.size(), direct.size());
    double loudest = 0, change = 0;
    for (int32_t i = from; i < played; ++i) {
        const double want = std::clamp<double>(direct[2 * size_t(i - from)], -32767, 32767);
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(6.0, 0.01 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(6.0, 0.01 * std::abs(want))) << "right " << i;
        loudest = std::max(loudest, std::abs(want));
        change = std::max(change, std::abs(want - double(without[2 * size_t(i - from)])));
    }
    EXPECT_GT(loudest, 1000);
    EXPECT_GT(change, 1000) << "the carrier, not the tone passing, is heard";
}

// A VIP whose master section has its multiband stage on (read from the VIP file, four bands,
// the low band compressed, -6 dB after the sum) plays through the section's own engine: the
// output equals that engine run directly on the tone, aligned with it (the stage looks into
// the buffer rendered ahead). The stage runs on VIP buffers of 1000 times a power of two.
TEST_F(ProgramRtEffectsTest, MasterMultibandStageFromTheVipFileIsHeardAsItsEngineRunsIt) {
    constexpr int32_t kVipBuffer = 2000;
    ini("Factors", "StudioBuffer", std::to_string(kVipBuffer).c_str());
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    MasterSection& m = vip_->pi_Master;
    m.ms_Flags |= kMsMultiband;
    m.ms_MultibandSettings[0] = 3;      // quality
    m.ms_MultibandSettings[1] = 150;    // crossovers
    m.ms_MultibandSettings[2] = 1500;
    m.ms_MultibandSettings[3] = 9000;
    m.ms_MultibandSettings[6] = 3;      // four bands
    m.ms_MultibandSettings[11] = -6;    // dB after the sum
    m.ms_MultibandSettings[13] = 0;     // bands not linked to the compressor's ratio
    m.ms_MultibandBand[0].type = 1;
    m.ms_MultibandBand[0].ratio = 4.0f;
    m.ms_MultibandBand[0].thresholdDb = -30.0f;
    const std::string path = dir_ + "master-multiband.VIP";
    ProjektInfo* back = SaveCloseAndOpen(vip_, path);
    ASSERT_NE(back, nullptr);
    vip_ = back;
    ASSERT_TRUE(back->pi_Master.ms_Flags & kMsMultiband) << "the switch came back from the file";
    ASSERT_EQ(back->pi_Master.ms_MultibandSettings[6], 3);

    StartPlaying(back);
    if (HasFatalFailure()) return;
    Step(24);
    const OldMultibandEngine* played = MasterMultibandEngine(&back->pi_Master);
    ASSERT_NE(played, nullptr) << "the section has its own engine";
    const int32_t frames = int32_t(out_.size() / 2);
    ASSERT_GT(frames, 20 * kFrames);

    // The same engine run directly over the tone, one sub-block of the stage late.
    OldMultibandEngine* direct =
        MakeOldMultiband(MasterMultibandSettings(back->pi_Master), back->pi_Master.ms_MultibandBand, kRate, 8000);
    ASSERT_NE(direct, nullptr);
    const int32_t sub = kVipBuffer / 2;
    RestartOldMultiband(*direct, sub - OldMultibandCrossoverDelay(*direct));
    std::vector<float> stream(2 * size_t(frames + sub)), want(stream.size());
    for (int32_t i = 0; i < frames + sub; ++i) stream[2 * size_t(i)] = stream[2 * size_t(i) + 1] = float(std::lrint(A(i)));
    RunOldMultiband(*direct, stream.data(), want.data(), frames + sub);
    FreeOldMultiband(direct);
    double loudest = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const double w = std::clamp<double>(want[2 * size_t(i + sub)], -32767, 32767);
        ASSERT_NEAR(out_[2 * size_t(i)], w, std::max(6.0, 0.01 * std::abs(w))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], w, std::max(6.0, 0.01 * std::abs(w))) << "right " << i;
        loudest = std::max(loudest, std::abs(w));
    }
    EXPECT_NEAR(loudest, 6000, 700) << "the tone at about half its level";
}

// The same VIP with its multiband stage on, loaded through the program and played: the load
// leaves the section's engine to be made and the play start makes it from the same designs. The
// samples heard are exactly those the program played before it kept the engines' responses
// (their digest taken then).
TEST_F(ProgramRtEffectsTest, LoadedVipWithMasterMultibandPlaysTheSamplesItPlayedBefore) {
    constexpr int32_t kVipBuffer = 2000;
    ini("Factors", "StudioBuffer", std::to_string(kVipBuffer).c_str());
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    MasterSection& m = vip_->pi_Master;
    m.ms_Flags |= kMsMultiband;
    m.ms_MultibandSettings[0] = 2;
    m.ms_MultibandSettings[1] = 120;  // a long first crossover
    m.ms_MultibandSettings[2] = 2000;
    m.ms_MultibandSettings[3] = 8000;
    m.ms_MultibandSettings[6] = 3;
    m.ms_MultibandSettings[11] = -3;
    m.ms_MultibandSettings[13] = 0;
    m.ms_MultibandBand[1].type = 1;
    m.ms_MultibandBand[1].ratio = 3.0f;
    m.ms_MultibandBand[1].thresholdDb = -24.0f;
    ProjektInfo* back = SaveCloseAndOpen(vip_, dir_ + "multiband-played.VIP");
    ASSERT_NE(back, nullptr);
    vip_ = back;
    ASSERT_TRUE(back->pi_Master.ms_Flags & kMsMultiband);
    StartPlaying(back);
    if (HasFatalFailure()) return;
    Step(24);
    ASSERT_GT(out_.size(), size_t(2 * 20 * kFrames));
    uint64_t h = 1469598103934665603ull;
    for (int16_t v : out_)
        for (int32_t b = 0; b < 2; ++b) h = (h ^ uint8_t(uint16_t(v) >> (8 * b))) * 1099511628211ull;
    const auto loudest = std::max_element(out_.begin(), out_.end(), [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
    EXPECT_GT(std::abs(*loudest), 3000) << "the tone is heard";
    EXPECT_EQ(h, 0xf6af30b423906b0full) << std::hex << "0x" << h << " over " << std::dec << out_.size() << " values";
}

// The master strip's "MB Dyn." editor on a playing VIP: the host plays the effect's edit copy
// while the editor is open, which goes on with the playing effect's engine; the output fader
// moved down 6 steps with the keyboard is heard at -6 dB from the next buffers the render makes,
// and Cancel gives the effect its value back.
TEST_F(ProgramRtEffectsTest, MultibandEditorFaderIsHeardFromTheNextBufferAndCancelRestores) {
    PlayWithMixer(2 * kRate);  // the song's whole length: the fader is heard before it ends
    if (HasFatalFailure()) return;
    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterCompressor));
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeMultibandDynamics);
    ASSERT_TRUE(fx && fx->IsEnabled(true));
    Step(16);
    const float before = fx->GetParameterValue(11);
    const size_t openedAt = out_.size() / 2;
    std::string caption, shown;
    float during = 0;
    size_t changedAt = 0;
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        caption = dlgtest::Caption(dlg);
        Step(20);
        changedAt = out_.size() / 2;
        HWND fader = ui::GetDlgItem(dlg, kMbVolFader);
        ui::SetFocus(fader);
        for (int k = 0; k < 6; ++k) {
            ui::test::SendKey(fader, VK_DOWN, true);
            ui::test::SendKey(fader, VK_DOWN, false);
        }
        ui::PumpPendingMessages();
        shown = dlgtest::Text(dlg, kMbVolEdit);
        CAudioEffect* edited = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeMultibandDynamics);
        during = edited ? edited->GetParameterValue(11) : 99.0f;
        Step(8);
        dlgtest::Png(dlg, "multiband_editor_master.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    Click(C(mixer::kElMasterCompressorEdit));
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen) << "the editor opened";
    EXPECT_EQ(caption.rfind("Multiband Dynamics", 0), 0u) << caption;
    EXPECT_EQ(shown, "-6.0");
    EXPECT_EQ(during, before - 6.0f) << "the effect hears the fader at once";
    fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeMultibandDynamics);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(11), before) << "Cancel restores the output gain";

    // The copy goes on as the effect ran until the fader moves: the first frame the effect's own
    // run no longer gives is after that, within the next buffers the render makes.
    const int32_t played = int32_t(out_.size() / 2);
    auto differs = [](double heard, double want) { return std::abs(heard - want) > std::max(6.0, 0.01 * std::abs(want)); };
    const std::vector<float> original = MultibandDirect(from, played - from, 2 * kRate);
    ASSERT_GE(original.size(), 2 * size_t(played - from));
    int32_t first = -1;
    for (int32_t i = from; i < played && first < 0; ++i)
        if (differs(out_[2 * size_t(i)], original[2 * size_t(i - from)])) first = i;
    ASSERT_GT(int32_t(changedAt), int32_t(openedAt));
    ASSERT_GE(first, int32_t(changedAt)) << "the copy plays as the effect ran until the fader moves";
    first -= first % kFrames;  // near a zero crossing -6 dB is within the tolerance: from its buffer's start
    EXPECT_LE(first - int32_t(changedAt), 5 * kFrames) << "heard from the next buffers";
    const double g = std::pow(10.0, -6.0 / 20.0);
    double loudest = 0;
    for (int32_t i = first; i < played; ++i) {
        const double want = original[2 * size_t(i - from)] * g;
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(6.0, 0.01 * std::abs(want))) << "at -6 dB " << i;
        loudest = std::max(loudest, std::abs(want));
    }
    EXPECT_GT(loudest, 5000);
}

// The master editor's "Limiter On" shows the master section's dynamics stage and switches it,
// and back again; its In and Out meters show what the playing effect measured.
TEST_F(ProgramRtEffectsTest, MultibandEditorLimiterOnSwitchesTheMastersDynamics) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    Click(C(mixer::kElMasterCompressor));
    const int32_t number = (vip_->pi_Flags & 0x40000000u) ? 76 : 4;
    const int32_t before = mixer::MasterEffectSwitch(vip_, number, mixer::kSwitchQuery, 0);
    bool shown = false, enabled = false;
    int32_t switched = -1, back = -1;
    apptest::DynamicsMeterReading meters;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        Step(20);  // past the effect's latency, so that its output is heard too
        meters = apptest::TickDynamicsMeters(dlg);
        shown = dlgtest::Checked(dlg, kMbLimiterOn);
        enabled = dlgtest::Enabled(dlg, kMbLimiterOn);
        dlgtest::Click(dlg, kMbLimiterOn);
        switched = mixer::MasterEffectSwitch(vip_, number, mixer::kSwitchQuery, 0);
        dlgtest::Click(dlg, kMbLimiterOn);
        back = mixer::MasterEffectSwitch(vip_, number, mixer::kSwitchQuery, 0);
        dlgtest::Click(dlg, IDCANCEL);
    });
    Click(C(mixer::kElMasterCompressorEdit));
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(shown, before == 1);
    EXPECT_EQ(switched, before == 1 ? 0 : 1);
    EXPECT_EQ(back, before);
    // The effect's block measured what it played; the editor's timer drew it.
    ASSERT_TRUE(meters.levelsOpen);
    EXPECT_NEAR(meters.shown.in, 20.0f * std::log10(12000.0f / 32767.0f), 6.0f) << "In: the tone";
    EXPECT_NEAR(meters.shown.out, meters.shown.in, 6.0f) << "Out";
    EXPECT_NE(meters.inAtLevel, meters.inAbove) << "the In bar drawn to its level";
}

// The master's effect routing (the mixer set-up's master order): "Edit" on the multiband
// dynamics opens its editor (the VIP playing: the editor needs a play project), whose typed
// output gain the master's effect keeps after OK.
TEST_F(ProgramRtEffectsTest, RoutingDialogEditOpensTheMultibandEditor) {
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    mixer::MixerCreateRoot(vip_);
    StartPlaying(vip_);
    if (HasFatalFailure()) return;
    Step(2);
    bool ran = false, edited = false;
    std::string caption, shown;
    float during = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        const int row = RtRoutingRowOf(dlg, "Multiband Dynamics");
        ASSERT_GE(row, 0);
        dlgtest::Choose(dlg, mixer::kErEffects, row);
        ui::test::OnNextModalDialog([&](HWND editor) {
            edited = true;
            caption = dlgtest::Caption(editor);
            dlgtest::TypeText(editor, kMbVolEdit, "-4");
            HWND edit = ui::GetDlgItem(editor, kMbVolEdit);
            ui::SetFocus(edit);
            ui::test::SendKey(edit, VK_TAB, true);  // leaving the edit takes the value
            ui::test::SendKey(edit, VK_TAB, false);
            ui::SetFocus(ui::GetDlgItem(editor, kMbPlay));
            ui::PumpPendingMessages();
            shown = dlgtest::Text(editor, kMbVolEdit);
            CAudioEffect* e = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeMultibandDynamics);
            during = e ? e->GetParameterValue(11) : 99.0f;
            dlgtest::Click(editor, IDOK);
        });
        dlgtest::Click(dlg, mixer::kErEdit);
        ui::test::OnNextModalDialog(nullptr);
        dlgtest::Click(dlg, IDOK);
    });
    mixer::EditMasterEffectOrder(vip_, 0, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(edited) << "the editor opened";
    EXPECT_EQ(caption.rfind("Multiband Dynamics", 0), 0u) << caption;
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeMultibandDynamics);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(shown, "-4.0");
    EXPECT_EQ(during, -4.0f) << "the effect hears the typed gain";
    EXPECT_EQ(fx->GetParameterValue(11), -4.0f) << "OK keeps the output gain";
}

// The Track menu's "Track Multiband Dynamics..." on a playing VIP: the effect goes onto the
// current track and its editor opens; OK keeps a typed output gain, Cancel gives it back.
// "Track Advanced Dynamics..." opens the advanced dynamics' editor on the track.
TEST_F(ProgramRtEffectsTest, TrackMenuMultibandDynamicsOpensTheEditorOnTheTrack) {
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    StartPlaying(vip_);
    if (HasFatalFailure()) return;
    Step(2);
    auto edit = [&](const char* vol, UINT button) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND editor) {
            seen = true;
            dlgtest::TypeText(editor, kMbVolEdit, vol);
            HWND e = ui::GetDlgItem(editor, kMbVolEdit);
            ui::SetFocus(e);
            ui::test::SendKey(e, VK_TAB, true);
            ui::test::SendKey(e, VK_TAB, false);
            ui::PumpPendingMessages();
            dlgtest::Click(editor, int32_t(button));
        });
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 39637, 0);
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    };
    ASSERT_TRUE(edit("-4", IDOK)) << "the editor opened";
    CAudioEffect* fx = mixer::FindTrackEffect(TrackAt(vip_, 0), kEffectTypeMultibandDynamics, false);
    ASSERT_NE(fx, nullptr) << "on the current track";
    EXPECT_EQ(fx->GetParameterValue(11), -4.0f) << "OK keeps the output gain";
    ASSERT_TRUE(edit("-9", IDCANCEL));
    fx = mixer::FindTrackEffect(TrackAt(vip_, 0), kEffectTypeMultibandDynamics, false);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(11), -4.0f) << "Cancel gives the value back";

    // "Track Advanced Dynamics..." the same way with its own editor; its Cancel gives a typed
    // gain back too.
    std::string caption;
    ui::test::OnNextModalDialog([&](HWND editor) {
        caption = dlgtest::Caption(editor);
        TypeAndLeave(editor, kAdGainEdit, "9", kAdPlay);
        dlgtest::Click(editor, IDCANCEL);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 39638, 0);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(caption.rfind("Advanced Dynamics", 0), 0u) << caption;
    CAudioEffect* dyn = mixer::FindTrackEffect(TrackAt(vip_, 0), 237, false);
    ASSERT_NE(dyn, nullptr);
    EXPECT_NE(dyn->GetParameterValue(11), 9.0f) << "Cancel gives the gain back";
}

// The master popup's "Stereo Enhancer (Master)..." while the tone plays: multiband mode on and
// the bass width typed to 0 are heard from the next buffers as the enhancer's own stream computes it (the master's
// stage is aligned with its input); Cancel gives the dry tone and the section's settings back.
TEST_F(ProgramRtEffectsTest, MasterPopupStereoEnhancerIsHeardAsItsStreamAndCancelPutsItBack) {
    ResetEnhancerDialogState();
    PlayWithMixer();
    if (HasFatalFailure()) return;
    MasterSection* ms = GetMasterSection(vip_, 0);
    ASSERT_NE(ms, nullptr);
    const uint32_t flagsBefore = ms->ms_Flags;
    std::vector<int32_t> settingsBefore(std::begin(ms->ms_EnhancerSettings), std::end(ms->ms_EnhancerSettings));
    bool opened = false, on = false, multibandAtOpening = true;
    std::string title;
    int32_t heardFrom = 0, heardTo = 0;
    StereoEnhancerParams used;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        title = dlgtest::Caption(dlg);
        multibandAtOpening = dlgtest::Checked(dlg, kEnhMultibandId);
        // Three bands, the tone (210 Hz) well inside the bass, whose width goes to 0.
        dlgtest::Click(dlg, kEnhMultibandId);
        dlgtest::TypeText(dlg, kEnhFreq1EditId, "4000");
        dlgtest::TypeText(dlg, kEnhWidthBassEditId, "0");
        used = StereoEnhancerParamsNow();
        on = MasterEnhancerStereoOn(ms);
        Step(6);
        heardFrom = int32_t(out_.size() / 2);
        Step(6);
        heardTo = int32_t(out_.size() / 2);
        dlgtest::Png(dlg, "stereo_enhancer_master.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    ui::test::ChooseNextPopupItem(kCmdMasterEnhancer);
    Click(C(mixer::kElMasterDestination));
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(opened) << "the master popup's item opened the dialog";
    EXPECT_EQ(title, "Multiband Stereo Enhancer - Mixer Master");
    EXPECT_TRUE(on) << "the section's enhancer plays what the dialog edits";
    EXPECT_FALSE(multibandAtOpening) << "a new master's enhancer is in single-band mode";
    ASSERT_EQ(used.stereo[0], 0.0f);
    ASSERT_EQ(used.twochannel, 1);
    ASSERT_EQ(used.freq1, 4000.0f);
    ASSERT_GT(heardTo, heardFrom + 4 * kFrames);

    SetStereoEnhancerParams(used);
    EnhancerStream* s = NewEnhancerStream(kRate);
    ASSERT_NE(s, nullptr);
    const int32_t d = EnhancerStreamDelay(s), first = heardFrom - 2 * d - kFrames, n = heardTo - first;
    std::vector<float> in(2 * size_t(n)), want(2 * size_t(n));
    for (int32_t k = 0; k < n; ++k) in[2 * size_t(k)] = in[2 * size_t(k) + 1] = float(A(first + k));
    RunEnhancerStream(s, in.data(), n, want.data(), 0);
    FreeEnhancerStream(s);
    double loudest = 0;
    for (int32_t i = heardFrom; i < heardTo - d; ++i) {
        const double w = want[2 * size_t(i - first + d)];
        ASSERT_NEAR(out_[2 * size_t(i)], w, 2.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], w, 2.0) << "right " << i;
        loudest = std::max(loudest, std::abs(w));
    }
    // The tone lies in the bass: at width 0 both sides get (2/3)(L + R).
    EXPECT_NEAR(loudest, 12000 * 4.0 / 3.0, 200);

    EXPECT_EQ(ms->ms_Flags & kMsEnhancer, flagsBefore & kMsEnhancer);
    EXPECT_EQ(std::vector<int32_t>(std::begin(ms->ms_EnhancerSettings), std::end(ms->ms_EnhancerSettings)),
              settingsBefore);
    Step(4);
    const int32_t from = int32_t(out_.size() / 2);
    Step(4);
    const int32_t played = int32_t(out_.size() / 2);
    for (int32_t i = from; i < played; ++i) ASSERT_NEAR(out_[2 * size_t(i)], A(i), 2.0) << "dry again " << i;
}

// The master's advanced dynamics editor opened from the mixer on a playing VIP read from its
// file (its effects count as unchanged) works on the chain's edit copy: a gain typed there is
// kept at OK, also after save and reopen, and a later Cancel takes a second typed gain back.
TEST_F(ProgramRtEffectsTest, MasterAdvancedDynamicsEditorKeepsItsOk) {
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    vip_ = SaveCloseAndOpen(vip_, dir_ + "advdyn.VIP");
    ASSERT_NE(vip_, nullptr);
    StartPlaying(vip_);
    if (HasFatalFailure()) return;
    Step(2);
    auto edit = [&](const char* gain, int32_t button) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            TypeAndLeave(dlg, kAdGainEdit, gain, kAdPlay);
            dlgtest::Click(dlg, button);
        });
        mixer::OpenMasterEffectEditor(vip_, 76, 0, 1);
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    };
    ASSERT_TRUE(edit("6", IDOK)) << "the editor opened";
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), 237);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(11), 6.0f) << "OK keeps the gain";
    ASSERT_TRUE(edit("9", IDCANCEL));
    fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), 237);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(11), 6.0f) << "Cancel gives the gain back";

    ProjektInfo* back = SaveCloseAndOpen(vip_, dir_ + "advdyn2.VIP");
    ASSERT_NE(back, nullptr);
    vip_ = back;
    fx = mixer::FindChainEffect(mixer::MasterChain(back, 0), 237);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(11), 6.0f) << "the kept gain is saved";
}



// "Edit" on a track's insert row in the routing dialog opens the effect's own editor on the
// track (edited in place, as the track has no chain array there) while the VIP plays: the
// advanced dynamics' typed gain is kept at OK and saved with the VIP.
TEST_F(ProgramRtEffectsTest, RoutingDialogEditOpensATrackInsertsEditor) {
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    mixer::MixerCreateRoot(vip_);
    StartPlaying(vip_);
    if (HasFatalFailure()) return;
    Step(2);
    bool ran = false, edited = false;
    std::string caption;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        if (!ChooseRtInsertRow(dlg, "    Advanced Dynamics")) return;
        ui::test::OnNextModalDialog([&](HWND editor) {
            edited = true;
            caption = dlgtest::Caption(editor);
            TypeAndLeave(editor, kAdGainEdit, "6", kAdPlay);
            dlgtest::Click(editor, IDOK);
        });
        dlgtest::Click(dlg, mixer::kErEdit);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(RtRoutingRows(dlg)[size_t(RtRoutingRowOf(dlg, "    Advanced Dynamics"))].rfind("[on]", 0), 0u);
        dlgtest::Click(dlg, IDOK);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33881, 0);  // the track's effect routing
    ui::PumpPendingMessages();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(edited) << "the editor opened";
    EXPECT_EQ(caption, "Advanced Dynamics - Mixer Track 1");
    CAudioEffect* fx = mixer::FindTrackEffect(TrackAt(vip_, 0), 237, false);
    ASSERT_NE(fx, nullptr) << "on the track";
    EXPECT_TRUE(fx->IsEnabled(true));
    EXPECT_EQ(fx->GetParameterValue(11), 6.0f) << "OK keeps the gain";

    ProjektInfo* back = SaveCloseAndOpen(vip_, dir_ + "trackadv.VIP");
    ASSERT_NE(back, nullptr);
    vip_ = back;
    fx = mixer::FindTrackEffect(TrackAt(back, 0), 237, false);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(11), 6.0f) << "the kept gain is saved";
}

// A latency effect on a track's chain is heard once after its latency, and with latency
// compensation on the dry tracks wait for it: track 0 plays the tone through the enhancer
// (6144 frames), track 1 the song from kSecond dry. Off, the enhancer comes 6144 frames late and
// the dry track on time; on, the pre-roll fills the enhancer's line, so both are heard from the
// first frame, in step.
TEST_F(ProgramRtEffectsTest, TrackChainLatencyIsHeardOnceAndCompensationLinesTheTracksUp) {
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    vip_ = NewVip(8, kRate);
    ASSERT_NE(vip_, nullptr);
    AddObject(TrackAt(vip_, 0), wave->m_Projekt, kRate, 0);
    AddObject(TrackAt(vip_, 1), wave->m_Projekt, kRate, kSecond);
    mixer::MixerCreateRoot(vip_);
    CAudioEffect* fx = mixer::FindTrackEffect(TrackAt(vip_, 0), kEffectTypeEnhancer, true);
    ASSERT_NE(fx, nullptr);
    fx->SetEnabled(true, false, false);
    fx->SetParameterValue(13, 50.0f, true, true);
    ASSERT_EQ(fx->GetLatency(), 6144);
    const double e = 0.5, gain = (1.0 - e / 3.0) * (1.0 + e);
    struct Case {
        bool compensation;
        int32_t effectAt;
    };
    for (const Case& c : {Case{false, 6144}, Case{true, 0}}) {
        SCOPED_TRACE(c.compensation ? "compensation on" : "compensation off");
        if (c.compensation)
            vip_->pi_Flags &= ~kPfNoLatencyCompensation;
        else
            vip_->pi_Flags |= kPfNoLatencyCompensation;
        out_.clear();
        StartPlaying(vip_);
        if (HasFatalFailure()) return;
        Step(12);
        const int32_t played = int32_t(out_.size() / 2);
        ASSERT_GT(played, 6144 + 4 * kFrames);
        for (int32_t i = 0; i < played; ++i) {
            const double want = (i < c.effectAt ? 0.0 : gain * A(i - c.effectAt)) + A(i + kSecond);
            ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(3.0, 0.005 * std::abs(want))) << "left " << i;
            ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(3.0, 0.005 * std::abs(want))) << "right " << i;
        }
        StopPlay(1);
        apptest::DrainPlayback(kFrames, true);
    }
}

}  // namespace

namespace {

// The master FFT filter's editor while the tone plays: a line drawn with the mouse across its
// graph at -20 dB replaces the user curve whole with a tenth (before any analysis the graph
// shows the user curve itself), heard once the compound's latency has passed; Cancel puts the
// curve back.
TEST_F(ProgramRtEffectsTest, MasterFftFilterCurveDrawnWithTheMouseIsHeardAndCancelRestores) {
    FilterbankEntry entry;
    PlayWithMixer(2 * kRate);
    if (HasFatalFailure()) return;
    CAudioEffect* filter = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeFftFilter);
    ASSERT_NE(filter, nullptr);
    const auto* curve = static_cast<const float*>(filter->GetParameterBufferData(10, 8192));
    ASSERT_NE(curve, nullptr);
    const std::vector<float> before(curve, curve + 2048);
    std::vector<float> drawn;
    double loudest = 0, gain = 0;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        HWND graph = ui::GetDlgItem(dlg, kSeGraphId);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
        const int32_t y = int32_t(std::lround(0.5 * (h - 1)));  // -20 dB, to the pixel
        gain = std::pow(10.0, (20.0 - 80.0 * y / (h - 1)) / 20.0);
        ui::test::SendMouse(graph, ui::test::kLeftDown, 0, y, 0);
        ui::test::SendMouse(graph, ui::test::kMouseMove, w / 3, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kMouseMove, w - 1, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kLeftUp, w - 1, y, 0);
        ui::PumpPendingMessages();
        const auto* u = static_cast<const float*>(filter->GetParameterBufferData(10, 8192));
        drawn.assign(u, u + 1024);
        Step(40);
        const int32_t played = int32_t(out_.size() / 2);
        for (int32_t i = played - 4 * kFrames; i < played; ++i) loudest = std::max(loudest, std::abs(double(out_[2 * size_t(i)])));
        dlgtest::Png(dlg, "master_fft_filter_drawn.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::OpenMasterEffectEditor(vip_, 32, 0, 1);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_EQ(drawn.size(), 1024u);
    ASSERT_NEAR(gain, 0.1, 0.01);
    for (int32_t b = 0; b < 1024; ++b) ASSERT_NEAR(drawn[size_t(b)], gain, 1e-5) << "bin " << b;
    EXPECT_NEAR(loudest, 12000 * gain, 60) << "the tone at about a tenth";
    curve = static_cast<const float*>(filter->GetParameterBufferData(10, 8192));
    EXPECT_EQ(std::vector<float>(curve, curve + 2048), before) << "Cancel put the curve back";
}

}  // namespace

namespace {

// The FFT filter's analysis of frames [0, length) of the song, both sides alike, in double
// precision: Hann-tapered blocks of n, |X| of bins 0..n/2 summed, the first side floored at 1,
// the two sides' sums over twice the blocks, times 100/n.
std::vector<double> SongAnalysis(int32_t length, int32_t n) {
    std::vector<double> c(static_cast<size_t>(n)), s(static_cast<size_t>(n)), sum(static_cast<size_t>(n / 2 + 1), 0.0);
    for (int32_t i = 0; i < n; ++i) c[size_t(i)] = std::cos(2 * M_PI * i / n), s[size_t(i)] = std::sin(2 * M_PI * i / n);
    const int32_t blocks = length / n;
    std::vector<double> f(static_cast<size_t>(n));
    for (int32_t k = 0; k < blocks; ++k) {
        for (int32_t l = 0; l < n; ++l)
            f[size_t(l)] = double(int16_t(A(k * n + l))) * (1 - std::cos(6.283185 * l / (n - 1))) * 0.5;
        for (int32_t b = 0; b <= n / 2; ++b) {
            double re = 0, im = 0;
            for (int32_t l = 0, j = 0; l < n; ++l, j = (j + b) % n) re += f[size_t(l)] * c[size_t(j)], im -= f[size_t(l)] * s[size_t(j)];
            sum[size_t(b)] += std::sqrt(re * re + im * im);
        }
    }
    for (double& v : sum) v = (std::max(v, 1.0) + v) / (2.0 * blocks) * 100.0 / n;
    return sum;
}


// The master FFT filter's editor opened on a VIP whose object is selected: the object's
// spectrum becomes the filter's analysis ("analyse_temp", as a direct transform of the song
// gives it), Reset Filter makes it the match target with a flat curve, and a stroke drawn over
// it is the filter's gain itself, heard from the next buffer as the compound runs that curve.
TEST_F(ProgramRtEffectsTest, MasterFftFilterEditorAnalysesTheSelectedObjectAndDrawsOverIt) {
    FilterbankEntry entry;
    PlayWithMixer();
    if (HasFatalFailure()) return;
    ListNode* node = ListFirst(&TrackAt(vip_, 0)->si_PlayList);
    ASSERT_NE(node, nullptr);
    FromNode<PlayListEntry>(node)->ple_Flags |= kPleSelected;
    std::vector<float> analysis, target, flat, drawn;
    int32_t n = 0, edited = -1, played = 0;
    double gain = 0;
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        CAudioEffect* filter = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeFftFilter);
        CAudioEffect* chain = mixer::MasterChain(vip_, 0);
        CCompoundDenoisDehiss* compound = nullptr;
        if (chain && chain->LockSubEffects()) {
            compound = static_cast<CCompoundDenoisDehiss*>(chain->FindFirstEffect(kEffectTypeCompound, 0));
            chain->UnlockSubEffects();
        }
        CDSPAEngine* e = compound && compound->GetAdapter() ? compound->GetAdapter()->Engine() : nullptr;
        if (!filter || !e || !e->fftSetup || !e->fftWork) {
            ADD_FAILURE() << "no FFT filter with an engine";
            dlgtest::Click(dlg, IDCANCEL);
            return;
        }
        n = e->fftSetup->fftLength;
        EXPECT_EQ(e->fftWork->analysisValid, 1);
        const auto* a = static_cast<const float*>(filter->GetParameterBufferData(13, 8192));
        analysis.assign(a, a + n / 2 + 1);
        dlgtest::Click(dlg, kSeResetFilterId);
        const float* t = EngineFftArray(*e, kFwMatchTarget, n / 2);
        if (t) target.assign(t, t + n / 2);
        const auto* u = static_cast<const float*>(filter->GetParameterBufferData(10, 8192));
        flat.assign(u, u + 2048);
        HWND graph = ui::GetDlgItem(dlg, kSeGraphId);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
        const int32_t y = int32_t(std::lround(0.5 * (h - 1)));
        gain = std::pow(10.0, (20.0 - 80.0 * y / (h - 1)) / 20.0);
        Step(2);
        edited = PlayUnits[0].pu_ReadPos;
        ui::test::SendMouse(graph, ui::test::kLeftDown, 0, y, 0);
        ui::test::SendMouse(graph, ui::test::kMouseMove, w - 1, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kLeftUp, w - 1, y, 0);
        ui::PumpPendingMessages();
        u = static_cast<const float*>(filter->GetParameterBufferData(10, 8192));
        drawn.assign(u, u + 2048);
        Step(36);
        played = int32_t(out_.size() / 2);
        dlgtest::Png(dlg, "master_fft_filter_analysed.png");
        dlgtest::Click(dlg, IDOK);
    });
    const int32_t first = PlayUnits[0].pu_ReadPos;
    mixer::OpenMasterEffectEditor(vip_, 32, 0, 1);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_EQ(n, 2048);
    // 44,100 frames of the object: 21 whole blocks (more than five: no part block).
    const std::vector<double> want = SongAnalysis(kRate, n);
    ASSERT_EQ(analysis.size(), want.size());
    // The float transform's rounding is relative to the tone's peak far from it.
    const double peak = *std::max_element(want.begin(), want.end());
    for (int32_t b = 0; b <= n / 2; ++b)
        ASSERT_NEAR(analysis[size_t(b)], want[size_t(b)], 1e-3 * want[size_t(b)] + 1e-6 * peak) << "bin " << b;
    ASSERT_EQ(target.size(), size_t(n / 2));
    for (int32_t b = 0; b < n / 2; ++b) ASSERT_EQ(target[size_t(b)], analysis[size_t(b)]) << "target, bin " << b;
    EXPECT_EQ(flat, std::vector<float>(2048, 1.0f));
    ASSERT_NEAR(gain, 0.1, 0.01);
    for (int32_t b = 0; b < 1024; ++b) ASSERT_NEAR(drawn[size_t(b)], gain, 1e-5) << "drawn, bin " << b;

    const std::vector<float> direct = CompoundEdited(first, played - first, {
        {0, [](CCompoundDenoisDehiss* c) { c->Part(kEffectTypeFftFilter)->SetEnabled(true, false, false); }},
        {edited - first, [&drawn](CCompoundDenoisDehiss* c) {
             auto* u = static_cast<float*>(c->Part(kEffectTypeFftFilter)->GetParameterBufferData(10, 8192));
             std::copy(drawn.begin(), drawn.end(), u);
         }}});
    ASSERT_GE(direct.size(), 2 * size_t(played - first));
    int32_t heard = first;
    while (heard < played && out_[2 * size_t(heard)] == 0) ++heard;
    ASSERT_LT(edited + (heard - first) + 4 * kFrames, played);
    double loudest = 0;
    for (int32_t i = first; i < played; ++i) {
        const double v = direct[2 * size_t(i - first)];
        ASSERT_NEAR(out_[2 * size_t(i)], v, 2.0) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], v, 2.0) << "right " << i;
        if (i > edited + (heard - first) + kFrames) loudest = std::max(loudest, std::abs(v));
    }
    EXPECT_NEAR(loudest, 12000 * gain, 60) << "the tone at about a tenth";
}

// The FFT filter's spectral-simulator commands analyse the chosen audio: without a selected
// object command 5 says it could not and fails; with one, the object's spectrum becomes
// "analyse_temp" (as a direct transform of the song gives it) and its reference copy. A
// simulator preset saved from that reference and loaded (7) analyses the object anew and
// matches it to the reference: the same spectrum gives a flat filter, heard level reset.
TEST_F(ProgramRtEffectsTest, MasterFftFilterSimulatorCommandsAnalyseTheSelectedObject) {
    FilterbankEntry entry;
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* filter = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeFftFilter);
    ASSERT_NE(filter, nullptr);
    filter->SetParameterValue(29, 1.0f, false, true);  // "specsimflag"
    auto* analysis = static_cast<float*>(filter->GetParameterBufferData(13, 8192));
    auto* reference = static_cast<float*>(filter->GetParameterBufferData(26, 8192));
    auto* curve = static_cast<float*>(filter->GetParameterBufferData(10, 8192));
    ASSERT_TRUE(analysis && reference && curve);
    {
        apptest::RecordingUser user;
        UserServices* previous = GetUserServices();
        InstallUserServices(&user);
        const int32_t r = filter->Command(5, nullptr);
        InstallUserServices(previous);
        EXPECT_EQ(r, -2);
        EXPECT_EQ(user.texts, std::vector<std::string>{LoadResString(62062, "?")});
    }
    ListNode* node = ListFirst(&TrackAt(vip_, 0)->si_PlayList);
    ASSERT_NE(node, nullptr);
    FromNode<PlayListEntry>(node)->ple_Flags |= kPleSelected;
    constexpr int32_t n = 2048;
    const std::vector<double> want = SongAnalysis(kRate, n);
    const double peak = *std::max_element(want.begin(), want.end());
    const auto analysed = [&](const char* what) {
        for (int32_t b = 0; b <= n / 2; ++b)
            ASSERT_NEAR(analysis[b], want[size_t(b)], 1e-3 * want[size_t(b)] + 1e-6 * peak) << what << ", bin " << b;
    };
    ASSERT_EQ(filter->Command(5, nullptr), 0);
    analysed("command 5");
    for (int32_t b = 0; b <= n / 2; ++b) ASSERT_EQ(reference[b], analysis[b]) << "reference, bin " << b;

    char path[260];
    std::snprintf(path, sizeof path, "%sSong.frf", dir_.c_str());
    ASSERT_EQ(filter->Command(8, path), 0);
    EXPECT_EQ(std::string(path), dir_ + "Song (Clone).frf");
    std::fill(analysis, analysis + n, 0.0f);
    std::fill(curve, curve + n, 0.25f);
    filter->SetParameterValue(9, -6.0f, true, true);
    ASSERT_EQ(filter->Command(7, path), 0);
    analysed("command 7");
    for (int32_t b = 0; b < n / 2; ++b) ASSERT_NEAR(curve[b], 1.0f, 1e-3) << "curve, bin " << b;
    EXPECT_EQ(filter->GetParameterValue(9), 0.0f);
    EXPECT_EQ(filter->GetParameterValue(30), 20.0f);
}

// The dehisser's and the vocoder's editors analyse the selected object as the FFT filter's
// does (a direct transform of the song). The vocoder's becomes its "analyse_temp", drawn under
// its curve, and Reset Filter makes it the match target. The dehisser's reduction is drawn over
// it in "Analysebuffer" (the denoiser's display of its print) while the editor is open: the FFT
// filter's own analysis is left alone and the print's spectrum comes back at OK.
TEST_F(ProgramRtEffectsTest, MasterDehisserAndVocoderEditorsAnalyseTheSelectedObject) {
    FilterbankEntry entry;
    PlayWithMixer();
    if (HasFatalFailure()) return;
    ListNode* node = ListFirst(&TrackAt(vip_, 0)->si_PlayList);
    ASSERT_NE(node, nullptr);
    FromNode<PlayListEntry>(node)->ple_Flags |= kPleSelected;
    constexpr int32_t n = 2048;
    const std::vector<double> want = SongAnalysis(kRate, n);
    const double peak = *std::max_element(want.begin(), want.end());
    const auto matches = [&](const std::vector<float>& got, const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (int32_t b = 0; b <= n / 2; ++b)
            ASSERT_NEAR(got[size_t(b)], want[size_t(b)], 1e-3 * want[size_t(b)] + 1e-6 * peak) << what << ", bin " << b;
    };

    CAudioEffect* chain = mixer::MasterChain(vip_, 0);
    ASSERT_TRUE(chain && chain->LockSubEffects());
    auto* compound = static_cast<CCompoundDenoisDehiss*>(chain->FindFirstEffect(kEffectTypeCompound, 0));
    chain->UnlockSubEffects();
    ASSERT_NE(compound, nullptr);
    compound->EnsureAdapter();
    CDSPAEngine* e = MasterCompoundEngine();
    ASSERT_TRUE(e && e->bridge);
    CAudioEffect* filter = mixer::FindChainEffect(chain, kEffectTypeFftFilter);
    ASSERT_NE(filter, nullptr);
    float* display = e->bridge->GetBuffer("Analysebuffer", (n / 2 + 1) * 4);
    ASSERT_NE(display, nullptr);
    std::fill(display, display + n / 2 + 1, 7.0f);  // a print's spectrum
    const auto* filterAnalysis = static_cast<const float*>(filter->GetParameterBufferData(13, 4 * n));
    const std::vector<float> filterBefore(filterAnalysis, filterAnalysis + n / 2 + 1);
    std::vector<float> shown, filterDuring;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        shown.assign(display, display + n / 2 + 1);
        filterDuring.assign(filterAnalysis, filterAnalysis + n / 2 + 1);
        dlgtest::Png(dlg, "rt_dehisser_analysed.png");
        dlgtest::Click(dlg, IDOK);
    });
    mixer::OpenMasterEffectEditor(vip_, 35, 0, 1);
    matches(shown, "dehisser");
    EXPECT_EQ(filterDuring, filterBefore) << "the FFT filter's analysis stays";
    EXPECT_EQ(std::vector<float>(display, display + n / 2 + 1), std::vector<float>(n / 2 + 1, 7.0f))
        << "the print's spectrum is back";

    std::vector<float> vocoder, target, flat;
    int32_t valid = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeVocoder);
        CAECInterface* adapter = nullptr;
        if (fx) fx->Command(1, &adapter);  // the adapter, whatever the result says
        CDSPAEngine* ve = adapter ? adapter->Engine() : nullptr;
        if (!fx || !ve || !ve->fftWork) {
            ADD_FAILURE() << "no vocoder with an engine";
            dlgtest::Click(dlg, IDCANCEL);
            return;
        }
        valid = ve->fftWork->analysisValid;
        const auto* a = static_cast<const float*>(fx->GetParameterBufferData(13, 4 * n));
        vocoder.assign(a, a + n / 2 + 1);
        dlgtest::Click(dlg, kSeResetFilterId);
        if (const float* t = EngineFftArray(*ve, kFwMatchTarget, n / 2)) target.assign(t, t + n / 2);
        const auto* u = static_cast<const float*>(fx->GetParameterBufferData(10, 4 * n));
        flat.assign(u, u + n);
        dlgtest::Png(dlg, "rt_vocoder_analysed.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::OpenMasterEffectEditor(vip_, 84, 0, 1);
    EXPECT_EQ(valid, 1);
    matches(vocoder, "vocoder");
    ASSERT_EQ(target.size(), size_t(n / 2));
    for (int32_t b = 0; b < n / 2; ++b) ASSERT_EQ(target[size_t(b)], vocoder[size_t(b)]) << "target, bin " << b;
    EXPECT_EQ(flat, std::vector<float>(n, 1.0f));
}

}  // namespace

namespace {

// "Play Ori&ginal" in the real-time denoiser's editor plays the selected object's source over
// the part of the VIP's range it plays, unprocessed: the song's own samples from the range's
// start; a second press stops.
TEST_F(ProgramRtEffectsTest, DenoiserPlayOriginalPlaysTheSelectedObjectsSourceOverTheRange) {
    vip_ = StartVipInMixer(0);
    ASSERT_NE(vip_, nullptr);
    ListNode* node = ListFirst(&TrackAt(vip_, 0)->si_PlayList);
    ASSERT_NE(node, nullptr);
    FromNode<PlayListEntry>(node)->ple_Flags |= kPleSelected;
    vip_->pi_RangeInfo.ri_Left = 1000, vip_->pi_RangeInfo.ri_Right = 30000;
    CAudioEffect* denoiser = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeDenoiser);
    ASSERT_NE(denoiser, nullptr);
    bool ran = false, playing = false, stopped = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kNrPlayOriginalId);
        playing = PlaybackRunning == 1;
        Step(12);
        dlgtest::Click(dlg, kNrPlayOriginalId);
        stopped = PlaybackRunning == 0;
        dlgtest::Click(dlg, IDCANCEL);
    });
    denoiser->ShowEditor(nullptr);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(playing && stopped);
    const int32_t frames = int32_t(out_.size() / 2);
    ASSERT_GT(frames, 8 * kFrames);
    int32_t at = 0;
    while (at < frames && out_[2 * size_t(at)] == 0) ++at;
    ASSERT_LT(at + 6 * kFrames, frames);
    // The first sound is the range's first frame (or the one after it when that one is 0).
    const int32_t from = int16_t(A(1000)) == 0 ? 1001 : 1000;
    for (int32_t i = 0; i < 6 * kFrames; ++i) {
        ASSERT_EQ(out_[2 * size_t(at + i)], int16_t(A(from + i))) << "left " << i;
        ASSERT_EQ(out_[2 * size_t(at + i) + 1], int16_t(A(from + i))) << "right " << i;
    }
}

}  // namespace
