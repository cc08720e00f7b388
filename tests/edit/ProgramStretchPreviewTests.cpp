// Listening in the resampling dialog of the running program, on the stepped virtual device:
// "Play / S&top" plays the marked range through the stretch of the settings, and a change
// while it plays is heard from the next buffer on; "Pre&view" plays the range's first seconds
// processed offline, "Play Ori&ginal" the range as it is. What the device played is compared
// sample for sample with the stretch run directly over the same frames. The real-time fill
// allocates nothing in any algorithm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "../app/DialogInput.h"
#include "../app/SteppedProgramFixture.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ByteOrder.h"
#include "core/FileNames.h"
#include "core/OpenProjekts.h"
#include "core/ProjektTexts.h"
#include "core/RangeLists.h"
#include "core/services/CdService.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "DSP/stretch/TempoFollower.h"
#include "edit/StretchPreview.h"
#include "edit/StretchProcess.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayThread.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/TestDialog.h"
#include "project/SpecialProjects.h"
#include "support/AllocationCount.h"
#include "support/Shell.h"
#include "ui/edit/ResamDialog.h"

namespace {

using dlgtest::Choose;
using dlgtest::Click;
using dlgtest::Enabled;
using dlgtest::TypeText;

constexpr UINT kCmdResample = 32918;
constexpr int32_t kStart = 22050, kEnd = 66150;

class ProgramStretchPreviewTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        ini("Factors", "RealTimeBufferSize", "2048");
        wav_ = dir_ + "tone.wav";
        ASSERT_TRUE(MakeWave());
        CKor4Doc* doc = StartOnWave();
        ASSERT_NE(doc, nullptr);
        pi_ = doc->m_Projekt;
        pi_->pi_RangeInfo.ri_Left = kStart;
        pi_->pi_RangeInfo.ri_Right = kEnd;
    }
    void TearDown() override {
        FreeStretchPreview();
        SteppedProgramFixture::TearDown();
    }
    // The file the program starts on: 2 s of a 440 Hz tone.
    virtual bool MakeWave() { return kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + wav_ + "' synth 2 sine 440 gain -6"); }
    // The command from its menu item; fn drives the dialog.
    bool Run(const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdResample);
        ui::test::OnNextModalDialog(nullptr);
        return chosen && seen;
    }
    // An edit typed in and left.
    static void Enter(HWND dlg, int32_t id, const char* text) {
        TypeText(dlg, id, text);
        ui::SetFocus(ui::GetDlgItem(dlg, id));
        ui::SetFocus(ui::GetDlgItem(dlg, kRsPlayStop));
        ui::PumpPendingMessages();
    }
    // Up to `buffers` device buffers while a unit plays: what the device played since the last
    // call.
    static std::vector<int16_t> Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && (PlaybackRunning || AnyUnitOpen()); ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            // The housekeeping tick refills the preview unit's returned buffers.
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> out(bytes.size() / 2);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    // The project's interleaved stereo frames [from, to), full scale 1.
    std::vector<float> Source(int64_t from, int64_t to) {
        std::vector<float> v;
        VPointer* vp = CreateSamplePointer(FirstTrack(pi_), uint32_t(from * 2), kVpRead, __FILE__, __LINE__, 0);
        for (int64_t i = 0; vp && i < (to - from) * 2; ++i) v.push_back(ReadSampleFwd(vp) / 32768.0f);
        if (vp) FreeVPointer(vp, __FILE__, __LINE__);
        return v;
    }
    // The stretch of the settings run directly over the frames [from, to) in the offline
    // processing's blocks.
    std::vector<float> Direct(const StretchParams& p, int64_t from, int64_t to) {
        StretchEffectProcessor processor(p);
        const EffectRunInfo info{pi_, 15, from, to, 2, 1, 44100, 16};
        EXPECT_GT(processor.Prepare(info), 0);
        const std::vector<float> in = Source(from, to);
        const int32_t capacity = processor.MaxBlockOutput(kEffectBlockFrames);
        std::vector<float> block(size_t(capacity) * 2), out;
        auto take = [&](int32_t got) { out.insert(out.end(), block.begin(), block.begin() + got * 2); };
        for (int64_t at = 0; at < to - from; at += kEffectBlockFrames) {
            const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, to - from - at));
            take(processor.Process(in.data() + at * 2, n, block.data(), capacity));
        }
        for (int32_t got; (got = processor.Flush(block.data(), capacity)) > 0;) take(got);
        return out;
    }
    static std::vector<int16_t> Truncated(const std::vector<float>& v) {
        std::vector<int16_t> out;
        for (float x : v) out.push_back(int16_t(std::clamp(x * 32768.0f, -32768.0f, 32767.0f)));
        return out;
    }
    // The first values of `heard` against `expected` (silence after its end); the first
    // difference as a message.
    static std::string Compare(const std::vector<int16_t>& heard, const std::vector<int16_t>& expected) {
        for (size_t i = 0; i < heard.size(); ++i) {
            const int16_t e = i < expected.size() ? expected[i] : 0;
            if (heard[i] != e)
                return "value " + std::to_string(i) + " (frame " + std::to_string(i / 2) + "): heard " +
                       std::to_string(heard[i]) + ", expected " + std::to_string(e);
        }
        return "";
    }
    // A second program running beside this one makes its own preview: the files of the clip
    // (in `folder`), under their names, written in the temporary-files folder (bytes that are no
    // clip). The number of files written.
    static int32_t WriteOtherProgramsPreview(const std::string& folder) {
        const std::string temp = GetTempFilesDir();
        std::error_code ec;
        std::vector<std::pair<std::string, uintmax_t>> ours;
        for (const auto& f : std::filesystem::directory_iterator(folder, ec))
            if (f.is_regular_file(ec) && f.path().filename().string().rfind("Preview", 0) == 0)
                ours.emplace_back(f.path().filename().string(), f.file_size(ec));
        for (const auto& [name, size] : ours) {
            const std::string path = temp + name;
            std::FILE* out = std::fopen(path.c_str(), std::filesystem::exists(path, ec) ? "r+b" : "wb");
            if (!out) return -1;
            for (uintmax_t i = 0; i < size; ++i) std::fputc(0x55, out);
            std::fclose(out);
        }
        return int32_t(ours.size());
    }
    void AddBeats(int32_t every) {
        for (int32_t at = kStart + every; at < kEnd; at += every) NewCursorEntry(pi_, {at, "Beat", 1});
    }
    ProjektInfo* pi_ = nullptr;
};

// Every algorithm through "Play / S&top": what the device plays is the stretch of the range
// run directly; a factor typed while it plays is heard from the next buffer on, the source
// going on at the output position over the new factor; "Play / S&top" again stops it.
TEST_F(ProgramStretchPreviewTest, RealtimeTestPlaysTheStretchAndFollowsAChange) {
    AddBeats(8000);
    struct Case {
        const char* name;
        int item;
        const char* factor;
        const char* pitch;
        const char* changed;
        bool antiAlias;  // "Enabled for RealtimeTest "
    };
    const Case cases[] = {
        {"standard", kRsItemStandard, "1.5", "0", "0.8", false},
        {"standard_pitch_linear", kRsItemStandard, "1.2", "3", "1.4", false},
        {"standard_pitch_polyphase", kRsItemStandard, "0.9", "-2", "1.1", true},
        {"smooth", kRsItemSmooth, "1.3", "0", "0.7", false},
        {"slicing", kRsItemSlicing, "1.25", "0", "0.8", false},
        {"beat_stretch", kRsItemBeatStretch, "1.25", "0", "0.9", false},
        {"voice", kRsItemVoice, "1.2", "5", "0.8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> first, second;
        StretchParams before{}, after{};
        int64_t at = -1;
        bool stopped = false, lockedWhilePlaying = false;
        ASSERT_TRUE(Run([&](HWND dlg) {
            Choose(dlg, kRsAlgorithm, c.item);
            Enter(dlg, kRsFactor, c.factor);
            if (Enabled(dlg, kRsPitch)) Enter(dlg, kRsPitch, c.pitch);
            if (dlgtest::Checked(dlg, kRsSwitchB) != c.antiAlias) Click(dlg, kRsSwitchB);
            plat::VirtualTakeOutput(0);
            Click(dlg, kRsPlayStop);
            before = GlobalStretchParams();
            lockedWhilePlaying = !Enabled(dlg, kRsAlgorithm) && !Enabled(dlg, kRsPreview);
            first = Step(6);
            at = StretchPreviewOutputFrames();
            Enter(dlg, kRsFactor, c.changed);

            after = GlobalStretchParams();
            second = Step(30);
            Click(dlg, kRsPlayStop);
            stopped = !PlaybackRunning && Enabled(dlg, kRsAlgorithm);
            Click(dlg, IDCANCEL);
        }));
        apptest::DrainPlayback(kDeviceFrames, false);
        EXPECT_TRUE(lockedWhilePlaying);
        EXPECT_TRUE(stopped);
        ASSERT_GT(at, 0);
        std::vector<int16_t> heard = first;
        heard.insert(heard.end(), second.begin(), second.end());
        ASSERT_GT(int64_t(heard.size()), 2 * at + 8192)
            << "both stretches were heard: " << first.size() << " then " << second.size();
        // The real-time test resamples the pitch as its own switch says.
        before.sp_ResampleA = before.sp_ResampleB;
        after.sp_ResampleA = after.sp_ResampleB;
        double f = 1, r = 1;
        StretchFactorsOf(after, &f, &r);
        EXPECT_NEAR(f, std::atof(c.changed), 1e-6);
        std::vector<int16_t> expected = Truncated(Direct(before, kStart, kEnd));
        expected.resize(size_t(at) * 2);
        const std::vector<int16_t> rest = Truncated(Direct(after, kStart + int64_t(double(at) / f), kEnd));
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(Compare(heard, expected), "");
    }
}

// The program started on a click track: 4 s of 20 ms bursts every half second (120 BPM).
class ProgramStretchClickTest : public ProgramStretchPreviewTest {
protected:
    bool MakeWave() override {
        const std::string click = dir_ + "click.wav";
        return kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + click + "' synth 0.02 sine 1000 fade 0 0.02 0.015 pad 0 0.48") &&
               kortest::Sh("sox -R '" + click + "' '" + wav_ + "' repeat 7");
    }
};

// The click track through "Play / S&top" in the Standard stretch at 1.2: the device plays every
// click once, on its beat at 100 BPM (within 2 ms).
TEST_F(ProgramStretchClickTest, StandardStretchPlaysEveryClickOnItsBeat) {
    pi_->pi_RangeInfo.ri_Left = 0;
    pi_->pi_RangeInfo.ri_Right = int32_t(pi_->pi_Length);
    std::vector<int16_t> heard;
    ASSERT_TRUE(Run([&](HWND dlg) {
        Choose(dlg, kRsAlgorithm, kRsItemStandard);
        Enter(dlg, kRsFactor, "1.2");
        plat::VirtualTakeOutput(0);
        Click(dlg, kRsPlayStop);
        heard = Step(int32_t(pi_->pi_Length * 1.2 / kDeviceFrames) + 8);
        Click(dlg, kRsPlayStop);
        Click(dlg, IDCANCEL);
    }));
    apptest::DrainPlayback(kDeviceFrames, false);
    ASSERT_GE(heard.size(), size_t(pi_->pi_Length * 1.2) * 2);
    std::vector<int64_t> on;
    int64_t quiet = 2000;
    for (size_t i = 0; 2 * i < heard.size(); ++i) {
        if (std::abs(int32_t(heard[2 * i])) > 1638) {
            if (quiet >= 2000) on.push_back(int64_t(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_EQ(on.size(), 8u) << testing::PrintToString(on);
    for (size_t k = 0; k < on.size(); ++k) EXPECT_NEAR(double(on[k]), (22050.0 * double(k) + 1) * 1.2, 89.0) << k;
}

// The program started on 8 s of the click track with the seventh click left out.
class ProgramTempoPreviewTest : public ProgramStretchPreviewTest {
protected:
    bool MakeWave() override {
        const std::string click = dir_ + "click.wav", six = dir_ + "six.wav", nine = dir_ + "nine.wav",
                          rest = dir_ + "rest.wav";
        return kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + click + "' synth 0.02 sine 1000 fade 0 0.02 0.015 pad 0 0.48") &&
               kortest::Sh("sox -R '" + click + "' '" + six + "' repeat 5") &&
               kortest::Sh("sox -R '" + click + "' '" + nine + "' repeat 8") &&
               kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + rest + "' trim 0 0.5") &&
               kortest::Sh("sox -R '" + six + "' '" + rest + "' '" + nine + "' '" + wav_ + "'");
    }
};

// "Play Tempo" plays the range with a click on every position of the analysis's beat grid:
// the high click on each of the fifteen beats, the low one where the grid puts the missing
// beat (at 120 BPM) and the next after the last; every value heard is the range plus the clicks of the analysis run
// directly over the same frames. Again, it stops; the algorithm is locked while it plays.
TEST_F(ProgramTempoPreviewTest, PlayTempoClicksOnTheBeatGridAndFillsTheMissingBeat) {
    pi_->pi_RangeInfo.ri_Left = 0;
    pi_->pi_RangeInfo.ri_Right = int32_t(pi_->pi_Length);
    const int32_t length = int32_t(pi_->pi_Length);
    ASSERT_EQ(length, 16 * 22050);
    std::vector<int16_t> heard;
    bool locked = false, stopped = false;
    ASSERT_TRUE(Run([&](HWND dlg) {
        // What the opening left to do is done before listening.
        ui::PumpPendingMessages();
        plat::VirtualTakeOutput(0);
        Click(dlg, kRsPlayTempo);
        locked = !Enabled(dlg, kRsAlgorithm);
        heard = Step(length / kDeviceFrames + 8);
        Click(dlg, kRsPlayTempo);
        stopped = !PlaybackRunning && Enabled(dlg, kRsAlgorithm);
        Click(dlg, IDCANCEL);
    }));
    apptest::DrainPlayback(kDeviceFrames, false);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(stopped);
    ASSERT_GE(heard.size(), size_t(length) * 2);
    // The analysis run directly, fed as the fill feeds it.
    const std::vector<float> source = Source(0, length);
    TempoFollower f;
    f.Reset(44100, kEffectBlockFrames);
    for (int32_t at = 0; at < length; at += kEffectBlockFrames)
        f.Feed(source.data() + size_t(at) * 2, std::min(kEffectBlockFrames, length - at), 2);
    f.Finish();
    // Sixteen beats and the one the grid expects on the range's last frame.
    ASSERT_EQ(f.GridCount(), 17);
    std::vector<float> expected = source;
    for (int32_t g = 0; g < 17; ++g) {
        const bool beat = g != 6 && g != 16;
        EXPECT_NEAR(double(f.Grid(g)), 22050.0 * g, beat ? 2.0 : 88.0) << g;
        EXPECT_EQ(f.GridOnBeat(g), beat) << g;
        for (int32_t i = 0; i < TempoFollower::kClick && f.Grid(g) + i < length; ++i)
            for (int32_t c = 0; c < 2; ++c) expected[size_t(f.Grid(g) + i) * 2 + size_t(c)] += 0.5f * f.Click(beat)[i];
    }
    EXPECT_NEAR(f.LockedTempo(), 120.0, 0.5);
    heard.resize(size_t(length) * 2);
    EXPECT_EQ(Compare(heard, Truncated(expected)), "");
}

// The fill over the whole range to its end and beyond, in every algorithm, with a change
// taken on the way, and with the tempo analysis: no allocation.
TEST_F(ProgramStretchPreviewTest, RealtimeFillAllocatesNothing) {
    AddBeats(6000);
    std::vector<char> buffer(2048 * 4);
    PlayUnit u{};
    u.pu_Project = pi_;
    u.pu_Buffer[0] = buffer.data();
    u.pu_BufferBytes = int32_t(buffer.size());
    u.pu_BytesPerSample = 2;
    u.pu_Channels = 2;
    for (int32_t mode :
         {kStretchModeStandard, kStretchModeSmooth, kStretchModeSlicing, kStretchModeBeatStretch, kStretchModeVoice}) {
        SCOPED_TRACE(mode);
        StretchParams p;
        p.sp_Mode = mode;
        p.sp_Factor = p.sp_TimeFactor = 1.5f;
        p.sp_Pitch = mode == kStretchModeSlicing ? 0.0f : 2.0f;
        FreeStretchPreview();
        ASSERT_TRUE(PrepareStretchPreview(pi_, kStart, kEnd, p));
        long long allocations = 0;
        for (int32_t b = 0; b < 60; ++b) {
            if (b == 10) {
                p.sp_Factor = p.sp_TimeFactor = 0.75f;
                ASSERT_TRUE(PrepareStretchPreview(pi_, kStart, kEnd, p));
            }
            kortest::MarkRenderThread(true);
            kortest::CountRenderAllocations(true);
            EXPECT_EQ(FillTimestretchPreview(&u), 1);
            kortest::CountRenderAllocations(false);
            kortest::MarkRenderThread(false);
            allocations += kortest::RenderAllocations();
        }
        EXPECT_EQ(allocations, 0);
    }
    // The tempo analysis played, over the range to its end and beyond.
    FreeStretchPreview();
    ASSERT_TRUE(PrepareTempoPreview(pi_, kStart, kEnd));
    long long allocations = 0;
    for (int32_t b = 0; b < 60; ++b) {
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        EXPECT_EQ(FillTimestretchPreview(&u), 1);
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        allocations += kortest::RenderAllocations();
    }
    EXPECT_EQ(allocations, 0) << "tempo analysis";
}

// "Pre&view" plays the range processed offline (its first seconds, here all of it) and the
// same settings again play the same clip, also while a second program makes its preview;
// "Play Ori&ginal" plays the range untouched.
TEST_F(ProgramStretchPreviewTest, PreviewPlaysTheProcessedClipAndPlayOriginalTheRange) {
    std::vector<int16_t> preview, again, original;
    ProjektInfo* clip = nullptr;
    bool sameClip = false;
    int32_t othersWritten = 0;
    StretchParams used{};
    ASSERT_TRUE(Run([&](HWND dlg) {
        Choose(dlg, kRsAlgorithm, kRsItemStandard);
        Enter(dlg, kRsFactor, "1.5");
        plat::VirtualTakeOutput(0);
        Click(dlg, kRsPreview);
        used = GlobalStretchParams();
        clip = GetPreviewProject();
        preview = Step(200);
        othersWritten = clip ? WriteOtherProgramsPreview(clip->pi_Folder) : 0;
        Click(dlg, kRsPreview);
        sameClip = GetPreviewProject() == clip;
        again = Step(200);
        Click(dlg, kRsPlayOriginal);
        original = Step(200);
        Click(dlg, IDCANCEL);
    }));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(sameClip);
    EXPECT_GT(othersWritten, 0) << "the clip is kept in files";
    const int32_t length = int32_t((kEnd - kStart) * 1.5);
    EXPECT_EQ(clip->pi_Length, length);
    // The clip holds the stretch rounded to 16 bits, and the device played the clip.
    std::vector<int16_t> made;
    for (float x : Direct(used, kStart, kEnd)) made.push_back(int16_t(std::clamp(std::nearbyint(x * 32768.0f), -32768.0f, 32767.0f)));
    ASSERT_GE(preview.size(), made.size());
    preview.resize(made.size());
    EXPECT_EQ(Compare(preview, made), "");
    ASSERT_GE(again.size(), made.size());
    again.resize(made.size());
    EXPECT_EQ(Compare(again, made), "") << "the same clip again";
    std::vector<int16_t> range;
    for (float x : Source(kStart, kEnd)) range.push_back(int16_t(x * 32768.0f));
    ASSERT_GE(original.size(), range.size());
    original.resize(range.size());
    EXPECT_EQ(Compare(original, range), "");
}

// The boxes the user is shown, answered OK; the program's own services back afterwards.
struct Boxes : UserServices {
    Boxes() : before(GetUserServices()) { InstallUserServices(this); }
    ~Boxes() override { InstallUserServices(before); }
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return answer;
    }
    int32_t answer = 1;
    UserServices* before;
    std::vector<std::string> texts;
};

// The beat-marker modes refuse both kinds of listening without "Beat" markers in the range.
TEST_F(ProgramStretchPreviewTest, BeatMarkerModesRefuseToPlayWithoutMarkers) {
    bool started = true;
    Boxes boxes;
    ASSERT_TRUE(Run([&](HWND dlg) {
        Choose(dlg, kRsAlgorithm, kRsItemSlicing);
        Click(dlg, kRsPlayStop);
        started = PlaybackRunning != 0;
        Click(dlg, kRsPreview);
        started = started || PlaybackRunning != 0;
        Click(dlg, IDCANCEL);
    }));
    EXPECT_FALSE(started);
    const std::string none = "No Beat Markers in Range found. Please use the Beat Detection Function or use the other algorithms.";
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{none, none}));
    EXPECT_EQ(CheckSlicingMarkers(pi_, 0, 500000, kStretchModeSlicing, false), 0);
    NewCursorEntry(pi_, {396900, "Beat", 1});
    EXPECT_EQ(CheckSlicingMarkers(pi_, 0, 500000, kStretchModeSlicing, false), 1) << "9 s apart";
    NewCursorEntry(pi_, {837900, "Beat", 1});
    EXPECT_EQ(CheckSlicingMarkers(pi_, 0, 900000, kStretchModeSlicing, false), 0) << "10 s apart";
    EXPECT_EQ(CheckSlicingMarkers(pi_, 0, 900000, kStretchModeSmooth, false), 1);
}

// The time-stretch patcher on the open file ("Timestretch / Pitchshift Patcher..."): "&Patch"
// stores the tempo (300 kept as 240) and Smooth as the stretch code in the file, which keeps
// every sample (soxi and sox read it) and is open again afterwards.
TEST_F(ProgramStretchPreviewTest, PatcherStoresTempoAndAlgorithmInTheFile) {
    const std::string copy = dir_ + "copy.wav";
    ASSERT_TRUE(kortest::Sh("cp '" + wav_ + "' '" + copy + "'"));
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33993, 0), 0);
    ui::PumpPendingMessages();
    HWND dlg = ResamPatcherWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(IsResamPatcherVisible(), 1);
    EXPECT_EQ(dlgtest::Caption(dlg).rfind("Timestretch / Pitchshift Patcher [", 0), 0u) << dlgtest::Caption(dlg);
    EXPECT_EQ(dlgtest::Text(dlg, kRsWaveBpm), "---") << "the file has no tempo";
    EXPECT_FALSE(Enabled(dlg, IDOK)) << "no algorithm stored yet";
    Choose(dlg, kRsAlgorithm, kRsItemSmooth);
    EXPECT_TRUE(Enabled(dlg, IDOK));
    TypeText(dlg, kRsWaveBpm, "300");
    dlgtest::Png(dlg, "resample_patcher.png");
    Click(dlg, IDOK);
    ui::PumpPendingMessages();
    EXPECT_EQ(IsResamPatcherVisible(), 0);
    EXPECT_EQ(CloseResamPatcher(), 0);
    const auto& docs = GetProjectTemplate()->GetDocuments();
    ASSERT_EQ(docs.size(), 1u) << "the patched file is open again";
    ProjektInfo* back = static_cast<CKor4Doc*>(docs.front())->m_Projekt;
    EXPECT_DOUBLE_EQ(GetZelbTempo(back->pi_ZelbBlock), 240.0);
    EXPECT_EQ(GetI32(back->pi_ZelbBlock, kZelbBytes - 4), 3) << "Smooth";
    EXPECT_FALSE(std::filesystem::exists(dir_ + "tone.WAV_"));
    EXPECT_TRUE(kortest::Sh("test \"$(soxi -s '" + wav_ + "') $(soxi -r '" + wav_ + "')\" = \"$(soxi -s '" + copy +
                            "') $(soxi -r '" + copy + "')\""))
        << "soxi reads the same length and rate";
    EXPECT_TRUE(kortest::Sh("test \"$(sox '" + wav_ + "' -t raw - | md5sum)\" = \"$(sox '" + copy + "' -t raw - | md5sum)\""))
        << "every sample kept";
    // Opened again, the patcher shows what was stored.
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33993, 0), 0);
    ui::PumpPendingMessages();
    dlg = ResamPatcherWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlgtest::Text(dlg, kRsWaveBpm), "240");
    EXPECT_EQ(dlgtest::Selected(dlg, kRsAlgorithm), kRsItemSmooth);
    Click(dlg, IDCANCEL);
    EXPECT_EQ(IsResamPatcherVisible(), 0);
    CloseResamPatcher();
}

// A patch that cannot be written (the file size limit) keeps the file as it was and the
// project open; a file on a read-only medium asks first, and No opens nothing.
TEST_F(ProgramStretchPreviewTest, PatcherKeepsTheFileWhenItCannotWriteAndAsksOnReadOnlyMedia) {
    const std::string copy = dir_ + "copy.wav";
    ASSERT_TRUE(kortest::Sh("cp '" + wav_ + "' '" + copy + "'"));
    Boxes boxes;
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33993, 0), 0);
    ui::PumpPendingMessages();
    HWND dlg = ResamPatcherWindow();
    ASSERT_NE(dlg, nullptr);
    Choose(dlg, kRsAlgorithm, kRsItemStandard);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    void (*before)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    Click(dlg, IDOK);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, before);
    ui::PumpPendingMessages();
    // The writer's own report of the failed write, then the patcher's.
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_NE(boxes.texts.back().find("could not be written"), std::string::npos) << boxes.texts.back();
    EXPECT_TRUE(kortest::Sh("cmp -s '" + wav_ + "' '" + copy + "'")) << "the file is unchanged";
    EXPECT_FALSE(std::filesystem::exists(dir_ + "tone.WAV_"));
    EXPECT_TRUE(IsOpenWaveProjekt(pi_));
    EXPECT_EQ(GetI32(pi_->pi_ZelbBlock, kZelbBytes - 4), 0) << "nothing stored";
    CloseResamPatcher();
    svc::cd::Patch().IsPathOnCdRom = [](const char*) { return int32_t(1); };
    boxes.answer = 2;
    boxes.texts.clear();
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33993, 0), 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"You can't patch a file on a readonly medium\nOpen Patcher-Dialog anyway?"});
    EXPECT_EQ(ResamPatcherWindow(), nullptr);
    boxes.answer = 1;
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33993, 0), 0);
    ui::PumpPendingMessages();
    ASSERT_NE(ResamPatcherWindow(), nullptr) << "Yes opens it";
    EXPECT_FALSE(Enabled(ResamPatcherWindow(), IDOK)) << "but it cannot patch";
    CloseResamPatcher();
}

}  // namespace
