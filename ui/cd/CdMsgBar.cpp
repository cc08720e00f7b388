/*
 * Shows small modeless windows that report on a long job and let the user cancel it. Each open bar
 * is a record in the list gBars, and the record's address is the handle that callers hold. A
 * caller creates a bar, sets the range, then moves the position or changes the text, calls
 * MsgBarPump regularly, asks MsgBarIsCancelled and finally calls MsgBarDestroy. There is no timer
 * or thread here: the blinking advances only inside MsgBarPump, and Cancel only sets a flag that
 * the job has to ask for.
 */
#include "ui/cd/CdMsgBar.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cd/CdMessages.h"
#include "core/UserServices.h"
#include "platform/base/Thread.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"

using editui::Item;
using ui::ControlKind;

// One open bar. The record owns its dialog, and MsgBarDestroy deletes both; owner is only
// borrowed.
struct MsgBarRecord {
    ui::Dialog* dialog = nullptr;
    HWND owner = nullptr;
    bool ownerWasEnabled = false;
    bool cancelled = false;
    bool withBar = false;
    char blinkText[64] = {};
    RECT barRect = {};
    // Never 0, since MsgBarSetPos divides by it.
    uint32_t range = 1;
    uint32_t position = 0;
    // The width last sent to the control, in pixels; it lets MsgBarSetPos skip updates that would
    // change nothing on screen.
    int32_t filled = 0;
    uint32_t lastBlink = 0;
    bool blinkOn = true;
    MsgBarRecord* next = nullptr;
    MsgBarRecord* prev = nullptr;
};

namespace {

MsgBarRecord* gBars = nullptr;

// Compares addresses only and never reads through bar, so a handle whose record is already deleted
// can be tested.
bool IsLive(HMSGBAR bar) {
    for (MsgBarRecord* r = gBars; r; r = r->next)
        if (r == bar) return bar != nullptr;
    return false;
}

void RegisterBarDialogs() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate bar = ui::NewDialogTemplate(kMsgBarDialogId, "", 190, 70);
    bar.items.push_back(Item(ControlKind::kStatic, kMsgBarTextId, "", 8, 6, 174, 9));
    bar.items.push_back(Item(ControlKind::kStatic, kMsgBarSubTextId, "", 8, 17, 174, 9));
    bar.items.push_back(Item(ControlKind::kProgress, kMsgBarAreaId, "", 10, 30, 170, 17));
    bar.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 70, 52, 50, 14));
    ui::RegisterDialogTemplate(bar);
    ui::DialogTemplate line = ui::NewDialogTemplate(kMsgLineDialogId, "", 190, 42);
    line.items.push_back(Item(ControlKind::kStatic, kMsgBarTextId, "", 8, 8, 174, 9));
    line.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 70, 24, 50, 14));
    ui::RegisterDialogTemplate(line);
}

class MsgBarDialog : public ui::Dialog {
public:
    // The template is chosen from record->withBar, so that field must be set before the dialog is
    // constructed.
    MsgBarDialog(MsgBarRecord* record, HWND owner)
        : ui::Dialog(record->withBar ? kMsgBarDialogId : kMsgLineDialogId, owner), record_(record) {}
    bool OnInitDialog() override { return false; }
    // Cancel only marks the bar; its owner closes it.
    void OnCancel() override {
        // The disabled button doubles as a latch: further cancels are ignored until
        // MsgBarEnableCancel enables it again.
        if (HWND b = GetDlgItem(IDCANCEL); b && ui::IsWindowEnabled(b)) {
            ui::EnableWindow(b, false);
            record_->cancelled = true;
        }
    }
    // Enter must not close the bar while the job still uses it.
    void OnOK() override {}

private:
    MsgBarRecord* record_;
};

void ShowFilled(MsgBarRecord* r) {
    // The bar control shows the filled part; its scale is the bar's pixel width.
    const int32_t width = r->barRect.right - r->barRect.left;
    ui::SendDlgItemMessage(r->dialog->Handle(), kMsgBarAreaId, PBM_SETRANGE, 0, LPARAM(width > 0 ? width : 1));
    ui::SendDlgItemMessage(r->dialog->Handle(), kMsgBarAreaId, PBM_SETPOS, WPARAM(r->filled), 0);
}

}  // namespace

HMSGBAR MsgBarCreate(HWND owner, bool withBar) {
    RegisterBarDialogs();
    auto* r = new MsgBarRecord;
    r->withBar = withBar;
    r->owner = owner;
    // Not the owner's child: the window layer disables the children of a disabled window, and
    // the bar's Cancel must stay usable while its owner is disabled.
    r->dialog = new MsgBarDialog(r, nullptr);
    if (!r->dialog->Create()) {
        const CdMsgArg arg("CreateDialog() failed in MsgBarCreate()");
        DispatchCdMessageText(2, FormatCdMessageToString(8006, 1, &arg, 1).c_str());
        delete r->dialog;
        delete r;
        return nullptr;
    }
    HWND dlg = r->dialog->Handle();
    if (owner) {
        RECT o{}, d{};
        ui::GetWindowRect(owner, &o);
        ui::GetWindowRect(dlg, &d);
        const int w = d.right - d.left, h = d.bottom - d.top;
        ui::MoveWindow(dlg, o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, w, h);
    }
    ui::ShowWindow(dlg, SW_SHOW);
    if (owner) {
        // Remembered so that bars can nest: a second bar over the same owner finds it disabled
        // already, and closing that bar leaves it disabled for the first one.
        r->ownerWasEnabled = ui::IsWindowEnabled(owner);
        ui::EnableWindow(owner, false);
    }
    if (withBar) {
        if (HWND area = ui::GetDlgItem(dlg, kMsgBarAreaId)) {
            ui::GetClientRect(area, &r->barRect);
            // The bar's height follows its width (10 : 170).
            const int32_t width = r->barRect.right - r->barRect.left;
            RECT a{};
            ui::GetWindowRect(area, &a);
            POINT p{a.left, a.top};
            ui::ScreenToClient(dlg, &p);
            // A 340 pixel wide bar becomes 20 high. MoveWindow wants a child's position in the
            // dialog's client coordinates, hence the conversion above; the rectangle is then read
            // again because the height has changed.
            ui::MoveWindow(area, p.x, p.y, width, width * 10 / 170);
            ui::GetClientRect(area, &r->barRect);
        }
        r->range = 1;
        r->position = 0;
        // Needed once here: MsgBarSetPos redraws only when the filled width changes, and that
        // starts at 0.
        ShowFilled(r);
    }
    r->lastBlink = plat::TickCount();
    r->next = gBars;
    if (gBars) gBars->prev = r;
    gBars = r;
    return r;
}

HMSGBAR MsgBarCreateProgress(HWND owner) { return MsgBarCreate(owner, true); }
HMSGBAR MsgBarCreateMessage(HWND owner) { return MsgBarCreate(owner, false); }

int32_t MsgBarDestroy(HMSGBAR bar) {
    if (!IsLive(bar)) return 0;
    // Unlinked before anything is torn down, so a call that arrives while the window is being
    // destroyed finds the handle dead.
    if (bar->prev) bar->prev->next = bar->next;
    else gBars = bar->next;
    if (bar->next) bar->next->prev = bar->prev;
    // The owner is enabled before the bar's window goes, because a disabled window cannot take
    // over the activation.
    if (bar->owner && bar->ownerWasEnabled) ui::EnableWindow(bar->owner, true);
    ui::DestroyWindow(bar->dialog->Handle());
    delete bar->dialog;
    delete bar;
    return 1;
}

int32_t MsgBarEnableCancel(HMSGBAR bar, bool enable) {
    if (!IsLive(bar)) return 0;
    ui::EnableWindow(ui::GetDlgItem(bar->dialog->Handle(), IDCANCEL), enable);
    // Cleared whether Cancel is being enabled or disabled, so an earlier cancel must be asked for
    // before this call.
    bar->cancelled = false;
    return 1;
}

int32_t MsgBarIsCancelled(HMSGBAR bar) { return IsLive(bar) && bar->cancelled ? 1 : 0; }

HWND MsgBarGetWindow(HMSGBAR bar) { return IsLive(bar) ? bar->dialog->Handle() : nullptr; }

int32_t MsgBarSetText(HMSGBAR bar, const char* text) {
    if (!IsLive(bar)) return 0;
    // Longer text is cut to 63 characters. The copy is kept because the blinking has to put the
    // text back after hiding it.
    std::snprintf(bar->blinkText, sizeof bar->blinkText, "%s", text ? text : "");
    bar->blinkOn = true;
    return bar->dialog->SetDlgItemText(kMsgBarTextId, bar->blinkText) ? 1 : 0;
}

int32_t MsgBarSetSubText(HMSGBAR bar, const char* text) {
    if (!IsLive(bar) || !bar->withBar) return 0;
    return bar->dialog->SetDlgItemText(kMsgBarSubTextId, text ? text : "") ? 1 : 0;
}

// Call this before the first MsgBarSetPos: a new bar has range 1, so a position of 50 would be cut
// to 1 and show as full. The position is kept and measured against the new range.
int32_t MsgBarSetRange(HMSGBAR bar, uint32_t range) {
    if (!IsLive(bar) || !bar->withBar || range == 0) return 0;
    bar->range = range;
    return MsgBarSetPos(bar, bar->position);
}

int32_t MsgBarSetPos(HMSGBAR bar, uint32_t position) {
    if (!IsLive(bar) || !bar->withBar) return 0;
    bar->position = position < bar->range ? position : bar->range;
    const int64_t width = bar->barRect.right - bar->barRect.left;
    // The 64-bit width keeps the product from overflowing: 400 pixels times position 20000000 is
    // beyond 32 bits. With width 170, position 50 and range 200 the result is 42, rounded down.
    const int32_t filled = int32_t(width * bar->position / bar->range);
    if (filled != bar->filled) {
        bar->filled = filled;
        ShowFilled(bar);
    }
    return 1;
}

int32_t MsgBarStep(HMSGBAR bar, uint32_t step) {
    if (!IsLive(bar) || !bar->withBar) return 0;
    return MsgBarSetPos(bar, bar->position + step);
}

int32_t MsgBarPump(HMSGBAR bar, uint32_t now) {
    if (!IsLive(bar)) return 0;
    ui::PumpPendingMessages();
    // Checked a second time because a handler run by the pump may have destroyed this bar.
    if (!IsLive(bar)) return 0;
    if (!bar->withBar && bar->blinkText[0]) {
        const uint32_t t = now ? now : plat::TickCount();
        // Unsigned subtraction stays right when the tick count wraps: from 4294967000 to 500 is
        // 796 ms, so the text toggles.
        if (t - bar->lastBlink >= kMsgBarBlinkMs) {
            bar->lastBlink = t;
            bar->blinkOn = !bar->blinkOn;
            bar->dialog->SetDlgItemText(kMsgBarTextId, bar->blinkOn ? bar->blinkText : "");
        }
    }
    return 1;
}

int32_t MsgBarFilledWidth(HMSGBAR bar) { return IsLive(bar) && bar->withBar ? bar->filled : 0; }
