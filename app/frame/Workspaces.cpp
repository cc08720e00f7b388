/*
 * Holds the program's workspace list and carries out loading, saving, switching, creating,
 * renaming and deleting on it. The shared state is g_list, whose active entry is the chosen
 * workspace, while the frame's LoadedWorkspace tells whose bars are on screen. The two can differ,
 * and bar and menu layouts are saved only while they agree. Changes of workspace go through
 * SwitchWorkspaceFor, which stores the outgoing layout, fits the requested id to the project and
 * then updates bars, selector and menus.
 */
#include "app/frame/Workspaces.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/frame/ToolBars.h"
#include "controls/services/EditUiService.h"
#include "controls/services/WorkspaceService.h"
#include "core/ErrorLog.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "edit/VipViews.h"
#include "ui/edit/MarkerManagers.h"
#include "engine/render/MasterSections.h"
#include "platform/base/Ini.h"
#include "platform/ui/Window.h"

namespace {

constexpr int32_t kStrNew = 1099, kStrNewWorkspace = 1100, kStrRenameWorkspace = 1111;

WorkspaceList g_list;

// Null without a frame or while the bar has no window, so callers test it and the list operations
// still work without a selector.
CWorkSpaceToolBar* Bar() {
    CMainFrame* f = GetKorMainFrame();
    return f && f->WorkspaceBar()->Handle() ? f->WorkspaceBar() : nullptr;
}

// The project workspaces follow: the one of the window in front, else the playing one.
ProjektInfo* FollowedProject() {
    if (ProjektInfo* pi = GetActiveProject(); pi && pi->pi_Window) return pi;
    return GetPlayProject();
}

// The out buffer carries the suggested name in and the typed name back; false means the caller
// must leave the list alone.
bool AskName(const char* initial, int32_t captionId, const char* caption, char* out, int32_t size) {
    std::snprintf(out, size_t(size), "%s", initial);
    return AskCursorName(LoadResString(captionId, caption), out, size) != 0;
}

// The menus in full again, then the workspace's hidden items taken out.
void ApplyMenus(int32_t workspace) {
    if (svc::workspaces::Provider().ApplyMenuLayout) {
        svc::workspaces::ApplyMenuLayout(workspace);
        return;
    }
    // The full menus come first because removal only takes items out: without the rebuild, items
    // hidden by the previous workspace would stay missing.
    RegisterMainMenus();
    if (svc::workspaces::LoadMenuLayout(TheApp())) svc::workspaces::RemoveHiddenMenuItems();
    if (CMainFrame* f = GetKorMainFrame()) f->DrawMenuBar();
}

}  // namespace

ShownProject ShownKindOf(const ProjektInfo* pi) {
    if (!pi) return ShownProject::kNone;
    // The kind is tested before the view bit, so a wave project counts as kWave whatever its
    // state; kWaveView needs another kind with kPsVipView set.
    if (pi->pi_Kind == kProjektWave) return ShownProject::kWave;
    if (pi->pi_State & kPsVipView) return ShownProject::kWaveView;
    return ShownProject::kVip;
}

WorkspaceList& Workspaces() { return g_list; }

const WorkspaceEntry* FindWorkspace(int32_t id) { return FindWorkspace(g_list, id); }

int32_t ChooseWorkspace(const ProjektInfo* pi) {
    CWorkSpaceToolBar* bar = Bar();
    return ChooseWorkspace(g_list, ShownKindOf(pi), bar && !bar->ShowsVirtualList());
}

void LoadWorkspaces(const char* tbFile) {
    g_list = ReadWorkspaceList(tbFile);
    // Fitting starts from the active id just read, so the list must be in place first.
    g_list.active = ChooseWorkspace(FollowedProject());
    const WorkspaceEntry* e = FindWorkspace(g_list.active);
    if (e && !(e->flags & kWsWave)) g_list.lastVip = e->id;
}

void SaveWorkspaces(const char* tbFile) { WriteWorkspaceSections(g_list, tbFile); }

void SaveWorkspacesAtExit(CKor4App* app) {
    CMainFrame* f = GetKorMainFrame();
    if (!app || !f) return;
    const std::string tb = app->TbIniPath();
    // Writes are held over the layouts and the list so that the file is replaced once, not per
    // entry.
    plat::IniHoldWrites(tb.c_str(), true);
    if (f->LoadedWorkspace() == g_list.active) {
        f->SaveWorkspaceBars(0, nullptr);
        WriteMenuLayout(tb.c_str(), f->LoadedWorkspace());
    }
    SaveWorkspaces(tb.c_str());
    plat::IniHoldWrites(tb.c_str(), false);
}

namespace {
// The project is the one the switch fits the workspace to.
void SwitchWorkspaceFor(int32_t id, bool reload, const ProjektInfo* project) {
    CMainFrame* f = GetKorMainFrame();
    CKor4App* app = TheApp();
    if (!f || !app) return;
    const std::string tb = app->TbIniPath();
    // Must run before active changes, since the layout is stored under the outgoing id. When
    // another workspace's bars are on screen, saving would put them under the wrong id.
    if (f->LoadedWorkspace() == g_list.active) {
        plat::IniHoldWrites(tb.c_str(), true);
        f->SaveWorkspaceBars(0, nullptr);
        WriteMenuLayout(tb.c_str(), g_list.active);
        plat::IniHoldWrites(tb.c_str(), false);
    }
    // The requested id is only the starting point: ChooseWorkspace reads active and may settle on
    // another workspace that fits the project.
    g_list.active = id;
    g_list.active = ChooseWorkspace(project);
    // A workspace for both kinds (flags 0x9) is remembered as lastWave only.
    if (const WorkspaceEntry* e = FindWorkspace(g_list.active))
        (e->flags & kWsWave ? g_list.lastWave : g_list.lastVip) = e->id;
    HWND frame = f->Handle();
    const bool locked = ui::LockWindowUpdate(frame);
    if (reload) f->LoadWorkspaceBars(0, nullptr, 3);
    if (CWorkSpaceToolBar* bar = Bar()) bar->SelectWorkspaceItem(g_list.active);
    if (reload) ApplyMenus(g_list.active);
    // Released only if this call obtained the lock.
    if (locked) ui::LockWindowUpdate(nullptr);
}
}  // namespace

void SwitchWorkspace(int32_t id, bool reload) { SwitchWorkspaceFor(id, reload, FollowedProject()); }

void SelectWorkspace(int32_t id) {
    ProjektInfo* pi = FollowedProject();
    const ShownProject shown = ShownKindOf(pi);
    const WorkspaceEntry* e = FindWorkspace(id);
    if ((shown == ShownProject::kWave || shown == ShownProject::kWaveView) && e &&
        (e->flags & (kWsWaveAsView | kWsWavePlain))) {
        const int32_t toView = (e->flags & kWsWaveAsView) ? 1 : 0;
        // For a project shown as kWave, a kWsWaveAsView workspace gives toView 1 and already
        // false, so the project is toggled; a kWsWavePlain one gives 0 and true, so it stays. With
        // both flags set the view wins.
        const bool already = (shown == ShownProject::kWaveView) == (toView == 1);
        ProjektInfo* result = nullptr;
        if (!already && !ToggleWaveProjektView(pi, toView, &result, 0)) {
            // The selector may already show the user's pick, so it is put back to the workspace
            // still active.
            if (CWorkSpaceToolBar* bar = Bar()) bar->SelectWorkspaceItem(g_list.active);
            return;
        }
        // The toggle can hand back a different project, and the switch must be fitted to that one.
        if (result) pi = result;
    }
    SwitchWorkspaceFor(id, true, pi);
}

void FollowFocusedProject(ProjektInfo* pi) {
    const WorkspaceEntry* p = FindWorkspace(g_list.active);
    CMainFrame* f = GetKorMainFrame();
    CWorkSpaceToolBar* bar = Bar();
    if (!p || !f) return;
    // Taken before any FillWorkspaces below, because the choice depends on which list the selector
    // shows at that moment.
    const int32_t chosen = ChooseWorkspace(pi);
    const ShownProject shown = ShownKindOf(pi);
    // No project at all (kNone) is handled like a wave project.
    if (shown != ShownProject::kVip) {
        if (p->flags & kWsWave) {
            if (chosen == f->LoadedWorkspace()) {
                if (bar && bar->ShowsVirtualList()) bar->FillWorkspaces(0);
                if (bar) bar->SelectWorkspaceItem(g_list.active);
            } else {
                SwitchWorkspaceFor(chosen, true, pi);
            }
        } else {
            if (bar) bar->FillWorkspaces(0);
            SwitchWorkspaceFor(chosen, true, pi);
        }
        return;
    }
    // A workspace that also serves virtual projects stays active; only the selector's list may
    // change.
    if (p->flags & kWsVip) {
        if (bar && !bar->ShowsVirtualList()) bar->FillWorkspaces(1);
        if (bar) bar->SelectWorkspaceItem(g_list.active);
    } else {
        if (bar) bar->FillWorkspaces(1);
        SwitchWorkspaceFor(chosen, true, pi);
    }
}

void NewWorkspace() {
    CMainFrame* f = GetKorMainFrame();
    if (!f || g_list.entries.size() >= size_t(kMaxWorkspaces)) return;
    char name[256];
    if (!AskName(LoadResString(kStrNew, "New"), kStrNewWorkspace, "New Workspace", name, sizeof name)) return;
    WorkspaceEntry e;
    e.id = NextWorkspaceId(g_list);
    const ShownProject shown = ShownKindOf(FollowedProject());
    e.flags = (shown == ShownProject::kWave || shown == ShownProject::kWaveView) ? kWsWave : kWsVip;
    SetWorkspaceName(&e, name);
    g_list.entries.push_back(e);
    // Filled before the switch so that the new entry is there to be selected.
    if (CWorkSpaceToolBar* bar = Bar()) bar->FillWorkspaces((e.flags & kWsWave) ? 0 : 1);
    // Without reload the bars stay as they are. The switch still saves the outgoing layout, which
    // is why the loaded id is changed only afterwards: set earlier, it would no longer match
    // active and the save would be skipped.
    SwitchWorkspace(e.id, false);
    // What is on screen now belongs to the new workspace.
    f->SetLoadedWorkspace(g_list.active);
}

void RenameWorkspace() {
    WorkspaceEntry* e = const_cast<WorkspaceEntry*>(FindWorkspace(g_list.active));
    if (!e) return;
    char name[256];
    if (!AskName(e->name, kStrRenameWorkspace, "Rename Workspace", name, sizeof name)) return;
    SetWorkspaceName(e, name);
    if (CWorkSpaceToolBar* bar = Bar()) {
        const uint32_t kind = e->flags & (kWsWave | kWsVip);
        // Wave only (0x1) shows list 0 and virtual only (0x8) list 1; with both or neither, the
        // list on show is kept.
        bar->FillWorkspaces(kind == kWsWave ? 0 : kind == kWsVip ? 1 : bar->ShowsVirtualList() ? 1 : 0);
        bar->SelectWorkspaceItem(g_list.active);
    }
}

void DeleteWorkspace(int32_t id) {
    if (!GetKorMainFrame() || id == 0) return;
    auto it = std::find_if(g_list.entries.begin(), g_list.entries.end(),
                           [id](const WorkspaceEntry& e) { return e.id == id && !(e.flags & kWsFixed); });
    if (it == g_list.entries.end() || g_list.entries.size() < 2) return;
    const auto next = it + 1;
    // Read before the erase, which invalidates the iterators. With ids 5, 20, 21, deleting 20
    // leads to 21, and deleting 21, the last, to 0.
    const int32_t nextId = next == g_list.entries.end() ? 0 : next->id;
    g_list.entries.erase(it);
    if (CWorkSpaceToolBar* bar = Bar()) bar->FillWorkspaces(1);
    SwitchWorkspace(nextId, true);
}

void SetActiveWorkspaceFlags(uint32_t flags) {
    WorkspaceEntry* e = const_cast<WorkspaceEntry*>(FindWorkspace(g_list.active));
    // Workspaces 11 and 12 keep their flags.
    if (!e || e->id == 11 || e->id == 12) return;
    // One of the two kinds always stays.
    if (!(flags & (kWsWave | kWsVip))) return;
    // Replaces the whole set, so a caller must pass kWsFixed again to keep the workspace from
    // being deletable.
    e->flags = flags;
    if (CWorkSpaceToolBar* bar = Bar()) {
        bar->FillWorkspaces(bar->ShowsVirtualList() ? 1 : 0);
        bar->SelectWorkspaceItem(g_list.active);
    }
}
