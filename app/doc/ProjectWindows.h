#pragma once
// Project windows: the one document template, the document that binds a project to its
// child frame, the child frame with the track view (view/TrackView.h), and the lifecycle
// of a project window (new, show, save, save as, close). The project itself belongs to the
// sample store; a document only points at it and deletes it when its window goes.
//
// Everything here is for the ui thread unless it says otherwise.
#include <cstdint>

#include "core/CommandIds.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/ui/View.h"

struct ProjektInfo;
struct NewProjectParams;
class CKor4App;

// The new-project-window command.
constexpr UINT kCmdNewProjectWindow = 57648;
// kCmdPlaybackEnded (posted by the playback thread): core/CommandIds.h.
// Document commands.
constexpr UINT kCmdSaveProject = 57603;
constexpr UINT kCmdSaveProjectAs = 57604;
constexpr UINT kCmdSaveProjectAs2 = 33038;
// Posted to every new project window once it is shown.
constexpr UINT kMsgProjectWindowShown = 0x400 + 122;
// System-menu skin entries of a project window: the default skin, then folder i at
// kCmdFirstSkin + 1 + i; choosing one calls SelectSkin with command - kCmdFirstSkin.
constexpr UINT kCmdFirstSkin = 34600;
constexpr UINT kCmdLastSkin = 35199;
// Frame resources: wave project, virtual project, MIDI project.
constexpr int32_t kFrameWave = 3;
constexpr int32_t kFrameVip = 148;
constexpr int32_t kFrameMidi = 387;

// The parameter block a project creator fills before it asks for a window (null: none),
// and the project the last request created or adopted.
extern NewProjectParams* GlobalNewProjectParams;
extern ProjektInfo* GlobalNewProjekt;
// The one-shot rectangle of the next new project window (all -1: none).
extern RECT NewWindowRect;
void ResetNewWindowRect();

class CKorMDIChildWnd;

class CKor4Doc : public ui::Document {
public:
    CKor4Doc();
    // Detaches and deletes the project (see the .cpp for the order).
    ~CKor4Doc() override;

    bool OnNewDocument() override;
    // Opening by path is the direct file player's; no document opens this way.
    bool OnOpenDocument(const char* path) override;
    bool OnSaveDocument(const char* path) override;
    bool CanCloseFrame(ui::FrameWindow* frame) override;
    ui::HMENU GetDefaultMenu() override { return m_Menu; }
    bool OnCmdMsg(UINT id, int code, void* extra) override;

    ProjektInfo* m_Projekt = nullptr;
    CKorMDIChildWnd* m_Frame = nullptr;
    ui::HMENU m_Menu = nullptr;
};

class CKorMDIChildWnd : public ui::MdiChild {
public:
    CKorMDIChildWnd();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Read by the track view.
    int32_t m_FirstFlag = 1;
    int32_t m_ShownFlag = 0;
};

class CKorMultiDocTemplate : public ui::DocTemplate {
public:
    CKorMultiDocTemplate();
    ui::MdiChild* CreateNewFrame(ui::Document* doc, ui::MdiChild* other) override;
};

// The template of project windows (made by InstallProjectWindows), or null.
CKorMultiDocTemplate* GetProjectTemplate();
// The project of the active document; else the first virtual project with a window that is
// not the clip ("VirtClip"), else the first virtual project, else null.
ProjektInfo* GetActiveProject();
// The document showing pi, or null.
CKor4Doc* FindProjectDocument(ProjektInfo* pi);

// Makes the template and installs the seams through which the sample store and the
// project loaders reach the windows (new document, save, close, show, activate). Safe to
// call again.
void InstallProjectWindows();
void UninstallProjectWindows();

// The providers of the project-windows and main-frame services (WindowsService,
// CommandsService): new document, save, close, activate, show, flush of a hard-disk wave
// project; post, send and the main frame object. Without the template each gives the
// service's neutral answer.
ProjektInfo* ProjectWindowsNewDocument(NewProjectParams* params, int32_t openMode);
int32_t ProjectWindowsSave(ProjektInfo* pi);
int32_t ProjectWindowsClose(ProjektInfo* pi);
void ProjectWindowsActivate(ProjektInfo* pi, int32_t flags);
void* ProjectWindowsShow(ProjektInfo* pi, int32_t showCommand);
int32_t ProjectWindowsFlushHd(ProjektInfo* pi);
// Another name and folder for a project about to be made (the free-space question's
// "Other Directory"); a sample file named beside the project moves with it.
int32_t ProjectWindowsAskFileName(NewProjectParams* params, int32_t titleId, int32_t filterId);
intptr_t MainFramePost(uint32_t message, uintptr_t wParam, intptr_t lParam);
void MainFrameSend(uint32_t message, uintptr_t wParam, intptr_t lParam);
void* MainFrameObject();

// SaveProject / SaveProjectAs: 1 on success, 0 on failure (see the .cpp).
int32_t SaveProject(ProjektInfo* pi, int32_t addToRecent, int32_t noWriteBack);
int32_t SaveProjectAs(ProjektInfo* pi, int32_t addToRecent, const char* name);
// A hard-disk wave project written in place and its modified count cleared; 0 otherwise.
int32_t FlushHdWaveProject(ProjektInfo* pi);
