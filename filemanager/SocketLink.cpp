/*
 * Runs TCP clients and a listening server, with a thread for each socket object. Callers store
 * their arguments, post a command and wait for commandDone_ or sendDone_; the socket's thread does
 * the work, leaves the outcome in result_ and sets the event. Between commands that thread polls
 * the socket and turns what it sees into OnAccept, OnConnect and OnClose, and these end as notices
 * in the owner's queue. socket_ is used by other threads under a shared socketLock_ and replaced
 * under an exclusive one. xSocketManager holds one server and one outgoing client and lends
 * clients by their id.
 */
#include "filemanager/SocketLink.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace fm {
namespace {

// The thread's tick. Time limits are counted down in these steps, so kConnectMs is 2000 / 500 = 4
// ticks and kSendStallMs is 20 steps.
constexpr uint32_t kPeriodMs = 500;
constexpr int kConnectMs = 2000;
constexpr int kSendStallMs = 10000;
enum Command : uintptr_t { kCreate = 1, kClose = 2, kConnect = 3, kSend = 4 };

// One code can have several texts, and the letters in calls tell which kinds of call a text fits.
// TraceError is given 'B' for creating and listening, 'C' for connecting, 'W' for sending and 'A'
// for accepting.
struct ErrorText {
    int32_t code;
    const char* calls;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {10013, "W", "The requested address is a broadcast address, but the appropriate flag was not set."},
    {10014, "BC", "The lpSockAddrLen argument is incorrect."},
    {10014, "W", "The lpBuf argument is not in a valid part of the user address space."},
    {10014, "A", "The lpSockAddrLen argument is too small (less than the size of a SOCKADDR structure)."},
    {10014, "G", "One of the optval or the optlen parameters is not a valid part of the user address space, or "
                 "the optlen parameter is too small."},
    {10022, "BC", "The socket is already bound to an address."},
    {10022, "W", "The socket has not been bound with Bind."},
    {10022, "A", "Listen was not invoked prior to accept."},
    {10022, "G", "The level parameter is unknown or invalid."},
    {10024, "S", "No more socket descriptors are available."},
    {10024, "C", "No more file descriptors are available."},
    {10024, "A", "The queue is empty upon entry to accept and there are no descriptors available."},
    {10035, "C", "The socket is marked as nonblocking and the connection cannot be completed immediately."},
    {10035, "A", "The socket is marked as nonblocking and no connections are present to be accepted."},
    {10036, "SBCWG", "A blocking Windows Sockets operation is in progress."},
    {10036, "A", "A blocking Windows Sockets call is in progress."},
    {10038, "BC", "The descriptor is a file, not a socket."},
    {10038, "WAG", "The descriptor is not a socket."},
    {10039, "C", "A destination address is required."},
    {10040, "W", "The socket is of type SOCK_DGRAM, and the datagram is larger than the maximum supported by the "
                 "Windows Sockets implementation."},
    {10041, "S", "The specified protocol is the wrong type for this socket."},
    {10042, "G", "The option is unknown or unsupported by the indicated protocol family"},
    {10043, "S", "The specified protocol is not supported."},
    {10044, "S", "The specified socket type is not supported in this address family."},
    {10045, "W", "MSG_OOB was specified, but the socket is not of type SOCK_STREAM."},
    {10045, "A", "The referenced socket is not a type that supports connection-oriented service."},
    {10047, "SC", "Addresses in the specified family cannot be used with this socket."},
    {10048, "BC", "The specified address is already in use."},
    {10049, "C", "The specified address is not available from the local machine."},
    {10050, "SBCWAG", "The Windows Sockets implementation detected that the network subsystem failed."},
    {10051, "C", "The network cannot be reached from this host at this time."},
    {10052, "W", "The connection must be reset because the Windows Sockets implementation dropped it."},
    {10053, "W", "The virtual circuit was aborted due to timeout or other failure."},
    {10054, "W", "The virtual circuit was reset by the remote side."},
    {10055, "BC", "No buffer space is available. The socket cannot be connected."},
    {10055, "SA", "No buffer space is available."},
    {10055, "W", "The Windows Sockets implementation reports a buffer deadlock."},
    {10056, "C", "The socket is already connected."},
    {10057, "CW", "The socket is not connected."},
    {10058, "W", "The socket has been shut down; it is not possible to call Send on a socket after ShutDown has "
                 "been invoked with nHow set to 1 or 2."},
    {10060, "C", "The attempt to connect timed out without establishing a connection."},
    {10061, "C", "The attempt to connect was forcefully rejected."},
    {10093, "SBCWAG", "A successful SocketInit must occur before using this API."},
};

// One counter serves accepted and outgoing clients alike, so the manager can look for a handle in
// its own client first and then in the server's list without mixing them up.
std::atomic<uint32_t> gNextId{0x4B1D0001u};

} // namespace

// Translates errno values into Windows Sockets codes, the keys of kErrorTexts. An errno without a
// case gives 0, the same as no error, so success has to be judged by the call's own result and not
// by this code.
int32_t SocketErrorCode(int error) {
    switch (error) {
    case 0: return 0;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN:
    case EINPROGRESS: return 10035;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    default: return 0;
    }
}

const char* SocketErrorText(int32_t code, char call) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code && std::strchr(e.calls, call)) return e.text;
    return nullptr;
}

// ---- notices

void xNoticeQueue::Post(const xSocketNotice& notice) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        notices_.push_back(notice);
    }
    // Notified after the lock is released, so a woken waiter does not run straight into it.
    changed_.notify_all();
}

// A wait of 0 ms still tests the queue first, so a notice already there is returned and an empty
// queue gives false at once.
bool xNoticeQueue::Pop(xSocketNotice* out) { return Wait(out, 0); }

bool xNoticeQueue::Wait(xSocketNotice* out, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition covers spurious wake-ups and another waiter having taken the notice first. On
    // a time-out *out is left untouched.
    if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return !notices_.empty(); }))
        return false;
    *out = notices_.front();
    notices_.pop_front();
    return true;
}

// ---- thread

bool xSocketThreadBase::Start() {
    // A second Start is a no-op while the thread has not been joined. Derived classes call Start
    // at the end of their own constructors, because the thread calls virtual methods at once.
    if (thread_.joinable()) return true;
    if (!waker_.Ok()) return false;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void xSocketThreadBase::Stop() {
    if (!thread_.joinable()) return;
    // The flag goes up before the signal, so the woken thread is sure to see it. The socket's own
    // thread must not call this, as it would join itself.
    stop_ = true;
    waker_.Signal();
    thread_.join();
}

bool xSocketThreadBase::PostCommand(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        queue_.push_back({message, wParam, lParam});
    }
    // Signalled after the push: the other way round, the thread could wake, find the queue empty
    // and go back to waiting with the command unseen until the next period.
    waker_.Signal();
    return true;
}

// The period counts from the last one, so a busy socket does not hold the time-outs off.
void xSocketThreadBase::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + std::chrono::milliseconds(periodMs_);
    while (!stop_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (left <= 0) {
            OnPeriod();
            next = Clock::now() + std::chrono::milliseconds(periodMs_);
            continue;
        }
        // Zeroed here because WatchedFd leaves events alone when there is no socket.
        short events = 0, returned = 0;
        const int fd = WatchedFd(&events);
        const plat::WaitResult r = plat::WaitSocket(fd, events, waker_, int(left), &returned);
        if (stop_) break;
        if (r == plat::WaitResult::Socket) OnSocketEvents(returned);
        // Drained before the queue is emptied. A command posted after this point signals again, so
        // the next wait returns at once instead of missing it.
        waker_.Drain();
        for (;;) {
            xSocketMessage m;
            {
                std::lock_guard<std::mutex> hold(queueLock_);
                if (queue_.empty()) break;
                m = queue_.front();
                queue_.pop_front();
            }
            // Handled with queueLock_ released, so a handler may post commands itself and callers
            // are not held up by slow work.
            HandleMessage(m);
        }
    }
}

xSocketThread::xSocketThread(std::unique_ptr<plat::TcpSocket> socket)
    : xSocketThreadBase(kPeriodMs), socket_(std::move(socket)) {
    // A socket handed in is an accepted, connected one, so its closing is watched from the start.
    // Without one, a kCreate command supplies the socket later.
    if (socket_) {
        socket_->SetNoDelay();
        sendBufferSize_ = socket_->SendBufferSize();
        receiveBufferSize_ = socket_->ReceiveBufferSize();
        watchClose_ = true;
    }
}

xSocketThread::~xSocketThread() { Shutdown(); }

// Needs the thread running, since kClose is answered there. Derived destructors call this
// themselves so that the thread ends while their members still exist; the second call from the
// base destructor then returns at once.
void xSocketThread::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    closing_ = true;
    PostCommand(kSocketCommand, kClose, 0);
    commandDone_.Wait();
    { std::lock_guard<std::mutex> writer(writeLock_); } // a released writer has left
    // The thread has to outlive the last writer. A Write that passed its closing_ test may post
    // kSend behind kClose and wait for an answer, which HandleMessage still gives; taking
    // writeLock_ above waits until that writer is gone.
    Stop();
    std::unique_lock<std::shared_mutex> hold(socketLock_);
    socket_.reset();
}

void xSocketThread::Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// The code is kept even when no text fits the call: EACCES while creating gives 10013, whose row
// is for 'W', so lastError_ is set and nothing is printed.
void xSocketThread::TraceError(int error, char call) {
    const int32_t code = SocketErrorCode(error);
    lastError_ = code;
    if (const char* text = SocketErrorText(code, call)) Trace("%s\n", text);
}

// Takes no lock: the handlers that call it run on the socket's own thread, which is also the one
// that replaces socket_ while it runs.
unsigned xSocketThread::SocketId() const { return socket_ ? unsigned(socket_->Fd()) : 0u; }

void xSocketThread::CloseSocket() {
    std::unique_lock<std::shared_mutex> hold(socketLock_);
    if (socket_) socket_->Close();
    socket_.reset();
}

void xSocketThread::OnAccept(int32_t) { Trace("xSocketThread::OnAccept(..) called. Socket = 0x%X\n", SocketId()); }
void xSocketThread::OnConnect(int32_t) { Trace("xSocketThread::OnConnect(..) called. Socket = 0x%X\n", SocketId()); }
void xSocketThread::OnClose(int32_t) { Trace("xSocketThread::OnClose(..) called. Socket = 0x%X\n", SocketId()); }

// A null address leaves 0. bindAddress_ must be set before the command is posted, as the thread
// reads it. Commands share commandDone_ and result_, so two of them must not be started from
// different threads at once.
bool xSocketThread::CreateSocket(uint16_t port, const char* address) {
    uint32_t bind = 0;
    if (address && !plat::ParseIPv4(address, &bind)) {
        lastError_ = kWsaInvalid;
        return false;
    }
    bindAddress_ = bind;
    PostCommand(kSocketCommand, kCreate, port);
    commandDone_.Wait();
    return result_ != 0;
}

int xSocketThread::WatchedFd(short* events) {
    if (!socket_) return -1;
    *events = 0;
    // Arriving data is not watched here; the reader polls ReadableFd for it. While acceptPaused_
    // is set POLLIN is left out, because the connection still pending would wake the loop again
    // and again.
    if (listening_ && !acceptPaused_) *events |= POLLIN;
    // Asked for only while something is pending, since an idle connection is nearly always
    // writable and would keep the thread spinning.
    if (pending_ != Pending::None) *events |= POLLOUT;
    if (watchClose_) *events |= POLLRDHUP;
    return socket_->Fd();
}

void xSocketThread::OnSocketEvents(short returned) {
    // poll reports these two even when they were not asked for, so they are checked beside the
    // requested events.
    const bool broken = returned & (POLLERR | POLLHUP);
    if (pending_ == Pending::Connect && (returned & POLLOUT || broken)) {
        // Writable or broken only means the attempt is over; FinishConnect tells whether it
        // worked.
        if (socket_->FinishConnect()) {
            OnConnect(0);
            PendingStep(true);
        } else {
            FailConnect(socket_->LastError());
        }
        return;
    }
    if (pending_ == Pending::Send && (returned & POLLOUT || broken)) {
        PendingStep(true);
        OnSend(0);
    }
    if (listening_ && returned & POLLIN) OnAccept(0);
    if (watchClose_ && returned & (POLLRDHUP | POLLHUP | POLLERR)) {
        // Cleared first so that OnClose runs once for a connection. A peer that closed in order is
        // reported as 0, a broken connection as 10054.
        watchClose_ = false;
        OnClose(broken ? 10054 : 0);
    }
}

// Refused: no point waiting out the time-out.
void xSocketThread::FailConnect(int error) {
    OnConnect(SocketErrorCode(error));
    TraceError(error, 'C');
    pending_ = Pending::None;
    result_ = 0;
    commandDone_.Set();
}

// Sends as much as the socket takes and returns the count, -1 on failure or -2 when the socket is
// full. request->sent keeps the progress, so a later call resumes there. It runs on the writer's
// thread for the first try and on the socket's thread afterwards, which is why it takes the shared
// lock.
int32_t xSocketThread::RunSend(SendRequest* request) {
    std::shared_lock<std::shared_mutex> hold(socketLock_);
    if (!socket_) {
        lastError_ = 10057;
        return -1;
    }
    while (request->sent < request->count) {
        uint32_t piece = request->count - request->sent;
        int buffer = sendBufferSize_;
        if (buffer > 0 && piece > uint32_t(buffer)) {
            // The system grows the buffer as the connection goes: the size read at the connection
            // would keep every piece as small as it was then.
            buffer = socket_->SendBufferSize();
            sendBufferSize_ = buffer;
        }
        // With a buffer of 16384 that did not grow, 40000 bytes go out as 16384, 16384 and 7232.
        if (buffer > 0 && piece > uint32_t(buffer)) piece = uint32_t(buffer);
        const int n = socket_->Send(request->bytes + request->sent, piece);
        if (n < 0) {
            TraceError(socket_->LastError(), 'W');
            return -1;
        }
        if (n == 0) return -2;
        request->sent += uint32_t(n);
        // Progress restarts the limit, so it bounds a standstill and not the length of the whole
        // send.
        msLeft_ = kSendStallMs;
    }
    return int32_t(request->count);
}

// Moves the pending connect or send one step on. writable is true when the socket reported an
// event, false for a tick or the first try; only the false case uses up time.
void xSocketThread::PendingStep(bool writable) {
    if (pending_ == Pending::Connect) {
        if (writable) {
            sendBufferSize_ = socket_->SendBufferSize();
            receiveBufferSize_ = socket_->ReceiveBufferSize();
            watchClose_ = true;
            pending_ = Pending::None;
            result_ = 1;
            commandDone_.Set();
        } else if ((msLeft_ -= int(kPeriodMs)) <= 0) {
            TraceError(ETIMEDOUT, 'C');
            pending_ = Pending::None;
            result_ = 0;
            commandDone_.Set();
        }
        return;
    }
    if (pending_ != Pending::Send) return;
    const int32_t r = RunSend(request_);
    // Still full: the request stays pending while time is left. When the time runs out, neither
    // return applies and the send ends with -2, which Write reports as a failure because bytes are
    // missing.
    if (r == -2 && !writable && (msLeft_ -= int(kPeriodMs)) > 0) return;
    if (r == -2 && writable) return;
    pending_ = Pending::None;
    // Dropped before the event is set: the request lives on the stack of the waiting Write and is
    // gone as soon as that returns.
    request_ = nullptr;
    result_ = r;
    sendDone_.Set();
}

bool xSocketThread::HandleMessage(const xSocketMessage& m) {
    if (m.message != kSocketCommand) return false;
    switch (m.wParam) {
    case kCreate: {
        // Created outside the lock, which is then held just for the exchange. The result must be
        // stored before the event, because CreateSocket reads it right after waking.
        auto socket = std::make_unique<plat::TcpSocket>();
        const bool ok = socket->Create(bindAddress_, uint16_t(m.lParam));
        if (!ok) TraceError(socket->LastError(), 'B');
        else socket->SetNoDelay();
        {
            std::unique_lock<std::shared_mutex> hold(socketLock_);
            socket_ = ok ? std::move(socket) : nullptr;
        }
        result_ = ok ? 1 : 0;
        commandDone_.Set();
        break;
    }
    case kClose:
        CloseSocket();
        listening_ = false;
        watchClose_ = false;
        // A writer waiting in sendDone_ has to be released here, as nothing else would answer it
        // once the socket is gone.
        if (pending_ == Pending::Send) {
            request_ = nullptr;
            result_ = -1;
            sendDone_.Set();
        }
        pending_ = Pending::None;
        commandDone_.Set();
        break;
    case kConnect: {
        if (!socket_) {
            result_ = 0;
            commandDone_.Set();
            break;
        }
        pending_ = Pending::Connect;
        msLeft_ = kConnectMs;
        // 1 means connected at once and a negative value failed. Otherwise the attempt stays
        // pending, and OnSocketEvents or OnPeriod sets commandDone_ later.
        const int r = socket_->StartConnect(connectAddress_, connectPort_);
        if (r == 1) {
            OnConnect(0);
            PendingStep(true);
        } else if (r < 0) {
            FailConnect(socket_->LastError());
        }
        break;
    }
    case kSend:
        // A refused request must still be answered, or Write would wait on. This also covers one
        // queued behind kClose.
        if (pending_ != Pending::None || closing_) {
            result_ = -1;
            sendDone_.Set();
            break;
        }
        request_ = reinterpret_cast<SendRequest*>(m.lParam);
        pending_ = Pending::Send;
        msLeft_ = kSendStallMs;
        // Tried at once, as the socket may have emptied since Write gave up. If it is still full,
        // this step already takes 500 off, leaving 9500.
        PendingStep(false);
        break;
    default: break;
    }
    return false;
}

void xSocketThread::OnPeriod() {
    // Accepting resumes with the next tick, so a failed accept is retried after half a second at
    // most.
    acceptPaused_ = false;
    if (pending_ != Pending::None) PendingStep(false);
}

// ---- client

xClientSocket::xClientSocket(std::unique_ptr<plat::TcpSocket> socket, xServerSocket* server)
    : xSocketThread(std::move(socket)), id_(gNextId++), server_(server) {
    connected_ = socket_ != nullptr;
    Start();
}

xClientSocket::~xClientSocket() {
    // closeTold_ is shared with OnClose on the socket's thread, and the exchange lets just one of
    // them post. A client with a close notice set therefore posts it once in its life, even if it
    // never connected.
    if (notify_ && closeMessage_ && !closeTold_.exchange(true)) notify_->Post({closeMessage_, id_, nullptr});
    Shutdown();
}

bool xClientSocket::Connect(const char* address, uint16_t port) {
    uint32_t to = 0;
    if (address && !plat::ParseIPv4(address, &to)) {
        lastError_ = kWsaInvalid;
        return false;
    }
    if (to == 0xFFFFFFFFu) { // broadcast: no peer answers it
        lastError_ = kWsaInvalid;
        return false;
    }
    // Stored before the command is posted, since the thread reads them. CreateSocket must have
    // succeeded earlier: without a socket the command is answered with failure.
    connectAddress_ = to;
    connectPort_ = port;
    PostCommand(kSocketCommand, kConnect, 0);
    commandDone_.Wait();
    // The peer may have closed already, on the socket thread: its flag is set first.
    connected_ = result_ != 0;
    if (peerClosed_) connected_ = false;
    if (connected_ && notify_ && connectMessage_) notify_->Post({connectMessage_, id_, nullptr});
    return connected_;
}

bool xClientSocket::BytesAvailable() {
    std::shared_lock<std::shared_mutex> hold(socketLock_);
    return socket_ && socket_->Available() > 0;
}

namespace {
TSocketData ToData(const plat::SocketAddress& a) {
    TSocketData d;
    d.address = xString(a.ip.c_str());
    d.port = a.port;
    return d;
}
} // namespace

TSocketData xClientSocket::LocalAddress() {
    std::shared_lock<std::shared_mutex> hold(socketLock_);
    return socket_ ? ToData(socket_->LocalAddress()) : TSocketData();
}

TSocketData xClientSocket::PeerAddress() {
    std::shared_lock<std::shared_mutex> hold(socketLock_);
    return socket_ ? ToData(socket_->PeerAddress()) : TSocketData();
}

void xClientSocket::SetConnectNotify(xNoticeQueue* queue, uint32_t message) {
    // Both kinds of notice go through the one notify_, so the queue set last receives connects and
    // closes alike. Message 0 picks the default number.
    notify_ = queue;
    connectMessage_ = message ? message : kConnectMessage;
}

void xClientSocket::SetCloseNotify(xNoticeQueue* queue, uint32_t message) {
    notify_ = queue;
    closeMessage_ = message ? message : kCloseMessage;
}

xString xClientSocket::Describe() {
    const TSocketData peer = PeerAddress();
    xString port;
    port.Format(", Port = %d", peer.port);
    return xString("IP = ").Concat(peer.address).Concat(port);
}

bool xClientSocket::Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) {
    std::shared_lock<std::shared_mutex> hold(socketLock_);
    // With nothing to read this returns false at once and leaves *read as it was, unlike the
    // serial port's Read, which reports success with 0 bytes.
    if (!socket_ || capacity == 0 || socket_->Available() <= 0) return false;
    const int n = socket_->Receive(buffer, capacity);
    *read = n > 0 ? uint32_t(n) : 0;
    return n > 0;
}

int xClientSocket::ReadableFd() {
    std::shared_lock<std::shared_mutex> hold(socketLock_);
    // Gives -1 as soon as closing_ is set, so a reader does not begin to wait on a descriptor
    // about to be closed.
    return socket_ && !closing_ ? socket_->Fd() : -1;
}

bool xClientSocket::Write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    *written = 0;
    if (count == 0 || closing_) return false;
    std::unique_lock<std::mutex> writer(writeLock_, std::try_to_lock);
    if (!writer.owns_lock()) return false; // one write at a time
    SendRequest request{bytes, count, 0};
    // The caller's own thread sends first, which spares a thread switch when the socket has room.
    // When it is full, the rest goes to the socket's thread and the caller waits. *written tells
    // how much went out even when the result is false.
    if (RunSend(&request) == -2) {
        PostCommand(kSocketCommand, kSend, reinterpret_cast<intptr_t>(&request));
        sendDone_.Wait();
    }
    *written = request.sent;
    return request.sent == count;
}

// An accepted client tells its server, which tells the owner; an outgoing one tells the owner.
void xClientSocket::OnClose(int32_t error) {
    xSocketThread::OnClose(error);
    // Set before connected_ is cleared. If Connect stores true after the line below, it then finds
    // peerClosed_ set and clears connected_ again.
    peerClosed_ = true;
    connected_ = false;
    // Posted and not called directly: the server may hold its lock_ while it deletes this client
    // and joins this very thread, so taking that lock here would deadlock.
    if (server_) server_->PostCommand(kClientClosedMessage, id_, 0);
    else if (notify_ && closeMessage_ && !closeTold_.exchange(true)) notify_->Post({closeMessage_, id_, nullptr});
}

// ---- server

xServerSocket::xServerSocket() : xSocketThread(nullptr) {
    // The array keeps a zero element behind its last one, so 32 slots hold 31 clients before it
    // has to grow.
    clients_.Reserve(32, false);
    Start();
}

// The listening thread ends first, so no client is accepted while the list is emptied.
xServerSocket::~xServerSocket() {
    Shutdown();
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < clients_.Count(); ++i) delete clients_[i];
    clients_.Clear();
}

bool xServerSocket::Listen() {
    bool ok = false;
    {
        // Exclusive, as the listening state of a socket the thread may be polling changes here.
        // Without an earlier successful CreateSocket the result is false and lastError_ stays as
        // it was.
        std::unique_lock<std::shared_mutex> hold(socketLock_);
        ok = socket_ && socket_->Listen(5);
        if (!ok && socket_) TraceError(socket_->LastError(), 'B');
    }
    if (!ok) return false;
    listening_ = true;
    PostCommand(0, 0, 0); // the thread starts watching for connections at once
    return true;
}

uint16_t xServerSocket::Port() {
    std::shared_lock<std::shared_mutex> hold(socketLock_);
    return socket_ ? uint16_t(socket_->LocalAddress().port) : 0;
}

TSocketData xServerSocket::Address() {
    std::shared_lock<std::shared_mutex> hold(socketLock_);
    return socket_ ? ToData(socket_->LocalAddress()) : TSocketData();
}

void xServerSocket::SetConnectNotify(xNoticeQueue* queue, uint32_t message) {
    notify_ = queue;
    newMessage_ = message ? message : kConnectMessage;
}

void xServerSocket::SetCloseNotify(xNoticeQueue* queue, uint32_t message) {
    notify_ = queue;
    removedMessage_ = message ? message : kCloseMessage;
}

bool xServerSocket::AcquireClient(xClientSocket* client) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < clients_.Count(); ++i)
        if (clients_[i] == client && !client->InUse()) {
            client->SetInUse(true);
            return true;
        }
    return false;
}

bool xServerSocket::ReleaseClient(xClientSocket* client) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < clients_.Count(); ++i)
        if (clients_[i] == client) {
            client->SetInUse(false);
            return true;
        }
    return false;
}

bool xServerSocket::HasClient(const xClientSocket* client) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < clients_.Count(); ++i)
        if (clients_[i] == client) return true;
    return false;
}

xClientSocket* xServerSocket::ClientById(uint32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < clients_.Count(); ++i)
        if (clients_[i]->Id() == id) return clients_[i];
    // The pointer outlives the lock, so it is good only until RemoveClient or the server's
    // destructor deletes the client.
    return nullptr;
}

void xServerSocket::ListPeers(TObjectArray<TSocketData>* list) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < clients_.Count(); ++i) list->AddCopies(clients_[i]->PeerAddress(), 1);
}

int xServerSocket::ClientCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return clients_.Count();
}

xClientSocket* xServerSocket::FindClient(const TSocketData& peer) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < clients_.Count(); ++i) {
        const TSocketData d = clients_[i]->PeerAddress();
        if (d.port == peer.port && d.address.Equals(peer.address)) return clients_[i];
    }
    return nullptr;
}

void xServerSocket::RemoveClient(xClientSocket* client) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < clients_.Count(); ++i) {
        if (clients_[i] != client) continue;
        // Waits for the client's thread to end, so this must not run on that thread, and a
        // borrower must be done with the client. The later entries then move down one place:
        // removing index 1 of 4 moves 2 to 1 and 3 to 2, and the count becomes 3.
        delete client;
        for (int j = i + 1; j < clients_.Count(); ++j) clients_[j - 1] = clients_[j];
        clients_.SetCount(clients_.Count() - 1);
        changed_ = true;
        return;
    }
}

bool xServerSocket::HandleMessage(const xSocketMessage& m) {
    xSocketThread::HandleMessage(m);
    if (m.message == kClientClosedMessage && notify_ && removedMessage_) {
        // Despite this text the client stays listed; the owner gets the notice and removes it
        // through RemoveClient.
        Trace("Removing client 0x%x\n", unsigned(m.wParam));
        notify_->Post({removedMessage_, uint32_t(m.wParam), this});
    }
    return false;
}

// Past the limit a connection is accepted and closed at once, so the peer learns of it.
void xServerSocket::OnAccept(int32_t error) {
    xSocketThread::OnAccept(error);
    // Declared ahead of the locks, so a refused connection is closed when this goes out of scope,
    // after they are released.
    std::unique_ptr<plat::TcpSocket> accepted;
    xClientSocket* client = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        {
            std::unique_lock<std::shared_mutex> sock(socketLock_);
            if (!socket_) return;
            accepted = socket_->Accept();
            if (!accepted) {
                acceptPaused_ = true; // out of descriptors, say: the connection stays pending
                TraceError(socket_->LastError(), 'A');
                return;
            }
        }
        if (clients_.Count() >= kMaxAcceptedClients) {
            Trace("Client refused: the server has %d connections.\n", kMaxAcceptedClients);
            return;
        }
        Trace("New client to server. Server = 0x%X, Client = 0x%X\n", SocketId(), unsigned(accepted->Fd()));
        // The client's thread starts inside this constructor and may see the peer close before the
        // client is listed. Its message waits in this server's queue until OnAccept has returned,
        // so the owner gets the connect notice first and the close notice after it.
        client = new xClientSocket(std::move(accepted), this);
        if (!clients_.Append(client)) {
            delete client;
            return;
        }
        changed_ = true;
    }
    if (notify_ && newMessage_) notify_->Post({newMessage_, client->Id(), this});
}

// ---- manager

xSocketManager::xSocketManager(xNoticeQueue* owner) : owner_(owner ? owner : &own_) {}

xSocketManager::~xSocketManager() {
    CloseServer();
    CloseClient();
}

bool xSocketManager::StartServer(uint16_t port, const char* address) {
    // The old server goes first so that its port is free again. When the new one fails, no server
    // is left running.
    CloseServer();
    auto server = std::make_unique<xServerSocket>();
    // Both are set before Listen, as a connection may be accepted the moment the socket listens.
    server->SetConnectNotify(owner_, 0);
    server->SetCloseNotify(owner_, 0);
    if (!server->CreateSocket(port, address) || !server->Listen()) return false;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    server_ = std::move(server);
    return true;
}

uint16_t xSocketManager::StartServerFrom(uint16_t first, int count, const char* address) {
    // The sum is an int and does not wrap: from 65530 with a count of 10, the ports 65530 to 65535
    // are tried and the loop stops there.
    for (int i = 0; i < count && first + i <= 0xFFFF; ++i)
        if (StartServer(uint16_t(first + i), address)) return uint16_t(first + i);
    return 0;
}

bool xSocketManager::Connect(const char* address, uint16_t port) {
    CloseClient();
    auto client = std::make_unique<xClientSocket>();
    client->SetConnectNotify(owner_, 0);
    client->SetCloseNotify(owner_, 0);
    if (!client->CreateSocket(0) || !client->Connect(address, port)) return false;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    client_ = std::move(client);
    return true;
}

void xSocketManager::CloseServer() {
    // Declared before the lock and so destroyed after it is released. Ending a server joins its
    // threads, which should not happen while others wait for the manager.
    std::unique_ptr<xServerSocket> gone;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    gone = std::move(server_);
}

void xSocketManager::CloseClient() {
    std::unique_ptr<xClientSocket> gone;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    gone = std::move(client_);
}

uint32_t xSocketManager::HandleOf(const xSocketThread* socket) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!socket) return 0;
    if (client_ && client_.get() == socket) return client_->Id();
    auto* client = dynamic_cast<const xClientSocket*>(socket);
    // The cast gives null for a server socket. An accepted client counts only while the server
    // lists it, so the handle returned is one SocketOf can find again.
    return client && server_ && server_->HasClient(client) ? client->Id() : 0;
}

xClientSocket* xSocketManager::SocketOf(uint32_t handle) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (handle == 0) return nullptr;
    if (client_ && client_->Id() == handle) return client_.get();
    return server_ ? server_->ClientById(handle) : nullptr;
}

xDataChannel* xSocketManager::Acquire(uint32_t handle) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (handle == 0) return nullptr;
    if (client_ && client_->Id() == handle) {
        if (client_->InUse()) return nullptr;
        client_->SetInUse(true);
        return client_.get();
    }
    xClientSocket* client = server_ ? server_->ClientById(handle) : nullptr;
    // AcquireClient searches the list again under the server's lock and tests the in-use mark
    // there, so two callers cannot both be lent the same client.
    return client && server_->AcquireClient(client) ? client : nullptr;
}

bool xSocketManager::Release(uint32_t handle) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (handle == 0) return false;
    if (client_ && client_->Id() == handle) {
        // For the outgoing client the result tells whether it was lent at all; for an accepted
        // one, ReleaseClient gives true whenever it is listed.
        const bool was = client_->InUse();
        client_->SetInUse(false);
        return was;
    }
    xClientSocket* client = server_ ? server_->ClientById(handle) : nullptr;
    return client && server_->ReleaseClient(client);
}

} // namespace fm
