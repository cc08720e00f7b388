/*
 * Handles five commands of the project window, both when a menu asks for an item's state and when
 * the command is carried out. DocProjectCommand first sorts the project into wave, view or plain
 * vip, and that sorting decides what each command may do. Its own ids return true even when
 * nothing was done; other ids return false. IsVIPWorkspaceActive stands apart and reads only the
 * settings and the workspace list.
 */
#include "app/DocProjectCommands.h"

#include <cstdio>
#include <cstring>

#include "app/ProgramSettings.h"
#include "app/ProjectWindows.h"
#include "controls/FileDialogs.h"
#include "controls/services/WorkspaceService.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/EngineService.h"
#include "core/services/WindowsService.h"
#include "dialogs/ProjectDialogs.h"
#include "edit/ProjectOps.h"
#include "edit/VipViews.h"
#include "project/ProjectCopy.h"
#include "platform/base/File.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"

namespace {

enum : UINT {
    kCmdRename = 32908,
    kCmdSplitTracks = 32912,
    kCmdSaveComplete = 33203,
    kCmdStoreViewState = 33817,
    kCmdDestructiveMode = 33890,
};
constexpr uint32_t kFlags3WavePlain = 0x40000000;
constexpr uint32_t kWorkspaceWavePlain = 0x11;

// A view has the same kind as a plain vip; only the kPsVipView bit tells them apart, so a test of
// the kind alone takes in both.
bool IsView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }
bool Protected(const ProjektInfo* pi) { return (pi->pi_State & (kPsReadOnlySources | kPsReaderNotWritable)) != 0; }

void Rename(ProjektInfo* pi) {
    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", pi->pi_Folder);
    std::snprintf(name, sizeof name, "%s", pi->pi_Name);
    if (pi->pi_TrackExt[0]) SetFileExtension(name, pi->pi_TrackExt, 1);
    const int32_t filter = pi->pi_Kind == kProjektVip && !IsView(pi) ? 21264 : 21265;
    // The last argument is a number carried in a pointer, not the address of a text, so nothing
    // here may read through it.
    if (!controls::RequestFileNameFilter(21238, folder, name, reinterpret_cast<const char*>(intptr_t(filter)))) return;
    char path[kMaxPath];
    if (JoinPath(folder, name, path)) RenameProjectCommand(pi, path);
}

void SaveComplete(ProjektInfo* vip) {
    // Playback stops before the sizes are taken and stays stopped when the dialog is cancelled.
    svc::engine::StopPlay(0);
    int64_t unused = 0;
    const int64_t used = GetProjectDiskSize(vip, 1, &unused);
    int32_t usedOnly = 0;
    if (RunSaveCompleteVipDialog(vip, &usedOnly, used, unused) != 1) return;
    // A result of -1 from SaveVIPCompleteTo asks for the folder again, starting from the project's
    // own folder and name; other results leave the loop and refresh the title.
    for (;;) {
        char folder[kMaxPath], name[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", vip->pi_Folder);
        std::snprintf(name, sizeof name, "%s", vip->pi_Name);
        if (!controls::RequestFileName(1032, folder, name, reinterpret_cast<const char*>(intptr_t(21264)), 0, nullptr))
            return;
        if (!IsExistingFolder(folder)) {
            // A file already has the folder's name, so the command ends here without a message.
            if (plat::FileExists(folder)) return;
            char text[kMaxPath + 128];
            std::snprintf(text, sizeof text, GetResString(166, "Directory \n%s \ndoes not exist! \nCreate it now?"), folder);
            if (AskTwoChoices(text, 167, 21368, nullptr, 0) != 1) return;
            if (!CreateDirectoryPath(folder)) {
                std::snprintf(text, sizeof text, GetResString(168, "Cannot create Directory \n%s !\n"), folder);
                ShowMessage(text, 0);
                return;
            }
        }
        if (SaveVIPCompleteTo(vip, folder, usedOnly) != -1) break;
    }
    svc::windows::UpdateProjectTitle(vip);
}

}  // namespace

// Gives 1 when the settings flag is set, when there are no workspaces, or when the current
// workspace has both bits of kWorkspaceWavePlain; a current id missing from a filled list gives 0.
int32_t IsVIPWorkspaceActive() {
    if (uint32_t(Settings.Flags3) & kFlags3WavePlain) return 1;
    const int32_t current = svc::workspaces::GetCurrentWorkspace();
    for (int32_t i = 0;; ++i) {
        int32_t id = 0;
        uint32_t flags = 0;
        char name[64];
        // Until there are workspaces a wave file keeps its own window, as it always did.
        if (!svc::workspaces::GetWorkspace(i, &id, &flags, name, sizeof name)) return i == 0 ? 1 : 0;
        // Both bits must be set: flags 0x13 masked with 0x11 give 0x11 and so 1, flags 0x10 give
        // 0x10 and so 0.
        if (id == current) return (flags & kWorkspaceWavePlain) == kWorkspaceWavePlain ? 1 : 0;
    }
}

bool DocProjectCommand(CKor4Doc* doc, UINT id, int code, void* extra) {
    if (id != kCmdRename && id != kCmdSplitTracks && id != kCmdSaveComplete && id != kCmdStoreViewState &&
        id != kCmdDestructiveMode)
        return false;
    ProjektInfo* pi = doc ? doc->m_Projekt : nullptr;
    const bool wave = pi && pi->pi_Kind == kProjektWave;
    const bool view = pi && IsView(pi);
    const bool vip = pi && pi->pi_Kind == kProjektVip && !view;
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        if (!cmd) return true;
        switch (id) {
            case kCmdRename: cmd->Enable(pi && (wave || pi->pi_Kind == kProjektVip) && !Protected(pi)); break;
            case kCmdSplitTracks: cmd->Enable(wave && pi->pi_Length > 0 && TrackCount(pi) == 2 && !Protected(pi)); break;
            case kCmdSaveComplete: cmd->Enable(vip); break;
            case kCmdStoreViewState: cmd->Enable(view); break;
            case kCmdDestructiveMode:
                cmd->Enable(wave || view);
                // A wave shows the check and a view clears it; a plain vip shows it too, on a
                // disabled item.
                cmd->SetCheck(pi && !view ? 1 : 0);
                break;
        }
        return true;
    }
    if (!pi) return true;
    switch (id) {
        case kCmdRename:
            if ((wave || pi->pi_Kind == kProjektVip) && !Protected(pi)) Rename(pi);
            break;
        case kCmdSplitTracks:
            if (wave) SplitStereoProjekt(pi);
            break;
        case kCmdSaveComplete:
            if (vip) SaveComplete(pi);
            break;
        case kCmdStoreViewState:
            if (view && StoreVIPViewState(pi)) {
                // The edit count is cleared only after a successful store, and before the title is
                // redrawn.
                pi->pi_EditCount = 0;
                svc::windows::UpdateProjectTitle(pi);
            }
            break;
        case kCmdDestructiveMode:
            if (wave || view) ToggleWaveProjektView(pi, view ? 0 : 1, nullptr, 0);
            break;
    }
    return true;
}
