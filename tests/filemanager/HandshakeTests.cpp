/*
 * Runs two interpreters against each other and checks what passes between them: how a link
 * password is proven, how forged proofs and silence end the link, and which answers a byte stream
 * draws. The in-memory tests drive both ends by hand: a catcher's OnTick reads its inbox, the
 * interpreter's Step takes in the result and writes, and that write lands in the other inbox. Step
 * is given the elapsed milliseconds, so time-outs are reached without waiting. One test runs real
 * threads over TCP and locks its notices. Ports and notices must outlive the catchers and
 * interpreters that point to them.
 */
#include "filemanager/xFInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using fm::xDataChannel;
using fm::xFInterpreter;
using fm::xNotice;
using fm::xPacket;
using fm::xString;
using Bytes = std::vector<uint8_t>;

// One end of a loopback line: what it writes lands in the other end's inbox; every byte that
// crossed is kept.
class End : public xDataChannel {
public:
    explicit End(const char* name) : name_(name) {}
    xString Describe() override { return xString(name_); }
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        // The peer must be set before anything is written, since the bytes go straight into its
        // inbox. They are also kept twice: wire is one unbroken run, for searching and for walking
        // by length, while frames has one entry per Write call, so a test can pick a frame by
        // index.
        peer->inbox.insert(peer->inbox.end(), bytes, bytes + count);
        wire.insert(wire.end(), bytes, bytes + count);
        frames.emplace_back(bytes, bytes + count);
        *written = count;
        return true;
    }
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override {
        // Takes what fits and leaves the rest for the next call: 10 waiting bytes and a capacity
        // of 4 give reads of 4, 4 and 2. An empty inbox is a success with zero bytes, a quiet line
        // and not a failure.
        const uint32_t n = std::min<uint32_t>(capacity, uint32_t(inbox.size()));
        std::copy(inbox.begin(), inbox.begin() + n, buffer);
        inbox.erase(inbox.begin(), inbox.begin() + n);
        *read = n;
        return true;
    }
    End* peer = nullptr;
    std::deque<uint8_t> inbox;
    Bytes wire;
    std::vector<Bytes> frames;

private:
    const char* name_;
};

class OneEnd : public fm::xPortManager {
public:
    explicit OneEnd(const char* name) : end(name) {}
    xDataChannel* Acquire(uint32_t handle) override { return handle == 1 ? &end : nullptr; }
    bool Release(uint32_t handle) override { return handle == 1; }
    End end;
};

class Notices : public fm::xLinkNotices {
public:
    bool PostNotice(xNotice notice) override {
        // No lock is taken, because the interpreters that post here are stepped by the test's own
        // thread; the threaded test uses LockedNotices.
        got.push_back(std::move(notice));
        return true;
    }
    bool WindowExists(uintptr_t) override { return true; }
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> m;
        for (const xNotice& n : got) m.push_back(n.message);
        return m;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const xNotice& n : got)
            if (n.message == fm::kNoticeStatusText) t.push_back(n.text);
        return t;
    }
    std::vector<xNotice> got;
};

class Side : public xFInterpreter {
public:
    // Two retries, a 3000 ms time-out and a 200 ms tick. The tests supply the time through Step.
    explicit Side(Notices* n) : xFInterpreter(n, 2, 3000, 200, false) {}
    // Stopping here and not in the base means it finishes while the Dispatch override still
    // exists; after this destructor, virtual calls would reach the base version.
    ~Side() override { Stop(); }
    std::vector<uint8_t> dispatched;

protected:
    // Records the type and answers nothing, so dispatched shows which requests got past the
    // password check.
    bool Dispatch(xPacket* p) override {
        dispatched.push_back(p->Type());
        return true;
    }
};

std::unique_ptr<xPacket> Request(uint8_t type) {
    auto p = std::make_unique<xPacket>(true);
    p->SetType(type);
    // Sealed last, because the header CRC covers the type byte just set.
    p->SealHeader();
    return p;
}

struct Pair : ::testing::Test {
    Pair() : nearPorts("near"), farPorts("far"), nearCatcher(500, &nearNotices), farCatcher(500, &farNotices),
             nearSide(&nearNotices), farSide(&farNotices) {
        // The ends are joined before either side is activated, so the first write already has an
        // inbox to land in.
        nearPorts.end.peer = &farPorts.end;
        farPorts.end.peer = &nearPorts.end;
        for (auto [c, m, s] : {std::tuple{&nearCatcher, &nearPorts, &nearSide}, std::tuple{&farCatcher, &farPorts, &farSide}}) {
            EXPECT_TRUE(c->Bind(m, 1, false));
            c->SetAutoAck(true);
            s->SetCatcher(c);
            s->Activate(true);
        }
    }
    // Until the line is quiet: both catchers read, both interpreters take what came.
    void Settle() {
        // Step(0) lets no time pass, so retries and time-outs stand still however many rounds run.
        // What a side writes in one round is read by the other catcher in the next, so the
        // request, answer, proof and signature need several rounds; twenty leave room to spare.
        for (int round = 0; round < 20; ++round) {
            nearCatcher.OnTick();
            farCatcher.OnTick();
            nearSide.Step(0);
            farSide.Step(0);
        }
    }
    void Require(const std::string& password) { farSide.SetRequiredPassword(true, fm::MakeLinkVerifier(password)); }
    // Declaration order matters: members are destroyed in reverse, so the interpreters go first,
    // then the catchers, then the ports and notices they point to.
    Notices nearNotices, farNotices;
    OneEnd nearPorts, farPorts;
    fm::xFLinkCatcher nearCatcher, farCatcher;
    Side nearSide, farSide;
};

using Handshake = Pair;

TEST_F(Handshake, PasswordCasesAndThePeerStaysMuteUntilProven) {
    struct Case {
        const char* required; // null: none required
        const char* outgoing;
        bool heard;
        std::vector<uint32_t> nearMessages;
        std::vector<std::string> farTexts;
    };
    const Case cases[] = {
        {nullptr, "", true, {fm::kNoticeLinkConfirmed}, {}},
        {"Tr0ub4dor&3", "Tr0ub4dor&3", true, {fm::kNoticeLinkConfirmed}, {}},
        {"Tr0ub4dor&3", "tr0ub4dor&3", false, {fm::kNoticeLinkConfirmed, fm::kNoticePasswordWanted},
         {"Wrong link password on far"}},
        {"Tr0ub4dor&3", "", false, {fm::kNoticeLinkConfirmed, fm::kNoticePasswordWanted}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.required ? c.required : "-") + "/" + c.outgoing);
        // Each case builds its own pair and leaves the fixture's alone, so no proof, queue entry
        // or notice carries over from the case before.
        Notices nn, fn;
        OneEnd np("near"), fp("far");
        np.end.peer = &fp.end;
        fp.end.peer = &np.end;
        fm::xFLinkCatcher nc(500, &nn), fc(500, &fn);
        Side n(&nn), f(&fn);
        for (auto [cat, m, s] : {std::tuple{&nc, &np, &n}, std::tuple{&fc, &fp, &f}}) {
            ASSERT_TRUE(cat->Bind(m, 1, false));
            cat->SetAutoAck(true);
            s->SetCatcher(cat);
            s->Activate(true);
        }
        auto settle = [&] {
            for (int round = 0; round < 20; ++round) {
                nc.OnTick();
                fc.OnTick();
                n.Step(0);
                f.Step(0);
            }
        };
        if (c.required) f.SetRequiredPassword(true, fm::MakeLinkVerifier(c.required));
        n.SetOutgoingPassword(c.outgoing);
        // A request before the handshake: acknowledged, but heard only when no password is wanted.
        n.SendPacket(Request(90));
        settle();
        EXPECT_EQ(f.dispatched.size(), c.required ? 0u : 1u);
        n.SendPleaseRespond(true);
        settle();
        n.SendPacket(Request(91));
        settle();
        // Authenticated means that a proof was accepted, not that requests are heard. In the first
        // case no password is required, so it stays false although request 91 is dispatched.
        EXPECT_EQ(f.Authenticated(), c.required && c.heard);
        EXPECT_EQ(n.PeerProven(), c.required && c.heard);
        // Counts type 91 alone, because in the first case dispatched also holds the earlier 90.
        EXPECT_EQ(std::count(f.dispatched.begin(), f.dispatched.end(), 91), c.heard ? 1 : 0);
        // The confirmation comes even when the password is wrong or absent, since the far end
        // still answers the opening request. With an empty password the near end is told that one
        // is wanted, and the far end reports no wrong one.
        EXPECT_EQ(nn.Messages(), c.nearMessages);
        EXPECT_EQ(fn.Texts(), c.farTexts);
        // Time never advanced in this test, so the queues were emptied by acknowledgements and not
        // by giving up. Refused requests are therefore acknowledged too.
        EXPECT_EQ(n.QueueSize(), 0);
        EXPECT_EQ(f.QueueSize(), 0);
        // The password never crosses the line, in either direction.
        for (const Bytes* wire : {&np.end.wire, &fp.end.wire}) {
            const std::string all(wire->begin(), wire->end());
            // An empty string is found at position 0 of any text, so searching for it would fail
            // the check; the empty password is skipped.
            if (*c.outgoing) {
                EXPECT_EQ(all.find(c.outgoing), std::string::npos);
            }
            if (c.required) {
                EXPECT_EQ(all.find(c.required), std::string::npos);
            }
        }
    }
}

TEST_F(Handshake, TheOpeningRequestAndItsAnswerOnTheWire) {
    nearSide.SetOutgoingPassword("secret");
    Require("secret");
    nearSide.SendPleaseRespond(true);
    Settle();
    // near: 32 with compression and a nonce; far: its ack, then 33 (status 17, compression,
    // a password wanted) carrying the nonces, salt and count; then 44, its ack, 45.
    const auto& out = nearPorts.end.frames;
    const auto& back = farPorts.end.frames;
    ASSERT_GE(out.size(), 2u);
    ASSERT_GE(back.size(), 3u);
    const Bytes& first = out[0];
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(first[1], 32);
    EXPECT_EQ(first[13], 3);                        // flags: compression, password follows
    // The length is stored low byte first and the shift binds tighter than the OR: 43 + (0 << 8) =
    // 43, which is also the number of bytes written in that one call.
    EXPECT_EQ(first[2] | first[3] << 8, 16 + 24 + 1 + 2); // a 24-character nonce, NUL, CRC
    EXPECT_EQ(first.size(), 43u);
    // The ack, byte for byte: marker, 6, length 16, the acknowledged type and sequence, CRC.
    Bytes ack = {2, 6, 16, 0, 0, 0, 32, first[7], 0, 0, 0, 0, 0, 0};
    // Taken over the 14 bytes before the CRC itself is appended, low byte first, which brings the
    // frame to the 16 bytes its length field states.
    const uint16_t crc = fm::Crc16(ack.data(), ack.size());
    ack.push_back(uint8_t(crc));
    ack.push_back(uint8_t(crc >> 8));
    EXPECT_EQ(back[0], ack);
    const Bytes& answer = back[1];
    EXPECT_EQ(answer[1], 33);
    EXPECT_EQ(answer[6], 17);
    EXPECT_EQ(answer[7], first[7]); // answers the request's sequence
    EXPECT_EQ(answer[13], 3);
    // Drops the 16 header bytes and the two CRC bytes at the end, leaving just the texts.
    const std::string payload(answer.begin() + 16, answer.end() - 2);
    const std::string nonce(first.begin() + 16, first.begin() + 40);
    // The answer must open with the near end's own nonce, which ties it to this request.
    EXPECT_EQ(payload.compare(0, nonce.size(), nonce), 0);
    EXPECT_NE(payload.find(std::string("\0") + "4096" + std::string(1, '\0'), 0), std::string::npos);
    // The near end's second frame acknowledges the 33 and its third is the proof. On the far side
    // index 2 is the ack of that proof, so the signature sits at index 3.
    EXPECT_EQ(out[1][1], 6);
    EXPECT_EQ(out[2][1], fm::kPasswordProof);
    EXPECT_EQ(back[3][1], fm::kPasswordSignature);
    EXPECT_EQ(back[3][6], 0);
    EXPECT_TRUE(nearSide.PeerProven());
}

// A hostile peer speaks raw frames to a side that requires a password.
TEST_F(Handshake, ForgedProofsAndSilenceCloseTheLink) {
    Require("secret");
    // Builds a frame with valid CRCs and puts it straight into the far inbox, so the near
    // interpreter plays no part. Each text gets its NUL, then two bytes are reserved for the
    // payload CRC: one 24-character nonce gives 24 + 1 + 2 = 27 bytes and a total length of 43.
    // With no texts only the header is sent. The sealing calls come after all fields are set,
    // because the CRCs cover them.
    auto raw = [&](uint8_t type, std::vector<std::string> texts, uint8_t flags) {
        std::string data;
        for (auto& t : texts) data.append(t).push_back('\0');
        xPacket p(true);
        p.SetType(type);
        if (!data.empty()) {
            data.append(2, '\0');
            p.SetPayload(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
            p.SetTotalLength(uint32_t(data.size()) + 16);
        }
        p.SetFlags(flags, false);
        p.SealHeader();
        p.SealPayload();
        farPorts.end.inbox.insert(farPorts.end.inbox.end(), p.Frame(), p.Frame() + p.FrameBytes());
        farCatcher.OnTick();
        farSide.Step(0);
    };
    const std::string nonce = "QUFBQUFBQUFBQUFBQUFBQUFB";
    const std::string junkProof = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    raw(fm::kPasswordProof, {nonce, junkProof}, 0); // a proof with no challenge out
    raw(fm::kPleaseRespond, {nonce}, 3);
    raw(fm::kPasswordProof, {nonce + "x", junkProof}, 0); // the wrong nonce
    raw(90, {}, 0);
    EXPECT_TRUE(farSide.dispatched.empty());
    // A new opening request does not reset the count of wrong proofs: the one without a challenge,
    // the one with a wrong nonce and the empty one below add up to three, and the third closes the
    // link.
    raw(fm::kPleaseRespond, {nonce}, 3);
    raw(fm::kPasswordProof, {}, 0); // no payload at all
    EXPECT_EQ(farNotices.Texts(), (std::vector<std::string>{"Wrong link password on far", "Wrong link password on far",
                                                           "Three wrong link passwords: link closed on far"}));
    EXPECT_FALSE(farCatcher.IsOpen());
    EXPECT_FALSE(farSide.Authenticated());

    // A fresh side: a challenge left unanswered closes it after 30 s of ticks, not before.
    Notices n;
    OneEnd ports("quiet");
    // The challenge that this side writes needs an inbox to land in; nobody reads it, which is the
    // silence being tested.
    ports.end.peer = &nearPorts.end;
    fm::xFLinkCatcher catcher(500, &n);
    Side quiet(&n);
    ASSERT_TRUE(catcher.Bind(&ports, 1, false));
    catcher.SetAutoAck(true);
    quiet.SetCatcher(&catcher);
    quiet.SetRequiredPassword(true, fm::MakeLinkVerifier("secret"));
    quiet.Activate(true);
    xPacket hello(true);
    // One NUL ends the nonce and the other two bytes are room for the payload CRC.
    const std::string data = nonce + std::string(3, '\0');
    hello.SetType(fm::kPleaseRespond);
    hello.SetPayload(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    hello.SetTotalLength(uint32_t(data.size()) + 16);
    hello.SetFlags(3, false);
    hello.SealHeader();
    hello.SealPayload();
    ports.end.inbox.insert(ports.end.inbox.end(), hello.Frame(), hello.Frame() + hello.FrameBytes());
    catcher.OnTick();
    quiet.Step(0);
    // The challenge went out in the Step(0) before, so the clock starts there: 29800 ms is still
    // short of the limit, and the 200 ms that follow reach 30000 exactly.
    quiet.Step(29800);
    EXPECT_TRUE(catcher.IsOpen());
    quiet.Step(200);
    EXPECT_FALSE(catcher.IsOpen());
    EXPECT_EQ(n.Texts(), std::vector<std::string>{"No link password proof within 30 s: link closed on quiet"});
}

TEST_F(Handshake, AnUnansweredOpeningRequestIsReported) {
    farCatcher.SetOpen(false); // the far end hears nothing
    nearSide.SendPleaseRespond(false);
    // With a 3000 ms time-out, 15 ticks of 200 ms count down and the next one acts. Two retries
    // and the giving up therefore take about 3 × 16 = 48 ticks, and 60 leave a margin.
    for (int tick = 0; tick < 60; ++tick) {
        nearCatcher.OnTick();
        nearSide.Step(200);
    }
    EXPECT_EQ(nearNotices.Messages(), std::vector<uint32_t>{fm::kNoticeLinkUnanswered});
    EXPECT_EQ(nearPorts.end.frames.size(), 3u); // written, then twice again
    EXPECT_FALSE(nearSide.LinkConfirmed());
}

} // namespace

#include "filemanager/SocketLink.h"
#include "support/WaitUntil.h"

namespace {

class LockedNotices : public fm::xLinkNotices {
public:
    bool PostNotice(xNotice n) override {
        std::lock_guard<std::mutex> hold(lock);
        got.push_back(std::move(n));
        return true;
    }
    bool WindowExists(uintptr_t) override { return true; }
    // Returns copies made under the lock, so the caller can examine them while the link threads go
    // on posting and the vector may reallocate.
    std::vector<xNotice> Of(uint32_t message) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<xNotice> out;
        for (const xNotice& n : got)
            if (n.message == message) out.push_back(n);
        return out;
    }
    std::mutex lock;
    std::vector<xNotice> got;
};

// Both programs' real threads over a loopback TCP connection: the password is proven, then
// the drives are listed.
TEST(HandshakeOverTcp, ProvenPasswordThenDrives) {
    fm::xSocketManager server, client;
    // Port 0 lets the system choose a free port, which is read back for the client below.
    ASSERT_TRUE(server.StartServer(0));
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Server()->Port()));
    fm::xSocketNotice n;
    ASSERT_TRUE(client.Notices()->Pop(&n));
    const uint32_t outgoing = n.client;
    uint32_t accepted = 0;
    // Other notices may come before the connection, so they are skipped; a Wait that runs out ends
    // the loop with accepted still 0, and the assertion below reports it.
    while (!accepted && server.Notices()->Wait(&n, kortest::kEventWaitMs))
        if (n.message == fm::kConnectMessage) accepted = n.client;
    ASSERT_NE(accepted, 0u);
    // Declared outside the inner block, so the notices outlive the threads that post to them.
    LockedNotices nearNotices, farNotices;
    {
        fm::xFLinkCatcher nearCatcher(fm::xFPacketCatcher::kTcpTimeoutMs, &nearNotices),
            farCatcher(fm::xFPacketCatcher::kTcpTimeoutMs, &farNotices);
        ASSERT_TRUE(nearCatcher.Bind(&client, outgoing, true));
        ASSERT_TRUE(farCatcher.Bind(&server, accepted, false));
        fm::xFInterpreter nearSide(&nearNotices, xFInterpreter::kTcpRetries, xFInterpreter::kTcpTimeoutMs),
            farSide(&farNotices, xFInterpreter::kTcpRetries, xFInterpreter::kTcpTimeoutMs);
        farSide.SetRequiredPassword(true, fm::MakeLinkVerifier("over the wire"));
        farSide.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Takes", "/tmp", false, false}}));
        nearSide.SetOutgoingPassword("over the wire");
        for (auto [c, s] : {std::pair<fm::xFLinkCatcher*, xFInterpreter*>{&nearCatcher, &nearSide}, {&farCatcher, &farSide}}) {
            c->SetAutoAck(true);
            c->Start();
            s->SetCatcher(c);
            s->Activate(true);
        }
        // Sent only after both ends are active, so the far side is ready to answer.
        nearSide.SendPleaseRespond(true);
        EXPECT_TRUE(kortest::WaitUntil([&] { return nearSide.PeerProven(); }));
        // Needs no wait of its own: the near side counts its peer as proven on the signature,
        // which the far side sends after accepting the proof.
        EXPECT_TRUE(farSide.Authenticated());
        EXPECT_TRUE(nearSide.RequestDrives(1, 77));
        EXPECT_TRUE(kortest::WaitUntil([&] { return !nearNotices.Of(fm::kNoticeDrives).empty(); }));
        const auto drives = nearNotices.Of(fm::kNoticeDrives);
        ASSERT_EQ(drives.size(), 1u);
        ASSERT_EQ(drives[0].drives.size(), 1u);
        EXPECT_EQ(drives[0].drives[0].displayText, "A:\\ - Takes");
        EXPECT_EQ(nearNotices.Of(fm::kNoticeLinkConfirmed).size(), 1u);
        for (auto [c, s] : {std::pair<fm::xFLinkCatcher*, xFInterpreter*>{&nearCatcher, &nearSide}, {&farCatcher, &farSide}}) {
            s->Activate(false);
            c->Stop();
        }
    }
}

} // namespace

namespace {

TEST_F(Handshake, ChangedFoldersAreToldAfterTheDelayLastFirst) {
    nearSide.QueueChangedFolder("A:\\a");
    nearSide.QueueChangedFolder("A:\\b");
    // A folder queued twice keeps its first place. The queue is a, b, c and goes out as c, b, a;
    // had the repeat moved it back, the order would be c, a, b.
    nearSide.QueueChangedFolder("A:\\a"); // once
    nearSide.QueueChangedFolder("A:\\c");
    // One tick is not enough for the delay, and Settle adds no time, so nothing may be written
    // until the second Step(200).
    nearSide.Step(200);
    Settle();
    EXPECT_TRUE(nearPorts.end.frames.empty());
    nearSide.Step(200);
    Settle();
    std::vector<int> types;
    for (const Bytes& f : nearPorts.end.frames)
        if (f[1] != 6) types.push_back(f[1]); // beside the ack of the 33 answer
    // The test never calls SendPleaseRespond, so the leading 32 comes from the interpreter itself,
    // which opens the link before it tells the folders.
    EXPECT_EQ(types, (std::vector<int>{32, 50, 50, 50}));
    std::vector<std::string> told;
    for (const xNotice& n : farNotices.got)
        if (n.message == fm::kNoticeFolderChanged) told.push_back(n.text);
    EXPECT_EQ(told, (std::vector<std::string>{"A:\\c", "A:\\b", "A:\\a"}));
}

} // namespace

namespace {

TEST(FileDataCompression, PackedFilesTravelPlain) {
    // The ending is matched without regard to case, and the name must be long enough: dd.tz, with
    // five characters, counts as packed, while d.tz and .zip, with four, do not. The ending
    // includes its dot, so e.gzip is no match.
    const struct {
        const char* name;
        bool plain;
    } cases[] = {{"take.wav", false}, {"a.ZIP", true}, {"b.tgz", true}, {"c.tar.gz", true}, {"dd.tz", true}, {"d.tz", false},
                 {".zip", false}, {"e.gzip", false}, {"f.exe", true}, {"g", false}};
    for (const auto& c : cases) {
        // The 2000 equal letters would compress very well, so a true result can only come from the
        // name. The last two bytes are room for the CRC.
        std::string data = std::string(c.name) + '\0' + std::string(2000, 'a') + std::string(2, '\0');
        fm::xPacket p(false);
        p.SetType(fm::kFileData);
        p.SetPayload(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
        p.SetTotalLength(uint32_t(data.size()) + 16);
        p.SealHeader();
        p.SealPayload();
        EXPECT_EQ(xFInterpreter::PackedFileData(p), c.plain) << c.name;
    }
}

} // namespace

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/TestPaths.h"

namespace {

// A link's whole conversation over a byte string: what the interpreter and its catcher write
// back, frame by frame, and what the interpreter tells the windows, folded into one number.
// Sequence numbers come from a process-wide counter, so they and the header CRC are left out.
class Digest {
public:
    void Add(const void* bytes, size_t n) {
        // Each byte is mixed in before the multiplication, so order counts as well as content. The
        // unsigned product wraps at 64 bits by definition.
        for (size_t i = 0; i < n; ++i) value = (value ^ static_cast<const uint8_t*>(bytes)[i]) * 0x100000001b3ull;
    }
    // Hashes the value's bytes as they lie in memory, so the recorded numbers hold for one byte
    // order.
    void Add(uint64_t v) { Add(&v, sizeof v); }
    void Add(const std::string& s) {
        // The length goes in first, so "ab" then "c" gives another value than "a" then "bc".
        Add(s.size());
        Add(s.data(), s.size());
    }
    uint64_t value = 0xcbf29ce484222325ull;
};

// Has Side's timings but keeps the base Dispatch, so requests are really carried out and answered.
class Plain : public xFInterpreter {
public:
    explicit Plain(Notices* n) : xFInterpreter(n, 2, 3000, 200, false) {}
    ~Plain() override { Stop(); }
};

// Returns void because the ASSERT macros need it; a failed one leaves this function only, not the
// calling test.
void Converse(const Bytes& input, Digest* digest) {
    // The shared folder does not exist, so the answers do not depend on the files of the machine
    // running the test.
    static const auto shares = std::make_shared<fm::xLinkShares>(
        std::vector<fm::TLinkShare>{{"none", "/nonexistent/digest/share", true, true}});
    Notices notices;
    OneEnd port("digest"), far("far");
    port.end.peer = &far.end;
    fm::xFLinkCatcher catcher(500, &notices);
    Plain side(&notices);
    ASSERT_TRUE(catcher.Bind(&port, 1, false));
    catcher.SetAutoAck(true);
    side.SetCatcher(&catcher);
    side.SetShares(shares);
    side.Activate(true);
    // Two reads, so a frame may be cut across them.
    const size_t half = input.size() / 2;
    port.end.inbox.assign(input.begin(), input.begin() + long(half));
    for (int round = 0; round < 80; ++round) {
        // The first half has had two rounds to be read before the rest arrives. An input of 7
        // bytes is cut into 3 and 4.
        if (round == 2) port.end.inbox.insert(port.end.inbox.end(), input.begin() + long(half), input.end());
        catcher.OnTick();
        // The far end here never reads or acknowledges, so packets can stay unanswered. The last
        // 60 rounds give 12000 ms, enough for the first write and two retries to time out.
        side.Step(round < 20 ? 0 : 200); // then the retries and their giving up
    }
    const Bytes& wire = port.end.wire;
    for (size_t at = 0; at + xPacket::kHeaderBytes <= wire.size();) {
        const uint32_t total = uint32_t(wire[at + 2]) | uint32_t(wire[at + 3]) << 8 | uint32_t(wire[at + 4]) << 16 |
                               uint32_t(wire[at + 5]) << 24;
        // A total below the header size would let the walk stall, forever at 0, so it is checked
        // before the position moves on.
        ASSERT_GE(total, xPacket::kHeaderBytes);
        ASSERT_LE(at + total, wire.size());
        Bytes frame(wire.begin() + long(at), wire.begin() + long(at + total));
        // In an ack, byte 7 is the acknowledged sequence, so it is cleared there as well. The CRC
        // in bytes 14 and 15 covers that byte and must go with it.
        frame[7] = frame[14] = frame[15] = 0;
        digest->Add(frame.size());
        digest->Add(frame.data(), frame.size());
        at += total;
    }
    // Two counters share one number, received in the upper half and given up in the lower; the
    // cast keeps a negative value from spilling upwards.
    digest->Add(uint64_t(side.PacketsReceived()) << 32 | uint32_t(side.PacketsGivenUp()));
    for (const xNotice& n : notices.got) {
        digest->Add(uint64_t(n.message) << 8 | n.flags);
        digest->Add(n.text);
        digest->Add(n.number);
        for (const std::string& t : n.texts) digest->Add(t);
        // Only the numbers of drives and entries are folded in, not their contents.
        digest->Add(uint64_t(n.drives.size()) << 32 | n.entries.size());
    }
}

// The numbers were taken from the link code before its queues and buffers were made lazy.
TEST(LinkConversation, SeedsAndRandomFramesGiveTheRecordedAnswers) {
    std::vector<std::filesystem::path> seeds;
    // Every file in the folder is folded in, so adding, removing or changing a seed changes the
    // expected seed number.
    for (const auto& e : std::filesystem::directory_iterator(std::string(kortest::SourceDir()) + "/fuzz/corpus/linkstream"))
        seeds.push_back(e.path());
    // A directory is listed in no fixed order, and the digest depends on order.
    std::sort(seeds.begin(), seeds.end());
    ASSERT_GE(seeds.size(), 6u);
    Digest seedDigest;
    for (const auto& path : seeds) {
        std::ifstream in(path, std::ios::binary);
        Converse(Bytes(std::istreambuf_iterator<char>(in), {}), &seedDigest);
    }
    // Requests of every kind the link knows, with short payloads of noise, a few to a read.
    const uint8_t types[] = {17, 32, 33, 34, 36, 37, 38, 39, 40, 41, 44, 45, 48, 49, 50, 52, 53, 54, 55, 56, 57,
                             80, 81, 82, 83, 84, 85, 87, 96, 97, 115, 116, 117, 118, 119, 120, 129, 130, 131, 132,
                             133, 134, 6, 0, 255};
    uint32_t state = 79;
    // The comma runs the assignment first and returns the upper 16 bits of the new state, as the
    // low bits of such a generator repeat quickly. With a fixed start the inputs are the same on
    // each run, provided the calls to next keep their number and order.
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
    Digest randomDigest;
    for (int input = 0; input < 150; ++input) {
        Bytes bytes;
        for (int frames = 1 + int(next() % 4); frames > 0; --frames) {
            xPacket p(false);
            p.SetType(types[next() % std::size(types)]);
            p.SetSequence(uint8_t(next()));
            // A few texts (folder-like and not), now and then a stray byte, or no payload.
            Bytes data;
            for (int texts = int(next() % 4); texts > 0; --texts) {
                static const char* const starts[] = {"A:\\", "B:\\none\\", "", "..\\", "X:\\ - none"};
                for (const char* c = starts[next() % std::size(starts)]; *c; ++c) data.push_back(uint8_t(*c));
                // Seven times in eight this gives a printable character from 33 to 126 (0 + 33 to
                // 93 + 33), otherwise any byte, even a zero that splits the text.
                for (int n = int(next() % 12); n > 0; --n) data.push_back(uint8_t(next() % 8 ? next() % 94 + 33 : next()));
                data.push_back(0);
            }
            // The second draw happens only when there is no text; it decides between no payload
            // and one made of the two CRC bytes alone, with a total length of 18.
            if (!data.empty() || next() % 2) {
                data.resize(data.size() + 2);
                ASSERT_TRUE(p.SetPayload(data.data(), uint32_t(data.size())));
                p.SetTotalLength(uint32_t(data.size()) + 16);
            }
            p.SetFlags(uint8_t(next() % 4), false);
            p.SealHeader();
            p.SealPayload();
            if (next() % 3 == 0) bytes.push_back(uint8_t(next())); // noise before it
            bytes.insert(bytes.end(), p.Frame(), p.Frame() + p.FrameBytes());
        }
        Converse(bytes, &randomDigest);
    }
    // A change in the folded frames, counters or notices shows here as a different number, without
    // telling which input caused it.
    EXPECT_EQ(seedDigest.value, 16118277157316518154ull);
    EXPECT_EQ(randomDigest.value, 11046392124518458149ull);
}

} // namespace
