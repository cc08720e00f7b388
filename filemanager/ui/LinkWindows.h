#pragma once
// Where the program's links meet the file manager's windows. The program installs the source
// of its link table (made when first asked, so a computer sharing nothing can still link out)
// and its settings; the links' notices for a window (the tree's listings) and the transfer
// sessions' notices are queued here and fetched by the windows on their own thread.
// thread: Deliver any; the rest ui.
#include <functional>
#include <string>
#include <vector>

#include "filemanager/LinkSettings.h"
#include "filemanager/xFInterpreter.h"
#include "platform/ui/Messages.h"

namespace fm {

class xLinkTable;

struct FileManagerLinks {
    std::function<xLinkTable*()> table;      // null when links cannot be made
    std::function<TLinkSettings*()> settings;
    std::string profile;
};
void SetFileManagerLinks(FileManagerLinks links);
xLinkTable* FileManagerLinkTable();
TLinkSettings* FileManagerLinkSettings();
const std::string& FileManagerProfile();

// Posted to a listening window when notices wait for it.
constexpr UINT kMsgLinkNotices = WM_USER + 0x271;
void ListenForLinkNotices(HWND window, bool on);
bool IsLinkWindow(uintptr_t window);
// A notice naming a window goes to it; a session's (no window) to every listener. False when
// nobody takes it.
bool DeliverLinkNotice(const xNotice& n);
bool IsSessionNotice(uint32_t message);
std::vector<xNotice> TakeLinkNotices(HWND window);

} // namespace fm
