#pragma once
// Service: Commands. The main frame as the engine tier sees it: its window, posted and sent
// messages, the keyboard state.
// Provider: main frame
#include <cstdint>

#include "core/services/Service.h"

struct CommandsService {
    // Posts a message to the main frame. thread: any. none: 0, there is no main frame.
    intptr_t (*PostToMainFrame)(uint32_t message, uintptr_t wParam, intptr_t lParam) = nullptr;
    // Sends a message to the main frame. none: nothing, there is no main frame.
    void (*SendToMainFrame)(uint32_t message, uintptr_t wParam, intptr_t lParam) = nullptr;
    // The main frame window. none: null.
    void* (*GetMainFrame)() = nullptr;
    // The active child window of the main frame. none: null.
    void* (*GetMainFrameChild)() = nullptr;
    // Message 957 for units that are not refilled on the playback thread. thread: any. none:
    // nothing.
    void (*PostBufferDone)(uintptr_t handle, void* header) = nullptr;
    // Handles the main thread's pending buffer-done messages (957) while the stop and close paths
    // wait for the units to go idle. thread: ui. none: nothing.
    void (*DispatchBufferDone)() = nullptr;
    // Escape held, or pressed since the last look, while a program window is active.
    // thread: any. none: false.
    int32_t (*EscapeHeld)() = nullptr;
    // Forgets pending Escape and space presses, so a key pressed before a preload does not
    // stop what it prepares. thread: ui. none: nothing.
    void (*DiscardKeyPresses)() = nullptr;
};
KOR_SERVICE(CommandsService, commands)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::commands {
intptr_t PostToMainFrame(uint32_t message, uintptr_t wParam, intptr_t lParam);
void SendToMainFrame(uint32_t message, uintptr_t wParam, intptr_t lParam);
void* GetMainFrame();
void* GetMainFrameChild();
void PostBufferDone(uintptr_t handle, void* header);
void DispatchBufferDone();
int32_t EscapeHeld();
void DiscardKeyPresses();
}  // namespace svc::commands
