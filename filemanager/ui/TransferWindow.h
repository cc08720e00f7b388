#pragma once
// The progress window of a link's data transfer: the file being sent, the bytes done of the
// session's total with a bar, and Cancel, which asks "Cancel data transfer operation ?" and on
// Yes ends the session on both sides (what arrived whole stays; a move's sources stay unless
// confirmed). Closing it only hides it; command 189 shows it again. One window, reused for
// each session.
// thread: ui.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Types.h"

namespace fm {

class xFInterpreter;

constexpr int32_t kTransferDialogId = 189, kTransferTextId = 1001, kTransferBytesId = 1002, kTransferBarId = 1003;

// Makes the window (hidden) when there is none, so that it hears a session's first notices;
// true when it was made now.
bool PrepareTransferWindow(HWND owner);
// Shows the window for the link's session just started; `ended` runs once when it ends.
void ShowTransferWindow(HWND owner, xFInterpreter* link, const std::string& caption, std::function<void()> ended);
// Command 189: raises the window, or says that no transfer took place. False then.
bool RaiseTransferWindow();
// The window, or null.
HWND TransferWindow();
void CloseTransferWindow();

} // namespace fm
