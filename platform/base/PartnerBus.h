#pragma once
// The cooperating programs' bus: a Unix-domain datagram socket per process in one folder of the
// user's runtime folder ("$KORAVANT_RUNTIME_DIR" or "$XDG_RUNTIME_DIR", then "koravant-partners",
// made 0700 and refused when another user owns it or others may enter it). A peer is a socket
// there; a broadcast goes to every live one. Each datagram carries the sender's credentials
// (SCM_CREDENTIALS): only datagrams of the same user are taken. Without a runtime folder there
// is no bus.
//
// thread: one thread uses a bus; not real-time safe; failures return false.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace plat {

struct PartnerPeer {
    int32_t pid = 0;  // the peer's process, the name of its socket
};

class PartnerBus {
public:
    PartnerBus() = default;
    PartnerBus(const PartnerBus&) = delete;
    PartnerBus& operator=(const PartnerBus&) = delete;
    ~PartnerBus() { Close(); }

    // The folder the bus uses (ends with '/'), or "" when there is no runtime folder.
    static std::string Folder();
    // Binds "<pid>.sock" (the given id, 0 = this process) in the folder; a stale socket of the
    // same name is replaced.
    bool Open(int32_t id = 0);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int32_t Id() const { return id_; }
    // One datagram to one peer; false when it is gone. A peer's socket queues only a few
    // datagrams (the system's default is 10): what its full queue refuses waits here, in order,
    // and goes out before anything newer to that peer; false when that backlog is full too.
    bool SendTo(int32_t peer, const void* bytes, uint32_t count);
    // Sends what waits for peers whose queues have room again; the datagrams still waiting.
    size_t Flush();
    // To every other live socket of the folder; the count reached. A socket nobody listens on
    // any more is removed.
    int32_t Broadcast(const void* bytes, uint32_t count);
    // The next datagram of a peer of the same user (others are dropped): false when none waits.
    // `bytes` holds what came, cut to `capacity`.
    bool Receive(std::vector<uint8_t>* bytes, uint32_t capacity, PartnerPeer* from);
    int Fd() const { return fd_; }

    static constexpr size_t kMaxWaitingPerPeer = 256;

private:
    struct Waiting {
        int32_t peer;
        std::string bytes;
    };
    // 1 sent, 0 the peer's queue is full, -1 the peer is gone or the send failed.
    int SendNow(int32_t peer, const void* bytes, uint32_t count);
    std::deque<Waiting> waiting_;
    int fd_ = -1;
    int32_t id_ = 0;
    std::string folder_, path_;
};

}  // namespace plat
