// The running program's remote links: korstudio started with a shared folder listens on
// 127.0.0.1, and a peer (the link table another korstudio holds) connects with the password,
// lists the share, is told of a change in a folder it listed, moves a file out of the share,
// copies one into it and opens a document there; a wrong password gets nothing.
#include "AppTestEnv.h"

#include "app/frame/MainFrame.h"

#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

#include "app/LinkHost.h"
#include "filemanager/LinkSettings.h"
#include "core/CommandIds.h"
#include "filemanager/ui/FileManagerFrame.h"
#include "filemanager/ui/LinkDialogs.h"
#include "filemanager/ui/TransferWindow.h"
#include "app/settings/ProgramSettings.h"
#include "filemanager/xLinkTable.h"
#include "platform/base/Ini.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TestDialog.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

namespace {

using apptest::ProgramFixture;
namespace fs = std::filesystem;

std::string Text(HWND dlg, int32_t id) {
    char b[256] = {};
    ui::GetDlgItemText(dlg, id, b, int(sizeof b));
    return b;
}

class PeerNotices : public fm::xLinkNotices {
public:
    // The link's thread stops at block `holdAtBlock` (before answering it) until Release.
    bool PostNotice(fm::xNotice n) override {
        std::unique_lock<std::mutex> hold(lock);
        const bool block = n.message == fm::kNoticeBlock;
        got.push_back(std::move(n));
        if (block && ++blocks == holdAtBlock) {
            holding = true;
            changed.wait(hold, [&] { return released; });
        }
        return true;
    }
    bool Holding() {
        std::lock_guard<std::mutex> hold(lock);
        return holding;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> hold(lock);
            released = true;
        }
        changed.notify_all();
    }
    bool WindowExists(uintptr_t) override { return true; }
    std::vector<fm::xNotice> Of(uint32_t message) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<fm::xNotice> out;
        for (const fm::xNotice& n : got)
            if (n.message == message) out.push_back(n);
        return out;
    }
    bool Said(const std::string& text) {
        for (const fm::xNotice& n : Of(fm::kNoticeStatusText))
            if (n.text == text) return true;
        return false;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<fm::xNotice> got;
    size_t holdAtBlock = 0, blocks = 0;
    bool holding = false, released = false;
};

class ProgramLinkTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        setenv("XDG_DATA_HOME", (dir_ + "data-home").c_str(), 1);
        share_ = dir_ + "share";
        mine_ = dir_ + "mine";
        fs::create_directories(share_ + "/session");
        fs::create_directories(mine_);
        take_ = std::string(300000, '\0');
        for (size_t i = 0; i < take_.size(); ++i) take_[i] = char(i * 7 + i / 251);
        apptest::WriteAll(share_ + "/session/take.wav", take_);
        apptest::WriteAll(share_ + "/notes.txt", "notes");
        const char* ini = ini_.c_str();
        plat::IniWriteString(ini, "Link Shares", "Count", "1");
        plat::IniWriteString(ini, "Link Shares", "Share0", share_.c_str());
        plat::IniWriteString(ini, "Link Shares", "Share0 Name", "Takes");
        plat::IniWriteString(ini, "Link Shares", "Share0 Writable", "1");
        plat::IniWriteString(ini, "Link Shares", "Share0 Documents", "1");
        plat::IniWriteString(ini, "Tcp/ip Passwords", "Password required", "1");
        plat::IniWriteString(ini, "Tcp/ip Passwords", "Incoming",
                             fm::VerifierText(fm::MakeLinkVerifier("open sesame", fm::kMinLinkIterations)).c_str());
    }
    void TearDown() override {
        ui::test::InterceptOpenUrl(nullptr);
        unsetenv("XDG_DATA_HOME");
        ProgramFixture::TearDown();
    }
    // A peer's link to the running program, asked to respond with the password.
    fm::xFInterpreter* Connect(fm::xLinkTable& peer, const std::string& password) {
        EXPECT_TRUE(peer.StartServer("127.0.0.1", 0));
        fm::TLinkSettings s;
        s.passwordRequired = 0;
        s.outgoing = password;
        fm::xLinkTable* program = ProgramLinkTable();
        return program ? peer.ConnectTcpLink("127.0.0.1", program->ServerPort(), s) : nullptr;
    }
    template <class Ready>
    static bool Pump(Ready ready) {
        return kortest::WaitUntil(ready, [] { ui::PumpPendingMessages(); });
    }
    std::string share_, mine_, take_;
};

TEST_F(ProgramLinkTest, PeerListsMovesCopiesAndOpensWithinTheShareOverLoopback) {
    Start();
    ASSERT_NE(ProgramLinkTable(), nullptr);
    PeerNotices notices;
    fm::xLinkTable peer(&notices);
    fm::xFInterpreter* link = Connect(peer, "open sesame");
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(Pump([&] { return link->PeerProven(); }));

    // The share as the peer's drive A, and its listing.
    ASSERT_TRUE(link->RequestDrives(1, 1));
    ASSERT_TRUE(Pump([&] { return !notices.Of(fm::kNoticeDrives).empty(); }));
    ASSERT_EQ(notices.Of(fm::kNoticeDrives)[0].drives.size(), 1u);
    EXPECT_EQ(notices.Of(fm::kNoticeDrives)[0].drives[0].displayText, "A:\\ - Takes");
    ASSERT_TRUE(link->RequestFilesWithin(1, 2, "A:\\session", "*.*"));
    ASSERT_TRUE(Pump([&] { return !notices.Of(fm::kNoticeFiles).empty(); }));
    ASSERT_EQ(notices.Of(fm::kNoticeFiles)[0].entries.size(), 1u);
    EXPECT_EQ(notices.Of(fm::kNoticeFiles)[0].entries[0].name, "take.wav");
    EXPECT_EQ(notices.Of(fm::kNoticeFiles)[0].entries[0].Size(), take_.size());

    // A change in the folder the peer listed is told to it.
    EXPECT_TRUE(Pump([&] { return WatchedLinkFolders() == 1; }));
    apptest::WriteAll(share_ + "/session/new.txt", "new");
    ASSERT_TRUE(Pump([&] { return !notices.Of(fm::kNoticeFolderChanged).empty(); }));
    EXPECT_EQ(notices.Of(fm::kNoticeFolderChanged)[0].text, "A:\\session");

    // Moved out of the share: the bytes arrive, the source goes.
    ASSERT_TRUE(link->MoveFromRemote({"A:\\session\\take.wav"}, mine_));
    ASSERT_TRUE(Pump([&] { return !link->IsSessionActive(); }));
    EXPECT_EQ(apptest::ReadAll(mine_ + "/take.wav"), take_);
    EXPECT_FALSE(fs::exists(share_ + "/session/take.wav"));

    // Copied back in: the share holds the same bytes, the peer keeps its file.
    ASSERT_TRUE(link->CopyToRemote({mine_ + "/take.wav"}, "A:\\"));
    ASSERT_TRUE(Pump([&] { return !link->IsSessionActive() && fs::exists(share_ + "/take.wav"); }));
    EXPECT_TRUE(Pump([&] { return apptest::ReadAll(share_ + "/take.wav") == take_; }));
    EXPECT_EQ(apptest::ReadAll(mine_ + "/take.wav"), take_);

    // Renamed, moved into a folder and deleted (to the trash) within the share; one file moved
    // over another is refused and both stay.
    apptest::WriteAll(share_ + "/session/b.txt", "b");
    link->RenameRemoteItem("A:\\take.wav", "A:\\renamed.wav");
    link->MoveRemoteItems({"A:\\renamed.wav"}, "A:\\session");
    link->MoveRemoteItems({"A:\\notes.txt"}, "A:\\session\\b.txt");
    link->DeleteRemoteItems({"A:\\session\\b.txt"});
    ASSERT_TRUE(Pump([&] { return !fs::exists(share_ + "/session/b.txt") && link->QueueSize() == 0; }));
    EXPECT_EQ(apptest::ReadAll(share_ + "/session/renamed.wav"), take_);
    EXPECT_FALSE(fs::exists(share_ + "/take.wav"));
    EXPECT_EQ(apptest::ReadAll(share_ + "/notes.txt"), "notes");
    EXPECT_TRUE(Pump([&] { return fs::exists(dir_ + "data-home/Trash/files/b.txt"); }));

    // A document of the share goes to the desktop; a path outside it is refused.
    std::vector<std::string> opened;
    ui::test::InterceptOpenUrl([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    link->LaunchRemote("A:\\notes.txt");
    ASSERT_TRUE(Pump([&] { return notices.Said("Application started successfully."); }));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("share/notes.txt"), std::string::npos);
    link->LaunchRemote("A:\\..\\korstudio.ini");
    ASSERT_TRUE(Pump([&] { return notices.Said("Access denied."); }));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ProgramLinkTest, PeerGoneMidMoveKeepsTheSourceAndSaysSo) {
    apptest::WriteAll(share_ + "/session/long.raw", std::string(4000000, 'x'));
    Start();
    PeerNotices notices;
    auto peer = std::make_unique<fm::xLinkTable>(&notices);
    fm::xFInterpreter* link = Connect(*peer, "open sesame");
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(Pump([&] { return link->PeerProven(); }));
    // Cut while the third block is not answered: with the window the whole file may be on
    // its way by then, but its time stamp is never answered.
    notices.holdAtBlock = 3;
    ASSERT_TRUE(link->MoveFromRemote({"A:\\session\\long.raw"}, mine_));
    ASSERT_TRUE(Pump([&] { return notices.Holding(); }));
    ASSERT_EQ(shutdown(peer->SocketManager()->Client()->ReadableFd(), SHUT_RDWR), 0);
    notices.Release();
    peer.reset();
    ASSERT_TRUE(Pump([&] {
        return std::string(GetKorMainFrame()->Pane(0).text).find("The link closed during a data transfer") == 0;
    }));
    EXPECT_EQ(fs::file_size(share_ + "/session/long.raw"), 4000000u);
}

TEST_F(ProgramLinkTest, WrongPasswordGetsNoListing) {
    Start();
    PeerNotices notices;
    fm::xLinkTable peer(&notices);
    fm::xFInterpreter* link = Connect(peer, "guessed");
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(Pump([&] { return !notices.Of(fm::kNoticePasswordWanted).empty(); }));
    EXPECT_FALSE(link->PeerProven());
    // A request is dropped unanswered: the next handshake's answer comes, a listing before it never.
    ASSERT_TRUE(link->RequestDrives(1, 1));
    link->SendPleaseRespond(true);
    ASSERT_TRUE(Pump([&] { return notices.Of(fm::kNoticePasswordWanted).size() == 2; }));
    EXPECT_TRUE(notices.Of(fm::kNoticeDrives).empty());
}

// The passwords dialog with real input: its pair checks, the shares' switches, the address
// and its warning, and what OK writes back; the proxy dialog's address filter and ports.
TEST_F(ProgramLinkTest, LinkDialogsCheckLikeAUserAndWriteBack) {
    Start();
    apptest::RecordingUser user;
    UserServices* wired = GetUserServices();
    InstallUserServices(&user);
    fs::create_directories(dir_ + "other");
    fmui::LinkAccess access;
    access.settings.passwordRequired = 1;
    access.settings.incoming = fm::MakeLinkVerifier("kept", fm::kMinLinkIterations);
    access.settings.outgoing = "abc";
    const std::string keptSalt = access.settings.incoming.salt;
    access.shares = {{"Takes", share_, false, false}, {"Other", dir_ + "other", false, true}};
    using ui::test::ClickControl;
    using ui::test::TypeText;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        auto item = [&](int32_t id) { return ui::GetDlgItem(dlg, id); };
        EXPECT_EQ(Text(dlg, fmui::kConnectingId), "abc");
        const struct {
            const char *connectingAgain, *required, *requiredAgain, *message;
        } checks[] = {
            {"abd", "", "", "Connecting password mismatch."},
            {"abc", "new", "old", "Required password mismatch."},
            {"abc", "", "", nullptr}, // empty keeps the stored one
        };
        for (const auto& c : checks) {
            user.texts.clear();
            TypeText(item(fmui::kConnectingAgainId), c.connectingAgain);
            TypeText(item(fmui::kRequiredId), c.required);
            TypeText(item(fmui::kRequiredAgainId), c.requiredAgain);
            ClickControl(item(fmui::kStoreId));
            EXPECT_EQ(user.texts, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        }
        // The second share writable; the first removed.
        ASSERT_TRUE(ui::test::SelectItem(item(fmui::kSharesListId), 1));
        EXPECT_EQ(ui::IsDlgButtonChecked(dlg, fmui::kShareDocumentsId), UINT(BST_CHECKED));
        ClickControl(item(fmui::kShareWritableId));
        ASSERT_TRUE(ui::test::SelectItem(item(fmui::kSharesListId), 0));
        ClickControl(item(fmui::kRemoveShareId));
        EXPECT_EQ(ui::SendMessage(item(fmui::kSharesListId), LB_GETCOUNT, 0, 0), 1);
        EXPECT_FALSE(ui::IsWindowVisible(item(fmui::kAddressWarningId)));
        TypeText(item(fmui::kServerAddressId), "0.0.0.0");
        EXPECT_TRUE(ui::IsWindowVisible(item(fmui::kAddressWarningId)));
        ui::PumpPendingMessages();
        fs::create_directories(kortest::ArtifactsDir());
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/link_access_dialog.png").c_str(), dlg));
        ClickControl(item(IDOK));
    });
    EXPECT_EQ(fmui::RunPasswordsDialog(nullptr, &access, ini_.c_str()), IDOK);
    ASSERT_EQ(access.shares.size(), 1u);
    EXPECT_EQ(access.shares[0].name, "Other");
    EXPECT_TRUE(access.shares[0].writable);
    EXPECT_TRUE(access.shares[0].documents);
    EXPECT_EQ(access.address, "0.0.0.0");
    EXPECT_EQ(access.settings.incoming.salt, keptSalt) << "left empty: the stored password stays";
    const auto stored = fm::LoadLinkShares(ini_.c_str());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].root, fs::canonical(dir_ + "other").string());
    EXPECT_TRUE(stored[0].writable);
    EXPECT_EQ(fm::LoadServerAddress(ini_.c_str()), "0.0.0.0");
    fm::TLinkSettings reread;
    fm::LoadPasswordSettings(ini_.c_str(), &reread);
    EXPECT_EQ(reread.incoming.salt, access.settings.incoming.salt);
    EXPECT_TRUE(reread.outgoing.empty()) << "the outgoing password stays in memory";

    // A required password cannot be empty when none is stored; Cancel takes nothing.
    fmui::LinkAccess fresh;
    fresh.settings.passwordRequired = 1;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        user.texts.clear();
        ClickControl(ui::GetDlgItem(dlg, IDOK));
        EXPECT_EQ(user.texts, std::vector<std::string>{"Required password may not be empty."});
        ClickControl(ui::GetDlgItem(dlg, IDCANCEL));
    });
    EXPECT_EQ(fmui::RunPasswordsDialog(nullptr, &fresh, nullptr), IDCANCEL);
    EXPECT_FALSE(fresh.settings.incoming.Valid());

    // The proxy: 1, 9, 2 gives "192."; a group above 255 and a letter are refused; 5000 first.
    fm::TLinkSettings proxy;
    proxy.proxyPort = "5000";
    proxy.proxyAddress = "";
    ui::test::OnNextModalDialog([&](HWND dlg) {
        HWND address = ui::GetDlgItem(dlg, fmui::kProxyAddressId);
        const struct {
            const char *typed, *shown;
        } keys[] = {{"1", "1"}, {"19", "19"}, {"192", "192."}, {"192.2", "192.2"}, {"192.25", "192.25"},
                    {"192.256", "192.25"}, {"192.25a", "192.25"}, {"192.25.", "192.25."}};
        for (const auto& k : keys) {
            TypeText(address, k.typed);
            EXPECT_EQ(Text(dlg, fmui::kProxyAddressId), k.shown) << k.typed;
        }
        HWND ports = ui::GetDlgItem(dlg, fmui::kProxyPortId);
        ASSERT_EQ(ui::SendMessage(ports, CB_GETCOUNT, 0, 0), 6);
        ClickControl(ui::GetDlgItem(dlg, fmui::kProxyOnId));
        ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    EXPECT_EQ(fmui::RunProxyDialog(nullptr, &proxy, ini_.c_str()), IDOK);
    EXPECT_EQ(proxy.proxyAddress, "192.25.");
    EXPECT_EQ(proxy.proxyPort, "5000");
    EXPECT_TRUE(proxy.proxyEnabled);
    InstallUserServices(wired);
}

}  // namespace

namespace {

// The file manager links out to a peer korstudio's table over 127.0.0.1: the TCP/IP link
// dialog, with the password typed in its passwords dialog, connects; the tree lists the peer's
// share as a drive and its folders; a peer folder copied and pasted on a local one arrives with
// the transfer window counting its bytes, a local folder pasted on the peer's drive arrives
// there, a move cancelled from the window keeps its source; a wrong password gets a status text
// and no drives.
// Answers the boxes as told (OK unless set).
class AnsweringUser : public apptest::RecordingUser {
public:
    int32_t MessageBox(const char* text, uint32_t type, int32_t help) override {
        RecordingUser::MessageBox(text, type, help);
        return answer;
    }
    int32_t answer = kIdOk;
};

class ProgramLinkOutTest : public ProgramLinkTest {
protected:
    void SetUp() override {
        ProgramLinkTest::SetUp();
        peerRoot_ = dir_ + "peer";
        fs::create_directories(peerRoot_ + "/Session/Takes/Day 1");
        big_ = std::string(2500000, '\0');
        for (size_t i = 0; i < big_.size(); ++i) big_[i] = char(i * 13 + i / 4093);
        apptest::WriteAll(peerRoot_ + "/Session/Takes/big.wav", big_);
        apptest::WriteAll(peerRoot_ + "/Session/Takes/Day 1/empty.txt", "");
        apptest::WriteAll(peerRoot_ + "/Session/long.raw", std::string(30000000, 'L'));
        peer_ = std::make_unique<fm::xLinkTable>(&notices_);
        peer_->SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Studio", peerRoot_, true, false}}));
        ASSERT_TRUE(peer_->StartServer("127.0.0.1", 0));
        peerSettings_.passwordRequired = 1;
        peerSettings_.incoming = fm::MakeLinkVerifier("peer pass", fm::kMinLinkIterations);
    }
    void TearDown() override {
        if (fm::CFileManagerFrame* f = fm::CFileManagerFrame::Current()) ui::DestroyWindow(f->Handle());
        ui::PumpPendingMessages();
        peer_.reset();
        ProgramLinkTest::TearDown();
    }
    // The program's loop and the peer's accepted connections.
    template <class Ready>
    bool Serve(Ready ready) {
        return kortest::WaitUntil(ready, [&] {
            ui::PumpPendingMessages();
            fm::xSocketNotice n;
            while (peer_->SocketManager()->Notices()->Pop(&n)) peer_->OnSocketNotice(n, peerSettings_);
        });
    }
    HWND Tree() const { return fm::CFileManagerFrame::Current()->TreeView()->Tree(); }
    ui::HTREEITEM Child(ui::HTREEITEM parent, const std::string& label) const {
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), parent, ui::TVGN_CHILD); c;
             c = ui::TreeView_GetNextItem(Tree(), c, ui::TVGN_NEXT))
            if (ui::TreeView_GetItemText(Tree(), c) == label) return c;
        return nullptr;
    }
    // Opens the entry by its button and waits for the child the peer's answer brings.
    ui::HTREEITEM OpenTo(ui::HTREEITEM entry, const std::string& child) {
        EXPECT_TRUE(ui::test::ClickTreeItemButton(Tree(), entry));
        ui::HTREEITEM found = nullptr;
        Serve([&] { return (found = Child(entry, child)) != nullptr; });
        return found;
    }
    void Settle(ui::HTREEITEM entry) {
        ASSERT_TRUE(ui::test::ClickTreeItem(Tree(), entry));
        ui::SendMessage(fm::CFileManagerFrame::Current()->TreeView()->Handle(), WM_TIMER, fm::kTimerSelectionSettle, 0);
        ui::SetFocus(Tree());
    }
    void Command(UINT id) { ASSERT_TRUE(ui::test::ChooseMenuBarItem(fm::CFileManagerFrame::Current()->Handle(), id)); }
    // The TCP/IP link dialog: the password sent typed in its passwords dialog, then Connect
    // (Disconnect first when linked) and OK.
    void LinkWith(const char* password) {
        ui::test::OnNextModalDialog([&](HWND dlg) {
            auto item = [&](int32_t id) { return ui::GetDlgItem(dlg, id); };
            if (Text(dlg, fmui::kLinkConnectId) == "Disc&onnect") ClickControl(item(fmui::kLinkConnectId));
            EXPECT_EQ(Text(dlg, fmui::kLinkConnectId), "C&onnect");
            EXPECT_EQ(Text(dlg, fmui::kLinkListenPortId), std::to_string(ProgramLinkTable()->ServerPort()));
            ui::test::OnNextModalDialog([&](HWND passwords) {
                ui::test::TypeText(ui::GetDlgItem(passwords, fmui::kConnectingId), password);
                ui::test::TypeText(ui::GetDlgItem(passwords, fmui::kConnectingAgainId), password);
                ClickControl(ui::GetDlgItem(passwords, IDOK));
            });
            ClickControl(item(fmui::kLinkPasswordsId));
            // An address without its four parts is refused before anything connects.
            user_.texts.clear();
            ui::test::TypeText(item(fmui::kLinkAddressId), "127.0.0");
            ClickControl(item(fmui::kLinkConnectId));
            EXPECT_EQ(user_.texts, std::vector<std::string>{"Incomplete IP address"});
            ui::test::TypeText(item(fmui::kLinkAddressId), "127.0.0.1");
            ui::test::TypeText(item(fmui::kLinkPortId), std::to_string(peer_->SocketManager()->Server()->Port()).c_str());
            ClickControl(item(fmui::kLinkConnectId));
            EXPECT_EQ(Text(dlg, fmui::kLinkConnectId), "Disc&onnect");
            EXPECT_EQ(Text(dlg, fmui::kLinkLocalAddressId), "127.0.0.1");
            ClickControl(item(IDOK));
        });
        Command(fm::kCmdTcpIpLink);
    }
    using ClickFn = bool (*)(HWND);
    static constexpr ClickFn ClickControl = ui::test::ClickControl;
    std::string TransferText(int32_t id) const { return Text(fm::TransferWindow(), id); }

    std::string peerRoot_, big_;
    PeerNotices notices_;
    std::unique_ptr<fm::xLinkTable> peer_;
    fm::TLinkSettings peerSettings_;
    AnsweringUser user_;
};

TEST_F(ProgramLinkOutTest, TreeLinksOutListsTheShareAndCopiesBothWaysWithTheTransferWindow) {
    Start();
    UserServices* wired = GetUserServices();
    InstallUserServices(&user_);
    std::snprintf(Settings.HDDirectory, sizeof Settings.HDDirectory, "%s/", mine_.c_str());
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    ASSERT_NE(frame, nullptr);
    // Before any transfer the window has nothing to show.
    Command(fm::kCmdShowTransfers);
    EXPECT_EQ(fm::TransferWindow(), nullptr);

    LinkWith("peer pass");
    fm::xFInterpreter* link = ProgramLinkTable()->TcpClientLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(Serve([&] { return link->PeerProven(); }));
    EXPECT_TRUE(link->Windowed()) << "both TCP/IP ends offer the window of blocks in flight";

    // The peer's share as a drive, its folders below.
    const ui::HTREEITEM remote = Child(ui::TVI_ROOT, "Remote Connection");
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), remote));
    const ui::HTREEITEM tcp = Child(remote, "Tcp/ip Link");
    ASSERT_NE(tcp, nullptr);
    const ui::HTREEITEM drive = OpenTo(tcp, "A:\\ - Studio");
    ASSERT_NE(drive, nullptr);
    const ui::HTREEITEM session = OpenTo(drive, "Session");
    ASSERT_NE(session, nullptr);
    const ui::HTREEITEM takes = OpenTo(session, "Takes");
    ASSERT_NE(takes, nullptr);

    // In: the peer's "Takes" with its subfolder into the local folder.
    Settle(takes);
    EXPECT_EQ(frame->TreeView()->CurrentPlace().Path(), "A:\\Session\\Takes");
    // The tree's pane shows the free space the peer reports for the drive holding the share.
    std::string info;
    ASSERT_TRUE(Serve([&] {
        ui::SendMessage(frame->Handle(), WM_TIMER, 1, 0);
        info = frame->TreeInfo();
        return info.find("available]") != std::string::npos;
    })) << info;
    const std::string reported = fm::RemoteFreeSpaceText(fm::xLinkShares({{"Studio", peerRoot_, true, false}}).FreeBytes("A:\\"));
    EXPECT_EQ(info.rfind("All folders [", 0), 0u) << info;
    // Other writers on the disk move the figure a little between the two readings.
    unsigned long long shown = 0, peer = 0;
    char shownUnit[8] = {}, peerUnit[8] = {};
    ASSERT_EQ(std::sscanf(info.c_str() + info.find('['), "[%llu %7s", &shown, shownUnit), 2) << info;
    ASSERT_EQ(std::sscanf(reported.c_str(), "[%llu %7s", &peer, peerUnit), 2) << reported;
    EXPECT_STREQ(shownUnit, peerUnit);
    EXPECT_LE((shown > peer ? shown - peer : peer - shown), 256u + peer / 100) << info << " against " << reported;
    Command(fm::kCmdCopy);
    frame->TreeView()->Navigate(fm::xAppPath(mine_, fm::kThisComputer));
    ui::SetFocus(Tree());
    Command(fm::kCmdPaste);
    ASSERT_NE(fm::TransferWindow(), nullptr);
    EXPECT_TRUE(ui::IsWindowVisible(fm::TransferWindow()));
    ASSERT_TRUE(Serve([&] { return TransferText(fm::kTransferTextId) == "Data transfer finished."; }));
    EXPECT_EQ(TransferText(fm::kTransferBytesId), "2500000 of 2500000 bytes, 2 files");
    EXPECT_EQ(apptest::ReadAll(mine_ + "/Takes/big.wav"), big_);
    EXPECT_TRUE(fs::is_regular_file(mine_ + "/Takes/Day 1/empty.txt"));
    EXPECT_EQ(apptest::ReadAll(peerRoot_ + "/Session/Takes/big.wav"), big_) << "a copy keeps its source";
    fs::create_directories(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/link_transfer_window.png").c_str(),
                                   fm::TransferWindow()));
    // Closing only hides; command 189 shows it again.
    ClickControl(ui::GetDlgItem(fm::TransferWindow(), IDOK));
    EXPECT_FALSE(ui::IsWindowVisible(fm::TransferWindow()));
    Command(fm::kCmdShowTransfers);
    EXPECT_TRUE(ui::IsWindowVisible(fm::TransferWindow()));

    // Out: a local folder onto the peer's drive.
    fs::create_directories(mine_ + "/Mix/stems");
    apptest::WriteAll(mine_ + "/Mix/stems/bass.wav", take_);
    apptest::WriteAll(mine_ + "/Mix/mix.txt", "mix");
    frame->TreeView()->Navigate(fm::xAppPath(mine_ + "/Mix", fm::kThisComputer));
    ui::SetFocus(Tree());
    Command(fm::kCmdCopy);
    Settle(drive);
    Command(fm::kCmdPaste);
    ASSERT_TRUE(Serve([&] { return TransferText(fm::kTransferTextId) == "Data transfer finished."; }));
    EXPECT_EQ(apptest::ReadAll(peerRoot_ + "/Mix/stems/bass.wav"), take_);
    EXPECT_EQ(apptest::ReadAll(peerRoot_ + "/Mix/mix.txt"), "mix");

    // A move cancelled from the window (Yes to its question) keeps the source whole.
    Settle(session);
    Command(fm::kCmdCut);
    frame->TreeView()->Navigate(fm::xAppPath(mine_, fm::kThisComputer));
    ui::SetFocus(Tree());
    user_.texts.clear();
    user_.answer = kIdYes;
    Command(fm::kCmdPaste);
    ASSERT_TRUE(Serve([&] { return TransferText(fm::kTransferTextId).rfind("Sending", 0) == 0; }));
    ClickControl(ui::GetDlgItem(fm::TransferWindow(), IDOK));
    EXPECT_EQ(user_.texts, std::vector<std::string>{"Cancel data transfer operation ?"});
    EXPECT_EQ(TransferText(fm::kTransferTextId), "Data transfer cancelled.");
    ASSERT_TRUE(Serve([&] { return !link->IsSessionActive(); }));
    EXPECT_EQ(fs::file_size(peerRoot_ + "/Session/long.raw"), 30000000u);
    EXPECT_EQ(apptest::ReadAll(peerRoot_ + "/Session/Takes/big.wav"), big_);

    // A wrong password: a status text, and the tree gets no drive.
    user_.answer = kIdOk;
    LinkWith("guessed");
    ASSERT_TRUE(Serve([&] {
        return std::string(GetKorMainFrame()->Pane(0).text) == "The linked computer did not accept the link password.";
    }));
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), Child(Child(ui::TVI_ROOT, "Remote Connection"), "Tcp/ip Link")));
    for (int i = 0; i < 20; ++i) Serve([] { return true; });
    EXPECT_EQ(Child(Child(Child(ui::TVI_ROOT, "Remote Connection"), "Tcp/ip Link"), "A:\\ - Studio"), nullptr);
    InstallUserServices(wired);
}

// The TCP/IP link dialog lists the computers linked in to this one (address and port); OK with
// the incoming row makes that connection the one the TCP/IP node browses; with an outgoing link
// as well the choice stays until the user changes it.
TEST_F(ProgramLinkOutTest, TheLinkDialogListsIncomingLinksAndOkChoosesTheOneToBrowse) {
    Start();
    UserServices* wired = GetUserServices();
    InstallUserServices(&user_);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    PeerNotices callerNotices;
    fm::xLinkTable caller(&callerNotices);
    ASSERT_NE(Connect(caller, "open sesame"), nullptr);
    fm::xSocketManager* sockets = ProgramLinkTable()->SocketManager();
    ASSERT_TRUE(Pump([&] { return sockets->Server()->ClientCount() == 1; }));
    const std::string callerEnd = "127.0.0.1 " + std::to_string(caller.SocketManager()->Client()->LocalAddress().port);
    struct Seen {
        std::vector<std::string> rows;
        int choice = -1;
    };
    auto dialog = [&](std::function<void(HWND)> also) {
        Seen seen;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            HWND list = ui::GetDlgItem(dlg, fmui::kLinkIncomingId);
            for (LRESULT r = 0, n = ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0); r < n; ++r) {
                std::string row;
                for (int column = 0; column < 2; ++column) {
                    char text[64] = {};
                    ui::LVITEM item{};
                    item.iSubItem = column;
                    item.pszText = text;
                    item.cchTextMax = int(sizeof text);
                    ui::SendMessage(list, ui::LVM_GETITEMTEXT, WPARAM(r), reinterpret_cast<LPARAM>(&item));
                    row += (column ? " " : "") + std::string(text);
                }
                seen.rows.push_back(row);
            }
            seen.choice = ui::IsDlgButtonChecked(dlg, fmui::kLinkUseOutgoingId) == BST_CHECKED  ? 0
                          : ui::IsDlgButtonChecked(dlg, fmui::kLinkUseIncomingId) == BST_CHECKED ? 1
                                                                                                  : -1;
            if (also) also(dlg);
            ClickControl(ui::GetDlgItem(dlg, IDOK));
        });
        Command(fm::kCmdTcpIpLink);
        return seen;
    };
    const Seen first = dialog([&](HWND dlg) {
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/link_tcpip_dialog.png").c_str(), dlg));
    });
    EXPECT_EQ(first.rows, std::vector<std::string>{callerEnd});
    EXPECT_EQ(first.choice, 1) << "only an incoming connection";
    fm::TSocketData callerPeer;
    callerPeer.address = fm::xString("127.0.0.1");
    callerPeer.port = caller.SocketManager()->Client()->LocalAddress().port;
    fm::xClientSocket* accepted = sockets->Server()->FindClient(callerPeer);
    ASSERT_NE(accepted, nullptr);
    const int32_t incoming = int32_t(sockets->HandleOf(accepted));
    EXPECT_EQ(ProgramLinkTable()->ActiveHandle(), incoming);
    // The caller's link is made on its connection's notice, which may still be on its way.
    EXPECT_TRUE(Serve([&] { return ProgramLinkTable()->CurrentTcpLink() != nullptr; })) << "the node browses the caller";

    LinkWith("peer pass");
    const int32_t outgoing = int32_t(sockets->HandleOf(sockets->Client()));
    EXPECT_EQ(ProgramLinkTable()->ActiveHandle(), incoming) << "with both there the choice stays";
    const Seen second = dialog([&](HWND dlg) { ClickControl(ui::GetDlgItem(dlg, fmui::kLinkUseOutgoingId)); });
    EXPECT_EQ(second.choice, 1) << "the connection browsed now";
    EXPECT_EQ(ProgramLinkTable()->ActiveHandle(), outgoing);
    const Seen third = dialog([&](HWND dlg) { ClickControl(ui::GetDlgItem(dlg, fmui::kLinkUseIncomingId)); });
    EXPECT_EQ(third.choice, 0);
    EXPECT_EQ(ProgramLinkTable()->ActiveHandle(), incoming);
    InstallUserServices(wired);
}

}  // namespace
