/*
 * Lets a network thread get a login from the user through a dialog on the ui thread. AskOnUi
 * queues a question that lives on its own stack, has a message posted if the queue was empty, and
 * sleeps; AskWaitingNetworkLogins shows a dialog for the front question, writes the answer into it
 * and wakes the sleepers. One mutex guards the window, the queue and the results.
 * SetNetworkLoginWindow installs the hook on its first call and must have named a window before a
 * question can be asked.
 */
#include "filemanager/ui/NetworkLogin.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace fm {

namespace {

// One request, owned by the thread inside AskOnUi. The queue holds only its address, so a question
// leaves the queue under the same lock that sets done; after that the thread may return and the
// address is dead.
struct Question {
    std::string server;
    bool again = false;
    plat::net::SmbLogin login;
    bool done = false;
    bool given = false;
};

struct Asking {
    std::mutex lock;
    std::condition_variable answered;
    HWND window = nullptr;
    std::deque<Question*> waiting;
};

Asking& A() {
    static Asking a;
    return a;
}

// thread: the network layer's.
bool AskOnUi(const std::string& server, bool again, plat::net::SmbLogin* login) {
    Asking& a = A();
    Question q;
    q.server = server;
    q.again = again;
    q.login = *login;
    std::unique_lock<std::mutex> hold(a.lock);
    if (a.window == nullptr) return false;
    a.waiting.push_back(&q);
    // Only a question that finds the queue empty posts. Later ones are picked up by the loop that
    // is already due or running. If the post fails, the queue holds just this question.
    if (a.waiting.size() == 1 && !ui::PostMessage(a.window, kMsgNetworkLogin, 0, 0)) {
        a.waiting.clear();
        return false;
    }
    // The lock is released while sleeping. notify_all wakes each waiting thread, and the predicate
    // sends those whose own question is still open back to sleep.
    a.answered.wait(hold, [&] { return q.done; });
    if (q.given) *login = q.login;
    return q.given;
}

void EnsureLoginTemplate() {
    if (ui::FindDialogTemplate(kNetworkLoginTemplate)) return;
    using ui::ControlKind;
    ui::DialogTemplate t = ui::NewDialogTemplate(kNetworkLoginTemplate, "Network Login", 230, 84);
    t.items.push_back(ui::MakeDialogItem(ControlKind::kStatic, kLoginTextId, "", 7, 7, 216, 20));
    t.items.push_back(ui::MakeDialogItem(ControlKind::kStatic, -1, "&User name:", 7, 32, 60, 10));
    t.items.push_back(ui::MakeDialogItem(ControlKind::kEdit, kLoginUserId, "", 70, 30, 153, 12, WS_TABSTOP | WS_GROUP));
    t.items.push_back(ui::MakeDialogItem(ControlKind::kStatic, -1, "&Password:", 7, 48, 60, 10));
    t.items.push_back(ui::MakeDialogItem(ControlKind::kEdit, kLoginPasswordId, "", 70, 46, 153, 12, WS_TABSTOP | ES_PASSWORD));
    t.items.push_back(ui::MakeDialogItem(ControlKind::kDefButton, IDOK, "OK", 118, 64, 50, 14, WS_TABSTOP));
    t.items.push_back(ui::MakeDialogItem(ControlKind::kButton, IDCANCEL, "Cancel", 173, 64, 50, 14, WS_TABSTOP));
    ui::RegisterDialogTemplate(t);
}

class CNetworkLoginDialog final : public ui::Dialog {
public:
    // The comma expression registers the template before the base class is constructed with its
    // number.
    CNetworkLoginDialog(HWND owner, std::string text, std::string user)
        : ui::Dialog((EnsureLoginTemplate(), kNetworkLoginTemplate), owner), text_(std::move(text)), user_(std::move(user)) {}

    std::string user, password;

    bool OnInitDialog() override {
        const bool focus = ui::Dialog::OnInitDialog();
        SetDlgItemText(kLoginTextId, text_.c_str());
        SetDlgItemText(kLoginUserId, user_.c_str());
        return focus;
    }
    void OnOK() override {
        user = GetDlgItemText(kLoginUserId);
        password = GetDlgItemText(kLoginPasswordId);
        ui::Dialog::OnOK();
    }

private:
    const std::string text_, user_;
};

} // namespace

void SetNetworkLoginWindow(HWND window) {
    static std::once_flag installed;
    std::call_once(installed, [] { plat::net::SetSmbLoginQuestion(AskOnUi); });
    Asking& a = A();
    std::lock_guard<std::mutex> hold(a.lock);
    a.window = window;
    if (window != nullptr) return;
    // given stays false, so AskOnUi returns false, as after Cancel.
    for (Question* q : a.waiting) q->done = true;
    a.waiting.clear();
    a.answered.notify_all();
}

void AskWaitingNetworkLogins(HWND owner) {
    Asking& a = A();
    for (;;) {
        Question* q = nullptr;
        {
            std::lock_guard<std::mutex> hold(a.lock);
            if (a.waiting.empty()) return;
            q = a.waiting.front();
        }
        // Copies: the question's thread may stop waiting while the dialog is open.
        std::string server;
        bool again = false;
        plat::net::SmbLogin login;
        {
            std::lock_guard<std::mutex> hold(a.lock);
            if (a.waiting.empty() || a.waiting.front() != q) continue;
            server = q->server;
            again = q->again;
            login = q->login;
        }
        // Runs without the lock, so other threads can queue questions and the window can be
        // withdrawn while the user types.
        const bool given = RunNetworkLoginDialog(owner, server, again, &login);
        std::lock_guard<std::mutex> hold(a.lock);
        // Taken away meanwhile (the window went): the question is answered already.
        if (a.waiting.empty() || a.waiting.front() != q) continue;
        a.waiting.pop_front();
        q->login = login;
        q->given = given;
        q->done = true;
        a.answered.notify_all();
    }
}

bool RunNetworkLoginDialog(HWND owner, const std::string& server, bool again, plat::net::SmbLogin* login) {
    const std::string unc = "\\\\" + server;
    const std::string text = again ? "The user name or password for " + unc + " was refused. Enter them again:"
                                   : "Enter a user name and password for " + unc + ":";
    const std::string shown = login->workgroup.empty() ? login->user : login->workgroup + "\\" + login->user;
    CNetworkLoginDialog dialog(owner, text, shown);
    if (dialog.DoModal() != IDOK) return false;
    // The first backslash splits the entry: WORK\guest gives workgroup WORK and user guest, while
    // plain guest empties the workgroup even if one was set before.
    const size_t slash = dialog.user.find('\\');
    login->workgroup = slash == std::string::npos ? std::string() : dialog.user.substr(0, slash);
    login->user = slash == std::string::npos ? dialog.user : dialog.user.substr(slash + 1);
    login->password = dialog.password;
    return true;
}

} // namespace fm
