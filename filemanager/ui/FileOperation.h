// The file manager's long file work on a worker thread while a small window shows what is
// being done with a bar and Cancel: deleting entries, copying and moving them into a folder.
// The ui thread waits in the window's loop, so the program keeps drawing; Cancel stops before
// the next entry (a copy: before the next block) and what was done stays done.
// thread: ui.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/CommonControls.h"
#include "platform/ui/Types.h"

namespace fm {

struct OperationResult {
    size_t done = 0;       // entries removed, or items copied or moved
    size_t total = 0;      // entries or items the work held
    bool cancelled = false;
    std::string failure;   // the message shown for what could not be done; empty none
};

// The entries (files, folders with all in them) for good; links are removed as links, nothing
// outside the entries is touched. A failure stops the work and names the entry and the reason.
OperationResult RunDelete(HWND owner, const std::vector<std::string>& paths);

// The entries into the folder (local, or a network place "smb://host/share/..."), each under its own name; a copy into the folder it comes
// from is named "Copy of name" ("Copy (2) of name" ...). An entry of that name already there
// is replaced only when the user says so (Yes; No skips the item, Cancel stops before the
// work); a folder is never put into itself. Each item is written under a hidden name and takes
// its own only when complete, so a cancelled or failed item leaves nothing behind and an
// item it replaces stays until then. A move renames where it can, else copies and removes the
// source once its copy is complete. Modes and times are kept; links are copied as links.
// Without `askReplace` nothing is asked: an entry already there keeps its place and the item
// is passed over.
OperationResult RunCopy(HWND owner, const std::vector<std::string>& paths, const std::string& folder, bool move,
                        bool askReplace = true);

// The paths of a drop another program made (its record stays the caller's).
std::vector<std::string> DroppedPaths(ui::HDROP drop);

// The name a copy into the folder it comes from takes.
std::string CopyName(const std::string& folder, const std::string& name);

namespace test {
// Called on the worker thread before each entry (delete) or file (copy) with its number from
// 0; empty: none.
void SetOperationGate(std::function<void(size_t)> gate);
} // namespace test

} // namespace fm
