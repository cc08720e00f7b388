/*
 * Keeps one link's outgoing packets queued until the other side acknowledges them or the retries
 * run out, and takes in what the link receives. Queueing, activation, the catcher's notification
 * and time-outs all lead to a work message, which HandleMessage turns into a write pass, a read
 * pass or both. The queue is shared between threads under its own lock; the catcher is guarded by
 * the link lock, which is taken before the queue lock. The message loop has a third lock, let go
 * around handlers so that they can post.
 */
#include "filemanager/xInterpreter.h"

#include <algorithm>
#include <chrono>

namespace fm {

xMessageThreadEx::xMessageThreadEx(uint32_t periodMs, bool runThread)
    : periodMs_(periodMs ? periodMs : 1), runThread_(runThread), ownId_(std::this_thread::get_id()) {}

xMessageThreadEx::~xMessageThreadEx() { Stop(); }

uint64_t xMessageThreadEx::NowMs() const {
    if (!runThread_) return steppedNowMs_;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The new thread can set ownId_ and running only once the wait below lets go of the lock, and
// Start returns after that; running lives on this stack. started_ is never cleared, so a Start
// after Stop does nothing.
void xMessageThreadEx::Start() {
    std::unique_lock<std::mutex> hold(lock_);
    if (started_) return;
    started_ = true;
    stop_ = false;
    lastInputMs_ = NowMs();
    if (!runThread_) {
        ownId_ = std::this_thread::get_id();
        return;
    }
    bool running = false;
    thread_ = std::thread([this, &running] {
        {
            std::lock_guard<std::mutex> h(lock_);
            ownId_ = std::this_thread::get_id();
            running = true;
        }
        wake_.notify_all();
        Run();
    });
    wake_.wait(hold, [&] { return running; });
}

// The flag is set under the lock so that a loop about to wait cannot miss it; the join runs
// without the lock, which the loop needs to finish. Never call this from the loop's own thread,
// which would join itself. Undelivered messages are dropped.
void xMessageThreadEx::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    messages_.clear();
    timed_.clear();
}

bool xMessageThreadEx::Post(const Message& message) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_) return false;
        messages_.push_back(message);
    }
    wake_.notify_all();
    return true;
}

bool xMessageThreadEx::PostAfter(const Message& message, uint32_t delayMs) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_) return false;
        timed_.push_back({NowMs() + delayMs, message});
    }
    wake_.notify_all();
    return true;
}

bool xMessageThreadEx::OnOwnThread() const { return std::this_thread::get_id() == ownId_; }

// Entered and left with the lock held. A handler may post or stop meanwhile, so the lists are
// searched afresh each round. Untimed messages go first, then due ones in the order added: with 30
// added before 20, at 35 the one for 30 goes first.
bool xMessageThreadEx::Deliver(std::unique_lock<std::mutex>& hold, uint64_t nowMs) {
    bool any = false;
    for (;;) {
        Message next;
        if (!messages_.empty()) {
            next = messages_.front();
            messages_.pop_front();
        } else {
            auto due = std::find_if(timed_.begin(), timed_.end(), [&](const Timed& t) { return t.dueMs <= nowMs; });
            if (due == timed_.end()) break;
            next = due->message;
            timed_.erase(due);
        }
        any = true;
        hold.unlock();
        HandleMessage(next);
        hold.lock();
        if (stop_) break;
    }
    if (any) lastInputMs_ = nowMs;
    return any;
}

void xMessageThreadEx::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
        const uint64_t now = NowMs();
        if (Deliver(hold, now)) continue;
        // Sleeps until the period ends or the earliest timed message falls due: with the last
        // input at 1000, a period of 20 and a message due at 1010, a loop at 1005 waits 5 ms.
        uint64_t wakeAt = lastInputMs_ + periodMs_;
        for (const Timed& t : timed_) wakeAt = std::min(wakeAt, t.dueMs);
        if (now >= lastInputMs_ + periodMs_) {
            lastInputMs_ = now;
            hold.unlock();
            OnPeriod();
            hold.lock();
            continue;
        }
        wake_.wait_for(hold, std::chrono::milliseconds(wakeAt > now ? wakeAt - now : 0),
                       [&] { return stop_ || !messages_.empty(); });
    }
}

void xMessageThreadEx::Step(uint32_t ms) {
    if (runThread_) return;
    std::unique_lock<std::mutex> hold(lock_);
    Deliver(hold, steppedNowMs_);
    const uint64_t end = steppedNowMs_ + ms;
    // Goes one millisecond at a time so that nothing falls due unnoticed: with a period of 20 and
    // no messages, the first Step(50) calls OnPeriod at 20 and 40.
    while (steppedNowMs_ < end && !stop_) {
        ++steppedNowMs_;
        Deliver(hold, steppedNowMs_);
        if (steppedNowMs_ >= lastInputMs_ + periodMs_) {
            lastInputMs_ = steppedNowMs_;
            hold.unlock();
            OnPeriod();
            hold.lock();
            Deliver(hold, steppedNowMs_); // what the period posted goes as at once as in Run
        }
    }
}

// ownHolds_ changes only while the lock is held. It is the depth of the loop thread's nested
// holds: above 1, an outer caller still has the lock.
xInterpreter::QueueHold::QueueHold(xInterpreter& owner) : owner_(owner), own_(owner.OnOwnThread()) {
    owner_.queueLock_.lock();
    if (own_) ++owner_.ownHolds_;
}

xInterpreter::QueueHold::~QueueHold() {
    if (own_) --owner_.ownHolds_;
    owner_.queueLock_.unlock();
}

xInterpreter::xInterpreter(uint32_t retries, uint32_t timeoutMs, uint32_t periodMs, bool runThread)
    : xMessageThreadEx(periodMs, runThread), retries_(retries), timeoutMs_(timeoutMs) {
    Start();
}

xInterpreter::~xInterpreter() {
    Stop();
    QueueHold hold(*this);
    queue_.clear();
}

void xInterpreter::PostWork(intptr_t what) { Post({kWorkMessage, reinterpret_cast<intptr_t>(this), what}); }

// The link is inactive during the change, so the loop leaves both catchers alone. The notification
// only posts, so reading happens on the loop whichever thread the catcher calls from.
void xInterpreter::SetCatcher(xPacketCatcher* catcher) {
    const bool wasActive = IsActive();
    if (wasActive) SetActive(false);
    {
        std::lock_guard<std::recursive_mutex> link(linkLock_);
        catcher_ = catcher;
    }
    if (catcher) {
        catcher->SetNotify([this](xPacketCatcher*, intptr_t what) { PostWork(what); }, kRead);
    }
    if (wasActive) SetActive(true);
}

void xInterpreter::SetActive(bool on) {
    {
        QueueHold hold(*this);
        active_ = on;
    }
    // HandleMessage drops requests while the link is inactive, though the packets stay queued;
    // this request gets them written.
    if (on) PostWork(kWrite);
}

bool xInterpreter::IsActive() {
    QueueHold hold(*this);
    return active_;
}

int xInterpreter::QueueSize() {
    QueueHold hold(*this);
    return int(queue_.size());
}

int xInterpreter::EntryState(int i) {
    QueueHold hold(*this);
    if (i < 0 || i >= int(queue_.size())) return -1;
    return (queue_[size_t(i)].awaitingAck ? 2 : 0) + (queue_[size_t(i)].toBeWritten ? 1 : 0);
}

void xInterpreter::QueuePacket(std::unique_ptr<xPacket> packet, bool compress, bool mayWriteNow) {
    if (!packet) return;
    if (compress && compression_) packet->Compress();
    bool writeNow;
    {
        QueueHold hold(*this);
        TPacketQueueEntry entry;
        entry.packet = std::move(packet);
        entry.retriesLeft = int32_t(retries_);
        // Whole periods, rounded down: 500 ms at a period of 200 gives 2 ticks, and the third tick
        // without an acknowledgement acts.
        entry.ticksLeft = int32_t(timeoutMs_ / PeriodMs());
        // The room is made by the first packet queued: many interpreters never queue one.
        if (queue_.capacity() == 0) queue_.reserve(16);
        queue_.push_back(std::move(entry));
        // Our own thread writes at once, unless it is inside a hold of the queue lock; while
        // it takes in received packets their answers wait for the end of the batch.
        if (OnOwnThread() && reading_) {
            writeAfterReading_ = true;
            return;
        }
        // A depth of 1 is the hold just above, which ends before the write below, so the catcher
        // is not called under the queue lock.
        writeNow = mayWriteNow && OnOwnThread() && ownHolds_ == 1;
    }
    if (writeNow)
        HandleMessage({kWorkMessage, reinterpret_cast<intptr_t>(this), kWrite});
    else
        PostWork(kWrite);
}

bool xInterpreter::HandleMessage(const Message& message) {
    if (message.id != kWorkMessage) return false;
    std::lock_guard<std::recursive_mutex> link(linkLock_);
    if (message.wParam != reinterpret_cast<intptr_t>(this) && message.wParam != reinterpret_cast<intptr_t>(catcher_))
        return false;
    if (catcher_ && IsActive()) ServiceLink(message.lParam);
    return true;
}

void xInterpreter::OnPeriod() {
    std::lock_guard<std::recursive_mutex> link(linkLock_);
    if (catcher_ && IsActive()) Tick();
}

void xInterpreter::ServiceLink(intptr_t what) {
    if (what == kWriteAndRead || what == kWrite) WritePending();
    if (what == kWriteAndRead || what == kRead) ReadReceived();
}

// Collects the packets under the queue lock but writes without it, so other threads can queue
// during a slow write. The catcher returns how many went, counted from the front: with three of
// five written, three start waiting for acknowledgement and two stay to be written.
void xInterpreter::WritePending() {
    std::vector<xPacket*> snapshot;
    {
        QueueHold hold(*this);
        if (ownHolds_ > 1) { // an outer hold on this thread: write once it lets go
            PostWork(kWrite);
            return;
        }
        retryPosted_ = false;
        for (auto& e : queue_)
            if (e.toBeWritten) snapshot.push_back(e.packet.get());
    }
    // Entries are removed only on this thread, so the snapshot's packets stay alive.
    const size_t done = catcher_->WritePackets(snapshot.data(), snapshot.size(), true);
    const bool retry = done < snapshot.size();
    written_ += int32_t(done);
    QueueHold hold(*this);
    // Matched by address, since the queue may have grown and moved its entries while the lock was
    // free.
    for (size_t i = 0; i < done; ++i)
        for (auto& e : queue_)
            if (e.packet.get() == snapshot[i]) {
                e.toBeWritten = false;
                e.awaitingAck = true;
            }
    if (retry) {
        if (!retryPosted_) {
            retryPosted_ = true;
            PostAfter({kWorkMessage, reinterpret_cast<intptr_t>(this), kWrite}, backOffMs_);
        }
        // Failures in a row wait 10, 20, 40, 80, 160 and then 200 ms each; a complete write goes
        // back to 10.
        backOffMs_ = std::min(backOffMs_ * 2, kLongestBackOffMs);
    } else {
        backOffMs_ = kFirstBackOffMs;
    }
}

void xInterpreter::ReadReceived() {
    reading_ = true;
    ReadBatch();
    reading_ = false;
    // The answers of the whole batch go out together (one write where the channel joins them).
    if (writeAfterReading_) {
        writeAfterReading_ = false;
        WritePending();
    }
}

void xInterpreter::ReadBatch() {
    // Acknowledgements come first, so finished entries leave the queue before the handlers of
    // ordinary packets run.
    while (catcher_->HasAck()) {
        std::unique_ptr<xPacket> ack = catcher_->PopAck();
        if (!ack) break;
        if (!OnPacket(ack.get())) ack.release();
    }
    while (catcher_->HasPacket()) {
        if (sendAcksFirst_) catcher_->SendPendingAcks();
        std::unique_ptr<xPacket> packet = catcher_->PopPacket();
        if (!packet) break;
        if (!OnPacket(packet.get())) packet.release(); // now whoever OnPacket gave it to owns it
    }
}

void xInterpreter::Report(const char* text) {
    if (catcher_) catcher_->Report(xString(text).Concat(catcher_->Description()));
}

bool xInterpreter::TakeIn(xPacket* packet) {
    ++received_;
    if (packet->ZipFactor() != 0 && !packet->Decompress()) {
        // Its data is not what the sender meant: never hand it on as plain.
        Report("Failed packet decompression on ");
        return true;
    }
    if (packet->Type() != xPacket::kAck) return false;
    QueueHold hold(*this);
    // At most one entry goes, even if it is already marked to be written again, which spares that
    // write. A repeated acknowledgement finds nothing.
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (it->packet->IsAckOf(*packet)) {
            queue_.erase(it);
            break;
        }
    return true;
}

bool xInterpreter::QueueHasType(uint8_t type) {
    QueueHold hold(*this);
    for (auto& e : queue_)
        if (e.packet->Type() == type) return true;
    return false;
}

bool xInterpreter::OnPacket(xPacket* packet) {
    TakeIn(packet);
    return true;
}

void xInterpreter::Tick() {
    QueueHold hold(*this);
    // The count-down stands still while the catcher is assembling a packet, so a long arrival uses
    // up no time-outs.
    if (catcher_ && catcher_->IsAssembling()) return;
    bool resend = false;
    // From the back, so that an erase moves only entries already visited.
    for (size_t i = queue_.size(); i-- > 0;) {
        TPacketQueueEntry& e = queue_[i];
        if (!e.awaitingAck) continue;
        if (e.ticksLeft > 0) {
            --e.ticksLeft;
        } else if (e.retriesLeft > 0) {
            // With 2 retries a packet is written three times in all before it is given up.
            --e.retriesLeft;
            e.toBeWritten = true;
            e.awaitingAck = false;
            e.ticksLeft = int32_t(timeoutMs_ / PeriodMs());
            resend = true;
        } else {
            ++givenUp_;
            // What the handler queues may move the entries: only their order stays.
            OnPacketFailed(e.packet.get());
            queue_.erase(queue_.begin() + std::ptrdiff_t(i));
        }
    }
    // Posted, not written here, because the queue lock is still held.
    if (resend) PostWork(kWrite);
}

} // namespace fm
