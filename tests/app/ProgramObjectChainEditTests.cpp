// The object editor's edits of an object's insert chains in the running program: the chains are
// edited on copies from the opening on; any number of template switches keeps those copies, so
// Cancel afterwards puts the chains back as they were and OK keeps the change in one undo step.
#include "DialogInput.h"
#include "ProgramMixerFixture.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/ProjectChains.h"
#include "controls/services/AppService.h"
#include "dialogs/ObjectEditor.h"

namespace {

using namespace mixertest;
using namespace dlgtest;

constexpr UINT kCmdObjectEditor = 32973;
constexpr int32_t kVolumeEffect = 192;

class ProgramObjectChainEditTest : public ProgramMixerTest {
protected:
    CAudioEffect* Chain() { return static_cast<CAudioEffect*>(o_->ple_Effects[0]); }
    // The left level (dB) of the chain's volume effect.
    float Level() {
        CAudioEffect* chain = Chain();
        if (!chain || !chain->LockSubEffects()) return -999;
        CAudioEffect* e = chain->FindFirstEffect(kVolumeEffect, 0x40);
        const float v = e ? e->GetParameterValue(0) : -999;
        chain->UnlockSubEffects();
        return v;
    }
    // What an effect dialog does to the chain the editor shows.
    void SetLevel(float db) {
        CAudioEffect* chain = Chain();
        ASSERT_TRUE(chain && chain->LockSubEffects());
        CAudioEffect* e = chain->FindFirstEffect(kVolumeEffect, 0x40);
        ASSERT_NE(e, nullptr);
        e->SetParameterValue(0, db, true, false);
        chain->UnlockSubEffects();
    }
    HWND Open() {
        ui::SendMessage(DocOf(vip_)->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(kCmdObjectEditor, 0), 0);
        ui::PumpPendingMessages();
        return ObjectEditorWindow();
    }
    HWND Press(HWND dlg, int32_t id) {
        Click(dlg, id);
        ui::PumpPendingMessages();
        return ObjectEditorWindow();
    }

    ProjektInfo* vip_ = nullptr;
    PlayListEntry* o_ = nullptr;
};

TEST_F(ProgramObjectChainEditTest, TemplateSwitchesKeepTheChainEditsForCancelAndOk) {
    o_ = StartWithSelectedObject(2, 0, &vip_);
    ASSERT_NE(o_, nullptr);
    const int32_t ids[1] = {kVolumeEffect};
    CreateObjectEffectChain(o_, ids, 1);
    ASSERT_TRUE(o_->ple_Effects && Chain());
    SetLevel(-3.0f);
    CAudioEffect* original = Chain();
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);

    HWND dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(Chain()->IsEditCopy()) << "edited on a copy from the opening on";
    EXPECT_FALSE(ObjectEditorChanged());
    SetLevel(-12.0f);
    EXPECT_TRUE(ObjectEditorChanged()) << "a changed chain is a change of the object";
    const int32_t undos = vip_->pi_UndoCount;
    for (int32_t button : {963, 964, 1173, 1173, 1174}) {
        dlg = Press(dlg, button);
        ASSERT_NE(dlg, nullptr) << button;
        EXPECT_TRUE(Chain()->IsEditCopy()) << button;
        EXPECT_EQ(Level(), -12.0f) << button;
        EXPECT_TRUE(ObjectEditorChanged()) << button;
    }
    Press(dlg, IDCANCEL);
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_FALSE(Chain()->IsEditCopy());
    EXPECT_EQ(Chain(), original) << "the chain it had";
    EXPECT_EQ(Level(), -3.0f);
    EXPECT_EQ(vip_->pi_UndoCount, undos);

    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    dlg = Open();
    ASSERT_NE(dlg, nullptr);
    SetLevel(-12.0f);
    dlg = Press(dlg, 963);
    dlg = Press(dlg, 962);
    ASSERT_NE(dlg, nullptr);
    Press(dlg, IDOK);
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_FALSE(Chain()->IsEditCopy());
    EXPECT_EQ(Level(), -12.0f) << "OK keeps the change";
    EXPECT_EQ(vip_->pi_UndoCount, undos + 1);

    // Closed without a change: the chain stays the one it is.
    CAudioEffect* kept = Chain();
    dlg = Open();
    ASSERT_NE(dlg, nullptr);
    Press(dlg, IDOK);
    EXPECT_EQ(Chain(), kept);
    EXPECT_EQ(vip_->pi_UndoCount, undos + 1);
}

// OK with other objects selected: the edited object's changed insert chain goes into each as a
// copy of its own (an object without chains gets its array first, one with a chain has it
// replaced); an object not selected keeps its own.
TEST_F(ProgramObjectChainEditTest, AnEditedChainGoesToTheOtherSelectedObjectsAsTheirOwn) {
    o_ = StartWithSelectedObject(3, 0, &vip_);
    ASSERT_NE(o_, nullptr);
    AddObject(TrackAt(vip_, 1), o_->ple_PI, kRate, 0);
    AddObject(TrackAt(vip_, 2), o_->ple_PI, kRate, 0);
    PlayListEntry* other = FromNode<PlayListEntry>(ListFirst(&TrackAt(vip_, 1)->si_PlayList));
    PlayListEntry* apart = FromNode<PlayListEntry>(ListFirst(&TrackAt(vip_, 2)->si_PlayList));
    ASSERT_TRUE(other && apart && !other->ple_Effects);
    const int32_t ids[1] = {kVolumeEffect};
    CreateObjectEffectChain(o_, ids, 1);
    CreateObjectEffectChain(apart, ids, 1);
    PlayListEntry* holding = SteppedProgramFixture::AddObject(TrackAt(vip_, 1), o_->ple_PI, kRate, 2 * kRate, kRate);
    ASSERT_NE(holding, nullptr);
    CreateObjectEffectChain(holding, ids, 1);
    CAudioEffect* apartChain = static_cast<CAudioEffect*>(apart->ple_Effects[0]);
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = Open();
    ASSERT_NE(dlg, nullptr);
    other->ple_Flags |= kPleSelected;
    holding->ple_Flags |= kPleSelected;
    SetLevel(-12.0f);
    const int32_t undos = vip_->pi_UndoCount;
    Press(dlg, IDOK);
    ASSERT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_EQ(Level(), -12.0f);
    EXPECT_EQ(vip_->pi_UndoCount, undos + 1);
    for (PlayListEntry* o : {other, holding}) {
        ASSERT_TRUE(o->ple_Effects && o->ple_EffectCount >= 1 && o->ple_Effects[0]);
        auto* copy = static_cast<CAudioEffect*>(o->ple_Effects[0]);
        EXPECT_NE(copy, Chain()) << "a copy of its own";
        EXPECT_FALSE(copy->IsEditCopy());
        ASSERT_TRUE(copy->LockSubEffects());
        CAudioEffect* volume = copy->FindFirstEffect(kVolumeEffect, 0x40);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->GetParameterValue(0), -12.0f);
        copy->UnlockSubEffects();
    }
    EXPECT_EQ(apart->ple_Effects[0], apartChain) << "not selected";
}

}  // namespace
