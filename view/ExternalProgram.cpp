/*
 * Hands the wave file of an open project to a program the user picks in a modal dialog. The
 * command first derives the wave path, which doubles as the check that the project qualifies, then
 * stops playback and runs the dialog, which ends with OK only for an executable path. From there
 * the order is fixed: paths are built while the project is still open, the project is closed, the
 * process is started, and the outcome decides between deleting the project's side files and
 * opening it again.
 */
#include "view/ExternalProgram.h"

#include <cstdio>
#include <cstring>

#include "controls/FileDialogs.h"
#include "controls/services/AppService.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/EngineService.h"
#include "core/services/SettingsService.h"
#include "core/services/WindowsService.h"
#include "engine/playback/PlayUnits.h"
#include "platform/base/Process.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "project/SpecialProjects.h"
#include "view/OpenFiles.h"

namespace view {
namespace {

constexpr int32_t kForgeHelpId = 9;
constexpr int32_t kForgeTextId = 1000;

void RegisterForgeTemplate() {
    // Registered for the first dialog only; later calls return at once, so the template must not
    // depend on anything that changes between calls.
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t;
    t.id = kForgeTemplate;
    t.caption = "Send wave file to external program";
    t.cx = 260;
    t.cy = 96;
    t.fontFace = "MS Sans Serif";
    using K = ui::ControlKind;
    t.items = {
        {K::kStatic, kForgeTextId,
         "This function closes the actual project and deletes the '.hdp' and the '.h0' and '.h1' files. Then it "
         "calls an external program with the wave file name as parameter. At least the file name will be added to "
         "the recent file list.",
         7, 7, 246, 40, 0},
        {K::kEdit, kForgePathId, "", 7, 52, 224, 14, WS_TABSTOP},
        {K::kButton, kForgeBrowseId, "?", 235, 52, 18, 14, WS_TABSTOP},
        {K::kDefButton, IDOK, "OK", 7, 75, 60, 14, WS_TABSTOP},
        {K::kButton, IDCANCEL, "Cancel", 100, 75, 60, 14, WS_TABSTOP},
        {K::kButton, kForgeHelpId, "Help", 193, 75, 60, 14, WS_TABSTOP},
    };
    ui::RegisterDialogTemplate(t);
}

std::string NotExecutableText(const std::string& path) {
    return "Could not run external program !\n'" + path + "' is not an executable file.";
}

class CForge : public ui::Dialog {
public:
    // The comma expression registers the template before the base class receives its id, because
    // base construction runs ahead of any code in this body.
    explicit CForge(std::string path) : ui::Dialog((RegisterForgeTemplate(), kForgeTemplate)), m_path(std::move(path)) {}
    bool OnInitDialog() override {
        const bool focus = ui::Dialog::OnInitDialog();
        SetDlgItemText(kForgePathId, m_path.c_str());
        return focus;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == 0 && id == UINT(kForgeBrowseId)) return Browse(), true;
        if (code == 0 && id == UINT(kForgeHelpId)) return svc::app::ShowHelpIndex(), true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    // Nothing closes for a program that cannot run: the user corrects the path or cancels.
    void OnOK() override {
        // The member is overwritten even when the path is refused, so Path() means something only
        // after DoModal has returned IDOK.
        m_path = GetDlgItemText(kForgePathId);
        if (!plat::IsExecutableFile(m_path.c_str())) {
            ShowMessage(NotExecutableText(m_path).c_str(), kMbOk);
            ui::SetFocus(GetDlgItem(kForgePathId));
            return;
        }
        EndDialog(IDOK);
    }
    const std::string& Path() const { return m_path; }

private:
    void Browse() {
        char folder[kMaxPath] = "", name[kMaxPath] = "";
        const std::string now = GetDlgItemText(kForgePathId);
        // Splits at the last slash and keeps it with the folder: /usr/bin/tool gives folder
        // /usr/bin/ and name tool. Text without a slash leaves both buffers empty, so nothing of
        // it reaches the file dialog.
        const size_t slash = now.rfind('/');
        if (slash != std::string::npos) {
            std::snprintf(folder, sizeof folder, "%s", now.substr(0, slash + 1).c_str());
            std::snprintf(name, sizeof name, "%s", now.substr(slash + 1).c_str());
        }
        // Programs on this system carry no extension of their own.
        if (!controls::RequestFileNameFilter(173, folder, name, "All Files (*)|*|")) return;
        char path[kMaxPath];
        if (JoinPath(folder, name, path)) SetDlgItemText(kForgePathId, path);
    }
    std::string m_path;
};

bool CanBeSent(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektWave || pi->pi_Mode != 1) return false;
    // Both bits have to be present; comparing with the whole mask rejects a format that has just
    // one of them.
    if ((pi->pi_Format & (kSfFile | kSfWave)) != (kSfFile | kSfWave)) return false;
    SampleInfo* first = FirstTrack(pi);
    return first && (first->si_Channels == 1 || first->si_Channels == 2);
}

// The project file again in a window, as it was before the project closed.
void Reopen(const char* projectFile) {
    OpenFileByPath(projectFile, 1, 0, nullptr, nullptr, 0);
}

}  // namespace

std::string ExternalProgramPath() {
    char path[kMaxPath] = "";
    svc::settings::IniGetString("Paths", "ExternalProgramName1", "/", path, sizeof path);
    return path;
}

std::string ProgramStartErrorText(int32_t error) {
    return std::string("Could not run external program !\n") + std::strerror(error);
}

std::string ExternalProgramWaveFile(ProjektInfo* pi) {
    if (!CanBeSent(pi)) return {};
    char path[kMaxPath];
    if (!MakeSampleFileName(pi->pi_Folder, pi->pi_Name, 0, path, pi->pi_Format, TrackCount(pi), pi->pi_TrackExt,
                            nullptr))
        return {};
    return path;
}

int32_t SendToExternalProgram(ProjektInfo* pi) {
    const std::string wave = ExternalProgramWaveFile(pi);
    // An empty path covers both a project that does not qualify and a file name that could not be
    // built; the same message serves the two.
    if (wave.empty()) {
        ShowMessage(GetResString(175, "You can send only HD-Projects in wave format  with one mono or one stereo "
                                      "sample to an external program!  "),
                    kMbOk);
        return 0;
    }
    svc::engine::StopPlay(0);
    CForge dlg(ExternalProgramPath());
    if (dlg.DoModal() != IDOK) return 0;
    const std::string program = dlg.Path();
    char projectFile[kMaxPath];
    // Built before closing, since pi is not touched after CloseProjekt and the path is needed on
    // either outcome below.
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, projectFile) || !SetExtHDP(projectFile, 1)) return 0;
    CloseAllAudioOutUnits();
    svc::settings::IniWriteString("Paths", "ExternalProgramName1", program.c_str());
    svc::windows::AddToRecentFiles(wave.c_str());
    // Any result but kCloseDone ends the command with the program not started and no file deleted.
    // The program path and the recent-files entry have been stored by then and stay.
    if (CloseProjekt(pi, 1) != kCloseDone) return 0;
    // Zero means started; any other value is an errno number that becomes the message text.
    if (const int32_t error = plat::StartDetachedProcess(program.c_str(), {wave})) {
        ShowMessage(ProgramStartErrorText(error).c_str(), kMbOk);
        Reopen(projectFile);
        return 0;
    }
    DeleteProjectFileAndOverviews(projectFile);
    return 1;
}

}  // namespace view
