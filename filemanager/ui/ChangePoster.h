// Where the watchers of a file manager view post: the view's window, one message waiting per
// message and item at most, so a folder that keeps changing (a shared /tmp) does not flood the
// queue: the view lists the folder as it then is.
// thread: Post any; the rest ui.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

#include "filemanager/xChangeThread.h"
#include "platform/ui/Messages.h"

namespace fm {

class ChangePoster final : public xChangeWindow {
public:
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (hwnd_ == nullptr) return false;
        if (!waiting_.insert({message, wParam}).second) return true;
        if (ui::PostMessage(hwnd_, message, WPARAM(wParam), LPARAM(lParam))) return true;
        waiting_.erase({message, wParam});
        return false;
    }
    // The message is being handled: the next change posts again.
    void Taken(uint32_t message, uintptr_t item) {
        std::lock_guard<std::mutex> hold(lock_);
        waiting_.erase({message, item});
    }
    void SetWindow(HWND h) {
        std::lock_guard<std::mutex> hold(lock_);
        hwnd_ = h;
        waiting_.clear();
    }

private:
    std::mutex lock_;
    HWND hwnd_ = nullptr;
    std::set<std::pair<uint32_t, uintptr_t>> waiting_;
};

} // namespace fm
