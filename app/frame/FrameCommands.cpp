/*
 * Handles the commands of the main frame and the application, the program-wide keyboard and mouse
 * state, and the log of CD writing. A handler takes a command id with a code: with the update code
 * it sets the menu entry's state through the CmdUI in extra, with code 0 or 1 it does the work,
 * and its result says whether the id was claimed. MainFrameCommand tries the workspace commands,
 * then its own switch, then the file commands, and last the hooks other code has registered;
 * AppCommand ends in the same hooks. PreTranslateInput and NoteMenuOpened keep the shared input
 * variables up to date. CdLog stands apart and counts nested opens of one appended file.
 */
#include "app/frame/FrameCommands.h"

#include "app/doc/DocTrackCommands.h"
#include "controls/SkinFolders.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <strings.h>

#include "controls/Requesters.h"
#include "engine/devices/EngineState.h"
#include "project/EdlImport.h"
#include "view/SessionFile.h"
#include "app/settings/Settings.h"
#include "app/settings/App.h"
#include "app/doc/DocCommands.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/RecentFiles.h"
#include "app/frame/ScrubKeys.h"
#include "controls/FileDialogs.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/AppService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/TrackViewService.h"
#include "controls/services/TransportUiService.h"
#include "controls/services/WorkspaceService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "engine/render/MasterSections.h"
#include "controls/services/PartnerService.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"
#include "project/Import.h"
#include "view/HeaderLabels.h"
#include "view/ViewCommands.h"
#include "controls/services/MixerUiService.h"

// Set to 1 by a key press and back to 0 by the release of any key, both in PreTranslateInput, so
// with two keys down the first release already clears it.
int32_t KeyHeld = 0;
int32_t KeyRepeated = 0;
int32_t ShortcutsEnabled = 1;

// A plain switch, not a counter: one enable undoes any number of disables.
void EnableShortcuts() { ShortcutsEnabled = 1; }
void DisableShortcuts() { ShortcutsEnabled = 0; }

namespace {

// A missing Global counts as no open project, so callers need no check of their own.
bool AnyOpenVip() { return Global && ListFirst(&Global->sb_PLProjektList) != nullptr; }

constexpr UINT kCmdImportEdl = 33504, kCmdDeleteWaveProjects = 32909, kCmdPreroll = 33228;
constexpr int32_t kStrEdlTitle = 21272, kStrEdlFilter = 351, kStrDeleteWaveTitle = 21261,
                  kStrDeleteWaveFilter = 21262, kStrSessionFilter = 21354, kStrSaveSessionTitle = 21356;

// The id travels in the pointer value itself. The result is not the address of a text and must not
// be read as one.
const char* StringIdAsFilter(int32_t id) { return reinterpret_cast<const char*>(intptr_t(id)); }

// The chosen path is taken from GlobalPathBuffer after the requester succeeds; folder and name
// only supply empty starting values.
void ImportEdl() {
    char folder[kMaxPath] = "";
    char name[kMaxPath] = "";
    if (!controls::RequestFileNameFilter(kStrEdlTitle, folder, name, StringIdAsFilter(kStrEdlFilter))) return;
    ImportEdlFile(GlobalPathBuffer);
}

// The requester works on a copy of the session folder, so browsing elsewhere does not alter
// Settings.SessionDirectory here.
void SaveSession() {
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", Settings.SessionDirectory);
    char name[kMaxPath] = "";
    int32_t type = 0;
    if (!controls::RequestSaveFileNameEx(kStrSaveSessionTitle, folder, name, StringIdAsFilter(kStrSessionFilter), &type,
                                         nullptr))
        return;
    std::string path = GlobalPathBuffer;
    // The loader's dialog and the file probe know sessions by their extension.
    const size_t slash = path.rfind('/');
    // The search for a dot starts at the last slash, so a dot in a folder name does not pass for
    // an extension: "/a.b/song" becomes "/a.b/song.kor", while "/a.b/song.x" stays as it is.
    if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".kor";
    if (!WriteSessionFile(path.c_str()))
        ShowMessage(("The session could not be written to\n" + path).c_str(), kMbOk);
}

void DeleteWaveProjects() {
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", Settings.HDDirectory);
    const size_t n = std::strlen(folder);
    // One trailing slash is removed, so "/a/" becomes "/a". The test n > 1 keeps the root folder
    // "/" from turning into an empty string.
    if (n > 1 && folder[n - 1] == '/') folder[n - 1] = 0;
    controls::DeleteWaveProjectsDialog(kStrDeleteWaveTitle, folder, kStrDeleteWaveFilter);
}

// The pre-roll of playing to and from cuts: the setting and the engine's copy of it.
void AskPreroll() {
    int32_t ms = Settings.PreRollMillis;
    // A cancelled dialog leaves both copies untouched. After a confirmed one both must be written,
    // or the engine would go on with the old value.
    if (!controls::AskCutPlayTime(&ms)) return;
    Settings.PreRollMillis = ms;
    PlaySettings.PreRollMillis = ms;
}

// The frame's file and option commands whose work is here; false for other ids.
bool FrameFileCommand(UINT id, ui::CmdUI* cmd) {
    // The switch only picks the function. Updating and running therefore share one list of ids,
    // and a new command needs just one case to be both enabled and run.
    void (*run)() = nullptr;
    switch (id) {
        case kCmdLoadSession: run = [] { LoadSessionCommand(); }; break;
        case kCmdSaveSession: run = SaveSession; break;
        case kCmdImportEdl: run = ImportEdl; break;
        case kCmdDeleteWaveProjects: run = DeleteWaveProjects; break;
        case kCmdPreroll: run = AskPreroll; break;
        default: return false;
    }
    if (cmd) cmd->Enable(true);
    else run();
    return true;
}

enum : UINT {
    kCmdProfiling = 33274, kCmdNewWorkspace = 33812, kCmdRenameWorkspace = 33824, kCmdDeleteWorkspace = 33813,
    kCmdVipWorkspace = 33891, kCmdWaveWorkspace = 33892, kCmdTransport = 33158, kCmdVisualization = 33275,
    kCmdNewLevelWindow = 33268,
    kCmdWebpage = 33745, kCmdUpgradePage = 33746, kCmdWelcomePage = 33903, kCmdHalfHeight = 33060,
    kCmdAbout = 57664, kCmdImportSample = 33507, kCmdLanguageFirst = 32987, kFrameCommandsCmdLanguageEnglish = 32988,
    kCmdMixer = 33271, kCmdReadCdTracks = 33236, kCmdGenerator = 33279, kCmdBatch = 33975,
};
constexpr uint32_t kFlagsProfiling = 0x4000000;
constexpr uint32_t kFrameCommandsWsWave = 0x1, kFrameCommandsWsFixed = 0x4, kFrameCommandsWsVip = 0x8;
constexpr size_t kMaxUrl = 512;

bool IsCommandCode(int code) { return code == 0 || code == 1; }
// The result also tells callers which kind of call they are in: non-null means set the entry's
// state, null means there is no entry to touch. extra is cast only under the update code.
ui::CmdUI* Update(int code, void* extra) { return code == ui::kCommandUpdate ? static_cast<ui::CmdUI*>(extra) : nullptr; }

// ---- workspaces ----

bool CurrentWorkspaceEntry(int32_t* number, uint32_t* flags) {
    // The number is stored even when the search below fails, with flags at 0. Callers must look at
    // the result before they rely on the flags.
    const int32_t current = svc::workspaces::GetCurrentWorkspace();
    *number = current;
    *flags = 0;
    for (int32_t i = 0; i < 64; ++i) {
        int32_t id = 0;
        uint32_t f = 0;
        char name[64];
        // The list ends at the first index the service refuses; 64 is the upper bound on the
        // entries looked at.
        if (!svc::workspaces::GetWorkspace(i, &id, &f, name, sizeof name)) break;
        if (id == current) return *flags = f, true;
    }
    return false;
}

// Flags 1 and 8 never both go: the last one stays set.
void ToggleWorkspaceFlag(uint32_t flag) {
    int32_t number = 0;
    uint32_t flags = 0;
    // Workspaces 11 and 12 keep their flags, as does a current workspace that is not found in the
    // list.
    if (!CurrentWorkspaceEntry(&number, &flags) || number == 11 || number == 12) return;
    const uint32_t both = kFrameCommandsWsWave | kFrameCommandsWsVip;
    // Equality means that flag is the only one of the two still set, and clearing it would leave
    // neither. With flags 9, toggling 8 gives 1; toggling 1 after that changes nothing, while
    // toggling 8 gives 9 again.
    if ((flags & both) == flag) return;
    svc::workspaces::SetWorkspaceFlags(flags ^ flag);
}

// Entries are enabled according to which functions the workspace provider has filled in, and for
// some also by the current workspace. Callers pass only the five workspace ids, since an update
// returns true for whatever id comes in.
bool WorkspaceCommand(UINT id, int code, void* extra) {
    int32_t number = 0;
    uint32_t flags = 0;
    const bool entry = CurrentWorkspaceEntry(&number, &flags);
    const WorkspaceService& t = svc::workspaces::Provider();
    if (ui::CmdUI* cmd = Update(code, extra)) {
        switch (id) {
            case kCmdNewWorkspace: cmd->Enable(t.NewWorkspace != nullptr); break;
            case kCmdRenameWorkspace: cmd->Enable(t.RenameWorkspace != nullptr); break;
            case kCmdDeleteWorkspace:
                cmd->Enable(t.DeleteWorkspace && entry && number != 0 && !(flags & kFrameCommandsWsFixed));
                break;
            case kCmdVipWorkspace:
            case kCmdWaveWorkspace:
                cmd->Enable(t.SetWorkspaceFlags && entry);
                cmd->SetCheck((flags & (id == kCmdVipWorkspace ? kFrameCommandsWsVip : kFrameCommandsWsWave)) != 0);
                break;
            default: break;
        }
        return true;
    }
    if (!IsCommandCode(code)) return false;
    switch (id) {
        case kCmdNewWorkspace: svc::workspaces::NewWorkspace(); break;
        case kCmdRenameWorkspace: svc::workspaces::RenameWorkspace(); break;
        case kCmdDeleteWorkspace:
            // The same conditions as in the update branch, tested again because the command may
            // run without its entry having been updated just before. Workspace 0 and those with
            // the fixed flag are not deleted.
            if (entry && number != 0 && !(flags & kFrameCommandsWsFixed)) svc::workspaces::DeleteWorkspace();
            break;
        case kCmdVipWorkspace: ToggleWorkspaceFlag(kFrameCommandsWsVip); break;
        case kCmdWaveWorkspace: ToggleWorkspaceFlag(kFrameCommandsWsWave); break;
        default: break;
    }
    return true;
}

// ---- hooks of later subsystems ----

bool HookCommand(UINT id, int code, void* extra) {
    // A hook without a run function counts as absent, so the id is left unclaimed. A hook without
    // an enabled function is always available, and one without a checked function leaves the check
    // mark alone.
    const CommandHook* hook = FindCommandHook(id);
    if (!hook || !hook->run) return false;
    if (ui::CmdUI* cmd = Update(code, extra)) {
        cmd->Enable(!hook->enabled || hook->enabled(id));
        if (hook->checked) cmd->SetCheck(hook->checked(id));
        return true;
    }
    if (!IsCommandCode(code)) return false;
    // Availability is asked again before running. A disabled hook does nothing but still claims
    // the id, so the command goes no further.
    if (!hook->enabled || hook->enabled(id)) hook->run(id);
    return true;
}

// An open editor alone is not enough: the focus must be in its key field, so commands work again
// as soon as the focus moves elsewhere.
bool ShortcutEditorCapturing() {
    if (!svc::workspaces::IsShortcutEditorOpen()) return false;
    HWND focus = ui::GetFocus();
    return focus && ui::GetDlgCtrlID(focus) == kShortcutKeyField;
}

// The upper half of the desktop.
void ImportSample() {
    char folder[kMaxPath] = "";
    char name[kMaxPath] = "";
    if (!controls::RequestFileNameFilter(21275, folder, name, reinterpret_cast<const char*>(intptr_t(21433)))) return;
    // The folder is remembered once the requester is confirmed, whether or not the import then
    // succeeds.
    svc::settings::SetKindFolder(2, folder);
    char path[kMaxPath];
    if (!JoinPath(folder, name, path)) return;
    // The flag is raised before the import, so that a 0 left by an earlier operation is not taken
    // for a cancel of this one. The file joins the recent list only if a project came back and the
    // flag still stands; afterwards it is raised again for whatever runs next.
    ContinueProcessing = 1;
    ProjektInfo* pi = ImportAudioFile(nullptr, path, 1, 1, 0, 0);
    if (pi && ContinueProcessing) AddRecentFile(path);
    ContinueProcessing = 1;
}

}  // namespace


// Called ahead of the handlers; true ends the route for this command. Notification codes other
// than update, 0 and 1 pass untouched. Recording is tested first and blocks only the ids
// IsRecordTimeCommand names.
bool MainFrameRefuses(UINT id, int code, void* extra) {
    const bool update = code == ui::kCommandUpdate;
    if (!update && !IsCommandCode(code)) return false;
    if (RecordingNow() && IsRecordTimeCommand(id)) {
        if (ui::CmdUI* cmd = Update(code, extra)) cmd->Enable(false);
        return true;
    }
    if (svc::effectsui::IsResamPatcherVisible()) {
        const bool exempt = id == 1098 || (id >= 57664 && id <= 57671);
        if (!exempt)
            if (ui::CmdUI* cmd = Update(code, extra)) cmd->Enable(false);
        return true;
    }
    return ShortcutEditorCapturing();
}

// Cases for optional subsystems first test whether the provider has the function. If it is missing
// they break out of the switch instead of returning, so the file commands and then the hooks still
// get the id.
bool MainFrameCommand(UINT id, int code, void* extra) {
    switch (id) {
        case kCmdNewWorkspace: case kCmdRenameWorkspace: case kCmdDeleteWorkspace: case kCmdVipWorkspace:
        case kCmdWaveWorkspace:
            return WorkspaceCommand(id, code, extra);
        default: break;
    }
    ui::CmdUI* cmd = Update(code, extra);
    if (!cmd && !IsCommandCode(code)) return false;
    // With no project window active the output-device entries show the play project's track.
    if (id >= kCmdOutputDevice && id < kCmdOutputDevice + kMaxMenuDevices) {
        // Only the update is answered here. Choosing a device returns false, which leaves the id
        // to the rest of the route.
        if (!cmd) return false;
        ProjektInfo* play = GetPlayProject();
        if (play) DocTrackCommandFor(play, id, code, extra);
        return play != nullptr;
    }
    switch (id) {
        case 32903:  // "Record...": the record dialog without a project window
            return DocRecordCommandFor(nullptr, id, code, extra);
        case kCmdProfiling:
            // The comma form sets the check mark and returns true in one statement, so an update
            // never reaches the code that changes something. The other cases with this form work
            // the same way.
            if (cmd) return cmd->SetCheck((uint32_t(Settings.Flags) & kFlagsProfiling) != 0), true;
            // The bit is flipped through unsigned values and the whole word is written to the ini
            // file at once. With no application object the change holds in memory only.
            Settings.Flags = int32_t(uint32_t(Settings.Flags) ^ kFlagsProfiling);
            if (CKor4App* app = TheApp()) app->IniWriteInt("Factors", "Flags", Settings.Flags);
            return true;
        case kCmdTransport:
            if (!svc::transportui::Provider().ToggleTransportConsole) break;
            if (cmd) return cmd->SetCheck(svc::app::IsToolWindowOpen(0)), true;
            svc::transportui::ToggleTransportConsole();
            return true;
        case kCmdMixer:
            if (!svc::mixerui::Provider().ToggleMixerWindow) break;
            if (cmd) {
                // The mixer shows a virtual project: none open, nothing to show.
                cmd->Enable(svc::mixerui::IsMixerWindowOpen() != 0 || AnyOpenVip());
                return cmd->SetCheck(svc::mixerui::IsMixerWindowOpen() != 0), true;
            }
            // Mirrors the enabling rule above: an open mixer can always be closed, but a closed
            // one opens only with a virtual project. The id is claimed either way.
            if (!svc::mixerui::IsMixerWindowOpen() && !AnyOpenVip()) return true;
            svc::mixerui::ToggleMixerWindow(GetPlayProject());
            return true;
        case kCmdReadCdTracks:
            if (!svc::app::Provider().ReadAudioCdTracks) break;
            if (!cmd) svc::app::ReadAudioCdTracks();
            return true;
        case kCmdGenerator:
            if (!svc::app::Provider().NewGeneratorProject) break;
            if (!cmd) svc::app::NewGeneratorProject(nullptr);
            return true;
        case kCmdBatch:
            if (!svc::app::Provider().RunBatchProcessing) break;
            if (!cmd) svc::app::RunBatchProcessing();
            return true;
        case kCmdVisualization:
            if (!svc::analyzers::Provider().RestoreAnalyzerWindowSet) break;
            if (cmd) return cmd->SetCheck(svc::analyzers::AnalyzerWindowOpen()), true;
            // Works as a toggle: open analyzer windows are closed, otherwise the saved set is
            // brought back.
            if (svc::analyzers::AnalyzerWindowOpen()) svc::analyzers::CloseAnalyzerWindows();
            else svc::analyzers::RestoreAnalyzerWindowSet(1);
            return true;
        case kCmdNewLevelWindow:
            if (!svc::analyzers::Provider().OpenNewLevelWindow) break;
            if (!cmd) svc::analyzers::OpenNewLevelWindow();
            return true;
        case kCmdWebpage:
        case kCmdUpgradePage:
            if (!cmd) OpenSurfacePage(id == kCmdWebpage ? "Webpage" : "Upgradepage", id == kCmdWebpage ? 2430 : 2432);
            return true;
        case kCmdWelcomePage:
            if (!cmd) OpenWelcomePage();
            return true;
        case kCmdHalfHeight:
            if (!cmd) svc::partner::ArrangeHalfHeight();
            return true;
        default: break;
    }
    if (FrameFileCommand(id, cmd)) return true;
    return HookCommand(id, code, extra);
}

// Ids not handled here go to the hooks, so hooked commands are reachable from the application's
// route as well as from the frame's.
bool AppCommand(UINT id, int code, void* extra) {
    ui::CmdUI* cmd = Update(code, extra);
    if (!cmd && !IsCommandCode(code)) return false;
    if (id == kCmdLanguageFirst || id == kFrameCommandsCmdLanguageEnglish) {
        // One language is built in: nothing to switch to.
        if (cmd) cmd->Enable(false);
        return true;
    }
    if (id == kCmdImportSample) {
        if (!cmd) ImportSample();
        return true;
    }
    return HookCommand(id, code, extra);
}

void EnsureDocCommandStrings() {
    const std::pair<UINT, const char*> strings[] = {
        {605, "The selected objects have the \"Read only\" attribute!"},
        {3005, "Warning"},
        {3007, "FATAL ERROR"},
        {8950, "Date %0, Time %1, File %2:\r\nStarting to record CDs"},
        {21275, "Import Sample..."},
        {21356, "Save Session..."},
    };
    for (const auto& [id, text] : strings)
        if (!ui::LoadString(id)) ui::RegisterString(id, text);
}

void NoteMenuOpened() {
    // Bit 0x1000 in LastInputKind suppresses one menu opening: the first call removes the bit and
    // keeps the rest, the next one sets 2. A value of 0x1001 thus becomes 1, and then 2.
    if (LastInputKind & 0x1000) LastInputKind &= ~0x1000;
    else LastInputKind = 2;
}

bool OpenSurfacePage(const char* key, int32_t fallbackId) {
    char folder[kMaxPath];
    controls::GetBitmapsFolder(folder, int32_t(sizeof folder));
    const std::string ini = std::string(folder) + "surface.ini";
    char url[kMaxUrl + 1] = "";
    plat::IniGetString(ini.c_str(), "Web", key, LoadResString(fallbackId, ""), url, sizeof url);
    // The buffer holds 512 characters and the terminator, so an address that fills it is refused
    // here and a cut-off one is not opened. The longest accepted address has 511 characters.
    if (std::strlen(url) >= kMaxUrl) return false;
    const bool web = strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
    return web && ui::OpenUrl(url);
}

// Builds the address by checking the configured base, then joining the query to it with the
// separator it still needs. Anything that is not http or https, or has 512 or more characters,
// gives an empty string, which OpenWelcomePage takes as nothing to open.
std::string WelcomePageUrl() {
    char base[kMaxUrl + 1] = "";
    svc::settings::IniGetString("Internet Connection", "WelcomePage", "", base, int32_t(sizeof base));
    std::string url = base;
    const bool web = strncasecmp(base, "http://", 7) == 0 || strncasecmp(base, "https://", 8) == 0;
    if (!web || url.size() >= kMaxUrl) return {};
    // The program's language: the built-in strings are US English.
    const std::string query = "language=US&genre=_welcome&filename=none&danger=0";
    // A base that already ends in "language=" loses that ending, since the query brings its own:
    // "page?language=" becomes "page?" plus the query. Otherwise "page" gets a '?', "page?a=1"
    // gets a '&', and a base ending in '?' or '&' gets nothing.
    const size_t at = url.size() >= 9 ? url.rfind("language=") : std::string::npos;
    if (at != std::string::npos && at + 9 == url.size()) url.erase(at);
    else if (url.find('?') == std::string::npos) url += '?';
    else if (url.back() != '?' && url.back() != '&') url += '&';
    return url + query;
}

bool OpenWelcomePage() {
    const std::string url = WelcomePageUrl();
    return !url.empty() && ui::OpenUrl(url.c_str());
}

std::string TrimWindowListText(const std::string& text) {
    // Each dot is tried in turn, so dots inside the name do no harm. In "a.b.wav x" the dot at 1
    // fails because position 5 holds 'a'; the dot at 3 has the blank at 7, and "a.b.wav" is
    // returned. Without a match, as in "song.wav" with nothing behind it, the text comes back
    // whole.
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', dot + 1))
        if (dot + 4 < text.size() && text[dot + 4] == ' ') return text.substr(0, dot + 4);
    return text;
}

// ---- key pre-translation ----

bool IsEditWindow(HWND hwnd) {
    ui::ControlKind kind;
    return hwnd && ui::GetControlKind(hwnd, &kind) && (kind == ui::ControlKind::kEdit ||
                                                        kind == ui::ControlKind::kComboDropDown);
}
bool IsLetterKey(UINT key) { return (key >= 65 && key <= 90) || (key >= 97 && key <= 122); }
// Accepts the digit row and the number pad. Codes 97 to 105 also pass IsLetterKey, so for a caller
// that tests both, the order of the tests decides.
bool IsDigitKey(UINT key) { return (key >= 48 && key <= 57) || (key >= 96 && key <= 105); }
// The keys that enter a number or a time: digits, signs and separators. Letters are not among
// them, so they can still act as shortcuts while an edit control has the focus.
bool IsEditKey(UINT key) {
    switch (key) {
        case 43: case 44: case 45: case 46: case 58: case 107: case 109: case 187: case 189: return true;
        default: return IsDigitKey(key);
    }
}

bool PreTranslateInput(const MSG& msg) {
    switch (msg.message) {
        case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
            LastInputKind = kInputMouse;
            break;
        case WM_SYSKEYDOWN: LastInputKind = kInputSystemKey; break;
        case WM_KEYDOWN: {
            LastInputKind = kInputKey;
            KeyHeld = 1;
            // Bit 30 of lParam is set when the key was already down before this message, which
            // marks an automatic repeat.
            KeyRepeated = (msg.lParam >> 30) & 1;
            // Tested after the input state is recorded but before the scrub keys, so a value typed
            // into an edit control counts as key input without moving the playback position or
            // firing a shortcut.
            if (IsEditKey(UINT(msg.wParam)) && IsEditWindow(ui::GetFocus())) return false;
            if (JogScrubKey(msg)) return false;
            // Escape is not swallowed here: after ending the mouse edit it still goes on to the
            // accelerators when shortcuts are enabled.
            if (msg.wParam == VK_ESCAPE && svc::trackview::EndPendingMouseEdit())
                ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_ARROW));
            break;
        }
        case WM_KEYUP:
            KeyHeld = 0;
            KeyRepeated = 0;
            // The release is offered to the scrub code as well, since it was also given the press;
            // a release it handles is kept from the accelerators.
            if (JogScrubKey(msg)) return false;
            break;
        default: break;
    }
    return ShortcutsEnabled != 0;
}

// ---- the CD-writing log ----

CdLog::~CdLog() {
    if (m_File) std::fclose(m_File);
}

// m_Path must be set before the first open. A nested open only raises the count: its file name is
// ignored and no second header is written. Each successful open needs its own Close. Returns 0,
// with the count unchanged, when the file cannot be opened.
int32_t CdLog::Open(const char* fileName) {
    if (m_File) return ++m_Count, 1;
    // Appended: earlier sessions' entries stay.
    m_File = std::fopen(m_Path.c_str(), "ab");
    if (!m_File) return 0;
    m_Count = 1;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[32], clock[32];
    // tm_mon counts from 0 and tm_year from 1900, so 0 and 100 are written as month 1 and year
    // 2000.
    std::snprintf(date, sizeof date, "%d.%d.%d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    std::snprintf(clock, sizeof clock, "%d:%d:%d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    char header[600];
    std::snprintf(header, sizeof header, "Date %s, Time %s, File %s:\r\nStarting to record CDs", date, clock,
                  fileName ? fileName : "");
    // The file must be open by now, because Report would otherwise show the header in a message
    // box.
    Report(0, header);
    return 1;
}

int32_t CdLog::Close(int32_t force) {
    if (!m_File) return 0;
    // After two opens the first Close leaves the count at 1 and the file open, and the second
    // closes it. A forced close drops all nested opens at once; the Close calls still due from
    // them then find no file and return 0.
    m_Count = force ? 0 : int16_t(m_Count - 1);
    if (m_Count <= 0) {
        std::fclose(m_File);
        m_File = nullptr;
        m_Count = 0;
    }
    return 1;
}

// An open log takes the text silently; with no log open the same text appears in a message box.
// The result is 1 in every case, even for an ignored type, so it says nothing about success.
int32_t CdLog::Report(int32_t type, const char* text) {
    static const int32_t kCaptions[] = {3004, 3005, 3006, 3007};
    static const char* const kFallback[] = {"Notice", "Warning", "ERROR", "FATAL ERROR"};
    if (type < 0 || type > 3) return 1;
    const char* caption = LoadResString(kCaptions[type], kFallback[type]);
    if (m_File) {
        // Notices get a blank line in place of the caption, which separates them from the entry
        // before.
        if (type == 0) std::fputs("\r\n", m_File);
        else std::fprintf(m_File, "%s:\r\n", caption);
        std::fprintf(m_File, "%s\r\n", text ? text : "");
        // Flushed after each entry, so what was reported so far has left the program's buffer even
        // if the program ends abruptly during a burn.
        std::fflush(m_File);
        return 1;
    }
    std::string box = std::string(caption) + "\n\n" + (text ? text : "");
    ShowMessage(box.c_str(), kMbOk);
    return 1;
}

CdLog& TheCdLog() {
    // Created at the first call and destroyed at program exit, where the destructor closes a file
    // still open.
    static CdLog log;
    return log;
}
