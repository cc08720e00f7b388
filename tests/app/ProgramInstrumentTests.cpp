// VST instruments in the running program: "New VSTi" chosen in a track's output menu makes the
// instrument the track plays; the track's MIDI object plays it at the object's audio positions
// and what it sounds is heard on the stepped virtual device from the sample of the note-on to
// the sample of the note-off; an instrument of six outputs routes its further pairs to new
// "VSTi Out" tracks (Yes) or to its own track (No); the VIP saved and reopened plays the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "SteppedProgramFixture.h"
#include "controls/services/EditUiService.h"
#include "controls/services/MidiUiService.h"
#include "core/IntTable.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MidiService.h"
#include "core/services/MixerService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/WaveDevices.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/PlayThread.h"
#include "mixer/console/TransportActions.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/lv2/Lv2Host.h"
#include "platform/midi/MidiPorts.h"
#include "midi/MidiInput.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "plugins/Instruments.h"
#include "plugins/Lv2Instrument.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"
#include "project/Envelopes.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RecordParts.h"
#include "ui/plugins/PluginProperties.h"
#include "ui/plugins/PluginSlots.h"
#include "ui/plugins/VstEditor.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "support/TestPaths.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 1024;
constexpr int32_t kNoteOn = 4410, kNoteOff = 8820;  // 100 ms and 200 ms

std::string FromEnv(const char* name) {
    const char* v = std::getenv(name);
    EXPECT_TRUE(v && *v) << name << " is not set";
    return v ? v : "";
}

// Format 1, 480 ticks a quarter at 120 BPM: note 60 with velocity 64 from tick 96 to 192.
std::string NoteFile() {
    const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 19,
                                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                   0x60, 0x90, 0x3C, 0x40,
                                   0x60, 0x80, 0x3C, 0x00,
                                   0x00, 0xFF, 0x2F, 0x00};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Message boxes answered with `answer`, their texts kept.
class AnsweringUser : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return answer;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return 1;
    }
    int32_t ThreeChoices(const char* text, int32_t, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return 1;
    }
    std::vector<std::string> texts;
    int32_t answer = kIdNo;
};

struct RouteCase {
    const char* name;
    int32_t answer;
    int32_t tracks;           // after the choice
    int32_t keysOnFirst;      // route keys on the instrument's track
    bool muteSecond;          // the first "VSTi Out" track muted before the play
    int16_t heard;            // left while the note sounds (right: the negative)
};

class InstrumentFixture : public apptest::SteppedProgramFixture {
protected:
    void TearDown() override {
        InstallUserServices(nullptr);
        SteppedProgramFixture::TearDown();
    }
    // A one-track VIP whose track holds the note file as a MIDI object at 0.
    ProjektInfo* StartWithMidiVip() {
        ini("Paths", "VSTPluginsDirectory", (FromEnv("KOR_VST_FIXTURES") + "/Instruments").c_str());
        SetVstScannerProgram(FromEnv("KOR_KORSTUDIO"));
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(kRate, [](int) { return int16_t(0); },
                                                         [](int) { return int16_t(0); }));
        if (!StartOnWave()) return nullptr;
        InstallUserServices(&user_);
        const std::string mid = dir_ + "note.mid";
        apptest::WriteAll(mid, NoteFile());
        ProjektInfo* vip = NewVip(1, kRate, 1);
        if (!vip) return nullptr;
        vip->pi_Tempo = 120.0;
        vip->pi_TimeSigNum = 4;
        ProjektInfo* song = svc::midi::ImportMidiFile(vip, mid.c_str(), nullptr);
        if (!song) return nullptr;
        SetCurrentTrack(vip, 0, -1, 1);
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        svc::editui::InsertProjectAsObject(song, vip, 48);
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        ui::PumpPendingMessages();
        return vip;
    }
    // A click on the track's control of the header choosing menu item id.
    void ChooseFromHeader(ProjektInfo* vip, int32_t track, int32_t control, UINT id, bool right = false) {
        CKor4View* view = apptest::ViewOf(DocOf(vip));
        ASSERT_NE(view, nullptr);
        const HeaderElement& he = TrackControlsOf(TrackAt(vip, track))->tc_Controls[control];
        ASSERT_GT(he.he_Height, 0) << control;
        const int x = he.he_X + he.he_Width / 2, y = he.he_Y + he.he_Height / 2;
        if (id) ui::test::ChooseNextPopupItem(id);
        ui::test::SendMouse(view->Handle(), right ? ui::test::kRightDown : ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(view->Handle(), right ? ui::test::kRightUp : ui::test::kLeftUp, x, y, 0);
        ui::PumpPendingMessages();
    }
    // The VIP played from its start for `buffers` device buffers: what the device played.
    std::vector<int16_t> Play(ProjektInfo* vip, int32_t buffers) {
        plat::VirtualTakeOutput(0);
        mixer::TransportStartPlay(vip);
        EXPECT_EQ(PlaybackRunning, 1);
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kFrames);
            WaitPlaybackThreadIdle(10000);
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        apptest::DrainPlayback(kFrames, true);
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    // Silence, the note from its on to its off sample exactly, silence.
    static void ExpectNote(const std::vector<int16_t>& out, int16_t level, const char* what) {
        ASSERT_GE(out.size() / 2, size_t(kNoteOff + 100)) << what;
        for (size_t i = 0; i < out.size() / 2; ++i) {
            const bool on = i >= size_t(kNoteOn) && i < size_t(kNoteOff);
            ASSERT_EQ(out[2 * i], on ? level : 0) << what << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], on ? int16_t(-level) : 0) << what << " frame " << i;
        }
    }
    static std::vector<int32_t> Keys(SampleInfo* si) {
        std::vector<int32_t> keys;
        for (int32_t i = 0, n = IntTableCount(si->si_Rt.tr_Routes); i < n; ++i)
            if (const int32_t k = IntTableAt(si->si_Rt.tr_Routes, i)->it_Key; k >= 0) keys.push_back(k);
        return keys;
    }
    AnsweringUser user_;
};

class ProgramInstrumentTest : public InstrumentFixture, public ::testing::WithParamInterface<RouteCase> {};

// The instrument's first pair is velocity 64 / 128 / 2 = 0.25 (8192), the second 4096, the third
// 2048: one track hears their sum; with the first "VSTi Out" track muted its pair is missing.
TEST_P(ProgramInstrumentTest, NewVstiPlaysTheTracksMidiObjectOnItsSamples) {
    const RouteCase& c = GetParam();
    user_.answer = c.answer;
    ProjektInfo* vip = StartWithMidiVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(GetVstInstrumentCount(1), 1) << "kvsynth is scanned as an instrument";
    const UINT newVsti = 34602u + UINT(InstrumentIdOffset());
    ChooseFromHeader(vip, 0, kTcPlayDevice, newVsti);
    SampleInfo* first = TrackAt(vip, 0);
    ASSERT_EQ(first->si_Rt.tr_Instrument, 1);
    ASSERT_NE(ProjectInstrumentTable(vip), nullptr);
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_NE(user_.texts[0].find("more than 1 stereo output"), std::string::npos);
    ASSERT_EQ(TrackCount(vip), c.tracks);
    std::vector<int32_t> expected{1};
    if (c.keysOnFirst == 3) expected = {1, 1 + 0x20000, 1 + 0x40000};
    EXPECT_EQ(Keys(first), expected);
    for (int32_t k = 1; k < c.tracks; ++k) {
        EXPECT_STREQ(TrackAt(vip, k)->si_Name, "VSTi Out");
        EXPECT_EQ(Keys(TrackAt(vip, k)), std::vector<int32_t>{1 + k * 0x20000});
    }
    if (c.muteSecond) ChooseFromHeader(vip, 1, kTcMute, 0);
    ExpectNote(Play(vip, 12), c.heard, c.name);
    // Saved and opened again: the same instrument, routes and sound.
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, dir_ + "synth.VIP");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(TrackCount(back), c.tracks);
    EXPECT_EQ(TrackAt(back, 0)->si_Rt.tr_Instrument, 1);
    EXPECT_EQ(Keys(TrackAt(back, 0)), expected);
    back->pi_RangeInfo.ri_Left = back->pi_RangeInfo.ri_Right = 0;
    ExpectNote(Play(back, 12), c.heard, "reopened");
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ProgramInstrumentTest,
    ::testing::Values(RouteCase{"AllPairsOnTheTrack", kIdNo, 1, 3, false, 8192 + 4096 + 2048},
                      RouteCase{"VstiOutTracks", kIdYes, 3, 1, false, 8192 + 4096 + 2048},
                      RouteCase{"AVstiOutTrackMuted", kIdYes, 3, 1, true, 8192 + 2048}),
    [](const ::testing::TestParamInfo<RouteCase>& i) { return std::string(i.param.name); });

// A looped play range ending while the note sounds: the jump back releases it, and each pass
// plays it again from its note-on.
class ProgramInstrumentLoopTest : public InstrumentFixture {};

TEST_F(ProgramInstrumentLoopTest, AJumpBackReleasesTheNoteAndEachPassPlaysItAgain) {
    user_.answer = kIdNo;
    ProjektInfo* vip = StartWithMidiVip();
    ASSERT_NE(vip, nullptr);
    ChooseFromHeader(vip, 0, kTcPlayDevice, 34602u + UINT(InstrumentIdOffset()));
    ASSERT_EQ(TrackAt(vip, 0)->si_Rt.tr_Instrument, 1);
    constexpr int32_t kLoopEnd = 6000;
    vip->pi_RangeInfo.ri_Left = 0;
    vip->pi_RangeInfo.ri_Right = kLoopEnd;
    mixer::TransportSetLoop(vip, 1);
    const std::vector<int16_t> out = Play(vip, 12);
    ASSERT_GE(out.size() / 2, size_t(2 * kLoopEnd + 100));
    const int16_t level = 8192 + 4096 + 2048;
    for (size_t i = 0; i < size_t(2 * kLoopEnd); ++i) {
        const size_t at = i % kLoopEnd;
        const bool on = at >= size_t(kNoteOn);
        ASSERT_EQ(out[2 * i], on ? level : 0) << "frame " << i;
    }
}

// A controller curve that drives a VST effect's parameter: the effect hears the curve's value at
// the start of every 256 frames ("VSTAutoBufferSize"), each change set before its sub-block.
class ProgramVstAutomationTest : public InstrumentFixture {};

int16_t Wave(int32_t i) { return int16_t(12001 * std::sin(i * 0.03)); }

TEST_F(ProgramVstAutomationTest, ACurveSetsTheGainOfItsPluginEveryAutoBufferFrames) {
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    SetVstScannerProgram(FromEnv("KOR_KORSTUDIO"));
    wav_ = dir_ + "song.wav";
    apptest::WriteAll(wav_, apptest::StereoWaveImage(kRate, Wave, Wave));
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    InstallUserServices(&user_);
    ProjektInfo* vip = NewVip(1, 16 * kFrames, 1);
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_NE(AddObject(track, wave->m_Projekt, 0, 16 * kFrames, 0), nullptr);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    ui::PumpPendingMessages();
    UINT gain = 0;
    for (int32_t i = 0, n = GetVstEffectCount(); i < n; ++i) {
        char text[64];
        GetVstEffectInfo(i, text, int32_t(sizeof text));
        if (std::strcmp(text, "kvgain") == 0) gain = 34602u + UINT(plat::lv2::Plugins().size()) + UINT(i);
    }
    ASSERT_NE(gain, 0u);
    ChooseFromHeader(vip, 0, kTcPluginSlot, gain, true);
    auto* table = static_cast<VstPluginTable*>(track->si_Rt.tr_VstTable);
    ASSERT_NE(table, nullptr);
    // Curve 2 (the first controller curve) drives parameter 0 of slot 1, rising over the play.
    RubberBand& band = track->si_RubberBands[2];
    for (const auto& [at, value] : {std::pair<int32_t, int32_t>{0, -32768}, {12 * kFrames, 32767}}) {
        RubberListEntry* r = CreateRubberListEntry("TEST", __LINE__);
        ASSERT_NE(r, nullptr);
        r->rle_Position = at;
        r->rle_Value = value;
        ListPushBack(&band.rb_Points, AsNode(r), &band.rb_Count);
    }
    band.rb_Flags |= kRbActive;
    band.rb_PluginSlot = 1;
    band.rb_Parameter = 0;
    band.rb_LastSent = -1;
    const std::vector<int16_t> out = Play(vip, 12);
    ASSERT_GE(out.size() / 2, size_t(8 * kFrames));
    for (int32_t i = 0; i < 8 * kFrames; ++i) {
        const int32_t v = std::clamp((GetEnvelopeValue(vip, track, i - i % 256, 2) + 32768) / 512, 0, 127);
        const float g = float(v) * (1.f / 127.f);
        const float y = float(Wave(i)) * (1.f / 32768.f) * (g * 2.f);
        const auto expected = int16_t(std::clamp(std::nearbyint(y * 32768.f), -32767.f, 32767.f));
        ASSERT_EQ(out[2 * size_t(i)], expected) << "frame " << i << " value " << v;
    }
    // The plug-in holds a value at least as far up the rising curve as the frames checked.
    // (Its automated flag is no witness: an open editor's timer clears it once shown.)
    const int32_t checked = std::clamp((GetEnvelopeValue(vip, track, 8 * kFrames - 256, 2) + 32768) / 512, 0, 127);
    EXPECT_GE(table->slots[0]->GetParameter(0), float(checked) / 127.f - 1e-6f);
}

void Click(HWND control) {
    ASSERT_TRUE(ui::test::ClickControl(control));
    ui::PumpPendingMessages();
}

// The editor's "Auto" box of the gain strip: the track's first free controller curve takes the
// parameter at its current value (0.25: curve value -16384, 32 of 127), heard from the play's
// first frame as 2 x 32 / 127; unchecked, the plug-in keeps what it was last set to.
TEST_F(ProgramVstAutomationTest, TheEditorsAutoBoxMakesACurveDriveTheParameter) {
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    SetVstScannerProgram(FromEnv("KOR_KORSTUDIO"));
    wav_ = dir_ + "song.wav";
    apptest::WriteAll(wav_, apptest::StereoWaveImage(kRate, Wave, Wave));
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(1, 16 * kFrames, 1);
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_NE(AddObject(track, wave->m_Projekt, 0, 16 * kFrames, 0), nullptr);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    ui::PumpPendingMessages();
    UINT gain = 0;
    for (int32_t i = 0, n = GetVstEffectCount(); i < n; ++i) {
        char text[64];
        GetVstEffectInfo(i, text, int32_t(sizeof text));
        if (std::strcmp(text, "kvgain") == 0) gain = 34602u + UINT(plat::lv2::Plugins().size()) + UINT(i);
    }
    ChooseFromHeader(vip, 0, kTcPluginSlot, gain, true);
    VSTPlugin* p = VstSlotTableGet(static_cast<VstPluginTable*>(track->si_Rt.tr_VstTable), 0);
    ASSERT_NE(p, nullptr);
    HWND view = VstEditorGenericView(p);
    ASSERT_NE(view, nullptr);
    HWND box = ui::GetDlgItem(view, 34440);
    ASSERT_TRUE(ui::IsWindowEnabled(box));
    Click(box);
    EXPECT_EQ(ui::SendMessage(box, BM_GETCHECK, 0, 0), 1);
    const RubberBand& band = track->si_RubberBands[2];
    EXPECT_EQ(band.rb_PluginSlot, 1);
    EXPECT_EQ(band.rb_Parameter, 0);
    EXPECT_EQ(band.rb_Flags & (kRbVisible | kRbActive), kRbVisible | kRbActive);
    const std::vector<int16_t> out = Play(vip, 6);
    ASSERT_GE(out.size() / 2, size_t(4 * kFrames));
    const float f = (32.f * (1.f / 127.f)) * 2.f;
    for (int32_t i = 0; i < 4 * kFrames; ++i) {
        const float y = float(Wave(i)) * (1.f / 32768.f) * f;
        ASSERT_EQ(out[2 * size_t(i)], int16_t(std::clamp(std::nearbyint(y * 32768.f), -32767.f, 32767.f))) << i;
    }
    Click(box);
    EXPECT_EQ(ui::SendMessage(box, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(band.rb_Flags & kRbActive, 0u);
}

}  // namespace

namespace {

// An installed LV2 instrument in the place of a VST one: "New VSTi" lists it after the VST
// instruments; what the device plays is what the same plug-in renders through lilv with the
// note at the same frames (its control values as the track's instrument has them); a bounce of
// the stretch writes the same samples (soxi's length, sox's samples); after saving and
// reopening it plays the same (a changed control value kept).
constexpr const char* kDx10 = "http://drobilla.net/plugins/mda/DX10";

// The plug-in run offline over `frames` in runs of `block`, the note-on and -off at their frames,
// control port `port` at `value`: the left and right outputs as the 16-bit mix holds them.
std::vector<int16_t> RenderOffline(const plat::lv2::PluginInfo& info, int32_t frames, int32_t block,
                                   const std::vector<std::pair<uint32_t, float>>& values) {
    plat::lv2::Instance* x = plat::lv2::Instantiate(info, kRate);
    EXPECT_NE(x, nullptr);
    if (!x) return {};
    std::vector<float> ports(info.portCount, 0.f);
    for (const plat::lv2::ControlPort& c : info.controls) {
        ports[c.index] = c.defaultValue;
        for (const auto& [port, value] : values)
            if (port == c.index) ports[c.index] = value;
        plat::lv2::ConnectPort(x, c.index, &ports[c.index]);
    }
    plat::lv2::Activate(x);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    plat::lv2::ConnectPort(x, info.outputs[0], left.data());
    plat::lv2::ConnectPort(x, info.outputs[1], right.data());
    std::vector<int16_t> out;
    for (int32_t at = 0; at < frames; at += block) {
        std::vector<plat::lv2::MidiEvent> events;
        for (const auto& [frame, status, velocity] : {std::tuple<int32_t, uint8_t, uint8_t>{kNoteOn, 0x90, 0x40}, {kNoteOff, 0x80, 0}})
            if (frame >= at && frame < at + block)
                events.push_back(plat::lv2::MidiEvent{uint32_t(frame - at), 3, {status, 0x3C, velocity}});
        plat::lv2::RunWithMidi(x, uint32_t(block), events.data(), uint32_t(events.size()));
        for (int32_t i = 0; i < block; ++i)
            for (float v : {left[size_t(i)], right[size_t(i)]})
                out.push_back(int16_t(std::clamp(std::nearbyint(v * 32768.f), -32768.f, 32767.f)));
    }
    plat::lv2::FreeInstance(x);
    return out;
}

class ProgramLv2InstrumentTest : public InstrumentFixture {
protected:
    void SetUp() override {
        kortest::UseInstalledLv2Plugins();
        InstrumentFixture::SetUp();
    }
};

TEST_F(ProgramLv2InstrumentTest, AnLv2InstrumentPlaysTheTracksMidiAsLilvRendersItAndComesBackSaved) {
    ProjektInfo* vip = StartWithMidiVip();
    ASSERT_NE(vip, nullptr);
    const auto& list = plat::lv2::Instruments();
    const auto dx = std::find_if(list.begin(), list.end(), [](const plat::lv2::PluginInfo& i) { return i.uri == kDx10; });
    ASSERT_NE(dx, list.end()) << "mda-lv2 is installed by scripts/setup-deps.sh";
    ASSERT_EQ(dx->outputs.size(), 2u);
    const int32_t index = GetVstInstrumentCount(1) + int32_t(dx - list.begin());
    char name[64];
    ASSERT_TRUE(InstalledInstrumentName(index, name, int32_t(sizeof name)));
    EXPECT_STREQ(name, "MDA DX10");
    ChooseFromHeader(vip, 0, kTcPlayDevice, 34602u + UINT(InstrumentIdOffset() + index));
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_EQ(track->si_Rt.tr_Instrument, 1);
    VSTPlugin* p = VstSlotTableGet(ProjectInstrumentTable(vip), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "MDA DX10");
    EXPECT_TRUE(user_.texts.empty()) << "two outputs ask nothing";
    // Parameter 1 is the decay port (1), range 0..1.
    ASSERT_TRUE(p->SetParameter(1, 0.3f));
    constexpr int32_t kBuffers = 12;
    const std::vector<int16_t> heard = Play(vip, kBuffers);
    ASSERT_GE(heard.size(), size_t(2 * 10 * kFrames));
    const std::vector<int16_t> expected = RenderOffline(*dx, 10 * kFrames, GetVstBlockSize(), {{1, 0.3f}});
    int32_t loud = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(heard[i], expected[i]) << "sample " << i << " (frame " << i / 2 << ")";
        if (std::abs(expected[i]) > 1000) ++loud;
    }
    EXPECT_GT(loud, 1000) << "the note sounds";
    for (size_t i = 0; i < size_t(2 * kNoteOn); ++i) ASSERT_EQ(heard[i], 0) << i;

    // A bounce of the same stretch (no play unit's MIDI start): the file holds what played.
    BounceParams bounce;
    bounce.bp_Project = vip;
    bounce.bp_RangeKind = kBounceMarked;
    bounce.bp_TailMs = 0;
    bounce.bp_Path = dir_ + "dx.wav";
    vip->pi_RangeInfo.ri_Left = 0;
    vip->pi_RangeInfo.ri_Right = 10 * kFrames;
    BounceReport report;
    ASSERT_EQ(BounceToFile(bounce, &report), kBounceDone);
    const std::string raw = dir_ + "dx.raw";
    const std::string convert =
        "soxi -s '" + bounce.bp_Path + "' > '" + dir_ + "dx.len' && sox '" + bounce.bp_Path + "' -t s16 '" + raw + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    EXPECT_EQ(std::stoi(apptest::ReadAll(dir_ + "dx.len")), 10 * kFrames) << "soxi's length";
    const std::string bounced = apptest::ReadAll(raw);
    ASSERT_EQ(bounced.size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bounced.data() + 2 * i, 2);
        ASSERT_EQ(v, expected[i]) << "bounced, sample " << i;
    }
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;

    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, dir_ + "dx.VIP");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(TrackAt(back, 0)->si_Rt.tr_Instrument, 1);
    VSTPlugin* again = VstSlotTableGet(ProjectInstrumentTable(back), 0);
    ASSERT_NE(again, nullptr);
    EXPECT_FLOAT_EQ(again->GetParameter(1), 0.3f);
    back->pi_RangeInfo.ri_Left = back->pi_RangeInfo.ri_Right = 0;
    const std::vector<int16_t> reopened = Play(back, kBuffers);
    ASSERT_GE(reopened.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(reopened[i], expected[i]) << "reopened, sample " << i;
}

// An LV2 instrument's editor opens on the property page of its control ports, the page the
// DirectX slot's plug-ins have: a slider moved there is heard exactly as lilv renders the
// instrument with that value set directly, and the generic strips show the same value.
TEST_F(ProgramLv2InstrumentTest, ItsEditorShowsThePropertyPageWhoseSliderIsHeard) {
    ProjektInfo* vip = StartWithMidiVip();
    ASSERT_NE(vip, nullptr);
    const auto& list = plat::lv2::Instruments();
    const auto dx = std::find_if(list.begin(), list.end(), [](const plat::lv2::PluginInfo& i) { return i.uri == kDx10; });
    ASSERT_NE(dx, list.end()) << "mda-lv2 is installed by scripts/setup-deps.sh";
    ChooseFromHeader(vip, 0, kTcPlayDevice, 34602u + UINT(InstrumentIdOffset() + GetVstInstrumentCount(1) + int32_t(dx - list.begin())));
    VSTPlugin* p = VstSlotTableGet(ProjectInstrumentTable(vip), 0);
    ASSERT_NE(p, nullptr);
    HWND win = VstEditorWindow(p), page = VstEditorPluginView(p);
    ASSERT_NE(win, nullptr) << "the editor opens with the choice";
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(ui::IsWindowVisible(page));
    EXPECT_FALSE(ui::IsWindowVisible(VstEditorGenericView(p)));
    bool enabled = false, checked = false;
    std::string item;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(win, 33959, &enabled, &checked, &item));
    EXPECT_TRUE(enabled && checked) << item;
    // The rows are the control inputs in port order; the decay port's row.
    int32_t row = -1, rows = 0;
    const plat::lv2::ControlPort* decay = nullptr;
    for (const plat::lv2::ControlPort& c : dx->controls)
        if (!c.output) {
            if (c.index == 1) row = rows, decay = &c;
            ++rows;
        }
    ASSERT_GE(row, 0);
    for (int32_t i = 0; i < rows; ++i) ASSERT_NE(ui::GetDlgItem(page, kPropertySliderFirst + i), nullptr) << i;
    for (int32_t k = 0; k < 3; ++k)
        ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(page, kPropertySliderFirst + row), SB_PAGEDOWN));
    const float value = Lv2InstrumentPorts(p)[1];
    ASSERT_NE(value, decay->defaultValue);
    char text[32] = "", shown[32] = "";
    std::snprintf(shown, sizeof shown, "%.3f", double(value));
    ui::GetDlgItemText(page, kPropertyValueFirst + row, text, sizeof text);
    EXPECT_STREQ(text, shown);
    // The generic strips show it too (strip 1 is parameter 1 unless the cache says otherwise).
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, 33960));
    EXPECT_TRUE(ui::IsWindowVisible(VstEditorGenericView(p)));
    EXPECT_FLOAT_EQ(p->GetParameter(1), (value - decay->minimum) / (decay->maximum - decay->minimum));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, 33959));
    EXPECT_TRUE(ui::IsWindowVisible(page));

    const std::vector<int16_t> expected = RenderOffline(*dx, 10 * kFrames, GetVstBlockSize(), {{1, value}});
    const std::vector<int16_t> differs = RenderOffline(*dx, 10 * kFrames, GetVstBlockSize(), {});
    ASSERT_NE(expected, differs) << "the value changes what the instrument renders";
    const std::vector<int16_t> heard = Play(vip, 12);
    ASSERT_GE(heard.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(heard[i], expected[i]) << "sample " << i;

    CloseVstEditor(p);
}

// The installed presets of an LV2 instrument are its programs: the editor's Programs menu lists
// them by label, choosing one sets its values (heard as lilv renders them), a program file keeps
// and brings back the values, and the project keeps the chosen values.
TEST_F(ProgramLv2InstrumentTest, ItsPresetsAreTheProgramsOfItsEditorAndAreHeard) {
    ProjektInfo* vip = StartWithMidiVip();
    ASSERT_NE(vip, nullptr);
    const auto& list = plat::lv2::Instruments();
    const auto dx = std::find_if(list.begin(), list.end(), [](const plat::lv2::PluginInfo& i) { return i.uri == kDx10; });
    ASSERT_NE(dx, list.end()) << "mda-lv2 is installed by scripts/setup-deps.sh";
    const std::vector<plat::lv2::Preset>& presets = plat::lv2::Presets(*dx);
    ASSERT_GE(presets.size(), 2u) << "mda-lv2 ships DX10's presets";
    ChooseFromHeader(vip, 0, kTcPlayDevice, 34602u + UINT(InstrumentIdOffset() + GetVstInstrumentCount(1) + int32_t(dx - list.begin())));
    VSTPlugin* p = VstSlotTableGet(ProjectInstrumentTable(vip), 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->effect->numPrograms, int32_t(presets.size()));
    OpenVstEditor(p, false);
    HWND win = VstEditorWindow(p);
    ASSERT_NE(win, nullptr);
    bool enabled = false, checked = false;
    std::string item;
    for (size_t k = 0; k < presets.size(); ++k) {
        ASSERT_TRUE(ui::test::GetMenuBarItemState(win, UINT(34600 + k), &enabled, &checked, &item)) << k;
        char expected[80];
        std::snprintf(expected, sizeof expected, "%2d: %s", int(k + 1), presets[k].label.c_str());
        EXPECT_EQ(item, expected);
    }
    const size_t chosen = 1;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, UINT(34600 + chosen)));
    EXPECT_EQ(p->GetProgram(), int32_t(chosen));
    std::vector<std::pair<uint32_t, float>> values;
    for (const auto& [symbol, value] : presets[chosen].values)
        for (const plat::lv2::ControlPort& c : dx->controls)
            if (c.symbol == symbol) values.emplace_back(c.index, value);
    ASSERT_FALSE(values.empty());
    for (int32_t i = 0, n = p->GetNumParams(); i < n; ++i) {
        char name[64];
        p->GetParamName(i, name);
        for (const plat::lv2::ControlPort& c : dx->controls)
            for (const auto& [port, value] : values)
                if (c.index == port && c.name == name) {
                    EXPECT_NEAR(p->GetParameter(i), (value - c.minimum) / (c.maximum - c.minimum), 1e-6) << name;
                }
    }
    const std::vector<int16_t> expected = RenderOffline(*dx, 10 * kFrames, GetVstBlockSize(), values);
    const std::vector<int16_t> heard = Play(vip, 12);
    ASSERT_GE(heard.size(), expected.size());
    int32_t loud = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(heard[i], expected[i]) << "sample " << i;
        if (std::abs(expected[i]) > 1000) ++loud;
    }
    EXPECT_GT(loud, 1000) << "the note sounds";
    // A program file keeps the values: another program chosen, the file brings them back.
    const std::vector<uint8_t> program = p->SaveBankOrProgram(false, false);
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, 34600));
    std::string error;
    ASSERT_TRUE(p->LoadBankOrProgram(program.data(), program.size(), false, false, &error)) << error;
    for (const auto& [port, value] : values)
        for (int32_t i = 0, n = p->GetNumParams(); i < n; ++i) {
            char name[64];
            p->GetParamName(i, name);
            for (const plat::lv2::ControlPort& c : dx->controls)
                if (c.index == port && c.name == name) {
                    EXPECT_NEAR(p->GetParameter(i), (value - c.minimum) / (c.maximum - c.minimum), 1e-6) << name;
                }
        }
    CloseVstEditor(p);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, dir_ + "preset.VIP");
    ASSERT_NE(back, nullptr);
    back->pi_RangeInfo.ri_Left = back->pi_RangeInfo.ri_Right = 0;
    const std::vector<int16_t> reopened = Play(back, 12);
    ASSERT_GE(reopened.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(reopened[i], expected[i]) << "reopened, sample " << i;
}

}  // namespace

namespace {

// "New VST Instrument" in the first plug-in slot's insert menu makes the instrument the track
// plays (its further pairs on "VSTi Out" tracks); the record menu's "VSTi Outputs" item of the
// second pair adds that pair to the instrument's own track (heard twice: there and on its "VSTi
// Out" track), chosen again it is cut.
class ProgramInstrumentMenuTest : public InstrumentFixture {};

TEST_F(ProgramInstrumentMenuTest, TheInsertMenuMakesTheInstrumentAndTheRecordMenuTogglesAnOutputPair) {
    user_.answer = kIdYes;
    ProjektInfo* vip = StartWithMidiVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(GetVstInstrumentCount(1), 1) << "kvsynth is scanned as an instrument";
    ChooseFromHeader(vip, 0, kTcPluginSlot, 34602u + UINT(InstrumentIdOffset()), true);
    SampleInfo* first = TrackAt(vip, 0);
    ASSERT_EQ(first->si_Rt.tr_Instrument, 1);
    ASSERT_EQ(TrackCount(vip), 3);
    EXPECT_EQ(Keys(first), std::vector<int32_t>{1});
    // Item 1 of the list: the instrument's outputs 3 and 4.
    ChooseFromHeader(vip, 0, kTcRecordDevice, kCmdInstrumentOutput + 1);
    EXPECT_EQ(Keys(first), (std::vector<int32_t>{1, 1 + 0x20000}));
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 0);
    ExpectNote(Play(vip, 12), 8192 + 4096 + 4096 + 2048, "the pair on both tracks");
    ChooseFromHeader(vip, 0, kTcRecordDevice, kCmdInstrumentOutput + 1);
    EXPECT_EQ(Keys(first), std::vector<int32_t>{1});
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    ExpectNote(Play(vip, 12), 8192 + 4096 + 2048, "cut again");
}

}  // namespace

namespace {

// Live input into an instrument: "Monitoring" in the instrument's editor arms its track as a
// MIDI track, and a note played on the track's MIDI input is heard from the driver's next buffer,
// from its first frame, until the buffer after the note-off; switched off, the track is disarmed
// and the input no longer plays. Without the driver system and its software monitoring the
// command only says what it needs.
class ProgramLiveInstrumentTest : public InstrumentFixture {
protected:
    void SetUp() override {
        const char* inputs[] = {"Keys"};
        plat::midi::VirtualSetInputs(inputs, 1);
        plat::midi::SetSteppedClock(true);
        InstrumentFixture::SetUp();
    }
    static void Feed(std::vector<uint8_t> bytes) {
        plat::midi::VirtualFeedInput(0, bytes.data(), uint32_t(bytes.size()), plat::midi::NowNs());
        plat::midi::PumpInput();
    }
    // One driver buffer: its left and right output.
    static std::pair<std::vector<float>, std::vector<float>> Buffer() {
        EXPECT_EQ(plat::VirtualDriverStep(1), 1);
        return {plat::VirtualTakeDriverOutput(0), plat::VirtualTakeDriverOutput(1)};
    }
    static void ExpectLevel(const std::pair<std::vector<float>, std::vector<float>>& out, float level, const char* what) {
        ASSERT_EQ(out.first.size(), size_t(kLiveFrames)) << what;
        ASSERT_EQ(out.second.size(), size_t(kLiveFrames)) << what;
        for (int32_t i = 0; i < kLiveFrames; ++i) {
            ASSERT_EQ(out.first[size_t(i)], level) << what << " frame " << i;
            ASSERT_EQ(out.second[size_t(i)], -level) << what << " frame " << i;
        }
    }
    ProjektInfo* StartWithInstrument(uint32_t flags4) {
        ini("Special", "AsioDriverName", "Virtual");
        ini("Factors", "Flags4", std::to_string(int32_t(flags4)).c_str());
        plat::VirtualDriverConfig driver;
        driver.vdc_Stepped = 1;
        driver.vdc_BufferFrames = kLiveFrames;
        driver.vdc_SampleType = plat::kAsioFloat32LSB;  // no dither: the samples as mixed
        plat::VirtualSetDriverConfig(driver);
        user_.answer = kIdNo;
        ProjektInfo* vip = StartWithMidiVip();
        if (!vip) return nullptr;
        ChooseFromHeader(vip, 0, kTcPlayDevice, 34602u + UINT(InstrumentIdOffset()));
        // Its MIDI input the virtual "Keys", its output the driver's first pair.
        TrackAt(vip, 0)->si_MidiRecordDevice = 0;
        TrackOutputTarget(TrackAt(vip, 0)) = 0;
        user_.texts.clear();
        // The mixer shows the VIP: its tracks are the ones monitored.
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
        ui::PumpPendingMessages();
        return TrackAt(vip, 0)->si_Rt.tr_Instrument == 1 && svc::mixer::GetMixerProject() == vip ? vip : nullptr;
    }
    static constexpr int32_t kLiveFrames = 256;
};

struct LiveCase {
    const char* name;
    uint32_t flags4;
};
class ProgramLiveInstrumentModeTest : public ProgramLiveInstrumentTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(ProgramLiveInstrumentModeTest, ANoteOnTheTracksInputIsHeardFromTheNextDriverBuffer) {
    ProjektInfo* vip = StartWithInstrument(GetParam().flags4);
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 0);
    VSTPlugin* p = VstSlotTableGet(ProjectInstrumentTable(vip), 0);
    ASSERT_NE(p, nullptr);
    OpenVstEditor(p, false);
    HWND win = VstEditorWindow(p);
    ASSERT_NE(win, nullptr);
    bool enabled = false, checked = true;
    std::string item;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(win, 33977, &enabled, &checked, &item));
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(checked);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, 33977));
    EXPECT_TRUE(p->LoadFlags() & kVstMonitored);
    EXPECT_TRUE(IsMidiTrack(track));
    EXPECT_TRUE(track->si_Flags & 0x10000000u) << "armed for MIDI";
    ASSERT_EQ(AsioHost.ah_Running, 1);
    ExpectLevel(Buffer(), 0.f, "before the note");
    Feed({0x90, 60, 100});
    // All three pairs reach the track: 100 / 128 x (1/2 + 1/4 + 1/8).
    const float level = 100.f / 128.f * 0.875f;
    ExpectLevel(Buffer(), level, "the buffer after the note-on");
    ExpectLevel(Buffer(), level, "still sounding");
    Feed({0x80, 60, 0});
    ExpectLevel(Buffer(), 0.f, "after the note-off");
    // Off: the track disarmed, the input no longer plays.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, 33977));
    EXPECT_FALSE(p->LoadFlags() & kVstMonitored);
    EXPECT_FALSE(track->si_Flags & 0x10000000u);
    Feed({0x90, 60, 100});
    ExpectLevel(Buffer(), 0.f, "monitoring off");
    EXPECT_TRUE(user_.texts.empty());
    CloseVstEditor(p);
}

// While the VIP plays, the playback render passes the live instrument by (its track's MIDI object
// does not play it: only the driver's callback renders it), and the note played on the input is
// heard from the next buffer as without playback.
TEST_F(ProgramLiveInstrumentTest, WhileTheVipPlaysOnlyTheLiveInputPlaysTheInstrument) {
    ProjektInfo* vip = StartWithInstrument(kFlags4AsioMode | kFlags4AsioMonitor | kFlags4SoftwareMonitor);
    ASSERT_NE(vip, nullptr);
    VSTPlugin* p = VstSlotTableGet(ProjectInstrumentTable(vip), 0);
    ASSERT_NE(p, nullptr);
    OpenVstEditor(p, false);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(VstEditorWindow(p), 33977));
    ASSERT_TRUE(p->LoadFlags() & kVstMonitored);
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    const float level = 100.f / 128.f * 0.875f;
    // The object's note sounds from frame 4410 to 8820: 40 buffers cover it.
    for (int32_t b = 0; b < 40; ++b) {
        if (b == 20) Feed({0x90, 60, 100});
        if (b == 30) Feed({0x80, 60, 0});
        ExpectLevel(Buffer(), b >= 20 && b < 30 ? level : 0.f, ("buffer " + std::to_string(b)).c_str());
        WaitPlaybackThreadIdle(10000);
        ui::PumpPendingMessages();
    }
    mixer::TransportStop(vip);
    ui::PumpPendingMessages();
    CloseVstEditor(p);
}

// Through the track's stages (software monitoring through effects) and through the gain matrix.
INSTANTIATE_TEST_SUITE_P(Modes, ProgramLiveInstrumentModeTest,
                         ::testing::Values(LiveCase{"TrackStages", kFlags4AsioMode | kFlags4AsioMonitor | kFlags4SoftwareMonitor},
                                           LiveCase{"Matrix", kFlags4AsioMode | kFlags4AsioMonitor}),
                         [](const ::testing::TestParamInfo<LiveCase>& i) { return std::string(i.param.name); });

TEST_F(ProgramLiveInstrumentTest, WithoutSoftwareMonitoringTheCommandSaysWhatItNeeds) {
    ProjektInfo* vip = StartWithInstrument(kFlags4AsioMode);
    ASSERT_NE(vip, nullptr);
    VSTPlugin* p = VstSlotTableGet(ProjectInstrumentTable(vip), 0);
    ASSERT_NE(p, nullptr);
    OpenVstEditor(p, false);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(VstEditorWindow(p), 33977));
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_NE(user_.texts[0].find("For VSTi realtime monitoring"), std::string::npos);
    EXPECT_FALSE(p->LoadFlags() & kVstMonitored);
    EXPECT_FALSE(TrackAt(vip, 0)->si_Flags & 0x10000000u);
    CloseVstEditor(p);
}

}  // namespace
