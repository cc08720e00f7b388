// Cut and Undo on a virtual project in the running program: a VIP saved by a first run and
// opened on the command line, a range marked over two tracks, the commands given by their keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/Startup.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestInput.h"
#include "project/SpecialProjects.h"
#include "view/TrackView.h"

namespace {

// Checks a ripple cut, its Undo and its Redo by comparing the objects of both tracks, and of the
// clip project, with spans worked out by hand. The edit mode is written to the ini file before the
// first start. That run turns an edit list into a VIP and saves it, and a second run opens the
// file. Keys then go to the window of the project's active view, while the marked range is written
// straight into the project.
struct Span {
    int32_t start, end, source;
    bool operator==(const Span&) const = default;
};

// The track must exist: unlike TrackNo's result, si is not checked for null here.
std::vector<Span> Spans(SampleInfo* si) {
    std::vector<Span> v;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* o = FromNode<PlayListEntry>(n);
        v.push_back({o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart});
    }
    return v;
}

// Counts from 0 and gives null when the project has fewer tracks.
SampleInfo* TrackNo(ProjektInfo* pi, int32_t n) {
    ListNode* t = ListFirst(&pi->pi_Tracks);
    while (t && n-- > 0) t = ListNext(t);
    return t ? FromNode<SampleInfo>(t) : nullptr;
}

// The name must match in case as well; special projects are skipped.
ProjektInfo* OpenVip(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && std::strcmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

class ProgramVipEditTest : public apptest::ProgramFixture {
protected:
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    // Sends press and release with the same modifier flags. A failed ASSERT leaves just this
    // helper, so the test itself goes on.
    void Key(HWND h, UINT vk, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendKey(h, vk, true, keys));
        ASSERT_TRUE(ui::test::SendKey(h, vk, false, keys));
        Pump();
    }
};

TEST_F(ProgramVipEditTest, CutAndUndoByTheirKeys) {
    UseVirtualDevice();
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 44100 * 2);
    apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                        "Source Table Entries:\n\"" + wav + "\"\nTrack 1 \"Lead\"\n"
                                        "1 1 0 40000 0 40000\nTrack 2 \"Bass\"\n1 2 10000 60000 500 50500\n");
    // Ripple editing: the cut closes the gap.
    plat::IniWriteString(ini_.c_str(), "Factors", "ObjectMode", "2");
    // A first run makes the VIP file from the arrangement.
    Start({dir_ + "arr.edl"});
    ProjektInfo* made = OpenVip("arr.VIP");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(SaveProject(made, 0, 0), 1);
    // The file must be on disk before this, as the next start reads it. made is not used past this
    // point.
    app_->ExitInstance();

    Start({dir_ + "arr.VIP"});
    Pump();
    ProjektInfo* vip = OpenVip("arr.VIP");
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(vip->pi_Kind, kProjektVip);
    CKor4Doc* doc = FindProjectDocument(vip);
    ASSERT_NE(doc, nullptr);
    // The keys must reach the track view's window; the cast gives null if another kind of view is
    // active.
    auto* view = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    const std::vector<Span> lead = Spans(TrackNo(vip, 0)), bass = Spans(TrackNo(vip, 1));
    ASSERT_EQ((std::vector<Span>{{0, 40000, 0}}), lead);
    ASSERT_EQ((std::vector<Span>{{10000, 60000, 500}}), bass);
    const int32_t length = vip->pi_Length;

    // 20000..30000 lies inside both objects, so each must be split. The channels run from 0 to 1
    // inclusive.
    vip->pi_RangeInfo.ri_Left = 20000, vip->pi_RangeInfo.ri_Right = 30000;
    vip->pi_RangeInfo.ri_StartChannel = 0, vip->pi_RangeInfo.ri_EndChannel = 1;
    Key(view->Handle(), 'X');  // Cut
    // The tail played 30000..40000 from source 30000; closing the 10000 gap moves it to 20000
    // while its source start stays.
    EXPECT_EQ((std::vector<Span>{{0, 20000, 0}, {20000, 30000, 30000}}), Spans(TrackNo(vip, 0)));
    // Bass starts at 10000 from source 500, so position 30000 plays source 500 + 20000 = 20500.
    // Its end moves from 60000 to 50000.
    EXPECT_EQ((std::vector<Span>{{10000, 20000, 500}, {20000, 50000, 20500}}), Spans(TrackNo(vip, 1)));
    ProjektInfo* clip = GetClipProject(2);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(10000, clip->pi_Length);
    // Clip objects count from the start of the range: Lead's piece begins at source 20000, Bass's
    // at 500 + 10000 = 10500.
    EXPECT_EQ((std::vector<Span>{{0, 10000, 20000}}), Spans(TrackNo(clip, 0)));
    EXPECT_EQ((std::vector<Span>{{0, 10000, 10500}}), Spans(TrackNo(clip, 1)));

    Key(view->Handle(), 'Z', MK_CONTROL);  // Undo
    EXPECT_EQ(lead, Spans(TrackNo(vip, 0))) << "Undo gave every object back";
    EXPECT_EQ(bass, Spans(TrackNo(vip, 1)));
    // The ripple cut may change the length of the project too, so Undo has to bring that back with
    // the objects.
    EXPECT_EQ(length, vip->pi_Length);
    Key(view->Handle(), 'A', MK_CONTROL);  // Redo
    EXPECT_EQ((std::vector<Span>{{0, 20000, 0}, {20000, 30000, 30000}}), Spans(TrackNo(vip, 0)));
}

} // namespace
