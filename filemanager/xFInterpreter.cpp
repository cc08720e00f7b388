/*
 * Speaks the file manager's part of a link between two computers, in both directions: it asks the
 * peer for drives, listings and sizes, and answers the peer's requests from the folders shared
 * here. Packets come in through OnPacket, which deals with acks and the password handshake first
 * and, where a password is required, drops other requests until the peer has proven it. A request
 * is remembered by its sequence number, and Deliver turns the matching answer into a notice for
 * the window that asked. Handshake and request state is guarded by the queue lock; Tick runs the
 * delays and the proof deadline.
 */
#include "filemanager/xFInterpreter.h"
#include "filemanager/LinkTexts.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fm {
namespace {

// A nonce from the peer is taken only at 16 to 128 characters and when it decodes as Base64. The
// decoded bytes are not used; the handshake works on the text itself.
bool PlausibleNonce(const std::string& nonce) {
    std::vector<uint8_t> raw;
    return nonce.size() >= 16 && nonce.size() <= 128 && FromBase64(nonce, &raw);
}

} // namespace

void xFLinkCatcher::Report(const xString& text) {
    xNotice n;
    n.message = kNoticeStatusText;
    n.text = text.Text();
    n.lParam = 1;
    if (notices_) notices_->PostNotice(std::move(n));
}

xFInterpreter::xFInterpreter(xLinkNotices* notices, uint32_t retries, uint32_t timeoutMs, uint32_t periodMs,
                             bool runThread)
    : xInterpreter(retries, timeoutMs, periodMs, runThread), notices_(notices) {}

xFInterpreter::~xFInterpreter() {
    Stop();
    {
        std::lock_guard<std::recursive_mutex> hold(sessionLock_);
        CloseFiles();
    }
    for (char& c : outgoing_) c = 0;
}

void xFInterpreter::Activate(bool on) {
    if (Catcher()) Catcher()->SetOpen(on);
    // Only switching on clears closed_. Switching off leaves it, so a link that CloseLink shut
    // stays deaf until it is activated again.
    if (on) {
        QueueHold hold(*this);
        closed_ = false;
    }
    SetActive(on);
}

void xFInterpreter::SetRequiredPassword(bool required, const TLinkVerifier& verifier) {
    QueueHold hold(*this);
    // Setting the same password again must not throw out a peer that has already proven it. Only a
    // new requirement, another salt or another stored key clears authenticated_.
    const bool changed = required != passwordRequired_ || verifier.salt != verifier_.salt ||
                         !SameDigest(verifier.storedKey, verifier_.storedKey);
    passwordRequired_ = required;
    if (required) verifier_ = verifier;
    if (required && changed) authenticated_ = false;
}

void xFInterpreter::SetOutgoingPassword(const std::string& password) {
    QueueHold hold(*this);
    for (char& c : outgoing_) c = 0;
    outgoing_ = password;
}

bool xFInterpreter::Authenticated() {
    QueueHold hold(*this);
    return authenticated_;
}

bool xFInterpreter::LinkConfirmed() {
    QueueHold hold(*this);
    return linkConfirmed_;
}

bool xFInterpreter::PeerProven() {
    QueueHold hold(*this);
    return peerProven_;
}

// File data of an already packed file is sent plain: compressing it costs time and gains nothing.
bool xFInterpreter::PackedFileData(const xPacket& p) {
    if (p.Type() != kFileData || p.ZipFactor() != 0) return false;
    const std::vector<std::string> t = Texts(p, 1);
    // A name of four characters or fewer has no stem before a four-character ending, so it does
    // not count as packed.
    if (t.empty() || t[0].size() <= 4) return false;
    std::string tail = t[0].substr(t[0].size() - 4);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* four : {".exe", ".zip", ".tar", ".cab", ".lzh", ".arj", ".arc", ".tgz"})
        if (tail == four) return true;
    // The tail is four characters long, so shorter endings are compared from its second one:
    // "a.tar.gz" has the tail "r.gz", and ".gz" matches at position 1.
    return tail.compare(1, 3, ".gz") == 0 || tail.compare(1, 3, ".tz") == 0;
}

void xFInterpreter::SendPacket(std::unique_ptr<xPacket> packet, bool writeNow) {
    // Worked out before the next line, which moves the packet away.
    const bool plain = Compression() && packet && PackedFileData(*packet);
    QueuePacket(std::move(packet), !plain, writeNow);
}

void xFInterpreter::SendPleaseRespond(bool withPassword) {
    std::unique_ptr<xPacket> p;
    {
        QueueHold hold(*this);
        // Each contact starts the handshake afresh: the link is unconfirmed until an ack comes,
        // the peer is unproven, and a signature still awaited from an earlier proof is no longer
        // accepted.
        linkConfirmed_ = false;
        contacted_ = true;
        awaitingSignature_ = false;
        peerProven_ = false;
        clientNonce_ = withPassword && !outgoing_.empty() ? LinkNonce() : std::string();
        // Bit 1 offers compression, bit 2 says that a nonce is enclosed and bit 4 offers windowed
        // transfer. Compression with a nonce but no window gives 1 + 2 = 3. Without an outgoing
        // password, or when no nonce could be made, bit 2 stays clear and no text is sent.
        const uint8_t flags = uint8_t((Compression() ? 1 : 0) | (clientNonce_.empty() ? 0 : 2) | (windowBlockBytes_ ? 4 : 0));
        p = Build(kPleaseRespond, true, flags,
                  clientNonce_.empty() ? std::vector<std::string>{} : std::vector<std::string>{clientNonce_});
    }
    SendPacket(std::move(p));
}

bool xFInterpreter::Post(xNotice notice) {
    if (!notices_) return false;
    // Window 0 addresses no particular window, so its existence is not checked. For any other, an
    // answer that comes after the window has closed is dropped here.
    if (notice.window != 0 && !notices_->WindowExists(notice.window)) return false;
    return notices_->PostNotice(std::move(notice));
}

void xFInterpreter::PostSimple(uint32_t message, intptr_t lParam) {
    xNotice n;
    n.message = message;
    n.wParam = reinterpret_cast<intptr_t>(this);
    n.lParam = lParam;
    Post(std::move(n));
}

void xFInterpreter::StatusText(std::string text, bool error) {
    xNotice n;
    n.message = kNoticeStatusText;
    n.text = std::move(text);
    n.lParam = error ? 1 : 0;
    Post(std::move(n));
}

bool xFInterpreter::OnPacket(xPacket* packet) {
    if (TakeIn(packet)) {
        if (packet->Type() == xPacket::kAck) {
            bool confirmed = false;
            {
                QueueHold hold(*this);
                // The first ack after a contact confirms the link. The flag is tested and set
                // under one hold, so later acks do not post the notice again.
                if (contacted_ && !linkConfirmed_) confirmed = linkConfirmed_ = true;
            }
            if (confirmed) PostSimple(kNoticeLinkConfirmed, 0);
            bool heard;
            {
                QueueHold hold(*this);
                // The relay gets acks under the same condition as other packets: the link is open
                // and the peer has proven a required password.
                heard = !closed_ && (!passwordRequired_ || authenticated_);
            }
            if (heard) RelayFilter(packet);
        }
        return true;
    }
    const uint8_t type = packet->Type();
    {
        QueueHold hold(*this);
        if (closed_) return true;
        // An unproven peer is heard only for the handshake: its own, and the answers to ours (a
        // serial link's two ends each require the other's password).
        const bool answer = (type == kRemoteRespond && contacted_) || (type == kPasswordSignature && awaitingSignature_);
        // A delete request from an unproven peer, for example, ends here: it is dropped without an
        // answer, and true is returned as for a packet that was dealt with.
        if (passwordRequired_ && !authenticated_ && type != kPleaseRespond && type != kPasswordProof && !answer) return true;
    }
    switch (type) {
    case kPleaseRespond: OnPleaseRespond(*packet); break;
    case kRemoteRespond: OnRemoteRespond(*packet); break;
    case kPasswordProof: OnProof(*packet); break;
    case kPasswordSignature: OnSignature(*packet); break;
    default:
        // The relay is asked first, and a packet it takes is not served here; this is the one path
        // that returns false. Serve, Transfer and Dispatch follow in turn, each seeing only what
        // the one before declined.
        if (RelayFilter(packet)) return false;
        if (!Serve(*packet) && !Transfer(packet)) Dispatch(packet);
        break;
    }
    return true;
}

void xFInterpreter::OnPleaseRespond(const xPacket& p) {
    std::unique_ptr<xPacket> answer;
    {
        QueueHold hold(*this);
        // Compression can only be lost here: it stays on when both ends have it and goes off when
        // the peer lacks it. Windowed transfer likewise needs both ends, but is worked out anew
        // each time.
        if (Compression()) SetCompression((p.Flags() & 1) != 0);
        const bool wanted = passwordRequired_ && !authenticated_;
        windowed_ = windowBlockBytes_ != 0 && (p.Flags() & 4) != 0;
        // Bit 2 means that a password is wanted. It is set even when no challenge can be made, for
        // instance because the peer sent no nonce; the peer then finds too few texts in
        // OnRemoteRespond and reports that a password is needed.
        const uint8_t flags = uint8_t((Compression() ? 1 : 0) | (wanted ? 2 : 0) | (windowed_ ? 4 : 0));
        std::vector<std::string> challenge;
        const std::vector<std::string> texts = Texts(p);
        if (wanted && (p.Flags() & 2) && !texts.empty() && PlausibleNonce(texts[0]) && verifier_.Valid()) {
            const std::string ours = LinkNonce();
            if (!ours.empty()) {
                // With peer nonce C, own nonce S, salt L and count N, the challenge is CS and
                // challengeAuth_ is "C,CS,L,N". OnProof adds ",CS". The peer builds the same
                // string in OnRemoteRespond, and the two must agree byte for byte or the right
                // password fails.
                challengeNonce_ = texts[0] + ours;
                const std::string count = std::to_string(verifier_.iterations);
                challengeAuth_ = texts[0] + "," + challengeNonce_ + "," + verifier_.salt + "," + count;
                // The deadline is kept in ticks, so the wait is divided by the length of a period.
                // Tick counts it down and closes the link if the challenge is still open at zero.
                proofTicksLeft_ = int32_t(kProofWaitMs / PeriodMs());
                challenge = {challengeNonce_, verifier_.salt, count};
            }
        }
        answer = Answer(kRemoteRespond, p, kRespondStatus, flags, challenge);
    }
    SendPacket(std::move(answer));
}

void xFInterpreter::OnRemoteRespond(const xPacket& p) {
    if (Compression()) SetCompression((p.Flags() & 1) != 0);
    windowed_ = windowBlockBytes_ != 0 && (p.Flags() & 4) != 0;
    if (p.Status() != kRespondStatus)
        PostSimple(kNoticeRespondStatus, p.Status());
    if (!(p.Flags() & 2)) return;
    std::unique_ptr<xPacket> proof;
    {
        QueueHold hold(*this);
        const std::vector<std::string> texts = Texts(p);
        char* end = nullptr;
        // With fewer than three texts end stays null and countOk is false, which also keeps the
        // condition below from indexing texts that are not there.
        const unsigned long count = texts.size() >= 3 ? std::strtoul(texts[2].c_str(), &end, 10) : 0;
        const bool countOk = end && *end == '\0' && count >= kMinLinkIterations && count <= kMaxLinkIterations;
        Digest digest{};
        // The challenge must begin with the nonce sent from here and be longer than it, so that
        // the peer has added a part of its own. An answer to an earlier contact fails this,
        // because each contact replaces clientNonce_.
        if (countOk && !outgoing_.empty() && !clientNonce_.empty() && texts[0].size() > clientNonce_.size() &&
            texts[0].compare(0, clientNonce_.size(), clientNonce_) == 0 && PlausibleNonce(texts[0]) &&
            LinkClientProof(outgoing_, texts[1], uint32_t(count),
                            clientNonce_ + "," + texts[0] + "," + texts[1] + "," + texts[2] + "," + texts[0], &digest,
                            &expectedSignature_)) {
            proof = Build(kPasswordProof, true, 0, {texts[0], Base64(digest.data(), digest.size())});
            awaitingSignature_ = true;
            clientNonce_.clear(); // one proof a challenge
        }
    }
    // Without a proof, be it for a missing password, a bad challenge or a second challenge to the
    // same nonce, the user is told that a password is wanted.
    if (proof)
        SendPacket(std::move(proof));
    else
        PostSimple(kNoticePasswordWanted, 0);
}

void xFInterpreter::OnProof(const xPacket& p) {
    std::unique_ptr<xPacket> answer;
    bool wrong = false;
    {
        QueueHold hold(*this);
        // A proof that nobody needs is ignored: it is not answered and does not count as a wrong
        // one.
        if (!passwordRequired_ || authenticated_) return;
        const std::vector<std::string> texts = Texts(p);
        std::vector<uint8_t> raw;
        bool ok = false;
        // The length is checked before the copy into the fixed-size digest. A proof that fails any
        // of these tests, or comes with no challenge open, is treated like one made with a wrong
        // password.
        if (!challengeNonce_.empty() && texts.size() >= 2 && texts[0] == challengeNonce_ && FromBase64(texts[1], &raw) &&
            raw.size() == 32) {
            Digest proof{};
            std::memcpy(proof.data(), raw.data(), proof.size());
            const std::string auth = challengeAuth_ + "," + challengeNonce_;
            ok = LinkCheckProof(verifier_, auth, proof);
            if (ok) {
                const Digest signature = LinkServerSignature(verifier_, auth);
                answer = Answer(kPasswordSignature, p, 0, 0, {Base64(signature.data(), signature.size())});
            }
        }
        // The challenge is used up whether the proof was right or wrong, so another attempt needs
        // a new kPleaseRespond. Clearing the ticks keeps Tick from closing the link over a
        // challenge already answered.
        challengeNonce_.clear();
        challengeAuth_.clear();
        proofTicksLeft_ = 0;
        if (ok) {
            authenticated_ = true;
            wrongProofs_ = 0;
        } else {
            answer = Answer(kPasswordSignature, p, 1, 0, {});
            wrong = true;
        }
    }
    // The refusal is queued before WrongProof runs, because that may close the link.
    SendPacket(std::move(answer));
    if (wrong) WrongProof();
}

void xFInterpreter::OnSignature(const xPacket& p) {
    bool proven = false;
    {
        QueueHold hold(*this);
        if (!awaitingSignature_) return;
        // Cleared before the check, so one proof gets one verdict and a repeated signature is
        // ignored.
        awaitingSignature_ = false;
        const std::vector<std::string> texts = Texts(p);
        std::vector<uint8_t> raw;
        if (p.Status() == 0 && !texts.empty() && FromBase64(texts[0], &raw) && raw.size() == 32) {
            Digest got{};
            std::memcpy(got.data(), raw.data(), got.size());
            proven = peerProven_ = SameDigest(got, expectedSignature_);
        }
    }
    if (proven) return;
    // Status 0 means that the peer accepted the proof but its own signature did not match, which
    // is worth a message of its own. Any other status is a plain refusal, and only the password
    // notice follows.
    if (p.Status() == 0) StatusText("The peer could not prove the link password on " + std::string(Catcher() ? Catcher()->Description().Text() : ""), true);
    PostSimple(kNoticePasswordWanted, 0);
}

void xFInterpreter::WrongProof() {
    const std::string where = Catcher() ? Catcher()->Description().Text() : "";
    int wrong;
    {
        QueueHold hold(*this);
        // The count runs on across challenges, since OnProof resets it only for a right proof. The
        // new value is copied under the lock, and the link is closed or the message sent after it
        // is released.
        wrong = ++wrongProofs_;
    }
    if (wrong >= kMostWrongProofs)
        CloseLink("Three wrong link passwords: link closed on " + where);
    else
        StatusText("Wrong link password on " + where, true);
}

void xFInterpreter::CloseLink(const std::string& why) {
    {
        QueueHold hold(*this);
        // From here OnPacket drops what arrives, until Activate(true). The open challenge goes
        // too, so that Tick does not find it expired and close the link a second time.
        closed_ = true;
        challengeNonce_.clear();
        challengeAuth_.clear();
        proofTicksLeft_ = 0;
    }
    StatusText(why, true);
    if (Catcher()) Catcher()->SetOpen(false);
    SetActive(false);
}

void xFInterpreter::OnPacketFailed(xPacket* packet) {
    // Only an unanswered contact says something about the link as a whole. contacted_ stays set,
    // so a later ack can confirm the link again.
    if (packet->Type() != kPleaseRespond) return;
    linkConfirmed_ = false; // under the queue lock: Tick holds it
    PostSimple(kNoticeLinkUnanswered, 0);
}

void xFInterpreter::QueueChangedFolder(const std::string& wirePath) {
    QueueHold hold(*this);
    // A folder already waiting is not added twice, and one beyond the limit is dropped without a
    // notice.
    if (std::find(pendingFolders_.begin(), pendingFolders_.end(), wirePath) == pendingFolders_.end() &&
        pendingFolders_.size() < kMostPendingFolders)
        pendingFolders_.push_back(wirePath);
    // Every call starts the delay again, even for a folder already listed, so a burst of changes
    // goes out together once it has been quiet. With a delay of 3 ticks, a second change after 2
    // of them waits another 3.
    noticeDelay_ = kNoticeDelayTicks;
}

void xFInterpreter::Tick() {
    xInterpreter::Tick();
    SessionTick();
    bool expired = false;
    {
        QueueHold hold(*this);
        // The contact goes out only on the tick that ends the delay, and only if nothing else is
        // queued. The folders follow in the same tick, because the delay is then zero.
        if (!pendingFolders_.empty() && noticeDelay_ > 0 && --noticeDelay_ == 0 && QueueSize() == 0)
            SendPacket(Build(kPleaseRespond, true, Compression() ? 1 : 0, {}));
        if (!pendingFolders_.empty() && noticeDelay_ == 0) {
            // Sent from the last one added to the first, one packet for each folder.
            for (size_t i = pendingFolders_.size(); i-- > 0;) SendPacket(Build(kFolderChanged, true, 0, {pendingFolders_[i]}));
            pendingFolders_.clear();
        }
        // Only noted here; CloseLink is called below, once the lock is released.
        if (proofTicksLeft_ > 0 && --proofTicksLeft_ == 0 && !challengeNonce_.empty()) expired = true;
    }
    if (expired)
        CloseLink("No link password proof within 30 s: link closed on " +
                  std::string(Catcher() ? Catcher()->Description().Text() : ""));
}

void xFInterpreter::SetShares(std::shared_ptr<const xLinkShares> shares) {
    QueueHold hold(*this);
    // Only the pointer changes. A request being served holds its own reference and finishes with
    // the shares it started with.
    shares_ = std::move(shares);
}

int xFInterpreter::ResponseEntries() {
    QueueHold hold(*this);
    return int(responses_.size());
}

bool xFInterpreter::Request(uint8_t type, uintptr_t window, uint32_t cookie, uint8_t flags,
                            const std::vector<std::string>& texts) {
    auto packet = Build(type, true, flags, texts);
    // Read now, because the packet is moved away before the entry is stored.
    const uint32_t sequence = packet->Sequence();
    {
        QueueHold hold(*this);
        // The same question from the same window and cookie is refused while a packet of this type
        // is still queued and an entry for the pair is waiting. The caller gets false and nothing
        // is sent.
        if (QueueHasType(type))
            for (const TResponseEntry& r : responses_)
                if (r.window == window && r.cookie == cookie) return false;
        // Sending and storing happen under one hold. Otherwise the answer could reach Deliver
        // before its entry exists and be thrown away.
        SendPacket(std::move(packet));
        responses_.push_back({window, cookie, sequence});
    }
    return true;
}

bool xFInterpreter::RequestDrives(uintptr_t window, uint32_t cookie) { return Request(kAvailableDrives, window, cookie, 0, {}); }

bool xFInterpreter::RequestFoldersWithin(uintptr_t window, uint32_t cookie, const std::string& folder,
                                         const std::string& patterns) {
    // Flag 1 tells the peer that the second text is a pattern list. Without it Patterns ignores
    // the text and lists everything.
    return Request(kFoldersWithin, window, cookie, 1, {folder, patterns});
}

bool xFInterpreter::RequestFilesWithin(uintptr_t window, uint32_t cookie, const std::string& folder,
                                       const std::string& patterns) {
    return Request(kFilesWithin, window, cookie, 1, {folder, patterns});
}

bool xFInterpreter::RequestHasSubFolders(uintptr_t window, uint32_t cookie, const std::string& folder) {
    return Request(kHasSubFolders, window, cookie, 0, {folder});
}

bool xFInterpreter::RequestFreeDiskSpace(uintptr_t window, uint32_t cookie, const std::string& path) {
    return Request(kFreeDiskSpace, window, cookie, 0, {path});
}

bool xFInterpreter::RequestFolderSize(uintptr_t window, uint32_t cookie, const std::string& folder) {
    return Request(kFolderSize, window, cookie, 0, {folder});
}

// Tells the user on this side only. What the peer gets, an empty answer or none, is up to the
// caller.
void xFInterpreter::Refused(const std::string& why) {
    const char* link = Catcher() ? Catcher()->Description().Text() : "";
    static constexpr char kRefused[] = "Refused a request of the linked computer on ";
    std::string text;
    text.reserve(sizeof kRefused - 1 + std::strlen(link) + 2 + why.size());
    text.append(kRefused).append(link).append(": ").append(why);
    StatusText(std::move(text), true);
}

namespace {

std::unique_ptr<xPacket> AnswerData(uint8_t type, const xPacket& request, const std::string& data) {
    auto p = std::make_unique<xPacket>(false);
    p->SetType(type);
    p->SetSequence(request.Sequence());
    // The data may hold zero bytes, as Number64 shows, so it travels as raw bytes with its length
    // and not as texts. Two zero bytes are added at the end.
    std::string framed = data;
    framed.append(2, '\0');
    // Data too long for one frame is left out, and the answer goes with no payload. Callers that
    // must send something back have to check the size first, as the listing in Serve does.
    if (framed.size() + xPacket::kHeaderBytes <= xPacket::kMaxFrameBytes) {
        p->SetPayload(reinterpret_cast<const uint8_t*>(framed.data()), uint32_t(framed.size()));
        p->SetTotalLength(uint32_t(framed.size()) + xPacket::kHeaderBytes);
    }
    p->SealHeader();
    p->SealPayload();
    return p;
}

std::string Number64(uint64_t v) {
    std::string out;
    // Lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 and six zero
    // bytes. Deliver puts the number together the same way.
    for (int i = 0; i < 8; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
    return out;
}

std::vector<std::string> Patterns(const xPacket& p, const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    if (p.Flags() != 0 && texts.size() >= 2) {
        size_t at = 0;
        const std::string& list = texts[1];
        // Empty parts are skipped and at most 64 patterns are kept: "*.txt;;*.doc" gives two.
        // After the last part at is one past the list's size, which ends the loop.
        while (at <= list.size() && out.size() < 64) {
            size_t end = list.find(';', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) out.push_back(list.substr(at, end - at));
            at = end + 1;
        }
    }
    // No flag, no second text or nothing but semicolons all come to the same: every name is
    // listed.
    if (out.empty()) out.push_back("*.*");
    return out;
}

} // namespace

// The peer's side of browsing: answers from the shares, refusals as empty answers.
bool xFInterpreter::Serve(const xPacket& p) {
    const uint8_t type = p.Type();
    if (type == kRemoteDrives || type == kRemoteFoldersWithin || type == kRemoteFilesWithin ||
        type == kRemoteHasSubFolders || type == kRemoteFreeDiskSpace || type == kRemoteFolderSize) {
        // Answers to requests made here go to the waiting window. Everything below is the peer
        // asking or telling something.
        Deliver(p);
        return true;
    }
    switch (type) {
    case kCopyItems:
    case kMoveItems:
    case kRenameItem:
    case kDeleteItems: OnItems(p); return true;
    case kLaunch: OnLaunch(p); return true;
    case kLaunchResponse: {
        const std::vector<std::string> t = Texts(p);
        // The peer's text goes to the status line, so it is cut to 200 bytes, and control
        // characters such as line breaks become spaces.
        std::string text = t.empty() ? std::string() : t[0].substr(0, 200);
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        StatusText(text, false);
        return true;
    }
    case kFolderChanged:
    case kTextNotice84:
    case kTextNotice85:
    case kTextNotice87: {
        const std::vector<std::string> t = Texts(p);
        xNotice n;
        n.message = type == kFolderChanged ? kNoticeFolderChanged
                    : type == kTextNotice84 ? kNoticeText84
                    : type == kTextNotice85 ? kNoticeText85
                                            : kNoticeText87;
        n.wParam = reinterpret_cast<intptr_t>(this);
        n.text = t.empty() ? std::string() : t[0];
        Post(std::move(n));
        return true;
    }
    default: break;
    }
    if (type != kAvailableDrives && type != kFoldersWithin && type != kFilesWithin && type != kHasSubFolders &&
        type != kFreeDiskSpace && type != kFolderSize)
        return false;
    std::shared_ptr<const xLinkShares> shares;
    {
        QueueHold hold(*this);
        shares = shares_;
    }
    static const xLinkShares kNone;
    // With nothing shared, requests are still answered, from an empty set of shares, so the peer
    // is not left waiting.
    const xLinkShares& s = shares ? *shares : kNone;
    const std::vector<std::string> texts = Texts(p);
    const std::string path = texts.empty() ? std::string() : texts[0];
    std::unique_ptr<xPacket> answer;
    std::string why;
    switch (type) {
    case kAvailableDrives: answer = AnswerData(kRemoteDrives, p, DriveListData(s.Drives())); break;
    case kFoldersWithin:
    case kFilesWithin: {
        std::vector<TWin32FindData> entries;
        xLinkShares::Resolved listed;
        if (!s.List(path, Patterns(p, texts), type == kFoldersWithin, &entries, &why)) {
            Refused(why);
        } else {
            // A reason given along with success is a remark and not a refusal, so it is shown
            // without the error mark.
            if (!why.empty()) StatusText(why, false);
            if (notices_ && s.Resolve(path, &listed, nullptr)) {
                // The local path is the share's root with the resolved components added:
                // "/srv/docs" with "a" and "b" gives "/srv/docs/a/b". The sink gets it beside the
                // path the peer used.
                std::string local = s.Shares()[size_t(listed.share)].root;
                for (const std::string& c : listed.components) local += "/" + c;
                notices_->FolderListed(this, path, local);
            }
        }
        // The path as it came, unless it cannot be sent back whole.
        std::string data = ListingData(path, entries);
        // The 2 stands for the zero bytes AnswerData adds. Past the limit it would drop the whole
        // payload, path included, so an empty listing is sent in its place.
        if (data.size() + 2 + xPacket::kHeaderBytes > xPacket::kMaxFrameBytes) {
            Refused("the folder holds too many entries to send");
            data = ListingData(path, {});
        }
        answer = AnswerData(type == kFoldersWithin ? kRemoteFoldersWithin : kRemoteFilesWithin, p, data);
        break;
    }
    case kHasSubFolders:
        // The result travels as the packet's status and not as data; Deliver reads 1 as yes and
        // anything else as no.
        answer = Answer(kRemoteHasSubFolders, p, s.HasSubfolders(path) ? 1 : 0, 0, {});
        break;
    case kFreeDiskSpace: answer = AnswerData(kRemoteFreeDiskSpace, p, Number64(s.FreeBytes(path))); break;
    case kFolderSize: answer = AnswerData(kRemoteFolderSize, p, Number64(s.FolderSize(path))); break;
    default: return false;
    }
    SendPacket(std::move(answer));
    return true;
}

void xFInterpreter::Deliver(const xPacket& p) {
    TResponseEntry entry{};
    bool found = false;
    {
        QueueHold hold(*this);
        // Searched from the newest entry back, so if two share a sequence number the later request
        // gets the answer. The entry is removed, which makes a repeated answer find nothing and
        // end below.
        for (size_t i = responses_.size(); i-- > 0;)
            if (responses_[i].sequence == p.Sequence()) {
                entry = responses_[i];
                responses_.erase(responses_.begin() + std::ptrdiff_t(i));
                found = true;
                break;
            }
    }
    if (!found) return;
    xNotice n;
    n.window = entry.window;
    n.lParam = intptr_t(entry.cookie);
    const uint8_t* data = p.Payload();
    const uint32_t bytes = p.DataBytes();
    switch (p.Type()) {
    case kRemoteDrives:
        n.message = kNoticeDrives;
        ReadDriveList(data, bytes, &n.drives);
        break;
    case kRemoteFoldersWithin:
    case kRemoteFilesWithin:
        n.message = p.Type() == kRemoteFoldersWithin ? kNoticeFolders : kNoticeFiles;
        n.flags = uint8_t(p.Flags() & 0x7F);
        // A listing that cannot be read gives no entries rather than part of them. The notice is
        // still posted, so the window learns that its request is over.
        if (!ReadListing(data, bytes, &n.text, &n.entries)) n.entries.clear();
        break;
    case kRemoteHasSubFolders:
        n.message = kNoticeHasSubfolders;
        n.wParam = p.Status() == 1 ? 1 : 0;
        break;
    case kRemoteFreeDiskSpace:
    case kRemoteFolderSize:
        n.message = p.Type() == kRemoteFreeDiskSpace ? kNoticeFreeSpace : kNoticeFolderSize;
        // Takes at most eight bytes, lowest first, and a short payload just leaves the high ones
        // out: 00 10 gives 0x1000, which is 4096.
        for (uint32_t i = 0; data && i < 8 && i < bytes; ++i) n.number |= uint64_t(data[i]) << (8 * i);
        break;
    default: return;
    }
    Post(std::move(n));
}

void xFInterpreter::RenameRemoteItem(const std::string& oldPath, const std::string& newPath) {
    SendPacket(Build(kRenameItem, true, 0, {oldPath, newPath}));
}

void xFInterpreter::DeleteRemoteItems(const std::vector<std::string>& paths) {
    // The count goes ahead of the paths, so two items are sent as "2", a, b. The peer's OnItems
    // refuses a list whose count does not fit.
    std::vector<std::string> texts{std::to_string(paths.size())};
    texts.insert(texts.end(), paths.begin(), paths.end());
    SendPacket(Build(kDeleteItems, true, 0, texts));
}

void xFInterpreter::CopyRemoteItems(const std::vector<std::string>& paths, const std::string& destination) {
    // Here the destination comes first and the count second: for two items, destination, "2", a,
    // b.
    std::vector<std::string> texts{destination, std::to_string(paths.size())};
    texts.insert(texts.end(), paths.begin(), paths.end());
    SendPacket(Build(kCopyItems, true, 0, texts));
}

void xFInterpreter::MoveRemoteItems(const std::vector<std::string>& paths, const std::string& destination) {
    std::vector<std::string> texts{destination, std::to_string(paths.size())};
    texts.insert(texts.end(), paths.begin(), paths.end());
    SendPacket(Build(kMoveItems, true, 0, texts));
}

void xFInterpreter::LaunchRemote(const std::string& path) { SendPacket(Build(kLaunch, true, 0, {path})); }

void xFInterpreter::SendFolderChanged(const std::string& path) { SendPacket(Build(kFolderChanged, true, 0, {path})); }

// The codes are Windows system error numbers. Only the text crosses the link, and the other end
// shows it as it is, so a code not listed here arrives as the general text.
const char* xFInterpreter::LaunchResultText(int code) {
    switch (code) {
    case 0: return "Application started successfully.";
    case 2: return "File not found.";
    case 3: return "Path not found.";
    case 5: return "Access denied.";
    case 8: return "Not enough memory.";
    case 32: return "Sharing violation.";
    case 1155: return "No association exist for this file type.";
    case 1156: return "DDE transation failure.";
    case 1157: return "Missing DLL.";
    case 1223: return "Request cancelled.";
    default: return "Error unknown.";
    }
}

// A peer that repeats an item operation (its ack was lost) gets it done once.
bool xFInterpreter::SeenBefore(const xPacket& p) {
    const uint8_t* data = p.Payload();
    const uint32_t n = p.PayloadLength();
    // The last two bytes of the payload tell apart operations that have the same type and sequence
    // number. A payload shorter than that counts as 0.
    const uint16_t crc = data && n >= 2 ? uint16_t(data[n - 2] | data[n - 1] << 8) : 0;
    // Type 0x20, sequence 5 and last bytes 34 12 give the key 0x20051234.
    const uint32_t key = uint32_t(p.Type()) << 24 | uint32_t(p.Sequence()) << 16 | crc;
    QueueHold hold(*this);
    if (std::find(recentItemOps_.begin(), recentItemOps_.end(), key) != recentItemOps_.end()) return true;
    // Noted before the operation is checked, so a repeat of a refused one is dropped too, with no
    // second message. The 32 latest keys are kept.
    recentItemOps_.push_back(key);
    if (recentItemOps_.size() > 32) recentItemOps_.erase(recentItemOps_.begin());
    return false;
}

void xFInterpreter::OnItems(const xPacket& p) {
    if (SeenBefore(p)) return;
    std::shared_ptr<const xLinkShares> shares;
    {
        QueueHold hold(*this);
        shares = shares_;
    }
    const std::vector<std::string> t = Texts(p);
    const uint8_t type = p.Type();
    std::vector<std::string> items;
    std::string destination;
    if (type == kRenameItem) {
        if (t.size() != 2) return Refused("a malformed rename");
        items = t;
    } else {
        // The position of the count: 0 for a delete, which has no destination, and 1 for copy and
        // move.
        const size_t first = type == kDeleteItems ? 0 : 1;
        if (t.size() < first + 1) return Refused("a malformed item list");
        if (first) destination = t[0];
        char* end = nullptr;
        const long count = std::strtol(t[first].c_str(), &end, 10);
        // For destination, "2", a, b the size is 4 and first is 1, leaving 4 - 1 - 1 = 2 items.
        // The size was checked above, so the subtraction cannot wrap, and a negative count is
        // refused before it is cast.
        if (!end || *end || count < 0 || size_t(count) > kMostItems || size_t(count) != t.size() - first - 1)
            return Refused("an item count that does not match its items");
        items.assign(t.begin() + std::ptrdiff_t(first + 1), t.end());
    }
    if (!shares) return Refused("nothing is shared");
    // Every path known and below a share; whatever is written to must be writable.
    auto check = [&](const std::string& path, bool write, int* share, bool isDestination = false) {
        xLinkShares::Resolved r;
        std::string why;
        if (!shares->Resolve(path, &r, &why)) return false;
        if (write && !shares->Shares()[size_t(r.share)].writable) return false;
        if (!isDestination && r.components.empty()) return false; // a share's root is no item
        if (share) *share = r.share;
        return true;
    };
    // A copy only reads its sources, so they may lie in a share that is not writable. Move, rename
    // and delete change them.
    const bool sourcesWritten = type != kCopyItems;
    int oldShare = -1, newShare = -1;
    // One item that fails the check refuses the whole operation, so nothing is done in part. For a
    // rename, the item's address tells the old name from the new one.
    for (const std::string& item : items)
        if (!check(item, sourcesWritten, type == kRenameItem ? (&item == &items[0] ? &oldShare : &newShare) : nullptr))
            return Refused("Access denied.");
    if (type == kRenameItem) {
        xLinkShares::Resolved a, b;
        shares->Resolve(items[0], &a, nullptr);
        shares->Resolve(items[1], &b, nullptr);
        // A rename must stay within one share.
        if (oldShare != newShare || a.components.empty() || b.components.empty()) return Refused("Access denied.");
    }
    if ((type == kCopyItems || type == kMoveItems) && !check(destination, true, nullptr, true)) return Refused("Access denied.");
    xNotice n;
    n.message = type == kCopyItems   ? kNoticeCopyItems
                : type == kMoveItems ? kNoticeMoveItems
                : type == kRenameItem ? kNoticeRenameItem
                                      : kNoticeDeleteItems;
    n.wParam = reinterpret_cast<intptr_t>(this);
    n.texts = std::move(items);
    // In the notice the destination stands last, after the items, while on the wire it came first.
    // The work itself is left to whoever receives the notice.
    if (type == kCopyItems || type == kMoveItems) n.texts.push_back(destination);
    Post(std::move(n));
}

void xFInterpreter::OnLaunch(const xPacket& p) {
    std::shared_ptr<const xLinkShares> shares;
    {
        QueueHold hold(*this);
        shares = shares_;
    }
    const std::vector<std::string> t = Texts(p);
    // Access denied unless everything below holds: the path resolves to an item below the root of
    // a share that has documents set, and the item is a file of a kind that may be opened.
    int code = 5;
    xLinkShares::Resolved r;
    if (shares && !t.empty() && shares->Resolve(t[0], &r, nullptr) && shares->Shares()[size_t(r.share)].documents &&
        !r.components.empty()) {
        const std::string& name = r.components.back();
        // The last eight characters are compared without regard to case, so "x.Desktop" counts as
        // well. The length test keeps the pointer from starting before the name.
        const bool desktop = name.size() >= 8 && strcasecmp(name.c_str() + name.size() - 8, ".desktop") == 0;
        // Opened only to look at the file: it must be a regular one with no execute bit set. Any
        // failure to open is reported as file not found.
        const int fd = shares->OpenBeneath(r, O_RDONLY);
        struct stat st;
        if (fd < 0) {
            code = 2;
        } else if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & 0111) && !desktop) {
            std::string local = shares->Shares()[size_t(r.share)].root;
            for (const std::string& c : r.components) local += "/" + c;
            // With nobody to open the document, the answer is that no association exists.
            code = notices_ ? notices_->OpenDocument(local) : 1155;
        }
        if (fd >= 0) close(fd);
    }
    if (code == 5) Refused("Access denied.");
    // Sent in every case, refusals included, so the peer's user sees how the launch ended.
    SendPacket(Build(kLaunchResponse, true, 0, {LaunchResultText(code)}));
}

} // namespace fm
