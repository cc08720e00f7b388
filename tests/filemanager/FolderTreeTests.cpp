// The folder tree on real temporary folders: listing, order, placeholders, and the watchers of
// expanded folders feeding it. Every wait is on a posted message, bounded only so a fault fails.
#include "filemanager/xFolderTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/TestPaths.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using fm::xAppPath;
using fm::xTreeNode;

// The view's window: queues what the watchers post, handed to the tree on the test's thread.
// Messages for a held item wait aside, as if its watcher were the slowest, so a case can set
// which watcher tells first.
class QueueWindow : public fm::xChangeWindow {
public:
    bool Post(uint32_t message, uintptr_t wParam, intptr_t) override {
        std::lock_guard<std::mutex> lock(lock_);
        (holding_ && wParam == held_ ? heldQueue_ : queue_).emplace_back(message, wParam);
        posted_.notify_all();
        return true;
    }
    void Hold(uintptr_t item) {
        std::lock_guard<std::mutex> lock(lock_);
        holding_ = true;
        held_ = item;
    }
    // Hands what was held back to the tree, late.
    void Release(fm::xFolderTree& tree) {
        std::deque<std::pair<uint32_t, uintptr_t>> late;
        {
            std::lock_guard<std::mutex> lock(lock_);
            holding_ = false;
            late.swap(heldQueue_);
        }
        for (const auto& m : late) tree.OnMessage(m.first, m.second);
    }
    // Hands messages to the tree until done() holds; false after the bound.
    template <class Done>
    bool PumpUntil(fm::xFolderTree& tree, Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            std::pair<uint32_t, uintptr_t> m;
            {
                std::unique_lock<std::mutex> lock(lock_);
                if (!posted_.wait_until(lock, end, [&] { return !queue_.empty(); })) return false;
                m = queue_.front();
                queue_.pop_front();
            }
            tree.OnMessage(m.first, m.second);
        }
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::pair<uint32_t, uintptr_t>> queue_, heldQueue_;
    bool holding_ = false;
    uintptr_t held_ = 0;
};

// Under the build folder, not the shared temporary folder: the tree watches every folder on the
// way, and other processes keep changing /tmp, whose every change lists it again.
struct TempTree {
    TempTree() {
        const fs::path parent = fs::path(kortest::ArtifactsDir()).parent_path() / "filemanager-trees";
        std::error_code ec;
        fs::create_directories(parent, ec);
        std::string pattern = (parent / "kor-tree-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    ~TempTree() {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    std::string operator/(const std::string& name) const { return (root / name).string(); }
    fs::path root;
};

std::vector<std::string> Labels(const xTreeNode* node) {
    std::vector<std::string> out;
    for (const auto& c : node->Children()) out.push_back(c->IsPlaceholder() ? "+" : c->Label());
    return out;
}

const xTreeNode* Child(const xTreeNode* node, const std::string& label) {
    for (const auto& c : node->Children())
        if (!c->IsPlaceholder() && c->Label() == label) return c.get();
    return nullptr;
}

TEST(FolderTree, RootsAndDrivesComeInTheirOrder) {
    QueueWindow window;
    fm::xFolderTree tree(&window);
    std::vector<std::string> roots;
    for (const auto& r : tree.Roots()) {
        roots.push_back(r->Label());
        EXPECT_TRUE(r->HasPlaceholder()) << r->Label();
    }
    EXPECT_EQ(roots, (std::vector<std::string>{"This Computer", "Network Neighbourhood", "Remote Connection"}));

    xTreeNode* computer = tree.FindRoot(fm::kThisComputer);
    ASSERT_TRUE(tree.Expand(computer->Item()));
    const auto mounts = plat::ListMounts();
    ASSERT_EQ(computer->Children().size(), mounts.size());
    EXPECT_EQ(computer->Children().front()->Path(), std::getenv("HOME"));
    for (const auto& d : computer->Children()) {
        EXPECT_EQ(d->Kind(), fm::kLocalDrive);
        EXPECT_TRUE(d->HasPlaceholder());
    }
    xTreeNode* remote = tree.FindRoot(fm::kRemoteConnection);
    ASSERT_TRUE(tree.Expand(remote->Item()));
    EXPECT_EQ(Labels(remote), (std::vector<std::string>{"Serial Link", "Tcp/ip Link"}));
    // No link yet: the link roots refuse to open, their placeholder stays.
    const xTreeNode* tcp = remote->Children().back().get();
    EXPECT_FALSE(tree.Expand(tcp->Item()));
    EXPECT_TRUE(tcp->HasPlaceholder());
}

TEST(FolderTree, FoldersOnlySortedWithPlaceholdersWhereSubfoldersAre) {
    TempTree t;
    for (const char* f : {"b", "A", "c/sub", "B2", "a"}) fs::create_directories(t / f);
    std::ofstream(t / "take.wav") << "x";
    fs::create_directory_symlink(t / "c", t / "link");
    QueueWindow window;
    fm::xFolderTree tree(&window);
    xTreeNode* node = tree.LocatePath(xAppPath(t.root.string(), 0), true);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsExpanded());
    EXPECT_TRUE(node->HasFolderWatcher());
    EXPECT_EQ(Labels(node), (std::vector<std::string>{"A", "a", "b", "B2", "c", "link"}));
    EXPECT_FALSE(Child(node, "b")->HasPlaceholder());
    EXPECT_TRUE(Child(node, "c")->HasPlaceholder());
    EXPECT_EQ(Child(node, "c")->Image(), fm::kImageClosedFolder);
    EXPECT_EQ(Child(node, "c")->Place().Kind(), fm::kThisComputer);

    // Three levels deep, found again without listing anything.
    const xTreeNode* sub = tree.LocatePath(xAppPath(t / "c/sub", 0), false);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(tree.FindItemForPath(xAppPath(t / "c/sub", 0)), sub);
    EXPECT_EQ(tree.FindItemForPath(xAppPath(t / "C/sub", 0)), nullptr);
    EXPECT_EQ(tree.LocatePath(xAppPath(t / "c/missing", 0), false), nullptr);

    // Collapsing lists nothing and watches nothing; expanding again lists the same.
    const uintptr_t subItem = sub->Item();
    tree.Collapse(node->Item());
    EXPECT_FALSE(node->HasFolderWatcher());
    EXPECT_EQ(Labels(node), (std::vector<std::string>{"+"}));
    EXPECT_EQ(tree.Find(subItem), nullptr);
    ASSERT_TRUE(tree.Expand(node->Item()));
    EXPECT_EQ(Labels(node).size(), 6u);
}

TEST(FolderTree, UnreadableFolderRefusesToOpen) {
    TempTree t;
    fs::create_directories(t / "locked/inner");
    for (const std::string& p : {t.root.string(), t / "locked", t / "locked/inner"})
        ASSERT_TRUE(kortest::GiveToUnprivileged(p));
    kortest::RunUnprivileged([&] {
        QueueWindow window;
        fm::xFolderTree tree(&window);
        xTreeNode* parent = tree.LocatePath(xAppPath(t.root.string(), 0), true);
        ASSERT_NE(parent, nullptr);
        const xTreeNode* locked = Child(parent, "locked");
        ASSERT_TRUE(locked->HasPlaceholder());
        ASSERT_EQ(chmod((t / "locked").c_str(), 0), 0);
        EXPECT_FALSE(tree.Expand(locked->Item()));
        EXPECT_FALSE(locked->IsExpanded());
        EXPECT_TRUE(locked->HasPlaceholder());
        EXPECT_FALSE(locked->HasFolderWatcher());
    });
}

TEST(FolderTree, OutsideChangesShowThroughTheWatcher) {
    TempTree t;
    for (const char* f : {"keep/deep", "old", "gone"}) fs::create_directories(t / f);
    QueueWindow window;
    fm::xFolderTree tree(&window);
    xTreeNode* node = tree.LocatePath(xAppPath(t.root.string(), 0), true);
    ASSERT_NE(node, nullptr);
    xTreeNode* keep = tree.LocatePath(xAppPath(t / "keep", 0), true);
    ASSERT_NE(keep, nullptr);
    const uintptr_t keepItem = keep->Item();

    struct Step {
        const char* what;
        void (*change)(const TempTree&);
        std::vector<std::string> labels;
    };
    const Step steps[] = {
        {"made", [](const TempTree& t) { fs::create_directory(t / "New"); }, {"gone", "keep", "New", "old"}},
        {"renamed", [](const TempTree& t) { fs::rename(t / "old", t / "young"); }, {"gone", "keep", "New", "young"}},
        {"deleted", [](const TempTree& t) { fs::remove(t / "gone"); }, {"keep", "New", "young"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(t);
        // A rename may come as two wake-ups: pump until the tree shows the outcome.
        ASSERT_TRUE(window.PumpUntil(tree, [&] { return Labels(node) == s.labels; }));
        // The expanded sibling keeps its listing and its watcher.
        ASSERT_EQ(tree.Find(keepItem), keep);
        EXPECT_TRUE(keep->IsExpanded());
        EXPECT_EQ(Labels(keep), (std::vector<std::string>{"deep"}));
    }

    // A collapsed folder's placeholder follows what is in it.
    const xTreeNode* young = Child(node, "young");
    ASSERT_FALSE(young->HasPlaceholder());
    fs::create_directory(t / "young/inner");
    tree.OnMessage(fm::kMsgFolderChanged, young->Item());
    EXPECT_TRUE(young->HasPlaceholder());
    fs::remove(t / "young/inner");
    tree.OnMessage(fm::kMsgFolderChanged, young->Item());
    EXPECT_FALSE(young->HasPlaceholder());
}

// The watched folder itself removed: its entry goes whichever watcher tells first, its own or
// its parent's (which stops the folder's own before it may have posted), and a late message
// for it changes nothing.
TEST(FolderTree, RemovedWatchedFolderGoesWhicheverWatcherTellsFirst) {
    for (const bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst ? "parent first" : "its own first");
        TempTree t;
        for (const char* f : {"keep/deep", "other"}) fs::create_directories(t / f);
        QueueWindow window;
        fm::xFolderTree tree(&window);
        const xTreeNode* node = tree.LocatePath(xAppPath(t.root.string(), 0), true);
        ASSERT_NE(node, nullptr);
        const xTreeNode* keep = tree.LocatePath(xAppPath(t / "keep", 0), true);
        ASSERT_NE(keep, nullptr);
        const uintptr_t keepItem = keep->Item(), deepItem = Child(keep, "deep")->Item();
        window.Hold(parentFirst ? keepItem : node->Item());

        fs::remove_all(t / "keep");
        ASSERT_TRUE(window.PumpUntil(tree, [&] { return tree.Find(keepItem) == nullptr; }));
        EXPECT_EQ(tree.Find(deepItem), nullptr);
        window.Release(tree);
        tree.OnMessage(fm::kMsgFolderChanged, keepItem);
        EXPECT_EQ(Labels(node), (std::vector<std::string>{"other"}));
    }
}

} // namespace

#include "support/WaitUntil.h"

namespace {

// The client's side of a link: the answers the tree asked for, by kind.
class ReplyNotices : public fm::xLinkNotices {
public:
    bool PostNotice(fm::xNotice n) override {
        std::lock_guard<std::mutex> hold(lock_);
        got_.push_back(std::move(n));
        return true;
    }
    bool WindowExists(uintptr_t) override { return true; }
    // Waits for the next answer of the message and takes it.
    bool Take(uint32_t message, fm::xNotice* out) {
        return kortest::WaitUntil([&] {
            std::lock_guard<std::mutex> hold(lock_);
            for (auto it = got_.begin(); it != got_.end(); ++it)
                if (it->message == message) {
                    *out = std::move(*it);
                    got_.erase(it);
                    return true;
                }
            return false;
        });
    }

private:
    std::mutex lock_;
    std::vector<fm::xNotice> got_;
};

TEST(FolderTree, LinkedComputersFoldersOpenOneLevelPerAnswer) {
    TempTree t;
    for (const char* f : {"Takes/b/deep", "Takes/A", "Takes/c"}) fs::create_directories(t / f);
    std::ofstream(t / "Takes/take.wav") << "x";

    ReplyNotices serverNotices, clientNotices;
    fm::xLinkTable server(&serverNotices), client(&clientNotices);
    ASSERT_TRUE(server.StartServer("127.0.0.1", 0));
    server.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Takes", t / "Takes", false, false}}));
    fm::TLinkSettings settings;
    settings.passwordRequired = 0;
    ASSERT_TRUE(client.StartServer("127.0.0.1", 0));
    ASSERT_TRUE(client.SocketManager()->Connect("127.0.0.1", server.SocketManager()->Server()->Port()));
    const uint32_t outgoing = client.SocketManager()->HandleOf(client.SocketManager()->Client());
    fm::xSocketNotice n;
    bool accepted = false;
    while (!accepted && server.SocketManager()->Notices()->Wait(&n, kortest::kEventWaitMs))
        accepted = server.OnSocketNotice(n, settings) && n.message == fm::kConnectMessage;
    ASSERT_TRUE(accepted);
    fm::xFInterpreter* link = client.AddTcpLink(outgoing);
    ASSERT_NE(link, nullptr);
    client.SetTcpClientLink(link);
    link->Activate(true);
    link->SendPleaseRespond(false);
    ASSERT_TRUE(kortest::WaitUntil([&] { return link->LinkConfirmed(); }));

    QueueWindow window;
    fm::xFolderTree tree(&window, &client, 1);
    xTreeNode* remote = tree.FindRoot(fm::kRemoteConnection);
    ASSERT_TRUE(tree.Expand(remote->Item()));
    xTreeNode* tcp = remote->Children().back().get();
    // Not the active connection yet: the link root refuses to open.
    EXPECT_FALSE(tree.Expand(tcp->Item()));
    client.SetActiveHandle(int32_t(outgoing));
    ASSERT_TRUE(tree.Expand(tcp->Item()));

    fm::xNotice answer;
    ASSERT_TRUE(clientNotices.Take(fm::kNoticeDrives, &answer));
    EXPECT_EQ(uintptr_t(answer.lParam), tcp->Item());
    tree.RemoteDrivesArrived(uintptr_t(answer.lParam), answer.drives);
    EXPECT_EQ(Labels(tcp), (std::vector<std::string>{"A:\\ - Takes"}));
    xTreeNode* drive = tcp->Children().front().get();
    EXPECT_EQ(drive->Path(), "A:\\");
    EXPECT_EQ(drive->Place().Kind(), fm::kTcpIpLinkRoot);

    // Each level opens with its answer: folders only, sorted, placeholders where the peer has
    // subfolders.
    ASSERT_TRUE(tree.Expand(drive->Item()));
    ASSERT_TRUE(clientNotices.Take(fm::kNoticeFolders, &answer));
    tree.RemoteFoldersArrived(uintptr_t(answer.lParam), answer.entries);
    EXPECT_EQ(Labels(drive), (std::vector<std::string>{"A", "b", "c"}));
    const xTreeNode* b = Child(drive, "b");
    EXPECT_TRUE(b->HasPlaceholder());
    EXPECT_FALSE(Child(drive, "c")->HasPlaceholder());
    EXPECT_EQ(b->Path(), "A:\\b");
    ASSERT_TRUE(tree.Expand(b->Item()));
    ASSERT_TRUE(clientNotices.Take(fm::kNoticeFolders, &answer));
    tree.RemoteFoldersArrived(uintptr_t(answer.lParam), answer.entries);
    EXPECT_EQ(Labels(b), (std::vector<std::string>{"deep"}));
    EXPECT_EQ(Child(b, "deep")->Path(), "A:\\b\\deep");

    // An answer for a node collapsed and deleted meanwhile changes nothing.
    const uintptr_t deep = Child(b, "deep")->Item(), bItem = b->Item();
    tree.Collapse(drive->Item());
    tree.RemoteFoldersArrived(deep, answer.entries);
    tree.RemoteDrivesArrived(bItem, {});
    EXPECT_EQ(Labels(drive), (std::vector<std::string>{"+"}));
    client.RemoveLink(link);
}

} // namespace

namespace {

TEST(FolderTree, RebuildListsAfreshAndOpensWhatWasOpen) {
    TempTree t;
    for (const char* f : {"a/x/y", "b/z"}) fs::create_directories(t / f);
    QueueWindow window;
    fm::xFolderTree tree(&window);
    ASSERT_NE(tree.LocatePath(xAppPath(t / "a/x", 0), true), nullptr);
    ASSERT_TRUE(tree.Expand(tree.FindRoot(fm::kRemoteConnection)->Item()));
    const uintptr_t before = tree.FindItemForPath(xAppPath(t / "a/x", 0))->Item();
    // Made where no watcher looks (a collapsed folder): the rebuild shows it.
    fs::create_directories(t / "b/new");

    tree.RebuildTree();
    EXPECT_EQ(tree.Find(before), nullptr);
    const xTreeNode* x = tree.FindItemForPath(xAppPath(t / "a/x", 0));
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->IsExpanded());
    EXPECT_TRUE(x->HasFolderWatcher());
    EXPECT_EQ(Labels(x), (std::vector<std::string>{"y"}));
    const xTreeNode* b = tree.FindItemForPath(xAppPath(t / "b", 0));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsExpanded());
    EXPECT_TRUE(tree.FindRoot(fm::kRemoteConnection)->IsExpanded());
    EXPECT_NE(tree.FindItemForPath(xAppPath("Tcp/ip Link", fm::kTcpIpLinkRoot)), nullptr);
    ASSERT_TRUE(tree.Expand(b->Item()));
    EXPECT_EQ(Labels(b), (std::vector<std::string>{"new", "z"}));
}

} // namespace
