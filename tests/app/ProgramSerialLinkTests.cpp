// The running program's serial link over a pty pair standing in for the cable: the file
// manager's Link menu opens the serial-port dialog, the pty (named in the profile) is picked
// with a baud rate and the password sent typed in its passwords dialog; both ends prove their
// passwords, the tree lists the peer's share under "Serial Link", and a file copied from there
// and one pasted onto the peer's drive arrive byte for byte.
#include "AppTestEnv.h"

#include "app/frame/MainFrame.h"

#include <mutex>

#include "app/LinkHost.h"
#include "app/settings/ProgramSettings.h"
#include "core/CommandIds.h"
#include "filemanager/LinkSettings.h"
#include "filemanager/ui/FileManagerFrame.h"
#include "filemanager/ui/LinkDialogs.h"
#include "filemanager/ui/SerialPortDialog.h"
#include "filemanager/ui/TransferWindow.h"
#include "filemanager/xLinkTable.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "support/PtyCable.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

namespace {

using apptest::ProgramFixture;
namespace fs = std::filesystem;

// Holds up to 255 characters; longer control text is cut.
std::string Text(HWND dlg, int32_t id) {
    char b[256] = {};
    ui::GetDlgItemText(dlg, id, b, int(sizeof b));
    return b;
}

// Receives what the peer's link table reports. The peer has no windows, so WindowExists agrees to
// whatever handle it is asked about, and PostNotice takes the lock so that appending does not
// depend on the calling thread.
class PeerSide : public fm::xLinkNotices {
public:
    bool PostNotice(fm::xNotice n) override {
        std::lock_guard<std::mutex> hold(lock);
        got.push_back(std::move(n));
        return true;
    }
    bool WindowExists(uintptr_t) override { return true; }
    std::mutex lock;
    std::vector<fm::xNotice> got;
};

// Positions in the result equal the combo's own indices, so IndexOf on it gives a number that
// SelectItem can use. CB_GETLBTEXT is told no buffer size, so entries must fit in 255 characters.
std::vector<std::string> ComboTexts(HWND combo) {
    std::vector<std::string> out;
    for (LRESULT i = 0, n = ui::SendMessage(combo, CB_GETCOUNT, 0, 0); i < n; ++i) {
        char text[256] = {};
        ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        out.push_back(text);
    }
    return out;
}

// Boxes answered OK, status texts kept.
class StatusUser : public apptest::RecordingUser {
public:
    // A null text is stored as an empty string, since a std::string cannot be built from a null
    // pointer.
    void PostStatusText(const char* text) override { status.emplace_back(text ? text : ""); }
    std::vector<std::string> status;
};

// Gives the first match, or -1 when the text is missing; callers assert on the index or on the
// selection made with it.
int IndexOf(const std::vector<std::string>& texts, const std::string& text) {
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return int(i);
    return -1;
}

// Plays the peer inside the test process: its link table holds one end of the cable, and the
// program opens the other by the path in its profile. SetUp readies the peer and the profile but
// does not start the program; each test does that itself after its own changes to the profile.
class ProgramSerialLinkTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        ASSERT_TRUE(cable_.Ok());
        mine_ = dir_ + "mine";
        peerRoot_ = dir_ + "peer";
        fs::create_directories(mine_);
        fs::create_directories(peerRoot_ + "/Session");
        take_ = std::string(70000, '\0');
        // The first term repeats after 256 bytes, and the second shifts the pattern after each 509
        // bytes, so blocks that are lost or swapped show up. Bytes 0 and 256 are both 0, while
        // byte 512 is 5632 + 1, which is stored as 1.
        for (size_t i = 0; i < take_.size(); ++i) take_[i] = char(i * 11 + i / 509);
        apptest::WriteAll(peerRoot_ + "/Session/take.wav", take_);
        const char* ini = ini_.c_str();
        plat::IniWriteString(ini, "Serial Link", "Devices", cable_.SlavePath().c_str());
        plat::IniWriteString(ini, "Tcp/ip Passwords", "Password required", "1");
        // The password the program demands is stored as a verifier and not as text. The peer sends
        // the same words through SetOutgoingPassword below.
        plat::IniWriteString(ini, "Tcp/ip Passwords", "Incoming",
                             fm::VerifierText(fm::MakeLinkVerifier("open sesame", fm::kMinLinkIterations)).c_str());
        peer_ = std::make_unique<fm::xLinkTable>(&notices_);
        peer_->SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Studio", peerRoot_, true, false}}));
        // The table is handed the address of cable_, so the cable has to outlive peer_.
        theirs_ = peer_->AddSerialLink(&cable_, 1);
        ASSERT_NE(theirs_, nullptr);
        fm::TLinkSettings s;
        s.passwordRequired = 1;
        // The opposite direction: the peer demands this password, and the program must have it
        // typed in its dialog to prove itself.
        s.incoming = fm::MakeLinkVerifier("peer pass", fm::kMinLinkIterations);
        peer_->ApplyPasswordSettings(s, theirs_);
        theirs_->SetOutgoingPassword("open sesame");
        // Comes last, so the shares and both passwords are in place before the peer's end goes
        // live.
        theirs_->Activate(true);
    }
    void TearDown() override {
        // The file manager window goes first and its messages are drained. Then the peer is
        // destroyed while its cable and notice receiver still exist, and the program is taken down
        // last.
        if (fm::CFileManagerFrame* f = fm::CFileManagerFrame::Current()) ui::DestroyWindow(f->Handle());
        ui::PumpPendingMessages();
        peer_.reset();
        ProgramFixture::TearDown();
    }
    template <class Ready>
    static bool Pump(Ready ready) {
        // Messages are pumped between the checks, so the program's windows can go on handling what
        // the link delivers while the test waits.
        return kortest::WaitUntil(ready, [] { ui::PumpPendingMessages(); });
    }
    HWND Tree() const { return fm::CFileManagerFrame::Current()->TreeView()->Tree(); }
    // Looks through direct children for an exact label and gives null when there is none. It does
    // not wait, so entries that come over the link are fetched with OpenTo.
    ui::HTREEITEM Child(ui::HTREEITEM parent, const std::string& label) const {
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), parent, ui::TVGN_CHILD); c;
             c = ui::TreeView_GetNextItem(Tree(), c, ui::TVGN_NEXT))
            if (ui::TreeView_GetItemText(Tree(), c) == label) return c;
        return nullptr;
    }
    ui::HTREEITEM OpenTo(ui::HTREEITEM entry, const std::string& child) {
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(ui::test::ClickTreeItemButton(Tree(), entry));
        ui::HTREEITEM found = nullptr;
        // The peer's entries arrive over the link after the click, so the search is repeated until
        // the child appears. If it does not, found stays null and the caller's assert reports it.
        Pump([&] { return (found = Child(entry, child)) != nullptr; });
        return found;
    }
    void Settle(ui::HTREEITEM entry) {
        ASSERT_TRUE(ui::test::ClickTreeItem(Tree(), entry));
        // Sends the settle timer's message directly, so the selection takes effect now and not
        // after the delay. The focus then goes to the tree, where the next copy or paste is meant
        // to act.
        ui::SendMessage(fm::CFileManagerFrame::Current()->TreeView()->Handle(), WM_TIMER, fm::kTimerSelectionSettle, 0);
        ui::SetFocus(Tree());
    }
    void Command(UINT id) { ASSERT_TRUE(ui::test::ChooseMenuBarItem(fm::CFileManagerFrame::Current()->Handle(), id)); }
    std::string TransferText(int32_t id) const { return Text(fm::TransferWindow(), id); }

    kortest::PtyCable cable_;
    std::string mine_, peerRoot_, take_;
    // Declared before peer_, as cable_ is, because the peer's table is built with pointers to both
    // and members are destroyed in reverse order.
    PeerSide notices_;
    std::unique_ptr<fm::xLinkTable> peer_;
    fm::xFInterpreter* theirs_ = nullptr;
};

TEST_F(ProgramSerialLinkTest, LinkMenuPicksThePtyAndTheTreeCopiesBothWaysOverIt) {
    Start();
    StatusUser user;
    // The program's own services are kept and put back at the end, because user lives on this
    // function's stack and must not stay installed after it returns.
    UserServices* wired = GetUserServices();
    InstallUserServices(&user);
    std::snprintf(Settings.HDDirectory, sizeof Settings.HDDirectory, "%s/", mine_.c_str());
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    ASSERT_NE(frame, nullptr);

    // The dialog: the pty among the ports, the rates this system can set, 19200 chosen; the
    // password sent typed in the passwords dialog it opens.
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        auto item = [&](int32_t id) { return ui::GetDlgItem(dlg, id); };
        const std::vector<std::string> ports = ComboTexts(item(fmui::kSerialPortId));
        // The position comes from the list as shown, so the test does not depend on which other
        // ports the machine has.
        const int pty = IndexOf(ports, cable_.SlavePath());
        ASSERT_GE(pty, 0);
        ASSERT_TRUE(ui::test::SelectItem(item(fmui::kSerialPortId), pty));
        EXPECT_TRUE(ui::IsWindowEnabled(item(fmui::kSerialSettingsId)));
        const std::vector<std::string> bauds = ComboTexts(item(fmui::kSerialBaudId));
        EXPECT_EQ(bauds, (std::vector<std::string>{"110 bps", "300 bps", "600 bps", "1200 bps", "2400 bps", "4800 bps",
                                                   "9600 bps", "19200 bps", "38400 bps", "57600 bps", "115200 bps"}));
        EXPECT_EQ(ComboTexts(item(fmui::kSerialParityId)), (std::vector<std::string>{"No", "Odd", "Even", "Mark", "Space"}));
        EXPECT_EQ(ComboTexts(item(fmui::kSerialStopBitsId)), (std::vector<std::string>{"1", "2"}));
        ASSERT_TRUE(ui::test::SelectItem(item(fmui::kSerialBaudId), IndexOf(bauds, "19200 bps")));
        ASSERT_TRUE(ui::test::SelectItem(item(fmui::kSerialDataBitsId), IndexOf(ComboTexts(item(fmui::kSerialDataBitsId)), "8")));
        // Armed before the button is clicked, since the passwords dialog runs inside that click.
        // Both fields take the same words, the ones the peer's verifier was made from.
        ui::test::OnNextModalDialog([&](HWND passwords) {
            ui::test::TypeText(ui::GetDlgItem(passwords, fmui::kConnectingId), "peer pass");
            ui::test::TypeText(ui::GetDlgItem(passwords, fmui::kConnectingAgainId), "peer pass");
            ui::test::ClickControl(ui::GetDlgItem(passwords, IDOK));
        });
        ui::test::ClickControl(item(fmui::kSerialPasswordsId));
        ui::PumpPendingMessages();
        fs::create_directories(kortest::ArtifactsDir());
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/serial_port_dialog.png").c_str(), dlg));
        ui::test::ClickControl(item(IDOK));
    });
    // The modal dialog has finished when this returns, so ran and the recorded texts can be
    // checked straight away.
    Command(fm::kCmdSerialLink);
    ASSERT_TRUE(ran);
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // entry to show.
    EXPECT_TRUE(user.texts.empty()) << user.texts.front();
    fm::xLinkTable* table = ProgramLinkTable();
    ASSERT_NE(table, nullptr);
    fm::xFInterpreter* link = table->SerialLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(user.status, std::vector<std::string>{"Contacting remote computer"});
    // The peer asks too: each end proves the password the other requires.
    theirs_->SendPleaseRespond(true);
    // Waits for both directions. Authenticated alone is not enough, as the other test reaches it
    // without having typed a password to send.
    ASSERT_TRUE(Pump([&] { return link->PeerProven() && theirs_->PeerProven() && link->Authenticated(); }));

    // The peer's share under "Serial Link"; its folder copied into the local one.
    const ui::HTREEITEM remote = Child(ui::TVI_ROOT, "Remote Connection");
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), remote));
    const ui::HTREEITEM serial = Child(remote, "Serial Link");
    ASSERT_NE(serial, nullptr);
    // The share appears as a drive: a letter, then the name it was given in SetUp. Paths below it
    // use that letter and not the peer's real folder, as the check on A:\\Session shows.
    const ui::HTREEITEM drive = OpenTo(serial, "A:\\ - Studio");
    ASSERT_NE(drive, nullptr);
    const ui::HTREEITEM session = OpenTo(drive, "Session");
    ASSERT_NE(session, nullptr);
    Settle(session);
    EXPECT_EQ(frame->TreeView()->CurrentPlace().Path(), "A:\\Session");
    Command(fm::kCmdCopy);
    // The paste goes to the folder shown in the tree, so the view moves to the local folder and
    // the tree gets the focus before the command. The Session folder itself is created there, with
    // take.wav inside.
    frame->TreeView()->Navigate(fm::xAppPath(mine_, fm::kThisComputer));
    ui::SetFocus(Tree());
    Command(fm::kCmdPaste);
    ASSERT_NE(fm::TransferWindow(), nullptr);
    ASSERT_TRUE(Pump([&] { return TransferText(fm::kTransferTextId) == "Data transfer finished."; }));
    // One file is counted although a folder was copied, and the total is the 70000 bytes of
    // take.wav.
    EXPECT_EQ(TransferText(fm::kTransferBytesId), "70000 of 70000 bytes, 1 files");
    EXPECT_EQ(apptest::ReadAll(mine_ + "/Session/take.wav"), take_);

    // A local folder onto the peer's drive.
    fs::create_directories(mine_ + "/Mix");
    const std::string mix(33333, '\x13');
    apptest::WriteAll(mine_ + "/Mix/mix.raw", mix);
    frame->TreeView()->Navigate(fm::xAppPath(mine_ + "/Mix", fm::kThisComputer));
    ui::SetFocus(Tree());
    Command(fm::kCmdCopy);
    // The peer's drive must be selected after the copy, so that the paste lands in the share's
    // root and makes Mix there.
    Settle(drive);
    Command(fm::kCmdPaste);
    // The text still reads as finished from the first transfer and could match at once, so the end
    // of the session is waited for as well.
    ASSERT_TRUE(Pump([&] { return !link->IsSessionActive() && TransferText(fm::kTransferTextId) == "Data transfer finished."; }));
    EXPECT_EQ(apptest::ReadAll(peerRoot_ + "/Mix/mix.raw"), mix);

    // The port kept its chosen settings and is the only one the manager keeps open.
    fm::TObjectArray<fm::xString> open;
    table->SerialManager()->ListPorts(&open);
    ASSERT_EQ(open.Count(), 1);
    EXPECT_EQ(std::string(open.At(0)->Text()), cable_.SlavePath());
    // The link is switched off before the test acquires the port for itself; the Release below
    // pairs with that Acquire.
    link->Activate(false);
    auto* port = static_cast<fm::xSerialPort*>(table->SerialManager()->Acquire(uint32_t(table->SelectedSerialPort())));
    ASSERT_NE(port, nullptr);
    // The dialog lists the rate as "19200 bps", while the port keeps the bare number.
    EXPECT_STREQ(port->BaudRate().Text(), "19200");
    EXPECT_STREQ(port->FlowControl().Text(), "None");
    EXPECT_EQ(port->InQueue(), 4096u);
    EXPECT_EQ(port->OutQueue(), 0u);
    table->SerialManager()->Release(uint32_t(table->SelectedSerialPort()));
    InstallUserServices(wired);
}

} // namespace

namespace {

// Cancel closes every port but the link's and keeps the link where it was; another port chosen
// later rebinds the same link, which then reaches the peer on that cable.
TEST_F(ProgramSerialLinkTest, CancelKeepsTheLinksPortAndAnotherPortRebindsTheSameLink) {
    kortest::PtyCable spare;
    ASSERT_TRUE(spare.Ok());
    // Replaces the single device from SetUp with two, separated by a semicolon. It must be written
    // before Start so that the program finds both.
    plat::IniWriteString(ini_.c_str(), "Serial Link", "Devices", (spare.SlavePath() + ";" + cable_.SlavePath()).c_str());
    Start();
    StatusUser user;
    UserServices* wired = GetUserServices();
    InstallUserServices(&user);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    // Opens the dialog, selects the port by its path and leaves with the given button, so OK and
    // Cancel run through the same steps. A path missing from the list gives -1 and is expected to
    // fail the selection.
    auto choose = [&](const std::string& path, int32_t button) {
        bool ran = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            ran = true;
            HWND ports = ui::GetDlgItem(dlg, fmui::kSerialPortId);
            ASSERT_TRUE(ui::test::SelectItem(ports, IndexOf(ComboTexts(ports), path)));
            ui::test::ClickControl(ui::GetDlgItem(dlg, button));
        });
        Command(fm::kCmdSerialLink);
        EXPECT_TRUE(ran);
    };
    // Fetches the table on each call and captures nothing, so it can be defined before the first
    // link is made.
    auto open = [] {
        fm::TObjectArray<fm::xString> names;
        ProgramLinkTable()->SerialManager()->ListPorts(&names);
        std::vector<std::string> out;
        for (int i = 0; i < names.Count(); ++i) out.push_back(names.At(i)->Text());
        return out;
    };
    // Nothing in the test answers at the far end of the spare cable, so this link is bound but has
    // no peer yet.
    choose(spare.SlavePath(), IDOK);
    fm::xLinkTable* table = ProgramLinkTable();
    ASSERT_NE(table, nullptr);
    fm::xFInterpreter* link = table->SerialLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(open(), std::vector<std::string>{spare.SlavePath()});

    choose(cable_.SlavePath(), IDCANCEL);
    // Another port was selected before Cancel, yet the list must hold the spare alone: nothing
    // extra stays open and the link's own port is not closed.
    EXPECT_EQ(open(), std::vector<std::string>{spare.SlavePath()});
    EXPECT_EQ(table->SerialLink(), link);
    EXPECT_STREQ(table->FindCatcher(link)->Description().Text(), spare.SlavePath().c_str());

    choose(cable_.SlavePath(), IDOK);
    EXPECT_EQ(open(), std::vector<std::string>{cable_.SlavePath()});
    // The same pointer and a count of one show that the link was moved to the new port, not
    // replaced or joined by a second one.
    EXPECT_EQ(table->SerialLink(), link);
    EXPECT_EQ(table->LinkCount(), 1u);
    EXPECT_STREQ(table->FindCatcher(link)->Description().Text(), cable_.SlavePath().c_str());
    EXPECT_TRUE(user.texts.empty()) << user.texts.front();
    // No password was typed to send: the peer wants one and the program says so; the peer's own
    // proof still gets it in.
    ASSERT_TRUE(Pump([&] {
        return std::string(GetKorMainFrame()->Pane(0).text) == "The linked computer did not accept the link password.";
    }));
    theirs_->SendPleaseRespond(true);
    ASSERT_TRUE(Pump([&] { return link->Authenticated(); }));
    // One direction only: the peer sent the password the program asks for, but the program had
    // none to send. In the other test, where it was typed, both conditions come true.
    EXPECT_FALSE(link->PeerProven());
    InstallUserServices(wired);
}

} // namespace
