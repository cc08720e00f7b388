#include "ui/plugins/PluginSlots.h"

#include <cstdio>
#include <string>
#include <vector>

#include "controls/PopupContext.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "plugins/PluginHost.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/VipSkin.h"

namespace {

constexpr UINT kNoEffectItem = 34601;
constexpr int32_t kMaxGroupMenus = 50;

VstPluginTable* TableOf(SampleInfo* si) { return si ? static_cast<VstPluginTable*>(si->si_Rt.tr_VstTable) : nullptr; }

// The table index of a track's slot: the pre-pass plug-ins first, then the post-pass ones.
int32_t TableIndexOfSlot(SampleInfo* si, int32_t slot) {
    const VstPluginTable* t = TableOf(si);
    if (!t || slot < 0) return -1;
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < t->capacity; ++i) {
            const VSTPlugin* p = t->slots[i];
            if (!p || ((p->LoadFlags() & kVstPre) != 0) != (pass == 0)) continue;
            if (slot-- == 0) return i;
        }
    return -1;
}

void RedrawSlots(ProjektInfo* pi, SampleInfo* si) {
    DrawTrackPluginSlots(pi, si, &si->si_Panes[0], nullptr);
    InvalidateProjectWindow(pi, 5);
}

// DirectX-slot plug-ins come before the VST effects in the menu's numbering.
int32_t DirectXPluginCount() { return 0; }

}  // namespace

int32_t GetTrackFxSlot(ProjektInfo*, SampleInfo* si, int32_t slot, char* name, int32_t size, uint32_t* state) {
    VSTPlugin* p = VstSlotTableGet(TableOf(si), TableIndexOfSlot(si, slot));
    if (!p) {
        if (name && size > 0) std::snprintf(name, size_t(size), "%s", "No Effect");
        return 0;
    }
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", p->GetName());
    if (state) *state = (p->LoadFlags() & kVstBypassed) ? 0u : uint32_t(kHeOn);
    return 1;
}

int32_t TrackFxSlotCommand(ProjektInfo* pi, int32_t track, int32_t slot, int32_t command) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    const int32_t index = TableIndexOfSlot(si, slot);
    VSTPlugin* p = VstSlotTableGet(TableOf(si), index);
    if (!p) return 0;
    switch (command) {
    case kSlotQueryBypass:
        return (p->LoadFlags() & kVstBypassed) ? 1 : 0;
    case kSlotToggleBypass:
        // Switching a bypassed plug-in on switches the track's plug-ins on.
        if (p->LoadFlags() & kVstBypassed) si->si_Rt.tr_Flags |= kRtPlugins;
        p->SetFlags(kVstBypassed, !(p->LoadFlags() & kVstBypassed));
        RedrawSlots(pi, si);
        return 1;
    case kSlotOpenEditor:
        si->si_Rt.tr_Flags |= kRtPlugins;
        if (p->LoadFlags() & kVstBypassed) {
            p->SetFlags(kVstBypassed, false);
            RedrawSlots(pi, si);
        }
        return 0;
    case kSlotRemove:
        RemoveTrackVstEffect(si, index);
        ++pi->pi_EditCount;
        RedrawSlots(pi, si);
        return 1;
    default:
        return 0;
    }
}

void ToggleTrackFxSlot(ProjektInfo* pi, int32_t track, int32_t slot) { TrackFxSlotCommand(pi, track, slot, kSlotToggleBypass); }

void ShowEffectInsertMenu(ProjektInfo* pi, int32_t track, int32_t slot, int32_t x, int32_t y) {
    if (!pi || !TrackOfIndex(pi, track)) return;
    std::vector<ui::MenuItem> root;
    root.push_back({"No Effect", kNoEffectItem, 0, {}});
    const int32_t first = int32_t(kNoEffectItem) + 1 + DirectXPluginCount();
    ui::MenuItem vst{"VST FX", 0, ui::MF_POPUP, {}};
    std::vector<ui::MenuItem> groups;
    for (int32_t i = 0, n = GetVstEffectCount(); i < n; ++i) {
        char name[64] = "";
        const char* group = GetVstEffectInfo(i, name, int32_t(sizeof name));
        ui::MenuItem item{name, UINT(first + i), 0, {}};
        if (!group || !*group) {
            vst.items.push_back(item);
            continue;
        }
        ui::MenuItem* into = nullptr;
        for (ui::MenuItem& g : groups)
            if (g.text == group) into = &g;
        if (!into && groups.size() < size_t(kMaxGroupMenus)) {
            groups.push_back({group, 0, ui::MF_POPUP, {}});
            into = &groups.back();
        }
        (into ? into->items : vst.items).push_back(item);
    }
    vst.items.insert(vst.items.begin(), groups.begin(), groups.end());
    if (vst.items.empty()) vst.flags |= ui::MF_GRAYED, vst.items.push_back({"(none)", 0, ui::MF_GRAYED, {}});
    root.push_back(vst);
    HWND owner = ViewWindowOf(pi);
    POINT at{x, y};
    if (owner) ui::ClientToScreen(owner, &at);
    PopupScope scope(kPopupTrackFxSlot, slot, pi);
    SetCurrentTrack(pi, track, 0, 1);
    ui::HMENU menu = ui::RegisterMenu("~fx-insert", root);
    ui::TrackPopupMenu(menu, ui::TPM_RIGHTBUTTON, at.x, at.y, owner);
    ui::RegisterMenu("~fx-insert", {});
}

void RunFxSlotPopupItem(ProjektInfo* pi, int32_t kind, int32_t slot, int32_t n) {
    if (!pi || kind != kPopupTrackFxSlot) return;
    const int32_t track = GetCurrentTrack(pi);
    SampleInfo* si = TrackOfIndex(pi, track);
    if (!si) return;
    if (n == 1) {
        TrackFxSlotCommand(pi, track, slot, kSlotRemove);
        return;
    }
    int32_t index = n - 2 - DirectXPluginCount();
    if (index < 0 || index >= GetVstEffectCount()) return;
    VSTPlugin* p = CreateVstEffect(index);
    if (!p) return;
    if (!InsertTrackVstEffect(si, p, -1)) {
        delete p;
        return;
    }
    ++pi->pi_EditCount;
    RedrawSlots(pi, si);
}

void RefreshPluginEditorTexts(uint32_t) { RunPluginTimer(); }
