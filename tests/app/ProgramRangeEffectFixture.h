#pragma once
// The running program on a one-second 16-bit mono WAVE file with frames 10000 to 30000 marked,
// for the offline effect dialogs: the dialog opened from the menu bar or the effect dispatcher,
// values typed like the user leaves the edit, file dialogs answered, the preview captured from
// the stepped device, and Ctrl+Z in the track view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "SteppedProgramFixture.h"
#include "app/frame/MainFrame.h"
#include "controls/FileDialogs.h"
#include "controls/services/EffectsUiService.h"
#include "core/services/DspHostService.h"
#include "edit/EffectProcess.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/Transport.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/WavTestEnv.h"
#include "view/TrackView.h"

namespace apptest {

// A 16-bit 44.1 kHz WAVE file of `frames` frames of `channels` (1 or 2), every channel sample(i).
inline void WriteToneWav(const std::string& path, int32_t frames, int32_t channels,
                         const std::function<int16_t(int32_t)>& sample) {
    std::string s = "RIFF";
    auto le = [&s](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const uint32_t block = uint32_t(2 * channels);
    le(uint32_t(36 + int64_t(block) * frames), 4);
    s += "WAVEfmt ";
    le(16, 4), le(1, 2), le(uint32_t(channels), 2), le(44100, 4), le(44100 * block, 4), le(block, 2), le(16, 2);
    s += "data";
    le(block * uint32_t(frames), 4);
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c) le(uint32_t(uint16_t(sample(i))), 2);
    WriteAll(path, s);
}
// A 16-bit mono 44.1 kHz WAVE file of `frames` samples sample(i).
inline void WriteMonoWav(const std::string& path, int32_t frames, const std::function<int16_t(int32_t)>& sample) {
    WriteToneWav(path, frames, 1, sample);
}

// The 1 kHz sine of the given amplitude at 44.1 kHz, sample i.
inline int16_t ToneSample(int32_t amplitude, int32_t i) {
    return int16_t(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
}

// The largest magnitude of v[from, to).
inline float Peak(const std::vector<float>& v, size_t from, size_t to) {
    float p = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

// The effect `make` gives (made while the play block is the effect block; taken over) run
// directly over frames start..end of the interleaved 16-bit-unit
// source as the processing runs it (pulled in effect blocks, its latency dropped at the start,
// silence fed at the end), by an engine made for the range's block: the reference of what OK
// must write. 16-bit units.
inline std::vector<float> PullEffectOverRange(const std::function<CAudioEffect*()>& make,
                                              const std::vector<float>& source, int64_t start, int64_t end,
                                              int32_t channels, int32_t rate) {
    auto& host = svc::dsphost::Patch();
    const auto playBlock = host.GetPlayBlockSize;
    host.GetPlayBlockSize = [] { return int32_t(kEffectBlockFrames); };
    CAudioEffect* fx = make();
    std::vector<float> out;
    {
        FrameworkEffectProcessor p(fx, true);
        EffectRunInfo info{nullptr, 200, start, end, channels, 1, rate, 16};
        if (p.Prepare(info) >= 0) {
            std::vector<float> in(size_t(channels) * kEffectBlockFrames), block(in.size());
            for (int64_t at = start; at < end; at += kEffectBlockFrames) {
                const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, end - at));
                for (size_t k = 0; k < size_t(n * channels); ++k) in[k] = source[size_t(at * channels) + k] / 32768.0f;
                const int32_t got = p.Process(in.data(), n, block.data(), kEffectBlockFrames);
                for (size_t k = 0; k < size_t(std::max(got, 0) * channels); ++k) out.push_back(block[k] * 32768.0f);
            }
            for (int32_t got; (got = p.Flush(block.data(), kEffectBlockFrames)) > 0;)
                for (size_t k = 0; k < size_t(got * channels); ++k) out.push_back(block[k] * 32768.0f);
            p.Finish();
        }
    }
    host.GetPlayBlockSize = playBlock;
    return out;
}

class ProgramRangeEffectFixture : public SteppedProgramFixture {
protected:
    static constexpr UINT kCmdUndo = 32968;
    static constexpr int32_t kFrames = 44100;
    static constexpr int32_t kRangeStart = 10000, kRangeEnd = 30000;

    // The source file's name in dir_ and its sample i.
    ProgramRangeEffectFixture(const char* name, std::function<int16_t(int32_t)> sample)
        : name_(name), sample_(std::move(sample)) {}

    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + name_;
        WriteToneWav(wav_, kFrames, channels_, sample_);
        CKor4Doc* doc = StartOnWave();
        ASSERT_NE(doc, nullptr);
        pi_ = doc->m_Projekt;
        view_ = ViewOf(doc);
        main_ = GetKorMainFrame()->Handle();
        pi_->pi_RangeInfo.ri_Left = kRangeStart;
        pi_->pi_RangeInfo.ri_Right = kRangeEnd;
        original_ = wavtest::TrackValues(FirstTrack(pi_));
        ASSERT_EQ(original_.size(), size_t(kFrames * channels_));
    }

    // open() brings up the dialog; fn runs inside it and closes it. A failed step leaves it
    // open: closed so that the test goes on. True when opened and the dialog came.
    static bool RunDialog(const std::function<bool()>& open, const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
            if (ui::IsWindow(dlg)) ui::SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        const bool opened = open();
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        return opened && seen;
    }
    bool RunMenuDialog(UINT cmd, const std::function<void(HWND)>& fn) {
        return RunDialog([this, cmd] { return ui::test::ChooseMenuBarItem(main_, cmd); }, fn);
    }
    // A menu dialog whose effect runs in the project's view: the wave project comes back in a
    // new window, which the fixture follows, with the range marked again.
    bool RunMenuDialogFollowingTheProject(UINT cmd, const std::function<void(HWND)>& fn) {
        const bool ran = RunMenuDialog(cmd, fn);
        pi_ = CurrentProjekt;
        CKor4Doc* doc = pi_ ? DocOf(pi_) : nullptr;
        view_ = doc ? ViewOf(doc) : nullptr;
        EXPECT_TRUE(pi_ && pi_->pi_Kind == kProjektWave && view_) << "the wave project shown again";
        if (pi_) pi_->pi_RangeInfo.ri_Left = kRangeStart, pi_->pi_RangeInfo.ri_Right = kRangeEnd;
        return ran && pi_ && view_;
    }
    // Effect number `effect` as the dispatcher runs it.
    bool RunEffectDialog(int32_t effect, const std::function<void(HWND)>& fn) {
        return RunDialog(
            [this, effect] {
                svc::effectsui::RunEffectCommand(pi_, effect, 0, 0, nullptr);
                return true;
            },
            fn);
    }

    bool UndoEnabled() {
        bool enabled = false, checked = false;
        std::string text;
        ui::test::GetMenuBarItemState(main_, kCmdUndo, &enabled, &checked, &text);
        return enabled;
    }
    // Ctrl+Z in the track view.
    void UndoWithCtrlZ() {
        view_->SetFocus();
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), 'Z', true, MK_CONTROL));
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), 'Z', false, MK_CONTROL));
        ui::PumpPendingMessages();
    }

    // A typed value taken like the user leaves the edit with Tab; the focus then goes to `away`.
    static void TypeValueThenFocus(HWND dlg, int32_t id, const char* text, int32_t away) {
        dlgtest::TypeText(dlg, id, text);
        HWND edit = ui::GetDlgItem(dlg, id);
        ui::SetFocus(edit);
        ui::test::SendKey(edit, VK_TAB, true);
        ui::test::SendKey(edit, VK_TAB, false);
        ui::SetFocus(ui::GetDlgItem(dlg, away));
        ui::PumpPendingMessages();
    }
    // The file dialog that comes next answers with the folder (empty: as it opens) and name.
    static void AnswerFileDialog(const std::string& folder, const char* name) {
        ui::test::OnNextModalDialog([folder, name](HWND f) {
            if (!folder.empty()) {
                ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileFolderId), folder.c_str()));
            }
            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileNameId), name));
            ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(f, IDOK)));
        });
    }
    // Play already pressed: the preview stepped through `buffers` device buffers.
    static void CapturePreviewRunning(HWND, int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
    }
    // The dialog's play button pressed and up to `buffers` device buffers stepped: what the
    // device played; the preview is left running.
    static std::vector<int16_t> CapturePreviewPlaying(HWND dlg, int32_t play, int32_t buffers) {
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, play);
        EXPECT_EQ(PlaybackRunning, 1) << "the preview runs";
        CapturePreviewRunning(dlg, buffers);
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> preview(bytes.size() / 2);
        if (!preview.empty()) std::memcpy(preview.data(), bytes.data(), preview.size() * 2);
        return preview;
    }
    // A dialog's In and Out meters while its preview of a tone of `amplitude` played (`in`,
    // `out`) and after it stopped (`restIn`, `restOut`): the tone, what was heard last, nothing.
    static void ExpectMetersShowTheToneAndWhatWasHeard(const std::vector<int16_t>& played, float amplitude, float in,
                                                       float out, float restIn, float restOut) {
        ASSERT_GE(played.size(), size_t(4 * kDeviceFrames));
        int32_t peak = 0;
        for (size_t i = played.size() - 2 * kDeviceFrames; i < played.size(); ++i)
            peak = std::max(peak, std::abs(int32_t(played[i])));
        ASSERT_GT(peak, 1000);
        EXPECT_NEAR(in, 20.0f * std::log10(amplitude / 32768.0f), 0.1f) << "\"In\": the tone";
        EXPECT_NEAR(out, 20.0f * std::log10(float(peak) / 32768.0f), 0.5f) << "\"Out\": what was heard";
        EXPECT_EQ(restIn, -100.0f);
        EXPECT_EQ(restOut, -100.0f);
    }
    // The same, then the button pressed again and playback drained.
    static std::vector<int16_t> CapturePreview(HWND dlg, int32_t play, int32_t buffers) {
        std::vector<int16_t> preview = CapturePreviewPlaying(dlg, play, buffers);
        dlgtest::Click(dlg, play);
        DrainPlayback(kDeviceFrames, false);
        return preview;
    }

    int32_t channels_ = 1;  // of the source file; set in a derived constructor
    ProjektInfo* pi_ = nullptr;
    CKor4View* view_ = nullptr;
    HWND main_ = nullptr;
    std::vector<float> original_;

private:
    std::string name_;
    std::function<int16_t(int32_t)> sample_;
};

}  // namespace apptest
