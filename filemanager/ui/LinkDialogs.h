#pragma once
// The link settings dialogs: the passwords this program requires and sends, the folders it
// shares with linked computers (writable or not, documents opened or not) and the address its
// server listens on; and the proxy of outgoing TCP/IP links. Each edits the caller's values
// and writes them back to the profile on OK. thread: ui.
#include <cstdint>
#include <string>
#include <vector>

#include "filemanager/LinkSettings.h"
#include "filemanager/xLinkTable.h"
#include "platform/ui/Types.h"

namespace fmui {

constexpr int32_t kPasswordsDialogId = 47, kProxyDialogId = 48;
// The passwords dialog.
constexpr int32_t kConnectingId = 56, kConnectingAgainId = 57, kRequiredId = 58, kRequiredAgainId = 59,
                  kRequiredOnId = 60, kStoreId = 55;
constexpr int32_t kSharesListId = 61, kAddShareId = 62, kRemoveShareId = 63, kShareWritableId = 64,
                  kShareDocumentsId = 65, kServerAddressId = 66, kAddressWarningId = 67;
// The proxy dialog.
constexpr int32_t kProxyAddressId = 49, kProxyPortId = 52, kProxyOnId = 68;
// The TCP/IP link dialog.
constexpr int32_t kTcpIpLinkDialogId = 46;
constexpr int32_t kLinkAddressId = 49, kLinkConnectId = 50, kLinkPortId = 52, kLinkListenPortId = 53,
                  kLinkLocalAddressId = 54, kLinkLocalPortId = 66, kLinkProxyId = 63, kLinkPasswordsId = 64;
// The incoming connections and which connection the file manager browses (65 outgoing, 67
// incoming).
constexpr int32_t kLinkIncomingId = 51, kLinkUseOutgoingId = 65, kLinkUseIncomingId = 67;

struct LinkAccess {
    fm::TLinkSettings settings;
    std::vector<fm::TLinkShare> shares;
    std::string address = "127.0.0.1";
};

// IDOK when the values were taken (and written to the profile when one is given).
int RunPasswordsDialog(HWND owner, LinkAccess* access, const char* profile);
int RunProxyDialog(HWND owner, fm::TLinkSettings* settings, const char* profile);
// The passwords dialog over the profile's shares and address, its settings then given to the
// table's links.
int RunLinkAccessDialog(HWND owner, fm::xLinkTable* table, fm::TLinkSettings* settings, const char* profile);

// The outgoing TCP/IP link: connects to (or disconnects from) an address and port, through the
// proxy when it is on, with the outgoing password; lists the incoming connections (every
// 500 ms) and on OK makes the chosen one, outgoing or incoming, the link the file manager's
// TCP/IP node browses; opens the proxy and passwords dialogs. The address and port tried last
// are remembered for the run ("Remote Server" gives the first). IDOK or IDCANCEL.
int RunTcpIpLinkDialog(HWND owner, fm::xLinkTable* table, fm::TLinkSettings* settings, const char* profile);

} // namespace fmui
