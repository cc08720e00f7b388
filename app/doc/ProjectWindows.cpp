/*
 * Connects each project to an MDI document, frame and track view, and carries a project from
 * creation through saving to closing. A request travels through two globals:
 * GlobalNewProjectParams brings the parameters in, OpenNewProjectWindow or OnNewDocument makes the
 * project, and GlobalNewProjekt carries it out. CreateNewFrame stores the frame in the document,
 * and OnNewDocument then takes its handle as the project's window. The ProjectWindows and
 * MainFrame functions offer this to lower layers once InstallProjectWindows has made the template.
 * CanCloseFrame decides whether a window may go, and the document's destructor deletes the
 * project.
 */
#include "app/doc/ProjectWindows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <strings.h>
#include <system_error>

#include "app/settings/App.h"
#include "app/doc/DocCommands.h"
#include "app/doc/FrameMenus.h"
#include "app/doc/DocEditCommands.h"
#include "app/doc/DocFamilies.h"
#include "app/doc/DocObjectCommands.h"
#include "app/doc/DocTrackCommands.h"
#include "app/doc/DocProjectCommands.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/RecentFiles.h"
#include "controls/FileDialogs.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/PlaybackUiService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/SkinService.h"
#include "controls/services/VipViewService.h"
#include "controls/services/WorkspaceService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "dialogs/ProjectDialogs.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/Freeze.h"
#include "core/services/MediaService.h"
#include "core/services/SettingsService.h"
#include "controls/services/PartnerService.h"
#include "core/services/SyncService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "project/AudioLoad.h"
#include "project/FileProbe.h"
#include "project/ProjectCopy.h"
#include "project/ProjectFile.h"
#include "project/SpecialProjects.h"
#include "project/WaveProjectFile.h"
#include "ui/media/ExportFileDialog.h"
#include "project/WavWrite.h"
#include "view/OpenFiles.h"
#include "view/MarkedRange.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"

// The request being worked on, borrowed from the caller and put back afterwards. Null tells
// OnNewDocument and CreateNewFrame to take the open project in GlobalNewProjekt instead.
NewProjectParams* GlobalNewProjectParams = nullptr;
// The last project made, or the open one that is about to get a window. OpenNewProjectWindow
// clears it first, so null after that call means that no project came about.
ProjektInfo* GlobalNewProjekt = nullptr;
// Place for the next project window. Four times -1 means no wish; one edge with another value is
// enough to make the rectangle count, and CreateNewFrame uses it once.
RECT NewWindowRect{-1, -1, -1, -1};

namespace {

constexpr UINT kCmdExportMidiFile = 33530;
constexpr int32_t kStrProjectExists = 607, kStrOverwriteCaption = 333, kStrCancelCaption = 21368;

// Accepts null, so the menu update can ask without an active project. IsMidi further down needs a
// project.
bool IsMidiFileProject(const ProjektInfo* pi) {
    return pi && pi->pi_Kind == kProjektWave && (pi->pi_Format & 0xF) == kSdkMidi;
}

// "Export MIDI file...": a copy under a chosen name with the extension ".MID", in the MIDI
// files' folder; the project keeps its own name.
void ExportMidiFileCommand(ProjektInfo* pi) {
    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", pi->pi_Folder);
    svc::settings::KindFolder(8, folder);
    std::string base = pi->pi_Name;
    // Only the part after the last dot goes: "Take.1.RAP" is offered as "Take.1.MID".
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    std::snprintf(name, sizeof name, "%s.MID", base.c_str());
    if (!controls::RequestFileName(21276, folder, name, "Midi Files (*.mid)|*.mid|All Files (*.*)|*.*|", 0, nullptr))
        return;
    // The folder is remembered only after the dialog was confirmed; a cancelled one leaves the
    // MIDI folder as it was.
    svc::settings::SetKindFolder(8, folder);
    // The chosen path is taken from GlobalPathBuffer and copied at once, since the buffer is
    // shared.
    std::string path = GlobalPathBuffer;
    const size_t slash = path.rfind('/'), ext = path.rfind('.');
    // A dot counts as the start of an extension only behind the last slash. "/my.songs/take"
    // therefore becomes "/my.songs/take.MID" and not "/my.MID".
    if (ext != std::string::npos && (slash == std::string::npos || ext > slash)) path.resize(ext);
    path += ".MID";
    // The dialog took a name without asking: a file of that name goes only when the user says so.
    if (plat::FileExists(path.c_str())) {
        char text[kMaxPath + 64];
        std::snprintf(text, sizeof text, LoadResString(kStrProjectExists, "The project\n%s\nalready exists!"), path.c_str());
        // Answer 1 is the overwrite button; every other answer ends the export without writing.
        if (AskTwoChoices(text, kStrOverwriteCaption, kStrCancelCaption, nullptr, 0) != 1) return;
    }
    svc::midiui::ExportMidiCopy(pi, path.c_str());
}

// Run-time state bits the project loaders and commands set.
constexpr uint32_t kRtViewVariant = 0x1000;
// For a wave project it asks for a VIP that shows it, whatever the workspace; for other kinds
// OpenNewProjectWindow sets kNpVipView in the request.
constexpr uint32_t kRtVirtualView = 0x2000;
// Weaker than kRtVirtualView: the view is made only outside the VIP workspace, or when the reader
// or the sources are read-only.
constexpr uint32_t kRtViewIfNeeded = 0x4000;
// While it is set, a wave project that should be shown through a view is made without one, and
// OpenNewProjectWindow returns early.
constexpr uint32_t kRtLoadingProjekt = 0x8000;
// Creation flags worked out for a new window.
constexpr uint32_t kCfOpenWindow = 0x1;
// The wave project is shown through a VIP made for it and gets no frame of its own from
// OpenNewProjectWindow.
constexpr uint32_t kCfVirtualView = 0x2;
constexpr uint32_t kCfViewVariant = 0x4;
// "Flags4": projects made without a window get one anyway.
constexpr int32_t kF4AlwaysWindow = 0x400;
// Project flag: the wave project is kept as a WAV file.
constexpr uint32_t kPfStoredAsWav = 0x100;

constexpr int32_t kStrSaveQuestion = 21280;
constexpr int32_t kStrSaveProject = 21281;
constexpr int32_t kProjectWindowsStrCancel = 21368;
constexpr int32_t kStrDontSave = 21282;
constexpr int32_t kStrSaveAsTitle = 21293;
constexpr int32_t kStrFilterRam = 21263;
constexpr int32_t kStrFilterVip = 21264;
constexpr int32_t kStrFilterWave = 21265;
constexpr int32_t kStrFilterMidi = 361;
constexpr int32_t kStrExists = 607;
constexpr int32_t kProjectWindowsStrOverwrite = 333;

// Owned here, while the framework holds the bare pointer between AddDocTemplate and
// RemoveDocTemplate. The service functions test it to know whether windows can be made.
std::unique_ptr<CKorMultiDocTemplate> g_template;

bool ProjectWindowsIsWave(const ProjektInfo* pi) { return pi->pi_Kind == kProjektWave; }
// A VIP that stands for a wave project. It is saved through that wave project, while other VIPs
// are written to a VIP file.
bool IsVipView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }
bool IsMidi(const ProjektInfo* pi) { return ProjectWindowsIsWave(pi) && (pi->pi_Format & 0xF) == kSdkMidi; }
// A hard-disk wave project writes its samples straight into its file: nothing waits to be saved.
bool EditsFileInPlace(const ProjektInfo* pi) { return ProjectWindowsIsWave(pi) && !IsMidi(pi) && (pi->pi_Format & kSfFile); }

bool HasSpecialName(const ProjektInfo* pi) {
    // By the mark the program set when it made the project, never by a name a user may have.
    return pi->pi_SpecialKind == kSpecialPreview || pi->pi_SpecialKind == kSpecialUndoCopy ||
           pi->pi_SpecialKind == kSpecialClip || pi->pi_SpecialKind == kSpecialVirtClip;
}

// Formats twice: the first pass only measures, the second writes into a string of that length, so
// a long name is not cut. The text must take exactly one string argument. For "Save %s?" and "A"
// the first pass gives 7, and the second may write 8 bytes with the terminator.
std::string Format1(int32_t id, const char* arg) {
    const char* fmt = LoadResString(id, "%s");
    const int n = std::snprintf(nullptr, 0, fmt, arg);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, arg);
    return s;
}

// A save that cannot be done here says why.
void Refuse(const ProjektInfo* pi, const char* why) {
    const std::string text = std::string(pi->pi_Name) + "\n\n" + why;
    ShowMessage(text.c_str(), kMbOk);
}

ui::MdiFrame* MainMdiFrame() { return dynamic_cast<ui::MdiFrame*>(ui::GetMainFrame()); }

// Keeps the project's own title and the document's title in step; a project without a document
// gets only the first.
void RebuildTitle(ProjektInfo* pi) {
    UpdateProjectTitle(pi);
    if (CKor4Doc* doc = FindProjectDocument(pi)) doc->SetTitle(GetProjektFileTitle(pi));
}

void FixMenusAfterNewWindow(ProjektInfo* pi) {
    svc::workspaces::RemoveHiddenMenuItems();
    svc::workspaces::RefreshMainMenus();
    if (ui::FrameWindow* main = ui::GetMainFrame()) main->DrawMenuBar();
    // Posted and not sent, so the frame gets it from the message loop after the current work; the
    // frame then sets m_ShownFlag.
    if (pi && pi->pi_Window) ui::PostMessage(static_cast<HWND>(pi->pi_Window), kMsgProjectWindowShown, 0, 0);
}

// CreateProjekt takes its parameters by a writable pointer. Working on a copy keeps changes to the
// structure's own fields out of the caller's request.
ProjektInfo* CreateFromCopy(const NewProjectParams* params) {
    NewProjectParams copy = *params;
    return CreateProjekt(&copy);
}

// The project loaders make their projects through here, so that each one gets its window.
ProjektInfo* NewDocumentHook(NewProjectParams* params, int32_t openMode) {
    (void)openMode;
    CKor4App* app = TheApp();
    // Without the application or an MDI main frame there is nothing to put a window in, so the
    // project is made alone.
    if (!app || !MainMdiFrame()) return CreateProjekt(params);
    // Saved and restored because making one project can lead to making another; the outer request
    // must still be in place when the inner one is done.
    NewProjectParams* saved = GlobalNewProjectParams;
    GlobalNewProjectParams = params;
    app->OpenNewProjectWindow();
    GlobalNewProjectParams = saved;
    // Valid right after the call: OpenNewProjectWindow has cleared the global and set it again
    // only if a project was made.
    return GlobalNewProjekt;
}

// Saves without touching the recent files and without writing a VIP back into an audio file.
int32_t SaveProjektUpcall(ProjektInfo* pi) { return SaveProject(pi, 0, 1); }

int32_t CloseProjektWindowUpcall(ProjektInfo* pi) {
    CKor4Doc* doc = FindProjectDocument(pi);
    if (!doc || !doc->m_Frame || !doc->m_Frame->Handle()) return 0;
    // The handle is kept in a local because the frame and the document may be gone once WM_CLOSE
    // returns.
    HWND h = doc->m_Frame->Handle();
    ui::SendMessage(h, WM_CLOSE, 0, 0);
    // The close can be refused, for instance by Cancel in the save question or because playback
    // was running. Whether the window still exists is therefore the answer: 1 closed, 0 still
    // there.
    return ui::IsWindow(h) ? 0 : 1;
}

void ActivateProjektWindowUpcall(ProjektInfo* pi, int32_t flags) {
    CKor4Doc* doc = FindProjectDocument(pi);
    if (!doc || !doc->m_Frame || !doc->m_Frame->Handle()) return;
    doc->m_Frame->MdiActivate();
    // Bit 2 of the flags also moves the keyboard focus into the view; without it the frame only
    // comes to the front.
    if ((flags & 2) && doc->m_Frame->GetActiveView()) doc->m_Frame->GetActiveView()->SetFocus();
}

void* ShowProjektWindowUpcall(ProjektInfo* pi, int32_t showCommand) {
    if (pi->pi_Window) {
        HWND h = static_cast<HWND>(pi->pi_Window);
        ui::ShowWindow(h, showCommand);
        return pi->pi_Window;
    }
    // Hiding a project that has no window must not make one.
    if (showCommand == SW_HIDE || !TheApp()) return nullptr;
    return TheApp()->ShowProjectWindow(pi);
}

// Another name and folder for a project about to be made (the free-space question's
// "Other Directory"); a sample file named beside the project moves with it.
int32_t AskProjektFileNameUpcall(NewProjectParams* p, int32_t titleId, int32_t filterId) {
    if (!p || !p->np_Name || !p->np_Folder) return 0;
    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", p->np_Folder);
    std::snprintf(name, sizeof name, "%s", p->np_Name);
    // The filter goes in as a number cast to a pointer, the same way SaveProjectAs passes its
    // filters.
    if (!controls::RequestFileNameFilter(titleId, folder, name, reinterpret_cast<const char*>(intptr_t(filterId))))
        return 0;
    const size_t n = std::strlen(folder);
    // Leaves room for the slash and the terminator. With a buffer of N bytes the longest folder
    // accepted has N - 3 characters, which become N - 2 with the slash.
    if (n + 2 >= sizeof folder) return 0;
    if (n == 0 || folder[n - 1] != '/') std::strcat(folder, "/");
    if (p->np_SourcePath[0]) {
        // The sample file takes the new folder and name but keeps its own extension: "Song.VIP" in
        // "/audio/" with a ".wav" source gives "/audio/Song.wav".
        char sample[kMaxPath];
        if (!JoinPath(folder, name, sample) || !SetFileExtension(sample, PathExtension(p->np_SourcePath), 1)) return 0;
        std::snprintf(p->np_SourcePath, sizeof p->np_SourcePath, "%s", sample);
    }
    // All ways to fail lie before the first write, so a 0 leaves the request as it was. Both
    // targets must hold kMaxPath bytes.
    std::snprintf(p->np_Folder, kMaxPath, "%s", folder);
    std::snprintf(p->np_Name, kMaxPath, "%s", name);
    return 1;
}

// Gives 1 once the message is queued, and 0 when there is no main window or posting failed; the
// result of handling it is not known here.
intptr_t PostToMainFrameHook(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ui::FrameWindow* main = ui::GetMainFrame();
    return main && main->Handle() && ui::PostMessage(main->Handle(), message, wParam, lParam) ? 1 : 0;
}

// Waits until the main frame has handled the message; without a main window nothing happens.
void SendToMainFrameHook(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (ui::FrameWindow* main = ui::GetMainFrame(); main && main->Handle())
        ui::SendMessage(main->Handle(), message, wParam, lParam);
}

void* GetMainFrameHook() { return ui::GetMainFrame(); }

}  // namespace

// ---- the project-windows and main-frame services (core/services; wired in app/Wiring.cpp) ----
// While the template is not there (before it is made, after shutdown) each answers as the
// service does without a provider.

ProjektInfo* ProjectWindowsNewDocument(NewProjectParams* params, int32_t openMode) {
    return g_template ? NewDocumentHook(params, openMode) : CreateProjekt(params);
}
int32_t ProjectWindowsSave(ProjektInfo* pi) { return g_template ? SaveProjektUpcall(pi) : 1; }
int32_t ProjectWindowsClose(ProjektInfo* pi) { return g_template ? CloseProjektWindowUpcall(pi) : 0; }
void ProjectWindowsActivate(ProjektInfo* pi, int32_t flags) {
    if (g_template) ActivateProjektWindowUpcall(pi, flags);
}
void* ProjectWindowsShow(ProjektInfo* pi, int32_t showCommand) {
    // Without the template an existing window handle is still reported, and null is accepted; with
    // it, pi must be a project.
    return g_template ? ShowProjektWindowUpcall(pi, showCommand) : pi ? pi->pi_Window : nullptr;
}
int32_t ProjectWindowsAskFileName(NewProjectParams* p, int32_t titleId, int32_t filterId) {
    return AskProjektFileNameUpcall(p, titleId, filterId);
}
int32_t ProjectWindowsFlushHd(ProjektInfo* pi) { return g_template ? FlushHdWaveProject(pi) : 0; }
intptr_t MainFramePost(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return g_template ? PostToMainFrameHook(message, wParam, lParam) : 0;
}
void MainFrameSend(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (g_template) SendToMainFrameHook(message, wParam, lParam);
}
void* MainFrameObject() { return g_template ? GetMainFrameHook() : nullptr; }

void ResetNewWindowRect() { NewWindowRect = RECT{-1, -1, -1, -1}; }

// ---- the template ------------------------------------------------------------------------

CKorMultiDocTemplate::CKorMultiDocTemplate()
    : ui::DocTemplate(
          "PROJECT", [] { return new CKor4Doc; }, [] { return new CKorMDIChildWnd; },
          [] { return CreateTrackView(); }) {}

// Picks the frame resource, creates the frame and hands it to the document. It has to run before
// OnNewDocument, which reads m_Frame for the project's window handle.
ui::MdiChild* CKorMultiDocTemplate::CreateNewFrame(ui::Document* doc, ui::MdiChild* other) {
    (void)other;
    // The wave frame is the default, and later tests overrule earlier ones: a VIP request first
    // selects the VIP frame, but with kNpVipView set it ends with the wave frame again, because
    // such a VIP looks like the wave it shows.
    int32_t resource = kFrameWave;
    if (const NewProjectParams* p = GlobalNewProjectParams) {
        if (p->np_Kind == kProjektVip) resource = kFrameVip;
        if ((p->np_Format & 0xF) == kSdkMidi) resource = kFrameMidi;
        if (p->np_Options & kNpVipView) resource = kFrameWave;
    } else if (const ProjektInfo* pi = GlobalNewProjekt) {
        // An open project being given its window: the frame of its kind.
        if (pi->pi_Kind == kProjektVip && !IsVipView(pi)) resource = kFrameVip;
        if (IsMidi(pi)) resource = kFrameMidi;
    }
    const bool oneShot = NewWindowRect.left != -1 || NewWindowRect.top != -1 || NewWindowRect.right != -1 ||
                         NewWindowRect.bottom != -1;
    // Copied, as the global is reset below while the frame is made from the local.
    const RECT rect = NewWindowRect;
    ui::MdiChild* frame = CreateFrameFor(doc, WS_OVERLAPPEDWINDOW, resource, oneShot ? &rect : nullptr);
    if (!frame) return nullptr;
    if (auto* d = dynamic_cast<CKor4Doc*>(doc)) d->m_Frame = static_cast<CKorMDIChildWnd*>(frame);
    // Reset only after a frame was made, so that the next window does not land on the same spot;
    // if creation failed, the rectangle stays for the next try.
    if (oneShot) ResetNewWindowRect();
    return frame;
}

CKorMultiDocTemplate* GetProjectTemplate() { return g_template.get(); }

// Compares pointers only and does not read the project, so a pointer to a closed one simply finds
// nothing. Null also comes back for a project without a window document.
CKor4Doc* FindProjectDocument(ProjektInfo* pi) {
    if (!pi || !g_template) return nullptr;
    for (ui::Document* d : g_template->GetDocuments())
        if (auto* k = dynamic_cast<CKor4Doc*>(d); k && k->m_Projekt == pi) return k;
    return nullptr;
}

// Tries three sources in turn: the main frame's active document, the first listed project that has
// a window and is not "VirtClip", then the first in the list whatever it is. Callers must expect
// null when no project is open.
ProjektInfo* GetActiveProject() {
    if (ui::FrameWindow* main = ui::GetMainFrame())
        if (auto* doc = dynamic_cast<CKor4Doc*>(main->GetActiveDocument()); doc && doc->m_Projekt) return doc->m_Projekt;
    if (!Global) return nullptr;
    ProjektInfo* first = nullptr;
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n)) {
        auto* pi = FromNode<ProjektInfo>(n);
        if (!first) first = pi;
        if (pi->pi_Window && strcasecmp(pi->pi_Name, "VirtClip") != 0) return pi;
    }
    return first;
}

// ---- the child frame ------------------------------------------------------------------

CKorMDIChildWnd::CKorMDIChildWnd() = default;

LRESULT CKorMDIChildWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgSetCurrentTrack) {
        auto* doc = dynamic_cast<CKor4Doc*>(GetActiveDocument());
        return OnSetCurrentTrackMessage(doc ? doc->m_Projekt : nullptr, wParam);
    }
    if (message == kMsgProjectWindowShown) {
        m_ShownFlag = 1;
        return 0;
    }
    // On activation both the losing and the gaining child get this message; lParam names the
    // gaining one, so the partner is told once and about the right project.
    if (message == ui::WM_MDIACTIVATE && reinterpret_cast<HWND>(lParam) == Handle()) {
        if (auto* doc = dynamic_cast<CKor4Doc*>(GetActiveDocument())) svc::partner::SendProjectActivated(doc->m_Projekt);
    }
    if (message == WM_SYSCOMMAND) {
        // The low four bits of a system command are used by the system itself. 0xF063 from the
        // keyboard or mouse still has to match SC_CLOSE, which is 0xF060.
        const UINT cmd = UINT(wParam) & 0xFFF0;
        // While the patcher is visible the close command is swallowed before the base class sees
        // it.
        if (cmd == SC_CLOSE && svc::effectsui::IsResamPatcherVisible())
            return 0;
        if (cmd == ui::SC_KEYMENU || cmd == ui::SC_MOUSEMENU) {
            // The menu is built anew each time it opens. Without the reset, the separator and the
            // skin entries would pile up with every opening.
            ResetSystemMenu();
            ui::MenuItem sep;
            sep.flags = ui::MF_SEPARATOR;
            systemMenu.push_back(sep);
            ui::MenuItem def;
            def.text = "Default Skin";
            def.id = kCmdFirstSkin;
            const bool chosen = svc::skins::SkinChosen() != 0;
            def.flags = chosen ? 0 : ui::MF_CHECKED;
            systemMenu.push_back(def);
            // Ends at the first index without a skin folder or when the command range is used up.
            // Folder 0 gets kCmdFirstSkin + 1, because the first id belongs to the default skin.
            for (int32_t i = 0; kCmdFirstSkin + 1 + UINT(i) <= kCmdLastSkin; ++i) {
                char name[260] = {};
                if (!svc::skins::EnumSkinFolders(i, name, sizeof name)) break;
                ui::MenuItem m;
                m.text = name;
                m.id = kCmdFirstSkin + 1 + UINT(i);
                systemMenu.push_back(m);
            }
        }
        // Compared without the mask, since the low bits tell neighbouring skins apart. Choosing
        // kCmdFirstSkin + 3 selects skin 3, which is folder index 2, and 0 selects the default.
        if (UINT(wParam) >= kCmdFirstSkin && UINT(wParam) <= kCmdLastSkin) {
            svc::skins::SelectSkin(int32_t(wParam) - int32_t(kCmdFirstSkin));
            return 0;
        }
    }
    return ui::MdiChild::WindowProc(message, wParam, lParam);
}

// ---- the document ------------------------------------------------------------------------

CKor4Doc::CKor4Doc() = default;

// Binds the document to its project. A document that already has one refuses, because its
// destructor deletes exactly one project.
bool CKor4Doc::OnNewDocument() {
    if (!ui::Document::OnNewDocument() || m_Projekt) return false;
    // A project that exists already goes before the parameters. OpenNewProjectWindow makes wave
    // projects before their window, and creating from the parameters again would make a second
    // one.
    ProjektInfo* pi = GlobalNewProjekt;
    if (!pi && GlobalNewProjectParams) pi = CreateFromCopy(GlobalNewProjectParams);
    if (!pi) {
        // Shown only when neither global was set. If the parameters were there but creation
        // failed, this place stays silent.
        if (!GlobalNewProjectParams) ShowMessage("No GlobalNewProjekt in OnNewDocument", kMbOk);
        return false;
    }
    GlobalNewProjekt = pi;
    m_Projekt = pi;
    // From here on the project counts as having a window: the pi_Window tests in ShowProjectWindow
    // and OpenNewProjectWindow then use this one and do not make another.
    pi->pi_Window = m_Frame ? m_Frame->Handle() : nullptr;
    MarkActivePane(pi);
    InitProjectView(pi);
    UpdateProjectTitle(pi);
    SetTitle(GetProjektFileTitle(pi));
    return true;
}

bool CKor4Doc::OnOpenDocument(const char* path) {
    (void)path;
    // Files are not opened through the document; the loaders make projects from parameters, and
    // the template is opened here with a null path.
    return false;
}

bool CKor4Doc::OnSaveDocument(const char* path) {
    (void)path;
    // Writes nothing and reports success; the writing is done by SaveProject, which CanCloseFrame
    // and the save commands call.
    return true;
}

// The order of the tests matters: playback, use by others and recording each end the attempt
// before the save question can appear. Closing a playing project thus takes two tries, the first
// of which only stops playback.
bool CKor4Doc::CanCloseFrame(ui::FrameWindow* frame) {
    ProjektInfo* pi = m_Projekt;
    if (!pi || !IsProjektOpen(pi)) return ui::Document::CanCloseFrame(frame);
    if (PlaybackRunning && PlayProject == pi) {
        // The toggle state goes with it, so the next space press plays again.
        StopPlay(1);
        return false;
    }
    // A project in use elsewhere must stay in memory, so its window is only hidden and the next
    // child comes forward.
    if (IsProjektInUse(pi)) {
        ShowProjektWindow(pi, SW_HIDE);
        if (auto* child = dynamic_cast<ui::MdiChild*>(frame)) {
            ui::ActivateChildFrame(child);
            if (ui::MdiFrame* main = child->GetMdiFrame()) main->MdiNext();
        }
        return false;
    }
    if (RecordingRunning && svc::recordui::GetRecordingProject() == pi) {
        svc::recordui::StopRecord();
        return false;
    }
    svc::recordui::DetachRecordUnits(pi);
    svc::recordui::CloseInputMonitoring(pi);

    // Asks only when edits are pending. In-place wave projects are already in their file, and the
    // program's own special projects are dropped without a question.
    if (!EditsFileInPlace(pi) && pi->pi_EditCount != 0 && !HasSpecialName(pi)) {
        const std::string text = Format1(kStrSaveQuestion, pi->pi_Name);
        // Three ways out: kIdCancel keeps the window, kIdOk saves first, and any other answer
        // closes and gives up the edits.
        const int32_t answer = AskThreeChoices(text.c_str(), kStrSaveProject, kProjectWindowsStrCancel, kStrDontSave);
        if (answer == kIdCancel) return false;
        // A save that fails keeps the window, so nothing is lost without being asked again.
        if (answer == kIdOk && !SaveProject(pi, 1, 0)) return false;
    }
    return ui::Document::CanCloseFrame(frame);
}

// "Internet Connection".
constexpr UINT kCmdInternetConnection = 33747;

bool CKor4Doc::OnCmdMsg(UINT id, int code, void* extra) {
    // Stands before all handlers: during recording these commands are greyed, and a run request,
    // say from a shortcut, is taken and dropped. Codes 0 and 1 run a command, kCommandUpdate asks
    // for its state.
    if (RecordingNow() && IsRecordTimeCommand(id) && (code == ui::kCommandUpdate || code == 0 || code == 1)) {
        if (code == ui::kCommandUpdate)
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(false);
        return true;
    }
    // The first handler that returns true ends the search, so the order of this chain decides who
    // gets an id that two of them know.
    if (DocFamilyCommand(this, id, code, extra)) return true;
    if (DocEditCommand(this, id, code, extra) || DocProjectCommand(this, id, code, extra)) return true;
    if (DocObjectCommand(this, id, code, extra)) return true;
    if (DocModeCommand(this, id, code, extra)) return true;
    if (DocTrackCommand(this, id, code, extra)) return true;
    if (ProjectPropertiesCommand(m_Projekt, id, code, extra)) return true;
    if (id == kCmdSaveProject || id == kCmdSaveProjectAs || id == kCmdSaveProjectAs2) {
        if (code == ui::kCommandUpdate) {
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(m_Projekt != nullptr);
            return true;
        }
        if (code == 0 || code == 1) {
            if (m_Projekt) {
                if (id == kCmdSaveProject) SaveProject(m_Projekt, 0, 0);
                else SaveProjectAs(m_Projekt, 1, nullptr);
            }
            return true;
        }
    }
    if (id == kCmdExportMidiFile) {
        if (code == ui::kCommandUpdate) {
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(IsMidiFileProject(m_Projekt) && !RecordingNow());
            return true;
        }
        if (code == 0 || code == 1) {
            if (IsMidiFileProject(m_Projekt)) ExportMidiFileCommand(m_Projekt);
            return true;
        }
    }
    if (IsExportCommand(id)) {
        if (code == ui::kCommandUpdate) {
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(IsExportCommandEnabled(m_Projekt, id) != 0);
            return true;
        }
        if (code == 0 || code == 1) {
            ExportProjectCommand(m_Projekt, id);
            return true;
        }
    }
    if (id == kCmdInternetConnection && (code == ui::kCommandUpdate || code == 0 || code == 1)) {
        // No dial-up service to bring a connection up: the command stays grey, offering to connect.
        if (auto* cmd = code == ui::kCommandUpdate ? static_cast<ui::CmdUI*>(extra) : nullptr) {
            cmd->Enable(false);
            cmd->SetText(LoadResString(39158, "Connect to the Internet..."));
        }
        return true;
    }
    // The base class comes after the project's own commands, and UnhandledDocumentCommand gets
    // what is left.
    if (ui::Document::OnCmdMsg(id, code, extra)) return true;
    return UnhandledDocumentCommand(id, code, extra);
}

CKor4Doc::~CKor4Doc() {
    ProjektInfo* pi = m_Projekt;
    // Cleared first, so FindProjectDocument no longer finds this half-destroyed document during
    // the steps below.
    m_Projekt = nullptr;
    // The project may have been deleted by another way already; then its memory must not be
    // touched.
    if (!pi || !IsProjektOpen(pi)) return;
    pi->pi_Window = nullptr;
    // An in-place project is written without a question, since CanCloseFrame did not ask about it.
    if (EditsFileInPlace(pi)) SaveProject(pi, 0, 0);
    // The globals that point at the project are cleared and playback is stopped before
    // DeleteProjekt; otherwise they would be left pointing at freed memory.
    if (CurrentProjekt == pi) CurrentProjekt = nullptr;
    if (PlayProject == pi) {
        if (pi->pi_Kind == kProjektVip && svc::recordui::IsInputMonitoringOn()) svc::recordui::CloseInputMonitoring(pi);
        StopPlay(1);
        PlayProject = nullptr;
    }
    if (pi->pi_Kind == kProjektVip) svc::playbackui::StopReadAhead(pi);

    // Worked out now, together with the path, because both are needed after DeleteProjekt, when
    // the project can no longer be read.
    const bool announce = ProjectWindowsIsWave(pi) || IsVipView(pi);
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s", GetProjektFilePath(pi));
    // In-place projects and views are announced under the name of their HDP file.
    if ((EditsFileInPlace(pi) || IsVipView(pi))) SetExtHDP(path, 1);
    DeleteProjekt(pi);
    // Sent only after the project is gone, so whoever reacts finds the file released by it.
    if (announce) svc::sync::AnnounceClosedFile(path);
    svc::mixerui::RefreshMixer();
}

// ---- the application's part ------------------------------------------------------------------

void CKor4App::OpenNewProjectWindow() {
    // Makes the project asked for and, where wanted and possible, its window. A wave project is
    // made first, because it may be open already, stay without a window or be shown through a VIP;
    // other kinds are made in OnNewDocument.
    GlobalNewProjekt = nullptr;
    NewProjectParams* p = GlobalNewProjectParams;
    if (p && p->np_Kind == kProjektWave) {
        uint32_t create = 0;
        const uint32_t rt = ProgramStateFlags;
        if (!(rt & kRtNoWindow)) create |= kCfOpenWindow;
        if (rt & kRtViewVariant) create |= kCfViewVariant;
        if (rt & kRtViewIfNeeded) {
            const bool workspace = svc::workspaces::IsVIPWorkspaceActive() != 0;
            const bool readerReadOnly = p->np_Reader && svc::media::IsReaderReadOnly(p->np_Reader);
            const bool sourceReadOnly = (p->np_Options & kNpReadOnlySources) != 0;
            // One reason is enough. In the VIP workspace with a writable reader and writable
            // sources no view is added; outside that workspace it is added in any case.
            if (!workspace || readerReadOnly || sourceReadOnly) create |= kCfVirtualView;
        }
        if (rt & kRtVirtualView) create |= kCfVirtualView;
        // A MIDI project gets its own frame and no VIP view, so the bit set by either rule above
        // is taken back.
        if ((p->np_Format & 0xF) == kSdkMidi) create &= ~kCfVirtualView;
        if (create & kCfVirtualView) create |= kCfViewVariant;
        ProjektInfo* pi = CreateFromCopy(p);
        if (!pi) return;
        GlobalNewProjekt = pi;
        // A request naming a project that is open already shows that one.
        if (pi->pi_Window) {
            ActivateProjekt(pi, 1);
            return;
        }
        // The project is still returned through GlobalNewProjekt; it only stays without a window.
        if (!(create & kCfOpenWindow) && !(Settings.Flags4 & kF4AlwaysWindow)) return;
        if (create & kCfVirtualView) {
            if (rt & kRtLoadingProjekt) return;
            // The VIP made here brings the window, so opening the template for the wave project
            // too would show it twice.
            svc::windows::CreateVIPForWaveProjekt(pi);
            return;
        }
    } else if (p) {
        // Changes the request itself, because CreateNewFrame and OnNewDocument read it again
        // through the global.
        if (ProgramStateFlags & kRtVirtualView) p->np_Options |= kNpVipView;
    }
    // Windows belong to the main thread. Elsewhere the caller gets the bare project, made here
    // unless the wave branch has already done so.
    if (!plat::IsMainThread() || !g_template) {
        if (!GlobalNewProjekt && p) GlobalNewProjekt = CreateFromCopy(p);
        return;
    }
    // Set for a wave project and null for other kinds, so after a failed window only a project
    // made in this function is reported.
    ProjektInfo* before = GlobalNewProjekt;
    ui::Document* doc = g_template->OpenDocumentFile(nullptr);
    if (!doc) {
        // The project made for the window stays open without one, as from another thread.
        GlobalNewProjekt = before;
        return;
    }
    FixMenusAfterNewWindow(GlobalNewProjekt);
}

// Gives an open project its window back, or shows the one it has. Null when that is not possible,
// for example off the main thread.
void* CKor4App::ShowProjectWindow(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (pi->pi_Window) return pi->pi_Window;
    if (ProjectWindowsIsWave(pi)) {
        // A wave project already on screen through a VIP is not given a second window; that VIP
        // comes to the front and its window is returned.
        if (ProjektInfo* view = svc::view::FindVIPOfWaveProjekt(pi); view && view->pi_Window) {
            ActivateProjekt(view, 1);
            return view->pi_Window;
        }
    }
    if (!g_template || !plat::IsMainThread()) return nullptr;
    NewProjectParams* saved = GlobalNewProjectParams;
    // With no parameters set, CreateNewFrame goes by the project's kind and OnNewDocument adopts
    // it instead of making a new one.
    GlobalNewProjectParams = nullptr;
    GlobalNewProjekt = pi;
    ui::Document* doc = g_template->OpenDocumentFile(nullptr);
    GlobalNewProjectParams = saved;
    if (doc) FixMenusAfterNewWindow(pi);
    // Cleared so that the next document does not adopt this project.
    GlobalNewProjekt = nullptr;
    // Filled in by OnNewDocument; still null if the window could not be made.
    return pi->pi_Window;
}

// ---- saving ------------------------------------------------------------------------------------

int32_t FlushHdWaveProject(ProjektInfo* pi) {
    // Returns 1 only when an in-place project was really written. Other kinds give 0, and so does
    // a failed write, which keeps the edit count.
    if (!pi || !EditsFileInPlace(pi)) return 0;
    if (!SaveWaveProject(pi)) return 0;
    pi->pi_EditCount = 0;
    return 1;
}

// Writes the project by its kind, then clears the edit count and renews the title. Any failure
// returns 0 before that, so the project still counts as edited and closing it asks again.
int32_t SaveProject(ProjektInfo* pi, int32_t addToRecent, int32_t noWriteBack) {
    if (!pi) return 0;
    char path[kMaxPath];
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, path)) return 0;
    int32_t ok = 0;
    bool recent = addToRecent != 0;
    if (ProjectWindowsIsWave(pi)) {
        ok = (pi->pi_Flags & kPfStoredAsWav) ? SaveWaveFile(path, pi) : SaveWaveProject(pi);
        // SaveWaveProject works from the project alone; the extension is set here so that the
        // recent files list the file that was written.
        if (!(pi->pi_Flags & kPfStoredAsWav)) SetProjektExtByFlags(path, pi->pi_Format);
    } else if (IsVipView(pi)) {
        if (pi->pi_EditCount) {
            if (!svc::vipviews::Provider().WriteWaveProjectThroughView)
                Refuse(pi, "A view of a wave file is saved by rendering it into a wave file, which is not available.");
            ok = svc::vipviews::WriteWaveProjectThroughView(pi, nullptr);
        } else {
            // Without edits there is no audio to render: only the view's state goes to the wave
            // project, and this counts as success.
            svc::vipviews::CopyViewStateToWave(pi);
            ok = 1;
        }
    } else {
        SetExtVIP(path, 1);
        ok = SaveProjektFile(pi, path, 0, 0);
        // Runs only after the VIP itself was saved and unless the caller forbade it. When the
        // audio file was written back, the VIP's path is kept out of the recent files.
        if (ok && !noWriteBack && svc::vipviews::WriteBackToAudioFile(pi, 0))
            recent = false;
        // A freeze edit's file is what the frozen objects play: it follows the saved edit.
        if (ok && (pi->pi_Flags & kPiFreezeEdit)) SaveFreezeEdit(pi);
    }
    if (!ok) return 0;
    if (recent) AddRecentFile(path);
    pi->pi_EditCount = 0;
    RebuildTitle(pi);
    return 1;
}

// Asks for a name and then goes one of four ways: MIDI export, rendering a view, copying the files
// of an in-place project, or renaming and saving. Only the last gives the open project the new
// name here.
int32_t SaveProjectAs(ProjektInfo* pi, int32_t addToRecent, const char* name) {
    if (!pi) return 0;
    // What is not built yet is said before the user picks a name for nothing.
    if (IsVipView(pi) && !svc::vipviews::Provider().WriteWaveProjectThroughView) {
        Refuse(pi, "A view of a wave file is saved by rendering it into a wave file, which is not available.");
        return 0;
    }
    if (IsMidi(pi) && !svc::midiui::Provider().ExportMidi) {
        Refuse(pi, "There is no MIDI file export to save this project with.");
        return 0;
    }
    char folder[kMaxPath];
    char file[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", pi->pi_Folder);
    // A name passed in is only the suggestion; the dialog can still change it.
    std::snprintf(file, sizeof file, "%s", name && *name ? name : pi->pi_Name);
    // An in-place project is offered under the name of its audio file.
    if (EditsFileInPlace(pi) && !(name && *name) && pi->pi_TrackExt[0]) SetFileExtension(file, pi->pi_TrackExt, 1);
    // The RAM filter holds until a more special kind is found. MIDI is tested before the WAV flag,
    // so a MIDI project is offered as MIDI even with that flag set.
    int32_t filter = kStrFilterRam;
    if (pi->pi_Kind == kProjektVip && !IsVipView(pi)) filter = kStrFilterVip;
    else if (IsMidi(pi)) filter = kStrFilterMidi;
    else if (EditsFileInPlace(pi) || (pi->pi_Flags & kPfStoredAsWav)) filter = kStrFilterWave;
    const char* filterArg = reinterpret_cast<const char*>(intptr_t(filter));
    // The dialog starts with the project's name (in the quiet state that name is taken).
    const int32_t chosen = (ProgramStateFlags & kPsfQuiet)
                               ? controls::RequestFileName(kStrSaveAsTitle, folder, file, filterArg, 0, nullptr)
                               : controls::RequestFileNameFilter(kStrSaveAsTitle, folder, file, filterArg);
    if (!chosen) return 0;

    if (IsMidi(pi)) {
        SetExtMID(file, 1);
        char target[kMaxPath];
        if (!JoinPath(folder, file, target)) return 0;
        // Ends here: the MIDI file is an export, so name, edit count and recent files are left
        // alone.
        return svc::midiui::ExportMidi(pi, target);
    }
    // The audio file an in-place copy writes beside its project file.
    char sampleFile[kMaxPath] = "";
    // Keeps the name as the user gave it, since file is changed to the HDP extension just below;
    // the copy is made from this one.
    char typed[kMaxPath] = "";
    if (EditsFileInPlace(pi)) {
        if (!JoinPath(folder, file, typed) || !CopySampleFileName(pi, typed, sampleFile)) return 0;
        SetExtHDP(file, 1);
    } else if (ProjectWindowsIsWave(pi)) {
        if (pi->pi_Flags & kPfStoredAsWav) SetExtWAV(file, 1);
        else SetExtRAP(file, 1);
    } else if (!IsVipView(pi)) {
        SetExtVIP(file, 1);
    }
    char target[kMaxPath];
    if (!JoinPath(folder, file, target)) return 0;
    char own[kMaxPath];
    // Saving onto the project's own file needs no question. Case is ignored, so "song.vip" and
    // "Song.VIP" count as the same file.
    const bool ownFile = JoinPath(pi->pi_Folder, pi->pi_Name, own) && strcasecmp(own, target) == 0;
    // The audio file is looked at first, so the question names it when both it and the project
    // file exist.
    const char* existing = sampleFile[0] && plat::FileExists(sampleFile) ? sampleFile
                           : plat::FileExists(target)                   ? target
                                                                        : nullptr;
    if (existing && !ownFile) {
        const std::string text = Format1(kStrExists, existing);
        if (AskTwoChoices(text.c_str(), kProjectWindowsStrOverwrite, kProjectWindowsStrCancel, nullptr, 0) != 1) return 0;
    }
    if (IsVipView(pi)) return svc::vipviews::WriteWaveProjectThroughView(pi, target);
    if (EditsFileInPlace(pi)) {
        const int32_t done = CopyProjektFiles(pi, typed, 1, 1);
        // The list gets the audio file when the copy has one, as that is what the user picked.
        if (done && addToRecent) AddRecentFile(sampleFile[0] ? sampleFile : target);
        return done;
    }

    // RAM and virtual projects keep their samples in memory: only the names move.
    InvalidateProjectWindow(pi, 0);
    // The path of the ASC file has to be built before the rename, because it comes from the old
    // folder and name.
    char oldAsc[kMaxPath];
    const bool haveAsc = JoinPath(pi->pi_Folder, pi->pi_Name, oldAsc) && SetExtASC(oldAsc, 1);
    char oldName[sizeof pi->pi_Name];
    char oldFolder[sizeof pi->pi_Folder];
    std::memcpy(oldName, pi->pi_Name, sizeof oldName);
    std::memcpy(oldFolder, pi->pi_Folder, sizeof oldFolder);
    // Renamed before saving, since SaveProject builds its target from these two fields.
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", file);
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder);
    if (!SaveProject(pi, addToRecent, 0)) {
        // The project still is what its old file holds.
        std::memcpy(pi->pi_Name, oldName, sizeof oldName);
        std::memcpy(pi->pi_Folder, oldFolder, sizeof oldFolder);
        return 0;
    }
    char newAsc[kMaxPath];
    // The ASC file goes along only if the old name had one; an existing one under the new name is
    // replaced.
    if (haveAsc && plat::FileExists(oldAsc) && JoinPath(folder, file, newAsc) && SetExtASC(newAsc, 1)) {
        // With an error code copy_file does not throw. A failed copy, such as onto itself when the
        // name did not change, leaves the save successful.
        std::error_code ec;
        std::filesystem::copy_file(oldAsc, newAsc, std::filesystem::copy_options::overwrite_existing, ec);
    }
    TouchVipsUsingProject(pi, 0);
    RebuildTitle(pi);
    return 1;
}

// ---- installing --------------------------------------------------------------------------------

void InstallProjectWindows() {
    // May be called again: the template is made and registered once, so a second call does not
    // list it twice.
    if (!g_template) {
        g_template = std::make_unique<CKorMultiDocTemplate>();
        ui::AddDocTemplate(g_template.get());
    }
    InstallDocEditCommands();
    InstallDocObjectCommands();
    InstallDocFamilyCommands();
    InstallDocTrackCommands();
    ResetNewWindowRect();
}

void UninstallProjectWindows() {
    if (g_template) {
        // Shutdown: whatever is still open goes without questions. A VIP view reads the wave
        // project it shows as it goes, so the views go before the wave projects' own windows.
        std::vector<ui::Document*> docs(g_template->GetDocuments());
        std::stable_partition(docs.begin(), docs.end(), [](ui::Document* d) {
            auto* k = dynamic_cast<CKor4Doc*>(d);
            return k && k->m_Projekt && IsVipView(k->m_Projekt);
        });
        // Goes through a copy of the list, since closing documents can change the template's own.
        // The template is still set here, because the destructors save and delete projects that
        // may call back into these services.
        for (ui::Document* d : docs) d->OnCloseDocument();
        // Taken out of the framework before it is freed, so no bare pointer to it remains there.
        ui::RemoveDocTemplate(g_template.get());
        g_template.reset();
    }
}
