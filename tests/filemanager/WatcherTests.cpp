// The event-driven worker thread, the folder-change watches under it and the tree's watchers
// on temporary folders. Every wait is on an event, bounded only so a fault fails, not hangs.
#include "filemanager/xChangeThread.h"
#include "filemanager/xEventThread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/UserServices.h"
#include "platform/base/FolderSetWatch.h"
#include "platform/base/FolderWatch.h"
#include "platform/base/Handles.h"

namespace {

namespace fs = std::filesystem;
using plat::FolderWatch;
// A wait that is met returns on its signal, so this length costs time only when an expected event
// never comes.
constexpr auto kBound = std::chrono::seconds(20);

// Owns one folder of a unique name for the length of a test. Watchers declared after it are
// destroyed first, so their folder still exists while they stop.
struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kor-fm-XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, so it needs a writable buffer,
        // and path may be set only after the call.
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The overload with an error code does not throw on file system errors. Some tests delete
        // or move what is inside, or the folder itself, and an exception leaving a destructor
        // would end the whole test program.
        fs::remove_all(path, ec);
    }
    // Returns a string by value, so a c_str() taken from the result lives only until the end of
    // the full expression. That is enough for the calls here that use it as a direct argument.
    std::string operator/(const char* name) const { return (path / name).string(); }
    fs::path path;
};

// The stream is a temporary and closes at the end of the statement, so the file is made, written
// and closed before the function returns. An existing file would be truncated.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Waits for a count to reach a value, signalled by whoever raises it.
class Counter {
public:
    // The value changes under the lock that WaitFor holds while testing it, so a rise between the
    // test and the sleep cannot be missed.
    void Add(int n = 1) {
        std::lock_guard<std::mutex> lock(lock_);
        value_ += n;
        changed_.notify_all();
    }
    // True once the count is n or more, at once if it already is, and false when the bound runs
    // out. Since a higher count also passes, tests that need an exact number check Value() after
    // the worker has stopped.
    bool WaitFor(int n) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, kBound, [&] { return value_ >= n; });
    }
    int Value() {
        std::lock_guard<std::mutex> lock(lock_);
        return value_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int value_ = 0;
};

// --- the event thread -------------------------------------------------------------------------

class TestEventThread : public fm::xEventThread {
public:
    // Stop has to run here and not be left to the base class: by then the signal and counters
    // would be destroyed and virtual calls would no longer reach these overrides.
    ~TestEventThread() override { Stop(); }
    bool OnEvent() override {
        onWorker = fm::xEventThread::ThreadId() != 0 && std::this_thread::get_id() != owner;
        // The signal is taken before the count goes up. The other way round, the test could wake,
        // set the signal for its next round and have that set swallowed by this Take, leaving the
        // next WaitFor to time out.
        if (takeSignal) signal.Take();
        calls.Add();
        return keepWatching;
    }
    void OnWaitFailed(int code) override {
        // The code is stored before anything wakes the test, whether that is the failure count
        // here or the box raised through the base method.
        failedCode = code;
        failures.Add();
        // Passing the failure on is optional, so a test can count failures without a message box
        // being raised.
        if (passFailureOn) fm::xEventThread::OnWaitFailed(code);
    }
    plat::SignalHandle signal;
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<bool> onWorker{false};
    // The worker reads these three plain flags without a lock, so a test sets them before Start
    // and leaves them alone while the thread runs.
    bool takeSignal = true;
    bool keepWatching = true;
    bool passFailureOn = false;
    std::atomic<int> failedCode{0};
    Counter calls;
    Counter failures;
};

// Stands in for the user interface: direct questions get a fixed answer without blocking, and
// deferred boxes are recorded for the test to inspect.
class RecordingServices : public UserServices {
public:
    int32_t MessageBox(const char*, uint32_t, int32_t) override { return kIdOk; }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
    int32_t DeferMessageBox(const char* text, uint32_t type) override {
        {
            // Text and type are stored as a pair under the mutex, and the box is counted only
            // afterwards. WaitFor(1) on boxes therefore guarantees that index 0 of both vectors is
            // filled.
            std::lock_guard<std::mutex> hold(mutex);
            texts.push_back(text);
            types.push_back(type);
        }
        boxes.Add();
        return 1;
    }
    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<uint32_t> types;
    Counter boxes;
};

// Declare this before the thread under test. Locals are destroyed in reverse order, so the thread
// is gone before the services it may call are taken away.
struct ServicesScope {
    ServicesScope() { InstallUserServices(&services); }
    // The body runs before the services member is destroyed, so the installed pointer does not
    // outlive its object.
    ~ServicesScope() { InstallUserServices(nullptr); }
    RecordingServices services;
};

TEST(EventThread, StopWithoutStartReturnsAndStartRunsTheWorker) {
    TestEventThread never;
    // Stopping a thread that was never started must return instead of waiting for a worker that
    // does not exist.
    never.Stop();
    EXPECT_FALSE(never.IsRunning());

    TestEventThread t;
    ASSERT_TRUE(t.signal.Create());
    ASSERT_TRUE(t.Start(t.signal.Handle()));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_NE(t.ThreadId(), 0u);
    EXPECT_FALSE(t.Start(t.signal.Handle())) << "a running thread is not started twice";
    // Each signal is answered before the next is set. Three sets in a row could merge into one
    // wakeup, and the exact count of 3 below would not hold.
    for (int i = 1; i <= 3; ++i) {
        t.signal.Set();
        ASSERT_TRUE(t.calls.WaitFor(i));
    }
    EXPECT_TRUE(t.onWorker);
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.calls.Value(), 3);
    EXPECT_EQ(t.failures.Value(), 0);
    // A second Stop must do no harm, since the destructor calls it once more in any case.
    t.Stop();
}

TEST(EventThread, FalseFromOnEventLeavesOnlyTheStopSignal) {
    // The handle stays signalled: a thread still watching it would call OnEvent again at once.
    TestEventThread t;
    t.takeSignal = false;
    t.keepWatching = false;
    ASSERT_TRUE(t.signal.Create());
    ASSERT_TRUE(t.Start(t.signal.Handle()));
    t.signal.Set();
    ASSERT_TRUE(t.calls.WaitFor(1));
    // Returning false ends the watching but not the thread, which stays up until Stop.
    EXPECT_TRUE(t.IsRunning());
    t.Stop();
    // Counted after Stop, when no further call can arrive, so an extra OnEvent during the stop
    // would show as 2.
    EXPECT_EQ(t.calls.Value(), 1);
    EXPECT_EQ(t.failures.Value(), 0);
}

TEST(EventThread, FailedWaitIsHandedToTheUiThreadAndEndsTheThread) {
    ServicesScope scope;
    TestEventThread t;
    t.passFailureOn = true;
    // Start accepts the handle of -1. The fault comes up on the worker, when its first wait fails
    // with EBADF, so OnEvent is not reached.
    ASSERT_TRUE(t.Start(-1));
    ASSERT_TRUE(scope.services.boxes.WaitFor(1));
    EXPECT_EQ(t.failedCode.load(), EBADF);
    EXPECT_EQ(t.calls.Value(), 0);
    // The vectors are read below without their mutex, which is allowed only once the worker has
    // stopped.
    t.Stop();
    ASSERT_EQ(scope.services.texts.size(), 1u);
    EXPECT_EQ(scope.services.texts[0], std::strerror(EBADF));
    EXPECT_EQ(scope.services.types[0], kMbOk | fm::kMbIconStop);
}

// --- the folder-change watch ------------------------------------------------------------------

struct WatchCase {
    const char* name;
    FolderWatch::Scope scope;
    FolderWatch::Filter filter;
    std::function<void(const TempFolder&)> before;  // made before the watch opens
    std::function<void(const TempFolder&)> change;
    // Whether TakeChanges must count at least one change that passes the filter.
    bool changed;
    // Whether the watch can still report afterwards. It is false in the rows that remove the
    // watched folder itself.
    bool armed;
};

// googletest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

void Nothing(const TempFolder&) {}
// Makes a and a/b, so the folder or file a row then adds inside b lies three levels below the
// watched one.
void ThreeLevels(const TempFolder& t) { fs::create_directories(t / "a/b"); }

class WatchCases : public ::testing::TestWithParam<WatchCase> {};

TEST_P(WatchCases, ReportsWhatItsFilterPasses) {
    const WatchCase& c = GetParam();
    TempFolder t;
    fs::create_directory(t / "dir");
    Touch(t / "file");
    c.before(t);
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(t.path.c_str(), c.scope, c.filter)) << std::strerror(watch.Error());
    // Called for both scopes. For a subtree it adds the folders that already exist, so it must
    // come before the change or the deep ones would go unseen.
    watch.WatchSubtree(nullptr, nullptr);
    c.change(t);
    // inotify queues a change before the call that made it returns. Files changed signal the
    // handle too (the kernel cannot filter them out); TakeChanges does.
    int error = 0;
    const int handles[1] = {watch.Handle()};
    // In the remaining rows the handle may or may not be signalled: FilesOnly touches the watched
    // folder, while ThreeLevelsDownNotInFolder does not. There is nothing definite to wait for, so
    // they go straight to TakeChanges.
    if (c.changed || !c.armed) {
        // The result is the index of the signalled handle, and 0 is the only one in the list.
        EXPECT_EQ(plat::WaitForHandles(handles, 1, 20000, &error), 0);
    }
    const FolderWatch::Changes got = watch.TakeChanges();
    EXPECT_EQ(got.count > 0, c.changed);
    EXPECT_EQ(got.armed, c.armed);
    // With a timeout of 0 this only asks for the present state, and -2 means nothing is signalled.
    // It must hold even in the rows where the watched folder is gone, or a thread waiting on the
    // handle would spin.
    EXPECT_EQ(plat::WaitForHandles(handles, 1, 0, &error), -2) << "taking the changes re-arms the watch";
}

const FolderWatch::Scope kFolder = FolderWatch::Scope::Folder;
const FolderWatch::Scope kTree = FolderWatch::Scope::Subtree;
const FolderWatch::Filter kFolders = FolderWatch::Filter::FolderNames;
const FolderWatch::Filter kAll = FolderWatch::Filter::AllNames;

INSTANTIATE_TEST_SUITE_P(
    FolderWatch, WatchCases,
    ::testing::Values(
        WatchCase{"FolderMade", kFolder, kFolders, Nothing, [](const TempFolder& t) { fs::create_directory(t / "new"); }, true, true},
        WatchCase{"FolderRenamed", kFolder, kFolders, Nothing, [](const TempFolder& t) { fs::rename(t / "dir", t / "moved"); }, true, true},
        WatchCase{"FolderDeleted", kFolder, kFolders, Nothing, [](const TempFolder& t) { fs::remove(t / "dir"); }, true, true},
        WatchCase{"FilesOnly", kFolder, kFolders, Nothing,
                  [](const TempFolder& t) {
                      // Makes, renames and deletes files in the watched folder. The last step
                      // changes what dir contains but not its name, so the whole row must count
                      // nothing and leave the watch armed.
                      Touch(t / "made");
                      fs::rename(t / "file", t / "renamed");
                      fs::remove(t / "made");
                      Touch(t / "dir/inner");
                  },
                  false, true},
        WatchCase{"FileMadeWithFilesToo", kFolder, kAll, Nothing, [](const TempFolder& t) { Touch(t / "made"); }, true, true},
        WatchCase{"FileRenamedWithFilesToo", kFolder, kAll, Nothing, [](const TempFolder& t) { fs::rename(t / "file", t / "renamed"); }, true, true},
        WatchCase{"FileDeletedWithFilesToo", kFolder, kAll, Nothing, [](const TempFolder& t) { fs::remove(t / "file"); }, true, true},
        WatchCase{"ThreeLevelsDownNotInFolder", kFolder, kFolders, ThreeLevels, [](const TempFolder& t) { fs::create_directory(t / "a/b/c"); }, false, true},
        WatchCase{"ThreeLevelsDownInSubtree", kTree, kFolders, ThreeLevels, [](const TempFolder& t) { fs::create_directory(t / "a/b/c"); }, true, true},
        WatchCase{"FilesDeepInSubtree", kTree, kFolders, ThreeLevels, [](const TempFolder& t) { Touch(t / "a/b/f"); }, false, true},
        WatchCase{"SubfolderRemovedInSubtree", kTree, kFolders, ThreeLevels, [](const TempFolder& t) { fs::remove(t / "a/b"); }, true, true},
        WatchCase{"WatchedFolderRemoved", kFolder, kFolders, Nothing, [](const TempFolder& t) { fs::remove_all(t.path); }, true, false},
        WatchCase{"WatchedTreeRemoved", kTree, kFolders, ThreeLevels, [](const TempFolder& t) { fs::remove_all(t.path); }, true, false}),
    [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

TEST(FolderWatch, SubtreeFollowsFoldersMadeWhileItRuns) {
    TempFolder t;
    FolderWatch watch;
    fs::create_directories(t / "old/er");
    ASSERT_TRUE(watch.Open(t.path.c_str(), kTree, kFolders));
    // Open alone watches just the top folder. The walk then adds old and old/er, which gives the 3
    // below.
    EXPECT_EQ(watch.WatchedFolders(), 1u) << "the walk below waits for the watching thread";
    watch.WatchSubtree(nullptr, nullptr);
    EXPECT_EQ(watch.WatchedFolders(), 3u);
    fs::create_directory(t / "x");
    EXPECT_GT(watch.TakeChanges().count, 0);
    EXPECT_EQ(watch.WatchedFolders(), 4u);
    // This is reported only if x itself joined the watch after it was made.
    fs::create_directory(t / "x/y");
    EXPECT_GT(watch.TakeChanges().count, 0);
    // A folder moved in brings its subtree along.
    TempFolder outside;
    fs::create_directories(outside / "m/n");
    fs::rename(outside / "m", t / "m");
    EXPECT_GT(watch.TakeChanges().count, 0);
    // Reported only if m/n is watched too, although the move itself named just m.
    fs::create_directory(t / "m/n/o");
    EXPECT_GT(watch.TakeChanges().count, 0);
    // Takes x and x/y out together. Before this there are 8 watched folders: t, old, old/er, x,
    // x/y, m, m/n and m/n/o; after it there are 6.
    fs::remove_all(t / "x");
    EXPECT_GT(watch.TakeChanges().count, 0);
    EXPECT_EQ(watch.WatchedFolders(), 6u) << "t, old, old/er, m, m/n, m/n/o";
    // A folder moved out is no longer watched; one moved within is watched where it went.
    fs::rename(t / "old", outside / "old");
    EXPECT_GT(watch.TakeChanges().count, 0);
    // An inotify watch belongs to the folder and not to its path, so it would go on reporting from
    // the new place unless it is removed when the folder leaves the tree.
    fs::create_directory(outside / "old/er/gone");
    EXPECT_EQ(watch.TakeChanges().count, 0);
    fs::rename(t / "m", t / "m2");
    EXPECT_GT(watch.TakeChanges().count, 0);
    // The rename keeps m2, m2/n and m2/n/o watched. Of the 6 folders, old and old/er have left and
    // p is added, which gives 5.
    fs::create_directory(t / "m2/n/p");
    EXPECT_GT(watch.TakeChanges().count, 0);
    EXPECT_EQ(watch.WatchedFolders(), 5u) << "t, m2, m2/n, m2/n/o, m2/n/p";
}

TEST(FolderWatch, FolderReachedThroughALinkIsWatched) {
    TempFolder t;
    fs::create_directories(t / "real/sub");
    fs::create_directory_symlink(t / "real", t / "link");
    for (const FolderWatch::Scope scope : {kFolder, kTree}) {
        FolderWatch watch;
        ASSERT_TRUE(watch.Open((t / "link").c_str(), scope, kFolders)) << std::strerror(watch.Error());
        watch.WatchSubtree(nullptr, nullptr);
        // The change is made through the real path while the watch was opened through the link, so
        // the link must have been followed.
        fs::create_directory(t / "real/new");
        EXPECT_GT(watch.TakeChanges().count, 0);
        // The second scope makes the same folder again. If it were still there, create_directory
        // would change nothing and that round would have no event to count.
        fs::remove(t / "real/new");
    }
}

TEST(FolderWatch, OpenFailsWithTheReason) {
    TempFolder t;
    Touch(t / "file");
    struct Row {
        std::string path;
        int error;
    };
    for (const Row& row : {Row{t / "missing", ENOENT}, Row{t / "file", ENOTDIR}}) {
        FolderWatch watch;
        EXPECT_FALSE(watch.Open(row.path.c_str(), kFolder, kFolders)) << row.path;
        EXPECT_EQ(watch.Error(), row.error) << row.path;
        // After a failed Open there must be no handle, so that a caller cannot wait on a stale
        // one, while Error() keeps the reason.
        EXPECT_EQ(watch.Handle(), -1);
    }
}

// --- the tree's watchers ----------------------------------------------------------------------

class RecordingWindow : public fm::xChangeWindow {
public:
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard<std::mutex> lock(lock_);
            messages_.push_back({message, wParam, lParam});
        }
        // Raised after the message is stored and the lock released, so a counted post can already
        // be found in Messages().
        posted.Add();
        return true;
    }
    // Returns a copy, so a test can go through the messages while the watcher may still be
    // posting.
    std::vector<Message> Messages() {
        std::lock_guard<std::mutex> lock(lock_);
        return messages_;
    }
    Counter posted;

private:
    std::mutex lock_;
    std::vector<Message> messages_;
};

// The watchers hand this value back untouched in wParam, which is how a post is matched to its
// item.
constexpr uintptr_t kItem = 0x5eed;

// Passes on an empty list as well, so callers first wait for or count the posts they expect.
void ExpectAllAre(RecordingWindow& window, uint32_t message, uintptr_t item) {
    for (const auto& m : window.Messages()) {
        EXPECT_EQ(m.message, message);
        EXPECT_EQ(m.wParam, item);
        EXPECT_EQ(m.lParam, 0);
    }
}

TEST(ChangeWatchers, FolderWatcherWithFilesTooSeesAFileMadeRenamedAndDeleted) {
    TempFolder t;
    RecordingWindow window;
    fm::xFolderChangeThread watcher(t.path.c_str(), &window, kItem, kAll);
    ASSERT_TRUE(watcher.IsRunning());
    Touch(t / "take1.wav");
    ASSERT_TRUE(window.posted.WaitFor(1));
    // Each wait starts from the count read just before the next change, so posts counted up to
    // then cannot satisfy it.
    const int afterMade = window.posted.Value();
    fs::rename(t / "take1.wav", t / "take2.wav");
    ASSERT_TRUE(window.posted.WaitFor(afterMade + 1));
    const int afterRenamed = window.posted.Value();
    fs::remove(t / "take2.wav");
    ASSERT_TRUE(window.posted.WaitFor(afterRenamed + 1));
    ExpectAllAre(window, fm::kMsgFolderChanged, kItem);
}

TEST(ChangeWatchers, FolderWatcherPostsForFoldersOnly) {
    TempFolder t;
    RecordingWindow window;
    {
        fm::xFolderChangeThread watcher(t.path.c_str(), &window, kItem);
        Touch(t / "take.wav");
        fs::remove(t / "take.wav");
        fs::create_directory(t / "Takes");
        ASSERT_TRUE(window.posted.WaitFor(1));
    }
    // Each post is for the folder; the file's two changes were queued first and posted nothing.
    EXPECT_EQ(window.posted.Value(), 1);
    ExpectAllAre(window, fm::kMsgFolderChanged, kItem);
}

// The drive's watcher sees folder names change in the folders it was given, and nothing else:
// each step ends with a folder made in "sentinel", so a post for anything before it would be
// counted (one inotify queue keeps the order).
TEST(ChangeWatchers, TreeWatcherPostsForTheDriveEntryForTheFoldersItWatches) {
    TempFolder t;
    fs::create_directories(t / "a/b");
    fs::create_directories(t / "sentinel");
    RecordingWindow window;
    fm::xTreeChangeThread watcher(&window, kItem);
    ASSERT_TRUE(watcher.Watch(t / "a"));
    ASSERT_TRUE(watcher.Watch(t / "a"));  // two entries on one folder: watched until both go
    ASSERT_TRUE(watcher.Watch(t / "sentinel"));
    EXPECT_FALSE(watcher.Watch(t / "missing"));
    // Folders are counted, not entries: three calls succeeded, but two of them named the same
    // folder.
    EXPECT_EQ(watcher.WatchedFolders(), 2u);
    // Numbers the sentinel folders, since making one that already exists would cause no event.
    int sentinels = 0;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> changed;
    };
    // The rows run in order on one tree and build on each other: the rename needs a/new from the
    // first row, and the two Unwatch calls use up the two entries on a.
    const std::vector<Case> cases = {
        {"a folder made", [&] { fs::create_directory(t / "a/new"); }, {t / "a", t / "sentinel"}},
        {"a folder renamed", [&] { fs::rename(t / "a/new", t / "a/renamed"); }, {t / "a", t / "sentinel"}},
        {"a folder deleted", [&] { fs::remove(t / "a/renamed"); }, {t / "a", t / "sentinel"}},
        {"a file made and written", [&] { Touch(t / "a/take.wav"); }, {t / "sentinel"}},
        {"a folder below the watched one", [&] { fs::create_directory(t / "a/b/c"); }, {t / "sentinel"}},
        {"one of two entries gone", [&] { watcher.Unwatch(t / "a"); fs::create_directory(t / "a/x"); },
         {t / "a", t / "sentinel"}},
        {"the last entry gone", [&] { watcher.Unwatch(t / "a"); fs::create_directory(t / "a/y"); }, {t / "sentinel"}},
    };
    for (const Case& c : cases) {
        int seen = window.posted.Value();
        c.change();
        fs::create_directory(t / ("sentinel/" + std::to_string(sentinels++)).c_str());
        // The sentinel is the last change: once it is taken, everything before it was too.
        std::set<std::string> changed;
        // One post may cover several folders, or a and sentinel may come in separate posts. The
        // answers are gathered in a set until the sentinel shows up, and the set is then compared
        // as a whole.
        while (!changed.count(t / "sentinel")) {
            ASSERT_TRUE(window.posted.WaitFor(seen + 1)) << c.what;
            // The count is read before the folders are taken. A post arriving in between only
            // costs another round; read afterwards, it would count as seen while its folder was
            // still waiting, and the loop would time out.
            seen = window.posted.Value();
            for (const std::string& f : watcher.TakeChangedFolders()) changed.insert(f);
        }
        EXPECT_EQ(changed, std::set<std::string>(c.changed.begin(), c.changed.end())) << c.what;
    }
    // Both entries on a are gone, so only sentinel is left.
    EXPECT_EQ(watcher.WatchedFolders(), 1u);
    ExpectAllAre(window, fm::kMsgSubtreeChanged, kItem);
}

// More changes than the system queues before anyone reads: the ones it dropped cannot be told
// apart, so every watched folder counts as changed, not only the busy one.
TEST(FolderSetWatch, FullQueueCountsEveryFolderAsChanged) {
    TempFolder t;
    fs::create_directories(t / "busy");
    fs::create_directories(t / "quiet");
    fs::create_directories(t / "untouched");
    plat::FolderSetWatch set;
    ASSERT_TRUE(set.Open());
    const int busy = set.Add((t / "busy").c_str(), SIZE_MAX);
    const int quiet = set.Add((t / "quiet").c_str(), SIZE_MAX);
    const int untouched = set.Add((t / "untouched").c_str(), SIZE_MAX);
    ASSERT_GT(busy * quiet * untouched, 0);
    // Used when the system's limit cannot be read: a stream that failed to open leaves the
    // variable as it was.
    int queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    const std::string made = t / "busy/x";
    // Each round queues two events, a make and a delete. With 16384 the loop runs 8193 times for
    // 16386 events, just over the limit. The two kinds alternate, so inotify cannot merge
    // neighbouring events that are alike.
    for (int i = 0; i <= queued / 2; ++i) {
        ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
        ASSERT_EQ(rmdir(made.c_str()), 0);
    }
    fs::create_directory(t / "quiet/lost");
    // The untouched folder had no change at all and must still be listed.
    EXPECT_EQ(set.TakeChanged(true), (std::vector<int>{busy, quiet, untouched}));
    // Read to the end: the next change is told alone again.
    fs::create_directory(t / "quiet/next");
    EXPECT_EQ(set.TakeChanged(true), (std::vector<int>{quiet}));
}

TEST(ChangeWatchers, StoppedWhileEventsArrivePostsNothingAfterwards) {
    TempFolder t;
    std::atomic<bool> churn{true};
    std::thread churner([&] {
        // Goes through eight names and flips each one: rounds 0 to 7 make f0 to f7, rounds 8 to 15
        // remove them, and so on, so changes keep coming without filling the folder.
        for (int i = 0; churn; ++i) {
            const std::string name = t / ("f" + std::to_string(i % 8)).c_str();
            std::error_code ec;
            if (!fs::create_directory(name, ec)) fs::remove(name, ec);
        }
    });
    RecordingWindow first;
    auto watcher = std::make_unique<fm::xFolderChangeThread>(t.path.c_str(), &first, 1);
    // EXPECT and not ASSERT until the churner is joined: an early return would destroy a joinable
    // std::thread, which ends the program.
    EXPECT_TRUE(first.posted.WaitFor(3));
    // Destroying the watcher while events pour in is the point of the test. The count read next
    // must be the last one.
    watcher.reset();
    const int frozen = first.posted.Value();
    // A second watcher posting proves more changes came after the first one was gone.
    RecordingWindow second;
    {
        fm::xFolderChangeThread next(t.path.c_str(), &second, 2);
        EXPECT_TRUE(second.posted.WaitFor(3));
    }
    churn = false;
    churner.join();
    EXPECT_EQ(first.posted.Value(), frozen);
    ExpectAllAre(first, fm::kMsgFolderChanged, 1);
    ExpectAllAre(second, fm::kMsgFolderChanged, 2);
}

TEST(ChangeWatchers, FolderRemovedUnderItsWatcher) {
    TempFolder t;
    fs::create_directory(t / "sub");
    RecordingWindow window;
    ServicesScope scope;
    fm::xFolderChangeThread watcher((t / "sub").c_str(), &window, kItem);
    fs::remove(t / "sub");
    ASSERT_TRUE(window.posted.WaitFor(1));
    ExpectAllAre(window, fm::kMsgFolderChanged, kItem);
    // The watching ends quietly; the thread waits for its stop.
    EXPECT_TRUE(watcher.IsRunning());
    // Stopped before the boxes are counted, so a message raised late would still be noticed.
    watcher.Stop();
    EXPECT_EQ(scope.services.boxes.Value(), 0);
}

TEST(ChangeWatchers, WatchThatCannotOpenReportsTheFolderAndReason) {
    TempFolder t;
    const std::string missing = t / "gone";
    ServicesScope scope;
    RecordingWindow window;
    // The constructor gives no sign of the failure. It arrives as a deferred box holding the
    // folder, a line break and the system's reason.
    fm::xFolderChangeThread watcher(missing.c_str(), &window, kItem);
    ASSERT_TRUE(scope.services.boxes.WaitFor(1));
    watcher.Stop();
    ASSERT_EQ(scope.services.texts.size(), 1u);
    EXPECT_EQ(scope.services.texts[0], missing + "\n" + std::strerror(ENOENT));
    EXPECT_EQ(scope.services.types[0], kMbOk | fm::kMbIconStop);
    EXPECT_EQ(window.posted.Value(), 0);
}

} // namespace
