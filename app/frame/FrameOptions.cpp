/*
 * Answers the frame's commands for options, window tiling, the help page and the tool bars. A
 * command enters through FrameOptionCommand either as an update query, which fills in a CmdUI, or
 * as a run, and passes from the disabled list to the window and help cases, then to SettingCommand
 * and last to BarCommand. Inside the handlers a null cmd means run. Check marks are worked out
 * afresh from the shared Settings, SettingsDerived and ViewSettings, so a handler that changes one
 * copy of a value must change its twin too. Tile records the placements that Untile later needs,
 * with g_tiled as the link between them.
 */
#include "app/frame/FrameOptions.h"

#include <algorithm>
#include <cstring>

#include "app/settings/App.h"
#include "app/doc/NewVip.h"
#include "app/frame/FrameCommands.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/Settings.h"
#include "app/frame/StartDialog.h"
#include "app/frame/ToolBars.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/VideoUiService.h"
#include "controls/services/RecordUiService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "engine/devices/AsioHost.h"
#include "engine/playback/Transport.h"
#include "ui/media/DitherDialog.h"
#include "platform/base/File.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Shell.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"

namespace {

enum : UINT {
    kCmdAutoscroll = 33956, kCmdAutoscrollSoft = 33957, kCmdCardD = 33230, kCmdCardDOff = 33231,
    kCmdFloat = 33259, kCmdInteger = 33258, kCmdDevice32 = 33550, kCmdDevice24 = 33551, kCmdDevice16 = 33552,
    kCmdDither = 33261, kCmdRestartDriver = 33961, kCmdTile = 57651, kCmdUntile = 33021,
    kCmdHelp = 57670, kCmdHelpIndex = 57666, kCmdDefaultHelp = 57671, kCmdManual = 39694,
    kCmdToolBarStyle = 33517, kCmdToolTips = 33553, kCmdResetAllBars = 33520,
};
constexpr UINT kCmdStartDialog = 33232;
constexpr int32_t kFlagsNewProject = 0x2000;
// The soft-scroll bit is stored inverted: its menu item is checked while the bit is clear.
constexpr int32_t kFlagsAutoscroll = 0x1, kFlagsAutoscrollSoft = 0x2, kFlagsInteger = 0x40;
// The two device bits exclude each other, and 24 bit is the state with neither set. The tool-tip
// bit is negative as well, so a zero means that tips are shown.
constexpr int32_t kFlags2FlatBars = 0x8, kFlags2Device32 = 0x100, kFlags2Device16 = 0x200, kFlags2NoToolTips = 0x400;
constexpr int32_t kStrFlatOnly = 358, kStrStyleChange = 359;

// One row ties a bar's Edit and Reset commands to the bar's id and to the resource that holds its
// default buttons, so BarCommand serves the bars with one loop.
struct FrameOptionsBar {
    UINT edit, reset, barId;
    int32_t resource;
};
// Reset all takes them in this order.
const FrameOptionsBar kBars[] = {{33512, 33522, kBarTools, 2},       {33514, 33524, kBarPlayback, 211},
                     {33513, 33523, kBarPosition, 3},    {33516, 33526, kBarRange, 165},
                     {33515, 33525, kBarMouseMode, 258}};

// The four video window sizes use consecutive ids from here on. The offset 0 to 3 is handed on as
// the size factor, so the ids must stay in a row.
constexpr UINT kCmdVideoSizeFirst = 33897;
// Command id and the value it stores as VideoHeight. A row added here gets both its check mark and
// its run from the loop in SettingCommand.
const UINT kVideoHeights[][2] = {{33219, 25}, {33220, 50}, {33221, 100}, {33222, 200}};

// Ids of help, tutorial and web items with nothing shipped behind them, and ids the frame maps
// to no work: shown disabled (a document or view handler takes them where it has work).
const UINT kDisabled[] = {57668, 57669, 33572, 33783, 33784, 34400, 34401, 34402, 34403, 34404,
                          157, 160, 303, 304, 305, 306, 32923, 32924, 32932, 33281, 33282, 33294, 33563, 33564,
                          33581, 33582, 33592, 33593, 33681, 33685, 33759, 33760, 33761, 33762, 33814, 33825,
                          39728, 33942, 33944, 33945};

// Set by Tile once placements are recorded. Untile does nothing before that and leaves the flag
// set, which is what lets it be repeated.
bool g_tiled = false;

void StoreFlags(const char* key, int32_t value) {
    if (CKor4App* app = TheApp()) app->IniWriteInt("Factors", key, value);
}

void StopPlaybackFirst() {
    if (PlaybackRunning) StopPlay(1);
}

// The second test also covers a string that is present but empty, so a message box still gets the
// fallback text.
const char* Text(int32_t id, const char* fallback) {
    const char* s = LoadResString(id, fallback);
    return s && *s ? s : fallback;
}

// Calls f for the projects of both lists whose handle names a live window and skips the others.
// The next node is read after f returns, so f must not unlink the project it is given.
template <class F>
void ForEachProjectWindow(F f) {
    if (!Global) return;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
            auto* pi = FromNode<ProjektInfo>(n);
            if (pi->pi_Window && ui::IsWindow(HWND(pi->pi_Window))) f(pi, HWND(pi->pi_Window));
        }
}

bool AnyProjectWindow() {
    bool any = false;
    ForEachProjectWindow([&any](ProjektInfo*, HWND) { any = true; });
    return any;
}

// Tile and Untile copy the platform's placement with memcpy. If that type outgrew the record, the
// copy would run into the fields behind it, so the build stops here instead.
static_assert(sizeof(ui::WINDOWPLACEMENT) <= sizeof(WindowPlacementRecord), "a placement fits the record");

// The start dialog on demand: its choice as at start, then the new project for recording while
// the setting asks for one.
void RunStartDialog() {
    CMainFrame* f = GetKorMainFrame();
    CTipDlg dlg(f ? f->Handle() : nullptr);
    dlg.DoModal();
    // Only the new-project choice sets the flag. A closed dialog without a choice leaves it as it
    // was, and the tutorial and the remaining choices clear it.
    switch (dlg.m_Choice) {
        case kChoiceTutorialProject:
            OpenTutorialFile(kTutorialProject, 0);
            Settings.Flags &= ~kFlagsNewProject;
            break;
        case kStartNewProject: Settings.Flags |= kFlagsNewProject; break;
        case kChoiceNone: break;
        default: Settings.Flags &= ~kFlagsNewProject; break;
    }
    if (dlg.m_PostCommand && f) ui::PostMessage(f->Handle(), WM_COMMAND, MAKEWPARAM(dlg.m_PostCommand, 0), 0);
    // Tested after the switch, so it sees the flag as just changed. With no choice made, a flag
    // set earlier still opens the new project.
    if (Settings.Flags & kFlagsNewProject) svc::recordui::CreateVipForRecording(6);
}

bool OpenHelpPage() {
    const std::string page = HelpPagePath();
    // The second argument is the page's folder with its slash: "/opt/k/help/index.html" gives
    // "/opt/k/help/".
    return !page.empty() && ui::OpenLocalFile(page.c_str(), page.substr(0, page.rfind('/') + 1).c_str());
}

void EditBar(const FrameOptionsBar& b) {
    if (!(Settings.Flags2 & kFlags2FlatBars)) {
        ShowMessage(Text(kStrFlatOnly, "This function is only possible with the new flat toolbar style."), kMbOk);
        return;
    }
    // The frame is laid out again only when the dialog reports a change, since other buttons can
    // give the bar another size.
    if (CustomizeToolBar(b.barId))
        if (CMainFrame* f = GetKorMainFrame()) f->RecalcLayout();
}

void ResetBar(const FrameOptionsBar& b) {
    if (ResetToolBarButtons(b.barId, b.resource))
        if (CMainFrame* f = GetKorMainFrame()) f->RecalcLayout();
}

// A bar whose buttons are its resource's has nothing to reset.
bool BarChanged(const FrameOptionsBar& b) {
    CMainFrame* f = GetKorMainFrame();
    if (!f) return false;
    // The first live bar with this id decides. A bar that is not there counts as unchanged, so its
    // reset item has nothing to offer.
    for (int i = 0; i < 5; ++i)
        if (CUniToolBar* bar = f->ToolBar(i); bar && bar->BarId() == b.barId && bar->Handle())
        {
            // The resource's buttons as the bar shows them: those the catalogue has.
            std::vector<UINT> defaults;
            for (UINT id : ToolBarResourceButtons(b.resource)) {
                const auto& table = ToolBarButtonTable();
                // Zero is a separator and is kept without a lookup. Other ids are dropped when the
                // catalogue lacks them, as they would otherwise make an untouched bar look
                // changed: 5, 0, 9 with 9 unknown becomes 5, 0.
                if (!id || std::any_of(table.begin(), table.end(), [id](const ToolBarButtonRow& r) { return r.command == id; }))
                    defaults.push_back(id);
            }
            if (defaults.empty()) defaults.push_back(0);  // an empty bar keeps one separator
            // Order counts as well as content, so the same buttons in another sequence are a
            // change.
            return bar->Commands() != defaults;
        }
    return false;
}

void ResetAllBars() {
    for (const FrameOptionsBar& b : kBars) ResetBar(b);
}

bool BarCommand(UINT id, ui::CmdUI* cmd) {
    const bool flat = (Settings.Flags2 & kFlags2FlatBars) != 0;
    for (const FrameOptionsBar& b : kBars) {
        if (id == b.edit) {
            if (!cmd) EditBar(b);
            return true;
        }
        if (id == b.reset) {
            // In the old style the item stays enabled although nothing can be reset there, so that
            // choosing it brings up the message below. In the flat style it is enabled only when
            // the bar differs from its resource.
            if (cmd) return cmd->Enable(!flat || BarChanged(b)), true;
            if (flat) ResetBar(b);
            else ShowMessage(Text(kStrFlatOnly, "This function is only possible with the new flat toolbar style."), kMbOkCancel);
            return true;
        }
    }
    switch (id) {
        case kCmdResetAllBars:
            if (cmd) return cmd->Enable(!flat || std::any_of(std::begin(kBars), std::end(kBars), BarChanged)), true;
            if (flat) ResetAllBars();
            else ShowMessage(Text(kStrFlatOnly, "This function is only possible with the new flat toolbar style."), kMbOk);
            return true;
        case kCmdToolBarStyle:
            if (cmd) return cmd->SetCheck(flat), true;
            if (ShowMessage(Text(kStrStyleChange, "This function changes the toolbar style."), kMbOkCancel) == kIdOk) {
                // The new style is written to the settings file at once. CMainFrame::OnCreate
                // reads this bit when it builds the bars.
                Settings.Flags2 ^= kFlags2FlatBars;
                StoreFlags("Flags2", Settings.Flags2);
            }
            return true;
        case kCmdToolTips:
            if (cmd) return cmd->SetCheck(!(Settings.Flags2 & kFlags2NoToolTips)), true;
            Settings.Flags2 ^= kFlags2NoToolTips;
            if (CMainFrame* f = GetKorMainFrame()) f->ShowBarToolTips(!(Settings.Flags2 & kFlags2NoToolTips));
            return true;
        default: return false;
    }
}

bool SettingCommand(UINT id, ui::CmdUI* cmd) {
    switch (id) {
        case kCmdAutoscroll:
        case kCmdAutoscrollSoft: {
            const int32_t bit = id == kCmdAutoscroll ? kFlagsAutoscroll : kFlagsAutoscrollSoft;
            const bool set = (Settings.Flags & bit) != 0;
            if (cmd) return cmd->SetCheck(id == kCmdAutoscroll ? set : !set), true;
            Settings.Flags ^= bit;
            // The views read their own copy of the flag word. Without this line they would go on
            // scrolling in the old mode.
            ViewSettings.vs_Flags = uint32_t(Settings.Flags);
            return true;
        }
        case kCmdCardD:
        case kCmdCardDOff: {
            const int32_t value = id == kCmdCardD ? 1 : 0;
            if (cmd) return cmd->SetCheck(Settings.V8OnCardD == value), true;
            Settings.V8OnCardD = value;
            return true;
        }
        case kCmdFloat:
        case kCmdInteger: {
            const bool integer = id == kCmdInteger;
            if (cmd) return cmd->SetCheck((SettingsDerived.EngineSample16Bit != 0) == integer), true;
            // Playback stops before the question is asked. A refused change leaves both flags
            // alone, yet the command still counts as handled.
            StopPlaybackFirst();
            if (!svc::effectsui::ConfirmFormatChange()) return true;
            // The format is kept twice, as a derived value and as bit 0x40 of Flags. Both are
            // written together, because the check mark reads only the first.
            SettingsDerived.EngineSample16Bit = integer ? 1 : 0;
            Settings.Flags = integer ? (Settings.Flags | kFlagsInteger) : (Settings.Flags & ~kFlagsInteger);
            return true;
        }
        case kCmdDevice32:
        case kCmdDevice24:
        case kCmdDevice16: {
            const int32_t bits = Settings.Flags2 & (kFlags2Device32 | kFlags2Device16);
            // The 24-bit item wants neither bit, so its check mark tests for zero. A run clears
            // both bits before it sets one: Flags2 0x108 becomes 0x208 for 16 bit and 0x008 for 24
            // bit.
            const int32_t want = id == kCmdDevice32 ? kFlags2Device32 : id == kCmdDevice16 ? kFlags2Device16 : 0;
            if (cmd) return cmd->SetCheck(want ? (bits & want) != 0 : bits == 0), true;
            StopPlaybackFirst();
            Settings.Flags2 = (Settings.Flags2 & ~(kFlags2Device32 | kFlags2Device16)) | want;
            return true;
        }
        case kCmdDither:
            if (cmd) return cmd->SetText(DitherMenuText(cmd->text, Settings.DitherFlags).c_str()), true;
            OpenDitherDialog();
            return true;
        case kCmdRestartDriver:
            if (cmd) return cmd->Enable(true), true;
            StopPlaybackFirst();
            IO_RestartAsioDriver();
            return true;
        default: break;
    }
    if (id >= kCmdVideoSizeFirst && id < kCmdVideoSizeFirst + 4) {
        // Original, half, quarter, double: the video window's own; without one, disabled.
        const int32_t factor = int32_t(id - kCmdVideoSizeFirst);
        // The second argument is 0 for an update query and 1 for a run. A result below zero
        // disables the item, and exactly 1 checks it.
        const int32_t has = svc::videoui::SizeVideoWindow(factor, cmd ? 0 : 1);
        if (cmd) cmd->Enable(has >= 0), cmd->SetCheck(has == 1);
        return true;
    }
    for (const auto& [cmdId, height] : kVideoHeights) {
        if (cmdId != id) continue;
        if (cmd) return cmd->SetCheck(Settings.VideoHeight == int32_t(height)), true;
        Settings.VideoHeight = int32_t(height);
        // Both copies change before the redraw, so the project windows are drawn with the new
        // height.
        ViewSettings.vs_VideoHeight = int32_t(height);
        RedrawAllProjectWindows();
        return true;
    }
    return false;
}

}  // namespace

// Works on the item's current text, so the name from the last update is stripped before the new
// one goes in. "Dither (Linear)\tCtrl+D" with type 2 is split at the tab, cut to "Dither" and put
// together as "Dither (Triang.)\tCtrl+D". A type outside 1 to 6 leaves the item without a name.
std::string DitherMenuText(const std::string& text, int32_t type) {
    static const char* const kNames[] = {"-----", "Linear", "Triang.", "POW-R 1", "POW-R 2", "POW-R 3"};
    std::string item = text.substr(0, 256), label;
    if (const size_t tab = item.find('\t'); tab != std::string::npos) {
        label = item.substr(tab, 129);
        item.erase(tab);
    }
    // Only a bracket that follows a space counts as an old name. Without this cut the names would
    // pile up with each update.
    if (const size_t open = item.rfind('('); open != std::string::npos && open > 0 && item[open - 1] == ' ')
        item.erase(open - 1);
    if (type >= 1 && type <= 6) item += std::string(" (") + kNames[type - 1] + ")";
    return item + label;
}

void TileProjectWindows() {
    g_tiled = true;
    ForEachProjectWindow([](ProjektInfo* pi, HWND w) {
        ui::WINDOWPLACEMENT p{};
        // A window whose placement cannot be read keeps the one recorded before. A second Tile
        // records afresh, so Untile goes back to the state before the latest Tile.
        if (ui::GetWindowPlacement(w, &p)) std::memcpy(&pi->pi_Placement, &p, sizeof p);
    });
}

void UntileProjectWindows() {
    if (!g_tiled) return;
    ForEachProjectWindow([](ProjektInfo* pi, HWND w) {
        ui::WINDOWPLACEMENT p{};
        std::memcpy(&p, &pi->pi_Placement, sizeof p);
        // A record whose normal rectangle has no width, such as left 0 and right 0, holds no
        // usable placement, and the window stays where it is.
        if (p.rcNormalPosition.right > p.rcNormalPosition.left) ui::SetWindowPlacement(w, &p);
    });
}

bool ProjectWindowsTiled() { return g_tiled; }

void ForgetTiling() { g_tiled = false; }

std::string HelpPagePath() {
    // The folder beside the program is tried before the one fixed at build time, and the first
    // index.html found wins. The files are tested at each call, so the menu item follows a page
    // that appears or goes away.
    for (const std::string& folder : {plat::ProgramFolder() + "help/", std::string(KOR_SOURCE_HELP_DIR)}) {
        const std::string page = folder + "index.html";
        if (plat::FileExists(page.c_str())) return page;
    }
    return {};
}

bool FrameOptionCommand(UINT id, int code, void* extra) {
    ui::CmdUI* cmd = code == ui::kCommandUpdate ? static_cast<ui::CmdUI*>(extra) : nullptr;
    // Codes other than an update, 0 or 1 are notifications that belong to other handlers.
    if (!cmd && code != 0 && code != 1) return false;
    // A run of one of these ids is claimed too and does nothing, which ends the search for a
    // handler.
    if (std::find(std::begin(kDisabled), std::end(kDisabled), id) != std::end(kDisabled)) {
        if (cmd) cmd->Enable(false);
        return true;
    }
    switch (id) {
        case kCmdTile:
            if (cmd) return cmd->Enable(AnyProjectWindow()), true;
            // The tiling itself is the MDI frame's; the placements are taken first.
            if (AnyProjectWindow()) TileProjectWindows();
            // Returning true here would end CMainFrame::OnCmdMsg before its base class is asked,
            // and no window would be tiled.
            return false;
        case kCmdUntile:
            if (cmd) return cmd->Enable(g_tiled && AnyProjectWindow()), true;
            UntileProjectWindows();
            return true;
        case kCmdStartDialog:
            if (cmd) return cmd->Enable(true), true;
            RunStartDialog();
            return true;
        case kCmdHelp: case kCmdHelpIndex: case kCmdDefaultHelp: case kCmdManual:
            if (cmd) return cmd->Enable(!HelpPagePath().empty()), true;
            OpenHelpPage();
            return true;
        default: break;
    }
    return SettingCommand(id, cmd) || BarCommand(id, cmd);
}

void CenterWindowOnMonitor(HWND, uint32_t) {}

int32_t ClearString(char* buffer) {
    if (buffer) *buffer = '\0';
    return 0;
}
