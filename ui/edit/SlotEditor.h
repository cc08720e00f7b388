#pragma once
// The editors of the engines' dialog slots (DspHostService's CreateEffectDialog, RunEffectDialog
// and DestroyDialog): each editor says which engine slots it answers and runs its modal dialog;
// every other slot, and every dialog object it did not make, goes on to what the host answered
// before. Thread: ui.

#include <cstdint>

struct CDSPAEngine;
struct DspHostService;
struct ProjektInfo;

struct SlotEditor {
    // Whether this editor answers `slot` of `engine` (engine may be null).
    bool (*Takes)(CDSPAEngine* engine, int32_t slot);
    // Shows the dialog on the engine; `tag` is what Remember gave when the dialog object was made,
    // `placement` the host's context and index or null. Returns 1 for OK, 2 for Cancel or when
    // it cannot run.
    int32_t (*Run)(CDSPAEngine* engine, int32_t tag, ProjektInfo* project, const int32_t* placement);
    // Optional: a value to keep with the dialog object from the moment it is made.
    int32_t (*Remember)() = nullptr;
};

// Puts the editor in front of what the host answers; installing the same editor twice keeps one.
void InstallSlotEditor(DspHostService& host, const SlotEditor& editor);
