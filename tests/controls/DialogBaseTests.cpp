// The styled dialog base (wheel to the control under the pointer, focus back on a click
// on the dialog) and the hyperlink label, in a dialog made from a template.
#include "controls/BeautyDialog.h"
#include "controls/Fader.h"
#include "controls/FaderBitmaps.h"
#include "controls/StaticUrl.h"
#include "controls/Subclass.h"
#include "core/UserServices.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"

#include <string>

using namespace ui;
using namespace controls;

namespace {

constexpr int kDlg = 7400, kLabel = 10, kFaderId = 20, kEdit = 30, kLink = 40, kMail = 41;

// The fader and both links start as plain statics, which EffectDialog turns into its controls when
// the dialog opens. Each test registers the template itself and so doesn't depend on another
// having run first.
void RegisterTemplate() {
    DialogTemplate t{kDlg, "Effect", 200, 140, "MS Sans Serif", 8, {}};
    t.items = {
        {ControlKind::kStatic, kLabel, "Gain", 60, 10, 40, 10, 0},
        {ControlKind::kStatic, kFaderId, "", 10, 10, 18, 81, 0},
        {ControlKind::kEdit, kEdit, "0", 60, 30, 40, 12, WS_TABSTOP},
        {ControlKind::kStatic, kLink, "https://example.org/koravant", 60, 60, 120, 10, 0},
        {ControlKind::kStatic, kMail, "support", 60, 75, 120, 10, 0},
    };
    RegisterDialogTemplate(t);
}

class EffectDialog : public CBeautyDialog {
public:
    explicit EffectDialog(uint32_t style) : CBeautyDialog(kDlg, nullptr, style) {}
    QJ_Fader fader;
    CStaticUrl link, mail;
    bool OnInitDialog() override {
        // The base class does its part first and its result is what gets returned. The checks
        // below are EXPECT, since gtest's ASSERT works only in functions that return void.
        const bool r = CBeautyDialog::OnInitDialog();
        // The control is bound to the item's window before Init is called on it.
        EXPECT_TRUE(SubclassDlgItem(fader, Handle(), kFaderId));
        EXPECT_NE(0, fader.Init(kFaderId, 100, 50, 0, 50, Handle(), kFaderThumbV, kFaderThumbDefV, kFaderBackV, 0x94,
                                0, 0xFFFFFFFFu));
        EXPECT_TRUE(SubclassDlgItem(link, Handle(), kLink));
        EXPECT_TRUE(SubclassDlgItem(mail, Handle(), kMail));
        return r;
    }
};

// The centre of a child in the dialog's client coordinates.
POINT CentreIn(HWND dlg, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(dlg, &p);
    return p;
}

TEST(BeautyDialog, WheelMovesTheControlUnderThePointer) {
    RegisterTemplate();
    EffectDialog dlg(kBeautyStandardStyle);
    ASSERT_TRUE(dlg.Create());
    HWND edit = GetDlgItem(dlg, kEdit);
    // The focus is put on the edit so that the fader moving below must come from the pointer's
    // position and not from the focus.
    SetFocus(edit);
    ASSERT_EQ(edit, GetFocus());

    const POINT overFader = CentreIn(dlg, dlg.fader);
    ASSERT_TRUE(test::SendWheel(dlg, overFader.x, overFader.y, 120, 0));
    EXPECT_EQ(60, dlg.fader.GetPos());
    // A delta of -240 in one message takes the fader from 60 back to 50, not to 40.
    ASSERT_TRUE(test::SendWheel(dlg, overFader.x, overFader.y, -240, 0));
    EXPECT_EQ(50, dlg.fader.GetPos());
    const POINT overLabel = CentreIn(dlg, GetDlgItem(dlg, kLabel));
    // The pointer is over a plain label now, so the wheel must leave the fader where it was.
    ASSERT_TRUE(test::SendWheel(dlg, overLabel.x, overLabel.y, 120, 0));
    EXPECT_EQ(50, dlg.fader.GetPos());
    EXPECT_EQ(0, dlg.SendMessage(1137, 5, 6));
    dlg.EndDialog(IDOK);

    // Without style flags the same wheel message over the fader does nothing. The point from the
    // first dialog can be used again because both come from the same template.
    EffectDialog plain(0);
    ASSERT_TRUE(plain.Create());
    ASSERT_TRUE(test::SendWheel(plain, overFader.x, overFader.y, 120, 0));
    EXPECT_EQ(50, plain.fader.GetPos());
    plain.EndDialog(IDOK);
}

TEST(BeautyDialog, ClickOnTheDialogTakesTheFocusFromTheEdit) {
    RegisterTemplate();
    EffectDialog dlg(kBeautyStandardStyle);
    ASSERT_TRUE(dlg.Create());
    HWND edit = GetDlgItem(dlg, kEdit);
    SetFocus(edit);
    test::TypeText(edit, "12");
    // The click is sent to the dialog itself, with the edit still holding the focus and freshly
    // typed text.
    ASSERT_TRUE(test::SendMouse(dlg, test::kLeftDown, 190, 120, 0));
    ASSERT_TRUE(test::SendMouse(dlg, test::kLeftUp, 190, 120, MK_LBUTTON));
    EXPECT_EQ(HWND(dlg), GetFocus());
    dlg.EndDialog(IDOK);

    // With the wheel flag alone the edit keeps its focus after the same click, so taking the focus
    // is a separate part of the standard style.
    EffectDialog keeps(kBeautyWheelToPointer);
    ASSERT_TRUE(keeps.Create());
    edit = GetDlgItem(keeps, kEdit);
    SetFocus(edit);
    ASSERT_TRUE(test::SendMouse(keeps, test::kLeftDown, 190, 120, 0));
    ASSERT_TRUE(test::SendMouse(keeps, test::kLeftUp, 190, 120, MK_LBUTTON));
    EXPECT_EQ(edit, GetFocus());
    keeps.EndDialog(IDOK);
}

TEST(StaticUrl, OpensItsTargetOrItsTextAndNothingButWebAndMailLinks) {
    RegisterTemplate();
    std::vector<std::string> opened;
    // Takes the place of the real opening of links for this test and reports success. It refers to
    // a local vector, so it has to be removed before the test ends, like the recording services.
    test::InterceptOpenUrl([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    uitest::RecordingUser services;
    InstallUserServices(&services);
    EffectDialog dlg(kBeautyStandardStyle);
    ASSERT_TRUE(dlg.Create());

    // No target: the window text.
    ASSERT_TRUE(test::SendMouse(dlg.link, test::kLeftDown, 5, 5, 0));
    ASSERT_TRUE(test::SendMouse(dlg.link, test::kLeftUp, 5, 5, MK_LBUTTON));
    EXPECT_EQ((std::vector<std::string>{"https://example.org/koravant"}), opened);

    // A display text of its own: painted, while the click opens the target.
    dlg.mail.SetTarget("mailto:support@example.org");
    dlg.mail.SetDisplayText("Write to us");
    char text[64] = {};
    GetWindowText(dlg.mail, text, sizeof text);
    // The window text is the target, even though a different text is painted.
    EXPECT_STREQ("mailto:support@example.org", text);
    int blue = 0;
    // Counts link-blue pixels in the top left 120 x 16 of the label; more than 20 shows that the
    // display text was painted.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 120; ++x) blue += uitest::PixelOf(dlg.mail, x, y) == RGB(0, 0, 255);
    EXPECT_GT(blue, 20);
    uitest::WriteArtifact(dlg.mail, "static_url.png");
    // The release alone is enough to open the link; no press comes before it here.
    test::SendMouse(dlg.mail, test::kLeftUp, 5, 5, 0);
    ASSERT_EQ(2u, opened.size());
    EXPECT_EQ("mailto:support@example.org", opened[1]);
    EXPECT_TRUE(services.boxes.empty());

    // Anything else is refused and reported.
    for (const char* bad : {"/usr/bin/xterm", "file:///etc/passwd", "javascript:alert(1)", "http://"}) {
        SCOPED_TRACE(bad);
        dlg.mail.SetTarget(bad);
        // Cleared for each target, so that exactly one message must belong to the refusal being
        // tested.
        services.boxes.clear();
        test::SendMouse(dlg.mail, test::kLeftUp, 5, 5, 0);
        EXPECT_EQ(2u, opened.size());
        ASSERT_EQ(1u, services.boxes.size());
        EXPECT_EQ("Error calling external internet functions", services.boxes[0]);
    }
    // The scheme is compared without regard to case.
    EXPECT_TRUE(IsOpenableUrl("HTTPS://example.org"));

    // The result 1 tells the system that the label has set the cursor itself, which keeps the
    // default handling from putting the arrow back.
    EXPECT_EQ(1, SendMessage(dlg.link, WM_SETCURSOR, WPARAM(dlg.link.Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    ASSERT_NE(nullptr, GetCursor());
    EXPECT_EQ(IDC_HAND, GetCursor()->id);
    dlg.EndDialog(IDOK);
    InstallUserServices(nullptr);
    test::InterceptOpenUrl(nullptr);
}

}  // namespace
