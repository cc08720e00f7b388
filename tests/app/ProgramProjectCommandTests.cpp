// The project menu's whole-project and channel-layout commands in the running program: their
// update rules over project states, one track doubled and mixed back, two mono files linked
// as the tracks of one project (and split back) or merged into a stereo file, the overview
// rebuilt, the play direction, iconising, and the Broadcast Wave Manager typing into a file's "bext"
// chunk. Files are read back by libsndfile and its tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/doc/BroadcastManager.h"
#include "app/doc/DocCommands.h"
#include "app/doc/DocProjectCommands.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/RecordUiService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "project/ObjectValues.h"
#include "core/services/WindowsService.h"
#include "core/PlayListEntry.h"
#include "edit/TrackLayout.h"
#include "engine/devices/EngineState.h"
#include "engine/render/TrackRouting.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/WavTestEnv.h"
#include "view/TrackView.h"

namespace {

// Menu and Choose take these ids as plain numbers. An id that the menu bar does not have makes
// them report a failure with that number printed.
constexpr UINT kCmdRebuild = 32934, kCmdToMono = 32915, kCmdToTracks = 32916, kCmdLink = 32913, kCmdSplit = 32912;
constexpr UINT kCmdIconise = 33040, kCmdSave = 57603, kCmdDirection = 33022, kCmdSilent = 33015, kCmdBroadcast = 33600;
// Length of the test files, and the bound for Expected. Value steps by 37 modulo 20000, and the
// two share no factor, so no value repeats within 6000 frames and a shift by one frame shows as
// clearly as a swapped file. Frame 0 is -9000 in file 1 and -8000 in file 2.
constexpr int kFrames = 6000;

// The values of a mono file: distinct per file so a swap shows.
int16_t Value(int file, int i) { return int16_t(((i * 37 + file * 1000) % 20000) - 10000); }

// The assertion inside returns from this helper and not from the calling test, which goes on with
// the failure recorded.
void WriteMono(const std::string& path, int file) {
    std::vector<double> s(kFrames);
    // Brings the integers into the -1 to 1 range of floating-point samples: -9000 becomes about
    // -0.275. The values stay between -10000 and 9999, far from clipping, so the 16-bit file can
    // give back the same integers.
    for (int i = 0; i < kFrames; ++i) s[size_t(i)] = Value(file, i) / 32768.0;
    ASSERT_TRUE(wavtest::WriteWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, s));
}

// libsndfile's 16-bit values of one channel.
std::vector<int16_t> Channel(const std::string& path, int channel) {
    // The integers come interleaved, with a 16-bit sample in the upper half of 32 bits, hence the
    // start at the channel's index, the step by the channel count and the shift by 16. With no
    // samples the loop does not run and the empty result differs from Expected.
    const wavtest::SndfileView v = wavtest::ReadWithSndfile(path);
    std::vector<int16_t> out;
    for (size_t i = size_t(channel); i < v.ints.size(); i += size_t(v.info.channels)) out.push_back(int16_t(v.ints[i] >> 16));
    return out;
}

// Comparing against this vector checks the length too: a file with one frame more or less than
// kFrames is unequal even when the shared samples agree.
std::vector<int16_t> Expected(int file) {
    std::vector<int16_t> out;
    for (int i = 0; i < kFrames; ++i) out.push_back(Value(file, i));
    return out;
}

// Drives the running program through its menu bar and finds the projects afterwards by name,
// because several commands close, rename or create projects and leave older pointers unusable.
class ProgramProjectCommandTest : public apptest::ProgramFixture {
protected:
    // The record-state hook is set outside the fixture object, so it is taken out here as well,
    // before the base class shuts the program down.
    void TearDown() override {
        svc::recordui::Patch().GetRecordState = nullptr;
        ProgramFixture::TearDown();
    }
    // Handling one message can post others, so several rounds are run. The checks after a command
    // rely on those follow-up messages having been handled.
    static void Pump() {
        for (int i = 0; i < 8; ++i) ui::PumpPendingMessages();
    }
    HWND Frame() { return GetKorMainFrame()->Handle(); }
    struct State {
        bool enabled, checked;
    };
    // The state starts out zeroed, so an item that is not found reads as disabled and unchecked,
    // and the failed expectation names its id without ending the test.
    State Menu(UINT id) {
        State s{};
        std::string text;
        EXPECT_TRUE(ui::test::GetMenuBarItemState(Frame(), id, &s.enabled, &s.checked, &text)) << id;
        return s;
    }
    // The project's window activated and its view focused; the project may be gone after.
    void Focus(ProjektInfo* pi) {
        // Document and view are looked up before the activation, since activating a window can
        // complete an armed link and close this very project.
        CKor4Doc* doc = FindProjectDocument(pi);
        ASSERT_TRUE(doc && doc->m_Frame);
        CKor4View* view = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView());
        ui::ActivateChildFrame(doc->m_Frame);
        Pump();
        // The second lookup guards the view pointer: if pumping the activation closed the project,
        // its view went too and must not be given the focus.
        if (view && FindProjectDocument(pi) == doc) view->SetFocus();
        Pump();
    }
    // The focused project window chooses the item of the menu bar.
    void Choose(ProjektInfo* pi, UINT id) {
        // The menu commands act on the active project, so its window gets the focus first. That
        // step can itself close the project, which is why the document is looked up again before
        // the item is chosen.
        Focus(pi);
        ASSERT_NE(FindProjectDocument(pi), nullptr);
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), id)) << id;
        Pump();
    }
    // Matches the whole name up to the dot: "left" finds "left.wav" but not "left1.wav", which
    // keeps the halves of a split apart from their source. The first match in the list wins, and
    // null means there is no such project.
    static ProjektInfo* WaveNamed(const char* title) {
        for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            if (std::strncmp(pi->pi_Name, title, std::strlen(title)) == 0 && pi->pi_Name[std::strlen(title)] == '.')
                return pi;
        }
        return nullptr;
    }
    // Gives an empty path when the track or its extension does not exist, so callers can pass the
    // result on without a null check of their own.
    static std::string TrackFile(ProjektInfo* pi, int track) {
        SampleInfo* si = TrackAt(pi, track);
        return si && si->si_Extension ? si->si_Extension->sie_Path : "";
    }
};

TEST_F(ProgramProjectCommandTest, UpdateRulesOverProjectStates) {
    const std::string wav = dir_ + "take.wav";
    WriteMono(wav, 1);
    Start({wav});
    Pump();
    ProjektInfo* pi = CurrentProjekt;
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->pi_Kind, kProjektWave);
    // A flat copy used as a store for three fields. The loop puts back kind, format and state
    // after each case, so a new case that changes another field must restore that one too.
    const ProjektInfo saved = *pi;
    struct Case {
        const char* state;
        // A plain function pointer, so the lambdas in the table cannot capture anything. They
        // change the project they are handed, or a global hook.
        void (*make)(ProjektInfo*);
        bool rebuild, toTracks, link, toMono;
    };
    // Each row starts from the same one-track mono wave. The two protected rows differ in the bit
    // 0x1000000 alone, and that flips rebuild from false to true. Mixing to mono is false
    // throughout because the project has one track; the doubling test covers the enabled case.
    const Case cases[] = {
        {"mono wave", [](ProjektInfo*) {}, true, true, true, false},
        {"protected file", [](ProjektInfo* p) { p->pi_Format |= kSfFile, p->pi_State |= kPsReadOnlySources; }, false, false, false, false},
        {"protected, rebuild allowed", [](ProjektInfo* p) { p->pi_Format |= kSfFile, p->pi_State |= kPsReadOnlySources | 0x1000000; },
         true, false, false, false},
        {"MIDI", [](ProjektInfo* p) { p->pi_Format = (p->pi_Format & ~0xFu) | kSdkMidi; }, false, true, true, false},
        {"one stereo track", [](ProjektInfo* p) { p->pi_Format |= kSfStereo; }, true, false, false, false},
        {"VIP", [](ProjektInfo* p) { p->pi_Kind = kProjektVip; }, true, false, false, false},
        {"VIP view", [](ProjektInfo* p) { p->pi_Kind = kProjektVip, p->pi_State |= kPsVipView; }, true, false, false, false},
        {"recording", [](ProjektInfo*) { svc::recordui::Patch().GetRecordState = [] { return uint32_t(1); }; }, false, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        c.make(pi);
        EXPECT_EQ(Menu(kCmdRebuild).enabled, c.rebuild);
        EXPECT_EQ(Menu(kCmdToTracks).enabled, c.toTracks);
        EXPECT_EQ(Menu(kCmdLink).enabled, c.link);
        EXPECT_EQ(Menu(kCmdToMono).enabled, c.toMono);
        // This command is asked of the frame directly instead of through the menu bar, with a
        // command object of its own.
        ui::CmdUI silent;
        silent.id = kCmdSilent;
        GetKorMainFrame()->UpdateCommand(&silent);
        EXPECT_FALSE(silent.enabled) << "bound to nothing";
        EXPECT_TRUE(Menu(kCmdBroadcast).enabled);
        // Restored at the end of each pass, so that flags set with |= do not pile up: the MIDI row
        // would otherwise still carry the read-only state of the row before it.
        pi->pi_Kind = saved.pi_Kind, pi->pi_Format = saved.pi_Format, pi->pi_State = saved.pi_State;
        svc::recordui::Patch().GetRecordState = nullptr;
    }
}

TEST_F(ProgramProjectCommandTest, OneTrackDoubledAndMixedBackStaysSampleExact) {
    const std::string wav = dir_ + "take.wav";
    WriteMono(wav, 1);
    Start({wav});
    Pump();
    ProjektInfo* pi = CurrentProjekt;
    ASSERT_NE(pi, nullptr);
    // The edit counter is compared relative to this value, so the test does not depend on what
    // opening the file left in it.
    const int32_t edits = pi->pi_EditCount;
    Choose(pi, kCmdToTracks);
    ASSERT_EQ(TrackCount(pi), 2);
    EXPECT_EQ(pi->pi_EditCount, edits + 1);
    EXPECT_FALSE(Menu(kCmdToTracks).enabled);
    EXPECT_TRUE(Menu(kCmdToMono).enabled);
    Choose(pi, kCmdSave);
    // The second track must have a file of its own holding the samples of the source, which is
    // read after saving.
    EXPECT_EQ(Channel(TrackFile(pi, 1), 0), Expected(1)) << TrackFile(pi, 1);
    // Doubling a project of two tracks changes nothing but counts.
    EXPECT_EQ(MakeStereoCommand(pi), 1);
    // The command was called directly because its menu item is disabled for a project that already
    // has two tracks, as checked above.
    EXPECT_EQ(TrackCount(pi), 2);
    EXPECT_EQ(pi->pi_EditCount, 1);
    EXPECT_EQ(pi->pi_WaveUndoCount, 0) << "the undo history went with the old layout";

    const int32_t saved = pi->pi_EditCount;
    Choose(pi, kCmdToMono);
    ASSERT_EQ(TrackCount(pi), 1);
    EXPECT_EQ(pi->pi_EditCount, saved + 1);
    // The name of the second track's file is derived from the first one's by replacing the three
    // letters of the extension: a path ending in take.wav gives take.WA1.
    EXPECT_FALSE(plat::FileExists(TrackFile(pi, 0).substr(0, TrackFile(pi, 0).size() - 3).append("WA1").c_str()))
        << "the second track's file went with it";
    Choose(pi, kCmdSave);
    const std::string file = TrackFile(pi, 0);
    // Both tracks held the same samples, so the mix has to keep the level: frame 0 is -9000 in
    // each and must come out as -9000, not as the sum -18000.
    EXPECT_EQ(Channel(file, 0), Expected(1)) << file;
    EXPECT_EQ(wavtest::Soxi(file, "-c"), "1");
}

TEST_F(ProgramProjectCommandTest, TwoMonoFilesLinkedAsTracksAndSplitBack) {
    const std::string a = dir_ + "left.wav", b = dir_ + "right.wav";
    WriteMono(a, 1);
    WriteMono(b, 2);
    Start({a, b});
    Pump();
    ProjektInfo* left = WaveNamed("left");
    ProjektInfo* right = WaveNamed("right");
    ASSERT_TRUE(left && right);
    // This arms the link with the left project. The order matters, because the armed project
    // becomes the first track and the one focused next becomes the second.
    Choose(left, kCmdLink);
    // Focusing the second window completes it; the question's first answer links as tracks.
    ui::test::OnNextModalDialog([](HWND box) { ui::PostMessage(box, WM_COMMAND, IDOK, 0); });
    // The question opens while this call is running, so its answer has to be registered
    // beforehand. The answer is posted, not sent, and the dialog takes it in its own message loop.
    Focus(right);
    // Removes the answer again, so that it cannot be given to some later dialog if the expected
    // one did not appear.
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_EQ(WaveNamed("right"), nullptr) << "the right project closed into the left one";
    ASSERT_EQ(TrackCount(left), 2);
    // No save comes before these reads: the files of the linked tracks already hold the samples,
    // left in track 0 and right in track 1.
    EXPECT_EQ(Channel(TrackFile(left, 0), 0), Expected(1));
    EXPECT_EQ(Channel(TrackFile(left, 1), 0), Expected(2));

    // Splitting numbers the results after the project's name, so "left" yields "left1" and
    // "left2". The old pointer is not used again here; both halves are looked up by name.
    Choose(left, kCmdSplit);
    ProjektInfo* one = WaveNamed("left1");
    ProjektInfo* two = WaveNamed("left2");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(Channel(TrackFile(one, 0), 0), Expected(1)) << TrackFile(one, 0);
    EXPECT_EQ(Channel(TrackFile(two, 0), 0), Expected(2)) << TrackFile(two, 0);
}

// "LR-Wave -> 2 Mono" on a VIP: the two-track wave project a selected object plays is split,
// the object of its right track plays the new project, and the VIP's objects are deselected.
TEST_F(ProgramProjectCommandTest, AVipSplitsTheTwoTrackSourceItsSelectionPlays) {
    const std::string a = dir_ + "left.wav", b = dir_ + "right.wav", st = dir_ + "both.wav";
    WriteMono(a, 1);
    WriteMono(b, 2);
    // The third file carries the same two signals as channels of a single track. It serves as the
    // counterpart to the linked project, which has two tracks of one channel.
    apptest::WriteAll(st, apptest::StereoWaveImage(kFrames, [](int i) { return Value(1, i); },
                                                   [](int i) { return Value(2, i); }));
    Start({a, b, st});
    Pump();
    ProjektInfo* left = WaveNamed("left");
    ProjektInfo* right = WaveNamed("right");
    ProjektInfo* both = WaveNamed("both");
    ASSERT_TRUE(left && right && both);
    Choose(left, kCmdLink);
    ui::test::OnNextModalDialog([](HWND box) { ui::PostMessage(box, WM_COMMAND, IDOK, 0); });
    Focus(right);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_EQ(TrackCount(left), 2);

    char name[kMaxPath] = "song.VIP", folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    // The parameters refer to the name and folder buffers, which must therefore stay alive until
    // the document has been created.
    NewProjectParams p = apptest::NewParams(kProjektVip, 2, kFrames, 1, name, folder);
    ProjektInfo* vip = svc::windows::NewDocument(&p, 0);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* objects[2];
    for (int t = 0; t < 2; ++t) {
        // Object t lies on VIP track t and plays track t of the linked project over frames 0 to
        // 6000, so the two objects together cover both sides of the split.
        PlayListEntry* o = objects[t] = CreatePlayListEntry("TEST", __LINE__);
        ASSERT_NE(o, nullptr);
        o->ple_PI = left;
        o->ple_SI = TrackAt(left, t);
        LockSample(o->ple_SI);
        o->ple_StartZeit = 0;
        o->ple_EndZeit = o->ple_AltEnd = o->ple_SourceEnd = kFrames;
        ObjectChanged(o, 3, 0x20000);
        InsertObjectSorted(o, TrackAt(vip, t));
    }
    PlayListEntry* stereo = CreatePlayListEntry("TEST", __LINE__);
    ASSERT_NE(stereo, nullptr);
    stereo->ple_PI = both;
    stereo->ple_SI = LockSample(FirstTrack(both));
    stereo->ple_StartZeit = kFrames;
    // The object's place on the VIP runs from 6000 to 12000, behind the first object on the same
    // track, whereas its source end is counted in the source file and stays at 6000.
    stereo->ple_EndZeit = stereo->ple_AltEnd = 2 * kFrames;
    stereo->ple_SourceEnd = kFrames;
    ObjectChanged(stereo, 3, 0x20000);
    InsertObjectSorted(stereo, TrackAt(vip, 0));
    // The VIP was created with 6000 frames and has to reach to the end of the stereo object at
    // 12000.
    vip->pi_Length = 2 * kFrames;
    Focus(vip);
    constexpr UINT kCmdStereoSplit = 33538;
    EXPECT_FALSE(Menu(kCmdSplit).enabled) << "nothing selected";
    EXPECT_FALSE(Menu(kCmdStereoSplit).enabled);
    // The two split commands exclude each other here: one wants a source of two tracks, the other
    // a single track of two channels. The flag is set directly, and the menu state is read again
    // from the current selection.
    stereo->ple_Flags |= kPleSelected;
    EXPECT_FALSE(Menu(kCmdSplit).enabled) << "one track of two channels";
    EXPECT_TRUE(Menu(kCmdStereoSplit).enabled);
    stereo->ple_Flags &= ~kPleSelected;
    // The right object stays unselected on purpose of the later check: it must be moved to the new
    // project although the command was started from the left object alone.
    objects[0]->ple_Flags |= kPleSelected;
    EXPECT_TRUE(Menu(kCmdSplit).enabled);
    EXPECT_FALSE(Menu(kCmdStereoSplit).enabled) << "a mono track";
    const int32_t edits = vip->pi_EditCount;
    Choose(vip, kCmdSplit);
    ProjektInfo* one = WaveNamed("left1");
    ProjektInfo* two = WaveNamed("left2");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one, left) << "the old project renamed";
    EXPECT_EQ(objects[0]->ple_PI, one);
    EXPECT_EQ(objects[1]->ple_PI, two) << "the right track's object follows its track";
    // The object's sample was track 1 of the old project and is now the first track of the new
    // one, so project and sample have to change together.
    EXPECT_EQ(objects[1]->ple_SI, FirstTrack(two));
    EXPECT_FALSE(objects[0]->ple_Flags & kPleSelected);
    EXPECT_GT(vip->pi_EditCount, edits);
    EXPECT_EQ(Channel(TrackFile(two, 0), 0), Expected(2)) << TrackFile(two, 0);
    EXPECT_FALSE(Menu(kCmdSplit).enabled) << "its sources have one track each now";
}

TEST_F(ProgramProjectCommandTest, TwoMonoFilesMergedIntoAStereoFile) {
    const std::string a = dir_ + "left.wav", b = dir_ + "right.wav";
    WriteMono(a, 1);
    WriteMono(b, 2);
    Start({a, b});
    Pump();
    ProjektInfo* left = WaveNamed("left");
    ProjektInfo* right = WaveNamed("right");
    ASSERT_TRUE(left && right);
    Choose(left, kCmdLink);
    // IDIGNORE is the answer that merges into a stereo file; the linking tests answer the same
    // question with IDOK.
    ui::test::OnNextModalDialog([](HWND box) { ui::PostMessage(box, WM_COMMAND, IDIGNORE, 0); });
    Focus(right);
    ui::test::OnNextModalDialog(nullptr);
    ProjektInfo* stereo = nullptr;
    // The result is recognised by its two channels and not by a name. Both sources are mono, so no
    // other project in the list qualifies.
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        if (FirstTrack(FromNode<ProjektInfo>(n)) && FirstTrack(FromNode<ProjektInfo>(n))->si_Channels == 2)
            stereo = FromNode<ProjektInfo>(n);
    ASSERT_TRUE(stereo && stereo != left && stereo != right);
    EXPECT_EQ(WaveNamed("left"), left) << "both sources stay";
    EXPECT_EQ(WaveNamed("right"), right);
    ASSERT_EQ(FirstTrack(stereo)->si_Channels, 2);
    // The merged project is saved first, so that the file read below holds its samples. The armed
    // project must be channel 0 and the second one channel 1.
    Choose(stereo, kCmdSave);
    const std::string file = TrackFile(stereo, 0);
    EXPECT_EQ(wavtest::Soxi(file, "-c"), "2") << file;
    EXPECT_EQ(Channel(file, 0), Expected(1));
    EXPECT_EQ(Channel(file, 1), Expected(2));
}

TEST_F(ProgramProjectCommandTest, LinkWaitsForAnotherWindowAndRefusesARamWithAFileProject) {
    const std::string a = dir_ + "left.wav";
    WriteMono(a, 1);
    Start({a});
    Pump();
    ProjektInfo* left = WaveNamed("left");
    ASSERT_NE(left, nullptr);
    Choose(left, kCmdLink);
    // The armed window itself keeps waiting; nothing is asked.
    int asked = 0;
    ui::test::OnNextModalDialog([&asked](HWND box) {
        ++asked;
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    // Called with the armed project itself, this returns 0 without using up the link, which the
    // question asked further down depends on.
    EXPECT_EQ(RunArmedLink(left), 0);
    EXPECT_EQ(asked, 0);
    // A new RAM project's window takes the focus: asked, then refused with a message; both
    // stay as they were.
    ui::test::OnNextModalDialog([&asked](HWND box) {
        ++asked;
        // The refusal opens after the question is answered, so its handler is registered from
        // inside the first one and before IDOK is posted. Together they bring the counter to 2.
        ui::test::OnNextModalDialog([&asked](HWND message) {
            ++asked;
            ui::PostMessage(message, WM_COMMAND, IDOK, 0);
        });
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    char name[kMaxPath], folder[kMaxPath];
    // Creating the project gives its window the focus, and that completes the armed link. Both
    // dialogs therefore run inside this call or the pump after it.
    CKor4Doc* ram = apptest::NewRamProject(app_, "ram.RAP", dir_, name, folder, sizeof name);
    Pump();
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_NE(ram, nullptr);
    ProjektInfo* other = ram->m_Projekt;
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(WaveNamed("left"), left);
    EXPECT_EQ(FindProjectDocument(other), ram);
    EXPECT_EQ(TrackCount(left), 1);
    EXPECT_EQ(TrackCount(other), 1);
    EXPECT_EQ(RunArmedLink(other), 0) << "the link was used up";
}

TEST_F(ProgramProjectCommandTest, RebuildGraphicPlayDirectionAndIconising) {
    const std::string wav = dir_ + "take.wav";
    WriteMono(wav, 1);
    Start({wav});
    Pump();
    ProjektInfo* pi = CurrentProjekt;
    ASSERT_NE(pi, nullptr);
    SampleInfo* level = FirstTrack(pi)->si_SubSample;
    ASSERT_NE(level, nullptr);
    // A spoilt overview comes back from the samples.
    auto values = [level](float spoil) {
        std::vector<float> out;
        // A spoil value of 0 means reading alone, and write access is asked for just when values
        // are to be overwritten.
        VPointer* vp = CreateSamplePointer(level, 0, spoil ? kVpRead | kVpWrite : kVpRead, __FILE__, __LINE__, 0);
        for (int i = 0; i < 40; ++i) {
            // The value is taken without moving on, so the old one is recorded before the write or
            // the read advances to the next position.
            out.push_back(PeekSample(vp));
            if (spoil) WriteSampleFwd(vp, spoil);
            else ReadSampleFwd(vp);
        }
        FreeVPointer(vp, __FILE__, __LINE__);
        return out;
    };
    const std::vector<float> before = values(0);
    values(1234);
    // Proves that the overwriting took effect. Without this the comparison after the rebuild could
    // pass even if the command did nothing. The same level object is read before and after, so the
    // rebuild has to refill it in place.
    ASSERT_NE(values(0), before);
    Choose(pi, kCmdRebuild);
    EXPECT_EQ(values(0), before);

    EXPECT_FALSE(Menu(kCmdDirection).checked);
    Choose(pi, kCmdDirection);
    EXPECT_TRUE(Menu(kCmdDirection).checked);
    EXPECT_TRUE(ProjectPlayMode(pi) & kPlayReverse);
    Choose(pi, kCmdDirection);
    EXPECT_FALSE(ProjectPlayMode(pi) & kPlayReverse);

    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdIconise));
    Pump();
    EXPECT_TRUE(FindProjectDocument(pi)->m_Frame->IsMinimized());
    EXPECT_FALSE(ProgramStateFlags & (0x20000 | 0x200000)) << "activation bookkeeping runs again";
}

TEST_F(ProgramProjectCommandTest, BroadcastManagerWritesTheTypedTextsIntoTheFile) {
    // The fixture's folder lies in the system's temporary folder, whose files are not listed.
    const std::string tmp = dir_ + "tmp/";
    plat::CreateFolders(tmp.c_str());
    const char* savedTmp = std::getenv("TMPDIR");
    // Copied into a string because changing the environment may invalidate the pointer. An empty
    // string later stands for removing the variable.
    const std::string restore = savedTmp ? savedTmp : "";
    // Pointing the temporary folder at a subfolder makes take.wav an ordinary file, while
    // scratch.wav still lies in the temporary folder and must not be listed.
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string wav = dir_ + "take.wav", hidden = tmp + "scratch.wav";
    WriteMono(wav, 1);
    WriteMono(hidden, 2);
    Start({wav, hidden});
    Pump();
    ProjektInfo* pi = WaveNamed("take");
    ASSERT_NE(pi, nullptr);
    ASSERT_TRUE(IsBroadcastListed(pi));
    EXPECT_FALSE(IsBroadcastListed(WaveNamed("scratch")));
    bool listed = false, defaultsRow = false, refused = false;
    int rows = 0;
    // The handler works inside the modal dialog and notes what it sees in local variables, which
    // are checked once the dialog has closed.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, kBwList);
        rows = ui::ListView_GetItemCount(list);
        defaultsRow = ui::ListView_GetItemText(list, 0, 0) == "[Default for new Wave Projects]";
        // Searching from -1 returns the first selected row. Row 0 holds the defaults, so the
        // project is expected in row 1.
        listed = ui::ListView_GetNextItem(list, -1, ui::LVNI_SELECTED) == 1;
        ui::test::TypeText(ui::GetDlgItem(dlg, kBwDescription), "Interview, take one");
        ui::test::TypeText(ui::GetDlgItem(dlg, kBwOriginator), "Studio Nord");
        ui::test::TypeText(ui::GetDlgItem(dlg, kBwReference), "REF-0042");
        ui::test::TypeText(ui::GetDlgItem(dlg, kBwDate), "2026-13-01");
        ui::test::TypeText(ui::GetDlgItem(dlg, kBwTime), "10:11:12");
        ui::test::TypeText(ui::GetDlgItem(dlg, kBwHistory), "A=PCM,F=44100,W=16,M=mono");
        // A month 13 keeps the dialog open with a message.
        ui::test::OnNextModalDialog([&refused](HWND box) {
            refused = true;
            ui::PostMessage(box, WM_COMMAND, IDOK, 0);
        });
        // The message box runs inside this click, and control returns with the manager still open,
        // so the date can be corrected and OK clicked again.
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
        ui::test::OnNextModalDialog(nullptr);
        ui::test::TypeText(ui::GetDlgItem(dlg, kBwDate), "2026-12-01");
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Choose(pi, kCmdBroadcast);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(defaultsRow);
    EXPECT_TRUE(listed) << "the calling project's row is chosen";
    EXPECT_TRUE(refused);
    {
        SampleInfo* first = FirstTrack(pi);
        const BroadcastInfo* bi = first->si_Extension ? first->si_Extension->sie_Broadcast : nullptr;
        ASSERT_NE(bi, nullptr);
        // The description is a fixed field of 256 characters that needs no terminator when full,
        // so the length is bounded.
        EXPECT_EQ(std::string(bi->Description, strnlen(bi->Description, 256)), "Interview, take one");
        EXPECT_TRUE(first->si_State & kSsBroadcast);
    }
    if (restore.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", restore.c_str(), 1);
    // The file's chunks after its data are written when the project lets the file go.
    Choose(pi, kCmdSave);
    ui::SendMessage(FindProjectDocument(pi)->m_Frame->Handle(), WM_CLOSE, 0, 0);
    Pump();
    // The project must be gone before the tools read the file, since the closing writes the chunk.
    ASSERT_EQ(WaveNamed("take"), nullptr);
    const std::string q = "'" + wav + "'";
    // sndfile-metadata-get: "<label> : <value>".
    auto bext = [&q](const char* field) {
        // Cuts at the first colon followed by a space, so the colons inside a time such as
        // 10:11:12 stay in the value. Output without such a separator gives an empty string.
        const std::string line = wavtest::Run(std::string("sndfile-metadata-get --bext-") + field + " " + q);
        const size_t colon = line.find(": ");
        return colon == std::string::npos ? std::string() : line.substr(colon + 2);
    };
    EXPECT_EQ(bext("description"), "Interview, take one");
    EXPECT_EQ(bext("originator"), "Studio Nord");
    EXPECT_EQ(bext("orig-ref"), "REF-0042");
    EXPECT_EQ(bext("orig-date"), "2026-12-01");
    EXPECT_EQ(bext("orig-time"), "10:11:12");
    EXPECT_NE(wavtest::Run("sndfile-metadata-get --bext-coding-hist " + q).find("A=PCM,F=44100,W=16,M=mono"), std::string::npos);
}

TEST_F(ProgramProjectCommandTest, BroadcastManagerUsidDefaultsRowAndOptions) {
    const std::string tmp = dir_ + "tmp/";
    plat::CreateFolders(tmp.c_str());
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string restore = savedTmp ? savedTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    plat::IniWriteString(ini_.c_str(), "Broadcast", "USID_OrgCode", "DEXYZ");
    const std::string wav = dir_ + "take.wav";
    WriteMono(wav, 1);
    Start({wav});
    Pump();
    ProjektInfo* pi = WaveNamed("take");
    ASSERT_NE(pi, nullptr);
    const int32_t flags5 = Settings.Flags5, flags6 = Settings.Flags6;
    // The dialog's check boxes toggle on a click, so the settings behind them are cleared first
    // and one click has a known result.
    Settings.Flags5 &= ~0x100;
    Settings.Flags6 &= ~(kBwfWritePeaks | kBwfReadPeaks);
    std::string usid[4];
    bool referenceHidden = false, usidShown = false, defaultsLocked = false, projectOpen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        // The time is typed before the USID format is switched on, because the third part is
        // formed from it: 07:08:09 becomes 070809.
        ui::test::TypeText(ui::GetDlgItem(dlg, kBwTime), "07:08:09");
        ui::test::ClickControl(ui::GetDlgItem(dlg, kBwUsidFormat));
        for (int i = 0; i < 4; ++i) {
            char text[64] = "";
            ui::GetDlgItemText(dlg, kBwUsid1 + i, text, sizeof text);
            usid[i] = text;
        }
        referenceHidden = !ui::IsWindowVisible(ui::GetDlgItem(dlg, kBwReference));
        usidShown = ui::IsWindowVisible(ui::GetDlgItem(dlg, kBwUsid1));
        projectOpen = ui::IsWindowEnabled(ui::GetDlgItem(dlg, kBwHistory));
        // Choosing the defaults row changes what the fields show and which are enabled, so
        // everything about the project's row has been read before this click.
        ui::test::ClickListItem(ui::GetDlgItem(dlg, kBwList), 0);
        defaultsLocked = !ui::IsWindowEnabled(ui::GetDlgItem(dlg, kBwHistory)) &&
                         !ui::IsWindowEnabled(ui::GetDlgItem(dlg, kBwDate)) &&
                         !ui::IsWindowEnabled(ui::GetDlgItem(dlg, kBwUsid3)) &&
                         !ui::IsWindowEnabled(ui::GetDlgItem(dlg, kBwUsid4));
        ui::test::OnNextModalDialog([](HWND options) {
            ui::test::ClickControl(ui::GetDlgItem(options, kBwWritePeaks));
            ui::test::ClickControl(ui::GetDlgItem(options, IDOK));
        });
        ui::test::ClickControl(ui::GetDlgItem(dlg, kBwOptions));
        ui::test::OnNextModalDialog(nullptr);
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Choose(pi, kCmdBroadcast);
    ui::test::OnNextModalDialog(nullptr);
    if (restore.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", restore.c_str(), 1);
    EXPECT_EQ(usid[0], "DEXYZ") << "country and organisation remembered";
    // The four parts have 5, 12, 6 and 9 characters, 32 in all, which is the full size of the
    // reference field in the chunk.
    EXPECT_EQ(usid[1].size(), 12u);
    EXPECT_EQ(usid[2], "070809") << "the typed time";
    EXPECT_EQ(usid[3].size(), 9u);
    EXPECT_TRUE(referenceHidden && usidShown);
    EXPECT_TRUE(projectOpen);
    EXPECT_TRUE(defaultsLocked) << "the defaults have no history, date, time or USID time and random part";
    EXPECT_TRUE(Settings.Flags6 & kBwfWritePeaks);
    EXPECT_FALSE(Settings.Flags6 & kBwfReadPeaks);
    EXPECT_TRUE(Settings.Flags5 & 0x100) << "USID Format remembered";
    // The project's row was stored when the defaults row was chosen.
    const BroadcastInfo* bi = FirstTrack(pi)->si_Extension->sie_Broadcast;
    ASSERT_NE(bi, nullptr);
    EXPECT_EQ(std::string(bi->OriginatorReference, 5), "DEXYZ");
    // The time begins after the 5 and 12 characters of the first two parts, at offset 17. The
    // explicit lengths matter, as a full field has no terminator.
    EXPECT_EQ(std::string(bi->OriginatorReference + 17, 6), "070809");
    // The settings are global to the process, so the values found at the start are put back for
    // the tests that follow.
    Settings.Flags5 = flags5, Settings.Flags6 = flags6;
}

TEST(BroadcastFields, DatesAndTimesFollowTheFixedForms) {
    struct Case {
        const char* text;
        bool date, time;
    };
    // An empty text passes both checks, so the fields may be left blank. Dates accept a hyphen or
    // an underscore but need a four-digit year, a month up to 12 and a day from 1; times end
    // before 24:00:00, and minutes before 60.
    const Case cases[] = {
        {"", true, true},           {"2026-12-01", true, false}, {"2026_12_01", true, false},
        {"2026-13-01", false, false}, {"2026-12-00", false, false}, {"26-12-01", false, false},
        {"10:11:12", false, true},  {"24:00:00", false, false},  {"10:60:00", false, false},
        {"1a:11:12", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBroadcastDate(c.text), c.date) << c.text;
        EXPECT_EQ(IsBroadcastTime(c.text), c.time) << c.text;
    }
}

}  // namespace

namespace {

// With no project window active the output-device entries follow the play project's current
// track; without a play project the frame leaves them alone.
TEST_F(ProgramProjectCommandTest, OutputDeviceEntriesFollowThePlayProjectWithoutAWindow) {
    Start({});
    Pump();
    ASSERT_EQ(GetProjectTemplate()->GetDocuments().size(), 0u);
    char name[kMaxPath] = "play.VIP", folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    NewProjectParams p{};
    p.np_Length = kFrames;
    p.np_Bits = 16;
    p.np_Format = 1;
    p.np_Tracks = 1;
    p.np_Name = name;
    p.np_Folder = folder;
    p.np_Kind = kProjektVip;
    p.np_Rate = 44100;
    // Created without a document, so the program still has no project window and the frame itself
    // has to answer for the output entries.
    ProjektInfo* vip = CreateProjekt(&p);
    ASSERT_NE(vip, nullptr);
    // The target is an index added to the first entry's id: 1 corresponds to 34001, and 34000 is
    // the entry for target 0.
    TrackOutputTarget(FirstTrack(vip)) = 1;
    auto update = [](UINT id) {
        ui::CmdUI c;
        c.id = id;
        // Starts as enabled and is returned by value, so each query looks at a fresh object.
        c.enabled = true;
        GetKorMainFrame()->UpdateCommand(&c);
        return c;
    };
    PlayProject = vip;
    EXPECT_TRUE(update(34001).checked);
    // An entry that is not the current target is still handled; it is just left unchecked. That
    // differs from having no play project, where the frame does not handle it.
    EXPECT_TRUE(update(34000).handled);
    EXPECT_FALSE(update(34000).checked);
    PlayProject = nullptr;
    EXPECT_FALSE(update(34001).handled);
    EXPECT_FALSE(update(34001).checked);
    // No window owns this project, so the test deletes it itself. The play project was set to null
    // before, which leaves no pointer to the deleted one there.
    vip->pi_EditCount = 0;
    DeleteProjekt(vip);
}

}  // namespace
