// Transfer sessions between stepped interpreters over in-memory links: whole trees copied and
// moved both ways with their bytes and times, replaced items in the trash, a relay between two
// links, and a scripted hostile peer whose paths never reach outside the destination.
#include "filemanager/xFInterpreter.h"
#include "LoopEnd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filemanager/LinkTexts.h"
#include "support/TempFolders.h"

namespace {

using fm::xNotice;
using fm::xString;
namespace fs = std::filesystem;

using End = fmtest::LoopEnd;
using Port = fmtest::LoopPort;

class Notices : public fm::xLinkNotices {
public:
    bool PostNotice(xNotice n) override {
        got.push_back(std::move(n));
        return true;
    }
    bool WindowExists(uintptr_t) override { return true; }
    std::vector<xNotice> Of(uint32_t message) const {
        std::vector<xNotice> out;
        for (const xNotice& n : got)
            if (n.message == message) out.push_back(n);
        return out;
    }
    bool SaidText(const std::string& part) const {
        for (const xNotice& n : got)
            if (n.message == fm::kNoticeStatusText && n.text.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<xNotice> got;
};

class Side : public fm::xFInterpreter {
public:
    explicit Side(Notices* n) : xFInterpreter(n, 2, 3000, 200, false) {}
    ~Side() override { Stop(); }
};

// One side of a link: its channel, catcher and interpreter.
struct Station {
    Station() : catcher(500, &notices), side(&notices) {}
    void Link(Station& other) {
        port.end.peer = &other.port.end;
        other.port.end.peer = &port.end;
        Open();
        other.Open();
    }
    void Open() {
        EXPECT_TRUE(catcher.Bind(&port, 1, false));
        catcher.SetAutoAck(true);
        side.SetCatcher(&catcher);
        side.Activate(true);
    }
    Notices notices;
    Port port;
    fm::xFLinkCatcher catcher;
    Side side;
};

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Random(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(g());
    return s;
}

// Every file and folder below root: a folder as "/", a file as its size and a hash of its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).string();
        if (e.is_symlink() || e.is_directory()) {
            out[rel] = e.is_symlink() ? "->" : "/";
        } else {
            const std::string bytes = Read(e.path());
            out[rel] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return out;
}

struct Transfer : ::testing::Test {
    Transfer() {
        std::string tmplPath = kortest::TempTemplate("linkxferXXXXXX");
        char* tmpl = tmplPath.data();
        base = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        fs::create_directories(base / "mine");
        fs::create_directories(base / "music" / "proj" / "takes" / "old");
        fs::create_directories(base / "drop");
        fs::create_directories(base / "outside");
        Write(base / "outside" / "secret.txt", "keep out");
        Write(base / "music" / "proj" / "mix.wav", Random(20000, 1));         // blocks 0, 1 and an empty 2
        Write(base / "music" / "proj" / "empty.txt", "");
        Write(base / "music" / "proj" / "takes" / "long.raw", Random(3000000, 2)); // wraps the block number
        Write(base / "music" / "proj" / "takes" / "short.txt", "abc");
        Write(base / "music" / "loose.txt", "loose");
        fs::last_write_time(base / "music" / "proj" / "mix.wav", fs::file_time_type::clock::now() - std::chrono::hours(30));
        near.Link(far);
        far.side.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{
            {"Music", (base / "music").string(), true, false}, {"Drop", (base / "drop").string(), true, false},
            {"Outside", (base / "outside").string(), false, false}}));
    }
    ~Transfer() override {
        unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static void Settle(std::initializer_list<Station*> stations, const std::function<void()>& between = {}) {
        for (int round = 0; round < 40000; ++round) {
            bool busy = false;
            for (Station* s : stations) {
                s->catcher.OnTick();
                s->side.Step(0);
                if (between) between();
                busy = busy || s->side.IsSessionActive() || s->side.QueueSize() > 0 || !s->port.end.inbox.empty();
            }
            if (!busy) return;
        }
    }
    fs::path base;
    Station near, far;
};

TEST_F(Transfer, CopyToThePeerSendsTheTreeWithItsBytesAndTimesAndTrashesWhatItReplaces) {
    // The destination already holds a "proj": it goes to the trash, not merged.
    fs::create_directories(base / "drop" / "proj");
    Write(base / "drop" / "proj" / "stale.txt", "old");
    const auto before = Tree(base / "music" / "proj");
    // From the local "music" folder (not through a share) into the peer's "Drop".
    ASSERT_TRUE(near.side.CopyToRemote({(base / "music" / "proj").string(), (base / "music" / "loose.txt").string()},
                                       "B:\\"));
    Settle({&near, &far});
    EXPECT_FALSE(near.side.IsSessionActive());
    EXPECT_FALSE(far.side.IsSessionActive());
    EXPECT_EQ(Tree(base / "drop" / "proj"), before);
    EXPECT_EQ(Read(base / "drop" / "loose.txt"), "loose");
    // The time travels to 100 ns.
    const auto skew = fs::last_write_time(base / "drop" / "proj" / "mix.wav") -
                      fs::last_write_time(base / "music" / "proj" / "mix.wav");
    EXPECT_LT(std::abs(std::chrono::duration_cast<std::chrono::nanoseconds>(skew).count()), 100);
    EXPECT_EQ(Read(base / "data" / "Trash" / "files" / "proj" / "stale.txt"), "old");
    EXPECT_NE(Read(base / "data" / "Trash" / "info" / "proj.trashinfo").find("Path=" + (base / "drop" / "proj").string()),
              std::string::npos);
    // Both sides were told the totals; the sources of a copy stay.
    ASSERT_EQ(far.notices.Of(fm::kNoticeTotalBytes).size(), 1u);
    EXPECT_EQ(far.notices.Of(fm::kNoticeTotalBytes)[0].number, 20000u + 3000000u + 3u + 5u);
    EXPECT_EQ(far.notices.Of(fm::kNoticeFileCount)[0].number, 5u);
    EXPECT_EQ(Tree(base / "music" / "proj"), before);
    EXPECT_TRUE(far.notices.Of(fm::kNoticeFileFailed).empty());
}

// Every frame both sides write in a whole copy, against digests of the frames the same exchange
// gave before the packets were built in one piece: each frame's bytes but its sequence number
// and header check (the process's counter), a request by its texts with the temporary folder
// cut out (its local sources name it). The frames are digested as a sorted set: the order of a
// folder's entries is the file system's.
TEST_F(Transfer, ACopysFramesAreTheBytesTheyWereBefore) {
    for (const auto& e : fs::recursive_directory_iterator(base / "music")) {
        const timespec when[2] = {{1700000000, 123456700}, {1700000000, 123456700}};
        ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), when, AT_SYMLINK_NOFOLLOW), 0);
    }
    std::vector<uint8_t> nearBytes, farBytes;
    near.port.end.record = &nearBytes;
    far.port.end.record = &farBytes;
    ASSERT_TRUE(near.side.CopyToRemote({(base / "music" / "proj").string(), (base / "music" / "loose.txt").string()},
                                       "B:\\"));
    Settle({&near, &far});
    ASSERT_FALSE(far.side.IsSessionActive());
    EXPECT_EQ(Tree(base / "drop" / "proj"), Tree(base / "music" / "proj"));
    const auto digest = [&](const std::vector<uint8_t>& bytes, size_t* frames) {
        const auto fnv = [](uint64_t h, const void* data, size_t n) {
            for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
            return h;
        };
        std::vector<uint64_t> each;
        for (size_t at = 0; at < bytes.size();) {
            std::unique_ptr<fm::xPacket> p;
            if (fm::xPacket::BuildFromBytes(bytes.data() + at, bytes.size() - at, &p) != fm::xPacket::Outcome::Built) {
                ADD_FAILURE() << "not a frame at " << at;
                return uint64_t(0);
            }
            at += p->TotalLength();
            std::vector<uint8_t> frame(p->Frame(), p->Frame() + p->FrameBytes());
            frame[7] = frame[14] = frame[15] = 0;
            uint64_t h = 1469598103934665603ull;
            if (p->Type() >= fm::kXferCopyToRequest && p->Type() <= fm::kXferMoveFromRequest) {
                frame.resize(fm::xPacket::kHeaderBytes);
                h = fnv(h, frame.data(), frame.size());
                for (std::string t : fm::Texts(*p)) {
                    for (size_t cut; (cut = t.find(base.string())) != std::string::npos;) t.replace(cut, base.string().size(), "<base>");
                    h = fnv(h, t.c_str(), t.size() + 1);
                }
            } else {
                h = fnv(h, frame.data(), frame.size());
            }
            each.push_back(h);
        }
        std::sort(each.begin(), each.end());
        *frames = each.size();
        return fnv(1469598103934665603ull, each.data(), each.size() * sizeof each[0]);
    };
    size_t nearFrames = 0, farFrames = 0;
    const uint64_t nearDigest = digest(nearBytes, &nearFrames), farDigest = digest(farBytes, &farFrames);
    EXPECT_EQ(nearFrames, 643u);
    EXPECT_EQ(farFrames, 643u);
    EXPECT_EQ(nearDigest, 11042829785264496622ull);
    EXPECT_EQ(farDigest, 16409244789792339210ull);
}

TEST_F(Transfer, MoveFromThePeerDeletesOnlyWhatArrivedAndKeepsWhatFailed) {
    const auto before = Tree(base / "music" / "proj");
    ASSERT_TRUE(near.side.MoveFromRemote({"A:\\proj"}, (base / "mine").string()));
    // Once announced, short.txt becomes a link out of the share: the peer must not read it.
    bool swapped = false;
    Settle({&near, &far}, [&] {
        if (swapped) return;
        for (const xNotice& n : near.notices.Of(fm::kNoticeNextFile))
            if (n.text == "short.txt") {
                fs::remove(base / "music" / "proj" / "takes" / "short.txt");
                fs::create_symlink(base / "outside" / "secret.txt", base / "music" / "proj" / "takes" / "short.txt");
                swapped = true;
            }
    });
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(near.side.IsSessionActive());
    EXPECT_FALSE(far.side.IsSessionActive());
    auto expected = before;
    expected["takes/short.txt"] = "0:" + std::to_string(std::hash<std::string>{}("")); // announced, then refused
    EXPECT_EQ(Tree(base / "mine" / "proj"), expected);
    // Gone from the share: every file that arrived and the emptied folder; kept: what failed.
    EXPECT_EQ(Tree(base / "music" / "proj"), (std::map<std::string, std::string>{{"takes", "/"}, {"takes/short.txt", "->"}}));
    EXPECT_EQ(Read(base / "outside" / "secret.txt"), "keep out");
}

// Blocks go ahead of their answers only when both ends offer the window; the bytes, the
// wrapping block numbers and a move's deletions are the same either way.
TEST_F(Transfer, WindowOfBlocksOnlyWhenBothOfferItAndTheSameBytesArrive) {
    const auto before = Tree(base / "music" / "proj");
    const struct {
        uint32_t nearBytes, farBytes;
        bool windowed;
    } cases[] = {{4096, 0, false}, {4096, 4096, true}};
    int i = 0;
    for (const auto& c : cases) {
        near.side.SetWindowBlockBytes(c.nearBytes);
        far.side.SetWindowBlockBytes(c.farBytes);
        near.side.SendPleaseRespond(false);
        Settle({&near, &far});
        EXPECT_EQ(near.side.Windowed(), c.windowed);
        EXPECT_EQ(far.side.Windowed(), c.windowed);
        const fs::path to = base / "mine" / std::to_string(i++);
        fs::create_directories(to);
        ASSERT_TRUE(near.side.CopyFromRemote({"A:\\proj"}, to.string()));
        Settle({&near, &far});
        EXPECT_FALSE(near.side.IsSessionActive());
        EXPECT_EQ(Tree(to / "proj"), before) << c.windowed;
        EXPECT_TRUE(near.notices.Of(fm::kNoticeFileFailed).empty());
    }
    ASSERT_TRUE(near.side.MoveFromRemote({"A:\\proj"}, (base / "drop").string()));
    Settle({&near, &far});
    EXPECT_EQ(Tree(base / "drop" / "proj"), before);
    EXPECT_FALSE(fs::exists(base / "music" / "proj"));
}

// With the window the next files follow before the answers: the files the receiver could not
// write (its folder turned into a link out) are the ones told once and kept at the source.
TEST_F(Transfer, WindowedMoveKeepsExactlyTheFilesTheReceiverCouldNotWrite) {
    near.side.SetWindowBlockBytes(4096);
    far.side.SetWindowBlockBytes(4096);
    near.side.SendPleaseRespond(false);
    Settle({&near, &far});
    ASSERT_TRUE(far.side.Windowed());
    const auto before = Tree(base / "music" / "proj");
    const auto outside = Tree(base / "outside");
    ASSERT_TRUE(near.side.MoveFromRemote({"A:\\proj"}, (base / "mine").string()));
    const fs::path takes = base / "mine" / "proj" / "takes";
    bool swapped = false;
    Settle({&near, &far}, [&] {
        if (swapped || !fs::is_directory(fs::symlink_status(takes))) return;
        fs::remove_all(takes);
        fs::create_directory_symlink(base / "outside", takes);
        swapped = true;
    });
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(near.side.IsSessionActive());
    EXPECT_FALSE(far.side.IsSessionActive());
    EXPECT_EQ(Tree(base / "outside"), outside);
    EXPECT_EQ(Read(base / "mine" / "proj" / "mix.wav"), Random(20000, 1));
    EXPECT_TRUE(fs::exists(base / "mine" / "proj" / "empty.txt"));
    EXPECT_EQ(Tree(base / "music" / "proj"), (std::map<std::string, std::string>{{"takes", "/"},
                                                                                {"takes/long.raw", before.at("takes/long.raw")},
                                                                                {"takes/short.txt", before.at("takes/short.txt")}}));
    std::vector<std::string> failed;
    for (const xNotice& n : far.notices.Of(fm::kNoticeFileFailed)) failed.push_back(n.text.substr(n.text.rfind('\\') + 1));
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"long.raw", "short.txt"}));
}

TEST_F(Transfer, RelayedCopyGoesBetweenTwoLinksUnchanged) {
    // near relays: its link "far" holds the sources, its second link "third" the destination.
    // On the heap: a mutex on the stack of an earlier case would look like this one to a race checker.
    auto relayStation = std::make_unique<Station>(), thirdStation = std::make_unique<Station>();
    Station& relayToThird = *relayStation;
    Station& third = *thirdStation;
    relayToThird.Link(third);
    fs::create_directories(base / "third");
    third.side.SetShares(std::make_shared<fm::xLinkShares>(
        std::vector<fm::TLinkShare>{{"In", (base / "third").string(), true, false}}));
    ASSERT_TRUE(near.side.CopyBetweenLinks({"A:\\proj"}, "A:\\", &relayToThird.side));
    Settle({&near, &far, &relayToThird, &third});
    EXPECT_EQ(Tree(base / "third" / "proj"), Tree(base / "music" / "proj"));
    EXPECT_FALSE(near.side.IsSessionActive());
    EXPECT_FALSE(relayToThird.side.IsSessionActive());
    EXPECT_FALSE(far.side.IsSessionActive());
    EXPECT_FALSE(third.side.IsSessionActive());
    ASSERT_EQ(relayToThird.notices.Of(fm::kNoticeFolderChanged).size(), 1u);
    EXPECT_EQ(relayToThird.notices.Of(fm::kNoticeFolderChanged)[0].text, "A:\\");
}

// A peer that speaks the packets itself.
struct Scripted : Transfer {
    Scripted() {
        far.side.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{
            {"Drop", (base / "drop").string(), true, false}, {"Music", (base / "music").string(), false, false}}));
        fs::create_directory_symlink(base / "outside", base / "drop" / "out");
    }
    void Send(std::unique_ptr<fm::xPacket> p) {
        near.catcher.WritePacket(*p);
        for (int i = 0; i < 6; ++i) {
            far.catcher.OnTick();
            far.side.Step(0);
            near.catcher.OnTick();
        }
    }
    // The types (and statuses) the peer answered since the last call.
    std::vector<std::pair<int, int>> Answers() {
        std::vector<std::pair<int, int>> out;
        while (near.catcher.HasPacket()) {
            auto p = near.catcher.PopPacket();
            out.push_back({p->Type(), p->Status()});
        }
        while (near.catcher.HasAck()) near.catcher.PopAck();
        return out;
    }
    std::unique_ptr<fm::xPacket> Step(uint8_t type, uint8_t flags, const std::string& data) {
        auto p = std::make_unique<fm::xPacket>(false);
        p->SetType(type);
        p->SetSequence(session);
        std::string framed = data;
        framed.append(2, '\0');
        p->SetPayload(reinterpret_cast<const uint8_t*>(framed.data()), uint32_t(framed.size()));
        p->SetTotalLength(uint32_t(framed.size()) + fm::xPacket::kHeaderBytes);
        p->SetFlags(flags, false);
        p->SealHeader();
        p->SealPayload();
        return p;
    }
    static std::string Z(const std::string& s) { return s + std::string(1, '\0'); }
    uint8_t session = 0;
};

TEST_F(Scripted, RequestsOutsideWhatIsSharedAndWritableAreDenied) {
    struct Case {
        uint8_t type;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {fm::kXferCopyToRequest, {"B:\\", "1", "C:\\x"}},              // into a read-only share
        {fm::kXferCopyToRequest, {"C:\\", "1", "C:\\x"}},              // an unknown letter
        {fm::kXferCopyToRequest, {"A:\\..", "1", "C:\\x"}},            // above the share
        {fm::kXferCopyToRequest, {"A:\\out", "1", "C:\\x"}},           // through a symlink
        {fm::kXferCopyFromRequest, {"/tmp", "1", "B:\\..\\outside"}},  // reading above a share
        {fm::kXferCopyFromRequest, {"/tmp", "1", "/etc/passwd"}},      // an absolute path
        {fm::kXferMoveFromRequest, {"/tmp", "1", "B:\\loose.txt"}},    // a move out of a read-only share
        {fm::kXferCopyFromRequest, {"/tmp", "2", "A:\\x"}},            // a count that does not match
    };
    for (const Case& c : cases) {
        Send(fm::Build(c.type, true, 0, c.texts));
        EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferDenied, 0}})) << c.texts[0] << " " << c.texts[2];
        EXPECT_FALSE(far.side.IsSessionActive());
    }
    EXPECT_TRUE(fs::exists(base / "music" / "loose.txt"));
}

TEST_F(Scripted, HostileFilePathsAndBlocksNeverWriteOutsideTheDestination) {
    fs::create_directories(base / "drop" / "in");
    auto request = fm::Build(fm::kXferCopyToRequest, true, 0, {"A:\\in", "1", "C:\\proj"});
    session = request->Sequence();
    Send(std::move(request));
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferAccepted, 0}}));
    // A second request meets the running session.
    Send(fm::Build(fm::kXferCopyToRequest, true, 0, {"A:\\", "1", "C:\\y"}));
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferDenied, 0}}));

    const auto outside = Tree(base / "outside");
    const auto music = Tree(base / "music");
    for (const char* path : {"A:\\in\\..\\..\\outside\\evil", "A:\\in\\proj/evil", "A:\\evil", "A:\\out\\evil",
                                    "B:\\evil", "/tmp/evil", "A:\\in\\", "A:\\in\\a\\\\b"}) {
        Send(Step(fm::kXferCreateFile, 0, Z(path) + Z("3")));
        EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferFileDone, 1}})) << path;
    }
    Send(Step(fm::kXferCreateFolders, 0, Z("2") + Z("A:\\in\\ok") + Z("A:\\in\\..\\..\\outside\\dir")));
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferCreated, 0}}));
    EXPECT_TRUE(fs::is_directory(base / "drop" / "in" / "ok"));
    // The link inside the destination is not followed either.
    fs::create_directory_symlink(base / "outside", base / "drop" / "in" / "ok" / "ln");
    Send(Step(fm::kXferCreateFile, 0, Z("A:\\in\\ok\\ln\\evil") + Z("3")));
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferFileDone, 1}}));
    EXPECT_EQ(Tree(base / "outside"), outside);
    EXPECT_EQ(Tree(base / "music"), music);

    // A good file: a 64-bit size announced, blocks in order, one out of order dropped unanswered.
    Send(Step(fm::kXferCreateFile, 0, Z("A:\\in\\ok\\big.raw") + Z("5368709120")));
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferFileDone, 0}}));
    EXPECT_EQ(far.notices.Of(fm::kNoticeNextFile).back().number, 5368709120u);
    Send(Step(fm::kFileData, 0, Z("A:\\in\\ok\\big.raw") + "first"));
    // The same block written again (a lost acknowledgement) is done once and not answered again.
    Send(Step(fm::kFileData, 0, Z("A:\\in\\ok\\big.raw") + "first"));
    Send(Step(fm::kFileData, 5, Z("A:\\in\\ok\\big.raw") + "wrong"));
    Send(Step(fm::kFileData, 1, Z("A:\\in\\ok\\big.raw") + "+next"));
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferFileDone, 0}, {fm::kXferFileDone, 0}}));
    EXPECT_TRUE(far.notices.SaidText("File block received out of sequence [Rx = 5, Expected = 1]"));
    EXPECT_EQ(Read(base / "drop" / "in" / "ok" / "big.raw"), "first+next");
    // Its announcement again, late, truncates nothing; nor does an earlier file's block.
    Send(Step(fm::kXferCreateFile, 0, Z("A:\\in\\ok\\big.raw") + Z("5368709120")));
    Send(Step(fm::kXferCreateFile, 0, Z("A:\\in\\ok\\next.raw") + Z("0")));
    Send(Step(fm::kFileData, 2, Z("A:\\in\\ok\\big.raw") + "late"));
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferFileDone, 0}}));
    EXPECT_EQ(Read(base / "drop" / "in" / "ok" / "big.raw"), "first+next");
    // The end: concluded, the session gone.
    Send(Step(fm::kXferEnd, 0, ""));
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{fm::kXferConcluded, 0}}));
    EXPECT_FALSE(far.side.IsSessionActive());
    EXPECT_EQ(Tree(base / "outside"), outside);
}

TEST_F(Scripted, ASessionWithoutAnswersEndsAfterSixtySeconds) {
    ASSERT_TRUE(far.side.CopyToRemote({(base / "music" / "loose.txt").string()}, "A:\\"));
    for (int i = 0; i < 299 && far.side.IsSessionActive(); ++i) far.side.Step(200);
    EXPECT_TRUE(far.side.IsSessionActive());
    for (int i = 0; i < 20 && far.side.IsSessionActive(); ++i) far.side.Step(200);
    EXPECT_FALSE(far.side.IsSessionActive());
    EXPECT_TRUE(far.notices.SaidText("stalled for 60 s"));
}

} // namespace

// The payload's texts as the list that grew one text at a time gave them: random payloads with
// and without a last terminator, empty texts, every limit of texts asked for.
TEST(LinkTexts, TextsAreThoseOfTheTextByTextReading) {
    const auto reference = [](const fm::xPacket& p, size_t most) {
        std::vector<std::string> out;
        const uint8_t* data = p.Payload();
        const uint32_t n = p.DataBytes();
        if (!data) return out;
        uint32_t at = 0;
        while (at < n && out.size() < most) {
            const void* end = std::memchr(data + at, 0, n - at);
            const uint32_t len = end ? uint32_t(static_cast<const uint8_t*>(end) - (data + at)) : n - at;
            out.emplace_back(reinterpret_cast<const char*>(data + at), len);
            at += len + 1;
        }
        return out;
    };
    std::mt19937 rng(42);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(rng() % 300, '\0');
        for (char& c : bytes) c = rng() % 4 == 0 ? '\0' : char('a' + rng() % 26);
        fm::xPacket p(false);
        if (!bytes.empty()) {
            bytes.append(2, '\0');  // the check bytes
            p.SetPayload(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
            p.SetTotalLength(uint32_t(bytes.size()) + fm::xPacket::kHeaderBytes);
        }
        // Into a list already holding texts, longer and shorter ones, as the reader reuses it.
        std::vector<std::string> kept(rng() % 6, std::string(rng() % 40, 'x'));
        for (size_t most : {size_t(0), size_t(1), size_t(2), size_t(rng() % 40), SIZE_MAX}) {
            ASSERT_EQ(reference(p, most), fm::Texts(p, most)) << round << " " << most;
            fm::TextsInto(p, most, &kept);
            ASSERT_EQ(reference(p, most), kept) << round << " " << most;
        }
    }
}

// A packet of texts is the frame the header and a payload set afterwards gave: random lists
// (none, empty texts, long ones), types, flags and answers, and one too large for a frame.
TEST(LinkTexts, BuiltPacketsAreTheFramesOfAHeaderAndItsPayload) {
    const auto reference = [](uint8_t type, uint8_t flags, const std::vector<std::string>& texts) {
        auto p = std::make_unique<fm::xPacket>(false);
        p->SetType(type);
        std::string data;
        for (const std::string& t : texts) data.append(t).push_back('\0');
        if (!data.empty()) {
            data.append(2, '\0');
            p->SetPayload(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
            p->SetTotalLength(uint32_t(data.size()) + fm::xPacket::kHeaderBytes);
        }
        p->SetFlags(flags, false);
        p->SealHeader();
        p->SealPayload();
        return std::vector<uint8_t>(p->Frame(), p->Frame() + p->FrameBytes());
    };
    const auto bytes = [](const fm::xPacket& p) { return std::vector<uint8_t>(p.Frame(), p.Frame() + p.FrameBytes()); };
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> texts(rng() % 5);
        for (std::string& t : texts) t.assign(rng() % 3 == 0 ? 0 : rng() % 300, char('a' + rng() % 26));
        const uint8_t type = uint8_t(rng()), flags = uint8_t(rng());
        ASSERT_EQ(bytes(*fm::Build(type, false, flags, texts)), reference(type, flags, texts)) << round;
        const auto request = fm::Build(type, true, flags, texts);
        const auto answer = fm::Answer(type, *request, 3, flags, texts);
        auto expected = reference(type, flags, texts);
        expected[6] = 3;
        expected[7] = request->Sequence();
        const uint16_t crc = fm::Crc16(expected.data(), 14);
        expected[14] = uint8_t(crc);
        expected[15] = uint8_t(crc >> 8);
        ASSERT_EQ(bytes(*answer), expected) << round;
        ASSERT_TRUE(fm::xPacket::CheckHeader(answer->Frame()) && answer->CheckPayload()) << round;
    }
    const std::vector<std::string> huge{std::string(fm::xPacket::kMaxFrameBytes, 'h')};
    EXPECT_EQ(bytes(*fm::Build(9, false, 1, huge)), reference(9, 1, huge));
}
