#pragma once
// The running program with an 8-track VIP on the stepped virtual device for the mixer's program
// tests: 16-bit mix, buffers of kFrames, a WAV whose two sides carry the same tone A; playback
// started with the space bar, the captured output collected buffer by buffer.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>
#include "SteppedProgramFixture.h"
#include "DSP/equalizers/EqDesign.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/CommandIds.h"
#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipObjects.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SctrlStrips.h"
#include "mixer/window/SctrlWindow.h"
#include "project/ProjectFile.h"
#include "project/RiffWalker.h"
#include "view/OpenFiles.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/FaderLaw.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "view/HeaderClicks.h"
#include "view/TrackView.h"

namespace mixertest {

constexpr int32_t kFrames = 1024;
constexpr int32_t kRate = 44100;
constexpr int32_t kSecond = 40000;  // track 1 plays the source from here
constexpr int32_t kFade = 200;      // a mute change fades over these frames

inline double A(int32_t i) { return 12000 * std::sin(i * 0.03); }
inline double B(int32_t i) { return -9000 * std::sin(i * 0.011); }

// One equalizer set as the render plays it from frame `from` on.
struct EqPhase {
    const char* name;
    EqBand bands[4];
    float outputGainDb;
    int32_t from;
};
inline EqPhase EqPhaseOf(const char* name, const EqBlock& eq, int32_t from) {
    EqPhase p{name, {}, eq.eq_OutputGainDb, from};
    std::memcpy(p.bands, eq.eq_Bands, sizeof p.bands);
    return p;
}

// The input through the render's equalizer offline from the first phase's frame to `end`, buffer
// by buffer, the filters' state going on across phases: both sides of an interleaved buffer
// (channels 2) or the left one alone (1); the left side's samples.
inline std::vector<int16_t> EqualizedOffline(const std::vector<EqPhase>& phases, int32_t end, int32_t channels,
                                             const std::function<double(int32_t)>& input) {
    const int32_t first = phases.empty() ? end : phases.front().from;
    std::vector<int16_t> buffer(2 * size_t(std::max(0, end - first)));
    for (int32_t i = first; i < end; ++i)
        buffer[2 * size_t(i - first)] = buffer[2 * size_t(i - first) + 1] = int16_t(std::lrint(input(i)));
    EqBandFilter filters[4] = {};
    size_t k = 0;
    for (int32_t at = first; at < end; at += kFrames) {
        while (k + 1 < phases.size() && phases[k + 1].from <= at) ++k;
        EqBand bands[4];
        std::memcpy(bands, phases[k].bands, sizeof bands);
        DesignEqBandsAt(bands, filters, 4, kRate);
        RunEqBlock16(filters, bands, 4, buffer.data() + 2 * size_t(at - first), std::min(kFrames, end - at), channels,
                     phases[k].outputGainDb);
    }
    std::vector<int16_t> left(buffer.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = buffer[2 * i];
    return left;
}

class ProgramMixerTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + "song.wav";
        // Left and right the same tone, so a track's sample is one number.
        apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                    2 * kRate, [this](int i) { return int16_t(Tone(i)); },
                                    [this](int i) { return int16_t(Tone(i)); }));
    }
    // The tone of the song's two sides.
    virtual double Tone(int32_t i) const { return A(i); }
    void TearDown() override {
        mixer::SetSctrlClock(nullptr);
        SteppedProgramFixture::TearDown();
    }
    // None of the tracks starts muted.
    ProjektInfo* NewVip(int32_t tracks, int32_t frames) { return SteppedProgramFixture::NewVip(tracks, frames, tracks); }
    void AddObject(SampleInfo* track, ProjektInfo* source, int32_t end, int32_t sourceStart) {
        ASSERT_NE(SteppedProgramFixture::AddObject(track, source, 0, end, sourceStart), nullptr);
    }
    // The program started with the song, and a VIP of `tracks` tracks (in vip) holding one
    // selected object of the song on `track`; null when a step failed.
    PlayListEntry* StartWithSelectedObject(int32_t tracks, int32_t track, ProjektInfo** vip) {
        CKor4Doc* wave = StartOnWave();
        *vip = wave ? NewVip(tracks, kRate) : nullptr;
        if (!*vip) return nullptr;
        AddObject(TrackAt(*vip, track), wave->m_Projekt, kRate, 0);
        ListNode* n = ListFirst(&TrackAt(*vip, track)->si_PlayList);
        PlayListEntry* o = n ? FromNode<PlayListEntry>(n) : nullptr;
        if (o) o->ple_Flags |= kPleSelected;
        return o;
    }
    // The program started on the song, a new 8-track VIP whose track 0 plays it with the cursor at
    // cursor, for `length` frames (at most the song's two seconds); null when a step failed.
    ProjektInfo* StartVip(int32_t cursor, int32_t length = kRate) {
        CKor4Doc* wave = StartOnWave();
        if (!wave) return nullptr;
        ProjektInfo* vip = NewVip(8, length);
        if (!vip) return nullptr;
        AddObject(TrackAt(vip, 0), wave->m_Projekt, length, 0);
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = cursor;
        return vip;
    }
    // StartVip, in the frame's mixer window; null when a step failed.
    ProjektInfo* StartVipInMixer(int32_t cursor, int32_t length = kRate) {
        ProjektInfo* vip = StartVip(cursor, length);
        if (!vip) return nullptr;
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
        ui::PumpPendingMessages();
        return mixer::IsMixerWindowOpen() ? vip : nullptr;
    }
    void StartPlaying(ProjektInfo* vip) {
        auto* view = dynamic_cast<CKor4View*>(DocOf(vip)->m_Frame->GetActiveView());
        ASSERT_NE(view, nullptr);
        ui::PumpPendingMessages();
        plat::VirtualTakeOutput(0);
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
        ASSERT_EQ(PlaybackRunning, 1);
    }
    void Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        const size_t at = out_.size();
        out_.resize(at + bytes.size() / 2);
        std::memcpy(out_.data() + at, bytes.data(), bytes.size() / 2 * 2);
    }

    // A press near the lower right corner of a control of the mixer window.
    static void ClickControl(HWND window, mixer::SctrlControl* root, mixer::SctrlControl* c) {
        ASSERT_NE(c, nullptr);
        const double z = root->zoomY;
        const int32_t x = int32_t((c->right - 2) * z), y = int32_t((c->bottom - 2) * z);
        ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(window, ui::test::kLeftUp, x, y, 0);
        ui::PumpPendingMessages();
    }
    // A knob turned with the mouse: it follows the pointer's angle once the first move armed it.
    static void TurnKnob(HWND window, mixer::SctrlControl* root, mixer::SctrlControl* k, int32_t dx, int32_t dy) {
        ASSERT_NE(k, nullptr);
        const double z = root->zoomY;
        const int32_t x = int32_t((k->left + k->right) / 2 * z), y = int32_t((k->top + k->bottom) / 2 * z);
        ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(window, ui::test::kMouseMove, x + 1, y - 1, MK_LBUTTON);
        ui::test::SendMouse(window, ui::test::kMouseMove, x + dx, y + dy, MK_LBUTTON);
        ui::test::SendMouse(window, ui::test::kLeftUp, x + dx, y + dy, 0);
        ui::PumpPendingMessages();
    }

    // The VIP saved to path, closed and opened from the file again; null when any step failed.
    ProjektInfo* SaveCloseAndOpen(ProjektInfo* vip, const std::string& path) {
        return apptest::SaveCloseAndOpen(vip, path);
    }
    // A loaded project saved over its file and to `again` gives the same file twice, but for
    // the time of the save its settings record holds (seconds: two saves may straddle one).
    void ExpectSavedTheSameTwice(ProjektInfo* pi, const std::string& path, const std::string& again) {
        ASSERT_NE(SaveProjektFile(pi, again.c_str(), 1, 0), 0);
        ASSERT_NE(SaveProjektFile(pi, path.c_str(), 1, 0), 0);
        const std::string bx = kortest::VipBytesButTheSaveTime(path), by = kortest::VipBytesButTheSaveTime(again);
        EXPECT_GT(bx.size(), 1000u);
        const auto diff = std::mismatch(bx.begin(), bx.end(), by.begin(), by.end());
        EXPECT_TRUE(bx == by) << "saving the loaded project twice gives the same file; they differ from byte "
                              << (diff.first - bx.begin()) << " of " << bx.size() << " and " << by.size();
    }

    std::vector<int16_t> out_;
};

}  // namespace mixertest
