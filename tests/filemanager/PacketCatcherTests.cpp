/*
 * Drives a packet catcher tick by tick through a port manager that lends out one scripted channel,
 * so the order of reads, time-outs and acks is fixed. Frame builds the bytes that go into the
 * script; a test then calls OnTick, pops packets and acks, and looks at the writes the channel
 * recorded and the reports the catcher made. The fixture binds and opens the catcher with ack
 * making on before each test body. The last test uses a real serial port over a pseudo-terminal
 * instead and lets the catcher's own thread tick.
 */
#include "filemanager/PacketCatcher.h"
#include "filemanager/SerialLink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using fm::xDataChannel;
using fm::xPacket;
using fm::xPacketCatcher;
using fm::xString;
using Bytes = std::vector<uint8_t>;

// A channel that hands out scripted reads, one a call, and records writes; a write can be
// held until the test lets it go.
class ScriptedChannel : public xDataChannel {
public:
    xString Describe() override { return xString("scripted"); }
    // Takes bytes from the front entry alone, so two entries are never merged into one read; what
    // exceeds the capacity stays at the front for the next call. An empty script is a successful
    // read of zero bytes.
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override {
        *read = 0;
        if (reads.empty()) return true;
        Bytes& next = reads.front();
        const uint32_t n = std::min<uint32_t>(capacity, uint32_t(next.size()));
        std::copy(next.begin(), next.begin() + n, buffer);
        next.erase(next.begin(), next.begin() + n);
        if (next.empty()) reads.pop_front();
        *read = n;
        // Reads that found the script empty returned above, so idle polls do not count.
        ++readCalls;
        return true;
    }
    // Sets inWrite under the lock before waiting, so a test can tell that a writer is inside. The
    // bytes are recorded even when failWrites makes the call return false, so failed attempts show
    // up in writes too.
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        std::unique_lock<std::mutex> hold(lock);
        inWrite = true;
        changed.notify_all();
        changed.wait(hold, [&] { return !holdWrites; });
        inWrite = false;
        writes.emplace_back(bytes, bytes + count);
        *written = count;
        return !failWrites;
    }
    std::deque<Bytes> reads;
    std::vector<Bytes> writes;
    int readCalls = 0;
    bool failWrites = false;
    std::mutex lock;
    std::condition_variable changed;
    bool holdWrites = false, inWrite = false;
};

// Knows handle 7 alone and lends its channel once until it is released; lent tells a test whether
// the catcher holds the channel at the moment.
class OneChannel : public fm::xPortManager {
public:
    xDataChannel* Acquire(uint32_t handle) override {
        if (handle != 7 || lent) return nullptr;
        lent = true;
        return &channel;
    }
    bool Release(uint32_t handle) override {
        if (handle != 7) return false;
        lent = false;
        return true;
    }
    ScriptedChannel channel;
    bool lent = false;
};

// The time-out is 500 ms at 20 ms a tick, which makes 25 ticks. The false keeps the ticking thread
// from starting, so Report runs on the test's own thread and reports needs no lock.
class RecordingCatcher : public xPacketCatcher {
public:
    RecordingCatcher() : xPacketCatcher(500, 20, false) {}
    void Report(const xString& text) override { reports.push_back(text.Text()); }
    std::vector<std::string> reports;
};

Bytes Frame(uint8_t type, uint8_t sequence, Bytes data) {
    xPacket p(false);
    p.SetType(type);
    p.SetSequence(sequence);
    if (!data.empty()) {
        // Room for the data CRC that SealPayload fills in: five data bytes give a payload of 7 and
        // a frame of 23. Without data the frame is the 16-byte header alone.
        data.resize(data.size() + 2);
        p.SetPayload(data.data(), uint32_t(data.size()));
        p.SetTotalLength(uint32_t(data.size()) + 16);
    }
    // The header CRC covers the type, the sequence and both lengths, so sealing has to come after
    // they are set.
    p.SealHeader();
    p.SealPayload();
    return Bytes(p.Frame(), p.Frame() + p.FrameBytes());
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Fixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(catcher.Bind(&manager, 7, false));
        EXPECT_STREQ(catcher.Description().Text(), "scripted");
        catcher.SetMakeAcks(true);
        catcher.SetOpen(true);
    }
    OneChannel manager;
    RecordingCatcher catcher;
};

using Catcher = Fixture;

// No packet gives an empty vector, so a missing one fails the comparison instead of being
// dereferenced.
Bytes Popped(std::unique_ptr<xPacket> p) { return p ? Bytes(p->Frame(), p->Frame() + p->FrameBytes()) : Bytes{}; }

TEST_F(Catcher, NoiseSplitsAndTwoFramesInOneRead) {
    const Bytes a = Frame(80, 1, {1, 2, 3, 2, 2}), b = Frame(81, 2, {9}), ack = Frame(6, 5, {});
    auto& reads = manager.channel.reads;
    reads.push_back({0xFF, 0x00, 'n', 'o'}); // no marker: dropped
    reads.push_back(Join({{'x', 'y'}, Bytes(a.begin(), a.begin() + 3)}));
    reads.push_back(Bytes(a.begin() + 3, a.begin() + 17));
    reads.push_back(Bytes(a.begin() + 17, a.end()));
    // One tick has to take all four reads: the noise, then the 23 bytes of a in pieces of 3, 14
    // and 6, the second of which ends one byte past the header.
    catcher.OnTick();
    EXPECT_EQ(Popped(catcher.PopPacket()), a);
    EXPECT_FALSE(catcher.IsAssembling());
    // Two frames and a peer's ack in one read: both packets queued and acknowledged in order,
    // the ack queued as one and not acknowledged.
    reads.push_back(Join({b, ack, a}));
    int notices = 0;
    catcher.SetNotify([&](xPacketCatcher* c, intptr_t lParam) {
        EXPECT_EQ(c, &catcher);
        EXPECT_EQ(lParam, 2);
        ++notices;
    }, 2);
    catcher.OnTick();
    // Three frames were queued in this tick, yet the callback runs once.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(Popped(catcher.PopPacket()), b);
    EXPECT_EQ(Popped(catcher.PopPacket()), a);
    EXPECT_EQ(Popped(catcher.PopAck()), ack);
    EXPECT_FALSE(catcher.HasAny());
    // Three acks wait: the first packet's, then b's and a's.
    ASSERT_EQ(catcher.PendingAcks(), 3);
    catcher.SendPendingAcks();
    ASSERT_EQ(manager.channel.writes.size(), 3u);
    xPacket p(false);
    p.SetType(81);
    p.SetSequence(2);
    // An ack carries the type and sequence of the packet it answers, so p needs no payload to give
    // the same bytes as b's ack.
    EXPECT_EQ(manager.channel.writes[1], Popped(xPacket::MakeAck(p)));
    EXPECT_TRUE(catcher.reports.empty());
}

// The rest of a long frame is taken in one read that stops at its end; a long frame whose
// data CRC fails still costs one byte, and the frame after it is found.
TEST_F(Catcher, LongFramesComeInOneReadThatStopsAtTheirEnd) {
    const Bytes big = Frame(134, 1, Bytes(50000, 0x55));
    Bytes broken = Frame(134, 2, Bytes(50000, 0x55));
    // The header stays valid, so the catcher trusts the length and collects the whole frame before
    // it can see the damage.
    broken.back() ^= 0xFF; // data CRC
    const Bytes small = Frame(82, 3, {4, 5, 6}), after = Frame(82, 4, {7});
    manager.channel.reads.push_back(Join({big, small, broken, after}));
    catcher.OnTick();
    EXPECT_EQ(Popped(catcher.PopPacket()), big);
    EXPECT_EQ(Popped(catcher.PopPacket()), small);
    EXPECT_EQ(Popped(catcher.PopPacket()), after);
    EXPECT_FALSE(catcher.HasAny());
    EXPECT_FALSE(catcher.IsAssembling());
    ASSERT_FALSE(catcher.reports.empty());
    EXPECT_EQ(catcher.reports[0], "Failed packet build on scripted");
    // 10,000 bytes, the rest of big, 10,000 (small and broken's start), the rest of broken, after.
    EXPECT_EQ(manager.channel.readCalls, 5);
}

TEST_F(Catcher, BadFramesCostAByteAndStaleOnesTimeOut) {
    const Bytes good = Frame(82, 3, {4, 5, 6});
    Bytes broken = Frame(82, 4, {7, 7});
    broken[15] ^= 0xFF; // header CRC
    manager.channel.reads.push_back(Join({broken, good}));
    catcher.OnTick();
    EXPECT_EQ(Popped(catcher.PopPacket()), good);
    ASSERT_FALSE(catcher.reports.empty());
    EXPECT_EQ(catcher.reports[0], "Failed packet build on scripted");
    catcher.reports.clear();

    // 10 bytes of a frame, then silence: the 25th tick of 20 ms, counting the one that read them, drops them.
    manager.channel.reads.push_back(Bytes(good.begin(), good.begin() + 10));
    catcher.OnTick();
    EXPECT_TRUE(catcher.IsAssembling());
    // With the reading tick these 23 make 24 ticks, or 480 ms, just short of the limit.
    for (int tick = 1; tick < 24; ++tick) catcher.OnTick();
    EXPECT_TRUE(catcher.IsAssembling());
    EXPECT_TRUE(catcher.reports.empty());
    catcher.OnTick();
    EXPECT_FALSE(catcher.IsAssembling());
    EXPECT_EQ(catcher.reports, std::vector<std::string>{"Timeout - Cancelled packet construction on scripted"});
    // The rest of that frame alone is noise; a whole frame after it is found.
    manager.channel.reads.push_back(Join({Bytes(good.begin() + 10, good.end()), good}));
    catcher.OnTick();
    EXPECT_EQ(Popped(catcher.PopPacket()), good);
    EXPECT_FALSE(catcher.HasPacket());
}

TEST_F(Catcher, ClosedTicksDoNothingAndAcksCanStayOff) {
    catcher.SetMakeAcks(false);
    const Bytes a = Frame(80, 9, {1});
    manager.channel.reads.push_back(Bytes(a.begin(), a.begin() + 5));
    catcher.OnTick();
    catcher.SetOpen(false);
    EXPECT_FALSE(manager.lent) << "the held channel goes back on closing";
    manager.channel.reads.push_back(Bytes(a.begin() + 5, a.end()));
    // Four times the 25 ticks that would drop the frame on an open catcher; the five bytes must
    // survive so that the rest completes a after reopening.
    for (int tick = 0; tick < 100; ++tick) catcher.OnTick();
    EXPECT_EQ(manager.channel.readCalls, 1);
    EXPECT_TRUE(catcher.IsAssembling()) << "no time-out while closed";
    EXPECT_FALSE(catcher.WritePacket(xPacket(false)));
    catcher.SetOpen(true);
    catcher.OnTick();
    EXPECT_EQ(Popped(catcher.PopPacket()), a);
    EXPECT_EQ(catcher.PendingAcks(), 0);
}

TEST_F(Catcher, AutoAckAndFailedWrites) {
    catcher.SetAutoAck(true);
    manager.channel.failWrites = true;
    manager.channel.reads.push_back(Frame(83, 1, {1}));
    catcher.OnTick();
    EXPECT_EQ(catcher.PendingAcks(), 1) << "a failed ack stays first";
    manager.channel.failWrites = false;
    catcher.OnTick();
    EXPECT_EQ(catcher.PendingAcks(), 0);
    // Failed attempts are recorded too: two in the first tick, then the good one.
    EXPECT_EQ(manager.channel.writes.size(), 3u);
}

TEST_F(Catcher, ASecondWriteFailsAtOnce) {
    {
        std::lock_guard<std::mutex> hold(manager.channel.lock);
        manager.channel.holdWrites = true;
    }
    const xPacket p(true);
    auto first = std::async(std::launch::async, [&] { return catcher.WritePacket(p); });
    {
        std::unique_lock<std::mutex> hold(manager.channel.lock);
        // Without this wait the second write could enter the channel first and the test would
        // check nothing. It must also be refused without blocking, as the hold is lifted only
        // afterwards.
        manager.channel.changed.wait(hold, [&] { return manager.channel.inWrite; });
    }
    EXPECT_FALSE(catcher.WritePacket(p));
    {
        std::lock_guard<std::mutex> hold(manager.channel.lock);
        manager.channel.holdWrites = false;
    }
    manager.channel.changed.notify_all();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(catcher.WritePacket(p));
    EXPECT_EQ(manager.channel.writes.size(), 2u);
}

TEST(CatcherOverSerial, APacketAndItsAckOverAPseudoTerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    fm::xSerialManager ports({slave});
    const uint32_t number = ports.PortNumber(xString(slave.c_str()));
    ASSERT_NE(number, 0u);
    // The running timer thread this time.
    xPacketCatcher catcher(500, 20);
    std::promise<void> arrived;
    std::atomic<bool> told{false};
    catcher.SetNotify([&](xPacketCatcher*, intptr_t) {
        // A promise can be set once; a second set_value would throw, and the callback may run
        // again.
        if (!told.exchange(true)) arrived.set_value();
    }, 2);
    ASSERT_TRUE(catcher.Bind(&ports, number, false));
    catcher.SetAutoAck(true);
    catcher.SetOpen(true);
    const Bytes frame = Frame(80, 42, Bytes(3000, 0x13));
    ASSERT_EQ(write(master, frame.data(), frame.size()), ssize_t(frame.size()));
    arrived.get_future().wait();
    EXPECT_EQ(Popped(catcher.PopPacket()), frame);
    Bytes ack(16);
    size_t got = 0;
    // The ack may arrive in pieces, so read on until its 16 bytes are there; poll gives up after
    // ten seconds of silence.
    while (got < ack.size()) {
        pollfd p{master, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0);
        const ssize_t r = read(master, ack.data() + got, ack.size() - got);
        ASSERT_GT(r, 0);
        got += size_t(r);
    }
    EXPECT_EQ(ack[1], 6);
    EXPECT_EQ(ack[6], 80);
    EXPECT_EQ(ack[7], 42);
    catcher.SetOpen(false);
    // The callback uses arrived and told, which are destroyed before catcher, so the thread has to
    // end first.
    catcher.Stop();
    close(master);
}

} // namespace
