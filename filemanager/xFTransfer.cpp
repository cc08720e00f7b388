// Transfer sessions of the file-transfer interpreter: the sending side walks its sources and
// sends folders, files block by block and their time stamps, one packet unanswered at a time;
// the receiving side answers each after doing the work. Every path from the wire is checked:
// a receiving side writes only below its session's destination (a writable share, or the
// local folder it asked for), a sending side reads only below its sources' folder, and
// nothing is opened through a symlink. Session state and its files are guarded by
// sessionLock_, never by the queue lock, so the ui thread is not held up by the disk.
#include "filemanager/xFInterpreter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "filemanager/LinkTexts.h"
#include "platform/base/Trash.h"

namespace fm {
namespace {


// The largest folder list one 132 carries (more go in further ones).
constexpr size_t kFolderBatchBytes = 512 * 1024;
// Both source walks stop at this depth and their limits have to match. A folder 128 levels below
// its source is still announced and its files are still listed, but a folder at level 129 is
// neither announced nor read, so no file is sent whose folder was left out.
constexpr int kMostDepth = 128;

// Builds one of the session's own packets. The low eight bits of the session number travel in the
// sequence byte, which Transfer compares with its own number, so both sides must hold the same
// one. The header and payload are sealed last, once every field and the data are in place.
std::unique_ptr<xPacket> SessionPacket(uint8_t type, int32_t session, uint8_t status, uint8_t flags,
                                       const std::string& data) {
    // The data is written straight into the frame: one allocation for the packet.
    auto p = std::make_unique<xPacket>(false, data.size() <= UINT32_MAX ? uint32_t(data.size()) : 0);
    p->SetType(type);
    p->SetSequence(uint8_t(session));
    p->SetStatus(status);
    if (uint8_t* at = p->Payload()) std::memcpy(at, data.data(), data.size());
    else if (!data.empty()) p->SetTotalLength(uint32_t(data.size() + 2) + xPacket::kHeaderBytes);
    p->SetFlags(flags, false);
    p->SealHeader();
    p->SealPayload();
    return p;
}

// Each text ends with a zero, the last one too: "a" and "bc" become five bytes. The receiving side
// splits them again with TextsInto.
std::string TextList(const std::vector<std::string>& texts) {
    std::string data;
    for (const std::string& t : texts) data.append(t).push_back('\0');
    return data;
}

std::string Join(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const std::string& c : parts) {
        if (!out.empty()) out.push_back(separator);
        out += c;
    }
    return out;
}

// Gives 100 ns ticks since 1601, the Windows FILETIME scale; 11644473600 is the number of seconds
// from 1601 to 1970. One second and 500 ns after 1970 gives 116444736010000005. A time before 1601
// becomes 0 and does not wrap to a huge unsigned value.
uint64_t FileTimeOf(const timespec& t) {
    const int64_t ticks = (int64_t(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
    return ticks > 0 ? uint64_t(ticks) : 0;
}

// The inverse of FileTimeOf. Division truncates toward zero, so a time before 1970 leaves a
// negative remainder: one tick before 1970 gives 0 s and -100 ns, which is turned into -1 s and
// 999999900 ns, because a timespec needs its nanoseconds between 0 and 999999999.
timespec TimeOfFileTime(uint64_t ft) {
    timespec t{};
    const int64_t unixTicks = int64_t(ft) - 11644473600LL * 10000000LL;
    t.tv_sec = time_t(unixTicks / 10000000LL);
    t.tv_nsec = long((unixTicks % 10000000LL) * 100);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000L;
        --t.tv_sec;
    }
    return t;
}

// The text after the last separator of a path of either side.
std::string LastName(const std::string& path) {
    // Trailing separators go first, so a folder written as "\docs\" still yields "docs". A path
    // made of separators alone yields an empty name.
    std::string p = path;
    while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    const size_t at = p.find_last_of("\\/");
    return at == std::string::npos ? p : p.substr(at + 1);
}

bool ParseCount(const std::string& text, size_t most, size_t* out) {
    char* end = nullptr;
    // A number too large for long long saturates at its maximum, which the comparison with most
    // then rejects. Text after the digits, as in "12x", leaves end short of the terminator and is
    // rejected too. On failure out is left untouched.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || !end || *end || v < 0 || uint64_t(v) > most) return false;
    *out = size_t(v);
    return true;
}

// The entries of an open folder in the order the system lists them (descriptor taken).
struct Entry {
    std::string name;
    struct stat st;
};
// Takes over the descriptor on both paths: closedir closes it after a listing, and the explicit
// close does so when fdopendir fails. Callers must not use or close it afterwards. An unreadable
// folder comes back as an empty list.
std::vector<Entry> ReadEntries(int fd) {
    std::vector<Entry> out;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return out;
    }
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        Entry it;
        it.name = e->d_name;
        // Links are not followed, so a symlink is neither a folder nor a regular file to the
        // callers and is passed over. An entry that vanished since it was listed is skipped as
        // well.
        if (fstatat(dirfd(d), e->d_name, &it.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.push_back(std::move(it));
    }
    closedir(d);
    return out;
}

} // namespace

// The lock is recursive, so scopes nest on one thread. The depth is counted under the lock and
// tells the destructor which scope is the outermost one, the only one that hands over the outbox.
xFInterpreter::SessionScope::SessionScope(xFInterpreter& owner) : owner_(owner) {
    owner_.sessionLock_.lock();
    ++owner_.sessionDepth_;
}

// The packets are queued in the order their sessions made them: the order lock is taken
// before the session lock goes, so a session started on another thread the moment this one
// ended (its last answer not yet queued) cannot send its request ahead of that answer. They
// are only queued under it; the write follows on the loop's next pass.
xFInterpreter::SessionScope::~SessionScope() {
    std::vector<std::unique_ptr<xPacket>> out;
    // An empty list stays where it is, with its room.
    if (--owner_.sessionDepth_ == 0 && !owner_.outbox_.empty()) out.swap(owner_.outbox_);
    // An inner scope, or an outermost one with nothing to send, just releases the lock. Packets
    // queued by inner scopes stay in outbox_ until the outermost scope ends.
    if (out.empty()) {
        owner_.sessionLock_.unlock();
        return;
    }
    {
        std::unique_lock<std::mutex> order(owner_.outOrderLock_);
        // From here the order lock alone keeps the sequence. SendPacket runs without this scope's
        // hold on the session lock, so another thread can already change the session but has to
        // wait before queueing its own packets.
        owner_.sessionLock_.unlock();
        for (auto& p : out) owner_.SendPacket(std::move(p), false);
    }
    // The list's room goes back for the next answers, unless some were queued meanwhile.
    out.clear();
    // Taken without a SessionScope, since only the vector's room is returned and no packet is
    // queued. Going through the scope again would run this destructor a second time.
    std::lock_guard<std::recursive_mutex> again(owner_.sessionLock_);
    if (owner_.outbox_.capacity() == 0) owner_.outbox_.swap(out);
}

// ---- starting and ending -------------------------------------------------------------

bool xFInterpreter::CopyToRemote(const std::vector<std::string>& s, const std::string& d) { return BeginSession(s, d, kCopyTo, false); }
bool xFInterpreter::CopyFromRemote(const std::vector<std::string>& s, const std::string& d) { return BeginSession(s, d, kCopyFrom, false); }
bool xFInterpreter::MoveToRemote(const std::vector<std::string>& s, const std::string& d) { return BeginSession(s, d, kMoveTo, false); }
bool xFInterpreter::MoveFromRemote(const std::vector<std::string>& s, const std::string& d) { return BeginSession(s, d, kMoveFrom, false); }

bool xFInterpreter::CopyBetweenLinks(const std::vector<std::string>& sources, const std::string& destination,
                                     xFInterpreter* partner) {
    return RelayBetweenLinks(sources, destination, partner, kRelayCopy);
}

bool xFInterpreter::MoveBetweenLinks(const std::vector<std::string>& sources, const std::string& destination,
                                     xFInterpreter* partner) {
    return RelayBetweenLinks(sources, destination, partner, kRelayMove);
}

// Runs a transfer between two other computers through this one. This link tells the source's
// computer to start (96 or 97); that computer then sends its request and all later session packets
// here, and RelayFilter passes them to the partner, whose answers come back the same way. A null
// partner or the link itself is refused.
bool xFInterpreter::RelayBetweenLinks(const std::vector<std::string>& sources, const std::string& destination,
                                      xFInterpreter* partner, int32_t kind) {
    if (!partner || partner == this) return false;
    SessionScope own(*this);
    SessionScope other(*partner);
    // Must precede BeginSession, which carries partner_ across its reset for the relay kinds. The
    // partner joins first, so its half is already relaying when this side's start packet is
    // queued.
    partner_ = partner;
    partner->JoinRelay(sources, destination, this);
    return BeginSession(sources, destination, kind, false);
}

void xFInterpreter::JoinRelay(const std::vector<std::string>& sources, const std::string& destination,
                              xFInterpreter* partner) {
    SessionScope hold(*this);
    BeginSession(sources, destination, kRelayPartner, false);
    // Set after BeginSession, which would otherwise keep whatever partner the link had before.
    partner_ = partner;
}

// Starts a session from this side, replacing any that is running. The reset comes first, so a
// false result also means that the earlier session is gone. A copy or move opens its folder before
// anything is sent; the relay kinds touch no local files and go straight to phase 20.
bool xFInterpreter::BeginSession(std::vector<std::string> sources, std::string destination, int32_t kind,
                                 bool sourcesFromPeer) {
    SessionScope hold(*this);
    // ResetLocked clears partner_, so it is saved here and put back for the relay kinds, which are
    // numbered from 21 up.
    xFInterpreter* partner = partner_;
    ResetLocked();
    if (kind >= kRelayCopy) partner_ = partner;
    if (sources.empty() || sources.size() > kMostItems) return false;
    session_.sources = std::move(sources);
    session_.destination = std::move(destination);
    session_.kind = kind;
    // Zero stands in until StepOnce has built the opening packet and taken its sequence number. It
    // must differ from -1, which means no session and would keep StepOnce from doing anything. A
    // relay partner sends no opening packet and keeps the 0.
    session_.sessionNumber = 0;
    session_.phase = kind < kRelayCopy ? 1 : 20;
    std::string why;
    const bool ok = kind == kCopyTo || kind == kMoveTo     ? OpenSources(sourcesFromPeer, &why)
                    : kind == kCopyFrom || kind == kMoveFrom ? OpenDestination(false, &why)
                                                             : true;
    // OpenSources and OpenDestination may fail after opening a folder or recording some names. The
    // reset closes and clears what they left, so they need no cleanup of their own.
    if (!ok) {
        StatusText("Data transfer not started: " + why, true);
        ResetLocked();
        return false;
    }
    StepLocked();
    return true;
}

// The 149 is built before the reset because it needs the session number. The notice afterwards
// reports phase 0, also when no session was running.
void xFInterpreter::EndSession(bool sendEnd) {
    SessionScope hold(*this);
    if (session_.sessionNumber != -1 && sendEnd) Out(SessionPacket(kXferEnd, session_.sessionNumber, 0, 0, {}));
    ResetLocked();
    PostPhase();
}

bool xFInterpreter::IsSessionActive() {
    SessionScope hold(*this);
    return session_.sessionNumber != -1;
}

// Returns a copy taken under the lock, so the caller can read it while the session goes on.
TransferSession xFInterpreter::Session() {
    SessionScope hold(*this);
    return session_;
}

void xFInterpreter::CloseFiles() {
    for (int* fd : {&baseFd_, &readFd_, &destFd_, &writeFd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

// Returns the session to its idle state and closes its files. The outbox is left alone on purpose:
// a 149 or 150 queued just before the reset still goes out when the outermost scope ends. The
// window settings belong to the link and survive as well.
void xFInterpreter::ResetLocked() {
    CloseFiles();
    session_ = TransferSession{};
    partner_ = nullptr;
    relay_ = false;
    sourceNames_.clear();
    foldersToSend_.clear();
    sentFolders_.clear();
    files_.clear();
    fileAt_ = 0;
    sentSteps_.clear();
    fileFailed_.clear();
    relayedSession_ = false;
    sourceFailed_.clear();
    confirmed_.clear();
    destPrefix_.clear();
    writePath_.clear();
    writeFailed_ = false;
    stallTicks_ = 0;
    lastStep_ = 0;
    createdFiles_.clear();
    announced_.clear();
}

void xFInterpreter::PostPhase() {
    xNotice n;
    n.message = kNoticePhase;
    n.wParam = reinterpret_cast<intptr_t>(this);
    n.lParam = intptr_t(session_.phase);
    Post(std::move(n));
}

// Two messages ignore the text argument: an accepted session and a finished move carry the
// sources, the destination and the kind taken from session_, so they have to be posted before a
// reset.
void xFInterpreter::PostSession(uint32_t message, uint64_t number, const std::string& text) {
    xNotice n;
    n.message = message;
    n.wParam = reinterpret_cast<intptr_t>(this);
    n.number = number;
    n.text = text;
    if (message == kNoticeSessionAccepted || message == kNoticeMoveSent) {
        n.texts = session_.sources;
        n.text = session_.destination;
        n.lParam = session_.kind;
    }
    Post(std::move(n));
}

// ---- where the files are -------------------------------------------------------------

// The sending side's sources: all in one folder, opened once; the peer's wire paths must lie
// in a share (a writable one for a move).
bool xFInterpreter::OpenSources(bool fromPeer, std::string* why) {
    const bool move = session_.kind == kMoveTo;
    std::vector<std::string> parent;
    for (size_t i = 0; i < session_.sources.size(); ++i) {
        const std::string& s = session_.sources[i];
        std::vector<std::string> parts;
        if (fromPeer) {
            std::shared_ptr<const xLinkShares> shares;
            {
                // The queue lock is held just long enough to copy the shared pointer. The copy
                // keeps the shares alive while the disk is used, even if SetShares installs others
                // meanwhile.
                QueueHold q(*this);
                shares = shares_;
            }
            xLinkShares::Resolved r;
            // A path without components is the share's root, which has no name to send it under
            // and no parent folder to open, so it is refused along with unresolved paths. A move
            // also needs a writable share, because its sources are deleted in the end.
            if (!shares || !shares->Resolve(s, &r, why) || r.components.empty() ||
                (move && !shares->Shares()[size_t(r.share)].writable)) {
                *why = "Access denied.";
                return false;
            }
            parts = r.components;
            sourceNames_.push_back(parts.back());
            parts.pop_back();
            if (i == 0) {
                parent = parts;
                xLinkShares::Resolved folder{r.share, parent};
                baseFd_ = shares->OpenBeneath(folder, O_RDONLY | O_DIRECTORY);
                if (baseFd_ < 0) {
                    *why = "Path not found.";
                    return false;
                }
                // The share's index is put in front, so that folders of the same name in two
                // shares do not compare equal: "docs" in share 0 becomes "0", "docs" and differs
                // from "1", "docs".
                parts.insert(parts.begin(), std::to_string(r.share));
                parent = parts;
            } else {
                parts.insert(parts.begin(), std::to_string(r.share));
                if (parts != parent) {
                    *why = "The items do not lie in one folder.";
                    return false;
                }
            }
        } else {
            const size_t slash = s.rfind('/');
            // The path must be absolute and end in a name. "/home/a/b.txt" gives the folder
            // "/home/a" and the name "b.txt", "/b.txt" gives the folder "/", and "/home/a/" is
            // refused because nothing follows the last slash.
            if (s.empty() || s[0] != '/' || slash == std::string::npos || slash + 1 >= s.size()) {
                *why = "Path not found.";
                return false;
            }
            const std::string folder = slash == 0 ? "/" : s.substr(0, slash);
            sourceNames_.push_back(s.substr(slash + 1));
            if (i == 0) {
                parent = {folder};
                baseFd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (baseFd_ < 0) {
                    *why = "Path not found.";
                    return false;
                }
            } else if (parent != std::vector<std::string>{folder}) {
                *why = "The items do not lie in one folder.";
                return false;
            }
        }
        // A backslash separates folders on the wire, so a name holding one would arrive as two
        // components.
        if (!SendableName(sourceNames_.back())) {
            *why = "The name holds '\\' or control characters: " + LastName(s);
            return false;
        }
    }
    sourceFailed_.assign(session_.sources.size(), false);
    return true;
}

// The receiving side's destination: the local folder asked for, or a writable share's folder
// the peer named.
bool xFInterpreter::OpenDestination(bool fromPeer, std::string* why) {
    const std::string& d = session_.destination;
    if (fromPeer) {
        std::shared_ptr<const xLinkShares> shares;
        {
            QueueHold q(*this);
            shares = shares_;
        }
        xLinkShares::Resolved r;
        // Resolving is not enough here: the share must be writable before its folder is opened as
        // a destination.
        if (!shares || !shares->Resolve(d, &r, why) || !shares->Shares()[size_t(r.share)].writable) {
            *why = "Access denied.";
            return false;
        }
        destFd_ = shares->OpenBeneath(r, O_RDONLY | O_DIRECTORY);
    } else {
        destFd_ = d.empty() || d[0] != '/' ? -1 : open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (destFd_ < 0) {
        *why = "Path not found.";
        return false;
    }
    destPrefix_ = d;
    // The prefix has to match what WirePath builds on the sending side, which holds the same
    // destination text. A local "/home/a" becomes "/home/a\", and a file arrives as
    // "/home/a\docs\x.txt", with backslashes below the destination even though the destination
    // itself uses slashes.
    if (destPrefix_.empty() || destPrefix_.back() != '\\') destPrefix_.push_back('\\');
    return true;
}

// Cuts a wire path into components below destFd_. The path must start with destPrefix_ and go on
// after it, so the destination itself is refused. With the prefix "D:\in\", "D:\in\a\b" gives "a"
// and "b", while "D:\inner\a" fails on the prefix. On failure parts may hold the components read
// so far and must not be used.
bool xFInterpreter::DestinationParts(const std::string& wirePath, std::vector<std::string>* parts) {
    parts->clear();
    if (destFd_ < 0 || wirePath.size() > kMostPathBytes || wirePath.size() <= destPrefix_.size() ||
        wirePath.compare(0, destPrefix_.size(), destPrefix_) != 0)
        return false;
    size_t at = destPrefix_.size();
    // The bound includes the size itself, so a trailing backslash yields one more, empty component
    // for GoodComponent to judge instead of being dropped unnoticed.
    while (at <= wirePath.size()) {
        size_t end = wirePath.find('\\', at);
        if (end == std::string::npos) end = wirePath.size();
        std::string c = wirePath.substr(at, end - at);
        if (!GoodComponent(c)) return false;
        parts->push_back(std::move(c));
        at = end + 1;
    }
    return !parts->empty();
}

std::string xFInterpreter::WirePath(const std::vector<std::string>& parts) const {
    std::string out = session_.destination;
    if (out.empty() || out.back() != '\\') out.push_back('\\');
    return out + Join(parts, '\\');
}

// ---- the sending side ----------------------------------------------------------------

bool xFInterpreter::SendNextFolders() {
    if (foldersToSend_.empty()) {
        // The folder sources, each with every folder below it, depth-first.
        for (size_t i = size_t(std::max<int64_t>(session_.position, 0)); i < sourceNames_.size(); ++i) {
            struct stat st;
            if (fstatat(baseFd_, sourceNames_[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                continue;
            session_.position = int64_t(i) + 1;
            struct Walk {
                xFInterpreter* self;
                void Go(int dirFd, std::vector<std::string>& parts, int depth) {
                    // A folder goes into the list before its subfolders. The receiving side
                    // depends on this, since it opens the parent to create a folder in it, and
                    // DeleteConfirmedSources relies on it when it walks the list backwards.
                    self->foldersToSend_.push_back(parts);
                    if (depth >= kMostDepth) return;
                    const int fd = OpenAtBeneath(dirFd, parts, O_RDONLY | O_DIRECTORY);
                    if (fd < 0) return;
                    for (const Entry& e : ReadEntries(fd)) {
                        if (!S_ISDIR(e.st.st_mode)) continue;
                        if (!SendableName(e.name)) {
                            self->StatusText("Not sent: the name holds '\\' or control characters: " + e.name, true);
                            continue;
                        }
                        parts.push_back(e.name);
                        Go(dirFd, parts, depth + 1);
                        parts.pop_back();
                    }
                }
            };
            std::vector<std::string> parts{sourceNames_[i]};
            Walk{this}.Go(baseFd_, parts, 0);
            // One source is walked per round. The next is looked at when this one's folders have
            // all been sent, which keeps the waiting list down to a single source.
            break;
        }
        if (foldersToSend_.empty()) {
            session_.position = 0;
            return false;
        }
    }
    std::vector<std::string> batch;
    size_t bytes = 0, taken = 0;
    for (; taken < foldersToSend_.size() && batch.size() < kMostItems; ++taken) {
        const std::string wire = WirePath(foldersToSend_[taken]);
        // The extra byte is the zero after each text. The first path is taken whatever its size,
        // so every batch makes progress. The count in front of the list is not included in the
        // limit.
        if (bytes + wire.size() + 1 > kFolderBatchBytes && !batch.empty()) break;
        bytes += wire.size() + 1;
        batch.push_back(wire);
        // Remembered for a move, which removes these folders again after the files.
        sentFolders_.push_back(foldersToSend_[taken]);
    }
    foldersToSend_.erase(foldersToSend_.begin(), foldersToSend_.begin() + std::ptrdiff_t(taken));
    std::vector<std::string> texts{std::to_string(batch.size())};
    texts.insert(texts.end(), batch.begin(), batch.end());
    // The first text is the number of folders. The receiving side refuses a list whose count does
    // not match.
    Out(SessionPacket(kXferCreateFolders, session_.sessionNumber, 0, 0, TextList(texts)));
    return true;
}

// Lists the files to send, source by source, and adds up their sizes for the progress notices. The
// sizes are those seen now; SendNextFilePiece finds the real end by reading, so a file that grows
// or shrinks meanwhile is still sent to its actual end.
size_t xFInterpreter::BuildFileList() {
    files_.clear();
    session_.totalBytes = 0;
    for (size_t i = 0; i < sourceNames_.size(); ++i) {
        struct stat st;
        const bool found = fstatat(baseFd_, sourceNames_[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (found && S_ISDIR(st.st_mode)) {
            struct Walk {
                xFInterpreter* self;
                size_t source;
                void Go(std::vector<std::string>& parts, int depth) {
                    if (depth > kMostDepth) return;
                    const int fd = OpenAtBeneath(self->baseFd_, parts, O_RDONLY | O_DIRECTORY);
                    if (fd < 0) return;
                    for (const Entry& e : ReadEntries(fd)) {
                        if (!SendableName(e.name)) continue; // reported with its folders
                        parts.push_back(e.name);
                        if (S_ISDIR(e.st.st_mode)) {
                            Go(parts, depth + 1);
                        } else if (S_ISREG(e.st.st_mode)) {
                            // The index of the source is kept with each file, so that a failure
                            // deep in a folder can be charged to the item the user chose.
                            self->files_.push_back({parts, uint64_t(e.st.st_size), source});
                            self->session_.totalBytes += uint64_t(e.st.st_size);
                        }
                        parts.pop_back();
                    }
                }
            };
            std::vector<std::string> parts{sourceNames_[i]};
            Walk{this, i}.Go(parts, 0);
        } else if (!found || S_ISREG(st.st_mode)) {
            // One that is gone is sent as a file that then fails to open.
            files_.push_back({{sourceNames_[i]}, found ? uint64_t(st.st_size) : 0, i});
            if (found) session_.totalBytes += uint64_t(st.st_size);
        }
    }
    fileAt_ = 0;
    fileFailed_.assign(files_.size(), false);
    return files_.size();
}

// The current file is done: confirmed (its time stamp was answered), or failed.
void xFInterpreter::FileDone(bool confirmed) {
    if (fileAt_ >= files_.size()) return;
    if (confirmed) confirmed_.push_back(files_[fileAt_].parts);
    else FileFailed(fileAt_);
    if (readFd_ >= 0) close(readFd_);
    readFd_ = -1;
    session_.currentFile.clear();
    ++fileAt_;
}

// Marks the file and its source. It does not move fileAt_, so it also serves for a file whose
// packets are all out already; both indexes are checked and an unknown one is ignored.
void xFInterpreter::FileFailed(size_t file) {
    if (file < fileFailed_.size()) fileFailed_[file] = true;
    if (file < files_.size() && files_[file].source < sourceFailed_.size()) sourceFailed_[files_[file].source] = true;
}

// Larger blocks and several unanswered packets need all three: a window agreed for the link, a
// session that no relay station started, and a block size other than 0.
bool xFInterpreter::WindowOpen() const { return windowed_.load() && !relayedSession_ && windowBlockBytes_ != 0; }

// Queues the next packet of the current file and returns true, or returns false when no file is
// left. A file goes through announcement, blocks and time stamp. With 10000-byte blocks, a file of
// 25000 bytes takes 131, three 134 and 136. One that cannot be opened or read is marked failed and
// the loop goes on to the next.
bool xFInterpreter::SendNextFilePiece() {
    while (fileAt_ < files_.size()) {
        const SessionFile& f = files_[fileAt_];
        // An empty currentFile means that the file at fileAt_ has not been announced yet. The
        // three counters start over here for every file.
        if (session_.currentFile.empty()) {
            session_.position = 0;
            session_.endOfFile = 0;
            session_.blockNumber = 0;
            session_.currentFile = WirePath(f.parts);
            Out(SessionPacket(kXferCreateFile, session_.sessionNumber, 0, 0,
                                     TextList({session_.currentFile, std::to_string(static_cast<long long>(f.size))})));
            sentSteps_.push_back({fileAt_, kXferCreateFile});
            PostSession(kNoticeNextFile, f.size, f.parts.back());
            return true;
        }
        if (readFd_ < 0) readFd_ = OpenAtBeneath(baseFd_, f.parts, O_RDONLY);
        struct stat st;
        // The type is checked on the open descriptor, because the file may have been replaced
        // since BuildFileList looked at it.
        if (readFd_ < 0 || fstat(readFd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            FileDone(false);
            continue;
        }
        if (session_.endOfFile == 1) {
            uint64_t ft = FileTimeOf(st.st_mtim);
            std::string data = session_.currentFile;
            data.push_back('\0');
            // The time goes out as eight bytes, lowest first, and Transfer puts it together in the
            // same order.
            for (int i = 0; i < 8; ++i) data.push_back(char(uint8_t(ft >> (8 * i))));
            Out(SessionPacket(kXferTimeStamp, session_.sessionNumber, 0, 0, data));
            sentSteps_.push_back({fileAt_, kXferTimeStamp});
            if (readFd_ >= 0) close(readFd_);
            readFd_ = -1;
            session_.currentFile.clear();
            ++fileAt_;
            return true;
        }
        // The block is read straight into its frame: path, zero, data.
        const size_t head = session_.currentFile.size() + 1;
        const size_t blockBytes = WindowOpen() ? windowBlockBytes_ : kBlockBytes;
        auto packet = std::make_unique<xPacket>(false, uint32_t(head + blockBytes));
        packet->SetType(kFileData);
        packet->SetSequence(uint8_t(session_.sessionNumber));
        // The block number travels in the flags byte. The receiving side compares it with the
        // number it expects.
        packet->SetFlags(uint8_t(session_.blockNumber), false);
        uint8_t* data = packet->Payload();
        ssize_t got = 0;
        int error = ENOMEM;
        // The copied head includes the string's terminating zero, which separates the path from
        // the block's bytes.
        if (data) std::memcpy(data, session_.currentFile.c_str(), head);
        else got = -1;
        // A read may return less than asked before the end of the file, so it is repeated until
        // the block is full or a read returns 0. Only then does a short block prove that the end
        // was reached.
        while (data && size_t(got) < blockBytes) {
            const ssize_t n = pread(readFd_, data + head + size_t(got), blockBytes - size_t(got), session_.position + got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                got = -1;
                break;
            }
            if (n == 0) break;
            got += n;
        }
        if (got < 0) {
            StatusText("Could not read " + f.parts.back() + ": " + std::strerror(error), true);
            PostSession(kNoticeFileFailed, 0, session_.currentFile);
            FileDone(false);
            continue;
        }
        // The frame was allocated for a full block. It is cut to what was read before sealing, so
        // a short last block carries no unused bytes.
        packet->TrimData(uint32_t(head + size_t(got)));
        packet->SealHeader();
        packet->SealPayload();
        // A short block marks the end. A file of exactly 20000 bytes therefore sends two full
        // blocks and then an empty one; an empty file sends one empty block.
        const bool end = size_t(got) < blockBytes;
        session_.position += got;
        if (got > 0) PostSession(kNoticeBlock, uint64_t(got), {});
        Out(std::move(packet));
        sentSteps_.push_back({fileAt_, kFileData});
        // The number wraps from 255 to 0 to fit its byte; the receiving side counts the same way.
        session_.blockNumber = (session_.blockNumber + 1) & 0xFF;
        if (end) {
            session_.endOfFile = 1;
            session_.blockNumber = 0;
        }
        return true;
    }
    return false;
}

// Only files the peer confirmed go; a folder goes once nothing is left in it.
void xFInterpreter::DeleteConfirmedSources() {
    for (const std::vector<std::string>& parts : confirmed_) {
        std::vector<std::string> parent(parts.begin(), parts.end() - 1);
        const int dir = OpenAtBeneath(baseFd_, parent, O_RDONLY | O_DIRECTORY);
        if (dir < 0) continue;
        if (unlinkat(dir, parts.back().c_str(), 0) != 0)
            StatusText("Could not delete " + parts.back() + ": " + std::strerror(errno), true);
        close(dir);
    }
    // Backwards, because parents were recorded before their children: a folder can be removed once
    // its subfolders are gone.
    for (size_t i = sentFolders_.size(); i-- > 0;) {
        const std::vector<std::string>& parts = sentFolders_[i];
        if (parts.empty() || parts[0].empty()) continue;
        std::vector<std::string> parent(parts.begin(), parts.end() - 1);
        const int dir = OpenAtBeneath(baseFd_, parent, O_RDONLY | O_DIRECTORY);
        if (dir < 0) continue;
        unlinkat(dir, parts.back().c_str(), AT_REMOVEDIR); // kept when anything stayed in it
        close(dir);
    }
}

// ---- the state machine ---------------------------------------------------------------

void xFInterpreter::StepLocked() {
    for (int i = 0; i < 8 && StepOnce(); ++i) {
    }
}

// One step; true when the phase changed and the next one may act at once.
bool xFInterpreter::StepOnce() {
    TransferSession& s = session_;
    if (s.sessionNumber == -1 || relay_) return false;
    const uint32_t phase = s.phase;
    const bool sending = s.kind == kCopyTo || s.kind == kMoveTo;
    switch (s.phase) {
    case 1:
        if (s.stepState == -1) {
            // Indexed by the kind minus 10, so the order follows SessionKind and not the packet
            // numbers: copy to, copy from, move to, move from give 115, 117, 116, 118.
            static const uint8_t kRequest[] = {kXferCopyToRequest, kXferCopyFromRequest, kXferMoveToRequest,
                                               kXferMoveFromRequest};
            std::vector<std::string> texts{s.destination, std::to_string(s.sources.size())};
            texts.insert(texts.end(), s.sources.begin(), s.sources.end());
            auto p = Build(kRequest[s.kind - kCopyTo], true, 0, texts);
            // The request's own sequence number becomes the session number. The peer takes it from
            // the request, and all later packets of the session carry it.
            s.sessionNumber = p->Sequence();
            s.stepState = 0;
            Out(std::move(p));
        } else if (s.stepState != 0) {
            s.phase = 2;
            s.stepState = -1;
        }
        break;
    case 2:
        if (!sending) break;
        if (s.stepState == -1) {
            PostPhase();
            Out(SessionPacket(kXferPrepare, s.sessionNumber, 0, 0, {}));
            s.stepState = 0;
        } else if (s.stepState != 0) {
            s.phase = 3;
            s.stepState = -1;
        }
        break;
    case 3:
        if (!sending) break;
        if (s.stepState == -1) {
            PostPhase();
            // Nothing is sent on entering the phase, so the state is set as if an answer had come
            // and the first batch goes out at once. Each 133 then releases the next one.
            s.stepState = 1;
        }
        if (s.stepState != 0) {
            if (SendNextFolders()) {
                s.stepState = 0;
            } else {
                s.phase = 4;
                s.stepState = -1;
            }
        }
        break;
    case 4:
        if (!sending) break;
        if (s.stepState == -1) {
            PostPhase();
            const size_t n = BuildFileList();
            // With no files the phase is skipped, and no count or total is announced.
            if (n == 0) {
                s.phase = 5;
                s.stepState = -1;
                break;
            }
            PostSession(kNoticeFileCount, n, {});
            PostSession(kNoticeTotalBytes, s.totalBytes, {});
            Out(SessionPacket(kXferStatistics, s.sessionNumber, 0, 0,
                                     TextList({std::to_string(n), std::to_string(static_cast<long long>(s.totalBytes))})));
            // The statistics packet gets no answer, so the first file may follow directly.
            s.stepState = 1;
        }
        // Without the window an answer is needed first. With it, this is also entered while
        // answers are outstanding, as long as fewer than 16 steps are.
        if (s.stepState != 0 || (WindowOpen() && sentSteps_.size() < size_t(kWindowPackets))) {
            const bool windowed = WindowOpen();
            // With the window the next files' packets follow before the answers come: the
            // answers arrive in order, and the oldest unanswered step names the file of each.
            bool ended = false;
            while (sentSteps_.empty() || (windowed && sentSteps_.size() < size_t(kWindowPackets))) {
                if (!SendNextFilePiece()) {
                    // No file left is not yet the end: packets in flight still need their answers,
                    // which decide what counts as confirmed. The phase ends when the last of them
                    // has been taken from sentSteps_.
                    ended = sentSteps_.empty();
                    break;
                }
                if (!windowed) break;
            }
            if (ended) {
                s.phase = 5;
                s.stepState = -1;
            } else {
                s.stepState = 0;
            }
        }
        break;
    case 5:
        if (s.kind == kMoveTo) {
            if (s.localState == -1) {
                PostPhase();
                PostSession(kNoticeMoveSent, 0, {});
                s.localState = 0;
                DeleteConfirmedSources();
                // Sends the 145 and sets localState to 1, so the check below moves on in the same
                // pass. The receiving side does not answer a 145.
                StepCompletedLocked(false);
            }
            if (s.localState != 0) {
                s.phase = 6;
                s.localState = -1;
            }
        } else if (s.kind == kCopyTo) {
            s.phase = 6;
        }
        break;
    case 6:
        if (!sending) break;
        if (s.stepState == -1) {
            PostPhase();
            Out(SessionPacket(kXferEnd, s.sessionNumber, 0, 0, {}));
            s.stepState = 0;
            // There is no local work in this phase, so only the peer's 150 is waited for.
            s.localState = 1;
        } else if (s.stepState != 0 && s.localState != 0) {
            s.localState = 0;
            PostSession(kNoticeSessionEnded, 0, {});
            StepCompletedLocked(false);
            // StepCompletedLocked has reset the session by now, so s no longer holds the phase
            // this step began with. Comparing the phases would report a change.
            return false;
        }
        break;
    case 20:
        if (s.stepState == -1) {
            if (s.kind != kRelayPartner) {
                std::vector<std::string> texts{s.destination, std::to_string(s.sources.size())};
                texts.insert(texts.end(), s.sources.begin(), s.sources.end());
                auto p = Build(s.kind == kRelayCopy ? kXferStartCopyTo : kXferStartMoveTo, true, 0, texts);
                s.sessionNumber = p->Sequence();
                Out(std::move(p));
            }
            // From now on this link passes session packets on. StepOnce, SessionTick and Transfer
            // leave a relaying session alone, so neither the stall limit nor the state machine
            // acts on it here.
            relay_ = true;
            s.stepState = 1;
        }
        break;
    default: break;
    }
    return s.phase != phase;
}

// Called when this side has finished the work of the current phase; the phase decides the answer:
// 130, 133, 135, 145 or 150. The caller must therefore set the phase first. Status 1 in a 135
// tells the sender that the file failed.
void xFInterpreter::StepCompletedLocked(bool failed) {
    TransferSession& s = session_;
    s.localState = 1;
    switch (s.phase) {
    case 2: Out(SessionPacket(kXferPrepared, s.sessionNumber, 0, 0, {})); break;
    case 3: Out(SessionPacket(kXferCreated, s.sessionNumber, 0, 0, {})); break;
    case 4: Out(SessionPacket(kXferFileDone, s.sessionNumber, failed ? 1 : 0, 0, {})); break;
    case 5: Out(SessionPacket(kXferDeleted, s.sessionNumber, 0, 0, {})); break;
    case 6:
        if (s.kind == kCopyFrom || s.kind == kMoveFrom)
            Out(SessionPacket(kXferConcluded, s.sessionNumber, 0, 0, {}));
        break;
    default: break;
    }
    // Phase 4 is left out because it ends here once for every file packet, which would flood the
    // window with the same phase.
    if (s.phase != 4) PostPhase();
    if (s.phase == 6) {
        // The 150 is already in the outbox and is not lost by the reset. The second notice then
        // reports phase 0.
        ResetLocked();
        PostPhase();
    }
}

void xFInterpreter::SessionTick() {
    SessionScope hold(*this);
    if (session_.sessionNumber == -1 || relay_) return;
    // The state machine normally moves when packets arrive; this gives it a chance on every tick
    // too. It may end the session, which is why the number is checked again below.
    StepLocked();
    // A cut line ends the session at once: nothing more can come over it.
    if (session_.sessionNumber != -1 && Catcher() && Catcher()->LineCut()) {
        StatusText("The line was cut during a data transfer on " + std::string(Catcher()->Description().Text()) +
                       "; the items sent so far are kept on both sides.",
                   true);
        ResetLocked();
        PostPhase();
        return;
    }
    // With the usual period of 200 ms the limit is 300 ticks. Transfer sets the counter back for
    // each packet it accepts for the session.
    if (session_.sessionNumber != -1 && ++stallTicks_ >= int32_t(kStallMs / PeriodMs())) {
        StatusText("The data transfer stalled for 60 s and was ended on " +
                       std::string(Catcher() ? Catcher()->Description().Text() : ""),
                   true);
        ResetLocked();
        PostPhase();
    }
}

// ---- the receiving side's local steps ------------------------------------------------

void xFInterpreter::PrepareDestination() {
    // Looks only at the top-level names of the sources, directly in the destination. Names that do
    // not exist there need nothing, and a failed move is reported without ending the session.
    for (const std::string& source : session_.sources) {
        const std::string name = LastName(source);
        struct stat st;
        if (!GoodComponent(name) || fstatat(destFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // What is replaced goes to the trash, not into nothing.
        std::string why;
        if (!plat::MoveToTrash(destFd_, name.c_str(), st.st_dev, &why))
            StatusText("Could not move " + name + " to the trash: " + why, true);
    }
}

bool xFInterpreter::CreateFolders(const std::vector<std::string>& folders) {
    bool ok = true;
    for (const std::string& f : folders) {
        std::vector<std::string> parts;
        if (!DestinationParts(f, &parts)) {
            Refused("a folder outside the destination");
            ok = false;
            continue;
        }
        const std::string last = parts.back();
        parts.pop_back();
        // A folder at the top of the destination is made in it directly, not through a copy
        // of its descriptor.
        const int dir = parts.empty() ? destFd_ : OpenAtBeneath(destFd_, parts, O_RDONLY | O_DIRECTORY);
        // An existing folder counts as success, so a folder that could not be moved to the trash
        // is filled instead of stopping the transfer.
        if (dir < 0 || (mkdirat(dir, last.c_str(), 0755) != 0 && errno != EEXIST)) {
            StatusText("Could not create the folder " + last, true);
            ok = false;
        }
        // At the top level dir is destFd_ itself, which the session still needs and which must
        // stay open.
        if (dir >= 0 && dir != destFd_) close(dir);
    }
    return ok;
}

// Starts a new file: the previous one is closed, the new one is emptied and stays open for its
// blocks. writePath_ names the open file and is set only on success.
bool xFInterpreter::CreateTargetFile(const std::string& path) {
    if (writeFd_ >= 0) close(writeFd_);
    writeFd_ = -1;
    writePath_.clear();
    std::vector<std::string> parts;
    if (!DestinationParts(path, &parts)) {
        Refused("a file outside the destination");
        return false;
    }
    writeFd_ = OpenAtBeneath(destFd_, parts, O_WRONLY | O_CREAT | O_TRUNC);
    if (writeFd_ < 0) return false;
    writePath_ = path;
    return true;
}

bool xFInterpreter::AppendFileData(const std::string& path, const uint8_t* data, uint32_t n) {
    // Normally the file is still open from its announcement. Otherwise it is reopened without
    // O_CREAT and appended to at its end, so a file that was removed is not brought back with a
    // part missing.
    if (path != writePath_ || writeFd_ < 0) {
        if (writeFd_ >= 0) close(writeFd_);
        writeFd_ = -1;
        writePath_.clear();
        std::vector<std::string> parts;
        if (!DestinationParts(path, &parts)) return false;
        writeFd_ = OpenAtBeneath(destFd_, parts, O_WRONLY);
        if (writeFd_ < 0 || lseek(writeFd_, 0, SEEK_END) < 0) return false;
        writePath_ = path;
    }
    uint32_t done = 0;
    while (done < n) {
        const ssize_t w = write(writeFd_, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        // A write that returns 0 is treated as a failure, since repeating it could loop without
        // progress.
        if (w <= 0) return false;
        done += uint32_t(w);
    }
    return true;
}

bool xFInterpreter::ApplyTimeStamp(const std::string& path, uint64_t fileTime) {
    std::vector<std::string> parts;
    if (!DestinationParts(path, &parts)) return false;
    int fd = path == writePath_ && writeFd_ >= 0 ? writeFd_ : OpenAtBeneath(destFd_, parts, O_WRONLY);
    if (fd < 0) return false;
    timespec times[2];
    // Leaves the access time as it is; only the modification time comes from the sender.
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    times[1] = TimeOfFileTime(fileTime);
    const bool ok = futimens(fd, times) == 0;
    // A descriptor opened just for the stamp is closed here, the session's own one below. Either
    // way the file is finished afterwards, and the stamp is set after the last block, as a later
    // write would change the time again.
    if (fd != writeFd_) close(fd);
    if (writeFd_ >= 0) close(writeFd_);
    writeFd_ = -1;
    writePath_.clear();
    return ok;
}

// ---- the dispatcher ------------------------------------------------------------------

bool xFInterpreter::Transfer(xPacket* packet) {
    const uint8_t type = packet->Type();
    const bool request = type >= kXferCopyToRequest && type <= kXferMoveFromRequest;
    const bool relayStart = type == kXferStartCopyTo || type == kXferStartMoveTo;
    const bool step = type >= kXferAccepted && type <= kXferConcluded;
    if (!request && !relayStart && !step) return false;
    SessionScope hold(*this);
    TransferSession& s = session_;
    // The texts go into the strings of the last packet's, so most packets allocate nothing for
    // them; taken out while in use (a notice's receiver may hand this link a packet meanwhile).
    std::vector<std::string> room;
    room.swap(textsRoom_);
    struct GiveBack {
        std::vector<std::string>& room;
        std::vector<std::string>& owner;
        ~GiveBack() { owner.swap(room); }
    } giveBack{room, textsRoom_};
    // For file data just the path is read as text; the bytes after it are the block and may
    // contain zeros.
    TextsInto(*packet, type == kFileData ? 1 : SIZE_MAX, &room);
    const std::vector<std::string>& texts = room;
    // An item list: destination, count, the items; the count must match them.
    auto items = [&](std::string* destination, std::vector<std::string>* list) {
        size_t count = 0;
        if (texts.size() < 2 || !ParseCount(texts[1], kMostItems, &count) || count == 0 || count != texts.size() - 2)
            return false;
        *destination = texts[0];
        list->assign(texts.begin() + 2, texts.end());
        return true;
    };
    if (request) {
        std::string destination, why;
        std::vector<std::string> list;
        // One session at a time: a request during a running one is denied and leaves that one
        // untouched.
        if (s.sessionNumber != -1 || !items(&destination, &list)) {
            if (s.sessionNumber == -1) Refused("a malformed transfer request");
            Out(Answer(kXferDenied, *packet, 0, 0, {}));
            return true;
        }
        ResetLocked();
        // The kinds are mirrored, since the request is named from the peer's side: its copy to
        // here is this side's copy from there. The opposite request makes this side the sender.
        s.kind = type == kXferCopyToRequest   ? kCopyFrom
                 : type == kXferMoveToRequest ? kMoveFrom
                 : type == kXferCopyFromRequest ? kCopyTo
                                                : kMoveTo;
        s.sources = std::move(list);
        s.destination = std::move(destination);
        const bool ok = s.kind == kCopyTo || s.kind == kMoveTo ? OpenSources(true, &why) : OpenDestination(true, &why);
        if (!ok) {
            ResetLocked();
            Refused(why);
            Out(Answer(kXferDenied, *packet, 0, 0, {}));
            return true;
        }
        s.sessionNumber = packet->Sequence();
        s.phase = 2;
        s.stepState = -1;
        s.localState = -1;
        // Queued before StepLocked, which on a sending side adds the 129 at once. The requester
        // has to see the 119 first, as it waits for that in phase 1.
        Out(Answer(kXferAccepted, *packet, 0, 0, {}));
        PostSession(kNoticeSessionAccepted, 0, {});
        StatusText("Start of data transfer session.", false);
        StepLocked();
        return true;
    }
    if (relayStart) {
        std::string destination;
        std::vector<std::string> list;
        if (!items(&destination, &list)) {
            Refused("a malformed transfer request");
            return true;
        }
        if (relay_) {
            Refused("a transfer start while this link relays");
            return true;
        }
        if (s.sessionNumber != -1) ResetLocked();
        // The peer chose these sources, so the last argument makes OpenSources check them against
        // the shares. The destination lies on the other computer and is checked there when the
        // request arrives.
        BeginSession(std::move(list), std::move(destination), type == kXferStartCopyTo ? kCopyTo : kMoveTo, true);
        // BeginSession clears this flag, so it is set afterwards. That is early enough: so far
        // only the request has been queued, and the flag matters first for the file blocks.
        relayedSession_ = true;
        return true;
    }
    // The session's own packets carry its number and come from the side that plays the other part.
    if (s.sessionNumber == -1 || relay_ || packet->Sequence() != uint8_t(s.sessionNumber)) return true;
    const bool sending = s.kind == kCopyTo || s.kind == kMoveTo;
    const bool toRequester = type == kXferAccepted || type == kXferDenied;
    const bool toSender = type == kXferPrepared || type == kXferCreated || type == kXferFileDone || type == kXferConcluded;
    // Accepted and denied are taken only while the request is unanswered. The other types must fit
    // the role: 130, 133, 135 and 150 go to the sender, the rest to the receiver.
    if (toRequester ? (s.phase != 1 || s.stepState != 0) : toSender != sending) return true;
    stallTicks_ = 0;
    // A step the peer wrote again (its acknowledgement was lost) was done and answered once:
    // doing it again would truncate a file being written or append a block twice.
    if (!toRequester && !toSender) {
        const uint8_t* raw = packet->Payload();
        const uint32_t n = packet->PayloadLength();
        const uint16_t crc = raw && n >= 2 ? uint16_t(raw[n - 2] | raw[n - 1] << 8) : 0;
        // Type, block number, length and the payload's last two bytes are packed into one value,
        // at bits 56, 48, 16 and 0. Two neighbouring blocks with equal contents still differ in
        // their block number, so the second is not mistaken for a repeat.
        const uint64_t key = uint64_t(type) << 56 | uint64_t(packet->Flags()) << 48 | uint64_t(n & 0xFFFFFFFF) << 16 | crc;
        if (key == lastStep_) return true;
        lastStep_ = key;
    }
    static const std::string kNoPath;
    const std::string& path = texts.empty() ? kNoPath : texts[0];
    switch (type) {
    case kXferAccepted:
        StatusText("Start of data transfer session.", false);
        PostSession(kNoticeSessionAccepted, 0, {});
        s.stepState = 1;
        break;
    case kXferDenied: PostSimple(kNoticeTransferDenied, 0); break;
    case kXferPrepare:
        s.phase = 2;
        PrepareDestination();
        StepCompletedLocked(false);
        break;
    case kXferPrepared:
    case kXferCreated:
    case kXferDeleted:
    case kXferConcluded: s.stepState = 1; break;
    case kXferCreateFolders: {
        s.phase = 3;
        size_t count = 0;
        std::vector<std::string> folders;
        if (!texts.empty() && ParseCount(texts[0], kMostItems, &count) && count == texts.size() - 1)
            folders.assign(texts.begin() + 1, texts.end());
        else
            Refused("a folder count that does not match its folders");
        s.sources = folders;
        CreateFolders(folders);
        StepCompletedLocked(false);
        break;
    }
    case kXferCreateFile: {
        // A session sends each file once: an announcement again is a late repeat and would
        // empty a file already written.
        if (!createdFiles_.insert(path).second) break;
        announced_ = path;
        s.phase = 4;
        s.blockNumber = 0;
        s.currentFile = path;
        writeFailed_ = !CreateTargetFile(path);
        if (writeFailed_) {
            PostSession(kNoticeFileFailed, 0, path);
            s.currentFile.clear();
        }
        const long long size = texts.size() >= 2 ? std::strtoll(texts[1].c_str(), nullptr, 10) : 0;
        PostSession(kNoticeNextFile, uint64_t(std::max(size, 0LL)), LastName(path));
        StepCompletedLocked(writeFailed_);
        break;
    }
    case kFileData: {
        if (path != announced_) break; // a late repeat of an earlier file's block
        s.phase = 4;
        const uint8_t* data = packet->Payload();
        const uint32_t n = packet->DataBytes();
        // The path and its zero come before the block. The minimum keeps the length from wrapping
        // below zero when the packet ends with the path.
        const size_t head = std::min<size_t>(path.size() + 1, n);
        const uint8_t* block = data ? data + head : nullptr;
        const uint32_t length = uint32_t(n - head);
        if (packet->Flags() != uint8_t(s.blockNumber)) {
            StatusText("File block received out of sequence [Rx = " + std::to_string(packet->Flags()) +
                           ", Expected = " + std::to_string(s.blockNumber) + "]",
                       true);
            PostSession(kNoticeFileFailed, 0, path);
            break;
        }
        s.blockNumber = (s.blockNumber + 1) & 0xFF;
        s.currentFile = path;
        bool failed = writeFailed_ && path == writePath_;
        if (!failed && length > 0) failed = !AppendFileData(path, block, length);
        if (failed) {
            if (!writeFailed_) PostSession(kNoticeFileFailed, 0, path);
            // Later blocks of this file then fail at once without another notice, and its time
            // stamp is refused as well. The next announcement or the stamp itself sets the flag
            // anew.
            writeFailed_ = true;
            s.currentFile.clear();
            // A part of a file under its full name would look whole.
            std::vector<std::string> parts;
            if (DestinationParts(path, &parts)) {
                const std::string last = parts.back();
                parts.pop_back();
                const int dir = parts.empty() ? destFd_ : OpenAtBeneath(destFd_, parts, O_RDONLY | O_DIRECTORY);
                if (dir >= 0) {
                    unlinkat(dir, last.c_str(), 0);
                    if (dir != destFd_) close(dir);
                }
            }
        } else if (length > 0) {
            PostSession(kNoticeBlock, length, {});
        }
        StepCompletedLocked(failed);
        break;
    }
    case kXferTimeStamp: {
        s.phase = 4;
        s.blockNumber = 0;
        s.currentFile = path;
        const uint8_t* data = packet->Payload();
        const uint32_t n = packet->DataBytes();
        uint64_t ft = 0;
        // Needs the path, its zero and eight more bytes. A file that failed earlier gets no stamp
        // and is answered as failed, so the sender does not count it as confirmed.
        bool ok = !writeFailed_ && data && n >= path.size() + 1 + 8;
        for (int i = 0; ok && i < 8; ++i) ft |= uint64_t(data[path.size() + 1 + size_t(i)]) << (8 * i);
        if (ok) ok = ApplyTimeStamp(path, ft);
        if (!ok) s.currentFile.clear();
        writeFailed_ = false;
        StepCompletedLocked(!ok);
        break;
    }
    case kXferFileDone: {
        s.stepState = 1;
        if (sentSteps_.empty()) break; // nothing of ours awaited it
        // Answers arrive in the order of the packets, so the oldest entry is the one being
        // answered. It is removed for failures too, otherwise each later answer would be charged
        // to the wrong file.
        const SentStep step = sentSteps_.front();
        sentSteps_.pop_front();
        const bool known = step.file < files_.size();
        const bool wasFailed = known && step.file < fileFailed_.size() && fileFailed_[step.file];
        if (packet->Status() != 0) {
            // That file failed on the peer: told once, the rest of it is not sent.
            if (known && !wasFailed) PostSession(kNoticeFileFailed, 0, WirePath(files_[step.file].parts));
            // While the file is still being sent, FileDone closes it and moves on to the next. If
            // its time stamp is already out, fileAt_ has passed it and only the mark is needed.
            if (step.file == fileAt_ && !s.currentFile.empty()) FileDone(false);
            else FileFailed(step.file);
        } else if (step.type == kXferTimeStamp && known && !wasFailed) {
            confirmed_.push_back(files_[step.file].parts);
        }
        break;
    }
    case kXferStatistics: {
        const long long files = texts.size() >= 1 ? std::strtoll(texts[0].c_str(), nullptr, 10) : 0;
        const long long total = texts.size() >= 2 ? std::strtoll(texts[1].c_str(), nullptr, 10) : 0;
        PostSession(kNoticeFileCount, uint64_t(std::max(files, 0LL)), {});
        PostSession(kNoticeTotalBytes, uint64_t(std::max(total, 0LL)), {});
        break;
    }
    case kXferEnd:
        if (sending) break;
        s.phase = 6;
        // The receiver closes everything before it answers with 150, so the sender hears of the
        // end when the files are closed.
        CloseFiles();
        PostSession(kNoticeSessionEnded, 0, {});
        StepCompletedLocked(false);
        break;
    default: break;
    }
    StepLocked();
    return true;
}

// ---- relaying ------------------------------------------------------------------------

void xFInterpreter::DropRelayWith(const xFInterpreter* link) {
    SessionScope hold(*this);
    if (partner_ != link || !link) return;
    StatusText("The data transfer relayed through a closed link ended.", true);
    ResetLocked();
    PostPhase();
}

// The session lock is held while a packet goes to the partner: the partner's removal waits
// for it (DropRelayWith).
bool xFInterpreter::RelayFilter(xPacket* packet) {
    std::unique_lock<std::recursive_mutex> hold(sessionLock_);
    if (!relay_ || !partner_) return false;
    xFInterpreter* partner = partner_;
    const uint8_t type = packet->Type();
    const bool ack = type == xPacket::kAck;
    // An acknowledgement carries the type it confirms in its status, so it is judged by that type.
    const uint8_t of = ack ? packet->Status() : type;
    if (of < kFirstRelayedType || of > kLastRelayedType) return false;
    if (ack) {
        // Each link acknowledges for itself; the source's acknowledgement of the conclusion
        // ends both halves (one lock at a time: the partner may be taking ours).
        if (of == kXferConcluded) {
            hold.unlock();
            {
                SessionScope other(*partner);
                // No lock was held for a moment, so the partner may have been reset or joined to
                // another relay meanwhile. Its session is ended only if it still belongs to this
                // link; the same check follows for this side after locking again.
                if (partner->partner_ == this) {
                    xNotice n;
                    n.message = kNoticeFolderChanged;
                    n.text = partner->session_.destination;
                    partner->Post(std::move(n));
                    partner->ResetLocked();
                }
            }
            hold.lock();
            if (partner_ == partner) ResetLocked();
        }
        return false;
    }
    partner->ForwardPacket(std::unique_ptr<xPacket>(packet));
    return true;
}

// Never written on the spot: the relaying link holds its session lock.
void xFInterpreter::ForwardPacket(std::unique_ptr<xPacket> packet) { SendPacket(std::move(packet), false); }

} // namespace fm
