/*
 * Runs the socket server, client sockets and packet catchers against each other over loopback,
 * with real sockets and threads. One fixture links two managers and learns the handle at each end
 * from the notices; the other gives the server a bare socket as its peer, which takes in bytes
 * only when the test reads. Tests wait for notices, packets or readable sockets with a time limit
 * instead of sleeping. The rest covers the client limit, refused connections and the choice of a
 * port.
 */
#include "filemanager/PacketCatcher.h"
#include "filemanager/SocketLink.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using fm::xClientSocket;
using fm::xPacket;
using fm::xPacketCatcher;
using fm::xSocketManager;
using fm::xSocketNotice;
using fm::xString;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWaitMs = 10000; // only ever reached when something is broken

// A catcher that lets the test wait for its next packet or report.
class WaitingCatcher : public xPacketCatcher {
public:
    // Ticking starts once this object is whole, as the thread calls Report.
    WaitingCatcher() : xPacketCatcher(200, 20, false) {
        SetNotify([this](xPacketCatcher*, intptr_t) { changed_.notify_all(); }, 0);
        Start();
    }
    // The ticking thread calls Report and uses the members below, so it must end before they are
    // destroyed; the base destructor would run too late.
    ~WaitingCatcher() override { Stop(); }
    // Runs on the ticking thread while the test waits on another, hence the lock.
    void Report(const xString& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        reports_.push_back(text.Text());
        changed_.notify_all();
    }
    std::unique_ptr<xPacket> WaitPacket() {
        std::unique_lock<std::mutex> hold(lock_);
        std::unique_ptr<xPacket> p;
        // The condition itself pops the packet, so p is already filled when the wait ends; it
        // stays null after a time-out.
        changed_.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return (p = PopPacket()) != nullptr; });
        return p;
    }
    // Returns the oldest report and leaves it in the list, or an empty text after a time-out.
    std::string WaitReport() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return !reports_.empty(); });
        return reports_.empty() ? "" : reports_.front();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> reports_;
};

Bytes Frame(uint8_t type, uint8_t sequence, Bytes data) {
    xPacket p(false);
    p.SetType(type);
    p.SetSequence(sequence);
    // Room for the data CRC, so 500 data bytes make a frame of 518.
    data.resize(data.size() + 2);
    p.SetPayload(data.data(), uint32_t(data.size()));
    p.SetTotalLength(uint32_t(data.size()) + 16);
    p.SealHeader();
    p.SealPayload();
    return Bytes(p.Frame(), p.Frame() + p.FrameBytes());
}

std::unique_ptr<xPacket> PacketOf(const Bytes& frame) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[frame.size()]);
    std::copy(frame.begin(), frame.end(), bytes.get());
    auto p = std::make_unique<xPacket>(xPacket::EmptyTag{});
    // Adopt takes over the buffer and refuses one whose lengths do not fit; the caller then gets
    // null.
    return p->Adopt(std::move(bytes), uint32_t(frame.size()), false) ? std::move(p) : nullptr;
}

Bytes Popped(const std::unique_ptr<xPacket>& p) { return p ? Bytes(p->Frame(), p->Frame() + p->FrameBytes()) : Bytes{}; }

// A server on an ephemeral loopback port and a second manager linked to it.
struct Linked : ::testing::Test {
    void SetUp() override {
        // Port 0 lets the system pick a free port, so the real number has to be asked for
        // afterwards.
        ASSERT_TRUE(server.StartServer(0));
        port = server.Server()->Port();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(client.Connect("127.0.0.1", port));
        xSocketNotice n;
        // Connect queues the client's notice before it returns, so Pop is enough; the server
        // accepts on its own thread, so its notice has to be waited for.
        ASSERT_TRUE(client.Notices()->Pop(&n));
        EXPECT_EQ(n.message, fm::kConnectMessage);
        EXPECT_EQ(n.client, client.HandleOf(client.Client()));
        outgoing = n.client;
        accepted = WaitNotice(server, fm::kConnectMessage);
        ASSERT_NE(accepted, 0u);
    }
    // Notices of other kinds are taken off the queue and dropped on the way. Zero means that none
    // came in time, as handles are not zero here.
    static uint32_t WaitNotice(xSocketManager& m, uint32_t message) {
        xSocketNotice n;
        while (m.Notices()->Wait(&n, kWaitMs))
            if (n.message == message) return n.client;
        return 0;
    }
    xSocketManager server, client;
    uint16_t port = 0;
    uint32_t outgoing = 0, accepted = 0;
};

TEST_F(Linked, FramesTravelBothWaysThroughCatchers) {
    xClientSocket* far = server.SocketOf(accepted);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(server.HandleOf(far), accepted);
    const fm::TSocketData peer = far->PeerAddress();
    EXPECT_STREQ(peer.address.Text(), "127.0.0.1");
    EXPECT_EQ(peer.port, client.Client()->LocalAddress().port);
    EXPECT_EQ(server.Server()->FindClient(peer), far);
    // The same port at another address must not match, so both parts count.
    EXPECT_EQ(server.Server()->FindClient({xString("127.0.0.2"), peer.port}), nullptr);

    WaitingCatcher near, remote;
    ASSERT_TRUE(near.Bind(&client, outgoing, true));
    ASSERT_TRUE(remote.Bind(&server, accepted, false));
    EXPECT_STREQ(remote.Description().Text(), ("IP = 127.0.0.1, Port = " + std::to_string(peer.port)).c_str());
    near.SetOpen(true);
    remote.SetOpen(true);

    const Bytes there = Frame(80, 1, Bytes(3000, 0x5A)), back = Frame(81, 2, {1, 2, 3});
    ASSERT_TRUE(near.WritePacket(*PacketOf(there)));
    EXPECT_EQ(Popped(remote.WaitPacket()), there);
    ASSERT_TRUE(remote.WritePacket(*PacketOf(back)));
    EXPECT_EQ(Popped(near.WaitPacket()), back);
    remote.SetOpen(false);
    near.SetOpen(false);
}

TEST_F(Linked, HandlesAreLentOnceAndNeverReused) {
    fm::xDataChannel* lent = server.Acquire(accepted);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(server.Acquire(accepted), nullptr);
    EXPECT_TRUE(server.Release(accepted));
    EXPECT_NE(server.Acquire(accepted), nullptr);
    EXPECT_NE(client.Acquire(outgoing), nullptr);
    EXPECT_EQ(client.Acquire(outgoing), nullptr);
    EXPECT_TRUE(client.Release(outgoing));
    // A handle that is not lent out cannot be given back.
    EXPECT_FALSE(client.Release(outgoing));
    EXPECT_EQ(client.Acquire(accepted ^ outgoing ^ 1), nullptr);

    client.CloseClient();
    EXPECT_FALSE(client.IsValidHandle(outgoing));
    EXPECT_FALSE(client.Release(outgoing));
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    const uint32_t again = client.HandleOf(client.Client());
    EXPECT_NE(again, 0u);
    // A new link gets a new number, so whoever still holds the old handle cannot reach the new
    // socket by mistake.
    EXPECT_NE(again, outgoing);
}

// The peer's cut reaches the owner; the client stays listed until removed, and a catcher
// holding half a frame drops it on its time-out.
TEST_F(Linked, PeerCutMidFrame) {
    WaitingCatcher remote;
    ASSERT_TRUE(remote.Bind(&server, accepted, false));
    remote.SetOpen(true);
    const Bytes frame = Frame(80, 1, Bytes(500, 7));
    uint32_t written = 0;
    // 200 of the 518 bytes: the header is complete and the catcher waits for the rest, which will
    // not come.
    ASSERT_TRUE(client.Client()->Write(frame.data(), 200, &written));
    EXPECT_EQ(written, 200u);
    client.CloseClient();
    EXPECT_EQ(WaitNotice(server, fm::kCloseMessage), accepted);
    EXPECT_EQ(server.Server()->ClientCount(), 1);
    EXPECT_FALSE(server.SocketOf(accepted)->IsConnected());
    // Searching at position 0 alone makes this a test of the beginning, as the peer's port behind
    // it differs from run to run.
    EXPECT_EQ(remote.WaitReport().rfind("Timeout - Cancelled packet construction on IP = ", 0), 0u);
    EXPECT_EQ(remote.PopPacket(), nullptr);
    // The catcher gives the channel back before the client behind it is removed below.
    remote.SetOpen(false);

    xClientSocket* gone = server.SocketOf(accepted);
    // TakeChanged clears the flag as it reads it, so one change is told once; the removal sets it
    // again.
    EXPECT_TRUE(server.Server()->TakeChanged());
    EXPECT_FALSE(server.Server()->TakeChanged());
    server.Server()->RemoveClient(gone);
    EXPECT_EQ(server.Server()->ClientCount(), 0);
    EXPECT_TRUE(server.Server()->TakeChanged());
    EXPECT_FALSE(server.IsValidHandle(accepted));
}

// A server with one accepted client whose peer is a bare socket the test reads itself.
struct RawPeer : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(server.StartServer(0));
        uint32_t loopback = 0;
        ASSERT_TRUE(plat::ParseIPv4("127.0.0.1", &loopback));
        ASSERT_TRUE(peer.Create(0, 0));
        // Zero or more covers both a finished connect and one still under way; the server's notice
        // below shows that the link stands.
        ASSERT_GE(peer.StartConnect(loopback, server.Server()->Port()), 0);
        xSocketNotice n;
        ASSERT_TRUE(server.Notices()->Wait(&n, kWaitMs));
        far = server.SocketOf(n.client);
        ASSERT_NE(far, nullptr);
    }
    bool PeerReadable() {
        short returned = 0;
        // Nothing signals the waker never, so the wait ends by the socket or by the time limit.
        return plat::WaitSocket(peer.Fd(), POLLIN, never, int(kWaitMs), &returned) == plat::WaitResult::Socket;
    }
    xSocketManager server;
    plat::TcpSocket peer;
    plat::SocketWaker never;
    xClientSocket* far = nullptr;
};

// Writes larger than the socket buffers: the blocked rest goes out from the socket thread
// while the peer reads; a peer that cuts the link fails the write with what was sent.
TEST_F(RawPeer, BlockedWritesFinishOrFailCleanly) {
    Bytes big(24u << 20);
    // The shift adds one every 8,192 bytes. Without it the pattern would repeat every 256 bytes,
    // and a lost or swapped block could go unseen.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + (i >> 13));
    bool ok = false;
    uint32_t written = 0;
    // The write cannot finish until the peer reads, so it needs a thread of its own; ok and
    // written may be looked at only after the join.
    std::thread writer([&] { ok = far->Write(big.data(), uint32_t(big.size()), &written); });
    Bytes got;
    std::vector<uint8_t> buffer(1 << 16);
    while (got.size() < big.size()) {
        ASSERT_TRUE(PeerReadable());
        const int r = peer.Receive(buffer.data(), uint32_t(buffer.size()));
        ASSERT_GT(r, 0);
        got.insert(got.end(), buffer.begin(), buffer.begin() + r);
    }
    writer.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, big.size());
    EXPECT_TRUE(got == big);

    std::thread cut([&] { ok = far->Write(big.data(), uint32_t(big.size()), &written); });
    // Bytes at the peer prove that the second write has begun before the link is cut.
    ASSERT_TRUE(PeerReadable());
    peer.Close(); // unread bytes: the far end gets a reset
    cut.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(written, big.size());
    uint32_t none = 0;
    // Even a write of no bytes fails once the link is gone, so the connection is checked before
    // the count.
    EXPECT_FALSE(far->Write(big.data(), 0, &none));
}

// Removing a client while its write is blocked releases the writer with what it sent.
TEST_F(RawPeer, RemovingABlockedWriterReleasesIt) {
    Bytes big(32u << 20, 0x33);
    // Starts as true so that the false below must come from Write.
    bool ok = true;
    uint32_t written = 0;
    std::thread writer([&] { ok = far->Write(big.data(), uint32_t(big.size()), &written); });
    ASSERT_TRUE(PeerReadable()); // the write has begun and cannot finish: nobody reads
    // Called while another thread is inside far's Write, so the removal has to wake that writer;
    // otherwise the join below would hang.
    server.Server()->RemoveClient(far);
    writer.join();
    EXPECT_FALSE(ok);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST(SocketLink, ServerRefusesPastItsLimit) {
    xSocketManager server;
    ASSERT_TRUE(server.StartServer(0));
    EXPECT_STREQ(server.Server()->Address().address.Text(), "127.0.0.1");
    std::vector<std::unique_ptr<xClientSocket>> peers;
    for (int i = 0; i < fm::kMaxAcceptedClients; ++i) {
        peers.push_back(std::make_unique<xClientSocket>());
        ASSERT_TRUE(peers.back()->CreateSocket(0));
        ASSERT_TRUE(peers.back()->Connect("127.0.0.1", server.Server()->Port()));
    }
    xSocketNotice n;
    int accepted = 0;
    // Each accepted client brings one notice, so waiting for them makes sure that the server has
    // reached its limit before the next one tries.
    for (int i = 0; i < fm::kMaxAcceptedClients; ++i) accepted += server.Notices()->Wait(&n, kWaitMs) ? 1 : 0;
    EXPECT_EQ(accepted, fm::kMaxAcceptedClients);
    // The ninth is accepted and closed at once: its Connect may already see the close.
    fm::xNoticeQueue told;
    {
        // Declared after told and in an inner block, so the socket is gone before the queue it
        // reports to.
        xClientSocket last;
        last.SetConnectNotify(&told, 0);
        last.SetCloseNotify(&told, 0);
        ASSERT_TRUE(last.CreateSocket(0));
        // The result is left unchecked because success and failure are both possible here; the
        // close notice is what counts.
        last.Connect("127.0.0.1", server.Server()->Port());
        bool closed = false;
        while (!closed && told.Wait(&n, kWaitMs)) closed = n.message == fm::kCloseMessage;
        EXPECT_TRUE(closed);
        EXPECT_FALSE(last.IsConnected());
    }
    EXPECT_EQ(server.Server()->ClientCount(), fm::kMaxAcceptedClients);
    fm::TObjectArray<fm::TSocketData> listed;
    server.Server()->ListPeers(&listed);
    ASSERT_EQ(listed.Count(), fm::kMaxAcceptedClients);
    // The list follows the order of acceptance, so the first peer to connect comes first.
    EXPECT_EQ(listed.At(0)->port, peers[0]->LocalAddress().port);
}

TEST(SocketLink, ConnectRefusals) {
    plat::TcpSocket bound; // bound, not listening: connections to it are refused
    ASSERT_TRUE(bound.Create(0, 0));
    // Holding the port with bound keeps other programs from taking it and listening there during
    // the test.
    const uint16_t closedPort = uint16_t(bound.LocalAddress().port);
    // Host names, the broadcast address and addresses of fewer than four parts are turned away as
    // invalid, with the Winsock code 10022; a valid address without a listener gives 10061,
    // connection refused.
    struct Case {
        const char* address;
        int32_t error;
    } cases[] = {{"localhost", 10022}, {"255.255.255.255", 10022}, {"1.2.3", 10022}, {"127.0.0.1", 10061}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        xClientSocket socket;
        ASSERT_TRUE(socket.CreateSocket(0));
        EXPECT_FALSE(socket.Connect(c.address, closedPort));
        EXPECT_EQ(socket.LastError(), c.error);
        EXPECT_FALSE(socket.IsConnected());
        uint32_t read = 99;
        uint8_t byte = 0;
        EXPECT_FALSE(socket.Read(&byte, 1, &read));
        // On an unconnected socket Read fails without touching the count.
        EXPECT_EQ(read, 99u);
    }
    xSocketManager m;
    EXPECT_FALSE(m.Connect("127.0.0.1", closedPort));
    // A failed connect or start leaves no half-made object behind; callers see null.
    EXPECT_EQ(m.Client(), nullptr);
    EXPECT_FALSE(m.StartServer(0, "example.org"));
    EXPECT_EQ(m.Server(), nullptr);
}

// A taken port moves the server on to the next free one.
TEST(SocketLink, ServerTakesTheNextFreePort) {
    xSocketManager first, second;
    ASSERT_TRUE(first.StartServer(0));
    const uint16_t taken = first.Server()->Port();
    const uint16_t got = second.StartServerFrom(taken, 20);
    // The first server still holds the port taken, so the search has to end on a higher one.
    EXPECT_GT(got, taken);
    EXPECT_EQ(second.Server()->Port(), got);
}

} // namespace
