// "FTP Download..." and "Publish to Web..." in the running program against private FTP and HTTP
// servers on 127.0.0.1. FTP Download: the
// window chosen from the menu, address and login typed, the tree browsed and a file downloaded
// into the FTP folder (compared byte for byte) and opened; a refused login and a server that
// dies mid-transfer give their messages and leave no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/frame/MainFrame.h"
#include "core/ProjektInfo.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "support/FtpServer.h"
#include "support/Shell.h"
#include "ui/media/FtpDownloadWindow.h"
#include "ui/media/WebPublish.h"
#include "view/OpenFiles.h"

namespace fs = std::filesystem;
using dlgtest::Click;
using dlgtest::TypeText;

namespace {

// The fixture runs the program against a private FTP server that serves root_. SetUp builds the
// served files, points the program's download folder at ftpFolder_, starts the program, then the
// server, and finally puts user_ in place of the user services, so that messages land in
// user_.texts. The helpers drive the FTP window through its controls and let background work
// finish before they return, so a test can check the tree, the folder and the messages straight
// away.
class ProgramFtpTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // A skip leaves only SetUp; googletest still calls TearDown, which therefore has to cope
        // with a server and services that were never set up.
        if (!kortest::Sh("/usr/bin/python3 -c 'import pyftpdlib'")) GTEST_SKIP() << "python3-pyftpdlib is not installed";
        root_ = dir_ + "served/";
        fs::create_directories(root_ + "sub dir");
        // The name has a space and brackets on purpose, to try the address parser, the listing and
        // the local file name. The shell commands need single quotes around it.
        ASSERT_TRUE(kortest::Sh("sox -n -r 44100 -c 2 -b 16 '" + root_ + "my take [1].wav' synth 0.5 sine 440 vol 0.3"));
        apptest::WriteAll(root_ + "sub dir/inner.txt", "inside");
        apptest::WriteAll(root_ + "empty.wav", "");
        // The listing checked later leaves this name out, so a dot file that shows up in the tree
        // fails the test.
        apptest::WriteAll(root_ + ".hidden", "x");
        // 3 << 20 is 3,145,728 bytes. The test of the lost connection downloads this file and
        // expects the transfer to break off.
        apptest::WriteAll(root_ + "dropped.bin", std::string(3 << 20, 'd'));
        ftpFolder_ = dir_ + "ftp/";
        // Written before Start, so the running program finds the setting whenever it reads it. The
        // folder itself is not created here.
        plat::IniWriteString(ini_.c_str(), "Paths", "FTPDirectory", ftpFolder_.c_str());
        Start();
        // SetUp runs on the complete object, so an override of Secure in a derived fixture takes
        // effect. Without it cert_ and key_ stay empty and go to the server that way.
        if (Secure()) {
            if (!kortest::Sh("/usr/bin/python3 -c 'import OpenSSL'")) GTEST_SKIP() << "python3-openssl is not installed";
            ASSERT_TRUE(kortest::MakeLocalCertificate(dir_, "server", &cert_, &key_));
            // The old value is copied into a string because the pointer from getenv may not
            // survive the setenv below. hadTrust_ tells a variable that was unset from one that
            // was set but empty.
            if (const char* v = std::getenv("SSL_CERT_FILE")) hadTrust_ = true, oldTrust_ = v;
            setenv("SSL_CERT_FILE", cert_.c_str(), 1);
        }
        server_ = std::make_unique<kortest::FtpServer>(root_, "alice", "s3cret pw", cert_, key_);
        ASSERT_GT(server_->Port(), 0) << "the FTP server did not start";
        // The services in use are remembered first, since TearDown puts them back.
        previous_ = GetUserServices();
        InstallUserServices(&user_);
    }
    void TearDown() override {
        // previous_ is still null when SetUp ended early, and then there is nothing to put back.
        // The swap has to happen while user_ exists, because the program holds a pointer to it.
        if (previous_) InstallUserServices(previous_);
        // The server goes before the base fixture's clean-up because it serves files from below
        // dir_.
        server_.reset();
        if (Secure()) {
            if (hadTrust_) setenv("SSL_CERT_FILE", oldTrust_.c_str(), 1);
            else unsetenv("SSL_CERT_FILE");
        }
        ProgramFixture::TearDown();
    }
    // Uses EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns one. A caller must check the handle for null before going on.
    HWND Open() {
        EXPECT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33743));
        ui::PumpPendingMessages();
        HWND w = FtpDownloadWindowHandle();
        EXPECT_NE(w, nullptr);
        return w;
    }
    // The worker's end, then the window takes it.
    void Settle() {
        FtpDownloadWaitForWork();
        // Handling one message can post another, so several rounds are pumped. The fixed count
        // keeps the loop from running forever.
        for (int i = 0; i < 20; ++i) ui::PumpPendingMessages();
    }
    // The user name is the one the server knows, so a test makes a login fail through the password
    // alone. The outcome is complete on return, either in the tree or as a message in user_.texts.
    void Connect(HWND w, const std::string& address, const std::string& password) {
        TypeText(w, kFtpAddressId, address);
        TypeText(w, kFtpUserId, "alice");
        TypeText(w, kFtpPasswordId, password);
        Click(w, kFtpConnectId);
        Settle();
    }
    HWND Tree(HWND w) { return ui::GetDlgItem(w, kFtpTreeId); }
    // Gives the texts in tree order. A null item stands for the top level, which is how the tests
    // read the "Not connected" entry.
    std::vector<std::string> Children(HWND w, ui::HTREEITEM item) {
        std::vector<std::string> names;
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(w), item, ui::TVGN_CHILD); c;
             c = ui::TreeView_GetNextItem(Tree(w), c, ui::TVGN_NEXT))
            names.push_back(ui::TreeView_GetItemText(Tree(w), c));
        return names;
    }
    // Compares the whole text, case included, among direct children only, and gives null when
    // there is no match.
    ui::HTREEITEM Child(HWND w, ui::HTREEITEM item, const std::string& name) {
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(w), item, ui::TVGN_CHILD); c;
             c = ui::TreeView_GetNextItem(Tree(w), c, ui::TVGN_NEXT))
            if (ui::TreeView_GetItemText(Tree(w), c) == name) return c;
        return nullptr;
    }
    ui::HTREEITEM Root(HWND w) { return ui::TreeView_GetNextItem(Tree(w), nullptr, ui::TVGN_ROOT); }
    // A failed ASSERT here leaves only this helper and the calling test runs on. The Stop button
    // is checked before Settle, because afterwards the transfer is over.
    void Download(HWND w, ui::HTREEITEM item) {
        ASSERT_TRUE(ui::test::ClickTreeItem(Tree(w), item));
        Click(w, kFtpDownloadId);
        EXPECT_TRUE(dlgtest::Visible(w, kFtpStopId)) << "Stop is offered while the file comes";
        Settle();
    }
    // Tests take this count before a download and compare it afterwards to see whether a file was
    // opened.
    size_t Projects() { return GetProjectTemplate()->GetDocuments().size(); }
    // A folder that does not exist counts as empty. Names with a leading dot are included, so
    // leftover temporary files are seen, and sorting is needed because directory_iterator promises
    // no order.
    std::vector<std::string> FolderFiles() {
        std::vector<std::string> names;
        if (fs::exists(ftpFolder_))
            for (const auto& e : fs::directory_iterator(ftpFolder_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A server that takes explicit TLS only, its certificate's authority trusted through
    // SSL_CERT_FILE.
    virtual bool Secure() const { return false; }

    std::string root_, ftpFolder_, cert_, key_, oldTrust_;
    bool hadTrust_ = false;
    std::unique_ptr<kortest::FtpServer> server_;
    apptest::RecordingUser user_;
    UserServices* previous_ = nullptr;
};

TEST_F(ProgramFtpTest, BrowsesTheServerDownloadsTheChosenFileByteForByteAndOpensIt) {
    HWND w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dlgtest::Caption(w), "FTP-Download");
    EXPECT_EQ(Children(w, nullptr), std::vector<std::string>{"Not connected"});
    EXPECT_FALSE(dlgtest::Enabled(w, kFtpDownloadId));
    // No scheme: taken as an FTP address; the path's file is selected once connected.
    const std::string address = "127.0.0.1:" + std::to_string(server_->Port()) + "/my take [1].wav";
    Connect(w, address, "s3cret pw");
    // The streamed text is evaluated only when the check fails, that is when there is at least one
    // message, so the index is valid.
    ASSERT_TRUE(user_.texts.empty()) << user_.texts[0];
    ui::HTREEITEM root = Root(w);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ui::TreeView_GetItemText(Tree(w), root), "/");
    std::vector<std::string> names = Children(w, root);
    // Sorted because the order in which the server lists its files is not what is tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dropped.bin", "empty.wav", "my take [1].wav", "sub dir"}));
    EXPECT_FALSE(dlgtest::Visible(w, kFtpConnectId));
    EXPECT_TRUE(dlgtest::Enabled(w, kFtpDisconnectId));
    ui::HTREEITEM take = Child(w, root, "my take [1].wav");
    EXPECT_EQ(ui::TreeView_GetSelection(Tree(w)), take) << "the address's file is selected";
    // A folder lists when it opens.
    ui::HTREEITEM sub = Child(w, root, "sub dir");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Children(w, sub), std::vector<std::string>{"."});
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(w), sub));
    // There is no Settle after the click, so the real listing must have replaced the "." entry by
    // the time the click returns.
    EXPECT_EQ(Children(w, sub), std::vector<std::string>{"inner.txt"});

    const size_t before = Projects();
    Download(w, take);
    ASSERT_TRUE(user_.texts.empty()) << user_.texts[0];
    EXPECT_EQ(dlgtest::Caption(w), "FTP-Download");
    const std::string local = ftpFolder_ + "my take [1].wav";
    EXPECT_TRUE(kortest::Sh("cmp '" + root_ + "my take [1].wav' '" + local + "'"));
    ASSERT_EQ(Projects(), before + 1) << "the downloaded file is opened";
    // The count has just grown by one, and the newest document is expected at the end of the list.
    auto* doc = static_cast<CKor4Doc*>(GetProjectTemplate()->GetDocuments().back());
    EXPECT_NE(std::string(apptest::ShownProject(doc)->pi_Name).find("my take [1]"), std::string::npos);

    // An empty file is kept, not opened; no temporary file is left in the folder.
    Download(w, Child(w, root, "empty.wav"));
    // Still before + 1: the one extra project is the take from the first download, and the empty
    // file adds none.
    EXPECT_EQ(Projects(), before + 1);
    EXPECT_EQ(fs::file_size(ftpFolder_ + "empty.wav"), 0u);
    for (const std::string& name : FolderFiles()) EXPECT_NE(name[0], '.') << name;

    // The address is kept once in the recent list; Disconnect goes back to the start.
    Connect(w, address, "s3cret pw");
    EXPECT_EQ(dlgtest::ComboItems(w, kFtpAddressId), std::vector<std::string>{address});
    Click(w, kFtpDisconnectId);
    EXPECT_EQ(Children(w, nullptr), std::vector<std::string>{"Not connected"});
    EXPECT_TRUE(dlgtest::Enabled(w, kFtpConnectId));
}

TEST_F(ProgramFtpTest, AWrongPasswordAnotherServiceAndADroppedConnectionSayWhatHappened) {
    HWND w = Open();
    ASSERT_NE(w, nullptr);
    Connect(w, "http://127.0.0.1/", "s3cret pw");
    // The recorder is never cleared within a test, so the expected count grows from 1 to 3, one
    // for each failure. A successful connection must leave it unchanged.
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_EQ(user_.texts[0], "This is no FTP address. Enter \"ftp://server/folder\" or a server name.");
    const std::string address = "ftp://127.0.0.1:" + std::to_string(server_->Port()) + "/";
    Connect(w, address, "wrong");
    ASSERT_EQ(user_.texts.size(), 2u);
    EXPECT_EQ(user_.texts[1], "The server 127.0.0.1 refused the user name or password.");
    EXPECT_EQ(Children(w, nullptr), std::vector<std::string>{"Not connected"});
    // The password is kept nowhere on disk.
    EXPECT_EQ(apptest::ReadAll(ini_).find("wrong"), std::string::npos);

    Connect(w, address, "s3cret pw");
    ASSERT_EQ(user_.texts.size(), 2u) << user_.texts.back();
    const size_t before = Projects();
    Download(w, Child(w, Root(w), "dropped.bin"));
    // The server may end a moment after the client has noticed the loss, so the test waits for it
    // if it has not ended yet.
    EXPECT_TRUE(server_->Ended() || kortest::WaitUntil([&] { return server_->Ended(); }));
    ASSERT_EQ(user_.texts.size(), 3u);
    EXPECT_EQ(user_.texts[2], "The connection to the server 127.0.0.1 was lost.");
    EXPECT_EQ(Projects(), before);
    // Holds both for an empty folder and for one that was never created, since FolderFiles gives
    // an empty list for either.
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{}) << "no file, whole or partial";
    EXPECT_EQ(Children(w, nullptr), std::vector<std::string>{"Not connected"});
}

}  // namespace

namespace {

// "Publish to Web..." on local servers: the configuration fetched over HTTP, the clip exported
// as Windows Media, uploaded over FTP and registered with the texts the configuration asks for;
// a registration the service refuses keeps the clip and says so.
TEST_F(ProgramFtpTest, PublishToWebExportsUploadsAndRegistersTheClipOnTheService) {
    const std::string web = dir_ + "web/", log = dir_ + "requests.log";
    fs::create_directories(web);
    kortest::HttpServer http(web, log);
    ASSERT_GT(http.Port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(http.Port());
    // Rewriting the file changes what the next publishing run fetches, so one server can play both
    // the accepting and the refusing service. Each Parameter line pairs a query name with a type
    // number that selects the value; the expected request below shows the results.
    auto configure = [&](const std::string& registerPath) {
        apptest::WriteAll(web + "config", "# the service's answer\r\nTemplate=" + base + registerPath +
                                              "\r\nParameter=file,9\r\nParameter=lang,13\r\nParameter=edition,14\r\n"
                                              "Parameter=bytes,12\r\nUpload=ftp://127.0.0.1:" +
                                              std::to_string(server_->Port()) +
                                              "/incoming\r\nUploadUser=alice\r\nUploadPassword=s3cret pw\r\n");
    };
    configure("/register");
    const std::string tone = dir_ + "my tone.wav";
    ASSERT_TRUE(kortest::Sh("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 440 vol 0.3"));
    ASSERT_NE(OpenFileByPath(tone.c_str(), 1, 0, nullptr, nullptr, 0), nullptr);
    // Starts as true so that a state query which leaves the variable alone cannot pass the check
    // for a disabled item.
    bool enabled = true, checked = false;
    std::string text;
    HWND frame = GetKorMainFrame()->Handle();
    ASSERT_TRUE(ui::test::GetMenuBarItemState(frame, 33744, &enabled, &checked, &text));
    EXPECT_FALSE(enabled) << "no publishing service set";
    // Set while the program runs: the menu item has to pick up the address without a restart.
    plat::IniWriteString(ini_.c_str(), "Publish to Web", "ServiceAddress", (base + "/config").c_str());

    // The handler is registered before the menu choice because the dialog runs inside that call.
    // It is removed afterwards because it refers to the local caption, which stays empty and fails
    // the check if no dialog came up.
    auto publish = [&] {
        std::string caption;
        ui::test::OnNextModalDialog([&](HWND dlg) { caption = dlgtest::Caption(dlg); });
        EXPECT_TRUE(ui::test::ChooseMenuBarItem(frame, 33744));
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(caption, "Web Registration");
    };
    publish();
    ASSERT_TRUE(user_.texts.empty()) << user_.texts[0];
    // The test never creates "incoming", so the upload has to bring the folder into being. The
    // clip keeps the project's name with the extension changed to .wma.
    const std::string uploaded = root_ + "incoming/my tone.wma";
    ASSERT_TRUE(fs::exists(uploaded));
    // The source is 44100 Hz stereo, so 32000 shows that the export resampled it, while both
    // channels are kept.
    EXPECT_EQ(kortest::Out("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                           uploaded + "'"),
              "wmav2,32000,2");
    // Taken from the uploaded file, so the registered byte count must be that of the encoded clip
    // and not of the WAV file.
    const std::string size = std::to_string(fs::file_size(uploaded));
    std::vector<std::string> lines;
    {
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    // Exactly two requests in this order: configuration, then registration, with the query in the
    // order of the Parameter lines. The log shows the space in the name decoded; the address
    // itself carries it as %20.
    EXPECT_EQ(lines, (std::vector<std::string>{"/config",
                                               "/register?file=my tone.wma&lang=US&edition=Koravant&bytes=" + size}));

    // Refused by the service: the clip stays and the user hears of it.
    configure("/missing");
    publish();
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_EQ(user_.texts[0], "1 clip(s) were not registered; they stay for a later attempt.");
}

// "Cancel Publishing Process" while the service keeps its answer back: the request is given up
// and the dialog ends before the service answers; nothing is uploaded and nothing is said.
TEST_F(ProgramFtpTest, CancelPublishingEndsTheWaitForTheServiceAtOnce) {
    const std::string web = dir_ + "web/", log = dir_ + "requests.log";
    fs::create_directories(web + "hold");
    apptest::WriteAll(web + "hold/config", "Template=http://127.0.0.1:1/register\r\nUpload=ftp://127.0.0.1:" +
                                               std::to_string(server_->Port()) + "/incoming\r\n");
    kortest::HttpServer http(web, log);
    ASSERT_GT(http.Port(), 0);
    const std::string tone = dir_ + "held tone.wav";
    ASSERT_TRUE(kortest::Sh("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 0.5 sine 440 vol 0.3"));
    ASSERT_NE(OpenFileByPath(tone.c_str(), 1, 0, nullptr, nullptr, 0), nullptr);
    plat::IniWriteString(ini_.c_str(), "Publish to Web", "ServiceAddress",
                         ("http://127.0.0.1:" + std::to_string(http.Port()) + "/hold/config").c_str());
    bool asked = false;
    // Runs while the dialog is open, so it must pump messages itself for the export and the
    // request to move on. The log is the signal that the request has reached the server.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        // The export runs, then the request goes out and waits.
        asked = kortest::WaitUntil([&] {
            ui::PumpPendingMessages();
            return apptest::ReadAll(log) == "/hold/config\n";
        });
        // Clicked even if the wait failed, so that the dialog can still close and the test reports
        // the failure through asked instead of hanging.
        Click(dlg, kPublishCancelId);
    });
    EXPECT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33744));
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(asked);
    EXPECT_EQ(apptest::ReadAll(log), "/hold/config\n") << "the dialog ended before the service answered";
    // The upload would create this folder, so its absence shows that no upload took place.
    EXPECT_FALSE(fs::exists(root_ + "incoming"));
    EXPECT_TRUE(user_.texts.empty()) << user_.texts[0];
}

}  // namespace

namespace {

// Runs the same set-up with Secure switched on, so SetUp makes a certificate, trusts it through
// SSL_CERT_FILE and hands it to the FTP server. Tests written for ProgramFtpTest are not repeated
// here, because googletest ties each TEST_F to the fixture it names.
class ProgramFtpTlsTest : public ProgramFtpTest {
protected:
    bool Secure() const override { return true; }
};

// Over explicit TLS (the server refuses anything else): the window browses and downloads byte for
// byte; publishing fetches its configuration and registers over HTTPS and uploads over TLS. A
// certificate no trusted authority signed stops both, and nothing goes out in plain text instead.
TEST_F(ProgramFtpTlsTest, DownloadAndPublishingGoOverTlsAndAnUnknownCertificateIsRefused) {
    HWND w = Open();
    ASSERT_NE(w, nullptr);
    const std::string address = "ftp://127.0.0.1:" + std::to_string(server_->Port()) + "/";
    Connect(w, address, "s3cret pw");
    ASSERT_TRUE(user_.texts.empty()) << user_.texts[0];
    ui::HTREEITEM take = Child(w, Root(w), "my take [1].wav");
    ASSERT_NE(take, nullptr);
    const size_t before = Projects();
    Download(w, take);
    ASSERT_TRUE(user_.texts.empty()) << user_.texts[0];
    EXPECT_TRUE(kortest::Sh("cmp '" + root_ + "my take [1].wav' '" + ftpFolder_ + "my take [1].wav'"));
    EXPECT_EQ(Projects(), before + 1) << "the downloaded file is opened";
    Click(w, kFtpDisconnectId);

    const std::string web = dir_ + "web/", log = dir_ + "requests.log";
    fs::create_directories(web);
    // Uses the FTP server's certificate, so the one trusted file covers both servers.
    kortest::HttpServer https(web, log, cert_, key_);
    ASSERT_GT(https.Port(), 0);
    const std::string base = "https://127.0.0.1:" + std::to_string(https.Port());
    // address already ends in a slash, so adding "incoming" gives a complete upload path.
    apptest::WriteAll(web + "config", "Template=" + base + "/register\r\nParameter=file,9\r\nUpload=" + address +
                                          "incoming\r\nUploadUser=alice\r\nUploadPassword=s3cret pw\r\n");
    const std::string tone = dir_ + "tls tone.wav";
    ASSERT_TRUE(kortest::Sh("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 440 vol 0.3"));
    ASSERT_NE(OpenFileByPath(tone.c_str(), 1, 0, nullptr, nullptr, 0), nullptr);
    plat::IniWriteString(ini_.c_str(), "Publish to Web", "ServiceAddress", (base + "/config").c_str());
    HWND frame = GetKorMainFrame()->Handle();
    // The handler does nothing: the dialog runs to its end by itself, and the outcome is read from
    // the files, the log and the messages.
    ui::test::OnNextModalDialog([](HWND) {});
    EXPECT_TRUE(ui::test::ChooseMenuBarItem(frame, 33744));
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(user_.texts.empty()) << user_.texts[0];
    const std::string uploaded = root_ + "incoming/tls tone.wma";
    ASSERT_TRUE(fs::exists(uploaded));
    EXPECT_EQ(kortest::Out("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + uploaded + "'"), "wmav2");
    EXPECT_EQ(apptest::ReadAll(log), "/config\n/register?file=tls tone.wma\n");

    // Another authority: the server's certificate is not trusted any more.
    std::string other, otherKey;
    ASSERT_TRUE(kortest::MakeLocalCertificate(dir_, "other", &other, &otherKey));
    // The test and the program share one process, so this changes the program's trust too. It
    // works only if the variable is read again for new connections. The servers keep their old
    // certificate.
    setenv("SSL_CERT_FILE", other.c_str(), 1);
    Connect(w, address, "s3cret pw");
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_EQ(user_.texts[0], "The certificate of the server 127.0.0.1 could not be verified.");
    EXPECT_EQ(Children(w, nullptr), std::vector<std::string>{"Not connected"});
    // The first run's clip is removed so that a file found here later could only come from the
    // second run.
    fs::remove(uploaded);
    ui::test::OnNextModalDialog([](HWND) {});
    EXPECT_TRUE(ui::test::ChooseMenuBarItem(frame, 33744));
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(fs::exists(uploaded)) << "nothing is published";
    // The first message came from the window's failed connection. Publishing may give more than
    // one, and only its first text is fixed here.
    ASSERT_GE(user_.texts.size(), 2u);
    EXPECT_EQ(user_.texts[1], "The certificate of the server 127.0.0.1 could not be verified.");
    // An unchanged log shows that the TLS handshake failed before any HTTP request was sent.
    EXPECT_EQ(apptest::ReadAll(log), "/config\n/register?file=tls tone.wma\n") << "no request got through";
}

}  // namespace

namespace {

// Checks the address builder, the registration error and the configuration parser directly, with
// no server and no FTP window.
class WebUploaderTest : public apptest::AppFixture {};

TEST_F(WebUploaderTest, RegistrationAddressesFollowTheParameterTypesAndEncodeTheirValues) {
    WebUploader u;
    u.configured = true;
    u.account = "me & you";
    WebClip clip;
    // The space and the question mark need encoding and come out as %20 and %3F; the ampersand in
    // the account becomes %26.
    clip.remoteName = "a b?.wma";
    clip.kind = 1;
    clip.size = 4096;
    u.clips.push_back(clip);
    u.config.urlTemplate = "http://svc.test/reg";
    struct Row {
        std::vector<WebParameter> params;
        const char* url;
    };
    // Without parameters the template is used as it is, with no question mark. In the third row
    // the types 4, 6, 9 and 12 give the clip's kind 1, the account, the remote name and the size
    // 4096. In the last row type 5 gives no value, and that empties the whole address although "l"
    // alone would be fine.
    const Row rows[] = {
        {{}, "http://svc.test/reg"},
        {{{"l", 13}, {"e", 14}}, "http://svc.test/reg?l=US&e=Koravant"},
        {{{"k", 4}, {"who", 6}, {"f", 9}, {"n", 12}}, "http://svc.test/reg?k=1&who=me%20%26%20you&f=a%20b%3F.wma&n=4096"},
        {{{"l", 13}, {"x", 5}}, ""},
    };
    for (const Row& r : rows) {
        u.config.parameters = r.params;
        EXPECT_EQ(u.BuildRegistrationUrl(0), r.url) << r.url;
    }
    u.config.parameters = {{"l", 13}};
    // The list holds one clip, so index 1 is out of range: the template comes back without a query
    // even though a parameter is set.
    EXPECT_EQ(u.BuildRegistrationUrl(1), "http://svc.test/reg") << "no such clip: the template";
    u.config.urlTemplate = "http://127.0.0.1:1/reg";
    std::vector<std::string> errors;
    u.error = [&](const std::string& e) { errors.push_back(e); };
    // A failed registration returns 0, reports exactly one error through the callback and leaves
    // the clip in the list for another attempt.
    EXPECT_EQ(u.RegisterClip(0), 0) << "nothing answers there";
    EXPECT_EQ(errors, std::vector<std::string>{"The server 127.0.0.1 could not be reached."});
    EXPECT_EQ(u.clips.size(), 1u) << "the clip stays";
    EXPECT_EQ(WebStatusText(21), "connected to server");
    EXPECT_EQ(WebStatusText(51), "connection closed");

    WebConfiguration c;
    std::string why;
    // Plain line feeds are accepted here, while the configurations served above end their lines
    // with CR LF, so the parser has to take both.
    EXPECT_TRUE(ParseWebConfiguration("Template=https://s/r\nParameter=a,13\nParameter=b,14\nTotal=7\n", &c, &why));
    EXPECT_EQ(c.parameters.size(), 2u);
    EXPECT_EQ(c.total, 7);
    // One fault in each text: a template that is not HTTP or HTTPS, a parameter without a type, a
    // line without an equals sign, and a type number followed by a letter.
    for (const char* bad : {"Template=ftp://s/r\n", "Template=http://s/r\nParameter=a\n", "Template=http://s/r\nno equals\n",
                            "Template=http://s/r\nParameter=a,1x\n"})
        EXPECT_FALSE(ParseWebConfiguration(bad, &c, &why)) << bad;
    std::string many = "Template=http://s/r\n";
    // The <= adds kMaxWebParameters + 1 lines, one more than allowed. Too many parameters must
    // make the parser fail, not drop the surplus.
    for (size_t i = 0; i <= kMaxWebParameters; ++i) many += "Parameter=p,13\n";
    EXPECT_FALSE(ParseWebConfiguration(many, &c, &why));
}

}  // namespace
