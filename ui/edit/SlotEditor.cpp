#include "ui/edit/SlotEditor.h"

#include <set>
#include <vector>

#include "core/services/DspHostService.h"

namespace {

struct SlotDialog {
    CDSPAEngine* engine;
    int32_t tag;
    SlotEditor editor;
};

struct SlotChain {
    DspHostService* host = nullptr;
    std::vector<SlotEditor> editors;  // the last installed is asked first
    std::set<SlotDialog*> dialogs;
    void* (*nextCreate)(CDSPAEngine*, int32_t) = nullptr;
    int32_t (*nextRun)(void*, ProjektInfo*, const int32_t*) = nullptr;
    void (*nextDestroy)(void*) = nullptr;
};

SlotChain& Chain() {
    static SlotChain chain;
    return chain;
}

void* CreateSlotDialog(CDSPAEngine* engine, int32_t slot) {
    SlotChain& c = Chain();
    for (auto e = c.editors.rbegin(); e != c.editors.rend(); ++e) {
        if (!e->Takes(engine, slot)) continue;
        if (!engine) return nullptr;
        auto* d = new SlotDialog{engine, e->Remember ? e->Remember() : 0, *e};
        c.dialogs.insert(d);
        return d;
    }
    return c.nextCreate ? c.nextCreate(engine, slot) : nullptr;
}

int32_t RunSlotDialog(void* dialog, ProjektInfo* pi, const int32_t* placement) {
    SlotChain& c = Chain();
    auto* d = static_cast<SlotDialog*>(dialog);
    if (!c.dialogs.count(d)) return c.nextRun ? c.nextRun(dialog, pi, placement) : 2;
    return d->editor.Run(d->engine, d->tag, pi, placement);
}

void DestroySlotDialog(void* dialog) {
    SlotChain& c = Chain();
    auto* d = static_cast<SlotDialog*>(dialog);
    if (c.dialogs.erase(d)) {
        delete d;
        return;
    }
    if (c.nextDestroy) c.nextDestroy(dialog);
}

}  // namespace

void InstallSlotEditor(DspHostService& host, const SlotEditor& editor) {
    SlotChain& c = Chain();
    // A table not routed through the editors yet, though it may lie where an earlier program's
    // table lay (a second start-up in one process), is a host of its own.
    if (c.host != &host || host.CreateEffectDialog != CreateSlotDialog) {
        // A host of its own: what it answered so far stays behind the editors.
        c.host = &host;
        c.editors.clear();
        c.nextCreate = host.CreateEffectDialog;
        c.nextRun = host.RunEffectDialog;
        c.nextDestroy = host.DestroyDialog;
        host.CreateEffectDialog = CreateSlotDialog;
        host.RunEffectDialog = RunSlotDialog;
        host.DestroyDialog = DestroySlotDialog;
    }
    for (const SlotEditor& e : c.editors)
        if (e.Takes == editor.Takes && e.Run == editor.Run) return;
    c.editors.push_back(editor);
}
