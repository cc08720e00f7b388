// The transfers over libcurl: one easy handle per session keeps the server's connection
// between requests.
#include <curl/curl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/Transfer.h"

namespace plat::net {

namespace {

void GlobalInit() {
    // Sessions may be made on several threads at once, and libcurl's global setup isn't thread
    // safe in every build, so it runs once, before the first handle is made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Certificates are always checked. The authorities trusted are the system's, or those the usual
// OpenSSL variables name (SSL_CERT_FILE, SSL_CERT_DIR) for a user with a private authority.
void SetTrust(CURL* easy) {
    // A variable that is set but empty counts as unset and leaves libcurl's default in place.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host connected to; the peer check alone only proves
    // that a trusted authority signed it.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

// Escapes each component by itself so that the slashes between them survive: "/a b//c" gives
// "/a%20b/c", and "/a%20b/c/" for a folder. The closing slash is what makes libcurl list a folder
// instead of fetching a file. An empty path gives "/".
std::string EscapedPath(CURL* easy, const std::string& path, bool folder) {
    std::string out;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) {
            const std::string part = path.substr(at, end - at);
            if (char* e = curl_easy_escape(easy, part.c_str(), int(part.size()))) {
                out += '/';
                out += e;
                curl_free(e);
            }
        }
        at = end + 1;
    }
    if (out.empty() || folder) out += '/';
    return out;
}

void SetResult(NetResult* r, NetError e, std::string text) {
    if (!r) return;
    r->error = e;
    r->text = std::move(text);
}

// Turns a libcurl code into the result and the return value of the public calls, success included:
// CURLE_OK clears the result and gives true. `transferring` only decides how a timeout is
// reported.
bool Fail(CURLcode code, bool transferring, const FtpAccount& a, NetResult* r) {
    switch (code) {
        case CURLE_OK: SetResult(r, NetError::kNone, ""); return true;
        case CURLE_LOGIN_DENIED:
            SetResult(r, NetError::kLogin, "The server " + a.host + " refused the user name or password.");
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            SetResult(r, NetError::kAddress, "The address is no valid FTP address.");
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            SetResult(r, NetError::kConnect, "The server " + a.host + " could not be reached.");
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            SetResult(r, NetError::kConnect, "The certificate of the server " + a.host + " could not be verified.");
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_USE_SSL_FAILED:
            SetResult(r, NetError::kConnect, "No secure connection to the server " + a.host + " could be made.");
            break;
        // The same code covers a connection never made and a transfer that stalled; the caller's
        // flag tells them apart.
        case CURLE_OPERATION_TIMEDOUT:
            if (transferring) SetResult(r, NetError::kLost, "The server " + a.host + " stopped answering.");
            else SetResult(r, NetError::kConnect, "The server " + a.host + " could not be reached.");
            break;
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
        // libcurl also gives this code when the server refuses to change into the folder, hence
        // the wording that covers both cases.
        case CURLE_REMOTE_ACCESS_DENIED:
            SetResult(r, NetError::kNotFound, "The file or folder is not on the server or may not be read.");
            break;
        case CURLE_UPLOAD_FAILED:
            SetResult(r, NetError::kNotFound, "The server did not take the file.");
            break;
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
        case CURLE_FILE_COULDNT_READ_FILE:
            SetResult(r, NetError::kLocalFile, "The local file could not be read or written.");
            break;
        case CURLE_ABORTED_BY_CALLBACK: SetResult(r, NetError::kCancelled, "The transfer was stopped."); break;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_CANT_GET_HOST:
            SetResult(r, NetError::kLost, "The connection to the server " + a.host + " was lost.");
            break;
        default:
            SetResult(r, NetError::kOther, std::string("The transfer failed: ") + curl_easy_strerror(code) + ".");
            break;
    }
    return false;
}

// Where received bytes go: into `text` for a listing or into `file` for a download. `tooLarge`
// records why a write was refused, since libcurl reports just a write error.
struct Sink {
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    int64_t bytes = 0;
    bool tooLarge = false;
};

size_t WriteSink(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (s->text) {
        // Checked before appending, so the text never grows past the bound. Returning less than
        // was offered makes libcurl stop with CURLE_WRITE_ERROR.
        if (s->text->size() + n > kMaxListingBytes) {
            s->tooLarge = true;
            return 0;
        }
        s->text->append(data, n);
    } else if (s->file) {
        if (std::fwrite(data, 1, n, s->file) != n) return 0;
    }
    s->bytes += int64_t(n);
    return n;
}

size_t ReadSource(char* data, size_t size, size_t count, void* user) {
    auto* f = static_cast<std::FILE*>(user);
    const size_t n = std::fread(data, 1, size * count, f);
    // Zero bytes mean the end of the upload to libcurl, so a read error must be told apart from
    // the end of the file, or a cut file would pass as complete.
    if (n == 0 && std::ferror(f)) return CURL_READFUNC_ABORT;
    return n;
}

struct ProgressContext {
    const Progress* progress = nullptr;
    bool upload = false;
};

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* c = static_cast<ProgressContext*>(user);
    // Calling an empty `std::function` would throw, here through libcurl's C code.
    if (!c->progress || !*c->progress) return 0;
    const int64_t total = c->upload ? ultotal : dltotal;
    const int64_t now = c->upload ? ulnow : dlnow;
    // libcurl gives 0 for a size it doesn't know, which becomes -1 for the caller. The answer is
    // inverted: any value but 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
    return (*c->progress)(now, total > 0 ? total : -1) ? 0 : 1;
}

}  // namespace

struct FtpSession::Impl {
    CURL* easy = nullptr;
    // Kept beside the handle because libcurl stores only the pointer and writes to it during later
    // requests.
    char error[CURL_ERROR_SIZE] = "";
};

FtpSession::FtpSession(FtpAccount account) : account_(std::move(account)), impl_(std::make_unique<Impl>()) {
    GlobalInit();
    // May be null; each transfer tests for it and reports CURLE_FAILED_INIT.
    impl_->easy = curl_easy_init();
}

FtpSession::~FtpSession() {
    if (impl_->easy) curl_easy_cleanup(impl_->easy);
    // The password leaves no copy behind in this object's memory.
    for (char& c : account_.password) c = '\0';
}

namespace {

// Brings the handle to a known state for one request. The reset drops all options, among them
// pointers to an earlier call's locals, but keeps the open connection, so the next request can
// reuse it. Options special to a request must be set after this call.
void Prepare(CURL* easy, const FtpAccount& a, const std::string& path, bool folder, char* error) {
    curl_easy_reset(easy);
    std::string host = a.host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    const std::string url = "ftp://" + host + ":" + std::to_string(a.port) + EscapedPath(easy, path, folder);
    // libcurl copies string options, so `url` may go out of scope; the error buffer below is not
    // copied.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_USERNAME, a.user.empty() ? "anonymous" : a.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, a.user.empty() && a.password.empty() ? "anonymous@" : a.password.c_str());
    // TLS when the server offers it; its certificate is checked.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    SetTrust(easy);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 20L);
    // Under 1 byte a second for 60 seconds counts as a timeout. No limit is set on the total time,
    // so a large file may take as long as it needs while data flows.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
}

}  // namespace

bool FtpSession::List(const std::string& path, std::vector<RemoteEntry>* entries, NetResult* result) {
    entries->clear();
    if (!impl_->easy) return Fail(CURLE_FAILED_INIT, false, account_, result);
    std::string text;
    CURLcode code = CURLE_OK;
    Sink sink;
    // MLSD comes first for its exact facts; the null entry stands for libcurl's default LIST.
    for (const char* command : {"MLSD", static_cast<const char*>(nullptr)}) {
        text.clear();
        // Each attempt starts with a fresh sink, so nothing from a refused MLSD mixes with the
        // LIST answer.
        sink = Sink{};
        sink.text = &text;
        Prepare(impl_->easy, account_, path, true, impl_->error);
        if (command) curl_easy_setopt(impl_->easy, CURLOPT_CUSTOMREQUEST, command);
        curl_easy_setopt(impl_->easy, CURLOPT_WRITEFUNCTION, WriteSink);
        curl_easy_setopt(impl_->easy, CURLOPT_WRITEDATA, &sink);
        code = curl_easy_perform(impl_->easy);
        long response = 0;
        curl_easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &response);
        // A server without MLSD answers 500 or 502: the plain listing follows.
        if (code == CURLE_OK || !command || (response != 500 && response != 502)) break;
    }
    // Tested before the code: the refused write ends in CURLE_WRITE_ERROR, which `Fail` would
    // report as a local file error.
    if (sink.tooLarge) {
        SetResult(result, NetError::kTooLarge, "The folder's listing is too large.");
        return false;
    }
    if (code != CURLE_OK) return Fail(code, false, account_, result);
    if (!ParseListing(text.data(), text.size(), entries)) {
        entries->clear();
        SetResult(result, NetError::kTooLarge, "The folder holds too many entries.");
        return false;
    }
    SetResult(result, NetError::kNone, "");
    return true;
}

bool FtpSession::Connect(NetResult* result) {
    std::vector<RemoteEntry> root;
    // There is no separate login step: libcurl logs in with the first request and keeps the
    // connection in the handle for the following ones.
    return List("/", &root, result);
}

bool FtpSession::Download(const std::string& remotePath, const std::string& localPath, const Progress& progress,
                          int64_t* bytes, NetResult* result) {
    if (bytes) *bytes = 0;
    if (!impl_->easy) return Fail(CURLE_FAILED_INIT, false, account_, result);
    std::FILE* f = std::fopen(localPath.c_str(), "wb");
    if (!f) return Fail(CURLE_WRITE_ERROR, false, account_, result);
    Sink sink;
    sink.file = f;
    // libcurl gets plain pointers to `sink` and `pc`, so both must live until the transfer has
    // returned.
    ProgressContext pc{&progress, false};
    Prepare(impl_->easy, account_, remotePath, false, impl_->error);
    curl_easy_setopt(impl_->easy, CURLOPT_WRITEFUNCTION, WriteSink);
    curl_easy_setopt(impl_->easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(impl_->easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(impl_->easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(impl_->easy, CURLOPT_XFERINFODATA, &pc);
    CURLcode code = curl_easy_perform(impl_->easy);
    // Stays -1 when the server named no size; the length check below is then skipped.
    curl_off_t expected = -1;
    curl_easy_getinfo(impl_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // Closing flushes the last buffered bytes, so a full disk may show only here. An earlier
    // transfer error keeps precedence.
    if (std::fclose(f) != 0 && code == CURLE_OK) code = CURLE_WRITE_ERROR;
    // A server that hangs up early without saying so still leaves the file short.
    if (code == CURLE_OK && expected >= 0 && sink.bytes != expected) code = CURLE_PARTIAL_FILE;
    // Set after a failure too, so the caller learns how much was written.
    if (bytes) *bytes = sink.bytes;
    return Fail(code, true, account_, result);
}

bool FtpSession::Upload(const std::string& localPath, const std::string& remotePath, const Progress& progress,
                        NetResult* result) {
    if (!impl_->easy) return Fail(CURLE_FAILED_INIT, false, account_, result);
    std::FILE* f = std::fopen(localPath.c_str(), "rb");
    if (!f) return Fail(CURLE_READ_ERROR, false, account_, result);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    ProgressContext pc{&progress, true};
    Prepare(impl_->easy, account_, remotePath, false, impl_->error);
    curl_easy_setopt(impl_->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(impl_->easy, CURLOPT_READFUNCTION, ReadSource);
    curl_easy_setopt(impl_->easy, CURLOPT_READDATA, f);
    // Left out when the position can't be told (-1); libcurl then sends until `ReadSource` returns
    // 0. The casts here and below matter because `curl_easy_setopt` is variadic and reads its
    // argument as an exact type.
    if (size >= 0) curl_easy_setopt(impl_->easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(impl_->easy, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    curl_easy_setopt(impl_->easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(impl_->easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(impl_->easy, CURLOPT_XFERINFODATA, &pc);
    const CURLcode code = curl_easy_perform(impl_->easy);
    std::fclose(f);
    return Fail(code, true, account_, result);
}

// ---- HTTP ----

namespace {

struct HttpContext {
    const StatusReport* report = nullptr;
    bool answered = false;
    std::string* body = nullptr;
    // Counted even when no body is wanted, so the limit on received data holds in that case as
    // well.
    size_t kept = 0;
    void Say(int32_t status) const {
        if (report && *report) (*report)(status);
    }
};

// Called once an address is known and before connecting to it, which makes it the point for
// "resolved" and "connecting". Both can be reported again when libcurl tries a further address.
// SOCK_CLOEXEC keeps the socket out of programs the process starts.
curl_socket_t OpenSocket(void* user, curlsocktype, struct curl_sockaddr* address) {
    const auto* c = static_cast<HttpContext*>(user);
    c->Say(11);
    c->Say(20);
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// libcurl calls this when the connection, TLS included, stands and the request is about to go out.
// Any other return value would abort the request.
int BeforeRequest(void* user, char*, char*, int, int) {
    const auto* c = static_cast<HttpContext*>(user);
    c->Say(21);
    c->Say(30);
    return CURL_PREREQFUNC_OK;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
    auto* c = static_cast<HttpContext*>(user);
    // Called for each header line; the first one marks the request as sent and the answer as
    // begun.
    if (!c->answered) {
        c->answered = true;
        c->Say(31);
        c->Say(40);
    }
    return size * count;
}

size_t KeepBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<HttpContext*>(user);
    const size_t n = size * count;
    // A chunk that would cross the limit is refused whole: with 1040000 bytes kept, 16384 more
    // would make 1056384, over 1048576. The write error this causes is accepted by `HttpGet` once
    // a status code has come.
    if (c->kept + n > kMaxHttpBody) return 0;
    c->kept += n;
    if (c->body) c->body->append(data, n);
    return n;
}

}  // namespace

static int AskKeepGoing(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* keepGoing = static_cast<const std::function<bool()>*>(user);
    // Called without a test for emptiness, since `HttpGet` installs this callback only for a
    // question that is set.
    return (*keepGoing)() ? 0 : 1;
}

bool HttpGet(const std::string& url, const StatusReport& report, int32_t* status, std::string* body,
             NetResult* result, const std::function<bool()>& keepGoing) {
    if (status) *status = 0;
    if (body) body->clear();
    GlobalInit();
    CURL* easy = curl_easy_init();
    if (!easy) return Fail(CURLE_FAILED_INIT, false, FtpAccount{}, result);
    HttpContext c;
    c.report = &report;
    c.body = body;
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    SetTrust(easy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 20L);
    // Bounds the whole request, unlike the FTP transfers, which are stopped only when they stall.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &c);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, BeforeRequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &c);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &c);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, KeepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &c);
    if (keepGoing) {
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, AskKeepGoing);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &keepGoing);
    }
    c.Say(10);
    const CURLcode code = curl_easy_perform(easy);
    long response = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response);
    // Said only if a header came, so a failed connection goes straight to closing.
    if (c.answered) c.Say(41);
    c.Say(50);
    // The handle is used for one request, so its cleanup closes the connection; that is why it
    // stands between the two closing reports. The response code had to be read before it.
    curl_easy_cleanup(easy);
    c.Say(51);
    if (status) *status = int32_t(response);
    FtpAccount named;
    const size_t start = url.find("://") == std::string::npos ? 0 : url.find("://") + 3;
    named.host = url.substr(start, url.find_first_of(":/?#", start) - start);
    // A write error with a status code is the body limit at work, not a failure: the answer came
    // and the part kept is returned.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && response != 0)) return Fail(code, true, named, result);
    SetResult(result, NetError::kNone, "");
    return response != 0;
}

}  // namespace plat::net
