// The interpreter of one link: a thread with a message loop and a period that owns the link's
// outgoing packet queue, writes queued packets through the link's catcher, waits for their
// acknowledgements, writes them again after a time-out and gives them up after the retries,
// and hands every received packet to OnPacket. Nothing is written under the queue lock: a
// packet queued while its holder keeps the lock goes out on the next pass of the loop.
// Threads: QueuePacket, SetActive, QueueSize from any thread; everything else on the
// interpreter's own thread. A stepped interpreter (runThread false) has no thread: its owner
// drives it with Step, which is both its message loop and its clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "filemanager/PacketCatcher.h"
#include "filemanager/xPacket.h"

namespace fm {

class xMessageThreadEx {
public:
    struct Message {
        uint32_t id = 0;
        intptr_t wParam = 0;
        intptr_t lParam = 0;
    };

    xMessageThreadEx(uint32_t periodMs, bool runThread);
    xMessageThreadEx(const xMessageThreadEx&) = delete;
    xMessageThreadEx& operator=(const xMessageThreadEx&) = delete;
    // A subclass calls Stop in its own destructor, before its members go.
    virtual ~xMessageThreadEx();

    // Returns once the thread runs (at once for a stepped one).
    void Start();
    void Stop();
    uint32_t PeriodMs() const { return periodMs_; }

    // False once stopped.
    bool Post(const Message& message);
    // Delivered no earlier than delayMs from now (by the stepped clock when stepped).
    bool PostAfter(const Message& message, uint32_t delayMs);
    bool OnOwnThread() const;

    // Stepped only: delivers what is waiting, then advances the clock by ms, delivering timed
    // messages as they fall due and calling OnPeriod for each whole period without a message.
    void Step(uint32_t ms);

    virtual bool HandleMessage(const Message& message) = 0;
    virtual void OnPeriod() = 0;

private:
    struct Timed {
        uint64_t dueMs;
        Message message;
    };
    void Run();
    uint64_t NowMs() const;
    // Hands out every waiting message and every timed one due by nowMs; true when any went.
    bool Deliver(std::unique_lock<std::mutex>& hold, uint64_t nowMs);

    const uint32_t periodMs_;
    const bool runThread_;
    std::thread thread_;
    std::thread::id ownId_;
    std::mutex lock_;
    std::condition_variable wake_;
    TFifo<Message> messages_;
    std::vector<Timed> timed_;
    bool stop_ = false;
    bool started_ = false;
    uint64_t steppedNowMs_ = 0;
    uint64_t lastInputMs_ = 0;
};

struct TPacketQueueEntry {
    std::unique_ptr<xPacket> packet;
    bool awaitingAck = false;
    bool toBeWritten = true;
    int32_t retriesLeft = 0;
    int32_t ticksLeft = 0;
};

class xInterpreter : public xMessageThreadEx {
public:
    // The interpreter's private work request; wParam is the interpreter or its catcher.
    static constexpr uint32_t kWorkMessage = 6;
    enum Work : intptr_t { kWriteAndRead = 0, kWrite = 1, kRead = 2 };
    // A failed write is tried again after this, doubling up to the longest.
    static constexpr uint32_t kFirstBackOffMs = 10, kLongestBackOffMs = 200;

    xInterpreter(uint32_t retries, uint32_t timeoutMs, uint32_t periodMs, bool runThread = true);
    ~xInterpreter() override;

    void SetCatcher(xPacketCatcher* catcher);
    xPacketCatcher* Catcher() const { return catcher_; }
    void SetSendAcks(bool on) { sendAcksFirst_ = on; }
    void SetCompression(bool on) { compression_ = on; }
    bool Compression() const { return compression_; }
    void SetActive(bool on);
    bool IsActive();
    int QueueSize();
    // Takes ownership. writeNow false: written on the loop's next pass even when queued on the
    // interpreter's own thread (a caller holding other locks).
    void QueuePacket(std::unique_ptr<xPacket> packet, bool compress, bool writeNow = true);
    void ServiceLink(intptr_t what);

    int32_t PacketsReceived() const { return received_; }
    int32_t PacketsWritten() const { return written_; }
    int32_t PacketsGivenUp() const { return givenUp_; }
    // Entry i's state (tests and traces): -1 when there is none, else awaitingAck * 2 + toBeWritten.
    int EntryState(int i);

    bool HandleMessage(const Message& message) override;
    void OnPeriod() override;
    virtual void Tick();
    // True when the caller is to delete the packet. The base takes it in (TakeIn).
    virtual bool OnPacket(xPacket* packet);
    virtual void OnPacketFailed(xPacket* /*packet*/) {}

protected:
    // Counts the packet, decompresses it and takes acknowledgements. True when nothing is
    // left to do: an acknowledgement, or a packet whose data does not decompress (reported
    // and dropped, never handed on as plain). A dispatcher goes on only on false.
    bool TakeIn(xPacket* packet);
    void Report(const char* text);
    // Whether a queued packet has this type (under the queue lock).
    bool QueueHasType(uint8_t type);

    // Holds the re-entrant queue lock; every holder takes it through this, so the
    // interpreter's own thread knows not to write while it holds it.
    class QueueHold {
    public:
        explicit QueueHold(xInterpreter& owner);
        ~QueueHold();
        QueueHold(const QueueHold&) = delete;
        QueueHold& operator=(const QueueHold&) = delete;

    private:
        xInterpreter& owner_;
        bool own_;
    };

private:
    void WritePending();
    void ReadReceived();
    void ReadBatch();
    void PostWork(intptr_t what);

    std::recursive_mutex queueLock_;
    int ownHolds_ = 0; // the interpreter's own thread's holds of the queue lock
    std::recursive_mutex linkLock_;
    xPacketCatcher* catcher_ = nullptr;
    std::vector<TPacketQueueEntry> queue_; // by value: one allocation less for each packet
    const uint32_t retries_, timeoutMs_;
    std::atomic<int32_t> received_{0}, written_{0}, givenUp_{0};
    bool active_ = false;
    std::atomic<bool> sendAcksFirst_{false};
    std::atomic<bool> compression_{true};
    uint32_t backOffMs_ = kFirstBackOffMs;
    bool retryPosted_ = false;
    bool reading_ = false;            // own thread: taking in received packets
    bool writeAfterReading_ = false;  // own thread: something was queued meanwhile
};

// The catcher of every file-transfer link; its period is 20 ms. Its owner calls Start once it
// is built: a timer thread started by a base constructor would tick on a half-built object.
class xFPacketCatcher : public xPacketCatcher {
public:
    static constexpr uint32_t kSerialTimeoutMs = 500, kTcpTimeoutMs = 10000;
    explicit xFPacketCatcher(uint32_t timeoutMs) : xPacketCatcher(timeoutMs, 20, false) {}
};

} // namespace fm
