#include "filemanager/xFInterpreter.h"

#include <cstdlib>
#include <cstring>

namespace fm {
namespace {

std::unique_ptr<xPacket> Build(uint8_t type, bool numbered, uint8_t flags, const std::vector<std::string>& texts) {
    auto p = std::make_unique<xPacket>(numbered);
    p->SetType(type);
    std::string data;
    for (const std::string& t : texts) data.append(t).push_back('\0');
    if (!data.empty()) {
        data.append(2, '\0');
        p->SetPayload(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
        p->SetTotalLength(uint32_t(data.size()) + xPacket::kHeaderBytes);
    }
    p->SetFlags(flags, false);
    p->SealHeader();
    p->SealPayload();
    return p;
}

std::unique_ptr<xPacket> Answer(uint8_t type, const xPacket& request, uint8_t status, uint8_t flags,
                                const std::vector<std::string>& texts) {
    auto p = Build(type, false, flags, texts);
    p->SetStatus(status);
    p->SetSequence(request.Sequence());
    p->SealHeader();
    return p;
}

// The texts of the payload's data; one missing its terminator ends with the data.
std::vector<std::string> Texts(const xPacket& p) {
    std::vector<std::string> out;
    const uint8_t* data = p.Payload();
    const uint32_t n = p.DataBytes();
    if (!data) return out;
    uint32_t at = 0;
    while (at < n) {
        const void* end = std::memchr(data + at, 0, n - at);
        const uint32_t len = end ? uint32_t(static_cast<const uint8_t*>(end) - (data + at)) : n - at;
        out.emplace_back(reinterpret_cast<const char*>(data + at), len);
        at += len + 1;
    }
    return out;
}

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
    for (char& c : outgoing_) c = 0;
}

void xFInterpreter::Activate(bool on) {
    if (Catcher()) Catcher()->SetOpen(on);
    if (on) {
        QueueHold hold(*this);
        closed_ = false;
    }
    SetActive(on);
}

void xFInterpreter::SetRequiredPassword(bool required, const TLinkVerifier& verifier) {
    QueueHold hold(*this);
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

void xFInterpreter::SendPacket(std::unique_ptr<xPacket> packet) { QueuePacket(std::move(packet), true); }

void xFInterpreter::SendPleaseRespond(bool withPassword) {
    std::unique_ptr<xPacket> p;
    {
        QueueHold hold(*this);
        linkConfirmed_ = false;
        contacted_ = true;
        awaitingSignature_ = false;
        peerProven_ = false;
        clientNonce_ = withPassword && !outgoing_.empty() ? LinkNonce() : std::string();
        const uint8_t flags = uint8_t((Compression() ? 1 : 0) | (clientNonce_.empty() ? 0 : 2));
        p = Build(kPleaseRespond, true, flags,
                  clientNonce_.empty() ? std::vector<std::string>{} : std::vector<std::string>{clientNonce_});
    }
    SendPacket(std::move(p));
}

bool xFInterpreter::Post(xNotice notice) {
    if (!notices_) return false;
    if (notice.window != 0 && !notices_->WindowExists(notice.window)) return false;
    return notices_->PostNotice(std::move(notice));
}

void xFInterpreter::StatusText(const std::string& text, bool error) {
    xNotice n;
    n.message = kNoticeStatusText;
    n.text = text;
    n.lParam = error ? 1 : 0;
    Post(std::move(n));
}

bool xFInterpreter::OnPacket(xPacket* packet) {
    if (TakeIn(packet)) {
        if (packet->Type() == xPacket::kAck) {
            bool confirmed = false;
            {
                QueueHold hold(*this);
                if (contacted_ && !linkConfirmed_) confirmed = linkConfirmed_ = true;
            }
            if (confirmed) Post({kNoticeLinkConfirmed, 0, reinterpret_cast<intptr_t>(this), 0, {}, {}, 0});
        }
        return true;
    }
    const uint8_t type = packet->Type();
    {
        QueueHold hold(*this);
        if (closed_) return true;
        // An unproven peer is heard only for the handshake.
        if (passwordRequired_ && !authenticated_ && type != kPleaseRespond && type != kPasswordProof) return true;
    }
    switch (type) {
    case kPleaseRespond: OnPleaseRespond(*packet); break;
    case kRemoteRespond: OnRemoteRespond(*packet); break;
    case kPasswordProof: OnProof(*packet); break;
    case kPasswordSignature: OnSignature(*packet); break;
    default: Dispatch(packet); break;
    }
    return true;
}

void xFInterpreter::OnPleaseRespond(const xPacket& p) {
    std::unique_ptr<xPacket> answer;
    {
        QueueHold hold(*this);
        if (Compression()) SetCompression((p.Flags() & 1) != 0);
        const bool wanted = passwordRequired_ && !authenticated_;
        const uint8_t flags = uint8_t((Compression() ? 1 : 0) | (wanted ? 2 : 0));
        std::vector<std::string> challenge;
        const std::vector<std::string> texts = Texts(p);
        if (wanted && (p.Flags() & 2) && !texts.empty() && PlausibleNonce(texts[0]) && verifier_.Valid()) {
            const std::string ours = LinkNonce();
            if (!ours.empty()) {
                challengeNonce_ = texts[0] + ours;
                const std::string count = std::to_string(verifier_.iterations);
                challengeAuth_ = texts[0] + "," + challengeNonce_ + "," + verifier_.salt + "," + count;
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
    if (p.Status() != kRespondStatus)
        Post({kNoticeRespondStatus, 0, reinterpret_cast<intptr_t>(this), p.Status(), {}, {}, 0});
    if (!(p.Flags() & 2)) return;
    std::unique_ptr<xPacket> proof;
    {
        QueueHold hold(*this);
        const std::vector<std::string> texts = Texts(p);
        char* end = nullptr;
        const unsigned long count = texts.size() >= 3 ? std::strtoul(texts[2].c_str(), &end, 10) : 0;
        const bool countOk = end && *end == '\0' && count >= kMinLinkIterations && count <= kMaxLinkIterations;
        Digest digest{};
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
    if (proof)
        SendPacket(std::move(proof));
    else
        Post({kNoticePasswordWanted, 0, reinterpret_cast<intptr_t>(this), 0, {}, {}, 0});
}

void xFInterpreter::OnProof(const xPacket& p) {
    std::unique_ptr<xPacket> answer;
    bool wrong = false;
    {
        QueueHold hold(*this);
        if (!passwordRequired_ || authenticated_) return;
        const std::vector<std::string> texts = Texts(p);
        std::vector<uint8_t> raw;
        bool ok = false;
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
    SendPacket(std::move(answer));
    if (wrong) WrongProof();
}

void xFInterpreter::OnSignature(const xPacket& p) {
    bool proven = false;
    {
        QueueHold hold(*this);
        if (!awaitingSignature_) return;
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
    if (p.Status() == 0) StatusText("The peer could not prove the link password on " + std::string(Catcher() ? Catcher()->Description().Text() : ""), true);
    Post({kNoticePasswordWanted, 0, reinterpret_cast<intptr_t>(this), 0, {}, {}, 0});
}

void xFInterpreter::WrongProof() {
    const std::string where = Catcher() ? Catcher()->Description().Text() : "";
    int wrong;
    {
        QueueHold hold(*this);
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
    if (packet->Type() != kPleaseRespond) return;
    linkConfirmed_ = false; // under the queue lock: Tick holds it
    Post({kNoticeLinkUnanswered, 0, reinterpret_cast<intptr_t>(this), 0, {}, {}, 0});
}

void xFInterpreter::Tick() {
    xInterpreter::Tick();
    bool expired = false;
    {
        QueueHold hold(*this);
        if (proofTicksLeft_ > 0 && --proofTicksLeft_ == 0 && !challengeNonce_.empty()) expired = true;
    }
    if (expired)
        CloseLink("No link password proof within 30 s: link closed on " +
                  std::string(Catcher() ? Catcher()->Description().Text() : ""));
}

} // namespace fm
