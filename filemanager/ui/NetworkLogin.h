// The login a network server asks for, asked on the ui thread: the network layer's thread posts
// the question to the file manager's tree view and waits for the answer; the ui thread never
// waits for the network. A view gone answers its waiting questions with Cancel.
// thread: ui, except where noted.
#pragma once

#include <string>

#include "platform/net/Smb.h"
#include "platform/ui/Types.h"

namespace fm {

// Posted to the window that asks (no parameters).
constexpr UINT kMsgNetworkLogin = 32884;
// The dialog's items.
constexpr int32_t kNetworkLoginTemplate = 29170;
constexpr int32_t kLoginTextId = 1001, kLoginUserId = 1002, kLoginPasswordId = 1003;

// From now on the network's login questions go to the window; null: nobody asks (what waits
// is cancelled).
void SetNetworkLoginWindow(HWND window);
// The questions waiting are asked, one dialog each.
void AskWaitingNetworkLogins(HWND owner);
// The dialog: the server, the user name (a "DOMAIN\user" gives the workgroup) and the password;
// false on Cancel.
bool RunNetworkLoginDialog(HWND owner, const std::string& server, bool again, plat::net::SmbLogin* login);

} // namespace fm
