// The process's links to a second computer: the TCP/IP server and its socket manager, and the
// table in which each open link is a packet catcher with its interpreter. The file manager's
// document owns one; its commands and the folder tree reach the links through it.
// thread: ui for everything; the catchers and interpreters run their own threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filemanager/LinkSettings.h"
#include "filemanager/SerialLink.h"
#include "filemanager/SocketLink.h"
#include "filemanager/xFInterpreter.h"

namespace fm {

constexpr uint16_t kFirstServerPort = 6681;
constexpr int kServerPortTries = 20;

class xLinkTable {
public:
    explicit xLinkTable(xLinkNotices* notices);
    ~xLinkTable();
    xLinkTable(const xLinkTable&) = delete;
    xLinkTable& operator=(const xLinkTable&) = delete;

    // Listens on the first free port of the 20 from `firstPort` on; without one there is no
    // socket manager (the TCP/IP link cannot be used). The server port then holds the last
    // port tried.
    bool StartServer(const char* address, uint16_t firstPort = kFirstServerPort);
    // A socket manager for outgoing connections only (no server), when there is none yet.
    void StartClient();
    xSocketManager* SocketManager() { return sockets_.get(); }
    uint16_t ServerPort() const { return serverPort_; }

    xFInterpreter* AddTcpLink(uint32_t handle);
    // The outgoing TCP/IP link to the dotted address and port, made the TCP/IP client link and the
    // active connection, asked to respond (with the outgoing password when there is one). With
    // the proxy on, the connection goes to the proxy, which is first told the real address and
    // port (type 34). Null when no connection was made.
    xFInterpreter* ConnectTcpLink(const char* address, uint16_t port, const TLinkSettings& settings);
    xFInterpreter* AddSerialLink(xPortManager* serial, uint32_t port);
    // The serial ports, made on the first call (the usual devices and `extraPaths`), rescanned on
    // the later ones: ports already open keep their numbers and settings.
    xSerialManager* ScanSerialPorts(const std::vector<std::string>& extraPaths);
    xSerialManager* SerialManager() { return serialPorts_.get(); }
    // The number of the serial link's port; -1 none.
    int32_t SelectedSerialPort() const { return selectedSerial_; }
    // After the serial-port dialog: a chosen port becomes the serial link's (the link made, or its
    // catcher rebound when the port changed); then the serial link, if any, gets the password
    // settings, is activated and asked to respond. False when the chosen port could not be bound.
    bool UseSerialPort(bool chosen, int32_t port, const TLinkSettings& settings);
    // Deactivates the link, deletes its catcher and interpreter; clears the references to it.
    void RemoveLink(xFInterpreter* link);
    xFPacketCatcher* FindCatcher(const xFInterpreter* link) const;
    size_t LinkCount() const { return links_.size(); }
    bool HasLink(const xFInterpreter* link) const;

    xFInterpreter* SerialLink() const { return serial_; }
    void SetSerialLink(xFInterpreter* link) { serial_ = link; }
    xFInterpreter* TcpClientLink() const { return tcpClient_; }
    void SetTcpClientLink(xFInterpreter* link) { tcpClient_ = link; }
    int32_t ActiveHandle() const { return activeHandle_; }
    void SetActiveHandle(int32_t handle) { activeHandle_ = handle; }
    // The link the "Tcp/ip Link" node browses: the last whose catcher holds the active
    // connection, while the socket manager still knows it.
    xFInterpreter* CurrentTcpLink();

    // The incoming password for the given link, or for every link but the TCP/IP client link (the
    // serial link too: its peer reaches the shares as an accepted connection's does).
    void ApplyPasswordSettings(const TLinkSettings& settings, xFInterpreter* link = nullptr);

    // Whether the links made from now on offer compression (on by default).
    void SetCompression(bool on) { compression_ = on; }
    // What this computer shares with the links made from now on (an interpreter takes its shares
    // before it runs).
    void SetShares(std::shared_ptr<const xLinkShares> shares);

    // The socket manager's notices: a link per accepted connection (its password applied), and
    // the link of a closed one removed. True when the notice was one of these.
    bool OnSocketNotice(const xSocketNotice& notice, const TLinkSettings& settings);

private:
    struct Entry {
        std::unique_ptr<xFLinkCatcher> catcher;
        std::unique_ptr<xFInterpreter> interpreter;
    };
    xFInterpreter* Add(xPortManager* manager, uint32_t handle, bool perOperation, uint32_t catcherTimeoutMs,
                       uint32_t retries, uint32_t timeoutMs);

    xLinkNotices* const notices_;
    std::unique_ptr<xSocketManager> sockets_;
    std::unique_ptr<xSerialManager> serialPorts_;
    int32_t selectedSerial_ = -1;
    uint16_t serverPort_ = kFirstServerPort;
    std::vector<Entry> links_;
    xFInterpreter* serial_ = nullptr;
    xFInterpreter* tcpClient_ = nullptr;
    int32_t activeHandle_ = -1;
    bool compression_ = true;
    std::shared_ptr<const xLinkShares> shares_;
};

} // namespace fm
