#pragma once
// TCP over IPv4 through POSIX sockets: non-blocking, close-on-exec, never raising SIGPIPE.
// Errors are kept as the errno of the failed call (`LastError`). A `SocketWaker` lets another
// thread cut a `WaitSocket` short. thread: a socket is used by one reader and one writer at a
// time; not real-time safe; failures return false or -1.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

struct SocketAddress {
    std::string ip; // dotted text; empty when unknown
    int port = 0;
};

// Dotted IPv4 text only (no host names); false for anything else.
bool ParseIPv4(const std::string& text, uint32_t* networkOrder);

class SocketWaker {
public:
    SocketWaker();
    SocketWaker(const SocketWaker&) = delete;
    SocketWaker& operator=(const SocketWaker&) = delete;
    ~SocketWaker();
    bool Ok() const { return fd_ >= 0; }
    void Signal();
    void Drain();
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(int adoptedFd) : fd_(adoptedFd) {}
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    ~TcpSocket() { Close(); }

    // A new socket bound to the address (network order, 0 = any) and port (0 = any).
    bool Create(uint32_t address, uint16_t port);
    bool Listen(int backlog);
    // The next pending connection (non-blocking too); null when none or on failure.
    std::unique_ptr<TcpSocket> Accept();
    // 1 connected, 0 in progress, -1 failed.
    int StartConnect(uint32_t address, uint16_t port);
    // After the socket turned writable: true when the connection stands.
    bool FinishConnect();
    // Bytes sent now (0 when it would block); -1 on failure.
    int Send(const uint8_t* bytes, uint32_t count);
    // Bytes received (at most capacity); 0 when the peer has closed; -1 on failure or none.
    int Receive(uint8_t* buffer, uint32_t capacity);
    // Bytes readable now; -1 on failure.
    int Available() const;
    bool SetNoDelay();
    int SendBufferSize() const;
    int ReceiveBufferSize() const;
    SocketAddress LocalAddress() const;
    SocketAddress PeerAddress() const;
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    int LastError() const { return error_; }

private:
    int Fail();
    int fd_ = -1;
    mutable std::atomic<int> error_{0}; // a reader and a writer may fail at once
};

enum class WaitResult { Timeout, Socket, Woken, Failed };
// Waits for the socket's `events` (poll bits; 0 = none, or fd < 0) or the waker.
WaitResult WaitSocket(int fd, short events, const SocketWaker& waker, int timeoutMs, short* returned);

} // namespace plat
