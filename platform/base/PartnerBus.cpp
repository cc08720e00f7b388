/*
 * Passes datagrams between processes of one user over Unix sockets, each a file named by its
 * owner's id in a private folder, so that listing the folder finds the peers. Open must succeed
 * first; while fd_ is negative, sending, flushing and receiving do nothing. SendTo keeps a message
 * when the peer's queue is full. No thread runs here, so kept messages wait until Flush, or
 * another SendTo to a peer that has some waiting, is called.
 */
#include "platform/base/PartnerBus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

bool MakeAddress(const std::string& path, sockaddr_un* a) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // The path needs room for its closing zero: of Linux's 108 bytes, 107 characters can be used.
    if (path.size() + 1 > sizeof a->sun_path) return false;
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// "<digits>.sock": the peer's id, else 0.
int32_t IdOfName(const char* name) {
    char* end = nullptr;
    const long v = std::strtol(name, &end, 10);
    // 7.sock gives 7, while .sock, 7.sock.old and 0.sock give 0. A number above INT32_MAX is
    // refused, not cut down to some other id.
    if (end == name || std::strcmp(end, ".sock") != 0 || v <= 0 || v > INT32_MAX) return 0;
    return int32_t(v);
}

}  // namespace

std::string PartnerBus::Folder() {
    const char* base = std::getenv("KORAVANT_RUNTIME_DIR");
    if (!base || !*base) base = std::getenv("XDG_RUNTIME_DIR");
    if (!base || !*base) return std::string();
    std::string folder = base;
    if (folder.back() != '/') folder += '/';
    folder += "koravant-partners";
    // A folder that exists already still has to pass the checks below. lstat does not follow a
    // link, so a link in its place fails S_ISDIR; the closing slash is added only on return, as it
    // would make lstat follow the link.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st {};
    // Another user's folder, or one others may enter, could hold their sockets.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return std::string();
    return folder + '/';
}

bool PartnerBus::Open(int32_t id) {
    Close();
    folder_ = Folder();
    if (folder_.empty()) return false;
    id_ = id > 0 ? id : int32_t(getpid());
    path_ = folder_ + std::to_string(id_) + ".sock";
    sockaddr_un a{};
    if (!MakeAddress(path_, &a)) return false;
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int on = 1;
    // bind fails when the name exists, as it does after a process that ended without Close.
    // SO_PASSCRED is set before bind, so it is on before a peer can reach the socket by name.
    unlink(path_.c_str());
    if (setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        Close();
        return false;
    }
    chmod(path_.c_str(), 0600);
    return true;
}

void PartnerBus::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    waiting_.clear();
    unlink(path_.c_str());
}

// Returns 1 when sent, 0 when the peer's queue is full and a later try may work, -1 on other
// failures.
int PartnerBus::SendNow(int32_t peer, const void* bytes, uint32_t count) {
    sockaddr_un a{};
    if (!MakeAddress(folder_ + std::to_string(peer) + ".sock", &a)) return -1;
    for (;;) {
        if (sendto(fd_, bytes, count, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) == ssize_t(count))
            return 1;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// Messages to one peer keep their order: a new one goes out directly only when none wait for that
// peer after the Flush, else it joins the end. True therefore means sent or kept.
bool PartnerBus::SendTo(int32_t peer, const void* bytes, uint32_t count) {
    if (fd_ < 0 || peer <= 0 || peer == id_) return false;
    size_t behind = 0;
    for (const Waiting& w : waiting_) behind += w.peer == peer;
    if (behind) {
        Flush();
        behind = 0;
        for (const Waiting& w : waiting_) behind += w.peer == peer;
    }
    if (!behind) {
        const int sent = SendNow(peer, bytes, count);
        if (sent != 0) return sent > 0;
    }
    if (behind >= kMaxWaitingPerPeer) return false;
    const int keep = errno;
    waiting_.push_back({peer, std::string(static_cast<const char*>(bytes), count)});
    errno = keep;
    return true;
}

size_t PartnerBus::Flush() {
    if (fd_ < 0) return 0;
    std::vector<int32_t> full;  // peers whose queue refused one: the rest of theirs waits
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (std::find(full.begin(), full.end(), it->peer) != full.end()) {
            ++it;
            continue;
        }
        const int sent = SendNow(it->peer, it->bytes.data(), uint32_t(it->bytes.size()));
        if (sent == 0) {
            full.push_back(it->peer);
            ++it;
        } else if (sent > 0) {
            it = waiting_.erase(it);
        } else {
            // A failed send drops all that waits for this peer. The id is copied because remove_if
            // may overwrite the element it came from, and the scan starts over because erasing
            // invalidates the iterator; full keeps peers that refused from being tried again.
            const int32_t gone = it->peer;
            waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                          [gone](const Waiting& w) { return w.peer == gone; }),
                           waiting_.end());
            it = waiting_.begin();
        }
    }
    return waiting_.size();
}

int32_t PartnerBus::Broadcast(const void* bytes, uint32_t count) {
    if (fd_ < 0) return 0;
    DIR* d = opendir(folder_.c_str());
    if (!d) return 0;
    int32_t reached = 0;
    while (dirent* e = readdir(d)) {
        const int32_t peer = IdOfName(e->d_name);
        if (!peer || peer == id_) continue;
        if (SendTo(peer, bytes, count)) {
            ++reached;
        } else if (errno == ECONNREFUSED) {
            unlink((folder_ + e->d_name).c_str());
        }
    }
    closedir(d);
    return reached;
}

bool PartnerBus::Receive(std::vector<uint8_t>* bytes, uint32_t capacity, PartnerPeer* from) {
    if (fd_ < 0 || !bytes) return false;
    for (;;) {
        bytes->resize(capacity);
        sockaddr_un a{};
        iovec io{bytes->data(), capacity};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        // recvmsg overwrites the name and control lengths, so the header is rebuilt for each
        // datagram.
        msghdr m{};
        m.msg_name = &a;
        m.msg_namelen = sizeof a;
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            bytes->clear();
            return false;
        }
        const ucred* who = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred)))
                who = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        // A datagram without credentials or from another user is discarded, and the loop takes the
        // next one.
        if (!who || who->uid != geteuid()) continue;
        bytes->resize(size_t(n));
        if (from) from->pid = who->pid;
        // The sender's socket name is the id answers go to (its pid unless it chose one).
        const char* slash = m.msg_namelen > offsetof(sockaddr_un, sun_path) ? std::strrchr(a.sun_path, '/') : nullptr;
        // A path ending in /42.sock gives 42, and a name of another form gives 0; without a path
        // the pid from the credentials stays.
        if (from && slash) from->pid = IdOfName(slash + 1);
        return true;
    }
}

}  // namespace plat
