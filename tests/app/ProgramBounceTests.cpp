// The track bouncing dialog in the running program, driven like a user from its menu item:
// the enabling rules, a bounce into a new wave project (soxi and sox read the file, the peak
// message matches sox), into an object of the VIP and into a new VIP; presets saved, loaded
// and deleted; the refusals (no range, no disk space, a bad preset). Pictures go to the
// artifacts folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "AppTestEnv.h"
#include "controls/FileDialogs.h"
#include "controls/services/AppService.h"
#include "core/FileNames.h"
#include "controls/MessageBoxes.h"
#include "controls/Presets.h"
#include "controls/Requesters.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/mixdown/MixdownProject.h"
#include "project/AudioLoad.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/VPointer.h"
#include "core/services/EditService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipObjects.h"
#include "project/ObjectValues.h"
#include "ui/engine/BounceDialog.h"
#include "ui/media/ExportFileDialog.h"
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
using dlgtest::Png;
using kortest::Sh;
using dlgtest::Text;
using dlgtest::TypeText;

// Two seconds at 44100 Hz, the length of the sox tone made in SetUp. It converts to 48 kHz without
// a remainder: 88200 * 48000 / 44100 = 96000.
constexpr int32_t kFrames = 88200;

// sox's largest |amplitude| in dB of full scale.
double SoxPeakDb(const std::string& path) {
    const std::string s = Out("sox '" + path + "' -n stat");
    // Takes the number after the first colon that follows the key. A key that is not in the output
    // gives 0.0; if both are missing the result is minus infinity, so a comparison with a real
    // peak fails instead of passing by chance.
    auto value = [&](const char* key) {
        const size_t at = s.find(key);
        return at == std::string::npos ? 0.0 : std::atof(s.c_str() + s.find(':', at) + 1);
    };
    // The signal can peak on its negative side, so both extremes count by magnitude. A largest
    // amplitude of 0.5 gives about -6.02 dB.
    return 20.0 * std::log10(std::max(std::fabs(value("Maximum amplitude")), std::fabs(value("Minimum amplitude"))));
}

// Read through FreeBytes, and so only while a test has that function installed as the drive query
// hook. A test sets the value before it installs the hook.
int64_t g_freeBytes = -1;
int64_t FreeBytes(const char*) { return g_freeBytes; }

// Fixture for driving the dialog. StartWithVip comes first in a test, because it opens the program
// and sets the source project that AddObject needs. RunDialog then opens the dialog from the menu,
// and OkWithName, called from inside RunDialog's function, confirms it and answers the boxes that
// follow. Results are checked after RunDialog has returned.
class ProgramBounceTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // A fatal failure here keeps the test body from running, so a machine without sox reports
        // the missing package and not a row of odd mismatches.
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        source_ = dir_ + "tone.wav";
        // The channels carry different tones, 440 Hz and 660 Hz, so a mono mix differs from either
        // channel alone. The gain of -6 dB keeps the peak well below full scale.
        ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 '" + source_ + "' synth 2 sine 440 sine 660 gain -6"));
    }
    void TearDown() override {
        // Runs even when an assertion ended the test early, so a faked amount of free space cannot
        // reach the next test.
        SetDriveQueryHooksForTests(nullptr);
        ProgramFixture::TearDown();
    }
    // The program with the tone open and a two-track VIP whose first track plays it at 0.
    ProjektInfo* StartWithVip(int32_t tracks = 2) {
        // ASSERT macros need a function returning void, so failures here come back as nullptr and
        // the caller has to assert on the result.
        CKor4Doc* doc = OpenOnCommandLine(source_);
        if (!doc) return nullptr;
        source = doc->m_Projekt;
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        // The VIP is five seconds longer than its object, 88200 + 220500 = 308700 frames. A
        // mixdown that ran to the project's end would therefore differ in length from one that
        // stops at the object.
        apptest::NewRamVip(app_, name_, folder_, tracks, kFrames + 5 * 44100);
        // The new VIP is picked up from a global, so it has to be read straight after NewRamVip.
        // The kind check catches a different project being there.
        ProjektInfo* vip = GlobalNewProjekt;
        if (!vip || vip->pi_Kind != kProjektVip) return nullptr;
        vip->pi_Length = (kFrames + 5 * 44100);
        AddObject(FirstTrack(vip), 0, kFrames);
        // The marked range covers the object exactly, 0 to 88200. Tests that need an empty range
        // set both ends to 0 themselves.
        vip->pi_RangeInfo.ri_Left = 0;
        vip->pi_RangeInfo.ri_Right = kFrames;
        // The menu command is meant for the active project. Tests that open the dialog a second
        // time activate the VIP again first, since a bounce opens further projects.
        EXPECT_EQ(GetActiveProject(), vip);
        return vip;
    }
    // Takes a length, while AddSourceObject is given an end position: start 0 with 44100 frames is
    // passed on as 0 to 44100. The source member must be set by then.
    PlayListEntry* AddObject(SampleInfo* track, int32_t start, int32_t frames) {
        return apptest::AddSourceObject(track, source, start, start + frames, 0);
    }
    // The command from its menu item; fn drives the bounce dialog, which starts at Wave (the
    // format is kept for the program run).
    bool RunDialog(const std::function<void(HWND)>& fn) {
        bool seen = false;
        // The handler is set before the menu item is chosen, because the modal dialog opens and is
        // worked inside that call. An ASSERT that fails in fn leaves only fn, not the test.
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            // The test that loops over AIFF and MP3 relies on this: without it the second dialog
            // would start in the format of the first.
            Click(dlg, kBdWave);
            fn(dlg);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdTrackBouncing);
        // The handler refers to local variables of this call, so one that was not used must not
        // stay set after the return.
        ui::test::OnNextModalDialog(nullptr);
        // Tells that the command was found and the dialog came up, not that a bounce was made. A
        // dialog left with Cancel also returns true.
        return chosen && seen;
    }
    // OK, then the name in the file dialog, then (when given) the next box's text kept.
    void OkWithName(HWND dlg, const std::string& name, std::string* nextBox = nullptr) {
        // Handlers are set one step ahead: this one before the OK click that opens the file
        // dialog, the inner one before the OK click there. Name is captured by value, but nextBox
        // is only a pointer, so its string must outlive the dialogs. It stays as it was if no
        // further box appears.
        ui::test::OnNextModalDialog([this, name, nextBox](HWND files) {
            TypeText(files, controls::kFileFolderId, dir_);
            TypeText(files, controls::kFileNameId, name);
            if (nextBox)
                ui::test::OnNextModalDialog([nextBox](HWND box) {
                    *nextBox = Text(box, controls::kBoxTextId) + Text(box, controls::kReqTextId);
                    // Cancel is tried first and OK only if that click fails. A question is thus
                    // turned down, and a plain message with just an OK button is still closed.
                    ui::test::ClickControl(ui::GetDlgItem(box, IDCANCEL)) ||
                        ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
                });
            Click(files, IDOK);
        });
        Click(dlg, IDOK);
    }
    ProjektInfo* OpenWave(const std::string& name) {
        return FindProject(name.c_str(), 1, 0, dir_.c_str());
    }

    std::string source_;
    // Set by StartWithVip and null before it; the wave project that the VIP's objects play.
    ProjektInfo* source = nullptr;
    char name_[260] = "mix.VIP", folder_[260] = "";
};

// The dialog's first view, then a 24-bit mono bounce at 48 kHz into a new wave project: the
// file as soxi reads it, its peak as sox measures it in the message.
TEST_F(ProgramBounceTest, TheDialogBouncesTheRangeIntoANewWaveProject) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    // Three entries to follow through the bounce: a marker inside the range, a marker at 88210,
    // ten frames past its end, and a range from 22050 to 44100. The checks after the bounce look
    // for the first and third at the new rate and for the second to be gone.
    ASSERT_NE(NewCursorEntry(vip, CursorRequest{44100, "Verse", 1}), nullptr);
    ASSERT_NE(NewCursorEntry(vip, CursorRequest{kFrames + 10, "After", 1}), nullptr);
    ASSERT_NE(NewRangeEntry(vip, RangeRequest{22050, 44100, 0, 0, "Hook", 1}), nullptr);
    std::string peak;
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, kBdRangeMarked)) << "a marked range chooses it";
        EXPECT_TRUE(Checked(dlg, kBdGenWave));
        EXPECT_TRUE(Checked(dlg, kBdBits16));
        EXPECT_EQ(Text(dlg, kBdRate), "44100");
        EXPECT_TRUE(Enabled(dlg, kBdRangeFreeze)) << "a VIP offers freezing";
        EXPECT_FALSE(Enabled(dlg, kBdSurroundActive)) << "not a surround project";
        EXPECT_FALSE(Enabled(dlg, kBdExcludeTrack)) << "only for a new object";
        EXPECT_FALSE(ui::IsWindowVisible(ui::GetDlgItem(dlg, kBdSixMono))) << "collapsed";
        Png(dlg, "bounce_dialog.png");
        // MP3 forces stereo and 16 bits; back at Wave the resolutions return.
        Click(dlg, kBdBits24);
        Click(dlg, kBdMp3);
        EXPECT_TRUE(Checked(dlg, kBdBits16));
        EXPECT_FALSE(Enabled(dlg, kBdBits24));
        EXPECT_FALSE(Enabled(dlg, kBdMono));
        Click(dlg, kBdWave);
        EXPECT_TRUE(Enabled(dlg, kBdBits24));
        // A new object checks both exclusions, a wave project clears them.
        Click(dlg, kBdGenObject);
        EXPECT_TRUE(Checked(dlg, kBdExcludeMaster) && Checked(dlg, kBdExcludeTrack));
        Click(dlg, kBdGenWave);
        EXPECT_FALSE(Checked(dlg, kBdExcludeMaster));
        Click(dlg, kBdExpand);
        EXPECT_TRUE(ui::IsWindowVisible(ui::GetDlgItem(dlg, kBdSixMono)));
        Click(dlg, kBdBits24);
        Click(dlg, kBdMono);
        // Asks for the peak message, which OkWithName then stores in peak.
        Click(dlg, kBdCalcDb);
        TypeText(dlg, kBdRate, "48000");
        Png(dlg, "bounce_dialog_set.png");
        OkWithName(dlg, "mono24", &peak);
    }));
    const std::string wav = dir_ + "mono24.wav";
    ASSERT_TRUE(std::filesystem::exists(wav));
    EXPECT_EQ(Out("soxi -r '" + wav + "'"), "48000");
    EXPECT_EQ(Out("soxi -c '" + wav + "'"), "1");
    EXPECT_EQ(Out("soxi -b '" + wav + "'"), "24");
    // The product 88200 * 48000 is 4233600000, too large for 32 bits, hence the int64_t. The
    // expected length is 96000 frames.
    EXPECT_EQ(Out("soxi -s '" + wav + "'"), std::to_string(int64_t(kFrames) * 48000 / 44100));
    // The prefix is 21 characters long, which is the offset used to read the number below. It is
    // an ASSERT because that offset is only valid if the prefix is there.
    ASSERT_EQ(peak.rfind("Maximum amplitude is ", 0), 0u) << peak;
    EXPECT_NEAR(std::atof(peak.c_str() + 21), SoxPeakDb(wav), 0.05);
    ProjektInfo* result = OpenWave("mono24.wav");
    ASSERT_NE(result, nullptr) << "the result is an open wave project";
    EXPECT_EQ(result->pi_Rate, 48000);
    // The span's markers and ranges at the new rate, and the take over the whole result.
    const PlayListEntry* verse = FindMarkerByName(result, "Verse", 0);
    ASSERT_NE(verse, nullptr);
    // Positions scale with the rate: 44100 * 48000 / 44100 = 48000 here, and 22050 becomes 24000
    // for the start of the range below.
    EXPECT_EQ(verse->ple_SourceStart, 48000);
    EXPECT_EQ(FindMarkerByName(result, "After", 0), nullptr) << "outside the rendered span";
    const PlayListEntry* hook = FindRangeByName(result, "Hook");
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->ple_SourceStart, 24000);
    EXPECT_EQ(hook->ple_SourceEnd, 48000);
    const PlayListEntry* take = FindRangeByName(result, "Take1");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->ple_SourceEnd, result->pi_Length);
    // The choices live on in the flag words.
    EXPECT_EQ(uint32_t(svc::app::GetProgramSetting("Factors", "Flags3", 0)) & 0x800000u, 0x800000u);
    EXPECT_EQ(uint32_t(svc::app::GetProgramSetting("Factors", "Flags4", 0)) & 0x7u, 0x2u);
}

// A new object on the VIP's free track, and a new VIP holding the result.
TEST_F(ProgramBounceTest, TheResultBecomesAnObjectOrANewVip) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    const int32_t undoBefore = vip->pi_UndoCount;
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kBdGenObject);
        OkWithName(dlg, "object");
    }));
    EXPECT_EQ(vip->pi_UndoCount, undoBefore + 1) << "one step for the new object";
    // rfind with position 0 can match only at the start, so this tests for a prefix and lets the
    // name go on after "Bouncing".
    EXPECT_EQ(std::string(GetUndoCopy(vip, 0)->pi_UndoName).rfind("Bouncing", 0), 0u);
    SampleInfo* second = TrackAt(vip, 1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->si_Objects, 1) << "on the first free track";
    const PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&second->si_PlayList));
    EXPECT_EQ(o->ple_StartZeit, 0);
    // The object is as long as the marked range, although the project itself is 308700 frames
    // long.
    EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, kFrames);
    // Compares pointers: the object must play the very project that is open for the new file, not
    // a second copy of it.
    EXPECT_EQ(o->ple_PI, OpenWave("object.wav"));

    // The first bounce has opened its result, so the VIP is made active again before the menu
    // command is used.
    ProjectWindowsActivate(vip, 0);
    ASSERT_EQ(GetActiveProject(), vip);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kBdGenVip);
        OkWithName(dlg, "forvip");
    }));
    ProjektInfo* made = FindProject("NEW.VIP", 2, 0, nullptr);
    ASSERT_NE(made, nullptr);
    SampleInfo* first = FirstTrack(made);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->si_Objects, 1);
    EXPECT_EQ(FromNode<PlayListEntry>(ListFirst(&first->si_PlayList))->ple_PI, OpenWave("forvip.wav"));
}

// MP3 and AIFF through their exporters, loaded back as the result.
TEST_F(ProgramBounceTest, CompressedAndAiffFormatsGoThroughTheirExporters) {
    ASSERT_TRUE(Sh("mpg123 --version")) << "mpg123 is not installed";
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    struct Case {
        int32_t button;
        const char* name;
        const char* file;
    };
    // Both formats are bounced from the same VIP, which is why it is activated again at the top of
    // the loop.
    for (const Case& c : {Case{kBdAiff, "aiff", "aiff.aif"}, Case{kBdMp3, "mp3", "mp3.mp3"}}) {
        SCOPED_TRACE(c.file);
        ProjectWindowsActivate(vip, 0);
        ASSERT_TRUE(RunDialog([&](HWND dlg) {
            Click(dlg, c.button);
            OkWithName(dlg, c.name);
        }));
        std::string path = dir_ + c.file;
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_NE(OpenWave(c.file), nullptr) << "loaded back";
        // The MP3 is decoded to a wave file first, and soxi then reads rate and channels from that
        // file.
        if (c.button == kBdMp3) {
            ASSERT_TRUE(Sh("mpg123 -q -w '" + dir_ + "decoded.wav' '" + path + "'"));
            path = dir_ + "decoded.wav";
        }
        EXPECT_EQ(Out("soxi -r '" + path + "'"), "44100");
        EXPECT_EQ(Out("soxi -c '" + path + "'"), "2");
    }
    // Only the AIFF is held to an exact length, 88200 frames. MP3 works in fixed blocks, and its
    // encoders add padding.
    EXPECT_EQ(Out("soxi -s '" + dir_ + "aiff.aif'"), std::to_string(kFrames));
}

// Surround active: its rules, then six mono files and their "_SUR.VIP".
TEST_F(ProgramBounceTest, ASurroundBounceMakesSixFilesAndTheirVip) {
    // Written before StartWithVip opens the program, as are the virtual devices below, so that
    // both are in place when it starts.
    plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
    plat::VirtualDeviceConfig devices[3];
    for (int i = 0; i < 3; ++i) {
        devices[i].vd_KeepOutput = 0;
        std::snprintf(devices[i].vd_Name, sizeof devices[i].vd_Name, "Out %d", i);
    }
    plat::VirtualSetWaveDevices(devices, 3);
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    // The three devices stand for the three stereo pairs of the surround output: 0 for bass and
    // center, 1 for front, 2 for back. The two aux units are set to the front and back devices.
    PlaySettings.AuxDevice1 = 1;
    PlaySettings.AuxDevice2 = 2;
    PlaySettings.SurBassCenterDevice = 0;
    PlaySettings.SurLRFrontDevice = 1;
    PlaySettings.SurLRBackDevice = 2;
    // As the surround mode leaves the project: its master feeds both aux units.
    vip->pi_Surround.sl_Switch = 1;
    vip->pi_Master.ms_Flags |= kMasterAux1 | kMasterAux1Own | kMasterAux2 | kMasterAux2Own;
    std::string shown;
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        ASSERT_TRUE(Enabled(dlg, kBdSurroundActive));
        // New object is chosen first so that its change to a new VIP can be seen. It also checks
        // the master exclusion, as the first test shows, so the unchecked box below is the work of
        // the surround switch.
        Click(dlg, kBdGenObject);
        Click(dlg, kBdExpand);
        Click(dlg, kBdSurroundActive);
        EXPECT_TRUE(Checked(dlg, kBdGenVip)) << "a new object becomes a new VIP";
        EXPECT_FALSE(Checked(dlg, kBdExcludeMaster));
        EXPECT_FALSE(Enabled(dlg, kBdMp3));
        EXPECT_FALSE(Enabled(dlg, kBdBits32));
        EXPECT_FALSE(Enabled(dlg, kBdMono));
        EXPECT_FALSE(Enabled(dlg, kBdMultiTrack));
        EXPECT_FALSE(Enabled(dlg, kBdAc3)) << "no encoder path";
        EXPECT_TRUE(Enabled(dlg, kBdThreeStereo));
        Png(dlg, "bounce_dialog_surround.png");
        OkWithName(dlg, "sur", &shown);
    }));
    // Still empty because no box followed the file dialog. An error message would have been caught
    // here.
    EXPECT_EQ(shown, "");
    for (const std::string& f : SurroundFileNames(dir_ + "sur.wav", 6)) {
        EXPECT_TRUE(std::filesystem::exists(f)) << f;
        EXPECT_EQ(Out("soxi -c '" + f + "'"), "1") << f;
    }
    ProjektInfo* made = FindProject("sur_SUR.VIP", 2, 0, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TrackCount(made), 6);
    // Track indexes start at 0, so this is the second of the six tracks.
    EXPECT_STREQ(TrackAt(made, 1)->si_Name, "Center");
    EXPECT_NE((uint32_t(svc::app::GetProgramSetting("Factors", "Flags2", 0)) & 0x20u), 0u) << "surround kept";
}

// Into a loaded RAM wave project: a mono 16-bit target takes the mono mix after its end (or
// from 0, lengthened), its own values before it untouched; a file-backed one is refused.
TEST_F(ProgramBounceTest, TheMixGoesIntoALoadedWaveProject) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    char ramName[kMaxPath], ramFolder[kMaxPath];
    CKor4Doc* doc = apptest::NewRamProject(app_, "base.RAP", dir_, ramName, ramFolder, sizeof ramName);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* target = doc->m_Projekt;
    ASSERT_EQ(target->pi_Length, 4410);
    {
        // Writes a ramp 0, 7, 14 up to 6993. The values fit into 16 bits and no two are equal, so
        // a shift by a single frame would show when they are read back.
        VPointer* vp = CreateSamplePointer(FirstTrack(target), 0, kVpRead | kVpWrite, __FILE__, __LINE__, 0);
        ASSERT_NE(vp, nullptr);
        for (int32_t i = 0; i < 1000; ++i) WriteSampleFwd(vp, float(i * 7));
        // The pointer is released before the project it points into is resized.
        FreeVPointer(vp, __FILE__, __LINE__);
    }
    // Cuts the 4410 frames down to the 1000 that were just written, so the whole target has known
    // content and its end is at 1000.
    svc::edit::ResizeWaveProject(target, 1000);
    ASSERT_EQ(target->pi_Length, 1000);
    // Makes the reference: the same range bounced in mono to a file and loaded again. The target
    // is later compared with it frame by frame.
    BounceParams p;
    p.bp_Project = vip;
    p.bp_RangeKind = kBounceMarked;
    p.bp_ChannelMode = kBounceMono;
    p.bp_Path = dir_ + "ref.wav";
    ASSERT_EQ(BounceToFile(p), kBounceDone);
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%sref.wav", dir_.c_str());
    ProjektInfo* ref = LoadAudioFile(path, 0, kLoadAudio, 0, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->pi_Length, kFrames);

    // Reads n frames of the first track from position at. If no pointer can be made the vector is
    // empty, which the size check on the bounced part reports.
    auto values = [](ProjektInfo* pi, int32_t at, int32_t n) {
        std::vector<float> v;
        VPointer* vp = CreateSamplePointer(FirstTrack(pi), uint32_t(at), kVpRead, __FILE__, __LINE__, 0);
        for (int32_t i = 0; vp && i < n; ++i) v.push_back(ReadSampleFwd(vp));
        if (vp) FreeVPointer(vp, __FILE__, __LINE__);
        return v;
    };
    const std::vector<float> before = values(target, 0, 1000), mix = values(ref, 0, kFrames);
    // The order matters. Appending first puts the mix at 1000 and makes the length 1000 + 88200 =
    // 89200. The second pass writes from 0 and ends at 88200, inside that length, so the same
    // length is expected both times.
    for (bool extend : {false, true}) {
        SCOPED_TRACE(extend ? "from 0" : "appended");
        ProjectBounce b;
        b.pb_Bounce = p;
        b.pb_Bounce.bp_ChannelMode = kBounceStereo;  // the mono target takes the mono mix
        b.pb_Target = target;
        b.pb_Extend = extend;
        const int32_t at = extend ? 0 : 1000;
        ASSERT_EQ(BounceToProject(b), target);
        EXPECT_EQ(target->pi_Length, 1000 + kFrames);
        if (!extend) { EXPECT_EQ(values(target, 0, 1000), before) << "its own values stay"; }
        const std::vector<float> got = values(target, at, kFrames);
        // Must hold before the loop below, which uses the indexes of got on mix.
        ASSERT_EQ(got.size(), mix.size());
        float worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - mix[i]));
        EXPECT_LE(worst, 2.0f) << "within the two renders' dither";
    }
    // The name is built like that of the working file, with the process id in it. A change to that
    // naming has to be made here too, or the check would look for a name that is not in use.
    EXPECT_FALSE(std::filesystem::exists(std::string(target->pi_Folder) + ".base.RAP.bounce-" +
                                         std::to_string(getpid()) + ".wav"));
    // ref was loaded from ref.wav, so it serves as the file-backed target. The refusal shows as a
    // null result and an unchanged length.
    ProjectBounce onFile;
    onFile.pb_Bounce = p;
    onFile.pb_Target = ref;
    EXPECT_EQ(BounceToProject(onFile), nullptr);
    EXPECT_EQ(ref->pi_Length, kFrames);
}

// File > Export of a VIP with "Each CD-Track in a file": one mixdown per CD track's span.
TEST_F(ProgramBounceTest, AVipExportsEachCdTrackThroughTheMixdown) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    // Emptied so that the last check can tell whether the export put the range back after working
    // through the spans.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    for (int32_t at : {0, 30000}) {
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{at, "Track", 1});
        ASSERT_NE(m, nullptr);
        // The flag makes an ordinary marker a CD track start. With starts at 0 and 30000 and the
        // end mark at 88200, the spans are 30000 and 58200 frames.
        m->ple_Flags |= kMarkerCdTrack;
    }
    PlayListEntry* end = NewCursorEntry(vip, CursorRequest{kFrames, "End", 1});
    ASSERT_NE(end, nullptr);
    end->ple_Flags |= kMarkerCdEnd;
    ExportFileSwitches = {1, 0, 0};
    // Export has a menu item and a dialog of its own, so RunDialog, which is tied to the bounce
    // command and its buttons, is not used. The handler is again set before the item is chosen.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, controls::kFileTypeId), 0));
        Click(dlg, kEfdPerCdTrackId);
        TypeText(dlg, controls::kFileFolderId, dir_);
        TypeText(dlg, controls::kFileNameId, "cd.wav");
        Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33003));
    ui::test::OnNextModalDialog(nullptr);
    // The switches are global, so they are put back for the tests that follow.
    ExportFileSwitches = {0, 0, 0};
    EXPECT_EQ(Out("soxi -s '" + dir_ + "cd_01.wav'"), "30000");
    EXPECT_EQ(Out("soxi -s '" + dir_ + "cd_02.wav'"), std::to_string(kFrames - 30000));
    // The typed name serves only as the base for the numbered names; no file is made under it.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "cd.wav"));
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, 0) << "the range is as before";
}

// Each track with objects to a file of its own, numbered in order: tracks 1 and 3 give 01, 02.
TEST_F(ProgramBounceTest, AMultitrackBounceNumbersTheTracksWithObjects) {
    ProjektInfo* vip = StartWithVip(3);
    ASSERT_NE(vip, nullptr);
    // The index 2 is the third track. Track 2 stays empty, so the numbering has a gap to skip, and
    // the object is half as long as the first one, 44100 frames.
    AddObject(TrackAt(vip, 2), 0, kFrames / 2);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kBdMultiTrack);
        OkWithName(dlg, "track");
    }));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "track01.wav"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "track02.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "track03.wav"));
    // Track 3's object alone: half as long before the tail, and not the first track's tone.
    EXPECT_EQ(Out("soxi -s '" + dir_ + "track01.wav'"), std::to_string(kFrames));
    // As long as the first file, because both cover the marked range of 88200 frames, whatever the
    // length of the object.
    EXPECT_EQ(Out("soxi -s '" + dir_ + "track02.wav'"), std::to_string(kFrames));
    // Mixes the first file with the inverted second one and measures only what follows frame
    // 44100. If both held the same tone they would cancel to nearly 0. With the second one silent
    // there, the first remains and its peak is above 0.1. stat writes to the error stream, hence
    // the redirection before grep.
    const std::string diff = Out("sox -m -v 1 '" + dir_ + "track01.wav' -v -1 '" + dir_ +
                                 "track02.wav' -n trim " + std::to_string(kFrames / 2) + "s stat 2>&1 | grep 'Maximum amplitude'");
    ASSERT_FALSE(diff.empty());
    EXPECT_GT(std::atof(diff.c_str() + diff.find(':') + 1), 0.1) << "track 3 is silent after its object";
    for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n))
        EXPECT_EQ(FromNode<SampleInfo>(n)->si_State & 0x400u, 0u) << "the marks are cleared";

    // As new objects: one per bounced track, on free tracks, and one undo step for them all.
    const int32_t undoBefore = vip->pi_UndoCount;
    ProjectWindowsActivate(vip, 0);
    // The multitrack button is not clicked again: the choice is kept from the first run, as
    // each02.wav below shows.
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kBdGenObject);
        OkWithName(dlg, "each");
    }));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "each02.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "each03.wav")) << "a track filled by the first bounce is not bounced";
    int32_t objects = 0;
    for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n)) objects += FromNode<SampleInfo>(n)->si_Objects;
    // Two objects from the start plus one for each of the two bounced tracks.
    EXPECT_EQ(objects, 4);
    EXPECT_EQ(vip->pi_UndoCount, undoBefore + 1);
    EXPECT_EQ(std::string(GetUndoCopy(vip, 0)->pi_UndoName).rfind("Bouncing", 0), 0u);
}

// The surround split's VIP: six mono files in the panner's order, or three stereo ones named;
// and the temporary float mixdown of the float exports.
TEST_F(ProgramBounceTest, SurroundFilesMakeTheirVipAndTheTemporaryMixdownIsHidden) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    std::vector<ProjektInfo*> six;
    for (const std::string& name : SurroundFileNames(dir_ + "cut.wav", 6)) {
        // Six short mono files made by sox stand in for a bounce, so MakeSurroundVip is tested
        // without the dialog or surround devices.
        ASSERT_TRUE(Sh("sox -n -r 44100 -c 1 -b 16 '" + name + "' synth 0.5 sine 300"));
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", name.c_str());
        // The projects are collected in the order of SurroundFileNames. The loop further down
        // checks which file ends up on which track.
        six.push_back(LoadAudioFile(path, 0, kLoadHdProjekt, 0, nullptr, nullptr, nullptr, 0));
        ASSERT_NE(six.back(), nullptr) << name;
    }
    ProjektInfo* sur = MakeSurroundVip(vip, dir_ + "cut.wav", six);
    ASSERT_NE(sur, nullptr);
    EXPECT_STREQ(sur->pi_Name, "cut_SUR.VIP");
    ASSERT_EQ(TrackCount(sur), 6);
    const char* order[6] = {"_FL", "_C", "_FR", "_SL", "_SR", "_LFE"};
    // Expected horizontal panner position for each track, in the order of the names above: the
    // left channels lie below the center's 500, the right ones above it.
    const int32_t x[6] = {221, 500, 778, 361, 640, 0};
    for (int32_t t = 0; t < 6; ++t) {
        SampleInfo* track = TrackAt(sur, t);
        ASSERT_EQ(track->si_Objects, 1) << t;
        const ProjektInfo* file = FromNode<PlayListEntry>(ListFirst(&track->si_PlayList))->ple_PI;
        EXPECT_EQ(std::filesystem::path(file->pi_Name).stem().string(), std::string("cut") + order[t]);
        EXPECT_EQ(sur->pi_Surround.sl_X[t], x[t]);
    }
    EXPECT_STREQ(TrackAt(sur, 5)->si_Name, "LFE");

    ProjectWindowsActivate(vip, 0);
    ProjektInfo* temp = MixdownVipToTemp(vip, 1);
    ASSERT_NE(temp, nullptr);
    // 88200 frames, although the VIP itself is 308700 long.
    EXPECT_EQ(temp->pi_Length, kFrames) << "to the last object's end";
    EXPECT_EQ(FirstTrack(temp)->si_SampleBytes, 4) << "float";
    EXPECT_NE(temp->pi_Flags & kPfHidden, 0u);
    // The path is built while temp is still valid, since CloseTempMixdown ends its use.
    const std::string path = std::string(temp->pi_Folder) + temp->pi_Name;
    EXPECT_TRUE(std::filesystem::exists(path));
    CloseTempMixdown(temp);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Save, load (from the list) and delete a preset; a bad preset and 20 bits.
TEST_F(ProgramBounceTest, PresetsAreSavedLoadedAndDeleted) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    std::filesystem::create_directories(folder);
    // Stereo=3 is the stored value for mono, as the check on Mine.bou shows. If this preset were
    // applied in spite of its version, the dialog would change to mono, and the later check on the
    // right channel would fail.
    apptest::WriteAll(std::string(folder) + "Bad.bou", "[Bounce]\nVersion=0\nStereo=3\n");
    // Both files are written before the dialog opens, so its list can offer them.
    apptest::WriteAll(std::string(folder) + "Twenty.bou", "[Bounce]\nVersion=1001\nBitresolution=20\nStereo=2\n");
    std::string wrong;
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kBdMono);
        Click(dlg, kBdBits8);
        ui::test::OnNextModalDialog([&](HWND files) {
            EXPECT_EQ(Text(files, controls::kFileNameId), "Preset.bou");
            // Typed without an extension; the check below expects the dialog to have added .bou.
            TypeText(files, controls::kFileNameId, "Mine");
            Click(files, IDOK);
        });
        Click(dlg, kBdPresetSave);
        EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "Mine.bou"));
        // The default of -1 is not a value the test expects, so a missing key fails the
        // comparison.
        EXPECT_EQ(plat::IniGetInt((std::string(folder) + "Mine.bou").c_str(), "Bounce", "Stereo", -1), 3);
        EXPECT_EQ(plat::IniGetInt((std::string(folder) + "Mine.bou").c_str(), "Bounce", "Bitresolution", -1), 8);
        const HWND combo = ui::GetDlgItem(dlg, kBdPresets);
        // Searches the list by text, so the test does not depend on the order of the entries. It
        // returns false for a name that is not there, which is also how the deletion is checked at
        // the end.
        auto pick = [&](const char* name) {
            const LRESULT n = ui::SendMessage(combo, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < n; ++i) {
                char text[260] = "";
                ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
                if (std::string(text) == name) return ui::test::SelectItem(combo, int(i));
            }
            return false;
        };
        // Moves both settings away from the saved ones; otherwise loading Mine would prove
        // nothing.
        Click(dlg, kBdStereo);
        Click(dlg, kBdBits16);
        EXPECT_EQ(Text(dlg, kBdPresets), "Mine");
        Click(dlg, kBdPresetLoad);
        EXPECT_TRUE(Checked(dlg, kBdMono));
        EXPECT_TRUE(Checked(dlg, kBdBits8));
        // Picking an entry from the list loads it at once, without the load button.
        ASSERT_TRUE(pick("Twenty"));
        EXPECT_TRUE(Checked(dlg, kBdRight));
        EXPECT_TRUE(Checked(dlg, kBdBits16)) << "20 bits load as 16";
        // Set before the pick, because the message comes up while the selection is being handled.
        ui::test::OnNextModalDialog([&](HWND box) {
            wrong = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        ASSERT_TRUE(pick("Bad"));
        EXPECT_TRUE(Checked(dlg, kBdRight)) << "a bad preset changes nothing";
        Png(dlg, "bounce_dialog_presets.png");
        // The preset to be deleted has to be the selected one.
        ASSERT_TRUE(pick("Mine"));
        std::string question;
        ui::test::OnNextModalDialog([&](HWND ask) {
            question = Text(ask, controls::kReqTextId);
            Click(ask, IDOK);
        });
        Click(dlg, kBdPresetDelete);
        EXPECT_EQ(question, "The preset will be deleted! Are you sure?");
        EXPECT_FALSE(std::filesystem::exists(std::string(folder) + "Mine.bou"));
        EXPECT_FALSE(pick("Mine"));
        // Closes the dialog without a bounce; RunDialog still returns true, because the dialog was
        // seen.
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(wrong, "Wrong File Format...");
}

// Only marked range without a range, and a disk without room: a message, and nothing made.
TEST_F(ProgramBounceTest, RefusalsLeaveNothingBehind) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    vip->pi_RangeInfo.ri_Right = vip->pi_RangeInfo.ri_Left = 0;
    std::string message;
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, kBdRangeLastObject)) << "an empty range starts at the last object";
        // Chosen by hand, since the dialog itself moves away from the marked range when that is
        // empty.
        Click(dlg, kBdRangeMarked);
        ui::test::OnNextModalDialog([&](HWND box) {
            message = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(message, "No range marked!");

    // Far too little: 88200 frames in 16-bit stereo need 88200 * 4 = 352800 bytes.
    g_freeBytes = 4096;
    const DriveQueryHooks hooks{FreeBytes, nullptr};
    SetDriveQueryHooksForTests(&hooks);
    std::string question;
    // OkWithName stores the text of the question and prefers Cancel, so the bounce is turned down.
    ASSERT_TRUE(RunDialog([&](HWND dlg) { OkWithName(dlg, "full", &question); }));
    // The amount of free space is shown with a dot between the thousands, so 4096 reads as 4.096.
    EXPECT_NE(question.find("4.096"), std::string::npos) << question;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "full.wav"));
    EXPECT_EQ(OpenWave("full.wav"), nullptr);
}

}  // namespace
