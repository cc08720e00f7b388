#include "filemanager/ui/FileOperation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "core/UserServices.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace fm {

namespace {

constexpr int32_t kTemplate = 29160;
constexpr int32_t kTextId = 1001, kBarId = 1002;
constexpr UINT kMsgProgress = WM_APP + 61;  // wParam entries done
constexpr UINT kMsgDone = WM_APP + 62;

std::mutex g_gateLock;
std::function<void(size_t)> g_gate;

void Gate(size_t index) {
    std::function<void(size_t)> gate;
    {
        std::lock_guard<std::mutex> hold(g_gateLock);
        gate = g_gate;
    }
    if (gate) gate(index);
}

struct Entry {
    std::string path;
    bool folder;
};

// Everything below a path, each folder after what it holds; links are entries of their own.
void Collect(const std::string& path, std::vector<Entry>* out, const std::atomic<bool>& cancel) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        out->push_back({path, false});  // reported when it is removed
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        out->push_back({path, false});
        return;
    }
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (cancel.load()) break;
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            Collect(path + "/" + e->d_name, out, cancel);
        }
        closedir(d);
    }
    out->push_back({path, true});
}

void EnsureTemplate() {
    if (ui::FindDialogTemplate(kTemplate)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kTemplate, "Deleting...", 220, 62);
    t.items.push_back({ui::ControlKind::kStatic, kTextId, "", 7, 7, 206, 10, 0});
    t.items.push_back({ui::ControlKind::kProgress, kBarId, "", 7, 20, 206, 12, 0});
    t.items.push_back({ui::ControlKind::kDefButton, IDCANCEL, "Cancel", 85, 40, 50, 14, WS_TABSTOP});
    ui::RegisterDialogTemplate(t);
}

class CDeleteDialog final : public ui::Dialog {
public:
    CDeleteDialog(HWND owner, std::vector<std::string> paths)
        : ui::Dialog((EnsureTemplate(), kTemplate), owner), paths_(std::move(paths)) {}
    ~CDeleteDialog() override {
        if (worker_.joinable()) worker_.join();
    }

    OperationResult result;

    bool OnInitDialog() override {
        const bool focus = ui::Dialog::OnInitDialog();
        ui::SendDlgItemMessage(Handle(), kBarId, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
        SetDlgItemText(kTextId, paths_.empty() ? "" : paths_.front().c_str());
        worker_ = std::thread([this, h = Handle()] { Work(h); });
        return focus;
    }
    void OnCancel() override {
        cancel_ = true;
        ui::EnableWindow(ui::GetDlgItem(Handle(), IDCANCEL), false);
    }
    void OnOK() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgProgress) {
            posted_ = false;
            ShowProgress(size_t(wParam));
            return 0;
        }
        if (message == kMsgDone) {
            if (worker_.joinable()) worker_.join();
            EndDialog(IDOK);
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    // thread: the worker's.
    void Work(HWND dialog) {
        std::vector<Entry> entries;
        for (const std::string& p : paths_) {
            if (cancel_) break;
            Collect(p, &entries, cancel_);
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            entries_ = entries;
        }
        result.total = entries.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            Gate(i);
            if (cancel_) {
                result.cancelled = true;
                break;
            }
            const Entry& e = entries[i];
            if ((e.folder ? rmdir(e.path.c_str()) : unlink(e.path.c_str())) != 0 && errno != ENOENT) {
                result.failure = "The item could not be deleted:\n'" + e.path + "': " + std::strerror(errno);
                break;
            }
            result.done = i + 1;
            if (!posted_.exchange(true)) ui::PostMessage(dialog, kMsgProgress, WPARAM(i + 1), 0);
        }
        if (cancel_ && result.done < result.total) result.cancelled = true;
        ui::PostMessage(dialog, kMsgDone, 0, 0);
    }
    void ShowProgress(size_t done) {
        std::string name;
        size_t total = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            total = entries_.size();
            if (done < total) name = entries_[done].path;
        }
        if (!name.empty()) SetDlgItemText(kTextId, name.c_str());
        const int pos = total == 0 ? 1000 : int(done * 1000 / total);
        ui::SendDlgItemMessage(Handle(), kBarId, PBM_SETPOS, WPARAM(pos), 0);
    }

    const std::vector<std::string> paths_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> posted_{false};
    std::mutex lock_;
    std::vector<Entry> entries_;
};

} // namespace

OperationResult RunDelete(HWND owner, const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    CDeleteDialog dialog(owner, paths);
    if (dialog.DoModal() < 0) {
        OperationResult none;
        none.failure = "The items could not be deleted: no window.";
        ShowMessage(none.failure.c_str(), kMbOk);
        return none;
    }
    OperationResult result = dialog.result;
    if (!result.failure.empty()) ShowMessage(result.failure.c_str(), kMbOk);
    return result;
}

namespace test {
void SetOperationGate(std::function<void(size_t)> gate) {
    std::lock_guard<std::mutex> hold(g_gateLock);
    g_gate = std::move(gate);
}
} // namespace test

} // namespace fm
