// "Quantization options" in the running program, on parameters read from the program's
// settings. Nothing opens it yet (its opener is the MIDI editor's window): the test opens it
// directly on an owner window that records what the dialog posts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "dialogs/QuantOptionsDialog.h"
#include "midi/MidiQuantize.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"

namespace {

using namespace dlgtest;

class Owner : public ui::Window {
public:
    int changed = 0, closed = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgQuantChanged) ++changed;
        if (message == kMsgQuantClosed) ++closed;
        return Window::WindowProc(message, wParam, lParam);
    }
};

class ProgramQuantOptionsTest : public apptest::ProgramFixture {};

int Pos(HWND dlg, int32_t id, UINT get) { return int(ui::SendDlgItemMessage(dlg, id, get, 0, 0)); }

TEST_F(ProgramQuantOptionsTest, EditsSlidersTupletsResetAndClose) {
    plat::IniWriteString(ini_.c_str(), "Midi", "QuantStrength", "0.75");
    plat::IniWriteString(ini_.c_str(), "Midi", "QuantOffset", "-0.5");
    Start();
    QuantizeParams p;
    LoadQuantizeParams(&p);
    Owner owner;
    ASSERT_TRUE(owner.Create("owner", 0, RECT{0, 0, 200, 100}, nullptr));
    CQuantOptionsDlg dialog(&p, owner.Handle());
    ASSERT_TRUE(dialog.Create());
    HWND dlg = dialog.Handle();
    EXPECT_EQ(Caption(dlg), "Quantization options");

    // The settings' values: sliders and edits in percent, the offset slider shifted by 100.
    EXPECT_EQ(Text(dlg, kQoStrengthEdit), "75");
    EXPECT_EQ(Pos(dlg, kQoStrengthSlider, TBM_GETPOS), 75);
    EXPECT_EQ(Text(dlg, kQoSwingEdit), "50");
    EXPECT_EQ(Text(dlg, kQoOffsetEdit), "-50");
    EXPECT_EQ(Pos(dlg, kQoOffsetSlider, TBM_GETPOS), 50);
    EXPECT_EQ(Text(dlg, kQoTupletEdit), "off");
    EXPECT_TRUE(Enabled(dlg, kQoSwingSlider));
    ui::PumpPendingMessages();
    EXPECT_EQ(owner.changed, 0) << "loading the controls is no change";

    // Typed values are held to their ranges and move the slider.
    struct { int32_t edit, slider; const char* typed; int pos; float* param; float value; } typed[] = {
        {kQoStrengthEdit, kQoStrengthSlider, "130", 100, &p.qp_Strength, 1.0f},
        {kQoWindowEdit, kQoWindowSlider, "40", 40, &p.qp_Window, 0.4f},
        {kQoOffsetEdit, kQoOffsetSlider, "-250", 0, &p.qp_Offset, -1.0f},
        {kQoOffsetEdit, kQoOffsetSlider, "25", 125, &p.qp_Offset, 0.25f},
    };
    for (auto& t : typed) {
        ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, t.edit), t.typed));
        EXPECT_EQ(Pos(dlg, t.slider, TBM_GETPOS), t.pos) << t.typed;
        EXPECT_FLOAT_EQ(*t.param, t.value) << t.typed;
    }
    ui::PumpPendingMessages();
    EXPECT_GE(owner.changed, 4);

    // A slider moved sets the parameter and its edit.
    ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(dlg, kQoSwingSlider), SB_BOTTOM));
    const int swing = Pos(dlg, kQoSwingSlider, TBM_GETPOS);
    EXPECT_EQ(swing, 100);
    EXPECT_FLOAT_EQ(p.qp_Swing, 1.0f);
    EXPECT_EQ(Text(dlg, kQoSwingEdit), "100");

    // The spin walks the tuplet table; a tuplet disables swing; a typed tuplet finds its row.
    HWND spin = ui::GetDlgItem(dlg, kQoTupletSpin);
    ASSERT_TRUE(ui::test::ScrollControl(spin, SB_LINEUP));
    EXPECT_EQ(p.qp_Tuplet, 3);
    EXPECT_EQ(Text(dlg, kQoTupletEdit), "3");
    EXPECT_FALSE(Enabled(dlg, kQoSwingSlider));
    EXPECT_FALSE(Enabled(dlg, kQoSwingEdit));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(ui::test::ScrollControl(spin, SB_LINEUP));
    EXPECT_EQ(p.qp_Tuplet, 9) << "held at the last row";
    ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, kQoTupletEdit), "6"));
    EXPECT_EQ(p.qp_Tuplet, 6);
    EXPECT_EQ(Pos(dlg, kQoTupletSpin, SBM_GETPOS), 3);
    ASSERT_TRUE(ui::test::ScrollControl(spin, SB_LINEDOWN));
    EXPECT_EQ(p.qp_Tuplet, 5);
    Png(dlg, "quant_options_tuplet.png");

    // Reset: the defaults, shown.
    Click(dlg, kQoReset);
    EXPECT_FLOAT_EQ(p.qp_Strength, 1.0f);
    EXPECT_FLOAT_EQ(p.qp_Swing, 0.5f);
    EXPECT_FLOAT_EQ(p.qp_Window, 1.0f);
    EXPECT_FLOAT_EQ(p.qp_Offset, 0.0f);
    EXPECT_EQ(p.qp_Tuplet, 0);
    EXPECT_EQ(Text(dlg, kQoStrengthEdit), "100");
    EXPECT_EQ(Text(dlg, kQoOffsetEdit), "0");
    EXPECT_EQ(Pos(dlg, kQoOffsetSlider, TBM_GETPOS), 100);
    EXPECT_EQ(Text(dlg, kQoTupletEdit), "off");
    EXPECT_TRUE(Enabled(dlg, kQoSwingSlider));

    // Closing tells the owner, which deletes the dialog.
    ui::PumpPendingMessages();
    const int changes = owner.changed;
    ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(owner.closed, 1);
    EXPECT_EQ(owner.changed, changes);
    EXPECT_FALSE(ui::IsWindow(dlg));
}

}  // namespace
