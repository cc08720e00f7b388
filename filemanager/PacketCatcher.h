// The packet catcher: on its own timer thread it drains one data channel, cuts frames out of
// the bytes (noise and broken frames cost a byte each, a partial frame waits at most the
// time-out since bytes last came), queues packets and acknowledgements for the interpreter,
// acknowledges what it received and tells the interpreter. Writes come from the
// interpreter's thread straight through to the channel; one write at a time, a second one
// fails at once unless its writer waits its turn. Locks, in order: tick, queue, channel.
// Failures return false.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "filemanager/DataChannel.h"
#include "filemanager/SimpleArray.h"
#include "filemanager/xPacket.h"
#include "filemanager/xString.h"
#include "platform/base/Socket.h"

namespace fm {

// Calls OnTick every period until stopped, and OnReadable as soon as the descriptor WaitFd
// names polls readable (the period still counts from the last tick). thread: Start and Stop
// from one owner thread.
class xTimerThread {
public:
    explicit xTimerThread(uint32_t periodMs) : periodMs_(periodMs ? periodMs : 1) {}
    xTimerThread(const xTimerThread&) = delete;
    xTimerThread& operator=(const xTimerThread&) = delete;
    virtual ~xTimerThread() { Stop(); }
    void Start();
    void Stop();
    uint32_t PeriodMs() const { return periodMs_; }
    virtual void OnTick() {}
    // -1: ticks only. OnReadable false (nothing came) leaves the descriptor alone until the next tick.
    virtual int WaitFd() { return -1; }
    virtual bool OnReadable() { return false; }

private:
    void Run();
    const uint32_t periodMs_;
    std::thread thread_;
    // Made by the first Start: a catcher ticked by its owner (no thread) never waits on it.
    std::optional<plat::SocketWaker> waker_;
    std::atomic<bool> stop_{false};
};

class xPacketCatcher : public xTimerThread {
public:
    // Called on the timer thread on every tick while anything is queued; it may pop the
    // queues but not open, close or re-target the catcher.
    using Notify = std::function<void(xPacketCatcher*, intptr_t)>;

    // `runThread` false: nobody ticks but the owner (the tests' stepped clock).
    xPacketCatcher(uint32_t timeoutMs, uint32_t periodMs, bool runThread = true);
    ~xPacketCatcher() override;

    bool Bind(xPortManager* manager, uint32_t handle, bool perOperation);
    bool Rebind(uint32_t handle, bool perOperation) { return Bind(manager_, handle, perOperation); }
    void SetOpen(bool open);
    bool IsOpen() const { return open_; }
    void SetMakeAcks(bool on) { makeAcks_ = on; }
    void SetAutoAck(bool on) {
        autoAck_ = on;
        if (on) makeAcks_ = true;
    }
    void SendPendingAcks();
    bool IsAssembling() const { return countdown_.load() != 0; }
    uint32_t GetHandle() const { return handle_; }
    void SetNotify(Notify notify, intptr_t lParam);
    // waitTurn: the interpreter's writes wait while an acknowledgement is being written
    // instead of failing (a failed write backs off for at least 10 ms).
    bool WritePacket(const xPacket& packet, bool waitTurn = false);
    // Several frames, one after the other, in as few channel writes as their size allows
    // (one each unless the channel joins writes); the number of them written whole.
    size_t WritePackets(const xPacket* const* packets, size_t count, bool waitTurn);

    std::unique_ptr<xPacket> PopPacket();
    std::unique_ptr<xPacket> PopAck();
    bool HasPacket();
    bool HasAck();
    bool HasAny();
    int PendingAcks();
    const xString& Description() const { return description_; }
    // The held channel failed a read and hung up: the line was cut.
    bool LineCut() const { return lineCut_; }

    void OnTick() override;
    int WaitFd() override;
    bool OnReadable() override;
    virtual void Report(const xString& text);

private:
    bool ReadOnce();
    void Append(const uint8_t* bytes, int n);
    void Extract();
    // Drops the first skip bytes and those up to the next marker after them.
    void Resynchronise(int skip = 0);
    void Reset();
    void CountDown();
    void Queue(std::unique_ptr<xPacket> packet);
    bool SendOnePendingAck();
    bool ChannelJoinsWrites();
    // One channel write of `count` bytes; *written what went.
    bool WriteBytes(const uint8_t* bytes, uint32_t count, bool waitTurn, uint32_t* written);

    xPortManager* manager_ = nullptr;
    uint32_t handle_ = 0;
    xDataChannel* held_ = nullptr;
    bool perOperation_ = true;
    std::atomic<bool> makeAcks_{false};
    std::atomic<bool> autoAck_{false};
    xString description_{""};
    // The report of a bad frame start, made once per channel bound: one per noise byte was
    // most of a noisy line's allocations.
    xString failedBuild_{"Failed packet build on "};
    std::atomic<bool> open_{false};
    TObjectArray<xPacket> packets_;
    TObjectArray<xPacket> acks_;
    TObjectArray<xPacket> acksToSend_;
    TSimpleArray<unsigned char> assembly_{10000};
    static constexpr uint32_t kReadBytes = 10000;
    uint8_t readBuffer_[kReadBytes]; // part of the catcher: one allocation fewer per link
    const uint32_t timeoutTicks_;
    std::atomic<uint32_t> countdown_{0};
    std::atomic<bool> writeBusy_{false};
    std::atomic<bool> joinsWrites_{false}; // the held channel's, set as it opens
    std::atomic<bool> lineCut_{false};
    std::mutex turnLock_; // only for waiting on writeBusy_, never held while writing
    std::condition_variable turnFree_;
    std::vector<uint8_t> gather_; // the frames of one gathered write (its writer's alone)
    Notify notify_;
    intptr_t notifyParam_ = 0;
    std::mutex notifyLock_;
    std::mutex tickLock_, queueLock_, channelLock_;
    std::mutex sendLock_; // taken before the queue and channel locks, never with SetOpen's
};

} // namespace fm
