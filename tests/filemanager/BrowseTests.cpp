/*
 * Runs two file-manager interpreters against each other over a linked pair of loop ports, and
 * checks what the near side learns from, or gets done on, the far side's shares. A request starts
 * on the near side, crosses when both sides are pumped, is checked against the far side's share
 * list, and ends as recorded notices. Answers show up in the near side's notices, while operations
 * and refusals show up in the far side's. Ports must be joined, bound and activated before a
 * request, and pumped before results are read. The data tests skip the link and call the encoders,
 * readers and wildcard matcher directly.
 */
#include "filemanager/xFInterpreter.h"
#include "LoopEnd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "support/TempFolders.h"

namespace {

using fm::xNotice;
using fm::xString;
namespace fs = std::filesystem;

using End = fmtest::LoopEnd;
using Ports = fmtest::LoopPort;

// Keeps notices in arrival order, so a test can match answers to requests by index.
class Notices : public fm::xLinkNotices {
public:
    bool PostNotice(xNotice n) override {
        got.push_back(std::move(n));
        return true;
    }
    // Handle 99 alone counts as closed, so a test decides whether an answer can be delivered
    // through the window it passes with the request.
    bool WindowExists(uintptr_t w) override { return w != kGoneWindow; }
    static constexpr uintptr_t kGoneWindow = 99;
    std::vector<xNotice> got;
    // Returns copies in arrival order; a result taken before another Settle() does not grow, so
    // call it again after pumping.
    std::vector<xNotice> Of(uint32_t message) const {
        std::vector<xNotice> out;
        for (const xNotice& n : got)
            if (n.message == message) out.push_back(n);
        return out;
    }
};

class Side : public fm::xFInterpreter {
public:
    explicit Side(Notices* n) : xFInterpreter(n, 2, 3000, 200, false) {}
    // Stops while the notices and catcher it points to still exist, which holds because owners
    // declare their sides after both.
    ~Side() override { Stop(); }
};

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// next step. Binary mode keeps the file as long as the text, which the folder size sum relies on.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A share with files, folders, a sparse 5 GiB file and symlinks that lead out of it.
struct Browse : ::testing::Test {
    Browse() : nc(500, &nn), fc(500, &fn), near(&nn), far(&fn) {
        std::string tmplPath = kortest::TempTemplate("linkbrowseXXXXXX");
        // mkdtemp fills in the X's in place, so it needs this writable buffer, and the string must
        // outlive the pointer.
        char* tmpl = tmplPath.data();
        base = mkdtemp(tmpl);
        fs::create_directories(base / "music" / "sub" / "inner");
        fs::create_directories(base / "outside");
        Write(base / "outside" / "secret.txt", "keep out");
        Write(base / "music" / "a.wav", "RIFF....");
        Write(base / "music" / "README", "0123456789");
        Write(base / "music" / "sub" / "x.txt", "xyz");
        const int fd = open((base / "music" / "big.raw").c_str(), O_CREAT | O_WRONLY, 0644);
        // Extends the file without writing data. The size is past 32 bits on purpose, to exercise
        // the split into high and low halves.
        EXPECT_EQ(ftruncate(fd, 5LL << 30), 0);
        close(fd);
        // Both targets exist and are readable, so a link missing from the answers was left out by
        // the share rules and not because it dangles.
        fs::create_directory_symlink(base / "outside", base / "music" / "out");
        fs::create_symlink(base / "outside" / "secret.txt", base / "music" / "secret.txt");
        fs::create_directories(base / "other");
        // Each end names the other as its peer, which makes one side's output the other side's
        // input.
        np.end.peer = &fp.end;
        fp.end.peer = &np.end;
        for (auto [c, m, s] : {std::tuple{&nc, &np, &near}, std::tuple{&fc, &fp, &far}}) {
            EXPECT_TRUE(c->Bind(m, 1, false));
            c->SetAutoAck(true);
            s->SetCatcher(c);
            s->Activate(true);
        }
        // Letters follow the list order: Music is A and Other is B. The first flag allows writing,
        // the second allows opening documents. Only the far side gets shares; the near side just
        // asks.
        far.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{
            {"Music", (base / "music").string(), false, false}, {"Other", (base / "other").string(), true, false}}));
    }
    ~Browse() override { fs::remove_all(base); }
    // Pumps a fixed 20 rounds instead of waiting for a condition, so tests can also check that
    // something did not arrive. A test that queues much more traffic may need more rounds.
    void Settle() {
        for (int round = 0; round < 20; ++round) {
            nc.OnTick();
            fc.OnTick();
            near.Step(0);
            far.Step(0);
        }
    }
    // Sorted because directory order is unspecified. Duplicates are kept, so an entry listed twice
    // fails the comparison.
    std::vector<std::string> Names(const xNotice& n) {
        std::vector<std::string> names;
        for (const auto& e : n.entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path base;
    Notices nn, fn;
    Ports np, fp;
    fm::xFLinkCatcher nc, fc;
    Side near, far;
};

TEST_F(Browse, DrivesFoldersFilesAndSizesComeFromTheSharesOnly) {
    // The first argument is the window to answer, the second a cookie that returns in the notice's
    // lParam, here 10.
    EXPECT_TRUE(near.RequestDrives(1, 10));
    EXPECT_TRUE(near.RequestFoldersWithin(1, 11, "A:\\", "*.*"));
    // a.wav fits the first two patterns since case is ignored, yet may appear once. The trailing
    // semicolon leaves an empty pattern that must add nothing.
    EXPECT_TRUE(near.RequestFilesWithin(1, 12, "A:\\", "*.WAV;*.wav;README;"));
    EXPECT_TRUE(near.RequestFilesWithin(1, 13, "A:\\", "*.*"));
    EXPECT_TRUE(near.RequestHasSubFolders(1, 14, "A:\\sub"));
    EXPECT_TRUE(near.RequestHasSubFolders(1, 15, "A:\\sub\\inner\\"));
    EXPECT_TRUE(near.RequestFolderSize(1, 16, "A:\\"));
    EXPECT_TRUE(near.RequestFreeDiskSpace(1, 17, "B:\\"));
    // A lower-case letter finds share B, and the answer repeats the path as it was asked, "b:\",
    // not in upper case.
    EXPECT_TRUE(near.RequestFilesWithin(1, 18, "b:\\", "*.*"));
    Settle();
    EXPECT_EQ(near.ResponseEntries(), 0);

    const auto drives = nn.Of(fm::kNoticeDrives);
    ASSERT_EQ(drives.size(), 1u);
    ASSERT_EQ(drives[0].drives.size(), 2u);
    EXPECT_EQ(drives[0].drives[0].displayText, "A:\\ - Music");
    EXPECT_EQ(drives[0].drives[1].letter, 'B');
    EXPECT_EQ(drives[0].drives[1].driveType, fm::kDriveFixed);
    EXPECT_EQ(drives[0].lParam, 10);

    const auto folders = nn.Of(fm::kNoticeFolders);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].text, "A:\\");
    EXPECT_EQ(Names(folders[0]), std::vector<std::string>{"sub"}); // the symlinked folder is not listed
    EXPECT_EQ(folders[0].entries[0].hasSubfolders, 1u);
    EXPECT_EQ(folders[0].entries[0].attributes, fm::kAttributeFolder | fm::kAttributeReadOnly);

    const auto files = nn.Of(fm::kNoticeFiles);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(Names(files[0]), (std::vector<std::string>{"README", "a.wav"})); // each once
    EXPECT_EQ(Names(files[1]), (std::vector<std::string>{"README", "a.wav", "big.raw"}));
    for (const auto& e : files[1].entries)
        if (e.name == "big.raw") {
            // 5 GiB is 5368709120 = 1 * 4294967296 + 1073741824, so the high half is 1 and the low
            // half is 1 << 30.
            EXPECT_EQ(e.sizeHigh, 1u);
            EXPECT_EQ(e.sizeLow, 1u << 30);
        }
    EXPECT_TRUE(files[2].entries.empty());
    EXPECT_EQ(files[2].text, "b:\\");

    const auto subs = nn.Of(fm::kNoticeHasSubfolders);
    ASSERT_EQ(subs.size(), 2u);
    // The answer travels in wParam: sub holds inner and gives 1, while inner is empty and gives 0.
    EXPECT_EQ(subs[0].wParam, 1);
    EXPECT_EQ(subs[1].wParam, 0);
    const auto size = nn.Of(fm::kNoticeFolderSize);
    ASSERT_EQ(size.size(), 1u);
    // big.raw, then a.wav with 8 bytes, README with 10 and, one level down, x.txt with 3.
    EXPECT_EQ(size[0].number, (5ULL << 30) + 8 + 10 + 3); // nothing through the symlinks
    ASSERT_EQ(nn.Of(fm::kNoticeFreeSpace).size(), 1u);
    EXPECT_GT(nn.Of(fm::kNoticeFreeSpace)[0].number, 0u);
    EXPECT_TRUE(fn.Of(fm::kNoticeStatusText).empty());
}

TEST_F(Browse, HostilePathsGetEmptyAnswersAndAStatusText) {
    // Covers steps to a parent, a lone dot, a missing or unknown letter, symlinks, slashes,
    // doubled or misplaced backslashes, and a file used as a folder.
    const char* paths[] = {
        "A:\\..", "A:\\sub\\..\\..", "A:\\.", "/etc", "C:\\", "A:\\out", "A:\\out\\secret.txt",
        "A:\\sub/../..", "A:\\\\sub", "A:..\\", "A:\\secret.txt", "", "A:\\sub\\x.txt\\..",
    };
    uint32_t cookie = 100;
    for (const char* path : paths) {
        near.RequestFilesWithin(1, cookie, path, "*.*");
        // Adding 1000 keeps the size cookies (1100 to 1112) apart from the file cookies (100 to
        // 112).
        near.RequestFolderSize(1, cookie + 1000, path);
        ++cookie;
    }
    Settle();
    const auto files = nn.Of(fm::kNoticeFiles);
    ASSERT_EQ(files.size(), std::size(paths));
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(files[i].entries.empty()) << paths[i];
        // A refused request is still answered with its path unchanged, so the asker can tell which
        // question the empty list belongs to.
        EXPECT_EQ(files[i].text, paths[i]);
    }
    for (const auto& n : nn.Of(fm::kNoticeFolderSize)) EXPECT_EQ(n.number, 0u);
    // Two requests went out per path, 26 in all, but one text per path is expected, not one per
    // request.
    EXPECT_EQ(fn.Of(fm::kNoticeStatusText).size(), std::size(paths));
}

TEST_F(Browse, AnEqualRequestWaitsForTheFirstsAcknowledgementAndAGoneWindowGetsNothing) {
    EXPECT_TRUE(near.RequestFoldersWithin(1, 5, "A:\\", "*.*"));
    // Window, cookie, path and pattern all equal a request still outstanding, so it is turned
    // down; the next call differs in its cookie alone and is accepted.
    EXPECT_FALSE(near.RequestFoldersWithin(1, 5, "A:\\", "*.*"));
    EXPECT_TRUE(near.RequestFoldersWithin(1, 6, "A:\\", "*.*"));
    // A closed window does not stop the request from being sent. Its answer is dropped on return,
    // so three accepted requests give two notices.
    EXPECT_TRUE(near.RequestFoldersWithin(Notices::kGoneWindow, 7, "A:\\", "*.*"));
    Settle();
    EXPECT_EQ(nn.Of(fm::kNoticeFolders).size(), 2u);
    // The request of the closed window must be cleared too, or it would stay counted here.
    EXPECT_EQ(near.ResponseEntries(), 0);
    EXPECT_TRUE(near.RequestFoldersWithin(1, 5, "A:\\", "*.*")); // acknowledged by now
}

TEST(BrowseData, ReadersTakeWholeEntriesAndMatchingCountsOnly) {
    std::vector<fm::TRemoteDriveEntry> drives;
    for (int i = 0; i < 26; ++i) drives.push_back({std::string(1, char('A' + i)) + ":\\ - x", char('A' + i), 3});
    const std::string d = fm::DriveListData(drives);
    // The first byte holds the drive count; the reader checks it against the entries that follow.
    EXPECT_EQ(uint8_t(d[0]), 26);
    std::vector<fm::TRemoteDriveEntry> back;
    // The pointer borrows the string's buffer, so it holds only while that string lives unchanged.
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    EXPECT_TRUE(fm::ReadDriveList(bytes(d), uint32_t(d.size()), &back));
    EXPECT_EQ(back.size(), 26u);
    std::string wrongCount = d;
    wrongCount[0] = 27;
    EXPECT_FALSE(fm::ReadDriveList(bytes(wrongCount), uint32_t(wrongCount.size()), &back));
    EXPECT_FALSE(fm::ReadDriveList(bytes(d), uint32_t(d.size() - 1), &back)); // last text cut

    fm::TWin32FindData e;
    e.name = "x.wav";
    e.sizeHigh = 0;
    // Above 2147483647, so a size passing through a signed 32-bit value would come back wrong.
    e.sizeLow = 3000000000u;
    const std::string l = fm::ListingData("A:\\", {e, e});
    std::string folder;
    std::vector<fm::TWin32FindData> entries;
    EXPECT_TRUE(fm::ReadListing(bytes(l), uint32_t(l.size()), &folder, &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].Size(), 3000000000ull);
    // Three bytes short cuts into the last entry, and the whole listing is rejected instead of
    // returning the first entry alone.
    EXPECT_FALSE(fm::ReadListing(bytes(l), uint32_t(l.size() - 3), &folder, &entries));
    // An empty folder's listing is its path alone; a path without terminator ends with the data.
    EXPECT_TRUE(fm::ReadListing(bytes(l), 3, &folder, &entries));
    EXPECT_EQ(folder, "A:\\");
    // The same vector took two entries earlier, so a reader that appended without clearing would
    // fail here.
    EXPECT_TRUE(entries.empty());
}

TEST(BrowseData, WildcardsMatchCaseInsensitively) {
    // "*.*" fits even a name without a dot. A pattern must cover the whole name, so "*.wav"
    // rejects a.wave, and "?" takes exactly one character, so "a?c" rejects ac. In "*b*c" the
    // stars take "a" and "xb".
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {{"*.*", "README", true}, {"*.wav", "A.WAV", true}, {"*.wav", "a.wave", false},
                 {"a?c*", "abcdef", true}, {"a?c", "ac", false},  {"*b*c", "abxbc", true}};
    for (const auto& c : cases) EXPECT_EQ(fm::xLinkShares::Matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

} // namespace

namespace {

// The item operations and launches a peer asks for, checked against the shares: the notices
// the application gets, and the refusals.
class Opener : public Notices {
public:
    // Records the path before returning the preset result, so a failed open still shows that the
    // application was asked.
    int OpenDocument(const std::string& path) override {
        opened.push_back(path);
        return result;
    }
    std::vector<std::string> opened;
    int result = 0;
};

struct Items : Browse {
    // One inner list per notice. Where an operation has a destination, it comes last, after the
    // items.
    std::vector<std::vector<std::string>> TextsOf(uint32_t message) {
        std::vector<std::vector<std::string>> out;
        for (const xNotice& n : fn.Of(message)) out.push_back(n.texts);
        return out;
    }
};

TEST_F(Items, OperationsReachTheApplicationOnlyWithinWritableShares) {
    // A is read-only, B writable.
    Write(base / "other" / "t.txt", "t");
    // The far application only records what it is asked, so t.txt stays on disk and later requests
    // can name it again after its move, rename and delete.
    near.CopyRemoteItems({"A:\\a.wav", "A:\\sub"}, "B:\\");       // reading A, writing B: fine
    near.CopyRemoteItems({"A:\\a.wav"}, "A:\\sub");                // writing A: refused
    near.MoveRemoteItems({"A:\\a.wav"}, "B:\\");                   // moving out of A: refused
    near.MoveRemoteItems({"B:\\t.txt"}, "B:\\");                   // fine
    near.RenameRemoteItem("B:\\t.txt", "B:\\u.txt");               // fine
    near.RenameRemoteItem("B:\\t.txt", "B:\\..\\u.txt");           // refused
    near.RenameRemoteItem("A:\\README", "A:\\R");                  // read-only: refused
    near.DeleteRemoteItems({"B:\\t.txt"});                         // fine
    near.DeleteRemoteItems({"B:\\"});                              // a share's root: refused
    near.DeleteRemoteItems({"B:\\t.txt", "C:\\x"});                // one unknown letter spoils all
    near.CopyRemoteItems({"B:\\t.txt"}, "B:\\/tmp");               // '/' in a name
    Settle();
    using V = std::vector<std::vector<std::string>>;
    EXPECT_EQ(TextsOf(fm::kNoticeCopyItems), (V{{"A:\\a.wav", "A:\\sub", "B:\\"}}));
    EXPECT_EQ(TextsOf(fm::kNoticeMoveItems), (V{{"B:\\t.txt", "B:\\"}}));
    EXPECT_EQ(TextsOf(fm::kNoticeRenameItem), (V{{"B:\\t.txt", "B:\\u.txt"}}));
    EXPECT_EQ(TextsOf(fm::kNoticeDeleteItems), (V{{"B:\\t.txt"}}));
    // Two copies, one move, two renames and two deletes were refused, each with its own text.
    EXPECT_EQ(fn.Of(fm::kNoticeStatusText).size(), 7u);
}

TEST_F(Items, ARepeatedDeleteRunsOnceAndAWrongCountIsRefused) {
    // The same frame twice, as when its acknowledgement was lost and the peer wrote it again.
    auto p = std::make_unique<fm::xPacket>(true);
    p->SetType(fm::kDeleteItems);
    // The explicit length keeps the embedded zero bytes: 2 for the count "1" and its terminator, 8
    // for the path and 3 closing zeros make 13.
    const std::string data = std::string("1\0B:\\t.txt\0\0\0", 13);
    p->SetPayload(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    p->SetTotalLength(uint32_t(data.size()) + 16);
    // Sealing comes after type, payload and total length are set, since it closes the packet over
    // them.
    p->SealHeader();
    p->SealPayload();
    const std::vector<uint8_t> frame(p->Frame(), p->Frame() + p->FrameBytes());
    // Put straight into the far port's inbox, past the near side, so the far side alone must
    // notice the repeat.
    for (int i = 0; i < 2; ++i) fp.end.inbox.insert(fp.end.inbox.end(), frame.begin(), frame.end());
    Settle();
    EXPECT_EQ(fn.Of(fm::kNoticeDeleteItems).size(), 1u);
    // A count that claims more items than follow.
    std::string wrong = std::string("3\0B:\\t.txt\0\0\0", 13);
    fm::xPacket q(true);
    q.SetType(fm::kDeleteItems);
    q.SetPayload(reinterpret_cast<const uint8_t*>(wrong.data()), uint32_t(wrong.size()));
    q.SetTotalLength(uint32_t(wrong.size()) + 16);
    q.SealHeader();
    q.SealPayload();
    fp.end.inbox.insert(fp.end.inbox.end(), q.Frame(), q.Frame() + q.FrameBytes());
    Settle();
    EXPECT_EQ(fn.Of(fm::kNoticeDeleteItems).size(), 1u);
    // The repeated frame was dropped without a text; the single one comes from the wrong count, 3
    // claimed with one item present.
    ASSERT_EQ(fn.Of(fm::kNoticeStatusText).size(), 1u);
    EXPECT_EQ(fn.Of(fm::kNoticeStatusText)[0].text,
              "Refused a request of the linked computer on loop: an item count that does not match its items");
}

TEST(ItemsLaunch, OnlyDocumentsInDocumentSharesOpen) {
    std::string tmplPath = kortest::TempTemplate("linklaunchXXXXXX");
    char* tmpl = tmplPath.data();
    const fs::path base = mkdtemp(tmpl);
    fs::create_directories(base / "docs");
    fs::create_directories(base / "plain");
    Write(base / "docs" / "take.wav", "RIFF");
    Write(base / "docs" / "run.sh", "#!/bin/sh\n");
    // run.sh gets the execute bit while app.desktop does not, yet both must be refused.
    fs::permissions(base / "docs" / "run.sh", fs::perms::owner_all);
    Write(base / "docs" / "app.desktop", "[Desktop Entry]\n");
    Write(base / "plain" / "take.wav", "RIFF");
    fs::create_symlink(base / "plain" / "take.wav", base / "docs" / "link.wav");
    // openerResult is what the fake application returns, and opened tells whether it was reached.
    // With 1155 it was reached and failed; refusals and missing files never get that far.
    const struct {
        const char* path;
        int openerResult;
        const char* answer;
        bool opened;
    } cases[] = {
        {"A:\\take.wav", 0, "Application started successfully.", true},
        {"A:\\take.wav", 1155, "No association exist for this file type.", true},
        {"A:\\run.sh", 0, "Access denied.", false},
        {"A:\\app.desktop", 0, "Access denied.", false},
        {"A:\\link.wav", 0, "File not found.", false},
        {"A:\\none.wav", 0, "File not found.", false},
        {"B:\\take.wav", 0, "Access denied.", false},
        {"A:\\..\\plain\\take.wav", 0, "Access denied.", false},
    };
    // Each case builds its own pair of sides, so notices and opened paths start empty and the
    // counts below belong to one launch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Notices nn;
        Opener fn;
        fn.result = c.openerResult;
        Ports np, fp;
        np.end.peer = &fp.end;
        fp.end.peer = &np.end;
        fm::xFLinkCatcher nc(500, &nn), fc(500, &fn);
        Side near(&nn), far(&fn);
        for (auto [cat, m, s] : {std::tuple{&nc, &np, &near}, std::tuple{&fc, &fp, &far}}) {
            ASSERT_TRUE(cat->Bind(m, 1, false));
            cat->SetAutoAck(true);
            s->SetCatcher(cat);
            s->Activate(true);
        }
        // The flags are crossed on purpose: Docs is read-only but opens documents, Plain is
        // writable but does not, so write access alone must not permit a launch.
        far.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{
            {"Docs", (base / "docs").string(), false, true}, {"Plain", (base / "plain").string(), true, false}}));
        near.LaunchRemote(c.path);
        for (int round = 0; round < 20; ++round) {
            nc.OnTick();
            fc.OnTick();
            near.Step(0);
            far.Step(0);
        }
        const auto texts = nn.Of(fm::kNoticeStatusText);
        // Success is reported as a status text as well, so every case expects exactly one.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.answer);
        // The application receives the local path on disk, not the share path "A:\take.wav" that
        // was asked for.
        EXPECT_EQ(fn.opened, c.opened ? std::vector<std::string>{(base / "docs" / "take.wav").string()}
                                       : std::vector<std::string>{});
    }
    fs::remove_all(base);
}

} // namespace
