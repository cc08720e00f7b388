// The file-transfer interpreter of one link: the opening handshake with its password proof,
// the packet dispatcher and what it tells the application. Notices go to an xLinkNotices the
// owner installs (the file manager's window side); a notice's data travels inside it by value.
// The side that requires a password keeps only its verifier; the outgoing password stays in
// memory and never crosses the link: the peer sends a challenge (33), the requester a proof
// (44) and the peer its own signature back (45). Until the peer is proven, every packet but
// the handshake's is dropped; three wrong proofs, or none within 30 s of a challenge, close
// the link. Thread: as xInterpreter; the setters from the owner's thread before Activate.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filemanager/LinkAuth.h"
#include "filemanager/LinkShares.h"
#include "filemanager/xInterpreter.h"

namespace fm {

// Packet types of the handshake.
enum : uint8_t {
    kPleaseRespond = 32,
    kRemoteRespond = 33,
    kProxyConnectTo = 34,
    kPasswordProof = 44,
    kPasswordSignature = 45,
};
constexpr uint8_t kRespondStatus = 17;
constexpr uint8_t kFileData = 134;
// Browsing: each request and its answer.
enum : uint8_t {
    kAvailableDrives = 36,
    kRemoteDrives = 37,
    kFoldersWithin = 38,
    kRemoteFoldersWithin = 39,
    kFilesWithin = 40,
    kRemoteFilesWithin = 41,
    kHasSubFolders = 48,
    kRemoteHasSubFolders = 49,
    kFreeDiskSpace = 52,
    kRemoteFreeDiskSpace = 53,
    kFolderSize = 56,
    kRemoteFolderSize = 57,
    kFolderChanged = 50,
    kLaunch = 54,
    kLaunchResponse = 55,
    kCopyItems = 80,
    kMoveItems = 81,
    kRenameItem = 82,
    kDeleteItems = 83,
    kTextNotice84 = 84,
    kTextNotice85 = 85,
    kTextNotice87 = 87,
};
constexpr size_t kMostItems = 65536;
// Transfer sessions: the relay's start, the requests and the session's steps.
enum : uint8_t {
    kXferStartCopyTo = 96,
    kXferStartMoveTo = 97,
    kXferCopyToRequest = 115,
    kXferMoveToRequest = 116,
    kXferCopyFromRequest = 117,
    kXferMoveFromRequest = 118,
    kXferAccepted = 119,
    kXferDenied = 120,
    kXferPrepare = 129,
    kXferPrepared = 130,
    kXferCreateFile = 131,
    kXferCreateFolders = 132,
    kXferCreated = 133,
    kXferFileDone = 135,
    kXferTimeStamp = 136,
    kXferDeleted = 145,
    kXferStatistics = 146,
    kXferEnd = 149,
    kXferConcluded = 150,
    kFirstRelayedType = 113,
    kLastRelayedType = 152,
};

// Notifications to the application (message numbers as the window side knows them).
enum : uint32_t {
    kNoticeRespondStatus = 32907,    // lParam: the status other than 17
    kNoticePasswordWanted = 32908,   // the peer wants a password it has not accepted
    kNoticeLinkConfirmed = 32913,
    kNoticeLinkUnanswered = 32914,
    kNoticeStatusText = 32915,       // text; lParam 1 for an error
    kNoticeFolderSize = 32905,       // number; lParam the cookie (so for every answer below)
    kNoticeFreeSpace = 32906,        // number
    kNoticeDrives = 32916,           // drives
    kNoticeFolders = 32917,          // text (the folder), entries, flags
    kNoticeFiles = 32918,            // as 32917
    kNoticeHasSubfolders = 32919,    // wParam 1 or 0
    kNoticeFolderChanged = 32904,    // text: the peer's folder
    kNoticeDeleteItems = 32920,      // texts: checked paths in this side's shares
    kNoticeText84 = 32921,
    kNoticeText85 = 32922,
    kNoticeText87 = 32926,
    kNoticeRenameItem = 32923,       // texts: old path, new path
    kNoticeCopyItems = 32924,        // texts: the items, then the destination folder last
    kNoticeMoveItems = 32925,
    // Transfer sessions; wParam the interpreter unless said otherwise.
    kNoticeTransferDenied = 32938,
    kNoticeMoveSent = 32944,        // texts: the sources, all sent; the confirmed ones are deleted
    kNoticeSessionEnded = 32945,
    kNoticeSessionAccepted = 32952, // texts: the sources; text: the destination; lParam the kind
    kNoticePhase = 32953,           // lParam the phase
    kNoticeNextFile = 32954,        // text: the file; number: its size
    kNoticeBlock = 32955,           // number: bytes
    kNoticeFileFailed = 32956,      // text: the file
    kNoticeFileCount = 32957,       // number
    kNoticeTotalBytes = 32958,      // number
};

// A transfer session as its side sees it (sizes and offsets 64-bit).
struct TransferSession {
    std::vector<std::string> sources;
    std::string destination;
    std::string currentFile;
    uint64_t totalBytes = 0;
    int64_t position = 0;
    int32_t endOfFile = -1;
    int32_t blockNumber = -1;
    int32_t kind = -1;
    int32_t stepState = -1;
    int32_t localState = -1;
    int32_t sessionNumber = -1;
    uint32_t phase = 0;
};

class xFInterpreter;

struct xNotice {
    uint32_t message = 0;
    uintptr_t window = 0; // 0: the main window
    intptr_t wParam = 0;
    intptr_t lParam = 0;
    std::string text;
    std::vector<std::string> texts;
    uint64_t number = 0;
    std::vector<TRemoteDriveEntry> drives;
    std::vector<TWin32FindData> entries;
    uint8_t flags = 0;
};

class xLinkNotices {
public:
    virtual ~xLinkNotices() = default;
    // False when it could not be posted.
    virtual bool PostNotice(xNotice notice) = 0;
    virtual bool WindowExists(uintptr_t window) = 0;
    // Opens a local document for the peer; 0 or the system's error code.
    virtual int OpenDocument(const std::string& /*localPath*/) { return 1155; }
    // The peer listed this local folder (its wire path as it asked): changes in it are to be
    // told to it (QueueChangedFolder). Thread: the link's.
    virtual void FolderListed(xFInterpreter* /*link*/, const std::string& /*wirePath*/, const std::string& /*localFolder*/) {}
};

// Reports frame errors as status texts.
class xFLinkCatcher : public xFPacketCatcher {
public:
    xFLinkCatcher(uint32_t timeoutMs, xLinkNotices* notices) : xFPacketCatcher(timeoutMs), notices_(notices) {}
    void Report(const xString& text) override;

private:
    xLinkNotices* notices_;
};

class xFInterpreter : public xInterpreter {
public:
    static constexpr uint32_t kSerialRetries = 2, kSerialTimeoutMs = 3000, kTcpRetries = 2, kTcpTimeoutMs = 10000,
                              kPeriodMs = 200;
    static constexpr int kMostWrongProofs = 3;
    static constexpr uint32_t kProofWaitMs = 30000;

    xFInterpreter(xLinkNotices* notices, uint32_t retries, uint32_t timeoutMs, uint32_t periodMs = kPeriodMs,
                  bool runThread = true);
    ~xFInterpreter() override;

    void Activate(bool on);
    // Only the verifier is kept; required with an invalid verifier lets no peer in.
    void SetRequiredPassword(bool required, const TLinkVerifier& verifier);
    // The password this side proves when the peer asks; empty: none.
    void SetOutgoingPassword(const std::string& password);
    void SendPleaseRespond(bool withPassword);
    // Queued compressed, except file data of an already packed file.
    void SendPacket(std::unique_ptr<xPacket> packet, bool writeNow = true);
    static bool PackedFileData(const xPacket& p);

    // What this side shares with the peer; none by default.
    void SetShares(std::shared_ptr<const xLinkShares> shares);
    // Requests of the file manager; the answer is posted to the window with the cookie as
    // lParam. False when an equal one is still unacknowledged (nothing sent then).
    bool RequestDrives(uintptr_t window, uint32_t cookie);
    bool RequestFoldersWithin(uintptr_t window, uint32_t cookie, const std::string& folder, const std::string& patterns);
    bool RequestFilesWithin(uintptr_t window, uint32_t cookie, const std::string& folder, const std::string& patterns);
    bool RequestHasSubFolders(uintptr_t window, uint32_t cookie, const std::string& folder);
    bool RequestFreeDiskSpace(uintptr_t window, uint32_t cookie, const std::string& path);
    bool RequestFolderSize(uintptr_t window, uint32_t cookie, const std::string& folder);
    int ResponseEntries();
    // Requests without an answer; paths are the peer's.
    void RenameRemoteItem(const std::string& oldPath, const std::string& newPath);
    void DeleteRemoteItems(const std::vector<std::string>& paths);
    void CopyRemoteItems(const std::vector<std::string>& paths, const std::string& destination);
    void MoveRemoteItems(const std::vector<std::string>& paths, const std::string& destination);
    void LaunchRemote(const std::string& path);
    void SendFolderChanged(const std::string& path);
    // A local folder the peer has listed changed: told after kNoticeDelayTicks ticks, with
    // a 32 first when nothing else is queued. At most kMostPendingFolders wait.
    static constexpr int32_t kNoticeDelayTicks = 2;
    static constexpr size_t kMostPendingFolders = 4096;
    void QueueChangedFolder(const std::string& wirePath);
    // The text a launch result code is answered with.
    static const char* LaunchResultText(int code);

    // Transfer sessions (one at a time). The sources all lie in one folder; a local side's
    // paths are its own (POSIX), the peer's are its wire paths. Thread: any.
    static constexpr uint32_t kBlockBytes = 10000;
    // With the window both sides offered (flags 4 of 32 and 33), up to kWindowPackets file
    // packets (announcements, blocks of the link's window block size, time stamps, of as many
    // files as fit) go unanswered; otherwise one at a time.
    static constexpr int32_t kWindowPackets = 16;
    static constexpr uint32_t kMostWindowBlockBytes = 1u << 20;
    // thread: the owner's, before Activate. 0 offers no window.
    void SetWindowBlockBytes(uint32_t bytes) { windowBlockBytes_ = std::min(bytes, kMostWindowBlockBytes); }
    bool Windowed() { return windowed_.load(); }
    static constexpr uint32_t kStallMs = 60000;
    enum SessionKind : int32_t {
        kCopyTo = 10, kCopyFrom = 11, kMoveTo = 12, kMoveFrom = 13,
        kRelayCopy = 21, kRelayMove = 22, kRelayPartner = 23,
    };
    bool CopyToRemote(const std::vector<std::string>& sources, const std::string& destination);
    bool CopyFromRemote(const std::vector<std::string>& sources, const std::string& destination);
    bool MoveToRemote(const std::vector<std::string>& sources, const std::string& destination);
    bool MoveFromRemote(const std::vector<std::string>& sources, const std::string& destination);
    // This link reaches the computer holding the sources, the partner the destination's.
    bool CopyBetweenLinks(const std::vector<std::string>& sources, const std::string& destination,
                          xFInterpreter* partner);
    bool MoveBetweenLinks(const std::vector<std::string>& sources, const std::string& destination,
                          xFInterpreter* partner);
    void JoinRelay(const std::vector<std::string>& sources, const std::string& destination, xFInterpreter* partner);
    // Drops the session; with sendEnd the peer is told (149).
    void EndSession(bool sendEnd);
    bool IsSessionActive();
    TransferSession Session();
    // A relay through the link that goes ends with it.
    void DropRelayWith(const xFInterpreter* link);

    bool Authenticated();
    bool LinkConfirmed();
    // The requester's view: the peer proved it holds our password's verifier.
    bool PeerProven();

    bool OnPacket(xPacket* packet) override;
    void OnPacketFailed(xPacket* packet) override;
    void Tick() override;

protected:
    // The per-type work once the handshake lets a packet through; true when it was handled.
    virtual bool Dispatch(xPacket* /*packet*/) { return false; }
    bool Post(xNotice notice);
    // wParam this interpreter.
    void PostSimple(uint32_t message, intptr_t lParam);
    void StatusText(std::string text, bool error);

private:
    void OnPleaseRespond(const xPacket& p);
    void OnRemoteRespond(const xPacket& p);
    void OnProof(const xPacket& p);
    void OnSignature(const xPacket& p);
    void WrongProof();
    bool Serve(const xPacket& p);
    void Deliver(const xPacket& p);
    bool Request(uint8_t type, uintptr_t window, uint32_t cookie, uint8_t flags, const std::vector<std::string>& texts);
    void Refused(const std::string& why);
    void OnItems(const xPacket& p);
    void OnLaunch(const xPacket& p);
    bool SeenBefore(const xPacket& p);
    void CloseLink(const std::string& why);

    // Transfer sessions (xFTransfer.cpp); the Locked ones with sessionLock_ held.
    struct SessionFile {
        std::vector<std::string> parts; // below the sending side's base folder
        uint64_t size = 0;
        size_t source = 0;
    };
    bool RelayBetweenLinks(const std::vector<std::string>& sources, const std::string& destination,
                           xFInterpreter* partner, int32_t kind);
    // The lists are taken: a peer's request hands over what it parsed.
    bool BeginSession(std::vector<std::string> sources, std::string destination, int32_t kind, bool sourcesFromPeer);
    void ResetLocked();
    void StepLocked();
    bool StepOnce();
    void StepCompletedLocked(bool failed);
    bool Transfer(xPacket* packet);
    // True when the packet went to the partner (who owns it now).
    bool RelayFilter(xPacket* packet);
    void ForwardPacket(std::unique_ptr<xPacket> packet);
    void SessionTick();
    void PostPhase();
    void PostSession(uint32_t message, uint64_t number, const std::string& text);
    bool OpenSources(bool fromPeer, std::string* why);
    bool OpenDestination(bool fromPeer, std::string* why);
    bool SendNextFolders();
    size_t BuildFileList();
    bool SendNextFilePiece();
    bool WindowOpen() const;
    void FileFailed(size_t file);
    void FileDone(bool confirmed);
    void DeleteConfirmedSources();
    // The receiving side's path check: below the destination, every component good.
    bool DestinationParts(const std::string& wirePath, std::vector<std::string>* parts);
    std::string WirePath(const std::vector<std::string>& parts) const;
    void PrepareDestination();
    bool CreateFolders(const std::vector<std::string>& folders);
    bool CreateTargetFile(const std::string& path);
    bool AppendFileData(const std::string& path, const uint8_t* data, uint32_t n);
    bool ApplyTimeStamp(const std::string& path, uint64_t fileTime);
    void CloseFiles();

    // Holds the session lock; the packets the session queued meanwhile are queued in order when
    // the outermost holder lets go, and written by the loop (never under the session lock).
    class SessionScope {
    public:
        explicit SessionScope(xFInterpreter& owner);
        ~SessionScope();
        SessionScope(const SessionScope&) = delete;
        SessionScope& operator=(const SessionScope&) = delete;

    private:
        xFInterpreter& owner_;
    };
    void Out(std::unique_ptr<xPacket> packet) {
        if (outbox_.capacity() == 0) outbox_.reserve(8); // a step's answers at one allocation
        outbox_.push_back(std::move(packet));
    }

    std::recursive_mutex sessionLock_;
    std::mutex outOrderLock_; // after sessionLock_: the outbox's packets queued in order
    int sessionDepth_ = 0;
    std::vector<std::unique_ptr<xPacket>> outbox_;
    TransferSession session_;
    xFInterpreter* partner_ = nullptr;
    bool relay_ = false;
    int baseFd_ = -1;                     // sending: the sources' folder
    std::vector<std::string> sourceNames_; // sending: each source's name in it
    std::vector<std::vector<std::string>> foldersToSend_; // sending: folders still to announce
    std::vector<std::vector<std::string>> sentFolders_;
    std::vector<SessionFile> files_;
    size_t fileAt_ = 0;
    int readFd_ = -1;
    // Sending: the file packets not answered yet, oldest first (which file, which type), so
    // each answer names its file however many files are in flight.
    struct SentStep {
        size_t file;
        uint8_t type;
    };
    TFifo<SentStep> sentSteps_;
    std::vector<bool> fileFailed_; // sending: a file of files_ that failed either side
    bool relayedSession_ = false; // started by a relay station: one block at a time, as its other link may need
    uint32_t windowBlockBytes_ = 0;
    std::atomic<bool> windowed_{false};
    std::vector<bool> sourceFailed_;
    std::vector<std::vector<std::string>> confirmed_;
    int destFd_ = -1;                     // receiving: the destination folder
    std::string destPrefix_;
    int writeFd_ = -1;
    std::string writePath_;
    bool writeFailed_ = false;
    int32_t stallTicks_ = 0;
    uint64_t lastStep_ = 0; // type, block, length and CRC of the last step packet handled
    std::set<std::string> createdFiles_; // receiving: every file announced in this session
    std::string announced_;              // receiving: the file whose blocks come now
    std::vector<std::string> textsRoom_; // Transfer's texts of the last packet (their room kept)

    xLinkNotices* notices_;
    struct TResponseEntry {
        uintptr_t window;
        uint32_t cookie;
        uint32_t sequence;
    };
    std::vector<TResponseEntry> responses_;
    std::shared_ptr<const xLinkShares> shares_;
    std::vector<uint32_t> recentItemOps_;
    std::vector<std::string> pendingFolders_;
    int32_t noticeDelay_ = 0; // type, sequence and payload CRC of the last few
    // Peer side.
    bool passwordRequired_ = false;
    TLinkVerifier verifier_;
    bool authenticated_ = false;
    std::string challengeAuth_; // the auth message so far, while a challenge is out
    std::string challengeNonce_;
    int32_t proofTicksLeft_ = 0;
    int wrongProofs_ = 0;
    // Requester side.
    std::string outgoing_;
    std::string clientNonce_;
    Digest expectedSignature_{};
    bool awaitingSignature_ = false;
    bool peerProven_ = false;
    bool contacted_ = false; // a 32 went out: the next acknowledgement confirms the link
    bool linkConfirmed_ = false;
    bool closed_ = false;
};

} // namespace fm
