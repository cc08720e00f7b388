#pragma once
// The window-tier side of UserServices: message boxes and requesters drawn with our dialog
// class from templates registered here, boxes handed from other threads to the main
// thread, the progress state of the main frame's bar and the message pump.
// Everything is for the ui thread unless it says otherwise.
#include "core/UserServices.h"
#include "platform/ui/Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace controls {

// Control ids inside the boxes; the requesters' text and check box are those of
// controls/Requesters.h.
constexpr int32_t kBoxTextId = 0xFFFF;
constexpr int32_t kDontAskCheckId = 590;

class WindowUserServices : public UserServices {
public:
    WindowUserServices();
    ~WindowUserServices() override;

    // thread: ui. 0 when called from another thread or the box could not be made.
    int32_t MessageBox(const char* text, uint32_t type, int32_t helpId) override;
    int32_t TwoChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId) override;
    // Pending messages are handled first; a queued Cancel command (2) and input are dropped.
    int32_t TwoChoicesAsk(const char* text, int32_t firstCaptionId, int32_t secondCaptionId, uint32_t flags,
                          bool* dontAskTicked) override;
    int32_t ThreeChoices(const char* text, int32_t c1, int32_t c2, int32_t c3) override;
    // thread: any. Keeps one text: a second one before the first was shown replaces it.
    int32_t DeferMessageBox(const char* text, uint32_t type) override;
    // The main frame's status bar takes the text through the installed sink.
    void PostStatusText(const char* text) override;
    void SetStatusTextSink(void (*sink)(const char* text)) { statusSink_ = sink; }
    const std::string& LastStatusText() const { return statusText_; }

    // The main frame draws the bar through this sink (none installed: only the state is kept).
    struct ProgressSink {
        void (*start)(int64_t start, int64_t end, int32_t textId) = nullptr;
        void (*step)(int64_t position) = nullptr;
        void (*end)() = nullptr;
    };
    void SetProgressSink(const ProgressSink& sink) { progressSink_ = sink; }
    void StartProgressBar(void* owner, int64_t start, int64_t end, int32_t textId, uint32_t flags) override;
    void StepProgressBar(void* owner, int64_t position) override;
    void EndProgressBar() override;
    bool PostProgressRecord(ProgressRecord* record, int32_t word) override;
    void PumpMessages() override;
    // Input for windows other than the abort window is dropped meanwhile; Enter, Escape
    // or Space in the abort window are taken out and end its service.
    void PumpProgressMessages() override;
    bool EscapeDown() override;
    bool AltDown() override;
    bool OwnWindowActive() override;

    // The bar as the main frame would show it.
    struct BarState {
        bool running = false;
        void* owner = nullptr;
        int64_t start = 0, end = 0, position = 0;
        int32_t textId = 0;
    };
    const BarState& Bar() const { return bar_; }

    // The main thread's handler of the private messages (a hidden window of ours).
    void OnDeferredBox(uint32_t type);
    // Deferred boxes and progress records are posted to this window while it exists (the
    // main frame takes them); null: to our own hidden window again.
    void SetMessageWindow(HWND window) { target_.store(window); }
    HWND MessageWindow() const;

private:
    class ServiceWindow;
    std::unique_ptr<ServiceWindow> window_;
    std::mutex deferredLock_;
    std::string deferred_;
    BarState bar_;
    std::string statusText_;
    void (*statusSink_)(const char* text) = nullptr;
    ProgressSink progressSink_;
    std::atomic<HWND> target_{nullptr};
};

// thread: ui, after the application exists. Installs one WindowUserServices for the
// process (again: the same one) and returns it.
WindowUserServices* InstallWindowUserServices();
// Uninstalls and destroys it (before the application ends).
void UninstallWindowUserServices();

}  // namespace controls
