// The document's view, range, marker and edit commands in the running program: menus and keys
// through the window layer on a wave project and a virtual project, pictures of the frame kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProgramVipFixture.h"
#include "DialogInput.h"
#include "app/doc/DocEditCommands.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "controls/MessageBoxes.h"
#include "edit/Clip.h"
#include "edit/ObjectCommands.h"
#include "edit/RangeEdit.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/Envelopes.h"
#include "project/SpecialProjects.h"
#include "project/WavTestEnv.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/Snap.h"
#include "view/TrackView.h"

namespace {

constexpr int32_t kRate = 44100;

using apptest::Span;
using apptest::Spans;

using apptest::ObjectAt;

class ProgramDocEditTest : public apptest::ProgramVipFixture {
protected:
    void Key(UINT vk, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, true, keys));
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, false, keys));
        Pump();
    }
    struct State {
        bool enabled = false, checked = false;
    };
    State ItemState(UINT id) {
        State s;
        std::string text;
        EXPECT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), id, &s.enabled, &s.checked, &text)) << id;
        return s;
    }
    // The update the document gives, for ids not in a menu as well.
    State Update(UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        EXPECT_TRUE(DocEditCommand(FindProjectDocument(pi_), id, ui::kCommandUpdate, &cmd)) << id;
        return State{cmd.enabled, cmd.checked};
    }
    void Open(const std::string& path) {
        StartWith(path);
        if (HasFatalFailure()) return;
        ASSERT_NE(view_, nullptr);
    }
    void OpenVip(const std::string& tracks) {
        ProgramVipFixture::OpenVip(tracks, kRate * 2);
        if (HasFatalFailure()) return;
        ASSERT_NE(view_, nullptr);
    }
    void Range(int32_t a, int32_t b) {
        MarkedRange r = pi_->pi_RangeInfo;
        r.ri_Left = a, r.ri_Right = b;
        ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &r, 1);
    }
};

// The edits that need a range say so in the program's own words, and change nothing.
TEST_F(ProgramDocEditTest, EditsWithoutARangeSayNoRangeMarked) {
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, kRate);
    Open(wav);
    Range(500, 500);
    const struct {
        const char* name;
        int32_t (*run)(ProjektInfo*);
    } cases[] = {
        {"copy", CopyToClip},
        {"cut", [](ProjektInfo* pi) { return CutToClip(pi, 0); }},
        {"extract", ExtractRange},
    };
    for (const auto& c : cases) {
        std::string message;
        ui::test::OnNextModalDialog([&](HWND box) {
            message = dlgtest::Text(box, controls::kBoxTextId);
            dlgtest::Click(box, IDOK);
        });
        EXPECT_EQ(c.run(pi_), 0) << c.name;
        EXPECT_EQ(message, "No range marked!") << c.name;
        EXPECT_EQ(pi_->pi_Length, kRate) << c.name;
    }
}

TEST_F(ProgramDocEditTest, BeatsRangeAllAndPageMovesOnAWaveProject) {
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, kRate * 10);
    Open(wav);
    pi_->pi_Tempo = 120;
    const int32_t length = pi_->pi_Length;
    ASSERT_EQ(length, kRate * 10);

    Range(1000, 1000);
    Menu(33076);  // 16 beats at 120 per minute: 8 seconds
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 1000 + 352800);
    Picture("doc_sixteen_beats.png");
    Range(length - 5000, length - 5000);
    Menu(33076);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, length) << "not beyond the end";

    EXPECT_FALSE(ItemState(32781).checked);
    Key('A');  // Range all
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, length);
    EXPECT_TRUE(ItemState(32781).checked);
    Range(0, length - 1);
    EXPECT_FALSE(ItemState(32781).checked) << "only the whole project";
    Key(VK_HOME);  // to Beginning
    EXPECT_TRUE(ItemState(32782).checked);
    EXPECT_FALSE(ItemState(32783).checked);

    // Page moves: a page without snapping, to the next grid line with beat-grid snapping.
    Range(1000, 1000);
    const PaneView& pv = FirstTrack(pi_)->si_Panes[0];
    const int32_t page = int32_t((pv.pv_VisibleEnd - pv.pv_VisibleStart) / pv.pv_Zoom);
    ASSERT_GT(page, 0);
    Menu(33068);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, std::min(1000 + page, length));
    ProjektSnap* snap = SnapSettingsOf(pi_);
    // Snapping to objects (mode 1) is no grid: still a page, through the menu's own switch.
    Menu(33978);
    ASSERT_EQ(snap->ps_SnapMode, kSnapObjects);
    ASSERT_TRUE(snap->ps_GridOptions & 1);
    EXPECT_TRUE(ItemState(33978).checked);
    Range(1000, 1000);
    Menu(33068);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, std::min(1000 + page, length));
    snap->ps_GridOptions = 1;
    snap->ps_SnapMode = kSnapBars;
    snap->ps_GridSpacing = 22050;
    snap->ps_GridOrigin = 0;
    pi_->pi_TimeUnit = 6;  // bars and beats
    Range(1000, 1000);
    Menu(33068);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 22050);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 22050);
    Menu(33068);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 44100);
    Picture("doc_page_move_grid.png");
}

// Delete on a VIP takes, in this order: selected envelope points, the selected marker, then the
// range or the selected objects, whichever was chosen last.
TEST_F(ProgramDocEditTest, DeleteOnAVipTakesPointsThenMarkerThenWhatWasChosenLast) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n1 1 40000 70000 0 30000\nTrack 2 \"Bass\"\n1 2 0 70000 0 70000\n");
    SampleInfo* lead = FirstTrack(pi_);
    SampleInfo* bass = TrackAt(pi_, 1);
    ASSERT_TRUE(lead && bass);
    const std::vector<Span> before = Spans(lead);
    ASSERT_EQ(before, (std::vector<Span>{{0, 30000}, {40000, 70000}}));

    lead->si_Flags |= kTfVolumeEnvelope;
    ASSERT_NE(AddEnvelopePoint(lead, 5000, 20000, kRleSelected, 0, 1), nullptr);
    ASSERT_NE(AddEnvelopePoint(lead, 9000, 30000, 0, 0, 1), nullptr);
    Range(12000, 12000);
    PlayListEntry* marker = SetMarkerAtCursor(pi_, 3, 0, 0);
    ASSERT_NE(marker, nullptr);
    marker->ple_Flags |= kPleSelected;
    pi_->pi_CurrentMarker = marker;
    SetObjectSelected(pi_, ObjectAt(lead, 0), 1);
    Range(10000, 20000);

    Key(VK_DELETE);
    EXPECT_EQ(GetTrackEnvelope(lead, 0)->rb_Count, 1) << "only the selected point went";
    EXPECT_EQ(Spans(lead), before);
    ASSERT_NE(ListFirst(&pi_->pi_MarkerList), nullptr);

    Key(VK_DELETE);
    EXPECT_EQ(ListFirst(&pi_->pi_MarkerList), nullptr) << "then the selected marker";
    EXPECT_EQ(Spans(lead), before);

    // Two objects selected, a range marked afterwards on the lead track: the range goes.
    SetObjectSelected(pi_, ObjectAt(lead, 1), 1);
    Range(0, 0);
    MarkedRange r = pi_->pi_RangeInfo;
    r.ri_Left = 10000, r.ri_Right = 20000, r.ri_StartChannel = r.ri_EndChannel = 0;
    ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &r, 1);
    Key(VK_DELETE);
    EXPECT_EQ(Spans(lead), (std::vector<Span>{{0, 10000}, {20000, 30000}, {40000, 70000}}));
    EXPECT_EQ(Spans(bass), (std::vector<Span>{{0, 70000}}));
    Picture("doc_delete_range.png");

    // A range first, then an object selected: the object goes.
    Range(50000, 60000);
    SelectObjectsByBody(pi_, 45000, 45001, 0, 0);
    ASSERT_TRUE(ObjectAt(lead, 2)->ple_Flags & kPleSelected);
    Key(VK_DELETE);
    EXPECT_EQ(Spans(lead), (std::vector<Span>{{0, 10000}, {20000, 30000}}));
    EXPECT_EQ(Spans(bass), (std::vector<Span>{{0, 70000}}));
}

// The update rules of the document's commands, by project kind and state.
TEST_F(ProgramDocEditTest, UpdateRulesOnAWaveProject) {
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, kRate);
    Open(wav);
    struct Row {
        const char* what;
        uint32_t state;  // pi_State bits set for the row
        int32_t a, b;    // the marked range
        UINT id;
        bool enabled;
    };
    const Row rows[] = {
        {"copy with a range", 0, 100, 200, 57634, true},
        {"copy without a range", 0, 100, 100, 57634, false},
        {"cut read-only", kPsReadOnlySources, 100, 200, 57635, false},
        {"marker to borders with a range", 0, 100, 200, 33063, true},
        {"marker to borders without", 0, 100, 100, 33063, false},
        {"object border left: VIP only", 0, 100, 200, 32976, false},
        {"reverse on a wave project", 0, 100, 200, 32871, true},
        {"set zero", 0, 100, 200, 32867, true},
        {"mix with clip", 0, 100, 200, 32922, true},
        {"mix on a read-only file edited in place", kPsReadOnlySources, 100, 200, 32922, false},
        {"reverb: no action", 0, 100, 200, 32920, false},
        {"strip silence: VIP-edit", 0, 100, 200, 39743, false},
        {"markers on silence on a wave project", 0, 100, 200, 33070, true},
        {"normalize is built", 0, 100, 200, 32873, true},
        {"echo with a range", 0, 100, 200, 32919, true},
        {"insert silence always", kPsReadOnlySources, 100, 100, 32807, true},
        {"range to section", 0, 0, 0, 32795, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pi_->pi_State = (pi_->pi_State & ~uint32_t(kPsReadOnlySources)) | row.state;
        pi_->pi_RangeInfo.ri_Left = row.a, pi_->pi_RangeInfo.ri_Right = row.b;
        pi_->pi_RangeInfo.ri_StartChannel = 0;
        EXPECT_EQ(Update(row.id).enabled, row.enabled);
    }
    pi_->pi_State &= ~uint32_t(kPsReadOnlySources);
    EXPECT_FALSE(Update(32978).enabled) << "no markers";
    Range(300, 300);
    Key('1', ui::test::kAltKey);  // numbered marker 1 at the cursor
    ASSERT_NE(ListFirst(&pi_->pi_MarkerList), nullptr);
    EXPECT_EQ(FromNode<PlayListEntry>(ListFirst(&pi_->pi_MarkerList))->ple_SourceStart, 300);
    EXPECT_TRUE(Update(32978).enabled);
}

int16_t Ramp(int i) { return int16_t((i % 3000) * 7 - 10000); }

// The loop's end flows into its start: without a marker the half range length before the start
// is crossfaded over the range's end, so its last frame is the frame before the start. Mixing
// adds the clip at the cursor. What the file holds is read back by libsndfile.
TEST_F(ProgramDocEditTest, BuildLoopAndMixWithClipOnAWaveFile) {
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 20000, Ramp);
    Open(wav);
    const std::vector<float> original = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(original.size(), 40000u);
    auto command = [](UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    };

    Range(8000, 12000);
    command(32967);  // Build Physical Loop
    ASSERT_NE(GetClipProject(1), nullptr);
    EXPECT_EQ(GetClipProject(1)->pi_Length, 2000) << "half the range from before its start";
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 8000) << "the range is recalled";
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 12000);
    std::vector<float> looped = wavtest::TrackValues(FirstTrack(pi_));
    for (int k = 0; k < 2000; k += 37) {
        const double w = (k + 1) / 2000.0;
        for (int c = 0; c < 2; ++c) {
            const double expected = original[size_t(2 * (10000 + k) + c)] * (1 - w) + original[size_t(2 * (6000 + k) + c)] * w;
            ASSERT_NEAR(looped[size_t(2 * (10000 + k) + c)], expected, 1.0) << k;
        }
    }
    EXPECT_EQ(looped[2 * 11999], original[2 * 7999]);
    EXPECT_EQ(looped[2 * 9999], original[2 * 9999]) << "before the crossfade nothing changed";
    EXPECT_EQ(looped[2 * 12000 + 1], original[2 * 12000 + 1]);

    Range(15000, 15000);
    command(32922);  // Mix with Clip: the 2000 clip frames added at the cursor
    const std::vector<float> mixed = wavtest::TrackValues(FirstTrack(pi_));
    for (int k = 0; k < 2000; k += 53)
        ASSERT_EQ(mixed[size_t(2 * (15000 + k) + 1)],
                  std::clamp(looped[size_t(2 * (15000 + k) + 1)] + original[size_t(2 * (6000 + k) + 1)], -32768.f, 32767.f));
    EXPECT_EQ(mixed[2 * 17000 + 1], looped[2 * 17000 + 1]);
    SaveProject(pi_, 0, 0);
    const wavtest::SndfileView file = wavtest::ReadWithSndfile(wav);
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.ints.size(), mixed.size());
    for (size_t i = 0; i < mixed.size(); i += 101) ASSERT_EQ(file.ints[i] >> 16, int32_t(mixed[i])) << i;
    Picture("doc_build_loop.png");
}

// "Stereo-Wave -> 2 Mono" without a marked range splits the whole project into two mono
// projects holding the left and the right values.
TEST_F(ProgramDocEditTest, StereoSplitOfTheWholeProject) {
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 6000, Ramp);
    Open(wav);
    const std::vector<float> stereo = wavtest::TrackValues(FirstTrack(pi_));
    Range(3000, 3000);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33538, 0), 0);
    Pump();
    std::vector<ProjektInfo*> monos;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* p = FromNode<ProjektInfo>(n);
        if (p != pi_ && p->pi_SpecialKind == 0 && p->pi_Kind == kProjektWave) monos.push_back(p);
    }
    ASSERT_EQ(monos.size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(FirstTrack(monos[c])->si_Channels, 1);
        EXPECT_EQ(monos[c]->pi_Length, 6000) << "the whole project";
        const std::vector<float> mono = wavtest::TrackValues(FirstTrack(monos[c]));
        ASSERT_EQ(mono.size(), 6000u);
        const size_t channel = std::strstr(monos[c]->pi_Name, "R") && !std::strstr(monos[0]->pi_Name, "R") ? 1 : c;
        for (size_t i = 0; i < 6000; i += 97) ASSERT_EQ(mono[i], stereo[2 * i + channel]) << i;
    }
    Picture("doc_stereo_split.png");
}

}  // namespace
