/*
 * Runs deleting, copying and moving on a worker thread behind a small modal window with a bar and
 * a Cancel button. RunDelete and RunCopy build a dialog and hand it to Run, whose DoModal returns
 * once the worker is finished. The worker executes the subclass's Work, passes text and a fraction
 * to the ui thread through Report, and posts a done message as its last act. Cancel only sets an
 * atomic flag, which the work looks at between steps. The result belongs to the worker until it is
 * joined; after that the ui thread reads it and shows a failure, if there is one.
 */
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
#include "platform/base/File.h"
#include "platform/base/FileCopy.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace fm {

namespace {

constexpr int32_t kTemplate = 29160;
constexpr int32_t kTextId = 1001, kBarId = 1002;
constexpr UINT kMsgProgress = WM_APP + 61;
constexpr UINT kMsgDone = WM_APP + 62;

std::mutex g_gateLock;
std::function<void(size_t)> g_gate;

// Copies the function under the lock and calls it outside, so a gate that blocks the worker does
// not also block SetOperationGate.
void Gate(size_t index) {
    std::function<void(size_t)> gate;
    {
        std::lock_guard<std::mutex> hold(g_gateLock);
        gate = g_gate;
    }
    if (gate) gate(index);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The root is handled apart, else "/" and "a" would join to "//a".
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Network places ("smb://...") too.
bool Exists(const std::string& path) { return plat::EntryExists(path); }

// Everything below a path, each folder after what it holds; links are entries of their own.
struct Entry {
    std::string path;
    // Chooses rmdir (true) or unlink (false) when the entry is deleted.
    bool folder;
};
void Collect(const std::string& path, std::vector<Entry>* out, const std::atomic<bool>& cancel) {
    struct stat st {};
    // lstat does not follow links, so a link to a folder counts as a plain entry and its target is
    // never entered. A path that cannot be examined is listed too, and the later unlink tells what
    // is wrong with it.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        out->push_back({path, false});
        return;
    }
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            // Leaves the list incomplete, which does no harm: the flag is never cleared, and the
            // delete loop tests it before each entry.
            if (cancel.load()) break;
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            Collect(path + "/" + e->d_name, out, cancel);
        }
        closedir(d);
    }
    // Added after its contents because rmdir takes only empty folders. For "/a" holding "x" the
    // order is "/a/x", "/a".
    out->push_back({path, true});
}

void EnsureTemplate() {
    if (ui::FindDialogTemplate(kTemplate)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kTemplate, "", 220, 62);
    t.items.push_back({ui::ControlKind::kStatic, kTextId, "", 7, 7, 206, 10, 0});
    t.items.push_back({ui::ControlKind::kProgress, kBarId, "", 7, 20, 206, 12, 0});
    t.items.push_back({ui::ControlKind::kDefButton, IDCANCEL, "Cancel", 85, 40, 50, 14, WS_TABSTOP});
    ui::RegisterDialogTemplate(t);
}

// The window of one piece of work: the work runs on its own thread from the window's start
// and reports what it is at; the window ends when the work does.
class CProgressDialog : public ui::Dialog {
public:
    // The comma expression registers the template before the base class is constructed with its
    // id.
    CProgressDialog(HWND owner, std::string caption)
        : ui::Dialog((EnsureTemplate(), kTemplate), owner), caption_(std::move(caption)) {}
    // Destroying a std::thread that is still joinable would end the program, so a worker not yet
    // joined is waited for here.
    ~CProgressDialog() override {
        if (worker_.joinable()) worker_.join();
    }

    OperationResult result;

    bool OnInitDialog() override {
        const bool focus = ui::Dialog::OnInitDialog();
        SetWindowText(caption_.c_str());
        ui::SendDlgItemMessage(Handle(), kBarId, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
        // Started last, when the caption and the bar's range are set. The handle is copied into
        // the lambda, and the done message follows Work, so it is queued after every progress
        // message of this worker.
        worker_ = std::thread([this, h = Handle()] {
            Work();
            ui::PostMessage(h, kMsgDone, 0, 0);
        });
        return focus;
    }
    // Does not close the window: the worker still uses this object. The window stays until the
    // worker notices the flag and posts its done message; the disabled button shows that the
    // request was taken.
    void OnCancel() override {
        cancel_ = true;
        ui::EnableWindow(ui::GetDlgItem(Handle(), IDCANCEL), false);
    }
    // Empty, so an OK command cannot end the window while the worker runs.
    void OnOK() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgProgress) {
            ShowProgress();
            return 0;
        }
        if (message == kMsgDone) {
            // Joining before EndDialog makes everything the worker wrote to the result visible to
            // the caller of DoModal. The wait is short, as posting this message was the thread's
            // last step.
            if (worker_.joinable()) worker_.join();
            EndDialog(IDOK);
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

protected:
    // thread: the worker's.
    virtual void Work() = 0;
    bool Cancelled() const { return cancel_.load(); }
    const std::atomic<bool>& CancelFlag() const { return cancel_; }
    // thread: the worker's. What the window shows next; one message waits at most.
    void Report(const std::string& text, double fraction) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            text_ = text;
            fraction_ = fraction;
        }
        // A message is posted only when none is pending, so thousands of small files cannot flood
        // the queue; the waiting message will show the newest text.
        if (!posted_.exchange(true)) ui::PostMessage(Handle(), kMsgProgress, 0, 0);
    }

private:
    void ShowProgress() {
        // Cleared before the text is read. A Report that comes in between posts another message;
        // clearing afterwards could lose the last update.
        posted_ = false;
        std::string text;
        double fraction = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            text = text_;
            fraction = fraction_;
        }
        SetDlgItemText(kTextId, text.c_str());
        // Clamped to 0..1, since the sizes on disk may change during the work. A fraction of
        // 0.4567 gives position 456 of 1000.
        const int pos = int(std::min(1.0, std::max(0.0, fraction)) * 1000);
        ui::SendDlgItemMessage(Handle(), kBarId, PBM_SETPOS, WPARAM(pos), 0);
    }

    const std::string caption_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> posted_{false};
    std::mutex lock_;
    std::string text_;
    double fraction_ = 0;
};

class CDeleteDialog final : public CProgressDialog {
public:
    CDeleteDialog(HWND owner, std::vector<std::string> paths)
        : CProgressDialog(owner, "Deleting..."), paths_(std::move(paths)) {}

private:
    void Work() override {
        std::vector<Entry> entries;
        for (const std::string& p : paths_) {
            if (Cancelled()) break;
            Collect(p, &entries, CancelFlag());
        }
        result.total = entries.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            Gate(i);
            if (Cancelled()) break;
            const Entry& e = entries[i];
            Report(e.path, double(i) / double(entries.size()));
            // An entry that is already gone (ENOENT) counts as deleted. Any other error stops the
            // loop, so the folders above the entry are not tried.
            if ((e.folder ? rmdir(e.path.c_str()) : unlink(e.path.c_str())) != 0 && errno != ENOENT) {
                result.failure = "The item could not be deleted:\n'" + e.path + "': " + std::strerror(errno);
                break;
            }
            result.done = i + 1;
        }
        // A Cancel that arrives after the last entry was removed does not count: the work is
        // complete.
        result.cancelled = Cancelled() && result.done < result.total;
    }
    const std::vector<std::string> paths_;
};

// One item of a copy or move: where it comes from and the name it takes.
struct CopyItem {
    std::string from, to;
    bool replace;
};

class CCopyDialog final : public CProgressDialog {
public:
    CCopyDialog(HWND owner, std::vector<CopyItem> items, bool move)
        : CProgressDialog(owner, move ? "Moving..." : "Copying..."), items_(std::move(items)), move_(move) {}

private:
    struct Progress {
        CCopyDialog* self;
        // Where this item starts on the bar that all items share.
        uint64_t before;  // bytes of the items done
        std::string current;
    };

    void Work() override {
        result.total = items_.size();
        // Sizes are summed first so that the bar can run over all items. With items of 300 and 700
        // bytes the second one starts at 0.3.
        for (const CopyItem& item : items_) total_ += plat::EntryBytes(item.from);
        uint64_t before = 0;
        for (const CopyItem& item : items_) {
            if (Cancelled()) break;
            if (!Do(item, before)) break;
            // Measured at the destination, because after a move the source no longer exists.
            before += plat::EntryBytes(item.to);
            ++result.done;
        }
        result.cancelled = Cancelled() && result.done < result.total;
    }

    // One item; false stops the work.
    bool Do(const CopyItem& item, uint64_t before) {
        Report(item.from, total_ ? double(before) / double(total_) : 0.0);
        // A plain move is tried as a rename. Only EXDEV, a destination on another file system,
        // goes on to copy and remove; other errors stop the work. A replacing move skips the
        // rename, so the old item stays until the new copy is complete.
        if (move_ && !item.replace) {
            const int e = plat::RenameEntry(item.from, item.to);
            if (e == 0) return true;
            if (e != EXDEV) return Failed("moved", item.from, e);
        }
        // Written under a hidden name first: only a complete copy takes the item's name.
        // (A free hidden name: an entry already called so is the user's and stays.)
        std::string part = Join(ParentOf(item.to), "." + BaseName(item.to) + ".kor-part");
        // For "/a/b.txt" the names tried are "/a/.b.txt.kor-part", "/a/.b.txt.kor-part2" and so
        // on. Being in the destination's own folder, the copy needs only a rename at the end.
        for (int n = 2; Exists(part) && n < 10000; ++n)
            part = Join(ParentOf(item.to), "." + BaseName(item.to) + ".kor-part" + std::to_string(n));
        // Errors of the clean-up go to "ignored", so they do not hide the failure that led to it.
        std::string failed, ignored;
        Progress p{this, before, std::string()};
        plat::CopyCallbacks c;
        // The callbacks capture nothing and reach the dialog through this pointer to a local,
        // which is valid only until Do returns.
        c.context = &p;
        c.cancelled = [](void* ctx) { return static_cast<Progress*>(ctx)->self->Cancelled(); };
        c.progress = [](void* ctx, uint64_t bytes) {
            auto* pr = static_cast<Progress*>(ctx);
            // With 300 bytes done before, 350 of this item and 1000 in all, the bar shows 0.65. A
            // total of zero would divide by zero, so it shows a full bar.
            const uint64_t all = pr->self->total_;
            pr->self->Report(pr->current, all ? double(pr->before + bytes) / double(all) : 1.0);
        };
        c.entry = [](void* ctx, const std::string& path) {
            auto* pr = static_cast<Progress*>(ctx);
            pr->current = path;
            // The number runs on across items and does not restart with each one. Items moved by
            // rename never get here.
            Gate(pr->self->files_++);
            pr->self->Report(path, pr->self->total_ ? double(pr->before) / double(pr->self->total_) : 0.0);
        };
        const int e = plat::CopyEntry(item.from, part, c, &failed);
        if (e != 0) {
            plat::RemoveEntry(part, &ignored);
            // Cancelling is no failure: no message is set, and Work marks the result as cancelled.
            if (e == ECANCELED) return false;
            return Failed(move_ ? "moved" : "copied", failed.empty() ? item.from : failed, e);
        }
        if (item.replace) {
            if (const int r = plat::RemoveEntry(item.to, &failed); r != 0) {
                plat::RemoveEntry(part, &ignored);
                return Failed("replaced", failed, r);
            }
        }
        if (const int r = plat::RenameEntry(part, item.to); r != 0) {
            plat::RemoveEntry(part, &ignored);
            return Failed(move_ ? "moved" : "copied", item.to, r);
        }
        if (move_) {
            // The source goes last, once the copy has its final name. A failure here leaves that
            // copy in place, but the item is not counted as done.
            if (const int r = plat::RemoveEntry(item.from, &failed); r != 0) return Failed("removed after its copy", failed, r);
        }
        return true;
    }

    // Returns false so that Do can report and stop in one statement; "what" completes the
    // sentence.
    bool Failed(const char* what, const std::string& path, int error) {
        result.failure = std::string("The item could not be ") + what + ":\n'" + path + "': " + std::strerror(error);
        return false;
    }

    const std::vector<CopyItem> items_;
    const bool move_;
    uint64_t total_ = 0;
    size_t files_ = 0;
};

template <class D>
OperationResult Run(D& dialog) {
    // A negative value means that no window came up.
    if (dialog.DoModal() < 0) {
        OperationResult none;
        none.failure = "The work could not start: no window.";
        ShowMessage(none.failure.c_str(), kMbOk);
        return none;
    }
    if (!dialog.result.failure.empty()) ShowMessage(dialog.result.failure.c_str(), kMbOk);
    return dialog.result;
}

} // namespace

OperationResult RunDelete(HWND owner, const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    CDeleteDialog dialog(owner, paths);
    return Run(dialog);
}

std::string CopyName(const std::string& folder, const std::string& name) {
    std::string candidate = "Copy of " + name;
    // For "a.txt" it tries "Copy of a.txt", then "Copy (2) of a.txt". Each try asks the file
    // system, which may be slow on a network place.
    for (int n = 2; Exists(Join(folder, candidate)) && n < 10000; ++n)
        candidate = "Copy (" + std::to_string(n) + ") of " + name;
    return candidate;
}

namespace {

// Work the ui thread must not wait for (a network place's questions), done on a worker inside
// the progress window: the ui keeps running and may ask the network's login meanwhile.
class CCheckDialog final : public CProgressDialog {
public:
    CCheckDialog(HWND owner, std::function<void()> work) : CProgressDialog(owner, "Checking..."), work_(std::move(work)) {}

private:
    void Work() override { work_(); }
    // May refer to the caller's locals, since the caller waits in DoModal while it runs.
    const std::function<void()> work_;
};

} // namespace

// Works in four steps: plan the destinations from the path texts alone, check what exists, ask
// about replacing, then copy. Nothing is written before the last question is answered.
OperationResult RunCopy(HWND owner, const std::vector<std::string>& paths, const std::string& folder, bool move,
                        bool askReplace) {
    OperationResult none;
    struct Planned {
        std::string from, to;
        bool beside = false;  // a copy into its own folder: named "Copy of ..."
        bool exists = false;
    };
    std::vector<Planned> plan;
    for (const std::string& from : paths) {
        if (from.empty() || folder.empty()) continue;
        // Never into itself or below it.
        if (folder == from || folder.compare(0, from.size() + 1, from + "/") == 0) {
            // The test adds a slash to the source, so "/a/b" matches "/a/b/c" but not "/a/bc". One
            // such path refuses the whole request.
            none.failure = "The destination folder is the source folder or inside it:\n'" + from + "'";
            ShowMessage(none.failure.c_str(), kMbOk);
            return none;
        }
        if (ParentOf(from) == folder) {
            if (move) continue;  // already there
            // The destination stays empty until the check below finds a free name. As that name is
            // free, no question is asked for it.
            plan.push_back({from, std::string(), true, false});
            continue;
        }
        plan.push_back({from, Join(folder, BaseName(from)), false, false});
    }
    auto check = [&] {
        for (Planned& p : plan) {
            if (p.beside) p.to = Join(folder, CopyName(folder, BaseName(p.from)));
            else p.exists = Exists(p.to);
        }
    };
    // The check fills the plan on the worker's thread here; this thread does not touch the plan
    // until DoModal returns.
    if (plat::IsPlacePath(folder)) {
        CCheckDialog checking(owner, check);
        if (checking.DoModal() < 0) {
            none.failure = "The work could not start: no window.";
            ShowMessage(none.failure.c_str(), kMbOk);
            return none;
        }
    } else {
        check();
    }
    std::vector<CopyItem> items;
    for (const Planned& p : plan) {
        bool replace = false;
        if (p.exists) {
            if (!askReplace) continue;
            const int answer =
                ShowMessage(("'" + p.to + "' already exists.\nDo you want to replace it?").c_str(), kMbYesNoCancel);
            // An answer of 0 is treated like Cancel. Items accepted so far are dropped with the
            // list.
            if (answer == kIdCancel || answer == 0) {
                none.cancelled = true;
                return none;
            }
            if (answer != kIdYes) continue;
            replace = true;
        }
        items.push_back({p.from, p.to, replace});
    }
    if (items.empty()) return none;
    CCopyDialog dialog(owner, std::move(items), move);
    return Run(dialog);
}

namespace test {
void SetOperationGate(std::function<void(size_t)> gate) {
    std::lock_guard<std::mutex> hold(g_gateLock);
    g_gate = std::move(gate);
}
} // namespace test

std::vector<std::string> DroppedPaths(ui::HDROP drop) {
    std::vector<std::string> paths;
    const UINT count = ui::DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The first call returns the length without the final null; the second is told size + 1,
        // the extra place being the string's own terminator.
        std::string path(ui::DragQueryFile(drop, i, nullptr, 0), '\0');
        ui::DragQueryFile(drop, i, path.data(), UINT(path.size() + 1));
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace fm
