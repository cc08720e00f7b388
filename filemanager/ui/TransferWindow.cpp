/*
 * Shows the progress of a link's transfer session in a single reused dialog, held in g_window.
 * Begin ties the dialog to a link; after that each kMsgLinkNotices message drains the queued
 * notices into Take, which updates counters and texts, and CheckEnded asks the link itself whether
 * the session still runs. Finish is the common exit for a completed, refused, cancelled or lost
 * session: it clears running_, and Take drops notices from then on.
 */
#include "filemanager/ui/TransferWindow.h"

#include <algorithm>
#include <memory>

#include "core/UserServices.h"
#include "filemanager/ui/LinkWindows.h"
#include "filemanager/xLinkTable.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

namespace fm {
namespace {

// The lookup by id keeps the template from being registered twice. The constructor calls this
// through the comma operator, since the template must exist before the base class receives its id.
void EnsureTransferTemplate() {
    if (ui::FindDialogTemplate(kTransferDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kTransferDialogId, "Data Transfer", 240, 72);
    t.items.push_back({ui::ControlKind::kStatic, kTransferTextId, "", 7, 7, 226, 10, 0});
    t.items.push_back({ui::ControlKind::kStatic, kTransferBytesId, "", 7, 19, 226, 10, 0});
    t.items.push_back({ui::ControlKind::kProgress, kTransferBarId, "", 7, 31, 226, 12, 0});
    // The Cancel button carries IDOK, so pressing it reaches OnOK; OnCancel is left for closing.
    t.items.push_back({ui::ControlKind::kDefButton, IDOK, "Cancel", 95, 50, 50, 14, WS_TABSTOP});
    ui::RegisterDialogTemplate(t);
}

std::string Bytes(uint64_t n) { return std::to_string(n); }

class CTransferWindow : public ui::Dialog {
public:
    explicit CTransferWindow(HWND owner) : ui::Dialog((EnsureTransferTemplate(), kTransferDialogId), owner) {}

    void Begin(xFInterpreter* link, const std::string& caption, std::function<void()> ended) {
        link_ = link;
        ended_ = std::move(ended);
        running_ = true;
        total_ = done_ = 0;
        files_ = 0;
        SetWindowText(caption.c_str());
        SetDlgItemText(kTransferTextId, "Start of data transfer session.");
        SetDlgItemText(kTransferBytesId, "");
        SetDlgItemText(IDOK, "Cancel");
        // The bar counts in thousandths, whatever the size of the transfer.
        ui::SendDlgItemMessage(Handle(), kTransferBarId, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
        ui::SendDlgItemMessage(Handle(), kTransferBarId, PBM_SETPOS, 0, 0);
        ui::ShowWindow(Handle(), SW_SHOW);
        // A session refused at once ends before its first notice.
        CheckEnded();
    }

    bool OnInitDialog() override {
        ListenForLinkNotices(Handle(), true);
        return ui::Dialog::OnInitDialog();
    }
    // The button asks; closing hides.
    void OnOK() override {
        if (!running_) {
            ui::ShowWindow(Handle(), SW_HIDE);
            return;
        }
        // running_ is read again after the question: the session may have ended while it was open,
        // and Finish must not run for it a second time.
        if (ShowMessage("Cancel data transfer operation ?", kMbYesNo) != kIdYes || !running_) return;
        if (xFInterpreter* link = Link()) link->EndSession(true);
        Finish("Data transfer cancelled.");
    }
    void OnCancel() override { ui::ShowWindow(Handle(), SW_HIDE); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgLinkNotices) {
            for (const xNotice& n : TakeLinkNotices(Handle())) Take(n);
            CheckEnded();
            return 0;
        }
        if (message == WM_DESTROY) ListenForLinkNotices(Handle(), false);
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    // link_ may outlive the link it points to, so it is dereferenced only after the table confirms
    // that it still holds it. Null means the link is gone.
    xFInterpreter* Link() const {
        xLinkTable* table = FileManagerLinkTable();
        return table && link_ && table->HasLink(link_) ? link_ : nullptr;
    }
    void Take(const xNotice& n) {
        if (!running_ || n.wParam != reinterpret_cast<intptr_t>(link_)) return;
        switch (n.message) {
        case kNoticeNextFile: SetDlgItemText(kTransferTextId, ("Sending " + n.text).c_str()); break;
        // Block notices carry increments that add up; the total and the file count replace the
        // earlier value.
        case kNoticeBlock: done_ += n.number; break;
        case kNoticeTotalBytes: total_ = n.number; break;
        case kNoticeFileCount: files_ = n.number; break;
        case kNoticeFileFailed: SetDlgItemText(kTransferTextId, ("Failed: " + n.text).c_str()); break;
        case kNoticeTransferDenied: Finish("Data transfer refused by the linked computer."); return;
        default: break;
        }
        // Until the total is known, or if more bytes arrive than announced, the larger number
        // stands in for it: 4096 done with a total of 0 reads "4096 of 4096 bytes".
        std::string text = Bytes(done_) + " of " + Bytes(std::max(total_, done_)) + " bytes";
        if (files_ != 0) text += ", " + std::to_string(files_) + " files";
        SetDlgItemText(kTransferBytesId, text.c_str());
        // Multiplying before dividing keeps the fraction: 512 of 2048 bytes gives 250. A zero
        // total gives 0 instead of a division by zero, and the cap stops the bar at its end.
        const uint64_t pos = total_ ? std::min<uint64_t>(1000, done_ * 1000 / total_) : 0;
        ui::SendDlgItemMessage(Handle(), kTransferBarId, PBM_SETPOS, WPARAM(pos), 0);
    }
    void CheckEnded() {
        if (!running_) return;
        xFInterpreter* link = Link();
        if (link != nullptr && link->IsSessionActive()) return;
        // The session's last notices may have been queued after this window took its notices
        // and before the session ended: they are counted first.
        for (const xNotice& n : TakeLinkNotices(Handle())) Take(n);
        // Take may have met a refusal among these last notices and finished already.
        if (running_) Finish(link == nullptr ? "The link closed during the data transfer." : "Data transfer finished.");
    }
    void Finish(const char* text) {
        running_ = false;
        SetDlgItemText(kTransferTextId, text);
        SetDlgItemText(IDOK, "Close");
        // The callback is moved out before it runs, so it runs once per Begin, and one that starts
        // another session through Begin does not lose the new callback.
        if (auto ended = std::move(ended_)) {
            ended_ = nullptr;
            ended();
        }
    }

    xFInterpreter* link_ = nullptr;
    std::function<void()> ended_;
    bool running_ = false;
    uint64_t total_ = 0, done_ = 0, files_ = 0;
};

CTransferWindow* g_window = nullptr;

} // namespace

bool PrepareTransferWindow(HWND owner) {
    if (g_window != nullptr) return false;
    auto w = std::make_unique<CTransferWindow>(owner);
    if (!w->Create()) return false;
    // g_window takes ownership only after Create succeeds; a failed window is freed here, and a
    // later call can try again.
    g_window = w.release();
    return true;
}

void ShowTransferWindow(HWND owner, xFInterpreter* link, const std::string& caption, std::function<void()> ended) {
    PrepareTransferWindow(owner);
    if (g_window != nullptr) g_window->Begin(link, caption, std::move(ended));
}

bool RaiseTransferWindow() {
    if (g_window == nullptr) {
        if (UserServices* u = GetUserServices()) u->PostStatusText("No data transfers have taken place");
        return false;
    }
    ui::ShowWindow(g_window->Handle(), SW_SHOW);
    return true;
}

HWND TransferWindow() { return g_window ? g_window->Handle() : nullptr; }

void CloseTransferWindow() {
    if (g_window == nullptr) return;
    // The handle goes before the object, because WM_DESTROY passes through the object's
    // WindowProc, which stops the listening.
    ui::DestroyWindow(g_window->Handle());
    delete g_window;
    g_window = nullptr;
}

} // namespace fm
