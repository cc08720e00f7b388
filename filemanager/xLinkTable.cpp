/*
 * Owns the links, each a catcher bound to a socket or serial port and the interpreter that works
 * through it. Add builds and records the pair without activating it; the passwords are set next
 * and then the link is activated. RemoveLink undoes this and clears the table's other pointers to
 * the link, so an interpreter pointer handed out is good only until then. TCP links need
 * StartServer or StartClient first, and the serial link needs ScanSerialPorts. Accepted
 * connections arrive through OnSocketNotice, the outgoing one is made by ConnectTcpLink.
 */
#include "filemanager/xLinkTable.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "filemanager/LinkTexts.h"

namespace fm {

xLinkTable::xLinkTable(xLinkNotices* notices) : notices_(notices) {}

// The links go before the port managers, because their catchers are bound to them.
xLinkTable::~xLinkTable() {
    while (!links_.empty()) RemoveLink(links_.back().interpreter.get());
    sockets_.reset();
    serialPorts_.reset();
}

// With firstPort 5000 it tries 5000, 5001 and so on, at most kServerPortTries ports; serverPort_
// keeps the one that opened. After a failure sockets_ is empty, so TCP links are refused.
bool xLinkTable::StartServer(const char* address, uint16_t firstPort) {
    sockets_ = std::make_unique<xSocketManager>();
    for (int i = 0; i < kServerPortTries; ++i) {
        serverPort_ = uint16_t(firstPort + i);
        if (sockets_->StartServer(serverPort_, address)) return true;
    }
    sockets_.reset();
    return false;
}

void xLinkTable::StartClient() {
    if (!sockets_) sockets_ = std::make_unique<xSocketManager>();
}

// Nothing is recorded when Bind fails. The catcher is set up before it starts, and compression and
// shares are those in force now. The returned pointer stays good when links_ grows, since the
// interpreter lives on the heap.
xFInterpreter* xLinkTable::Add(xPortManager* manager, uint32_t handle, bool perOperation, uint32_t catcherTimeoutMs,
                               uint32_t retries, uint32_t timeoutMs) {
    Entry e;
    e.catcher = std::make_unique<xFLinkCatcher>(catcherTimeoutMs, notices_);
    if (!e.catcher->Bind(manager, handle, perOperation)) return nullptr;
    e.catcher->SetMakeAcks(true);
    e.catcher->SetAutoAck(true);
    e.catcher->Start();
    e.interpreter = std::make_unique<xFInterpreter>(notices_, retries, timeoutMs);
    e.interpreter->SetSendAcks(false);
    e.interpreter->SetCompression(compression_);
    e.interpreter->SetCatcher(e.catcher.get());
    if (shares_) e.interpreter->SetShares(shares_);
    links_.push_back(std::move(e));
    return links_.back().interpreter.get();
}

xFInterpreter* xLinkTable::AddTcpLink(uint32_t handle) {
    if (!sockets_) return nullptr;
    xFInterpreter* link = Add(sockets_.get(), handle, false, xFPacketCatcher::kTcpTimeoutMs, xFInterpreter::kTcpRetries,
                              xFInterpreter::kTcpTimeoutMs);
    if (link) link->SetWindowBlockBytes(xFInterpreter::kMostWindowBlockBytes);
    return link;
}

xFInterpreter* xLinkTable::ConnectTcpLink(const char* address, uint16_t port, const TLinkSettings& settings) {
    if (!sockets_ || !address) return nullptr;
    // There is one outgoing connection at a time; the old one goes even if the new one then fails.
    RemoveLink(tcpClient_);
    std::string host = address;
    uint16_t to = port;
    if (settings.proxyEnabled) {
        char* end = nullptr;
        const long proxyPort = std::strtol(settings.proxyPort.c_str(), &end, 10);
        // The whole text must be a port: "80" passes, "80a" stops at the a, and an empty text
        // gives 0, so both are refused.
        if (!end || *end || proxyPort < 1 || proxyPort > 65535) return nullptr;
        host = settings.proxyAddress;
        to = uint16_t(proxyPort);
    }
    if (!sockets_->Connect(host.c_str(), to)) return nullptr;
    xClientSocket* client = sockets_->Client();
    if (settings.proxyEnabled) {
        // Straight to the socket, before the link's own first packet.
        const auto p = Build(kProxyConnectTo, true, 0, {address, std::to_string(port)});
        uint32_t written = 0;
        if (!client->Write(p->Frame(), p->FrameBytes(), &written)) {
            sockets_->CloseClient();
            return nullptr;
        }
    }
    const uint32_t handle = sockets_->HandleOf(client);
    tcpClient_ = AddTcpLink(handle);
    if (!tcpClient_) return nullptr;
    activeHandle_ = int32_t(handle);
    tcpClient_->SetOutgoingPassword(settings.outgoing);
    tcpClient_->Activate(true);
    tcpClient_->SendPleaseRespond(!settings.outgoing.empty());
    return tcpClient_;
}

xFInterpreter* xLinkTable::AddSerialLink(xPortManager* serial, uint32_t port) {
    return Add(serial, port, false, xFPacketCatcher::kSerialTimeoutMs, xFInterpreter::kSerialRetries,
               xFInterpreter::kSerialTimeoutMs);
}

xSerialManager* xLinkTable::ScanSerialPorts(const std::vector<std::string>& extraPaths) {
    // A rescan keeps the manager, to which the serial link may be bound; extraPaths counts only
    // when it is first made.
    if (serialPorts_) serialPorts_->Rescan();
    else serialPorts_ = std::make_unique<xSerialManager>(extraPaths);
    return serialPorts_.get();
}

// The first chosen port makes the link; a different one rebinds its catcher, so the interpreter
// and its queue stay. The same port again only renews passwords and activation. False means that a
// port could not be bound; with nothing chosen the answer is true.
bool xLinkTable::UseSerialPort(bool chosen, int32_t port, const TLinkSettings& settings) {
    bool bound = true;
    if (chosen && port > 0 && serialPorts_) {
        const bool changed = port != selectedSerial_;
        selectedSerial_ = port;
        if (serial_ == nullptr) {
            serial_ = AddSerialLink(serialPorts_.get(), uint32_t(port));
            bound = serial_ != nullptr;
        } else if (changed) {
            xFPacketCatcher* catcher = FindCatcher(serial_);
            bound = catcher != nullptr && catcher->Rebind(uint32_t(port), false);
        }
    }
    if (serial_ == nullptr) return bound;
    ApplyPasswordSettings(settings, serial_);
    serial_->SetOutgoingPassword(settings.outgoing);
    serial_->Activate(true);
    serial_->SendPleaseRespond(!settings.outgoing.empty());
    return bound;
}

void xLinkTable::RemoveLink(xFInterpreter* link) {
    if (link == nullptr) return;
    const auto it = std::find_if(links_.begin(), links_.end(), [&](const Entry& e) { return e.interpreter.get() == link; });
    if (it == links_.end()) return;
    it->interpreter->Activate(false);
    if (it->interpreter->IsSessionActive() && notices_) {
        // A move's sources go only once the peer confirmed them, so nothing is lost here.
        xNotice n;
        n.message = kNoticeStatusText;
        n.text = "The link closed during a data transfer; the items sent so far are kept on both sides.";
        n.lParam = 1;
        notices_->PostNotice(std::move(n));
    }
    // Other links may be relaying with this one and must let go before it is deleted.
    for (const Entry& e : links_)
        if (e.interpreter.get() != link) e.interpreter->DropRelayWith(link);
    // The interpreter goes first: it sends through its catcher until it stops.
    it->interpreter.reset();
    it->catcher->Stop();
    links_.erase(it);
    if (serial_ == link) serial_ = nullptr;
    if (tcpClient_ == link) tcpClient_ = nullptr;
}

// Compares addresses without following the pointer, so it can be asked about a link already
// removed.
bool xLinkTable::HasLink(const xFInterpreter* link) const {
    for (const Entry& e : links_)
        if (e.interpreter.get() == link) return true;
    return false;
}

xFPacketCatcher* xLinkTable::FindCatcher(const xFInterpreter* link) const {
    for (const Entry& e : links_)
        if (e.interpreter.get() == link) return e.catcher.get();
    return nullptr;
}

xFInterpreter* xLinkTable::CurrentTcpLink() {
    if (!sockets_) return nullptr;
    // -1 stands for none; a handle that is no longer valid is forgotten here. The search below
    // starts from the newest link.
    if (activeHandle_ != -1 && !sockets_->IsValidHandle(uint32_t(activeHandle_))) activeHandle_ = -1;
    if (activeHandle_ == -1) return nullptr;
    for (auto it = links_.rbegin(); it != links_.rend(); ++it)
        if (it->catcher->GetHandle() == uint32_t(activeHandle_)) return it->interpreter.get();
    return nullptr;
}

// With no link given, all but the outgoing client get the settings. When no password is required,
// an empty verifier replaces the earlier one.
void xLinkTable::ApplyPasswordSettings(const TLinkSettings& settings, xFInterpreter* link) {
    const bool required = settings.passwordRequired != 0;
    auto apply = [&](xFInterpreter* i) { i->SetRequiredPassword(required, required ? settings.incoming : TLinkVerifier()); };
    if (link != nullptr) {
        apply(link);
        return;
    }
    for (const Entry& e : links_)
        if (e.interpreter.get() != tcpClient_) apply(e.interpreter.get());
}

// Reaches only links added afterwards, through Add.
void xLinkTable::SetShares(std::shared_ptr<const xLinkShares> shares) {
    shares_ = std::move(shares);
}

bool xLinkTable::OnSocketNotice(const xSocketNotice& notice, const TLinkSettings& settings) {
    if (!sockets_ || notice.server == nullptr) return false;
    if (notice.message == kConnectMessage) {
        xFInterpreter* link = AddTcpLink(notice.client);
        if (link == nullptr) return true;
        // Comes before Activate, so the link does not start working without its password rule.
        ApplyPasswordSettings(settings, link);
        link->Activate(true);
        return true;
    }
    if (notice.message == kCloseMessage) {
        if (int32_t(notice.client) == activeHandle_) activeHandle_ = -1;
        for (const Entry& e : links_)
            if (e.catcher->GetHandle() == notice.client && e.interpreter.get() != tcpClient_) {
                // RemoveLink erases from the vector being walked, so the break must follow at
                // once. The outgoing client is passed over here and keeps its entry.
                RemoveLink(e.interpreter.get());
                break;
            }
        return true;
    }
    return false;
}

} // namespace fm
