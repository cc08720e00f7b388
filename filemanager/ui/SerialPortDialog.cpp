/*
 * Lets the user choose a serial port and change the ports' line settings. On opening, each port is
 * borrowed from the manager just long enough to copy its settings as texts, and picks in the lists
 * change only those copies. OK writes the copies to the ports and reports the chosen port's
 * number, Cancel drops them, and both then remove the ports that are not to stay. A successful
 * Borrow is paired with a ReleaseByName under the same port name.
 */
#include "filemanager/ui/SerialPortDialog.h"

#include <string>
#include <vector>

#include "core/UserServices.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace fmui {
namespace {

using ui::ControlKind;
using ui::DialogItem;

constexpr uint32_t kStopIconBox = 0x10;
constexpr const char* kBps = " bps";

DialogItem PortItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

void RegisterSerialPort() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kSerialPortDialogId, "Serial Link", 230, 112);
    t.items.push_back(PortItem(ControlKind::kStatic, -1, "Port:", 7, 8, 50, 9));
    t.items.push_back(PortItem(ControlKind::kComboDropList, kSerialPortId, "", 60, 6, 100, 12, WS_GROUP));
    t.items.push_back(PortItem(ControlKind::kGroupBox, kSerialSettingsId, "Line settings", 4, 24, 160, 84));
    t.items.push_back(PortItem(ControlKind::kStatic, -1, "Baud rate:", 10, 38, 48, 9));
    t.items.push_back(PortItem(ControlKind::kComboDropList, kSerialBaudId, "", 60, 36, 100, 12));
    t.items.push_back(PortItem(ControlKind::kStatic, -1, "Data bits:", 10, 54, 48, 9));
    t.items.push_back(PortItem(ControlKind::kComboDropList, kSerialDataBitsId, "", 60, 52, 100, 12));
    t.items.push_back(PortItem(ControlKind::kStatic, -1, "Parity:", 10, 70, 48, 9));
    t.items.push_back(PortItem(ControlKind::kComboDropList, kSerialParityId, "", 60, 68, 100, 12));
    t.items.push_back(PortItem(ControlKind::kStatic, -1, "Stop bits:", 10, 86, 48, 9));
    t.items.push_back(PortItem(ControlKind::kComboDropList, kSerialStopBitsId, "", 60, 84, 100, 12));
    t.items.push_back(PortItem(ControlKind::kDefButton, IDOK, "OK", 173, 5, 50, 14, WS_GROUP));
    t.items.push_back(PortItem(ControlKind::kButton, IDCANCEL, "Cancel", 173, 22, 50, 14));
    t.items.push_back(PortItem(ControlKind::kButton, kSerialPasswordsId, "Passwords...", 173, 39, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// One port's settings as the dialog holds them until OK, each as the port's own text.
struct TSettingsEntry {
    // The baud rate is kept without the suffix its list shows, as these texts go back to the
    // port's setters unchanged. The order must match the braces in OnInitDialog: all six are
    // strings, so a mix-up would still compile.
    std::string portName, flowControl, stopBits, parity, dataBits, baudRate;
};

std::vector<std::string> Texts(void (*list)(fm::TObjectArray<fm::xString>*)) {
    fm::TObjectArray<fm::xString> a;
    list(&a);
    std::vector<std::string> out;
    for (int i = 0; i < a.Count(); ++i) out.push_back(a.At(i)->Text());
    return out;
}

class SerialPortDialog : public ui::Dialog {
public:
    // opened_ keeps the number the dialog was opened with, so that OnCancel knows which port to
    // leave in place.
    SerialPortDialog(HWND owner, fm::xSerialManager* manager, int32_t* selected, std::function<void(HWND)> passwords)
        : ui::Dialog(kSerialPortDialogId, owner), manager_(manager), selected_(selected), opened_(*selected),
          passwords_(std::move(passwords)) {}

    bool OnInitDialog() override {
        fm::TObjectArray<fm::xString> names;
        manager_->ListPorts(&names);
        int remembered = 0;
        HWND ports = GetDlgItem(kSerialPortId);
        for (int i = 0; i < names.Count(); ++i) {
            const fm::xString& name = *names.At(i);
            // Filled in step with the list's rows, even for a port that cannot be borrowed,
            // because CurrentPort uses the row as an index into ports_.
            ports_.push_back(name.Text());
            ui::SendMessage(ports, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.Text()));
            if (int32_t(manager_->PortNumber(name)) == *selected_) remembered = i;
            fm::xSerialPort* port = Borrow(name.Text());
            // A port that cannot be borrowed stays in the list but gets no entry, so
            // SettingChanged ignores it and OnOK leaves its settings alone.
            if (port == nullptr) continue;
            entries_.push_back({name.Text(), port->FlowControl().Text(), port->StopBits().Text(), port->Parity().Text(),
                                port->DataBits().Text(), port->BaudRate().Text()});
            manager_->ReleaseByName(name);
        }
        ui::EnableWindow(GetDlgItem(kSerialSettingsId), !ports_.empty());
        if (ports_.empty()) {
            ShowMessage("No COM ports opened with READ/WRITE access.", kStopIconBox);
            return true;
        }
        ui::SendMessage(ports, CB_SETCURSEL, WPARAM(remembered), 0);
        // Setting the selection from code sends no CBN_SELCHANGE, so the settings lists have to be
        // filled by this call.
        PortChanged();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (i == kSerialPasswordsId && code == int(BN_CLICKED)) {
            if (passwords_) passwords_(Handle());
            return true;
        }
        if (code == int(CBN_SELCHANGE)) {
            if (i == kSerialPortId) {
                PortChanged();
                return true;
            }
            if (i == kSerialBaudId || i == kSerialDataBitsId || i == kSerialParityId || i == kSerialStopBitsId) {
                SettingChanged(i);
                return true;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        const std::string chosen = CurrentPort();
        *selected_ = int32_t(manager_->PortNumber(fm::xString(chosen.c_str())));
        // Each entry is written, not just the chosen port's, as the user may have edited several
        // ports before OK. One that cannot be borrowed now is reported and skipped.
        for (const TSettingsEntry& e : entries_) {
            fm::xSerialPort* port = Borrow(e.portName);
            if (port == nullptr) continue;
            port->SetBaudRate(fm::xString(e.baudRate.c_str()));
            port->SetDataBits(fm::xString(e.dataBits.c_str()));
            port->SetParity(fm::xString(e.parity.c_str()));
            port->SetStopBits(fm::xString(e.stopBits.c_str()));
            // These three are not offered in the dialog; each port written gets the same fixed
            // texts.
            port->SetFlowControl(fm::xString("None"));
            port->SetInQueue(fm::xString("4096"));
            port->SetOutQueue(fm::xString("0"));
            manager_->ReleaseByName(fm::xString(e.portName.c_str()));
        }
        // Comes after the writing, since it removes the ports just written to, apart from the
        // chosen one.
        CloseAllBut(*selected_);
        EndDialog(IDOK);
    }

    void OnCancel() override {
        CloseAllBut(opened_);
        EndDialog(IDCANCEL);
    }

private:
    // A port lent for a moment; a port another borrower holds is reported.
    fm::xSerialPort* Borrow(const std::string& name) {
        // Null when the manager does not hand the port out. The cast keeps null as null, so
        // callers test the result and give back only a port they really got.
        fm::xDataChannel* channel = manager_->AcquireByName(fm::xString(name.c_str()));
        if (channel == nullptr) ShowMessage(("Unable to gain access to " + name).c_str(), kStopIconBox);
        return static_cast<fm::xSerialPort*>(channel);
    }
    std::string CurrentPort() {
        // CB_GETCURSEL gives -1 when nothing is selected. That, or a row past the end, yields an
        // empty name, on which PortChanged stops after emptying the lists.
        const LRESULT at = ui::SendDlgItemMessage(Handle(), kSerialPortId, CB_GETCURSEL, 0, 0);
        return at >= 0 && size_t(at) < ports_.size() ? ports_[size_t(at)] : std::string();
    }
    TSettingsEntry* EntryOf(const std::string& name) {
        for (TSettingsEntry& e : entries_)
            if (e.portName == name) return &e;
        return nullptr;
    }
    void Fill(int32_t id, const std::vector<std::string>& texts, const std::string& current, const char* suffix) {
        HWND list = GetDlgItem(id);
        LRESULT select = -1;
        for (const std::string& t : texts) {
            // The suffix is for display only: 9600 is added as "9600 bps" but compared with the
            // current setting as 9600, and shown_ keeps the bare text for SettingChanged.
            const LRESULT at = ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((t + suffix).c_str()));
            if (t == current) select = at;
        }
        if (select >= 0) ui::SendMessage(list, CB_SETCURSEL, WPARAM(select), 0);
        shown_[Slot(id)] = texts;
    }
    // Index into shown_, from 0 to 3. An id other than the first three counts as the stop bits, so
    // callers must pass one of the four list ids.
    static size_t Slot(int32_t id) {
        return id == kSerialBaudId ? 0 : id == kSerialDataBitsId ? 1 : id == kSerialParityId ? 2 : 3;
    }
    void PortChanged() {
        // Emptied first, so that a port that cannot be borrowed shows empty lists instead of the
        // previous port's settings.
        for (int32_t id : {kSerialBaudId, kSerialDataBitsId, kSerialParityId, kSerialStopBitsId}) {
            ui::SendDlgItemMessage(Handle(), id, CB_RESETCONTENT, 0, 0);
            shown_[Slot(id)].clear();
        }
        const std::string name = CurrentPort();
        TSettingsEntry* e = EntryOf(name);
        // The port itself is not used here; borrowing only tests that it is available and is
        // undone at the end.
        if (name.empty() || Borrow(name) == nullptr) return;
        // Empty settings for a port that could not be borrowed when the dialog opened but can be
        // now.
        const TSettingsEntry none;
        const TSettingsEntry& s = e ? *e : none;
        Fill(kSerialBaudId, Texts(&fm::xSerialPort::ListBaudRates), s.baudRate, kBps);
        Fill(kSerialDataBitsId, Texts(&fm::xSerialPort::ListDataBits), s.dataBits, "");
        Fill(kSerialParityId, Texts(&fm::xSerialPort::ListParities), s.parity, "");
        Fill(kSerialStopBitsId, Texts(&fm::xSerialPort::ListStopBits), s.stopBits, "");
        manager_->ReleaseByName(fm::xString(name.c_str()));
    }
    void SettingChanged(int32_t id) {
        TSettingsEntry* e = EntryOf(CurrentPort());
        const LRESULT at = ui::SendDlgItemMessage(Handle(), id, CB_GETCURSEL, 0, 0);
        const std::vector<std::string>& texts = shown_[Slot(id)];
        if (e == nullptr || at < 0 || size_t(at) >= texts.size()) return;
        const std::string& text = texts[size_t(at)];
        (id == kSerialBaudId ? e->baudRate : id == kSerialDataBitsId ? e->dataBits : id == kSerialParityId ? e->parity : e->stopBits) = text;
    }
    void CloseAllBut(int32_t number) {
        // Removes each listed port whose number differs; if none has the given number, all of them
        // go.
        fm::TObjectArray<fm::xString> names;
        manager_->ListPorts(&names);
        for (int i = 0; i < names.Count(); ++i)
            if (int32_t(manager_->PortNumber(*names.At(i))) != number) manager_->RemovePort(*names.At(i));
    }

    fm::xSerialManager* manager_;
    int32_t* selected_;
    const int32_t opened_;
    std::function<void(HWND)> passwords_;
    std::vector<std::string> ports_;
    std::vector<TSettingsEntry> entries_;
    std::vector<std::string> shown_[4]; // the texts of the four settings lists, without " bps"
};

} // namespace

// Without a manager or a place for the result no dialog is shown, and the caller sees a Cancel.
int RunSerialPortDialog(HWND owner, fm::xSerialManager* manager, int32_t* selected, std::function<void(HWND)> passwords) {
    if (!manager || !selected) return IDCANCEL;
    RegisterSerialPort();
    SerialPortDialog dlg(owner, manager, selected, std::move(passwords));
    return dlg.DoModal();
}

} // namespace fmui
