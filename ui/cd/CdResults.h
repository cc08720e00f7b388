#pragma once
// The "Results Window" of a CD write: every message the CD layer reports while it is open, one
// line each in the colour of its type, scrolled by lines and pixels; "Clear" empties it, "Close"
// hides it. It is made hidden and shows itself with the first message. ui thread.
#include <cstdint>
#include <memory>

#include "platform/ui/Types.h"

class CResult;

enum : int32_t {
    kResultsDialogId = 104,
    kRwPaneId = 1160,
    kRwClearId = 5005,
    kRwCloseId = 5008,
};

class CdResultsWindow {
public:
    // The first open one is the program's results window (CResult::Current); another one only
    // marks itself secondary and gets no messages.
    explicit CdResultsWindow(HWND owner);
    ~CdResultsWindow();
    CdResultsWindow(const CdResultsWindow&) = delete;
    CdResultsWindow& operator=(const CdResultsWindow&) = delete;

    HWND Handle() const;
    HWND Pane() const;
    CResult& Results();
    // The first line shown and the pixels scrolled to the left.
    int32_t TopLine() const;
    int32_t LeftPixels() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
