/*
 * Lets the user edit a plug-in chain: the graph of LV2 plug-ins before and after a track, a
 * master, a surround master or an object, with the VST effects held in a slot table, or the chain
 * of an offline run. Each editor works on a PluginChain of slot addresses and changes it through
 * the chain calls; Rebuild then derives the list rows from the chain anew, and each command reads
 * its target from the selected row. The open functions keep one modeless editor per owner in
 * g_Open, and a timer closes an editor whose owner has gone. The offline editor runs modally and
 * hands its two options back on OK. The chain clipboard and the choice of installed list are
 * shared by all editors.
 */
#include "ui/plugins/ChainEditor.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "controls/Presets.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/services/ObjectEditorService.h"
#include "core/RtRecords.h"
#include "core/FileNames.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "mixer/model/MasterRecords.h"
#include "platform/base/File.h"
#include "platform/lv2/Lv2Host.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "project/ObjectValues.h"
#include "plugins/FilterGraph.h"
#include "plugins/GraphStream.h"
#include "plugins/PluginHost.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"
#include "ui/plugins/PluginProperties.h"
#include "ui/plugins/PluginSetup.h"
#include "ui/plugins/VstEditor.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"

namespace {

constexpr int32_t kTemplate = 280;
constexpr uintptr_t kAliveTimer = 1;
// Which kind the installed list shows: the choice outlives the dialog.
bool g_ShowVst = false;

// Safe to call before each dialog, since a template already registered under this id is left as it
// is. It must run before Create or DoModal, because the dialog is built from the template by its
// id.
void RegisterTemplate() {
    if (ui::FindDialogTemplate(kTemplate)) return;
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "DirectX / VST Plugins (destructive) ";
    t.cx = 420;
    t.cy = 250;
    // Controls are tab stops unless a style is passed, so the static labels pass 0 to stay out of
    // the tab order.
    auto add = [&](ControlKind k, int32_t id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy,
                   uint32_t style = WS_TABSTOP) { t.items.push_back({k, id, text, x, y, cx, cy, style}); };
    add(ControlKind::kStatic, -1, "Installed Plugins :", 6, 4, 150, 9, 0);
    add(ControlKind::kListBox, kChainInstalledList, "", 6, 16, 150, 150);
    add(ControlKind::kButton, kChainShowDirectX, "DirectX", 6, 170, 72, 14);
    add(ControlKind::kButton, kChainShowVst, "VST", 84, 170, 72, 14);
    add(ControlKind::kButton, kChainInsert, "<-- ", 162, 16, 40, 14);
    add(ControlKind::kButton, kChainRemove, "&Remove", 162, 34, 40, 14);
    add(ControlKind::kButton, kChainEdit, "Edit", 162, 52, 40, 14);
    add(ControlKind::kButton, kChainMute, "&Mute", 162, 70, 40, 14);
    add(ControlKind::kButton, kChainSolo, "&Solo", 162, 88, 40, 14);
    add(ControlKind::kStatic, -1, "Move:", 162, 108, 40, 9, 0);
    add(ControlKind::kButton, kChainMoveUp, "Up", 162, 118, 40, 14);
    add(ControlKind::kButton, kChainMoveDown, "Down", 162, 136, 40, 14);
    add(ControlKind::kButton, kChainCopy, "AMCOPY", 162, 154, 40, 14);
    add(ControlKind::kButton, kChainPaste, "AMPASTE", 162, 170, 40, 14);
    add(ControlKind::kStatic, -1, "Active Plugins", 208, 4, 206, 9, 0);
    add(ControlKind::kListBox, kChainActiveList, "", 208, 16, 206, 150);
    add(ControlKind::kStatic, -1, "Plugin Latency:", 208, 172, 60, 9, 0);
    // Created disabled because it only displays: UpdateLatencyFields writes its text whenever the
    // selection or the chain changes.
    add(ControlKind::kEdit, kChainLatencyEdit, "", 270, 170, 50, 12, WS_DISABLED);
    add(ControlKind::kCheckBox, kChainForceLatency, "Force Latency (Samples)", 326, 170, 90, 12, WS_DISABLED);
    add(ControlKind::kStatic, -1, "Presets", 6, 202, 30, 9, 0);
    // In Win32 dialogs the height of a drop list includes its opened part, so 120 may reach below
    // the 250 units of the dialog while the closed box stays one line high.
    add(ControlKind::kComboDropList, kChainPresetList, "", 40, 200, 150, 120, WS_VSCROLL);
    add(ControlKind::kButton, kChainPresetLoad, "Load", 196, 200, 40, 14);
    add(ControlKind::kButton, kChainPresetSave, "Save", 240, 200, 40, 14);
    add(ControlKind::kButton, kChainPresetDelete, "Delete", 284, 200, 40, 14);
    add(ControlKind::kButton, kChainSetup, "Setup...", 6, 230, 60, 14);
    // The offline run's own controls; hidden on a real-time slot.
    add(ControlKind::kButton, kChainPlayStop, "Play / S&top", 72, 230, 60, 14);
    add(ControlKind::kButton, kChainPreview, "Preview", 138, 230, 50, 14);
    add(ControlKind::kCheckBox, kChainCreateCopy, "Create Copy", 196, 218, 70, 12);
    add(ControlKind::kCheckBox, kChainCreateCrossfade, "Create Crossfade", 196, 232, 90, 12);
    add(ControlKind::kDefButton, IDOK, "&OK", 300, 230, 54, 14);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 360, 230, 54, 14);
    ui::RegisterDialogTemplate(t);
}

// What a list row stands for, and so how Row::index is read: a title without a plug-in, a node of
// a filter graph, or a slot of the VST table. Commands that act on a plug-in return early on a
// header.
enum RowKind { kHeader, kNode, kVst };

// The chain clipboard: the stored form of the chain copied last (empty: nothing copied).
std::vector<uint8_t> g_ChainClipboard;

constexpr const char* kPresetExt = "plg";
constexpr const char* kPresetFilter = "Preset for Plug-In Chain(*.plg)|*.plg|All Files (*.*)|*.*||";
constexpr int32_t kPresetTitleId = 203;
// 64 << 20 is 67,108,864 bytes. The limit is checked before the buffer is sized, so a huge file
// picked by mistake is refused instead of being loaded into memory.
constexpr int64_t kMaxPresetBytes = 64 << 20;

// Reads the whole file in one go and fails if fewer bytes arrive than the size taken beforehand.
// An empty file succeeds with an empty buffer, so judging the content is left to ReadChainStream.
// After a failed read the buffer may already have been resized, so callers use it only on true.
bool ReadPresetBytes(const std::string& path, std::vector<uint8_t>* data) {
    const int64_t size = plat::FileSize(path.c_str());
    if (size < 0 || size > kMaxPresetBytes) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    data->resize(size_t(size));
    const bool ok = std::fread(data->data(), 1, data->size(), f) == data->size();
    std::fclose(f);
    return ok;
}

bool WritePresetBytes(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The close comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may reach the disk only here and a full disk
    // can show up this late.
    return std::fclose(f) == 0 && ok;
}

// The base name of a path without its extension.
std::string BaseName(const std::string& path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // taken. Only the last dot cuts: "/presets/Vocal.v2.plg" gives "Vocal.v2".
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
// One line of the active list. pre tells the group, before or after, and also picks the graph the
// row belongs to. Headers carry a negative index, -1 for a group title and -2 for the VST title,
// so they cannot be mistaken for a position.
struct Row {
    RowKind kind;
    bool pre;
    int32_t index;  // graph position or table slot
};

class CDirectEdDlg;
// Entries do not own the dialogs: a modeless dialog removes its own entry and deletes itself in
// OnFinalDestroy. The keys are only compared, so looking one up is harmless even when its owner
// has gone.
std::map<void**, CDirectEdDlg*> g_Open;  // by the owner's table slot

// Compares addresses along both project lists and never reads through pi, so it may be asked about
// a project that has already been freed.
bool ProjectAlive(ProjektInfo* pi) {
    if (!Global) return false;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n) == pi) return true;
    return false;
}

// One class serves all owners. Which of si_, master_, object_, a surround_ of 0 or more, or
// offline_ is set tells what is being edited, and this decides the title, the controls shown, the
// test in Alive and what is redrawn. Modeless editors live on the heap and delete themselves; the
// offline one belongs to its caller.
class CDirectEdDlg : public ui::Dialog {
public:
    CDirectEdDlg(ProjektInfo* pi, int32_t track, SampleInfo* si)
        : ui::Dialog(kTemplate, nullptr), pi_(pi), track_(track), si_(si), chain_(TrackPluginChain(si)) {}
    // The first master section's chains.
    CDirectEdDlg(ProjektInfo* pi, MasterSection* ms)
        : ui::Dialog(kTemplate, nullptr), pi_(pi), track_(-1), chain_(MasterPluginChain(ms)), master_(ms) {}
    // A surround master's graph t.
    CDirectEdDlg(ProjektInfo* pi, int32_t surround, bool)
        : ui::Dialog(kTemplate, nullptr), pi_(pi), track_(-1), chain_(SurroundPluginChain(pi, surround)), surround_(surround) {}
    // An object's one chain.
    CDirectEdDlg(ProjektInfo* pi, PlayListEntry* ple)
        : ui::Dialog(kTemplate, nullptr), pi_(pi), track_(-1), chain_(ObjectPluginChain(ple)), object_(ple) {}
    // The offline chain of a project's range (modal).
    CDirectEdDlg(ProjektInfo* pi, const PluginChain& chain, const OfflineChainCalls& calls)
        : ui::Dialog(kTemplate, nullptr), pi_(pi), track_(-1), chain_(chain), offline_(true), calls_(calls) {}

    // FillPresets needs no rows, but Rebuild comes last because it also fills the latency field
    // from the selection. The timer is started only for modeless editors, as the offline chain has
    // no owner that Alive would look up.
    bool OnInitDialog() override {
        if (offline_) {
            SetWindowText("DirectX / VST Plugins (destructive) ");
            CheckDlgButton(kChainCreateCopy, calls_.createCopy ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(kChainCreateCrossfade, calls_.crossfade ? BST_CHECKED : BST_UNCHECKED);
        } else {
            char title[200];
            if (master_) std::snprintf(title, sizeof title, "DirectX / VST Plugins - Master");
            else if (object_) std::snprintf(title, sizeof title, "DirectX / VST Plugins - Object Editor");
            else if (surround_ >= 0)
                std::snprintf(title, sizeof title, "%s", surround_ == 0   ? "DirectX Plug Ins Surround Front"
                                                         : surround_ == 1 ? "DirectX Plug Ins Surround Rear"
                                                                          : "DirectX Plug Ins Surround Center");
            else std::snprintf(title, sizeof title, "DirectX / VST Plugins - Track %d", track_ + 1);
            SetWindowText(title);
            // These controls act through the callbacks of the offline run, which the other editors
            // do not have, so they are hidden there.
            for (int32_t id : {kChainPlayStop, kChainPreview, kChainCreateCopy, kChainCreateCrossfade})
                ui::ShowWindow(GetDlgItem(id), SW_HIDE);
            // An object and a surround master take no VST effects.
            if (object_ || surround_ >= 0) ui::EnableWindow(GetDlgItem(kChainShowVst), false);
        }
        FillInstalled();
        FillPresets(0);
        Rebuild(-1);
        if (!offline_) ui::SetTimer(Handle(), kAliveTimer, 500);
        return true;
    }

    // Valid after DoModal returned IDOK. OnOK stores the state of the boxes in members, since the
    // controls are gone by the time the caller asks.
    bool CreateCopy() const { return createCopy_; }
    bool Crossfade() const { return crossfade_; }

    // Sends button clicks, list selections and double clicks to the commands; anything not handled
    // goes to the base class.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED) || code == 0) {
            // Between two timer ticks the owner may already be gone, so clicks are swallowed
            // rather than let a command follow stale pointers. OK and Cancel still pass so that
            // the window can be closed.
            if (!Alive() && id != UINT(IDOK) && id != UINT(IDCANCEL)) return true;
            switch (id) {
            // The choice is global, so an editor opened later starts with it, but other open
            // editors keep the list they show. That is why Insert goes by installedVst_ and not by
            // g_ShowVst.
            case kChainShowDirectX: g_ShowVst = false, FillInstalled(); return true;
            case kChainShowVst: g_ShowVst = true, FillInstalled(); return true;
            case kChainInsert: Insert(); return true;
            case kChainRemove: Remove(); return true;
            case kChainEdit: Edit(); return true;
            case kChainMute: Mute(); return true;
            case kChainSolo: Solo(); return true;
            case kChainMoveUp: Move(false); return true;
            case kChainMoveDown: Move(true); return true;
            case kChainSetup: RunPluginSetupDialog(Handle()); return true;
            case kChainCopy: Copy(); return true;
            case kChainPaste: Paste(); return true;
            case kChainPresetLoad: LoadPresetFile(); return true;
            case kChainPresetSave: SavePreset(); return true;
            case kChainPresetDelete: DeletePreset(); return true;
            case kChainPlayStop:
                // Each callback is optional and is tested before it is called.
                if (offline_ && calls_.playStop) calls_.playStop(pi_);
                return true;
            case kChainPreview:
                if (offline_ && calls_.preview) calls_.preview(pi_);
                return true;
            default: break;
            }
        }
        // In Win32 the selection notices of combo boxes and list boxes have the same number, so
        // the control id has to be checked along with the code.
        if (code == int(CBN_SELCHANGE) && id == UINT(kChainPresetList)) {
            if (Alive()) PresetChosen();
            return true;
        }
        if (code == int(LBN_SELCHANGE) && id == UINT(kChainActiveList)) {
            UpdateLatencyFields();
            return true;
        }
        if (code == int(LBN_SELCHANGE) && id == UINT(kChainInstalledList)) {
            // Clicking can change the state set by FillInstalled: the button follows the selection
            // alone, and Insert itself turns down an index that names no plug-in.
            ui::EnableWindow(GetDlgItem(kChainInsert), Selected(kChainInstalledList) >= 0);
            return true;
        }
        if (code == int(LBN_DBLCLK) && id == UINT(kChainInstalledList)) return Insert(), true;
        if (code == int(LBN_DBLCLK) && id == UINT(kChainActiveList)) return Edit(), true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // The boxes must be read before Close, because RunOfflineChainEditor asks for the values only
    // after the window has ended.
    void OnOK() override {
        createCopy_ = IsDlgButtonChecked(kChainCreateCopy) == BST_CHECKED;
        crossfade_ = IsDlgButtonChecked(kChainCreateCrossfade) == BST_CHECKED;
        Close(IDOK);
    }
    void OnCancel() override { Close(IDCANCEL); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Every 500 ms the owner is looked up again. When it has gone the editor closes as if
        // cancelled, and Alive keeps Close from touching the freed project.
        if (message == WM_TIMER && wParam == kAliveTimer) {
            if (!Alive()) Close(IDCANCEL);
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

protected:
    void OnFinalDestroy() override {
        if (offline_) return;  // modal: the caller owns it
        // The entry is erased only if it points to this dialog, so an entry another editor has
        // since put under the same key survives. Nothing may use the object after the delete.
        auto it = g_Open.find(Key());
        if (it != g_Open.end() && it->second == this) g_Open.erase(it);
        delete this;
    }

private:
    // The project or the track may go while the window is open: the window then goes too.
    bool Alive() const {
        if (offline_) return true;
        if (!ProjectAlive(pi_)) return false;
        if (surround_ >= 0) return true;
        if (object_) {
            int32_t track = -1;
            return FindObjectTrack(pi_, object_, &track) != nullptr;
        }
        return master_ ? GetMasterSection(pi_, 0) == master_ : TrackOfIndex(pi_, track_) == si_;
    }

public:
    // The owner's slot the open editors are kept by.
    void** Key() const { return chain_.table ? chain_.table : chain_.graphs[0]; }

private:

    // The common way out for OK, Cancel and the timer. An offline run is stopped first, while the
    // dialog still exists. The project window is repainted only if the owner is alive, since pi_
    // may be dangling when the timer closes the editor.
    void Close(int result) {
        if (offline_ && calls_.stop) calls_.stop(pi_);
        if (!offline_) ui::KillTimer(Handle(), kAliveTimer);
        if (Alive()) InvalidateProjectWindow(pi_, 5);
        EndDialog(result);
    }

    // Without a post slot the chain is single: no group headers, its VST effects after it.
    bool HasPost() const { return chain_.graphs[1] != nullptr; }
    // A slot is the address of a graph pointer. It is read anew on each call, so a graph swapped
    // in by PublishChainGraph is seen at once; do not keep the result across a change of the
    // chain. Null means that the slot does not exist or that it holds no graph yet.
    FilterGraph* Graph(bool pre) const {
        void** slot = chain_.graphs[pre ? 0 : 1];
        return slot ? static_cast<FilterGraph*>(*slot) : nullptr;
    }
    VstPluginTable* Table() const { return chain_.table ? static_cast<VstPluginTable*>(*chain_.table) : nullptr; }
    int32_t Selected(int32_t list) const { return int32_t(ui::SendDlgItemMessage(Handle(), list, LB_GETCURSEL, 0, 0)); }
    // The result points into rows_ and is void after the next Rebuild, so copy the row if it is
    // needed later. With no selection the list reports -1 and the result is null.
    const Row* SelectedRow() const {
        const int32_t s = Selected(kChainActiveList);
        return s >= 0 && size_t(s) < rows_.size() ? &rows_[size_t(s)] : nullptr;
    }
    int32_t GraphCount(bool pre) const { return Graph(pre) ? Graph(pre)->count : 0; }

    // Line i of the list is plug-in i of the source it was filled from, and Insert relies on this.
    // An owner without a VST table gets the LV2 list even when the shared choice says VST.
    void FillInstalled() {
        HWND list = GetDlgItem(kChainInstalledList);
        ui::SendMessage(list, LB_RESETCONTENT, 0, 0);
        installedVst_ = g_ShowVst && chain_.table;
        if (installedVst_) {
            const int32_t n = GetVstEffectCount();
            for (int32_t i = 0; i < n; ++i) {
                char name[64] = "", line[700];
                const char* group = GetVstEffectInfo(i, name, int32_t(sizeof name));
                const std::string g = group ? group : "";
                // A group name of 20 or more characters is cut to its first 12 and last 5:
                // "Dynamics Processors Pro" with the effect "Comp" becomes "Dynamics Pro...s Pro /
                // Comp".
                if (g.empty()) std::snprintf(line, sizeof line, "%s", name);
                else if (g.size() < 20) std::snprintf(line, sizeof line, "%s / %s", g.c_str(), name);
                else std::snprintf(line, sizeof line, "%.12s...%s / %s", g.c_str(), g.c_str() + g.size() - 5, name);
                ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
            }
            // These two lines are hints, not plug-ins. They can still be selected or double
            // clicked, which the count check in Insert catches.
            if (n == 0) {
                ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("No VST plugins found"));
                ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Please select VST-Path in system options"));
            }
        } else {
            for (const plat::lv2::PluginInfo& p : plat::lv2::Plugins())
                ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.name.c_str()));
        }
        const bool any = installedVst_ ? GetVstEffectCount() > 0 : !plat::lv2::Plugins().empty();
        ui::SendMessage(list, LB_SETCURSEL, any ? 0 : WPARAM(-1), 0);
        ui::EnableWindow(GetDlgItem(kChainInsert), any);
    }

    // Adds the latency of the group's graph and the initialDelay of each VST effect whose pass
    // flag matches. Muted VST effects are included, because only kVstPre is tested. Slots may be
    // empty, or hold a plug-in without a loaded effect.
    int32_t GroupLatency(bool pre) const {
        int32_t latency = GetGraphLatency(Graph(pre));
        const VstPluginTable* t = Table();
        for (int32_t i = 0; t && i < t->capacity; ++i)
            if (VSTPlugin* p = t->slots[i]; p && p->effect && ((p->LoadFlags() & kVstPre) != 0) == pre)
                latency += p->effect->initialDelay;
        return latency;
    }

    std::string Header(bool pre) const {
        const int32_t latency = GroupLatency(pre);
        // A project without a valid rate is reckoned at 44100 so that the division below is
        // defined. 1024 samples then give 1024000 / 44100, shown as 23 ms. The product is taken in
        // 64 bits, since in 32 bits it would overflow above about 2.1 million samples.
        const int32_t rate = pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100;
        char text[120];
        if (latency > 0)
            std::snprintf(text, sizeof text, "-------------%s---(Latency: %4d smpl/%4d ms)", pre ? "Pre" : "Post", latency,
                          int32_t(int64_t(latency) * 1000 / rate));
        else
            std::snprintf(text, sizeof text, "%s", pre ? "-------------Pre--------------------------------"
                                                       : "-------------Post-----------------------------");
        return text;
    }

    // The rows again; select: the row to select (-1 keeps the selection when it still exists).
    void Rebuild(int32_t select) {
        // Read before the list is emptied, as LB_RESETCONTENT drops the selection. It is a row
        // number and not a plug-in: if rows move, the same number may name another one, which is
        // why callers look the row up with RowOf.
        const int32_t previous = Selected(kChainActiveList);
        rows_.clear();
        std::vector<std::string> texts;
        const bool pair = HasPost();
        // For example, a pair with one pre node and one post VST effect gives row 0 Pre, 1 the
        // node, 2 the VST title, 3 Post, 4 the VST title and 5 the effect. The rows and the texts
        // are pushed together and must stay equal in length, because list line i is later read as
        // rows_[i].
        for (bool pre : {true, false}) {
            if (!pair && !pre) break;
            if (pair) {
                rows_.push_back({kHeader, pre, -1});
                texts.push_back(Header(pre));
            }
            if (const FilterGraph* g = Graph(pre))
                for (int32_t i = 0; i < g->count; ++i) {
                    rows_.push_back({kNode, pre, i});
                    texts.push_back(g->nodes[i]->info->name + (g->nodes[i]->state == kGraphNodeBypassed ? "  (muted)"
                                                               : g->nodes[i]->state == kGraphNodeSolo   ? "  (solo)"
                                                                                                         : ""));
                }
            if (!chain_.table) continue;
            // A single chain's VST effects are those of the post pass.
            const bool group = pair ? pre : false;
            rows_.push_back({kHeader, group, -2});
            texts.push_back("                                        --------- VST ---------");
            const VstPluginTable* t = Table();
            // Effects appear in slot order and empty slots are passed over, so the row keeps the
            // slot number and not a running count.
            for (int32_t i = 0; t && i < t->capacity; ++i) {
                VSTPlugin* p = t->slots[i];
                if (!p || ((p->LoadFlags() & kVstPre) != 0) != group) continue;
                rows_.push_back({kVst, group, i});
                texts.push_back(std::string(p->GetName()) + ((p->LoadFlags() & kVstBypassed) ? "  (muted)" : ""));
            }
        }
        HWND list = GetDlgItem(kChainActiveList);
        ui::SendMessage(list, LB_RESETCONTENT, 0, 0);
        for (const std::string& s : texts) ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        int32_t sel = select >= 0 ? select : previous;
        // A row past the new end, for instance after the list became shorter, turns into -1, which
        // clears the selection in LB_SETCURSEL.
        if (sel >= int32_t(rows_.size())) sel = -1;
        ui::SendMessage(list, LB_SETCURSEL, WPARAM(sel), 0);
        UpdateLatencyFields();
        RedrawTrack();
    }

    // Finds a row by its content, and is meaningful only after a Rebuild has made rows_ match the
    // chain. That is the reason for the pairs of calls: the first Rebuild refreshes the rows, the
    // second selects the one found. When nothing is found, -1 makes the second call keep the
    // selection.
    int32_t RowOf(RowKind kind, bool pre, int32_t index) const {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].kind == kind && rows_[i].pre == pre && rows_[i].index == index) return int32_t(i);
        return -1;
    }

    // A VST row shows the delay of that one effect. A node or header row shows the latency of its
    // group's whole graph, without the VST effects that the group title adds. With nothing
    // selected the pre graph is shown.
    void UpdateLatencyFields() {
        const Row* r = SelectedRow();
        char text[16] = "";
        if (r && r->kind == kVst) {
            VSTPlugin* p = VstSlotTableGet(Table(), r->index);
            std::snprintf(text, sizeof text, "%d", p && p->effect ? p->effect->initialDelay : 0);
        } else {
            std::snprintf(text, sizeof text, "%d", GetGraphLatency(Graph(r ? r->pre : true)));
        }
        SetDlgItemText(kChainLatencyEdit, text);
    }

    // Called at the end of each Rebuild, so a change shows up outside the editor as well. Only a
    // track editor has si_ and redraws the track's slots; an object editor refreshes the object
    // editor window instead.
    void RedrawTrack() {
        if (object_) svc::objecteditor::RefreshObjectEditor();
        if (!si_) return;
        DrawTrackPluginSlots(pi_, si_, &si_->si_Panes[0], nullptr);
        InvalidateProjectWindow(pi_, 5);
    }

    // Creates the chosen plug-in, puts it into the chain, selects its row and opens its window. A
    // plug-in belongs to this method until the chain accepts it, so a refused insert must free it
    // here.
    void Insert() {
        const int32_t n = Selected(kChainInstalledList);
        if (n < 0) return;
        ++pi_->pi_EditCount;
        if (installedVst_) {
            if (n >= GetVstEffectCount()) return;
            VSTPlugin* p = CreateVstEffect(n);
            if (!p) return;
            if (!InsertChainVstEffect(chain_, p, -1)) {
                delete p;
                return;
            }
            const VstPluginTable* t = Table();
            int32_t slot = -1;
            // InsertChainVstEffect reports only success, so the slot is found by the pointer. The
            // row is looked up in the post group; if the effect is not listed there, the selection
            // stays as it was.
            for (int32_t i = 0; t && i < t->capacity; ++i)
                if (t->slots[i] == p) slot = i;
            Rebuild(-1);
            Rebuild(RowOf(kVst, false, slot));
            OpenVstEditor(p, !offline_);
            return;
        }
        if (size_t(n) >= plat::lv2::Plugins().size()) return;
        // The selected row's chain, after the selected plug-in (a header: its front).
        const Row* r = SelectedRow();
        // The condition reads as (HasPost() && r) ? r->pre : true, so a single chain or a missing
        // selection means the pre graph.
        const bool pre = HasPost() && r ? r->pre : true;
        // With node 1 selected the new one goes to position 2. In a single chain a selected row
        // that is not a node means the end: with three nodes the position is 3. With no selection
        // it is the front.
        int32_t position = r && r->kind == kNode ? r->index + 1 : 0;
        if (!HasPost() && r && r->kind != kNode) position = GraphCount(true);
        position = std::min(position, GraphCount(pre));
        GraphNode* node = CreateGraphNode(plat::lv2::Plugins()[size_t(n)], VstHostSampleRate());
        if (!node) return;
        if (!InsertChainGraphNode(chain_, pre, node, position)) {
            ReleaseGraphNode(node);
            return;
        }
        Rebuild(-1);
        // position is still the node's index in the graph after the insert, so it serves to find
        // the new row.
        Rebuild(RowOf(kNode, pre, position));
        ShowPluginPropertyWindow(node);
    }

    // The window of the plug-in is closed before the plug-in leaves the chain, since afterwards
    // the window would refer to something that may no longer exist. The row above is selected
    // then: removing row 4 selects row 3, and max keeps row 0 from turning into -1.
    void Remove() {
        const Row* r = SelectedRow();
        if (!r || r->kind == kHeader) return;
        ++pi_->pi_EditCount;
        const int32_t row = Selected(kChainActiveList);
        if (r->kind == kVst) {
            if (VSTPlugin* p = VstSlotTableGet(Table(), r->index)) CloseVstEditor(p);
            RemoveChainVstEffect(chain_, r->index);
        } else {
            if (const FilterGraph* g = Graph(r->pre)) ClosePluginPropertyPage(g->nodes[r->index]);
            RemoveChainGraphNode(chain_, r->pre, r->index);
        }
        Rebuild(std::max(row - 1, 0));
    }

    void Edit() {
        const Row* r = SelectedRow();
        if (!r || r->kind == kHeader) return;
        if (r->kind == kVst) OpenVstEditor(VstSlotTableGet(Table(), r->index), !offline_);
        else ShowPluginPropertyWindow(Graph(r->pre)->nodes[r->index]);
    }

    // Toggles between muted and active. A solo node becomes muted, and the next click makes it
    // active, so the solo state does not come back.
    void Mute() {
        const Row* r = SelectedRow();
        if (!r || r->kind == kHeader) return;
        ++pi_->pi_EditCount;
        if (r->kind == kVst) {
            VSTPlugin* p = VstSlotTableGet(Table(), r->index);
            if (p) p->SetFlags(kVstBypassed, !(p->LoadFlags() & kVstBypassed));
        } else {
            GraphNode* n = Graph(r->pre)->nodes[r->index];
            const int32_t next = n->state == kGraphNodeBypassed ? kGraphNodeActive : kGraphNodeBypassed;
            // An atomic store lets another thread read the state while it changes and see either
            // the old or the new value. Code that reads it elsewhere should load it atomically
            // too.
            __atomic_store_n(&n->state, next, __ATOMIC_RELEASE);
        }
        Rebuild(-1);
    }

    // Toggles between solo and active for graph nodes only; a VST row is ignored. A muted node
    // goes straight to solo. Just this node's state changes here, the others keep theirs.
    void Solo() {
        const Row* r = SelectedRow();
        if (!r || r->kind != kNode) return;
        ++pi_->pi_EditCount;
        GraphNode* n = Graph(r->pre)->nodes[r->index];
        __atomic_store_n(&n->state, n->state == kGraphNodeSolo ? kGraphNodeActive : kGraphNodeSolo, __ATOMIC_RELEASE);
        Rebuild(-1);
    }

    void Move(bool down) {
        const Row* sel = SelectedRow();
        if (!sel || sel->kind == kHeader) return;
        ++pi_->pi_EditCount;
        // A copy, because the Rebuild inside RowOfAfter clears rows_ and would leave sel pointing
        // at old storage.
        const Row r = *sel;
        if (r.kind == kNode) {
            const int32_t count = GraphCount(r.pre);
            if (down && r.index + 1 < count) {
                if (MoveChainGraphNode(chain_, r.pre, r.index, r.pre, r.index + 1)) Rebuild(RowOfAfter(kNode, r.pre, r.index + 1));
            } else if (down && r.pre) {
                // The last of the pre chain becomes the first of the post chain.
                if (MoveChainGraphNode(chain_, true, r.index, false, 0)) Rebuild(RowOfAfter(kNode, false, 0));
            } else if (!down && r.index > 0) {
                if (MoveChainGraphNode(chain_, r.pre, r.index, r.pre, r.index - 1)) Rebuild(RowOfAfter(kNode, r.pre, r.index - 1));
            } else if (!down && !r.pre) {
                // Upwards, the first post node goes behind the last pre node. The count is taken
                // before the move: with three pre nodes the new index is 3, and the same value
                // finds the row afterwards.
                const int32_t end = GraphCount(true);
                if (MoveChainGraphNode(chain_, false, 0, true, end)) Rebuild(RowOfAfter(kNode, true, end));
            }
            return;
        }
        VSTPlugin* p = VstSlotTableGet(Table(), r.index);
        if (!p) return;
        // Across the groups the plug-in only changes its pass; within one it swaps places.
        const int32_t row = Selected(kChainActiveList);
        // In a pair the rows after the pre effects start with the Post title, so a next row that
        // is not a VST effect marks the end of the group.
        const bool lastOfPre = HasPost() && r.pre && (size_t(row + 1) >= rows_.size() || rows_[size_t(row + 1)].kind != kVst);
        // row - 1 is a valid index here: in a pair row 0 is the Pre title, and a VST row has at
        // least its own title above it.
        const bool firstOfPost = HasPost() && !r.pre && rows_[size_t(row - 1)].kind == kHeader;
        if (down && lastOfPre) {
            p->SetFlags(kVstPre, false);
        } else if (!down && firstOfPost) {
            p->SetFlags(kVstPre, true);
        } else {
            const int32_t at = down ? row + 1 : row - 1;
            if (at < 0 || size_t(at) >= rows_.size()) return;
            const Row& other = rows_[size_t(at)];
            if (other.kind != kVst || !SwapChainVstSlots(chain_, r.index, other.index)) return;
            Rebuild(-1);
            Rebuild(RowOf(kVst, r.pre, other.index));
            return;
        }
        Rebuild(-1);
        // Only the flag has changed, so the effect keeps its slot and is now listed under the
        // other group, hence !r.pre. Rows follow slot order, so it need not land next to the
        // border: slot 4 joining slots 1 and 6 shows up between them.
        const VstPluginTable* t = Table();
        for (int32_t i = 0; t && i < t->capacity; ++i)
            if (t->slots[i] == p) Rebuild(RowOf(kVst, !r.pre, i));
    }

    // The graph slot of the selected row's group (the pre chain without a selection).
    void** SelectedSlot() const {
        const Row* r = SelectedRow();
        return chain_.graphs[HasPost() && r && !r->pre ? 1 : 0];
    }

    // The chain's nodes lose their windows before the chain goes.
    static void CloseNodeWindows(const FilterGraph* g) {
        for (int32_t i = 0; g && i < g->count; ++i) ClosePluginPropertyPage(g->nodes[i]);
    }

    // The stored chain in place of the slot's: nothing changes when it cannot be read or names a
    // plug-in that is not installed (after the message).
    bool ReplaceChain(void** slot, const std::vector<uint8_t>& stream) {
        FilterGraph* made = nullptr;
        std::string missing;
        // The stream is turned into a complete graph before anything is touched, so a failure
        // leaves the chain, its windows and the edit count as they were.
        if (!ReadChainStream(stream.data(), stream.size(), VstHostSampleRate(), &made, &missing)) {
            const std::string text = missing.empty() ? std::string("The plug-in chain could not be read.")
                                                     : "The plug-in chain names a plug-in that is not installed:\n\n" + missing;
            ShowMessage(text.c_str(), kMbOk);
            return false;
        }
        ++pi_->pi_EditCount;
        // The windows must go while *slot still holds the old graph; once the new one is published
        // the old nodes can no longer be reached from here.
        CloseNodeWindows(static_cast<const FilterGraph*>(*slot));
        // The switch bit is set only when there is a new graph, and before that graph is
        // published. A stream that yields no graph leaves the switch as it is.
        if (made && chain_.switchWord) *chain_.switchWord |= chain_.switchBit;
        PublishChainGraph(slot, made);
        Rebuild(-1);
        return true;
    }

    // Stores the chain as bytes and not as pointers, so the copy outlives its source and can be
    // pasted into the chain of another owner. An empty chain leaves the clipboard untouched.
    void Copy() {
        const auto* g = static_cast<const FilterGraph*>(*SelectedSlot());
        if (!g || g->count == 0) return;
        g_ChainClipboard = WriteChainStream(g);
        ui::EnableWindow(GetDlgItem(kChainPaste), true);
    }

    void Paste() {
        if (!g_ChainClipboard.empty()) ReplaceChain(SelectedSlot(), g_ChainClipboard);
    }

    // "Unsaved Plug-In Configuration" and the folder's presets; select: the entry selected.
    void FillPresets(int32_t select) {
        HWND list = GetDlgItem(kChainPresetList);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetResString(228, "Unsaved Plug-In Configuration")));
        controls::FillPresetComboBox(Handle(), kChainPresetList, kPresetExt);
        const int32_t count = int32_t(ui::SendMessage(list, CB_GETCOUNT, 0, 0));
        // The entry added above makes count at least 1, so the upper bound never falls below the
        // lower one, as std::clamp requires.
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(std::clamp(select, 0, count - 1)), 0);
        ui::EnableWindow(GetDlgItem(kChainPresetDelete), select > 0 && count > 1);
        ui::EnableWindow(GetDlgItem(kChainPaste), !g_ChainClipboard.empty());
    }

    // Gives an empty string when there is no selection, for entry 0 and for an entry that is a
    // single space; callers take this as nothing to load or delete.
    std::string ChosenPreset() const {
        HWND list = GetDlgItem(kChainPresetList);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        if (i <= 0) return "";
        char text[260] = {};
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return std::string(text) == " " ? "" : text;
    }

    // Fills the list first, so that a file just saved is in it, then searches from entry 1 and
    // fills again to select the match. Without a match entry 0 stays selected. CB_SETCURSEL sends
    // no CBN_SELCHANGE in Win32, so selecting here does not load the preset again.
    void SelectPreset(const std::string& name) {
        FillPresets(0);
        HWND list = GetDlgItem(kChainPresetList);
        const int32_t count = int32_t(ui::SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int32_t i = 1; i < count; ++i) {
            char text[260] = {};
            ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            if (name == text) return FillPresets(i);
        }
    }

    // A preset of the list goes into the pre chain, which keeps what it held first for
    // "Unsaved Plug-In Configuration".
    void PresetChosen() {
        const LRESULT at = ui::SendMessage(GetDlgItem(kChainPresetList), CB_GETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(kChainPresetDelete), at > 0);
        void** pre = chain_.graphs[0];
        if (at <= 0) {
            // Going back to entry 0 restores the kept chain. If no preset has been chosen yet,
            // there is nothing to restore and the chain stays.
            if (keptUnsaved_) ReplaceChain(pre, unsaved_);
            return;
        }
        const std::string name = ChosenPreset();
        if (name.empty()) return;
        std::vector<uint8_t> stream;
        if (!ReadPresetBytes(controls::PresetFilePath(name.c_str(), 3, kPresetExt), &stream)) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        // Taken once per dialog and after the file has been read. Choosing preset A and then B
        // still keeps the chain from before A; without the flag B would replace it with A.
        if (!keptUnsaved_) {
            unsaved_ = WriteChainStream(static_cast<const FilterGraph*>(*pre));
            keptUnsaved_ = true;
        }
        ReplaceChain(pre, stream);
    }

    // Unlike a choice from the list, a file goes into the group of the selected row and the former
    // chain is not kept in unsaved_. The list follows only if the chain was replaced.
    void LoadPresetFile() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, false, &path)) return;
        std::vector<uint8_t> stream;
        if (!ReadPresetBytes(path, &stream)) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        if (ReplaceChain(SelectedSlot(), stream)) SelectPreset(BaseName(path));
    }

    // Saves the graph of the selected row's group, without the VST effects, which are not part of
    // a FilterGraph. An empty chain is not offered for saving.
    void SavePreset() {
        const auto* g = static_cast<const FilterGraph*>(*SelectedSlot());
        if (!g || g->count == 0) return;
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, true, &path)) return;
        if (!WritePresetBytes(path, WriteChainStream(g))) {
            ShowMessage("The preset could not be written.", kMbOk);
            return;
        }
        SelectPreset(BaseName(path));
    }

    void DeletePreset() {
        const std::string name = ChosenPreset();
        if (name.empty()) return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, kPresetExt);
        if (!plat::FileExists(path.c_str())) return;
        // Only the answer 1 deletes. The file is removed but the chain loaded from it stays in
        // place.
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        const LRESULT at = ui::SendMessage(GetDlgItem(kChainPresetList), CB_GETCURSEL, 0, 0);
        plat::DeleteFile(path.c_str());
        // Selects the entry above the deleted one: after entry 3 it is 2, and after entry 1 it is
        // the unsaved configuration at 0.
        FillPresets(std::max(int32_t(at) - 1, 0));
    }

    // The row of the moved node once the list shows the new chains.
    int32_t RowOfAfter(RowKind kind, bool pre, int32_t index) {
        Rebuild(-1);
        return RowOf(kind, pre, index);
    }

    ProjektInfo* pi_;
    int32_t track_;
    SampleInfo* si_ = nullptr;
    PluginChain chain_;
    MasterSection* master_ = nullptr;
    PlayListEntry* object_ = nullptr;
    int32_t surround_ = -1;
    bool offline_ = false;
    OfflineChainCalls calls_;
    bool createCopy_ = false, crossfade_ = false;
    // Meaningful only when keptUnsaved_ is set; the flag is separate so that the buffer's size
    // need not tell whether a chain was kept.
    std::vector<uint8_t> unsaved_;  // the pre chain before the first preset chosen
    bool keptUnsaved_ = false;
    // What the installed list of this dialog holds now, set by FillInstalled. The index of a
    // selected line must be read against this source.
    bool installedVst_ = false;
    // Parallel to the lines of the active list and replaced as a whole by Rebuild.
    std::vector<Row> rows_;
};

}  // namespace

// Brings an open editor of this track to the front or creates one. The key is the address of a
// field inside the SampleInfo, so it identifies the track itself and not its index.
void OpenTrackChainEditor(ProjektInfo* pi, int32_t track) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si) return;
    auto it = g_Open.find(&si->si_Rt.tr_VstTable);
    if (it != g_Open.end()) {
        it->second->Show(SW_SHOW);
        // A null window to insert after means the top of the z-order in Win32. Position and size
        // are kept by the flags, so this only raises the window.
        ui::SetWindowPos(it->second->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    RegisterTemplate();
    auto* dlg = new CDirectEdDlg(pi, track, si);
    g_Open[&si->si_Rt.tr_VstTable] = dlg;
    if (!dlg->Create()) {
        // The entry must not outlive a failed creation, or the next call would try to show this
        // dialog instead of making a new one.
        g_Open.erase(&si->si_Rt.tr_VstTable);
        if (!dlg->Handle()) delete dlg;
    }
}

// Gives null when the track does not exist or has no open editor; it creates nothing.
HWND TrackChainEditorWindow(ProjektInfo* pi, int32_t track) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    auto it = si ? g_Open.find(&si->si_Rt.tr_VstTable) : g_Open.end();
    return it != g_Open.end() ? it->second->Handle() : nullptr;
}

// Works on master section 0 only, the same one Alive looks up again later.
void OpenMasterChainEditor(ProjektInfo* pi) {
    MasterSection* ms = pi ? GetMasterSection(pi, 0) : nullptr;
    if (!ms) return;
    auto it = g_Open.find(&ms->ms_VstTable);
    if (it != g_Open.end()) {
        it->second->Show(SW_SHOW);
        ui::SetWindowPos(it->second->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    RegisterTemplate();
    auto* dlg = new CDirectEdDlg(pi, ms);
    g_Open[&ms->ms_VstTable] = dlg;
    if (!dlg->Create()) {
        g_Open.erase(&ms->ms_VstTable);
        if (!dlg->Handle()) delete dlg;
    }
}

HWND MasterChainEditorWindow(ProjektInfo* pi) {
    MasterSection* ms = pi ? GetMasterSection(pi, 0) : nullptr;
    auto it = ms ? g_Open.find(&ms->ms_VstTable) : g_Open.end();
    return it != g_Open.end() ? it->second->Handle() : nullptr;
}

void OpenObjectChainEditor(ProjektInfo* pi, PlayListEntry* ple) {
    int32_t track = -1;
    // The object has to be found in the project first. Alive makes the same lookup, so an editor
    // for a stray object would be closed at the next tick anyway.
    if (!pi || !ple || !FindObjectTrack(pi, ple, &track)) return;
    // An object has no VST table slot here, so its graph slot is the key, matching the second
    // choice in Key.
    auto it = g_Open.find(&ple->ple_FilterGraph);
    if (it != g_Open.end()) {
        it->second->Show(SW_SHOW);
        ui::SetWindowPos(it->second->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    RegisterTemplate();
    auto* dlg = new CDirectEdDlg(pi, ple);
    g_Open[&ple->ple_FilterGraph] = dlg;
    if (!dlg->Create()) {
        g_Open.erase(&ple->ple_FilterGraph);
        if (!dlg->Handle()) delete dlg;
    }
}

// Accepts graphs 0 to 3. The title names 0 as front and 1 as rear, and both 2 and 3 as center.
void OpenSurroundChainEditor(ProjektInfo* pi, int32_t t) {
    if (!pi || t < 0 || t > 3) return;
    void** key = &pi->pi_SurroundGraphs[t];
    auto it = g_Open.find(key);
    if (it != g_Open.end()) {
        it->second->Show(SW_SHOW);
        ui::SetWindowPos(it->second->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    RegisterTemplate();
    auto* dlg = new CDirectEdDlg(pi, t, true);
    g_Open[key] = dlg;
    if (!dlg->Create()) {
        g_Open.erase(key);
        if (!dlg->Handle()) delete dlg;
    }
}

HWND SurroundChainEditorWindow(ProjektInfo* pi, int32_t t) {
    // The index is checked before the address is formed, with the same range as in
    // OpenSurroundChainEditor.
    auto it = pi && t >= 0 && t < 4 ? g_Open.find(&pi->pi_SurroundGraphs[t]) : g_Open.end();
    return it != g_Open.end() ? it->second->Handle() : nullptr;
}

HWND ObjectChainEditorWindow(const PlayListEntry* ple) {
    // The map has non-const keys; the cast only makes the address comparable and nothing is
    // written through it.
    auto it = ple ? g_Open.find(const_cast<void**>(&ple->ple_FilterGraph)) : g_Open.end();
    return it != g_Open.end() ? it->second->Handle() : nullptr;
}

// Blocks until the dialog ends and returns 1 for OK and 0 otherwise. The dialog works on its own
// copy of the calls, so after a cancel the caller's two options are unchanged.
int32_t RunOfflineChainEditor(ProjektInfo* pi, const PluginChain& chain, OfflineChainCalls* calls) {
    if (!pi || !calls) return 0;
    RegisterTemplate();
    // Lives on the stack, which is why OnFinalDestroy must not delete an offline dialog. It stays
    // valid after DoModal, so the options can still be read from it.
    CDirectEdDlg dlg(pi, chain, *calls);
    const int result = dlg.DoModal();
    if (result != IDOK) return 0;
    calls->createCopy = dlg.CreateCopy();
    calls->crossfade = dlg.Crossfade();
    return 1;
}
