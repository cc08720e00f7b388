/*
 * Gives engine code access to the main frame through provider entries, so it needs no window code
 * of its own. Calls with a null entry are dropped, and those with a result return 0 or null.
 */
#include "core/services/CommandsService.h"

KOR_SERVICE_STORAGE(CommandsService, commands)

namespace svc::commands {

intptr_t PostToMainFrame(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (auto* f = Provider().PostToMainFrame) return f(message, wParam, lParam);
    return 0;
}

void SendToMainFrame(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (auto* f = Provider().SendToMainFrame) f(message, wParam, lParam);
}

void* GetMainFrame() {
    if (auto* f = Provider().GetMainFrame) return f();
    return nullptr;
}

void* GetMainFrameChild() {
    if (auto* f = Provider().GetMainFrameChild) return f();
    return nullptr;
}

// Without an entry the notice is lost: handle and header are neither touched nor queued.
void PostBufferDone(uintptr_t handle, void* header) {
    if (auto* f = Provider().PostBufferDone) f(handle, header);
}

void DispatchBufferDone() {
    if (auto* f = Provider().DispatchBufferDone) f();
}

int32_t EscapeHeld() {
    if (auto* f = Provider().EscapeHeld) return f();
    return 0;
}

void DiscardKeyPresses() {
    if (g_table.DiscardKeyPresses) g_table.DiscardKeyPresses();
}

}  // namespace svc::commands
