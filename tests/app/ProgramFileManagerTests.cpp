// The file manager in the running program: Window > "File Manager..." opens it on the audio
// folder, the tree opens folders under the mouse and by Ctrl/Shift with a digit, and renaming a
// folder by its label changes exactly that folder on disk, or nothing with a clear message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <spawn.h>
#include <unistd.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/settings/ProgramSettings.h"
#include "core/CommandIds.h"
#include "filemanager/ui/DiskPages.h"
#include "filemanager/ui/FileManagerFrame.h"
#include "filemanager/ui/FolderListDialog.h"
#include "filemanager/ui/FileOperation.h"
#include "filemanager/ui/InfoPane.h"
#include "filemanager/ui/LinkWindows.h"
#include "filemanager/ui/NetworkLogin.h"
#include "filemanager/xFolderTree.h"
#include "platform/base/Ini.h"
#include "platform/base/Mounts.h"
#include "platform/ui/Shell.h"
#include "platform/ui/Print.h"
#include "filemanager/ui/AppView.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Boxes : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        if (answers.empty()) return kIdOk;
        const int32_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<int32_t> answers;
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return 1;
    }
    std::vector<std::string> texts;
    void PostStatusText(const char* text) override { statuses.emplace_back(text ? text : ""); }
    std::vector<std::string> statuses;
};

// Every entry below the folder, files with their bytes ("name" for folders, "name=bytes").
std::set<std::string> Listing(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out.insert(e.is_directory() ? rel + "/" : rel + "=" + apptest::ReadAll(e.path().string()));
    }
    return out;
}

class ProgramFileManagerTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // Under the build folder: the tree walks there from "/" and watches what it opens, and
        // the shared /tmp changes all the time.
        root_ = fs::path(kortest::ArtifactsDir()) / ("fm_" + std::to_string(getpid()));
        fs::remove_all(root_);
        audio_ = root_ / "Audio";
        fs::create_directories(audio_ / "Takes" / "Day 1");
        fs::create_directories(audio_ / "Mix");
        apptest::WriteAll((audio_ / "Takes" / "take1.wav").string(), "RIFF take one");
        apptest::WriteAll((audio_ / "Render").string(), "a file, not a folder");
        Start();
        std::snprintf(Settings.HDDirectory, sizeof Settings.HDDirectory, "%s/", audio_.c_str());
        previous_ = GetUserServices();
        InstallUserServices(&boxes_);
        // The desktop's clipboard outlives a case run beside others.
        ui::SetClipboardFiles({});
    }
    void TearDown() override {
        if (fm::CFileManagerFrame* f = fm::CFileManagerFrame::Current()) ui::DestroyWindow(f->Handle());
        Pump();
        if (GetUserServices() == &boxes_) InstallUserServices(previous_);
        ProgramFixture::TearDown();
        fs::remove_all(root_);
    }
    static void Pump() {
        for (int i = 0; i < 4; ++i) ui::PumpPendingMessages();
    }
    HWND Tree() const { return fm::CFileManagerFrame::Current()->TreeView()->Tree(); }
    ui::HTREEITEM Child(ui::HTREEITEM parent, const std::string& label) const {
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), parent, ui::TVGN_CHILD); c;
             c = ui::TreeView_GetNextItem(Tree(), c, ui::TVGN_NEXT))
            if (ui::TreeView_GetItemText(Tree(), c) == label) return c;
        return nullptr;
    }
    std::vector<std::string> Children(ui::HTREEITEM parent) const {
        std::vector<std::string> out;
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), parent, ui::TVGN_CHILD); c;
             c = ui::TreeView_GetNextItem(Tree(), c, ui::TVGN_NEXT))
            out.push_back(ui::TreeView_GetItemText(Tree(), c));
        return out;
    }
    bool Open(ui::HTREEITEM entry) const {
        return ui::TreeView_GetItemState(Tree(), entry, ui::TVIS_EXPANDED) & ui::TVIS_EXPANDED;
    }
    std::string Current() const { return fm::CFileManagerFrame::Current()->TreeView()->CurrentPlace().Path(); }
    // The user clicks the entry and stays there: the settle timer's tick is delivered at once.
    void Settle(ui::HTREEITEM entry) {
        ASSERT_TRUE(ui::test::ClickTreeItem(Tree(), entry));
        ui::SendMessage(fm::CFileManagerFrame::Current()->TreeView()->Handle(), WM_TIMER, fm::kTimerSelectionSettle, 0);
    }
    // Command 191 from the window's menu, then the typed label and Enter.
    void Rename(const char* label) {
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(fm::CFileManagerFrame::Current()->Handle(), fm::kCmdRename));
        ASSERT_TRUE(ui::test::EndTreeLabelEdit(Tree(), label)) << "no label edit open for " << label;
        Pump();
    }

    fs::path root_, audio_;
    Boxes boxes_;
    UserServices* previous_ = nullptr;
};

TEST_F(ProgramFileManagerTest, MenuOpensTheAudioFolderAndTheTreeFollowsTheMouseAndKeys) {
    HWND main = GetKorMainFrame()->Handle();
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(main, kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Current(), audio_.string());
    EXPECT_EQ(frame->GetTitle(), "File Manager - " + audio_.string());
    ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(ui::TreeView_GetItemText(Tree(), audio), "Audio");
    EXPECT_FALSE(Open(audio));
    // The roots, "This Computer" opened down to the folder; the drive holding it opened.
    const ui::HTREEITEM computer = ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_ROOT);
    EXPECT_EQ(Children(ui::TVI_ROOT),
              (std::vector<std::string>{"This Computer", "Network Neighbourhood", "Remote Connection"}));
    EXPECT_TRUE(Open(computer));

    // The mouse on the button lists the folders only, sorted; the pictures: closed and open folder.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    EXPECT_TRUE(Open(audio));
    EXPECT_EQ(Children(audio), (std::vector<std::string>{"Mix", "Takes"}));
    int image = -1, selected = -1;
    ASSERT_TRUE(ui::TreeView_GetItemImages(Tree(), Child(audio, "Takes"), &image, &selected));
    EXPECT_EQ(image, 6);
    EXPECT_EQ(selected, 7);
    // A folder with subfolders shows its button: its placeholder, until it opens.
    EXPECT_EQ(Children(Child(audio, "Takes")).size(), 1u);
    EXPECT_TRUE(Children(Child(audio, "Mix")).empty());

    // The network's root opens on its one provider, whose picture is the network's.
    const ui::HTREEITEM network = Child(ui::TVI_ROOT, "Network Neighbourhood");
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), network));
    EXPECT_TRUE(Open(network));
    EXPECT_EQ(Children(network), std::vector<std::string>{"Microsoft Windows Network"});
    ASSERT_TRUE(ui::TreeView_GetItemImages(Tree(), Child(network, "Microsoft Windows Network"), &image, &selected));
    EXPECT_EQ(image, 19);
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), network));

    // Clicking settles on the folder; Up One Level goes back.
    Settle(Child(audio, "Takes"));
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
    EXPECT_EQ(frame->GetTitle(), "File Manager - " + (audio_ / "Takes").string());
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame->Handle(), fm::kCmdUpOneLevel));
    EXPECT_EQ(Current(), audio_.string());

    // Ctrl+2 opens the folder and its children; Shift+1 closes the children again.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    EXPECT_FALSE(Open(audio));
    ui::SetFocus(Tree());
    ui::test::SendKey(Tree(), '2', true, MK_CONTROL, "2");
    ui::test::SendKey(Tree(), '2', false, MK_CONTROL);
    EXPECT_TRUE(Open(audio));
    EXPECT_TRUE(Open(Child(audio, "Takes")));
    EXPECT_EQ(Children(Child(audio, "Takes")), std::vector<std::string>{"Day 1"});
    ui::test::SendKey(Tree(), '1', true, MK_SHIFT, "!");
    ui::test::SendKey(Tree(), '1', false, MK_SHIFT);
    EXPECT_TRUE(Open(audio));
    EXPECT_FALSE(Open(Child(audio, "Takes")));
    // The keypad's '*' (everything below) opens nothing.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    ui::test::SendKey(Tree(), VK_MULTIPLY, true, 0, "*");
    EXPECT_FALSE(Open(audio));
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));

    // Refresh lists the tree afresh: what was open opens again, the place stays selected.
    Settle(Child(audio, "Takes"));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame->Handle(), fm::kCmdRefreshTree));
    const ui::HTREEITEM audioAgain = ui::TreeView_GetNextItem(Tree(), ui::TreeView_GetSelection(Tree()), ui::TVGN_PARENT);
    ASSERT_NE(audioAgain, nullptr);
    EXPECT_EQ(ui::TreeView_GetItemText(Tree(), ui::TreeView_GetSelection(Tree())), "Takes");
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
    EXPECT_TRUE(Open(audioAgain));
    EXPECT_EQ(Children(audioAgain), (std::vector<std::string>{"Mix", "Takes"}));
    EXPECT_FALSE(Open(Child(audioAgain, "Takes")));
    audio = audioAgain;

    // A folder gone before its watcher told: Retry asks again, Cancel keeps the previous place.
    Settle(audio);
    fs::remove_all(audio_ / "Mix");
    boxes_.answers = {kIdRetry, kIdCancel};
    Settle(Child(audio, "Mix"));
    ui::SendMessage(frame->TreeView()->Handle(), WM_TIMER, fm::kTimerSelectionSettle, 0);
    const std::string asked = "The folder cannot be opened:\n'" + (audio_ / "Mix").string() + "'";
    EXPECT_EQ(boxes_.texts, (std::vector<std::string>{asked, asked}));
    EXPECT_EQ(Current(), audio_.string());
    EXPECT_EQ(ui::TreeView_GetSelection(Tree()), audio);
    EXPECT_TRUE(kortest::WaitUntil([&] { return Children(audio) == std::vector<std::string>{"Takes"}; },
                                   [] { ui::PumpPendingMessages(); }))
        << "the watcher's news";
    boxes_.texts.clear();

    // The menu again raises the same window.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(main, kCmdFileManager));
    EXPECT_EQ(fm::CFileManagerFrame::Current(), frame);
    EXPECT_TRUE(boxes_.texts.empty());

    // The right button on a folder goes there and offers its menu: Rename from it.
    ui::test::ChooseNextPopupItem(fm::kCmdRename);
    ASSERT_TRUE(ui::test::RightClickTreeItem(Tree(), Child(audio, "Takes")));
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
    ASSERT_TRUE(ui::test::EndTreeLabelEdit(Tree(), "Takes B"));
    EXPECT_TRUE(fs::is_directory(audio_ / "Takes B" / "Day 1"));
    EXPECT_FALSE(fs::exists(audio_ / "Takes"));
    // On a drive its own menu, without Rename.
    ui::test::ChooseNextPopupItem(fm::kCmdRename);
    const ui::HTREEITEM firstDrive =
        ui::TreeView_GetNextItem(Tree(), ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_ROOT), ui::TVGN_CHILD);
    ASSERT_TRUE(ui::test::RightClickTreeItem(Tree(), firstDrive));
    EXPECT_FALSE(ui::test::EndTreeLabelEdit(Tree(), "x")) << "no rename on a drive";
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/file_manager_tree.png").c_str(), frame->Handle());
}

// Renames through the label: refused names change nothing and say why; a name taken by a file
// fails without touching either; a good name renames exactly that folder, contents and all,
// and the tree selects it under its new name. New folders are named the same way.
TEST_F(ProgramFileManagerTest, RenamingAFolderByItsLabel) {
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    const ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    Settle(Child(audio, "Takes"));
    ASSERT_EQ(Current(), (audio_ / "Takes").string());
    const std::set<std::string> before = Listing(root_);

    struct Refusal {
        const char* label;
        const char* message;
    };
    for (const Refusal& r : {Refusal{"a:b", "Illegal character(s) used.\n(Characters /\\:=?<>| are not allowed)"},
                             Refusal{"../Takes", "Illegal character(s) used.\n(Characters /\\:=?<>| are not allowed)"},
                             Refusal{"..", "The names \".\" and \"..\" cannot be given to a folder."},
                             Refusal{"mix", "A folder with the chosen name already exists."},
                             Refusal{"takes", "A folder with the chosen name already exists."}}) {
        boxes_.texts.clear();
        Rename(r.label);
        EXPECT_EQ(boxes_.texts, std::vector<std::string>{r.message}) << r.label;
        EXPECT_EQ(Listing(root_), before) << r.label;
        EXPECT_EQ(Children(audio), (std::vector<std::string>{"Mix", "Takes"})) << r.label;
    }
    // Escape and an unchanged name: nothing at all.
    boxes_.texts.clear();
    Rename(nullptr);
    Rename("Takes");
    EXPECT_TRUE(boxes_.texts.empty());

    // "Render" is a file the tree does not show: the rename fails and both stay as they were.
    Settle(Child(audio, "Mix"));
    Rename("Render");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0], "The folder could not be renamed:\n'" + (audio_ / "Mix").string() +
                                   "'\nto 'Render': File exists");
    EXPECT_EQ(Listing(root_), before);

    boxes_.texts.clear();
    Settle(Child(audio, "Takes"));
    Rename("Takes 2026");
    EXPECT_TRUE(boxes_.texts.empty());
    std::set<std::string> after;
    for (std::string e : before) {
        if (e.rfind("Audio/Takes", 0) == 0) e.replace(0, 11, "Audio/Takes 2026");
        after.insert(e);
    }
    EXPECT_EQ(Listing(root_), after);
    EXPECT_EQ(Children(audio), (std::vector<std::string>{"Mix", "Takes 2026"}));
    EXPECT_EQ(ui::TreeView_GetItemText(Tree(), ui::TreeView_GetSelection(Tree())), "Takes 2026");
    EXPECT_EQ(Current(), (audio_ / "Takes 2026").string());
    // The renamed folder opens at its new place.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), Child(audio, "Takes 2026")));
    EXPECT_EQ(Children(Child(audio, "Takes 2026")), std::vector<std::string>{"Day 1"});

    // New Folder makes "New Folder", selects it and opens its label: the typed name is the one
    // on disk. A name already there gets the next number; Escape keeps what was made.
    Settle(Child(audio, "Mix"));
    const HWND frame = fm::CFileManagerFrame::Current()->Handle();
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdNewFolder));
    EXPECT_EQ(Current(), (audio_ / "Mix" / "New Folder").string());
    ASSERT_TRUE(ui::test::EndTreeLabelEdit(Tree(), "Bounce"));
    Pump();
    fs::create_directory(audio_ / "Mix" / "New Folder");
    Settle(Child(audio, "Mix"));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdNewFolder));
    ASSERT_TRUE(ui::test::EndTreeLabelEdit(Tree(), nullptr));
    Pump();
    EXPECT_TRUE(boxes_.texts.empty());
    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(audio_ / "Mix")) folders.insert(e.path().filename().string());
    EXPECT_EQ(folders, (std::set<std::string>{"Bounce", "New Folder", "New Folder (2)"}));
    EXPECT_EQ(Children(Child(audio, "Mix")), (std::vector<std::string>{"Bounce", "New Folder", "New Folder (2)"}));
    EXPECT_EQ(ui::TreeView_GetItemText(Tree(), ui::TreeView_GetSelection(Tree())), "New Folder (2)");
    // Delete asks first: No keeps everything, Yes takes the folder with all it holds (a link
    // inside goes as a link: what it points to stays) and the parent becomes the place.
    Settle(Child(audio, "Takes 2026"));
    fs::create_directory_symlink(audio_ / "Mix", audio_ / "Takes 2026" / "Day 1" / "mix link");
    const std::set<std::string> held = Listing(audio_ / "Mix");
    boxes_.answers = {kIdNo};
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdDelete));
    EXPECT_TRUE(fs::exists(audio_ / "Takes 2026" / "take1.wav"));
    boxes_.answers = {kIdYes};
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdDelete));
    EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Are you sure you want to delete the selected item(s)?",
                                                      "Are you sure you want to delete the selected item(s)?"}));
    EXPECT_FALSE(fs::exists(audio_ / "Takes 2026"));
    EXPECT_EQ(Listing(audio_ / "Mix"), held);
    EXPECT_EQ(Children(audio), std::vector<std::string>{"Mix"});
    EXPECT_EQ(Current(), audio_.string());
    boxes_.texts.clear();

    // Not on a drive or a root: the command waits for a folder.
    Settle(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_ROOT));
    bool enabled = true, checked = false;
    std::string text;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(frame, fm::kCmdNewFolder, &enabled, &checked, &text));
    EXPECT_FALSE(enabled);
}

// The drive's watcher keeps the closed folders' buttons true to the disk: a subfolder made
// from outside in a closed folder without any gives it its button, removing the last one takes
// it away, a folder moved from one to the other does both; a folder the user opened and closed
// is still followed.
TEST_F(ProgramFileManagerTest, ClosedFoldersButtonsFollowFoldersMadeAndRemovedOutside) {
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    const ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    const HWND view = fm::CFileManagerFrame::Current()->TreeView()->Handle();
    // The settle timer's tick is delivered at every turn, not waited for.
    const auto pump = [&] {
        ui::PumpPendingMessages();
        ui::SendMessage(view, WM_TIMER, fm::kTimerSubtreeSettle, 0);
    };
    const auto buttons = [&] {
        std::vector<std::string> out;
        for (const char* name : {"Mix", "Takes"})
            if (!Children(Child(audio, name)).empty()) out.push_back(name);
        return out;
    };
    ASSERT_EQ(buttons(), std::vector<std::string>{"Takes"});
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> buttons;
    };
    const fs::path mix = audio_ / "Mix", takes = audio_ / "Takes";
    const std::vector<Step> steps = {
        {"a folder made in a closed folder", [&] { fs::create_directory(mix / "Stems"); }, {"Mix", "Takes"}},
        {"its last folder removed", [&] { fs::remove(mix / "Stems"); }, {"Takes"}},
        {"a folder renamed into it", [&] { fs::rename(takes / "Day 1", mix / "Day 1"); }, {"Mix"}},
        {"renamed out again", [&] { fs::rename(mix / "Day 1", takes / "Day 1"); }, {"Takes"}},
    };
    for (const Step& st : steps) {
        st.change();
        EXPECT_TRUE(kortest::WaitUntil([&] { return buttons() == st.buttons; }, pump)) << st.what;
    }
    // Opened and closed again by the user: the folder is still followed.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), Child(audio, "Takes")));
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), Child(audio, "Takes")));
    fs::remove(takes / "Day 1");
    EXPECT_TRUE(kortest::WaitUntil([&] { return buttons().empty(); }, pump));
    EXPECT_EQ(Children(audio), (std::vector<std::string>{"Mix", "Takes"}));
    EXPECT_TRUE(boxes_.texts.empty());
}

// Dragging a folder of the tree with the mouse onto another entry: the left button moves it
// (the tree and the place follow), the right one copies it whole; let go inside itself it
// does nothing, and Escape drops nothing; the status bar tells each step.
TEST_F(ProgramFileManagerTest, DraggingATreeFolderMovesLeftCopiesRightAndNeverIntoItself) {
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CAppTreeView* tree = fm::CFileManagerFrame::Current()->TreeView();
    const HWND view = tree->Handle();
    const ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    const auto overEntry = [&](ui::HTREEITEM entry) {
        ui::TreeView_EnsureVisible(Tree(), entry);
        RECT r{};
        EXPECT_TRUE(ui::TreeView_GetItemRect(Tree(), entry, &r, true));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ui::ClientToScreen(Tree(), &p);
        ui::ScreenToClient(view, &p);
        return p;
    };
    // The press selects the dragged entry; its settle tick comes at once.
    const auto drag = [&](ui::HTREEITEM from, ui::HTREEITEM onto, bool right) {
        ASSERT_TRUE(ui::test::StartTreeDrag(Tree(), from, right));
        ui::SendMessage(view, WM_TIMER, fm::kTimerSelectionSettle, 0);
        ASSERT_TRUE(tree->Dragging());
        const POINT p = overEntry(onto);
        const uint32_t button = right ? MK_RBUTTON : MK_LBUTTON;
        ui::test::SendMouse(view, ui::test::kMouseMove, p.x, p.y, button);
        EXPECT_EQ(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_DROPHILITE), onto);
        ui::test::SendMouse(view, right ? ui::test::kRightUp : ui::test::kLeftUp, p.x, p.y, button);
        EXPECT_EQ(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_DROPHILITE), nullptr);
        EXPECT_FALSE(tree->Dragging());
        Pump();
    };
    const std::set<std::string> start = Listing(audio_ / "Takes");

    // Left: Takes onto Mix, moved with all it holds; the place it was goes to its parent.
    drag(Child(audio, "Takes"), Child(audio, "Mix"), false);
    EXPECT_EQ(boxes_.statuses, (std::vector<std::string>{"Moving selected item(s).", "Ready"}));
    EXPECT_FALSE(fs::exists(audio_ / "Takes"));
    EXPECT_EQ(Listing(audio_ / "Mix" / "Takes"), start);
    EXPECT_EQ(Children(audio), std::vector<std::string>{"Mix"});
    EXPECT_EQ(Children(Child(audio, "Mix")).size(), 1u) << "Mix shows its button";
    EXPECT_EQ(Current(), audio_.string());

    // Right: the moved folder back onto Audio, copied; the copy equals its source.
    boxes_.statuses.clear();
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), Child(audio, "Mix")));
    drag(Child(Child(audio, "Mix"), "Takes"), audio, true);
    EXPECT_EQ(boxes_.statuses, (std::vector<std::string>{"Copying selected item(s).", "Ready"}));
    EXPECT_EQ(std::system(("diff -r '" + (audio_ / "Takes").string() + "' '" + (audio_ / "Mix" / "Takes").string() + "'").c_str()), 0);
    EXPECT_EQ(Children(audio), (std::vector<std::string>{"Mix", "Takes"}));

    // Mix onto its own child, and onto itself: nothing changes, nothing is asked.
    const std::set<std::string> before = Listing(audio_);
    drag(Child(audio, "Mix"), Child(Child(audio, "Mix"), "Takes"), false);
    drag(Child(audio, "Mix"), Child(audio, "Mix"), true);
    EXPECT_EQ(Listing(audio_), before);
    EXPECT_TRUE(boxes_.texts.empty());

    // Escape on the way: nothing moves, the mark goes, the status says so.
    boxes_.statuses.clear();
    ASSERT_TRUE(ui::test::StartTreeDrag(Tree(), Child(audio, "Takes")));
    const POINT p = overEntry(Child(audio, "Mix"));
    ui::test::SendMouse(view, ui::test::kMouseMove, p.x, p.y, MK_LBUTTON);
    ui::test::SendKey(Tree(), VK_ESCAPE, true);
    EXPECT_EQ(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_DROPHILITE), nullptr);
    ui::test::SendMouse(view, ui::test::kLeftUp, p.x, p.y, MK_LBUTTON);
    EXPECT_EQ(Listing(audio_), before);
    EXPECT_EQ(boxes_.statuses, (std::vector<std::string>{"Moving selected item(s).", "Drag and drop operation cancelled"}));

    // A drive is no folder to drag.
    const ui::HTREEITEM firstDrive =
        ui::TreeView_GetNextItem(Tree(), ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_ROOT), ui::TVGN_CHILD);
    ASSERT_TRUE(ui::test::StartTreeDrag(Tree(), firstDrive));
    EXPECT_FALSE(tree->Dragging());
    ui::test::SendMouse(view, ui::test::kLeftUp, p.x, p.y, MK_LBUTTON);
}

// Edit > "Desktop Shortcut" writes a link entry to the selected folder into the user's desktop
// folder (from the user folders file), one the desktop's own checker accepts; a name already
// there is never written over, and without a desktop folder it says so and writes nothing.
TEST_F(ProgramFileManagerTest, DesktopShortcutWritesALinkEntryNeverOverAnother) {
    const fs::path config = root_ / "config", desktop = root_ / "Desk top";
    fs::create_directories(config);
    fs::create_directories(desktop);
    apptest::WriteAll((config / "user-dirs.dirs").string(),
                      "# written by a test\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DESKTOP_DIR=\"" + desktop.string() + "\"\n");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string previous = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had) setenv("XDG_CONFIG_HOME", value.c_str(), 1);
            else unsetenv("XDG_CONFIG_HOME");
        }
    } restore{old != nullptr, previous};

    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    const HWND frame = fm::CFileManagerFrame::Current()->Handle();
    const ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    const auto entry = [](const std::string& name, const std::string& url) {
        return "[Desktop Entry]\nVersion=1.0\nType=Link\nName=" + name + "\nComment=Shortcut\nURL=" + url +
               "\nIcon=folder\n";
    };
    const auto valid = [](const fs::path& file) {
        return std::system(("desktop-file-validate '" + file.string() + "' >&2").c_str()) == 0;
    };
    Settle(Child(audio, "Takes"));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdDesktopShortcut));
    const std::string takes = entry("Takes", "file://" + (audio_ / "Takes").string());
    EXPECT_EQ(apptest::ReadAll((desktop / "Takes.desktop").string()), takes);
    EXPECT_TRUE(valid(desktop / "Takes.desktop"));
    // Again: the first stays as it is, the second takes the next name.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdDesktopShortcut));
    EXPECT_EQ(apptest::ReadAll((desktop / "Takes.desktop").string()), takes);
    EXPECT_EQ(apptest::ReadAll((desktop / "Takes (2).desktop").string()), takes);
    // A name with a space: the link's address spells it out.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), Child(audio, "Takes")));
    Settle(Child(Child(audio, "Takes"), "Day 1"));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdDesktopShortcut));
    EXPECT_EQ(apptest::ReadAll((desktop / "Day 1.desktop").string()),
              entry("Day 1", "file://" + (audio_ / "Takes").string() + "/Day%201"));
    EXPECT_TRUE(valid(desktop / "Day 1.desktop"));
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(desktop)) written.insert(e.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"Day 1.desktop", "Takes (2).desktop", "Takes.desktop"}));
    EXPECT_TRUE(boxes_.texts.empty());

    // No desktop folder: the message, nothing written.
    fs::remove_all(desktop);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdDesktopShortcut));
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{"Unable to find desktop folder information"});
    EXPECT_FALSE(fs::exists(desktop));
    // On a drive: nothing to make a shortcut of.
    Settle(ui::TreeView_GetNextItem(Tree(), ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_ROOT), ui::TVGN_CHILD));
    bool enabled = true, checked = false;
    std::string text;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(frame, fm::kCmdDesktopShortcut, &enabled, &checked, &text));
    EXPECT_FALSE(enabled);
}

// A private session bus for one case: a bus daemon of its own, and on request a recording
// stand-in for the desktop's file manager; both ended with the case.
class PrivateBus {
public:
    explicit PrivateBus(const fs::path& folder) : folder_(folder) {
        const fs::path socket = folder / "bus";
        apptest::WriteAll((folder / "bus.conf").string(),
                          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><listen>unix:path=" + socket.string() +
                              "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                              "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
        daemon_ = Spawn({"dbus-daemon", "--nofork", "--config-file=" + (folder / "bus.conf").string()});
        ready_ = daemon_ > 0 && kortest::WaitUntil([&] { return fs::exists(socket); });
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
        hadPrevious_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    }
    ~PrivateBus() {
        for (pid_t p : {service_, daemon_})
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
        if (hadPrevious_) setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    bool Ready() const { return ready_; }
    // The stand-in answers ShowItemProperties and writes each call's items into "calls".
    bool StartFileManager() {
        const fs::path script = folder_ / "filemanager.py";
        apptest::WriteAll(script.string(),
                          "import sys, dbus, dbus.service, dbus.mainloop.glib\n"
                          "from gi.repository import GLib\n"
                          "dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)\n"
                          "bus = dbus.SessionBus()\n"
                          "class FileManager(dbus.service.Object):\n"
                          "    @dbus.service.method('org.freedesktop.FileManager1', in_signature='ass', out_signature='')\n"
                          "    def ShowItemProperties(self, uris, startup):\n"
                          "        with open(sys.argv[1], 'a') as f:\n"
                          "            f.write(' '.join(uris) + '\\n')\n"
                          "name = dbus.service.BusName('org.freedesktop.FileManager1', bus)\n"
                          "FileManager(bus, '/org/freedesktop/FileManager1')\n"
                          "open(sys.argv[2], 'w').close()\n"
                          "GLib.MainLoop().run()\n");
        service_ = Spawn({"/usr/bin/python3", script.string(), Calls().string(), (folder_ / "up").string()});
        return service_ > 0 && kortest::WaitUntil([&] { return fs::exists(folder_ / "up"); });
    }
    fs::path Calls() const { return folder_ / "calls"; }

private:
    static pid_t Spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }
    fs::path folder_;
    pid_t daemon_ = -1, service_ = -1;
    bool ready_ = false;
    bool hadPrevious_ = false;
    std::string previous_;
};

// The properties of the tree's folder and of its drive: with no file manager on the session
// bus our own window tells what it is; with one, the desktop's file manager is asked for
// exactly that item and nothing of ours shows.
TEST_F(ProgramFileManagerTest, PropertiesGoToTheDesktopsFileManagerElseOurWindow) {
    PrivateBus bus(root_);
    ASSERT_TRUE(bus.Ready());
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    const HWND frame = fm::CFileManagerFrame::Current()->Handle();
    const ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    Settle(Child(audio, "Takes"));
    struct stat st {};
    ASSERT_EQ(stat((audio_ / "Takes").c_str(), &st), 0);
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    char modified[64];
    std::strftime(modified, sizeof modified, "%Y-%m-%d %H:%M", &local);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdFolderProperties));
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{"Properties of 'Takes'\n\nType: Folder\nLocation: " + audio_.string() +
                                                     "\nContains: 1 Folder,  1 File\nModified: " + modified + "\n"});
    boxes_.texts.clear();

    ASSERT_TRUE(bus.StartFileManager());
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdFolderProperties));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, fm::kCmdDriveProperties));
    EXPECT_TRUE(boxes_.texts.empty());
    const auto mounts = plat::ListMounts();
    const plat::Mount* drive = plat::DeepestMount(mounts, audio_.string());
    ASSERT_NE(drive, nullptr);
    // The call is answered after the item was written down.
    EXPECT_EQ(apptest::ReadAll(bus.Calls().string()), ui::ShellNamespace::ParsePath((audio_ / "Takes").c_str()) + "\n" +
                                                          ui::ShellNamespace::ParsePath(drive->root.c_str()) + "\n");
}

// The drive bar: a button for each drive, home first, each showing its mount point's last
// name; a click goes to the drive; files another program drops on a button are copied into
// the drive's root without a question, an entry already there kept as it is.
TEST_F(ProgramFileManagerTest, DriveBarGoesToItsDrivesAndCopiesDropsIntoTheirRootsUnasked) {
    const fs::path home = root_ / "home";
    fs::create_directories(home / "Songs");
    apptest::WriteAll((home / "kept.wav").string(), "RIFF mine");
    const char* old = std::getenv("HOME");
    const std::string previous = old ? old : "";
    setenv("HOME", home.c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had) setenv("HOME", value.c_str(), 1);
            else unsetenv("HOME");
        }
    } restore{old != nullptr, previous};
    const fs::path outside = root_ / "Outside";
    fs::create_directories(outside);
    apptest::WriteAll((outside / "kept.wav").string(), "RIFF theirs");
    apptest::WriteAll((outside / "new.wav").string(), "RIFF new");

    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CDriveToolBar* bar = fm::CFileManagerFrame::Current()->DriveBar();
    ASSERT_NE(bar, nullptr);
    const auto mounts = plat::ListMounts();
    ASSERT_EQ(bar->GetCount(), int(std::min<size_t>(mounts.size(), fm::kMostDriveButtons)));
    for (int i = 0; i < bar->GetCount(); ++i) {
        ui::ToolButton b;
        ASSERT_TRUE(bar->GetButton(i, &b));
        EXPECT_EQ(b.id, fm::kCmdFirstDrive + UINT(i));
        EXPECT_EQ(b.tip, mounts[size_t(i)].root);
    }
    EXPECT_EQ(fm::DriveLabel(mounts[0]), "home");
    EXPECT_EQ(fm::DriveLabel(plat::Mount{"/", "", "ext4", plat::DriveType::Fixed}), "/");
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/file_manager_drive_bar.png").c_str(), bar->Handle());

    // The home button: the tree goes there.
    ASSERT_TRUE(ui::test::ClickToolBarButton(bar->Handle(), fm::kCmdFirstDrive));
    EXPECT_EQ(Current(), home.string());
    // A drop on it: new.wav arrives, kept.wav stays ours, nothing asked.
    RECT r{};
    ASSERT_TRUE(bar->GetItemRect(0, &r));
    ASSERT_TRUE(ui::test::DropFiles(bar->Handle(), {(outside / "kept.wav").string(), (outside / "new.wav").string()},
                                    (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(Listing(home), (std::set<std::string>{"Songs/", "kept.wav=RIFF mine", "new.wav=RIFF new"}));
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(boxes_.statuses, std::vector<std::string>{"Ready"});
    // Entries dragged from the list onto the button (left: moved): asked nothing, the one
    // whose name home holds stays where it is.
    apptest::WriteAll((audio_ / "kept.wav").string(), "RIFF audio");
    fm::CFileManagerFrame::Current()->TreeView()->Navigate(fm::xAppPath(audio_.string(), fm::kThisComputer));
    const HWND list = fm::CFileManagerFrame::Current()->ListView()->List();
    const auto rowOf = [&](const std::string& name) {
        for (int i = 0; i < ui::ListView_GetItemCount(list); ++i)
            if (ui::ListView_GetItemText(list, i, 0) == name) return i;
        return -1;
    };
    ASSERT_TRUE(ui::test::MouseOnListItem(list, rowOf("Render")));
    ASSERT_TRUE(ui::test::MouseOnListItem(list, rowOf("kept.wav"), false, false, MK_CONTROL));
    ASSERT_TRUE(ui::test::StartListDrag(list, rowOf("Render")));
    const HWND listView = fm::CFileManagerFrame::Current()->ListView()->Handle();
    ASSERT_TRUE(bar->GetItemRect(0, &r));
    POINT over{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ui::ClientToScreen(bar->Handle(), &over);
    ui::ScreenToClient(listView, &over);
    ui::test::SendMouse(listView, ui::test::kMouseMove, over.x, over.y, MK_LBUTTON);
    ui::test::SendMouse(listView, ui::test::kLeftUp, over.x, over.y, MK_LBUTTON);
    EXPECT_EQ(Listing(home), (std::set<std::string>{"Render=a file, not a folder", "Songs/", "kept.wav=RIFF mine",
                                                    "new.wav=RIFF new"}));
    EXPECT_FALSE(fs::exists(audio_ / "Render"));
    EXPECT_EQ(apptest::ReadAll((audio_ / "kept.wav").string()), "RIFF audio");
    EXPECT_TRUE(boxes_.texts.empty());

    // Beside the buttons: nothing.
    RECT all{};
    ui::GetClientRect(bar->Handle(), &all);
    ASSERT_TRUE(bar->GetItemRect(bar->GetCount() - 1, &r));
    if (r.right + 10 < all.right) {
        fs::remove(home / "new.wav");
        ASSERT_TRUE(ui::test::DropFiles(bar->Handle(), {(outside / "new.wav").string()}, r.right + 5, (r.top + r.bottom) / 2));
        EXPECT_FALSE(fs::exists(home / "new.wav"));
    }
}

// A drive button whose drive cannot be listed asks with Retry and Cancel: Retry asks again
// (and goes there once the drive answers), Cancel keeps the place.
TEST_F(ProgramFileManagerTest, ADriveThatCannotBeOpenedOffersRetryAndCancel) {
    const fs::path home = root_ / "home";
    fs::create_directories(home);
    const char* old = std::getenv("HOME");
    const std::string previous = old ? old : "";
    setenv("HOME", home.c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had) setenv("HOME", value.c_str(), 1);
            else unsetenv("HOME");
        }
    } restore{old != nullptr, previous};
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CDriveToolBar* bar = fm::CFileManagerFrame::Current()->DriveBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->DriveOfCommand(fm::kCmdFirstDrive), home.string());
    fs::remove_all(home);
    const std::string asked = "The drive cannot be opened: '" + home.string() + "'";
    boxes_.answers = {kIdRetry, kIdCancel};
    ASSERT_TRUE(ui::test::ClickToolBarButton(bar->Handle(), fm::kCmdFirstDrive));
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{asked});
    Pump();
    EXPECT_EQ(boxes_.texts, (std::vector<std::string>{asked, asked}));
    Pump();
    EXPECT_EQ(boxes_.texts.size(), 2u) << "Cancel asks no more";
    EXPECT_EQ(Current(), audio_.string());
    boxes_.texts.clear();
    boxes_.answers = {kIdRetry};
    ASSERT_TRUE(ui::test::ClickToolBarButton(bar->Handle(), fm::kCmdFirstDrive));
    fs::create_directories(home / "Songs");
    Pump();
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{asked});
    EXPECT_EQ(Current(), home.string());
}

// A file system mounted while the window shows gets its drive button, and loses it when it is
// unmounted. The case runs again in a mount namespace of its own (unshare), so that no other
// program sees its mount; where none can be made it is skipped.
TEST_F(ProgramFileManagerTest, TheDriveBarFollowsFileSystemsMountedAndUnmounted) {
    const char* marker = std::getenv("KOR_TEST_IN_MOUNT_NAMESPACE");
    if (marker == nullptr) {
        const std::string ran = (root_ / "ran-inside").string();
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        std::vector<std::string> args{"unshare", "--mount", "--propagation", "private"};
        if (geteuid() != 0) args.push_back("--map-root-user");
        args.push_back(self);
        args.push_back("--gtest_filter=ProgramFileManagerTest.TheDriveBarFollowsFileSystemsMountedAndUnmounted");
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.push_back("KOR_TEST_IN_MOUNT_NAMESPACE=" + ran);
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "unshare", nullptr, nullptr, argv.data(), envp.data()) != 0) GTEST_SKIP() << "no unshare";
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (!fs::exists(ran)) GTEST_SKIP() << "no mount namespace can be made here";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case inside its namespace failed";
        return;
    }
    apptest::WriteAll(marker, "ran");
    const fs::path stick = root_ / "STICK";
    fs::create_directories(stick);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CDriveToolBar* bar = fm::CFileManagerFrame::Current()->DriveBar();
    ASSERT_NE(bar, nullptr);
    const int before = bar->GetCount();
    auto hasStick = [&] {
        for (int i = 0; i < bar->GetCount(); ++i)
            if (bar->DriveOfCommand(fm::kCmdFirstDrive + UINT(i)) == stick.string()) return true;
        return false;
    };
    ASSERT_FALSE(hasStick());
    ASSERT_EQ(mount("kor_stick", stick.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    EXPECT_TRUE(kortest::WaitUntil([&] { return hasStick(); }, [] { ui::PumpPendingMessages(); }));
    EXPECT_EQ(bar->GetCount(), std::min(before + 1, int(fm::kMostDriveButtons)));
    ui::ToolButton b;
    ASSERT_TRUE(bar->GetButton(bar->GetCount() - 1, &b));
    EXPECT_EQ(b.tip, stick.string());
    ASSERT_TRUE(ui::test::ClickToolBarButton(bar->Handle(), b.id));
    EXPECT_EQ(Current(), stick.string());
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(fm::CFileManagerFrame::Current()->Handle(), fm::kCmdUpOneLevel));
    ASSERT_EQ(umount(stick.c_str()), 0) << std::strerror(errno);
    EXPECT_TRUE(kortest::WaitUntil([&] { return !hasStick(); }, [] { ui::PumpPendingMessages(); }));
    EXPECT_EQ(bar->GetCount(), before);
}

// The location bar's tree of places: roots, drives and link entries but no folders; the
// buttons open entries but close none; a click on an entry closes it with that place, which
// the edit shows and the tree goes to.
TEST_F(ProgramFileManagerTest, LocationTreePicksADriveOrARootAndOpensNoFolders) {
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(ui::test::ClickControl(frame->LocationButton(fm::kCmdLocationTree)));
    fm::CLocationTree* popup = frame->LocationPopup();
    ASSERT_NE(popup, nullptr);
    HWND tree = popup->Tree();
    auto children = [tree](ui::HTREEITEM parent) {
        std::vector<std::string> out;
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(tree, parent, ui::TVGN_CHILD); c; c = ui::TreeView_GetNextItem(tree, c, ui::TVGN_NEXT))
            out.push_back(ui::TreeView_GetItemText(tree, c));
        return out;
    };
    auto expanded = [tree](ui::HTREEITEM e) { return (ui::TreeView_GetItemState(tree, e, ui::TVIS_EXPANDED) & ui::TVIS_EXPANDED) != 0; };
    EXPECT_EQ(children(ui::TVI_ROOT), (std::vector<std::string>{"This Computer", "Network Neighbourhood", "Remote Connection"}));
    const ui::HTREEITEM computer = ui::TreeView_GetNextItem(tree, nullptr, ui::TVGN_ROOT);
    ASSERT_TRUE(ui::test::ClickTreeItemButton(tree, computer));
    Pump();
    ASSERT_EQ(frame->LocationPopup(), popup) << "the button neither picks nor closes";
    EXPECT_TRUE(expanded(computer));
    const auto mounts = plat::ListMounts();
    std::vector<std::string> drives;
    for (const plat::Mount& m : mounts) drives.push_back(fm::DriveDisplayText(m));
    EXPECT_EQ(children(computer), drives);
    ASSERT_TRUE(ui::test::ClickTreeItemButton(tree, computer));
    EXPECT_TRUE(expanded(computer)) << "an opened root stays open";
    const ui::HTREEITEM drive = ui::TreeView_GetNextItem(tree, computer, ui::TVGN_CHILD);
    ASSERT_TRUE(ui::test::ClickTreeItemButton(tree, drive));
    EXPECT_FALSE(expanded(drive)) << "no folders here";
    const ui::HTREEITEM remote = ui::TreeView_GetNextItem(tree, ui::TreeView_GetNextItem(tree, computer, ui::TVGN_NEXT), ui::TVGN_NEXT);
    ASSERT_TRUE(ui::test::ClickTreeItemButton(tree, remote));
    EXPECT_EQ(children(remote), (std::vector<std::string>{"Serial Link", "Tcp/ip Link"}));
    // A drive picked: its root with the kind of "This Computer".
    ASSERT_TRUE(ui::test::ClickTreeItemLabel(tree, drive));
    EXPECT_EQ(popup->Location().Path(), mounts.front().root);
    EXPECT_EQ(popup->Location().Kind(), fm::kThisComputer);
    Pump();
    EXPECT_EQ(frame->LocationPopup(), nullptr);
    char text[512] = {};
    ui::GetWindowText(frame->LocationEdit(), text, int(sizeof text));
    EXPECT_EQ(std::string(text), mounts.front().root);
    EXPECT_EQ(Current(), mounts.front().root);
    // A root picked: its name with its own kind.
    ASSERT_TRUE(ui::test::ClickControl(frame->LocationButton(fm::kCmdLocationTree)));
    popup = frame->LocationPopup();
    ASSERT_NE(popup, nullptr);
    tree = popup->Tree();
    const ui::HTREEITEM network = ui::TreeView_GetNextItem(tree, ui::TreeView_GetNextItem(tree, nullptr, ui::TVGN_ROOT), ui::TVGN_NEXT);
    ASSERT_TRUE(ui::test::ClickTreeItemLabel(tree, network));
    EXPECT_EQ(popup->Location().Path(), "Network Neighbourhood");
    EXPECT_EQ(popup->Location().Kind(), fm::kNetworkNeighbourhood);
    Pump();
    EXPECT_EQ(frame->LocationPopup(), nullptr);
    ui::GetWindowText(frame->LocationEdit(), text, int(sizeof text));
    EXPECT_STREQ(text, "Network Neighbourhood");
    // Escape closes it with nothing.
    ASSERT_TRUE(ui::test::ClickControl(frame->LocationButton(fm::kCmdLocationTree)));
    ASSERT_NE(frame->LocationPopup(), nullptr);
    ui::test::SendKey(frame->LocationPopup()->Tree(), VK_ESCAPE, true);
    Pump();
    EXPECT_EQ(frame->LocationPopup(), nullptr);
    ui::GetWindowText(frame->LocationEdit(), text, int(sizeof text));
    EXPECT_STREQ(text, "Network Neighbourhood");
}

// ---- the compare pane and the disk sheet ---------------------------------------------------

// The compare pane's buttons send their requests to the frame holding it (the radio button
// chosen at the moment of Compare), and its buttons stay centred under the frame's middle.
TEST_F(ProgramFileManagerTest, ComparePaneSendsItsButtonsRequestsToItsFrame) {
    class Holder : public ui::Window {
    public:
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m >= fm::kMsgCompareChoice && m <= fm::kMsgCompareShow) got.emplace_back(m, int(w));
            return ui::Window::WindowProc(m, w, l);
        }
        std::vector<std::pair<UINT, int>> got;
    } holder;
    ASSERT_TRUE(holder.Create("Compare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{40, 40, 640, 240}, nullptr));
    fm::CComparePane pane;
    ASSERT_TRUE(pane.Create(holder.Handle(), RECT{0, 0, 600, 100}, 92));
    for (int32_t id : {93, 94, 95, 96}) ASSERT_TRUE(ui::test::ClickControl(pane.Item(id))) << id;
    ASSERT_TRUE(ui::test::ClickControl(pane.Item(fm::kIdCompareFirstChoice + 2)));
    ASSERT_TRUE(ui::test::ClickControl(pane.Item(97)));
    // Checked by the program, not the mouse: Compare still sends what shows.
    ui::SendMessage(pane.Item(fm::kIdCompareFirstChoice + 2), BM_SETCHECK, BST_UNCHECKED, 0);
    ui::SendMessage(pane.Item(fm::kIdCompareFirstChoice + 1), BM_SETCHECK, BST_CHECKED, 0);
    ASSERT_TRUE(ui::test::ClickControl(pane.Item(97)));
    const std::vector<std::pair<UINT, int>> want{{fm::kMsgCompareShow, 2}, {fm::kMsgCompareShow, 3},
                                                 {fm::kMsgCompareCopy, 2}, {fm::kMsgCompareCopy, 3},
                                                 {fm::kMsgCompareChoice, 2}, {fm::kMsgCompareChoice, 1}};
    EXPECT_EQ(holder.got, want);
    auto middles = [&] {
        RECT c{}, f{};
        ui::GetWindowRect(pane.Item(fm::kIdCompareCentre), &c);
        ui::GetWindowRect(holder.Handle(), &f);
        return std::pair<int, int>((c.left + c.right) / 2, (f.left + f.right) / 2);
    };
    EXPECT_EQ(middles().first, middles().second);
    ui::MoveWindow(holder.Handle(), 40, 40, 900, 200);
    pane.Move(0, 0, 900, 100);
    EXPECT_EQ(middles().first, middles().second);
    ui::DestroyWindow(pane.Handle());
    ui::DestroyWindow(holder.Handle());
}

// The folder list: Set gives the selected entry the typed folder, Reset puts every entry back
// and keeps the selection, a double click is OK; the second form empties its list.
// The document's plain view draws nothing: printed through the window layer's dialog it is one
// white page of its size.
TEST_F(ProgramFileManagerTest, ThePlainViewPrintsOneWhitePage) {
    ASSERT_EQ(std::system("command -v pdfimages >/dev/null"), 0) << "pdfimages (package poppler-utils) is not installed";
    ui::FrameWindow frame;
    ASSERT_TRUE(frame.Create("Files", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 320, 240}, nullptr, 0));
    auto* view = new fm::CAppView();
    view->autoDelete = true;
    ASSERT_TRUE(view->Create(&frame, nullptr));
    const std::string pdf = (root_ / "plain.pdf").string();
    bool asked = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        asked = true;
        if (!ui::IsDlgButtonChecked(dlg, ui::kPrintToFileId)) ui::test::ClickControl(ui::GetDlgItem(dlg, ui::kPrintToFileId));
        ui::test::TypeText(ui::GetDlgItem(dlg, ui::kPrintFileId), pdf.c_str());
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    EXPECT_TRUE(view->OnCmdMsg(ui::kCmdFilePrint, 0, nullptr));
    EXPECT_TRUE(asked);
    const apptest::PdfPicture page = apptest::FirstPdfPicture(pdf, (root_ / "plain").string());
    const RECT client = view->GetClientRect();
    EXPECT_EQ(page.width, client.right - client.left);
    EXPECT_EQ(page.height, client.bottom - client.top);
    EXPECT_GT(page.width, 0);
    EXPECT_EQ(page.rgb, std::string(size_t(page.width) * size_t(page.height) * 3, char(255)));
    frame.Destroy();
}

TEST_F(ProgramFileManagerTest, FolderListSetsResetsAndEndsOnADoubleClick) {
    auto texts = [](HWND list) {
        std::vector<std::string> out;
        for (int i = 0; i < ui::ListView_GetItemCount(list); ++i) out.push_back(ui::ListView_GetItemText(list, i, 0));
        return out;
    };
    std::vector<std::string> afterSet, afterReset;
    int selectedAfterReset = -1;
    fm::CFolderListDialog dialog;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, fm::kIdFolderList);
        ASSERT_TRUE(ui::test::MouseOnListItem(list, 3));
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, int32_t(fm::kCmdFolderListSet))));  // nothing typed
        ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, fm::kIdFolderListText), "/srv/takes"));
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, int32_t(fm::kCmdFolderListSet))));
        afterSet = texts(list);
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, int32_t(fm::kCmdFolderListReset))));
        afterReset = texts(list);
        selectedAfterReset = ui::ListView_GetNextItem(list, -1, ui::LVNI_SELECTED);
        ASSERT_TRUE(ui::test::MouseOnListItem(list, 5, false, true));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    std::vector<std::string> roots;
    for (int n = 0; n < fm::kFolderListEntries; ++n) roots.push_back(std::to_string(n) + " - /");
    std::vector<std::string> set = roots;
    set[3] = "3 - /srv/takes";
    EXPECT_EQ(afterSet, set);
    EXPECT_EQ(afterReset, roots);
    EXPECT_EQ(selectedAfterReset, 3);

    fm::CFolderListDialog emptying(true);
    ui::test::OnNextModalDialog([&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, fm::kIdFolderListEmptied);
        ui::ListView_InsertItem(list, 0, "0 - /");
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, int32_t(fm::kCmdFolderListReset))));
        EXPECT_EQ(ui::ListView_GetItemCount(list), 0);
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, IDCANCEL)));
    });
    EXPECT_EQ(emptying.DoModal(), IDCANCEL);
    EXPECT_TRUE(emptying.ListEmptied());
}

std::vector<plat::Mount> SomeDrives() {
    return {{"/home/user", "/dev/sda2", "ext4", plat::DriveType::Fixed},
            {"/media/user/STICK", "/dev/sdb1", "vfat", plat::DriveType::Removable},
            {"/mnt/data", "/dev/sdc1", "xfs", plat::DriveType::Fixed}};
}
std::vector<plat::Mount> FixedDrives() { return {{"/home/user", "/dev/sda2", "ext4", plat::DriveType::Fixed}}; }

// The disk sheet's pages list the drives (the copy page the removable ones only) and close by
// hiding the sheet, so showing it again finds the pages as they were left.
TEST_F(ProgramFileManagerTest, DiskPagesListTheirDrivesAndKeepTheirStateWhenShownAgain) {
    auto entries = [](HWND combo) {
        std::vector<std::string> out;
        for (int i = 0; i < int(ui::SendMessage(combo, CB_GETCOUNT, 0, 0)); ++i) {
            char text[256] = {};
            ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
            out.emplace_back(text);
        }
        return out;
    };
    fm::CDiskOpsSheet sheet;
    sheet.listMounts = &SomeDrives;
    ASSERT_TRUE(sheet.ShowSheet());
    EXPECT_TRUE(ui::IsWindowVisible(sheet.Handle()));
    EXPECT_EQ(entries(sheet.PageItem(0, 15)), std::vector<std::string>{"/media/user/STICK"});
    EXPECT_EQ(entries(sheet.PageItem(0, 17)), std::vector<std::string>{"/media/user/STICK"});
    EXPECT_EQ(ui::SendMessage(sheet.PageItem(0, 15), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(ui::SendMessage(sheet.PageItem(0, 27), BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
    ASSERT_TRUE(ui::test::ClickControl(sheet.PageItem(0, 27)));
    ASSERT_TRUE(ui::test::ClickTab(sheet.GetDlgItem(fm::kIdDiskSheetTabs), 1));
    EXPECT_EQ(sheet.CurrentPage(), 1);
    EXPECT_EQ(entries(sheet.PageItem(1, 23)), (std::vector<std::string>{"/home/user", "/media/user/STICK", "/mnt/data"}));
    ASSERT_TRUE(ui::test::SelectItem(sheet.PageItem(1, 23), 2));
    ASSERT_TRUE(ui::test::TypeText(sheet.PageItem(1, 26), "TAKES"));
    ASSERT_TRUE(ui::test::ClickControl(sheet.PageItem(1, fm::kCmdDiskPageClose)));
    EXPECT_FALSE(ui::IsWindowVisible(sheet.Handle()));
    ASSERT_TRUE(sheet.ShowSheet());
    EXPECT_EQ(sheet.CurrentPage(), 1);
    EXPECT_EQ(ui::SendMessage(sheet.PageItem(1, 23), CB_GETCURSEL, 0, 0), 2);
    char label[32] = {};
    ui::GetWindowText(sheet.PageItem(1, 26), label, int(sizeof label));
    EXPECT_STREQ(label, "TAKES");
    EXPECT_EQ(ui::SendMessage(sheet.PageItem(0, 27), BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
    ASSERT_TRUE(ui::test::ClickTab(sheet.GetDlgItem(fm::kIdDiskSheetTabs), 2));
    EXPECT_EQ(entries(sheet.PageItem(2, 23)).size(), 3u);
    ASSERT_TRUE(ui::test::ClickControl(sheet.PageItem(2, fm::kCmdDiskPageClose)));
    EXPECT_FALSE(ui::IsWindowVisible(sheet.Handle()));
    ui::DestroyWindow(sheet.Handle());
    // Without a removable drive the copy page offers none.
    fm::CDiskOpsSheet fixed;
    fixed.listMounts = &FixedDrives;
    ASSERT_TRUE(fixed.ShowSheet());
    EXPECT_TRUE(entries(fixed.PageItem(0, 15)).empty());
    EXPECT_TRUE(entries(fixed.PageItem(0, 17)).empty());
    ui::DestroyWindow(fixed.Handle());
}

// ---- the file list ------------------------------------------------------------------------

class ProgramFileListPaneTest : public ProgramFileManagerTest {
protected:
    HWND List() const { return fm::CFileManagerFrame::Current()->ListView()->List(); }
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> out;
        for (int i = 0; i < ui::ListView_GetItemCount(List()); ++i) out.push_back(ui::ListView_GetItemText(List(), i, column));
        return out;
    }
    int RowOf(const std::string& name) const {
        for (int i = 0; i < ui::ListView_GetItemCount(List()); ++i)
            if (ui::ListView_GetItemText(List(), i, 0) == name) return i;
        return -1;
    }
    // Waits for the list's watcher to tell what changed on disk.
    bool ListShows(const std::vector<std::string>& names) const {
        return kortest::WaitUntil([&] { return Column(0) == names; }, [] { ui::PumpPendingMessages(); });
    }
    static void Touch(const fs::path& p, time_t when) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    static std::string LocalTime(time_t when) {
        struct tm local {};
        localtime_r(&when, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
        return text;
    }
};

// The list shows the tree's place, folders first; the headings sort; the mouse opens folders in
// the tree, files the program reads in the program and others on the desktop; outside changes
// show.
TEST_F(ProgramFileListPaneTest, ListFollowsTheTreeSortsAndOpensWhatIsDoubleClicked) {
    apptest::WriteAll((audio_ / "notes.TXT").string(), std::string(3000, 'n'));
    apptest::WriteWav((audio_ / "a take.wav").string(), 4410);
    Touch(audio_ / "notes.TXT", 1700000000);
    Touch(audio_ / "a take.wav", 1800000000);
    Touch(audio_ / "Render", 1600000000);
    std::vector<std::string> urls;
    ui::test::InterceptOpenUrl([&](const std::string& url) {
        urls.push_back(url);
        return true;
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ListView()->Folder(), audio_.string());
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Mix", "Takes", "a take.wav", "notes.TXT", "Render"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Folder", "Folder", "WAV File", "TXT File", "File"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"", "", "9 KB", "3 KB", "1 KB"}));
    EXPECT_EQ(Column(3)[3], LocalTime(1700000000));
    // The info panes, once their 100 ms passed.
    ui::SendMessage(frame->Handle(), WM_TIMER, 1, 0);
    EXPECT_EQ(frame->ListInfo(), "2 Folder,  3 Files");
    EXPECT_EQ(frame->TreeInfo().rfind("All folders [", 0), 0u) << frame->TreeInfo();
    EXPECT_EQ(frame->TreeInfo().substr(frame->TreeInfo().size() - 6), " free]");
    struct FreeCase {
        uint64_t bytes;
        const char* text;
    };
    const FreeCase frees[] = {{6ull << 20, "[6 Mb free]"},         {5ull << 20, "[5120 Kb free]"},
                              {3ull << 20, "[3072 Kb free]"},      {3072, "[3 Kb free]"},
                              {2049, "[2049 bytes free]"},         {2048, "[2048 bytes free]"},
                              {0, "[0 bytes free]"}};
    for (const FreeCase& c : frees) EXPECT_EQ(fm::FreeSpaceText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(fm::RemoteFreeSpaceText(3ull << 20), "[3072 Kb available]");
    EXPECT_EQ(fm::RemoteFreeSpaceText(7ull << 20), "[7 Mb available]");
    EXPECT_EQ(fm::LinkedDriveRoot("B:\\Session\\Takes"), "B:\\");
    EXPECT_EQ(fm::LinkedDriveRoot("\\\\server\\share"), "\\\\server\\share");
    EXPECT_EQ(fm::ListInfoText(1, 1), "1 Folder,  1 File");

    // Each heading sorts the files by its column (folders stay first); a second click turns it.
    struct SortCase {
        int column;
        std::vector<std::string> names;
    };
    const SortCase sorts[] = {
        {2, {"Mix", "Takes", "Render", "notes.TXT", "a take.wav"}},
        {2, {"Takes", "Mix", "a take.wav", "notes.TXT", "Render"}},
        {3, {"Mix", "Takes", "Render", "notes.TXT", "a take.wav"}},
        {1, {"Mix", "Takes", "Render", "notes.TXT", "a take.wav"}},
        {0, {"Mix", "Takes", "a take.wav", "notes.TXT", "Render"}},
    };
    for (const SortCase& c : sorts) {
        ASSERT_TRUE(ui::test::ClickListColumn(List(), c.column));
        EXPECT_EQ(Column(0), c.names) << "column " << c.column;
    }
    // The selection survives a sort.
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("notes.TXT")));
    ASSERT_TRUE(ui::test::ClickListColumn(List(), 0));
    EXPECT_EQ(frame->ListView()->SelectedPaths(), std::vector<std::string>{(audio_ / "notes.TXT").string()});
    ASSERT_TRUE(ui::test::ClickListColumn(List(), 0));

    // A double click on a folder takes the tree there; Backspace comes back.
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Takes"), false, true));
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
    EXPECT_EQ(ui::TreeView_GetItemText(Tree(), ui::TreeView_GetSelection(Tree())), "Takes");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Day 1", "take1.wav"}));
    ui::SetFocus(List());
    ui::test::SendKey(List(), VK_BACK, true);
    EXPECT_EQ(Current(), audio_.string());
    EXPECT_EQ(RowOf("notes.TXT"), 3);

    // A text file goes to the desktop; a wave file opens here with its samples.
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("notes.TXT"), false, true));
    EXPECT_EQ(urls, std::vector<std::string>{"file://" + (audio_ / "notes.TXT").string()});
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("a take.wav")));
    ui::SetFocus(List());
    ui::test::SendKey(List(), VK_RETURN, true);
    CKorMultiDocTemplate* t = GetProjectTemplate();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetDocuments().size(), 1u);
    ProjektInfo* pi = apptest::ShownProject(static_cast<CKor4Doc*>(t->GetDocuments().front()));
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Length, 4410);
    EXPECT_EQ(urls.size(), 1u) << "nothing more went to the desktop";
    EXPECT_TRUE(boxes_.texts.empty());

    // Files made and removed outside show by themselves; a program is never started from here.
    apptest::WriteAll((audio_ / "run.sh").string(), "#!/bin/sh\ntouch " + (root_ / "ran").string() + "\n");
    fs::permissions(audio_ / "run.sh", fs::perms::owner_all);
    fs::remove(audio_ / "notes.TXT");
    // (Opening the wave file made its hard-disk project beside it.)
    EXPECT_TRUE(ListShows({"Mix", "Takes", "a take.H0", "a take.HDP", "a take.wav", "Render", "run.sh"}))
        << ::testing::PrintToString(Column(0));
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("run.sh"), false, true));
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{"The file cannot be opened here:\n'" + (audio_ / "run.sh").string() + "'"});
    EXPECT_EQ(urls.size(), 1u);
    EXPECT_FALSE(fs::exists(root_ / "ran"));
    ui::test::InterceptOpenUrl(nullptr);

    // Renaming by the label (F2, or Edit > Rename): refused names change nothing, a name taken
    // by another entry keeps both, a good one renames exactly that file.
    boxes_.texts.clear();
    const std::set<std::string> before = Listing(audio_);
    struct RenameCase {
        const char* name;
        std::string message;
    };
    const RenameCase refused[] = {
        {"a:b", "Illegal character(s) used.\n(Characters /\\:=?<>| are not allowed)"},
        {"..", "The names \".\" and \"..\" cannot be given to a file or folder."},
        {"Mix", "The item could not be renamed:\n'" + (audio_ / "Render").string() + "'\nto 'Mix': File exists"},
    };
    for (const RenameCase& c : refused) {
        ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Render")));
        ui::SetFocus(List());
        ui::test::SendKey(List(), VK_F2, true);
        ASSERT_TRUE(ui::test::EndListLabelEdit(List(), c.name)) << c.name;
        EXPECT_EQ(boxes_.texts, std::vector<std::string>{c.message});
        EXPECT_EQ(Listing(audio_), before) << c.name;
        boxes_.texts.clear();
    }
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Render")));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame->Handle(), fm::kCmdRename));
    ASSERT_TRUE(ui::test::EndListLabelEdit(List(), "Final"));
    EXPECT_FALSE(fs::exists(audio_ / "Render"));
    EXPECT_EQ(apptest::ReadAll((audio_ / "Final").string()), "a file, not a folder");
    EXPECT_EQ(frame->ListView()->SelectedPaths(), std::vector<std::string>{(audio_ / "Final").string()});
    EXPECT_TRUE(boxes_.texts.empty());
}

// A large folder: the list shows every name at once from rows it does not hold itself (the
// control is owner data); the sizes and dates follow from the pass behind, and a list in the
// order of sizes is sorted again when they are all in.
TEST_F(ProgramFileListPaneTest, ALargeFolderShowsItsNamesAtOnceAndItsSizesFromThePassBehind) {
    const fs::path big = audio_ / "Big";
    for (const char* f : {"C", "A", "B"}) fs::create_directories(big / f);
    constexpr int kFiles = int(fm::CAppListView::kStatAtOnce) + 476;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        apptest::WriteAll((big / name).string(), std::string(size_t(kFiles - i), 'x'));
    }
    Touch(big / "f0042.txt", 1700000000);
    // Names alike in their first sixteen bytes but for case.
    const std::vector<std::string> alike{"LONG SHARED PREFIX 17 a.wav", "long shared prefix 17 A.wav", "Long shared prefix 17 b.wav"};
    for (size_t i = 0; i < alike.size(); ++i) apptest::WriteAll((big / alike[2 - i]).string(), std::string(size_t(kFiles) + 1 + i, 'y'));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(ui::ListView_InsertItem(List(), 0, "own row"), -1) << "the rows are the view's, not the control's";
    ASSERT_TRUE(ui::test::ClickListColumn(List(), fm::CAppListView::kColSize));
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Big"), false, true));
    EXPECT_EQ(Current(), big.string());
    ASSERT_EQ(ui::ListView_GetItemCount(List()), kFiles + 6);
    ASSERT_TRUE(kortest::WaitUntil([&] { return frame->ListView()->StatsComplete(); }, [] { ui::PumpPendingMessages(); }));
    const std::vector<std::string> names = Column(0);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"A", "B", "C", "f1499.txt", "f1498.txt"}));
    EXPECT_EQ(names[size_t(kFiles) + 2], "f0000.txt");
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{alike[2], alike[1], alike[0]}));
    const std::vector<std::string> sizes = Column(2);
    EXPECT_EQ(sizes[3], "1 KB");
    EXPECT_EQ(sizes[size_t(kFiles) + 2], "2 KB");
    EXPECT_EQ(ui::ListView_GetItemText(List(), RowOf("f0042.txt"), 3), LocalTime(1700000000));
    EXPECT_EQ(ui::ListView_GetItemText(List(), RowOf("f0042.txt"), 1), "TXT File");
    // As drawn: the size right-aligned; a name too long for a narrowed column shortened.
    std::string drawn;
    bool right = false;
    ASSERT_TRUE(ui::test::ListViewDrawnText(List(), RowOf("f0042.txt"), 2, &drawn, &right));
    EXPECT_EQ(drawn, "2 KB");
    EXPECT_TRUE(right);
    ui::SendMessage(List(), ui::LVM_SETCOLUMNWIDTH, 0, 60);
    ASSERT_TRUE(ui::test::ListViewDrawnText(List(), RowOf(alike[1]), 0, &drawn, &right));
    ASSERT_GT(drawn.size(), 3u);
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "...");
    EXPECT_EQ(alike[1].rfind(drawn.substr(0, drawn.size() - 3), 0), 0u) << drawn;
    ui::SendMessage(List(), ui::LVM_SETCOLUMNWIDTH, 0, 200);
    ui::SendMessage(frame->Handle(), WM_TIMER, 1, 0);
    EXPECT_EQ(frame->ListInfo(), "3 Folder,  1503 Files");
    // By name: without regard to case, then by the bytes.
    ASSERT_TRUE(ui::test::ClickListColumn(List(), fm::CAppListView::kColName));
    const std::vector<std::string> byName = Column(0);
    EXPECT_EQ(std::vector<std::string>(byName.begin() + 3, byName.begin() + 6),
              (std::vector<std::string>{"f0000.txt", "f0001.txt", "f0002.txt"}));
    EXPECT_EQ(RowOf(alike[0]), kFiles + 3);
    EXPECT_EQ(RowOf(alike[1]), kFiles + 4);
    EXPECT_EQ(RowOf(alike[2]), kFiles + 5);
    // The selection stays through a listing again.
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("f0042.txt")));
    fs::remove(big / "f0000.txt");
    EXPECT_TRUE(kortest::WaitUntil([&] { return ui::ListView_GetItemCount(List()) == kFiles + 5 && frame->ListView()->StatsComplete(); },
                                   [] { ui::PumpPendingMessages(); }));
    EXPECT_EQ(frame->ListView()->SelectedPaths(), std::vector<std::string>{(big / "f0042.txt").string()});
}

// The info panes' folder buttons: the right button publishes the pane's folder and stays
// pushed (the tree's pane keeps publishing as the tree moves, until the list's pane publishes);
// the left button takes the views back to the published folder; a pane whose view shows no
// folder publishes nothing.
TEST_F(ProgramFileListPaneTest, FolderButtonsPublishAPanesFolderAndGoBackToIt) {
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    ASSERT_NE(frame, nullptr);
    HWND treeButton = frame->FolderButton(true), listButton = frame->FolderButton(false);
    ASSERT_TRUE(treeButton && listButton);
    ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    ASSERT_TRUE(ui::test::SendMouse(treeButton, ui::test::kRightDown, 5, 5, 0));
    ASSERT_TRUE(ui::test::SendMouse(treeButton, ui::test::kRightUp, 5, 5, 0));
    EXPECT_EQ(frame->LinkedFolder().Path(), audio_.string());
    EXPECT_TRUE(frame->FolderButtonPushed(true));
    Settle(Child(audio, "Takes"));
    EXPECT_EQ(frame->LinkedFolder().Path(), (audio_ / "Takes").string()) << "a pushed tree pane follows its view";
    ASSERT_TRUE(ui::test::SendMouse(listButton, ui::test::kRightDown, 5, 5, 0));
    EXPECT_TRUE(frame->FolderButtonPushed(false));
    EXPECT_FALSE(frame->FolderButtonPushed(true));
    Settle(Child(audio, "Mix"));
    EXPECT_EQ(Current(), (audio_ / "Mix").string());
    EXPECT_EQ(frame->LinkedFolder().Path(), (audio_ / "Takes").string());
    // Back to the published folder from either pane.
    ASSERT_TRUE(ui::test::SendMouse(treeButton, ui::test::kLeftDown, 5, 5, 0));
    ASSERT_TRUE(ui::test::SendMouse(treeButton, ui::test::kLeftUp, 5, 5, 0));
    Pump();
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
    EXPECT_EQ(frame->ListView()->Folder(), (audio_ / "Takes").string());
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Day 1", "take1.wav"}));
    // "This Computer" lists no folder: the list's pane has nothing to publish.
    Settle(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_ROOT));
    EXPECT_TRUE(frame->ListView()->Folder().empty());
    ASSERT_TRUE(ui::test::SendMouse(listButton, ui::test::kRightDown, 5, 5, 0));
    EXPECT_EQ(frame->LinkedFolder().Path(), (audio_ / "Takes").string());
    ASSERT_TRUE(ui::test::SendMouse(listButton, ui::test::kLeftUp, 5, 5, 0));
    Pump();
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
}

// Delete from the list: No keeps everything; Yes removes exactly the selected entries (a
// folder with all in it, a link as a link) with the progress window up; Cancel in that window
// stops before the next entry and keeps the rest byte for byte.
TEST_F(ProgramFileListPaneTest, DeletingSelectedEntriesAsksShowsProgressAndCancels) {
    fs::create_directories(audio_ / "Old" / "deep");
    apptest::WriteAll((audio_ / "Old" / "deep" / "x.wav").string(), "xx");
    apptest::WriteAll((root_ / "outside.txt").string(), "kept");
    fs::create_symlink(root_ / "outside.txt", audio_ / "Old" / "link");
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    ASSERT_EQ(Column(0), (std::vector<std::string>{"Mix", "Old", "Takes", "Render"}));
    const std::set<std::string> before = Listing(audio_);

    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Old")));
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Render"), false, false, MK_CONTROL));
    ui::SetFocus(List());
    boxes_.answers = {kIdNo};
    ui::test::SendKey(List(), VK_DELETE, true);
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{"Are you sure you want to delete the selected item(s)?"});
    EXPECT_EQ(Listing(audio_), before);

    bool windowSeen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) { windowSeen = ui::GetDlgItem(dlg, IDCANCEL) != nullptr; });
    boxes_.answers = {kIdYes};
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(fm::CFileManagerFrame::Current()->Handle(), fm::kCmdDelete));
    EXPECT_TRUE(windowSeen);
    EXPECT_EQ(Listing(audio_), (std::set<std::string>{"Mix/", "Takes/", "Takes/Day 1/", "Takes/take1.wav=RIFF take one"}));
    EXPECT_EQ(apptest::ReadAll((root_ / "outside.txt").string()), "kept");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Mix", "Takes"}));

    // The right button's menu deletes too (after the question).
    fs::create_directories(audio_ / "Spare");
    ASSERT_TRUE(ListShows({"Mix", "Spare", "Takes"}));
    boxes_.texts.clear();
    boxes_.answers = {kIdYes};
    ui::test::ChooseNextPopupItem(fm::kCmdDelete);
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Spare"), true));
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{"Are you sure you want to delete the selected item(s)?"});
    EXPECT_FALSE(fs::exists(audio_ / "Spare"));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Mix", "Takes"}));

    // Cancel while the second of three files waits: the first is gone, nothing else.
    fs::create_directories(audio_ / "Three");
    for (const char* n : {"1", "2", "3"}) apptest::WriteAll((audio_ / "Three" / n).string(), std::string("file ") + n);
    ASSERT_TRUE(ListShows({"Mix", "Takes", "Three"}));
    const std::set<std::string> three = Listing(audio_ / "Three");
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false, go = false;
    fm::test::SetOperationGate([&](size_t i) {
        if (i != 1) return;
        std::unique_lock<std::mutex> hold(lock);
        reached = true;
        changed.notify_all();
        changed.wait(hold, [&] { return go; });
    });
    ui::test::OnNextModalDialog([&](HWND dlg) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return reached; });
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDCANCEL));
        go = true;
        changed.notify_all();
    });
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Three")));
    boxes_.texts.clear();
    boxes_.answers = {kIdYes};
    ui::SetFocus(List());
    ui::test::SendKey(List(), VK_DELETE, true);
    fm::test::SetOperationGate(nullptr);
    const std::set<std::string> left = Listing(audio_ / "Three");
    EXPECT_EQ(left.size(), 2u);
    EXPECT_TRUE(std::includes(three.begin(), three.end(), left.begin(), left.end())) << "the rest as it was";
    EXPECT_EQ(boxes_.texts.size(), 1u) << "the question only";
}

// Copy, Cut and Paste by the keys between the list's folders: a folder copied whole with its
// modes and times (diff -r), the replace question (No keeps, Yes replaces), copies beside the
// source named "Copy of", a move, a folder refused into itself, and Cancel leaving nothing of
// the item it stopped.
TEST_F(ProgramFileListPaneTest, CopyCutAndPasteByKeysWithTheirQuestionsAndCancel) {
    const fs::path take = audio_ / "Takes" / "take1.wav";
    fs::permissions(take, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Touch(take, 1650000000);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    auto keys = [&](UINT vk, uint32_t mods = 0) {
        ui::SetFocus(List());
        ui::test::SendKey(List(), vk, true, mods);
        ui::test::SendKey(List(), vk, false, mods);
    };
    auto into = [&](const char* folder) {
        ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf(folder), false, true));
        ASSERT_EQ(Current(), (audio_ / folder).string());
    };
    auto diff = [](const fs::path& a, const fs::path& b) {
        return std::system(("diff -r '" + a.string() + "' '" + b.string() + "' >/dev/null").c_str()) == 0;
    };

    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Takes")));
    keys('C', MK_CONTROL);
    EXPECT_EQ(fm::CFileManagerFrame::ClipboardPaths(), std::vector<std::string>{(audio_ / "Takes").string()});
    into("Mix");
    keys('V', MK_CONTROL);
    EXPECT_EQ(Column(0), std::vector<std::string>{"Takes"});
    EXPECT_TRUE(diff(audio_ / "Takes", audio_ / "Mix" / "Takes"));
    struct stat a {}, b {};
    ASSERT_EQ(stat(take.c_str(), &a), 0);
    ASSERT_EQ(stat((audio_ / "Mix" / "Takes" / "take1.wav").c_str(), &b), 0);
    EXPECT_EQ(b.st_mode, a.st_mode);
    EXPECT_EQ(b.st_mtime, 1650000000);

    // The same again: No keeps the copy there, Yes replaces it by the source as it is now.
    apptest::WriteAll(take.string(), "a new take");
    const std::string asked = "'" + (audio_ / "Mix" / "Takes").string() + "' already exists.\nDo you want to replace it?";
    boxes_.answers = {kIdNo};
    keys('V', MK_CONTROL);
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{asked});
    EXPECT_EQ(apptest::ReadAll((audio_ / "Mix" / "Takes" / "take1.wav").string()), "RIFF take one");
    boxes_.answers = {kIdYes};
    keys('V', MK_CONTROL);
    EXPECT_EQ(apptest::ReadAll((audio_ / "Mix" / "Takes" / "take1.wav").string()), "a new take");
    EXPECT_TRUE(diff(audio_ / "Takes", audio_ / "Mix" / "Takes"));
    boxes_.texts.clear();

    // Copies beside the source; then both moved into Mix.
    keys(VK_BACK);
    ASSERT_EQ(Current(), audio_.string());
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Render")));
    keys('C', MK_CONTROL);
    keys('V', MK_CONTROL);
    keys('V', MK_CONTROL);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Mix", "Takes", "Copy (2) of Render", "Copy of Render", "Render"}));
    EXPECT_EQ(apptest::ReadAll((audio_ / "Copy (2) of Render").string()), "a file, not a folder");
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Copy of Render")));
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Copy (2) of Render"), false, false, MK_CONTROL));
    keys('X', MK_CONTROL);
    into("Mix");
    keys('V', MK_CONTROL);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Takes", "Copy (2) of Render", "Copy of Render"}));
    EXPECT_FALSE(fs::exists(audio_ / "Copy of Render"));
    EXPECT_TRUE(fm::CFileManagerFrame::ClipboardPaths().empty()) << "moved entries leave the clipboard";

    // A folder into itself is refused with nothing changed.
    keys(VK_BACK);
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Mix")));
    keys('C', MK_CONTROL);
    into("Mix");
    const std::set<std::string> before = Listing(audio_);
    keys('V', MK_CONTROL);
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{"The destination folder is the source folder or inside it:\n'" +
                                                     (audio_ / "Mix").string() + "'"});
    EXPECT_EQ(Listing(audio_), before);

    // Cancel at the second file of a folder: no part of it arrives, the source stays whole.
    keys(VK_BACK);
    fs::create_directories(audio_ / "Three");
    for (const char* n : {"1", "2", "3"}) apptest::WriteAll((audio_ / "Three" / n).string(), std::string("file ") + n);
    ASSERT_TRUE(ListShows({"Mix", "Takes", "Three", "Render"}));
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false, go = false;
    fm::test::SetOperationGate([&](size_t i) {
        if (i != 2) return;
        std::unique_lock<std::mutex> hold(lock);
        reached = true;
        changed.notify_all();
        changed.wait(hold, [&] { return go; });
    });
    ui::test::OnNextModalDialog([&](HWND dlg) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return reached; });
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDCANCEL));
        go = true;
        changed.notify_all();
    });
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Three")));
    keys('C', MK_CONTROL);
    into("Mix");
    const std::set<std::string> mix = Listing(audio_ / "Mix");
    keys('V', MK_CONTROL);
    fm::test::SetOperationGate(nullptr);
    EXPECT_EQ(Listing(audio_ / "Mix"), mix) << "nothing of the cancelled folder, no part left";
    EXPECT_EQ(Listing(audio_ / "Three"), (std::set<std::string>{"1=file 1", "2=file 2", "3=file 3"}));
}

// Drags from the list with the mouse: the left button moves onto a tree folder (marked while
// the mouse is over it), the right one copies onto a folder row of the list; Escape drops
// nothing, nor does a folder let go over itself; a folder into its own subtree is refused.
TEST_F(ProgramFileListPaneTest, DraggingFromTheListMovesLeftCopiesRightAndEscapeDropsNothing) {
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    const ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    const ui::HTREEITEM mix = Child(audio, "Mix");
    ASSERT_NE(mix, nullptr);
    HWND view = frame->ListView()->Handle();
    auto overEntry = [&](ui::HTREEITEM entry) {
        ui::TreeView_EnsureVisible(Tree(), entry);  // the user scrolls to it
        RECT r{};
        EXPECT_TRUE(ui::TreeView_GetItemRect(Tree(), entry, &r, true));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ui::ClientToScreen(Tree(), &p);
        ui::ScreenToClient(view, &p);
        return p;
    };
    auto overRow = [&](int row) {
        RECT r{};
        EXPECT_TRUE(ui::ListView_GetItemRect(List(), row, &r));
        POINT p{r.left + 20, (r.top + r.bottom) / 2};
        ui::ClientToScreen(List(), &p);
        ui::ScreenToClient(view, &p);
        return p;
    };
    const std::set<std::string> start = Listing(audio_);

    // Left: Render onto the tree's Mix, moved.
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Render")));
    ASSERT_TRUE(ui::test::StartListDrag(List(), RowOf("Render")));
    POINT p = overEntry(mix);
    ui::test::SendMouse(view, ui::test::kMouseMove, p.x, p.y, MK_LBUTTON);
    EXPECT_EQ(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_DROPHILITE), mix);
    ui::test::SendMouse(view, ui::test::kLeftUp, p.x, p.y, MK_LBUTTON);
    EXPECT_EQ(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_DROPHILITE), nullptr);
    EXPECT_FALSE(fs::exists(audio_ / "Render"));
    EXPECT_EQ(apptest::ReadAll((audio_ / "Mix" / "Render").string()), "a file, not a folder");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Mix", "Takes"}));

    // Escape on the way: nothing moves.
    const std::set<std::string> moved = Listing(audio_);
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Takes")));
    ASSERT_TRUE(ui::test::StartListDrag(List(), RowOf("Takes")));
    p = overEntry(mix);
    ui::test::SendMouse(view, ui::test::kMouseMove, p.x, p.y, MK_LBUTTON);
    ui::test::SendKey(List(), VK_ESCAPE, true);
    EXPECT_EQ(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_DROPHILITE), nullptr);
    ui::test::SendMouse(view, ui::test::kLeftUp, p.x, p.y, MK_LBUTTON);
    EXPECT_EQ(Listing(audio_), moved);
    // Let go over its own row: nothing either.
    ASSERT_TRUE(ui::test::StartListDrag(List(), RowOf("Takes")));
    p = overRow(RowOf("Takes"));
    ui::test::SendMouse(view, ui::test::kMouseMove, p.x, p.y, MK_LBUTTON);
    ui::test::SendMouse(view, ui::test::kLeftUp, p.x, p.y, MK_LBUTTON);
    EXPECT_EQ(Listing(audio_), moved);
    EXPECT_TRUE(boxes_.texts.empty());

    // Right: Takes onto the list's Mix row, copied whole; the source stays.
    ASSERT_TRUE(ui::test::StartListDrag(List(), RowOf("Takes"), true));
    p = overRow(RowOf("Mix"));
    ui::test::SendMouse(view, ui::test::kMouseMove, p.x, p.y, MK_RBUTTON);
    ui::test::SendMouse(view, ui::test::kRightUp, p.x, p.y, MK_RBUTTON);
    EXPECT_EQ(std::system(("diff -r '" + (audio_ / "Takes").string() + "' '" + (audio_ / "Mix" / "Takes").string() + "'").c_str()), 0);
    EXPECT_TRUE(fs::exists(audio_ / "Takes" / "take1.wav"));

    // Mix dragged onto its own child in the tree: refused, nothing changed.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), mix));
    const ui::HTREEITEM inner = Child(mix, "Takes");
    ASSERT_NE(inner, nullptr);
    const std::set<std::string> before = Listing(audio_);
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Mix")));
    ASSERT_TRUE(ui::test::StartListDrag(List(), RowOf("Mix")));
    p = overEntry(inner);
    ui::test::SendMouse(view, ui::test::kMouseMove, p.x, p.y, MK_LBUTTON);
    ui::test::SendMouse(view, ui::test::kLeftUp, p.x, p.y, MK_LBUTTON);
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{"The destination folder is the source folder or inside it:\n'" +
                                                     (audio_ / "Mix").string() + "'"});
    EXPECT_EQ(Listing(audio_), before);
    EXPECT_NE(before, start);
}

// Files another program drops: onto a folder row of the list or a tree folder they are copied
// into that folder, onto the list's empty part into its folder; the sources stay. Onto a root
// of the tree nothing happens.
TEST_F(ProgramFileListPaneTest, FilesDroppedFromAnotherProgramAreCopiedIntoTheFolderUnderThem) {
    const fs::path outside = root_ / "Outside";
    fs::create_directories(outside / "Sub");
    apptest::WriteAll((outside / "a.wav").string(), "RIFF a");
    apptest::WriteAll((outside / "Sub" / "b.wav").string(), "RIFF b");
    const std::set<std::string> sources = Listing(outside);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    const ui::HTREEITEM audio = ui::TreeView_GetSelection(Tree());
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), audio));
    const auto rowPoint = [&](int row) {
        RECT r{};
        EXPECT_TRUE(ui::ListView_GetItemRect(List(), row, &r));
        return POINT{r.left + 20, (r.top + r.bottom) / 2};
    };
    const auto entryPoint = [&](ui::HTREEITEM entry) {
        ui::TreeView_EnsureVisible(Tree(), entry);
        RECT r{};
        EXPECT_TRUE(ui::TreeView_GetItemRect(Tree(), entry, &r, true));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };

    POINT p = rowPoint(RowOf("Mix"));
    ASSERT_TRUE(ui::test::DropFiles(List(), {(outside / "a.wav").string(), (outside / "Sub").string()}, p.x, p.y));
    EXPECT_EQ(Listing(audio_ / "Mix"), (std::set<std::string>{"a.wav=RIFF a", "Sub/", "Sub/b.wav=RIFF b"}));
    // Below the last row: into the list's own folder, which shows it.
    RECT last{};
    ASSERT_TRUE(ui::ListView_GetItemRect(List(), ui::ListView_GetItemCount(List()) - 1, &last));
    ASSERT_TRUE(ui::test::DropFiles(List(), {(outside / "a.wav").string()}, last.left + 20, last.bottom + 40));
    EXPECT_EQ(apptest::ReadAll((audio_ / "a.wav").string()), "RIFF a");
    EXPECT_NE(RowOf("a.wav"), -1);

    // Onto the tree's Takes: copied there.
    p = entryPoint(Child(audio, "Takes"));
    ASSERT_TRUE(ui::test::DropFiles(Tree(), {(outside / "Sub").string()}, p.x, p.y));
    EXPECT_EQ(apptest::ReadAll((audio_ / "Takes" / "Sub" / "b.wav").string()), "RIFF b");
    EXPECT_EQ(boxes_.statuses, (std::vector<std::string>{"Ready", "Ready", "Ready"}));
    // Onto "This Computer": nothing.
    const std::set<std::string> before = Listing(root_);
    p = entryPoint(ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_ROOT));
    ASSERT_TRUE(ui::test::DropFiles(Tree(), {(outside / "a.wav").string()}, p.x, p.y));
    EXPECT_EQ(Listing(root_), before);
    EXPECT_EQ(Listing(outside), sources);
    EXPECT_TRUE(boxes_.texts.empty());
}

// The desktop's clipboard: Copy gives other programs the entries as a uri-list; files another
// program put there are pasted as copies into the list's folder, theirs left in place; once
// this program copies again, its own entries are the ones pasted.
TEST_F(ProgramFileListPaneTest, CopyHandsOtherProgramsAUriListAndPasteTakesTheirs) {
    const fs::path outside = root_ / "Out side";
    fs::create_directories(outside / "Sub");
    apptest::WriteAll((outside / "x.wav").string(), "RIFF x");
    apptest::WriteAll((outside / "Sub" / "b.wav").string(), "RIFF b");
    const std::set<std::string> sources = Listing(outside);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    auto keys = [&](UINT vk) {
        ui::SetFocus(List());
        ui::test::SendKey(List(), vk, true, MK_CONTROL);
        ui::test::SendKey(List(), vk, false, MK_CONTROL);
    };
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Render")));
    keys('C');
    EXPECT_EQ(ui::ClipboardData("text/uri-list"), "file://" + audio_.string() + "/Render\r\n");

    // Another program's files (a space in the folder's name travels as %20).
    ASSERT_TRUE(ui::SetClipboardFiles({(outside / "x.wav").string(), (outside / "Sub").string()}));
    EXPECT_EQ(ui::ClipboardData("text/uri-list"),
              "file://" + root_.string() + "/Out%20side/x.wav\r\nfile://" + root_.string() + "/Out%20side/Sub\r\n");
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("Mix"), false, true));
    keys('V');
    EXPECT_EQ(Listing(audio_ / "Mix"), (std::set<std::string>{"x.wav=RIFF x", "Sub/", "Sub/b.wav=RIFF b"}));
    EXPECT_EQ(Listing(outside), sources);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Sub", "x.wav"}));

    // Ours again: Copy of x.wav here, pasted beside it as a copy of its own.
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("x.wav")));
    keys('C');
    keys('V');
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Sub", "Copy of x.wav", "x.wav"}));
    EXPECT_TRUE(boxes_.texts.empty());
}

// The location bar: a typed folder and Go open it in the tree (a missing one says so and
// stays), typed patterns and Filter narrow the list's files (folders stay), "*.*" shows all;
// what was typed goes into the history, newest first, "*.*" never.
TEST_F(ProgramFileListPaneTest, LocationBarGoesToTypedFoldersAndFiltersTheList) {
    apptest::WriteAll((audio_ / "a take.wav").string(), "RIFF");
    apptest::WriteAll((audio_ / "notes.TXT").string(), "notes");
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    const HWND edit = frame->LocationEdit();
    ASSERT_NE(edit, nullptr);
    const auto go = [&](const std::string& text, UINT button) {
        ASSERT_TRUE(ui::test::TypeText(edit, text.c_str()));
        ASSERT_TRUE(ui::test::ClickControl(frame->LocationButton(button)));
        Pump();
    };
    ASSERT_EQ(Column(0), (std::vector<std::string>{"Mix", "Takes", "a take.wav", "notes.TXT", "Render"}));
    // Typing selects the first entry of that name (or beginning so) the tree shows; the
    // settle tick makes it the place.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), ui::TreeView_GetSelection(Tree())));
    ASSERT_TRUE(ui::test::TypeText(edit, "MIX"));
    ui::SendMessage(frame->TreeView()->Handle(), WM_TIMER, fm::kTimerSelectionSettle, 0);
    EXPECT_EQ(Current(), (audio_ / "Mix").string());
    ASSERT_TRUE(ui::test::TypeText(edit, "Take"));
    ui::SendMessage(frame->TreeView()->Handle(), WM_TIMER, fm::kTimerSelectionSettle, 0);
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
    frame->TreeView()->Navigate(fm::xAppPath(audio_.string(), fm::kThisComputer));
    go("*.txt", fm::kCmdFilterList);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Mix", "Takes", "notes.TXT"}));
    go("*.wav; Ren*", fm::kCmdFilterList);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Mix", "Takes", "a take.wav", "Render"}));
    go((audio_ / "Takes").string() + "/", fm::kCmdGoToLocation);
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Day 1", "take1.wav"})) << "the patterns still apply";
    go("*.*", fm::kCmdFilterList);
    go((audio_ / "gone").string(), fm::kCmdGoToLocation);
    EXPECT_EQ(boxes_.texts, std::vector<std::string>{"The folder cannot be opened:\n'" + (audio_ / "gone").string() + "'"});
    EXPECT_EQ(Current(), (audio_ / "Takes").string());
    const std::vector<std::string> history{(audio_ / "gone").string(), (audio_ / "Takes").string() + "/", "*.wav; Ren*",
                                           "*.txt"};
    EXPECT_EQ(fm::CFileManagerFrame::LocationHistory(), history);
    std::vector<std::string> shown;
    for (int i = 0; i < int(ui::SendMessage(edit, CB_GETCOUNT, 0, 0)); ++i) {
        char text[512] = {};
        ui::SendMessage(edit, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        shown.emplace_back(text);
    }
    EXPECT_EQ(shown, history);
}

// A private SMB server for one case: smbd on 127.0.0.1 at a free high port with a smb.conf,
// state, locks and a password database of its own under the folder; shares "Open" (guests
// write) and "Secure" (the user of the process with kPassword only), and "netlogon".
class PrivateSmbd {
public:
    static constexpr const char* kPassword = "Kor-Secret-7";

    explicit PrivateSmbd(const fs::path& folder) : folder_(folder) {
        if (geteuid() != 0) {
            why_ = "smbd serves its shares as root only";
            return;
        }
        if (!fs::exists("/usr/sbin/smbd") || !fs::exists("/usr/bin/smbpasswd") || !fs::exists("/usr/bin/smbclient")) {
            why_ = "samba and smbclient are not installed (scripts/setup-deps.sh)";
            return;
        }
        user_ = getpwuid(geteuid())->pw_name;
        port_ = FreePort();
        for (const char* d : {"state", "lock", "pid", "cache", "private", "ncalrpc", "Open", "Secure", "netlogon"})
            fs::create_directories(folder / d);
        const std::string f = folder.string();
        apptest::WriteAll(Conf(), "[global]\n  workgroup = KORTEST\n  server role = standalone server\n"
                                  "  smb ports = " + std::to_string(port_) + "\n  interfaces = 127.0.0.1\n"
                                  "  bind interfaces only = yes\n  disable netbios = yes\n"
                                  "  state directory = " + f + "/state\n  lock directory = " + f + "/lock\n"
                                  "  pid directory = " + f + "/pid\n  cache directory = " + f + "/cache\n"
                                  "  private dir = " + f + "/private\n  ncalrpc dir = " + f + "/ncalrpc\n"
                                  "  passdb backend = tdbsam:" + f + "/private/passdb.tdb\n"
                                  "  log file = " + f + "/log.%m\n  map to guest = Bad User\n"
                                  "  load printers = no\n  printcap name = /dev/null\n  disable spoolss = yes\n"
                                  "[Open]\n  path = " + f + "/Open\n  guest ok = yes\n  read only = no\n  force user = " + user_ + "\n"
                                  "[Secure]\n  path = " + f + "/Secure\n  valid users = " + user_ + "\n  read only = no\n"
                                  "[netlogon]\n  path = " + f + "/netlogon\n  guest ok = yes\n");
        const std::string add = "printf '%s\\n%s\\n' '" + std::string(kPassword) + "' '" + kPassword + "' | smbpasswd -c '" +
                                Conf() + "' -s -a '" + user_ + "' >/dev/null 2>&1";
        if (std::system(add.c_str()) != 0) {
            why_ = "smbpasswd could not add the user to the private password database";
            return;
        }
        std::vector<std::string> args{"/usr/sbin/smbd", "--foreground", "--no-process-group", "-s", Conf()};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A process group of its own: smbd ends its group when it ends, which must not reach ours.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const int spawned = posix_spawn(&pid_, argv[0], nullptr, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        if (spawned != 0) {
            pid_ = -1;
            why_ = "smbd could not be started";
            return;
        }
        if (!kortest::WaitUntil([&] { return Answers() || waitpid(pid_, nullptr, WNOHANG) == pid_; }) || !Answers())
            why_ = "smbd did not listen on 127.0.0.1:" + std::to_string(port_) + " (see " + f + "/log.smbd)";
    }
    ~PrivateSmbd() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);  // the server and the children serving the case
            waitpid(pid_, nullptr, 0);
        }
        // The RPC helper smbd starts on demand leaves for a session of its own: found by the
        // configuration file it was given, it ends with the case too.
        std::vector<pid_t> helpers;
        const std::string mine = "--configfile=" + Conf();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string line = apptest::ReadAll(e.path().string() + "/cmdline");
            std::replace(line.begin(), line.end(), '\0', ' ');
            if ((line + ' ').find(mine + ' ') != std::string::npos) helpers.push_back(pid_t(std::stoi(name)));
        }
        for (pid_t p : helpers) kill(p, SIGTERM);
        kortest::WaitUntil([&] {
            return std::none_of(helpers.begin(), helpers.end(), [](pid_t p) { return kill(p, 0) == 0; });
        });
    }
    bool Ready() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    fs::path Share(const char* name) const { return folder_ / name; }
    // smbclient's own reading of the share: the output of its commands ("" on failure).
    std::string Client(const std::string& share, const std::string& commands, bool login = false) const {
        const std::string cmd = "smbclient -s '" + Conf() + "' -p " + std::to_string(port_) + " //127.0.0.1/" + share +
                                (login ? " -U '" + user_ + "%" + kPassword + "'" : std::string(" -N")) + " -c '" +
                                commands + "' 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
            if (pclose(p) != 0) out = "failed: " + out;
        }
        return out;
    }

private:
    std::string Conf() const { return (folder_ / "smb.conf").string(); }
    static int FreePort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        int port = 44500;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }
    bool Answers() const {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }
    fs::path folder_;
    std::string user_, why_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// The network neighbourhood over a private SMB server: a server typed in the location bar is
// kept under "Configured Servers" and in the profile, shows its disk shares (no netlogon, no
// IPC$) and their folders three levels down; a file goes to the share and a folder comes back,
// byte for byte as smbclient reads them; the password share asks for a login, again after a
// wrong password.
TEST_F(ProgramFileListPaneTest, ATypedServerShowsItsSharesFoldersCopiesBothWaysAndAsksAgainForARefusedLogin) {
    PrivateSmbd smb(root_ / "smb");
    if (!smb.Ready()) GTEST_SKIP() << smb.Why();
    fs::create_directories(smb.Share("Open") / "a" / "b" / "c");
    fs::create_directories(smb.Share("Secure") / "Inside");
    std::string big(2500000, '\0');
    std::mt19937 random(61);
    for (char& c : big) c = char(random());
    apptest::WriteAll((audio_ / "big.wav").string(), big);
    apptest::WriteAll((audio_ / "moved.wav").string(), "RIFF moved");
    apptest::WriteAll((root_ / "served.txt").string(), "made by smbclient");
    const std::string put = smb.Client("Open", "put \"" + (root_ / "served.txt").string() + "\" \"a/b/c/from server.txt\"");
    ASSERT_EQ(put.rfind("failed", 0), std::string::npos) << put;

    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFileManager));
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Current();
    const std::string server = "\\\\127.0.0.1:" + std::to_string(smb.Port());
    ASSERT_TRUE(ui::test::TypeText(frame->LocationEdit(), server.c_str()));
    ASSERT_TRUE(ui::test::ClickControl(frame->LocationButton(fm::kCmdGoToLocation)));
    Pump();
    EXPECT_EQ(Current(), server);
    char kept[256] = {};
    plat::IniGetString(fm::FileManagerProfile().c_str(), "Network", "Server1", "", kept, int(sizeof kept));
    EXPECT_EQ(std::string(kept), server) << "remembered in the profile";
    const ui::HTREEITEM entry = ui::TreeView_GetSelection(Tree());
    ASSERT_NE(entry, nullptr);
    std::vector<std::string> above;
    for (ui::HTREEITEM e = entry; e != nullptr; e = ui::TreeView_GetNextItem(Tree(), e, ui::TVGN_PARENT))
        above.push_back(ui::TreeView_GetItemText(Tree(), e));
    EXPECT_EQ(above, (std::vector<std::string>{server, "Configured Servers", "Microsoft Windows Network", "Network Neighbourhood"}));
    const auto pump = [] { ui::PumpPendingMessages(); };
    ASSERT_TRUE(kortest::WaitUntil([&] { return Children(entry) == std::vector<std::string>{"Open", "Secure"}; }, pump))
        << "disk shares only";

    // Three levels down the guests' share, each read behind and shown when it comes.
    ui::HTREEITEM at = Child(entry, "Open");
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), at));
        ASSERT_TRUE(kortest::WaitUntil([&] { return Children(at) == std::vector<std::string>{name}; }, pump)) << name;
        at = Child(at, name);
    }
    const ui::HTREEITEM deep = at;
    Settle(deep);
    EXPECT_EQ(Current(), server + "\\Open\\a\\b\\c");
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/file_manager_network.png").c_str(), frame->Handle());
    // A network folder listed already is a place to go to (names without regard to case).
    frame->TreeView()->Navigate(fm::xAppPath(server + "\\open\\A", fm::kNetworkServer));
    EXPECT_EQ(ui::TreeView_GetItemText(Tree(), ui::TreeView_GetSelection(Tree())), "a");

    // A file from the list to the share: smbclient lists it beside the server's own, and
    // reads its bytes back.
    auto keys = [&](HWND to, UINT vk) {
        ui::SetFocus(to);
        ui::test::SendKey(to, vk, true, MK_CONTROL);
        ui::test::SendKey(to, vk, false, MK_CONTROL);
    };
    frame->TreeView()->Navigate(fm::xAppPath(audio_.string(), fm::kThisComputer));
    ASSERT_TRUE(ListShows({"Mix", "Takes", "big.wav", "moved.wav", "Render"}));
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("big.wav")));
    keys(List(), 'C');
    Settle(deep);
    keys(Tree(), 'V');
    const std::string listing = smb.Client("Open", "ls a/b/c/*");
    EXPECT_NE(listing.find("big.wav"), std::string::npos) << listing;
    EXPECT_NE(listing.find("from server.txt"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("kor-part"), std::string::npos) << listing;
    const fs::path fetched = root_ / "fetched.wav";
    smb.Client("Open", "get a/b/c/big.wav \"" + fetched.string() + "\"");
    EXPECT_TRUE(apptest::ReadAll(fetched.string()) == big) << "smbclient reads the bytes written";

    // The share's folder to a local one: both files as the server holds them.
    Settle(deep);
    keys(Tree(), 'C');
    EXPECT_EQ(fm::CFileManagerFrame::ClipboardPaths(),
              std::vector<std::string>{"smb://127.0.0.1:" + std::to_string(smb.Port()) + "/Open/a/b/c"});
    frame->TreeView()->Navigate(fm::xAppPath((audio_ / "Mix").string(), fm::kThisComputer));
    ASSERT_EQ(Current(), (audio_ / "Mix").string());
    keys(Tree(), 'V');
    EXPECT_TRUE(apptest::ReadAll((audio_ / "Mix" / "c" / "big.wav").string()) == big);
    EXPECT_EQ(apptest::ReadAll((audio_ / "Mix" / "c" / "from server.txt").string()), "made by smbclient");
    EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();

    // The password share: the login is asked, a wrong password asked again, the right one opens it.
    std::vector<std::string> asked;
    const auto answer = [&](HWND dlg, const char* password) {
        char text[512] = {};
        ui::GetDlgItemText(dlg, fm::kLoginTextId, text, int(sizeof text));
        asked.emplace_back(text);
        ui::test::TypeText(ui::GetDlgItem(dlg, fm::kLoginUserId), smb.User().c_str());
        ui::test::TypeText(ui::GetDlgItem(dlg, fm::kLoginPasswordId), password);
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    };
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND again) { answer(again, PrivateSmbd::kPassword); });
        answer(dlg, "wrong");
    });
    const ui::HTREEITEM secure = Child(entry, "Secure");
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), secure));
    ASSERT_TRUE(kortest::WaitUntil([&] { return Children(secure) == std::vector<std::string>{"Inside"}; }, pump));
    EXPECT_EQ(asked, (std::vector<std::string>{"Enter a user name and password for " + server + ":",
                                               "The user name or password for " + server + " was refused. Enter them again:"}));

    // Read once: closed and opened again, the server shows its shares at once; the login is
    // kept for the run, so the share opens again unasked.
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), entry));
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), entry));
    EXPECT_EQ(Children(entry), (std::vector<std::string>{"Open", "Secure"})) << "from the cache, not the network";
    ui::test::OnNextModalDialog([&](HWND dlg) {
        asked.emplace_back("unexpected");
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDCANCEL));
    });
    const ui::HTREEITEM secureAgain = Child(entry, "Secure");
    ASSERT_TRUE(ui::test::ClickTreeItemButton(Tree(), secureAgain));
    ASSERT_TRUE(kortest::WaitUntil([&] { return Children(secureAgain) == std::vector<std::string>{"Inside"}; }, pump));
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(asked.size(), 2u);

    // A file cut in the list and pasted there moves: on the server, gone here.
    frame->TreeView()->Navigate(fm::xAppPath(audio_.string(), fm::kThisComputer));
    ASSERT_TRUE(ListShows({"Mix", "Takes", "big.wav", "moved.wav", "Render"}));
    ASSERT_TRUE(ui::test::MouseOnListItem(List(), RowOf("moved.wav")));
    keys(List(), 'X');
    Settle(Child(secureAgain, "Inside"));
    EXPECT_EQ(Current(), server + "\\Secure\\Inside");
    keys(Tree(), 'V');
    EXPECT_FALSE(fs::exists(audio_ / "moved.wav"));
    const std::string inside = smb.Client("Secure", "ls Inside/*", true);
    EXPECT_NE(inside.find("moved.wav"), std::string::npos) << inside;
    EXPECT_EQ(apptest::ReadAll((smb.Share("Secure") / "Inside" / "moved.wav").string()), "RIFF moved");
    EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
}

}  // namespace
