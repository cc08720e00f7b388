/*
 * Builds and runs the modal start dialog, and keeps its tip of the day moving through the tips
 * file. ShowStartDialog constructs the dialog, which reads its settings and a first tip at once,
 * and then runs it unless the show-at-start choice is off. A button leaves behind either a
 * command, which is posted to the main frame after the modal loop, or a choice code for the
 * caller; a few act directly. The open file's read position is the shared state of the tip
 * functions: it stands just behind the tip on show, and the destructor stores it for the next
 * start.
 */
#include "app/frame/StartDialog.h"

#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "app/settings/App.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/RecentFiles.h"
#include "controls/ColorButton.h"
#include "controls/ColorScheme.h"
#include "controls/services/AppService.h"
#include "controls/services/WorkspaceService.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "view/OpenFiles.h"


namespace {

constexpr int32_t kStrNoTips = 107;
constexpr int32_t kStrTipsTrouble = 108;
constexpr int kLineChars = 1024;
// OnInitDialog makes a colour button for each entry. The table, the loop there and m_Buttons all
// have the length 11 and must change together.
constexpr int32_t kColourButtonIds[11] = {655, 656, 114, 660, 115, 661, 544, 547, 3, 1002, 1};

std::string g_tipsPath;

CKor4App* App() { return TheApp(); }

// Without an application object there are no settings to read, and the default is returned.
int32_t TipInt(const char* key, int32_t def) { return App() ? App()->IniGetInt("Tip", key, def) : def; }

// Gives the file's modification time as text, or an empty string when the file can't be examined.
// The constructor only tests it for equality with the stored text, so its format doesn't matter as
// long as it stays the same.
std::string FileStamp(const char* path) {
    // The time the file was last replaced stands for its creation time here.
    struct stat st{};
    if (stat(path, &st) != 0) return "";
    const time_t t = st.st_mtime;
    char buf[64] = {};
    if (!ctime_r(&t, buf)) return "";
    // ctime_r ends its text with a newline. It is cut off so that the stamp is a single line that
    // can be compared with the one read back from the settings.
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

void TroubleReading() { ShowMessage(LoadResString(kStrTipsTrouble, "Trouble reading the tips file"), kMbOk); }

// Only the first character decides: a line starting with a semicolon is a comment, and an indented
// line is passed over whole, even if text follows the blanks.
bool Skipped(const char* line) {
    const char c = line[0];
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == '\0';
}

}  // namespace

std::string TipsFilePath() { return g_tipsPath.empty() ? plat::ProgramFolder() + "tips.txt" : g_tipsPath; }
// Null or an empty string returns to tips.txt in the program's folder.
void SetTipsFilePath(const char* path) { g_tipsPath = path ? path : ""; }

void EnsureStartDialogResources() {
    if (ui::FindDialogTemplate(kStartDialogTemplate)) return;
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.id = kStartDialogTemplate;
    t.caption = "koravant Start Wizard";
    t.cx = 330;
    t.cy = 240;
    t.fontFace = "MS Sans Serif";
    auto add = [&t](K kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back({kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style});
    };
    add(K::kStatic, 1160, "Start selection", 7, 6, 150, 10);
    add(K::kButton, kTipNewVip, "N&ew multi track project (VIP)", 7, 19, 150, 14, WS_TABSTOP);
    add(K::kButton, kTipLoadVip, "Load multi track pr&oject (VIP)", 7, 36, 150, 14, WS_TABSTOP);
    add(K::kButton, kTipRecord, "&Record Wave file", 7, 53, 150, 14, WS_TABSTOP);
    add(K::kButton, kTipLoadWave, "Load &Wave file", 7, 70, 150, 14, WS_TABSTOP);
    add(K::kButton, kTipCdMastering, "Stereo CD-Mastering", 7, 87, 150, 14, WS_TABSTOP);
    add(K::kButton, kTipPowerUser, "Power User (alle Funktionen)", 7, 104, 150, 14, WS_TABSTOP);
    add(K::kButton, kTipTutorialProject, "Load demo multi track project", 7, 121, 150, 14, WS_TABSTOP);
    // The literal is split after the escape because the following f's are hex digits and would be
    // read as part of it. The "chster" below is split off for the same reason.
    add(K::kButton, kTipEmptyAndRecord, "\xC3\x96" "ffne leeres Mehrspurprojekt und Aufnahmefenster", 7, 138, 150, 14,
        WS_TABSTOP);
    add(K::kButton, kTipUserHelp, "", 7, 155, 150, 14, WS_TABSTOP);
    add(K::kStatic, 1161, "Help", 166, 6, 157, 10);
    add(K::kButton, kTipHelp, "Open help system", 166, 19, 157, 14, WS_TABSTOP);
    add(K::kButton, kTipVideo, "Show tutorial video", 166, 36, 157, 14, WS_TABSTOP);
    add(K::kStatic, 1165, " Recent &projects:  (Double click to open)", 166, 56, 157, 10);
    add(K::kListBox, kTipRecentList, "", 166, 68, 157, 101, WS_TABSTOP);
    add(K::kStatic, 1163, "Tip of the day", 7, 175, 316, 10);
    add(K::kStatic, kTipText, "", 7, 188, 260, 28);
    add(K::kButton, kTipPreviousArrow, "<<", 272, 188, 24, 13, WS_TABSTOP);
    add(K::kButton, kTipNextArrow, ">>", 299, 188, 24, 13, WS_TABSTOP);
    add(K::kButton, kTipNext, "&N\xC3\xA4" "chster Tip", 272, 203, 51, 13, WS_TABSTOP);
    add(K::kCheckBox, kTipShowAtStart, "&Always show on Startup", 7, 222, 150, 12, WS_TABSTOP);
    add(K::kDefButton, IDOK, "&Close", 272, 221, 51, 14, WS_TABSTOP);
    ui::RegisterDialogTemplate(t);
}

CTipDlg::CTipDlg(HWND parent) : ui::Dialog(kStartDialogTemplate, parent) {
    EnsureStartDialogResources();
    BindBool(kTipShowAtStart, &m_ShowAtStart);
    BindString(kTipText, &m_TipText);
    // The setting is stored inverted: 0 means show. A missing key reads as 0, so the dialog
    // appears on a first start.
    m_ShowAtStart = TipInt("StartUp", 0) == 0;
    long pos = TipInt("FilePos", 0);
    const std::string path = TipsFilePath();
    m_File = std::fopen(path.c_str(), "r");
    if (!m_File) {
        m_TipText = LoadResString(kStrNoTips, "Tips file does not exist in the prescribed directory");
        return;
    }
    const std::string stamp = FileStamp(path.c_str());
    char stored[260] = {};
    if (App()) App()->IniGetText("Tip", "TimeStamp", "", stored, sizeof stored);
    // A stored position belongs to one state of the file. After the file has changed, the old
    // offset could fall into the middle of a line, so reading starts at 0 again and the new stamp
    // is kept.
    if (stamp != stored) {
        if (App()) App()->IniWriteString("Tip", "TimeStamp", stamp.c_str());
        pos = 0;
    }
    // On failure the file stays open with an empty tip, so the tip buttons can still try to read.
    if (pos < 0 || std::fseek(m_File, pos, SEEK_SET) != 0) {
        TroubleReading();
        m_TipText.clear();
        return;
    }
    ReadNextTip();
}

// The position is saved before the file is closed. It lies behind the last tip read, so the next
// start goes on with the following one. This also happens when ShowStartDialog returns without
// showing the dialog.
CTipDlg::~CTipDlg() {
    if (m_File) {
        if (App()) App()->IniWriteInt("Tip", "FilePos", int32_t(std::ftell(m_File)));
        std::fclose(m_File);
        m_File = nullptr;
    }
    Destroy();
}

// Returns the next line that is a tip, its newline included. A line longer than the buffer arrives
// in pieces of up to 1023 characters, and each piece is judged as a line of its own.
bool CTipDlg::ReadTipLine(std::string* line) {
    char buf[kLineChars];
    bool wrapped = false;
    for (;;) {
        if (!std::fgets(buf, sizeof buf, m_File)) {
            // One pass over a file without any tip is enough.
            if (wrapped) return false;
            wrapped = true;
            // Seeking also clears the end-of-file state.
            if (std::fseek(m_File, 0, SEEK_SET) != 0) {
                TroubleReading();
                return false;
            }
            continue;
        }
        if (Skipped(buf)) continue;
        *line = buf;
        return true;
    }
}

void CTipDlg::ReadNextTip() {
    if (!m_File) return;
    std::string line;
    if (ReadTipLine(&line)) m_TipText = line;
}

// The file can't be read backwards, so the tips are read again from the start until one ends at
// the present position p; the one before it is wanted. With tips ending at 10, 25 and 40 and p =
// 40, the candidate ends as the second tip and the position as 25.
void CTipDlg::ReadPreviousTip() {
    if (!m_File) return;
    const long p = std::ftell(m_File);
    if (std::fseek(m_File, 0, SEEK_SET) != 0) {
        TroubleReading();
        return;
    }
    std::string candidate, last;
    long candidateEnd = -1;
    // ReadTipLine wraps at the end of the file, so without a bound this would go round forever if
    // no tip ended at p - 1 or later.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        if (!ReadTipLine(&last)) return;
        const long q = std::ftell(m_File);
        if (q >= p - 1) break;
        candidate = last;
        candidateEnd = q;
    }
    if (candidateEnd >= 0) {
        // Going back to the candidate's end keeps the position just behind the shown tip, which
        // the next step in either direction starts from.
        std::fseek(m_File, candidateEnd, SEEK_SET);
        m_TipText = candidate;
    } else {
        // The first tip was on show: it stays, and the position is again behind it.
        m_TipText = last;
    }
}

void CTipDlg::Refresh() { UpdateData(false); }

bool CTipDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    // The arrow buttons stay enabled; without a file the read functions return at once.
    if (!m_File) ui::EnableWindow(GetDlgItem(kTipNext), false);
    if (!OpenTutorialFile(kTutorialProject, 1)) ui::EnableWindow(GetDlgItem(kTipTutorialProject), false);
    HWND list = GetDlgItem(kTipRecentList);
    for (int32_t slot = 0;; ++slot) {
        char display[300] = {}, path[300] = {};
        if (!GetRecentFileForDialog(slot, 100, display, path, sizeof display)) break;
        if (!display[0]) continue;
        ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(display));
        // Slots with an empty display name get no row, so rows and slots can differ: with slot 1
        // empty, row 1 stands for slot 2. The list must stay unsorted for m_Slots to match its
        // rows.
        m_Slots.push_back(slot);
    }
    for (int i = 0; i < 11; ++i) {
        m_Buttons[i] = std::make_unique<controls::CColorButton>();
        m_Buttons[i]->Init(kColourButtonIds[i], Handle(), DialogColor, RGB(0, 0, 0), 2);
    }
    ui::DragAcceptFiles(Handle(), true);
    ui::EnableWindow(GetDlgItem(kTipVideo), false);
    return true;
}

// Writes the show-at-start choice in the inverted form the constructor reads. CloseWithChoice
// calls the base version directly and so leaves the setting as it was.
void CTipDlg::OnOK() {
    ui::Dialog::OnOK();
    if (App()) App()->IniWriteInt("Tip", "StartUp", m_ShowAtStart ? 0 : 1);
}

void CTipDlg::CloseWithChoice(int32_t choice) {
    m_Choice = choice;
    ui::Dialog::OnOK();
}

void CTipDlg::OpenRecentSlot(bool runOk, bool removeFailing) {
    const LRESULT sel = ui::SendMessage(GetDlgItem(kTipRecentList), LB_GETCURSEL, 0, 0);
    // With no row selected the message returns a negative value.
    if (sel < 0 || size_t(sel) >= m_Slots.size()) return;
    const int32_t slot = m_Slots[size_t(sel)];
    char display[300] = {}, path[300] = {};
    if (!GetRecentFileForDialog(slot, 0, display, path, sizeof path) || !path[0]) return;
    // The path is already in a local buffer, so the file can be opened after the dialog has been
    // ended.
    if (runOk) OnOK();
    int32_t opened = 0;
    OpenFileByPath(path, 1, 1, nullptr, &opened, 1);
    if (!opened && removeFailing) RemoveRecentFile(slot);
}

bool CTipDlg::OnCmdMsg(UINT id, int code, void* extra) {
    if (code == int(LBN_DBLCLK) && id == UINT(kTipRecentList)) {
        OpenRecentSlot(true, true);
        return true;
    }
    // Beyond the double click only code 0, a button click, is handled here.
    if (code != 0) return ui::Dialog::OnCmdMsg(id, code, extra);
    switch (int32_t(id)) {
    case kTipNewVip: m_PostCommand = 32907; OnOK(); return true;
    case kTipLoadVip: m_PostCommand = 32899; OnOK(); return true;
    case kTipRecord: m_PostCommand = 32903; OnOK(); return true;
    case kTipLoadWave:
        svc::app::SetWaveOpenFileType(1);
        m_PostCommand = 32983;
        OnOK();
        return true;
    case kTipCdMastering:
    case kTipPowerUser:
        svc::workspaces::SelectWorkspace(id == UINT(kTipCdMastering) ? 13 : 0);
        OnOK();
        return true;
    case kTipTutorialProject: CloseWithChoice(kChoiceTutorialProject); return true;
    case kTipEmptyAndRecord: CloseWithChoice(kChoiceEmptyAndRecord); return true;
    case kTipUserHelp: CloseWithChoice(kChoiceUserHelp); return true;
    case kTipHelp:
        svc::app::ShowHelpIndex();
        return true;
    case kTipNext:
    case kTipNextArrow: ReadNextTip(); Refresh(); return true;
    case kTipPreviousArrow: ReadPreviousTip(); Refresh(); return true;
    default: return ui::Dialog::OnCmdMsg(id, code, extra);
    }
}

// Return on a selected project opens it without ending the dialog here, and a project that fails
// to open stays in the list. The key is passed on to the base class in either case.
bool CTipDlg::PreTranslateMessage(MSG& msg) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN &&
        ui::SendMessage(GetDlgItem(kTipRecentList), LB_GETCURSEL, 0, 0) >= 0)
        OpenRecentSlot(false, false);
    return ui::Dialog::PreTranslateMessage(msg);
}

LRESULT CTipDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DROPFILES) {
        // The drop goes to the main frame with its parameters unchanged; the frame handles it as
        // if the files had been dropped there.
        if (ui::FrameWindow* main = ui::GetMainFrame(); main && main->Handle())
            return ui::SendMessage(main->Handle(), WM_DROPFILES, wParam, lParam);
        return 0;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

int32_t ShowStartDialog(int32_t* choice) {
    ui::FrameWindow* main = ui::GetMainFrame();
    CTipDlg dlg(main ? main->Handle() : nullptr);
    if (!dlg.m_ShowAtStart) return 0;
    dlg.DoModal();
    if (choice) *choice = dlg.m_Choice;
    // Posted rather than sent, so the frame handles the command from its message loop after this
    // function has gone on and the dialog is no longer modal.
    if (dlg.m_PostCommand && main && main->Handle())
        ui::PostMessage(main->Handle(), WM_COMMAND, MAKEWPARAM(dlg.m_PostCommand, 0), 0);
    return 1;
}

// Only the part behind the last '/' is used: "a/b/tutor01.vip" is looked for as
// "Audio/tutorial/tutor01.vip". A null name gives 0.
int32_t OpenTutorialFile(const char* name, int32_t checkOnly) {
    if (!name) return 0;
    const char* slash = std::strrchr(name, '/');
    const std::string path = plat::ProgramFolder() + "Audio/tutorial/" + (slash ? slash + 1 : name);
    if (checkOnly) return plat::FileExists(path.c_str()) && !plat::IsDirectory(path.c_str()) ? 1 : 0;
    return OpenFileByPath(path.c_str(), 1, 1, nullptr, nullptr, 1) ? 1 : 0;
}
