/*
 * Checks the packet queue of an interpreter: when packets are written, written again, removed by
 * an acknowledgement or given up, and what received frames turn into. The fixture joins a scripted
 * channel, a catcher and a recording interpreter; the catcher's OnTick reads the next scripted
 * bytes and Step takes in the frames and advances the time by the milliseconds given. Nothing is
 * written until the interpreter is made active. The last test runs the same classes with their own
 * threads over a pseudo-terminal, where results are locked and waited for.
 */
#include "filemanager/xInterpreter.h"
#include "filemanager/SerialLink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/WaitUntil.h"

namespace {

using fm::xDataChannel;
using fm::xInterpreter;
using fm::xPacket;
using fm::xPacketCatcher;
using fm::xString;
using Bytes = std::vector<uint8_t>;

// Scripted reads, recorded writes; the write numbered failAt (1-based, counting every call)
// fails once.
class Channel : public xDataChannel {
public:
    xString Describe() override { return xString("line"); }
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override {
        *read = 0;
        if (reads.empty()) return true;
        Bytes next = reads.front();
        reads.pop_front();
        const uint32_t n = std::min<uint32_t>(capacity, uint32_t(next.size()));
        std::copy(next.begin(), next.begin() + n, buffer);
        // What did not fit goes back to the front, so byte order holds: a chunk of 100 read with
        // capacity 64 comes out as 64, then 36.
        if (n < next.size()) reads.push_front(Bytes(next.begin() + n, next.end()));
        *read = n;
        return true;
    }
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        ++calls;
        // The failing call is counted too, so the next attempt has another number and succeeds.
        // Counting starts at 1, so a failAt of 0 fails nothing.
        if (calls == failAt) {
            *written = 0;
            return false;
        }
        writes.emplace_back(bytes, bytes + count);
        *written = count;
        return true;
    }
    std::deque<Bytes> reads;
    std::vector<Bytes> writes;
    int calls = 0, failAt = 0;
};

class Manager : public fm::xPortManager {
public:
    xDataChannel* Acquire(uint32_t handle) override { return handle == 1 ? &channel : nullptr; }
    bool Release(uint32_t handle) override { return handle == 1; }
    Channel channel;
};

class Catcher : public xPacketCatcher {
public:
    Catcher() : xPacketCatcher(500, 20, false) {}
    void Report(const xString& text) override { reports.push_back(text.Text()); }
    std::vector<std::string> reports;
};

// Keeps what the base hands on; can hold the queue lock while it queues (as a session step does).
class Recorder : public xInterpreter {
public:
    Recorder() : xInterpreter(2, 3000, 200, false) {}
    ~Recorder() override { Stop(); }
    bool OnPacket(xPacket* packet) override {
        // TakeIn returns true for what the base handles itself, such as acknowledgements; the rest
        // is recorded as complete frames.
        if (!TakeIn(packet)) dispatched.emplace_back(packet->Frame(), packet->Frame() + packet->FrameBytes());
        return true;
    }
    void OnPacketFailed(xPacket* packet) override { failed.push_back(packet->Type()); }
    void QueueHeld(std::unique_ptr<xPacket> packet) {
        // The hold lasts until the method returns, so it spans the whole QueuePacket call.
        QueueHold hold(*this);
        QueuePacket(std::move(packet), false);
    }
    std::vector<Bytes> dispatched;
    std::vector<uint8_t> failed;
};

std::unique_ptr<xPacket> Packet(uint8_t type, uint8_t sequence, Bytes data = {}) {
    auto p = std::make_unique<xPacket>(false);
    p->SetType(type);
    p->SetSequence(sequence);
    if (!data.empty()) {
        // Two bytes are added for the payload CRC, which SealPayload fills: 5000 data bytes make a
        // payload of 5002 and a frame of 5018. Without data the frame is the 16-byte header alone.
        data.resize(data.size() + 2);
        p->SetPayload(data.data(), uint32_t(data.size()));
        p->SetTotalLength(uint32_t(data.size()) + 16);
    }
    p->SealHeader();
    p->SealPayload();
    return p;
}

Bytes FrameOf(const xPacket& p) { return Bytes(p.Frame(), p.Frame() + p.FrameBytes()); }

struct Link : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(catcher.Bind(&manager, 1, false));
        // Acks made this way stay pending in the catcher, so the recorded writes hold nothing but
        // the interpreter's own packets.
        catcher.SetMakeAcks(true);
        catcher.SetOpen(true);
        interpreter.SetCatcher(&catcher);
    }
    // The catcher reads what the peer sent and tells the interpreter, which takes it in.
    void Receive(Bytes bytes) {
        manager.channel.reads.push_back(std::move(bytes));
        catcher.OnTick();
        interpreter.Step(0);
    }
    // The interpreter is destroyed first and the manager last, the reverse of who points to whom.
    Manager manager;
    Catcher catcher;
    Recorder interpreter;
    Bytes& Wire(size_t i) { return manager.channel.writes.at(i); }
};

using Interpreter = Link;

TEST_F(Interpreter, InactiveQueuesThenAFailedThirdWriteGoesOutAfterTheBackOff) {
    for (uint8_t i = 0; i < 5; ++i) interpreter.QueuePacket(Packet(uint8_t(80 + i), uint8_t(10 + i)), true);
    interpreter.Step(1000);
    EXPECT_TRUE(manager.channel.writes.empty());
    manager.channel.failAt = 3;
    interpreter.SetActive(true);
    interpreter.Step(0);
    ASSERT_EQ(manager.channel.writes.size(), 2u);
    const int expected[] = {2, 2, 1, 1, 1}; // awaiting ack / to be written
    for (int i = 0; i < 5; ++i) EXPECT_EQ(interpreter.EntryState(i), expected[i]) << i;
    // The failed third write also held back the fourth and fifth, so packets keep their order. One
    // millisecond short of the back-off nothing moves; the next one releases all three.
    interpreter.Step(xInterpreter::kFirstBackOffMs - 1);
    EXPECT_EQ(manager.channel.writes.size(), 2u);
    interpreter.Step(1);
    ASSERT_EQ(manager.channel.writes.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(interpreter.EntryState(i), 2) << i;
    // The failed attempt is not counted: the channel saw six calls, five of which wrote.
    EXPECT_EQ(interpreter.PacketsWritten(), 5);
    // Byte for byte: marker, type 82, totalLength 16, status 0, sequence 12, no payload, CRC.
    const Bytes header = {2, 82, 16, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0};
    Bytes third = header;
    const uint16_t crc = fm::Crc16(header.data(), header.size());
    third.push_back(uint8_t(crc));
    third.push_back(uint8_t(crc >> 8));
    EXPECT_EQ(Wire(2), third);
    EXPECT_EQ(Wire(4), FrameOf(*Packet(84, 14)));
}

TEST_F(Interpreter, AnAckRemovesOnlyTheFirstOfTwoLikePacketsAndAStrayAckNothing) {
    interpreter.SetActive(true);
    interpreter.QueuePacket(Packet(36, 7), false);
    interpreter.QueuePacket(Packet(36, 7, {1}), false);
    interpreter.QueuePacket(Packet(38, 8), false);
    // An ack is matched by type and sequence together. Sequence 9 fits no queued packet, so all
    // three stay, yet it still counts as received.
    Receive(FrameOf(*xPacket::MakeAck(*Packet(36, 9))));
    EXPECT_EQ(interpreter.QueueSize(), 3);
    Receive(FrameOf(*xPacket::MakeAck(*Packet(36, 7))));
    ASSERT_EQ(interpreter.QueueSize(), 2);
    EXPECT_EQ(interpreter.EntryState(0), 2);
    EXPECT_TRUE(interpreter.dispatched.empty());
    EXPECT_EQ(interpreter.PacketsReceived(), 2);
}

TEST_F(Interpreter, UnansweredPacketIsWrittenAgainAfterSixteenTicksAndGivenUpAfterTheRetries) {
    interpreter.SetActive(true);
    interpreter.QueuePacket(Packet(32, 1), false);
    ASSERT_EQ(manager.channel.writes.size(), 1u);
    std::vector<int> writesAtTick;
    for (int tick = 1; tick <= 60; ++tick) {
        const size_t before = manager.channel.writes.size();
        interpreter.Step(200);
        if (manager.channel.writes.size() != before) writesAtTick.push_back(tick);
    }
    // 3000 / 200 = 15 ticks counted down, the 16th resends; given up 16 ticks after the last.
    EXPECT_EQ(writesAtTick, (std::vector<int>{16, 32}));
    EXPECT_EQ(interpreter.failed, (std::vector<uint8_t>{32}));
    EXPECT_EQ(interpreter.PacketsGivenUp(), 1);
    EXPECT_EQ(interpreter.QueueSize(), 0);
    // A repeat is byte for byte the first frame, sequence included, so an ack for either one
    // matches the queued packet.
    for (const Bytes& w : manager.channel.writes) EXPECT_EQ(w, FrameOf(*Packet(32, 1)));
}

TEST_F(Interpreter, NoTimeOutAdvancesWhileTheCatcherAssemblesAFrame) {
    interpreter.SetActive(true);
    interpreter.QueuePacket(Packet(36, 3), false);
    const Bytes big = FrameOf(*Packet(134, 4, Bytes(5000, 0x55)));
    // Each step a few more bytes of a long frame arrive, so it is assembling the whole time.
    size_t at = 0;
    // Forty ticks are well past the 16 after which a packet is normally written again. They
    // deliver 4000 of the frame's 5018 bytes, so it is still incomplete when the loop ends.
    for (int tick = 0; tick < 40; ++tick) {
        manager.channel.reads.push_back(Bytes(big.begin() + std::ptrdiff_t(at), big.begin() + std::ptrdiff_t(at + 100)));
        at += 100;
        catcher.OnTick();
        ASSERT_TRUE(catcher.IsAssembling());
        interpreter.Step(200);
    }
    EXPECT_EQ(manager.channel.writes.size(), 1u);
    Receive(Bytes(big.begin() + std::ptrdiff_t(at), big.end()));
    ASSERT_EQ(interpreter.dispatched.size(), 1u);
    EXPECT_EQ(interpreter.dispatched[0], big);
}

TEST_F(Interpreter, OwnThreadWritesAtOnceExceptInsideAHoldOfTheQueueLock) {
    interpreter.SetActive(true);
    interpreter.Step(0);
    interpreter.QueuePacket(Packet(48, 1), false);
    EXPECT_EQ(manager.channel.writes.size(), 1u);
    // Queued during the hold, the packet is not written at once as the one before was; it waits
    // for the next Step.
    interpreter.QueueHeld(Packet(49, 1));
    EXPECT_EQ(manager.channel.writes.size(), 1u);
    interpreter.Step(0);
    ASSERT_EQ(manager.channel.writes.size(), 2u);
    EXPECT_EQ(Wire(1), FrameOf(*Packet(49, 1)));
}

TEST_F(Interpreter, CompressedPacketsArriveInflatedAndABrokenOneIsReportedAndDropped) {
    interpreter.SetActive(true);
    // A large, compressible packet crosses the line compressed and reaches the dispatcher plain.
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 7);
    auto sent = Packet(41, 5, data);
    // Copied before Compress, which changes the packet in place; the inflated frame must equal
    // this copy, header and CRCs included.
    const Bytes plain = FrameOf(*sent);
    ASSERT_TRUE(sent->Compress());
    ASSERT_LT(sent->FrameBytes(), plain.size());
    Receive(FrameOf(*sent));
    EXPECT_EQ(catcher.reports, std::vector<std::string>{});
    ASSERT_EQ(interpreter.dispatched.size(), 1u);
    EXPECT_EQ(interpreter.dispatched[0], plain);
    // A zip factor over data that is no zlib stream: acknowledged, reported, never dispatched.
    Bytes junk = plain;
    // Keeps the 16-byte header and 12 payload bytes, of which ten are data (0 to 6, then 0, 1, 2)
    // and two the CRC. The total length becomes 28 and the payload length 12.
    junk.resize(16 + 12);
    junk[2] = 28, junk[3] = junk[4] = junk[5] = 0;
    junk[8] = 12, junk[9] = junk[10] = junk[11] = 0;
    junk[12] = 3;
    // Both CRCs are made valid, so the frame gets through the catcher and fails only when it is
    // inflated. The header CRC must follow the changes to bytes 2 to 12, which it covers.
    const uint16_t dataCrc = fm::Crc16(junk.data() + 16, 10);
    junk[26] = uint8_t(dataCrc), junk[27] = uint8_t(dataCrc >> 8);
    const uint16_t headerCrc = fm::Crc16(junk.data(), 14);
    junk[14] = uint8_t(headerCrc), junk[15] = uint8_t(headerCrc >> 8);
    Receive(junk);
    EXPECT_EQ(interpreter.dispatched.size(), 1u);
    EXPECT_EQ(catcher.reports, (std::vector<std::string>{"Failed packet decompression on line"}));
    // One ack for the good frame and one for the broken one, so the peer would not send it again.
    EXPECT_EQ(catcher.PendingAcks(), 2);
}

// The real threads over a pseudo-terminal: the serial port on the slave, a second catcher and
// interpreter on the master. A request goes across, is acknowledged, and both queues empty.
class FdChannel : public xDataChannel {
public:
    // The descriptor is borrowed; the test that opened it closes it.
    explicit FdChannel(int fd) : fd_(fd) {}
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        const ssize_t n = write(fd_, bytes, count);
        *written = n > 0 ? uint32_t(n) : 0;
        // A short write counts as a failure, though the bytes that did go out are reported.
        return n == ssize_t(count);
    }
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override {
        // The scope is needed because the parameter named read hides the system call. The
        // descriptor is non-blocking, so an idle line gives -1, which is passed on as success with
        // zero bytes.
        const ssize_t n = ::read(fd_, buffer, capacity);
        *read = n > 0 ? uint32_t(n) : 0;
        return true;
    }

private:
    int fd_;
};

class FdManager : public fm::xPortManager {
public:
    explicit FdManager(int fd) : channel(fd) {}
    xDataChannel* Acquire(uint32_t handle) override { return handle == 1 ? &channel : nullptr; }
    bool Release(uint32_t handle) override { return handle == 1; }
    FdChannel channel;
};

class Threaded : public xInterpreter {
public:
    Threaded() : xInterpreter(2, 3000, 200) {}
    ~Threaded() override { Stop(); }
    bool OnPacket(xPacket* packet) override {
        if (TakeIn(packet)) return true;
        // OnPacket runs on the interpreter's thread while the test calls Got, so both take the
        // lock, and Got returns a copy.
        std::lock_guard<std::mutex> hold(lock);
        got.emplace_back(packet->Frame(), packet->Frame() + packet->FrameBytes());
        return true;
    }
    std::vector<Bytes> Got() {
        std::lock_guard<std::mutex> hold(lock);
        return got;
    }
    std::mutex lock;
    std::vector<Bytes> got;
};

TEST(InterpreterThreads, RequestCrossesAPseudoTerminalAndIsAcknowledged) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Without this flag a read on an idle master would block the far catcher's thread.
    ASSERT_EQ(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK), 0);
    const std::string slave = ptsname(master);
    {
        // This block ends before the master is closed, so the threads and the serial port are gone
        // by then.
        fm::xSerialManager ports({slave});
        const uint32_t number = ports.PortNumber(xString(slave.c_str()));
        ASSERT_NE(number, 0u);
        FdManager far(master);
        fm::xFPacketCatcher nearCatcher(fm::xFPacketCatcher::kSerialTimeoutMs), farCatcher(fm::xFPacketCatcher::kSerialTimeoutMs);
        ASSERT_TRUE(nearCatcher.Bind(&ports, number, true));
        ASSERT_TRUE(farCatcher.Bind(&far, 1, false));
        Threaded nearSide, farSide;
        for (auto [c, i] : {std::pair<xPacketCatcher*, Threaded*>{&nearCatcher, &nearSide}, {&farCatcher, &farSide}}) {
            c->SetAutoAck(true);
            c->SetOpen(true);
            c->Start();
            i->SetCatcher(c);
            i->SetActive(true);
        }
        auto request = Packet(52, 9, {'A', ':', '\\', 0});
        const Bytes wire = FrameOf(*request);
        // The packet is queued from a thread that is not the interpreter's own, and the join makes
        // sure that it is queued before the wait begins. Its bytes were copied above, because the
        // move empties request.
        std::thread([&] { nearSide.QueuePacket(std::move(request), true); }).join();
        // Arrival alone is not enough: the near queue becomes empty only when the acknowledgement
        // has come back.
        EXPECT_TRUE(kortest::WaitUntil([&] { return !farSide.Got().empty() && nearSide.QueueSize() == 0; }));
        EXPECT_EQ(farSide.Got(), std::vector<Bytes>{wire});
        EXPECT_EQ(nearSide.PacketsReceived(), 1); // the acknowledgement
        EXPECT_EQ(nearSide.PacketsGivenUp(), 0);
        for (auto [c, i] : {std::pair<xPacketCatcher*, Threaded*>{&nearCatcher, &nearSide}, {&farCatcher, &farSide}}) {
            i->SetActive(false);
            c->Stop();
            c->SetOpen(false);
        }
    }
    close(master);
}

} // namespace
