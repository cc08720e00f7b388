// The file manager's long file work on a worker thread while a small window shows what is
// being done with a bar and Cancel: deleting entries and all in them. The ui thread waits in the
// window's loop, so the program keeps drawing; Cancel stops before the next entry and what was
// done stays done.
// thread: ui.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

namespace fm {

struct OperationResult {
    size_t done = 0;       // entries removed
    size_t total = 0;      // entries the work held
    bool cancelled = false;
    std::string failure;   // the message shown for the entry that could not be done; empty none
};

// The entries (files, folders with all in them) for good; links are removed as links, nothing
// outside the entries is touched. A failure stops the work and names the entry and the reason.
OperationResult RunDelete(HWND owner, const std::vector<std::string>& paths);

namespace test {
// Called on the worker thread before each entry with its number (from 0); empty: none.
void SetOperationGate(std::function<void(size_t)> gate);
} // namespace test

} // namespace fm
