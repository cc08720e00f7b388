/*
 * Turns the byte stream of one channel into queued packets and sends frames and acknowledgements
 * back over it. On the timer thread each tick, or a readable descriptor in between, has ReadOnce
 * collect bytes in assembly_, Extract cut frames from them and Queue sort these into packets and
 * acks for the Pop methods. Bind names the channel and SetOpen then makes it usable; until that,
 * reads and writes do nothing. Everything written passes through WriteBytes, where writeBusy_
 * admits one writer at a time. assembly_ is touched only under tickLock_, the three queues under
 * queueLock_.
 */
#include "filemanager/PacketCatcher.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace fm {
namespace {

constexpr int kAssemblyStart = 20000;

} // namespace

void xTimerThread::Start() {
    if (thread_.joinable()) return;
    if (!waker_) waker_.emplace();
    // Cleared before the thread starts: a flag left from an earlier Stop would end Run at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void xTimerThread::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + std::chrono::milliseconds(periodMs_);
    bool quiet = false; // the descriptor polled readable but gave nothing: wait for the tick
    while (!stop_) {
        // Cut to whole milliseconds, so with 0.7 ms left the result is 0 and the tick runs now.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (left <= 0) {
            OnTick();
            // Counted from the end of the tick: a slow OnTick delays the following ones, and
            // missed ticks are not made up.
            next = Clock::now() + std::chrono::milliseconds(periodMs_);
            quiet = false;
            continue;
        }
        const int fd = quiet || !waker_->Ok() ? -1 : WaitFd();
        short returned = 0;
        const plat::WaitResult r = plat::WaitSocket(fd, fd >= 0 ? short(POLLIN) : short(0), *waker_, int(left), &returned);
        if (stop_) break;
        if (r == plat::WaitResult::Woken) waker_->Drain();
        // A descriptor that stays readable but yields nothing would end every wait at once and
        // spin the loop; quiet leaves it out until the next tick.
        if (r == plat::WaitResult::Socket) quiet = !OnReadable();
        if (r == plat::WaitResult::Failed) quiet = true;
    }
}

void xTimerThread::Stop() {
    if (!thread_.joinable()) return;
    // Set before the signal, so the woken thread finds it and leaves the loop. Because of the
    // join, the timer thread must not call Stop itself.
    stop_ = true;
    waker_->Signal();
    thread_.join();
}

// The time-out is kept in whole ticks: 1000 ms at a period of 30 ms gives 33. It needs to be at
// least one period long, since a count of 0 means that nothing is being timed.
xPacketCatcher::xPacketCatcher(uint32_t timeoutMs, uint32_t periodMs, bool runThread)
    : xTimerThread(periodMs), timeoutTicks_(timeoutMs / PeriodMs()) {
    if (runThread) Start();
}

// The thread is stopped here, before the members it ticks on go.
xPacketCatcher::~xPacketCatcher() {
    Stop();
    std::lock_guard<std::mutex> hold(queueLock_);
    packets_.Clear();
    acks_.Clear();
    acksToSend_.Clear();
}

// The channel is acquired here just to read its description; SetOpen acquires it again to hold it,
// so binding comes before opening. held_ is cleared without a release, so close a catcher that
// holds a channel before binding it anew.
bool xPacketCatcher::Bind(xPortManager* manager, uint32_t handle, bool perOperation) {
    std::lock_guard<std::mutex> tick(tickLock_);
    manager_ = manager;
    handle_ = handle;
    perOperation_ = perOperation;
    held_ = nullptr;
    xDataChannel* channel = manager_ ? manager_->Acquire(handle) : nullptr;
    if (!channel) return false;
    description_ = channel->Describe();
    failedBuild_ = xString("Failed packet build on ").Concat(description_);
    return manager_->Release(handle);
}

// With all three locks held, no tick and no channel write is under way while held_ changes. The
// notify callback runs under tickLock_, so calling this from it would deadlock.
void xPacketCatcher::SetOpen(bool open) {
    std::lock_guard<std::mutex> tick(tickLock_);
    std::lock_guard<std::mutex> queue(queueLock_);
    std::lock_guard<std::mutex> channel(channelLock_);
    // Asking for the current state changes nothing, which keeps the Acquire and Release of a held
    // channel paired.
    if (open == open_) return;
    if (!perOperation_ && manager_) {
        if (open) {
            held_ = manager_->Acquire(handle_);
        } else if (held_) {
            manager_->Release(handle_);
            held_ = nullptr;
        }
    }
    joinsWrites_ = open && !perOperation_ && held_ && held_->JoinsWrites();
    lineCut_ = false;
    open_ = open;
}

void xPacketCatcher::SetNotify(Notify notify, intptr_t lParam) {
    // The callback also runs under this lock, so once this returns the previous one is no longer
    // running. A callback must not call SetNotify, or it would wait for itself.
    std::lock_guard<std::mutex> hold(notifyLock_);
    notify_ = std::move(notify);
    notifyParam_ = lParam;
}

void xPacketCatcher::Report(const xString& text) { std::printf("%s\n", text.Text()); }

void xPacketCatcher::OnTick() {
    std::lock_guard<std::mutex> tick(tickLock_);
    if (!open_) return;
    while (ReadOnce()) {
        Extract();
        if (autoAck_) SendOnePendingAck();
    }
    {
        std::lock_guard<std::mutex> hold(notifyLock_);
        if (notify_ && HasAny()) notify_(this, notifyParam_);
    }
    // Comes after the reading, so bytes of this tick have already restarted the count. With
    // timeoutTicks_ 3, a partial frame read in this tick leaves it at 2; the next silent tick
    // makes it 1, and the one after makes it 0 and drops the frame.
    CountDown();
    if (autoAck_) SendOnePendingAck();
}

int xPacketCatcher::WaitFd() {
    std::lock_guard<std::mutex> tick(tickLock_);
    return open_ && !perOperation_ && held_ ? held_->ReadableFd() : -1;
}

// Bytes came between ticks: taken at once, so a reply waits for no tick; time-outs still
// count on the ticks alone.
bool xPacketCatcher::OnReadable() {
    std::lock_guard<std::mutex> tick(tickLock_);
    if (!open_) return false;
    bool any = false;
    while (ReadOnce()) {
        any = true;
        Extract();
    }
    if (autoAck_) SendPendingAcks();
    std::lock_guard<std::mutex> hold(notifyLock_);
    if (notify_ && HasAny()) notify_(this, notifyParam_);
    return any;
}

// True when at least one byte came.
bool xPacketCatcher::ReadOnce() {
    xDataChannel* channel = perOperation_ ? (manager_ ? manager_->Acquire(handle_) : nullptr) : held_;
    if (!channel) return false;
    // The rest of a long frame whose header came goes straight into the assembly buffer in
    // one read, never past the frame's end (what follows is read as before).
    const int have = assembly_.Count();
    uint8_t* into = readBuffer_;
    uint32_t room = kReadBytes;
    if (have >= int(xPacket::kHeaderBytes) && xPacket::CheckHeader(assembly_.Data())) {
        const uint8_t* h = assembly_.Data();
        // Bytes 2 to 5 hold the whole frame's length, lowest byte first: 40 9C 00 00 is 0x9C40, or
        // 40000.
        const uint32_t total = uint32_t(h[2]) | uint32_t(h[3]) << 8 | uint32_t(h[4]) << 16 | uint32_t(h[5]) << 24;
        // Worth it only when more than one ordinary read is still due: with 10000 of 40000 bytes
        // present, room becomes 30000, one read where readBuffer_ would need three.
        if (total > uint32_t(have) + kReadBytes && assembly_.Reserve(int(total) + 1, true)) {
            into = assembly_.Data() + have;
            room = total - uint32_t(have);
        }
    }
    uint32_t n = 0;
    if (!channel->Read(into, room, &n)) n = 0;
    // Asked only after an empty read, so bytes that came before the hang-up are taken first.
    if (n == 0 && !perOperation_ && channel->HungUp()) lineCut_ = true;
    if (perOperation_) manager_->Release(handle_);
    if (n == 0) return false;
    // A count above room must not push the assembly count past the space reserved for it.
    if (n > room) n = room;
    if (into == readBuffer_) {
        Append(into, int(n));
    } else {
        assembly_.SetCount(have + int(n));
        countdown_.exchange(timeoutTicks_);
    }
    return true;
}

void xPacketCatcher::Append(const uint8_t* bytes, int n) {
    // Keeps the rule that a non-empty assembly_ begins with a marker. Three noise bytes before the
    // marker in a read of 10 are skipped and 7 are kept; a read without a marker leaves the buffer
    // empty and the time-out unstarted.
    if (assembly_.Count() == 0) {
        const void* marker = std::memchr(bytes, xPacket::kMarker, size_t(n));
        if (!marker) return;
        const int skip = int(static_cast<const uint8_t*>(marker) - bytes);
        bytes += skip;
        n -= skip;
    }
    // Made by the first bytes kept: a catcher that never sees a frame start needs none.
    if (assembly_.Capacity() == 0) assembly_.Reserve(kAssemblyStart, false);
    if (!assembly_.AppendRange(bytes, n)) return; // no room: the bytes are lost as on a bad line
    if (assembly_.Count() != 0) countdown_.exchange(timeoutTicks_);
}

void xPacketCatcher::Extract() {
    while (assembly_.Count() != 0) {
        std::unique_ptr<xPacket> packet;
        const auto outcome = xPacket::BuildFromBytes(assembly_.Data(), size_t(assembly_.Count()), &packet);
        if (outcome == xPacket::Outcome::Bad) {
            Report(failedBuild_);
            // The bad start byte and the bytes before the next marker go in one move.
            Resynchronise(1);
        } else if (outcome == xPacket::Outcome::Built) {
            assembly_.RemoveFront(int(packet->TotalLength()));
            Queue(std::move(packet));
            // With nothing to skip, a frame that follows directly stays where it is, and noise
            // before it is dropped. An emptied buffer also ends the time-out here.
            Resynchronise();
        } else {
            // The header is checked by now, so its length is within bounds.
            if (assembly_.Count() >= int(xPacket::kHeaderBytes)) {
                const uint8_t* h = assembly_.Data();
                const uint32_t total = uint32_t(h[2]) | uint32_t(h[3]) << 8 | uint32_t(h[4]) << 16 | uint32_t(h[5]) << 24;
                assembly_.Reserve(int(total) + 1, true);
            }
            return;
        }
    }
}

// With 8 bytes, skip 1 and the next marker at index 5, five bytes go and three stay. Skipping 1
// steps over the marker of a bad frame, which would otherwise be found again for ever.
void xPacketCatcher::Resynchronise(int skip) {
    const int n = assembly_.Count();
    const void* marker = n > skip ? std::memchr(assembly_.Data() + skip, xPacket::kMarker, size_t(n - skip)) : nullptr;
    if (!marker) {
        Reset();
        return;
    }
    assembly_.RemoveFront(int(static_cast<const unsigned char*>(marker) - assembly_.Data()));
    countdown_.exchange(timeoutTicks_);
}

void xPacketCatcher::Reset() {
    assembly_.Clear();
    // Gives back the memory of a long frame. With a growth step of 10000, a capacity of 20000 is
    // kept and a larger one is replaced by 10000.
    if (assembly_.Capacity() > 2 * assembly_.GrowthStep()) {
        assembly_.Destroy();
        assembly_.Reserve(assembly_.GrowthStep(), false);
    }
    countdown_.exchange(0);
}

void xPacketCatcher::CountDown() {
    uint32_t now = countdown_.load();
    if (now == 0) return;
    // The weak exchange may fail without cause and reloads now, hence the loop; the test for 0
    // keeps the count from wrapping.
    while (!countdown_.compare_exchange_weak(now, now - 1))
        if (now == 0) return;
    if (now - 1 != 0) return;
    Report(xString("Timeout - Cancelled packet construction on ").Concat(description_));
    Reset();
}

void xPacketCatcher::Queue(std::unique_ptr<xPacket> packet) {
    std::lock_guard<std::mutex> hold(queueLock_);
    // An acknowledgement is never acknowledged itself, or two catchers would answer each other
    // without end.
    if (packet->Type() == xPacket::kAck) {
        acks_.Add(packet.release());
        return;
    }
    if (makeAcks_) acksToSend_.Add(xPacket::MakeAck(*packet).release());
    packets_.Add(packet.release());
}

bool xPacketCatcher::SendOnePendingAck() {
    // One sender at a time, so the first ack stays where it is while it is written.
    std::lock_guard<std::mutex> sending(sendLock_);
    xPacket* first;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        first = acksToSend_.At(0);
    }
    // Written without queueLock_, so the queues stay usable meanwhile. After a failed write the
    // ack keeps its place and goes out on a later attempt.
    if (!first || !WritePacket(*first)) return false;
    std::lock_guard<std::mutex> hold(queueLock_);
    delete acksToSend_.TakeFirst();
    return true;
}

// All waiting acknowledgements in one write: each alone would be a segment and a wake-up of
// the peer.
void xPacketCatcher::SendPendingAcks() {
    if (!ChannelJoinsWrites()) {
        // The number of attempts is fixed beforehand, so a channel that refuses writes cannot hold
        // the timer thread here. sendLock_ is not yet taken, because SendOnePendingAck takes it.
        for (int attempts = PendingAcks(); attempts > 0; --attempts) SendOnePendingAck();
        return;
    }
    std::lock_guard<std::mutex> sending(sendLock_);
    std::vector<uint8_t> bytes;
    int taken = 0;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        for (; taken < acksToSend_.Count(); ++taken) {
            const xPacket* ack = acksToSend_.At(taken);
            bytes.insert(bytes.end(), ack->Frame(), ack->Frame() + ack->FrameBytes());
        }
    }
    if (taken == 0) return;
    uint32_t written = 0;
    WriteBytes(bytes.data(), uint32_t(bytes.size()), false, &written);
    // Only whole frames count as sent; the sender of a cut one is in trouble either way.
    std::lock_guard<std::mutex> hold(queueLock_);
    // Three acks of 20 bytes with 50 written: the first two end at 20 and 40 and are deleted, the
    // third would end at 60 and stays queued. Acks queued during the write lie beyond taken and
    // are not touched.
    for (uint32_t at = 0; taken > 0 && acksToSend_.Count() > 0; --taken) {
        const uint32_t n = acksToSend_.At(0)->FrameBytes();
        if (at + n > written) break;
        at += n;
        delete acksToSend_.TakeFirst();
    }
}

bool xPacketCatcher::WritePacket(const xPacket& packet, bool waitTurn) {
    uint32_t written = 0;
    return WriteBytes(packet.Frame(), packet.FrameBytes(), waitTurn, &written) && written == packet.FrameBytes();
}

size_t xPacketCatcher::WritePackets(const xPacket* const* packets, size_t count, bool waitTurn) {
    constexpr size_t kGatherBytes = 64 * 1024;
    size_t done = 0;
    if (!ChannelJoinsWrites()) {
        while (done < count && WritePacket(*packets[done], waitTurn)) ++done;
        return done;
    }
    while (done < count) {
        // Small frames travel together; a long one alone (copying it would cost more).
        if (packets[done]->FrameBytes() > kGatherBytes) {
            if (!WritePacket(*packets[done], waitTurn)) return done;
            ++done;
            continue;
        }
        // Filled before the write turn is claimed, so only one thread at a time may call
        // WritePackets.
        gather_.clear();
        size_t end = done;
        // The first frame fits, as checked above, so each round advances. Frames of 30000, 30000
        // and 10000 bytes: after two, 5536 of the 65536 are left and the third waits for the next
        // write.
        for (; end < count && packets[end]->FrameBytes() <= kGatherBytes - gather_.size(); ++end)
            gather_.insert(gather_.end(), packets[end]->Frame(), packets[end]->Frame() + packets[end]->FrameBytes());
        uint32_t written = 0;
        const bool ok = WriteBytes(gather_.data(), uint32_t(gather_.size()), waitTurn, &written);
        for (uint32_t at = 0; done < end && at + packets[done]->FrameBytes() <= written; ++done) at += packets[done]->FrameBytes();
        if (!ok) return done;
    }
    return done;
}

bool xPacketCatcher::ChannelJoinsWrites() { return joinsWrites_.load(); }

bool xPacketCatcher::WriteBytes(const uint8_t* bytes, uint32_t count, bool waitTurn, uint32_t* written) {
    *written = 0;
    if (waitTurn) {
        std::unique_lock<std::mutex> turn(turnLock_);
        // The test claims the turn as well: exchange returns the old value, and false means the
        // flag was free and is now this writer's.
        turnFree_.wait(turn, [&] { return !writeBusy_.exchange(true); });
    } else if (writeBusy_.exchange(true)) {
        return false;
    }
    bool ok = false;
    {
        std::lock_guard<std::mutex> hold(channelLock_);
        // Checked under channelLock_, which SetOpen also takes, so the held channel cannot be
        // released during the write.
        if (open_ && manager_) {
            xDataChannel* channel = perOperation_ ? manager_->Acquire(handle_) : held_;
            if (channel) {
                ok = channel->Write(bytes, count, written) && *written == count;
                if (perOperation_) manager_->Release(handle_);
            }
        }
    }
    {
        // Cleared under turnLock_: otherwise a waiter that has just found the flag set, but does
        // not sleep yet, would miss the notification.
        std::lock_guard<std::mutex> turn(turnLock_);
        writeBusy_.store(false);
    }
    turnFree_.notify_all();
    return ok;
}

std::unique_ptr<xPacket> xPacketCatcher::PopPacket() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return std::unique_ptr<xPacket>(packets_.TakeFirst());
}

std::unique_ptr<xPacket> xPacketCatcher::PopAck() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return std::unique_ptr<xPacket>(acks_.TakeFirst());
}

bool xPacketCatcher::HasPacket() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return packets_.Count() != 0;
}

bool xPacketCatcher::HasAck() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return acks_.Count() != 0;
}

bool xPacketCatcher::HasAny() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return packets_.Count() != 0 || acks_.Count() != 0;
}

// The count may be out of date as soon as the lock is released; SendPendingAcks uses it only to
// bound its attempts.
int xPacketCatcher::PendingAcks() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return acksToSend_.Count();
}

} // namespace fm
