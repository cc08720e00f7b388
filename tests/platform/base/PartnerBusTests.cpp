// The partner bus: peers in the runtime folder's "koravant-partners", broadcasts to the live
// ones, a stale socket removed, another user's datagrams dropped, a folder others may enter
// refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/base/PartnerBus.h"
#include "support/Unprivileged.h"

namespace {

class PartnerBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("KORAVANT_RUNTIME_DIR");
        saved_ = old ? old : "";
        had_ = old != nullptr;
        ASSERT_FALSE(dir_.Path().empty());
        chmod(dir_.Path().c_str(), 0700);
        setenv("KORAVANT_RUNTIME_DIR", dir_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (had_) setenv("KORAVANT_RUNTIME_DIR", saved_.c_str(), 1);
        else unsetenv("KORAVANT_RUNTIME_DIR");
    }
    static std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
    TempDir dir_;
    std::string saved_;
    bool had_ = false;
};

TEST_F(PartnerBusTest, ABroadcastReachesTheLivePeersAndRemovesAStaleSocket) {
    plat::PartnerBus a, b;
    ASSERT_TRUE(a.Open(1001));
    ASSERT_TRUE(b.Open(1002));
    const std::string folder = plat::PartnerBus::Folder();
    ASSERT_EQ(folder, dir_.Path() + "/koravant-partners/");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A socket whose process is gone: bound, then closed without removing its name.
    {
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s1003.sock", folder.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    EXPECT_EQ(a.Broadcast("hello", 5), 1);
    EXPECT_NE(access((folder + "1003.sock").c_str(), F_OK), 0) << "the stale socket is removed";
    std::vector<uint8_t> got;
    plat::PartnerPeer from;
    ASSERT_TRUE(b.Receive(&got, 64, &from));
    EXPECT_EQ(Text(got), "hello");
    EXPECT_EQ(from.pid, 1001);
    EXPECT_FALSE(b.Receive(&got, 64, &from)) << "one datagram";
    EXPECT_FALSE(a.Receive(&got, 64, &from)) << "a broadcast skips its sender";
    ASSERT_TRUE(b.SendTo(1001, "back", 4));
    ASSERT_TRUE(a.Receive(&got, 2, &from));
    EXPECT_EQ(Text(got), "ba") << "cut to the capacity";
    b.Close();
    EXPECT_NE(access((folder + "1002.sock").c_str(), F_OK), 0) << "a closed bus removes its socket";
    EXPECT_EQ(a.Broadcast("x", 1), 0);
}

// A surface's first mute toggle sends more LED messages than a peer's socket queues: what the
// full queue refuses goes out later, in order, and a gone peer's backlog is dropped.
TEST_F(PartnerBusTest, WhatAFullPeerRefusesWaitsAndArrivesInOrder) {
    plat::PartnerBus a, b;
    ASSERT_TRUE(a.Open(1011));
    ASSERT_TRUE(b.Open(1012));
    uint32_t sent = 0;
    while (sent < 1000 && a.SendTo(1012, &sent, sizeof sent)) ++sent;
    ASSERT_GT(sent, plat::PartnerBus::kMaxWaitingPerPeer) << "the socket's queue plus the backlog";
    ASSERT_LT(sent, 1000u) << "the backlog is bounded";
    EXPECT_EQ(a.Flush(), plat::PartnerBus::kMaxWaitingPerPeer) << "nothing read: nothing moves";
    std::vector<uint8_t> got;
    plat::PartnerPeer from;
    uint32_t next = 0;
    for (int round = 0; round < 1000 && next < sent; ++round) {
        while (b.Receive(&got, 64, &from)) {
            ASSERT_EQ(got.size(), sizeof next);
            uint32_t v = 0;
            std::memcpy(&v, got.data(), sizeof v);
            ASSERT_EQ(v, next) << "in the order sent";
            ++next;
        }
        a.Flush();
    }
    EXPECT_EQ(next, sent);
    EXPECT_EQ(a.Flush(), 0u);
    for (uint32_t i = 0; i < 300; ++i) a.SendTo(1012, &i, sizeof i);
    b.Close();
    EXPECT_EQ(a.Flush(), 0u) << "a gone peer's backlog is dropped";
    EXPECT_FALSE(a.SendTo(1012, "x", 1));
}

// Root would pass every permission: the other user is "nobody". Even with the folder opened to
// it, what it sends is dropped by its credentials.
TEST_F(PartnerBusTest, AnotherUsersDatagramIsDropped) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    plat::PartnerBus b;
    ASSERT_TRUE(b.Open(2002));
    const std::string folder = plat::PartnerBus::Folder();
    const std::string path = folder + "2002.sock";
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    kortest::RunUnprivileged([&] {
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        EXPECT_EQ(sendto(fd, "stop", 4, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 4);
        close(fd);
    });
    std::vector<uint8_t> got;
    plat::PartnerPeer from;
    EXPECT_FALSE(b.Receive(&got, 64, &from)) << "not the same user";
    EXPECT_TRUE(plat::PartnerBus::Folder().empty()) << "a folder others may enter is refused";
    plat::PartnerBus c;
    EXPECT_FALSE(c.Open(2003));
}

TEST_F(PartnerBusTest, WithoutARuntimeFolderThereIsNoBus) {
    unsetenv("KORAVANT_RUNTIME_DIR");
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = xdg ? xdg : "";
    unsetenv("XDG_RUNTIME_DIR");
    plat::PartnerBus a;
    EXPECT_TRUE(plat::PartnerBus::Folder().empty());
    EXPECT_FALSE(a.Open(1));
    if (xdg) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
