// The process's link table over real loopback connections: the server's port search, a link per
// accepted connection with the incoming password, the current TCP/IP link and its removal.
#include "filemanager/xLinkTable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "support/WaitUntil.h"
#include "support/TempFolders.h"

namespace {

using fm::xNotice;

// Records what a table posts so that a test can poll for it. The mutex lets a test read the list
// while links are still adding to it.
class Notices : public fm::xLinkNotices {
public:
    bool PostNotice(xNotice n) override {
        std::lock_guard<std::mutex> hold(lock);
        got.push_back(std::move(n));
        return true;
    }
    // The tests have no real windows, so each window counts as present.
    bool WindowExists(uintptr_t) override { return true; }
    size_t Count(uint32_t message) {
        std::lock_guard<std::mutex> hold(lock);
        size_t n = 0;
        for (const xNotice& x : got) n += x.message == message;
        return n;
    }
    // Public because StatusTexts and Said hold it while they walk the list themselves.
    std::mutex lock;
    std::vector<xNotice> got;
};

TEST(LinkTable, ServerTakesTheNextFreePortOfItsTwenty) {
    // A port some other program holds.
    fm::xSocketManager other;
    // Port 0 lets the system pick a free port, which is read back below. It stays occupied as long
    // as this manager lives.
    ASSERT_TRUE(other.StartServer(0));
    const uint16_t taken = other.Server()->Port();
    Notices notices;
    fm::xLinkTable table(&notices);
    ASSERT_TRUE(table.StartServer("127.0.0.1", taken));
    EXPECT_GT(table.ServerPort(), taken);
    // With 40000 taken, the search may end at 40001 or later, but below 40000 + kServerPortTries.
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
    // A handle of 0 stands for no connection.
    const uint32_t outgoing = client.SocketManager()->HandleOf(client.SocketManager()->Client());
    ASSERT_NE(outgoing, 0u);

    fm::xSocketNotice n;
    uint32_t accepted = 0;
    // Every notice goes through OnSocketNotice first and its message is looked at afterwards, so
    // the table misses none. The loop also ends when Wait gives up, and the check below then
    // reports the missing connection.
    while (accepted == 0 && server.SocketManager()->Notices()->Wait(&n, kortest::kEventWaitMs))
        if (server.OnSocketNotice(n, settings) && n.message == fm::kConnectMessage) accepted = n.client;
    ASSERT_NE(accepted, 0u);
    ASSERT_EQ(server.LinkCount(), 1u);

    // The outgoing link proves the password the accepted link was given.
    fm::xFInterpreter* link = client.AddTcpLink(outgoing);
    ASSERT_NE(link, nullptr);
    // AddTcpLink only makes the link. The client link and the active handle are set separately
    // here, steps for which the proxy test relies on ConnectTcpLink.
    client.SetTcpClientLink(link);
    client.SetActiveHandle(int32_t(outgoing));
    EXPECT_EQ(client.CurrentTcpLink(), link);
    EXPECT_NE(client.FindCatcher(link), nullptr);
    // The password is set before the link is activated and the peer is asked to respond, so it is
    // there when the handshake needs it.
    link->SetOutgoingPassword("right one");
    link->Activate(true);
    link->SendPleaseRespond(true);
    // No notices are pumped while waiting: once the connection has been accepted and has its link,
    // the handshake runs on without the test's help.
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
    // -1 means that no connection is active.
    EXPECT_EQ(server.ActiveHandle(), -1);
}

// A proxy that reads the first frame, connects where it names and then forwards both ways.
constexpr const char* kProxyScript = R"(
import socket, struct, sys, threading
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
c, _ = listener.accept()
def read(n):
    b = b""
    while len(b) < n:
        d = c.recv(n - len(b))
        if not d:
            sys.exit(1)
        b += d
    return b
head = read(16)
rest = read(struct.unpack("<I", head[2:6])[0] - 16)
texts = rest[:-2].split(b"\0")
print(head[1], texts[0].decode(), texts[1].decode(), flush=True)
t = socket.create_connection((texts[0].decode(), int(texts[1])))
def pump(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d:
                break
            b.sendall(d)
    except OSError:
        pass
    try:
        b.shutdown(socket.SHUT_WR)
    except OSError:
        pass
threading.Thread(target=pump, args=(t, c), daemon=True).start()
pump(c, t)
)";

// The script prints its port, takes one connection and reads a 16-byte head. Bytes 2 to 5 hold the
// whole frame's length, low byte first, so a length of 40 leaves 24 bytes to read. The address and
// port follow as NUL-ended texts, and the script prints them before it connects onward.
TEST(LinkTable, ProxyIsToldTheRealAddressFirstAndThenCarriesTheLink) {
    Notices serverNotices, clientNotices;
    fm::xLinkTable server(&serverNotices);
    ASSERT_TRUE(server.StartServer("127.0.0.1", 0));
    const uint16_t serverPort = server.SocketManager()->Server()->Port();
    std::string dirPath = kortest::TempTemplate("linkproxyXXXXXX");
    char* dir = dirPath.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string script = std::string(dir) + "/proxy.py";
    std::ofstream(script) << kProxyScript;
    // With exec the shell is replaced by Python, so pclose waits for the script itself.
    FILE* proxy = popen(("exec python3 " + script).c_str(), "r");
    ASSERT_NE(proxy, nullptr);
    char line[128] = {};
    // Blocks until the script has printed its port, which it does only after it is listening, so
    // the connection below can't come too early.
    ASSERT_NE(fgets(line, sizeof line, proxy), nullptr);

    fm::TLinkSettings settings;
    settings.passwordRequired = 0;
    settings.proxyEnabled = true;
    settings.proxyAddress = "127.0.0.1";
    // atoi stops at the newline that fgets keeps.
    settings.proxyPort = std::to_string(std::atoi(line));
    fm::xLinkTable client(&clientNotices);
    ASSERT_TRUE(client.StartServer("127.0.0.1", 0));
    // The call names the server's real address; the settings alone send the connection by way of
    // the proxy.
    fm::xFInterpreter* link = client.ConnectTcpLink("127.0.0.1", serverPort, settings);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(client.TcpClientLink(), link);
    EXPECT_EQ(client.CurrentTcpLink(), link);
    ASSERT_NE(fgets(line, sizeof line, proxy), nullptr);
    EXPECT_EQ(std::string(line), "34 127.0.0.1 " + std::to_string(serverPort) + "\n");

    // The link's own handshake and a listing go through the proxy.
    fm::xSocketNotice n;
    // The server's notices must be handled while the test waits, as the accepted connection gets
    // its link only in OnSocketNotice. Without this the handshake would have no partner.
    auto serve = [&] {
        while (server.SocketManager()->Notices()->Pop(&n)) server.OnSocketNotice(n, settings);
    };
    EXPECT_TRUE(kortest::WaitUntil([&] { return link->LinkConfirmed(); }, serve));
    EXPECT_TRUE(link->RequestDrives(1, 5));
    EXPECT_TRUE(kortest::WaitUntil([&] { return clientNotices.Count(fm::kNoticeDrives) == 1; }, serve));
    client.RemoveLink(link);
    // Closing comes before pclose. The script ends when its client's stream ends, and pclose would
    // otherwise wait for a process that is still forwarding.
    client.SocketManager()->CloseClient();
    pclose(proxy);
    std::remove(script.c_str());
    // rmdir removes only an empty folder, so the script file is deleted first.
    rmdir(dir);
}

} // namespace

#include <filesystem>

#include "filemanager/LinkSettings.h"
#include "support/LineRelay.h"
#include "support/PtyCable.h"

namespace {

// The status texts both ends gave, for a failure's message.
std::string StatusTexts(Notices& a, Notices& b) {
    std::string out;
    for (Notices* n : {&a, &b}) {
        std::lock_guard<std::mutex> hold(n->lock);
        for (const xNotice& x : n->got)
            if (x.message == fm::kNoticeStatusText) out += (n == &a ? "[here] " : "[there] ") + x.text + "\n";
    }
    return out;
}

// Searching backwards from position 0 can match only at the very start, so this tests for a
// prefix. The rest of the text may vary.
bool Said(Notices& n, const std::string& start) {
    std::lock_guard<std::mutex> hold(n.lock);
    for (const xNotice& x : n.got)
        if (x.message == fm::kNoticeStatusText && x.text.rfind(start, 0) == 0) return true;
    return false;
}

// A missing file reads as an empty string, so callers can poll for a file that has not been
// created yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A serial cable (a pty pair): this end's serial link over the slave as the program makes it,
// the peer's link over the master. Each end requires the other's password; both prove theirs,
// then a file crosses each way and arrives byte for byte, Xon/Xoff and NUL bytes included.
TEST(LinkTable, SerialLinkEndsProveEachOtherAndCopyBothWaysOverAPty) {
    namespace fs = std::filesystem;
    // Declared ahead of the tables and so destroyed after them: the peer's link holds a pointer to
    // the cable.
    kortest::PtyCable cable;
    ASSERT_TRUE(cable.Ok());
    std::string tmpl = kortest::TempTemplate("linkserialXXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    kortest::RememberTempFolder(tmpl);
    const std::string share = tmpl + "/share", peerHome = tmpl + "/peer";
    fs::create_directories(share);
    fs::create_directories(peerHome);
    std::string take(60000, '\0'), up(23456, '\0');
    // The pattern shifts by one every 256 bytes: byte 0 is 0 and byte 256 is 1. No two such blocks
    // in the file are alike, so a lost or swapped block shows up in the comparison.
    for (size_t i = 0; i < take.size(); ++i) take[i] = char(i * 31 + i / 256);
    // The first 97 bytes are plain 0x13 and 0x11. The second operand then grows by one every 97
    // bytes, and at i = 1649 it is 0x11, which turns 0x11 into NUL.
    for (size_t i = 0; i < up.size(); ++i) up[i] = char(i % 3 ? 0x11 : 0x13) ^ char(i / 97);
    std::ofstream(share + "/take.raw", std::ios::binary) << take;
    std::ofstream(peerHome + "/up.raw", std::ios::binary) << up;

    Notices here, there;
    fm::xLinkTable program(&here);
    // The share is reached from the other end as drive A:, so "A:\take.raw" there is take.raw in
    // this folder.
    program.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Takes", share, true, false}}));
    fm::TLinkSettings mine;
    mine.passwordRequired = 1;
    mine.incoming = fm::MakeLinkVerifier("program pass", fm::kMinLinkIterations);
    mine.outgoing = "peer pass";
    fm::xSerialManager* ports = program.ScanSerialPorts({cable.SlavePath()});
    // 0 means that the path is not among the scanned ports.
    const uint32_t number = ports->PortNumber(fm::xString(cable.SlavePath().c_str()));
    ASSERT_NE(number, 0u);

    fm::xLinkTable peer(&there);
    fm::xFInterpreter* theirs = peer.AddSerialLink(&cable, 1);
    ASSERT_NE(theirs, nullptr);
    fm::TLinkSettings peerSettings;
    peerSettings.passwordRequired = 1;
    peerSettings.incoming = fm::MakeLinkVerifier("peer pass", fm::kMinLinkIterations);
    // AddSerialLink takes no settings, unlike UseSerialPort, so the required password is applied
    // by hand before the link is activated.
    peer.ApplyPasswordSettings(peerSettings, theirs);
    theirs->SetOutgoingPassword("program pass");
    theirs->Activate(true);

    ASSERT_TRUE(program.UseSerialPort(true, int32_t(number), mine));
    fm::xFInterpreter* link = program.SerialLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(program.SelectedSerialPort(), int32_t(number));
    // Sent only now that both ends have an active link on the cable; it sets the handshake going.
    theirs->SendPleaseRespond(true);
    ASSERT_TRUE(kortest::WaitUntil([&] { return link->PeerProven() && theirs->PeerProven(); }));
    EXPECT_TRUE(link->Authenticated());
    EXPECT_TRUE(theirs->Authenticated());

    ASSERT_TRUE(theirs->CopyFromRemote({"A:\\take.raw"}, peerHome));
    // Both conditions are needed: the session must be over, and the bytes must match, since a file
    // still being written or cut short would differ.
    ASSERT_TRUE(kortest::WaitUntil([&] { return !theirs->IsSessionActive() && ReadFile(peerHome + "/take.raw") == take; }))
        << StatusTexts(here, there);
    ASSERT_TRUE(theirs->CopyToRemote({peerHome + "/up.raw"}, "A:\\"));
    ASSERT_TRUE(kortest::WaitUntil([&] { return !theirs->IsSessionActive() && ReadFile(share + "/up.raw") == up; }))
        << StatusTexts(here, there) << "session active: " << theirs->IsSessionActive() << ", " << ReadFile(share + "/up.raw").size()
        << " bytes";
    EXPECT_EQ(ReadFile(share + "/take.raw"), take) << "a copy keeps its source";

    // The same port chosen again keeps the link; Cancel keeps it too.
    ASSERT_TRUE(program.UseSerialPort(true, int32_t(number), mine));
    ASSERT_TRUE(program.UseSerialPort(false, -1, mine));
    EXPECT_EQ(program.SerialLink(), link);
    EXPECT_EQ(program.LinkCount(), 1u);
}

// A relay through this end: the serial link's peer holds the file, a TCP/IP peer gets it; the
// middle forwards only once the serial peer proved its password.
TEST(LinkTable, CopyRelayedFromTheSerialLinkToATcpLinkArrivesWhole) {
    namespace fs = std::filesystem;
    kortest::PtyCable cable;
    ASSERT_TRUE(cable.Ok());
    std::string tmpl = kortest::TempTemplate("linkrelayXXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    kortest::RememberTempFolder(tmpl);
    const std::string from = tmpl + "/from", to = tmpl + "/to";
    fs::create_directories(from + "/set");
    fs::create_directories(to);
    std::string take(45000, '\0');
    for (size_t i = 0; i < take.size(); ++i) take[i] = char(i * 17 + i / 300);
    std::ofstream(from + "/set/take.raw", std::ios::binary) << take;
    std::ofstream(from + "/set/empty.txt", std::ios::binary);
    // Each of the three ends requires a different password, so a link that proves itself with the
    // wrong end's password fails the wait below.
    auto verifier = [](const char* password) { return fm::MakeLinkVerifier(password, fm::kMinLinkIterations); };

    Notices serialNotices, middleNotices, tcpNotices;
    fm::xLinkTable serialPeer(&serialNotices);
    serialPeer.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"From", from, false, false}}));
    fm::xFInterpreter* source = serialPeer.AddSerialLink(&cable, 1);
    ASSERT_NE(source, nullptr);
    fm::TLinkSettings sourceSettings;
    sourceSettings.passwordRequired = 1;
    sourceSettings.incoming = verifier("source pass");
    serialPeer.ApplyPasswordSettings(sourceSettings, source);
    source->SetOutgoingPassword("middle pass");
    source->Activate(true);

    fm::xLinkTable tcpPeer(&tcpNotices);
    tcpPeer.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"To", to, true, false}}));
    ASSERT_TRUE(tcpPeer.StartServer("127.0.0.1", 0));
    fm::TLinkSettings tcpSettings;
    tcpSettings.passwordRequired = 1;
    tcpSettings.incoming = verifier("target pass");

    fm::xLinkTable middle(&middleNotices);
    fm::xSerialManager* ports = middle.ScanSerialPorts({cable.SlavePath()});
    fm::TLinkSettings middleSettings;
    middleSettings.passwordRequired = 1;
    middleSettings.incoming = verifier("middle pass");
    // This password goes out on the serial link. The TCP/IP link needs another one and therefore
    // gets its own settings object below.
    middleSettings.outgoing = "source pass";
    ASSERT_TRUE(middle.UseSerialPort(true, int32_t(ports->PortNumber(fm::xString(cable.SlavePath().c_str()))), middleSettings));
    fm::xFInterpreter* serial = middle.SerialLink();
    ASSERT_NE(serial, nullptr);
    // This table never starts a server, so its socket side is started as a client before it
    // connects.
    middle.StartClient();
    fm::TLinkSettings outgoing;
    outgoing.outgoing = "target pass";
    fm::xFInterpreter* tcp = middle.ConnectTcpLink("127.0.0.1", tcpPeer.SocketManager()->Server()->Port(), outgoing);
    ASSERT_NE(tcp, nullptr);
    // Only the TCP/IP peer accepts a connection, so only its notices need handling during the
    // waits.
    auto serve = [&] {
        fm::xSocketNotice n;
        while (tcpPeer.SocketManager()->Notices()->Pop(&n)) tcpPeer.OnSocketNotice(n, tcpSettings);
    };
    source->SendPleaseRespond(true);
    // The middle must have proved itself to the source as well as the reverse, so the serial link
    // is also checked for Authenticated.
    ASSERT_TRUE(kortest::WaitUntil([&] { return serial->PeerProven() && tcp->PeerProven() && serial->Authenticated(); }, serve));

    // The folder path is on the serial peer and the target path on the TCP/IP peer. Copying
    // "A:\set" to "A:\" therefore creates the folder "set" inside the target share.
    ASSERT_TRUE(serial->CopyBetweenLinks({"A:\\set"}, "A:\\", tcp));
    ASSERT_TRUE(kortest::WaitUntil(
        [&] { return !serial->IsSessionActive() && !source->IsSessionActive() && ReadFile(to + "/set/take.raw") == take; }, serve));
    // Checked for existence, because ReadFile gives the same empty string for an empty file and a
    // missing one.
    EXPECT_TRUE(fs::is_regular_file(to + "/set/empty.txt"));
    EXPECT_EQ(ReadFile(from + "/set/take.raw"), take);
}

// Both ends over their own serial ports, joined by a line that spoils one byte of the sharing
// end's data: the spoilt frame is sent again and the file arrives whole.
TEST(LinkTable, SerialLineResendsASpoiltBlockAndACutEndsTheMoveAtOnce) {
    namespace fs = std::filesystem;
    kortest::LineRelay line;
    ASSERT_TRUE(line.Ok());
    std::string tmpl = kortest::TempTemplate("linklineXXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    kortest::RememberTempFolder(tmpl);
    const std::string share = tmpl + "/share", home = tmpl + "/home";
    fs::create_directories(share);
    fs::create_directories(home);
    std::string take(50000, '\0');
    // The fixed seed makes the same bytes on each run, so the spoilt position falls on the same
    // data.
    std::mt19937 noise(5); // beyond compression: the bytes cross the line as they are
    for (char& c : take) c = char(noise());
    std::ofstream(share + "/take.raw", std::ios::binary) << take;

    Notices sharing, taking;
    // a shares the file and sits on path 0, b takes it on path 1. Side 0 of the relay therefore
    // counts and spoils what a sends.
    fm::xLinkTable a(&sharing), b(&taking);
    a.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Takes", share, true, false}}));
    fm::TLinkSettings sa, sb;
    sa.passwordRequired = 1;
    sa.incoming = fm::MakeLinkVerifier("a pass", fm::kMinLinkIterations);
    sa.outgoing = "b pass";
    sb.passwordRequired = 1;
    sb.incoming = fm::MakeLinkVerifier("b pass", fm::kMinLinkIterations);
    sb.outgoing = "a pass";
    fm::xSerialManager* pa = a.ScanSerialPorts({line.Path(0)});
    fm::xSerialManager* pb = b.ScanSerialPorts({line.Path(1)});
    ASSERT_TRUE(a.UseSerialPort(true, int32_t(pa->PortNumber(fm::xString(line.Path(0).c_str()))), sa));
    ASSERT_TRUE(b.UseSerialPort(true, int32_t(pb->PortNumber(fm::xString(line.Path(1).c_str()))), sb));
    fm::xFInterpreter* la = a.SerialLink();
    fm::xFInterpreter* lb = b.SerialLink();
    ASSERT_TRUE(la && lb);
    ASSERT_TRUE(kortest::WaitUntil([&] { return la->PeerProven() && lb->PeerProven(); })) << StatusTexts(sharing, taking);

    // The handshake has already crossed the line, so positions are counted from here. An offset of
    // 20000 then falls inside the 50000 bytes of the file. The fault is set before the copy
    // starts, or the byte could have passed already.
    const uint64_t before = line.Carried(0);
    line.CorruptAt(0, before + 20000);
    ASSERT_TRUE(lb->CopyFromRemote({"A:\\take.raw"}, home));
    ASSERT_TRUE(kortest::WaitUntil([&] { return !lb->IsSessionActive() && ReadFile(home + "/take.raw") == take; }))
        << StatusTexts(sharing, taking) << ReadFile(home + "/take.raw").size() << " bytes";
    // A transfer without repeats costs the 50000 bytes plus a little framing, so passing 55000
    // shows that a block was sent twice.
    EXPECT_GT(line.Carried(0) - before, take.size() + 5000) << "the spoilt block came again";
    EXPECT_EQ(ReadFile(share + "/take.raw"), take);

    // Cut during a move: both ends say so at once (not after the 60 s stall), the source stays.
    std::string longer(400000, '\0');
    for (char& c : longer) c = char(noise());
    std::ofstream(share + "/long.raw", std::ios::binary) << longer;
    // 30000 bytes are far short of the 400000 to be moved, so the cut lands in the middle of the
    // transfer.
    line.CutAfter(0, line.Carried(0) + 30000);
    ASSERT_TRUE(lb->MoveFromRemote({"A:\\long.raw"}, home));
    const std::string said = "The line was cut during a data transfer on ";
    ASSERT_TRUE(kortest::WaitUntil([&] { return Said(taking, said) && Said(sharing, said); })) << StatusTexts(sharing, taking);
    // Reporting the cut is not enough: both sessions must be over too, so that neither end goes on
    // waiting for the other.
    EXPECT_FALSE(lb->IsSessionActive());
    EXPECT_FALSE(la->IsSessionActive());
    // A move may delete its source only after the whole file has arrived, so after the cut the
    // source must be complete.
    EXPECT_EQ(ReadFile(share + "/long.raw"), longer);
}

} // namespace
