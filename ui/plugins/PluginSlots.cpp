#include "ui/plugins/PluginSlots.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/PopupContext.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/lv2/Lv2Host.h"
#include "plugins/FilterGraph.h"
#include "plugins/PluginHost.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"
#include "platform/ui/Window.h"
#include "ui/plugins/ChainEditor.h"
#include "ui/plugins/PluginProperties.h"
#include "ui/plugins/VstEditor.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/VipSkin.h"

namespace {

constexpr UINT kNoEffectItem = 34601;
constexpr UINT kLastPopupItem = 35199;
constexpr int32_t kMaxGroupMenus = 50;

VstPluginTable* TableOf(SampleInfo* si) { return si ? static_cast<VstPluginTable*>(si->si_Rt.tr_VstTable) : nullptr; }
FilterGraph* GraphOf(SampleInfo* si, bool pre) {
    return si ? static_cast<FilterGraph*>(pre ? si->si_Rt.tr_PreGraph : si->si_Rt.tr_PostGraph) : nullptr;
}

// What a track's slot holds: the pre graph's plug-ins, the pre-pass VST effects, the post
// graph's plug-ins, the post-pass VST effects.
struct SlotRef {
    GraphNode* node = nullptr;
    bool pre = false;
    int32_t index = -1;      // in the graph or the VST table
    VSTPlugin* vst = nullptr;
};

SlotRef ResolveSlot(SampleInfo* si, int32_t slot) {
    SlotRef r;
    if (!si || slot < 0) return r;
    const VstPluginTable* t = TableOf(si);
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool pre = pass == 0;
        if (const FilterGraph* g = GraphOf(si, pre)) {
            if (slot < g->count) return SlotRef{g->nodes[slot], pre, slot, nullptr};
            slot -= g->count;
        }
        for (int32_t i = 0; t && i < t->capacity; ++i) {
            VSTPlugin* p = t->slots[i];
            if (!p || ((p->LoadFlags() & kVstPre) != 0) != pre) continue;
            if (slot-- == 0) return SlotRef{nullptr, pre, i, p};
        }
    }
    return r;
}

void RedrawSlots(ProjektInfo* pi, SampleInfo* si) {
    DrawTrackPluginSlots(pi, si, &si->si_Panes[0], nullptr);
    InvalidateProjectWindow(pi, 5);
}

// The DirectX slot's plug-ins come before the VST effects in the menu's numbering; the list is
// cut where its ids would leave the popup block.
int32_t DirectXPluginCount() {
    return std::min(int32_t(plat::lv2::Plugins().size()), int32_t(kLastPopupItem - kNoEffectItem) / 2);
}

}  // namespace

int32_t GetTrackFxSlot(ProjektInfo*, SampleInfo* si, int32_t slot, char* name, int32_t size, uint32_t* state) {
    const SlotRef r = ResolveSlot(si, slot);
    if (!r.node && !r.vst) {
        if (name && size > 0) std::snprintf(name, size_t(size), "%s", "No Effect");
        return 0;
    }
    const bool bypassed = r.node ? r.node->state == kGraphNodeBypassed : (r.vst->LoadFlags() & kVstBypassed) != 0;
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", r.node ? r.node->info->name.c_str() : r.vst->GetName());
    if (state) *state = bypassed ? 0u : uint32_t(kHeOn);
    return 1;
}

int32_t TrackFxSlotCommand(ProjektInfo* pi, int32_t track, int32_t slot, int32_t command) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    const SlotRef r = ResolveSlot(si, slot);
    if (!r.node && !r.vst) return 0;
    auto bypassed = [&] { return r.node ? r.node->state == kGraphNodeBypassed : (r.vst->LoadFlags() & kVstBypassed) != 0; };
    auto setBypass = [&](bool on) {
        if (r.node) __atomic_store_n(&r.node->state, on ? kGraphNodeBypassed : kGraphNodeActive, __ATOMIC_RELEASE);
        else r.vst->SetFlags(kVstBypassed, on);
    };
    switch (command) {
    case kSlotQueryBypass:
        return bypassed() ? 1 : 0;
    case kSlotToggleBypass:
        // Switching a bypassed plug-in on switches the track's plug-ins on.
        if (bypassed()) si->si_Rt.tr_Flags |= kRtPlugins;
        setBypass(!bypassed());
        RedrawSlots(pi, si);
        return 1;
    case kSlotOpenEditor:
        si->si_Rt.tr_Flags |= kRtPlugins;
        if (bypassed()) {
            setBypass(false);
            RedrawSlots(pi, si);
        }
        if (r.vst) OpenVstEditor(r.vst, true);
        else ShowPluginPropertyWindow(r.node);
        return 0;
    case kSlotRemove:
        if (r.vst) CloseVstEditor(r.vst);
        else ClosePluginPropertyPage(r.node);
        if (r.node) RemoveTrackGraphNode(si, r.pre, r.index);
        else RemoveTrackVstEffect(si, r.index);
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
    ui::MenuItem dx{"DirectX", 0, ui::MF_POPUP, {}};
    const int32_t dxCount = DirectXPluginCount();
    for (int32_t i = 0; i < dxCount; ++i)
        dx.items.push_back({plat::lv2::Plugins()[size_t(i)].name, UINT(kNoEffectItem + 1 + UINT(i)), 0, {}});
    if (dx.items.empty()) dx.flags |= ui::MF_GRAYED, dx.items.push_back({"(none)", 0, ui::MF_GRAYED, {}});
    root.push_back(dx);
    const int32_t first = int32_t(kNoEffectItem) + 1 + dxCount;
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
    int32_t index = n - 2;
    if (index < DirectXPluginCount()) {
        if (index < 0) return;
        GraphNode* node = CreateGraphNode(plat::lv2::Plugins()[size_t(index)], VstHostSampleRate());
        if (!node) return;
        if (!InsertTrackGraphNode(si, false, node)) {
            ReleaseGraphNode(node);
            return;
        }
        ++pi->pi_EditCount;
        RedrawSlots(pi, si);
        ShowPluginPropertyWindow(node);
        return;
    }
    index -= DirectXPluginCount();
    if (index >= GetVstEffectCount()) return;
    VSTPlugin* p = CreateVstEffect(index);
    if (!p) return;
    if (!InsertTrackVstEffect(si, p, -1)) {
        delete p;
        return;
    }
    ++pi->pi_EditCount;
    RedrawSlots(pi, si);
    OpenVstEditor(p, true);
}

void RefreshPluginEditorTexts(uint32_t) { RunPluginTimer(); }

const char* DirectXPluginName(int32_t n) {
    const auto& list = plat::lv2::Plugins();
    return n >= 0 && size_t(n) < list.size() ? list[size_t(n)].name.c_str() : nullptr;
}

namespace {
GraphNode* ObjectNode(const PlayListEntry* ple, int32_t slot) {
    const auto* g = ple ? static_cast<const FilterGraph*>(ple->ple_FilterGraph) : nullptr;
    return g && slot >= 0 && slot < g->count ? g->nodes[slot] : nullptr;
}
void ClearGraphBypass(PlayListEntry* ple) { __atomic_fetch_and(&ple->ple_Flags2, ~uint32_t(kPle2GraphBypassed), __ATOMIC_ACQ_REL); }
}  // namespace

int32_t GetObjectFxSlot(const PlayListEntry* ple, int32_t slot, char* name, int32_t size, uint32_t* state) {
    const GraphNode* n = ObjectNode(ple, slot);
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", n ? n->info->name.c_str() : "No Effect");
    if (state) *state = n && n->state != kGraphNodeBypassed ? uint32_t(kHeOn) : 0u;
    return n ? 1 : 0;
}

int32_t ObjectFxSlotCommand(ProjektInfo* pi, PlayListEntry* ple, int32_t slot, int32_t command, int32_t plugin) {
    if (!pi || !ple) return 0;
    const PluginChain chain = ObjectPluginChain(ple);
    if (command == kSlotOpenEditor && slot < 0) {
        ClearGraphBypass(ple);
        OpenObjectChainEditor(pi, ple);
        return 1;
    }
    if (command == kSlotInsert) {
        if (!DirectXPluginName(plugin) || slot < 0) return 0;
        GraphNode* node = CreateGraphNode(plat::lv2::Plugins()[size_t(plugin)], VstHostSampleRate());
        if (!node) return 0;
        if (ObjectNode(ple, slot)) ObjectFxSlotCommand(pi, ple, slot, kSlotRemove, 0);
        const auto* g = static_cast<const FilterGraph*>(ple->ple_FilterGraph);
        if (!InsertChainGraphNode(chain, true, node, std::min(slot, g ? g->count : 0))) {
            ReleaseGraphNode(node);
            return 0;
        }
        ClearGraphBypass(ple);
        ++pi->pi_EditCount;
        ShowPluginPropertyWindow(node);
        return 1;
    }
    GraphNode* n = ObjectNode(ple, slot);
    if (!n) return 0;
    switch (command) {
    case kSlotQueryBypass:
        return n->state == kGraphNodeBypassed ? 1 : 0;
    case kSlotToggleBypass: {
        const bool on = n->state == kGraphNodeBypassed;
        if (on) ClearGraphBypass(ple);
        __atomic_store_n(&n->state, on ? kGraphNodeActive : kGraphNodeBypassed, __ATOMIC_RELEASE);
        ++pi->pi_EditCount;
        return 1;
    }
    case kSlotOpenEditor:
        ClearGraphBypass(ple);
        if (n->state == kGraphNodeBypassed) __atomic_store_n(&n->state, kGraphNodeActive, __ATOMIC_RELEASE);
        ShowPluginPropertyWindow(n);
        return 1;
    case kSlotRemove:
        ClosePluginPropertyPage(n);
        RemoveChainGraphNode(chain, true, slot);
        ++pi->pi_EditCount;
        return 1;
    default:
        return 0;
    }
}
