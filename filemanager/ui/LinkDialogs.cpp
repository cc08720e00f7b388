/*
 * Runs the modal dialogs that set up links to other computers: link access, proxy server and the
 * TCP/IP link. The Run functions at the end register a dialog's template, show it and, for the
 * first two, write the settings to the profile after OK. The link dialog opens the other two from
 * its buttons and works on the same settings object and link table as they do. The access dialog
 * edits a copy and hands it back once its checks pass, while the proxy dialog writes straight into
 * the caller's settings. The link dialog polls the table's sockets with a timer to keep its
 * captions and client list current.
 */
#include "filemanager/ui/LinkDialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Paths.h"
#include "core/UserServices.h"
#include "dialogs/SystemOptions.h"
#include "platform/base/Ini.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace fmui {
namespace {

using ui::ControlKind;
using ui::DialogItem;

constexpr uint32_t kErrorBox = 0x10; // the stop icon, OK
constexpr const char* kUnencrypted = "Not encrypted: listen elsewhere only in a network you trust.";

// Builds one template entry. The int arguments are narrowed here so that the calls below can pass
// plain numbers; WS_GROUP in style marks the control that begins a new group.
DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

void RegisterPasswords() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kPasswordsDialogId, "Link Access", 300, 238);
    t.items.push_back(Item(ControlKind::kStatic, -1, "Password sent when connecting:", 7, 7, 140, 9));
    t.items.push_back(Item(ControlKind::kEdit, kConnectingId, "", 150, 5, 90, 12, WS_GROUP | ES_PASSWORD));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Again:", 7, 22, 140, 9));
    t.items.push_back(Item(ControlKind::kEdit, kConnectingAgainId, "", 150, 20, 90, 12, ES_PASSWORD));
    t.items.push_back(Item(ControlKind::kCheckBox, kRequiredOnId, "Other computers need a password", 7, 38, 200, 10));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Required password (empty: keep it):", 7, 53, 140, 9));
    t.items.push_back(Item(ControlKind::kEdit, kRequiredId, "", 150, 51, 90, 12, ES_PASSWORD));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Again:", 7, 68, 140, 9));
    t.items.push_back(Item(ControlKind::kEdit, kRequiredAgainId, "", 150, 66, 90, 12, ES_PASSWORD));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Shared folders:", 7, 86, 140, 9));
    t.items.push_back(Item(ControlKind::kListBox, kSharesListId, "", 7, 96, 230, 70, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kAddShareId, "Add...", 243, 96, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kRemoveShareId, "Remove", 243, 113, 50, 14));
    t.items.push_back(Item(ControlKind::kCheckBox, kShareWritableId, "Writable", 7, 170, 80, 10));
    t.items.push_back(Item(ControlKind::kCheckBox, kShareDocumentsId, "Open documents", 90, 170, 100, 10));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Listen on address:", 7, 188, 80, 9));
    t.items.push_back(Item(ControlKind::kEdit, kServerAddressId, "", 90, 186, 80, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kAddressWarningId, kUnencrypted, 7, 202, 230, 18));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 243, 5, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 243, 22, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kStoreId, "Store", 243, 39, 50, 14));
    ui::RegisterDialogTemplate(t);
}

std::string ShareText(size_t i, const fm::TLinkShare& s) {
    std::string text = std::string(1, char('A' + i)) + ":\\ - " + s.name + "   " + s.root;
    if (s.writable) text += "   writable";
    if (s.documents) text += "   documents";
    return text;
}

// Edits link access on the private copy a_ and writes it to the caller's object through out_ only
// in Store(). List rows and a_.shares share their indexes, so a change to the vector has to be
// followed by FillShares. The caller's object must outlive the dialog.
class PasswordsDialog : public ui::Dialog {
public:
    PasswordsDialog(HWND owner, LinkAccess* access) : ui::Dialog(kPasswordsDialogId, owner), a_(*access), out_(access) {}

    bool OnInitDialog() override {
        SetDlgItemText(kConnectingId, a_.settings.outgoing.c_str());
        SetDlgItemText(kConnectingAgainId, a_.settings.outgoing.c_str());
        CheckDlgButton(kRequiredOnId, a_.settings.passwordRequired != 0 ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemText(kServerAddressId, a_.address.c_str());
        // Selects the first share and, through ShowShare, also sets the two check boxes and
        // enables or disables the buttons.
        FillShares(0);
        ShowWarning();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (i == kStoreId && code == int(BN_CLICKED)) {
            Store();
            return true;
        }
        if (i == kAddShareId && code == int(BN_CLICKED)) {
            AddShare();
            return true;
        }
        if (i == kRemoveShareId && code == int(BN_CLICKED)) {
            const int at = Selected();
            if (at >= 0) a_.shares.erase(a_.shares.begin() + at);
            // The selection moves to the row above the removed one: removing row 2 selects row 1.
            // Removing row 0, or having nothing selected, asks for row 0, which FillShares ignores
            // when the list is empty.
            FillShares(at > 0 ? at - 1 : 0);
            return true;
        }
        if ((i == kShareWritableId || i == kShareDocumentsId) && code == int(BN_CLICKED)) {
            const int at = Selected();
            if (at >= 0) {
                const bool on = IsDlgButtonChecked(i) == BST_CHECKED;
                (i == kShareWritableId ? a_.shares[size_t(at)].writable : a_.shares[size_t(at)].documents) = on;
                // The row's text contains the words for these flags, so the list is built again
                // with the same row selected.
                FillShares(at);
            }
            return true;
        }
        if (i == kSharesListId && code == int(LBN_SELCHANGE)) {
            ShowShare();
            return true;
        }
        if (i == kServerAddressId && code == int(EN_CHANGE)) {
            ShowWarning();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // A refused check leaves the dialog open with what was typed.
        if (Store()) EndDialog(IDOK);
    }

private:
    // Gives the index into a_.shares, or -1 without a selection. The list box reports no selection
    // as a negative number, and the upper bound keeps a row that no longer matches the vector from
    // being used as an index.
    int Selected() {
        const LRESULT at = ui::SendDlgItemMessage(Handle(), kSharesListId, LB_GETCURSEL, 0, 0);
        return at >= 0 && size_t(at) < a_.shares.size() ? int(at) : -1;
    }
    // Rebuilds the rows in the order of a_.shares, which Selected() relies on. Clearing the list
    // loses the selection, so the caller names the row to select; one out of range becomes row 0.
    // ShowShare is called directly at the end to bring the controls into line with the new
    // selection.
    void FillShares(int select) {
        HWND list = GetDlgItem(kSharesListId);
        ui::SendMessage(list, LB_RESETCONTENT, 0, 0);
        for (size_t i = 0; i < a_.shares.size(); ++i)
            ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ShareText(i, a_.shares[i]).c_str()));
        if (!a_.shares.empty())
            ui::SendMessage(list, LB_SETCURSEL, WPARAM(select >= 0 && size_t(select) < a_.shares.size() ? select : 0), 0);
        ShowShare();
    }
    // Shows the selected share's flags. With no selection, at is -1 and the && stops before the
    // vector is indexed; both boxes are then cleared and disabled together with Remove. Add
    // depends on the number of shares instead and is disabled at fm::kMostShares.
    void ShowShare() {
        const int at = Selected();
        CheckDlgButton(kShareWritableId, at >= 0 && a_.shares[size_t(at)].writable ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kShareDocumentsId, at >= 0 && a_.shares[size_t(at)].documents ? BST_CHECKED : BST_UNCHECKED);
        for (int32_t id : {kShareWritableId, kShareDocumentsId, kRemoveShareId}) ui::EnableWindow(GetDlgItem(id), at >= 0);
        ui::EnableWindow(GetDlgItem(kAddShareId), a_.shares.size() < fm::kMostShares);
    }
    void ShowWarning() {
        // The comparison is with the exact text, so the warning also shows while the field is
        // empty or the address is half typed.
        ui::ShowWindow(GetDlgItem(kAddressWarningId), GetDlgItemText(kServerAddressId) != "127.0.0.1" ? SW_SHOW : SW_HIDE);
    }
    void AddShare() {
        char path[kMaxPath] = {};
        if (a_.shares.size() >= fm::kMostShares || !BrowseForFolder(0, path, nullptr, Handle())) return;
        // Trailing slashes go before the comparison below, so "/home/docs/" and "/home/docs" count
        // as one folder. The size test stops at one character and so keeps "/" itself.
        std::string root = path;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        for (const fm::TLinkShare& s : a_.shares)
            if (s.root == root) return;
        fm::TLinkShare s;
        s.root = root;
        // The name is the last part of the path: "/home/docs" gives "docs". The root has nothing
        // after its slash and is named "/".
        s.name = root == "/" ? "/" : root.substr(root.rfind('/') + 1);
        a_.shares.push_back(std::move(s));
        FillShares(int(a_.shares.size()) - 1);
    }
    // The checks, then the values (a required password left empty keeps the one stored).
    bool Store() {
        const std::string connecting = GetDlgItemText(kConnectingId), connectingAgain = GetDlgItemText(kConnectingAgainId);
        const std::string required = GetDlgItemText(kRequiredId), requiredAgain = GetDlgItemText(kRequiredAgainId);
        const bool on = IsDlgButtonChecked(kRequiredOnId) == BST_CHECKED;
        // With both required fields empty and a valid verifier already stored, the check below is
        // told that no new password is needed. Without a stored one, ticking the box does demand a
        // password.
        const bool keep = required.empty() && requiredAgain.empty() && a_.settings.incoming.Valid();
        std::string why = fm::CheckPasswordPairs(connecting, connectingAgain, required, requiredAgain, on && !keep);
        const std::string address = GetDlgItemText(kServerAddressId);
        // The address is judged only when the passwords passed, so one message appears at a time
        // and the password problem comes first.
        if (why.empty() && !fm::ValidServerAddress(address)) why = "The address to listen on is no IPv4 address.";
        if (!why.empty()) {
            ShowMessage(why.c_str(), kErrorBox);
            return false;
        }
        // Nothing in a_.settings or a_.address changes before this point, so a refused Store
        // leaves them as they were. The caller's object gets the whole copy at the end, shares
        // included.
        a_.settings.outgoing = connectingAgain;
        // The required password is kept as the verifier made from it; an empty field leaves the
        // earlier verifier in place.
        if (!requiredAgain.empty()) a_.settings.incoming = fm::MakeLinkVerifier(requiredAgain);
        a_.settings.passwordRequired = on ? 1 : 0;
        a_.settings.madeUpPassword.clear();
        a_.address = address;
        *out_ = a_;
        return true;
    }

    LinkAccess a_;
    LinkAccess* out_;
};

void RegisterProxy() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kProxyDialogId, "Proxy Server", 200, 70);
    t.items.push_back(Item(ControlKind::kStatic, -1, "Address:", 7, 8, 50, 9));
    t.items.push_back(Item(ControlKind::kEdit, kProxyAddressId, "", 60, 6, 75, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Port:", 7, 24, 50, 9));
    t.items.push_back(Item(ControlKind::kComboDropDown, kProxyPortId, "", 60, 22, 75, 60));
    t.items.push_back(Item(ControlKind::kCheckBox, kProxyOnId, "Connect through the proxy", 7, 42, 130, 10));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 143, 5, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 143, 22, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Edits the caller's settings in place. The address is written at each accepted change, so Cancel
// does not undo it, while the port and the check box are read only on OK.
class ProxyDialog : public ui::Dialog {
public:
    ProxyDialog(HWND owner, fm::TLinkSettings* s) : ui::Dialog(kProxyDialogId, owner), s_(s) {}

    bool OnInitDialog() override {
        HWND combo = GetDlgItem(kProxyPortId);
        for (const std::string& port : fm::ProxyPortChoices(s_->proxyPort))
            ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port.c_str()));
        ui::SendMessage(combo, CB_SETCURSEL, 0, 0);
        ui::SendDlgItemMessage(Handle(), kProxyAddressId, EM_LIMITTEXT, 15, 0);
        // Set before the field is filled, so that a change notice caused by filling it finds the
        // same text and does nothing.
        accepted_ = s_->proxyAddress;
        SetDlgItemText(kProxyAddressId, accepted_.c_str());
        CheckDlgButton(kProxyOnId, s_->proxyEnabled ? BST_CHECKED : BST_UNCHECKED);
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (int32_t(id) == kProxyAddressId && code == int(EN_CHANGE)) {
            const std::string typed = GetDlgItemText(kProxyAddressId);
            // Ends the round that the SetDlgItemText below can start: by then accepted_ equals the
            // text put into the field, whether the input was taken or refused.
            if (typed == accepted_) return true;
            const std::string shown = fm::FilterProxyAddress(accepted_, typed);
            // The filter signals a refusal by returning the accepted text unchanged; the field is
            // then set back to it and the settings stay untouched.
            const bool refused = shown == accepted_;
            if (!refused) {
                accepted_ = shown;
                s_->proxyAddress = shown; // taken at once, as typed
            }
            if (shown != typed) {
                SetDlgItemText(kProxyAddressId, shown.c_str());
                // Replacing the text does not keep the caret where the user was typing, so it is
                // put at the end: for "192." that is position 4.
                ui::SendDlgItemMessage(Handle(), kProxyAddressId, EM_SETSEL, WPARAM(shown.size()), LPARAM(shown.size()));
            }
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        s_->proxyEnabled = IsDlgButtonChecked(kProxyOnId) == BST_CHECKED;
        const std::string port = GetDlgItemText(kProxyPortId);
        // An empty port field keeps the port already in the settings.
        if (!port.empty()) s_->proxyPort = port;
        EndDialog(IDOK);
    }

private:
    fm::TLinkSettings* s_;
    std::string accepted_;
};


void RegisterTcpIpLink() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kTcpIpLinkDialogId, "Tcp/ip Link", 240, 196);
    t.items.push_back(Item(ControlKind::kStatic, -1, "Address:", 7, 8, 60, 9));
    t.items.push_back(Item(ControlKind::kEdit, kLinkAddressId, "", 70, 6, 80, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Port:", 7, 24, 60, 9));
    t.items.push_back(Item(ControlKind::kComboDropDown, kLinkPortId, "", 70, 22, 80, 60));
    t.items.push_back(Item(ControlKind::kButton, kLinkConnectId, "C&onnect", 70, 40, 80, 14));
    t.items.push_back(Item(ControlKind::kStatic, -1, "This computer listens on port:", 7, 60, 120, 9));
    t.items.push_back(Item(ControlKind::kStatic, kLinkListenPortId, "", 130, 60, 40, 9));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Its end of the link:", 7, 76, 120, 9));
    t.items.push_back(Item(ControlKind::kStatic, kLinkLocalAddressId, "", 130, 76, 60, 9));
    t.items.push_back(Item(ControlKind::kStatic, kLinkLocalPortId, "", 192, 76, 40, 9));
    // WS_GROUP starts the radio group here and the incoming button joins it. The list below begins
    // the next group, which ends this one.
    t.items.push_back(Item(ControlKind::kRadioButton, kLinkUseOutgoingId, "Browse the outgoing connection", 7, 92, 200, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kRadioButton, kLinkUseIncomingId, "Browse the incoming connection:", 7, 106, 200, 10));
    t.items.push_back(Item(ControlKind::kListView, kLinkIncomingId, "", 7, 120, 226, 68,
                           WS_GROUP | ui::LVS_REPORT | ui::LVS_SINGLESEL | ui::LVS_SHOWSELALWAYS | ui::LVS_NOCOLUMNHEADER));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 183, 5, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kLinkProxyId, "Proxy...", 183, 22, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kLinkPasswordsId, "Passwords...", 183, 39, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// The address and port tried last, for the run.
struct RemoteServer {
    bool loaded = false;
    std::string address, port;
};
// Loads the last address and port from the profile on the first call and returns the same object
// from then on, so a different profile passed later has no effect. Callers get a reference and
// write into it; these functions do not put the values back into the profile.
RemoteServer& Remembered(const char* profile) {
    static RemoteServer r;
    if (!r.loaded) {
        char text[64] = {};
        plat::IniGetString(profile ? profile : "", "Remote Server", "IP Address", "127.0.0.1", text, int(sizeof text));
        r.address = text;
        plat::IniGetString(profile ? profile : "", "Remote Server", "Portnumber", "6681", text, int(sizeof text));
        r.port = text;
        r.loaded = true;
    }
    return r;
}

constexpr uintptr_t kLinkTimer = 1;

// Shows and controls the outgoing connection and lists the computers connected to this one. The
// sockets change while the dialog is open, so a timer calls Update() and RefreshIncoming() every
// 500 ms instead of waiting for notices. The table may be null in the methods that test it, and so
// may its socket manager and server; Client() and Connected() cover the outgoing side. The table,
// settings and profile text are borrowed and must outlive the dialog.
class TcpIpLinkDialog : public ui::Dialog {
public:
    TcpIpLinkDialog(HWND owner, fm::xLinkTable* table, fm::TLinkSettings* s, const char* profile)
        : ui::Dialog(kTcpIpLinkDialogId, owner), table_(table), s_(s), profile_(profile) {}

    bool OnInitDialog() override {
        RemoteServer& r = Remembered(profile_);
        HWND combo = GetDlgItem(kLinkPortId);
        std::vector<std::string> ports;
        // The remembered port goes first because entry 0 is selected below. The loop leaves it out
        // the second time: "6683" gives 6683, 6681, 6682, 6684, 6685, while "7000" gives six
        // entries.
        if (!r.port.empty()) ports.push_back(r.port);
        for (int p = 6681; p <= 6685; ++p)
            if (std::to_string(p) != r.port) ports.push_back(std::to_string(p));
        for (const std::string& p : ports) ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.c_str()));
        ui::SendMessage(combo, CB_SETCURSEL, 0, 0);
        ui::SendDlgItemMessage(Handle(), kLinkAddressId, EM_LIMITTEXT, 15, 0);
        SetDlgItemText(kLinkAddressId, r.address.c_str());
        const bool listening = table_ && table_->SocketManager() && table_->SocketManager()->Server();
        SetDlgItemText(kLinkListenPortId, listening ? std::to_string(table_->ServerPort()).c_str() : "");
        accepted_ = r.address;
        HWND list = GetDlgItem(kLinkIncomingId);
        RECT box{};
        ui::GetClientRect(list, &box);
        char empty[1] = {};
        // The address column takes the list's width less 60, but at least 40, and the port column
        // 40: a list 200 wide gets 140 and 40.
        ui::LVCOLUMN column{ui::LVCF_TEXT | ui::LVCF_WIDTH, ui::LVCFMT_LEFT, std::max(40, int(box.right - box.left) - 60), empty, 0};
        ui::SendMessage(list, ui::LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
        column.cx = 40;
        ui::SendMessage(list, ui::LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&column));
        // The order matters: the columns must exist before RefreshIncoming fills them, and
        // SelectInitialConnection needs the rows to focus one. It comes last so that its choice
        // replaces the default one made while filling.
        Update();
        RefreshIncoming();
        SelectInitialConnection();
        ui::SetTimer(Handle(), kLinkTimer, 500);
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (i == kLinkAddressId && code == int(EN_CHANGE)) {
            FilterAddress();
            return true;
        }
        // Below this line only button clicks are left, so the ids can be tested alone.
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        if (i == kLinkConnectId) {
            ConnectOrDisconnect();
            return true;
        }
        if (i == kLinkProxyId) {
            RunProxyDialog(Handle(), s_, profile_);
            return true;
        }
        if (i == kLinkPasswordsId) {
            RunLinkAccessDialog(Handle(), table_, s_, profile_);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kLinkTimer) {
            Update();
            RefreshIncoming();
            return 0;
        }
        // The timer is stopped while the window handle still exists, before the base class deals
        // with the message.
        if (message == WM_DESTROY) ui::KillTimer(Handle(), kLinkTimer);
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // The chosen connection becomes the one the TCP/IP node browses; an incoming choice
    // without a focused row leaves it as it was.
    void OnOK() override {
        fm::xSocketManager* m = table_ ? table_->SocketManager() : nullptr;
        if (m && Choice() == 0) {
            // With the outgoing side chosen but not connected, the active handle is left alone.
            if (Connected()) table_->SetActiveHandle(int32_t(m->HandleOf(Client())));
        } else if (m && m->Server() && m->Server()->ClientCount() > 0) {
            // This branch is also reached when neither radio button is set; a focused row is then
            // enough to choose.
            const int row = FocusedRow();
            if (row >= 0) {
                fm::TSocketData peer;
                // The row holds only text, so the peer is rebuilt from it and looked up at the
                // server. If it has disconnected since the list was filled and is not found, the
                // active handle stays as it is.
                peer.address = fm::xString(RowText(row, 0).c_str());
                peer.port = std::atoi(RowText(row, 1).c_str());
                if (fm::xClientSocket* c = m->Server()->FindClient(peer)) table_->SetActiveHandle(int32_t(m->HandleOf(c)));
            }
        }
        Remembered(profile_).port = GetDlgItemText(kLinkPortId);
        EndDialog(IDOK);
    }

private:
    fm::xClientSocket* Client() const {
        return table_ && table_->SocketManager() ? table_->SocketManager()->Client() : nullptr;
    }
    bool Connected() const { return Client() != nullptr && Client()->IsConnected(); }
    void Update() {
        const char* caption = Connected() ? "Disc&onnect" : "C&onnect";
        // Update runs on each timer tick, so the caption is written only when it differs, which
        // spares the button needless repaints.
        if (GetDlgItemText(kLinkConnectId) != caption) SetDlgItemText(kLinkConnectId, caption);
        fm::TSocketData local;
        if (Connected()) local = Client()->LocalAddress();
        SetDlgItemText(kLinkLocalAddressId, local.address.Text());
        SetDlgItemText(kLinkLocalPortId, std::to_string(local.port).c_str());
    }
    void ConnectOrDisconnect() {
        if (!table_) return;
        if (Connected()) {
            // The link is taken out of the table before the socket beneath it is closed.
            // UpdateChoice comes after both, because it asks whether the client is still
            // connected.
            table_->RemoveLink(table_->TcpClientLink());
            table_->SocketManager()->CloseClient();
            UpdateChoice();
            Update();
            return;
        }
        RemoteServer& r = Remembered(profile_);
        const std::string portText = GetDlgItemText(kLinkPortId);
        HWND combo = GetDlgItem(kLinkPortId);
        bool listed = false;
        for (LRESULT i = 0, n = ui::SendMessage(combo, CB_GETCOUNT, 0, 0); i < n && !listed; ++i) {
            char text[32] = {};
            // CB_GETLBTEXT is given no buffer size, so the length is asked first. Up to 31
            // characters fit beside the closing zero.
            if (ui::SendMessage(combo, CB_GETLBTEXTLEN, WPARAM(i), 0) < LRESULT(sizeof text)) {
                ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
                listed = portText == text;
            }
        }
        if (!listed) ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(portText.c_str()));
        r.port = portText;
        char* end = nullptr;
        const long port = std::strtol(portText.c_str(), &end, 10);
        std::string address = GetDlgItemText(kLinkAddressId);
        // An emptied address is the sign of failure for the rest of the method: it keeps the loop
        // below from running. "10.0.0" has two dots and is refused here.
        if (std::count(address.begin(), address.end(), '.') != 3) {
            ShowMessage("Incomplete IP address", kErrorBox);
            address.clear();
        } else if (!end || *end || port < 1 || port > 65535) {
            ShowMessage("The port is no number from 1 to 65535.", kErrorBox);
            address.clear();
        }
        // Tries again for as long as the user answers Yes. Any other answer empties the address
        // and ends the loop, and a successful start leaves by the break. Each try asks
        // ConnectTcpLink for a new link.
        while (!address.empty()) {
            r.address = address;
            if (table_->ConnectTcpLink(address.c_str(), uint16_t(port), *s_) != nullptr) {
                if (UserServices* u = GetUserServices()) u->PostStatusText("Contacting remote computer");
                UpdateChoice();
                break;
            }
            if (ShowMessage("Unable to establish communication.\nRetry connection ?", kMbYesNo) != kIdYes) address.clear();
        }
        Update();
    }

    // 0 outgoing, 1 incoming, -1 neither button set.
    int Choice() {
        if (IsDlgButtonChecked(kLinkUseOutgoingId) == BST_CHECKED) return 0;
        return IsDlgButtonChecked(kLinkUseIncomingId) == BST_CHECKED ? 1 : -1;
    }
    // Sets both buttons explicitly, so a choice other than 0 or 1 clears them both.
    void SetChoice(int choice) {
        CheckDlgButton(kLinkUseOutgoingId, choice == 0 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kLinkUseIncomingId, choice == 1 ? BST_CHECKED : BST_UNCHECKED);
    }
    // Only one kind of connection there: the choice follows it.
    void UpdateChoice() {
        fm::xSocketManager* m = table_ ? table_->SocketManager() : nullptr;
        const bool outgoing = Connected();
        const bool incoming = m && m->Server() && m->Server()->ClientCount() > 0;
        // When both kinds are there, or neither, the two flags are equal and the user's choice is
        // left alone.
        if (outgoing != incoming) SetChoice(outgoing ? 0 : 1);
    }
    int FocusedRow() {
        // Starting at -1 makes the search include row 0; the result is -1 when no row has the
        // focus.
        return int(ui::SendDlgItemMessage(Handle(), kLinkIncomingId, ui::LVM_GETNEXTITEM, WPARAM(-1), LPARAM(ui::LVNI_FOCUSED)));
    }
    std::string RowText(int row, int column) {
        char text[64] = {};
        ui::LVITEM item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = int(sizeof text);
        ui::SendDlgItemMessage(Handle(), kLinkIncomingId, ui::LVM_GETITEMTEXT, WPARAM(row), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // stateMask names the bits to change and state their new values, so both bits are switched on
    // and the others keep theirs. The row is then scrolled into view.
    void FocusRow(int row) {
        ui::LVITEM state{};
        state.stateMask = state.state = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
        ui::SendDlgItemMessage(Handle(), kLinkIncomingId, ui::LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
        ui::SendDlgItemMessage(Handle(), kLinkIncomingId, ui::LVM_ENSUREVISIBLE, WPARAM(row), 0);
    }
    // Copies the peers by value, so the result does not depend on the local array. Without a
    // manager or server it is empty.
    std::vector<fm::TSocketData> Peers() {
        std::vector<fm::TSocketData> out;
        fm::xSocketManager* m = table_ ? table_->SocketManager() : nullptr;
        if (!m || !m->Server()) return out;
        fm::TObjectArray<fm::TSocketData> peers;
        m->Server()->ListPeers(&peers);
        for (int i = 0; i < peers.Count(); ++i) out.push_back(*peers.At(i));
        return out;
    }
    // The server's clients, listed again when they changed; the focused row stays on its peer.
    void RefreshIncoming() {
        fm::xSocketManager* m = table_ ? table_->SocketManager() : nullptr;
        if (!m || !m->Server()) return;
        HWND list = GetDlgItem(kLinkIncomingId);
        if (m->Server()->TakeChanged()) {
            const int focused = FocusedRow();
            if (focused >= 0) focusedPeer_ = RowText(focused, 0) + ":" + RowText(focused, 1);
            ui::SendMessage(list, ui::LVM_DELETEALLITEMS, 0, 0);
            UpdateChoice();
        }
        // A list with rows is taken as current, since a change has just emptied it above. This
        // test also lets the first call fill the list when no change was reported.
        if (ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0) != 0 || m->Server()->ClientCount() == 0) return;
        int chosen = 0, row = 0;
        for (const fm::TSocketData& peer : Peers()) {
            std::string address = peer.address.Text(), port = std::to_string(peer.port);
            ui::LVITEM item{};
            item.mask = ui::LVIF_TEXT;
            item.iItem = row;
            item.pszText = address.data();
            const int at = int(ui::SendMessage(list, ui::LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
            // A failed insertion does not advance row, so the next peer is tried at the same
            // position.
            if (at < 0) continue;
            item.iSubItem = 1;
            item.pszText = port.data();
            ui::SendMessage(list, ui::LVM_SETITEMTEXT, WPARAM(at), reinterpret_cast<LPARAM>(&item));
            // If the remembered peer is gone, chosen stays 0 and the first row gets the focus.
            if (address + ":" + port == focusedPeer_) chosen = at;
            ++row;
        }
        if (row > 0) FocusRow(chosen);
    }
    // Once, at the start: the connection the node browses now, shown as the choice.
    void SelectInitialConnection() {
        fm::xSocketManager* m = table_ ? table_->SocketManager() : nullptr;
        const int32_t handle = table_ ? table_->ActiveHandle() : -1;
        // The sign is tested before the cast, which would turn -1 into a large unsigned handle.
        if (!m || handle < 0 || !m->IsValidHandle(uint32_t(handle))) {
            UpdateChoice();  // nothing chosen yet: the one kind of connection there, if only one
            return;
        }
        if (Client() && m->HandleOf(Client()) == uint32_t(handle)) {
            SetChoice(0);
            return;
        }
        SetChoice(1);
        if (!m->Server()) return;
        const std::vector<fm::TSocketData> peers = Peers();
        // The index is used as the row number, so the list must have been filled from Peers() in
        // the same order. That is why RefreshIncoming runs first in OnInitDialog.
        for (size_t i = 0; i < peers.size(); ++i) {
            fm::xClientSocket* c = m->Server()->FindClient(peers[i]);
            if (c && m->HandleOf(c) == uint32_t(handle)) FocusRow(int(i));
        }
    }
    // The address as typed, dots added and wrong input refused as the proxy's address is.
    void FilterAddress() {
        const std::string typed = GetDlgItemText(kLinkAddressId);
        if (typed == accepted_) return;
        const std::string shown = fm::FilterProxyAddress(accepted_, typed);
        if (shown != accepted_) {
            accepted_ = shown;
            // An accepted address is remembered at once, so it is shown again the next time even
            // if no connection was tried.
            Remembered(profile_).address = shown;
        }
        if (shown != typed) {
            SetDlgItemText(kLinkAddressId, shown.c_str());
            ui::SendDlgItemMessage(Handle(), kLinkAddressId, EM_SETSEL, WPARAM(shown.size()), LPARAM(shown.size()));
        }
    }

    fm::xLinkTable* table_;
    fm::TLinkSettings* s_;
    const char* profile_;
    std::string accepted_;
    // The peer RefreshIncoming last saw focused, as "address:port"; empty until a row had the
    // focus when a change arrived.
    std::string focusedPeer_;
};

} // namespace

// Stores to the profile only after OK. With a null profile the result stays in the caller's
// LinkAccess.
int RunPasswordsDialog(HWND owner, LinkAccess* access, const char* profile) {
    if (!access) return IDCANCEL;
    RegisterPasswords();
    PasswordsDialog dlg(owner, access);
    const int result = dlg.DoModal();
    if (result == IDOK && profile) {
        fm::StorePasswordSettings(profile, access->settings);
        fm::StoreLinkShares(profile, access->shares, access->address);
    }
    return result;
}

int RunLinkAccessDialog(HWND owner, fm::xLinkTable* table, fm::TLinkSettings* settings, const char* profile) {
    if (!settings) return IDCANCEL;
    // Shares and address are loaded fresh from the profile, while the passwords come from the
    // settings in use. After OK the settings are copied back and the table, if there is one, is
    // given the new password settings; from here shares and address go only to the profile.
    LinkAccess access;
    access.settings = *settings;
    if (profile) {
        access.shares = fm::LoadLinkShares(profile);
        access.address = fm::LoadServerAddress(profile);
    }
    const int result = RunPasswordsDialog(owner, &access, profile);
    if (result == IDOK) {
        *settings = access.settings;
        if (table) table->ApplyPasswordSettings(*settings);
    }
    return result;
}

int RunProxyDialog(HWND owner, fm::TLinkSettings* settings, const char* profile) {
    if (!settings) return IDCANCEL;
    RegisterProxy();
    ProxyDialog dlg(owner, settings);
    const int result = dlg.DoModal();
    if (result == IDOK && profile) fm::StoreLinkSettings(profile, *settings);
    return result;
}

} // namespace fmui

namespace fmui {

// StartClient() runs before the dialog is built, because the dialog's first update already asks
// the table's socket manager for the client. Nothing is written to the profile here; the proxy and
// access dialogs opened from it do their own storing.
int RunTcpIpLinkDialog(HWND owner, fm::xLinkTable* table, fm::TLinkSettings* settings, const char* profile) {
    if (!table || !settings) return IDCANCEL;
    table->StartClient();
    RegisterTcpIpLink();
    TcpIpLinkDialog dlg(owner, table, settings, profile);
    return dlg.DoModal();
}

} // namespace fmui
