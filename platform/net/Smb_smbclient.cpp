#include "platform/net/Smb.h"

#include <libsmbclient.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/FileCopy.h"
#include "platform/base/PercentEncoding.h"

namespace plat::net {

namespace {

constexpr int kTimeoutMs = 15000;

// The first component of an address: the server (or workgroup) the login belongs to.
std::string ServerOf(const std::string& url) {
    if (url.compare(0, 6, "smb://") != 0) return std::string();
    const size_t end = url.find('/', 6);
    std::string s = url.substr(6, end == std::string::npos ? std::string::npos : end - 6);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// libsmbclient decodes %XX in its addresses: a name's own '%', blanks and the like are encoded.
std::string Escape(const std::string& url) {
    // Takes plain names and must be applied just once, at the library call: a second pass would
    // turn "%20" into "%2520". The server and the path are encoded apart because ':' has a meaning
    // in the first (the port) and '/' in the second.
    if (url.compare(0, 6, "smb://") != 0) return url;
    const size_t serverEnd = url.find('/', 6);
    const std::string_view rest(url);
    if (serverEnd == std::string::npos) return "smb://" + plat::PercentEncoded(rest.substr(6), ":");
    return "smb://" + plat::PercentEncoded(rest.substr(6, serverEnd - 6), ":") +
           plat::PercentEncoded(rest.substr(serverEnd), "/");
}

class SmbThread {
public:
    static SmbThread& Get() {
        static SmbThread* t = new SmbThread();  // lives for the process: work may be queued at exit
        return *t;
    }

    void Post(std::function<void()> work) {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(std::move(work));
        wake_.notify_one();
    }

    // Runs on the thread, the caller waiting; inline when the caller is the thread.
    template <class F>
    auto Call(F f) -> decltype(f()) {
        // The worker must not wait for its own queue: the closure would never be reached.
        if (std::this_thread::get_id() == thread_.get_id()) return f();
        std::mutex m;
        std::condition_variable done;
        bool finished = false;
        decltype(f()) result{};
        // Capturing by reference holds because this frame stays until `finished` is set.
        Post([&] {
            result = f();
            // Notified with the mutex held: the caller can't wake, return and destroy `m` and
            // `done` while the worker still uses them.
            std::lock_guard<std::mutex> hold(m);
            finished = true;
            done.notify_one();
        });
        std::unique_lock<std::mutex> hold(m);
        done.wait(hold, [&] { return finished; });
        return result;
    }

    void SetQuestion(SmbLoginQuestion q) {
        std::lock_guard<std::mutex> hold(lock_);
        question_ = std::move(q);
    }

    // thread: the layer's. The operation with the server's login; refused: asked again.
    template <class F>
    int WithLogin(const std::string& url, F op) {
        // Operations that come through here can therefore count on a context that isn't null.
        if (ctx_ == nullptr) return ENOSYS;
        const std::string server = ServerOf(url);
        // Must be set before the operation runs, since `Auth` looks up the login by this name.
        server_ = server;
        for (;;) {
            // Cleared so that `Err` can't report a value left by an earlier call.
            errno = 0;
            const int e = op();
            if ((e != EACCES && e != EPERM) || server.empty()) return e;
            SmbLoginQuestion q;
            {
                // Copied out so that the question runs without the lock; it may wait long for the
                // user, and other threads must still be able to post work.
                std::lock_guard<std::mutex> hold(lock_);
                q = question_;
            }
            SmbLogin login;
            // The first refusal finds no login and asks with `again` false. If the login then
            // given is refused too, the next round finds it, asks with `again` true and offers its
            // user and workgroup with the password blanked.
            const auto known = logins_.find(server);
            const bool again = known != logins_.end();
            if (again) login = known->second;
            login.password.clear();
            if (!q || !q(server, again, &login)) return e;
            // Stored before the retry, because the operation gets its login only through `Auth`.
            // The operation may thus run several times and has to start afresh each time.
            logins_[server] = login;
        }
    }

    SMBCCTX* Context() const { return ctx_; }

private:
    // Started in the body and not in the initialiser list: `Run` uses the lock, the queue and the
    // context, which are declared after `thread_` and must be constructed first.
    SmbThread() { thread_ = std::thread([this] { Run(); }); }

    void Run() {
        // Set up before the first work is taken, so queued operations see either a ready context
        // or null, which `WithLogin` answers with ENOSYS.
        ctx_ = smbc_new_context();
        if (ctx_ != nullptr) {
            smbc_setOptionUserData(ctx_, this);
            smbc_setFunctionAuthDataWithContext(ctx_, &SmbThread::Auth);
            smbc_setOptionUseKerberos(ctx_, false);
            smbc_setOptionFallbackAfterKerberos(ctx_, true);
            smbc_setOptionNoAutoAnonymousLogin(ctx_, false);
            smbc_setTimeout(ctx_, kTimeoutMs);
            smbc_setUser(ctx_, "");
            if (smbc_init_context(ctx_) == nullptr) {
                smbc_free_context(ctx_, 1);
                ctx_ = nullptr;
            }
        }
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            // Run with the lock released, so the work may itself post more.
            work();
        }
    }

    // libsmbclient asks before it logs in: the login kept for the server, else the guest's.
    static void Auth(SMBCCTX* ctx, const char*, const char*, char* workgroup, int workgroupSize, char* user,
                     int userSize, char* password, int passwordSize) {
        // Called by the library from inside an operation, hence on the worker, which is why
        // `logins_` is read without the lock.
        auto* self = static_cast<SmbThread*>(smbc_getOptionUserData(ctx));
        const auto it = self->logins_.find(self->server_);
        auto put = [](char* to, int size, const std::string& text) {
            if (size <= 0) return;
            // `strncpy` writes no terminator when the text fills the space, so the last byte is
            // set by hand: "admin" into 4 bytes becomes "adm".
            std::strncpy(to, text.c_str(), size_t(size) - 1);
            to[size - 1] = 0;
        };
        if (it == self->logins_.end()) {
            put(user, userSize, "");
            put(password, passwordSize, "");
            return;
        }
        // An empty workgroup leaves the one the library proposed in the buffer.
        if (!it->second.workgroup.empty()) put(workgroup, workgroupSize, it->second.workgroup);
        put(user, userSize, it->second.user);
        put(password, passwordSize, it->second.password);
    }

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    SmbLoginQuestion question_;
    // thread: the layer's.
    SMBCCTX* ctx_ = nullptr;
    std::string server_;
    std::map<std::string, SmbLogin> logins_;
};

// Keeps a failure from being returned as 0, which means success, when the library left errno
// unset.
int Err(int fallback = EIO) { return errno != 0 ? errno : fallback; }

int ListOnThread(const std::string& url, std::vector<SmbEntry>* entries) {
    SmbThread& t = SmbThread::Get();
    return t.WithLogin(url, [&]() -> int {
        // A retry after a refused login starts again from an empty list.
        entries->clear();
        SMBCCTX* c = t.Context();
        SMBCFILE* dir = smbc_getFunctionOpendir(c)(c, Escape(url).c_str());
        if (dir == nullptr) return Err();
        while (const smbc_dirent* d = smbc_getFunctionReaddir(c)(c, dir)) {
            // The entry belongs to the library and may be overwritten by the next read, so its
            // name and comment are copied.
            const std::string name(d->name);
            // A name that would step out of its folder in a path (a hostile server's) is left out.
            if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) continue;
            SmbEntry e;
            e.name = name;
            e.comment = d->comment != nullptr ? d->comment : "";
            switch (d->smbc_type) {
            case SMBC_WORKGROUP: e.kind = SmbKind::kWorkgroup; break;
            case SMBC_SERVER: e.kind = SmbKind::kServer; break;
            case SMBC_FILE_SHARE: e.kind = SmbKind::kFileShare; break;
            case SMBC_DIR: e.kind = SmbKind::kFolder; break;
            case SMBC_FILE: e.kind = SmbKind::kFile; break;
            case SMBC_PRINTER_SHARE:
            case SMBC_COMMS_SHARE:
            case SMBC_IPC_SHARE: e.kind = SmbKind::kOtherShare; break;
            // Continues the `while`, not the switch: entries of other types are dropped.
            default: continue;
            }
            entries->push_back(std::move(e));
        }
        smbc_getFunctionClosedir(c)(c, dir);
        return 0;
    });
}

// The files of "smb://" paths for the copy engine; every call on the layer's thread.
class SmbPlaceFiles final : public PlaceFiles {
public:
    int Stat(const std::string& path, PlaceStat* st) override {
        return Run(path, [&](SMBCCTX* c) {
            struct stat s {};
            if (smbc_getFunctionStat(c)(c, Escape(path).c_str(), &s) != 0) return Err();
            st->folder = S_ISDIR(s.st_mode);
            st->size = uint64_t(s.st_size);
            st->modified = int64_t(s.st_mtime);
            return 0;
        });
    }
    int List(const std::string& folder, std::vector<std::string>* names) override {
        std::vector<SmbEntry> entries;
        const int e = SmbList(folder, &entries);
        names->clear();
        // Shares, servers and workgroups are left out, so the listing of a bare server yields no
        // names here.
        for (const SmbEntry& x : entries)
            if (x.kind == SmbKind::kFolder || x.kind == SmbKind::kFile) names->push_back(x.name);
        return e;
    }
    int MakeFolder(const std::string& path) override {
        return Run(path, [&](SMBCCTX* c) { return smbc_getFunctionMkdir(c)(c, Escape(path).c_str(), 0755) == 0 ? 0 : Err(); });
    }
    int OpenRead(const std::string& path, intptr_t* file) override {
        return Run(path, [&](SMBCCTX* c) {
            SMBCFILE* f = smbc_getFunctionOpen(c)(c, Escape(path).c_str(), O_RDONLY, 0);
            *file = reinterpret_cast<intptr_t>(f);
            return f != nullptr ? 0 : Err();
        });
    }
    int CreateNew(const std::string& path, intptr_t* file) override {
        return Run(path, [&](SMBCCTX* c) {
            // O_EXCL makes an existing file fail with EEXIST instead of being overwritten.
            SMBCFILE* f = smbc_getFunctionOpen(c)(c, Escape(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            *file = reinterpret_cast<intptr_t>(f);
            return f != nullptr ? 0 : Err();
        });
    }
    int64_t Read(intptr_t file, void* buffer, size_t size) override {
        // Needs no login step: a handle exists only after a successful open. Errors come back
        // negated, so EIO (5) is -5 and can't be mistaken for a byte count.
        return SmbThread::Get().Call([&]() -> int64_t {
            SMBCCTX* c = SmbThread::Get().Context();
            errno = 0;
            const ssize_t n = smbc_getFunctionRead(c)(c, reinterpret_cast<SMBCFILE*>(file), buffer, size);
            return n >= 0 ? int64_t(n) : -int64_t(Err());
        });
    }
    int64_t Write(intptr_t file, const void* buffer, size_t size) override {
        return SmbThread::Get().Call([&]() -> int64_t {
            SMBCCTX* c = SmbThread::Get().Context();
            errno = 0;
            const ssize_t n = smbc_getFunctionWrite(c)(c, reinterpret_cast<SMBCFILE*>(file), buffer, size);
            return n >= 0 ? int64_t(n) : -int64_t(Err());
        });
    }
    int Close(intptr_t file) override {
        return SmbThread::Get().Call([&]() -> int {
            SMBCCTX* c = SmbThread::Get().Context();
            errno = 0;
            return smbc_getFunctionClose(c)(c, reinterpret_cast<SMBCFILE*>(file)) == 0 ? 0 : Err();
        });
    }
    int SetModified(const std::string& path, int64_t modified) override {
        return Run(path, [&](SMBCCTX* c) {
            // The first value is the access time, the second the modification time; both get the
            // same whole second.
            struct timeval tv[2] = {{time_t(modified), 0}, {time_t(modified), 0}};
            return smbc_getFunctionUtimes(c)(c, Escape(path).c_str(), tv) == 0 ? 0 : Err();
        });
    }
    int Remove(const std::string& path, bool folder) override {
        return Run(path, [&](SMBCCTX* c) {
            const std::string u = Escape(path);
            return (folder ? smbc_getFunctionRmdir(c)(c, u.c_str()) : smbc_getFunctionUnlink(c)(c, u.c_str())) == 0 ? 0 : Err();
        });
    }
    int Rename(const std::string& from, const std::string& to) override {
        // A rename can't move data between servers; EXDEV is what the system's own rename gives
        // across file systems.
        if (ServerOf(from) != ServerOf(to)) return EXDEV;
        PlaceStat st;
        // Done before `Run`, as a separate operation with its own login step; a target that is
        // found ends the call.
        if (Stat(to, &st) == 0) return EEXIST;
        return Run(from, [&](SMBCCTX* c) {
            return smbc_getFunctionRename(c)(c, Escape(from).c_str(), c, Escape(to).c_str()) == 0 ? 0 : Err();
        });
    }

private:
    template <class F>
    static int Run(const std::string& url, F f) {
        SmbThread& t = SmbThread::Get();
        // `Call` moves to the worker first, because `WithLogin` may run only there.
        return t.Call([&]() -> int { return t.WithLogin(url, [&]() -> int { return f(t.Context()); }); });
    }
};

} // namespace

void SetSmbLoginQuestion(SmbLoginQuestion question) { SmbThread::Get().SetQuestion(std::move(question)); }

int SmbList(const std::string& url, std::vector<SmbEntry>* entries) {
    return SmbThread::Get().Call([&]() -> int { return ListOnThread(url, entries); });
}

void PostSmbWork(std::function<void()> work) { SmbThread::Get().Post(std::move(work)); }

std::string SmbUrlOfUnc(const std::string& unc) {
    if (unc.size() < 3 || unc[0] != '\\' || unc[1] != '\\' || unc[2] == '\\') return std::string();
    std::string url = "smb://" + unc.substr(2);
    for (size_t i = 6; i < url.size(); ++i)
        if (url[i] == '\\') url[i] = '/';
    while (url.size() > 6 && url.back() == '/') url.pop_back();
    return url;
}

std::string UncOfSmbUrl(const std::string& url) {
    if (url.compare(0, 6, "smb://") != 0 || url.size() == 6) return std::string();
    std::string unc = "\\\\" + url.substr(6);
    for (char& c : unc)
        if (c == '/') c = '\\';
    while (unc.size() > 2 && unc.back() == '\\') unc.pop_back();
    return unc;
}

void EnableSmbPlaces() {
    // Static, so the registered pointer stays valid after the return and a repeated call registers
    // the same object.
    static SmbPlaceFiles files;
    plat::SetPlaceFiles("smb://", &files);
}

} // namespace plat::net
