#include "controlpanel/Panel.h"

#include <cstring>

#include "controlpanel/HWQueue.h"
#include "platform/ui/Messages.h"

namespace panel {

PanelState& State() {
    static PanelState s;
    return s;
}

InitControlPanelStruct CopyInitRecord(const InitControlPanelStruct* record) {
    InitControlPanelStruct copy;
    std::memset(&copy, 0, sizeof copy);
    if (!record) return copy;
    // The size field itself is always there; read it before trusting the rest.
    uint32_t size = 0;
    std::memcpy(&size, record, sizeof size);
    std::memcpy(&copy, record, size < sizeof copy ? size : sizeof copy);
    return copy;
}

namespace {

// Posted, so the pusher (the input thread) never waits for the host; the host drains the
// whole queue on each, so an extra notification finds it empty.
void NotifyHost(uint64_t hostWindow, uint32_t message) {
    if (hostWindow) ui::PostMessage(reinterpret_cast<HWND>(uintptr_t(hostWindow)), message, 0, 0);
}

}  // namespace

bool PushHWMessage(int32_t code, int32_t value, int32_t value2, int32_t reserved) {
    const bool queued = HWQueuePush(HWMessageEntry{code, value, value2, reserved});
    if (queued) NotifyHost(State().record.hostWindow, WM_CP_QUEUE);
    return queued;
}

bool PushPackedParameter(int32_t packedValue) {
    if (!State().open.load(std::memory_order_acquire)) return false;
    return PushHWMessage(213, packedValue, 0, 0);
}

uint32_t CallHandshakeAnswer(uint32_t challenge) {
    const HandshakeAnswerProc answer = State().record.handshakeAnswer;
    return answer ? answer(challenge) : 0;
}

}  // namespace panel
