/*
 * Wraps non-blocking IPv4 TCP sockets and a wake-up descriptor that interrupts a wait on them. A
 * server goes through Create, Listen and Accept; a client through Create, StartConnect, a wait for
 * writability and FinishConnect. WaitSocket polls one socket together with a SocketWaker, so
 * another thread can end the wait through Signal. Failing socket calls mostly leave their errno
 * value in error_.
 */
#include "platform/base/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace plat {
namespace {

SocketAddress ToAddress(const sockaddr_in& in) {
    SocketAddress out;
    char text[INET_ADDRSTRLEN] = {};
    if (in.sin_family == AF_INET && inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) {
        out.ip = text;
        out.port = ntohs(in.sin_port);
    }
    return out;
}

// The address is already in network order, as ParseIPv4 delivers it; the port comes in host order
// and is swapped here.
sockaddr_in ToSockaddr(uint32_t address, uint16_t port) {
    sockaddr_in in;
    std::memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = htons(port);
    return in;
}

} // namespace

bool ParseIPv4(const std::string& text, uint32_t* networkOrder) {
    in_addr a;
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *networkOrder = a.s_addr;
    return true;
}

SocketWaker::SocketWaker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
SocketWaker::~SocketWaker() {
    if (fd_ >= 0) close(fd_);
}
void SocketWaker::Signal() {
    const uint64_t one = 1;
    if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
        // Full counter: a wake-up is pending anyway.
    }
}
// One read returns the whole count and sets it to zero, so three Signals need a single Drain.
void SocketWaker::Drain() {
    uint64_t value = 0;
    if (fd_ >= 0 && read(fd_, &value, sizeof value) < 0) {
        // Nothing pending.
    }
}

// Must run before any other call can change errno. The result is -1 in each case, so "Fail() == 0"
// in Listen and SetNoDelay records the error and yields false.
int TcpSocket::Fail() {
    error_ = errno;
    return -1;
}

bool TcpSocket::Create(uint32_t address, uint16_t port) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return Fail(), false;
    const int on = 1;
    // A restarted program gets its port back while old connections linger in TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in in = ToSockaddr(address, port);
    // Port 0 lets the system choose a free port, which LocalAddress then tells.
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        Fail();
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool TcpSocket::Listen(int backlog) { return fd_ >= 0 && (listen(fd_, backlog) == 0 || Fail() == 0); }

std::unique_ptr<TcpSocket> TcpSocket::Accept() {
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is asked
    // for again. With no connection waiting the result is null and error_ holds EAGAIN.
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return Fail(), nullptr;
    return std::make_unique<TcpSocket>(fd);
}

// 1 when connected at once, 0 while under way, -1 on failure.
int TcpSocket::StartConnect(uint32_t address, uint16_t port) {
    const sockaddr_in in = ToSockaddr(address, port);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0) return 1;
    if (errno == EINPROGRESS) return 0;
    return Fail();
}

// Call it once the socket polls writable: SO_ERROR is also 0 while the attempt is still running.
// Reading it clears the socket's pending error.
bool TcpSocket::FinishConnect() {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Fail(), false;
    error_ = err;
    return err == 0;
}

int TcpSocket::Send(const uint8_t* bytes, uint32_t count) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that would end the process. Fewer bytes than asked may be taken, and 0 means try again
    // later.
    const ssize_t n = send(fd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return int(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return Fail();
}

// For a non-zero capacity, 0 means the peer has finished sending. An empty queue gives -1 with
// EAGAIN in error_, unlike Send, which reports a full one as 0.
int TcpSocket::Receive(uint8_t* buffer, uint32_t capacity) {
    const ssize_t n = recv(fd_, buffer, capacity, MSG_DONTWAIT);
    return n >= 0 ? int(n) : Fail();
}

int TcpSocket::Available() const {
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0) {
        error_ = errno;
        return -1;
    }
    return n;
}

bool TcpSocket::SetNoDelay() {
    const int on = 1;
    return setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 || Fail() == 0;
}

// Linux reports twice the size that was requested, as it counts its own bookkeeping.
int TcpSocket::SendBufferSize() const {
    int v = 0;
    socklen_t len = sizeof v;
    return getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &v, &len) == 0 ? v : -1;
}

int TcpSocket::ReceiveBufferSize() const {
    int v = 0;
    socklen_t len = sizeof v;
    return getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &v, &len) == 0 ? v : -1;
}

SocketAddress TcpSocket::LocalAddress() const {
    sockaddr_in in;
    socklen_t len = sizeof in;
    std::memset(&in, 0, sizeof in);
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &len) != 0) return {};
    return ToAddress(in);
}

SocketAddress TcpSocket::PeerAddress() const {
    sockaddr_in in;
    socklen_t len = sizeof in;
    std::memset(&in, 0, sizeof in);
    if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&in), &len) != 0) return {};
    return ToAddress(in);
}

void TcpSocket::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

WaitResult WaitSocket(int fd, short events, const SocketWaker& waker, int timeoutMs, short* returned) {
    pollfd fds[2];
    fds[0] = {waker.Fd(), POLLIN, 0};
    // poll skips a negative descriptor, so with no events asked for only the waker or the time-out
    // ends the wait.
    fds[1] = {events ? fd : -1, events, 0};
    const int n = poll(fds, 2, timeoutMs);
    *returned = fds[1].revents;
    // A signal counts as a time-out, possibly before timeoutMs has passed, so callers with a
    // deadline must check the clock.
    if (n < 0) return errno == EINTR ? WaitResult::Timeout : WaitResult::Failed;
    if (n == 0) return WaitResult::Timeout;
    // The socket goes first when both are ready. The waker is not drained here, so its signal
    // still ends the next wait; after Woken the caller has to drain it or each later wait returns
    // at once.
    if (fds[1].revents) return WaitResult::Socket;
    return WaitResult::Woken;
}

} // namespace plat
