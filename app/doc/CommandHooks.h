#pragma once
// The hooks through which later subsystems take commands of the document and the main frame,
// and the kind of the last input, which the main frame records before any window sees a
// message and the document's handlers read. thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

// ---- input state (read by the track view and the playback code) --------------------------
enum : int32_t { kInputMouse = 1, kInputSystemKey = 4, kInputKey = 0x1004 };
extern int32_t LastInputKind;

// A command whose work a later subsystem does: run does it, checked (may be null) gives its
// check mark. Without a hook the command is disabled.
struct CommandHook {
    void (*run)(UINT id) = nullptr;
    int32_t (*checked)(UINT id) = nullptr;
    // null: always enabled; otherwise the item is enabled, and runs, only while it answers 1.
    int32_t (*enabled)(UINT id) = nullptr;
};
void SetCommandHook(UINT id, CommandHook hook);
// The hook of id; null when none was set.
const CommandHook* FindCommandHook(UINT id);
