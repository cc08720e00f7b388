// "Save in new Format" in the running program: a wave file shown through its virtual view,
// the command chosen from the menu bar, the form driven like a user. The files it writes are
// read by soxi and libsndfile; Cancel leaves everything as it was; the RAM project result.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "controls/services/AppService.h"
#include "controls/services/WorkspaceService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/mixdown/MixdownProject.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/VipObjects.h"
#include "project/ObjectValues.h"
#include "ui/engine/BounceDialog.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "support/TestPaths.h"
#include "DialogInput.h"
#include "support/Shell.h"

namespace {

using dlgtest::Checked;
using dlgtest::Click;
using dlgtest::Enabled;
using kortest::Out;
using kortest::Sh;
using dlgtest::Text;
using dlgtest::TypeText;

// The tone made by the fixtures lasts 1 second at 44100 Hz, so this is its length in frames. The
// expected lengths of the converted copies are worked out from it and must follow if the tone
// changes.
constexpr int32_t kFrames = 44100;

// Frames of a file as floats, interleaved; empty when libsndfile cannot read it.
std::vector<float> ReadFloats(const std::string& path, SF_INFO* info) {
    *info = SF_INFO{};
    // For reading, sf_open wants a cleared SF_INFO and then fills it, so after a successful call
    // the caller also has the file's rate, channel count and frame count.
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
    if (!f) return {};
    // The vector counts single samples, while sf_readf_float counts frames: 44100 stereo frames
    // need 88200 floats.
    std::vector<float> v(size_t(info->frames * info->channels));
    sf_readf_float(f, v.data(), info->frames);
    sf_close(f);
    return v;
}

// SetUp makes the tone, StartWithView launches the program on it, and RunForm opens the form with
// a callback that sets its controls and usually ends in OkWithName. Results are then looked up on
// disk, in the project lists and through Views.
class ProgramSaveFormatTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        // A workspace that shows wave files through their views.
        svc::workspaces::Patch().IsVIPWorkspaceActive = [] { return 0; };
        wav_ = dir_ + "tone.wav";
        // Left is 440 Hz and right is 660 Hz, so a copy holding the wrong side or a blend of both
        // differs from the expected samples.
        ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 '" + wav_ + "' synth 1 sine 440 sine 660 gain -6"));
    }
    // Handling one message can post another, so the queue is pumped for a fixed eight rounds. No
    // condition is waited for here.
    static void Pump() {
        for (int i = 0; i < 8; ++i) ui::PumpPendingMessages();
    }
    // Walks the play-list projects and keeps those with the view bit set. The result is empty
    // while Global is null.
    static std::vector<ProjektInfo*> Views() {
        std::vector<ProjektInfo*> v;
        for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n)->pi_State & kPsVipView) v.push_back(FromNode<ProjektInfo>(n));
        return v;
    }
    // A view plays its wave through the first object of its first track, and that object's ple_PI
    // is the wave project. An empty track gives null; the view must have a track.
    static ProjektInfo* WaveOf(ProjektInfo* view) {
        ListNode* o = ListFirst(&FirstTrack(view)->si_PlayList);
        return o ? FromNode<PlayListEntry>(o)->ple_PI : nullptr;
    }
    // Counts both project lists, so a stray view or a stray wave project would each change the
    // total that the Cancel test compares.
    static int OpenProjects() {
        int n = 0;
        for (ListNode* p = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; p; p = ListNext(p)) ++n;
        for (ListNode* p = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; p; p = ListNext(p)) ++n;
        return n;
    }
    // The virtual device is chosen before the program starts. Null comes back unless exactly one
    // view opened, so callers can take the returned view as the only one.
    ProjektInfo* StartWithView() {
        UseVirtualDevice();
        Start({wav_});
        Pump();
        const std::vector<ProjektInfo*> views = Views();
        return views.size() == 1 ? views[0] : nullptr;
    }
    // The command from the menu bar; fn drives the form.
    bool RunForm(const std::function<void(HWND)>& fn) {
        // The callback must be armed before the menu item is chosen, because the modal form runs
        // inside that choice. It is disarmed afterwards so that an unused callback cannot catch a
        // later dialog, and seen tells a form that ran from a command that opened nothing.
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdChangeBitResolution);
        ui::test::OnNextModalDialog(nullptr);
        Pump();
        return chosen && seen;
    }
    // OK, then the name in the file dialog.
    void OkWithName(HWND dlg, const std::string& name) {
        // Clicking OK in the form opens the file dialog within that click, so its callback has to
        // be in place first.
        ui::test::OnNextModalDialog([this, name](HWND files) {
            TypeText(files, controls::kFileFolderId, dir_);
            TypeText(files, controls::kFileNameId, name);
            Click(files, IDOK);
        });
        Click(dlg, IDOK);
    }
    std::string wav_;
};

// Each choice of width, side and rate as soxi reads the file; the 16-bit stereo copy is the
// source to the value; the result opens in a view of its own.
TEST_F(ProgramSaveFormatTest, TheFormWritesTheViewsWaveInTheChosenFormat) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    // Expected frames scale with the rate: 44100 * 48000 / 44100 = 48000, and 22050 Hz halves the
    // length to 22050. The first product, 2,116,800,000, is just below the int32 limit, so the
    // 64-bit cast leaves room for a longer tone. A single side or a mono mix gives one channel.
    struct Case {
        const char* name;
        int32_t bits, side;
        const char* rate;
        const char* soxiBits;
        int channels;
        int64_t frames;
    } cases[] = {
        {"same16", kBdBits16, kBdStereo, "44100", "16", 2, kFrames},
        {"mono24", kBdBits24, kBdMono, "48000", "24", 1, int64_t(kFrames) * 48000 / 44100},
        {"left8", kBdBits8, kBdLeft, "22050", "8", 1, kFrames / 2},
        {"right32", kBdBits32, kBdRight, "44100", "32", 1, kFrames},
    };
    // The form's opening state and its picture are checked in the first pass alone; the later
    // passes just set their choices and write.
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pass leaves its result open in a view of its own, so the source view is made
        // active again before the command is chosen.
        ProjectWindowsActivate(view, 0);
        ASSERT_TRUE(RunForm([&](HWND dlg) {
            if (first) {
                char title[300] = "";
                ui::GetWindowText(dlg, title, sizeof title);
                EXPECT_STREQ(title, "Save in new Format \"tone.wav\"");
                EXPECT_TRUE(Checked(dlg, kBdRangeComplete)) << "no marked range: the whole file";
                EXPECT_TRUE(Checked(dlg, kBdGenWave));
                EXPECT_EQ(ui::GetDlgItem(dlg, kBdPresets), nullptr) << "the form has no presets";
                EXPECT_EQ(ui::GetDlgItem(dlg, kBdRangeFreeze), nullptr);
                EXPECT_TRUE(Enabled(dlg, kBdRam));
                Click(dlg, kBdMp3);
                EXPECT_FALSE(Enabled(dlg, kBdBits24)) << "MP3 takes no width";
                // Wave has to be chosen again after the MP3 check, since the width buttons are
                // needed below and the result is looked for as a .wav file.
                Click(dlg, kBdWave);
                std::filesystem::create_directories(kortest::ArtifactsDir());
                // Lets waiting messages, repaints among them, be handled before the window is
                // captured.
                ui::PumpPendingMessages();
                EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/save_in_new_format.png").c_str(), dlg));
                first = false;
            }
            Click(dlg, c.bits);
            Click(dlg, c.side);
            TypeText(dlg, kBdRate, c.rate);
            OkWithName(dlg, c.name);
        }));
        // The name is typed without an extension, and the program is expected to add it: "same16"
        // becomes same16.wav.
        const std::string out = dir_ + c.name + ".wav";
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(Out("soxi -r '" + out + "'"), c.rate);
        EXPECT_EQ(Out("soxi -b '" + out + "'"), c.soxiBits);
        EXPECT_EQ(Out("soxi -c '" + out + "'"), std::to_string(c.channels));
        EXPECT_EQ(Out("soxi -s '" + out + "'"), std::to_string(c.frames));
        ProjektInfo* result = FindProject((std::string(c.name) + ".wav").c_str(), 1, 0, dir_.c_str());
        ASSERT_NE(result, nullptr) << "the result is open";
        // It is not enough that the wave project exists: one of the open views must play this very
        // project, compared by pointer.
        bool shown = false;
        for (ProjektInfo* v : Views()) shown = shown || WaveOf(v) == result;
        EXPECT_TRUE(shown) << "in a view, as wave files open here";
    }
    SF_INFO a, b;
    const std::vector<float> source = ReadFloats(wav_, &a), copy = ReadFloats(dir_ + "same16.wav", &b);
    // Equal sizes are required before the loop, which uses one index for both vectors.
    ASSERT_EQ(copy.size(), source.size());
    float worst = 0;
    for (size_t i = 0; i < copy.size(); ++i) worst = std::max(worst, std::fabs(copy[i] - source[i]));
    // Full scale is 1.0 here, so 1/32768 is one step of a 16-bit sample.
    EXPECT_LE(worst, 1.0f / 32768) << "within one step of the source";
    // The right side alone, as float.
    const std::vector<float> right = ReadFloats(dir_ + "right32.wav", &b);
    ASSERT_EQ(right.size(), size_t(kFrames));
    worst = 0;
    // The source is interleaved, so the right sample of frame i stands at 2 * i + 1: frame 0 is
    // compared with source[1] and frame 44099 with source[88199], the last one.
    for (size_t i = 0; i < right.size(); ++i) worst = std::max(worst, std::fabs(right[i] - source[2 * i + 1]));
    // About 3.3 steps of 16 bits, a little wider than the limit for the unconverted stereo copy.
    EXPECT_LE(worst, 1e-4f);
}

// Cancel: no file, no project, the choices as they were.
TEST_F(ProgramSaveFormatTest, CancelChangesNothing) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    const int before = OpenProjects();
    const int32_t flags4 = svc::app::GetProgramSetting("Factors", "Flags4", 0);
    // Counts regular files directly in the test folder; folders and their contents are left out.
    const auto files = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.is_regular_file() ? 1 : 0;
        return n;
    };
    // Taken after the program has started, so files written during start-up are in both counts.
    const int filesBefore = files();
    ASSERT_TRUE(RunForm([&](HWND dlg) {
        // Width and side are changed before Cancel so that there are choices to discard.
        Click(dlg, kBdBits24);
        Click(dlg, kBdMono);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(OpenProjects(), before);
    EXPECT_EQ(files(), filesBefore);
    // A missing entry reads as 0 both times, so this also holds when the setting has not been
    // stored yet.
    EXPECT_EQ(svc::app::GetProgramSetting("Factors", "Flags4", 0), flags4);
    EXPECT_EQ(Views().size(), 1u);
}

// RAM project: a saved ".RAP" holding the mix, and the wave file it was made from gone.
TEST_F(ProgramSaveFormatTest, TheRamProjectFormatMakesASavedRamProject) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(RunForm([&](HWND dlg) {
        Click(dlg, kBdRam);
        // This format has no settings page to open, but it still takes a bit width, which the next
        // check and the click on 16 bits rely on.
        EXPECT_FALSE(Enabled(dlg, kBdFormatSettings));
        EXPECT_TRUE(Enabled(dlg, kBdBits24));
        Click(dlg, kBdBits16);
        OkWithName(dlg, "inram");
    }));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "inram.wav")) << "the wave result is deleted";
    // The intermediate wave must be gone from the open projects as well as from the disk.
    EXPECT_EQ(FindProject("inram.wav", 1, 0, dir_.c_str()), nullptr);
    ProjektInfo* ram = FindProject("inram.RAP", 1, 0, dir_.c_str());
    ASSERT_NE(ram, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "inram.RAP")) << "saved";
    EXPECT_EQ(ram->pi_EditCount, 0);
    SampleInfo* t = FirstTrack(ram);
    ASSERT_NE(t, nullptr);
    // The low four bits alone are compared, so other bits set in the format word do not matter.
    EXPECT_EQ(t->si_Format & 0xF, uint32_t(kSdkRam));
    EXPECT_EQ(t->si_Channels, 2);
    // The comparison below reads one value for each source sample, so the length must match before
    // it starts.
    ASSERT_EQ(ram->pi_Length, kFrames);
    SF_INFO info;
    const std::vector<float> source = ReadFloats(wav_, &info);
    VPointer* vp = CreateSamplePointer(t, 0, kVpRead, __FILE__, __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    float worst = 0;
    // Each call reads one sample and moves on, so 88200 calls walk both channels in interleaved
    // order. The values are on the 16-bit scale and are divided to match libsndfile's: 16384
    // becomes 0.5.
    for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::fabs(ReadSampleFwd(vp) / 32768.0f - source[i]));
    FreeVPointer(vp, __FILE__, __LINE__);
    EXPECT_LE(worst, 1.0f / 32768);
}

// A VIP over a span of a linked wave file, its track turned down: saving asks, adapts a short
// range to the file's length, and the dialog writes the mix over the file, read back by
// libsndfile equal to the same render made beforehand.
class ProgramWriteBackTest : public apptest::ProgramFixture {
protected:
    // Without dither two renders of the same mix are the same to the value (after start-up,
    // which takes the setting).
    void NoDither() {
        dither_ = DitherMode;
        DitherMode = kDitherNone;
        FillDitherNoiseTable(kDitherNone, 0);
    }
    // DitherMode is a global that outlives the test, so it is put back here, before the base
    // fixture takes the program down.
    void TearDown() override {
        DitherMode = dither_;
        ProgramFixture::TearDown();
    }
    // Starts with a valid mode because TearDown writes it back even when a test stops before
    // NoDither has saved the real one.
    int32_t dither_ = kDitherTriangular;
};

TEST_F(ProgramWriteBackTest, SavingALinkedRangeWritesTheMixBackIntoTheFile) {
    ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
    const std::string linked = dir_ + "linked.wav";
    ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 '" + linked + "' synth 1 sine 440 sine 660 gain -6"));
    CKor4Doc* doc = OpenOnCommandLine(linked);
    ASSERT_NE(doc, nullptr);
    NoDither();
    ProjektInfo* wave = doc->m_Projekt;
    ASSERT_EQ(wave->pi_Length, kFrames);
    // The VIP is 132300 frames long, three times the wave, and is picked up through
    // GlobalNewProjekt after the call.
    char name[kMaxPath] = "linked.VIP", folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    apptest::NewRamVip(app_, name, folder, 1, 3 * kFrames);
    ProjektInfo* vip = GlobalNewProjekt;
    ASSERT_NE(vip, nullptr);
    vip->pi_Length = (3 * kFrames);
    constexpr int32_t kAt = 10000;
    // The object plays the whole wave from 10000 to 54100, and the link set below names that same
    // span.
    ASSERT_NE(apptest::AddSourceObject(FirstTrack(vip), wave, kAt, kAt + kFrames, 0), nullptr);
    // The level makes the mix differ from the file, which the last check needs: an unchanged level
    // could let a save that wrote nothing pass.
    FirstTrack(vip)->si_Volume = 16384;
    SetLinkedWave(vip, LinkedWave{linked, kAt, kFrames});

    // The same render, made before the file changes.
    vip->pi_RangeInfo.ri_Left = kAt;
    // The reference covers the object's full span, 10000 to 54100, so it has as many frames as the
    // linked file.
    vip->pi_RangeInfo.ri_Right = kAt + kFrames;
    BounceParams ref;
    ref.bp_Project = vip;
    ref.bp_RangeKind = kBounceMarked;
    ref.bp_Path = dir_ + "ref.wav";
    ref.bp_ShowPeak = false;
    ASSERT_EQ(BounceToFile(ref), kBounceDone);
    SF_INFO info;
    // The linked file's old samples must be read now, because the save below overwrites them.
    const std::vector<float> before = ReadFloats(linked, &info), expected = ReadFloats(ref.bp_Path, &info);
    ASSERT_EQ(expected.size(), before.size());

    vip->pi_RangeInfo.ri_Left = kAt;
    // 1000 frames against the file's 44100: the mismatch brings up the box about different
    // lengths.
    vip->pi_RangeInfo.ri_Right = kAt + 1000;
    std::string question, adapted, title;
    // Starts as true so that a bounce form that never opens fails the check below instead of
    // passing it.
    bool bitsOn = true;
    // Three dialogs follow one another: the question, the length notice, then the bounce form.
    // Each callback arms the next one before it clicks OK, because the next dialog opens as a
    // consequence of that click.
    ui::test::OnNextModalDialog([&](HWND ask) {
        question = Text(ask, controls::kReqTextId);
        ui::test::OnNextModalDialog([&](HWND box) {
            adapted = Text(box, controls::kBoxTextId);
            ui::test::OnNextModalDialog([&](HWND dlg) {
                char text[300] = "";
                ui::GetWindowText(dlg, text, sizeof text);
                title = text;
                bitsOn = Enabled(dlg, kBdBits24) || Enabled(dlg, kBdMp3) || Enabled(dlg, kBdGenObject);
                Click(dlg, IDOK);
            });
            Click(box, IDOK);
        });
        Click(ask, IDOK);
    });
    EXPECT_EQ(SaveProject(vip, 0, 0), 1);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(question, "Write changes back to file:\n" + linked + " ? ");
    // rfind with position 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(adapted.rfind("Length of selected range is different from length of wave file:\n" + linked, 0), 0u)
        << adapted;
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right - vip->pi_RangeInfo.ri_Left, kFrames) << "the range as long as the file";
    EXPECT_EQ(title, "Track Bouncing - linked.wav");
    EXPECT_FALSE(bitsOn) << "the file keeps its format";
    const std::vector<float> after = ReadFloats(linked, &info);
    // info was last filled by the read of the linked file just above, so these checks must stay
    // behind that read and before another one.
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(after.size(), expected.size());
    size_t differ = 0, changed = 0;
    float worst = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // The comparison is exact, which works only because dither is off in both renders; worst
        // is kept for the failure message.
        differ += after[i] != expected[i];
        worst = std::max(worst, std::fabs(after[i] - expected[i]));
        changed += std::fabs(after[i] - before[i]) > 0.01f;
    }
    EXPECT_EQ(differ, 0u) << "the file holds the mix to the value " << worst * 32768;
    // At least a quarter of the 88200 samples, 22050, must be exceeded by those that moved more
    // than 0.01, so a file left as it was cannot pass.
    EXPECT_GT(changed, after.size() / 4) << "and not its old values";
}

}  // namespace
