// The object editor's effects clipboard and effect routing in the running program: Copy on one
// object, Paste on another in a later editing (disabled while nothing was copied; the pasted
// values count as the editing's change and Cancel takes them back); "FX / Routing ..." opens the
// routing dialog on the object's insert chain, whose Cancel leaves the chain as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/ProjectChains.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/EffectHosting.h"
#include "ui/spectral/SpectralEffectDialog.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "ProgramMixerFixture.h"
#include "controls/services/AppService.h"
#include "core/ObjectDspSettings.h"
#include "dialogs/ObjectEditor.h"
#include "DSP/multiband/MultibandDynamics.h"
#include "ui/edit/MultibandDialog.h"
#include "edit/ObjectEditorValues.h"
#include "platform/ui/Resources.h"

namespace {

using namespace mixertest;
using namespace dlgtest;

constexpr UINT kCmdObjectEditor = 32973;
// Control ids in the object editor, not commands like the one above: they are clicked through
// Press and looked up with Enabled and PixelOf.
constexpr int32_t kCopy = 517, kPaste = 518, kRouting = 855;
constexpr int32_t kVolumeEffect = kEffectTypeVolume, kInsertType = kEffectTypeNull;

// Fixture for the object editor's effects page. A test fills vip_ through StartWithSelectedObject,
// opens the editor on one object with Open, drives it with Press and Commit, and compares the
// object's stored values before and after with Take.
class ProgramObjectFxTest : public ProgramMixerTest {
protected:
    // Makes the given object the only selected one and sends the editor command to the document's
    // frame. It returns whatever window the editor then has, which can be null, so callers assert
    // on it. vip_ must be set beforehand.
    HWND Open(PlayListEntry* o) {
        // The selection is cleared on all tracks first. In the paste test, object a is still
        // selected from the start-up when the editor is to open on b.
        for (int32_t t = 0; t < TrackCount(vip_); ++t)
            for (ListNode* n = ListFirst(&TrackAt(vip_, t)->si_PlayList); n; n = ListNext(n))
                FromNode<PlayListEntry>(n)->ple_Flags &= ~kPleSelected;
        o->ple_Flags |= kPleSelected;
        // Stored before the command goes out, because the editor comes up while that command and
        // the messages after it are handled.
        svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
        ui::SendMessage(DocOf(vip_)->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(kCmdObjectEditor, 0), 0);
        ui::PumpPendingMessages();
        return ObjectEditorWindow();
    }
    // Pumping after the click lets posted follow-up messages run, so the checks after a Press see
    // the finished state.
    void Press(HWND dlg, int32_t id) {
        Click(dlg, id);
        ui::PumpPendingMessages();
    }
    // Typed and left, as the edits take an entry.
    void Commit(HWND dlg, int32_t id, const char* text) {
        Type(dlg, id, text);
        // Moving the focus to another control takes it away from the edit, which is what makes the
        // editor read the typed text. Without it, the object could still hold its old value when
        // the test looks.
        ui::SetFocus(ui::GetDlgItem(dlg, 155));
        ui::PumpPendingMessages();
    }
    // An object without DSP settings reads as 0 dB. After a Cancel, an object with no settings
    // block and one with a flat block therefore compare equal, and only the audible value counts.
    static float Band(const PlayListEntry* o, int i) {
        return o->ple_DspSettings ? o->ple_DspSettings->eq_Bands[i].eb_GainDb : 0.0f;
    }
    // A copy of the values by value, the name included, so that it stays as it was while the
    // editor goes on changing the object.
    struct Fx {
        float band0, band2, ratio, pan;
        uint32_t flags, flags2;
        std::string name;
        int32_t start, fadeIn;
    };
    // The initialisers must follow the order of the members of Fx. Selection and region-closing
    // bits are masked out of the flags: Open selects the object after the first snapshot, and that
    // alone must not look like a change left behind by Cancel.
    static Fx Take(const PlayListEntry* o) {
        return {Band(o, 0), Band(o, 2), o->ple_Dynamics.ratio, o->ple_Float1, o->ple_Flags & ~(kPleSelected | kPleClosesRegion),
                o->ple_Flags2, o->ple_Name, o->ple_StartZeit, o->ple_FadeIn};
    }

    ProjektInfo* vip_ = nullptr;
};

TEST_F(ProgramObjectFxTest, CopyThenPasteOnAnotherObjectCancelRevertsOkKeeps) {
    PlayListEntry* a = StartWithSelectedObject(2, 0, &vip_);
    ASSERT_NE(a, nullptr);
    // The paste target lies on the second track, built on the same ple_PI as the source, and is
    // fetched back as the first entry of that track's list.
    AddObject(TrackAt(vip_, 1), a->ple_PI, kRate, 0);
    PlayListEntry* b = FromNode<PlayListEntry>(ListFirst(&TrackAt(vip_, 1)->si_PlayList));
    ASSERT_NE(b, nullptr);
    // Name and fade are set on the target only, so the checks after the paste can tell whether it
    // left them alone.
    std::snprintf(b->ple_Name, sizeof b->ple_Name, "second");
    b->ple_FadeIn = 123;
    const Fx before = Take(b);

    HWND dlg = Open(a);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(Enabled(dlg, kPaste)) << "nothing copied yet";
    EXPECT_TRUE(Enabled(dlg, kCopy));
    // The effect controls with real input: two EQ bands, the ratio, the pan and a switch.
    Commit(dlg, 357, "6");
    Commit(dlg, 359, "-4.5");
    Commit(dlg, 360, "3");
    Commit(dlg, 485, "-50");
    Press(dlg, 301);
    // The source must really hold the typed values before Copy. Otherwise a failure further down
    // would point at the paste instead of at the input.
    ASSERT_EQ(Band(a, 0), 6.0f);
    ASSERT_EQ(a->ple_Dynamics.ratio, 3.0f);
    Press(dlg, kCopy);
    EXPECT_TRUE(Enabled(dlg, kPaste));
    Press(dlg, IDOK);
    ASSERT_EQ(ObjectEditorWindow(), nullptr);
    // Taken after OK has closed the editor. Pan and switches are later compared with these stored
    // values, since the stored form of the typed -50 is not spelled out here.
    const Fx copied = Take(a);

    dlg = Open(b);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(Enabled(dlg, kPaste)) << "filled at the opening";
    // Opening alone must not count as a change. Only then does the same query after the paste
    // prove that the paste was what changed it.
    EXPECT_FALSE(ObjectEditorChanged());
    Press(dlg, kPaste);
    const Fx pasted = Take(b);
    EXPECT_EQ(pasted.band0, 6.0f);
    EXPECT_EQ(pasted.band2, -4.5f);
    EXPECT_EQ(pasted.ratio, 3.0f);
    EXPECT_EQ(pasted.pan, copied.pan);
    EXPECT_EQ(pasted.flags & 0x20000u, 0x20000u) << "effects bypass";
    EXPECT_EQ(pasted.flags2, copied.flags2) << "effect switches";
    EXPECT_EQ(pasted.name, "second") << "not the name";
    EXPECT_EQ(pasted.fadeIn, 123) << "not the fades";
    EXPECT_EQ(pasted.start, before.start) << "not the position";
    EXPECT_EQ(Text(dlg, 357), "6.0") << "the controls show the pasted values";
    EXPECT_EQ(ui::IsDlgButtonChecked(dlg, 301), BST_CHECKED);
    EXPECT_TRUE(ObjectEditorChanged());
    // Read after the paste and before Cancel: Cancel must leave the count as it is, and the later
    // OK must raise it by exactly one.
    const int32_t undos = vip_->pi_UndoCount;
    Press(dlg, IDCANCEL);
    ASSERT_EQ(ObjectEditorWindow(), nullptr);
    const Fx reverted = Take(b);
    EXPECT_EQ(reverted.band0, before.band0);
    EXPECT_EQ(reverted.band2, before.band2);
    EXPECT_EQ(reverted.ratio, before.ratio);
    EXPECT_EQ(reverted.pan, before.pan);
    EXPECT_EQ(reverted.flags, before.flags);
    EXPECT_EQ(reverted.flags2, before.flags2);
    EXPECT_EQ(vip_->pi_UndoCount, undos);

    dlg = Open(b);
    ASSERT_NE(dlg, nullptr);
    // Nothing is copied again for this editing, so the clipboard has to outlast both the source's
    // editor and the cancelled one.
    Press(dlg, kPaste);
    Press(dlg, IDOK);
    EXPECT_EQ(Take(b).band0, 6.0f) << "OK keeps the paste";
    EXPECT_EQ(vip_->pi_UndoCount, undos + 1);
}

COLORREF PixelOf(HWND dlg, int32_t id, int x, int y) { return apptest::WindowPixel(ui::GetDlgItem(dlg, id), x, y); }

// Copy and paste show the skin's pictures of their captions: two sheets, and a sheet on a
// board, greyed while nothing was copied.
TEST_F(ProgramObjectFxTest, CopyAndPasteShowTheSkinsPicturesOfTheirCaptions) {
    PlayListEntry* a = StartWithSelectedObject(2, 0, &vip_);
    ASSERT_NE(a, nullptr);
    // Checked first, so that a missing picture is reported as such and not as a wrong pixel
    // colour.
    ASSERT_NE(ui::FindBitmapResource("AMPASTEX"), nullptr) << "loaded with the skin at start-up";
    HWND dlg = Open(a);
    ASSERT_NE(dlg, nullptr);
    const COLORREF face = RGB(88, 92, 98), paper = RGB(235, 235, 235);
    EXPECT_EQ(PixelOf(dlg, kCopy, 20, 2), face);
    EXPECT_EQ(PixelOf(dlg, kCopy, 11, 6), paper) << "the front sheet";
    // Disabled by hand, so the greyed picture can be tested whatever the clipboard holds at this
    // point. The Copy below must enable the button again, and the same pixel at 9, 6 then goes
    // from grey 150 to paper 235.
    ui::EnableWindow(ui::GetDlgItem(dlg, kPaste), false);  // as while the clipboard is empty
    EXPECT_EQ(PixelOf(dlg, kPaste, 9, 6), RGB(150, 150, 150)) << "the disabled picture";
    Press(dlg, kCopy);
    EXPECT_TRUE(Enabled(dlg, kPaste));
    EXPECT_EQ(PixelOf(dlg, kPaste, 9, 6), paper);
    EXPECT_EQ(PixelOf(dlg, kPaste, 17, 14), RGB(150, 110, 60)) << "the board";
    Press(dlg, IDCANCEL);
}

// One effect of a chain as type and switch state. The defaulted comparison lets whole vectors be
// compared, so a difference in order, switch or count fails; effect parameters are not part of it.
struct ChainEntry {
    int32_t type;
    bool on;
    bool operator==(const ChainEntry&) const = default;
};
// Lists the effects of the object's first chain in order. No chain and a failed lock both give an
// empty list, which is why the tests assert the size before indexing.
std::vector<ChainEntry> ChainOf(PlayListEntry* o) {
    std::vector<ChainEntry> entries;
    auto* chain = o->ple_Effects ? static_cast<CAudioEffect*>(o->ple_Effects[0]) : nullptr;
    if (!chain || !chain->LockSubEffects()) return entries;
    // FindNextEffect is not given the current effect, so the place in the walk is kept outside
    // this loop. The lock is held until the walk ends.
    for (CAudioEffect* e = chain->FindFirstEffect(0, 0); e; e = chain->FindNextEffect(0, 0))
        entries.push_back({e->GetTypeId(), e->IsEnabled(false)});
    chain->UnlockSubEffects();
    return entries;
}
int32_t ListCount(HWND dlg) { return int32_t(ui::SendDlgItemMessage(dlg, mixer::kErEffects, LB_GETCOUNT, 0, 0)); }

TEST_F(ProgramObjectFxTest, RoutingInObjectModeCancelLeavesTheChainOkKeepsIt) {
    PlayListEntry* o = StartWithSelectedObject(2, 0, &vip_);
    ASSERT_NE(o, nullptr);
    // Two different types, so that a swap shows in the list.
    const int32_t ids[2] = {kVolumeEffect, kInsertType};
    CreateObjectEffectChain(o, ids, 2);
    const std::vector<ChainEntry> before = ChainOf(o);
    ASSERT_EQ(before.size(), 2u);
    HWND editor = Open(o);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(Enabled(editor, kRouting));

    // Reordered and switched in the dialog, then Cancel.
    bool ran = false;
    std::vector<ChainEntry> inside;
    // Registered before the button is pressed, because the modal dialog runs inside that Press.
    // The handler has to close the dialog itself, or Press would not return.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        EXPECT_NE(Caption(dlg).find("Object Editor"), std::string::npos) << Caption(dlg);
        EXPECT_EQ(ListCount(dlg), 2);
        EXPECT_FALSE(Enabled(dlg, mixer::kErPresets)) << "the order presets are the tracks' and masters'";
        EXPECT_FALSE(Visible(dlg, mixer::kErOrderCopy));
        // Moves the second row up: volume, insert becomes insert, volume.
        Choose(dlg, mixer::kErEffects, 1);
        Click(dlg, mixer::kErUp);
        // Row 0 is chosen explicitly, so the switch hits the effect just moved, whichever row the
        // move leaves selected.
        Choose(dlg, mixer::kErEffects, 0);
        Click(dlg, mixer::kErOnOff);
        // Read while the dialog is still open: the edits already act on the object's own chain, so
        // Cancel has to undo them and not merely drop them.
        inside = ChainOf(o);
        Click(dlg, IDCANCEL);
    });
    Press(editor, kRouting);
    ASSERT_TRUE(ran);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0].type, kInsertType) << "moved up in the dialog";
    // Compared with entry 1 of the old chain, because the effect now at 0 stood there before the
    // move.
    EXPECT_NE(inside[0].on, before[1].on) << "switched in the dialog";
    EXPECT_EQ(ChainOf(o), before) << "Cancel puts order and switches back";
    EXPECT_EQ(ObjectEditorWindow(), editor) << "the editor stays open";

    // The handler serves one dialog only, so the second opening needs its own.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        Choose(dlg, mixer::kErEffects, 1);
        Click(dlg, mixer::kErUp);
        Choose(dlg, mixer::kErEffects, 0);
        Click(dlg, mixer::kErOnOff);
        Click(dlg, IDOK);
    });
    Press(editor, kRouting);
    ASSERT_EQ(ChainOf(o).size(), 2u);
    EXPECT_EQ(ChainOf(o)[0].type, kInsertType) << "OK keeps the order";
    EXPECT_NE(ChainOf(o)[0].on, before[1].on) << "OK keeps the switch";
    EXPECT_TRUE(ObjectEditorChanged());
    // The editor's Cancel still takes the whole chain edit back, switches too.
    Press(editor, IDCANCEL);
    EXPECT_EQ(ChainOf(o), before);
}


// An object's dehisser opened from the object editor's routing dialog: the real-time editor
// titled for the object editor, its reduction fader written into the object's own dehisser,
// kept by OK.
TEST_F(ProgramObjectFxTest, RoutingEditOpensTheObjectsDehisserEditor) {
    PlayListEntry* o = StartWithSelectedObject(2, 0, &vip_);
    ASSERT_NE(o, nullptr);
    const int32_t ids[1] = {kEffectTypeCompound};
    CreateObjectEffectChain(o, ids, 1);
    HWND editor = Open(o);
    ASSERT_NE(editor, nullptr);
    std::string caption;
    bool routed = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        routed = true;
        int row = -1;
        // The row is found by its text and the search stops at the first match. The chain was
        // built from a compound, so the dehisser's place in the list is not assumed.
        for (int i = 0; i < ListCount(dlg) && row < 0; ++i) {
            char text[256] = "";
            ui::SendDlgItemMessage(dlg, mixer::kErEffects, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            if (std::string(text).find("Dehisser") != std::string::npos) row = i;
        }
        ASSERT_GE(row, 0) << "the compound's dehisser is listed";
        Choose(dlg, mixer::kErEffects, row);
        // Set from within the running handler and before Edit is clicked, since the effect's
        // dialog opens modally on top of the routing dialog.
        ui::test::OnNextModalDialog([&](HWND fx) {
            caption = Caption(fx);
            HWND bar = ui::GetDlgItem(fx, kSeReductionFader);
            ASSERT_NE(bar, nullptr);
            // TBM_SETPOS moves the thumb without telling the parent, so the scroll message is sent
            // by hand. It carries no position in its high word; the 24 has to be read from the
            // slider itself.
            ui::SendMessage(bar, TBM_SETPOS, 1, 24);
            ui::SendMessage(fx, WM_HSCROLL, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(bar));
            ui::PumpPendingMessages();
            Click(fx, IDOK);
        });
        Click(dlg, mixer::kErEdit);
        Click(dlg, IDOK);
    });
    Press(editor, kRouting);
    ASSERT_TRUE(routed);
    EXPECT_EQ(caption, "Dehisser - Object Editor");
    void** chains = nullptr;
    CAudioEffect* dehisser = mixer::FindObjectEffect(o, kEffectTypeDehisser, false, &chains);
    ASSERT_NE(dehisser, nullptr);
    // Fader position 24 arrives as the parameter value 24. This is checked with the object editor
    // still open, so it is the OK of the inner dialogs that is tested.
    EXPECT_EQ(dehisser->GetParameterValue(1), 24.0f) << "OK kept the reduction";
    Press(editor, IDOK);
}

// The object's multiband dynamics opened from the object editor's routing dialog: the same
// editor as the mixer's, titled for the object editor; its typed output gain reaches the
// object's own effect and OK keeps it.
TEST_F(ProgramObjectFxTest, RoutingEditOpensTheObjectsMultibandEditor) {
    PlayListEntry* o = StartWithSelectedObject(2, 0, &vip_);
    ASSERT_NE(o, nullptr);
    const int32_t ids[1] = {kEffectTypeMultibandDynamics};
    CreateObjectEffectChain(o, ids, 1);
    HWND editor = Open(o);
    ASSERT_NE(editor, nullptr);
    std::string caption;
    bool routed = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        routed = true;
        int row = -1;
        for (int i = 0; i < ListCount(dlg) && row < 0; ++i) {
            char text[256] = "";
            ui::SendDlgItemMessage(dlg, mixer::kErEffects, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            if (std::string(text).find("Multiband") != std::string::npos) row = i;
        }
        EXPECT_GE(row, 0) << "the multiband dynamics is listed";
        // A missing row is reported without leaving the handler, and the steps needing it are
        // skipped. The OK at the end is still clicked, so the modal dialog closes and the test can
        // go on.
        if (row >= 0) Choose(dlg, mixer::kErEffects, row);
        ui::test::OnNextModalDialog([&](HWND fx) {
            caption = Caption(fx);
            // OK follows the typing directly, with no change of focus in between as in Commit, so
            // OK has to take the entry still in the edit.
            ui::test::TypeText(ui::GetDlgItem(fx, kMbVolEdit), "-6");
            Click(fx, IDOK);
        });
        if (row >= 0) Click(dlg, mixer::kErEdit);
        Click(dlg, IDOK);
    });
    Press(editor, kRouting);
    ASSERT_TRUE(routed);
    EXPECT_EQ(caption, "Multiband Dynamics - Object Editor");
    void** chains = nullptr;
    CAudioEffect* mb = mixer::FindObjectEffect(o, kEffectTypeMultibandDynamics, false, &chains);
    ASSERT_NE(mb, nullptr);
    // The typed -6 must be found in the effect looked up afresh from the object, not just in the
    // dialog's own display.
    EXPECT_EQ(mb->GetParameterValue(11), -6.0f) << "OK kept the output gain";
    Press(editor, IDOK);
}
}  // namespace
