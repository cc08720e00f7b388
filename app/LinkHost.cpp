/*
 * Runs the remote links through one Host, kept in g_host and made either with a server by
 * StartLinkServices or without one by OutgoingLinkTable. Link threads bring in notices, listed
 * folders and documents to open; a helper window takes the service timer and the open requests on
 * the ui thread. The Host's lock guards the queue, the stop flag and the watched folders, which
 * both sides use. Stopping must answer the waiting opens first, then end the window, the table and
 * the Host.
 */
#include "app/LinkHost.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "app/frame/MainFrame.h"
#include "filemanager/LinkSettings.h"
#include "filemanager/xLinkTable.h"
#include "filemanager/ui/LinkWindows.h"
#include "filemanager/ui/TransferWindow.h"
#include "platform/base/FolderSetWatch.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Shell.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

namespace {

constexpr uintptr_t kServiceTimer = 397;
constexpr uint32_t kServicePeriodMs = 50;
constexpr UINT kOpenMessage = WM_USER + 0x260;
constexpr size_t kMostWatchedFolders = 4096;

void Status(const std::string& text) {
    if (CMainFrame* frame = GetKorMainFrame()) frame->PostStatusText(text.c_str());
}

// A document the peer asked to open, handed to the ui thread and waited for.
struct OpenRequest {
    std::string path, folder;
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    // Also the answer when the links stop or the message cannot be posted, so a request that was
    // never tried reads as 1223.
    int code = 1223;
};

class Host : public fm::xLinkNotices {
public:
    // thread: the link's. The peer's item operations are carried out here, on paths the link
    // checked; each is checked again beneath its share.
    bool PostNotice(fm::xNotice n) override {
        std::string why;
        bool ok = true;
        switch (n.message) {
        case fm::kNoticeStatusText: Status(n.text); break;
        case fm::kNoticePasswordWanted: Status("The linked computer did not accept the link password."); break;
        case fm::kNoticeRenameItem:
            ok = n.texts.size() == 2 && itemShares->RenameItem(n.texts[0], n.texts[1], &why);
            break;
        case fm::kNoticeDeleteItems:
            // The call stands before "&& ok" so that one failed item does not keep the rest from
            // being tried.
            for (const std::string& item : n.texts) ok = itemShares->DeleteItem(item, &why) && ok;
            break;
        case fm::kNoticeMoveItems:
            // The last text is the target: {a, b, dir} moves a and b into dir, and a single text
            // moves nothing.
            for (size_t i = 0; i + 1 < n.texts.size(); ++i) ok = itemShares->MoveItem(n.texts[i], n.texts.back(), &why) && ok;
            break;
        case fm::kNoticeCopyItems: why = "copying between folders of this computer is not offered to linked computers"; ok = false; break;
        default: fm::DeliverLinkNotice(n); break;
        }
        if (!ok) Status("A linked computer's request failed: " + why);
        return true;
    }
    bool WindowExists(uintptr_t window) override { return fm::IsLinkWindow(window); }

    int OpenDocument(const std::string& localPath) override {
        // Shared between the waiting thread and the queue, so it lasts until both have let go. The
        // ui thread must not call this method: it would wait for an answer only it can give.
        auto request = std::make_shared<OpenRequest>();
        request->path = localPath;
        // The added slash keeps a neighbour out: root "/data/cd" compares nine characters, so
        // "/data/cdx/a" does not match. When several roots match, the last one counts.
        for (const fm::TLinkShare& s : shares)
            if (localPath.compare(0, s.root.size() + 1, s.root + "/") == 0) request->folder = s.root;
        if (request->folder.empty()) return 5;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Tested under the same lock that CancelOpens takes, so a request is either refused
            // here or found in the queue and answered there.
            if (stopping) return 1223;
            opens.push_back(request);
        }
        if (!ui::PostMessage(window.Handle(), kOpenMessage, 0, 0)) return 1223;
        std::unique_lock<std::mutex> wait(request->lock);
        // The test of answered covers an answer given before the wait began, as well as a wake-up
        // without one.
        request->done.wait(wait, [&] { return request->answered; });
        return request->code;
    }

    void FolderListed(fm::xFInterpreter* link, const std::string& wirePath, const std::string& localFolder) override {
        const int id = watch.Add(localFolder.c_str(), kMostWatchedFolders);
        if (id <= 0) return;
        std::lock_guard<std::mutex> hold(lock);
        auto& listeners = watched[id];
        // A link listing the same path again is entered once; a second entry would queue each
        // change twice.
        for (const auto& l : listeners)
            if (l.first == link && l.second == wirePath) return;
        listeners.emplace_back(link, wirePath);
    }

    // thread: ui.
    void RunOpens() {
        std::vector<std::shared_ptr<OpenRequest>> now;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Emptied under the lock but opened outside it, so link threads can queue more
            // meanwhile. One message may take several requests; the later messages then find
            // nothing.
            now.swap(opens);
        }
        for (auto& r : now) Answer(*r, ui::OpenLocalFile(r->path.c_str(), r->folder.c_str()) ? 0 : 1155);
    }
    static void Answer(OpenRequest& r, int code) {
        std::lock_guard<std::mutex> hold(r.lock);
        r.code = code;
        r.answered = true;
        r.done.notify_all();
    }
    // Nothing waits for the ui thread once the links stop.
    void CancelOpens() {
        std::vector<std::shared_ptr<OpenRequest>> now;
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            now.swap(opens);
        }
        for (auto& r : now) Answer(*r, 1223);
    }

    void Service() {
        fm::xSocketNotice n;
        if (table && table->SocketManager())
            while (table->SocketManager()->Notices()->Pop(&n)) table->OnSocketNotice(n, settings);
        const std::vector<int> changed = watch.TakeChanged();
        std::lock_guard<std::mutex> hold(lock);
        // Listeners hold plain link pointers, so those the table no longer knows are dropped
        // before a change is queued through the rest.
        for (auto it = watched.begin(); it != watched.end();) {
            auto& listeners = it->second;
            // Runs from the back so that erasing does not shift entries still to be checked; with
            // three listeners i is 2, 1, 0.
            for (size_t i = listeners.size(); i-- > 0;)
                if (!table || !table->HasLink(listeners[i].first)) listeners.erase(listeners.begin() + std::ptrdiff_t(i));
            if (listeners.empty()) {
                watch.Remove(it->first);
                it = watched.erase(it);
                continue;
            }
            // The binary search relies on TakeChanged giving its ids in ascending order.
            if (std::binary_search(changed.begin(), changed.end(), it->first))
                for (const auto& l : listeners) l.first->QueueChangedFolder(l.second);
            ++it;
        }
    }

    class ServiceWindow : public ui::Window {
    public:
        explicit ServiceWindow(Host* host) : host_(host) {}
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_TIMER && wParam == kServiceTimer) {
                host_->Service();
                return 0;
            }
            if (message == kOpenMessage) {
                host_->RunOpens();
                return 0;
            }
            return ui::Window::WindowProc(message, wParam, lParam);
        }

    private:
        Host* host_;
    };

    std::vector<fm::TLinkShare> shares;
    std::shared_ptr<const fm::xLinkShares> itemShares;
    fm::TLinkSettings settings;
    std::unique_ptr<fm::xLinkTable> table;
    plat::FolderSetWatch watch;
    std::mutex lock;
    std::map<int, std::vector<std::pair<fm::xFInterpreter*, std::string>>> watched;
    std::vector<std::shared_ptr<OpenRequest>> opens;
    bool stopping = false;
    // Declared last and so destroyed first, while the Host it points to still has its other
    // members.
    ServiceWindow window{this};
};

std::unique_ptr<Host> g_host;

} // namespace

namespace {

// The host with its settings and service timer, without a server yet.
std::unique_ptr<Host> MakeHost(const char* profile) {
    // Made on the heap because the table and the window keep the Host's address, which must not
    // change when ownership moves to g_host.
    auto host = std::make_unique<Host>();
    host->shares = fm::LoadLinkShares(profile);
    fm::LoadPasswordSettings(profile, &host->settings);
    fm::LoadProxySettings(profile, &host->settings);
    host->table = std::make_unique<fm::xLinkTable>(host.get());
    host->itemShares = std::make_shared<fm::xLinkShares>(host->shares);
    host->table->SetShares(host->itemShares);
    if (!host->watch.Open() || !host->window.Create("", 0, RECT{0, 0, 1, 1}, nullptr)) return nullptr;
    ui::SetTimer(host->window.Handle(), kServiceTimer, kServicePeriodMs);
    return host;
}

std::string g_profile;

} // namespace

bool StartLinkServices(const char* profile) {
    StopLinkServices();
    g_profile = profile ? profile : "";
    // Set before the shares are looked at, so outgoing links work with nothing shared. The
    // functions look up g_host at each call and so follow a replaced Host.
    fm::SetFileManagerLinks({[] { return OutgoingLinkTable(); },
                             [] { return g_host ? &g_host->settings : nullptr; }, g_profile});
    if (fm::LoadLinkShares(profile).empty()) return false;
    std::unique_ptr<Host> host = MakeHost(profile);
    const std::string address = fm::LoadServerAddress(profile);
    if (!host || !host->table->StartServer(address.c_str())) {
        Status("Tcp/ip server not started.");
        if (host) {
            host->table.reset();
            if (host->window.Handle()) host->window.Destroy();
        }
        return false;
    }
    std::string text = "Tcp/ip server on " + address + ":" + std::to_string(host->table->ServerPort());
    if (address != "127.0.0.1") text += " (the links' data is not encrypted)";
    if (!host->settings.madeUpPassword.empty()) text += "; link password for this run: " + host->settings.madeUpPassword;
    Status(text);
    // Only a Host whose server started is kept; after a failure g_host stays empty and
    // OutgoingLinkTable can still make one.
    g_host = std::move(host);
    return true;
}

fm::xLinkTable* OutgoingLinkTable() {
    if (!g_host) {
        std::unique_ptr<Host> host = MakeHost(g_profile.c_str());
        if (!host) return nullptr;
        g_host = std::move(host);
    }
    g_host->table->StartClient();
    return g_host->table.get();
}

void StopLinkServices() {
    fm::CloseTransferWindow();
    if (!g_host) return;
    g_host->CancelOpens();
    if (g_host->window.Handle()) {
        ui::KillTimer(g_host->window.Handle(), kServiceTimer);
        g_host->window.Destroy();
    }
    // Reset by hand because the lock and the watched map are declared after the table and would
    // otherwise be destroyed before it, while its links may still call the Host.
    g_host->table.reset();
    g_host.reset();
}

fm::xLinkTable* ProgramLinkTable() { return g_host ? g_host->table.get() : nullptr; }

void ServiceLinks() {
    if (g_host) g_host->Service();
}

size_t WatchedLinkFolders() { return g_host ? g_host->watch.Count() : 0; }
