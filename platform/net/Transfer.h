#pragma once
// File transfer over the network: FTP listings, downloads and uploads (TLS when the server
// offers it, plain otherwise), and HTTP(S) GET requests. Passwords stay in the session's memory:
// never in an address, a message or a log. Server certificates are always checked, against the
// system's authorities or those named by SSL_CERT_FILE / SSL_CERT_DIR.
// thread: a session is used by one thread at a time (it may move between threads); progress
// and status callbacks run on the thread that transfers. Not real-time safe.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::net {

enum class NetError {
    kNone,
    kAddress,    // no usable server address
    kConnect,    // the server could not be reached
    kLogin,      // user name or password refused
    kNotFound,   // no such remote file or folder
    kLost,       // the connection broke off during the transfer
    kLocalFile,  // the local file could not be read or written
    kCancelled,  // the progress callback asked to stop
    kTooLarge,   // a listing beyond the bounds
    kOther,
};

struct NetResult {
    NetError error = NetError::kNone;
    std::string text;  // for the user; empty without error
};

struct FtpAccount {
    std::string host;  // name or address, no scheme
    int32_t port = 21;
    std::string user;  // empty: anonymous
    std::string password;
};

struct RemoteEntry {
    std::string name;
    bool folder = false;
    int64_t size = -1;  // -1 unknown
};

// Listing bounds: entries and name lengths beyond them are refused or skipped.
constexpr size_t kMaxListingEntries = 100000;
constexpr size_t kMaxRemoteNameBytes = 1024;
constexpr size_t kMaxListingBytes = 64u << 20;

// Entries of an MLSD answer ("fact=value;...; name" lines) or, when the lines carry no facts, of
// a Unix-style LIST answer. "." and "..", names with '/', NUL or line breaks and names longer
// than kMaxRemoteNameBytes are left out. False when more than kMaxListingEntries lines come.
bool ParseListing(const char* data, size_t size, std::vector<RemoteEntry>* out);

// done and total in bytes (total -1 unknown); false stops the transfer (kCancelled).
using Progress = std::function<bool(int64_t done, int64_t total)>;

class FtpSession {
public:
    explicit FtpSession(FtpAccount account);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Logs in and lists the root: false with the reason.
    bool Connect(NetResult* result);
    // path: "/" or "/a/b" (unescaped names). The folder's entries, names in the server's order.
    bool List(const std::string& path, std::vector<RemoteEntry>* entries, NetResult* result);
    // The remote file into localPath (made or replaced); *bytes the count written. A failure
    // leaves what was written: the caller removes it.
    bool Download(const std::string& remotePath, const std::string& localPath, const Progress& progress,
                  int64_t* bytes, NetResult* result);
    // localPath to remotePath (missing folders made).
    bool Upload(const std::string& localPath, const std::string& remotePath, const Progress& progress,
                NetResult* result);
    const FtpAccount& Account() const { return account_; }

    struct Impl;

private:
    FtpAccount account_;
    std::unique_ptr<Impl> impl_;
};

// The stages of an HTTP request as status codes (10 resolving, 11 resolved, 20 connecting,
// 21 connected, 30 sending, 31 sent, 40 receiving, 41 received, 50/51 closing, closed).
using StatusReport = std::function<void(int32_t status)>;
// GET url (http or https only); *status the answer's code, *body (may be null) its first
// kMaxHttpBody bytes. False when no answer came. keepGoing (may be empty) is asked while the
// request waits or transfers, at least about once a second: false ends it (kCancelled).
constexpr size_t kMaxHttpBody = 1u << 20;
bool HttpGet(const std::string& url, const StatusReport& report, int32_t* status, std::string* body,
             NetResult* result, const std::function<bool()>& keepGoing = {});

// An address "ftp://[user@]host[:port]/path", "host/path" or "host": host, port, path (unescaped,
// starting with '/'; "/" when none) and the user when the address names one (a password in it is
// dropped, never kept). False for another scheme or without a host.
bool ParseFtpAddress(const std::string& address, FtpAccount* account, std::string* path);
// The address without any user or password part (what may be kept in a recent list).
std::string AddressWithoutCredentials(const std::string& address);

}  // namespace plat::net
