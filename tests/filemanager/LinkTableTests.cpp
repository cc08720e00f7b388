// The process's link table over real loopback connections: the server's port search, a link per
// accepted connection with the incoming password, the current TCP/IP link and its removal.
#include "filemanager/xLinkTable.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/WaitUntil.h"

namespace {

using fm::xNotice;

class Notices : public fm::xLinkNotices {
public:
    bool PostNotice(xNotice n) override {
        std::lock_guard<std::mutex> hold(lock);
        got.push_back(std::move(n));
        return true;
    }
    bool WindowExists(uintptr_t) override { return true; }
    size_t Count(uint32_t message) {
        std::lock_guard<std::mutex> hold(lock);
        size_t n = 0;
        for (const xNotice& x : got) n += x.message == message;
        return n;
    }
    std::mutex lock;
    std::vector<xNotice> got;
};

TEST(LinkTable, ServerTakesTheNextFreePortOfItsTwenty) {
    // A port some other program holds.
    fm::xSocketManager other;
    ASSERT_TRUE(other.StartServer(0));
    const uint16_t taken = other.Server()->Port();
    Notices notices;
    fm::xLinkTable table(&notices);
    ASSERT_TRUE(table.StartServer("127.0.0.1", taken));
    EXPECT_GT(table.ServerPort(), taken);
    EXPECT_LT(table.ServerPort(), taken + fm::kServerPortTries);
    EXPECT_EQ(table.SocketManager()->Server()->Port(), table.ServerPort());
    // No connection: no current link, and removing none does nothing.
    EXPECT_EQ(table.CurrentTcpLink(), nullptr);
    table.RemoveLink(nullptr);
    EXPECT_EQ(table.LinkCount(), 0u);
}

TEST(LinkTable, AcceptedConnectionGetsALinkWithThePasswordAndCloseRemovesIt) {
    Notices serverNotices, clientNotices;
    fm::xLinkTable server(&serverNotices);
    ASSERT_TRUE(server.StartServer("127.0.0.1", 0));
    fm::TLinkSettings settings;
    settings.passwordRequired = 1;
    settings.incoming = fm::MakeLinkVerifier("right one", fm::kMinLinkIterations);

    fm::xLinkTable client(&clientNotices);
    ASSERT_TRUE(client.StartServer("127.0.0.1", 0));
    ASSERT_TRUE(client.SocketManager()->Connect("127.0.0.1", server.SocketManager()->Server()->Port()));
    const uint32_t outgoing = client.SocketManager()->HandleOf(client.SocketManager()->Client());
    ASSERT_NE(outgoing, 0u);

    fm::xSocketNotice n;
    uint32_t accepted = 0;
    while (accepted == 0 && server.SocketManager()->Notices()->Wait(&n, kortest::kEventWaitMs))
        if (server.OnSocketNotice(n, settings) && n.message == fm::kConnectMessage) accepted = n.client;
    ASSERT_NE(accepted, 0u);
    ASSERT_EQ(server.LinkCount(), 1u);

    // The outgoing link proves the password the accepted link was given.
    fm::xFInterpreter* link = client.AddTcpLink(outgoing);
    ASSERT_NE(link, nullptr);
    client.SetTcpClientLink(link);
    client.SetActiveHandle(int32_t(outgoing));
    EXPECT_EQ(client.CurrentTcpLink(), link);
    EXPECT_NE(client.FindCatcher(link), nullptr);
    link->SetOutgoingPassword("right one");
    link->Activate(true);
    link->SendPleaseRespond(true);
    EXPECT_TRUE(kortest::WaitUntil([&] { return link->PeerProven(); }));
    EXPECT_TRUE(link->RequestDrives(1, 5));
    EXPECT_TRUE(kortest::WaitUntil([&] { return clientNotices.Count(fm::kNoticeDrives) == 1; }));

    // The server side browses the accepted connection once it is the active one.
    server.SetActiveHandle(int32_t(accepted));
    ASSERT_NE(server.CurrentTcpLink(), nullptr);

    // The peer goes: its link leaves the table, the active handle falls back.
    client.RemoveLink(link);
    EXPECT_EQ(client.TcpClientLink(), nullptr);
    EXPECT_EQ(client.CurrentTcpLink(), nullptr);
    client.SocketManager()->CloseClient();
    bool removed = false;
    while (!removed && server.SocketManager()->Notices()->Wait(&n, kortest::kEventWaitMs))
        removed = server.OnSocketNotice(n, settings) && n.message == fm::kCloseMessage;
    ASSERT_TRUE(removed);
    EXPECT_EQ(server.LinkCount(), 0u);
    EXPECT_EQ(server.CurrentTcpLink(), nullptr);
    EXPECT_EQ(server.ActiveHandle(), -1);
}

} // namespace
