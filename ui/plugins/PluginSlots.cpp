/*
 * Turns the flat slot numbers of tracks, the first master section and objects into the plug-ins
 * behind them and runs commands on those. The insert menu codes a choice as an item id, and
 * RunFxSlotPopupItem decodes it by the same counts of DirectX plug-ins, VST effects and
 * instruments, so both sides must number alike. The rest gives tracks their instruments and routes
 * the instruments' output pairs by key. A slot number is a position worked out on each call, so
 * removing a plug-in moves the later ones down.
 */
#include "ui/plugins/PluginSlots.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/PopupContext.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/IntTable.h"
#include "core/ProjektInfo.h"
#include "mixer/model/RoutingWords.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/MixerService.h"
#include "mixer/model/MasterRecords.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/lv2/Lv2Host.h"
#include "plugins/FilterGraph.h"
#include "plugins/Instruments.h"
#include "plugins/Lv2Instrument.h"
#include "edit/TrackEdit.h"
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

// Handlers get the id less 34600, so this item arrives as n 1 and the first plug-in as n 2.
constexpr UINT kNoEffectItem = 34601;
constexpr UINT kLastPopupItem = 35199;
constexpr int32_t kMaxGroupMenus = 50;


// What a track's slot holds: the pre graph's plug-ins, the pre-pass VST effects, the post
// graph's plug-ins, the post-pass VST effects.
struct SlotRef {
    // At most one of node and vst is set; both null means an empty slot.
    GraphNode* node = nullptr;
    bool pre = false;
    int32_t index = -1;      // in the graph or the VST table
    VSTPlugin* vst = nullptr;
};

// Counts slot down through the pre graph, the pre-pass effects, the post graph and the post-pass
// effects. With two pre nodes, one pre effect and one post node, slot 3 drops to 1 after the pre
// graph, to 0 after the effect, and so finds post node 0.
SlotRef ResolveChainSlot(const PluginChain& c, int32_t slot) {
    SlotRef r;
    if (slot < 0) return r;
    // The chain holds addresses of the owner's table and graph pointers; the address or the
    // pointer behind it may be null, which counts as no plug-ins.
    const VstPluginTable* t = c.table ? static_cast<const VstPluginTable*>(*c.table) : nullptr;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool pre = pass == 0;
        if (const FilterGraph* g = c.graphs[pass] ? static_cast<const FilterGraph*>(*c.graphs[pass]) : nullptr) {
            if (slot < g->count) return SlotRef{g->nodes[slot], pre, slot, nullptr};
            slot -= g->count;
        }
        // The table can have gaps and mixes pre and post effects, so entries that don't belong to
        // this pass are passed over without using up a slot number. The index returned is the
        // table position, which removal needs.
        for (int32_t i = 0; t && i < t->capacity; ++i) {
            VSTPlugin* p = t->slots[i];
            if (!p || ((p->LoadFlags() & kVstPre) != 0) != pre) continue;
            if (slot-- == 0) return SlotRef{nullptr, pre, i, p};
        }
    }
    return r;
}

SlotRef ResolveSlot(SampleInfo* si, int32_t slot) { return si ? ResolveChainSlot(TrackPluginChain(si), slot) : SlotRef{}; }

void RedrawSlots(ProjektInfo* pi, SampleInfo* si) {
    DrawTrackPluginSlots(pi, si, &si->si_Panes[0], nullptr);
    InvalidateProjectWindow(pi, 5);
}

// The DirectX slot's plug-ins come before the VST effects in the menu's numbering; the list is
// cut where its ids would leave the popup block.
int32_t DirectXPluginCount() {
    // The cap is (35199 - 34601) / 2 = 299 plug-ins, which leaves the other half of the ids to VST
    // effects and instruments. Every id calculation has to use this count and not the size of the
    // plug-in list.
    return std::min(int32_t(plat::lv2::Plugins().size()), int32_t(kLastPopupItem - kNoEffectItem) / 2);
}

}  // namespace

// An empty slot gives the name "No Effect" and leaves *state untouched, so the caller has to
// preset it. The name and state pointers may be null.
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

namespace {

// A slot command on an owner's chains; redraw: the owner's display afterwards.
int32_t ChainSlotCommand(ProjektInfo* pi, const PluginChain& c, int32_t slot, int32_t command, void (*redraw)(ProjektInfo*, void*),
                         void* owner) {
    // Resolved once, before anything changes; node, effect and index below all refer to the chain
    // as it is now.
    const SlotRef r = ResolveChainSlot(c, slot);
    if (!r.node && !r.vst) return 0;
    // The atomic OR sets this one bit and keeps changes another thread makes to the rest of the
    // word. A chain without a switch word is left alone.
    auto switchOn = [&] {
        if (c.switchWord) __atomic_fetch_or(c.switchWord, c.switchBit, __ATOMIC_ACQ_REL);
    };
    auto bypassed = [&] { return r.node ? r.node->state == kGraphNodeBypassed : (r.vst->LoadFlags() & kVstBypassed) != 0; };
    // A graph node keeps its bypass as a state value, a VST effect as a load flag; the lambdas
    // hide that difference from the commands.
    auto setBypass = [&](bool on) {
        if (r.node) __atomic_store_n(&r.node->state, on ? kGraphNodeBypassed : kGraphNodeActive, __ATOMIC_RELEASE);
        else r.vst->SetFlags(kVstBypassed, on);
    };
    switch (command) {
    case kSlotQueryBypass:
        return bypassed() ? 1 : 0;
    case kSlotToggleBypass:
        // Switching a bypassed plug-in on switches the owner's plug-ins on.
        if (bypassed()) switchOn();
        setBypass(!bypassed());
        redraw(pi, owner);
        return 1;
    case kSlotOpenEditor:
        // Opening the editor also makes the plug-in run: the owner is switched on and the
        // plug-in's own bypass lifted.
        switchOn();
        if (bypassed()) {
            setBypass(false);
            redraw(pi, owner);
        }
        if (r.vst) OpenVstEditor(r.vst, true);
        else ShowPluginPropertyWindow(r.node);
        return 0;
    case kSlotRemove:
        // The window is closed first, while the plug-in it shows is still in the chain.
        if (r.vst) CloseVstEditor(r.vst);
        else ClosePluginPropertyPage(r.node);
        if (r.node) RemoveChainGraphNode(c, r.pre, r.index);
        else RemoveChainVstEffect(c, r.index);
        ++pi->pi_EditCount;
        redraw(pi, owner);
        return 1;
    default:
        return 0;
    }
}

// The owner travels as void* so that ChainSlotCommand can serve tracks and the master alike; each
// adapter knows its own type.
void RedrawTrackOwner(ProjektInfo* pi, void* si) { RedrawSlots(pi, static_cast<SampleInfo*>(si)); }
void RedrawMasterOwner(ProjektInfo* pi, void*) { svc::mixer::MixerUpdateButtonStates(pi); }

}  // namespace

int32_t TrackFxSlotCommand(ProjektInfo* pi, int32_t track, int32_t slot, int32_t command) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    return si ? ChainSlotCommand(pi, TrackPluginChain(si), slot, command, RedrawTrackOwner, si) : 0;
}

// Works like GetTrackFxSlot on master section 0, except that an empty slot, or a project without
// that section, gives an empty name.
int32_t GetMasterFxSlot(ProjektInfo* pi, int32_t slot, char* name, int32_t size, uint32_t* state) {
    MasterSection* ms = pi ? GetMasterSection(pi, 0) : nullptr;
    const SlotRef r = ms ? ResolveChainSlot(MasterPluginChain(ms), slot) : SlotRef{};
    if (!r.node && !r.vst) {
        if (name && size > 0) std::snprintf(name, size_t(size), "%s", "");
        return 0;
    }
    const bool bypassed = r.node ? r.node->state == kGraphNodeBypassed : (r.vst->LoadFlags() & kVstBypassed) != 0;
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", r.node ? r.node->info->name.c_str() : r.vst->GetName());
    if (state) *state = bypassed ? 0u : 1u;
    return 1;
}

int32_t MasterFxSlotCommand(ProjektInfo* pi, int32_t slot, int32_t command) {
    MasterSection* ms = pi ? GetMasterSection(pi, 0) : nullptr;
    return ms ? ChainSlotCommand(pi, MasterPluginChain(ms), slot, command, RedrawMasterOwner, ms) : 0;
}

void ToggleTrackFxSlot(ProjektInfo* pi, int32_t track, int32_t slot) { TrackFxSlotCommand(pi, track, slot, kSlotToggleBypass); }

namespace {

// The insert menu at screen point at for the popup kind and slot.
void TrackInsertMenu(ProjektInfo* pi, int32_t kind, int32_t slot, POINT at, HWND owner) {
    // Ids run on without gaps in menu order. With 3 DirectX plug-ins and 10 VST effects, "No
    // Effect" is 34601, DirectX has 34602 to 34604, the effects 34605 to 34614, and instruments
    // start at 34615.
    std::vector<ui::MenuItem> root;
    root.push_back({"No Effect", kNoEffectItem, 0, {}});
    ui::MenuItem dx{"DirectX", 0, ui::MF_POPUP, {}};
    const int32_t dxCount = DirectXPluginCount();
    for (int32_t i = 0; i < dxCount; ++i)
        dx.items.push_back({plat::lv2::Plugins()[size_t(i)].name, UINT(kNoEffectItem + 1 + UINT(i)), 0, {}});
    // An empty submenu is greyed and gets a placeholder with id 0, which no handler takes for a
    // plug-in.
    if (dx.items.empty()) dx.flags |= ui::MF_GRAYED, dx.items.push_back({"(none)", 0, ui::MF_GRAYED, {}});
    root.push_back(dx);
    const int32_t first = int32_t(kNoEffectItem) + 1 + dxCount;
    ui::MenuItem vst{"VST FX", 0, ui::MF_POPUP, {}};
    std::vector<ui::MenuItem> groups;
    // The id comes from the effect's number i and not from its place in the menu, so sorting
    // effects into groups does not disturb the decoding.
    for (int32_t i = 0, n = GetVstEffectCount(); i < n; ++i) {
        char name[64] = "";
        const char* group = GetVstEffectInfo(i, name, int32_t(sizeof name));
        ui::MenuItem item{name, UINT(first + i), 0, {}};
        if (!group || !*group) {
            vst.items.push_back(item);
            continue;
        }
        // Looked up again for each effect, because adding a group can move the vector's elements
        // and leave an older pointer dangling.
        ui::MenuItem* into = nullptr;
        for (ui::MenuItem& g : groups)
            if (g.text == group) into = &g;
        // Once 50 groups exist, an effect of a further group goes straight into the "VST FX" menu.
        if (!into && groups.size() < size_t(kMaxGroupMenus)) {
            groups.push_back({group, 0, ui::MF_POPUP, {}});
            into = &groups.back();
        }
        (into ? into->items : vst.items).push_back(item);
    }
    // The group submenus come before the effects that have no group.
    vst.items.insert(vst.items.begin(), groups.begin(), groups.end());
    if (vst.items.empty()) vst.flags |= ui::MF_GRAYED, vst.items.push_back({"(none)", 0, ui::MF_GRAYED, {}});
    root.push_back(vst);
    // A track's first slot offers the installed instruments with the ids that follow the effects.
    if (kind == kPopupTrackFxSlot && slot == 0 && InstalledInstrumentTotal() > 0) {
        ui::MenuItem instruments{LoadResString(1160, "New VST Instrument"), 0, ui::MF_POPUP, {}};
        for (int32_t j = 0, n = InstalledInstrumentTotal(); j < n; ++j) {
            char name[64] = "";
            InstalledInstrumentName(j, name, int32_t(sizeof name));
            instruments.items.push_back({name, UINT(first + GetVstEffectCount() + j), 0, {}});
        }
        root.push_back(instruments);
    }
    // Lives until the function returns and so spans the whole TrackPopupMenu call.
    PopupScope scope(kind, slot, pi);
    ui::HMENU menu = ui::RegisterMenu("~fx-insert", root);
    ui::TrackPopupMenu(menu, ui::TPM_RIGHTBUTTON, at.x, at.y, owner);
    ui::RegisterMenu("~fx-insert", {});
}

}  // namespace

void ShowEffectInsertMenu(ProjektInfo* pi, int32_t track, int32_t slot, int32_t x, int32_t y) {
    if (!pi || !TrackOfIndex(pi, track)) return;
    HWND owner = ViewWindowOf(pi);
    POINT at{x, y};
    if (owner) ui::ClientToScreen(owner, &at);
    // RunFxSlotPopupItem is given no track number and works on the current track, so the clicked
    // track has to become current before the menu opens.
    SetCurrentTrack(pi, track, 0, 1);
    TrackInsertMenu(pi, kPopupTrackFxSlot, slot, at, owner);
}

void ShowFxSlotMenu(ProjektInfo* pi, int32_t kind, int32_t track, int32_t slot) {
    // A track popup needs a valid track; for a master popup track is ignored and the first master
    // section must exist.
    if (!pi || (kind == kPopupTrackFxSlot ? !TrackOfIndex(pi, track) : !GetMasterSection(pi, 0))) return;
    POINT at{0, 0};
    ui::GetCursorPos(&at);
    if (kind == kPopupTrackFxSlot) SetCurrentTrack(pi, track, 0, 1);
    TrackInsertMenu(pi, kind == kPopupTrackFxSlot ? kPopupTrackFxSlot : kPopupMasterFxSlot, slot, at, ViewWindowOf(pi));
}

namespace {

// The master section's slot: "No Effect" empties it, a plug-in goes at the end of its post chain
// or its VST effects; the section's plug-ins are switched on.
void RunMasterSlotPopupItem(ProjektInfo* pi, int32_t slot, int32_t n) {
    MasterSection* ms = GetMasterSection(pi, 0);
    if (!ms) return;
    if (n == 1) {
        MasterFxSlotCommand(pi, slot, kSlotRemove);
        return;
    }
    const PluginChain chain = MasterPluginChain(ms);
    // n 1 was "No Effect", so n 2 is plug-in 0; an n of 0 or less turns negative and is dropped.
    int32_t index = n - 2;
    if (index < 0) return;
    if (index < DirectXPluginCount()) {
        GraphNode* node = CreateGraphNode(plat::lv2::Plugins()[size_t(index)], VstHostSampleRate());
        if (!node) return;
        // The node belongs to this function until the chain takes it, so a refused insertion has
        // to release it here.
        if (!InsertChainGraphNode(chain, false, node)) {
            ReleaseGraphNode(node);
            return;
        }
        ++pi->pi_EditCount;
        svc::mixer::MixerUpdateButtonStates(pi);
        ShowPluginPropertyWindow(node);
        return;
    }
    index -= DirectXPluginCount();
    // The master menu offers no instruments, so a number past the last effect is ignored.
    if (index >= GetVstEffectCount()) return;
    VSTPlugin* p = CreateVstEffect(index);
    if (!p) return;
    // As with the node above, a refused effect is still owned here and is deleted.
    if (!InsertChainVstEffect(chain, p, -1)) {
        delete p;
        return;
    }
    ++pi->pi_EditCount;
    svc::mixer::MixerUpdateButtonStates(pi);
    OpenVstEditor(p, true);
}

}  // namespace

void RunFxSlotPopupItem(ProjektInfo* pi, int32_t kind, int32_t slot, int32_t n) {
    if (!pi) return;
    if (kind == kPopupMasterFxSlot) {
        RunMasterSlotPopupItem(pi, slot, n);
        return;
    }
    if (kind == kPopupOutputInstruments) {
        // The output menu's "New VSTi" items follow the DirectX and VST effect ids.
        const int32_t index = n - 2 - InstrumentIdOffset();
        // Takes off the 2 for "No Effect" and the one-based count, then the effects: with 3
        // DirectX plug-ins and 10 VST effects, n 15 is instrument 0.
        if (index >= 0 && index < InstalledInstrumentTotal()) AssignVstInstrument(pi, GetCurrentTrack(pi), index, 0);
        return;
    }
    if (kind != kPopupTrackFxSlot) return;
    const int32_t track = GetCurrentTrack(pi);
    SampleInfo* si = TrackOfIndex(pi, track);
    if (!si) return;
    if (n == 1) {
        TrackFxSlotCommand(pi, track, slot, kSlotRemove);
        return;
    }
    // From here on slot is not used: the plug-in is added to the track's chain, and nothing here
    // removes what the chosen slot holds.
    int32_t index = n - 2;
    if (index < DirectXPluginCount()) {
        if (index < 0) return;
        GraphNode* node = CreateGraphNode(plat::lv2::Plugins()[size_t(index)], VstHostSampleRate());
        if (!node) return;
        // false selects the post graph. Until this succeeds the node is owned here.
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
    if (index >= GetVstEffectCount()) {
        // "New VST Instrument": the track plays it.
        const int32_t instrument = index - GetVstEffectCount();
        if (instrument < InstalledInstrumentTotal()) AssignVstInstrument(pi, track, instrument, 0);
        return;
    }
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

// ---- instruments -------------------------------------------------------------------------------

int32_t InstrumentIdOffset() { return DirectXPluginCount() + GetVstEffectCount(); }

int32_t InstalledInstrumentTotal() { return GetVstInstrumentCount(1) + GetLv2InstrumentCount(); }

bool InstalledInstrumentName(int32_t n, char* name, int32_t size) {
    const int32_t vst = GetVstInstrumentCount(1);
    // Numbers past the VST instruments are rebased for the LV2 list: with 4 VST instruments, n 5
    // is LV2 instrument 1. A negative n fails.
    if (n < vst) return n >= 0 && GetVstInstrumentInfo(n, name, size);
    const char* lv2 = Lv2InstrumentName(n - vst);
    if (lv2 && size > 0) std::snprintf(name, size_t(size), "%s", lv2);
    return lv2 != nullptr;
}

int32_t AssignVstInstrument(ProjektInfo* pi, int32_t track, int32_t index, uint32_t flags) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si) return 0;
    // The track lets go of its old instrument before the project releases it. This happens before
    // the new one is made, so a failed creation leaves the track without an instrument.
    if (const int32_t old = si->si_Rt.tr_Instrument) {
        SetTrackInstrument(si, 0);
        ReleaseProjectVstInstrument(pi, old);
    }
    const int32_t vst = GetVstInstrumentCount(1);
    VSTPlugin* p = index < vst ? CreateVstInstrument(index) : CreateLv2Instrument(index - vst);
    const int32_t number = p ? AddProjectInstrument(pi, p) : 0;
    // Number 0 means the project's table did not take the instrument, which is then still owned
    // here.
    if (p && !number) delete p;
    if (!number) return 0;
    // Preparation comes before the route and the track refer to the new number.
    PrepareProjectInstruments(pi, 16384);
    AddInstrumentRoute(si, number);
    SetTrackInstrument(si, number);
    // An instrument without an effect record counts as one stereo pair, so no question is asked
    // for it.
    const int32_t outputs = p->effect ? p->effect->numOutputs : 2;
    if (outputs > 2) {
        // Rounds up so that an odd last output gets a pair too: 5 outputs make 3 pairs.
        const int32_t pairs = (outputs + 1) / 2;
        const int32_t answer = ShowMessage(LoadResString(1153, "The VST instrument has more than 1 stereo output\nCreate "
                                                               "tracks for additional VSTi outputs (Yes) or route all "
                                                               "VSTi outputs to current track (No)?"),
                                           kMbYesNo);
        if (answer == kIdYes) {
            // The new tracks go right after the instrument's track.
            const MarkedRange was = pi->pi_RangeInfo;
            pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = track;
            const int32_t before = TrackCount(pi);
            const int32_t added = AddVipTracks(pi, kAddTrkUndo | kAddTrkRedraw, pairs - 1);
            pi->pi_RangeInfo = was;
            // The new tracks are found by position, so routing goes ahead only if exactly pairs -
            // 1 tracks were added; otherwise track + k could be a track that was there before.
            if (added && TrackCount(pi) == before + pairs - 1)
                for (int32_t k = 1; k < pairs; ++k) {
                    SampleInfo* out = TrackOfIndex(pi, track + k);
                    if (!out) break;
                    // Pair 0 uses the plain instrument number, routed above; pair k adds k times
                    // kRouteKeyPair. With 6 outputs, the next two tracks get pairs 1 and 2.
                    AddInstrumentRoute(out, number + k * kRouteKeyPair);
                    std::snprintf(out->si_Name, sizeof out->si_Name, "%s", "VSTi Out");
                }
        } else {
            // Answering No adds the further pairs as extra routes of the instrument's own track.
            for (int32_t k = 1; k < pairs; ++k) AddInstrumentRoute(si, number + k * kRouteKeyPair);
        }
    }
    ++pi->pi_EditCount;
    if (!(flags & 0x20000)) OpenVstEditor(p, true);
    RedrawSlots(pi, si);
    return number;
}

int32_t ChooseProjectInstrument(ProjektInfo* pi, int32_t track, int32_t n) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    int32_t reference = 0;
    // A reference of 0 or less is not an instrument a track can play, so it is refused.
    if (!si || !GetProjectVstInstrument(pi, n, &reference) || reference <= 0) return 0;
    // Choosing the instrument already played must stop here; going on would release the very one
    // the track keeps.
    if (si->si_Rt.tr_Instrument == reference) return reference;
    const int32_t old = si->si_Rt.tr_Instrument;
    AddInstrumentRoute(si, reference);
    SetTrackInstrument(si, reference);
    // The old instrument is released last, when the track already plays the new one.
    if (old) ReleaseProjectVstInstrument(pi, old);
    ++pi->pi_EditCount;
    RedrawSlots(pi, si);
    return reference;
}

int32_t GetProjectInstrumentItem(ProjektInfo* pi, int32_t n, int32_t* index, char* name, int32_t size, int32_t* outputs) {
    int32_t reference = 0;
    VSTPlugin* p = GetProjectVstInstrument(pi, n, &reference);
    if (!p) return 0;
    // A negative reference keeps its sign and value: for -3, ~-3 is 2, plus 1 is 3, negated -3.
    if (index) *index = reference > 0 ? reference : -(~reference + 1);
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", p->GetName());
    // Without an effect record the count is 0, so such an instrument adds no items to
    // InstrumentOutputKey's numbering.
    if (outputs) *outputs = p->effect ? p->effect->numOutputs : 0;
    return 1;
}

// Walks the instruments until the list ends, counting full pairs in k; an odd last output is not
// counted. If instrument 1 has 4 outputs and instrument 2 has 2, item 1 is 1 + kRouteKeyPair and
// item 2 is 2. Pairs of a track plug-in are counted too, but give key 0.
int32_t InstrumentOutputKey(ProjektInfo* pi, int32_t n) {
    if (n < 0) return 0;
    for (int32_t i = 0, k = 0;; ++i) {
        int32_t number = 0, outputs = 0;
        if (!GetProjectInstrumentItem(pi, i, &number, nullptr, 0, &outputs)) return 0;
        for (int32_t pair = 0; pair + 1 < outputs; pair += 2, ++k)
            if (k == n) return number > 0 ? number + (pair / 2) * kRouteKeyPair : 0;
    }
}

int32_t InstrumentOutputState(ProjektInfo* pi, int32_t n) {
    const int32_t key = pi ? InstrumentOutputKey(pi, n) : 0;
    // -1 says that the item has no route key, as opposed to 0 for a route the track does not take.
    return key > 0 ? (TrackTakesInstrumentOutput(TrackOfIndex(pi, GetCurrentTrack(pi)), key) ? 1 : 0) : -1;
}

void ToggleInstrumentOutput(ProjektInfo* pi, int32_t n) {
    // An item without a key gives 0, which ToggleTrackInstrumentOutput ignores, as it does a
    // missing track.
    if (pi) ToggleTrackInstrumentOutput(pi, TrackOfIndex(pi, GetCurrentTrack(pi)), InstrumentOutputKey(pi, n));
}

bool TrackTakesInstrumentOutput(SampleInfo* si, int32_t key) {
    // A null track or a key of 0 or less sets n to 0, so the table is never touched.
    for (int32_t i = 0, n = si && key > 0 ? IntTableCount(si->si_Rt.tr_Routes) : 0; i < n; ++i)
        if (IntTableAt(si->si_Rt.tr_Routes, i)->it_Key == key) return true;
    return false;
}

void ToggleTrackInstrumentOutput(ProjektInfo* pi, SampleInfo* si, int32_t key) {
    if (!si || key <= 0) return;
    bool had = false;
    for (int32_t i = 0, n = IntTableCount(si->si_Rt.tr_Routes); i < n; ++i)
        if (IntTableEntry* e = IntTableAt(si->si_Rt.tr_Routes, i); e->it_Key == key) {
            // The entry stays in the table with key -1, so indices do not shift during the loop.
            // The loop goes on after a hit and cuts every route with this key.
            SetSendEntryKey(e, -1);
            had = true;
        }
    if (!had) AddInstrumentRoute(si, key);
    ++pi->pi_EditCount;
    RedrawSlots(pi, si);
}

void OpenTrackInstrumentEditor(ProjektInfo* pi, SampleInfo* si) {
    const int32_t n = si ? si->si_Rt.tr_Instrument : 0;
    // Instrument numbers start at 1 and table positions at 0; a track without an instrument opens
    // nothing.
    if (VSTPlugin* p = n > 0 ? VstSlotTableGet(ProjectInstrumentTable(pi), n - 1) : nullptr) OpenVstEditor(p, true);
}

// The text belongs to the plug-in list and is not a copy. ObjectFxSlotCommand also uses the null
// result as its range check.
const char* DirectXPluginName(int32_t n) {
    const auto& list = plat::lv2::Plugins();
    return n >= 0 && size_t(n) < list.size() ? list[size_t(n)].name.c_str() : nullptr;
}

namespace {
// An object has a single graph here and no VST effects, so the slot is directly the node's index.
GraphNode* ObjectNode(const PlayListEntry* ple, int32_t slot) {
    const auto* g = ple ? static_cast<const FilterGraph*>(ple->ple_FilterGraph) : nullptr;
    return g && slot >= 0 && slot < g->count ? g->nodes[slot] : nullptr;
}
void ClearGraphBypass(PlayListEntry* ple) { __atomic_fetch_and(&ple->ple_Flags2, ~uint32_t(kPle2GraphBypassed), __ATOMIC_ACQ_REL); }
}  // namespace

int32_t GetObjectFxSlot(const PlayListEntry* ple, int32_t slot, char* name, int32_t size, uint32_t* state) {
    const GraphNode* n = ObjectNode(ple, slot);
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", n ? n->info->name.c_str() : "No Effect");
    // Unlike the track and master versions, this sets *state for an empty slot too, to 0.
    if (state) *state = n && n->state != kGraphNodeBypassed ? uint32_t(kHeOn) : 0u;
    return n ? 1 : 0;
}

int32_t ObjectFxSlotCommand(ProjektInfo* pi, PlayListEntry* ple, int32_t slot, int32_t command, int32_t plugin) {
    if (!pi || !ple) return 0;
    const PluginChain chain = ObjectPluginChain(ple);
    // Handled before the node lookup, because slot -1 names no node and the chain editor must open
    // for an empty graph as well.
    if (command == kSlotOpenEditor && slot < 0) {
        ClearGraphBypass(ple);
        OpenObjectChainEditor(pi, ple);
        return 1;
    }
    if (command == kSlotInsert) {
        if (!DirectXPluginName(plugin) || slot < 0) return 0;
        // The new node is made before the old one is removed, so a plug-in that cannot be created
        // leaves the slot as it was.
        GraphNode* node = CreateGraphNode(plat::lv2::Plugins()[size_t(plugin)], VstHostSampleRate());
        if (!node) return 0;
        if (ObjectNode(ple, slot)) ObjectFxSlotCommand(pi, ple, slot, kSlotRemove, 0);
        // Read after the removal, since that changes the count. Replacing slot 1 of two leaves one
        // node and inserts at min(1, 1) = 1, the same place; slot 5 of a two-node graph becomes 2,
        // the end. Without a graph the position is 0.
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
        // Only switching on lifts the bypass of the whole graph, without which the node would stay
        // silent; bypassing one node leaves the graph's flag alone.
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
        // The page is closed before its node leaves the graph.
        ClosePluginPropertyPage(n);
        RemoveChainGraphNode(chain, true, slot);
        ++pi->pi_EditCount;
        return 1;
    default:
        return 0;
    }
}

namespace {
// A graph that exists but has no nodes counts as empty.
bool HoldsPlugins(const void* graph) { return graph && static_cast<const FilterGraph*>(graph)->count > 0; }

// Looks at graphs alone, so VST effects do not count, and returns at the first graph that holds a
// node.
bool ProjectHoldsPlugins(ProjektInfo* pi) {
    for (int32_t t = 0, count = TrackCount(pi); t < count; ++t) {
        SampleInfo* si = TrackAt(pi, t);
        if (!si) continue;
        if (HoldsPlugins(si->si_Rt.tr_PreGraph) || HoldsPlugins(si->si_Rt.tr_PostGraph)) return true;
        for (ListNode* o = ListFirst(&si->si_PlayList); o; o = ListNext(o))
            if (HoldsPlugins(FromNode<PlayListEntry>(o)->ple_FilterGraph)) return true;
    }
    for (int32_t m = 0, count = MasterSectionCount(pi); m < count; ++m)
        if (MasterSection* ms = GetMasterSection(pi, m); ms && (HoldsPlugins(ms->ms_PreGraph) || HoldsPlugins(ms->ms_PostGraph)))
            return true;
    for (const void* g : pi->pi_SurroundGraphs)
        if (HoldsPlugins(g)) return true;
    return false;
}
}  // namespace

int32_t ConfirmFormatChangeWithPlugins() {
    if (!Global) return 1;
    bool any = false;
    // any is tested in the inner loop's condition, so after a hit the rest of this list and the
    // whole second list are skipped. Projects of another kind than kProjektVip are not searched.
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n && !any; n = ListNext(n))
            if (ProjektInfo* pi = FromNode<ProjektInfo>(n); pi->pi_Kind == kProjektVip) any = ProjectHoldsPlugins(pi);
    if (!any) return 1;
    // Any answer other than the first choice comes back as 0, which keeps the format.
    return AskTwoChoicesId(376, 377, 378, nullptr, 0) == 1 ? 1 : 0;
}
