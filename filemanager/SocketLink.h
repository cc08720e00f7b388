// TCP links: every socket has its own thread, which waits on its socket and a command queue
// (a 500 ms period counts the time-outs down). Commands (create, close, connect, send) are
// posted to that thread and the caller waits for them; events (accepted, connected, closed)
// become virtual calls there. A client socket is a data channel for the packet catcher:
// reads are non-blocking polls, writes go out on the caller's thread and the remainder of a
// blocked one continues on the socket thread. The server listens (127.0.0.1 unless another
// address is chosen), keeps one client per accepted connection (at most eight) and tells its
// owner through a notice queue. The socket manager lends the server's clients and the one
// outgoing client by never-reused handles. Failures return false and write a trace line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "filemanager/DataChannel.h"
#include "filemanager/SimpleArray.h"
#include "filemanager/xString.h"
#include "platform/base/Socket.h"
#include "platform/base/Wake.h"

namespace fm {

constexpr uint32_t kSocketCommand = 0x8000;
constexpr uint32_t kClientClosedMessage = 0x8002;
constexpr uint32_t kConnectMessage = 0x8003;
constexpr uint32_t kCloseMessage = 0x8004;
constexpr uint32_t kDefaultPort = 6681;
constexpr int kMaxAcceptedClients = 8;

// The WSA-style code of an errno, and the trace text of a code for a call ('S' socket,
// 'B' bind, 'C' connect, 'W' send, 'A' accept, 'G' socket option); null when none is listed.
int32_t SocketErrorCode(int error);
const char* SocketErrorText(int32_t code, char call);
constexpr int32_t kWsaInvalid = 10022;

struct TSocketData {
    xString address{""}; // dotted text; empty when unknown
    int32_t port = 0;
};

// What a socket tells its owner: the message, the client's handle and the server (or null).
struct xSocketNotice {
    uint32_t message = 0;
    uint32_t client = 0;
    const void* server = nullptr;
};

// The owner's side of the notices. thread: any.
class xNoticeQueue {
public:
    void Post(const xSocketNotice& notice);
    bool Pop(xSocketNotice* out);
    // Waits at most timeoutMs for a notice and takes it.
    bool Wait(xSocketNotice* out, uint32_t timeoutMs);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<xSocketNotice> notices_;
};

struct xSocketMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class xSocketThreadBase : public xDataChannel {
public:
    explicit xSocketThreadBase(uint32_t periodMs) : periodMs_(periodMs) {}
    ~xSocketThreadBase() override { Stop(); }
    // Starts the thread; commands posted afterwards are never lost.
    bool Start();
    // Ends the thread (no time-out). The most derived class calls it before its members go.
    void Stop();
    bool PostCommand(uint32_t message, uintptr_t wParam, intptr_t lParam);
    virtual bool HandleMessage(const xSocketMessage& /*message*/) { return false; }
    virtual void OnPeriod() {}

protected:
    // What the thread waits for on its socket besides commands: descriptor and poll bits.
    virtual int WatchedFd(short* /*events*/) { return -1; }
    virtual void OnSocketEvents(short /*returned*/) {}
    bool OnSocketThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Run();
    const uint32_t periodMs_;
    std::thread thread_;
    plat::SocketWaker waker_;
    std::mutex queueLock_;
    std::deque<xSocketMessage> queue_;
    std::atomic<bool> stop_{false};
};

class xSocketThread : public xSocketThreadBase {
public:
    // An accepted connection brings its socket; otherwise command 1 makes one. The most
    // derived constructor starts the thread.
    explicit xSocketThread(std::unique_ptr<plat::TcpSocket> socket = nullptr);
    ~xSocketThread() override;

    virtual void CloseSocket();
    virtual void OnAccept(int32_t error);
    virtual void OnConnect(int32_t error);
    virtual void OnClose(int32_t error);
    virtual void OnReceive(int32_t /*error*/) {}
    virtual void OnSend(int32_t /*error*/) {}
    bool HandleMessage(const xSocketMessage& message) override;
    void OnPeriod() override;

    // Command 1: a socket bound to the address (dotted text; null = any) and port (0 = any).
    bool CreateSocket(uint16_t port, const char* address = nullptr);
    std::mutex& Lock() { return lock_; }
    int32_t LastResult() const { return result_; }
    int32_t LastError() const { return lastError_; }
    int SendBufferSize() const { return sendBufferSize_; }
    int ReceiveBufferSize() const { return receiveBufferSize_; }

protected:
    struct SendRequest {
        const uint8_t* bytes = nullptr;
        uint32_t count = 0;
        uint32_t sent = 0;
    };
    enum class Pending { None, Connect, Send };

    // Ends the thread and closes the socket; every destructor of the chain calls it first.
    void Shutdown();
    int WatchedFd(short* events) override;
    void OnSocketEvents(short returned) override;
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void TraceError(int error, char call);
    int32_t RunSend(SendRequest* request);
    void PendingStep(bool writable);
    void FailConnect(int error);
    unsigned SocketId() const;

    std::unique_ptr<plat::TcpSocket> socket_;
    // Guards socket_ between the socket thread (which alone replaces it), the reader and the
    // writer; reading and writing share it, so a send never holds up a receive.
    std::shared_mutex socketLock_;
    std::mutex lock_;       // the server's client list
    std::mutex writeLock_;  // held by the one writer
    std::atomic<int32_t> result_{0};
    std::atomic<int32_t> lastError_{0};
    Pending pending_ = Pending::None;
    std::atomic<int> msLeft_{0};
    SendRequest* request_ = nullptr;
    std::atomic<int> sendBufferSize_{-1};
    std::atomic<int> receiveBufferSize_{-1};
    plat::WakeEvent commandDone_;
    plat::WakeEvent sendDone_;
    std::atomic<bool> closing_{false};
    bool watchClose_ = false;     // a connected socket: the thread looks out for the peer's close
    std::atomic<bool> listening_{false};
    bool acceptPaused_ = false; // a failed accept waits for the next period, not a busy loop
    uint32_t connectAddress_ = 0;
    uint16_t connectPort_ = 0;
    uint32_t bindAddress_ = 0;
    bool shutDown_ = false;
};

class xServerSocket;

class xClientSocket : public xSocketThread {
public:
    explicit xClientSocket(std::unique_ptr<plat::TcpSocket> socket = nullptr, xServerSocket* server = nullptr);
    ~xClientSocket() override;

    // Dotted IPv4 text (null = any) and port; a host name or 255.255.255.255 is refused with
    // kWsaInvalid. A refused connection fails at once; no answer fails after 2000 ms.
    bool Connect(const char* address, uint16_t port);
    bool IsConnected() const { return connected_; }
    bool BytesAvailable();
    TSocketData LocalAddress();
    TSocketData PeerAddress();
    void SetConnectNotify(xNoticeQueue* queue, uint32_t message);
    void SetCloseNotify(xNoticeQueue* queue, uint32_t message);
    xString Describe() override;
    // One receive of what has arrived, at most capacity; false when nothing came.
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override;
    int ReadableFd() override;
    bool JoinsWrites() override { return true; }
    // All bytes or false with the bytes sent so far; gives up after 10 s without progress.
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    void OnClose(int32_t error) override;

    uint32_t Id() const { return id_; }
    bool InUse() const { return inUse_; }
    void SetInUse(bool v) { inUse_ = v; }
    bool PeerClosed() const { return peerClosed_; }

private:
    const uint32_t id_;
    xServerSocket* const server_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> peerClosed_{false};
    bool inUse_ = false;
    xNoticeQueue* notify_ = nullptr;
    uint32_t connectMessage_ = 0;
    uint32_t closeMessage_ = 0;
    std::atomic<bool> closeTold_{false};
};

class xServerSocket : public xSocketThread {
public:
    xServerSocket();
    ~xServerSocket() override;

    bool Listen();
    // The port listened on (the system's choice for port 0); 0 when none.
    uint16_t Port();
    TSocketData Address();
    void SetConnectNotify(xNoticeQueue* queue, uint32_t message);
    void SetCloseNotify(xNoticeQueue* queue, uint32_t message);
    bool AcquireClient(xClientSocket* client);
    bool ReleaseClient(xClientSocket* client);
    bool HasClient(const xClientSocket* client);
    xClientSocket* ClientById(uint32_t id);
    void ListPeers(TObjectArray<TSocketData>* list);
    int ClientCount();
    bool TakeChanged() { return changed_.exchange(false); }
    xClientSocket* FindClient(const TSocketData& peer);
    void RemoveClient(xClientSocket* client);

    bool HandleMessage(const xSocketMessage& message) override;
    void OnAccept(int32_t error) override;

private:
    TSimpleArray<xClientSocket*> clients_{32};
    xNoticeQueue* notify_ = nullptr;
    uint32_t newMessage_ = 0;
    uint32_t removedMessage_ = 0;
    std::atomic<bool> changed_{false};
};

class xSocketManager : public xPortManager {
public:
    // Notices go to `owner`; without one the manager keeps its own (`Notices`).
    explicit xSocketManager(xNoticeQueue* owner = nullptr);
    ~xSocketManager() override;

    // Listens on the port of the address (loopback unless another is chosen).
    bool StartServer(uint16_t port, const char* address = "127.0.0.1");
    // Tries `count` ports from `first` on; the port that worked or 0.
    uint16_t StartServerFrom(uint16_t first, int count, const char* address = "127.0.0.1");
    bool Connect(const char* address, uint16_t port);
    void CloseServer();
    void CloseClient();
    uint32_t HandleOf(const xSocketThread* socket);
    xClientSocket* SocketOf(uint32_t handle);
    bool IsValidHandle(uint32_t handle) { return SocketOf(handle) != nullptr; }
    xDataChannel* Acquire(uint32_t handle) override;
    bool Release(uint32_t handle) override;
    xServerSocket* Server() { return server_.get(); }
    xClientSocket* Client() { return client_.get(); }
    xNoticeQueue* Notices() { return owner_; }

private:
    std::recursive_mutex lock_;
    std::unique_ptr<xClientSocket> client_;
    std::unique_ptr<xServerSocket> server_;
    xNoticeQueue own_;
    xNoticeQueue* owner_;
};

} // namespace fm
