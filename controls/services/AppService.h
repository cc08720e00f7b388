#pragma once
// Service: App. Calls from the controls and the view into the application: documents, the main
// frame, the recent-file list and the settings words.
// Provider: app
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
namespace ui { class Document; }

// The global crossfade settings as the object editor gets and sets them: times in ms, the
// curve values and flag words of the two fade templates, the offset ratios (0..1).
struct GlobalCrossfade {
    int32_t gc_TimeIn, gc_TimeOut;
    int16_t gc_LinLogIn, gc_LinLogOut;
    int32_t gc_InFlags, gc_OutFlags;
    float gc_InRatio, gc_OutRatio;
};

struct AppService {
    // The project of a project window's document. none: no project.
    ProjektInfo*(*DocumentProjekt)(ui::Document* doc) = nullptr;
    // A status bar text of the main frame. none: nothing.
    void (*SetStatusText)(int32_t pane, const char* text, uint32_t kind) = nullptr;
    // Adds a file to the recent-file list. none: nothing.
    void (*AddToRecentFileList)(const char* path) = nullptr;
    // Keeps every shown pane's visible range and the marked range inside the project's length.
    // none: 0, the caller clamps the panes itself.
    ProjektInfo* (*ClampViewRangesToLength)(ProjektInfo* pi) = nullptr;
    // Clears bits of the display option word of the settings. none: nothing.
    void (*ClearDisplayOptionBits)(int32_t bits) = nullptr;
    // After a fault: a virtual project with all its wave files into a folder the user picks; 0 on
    // failure. none: 0.
    int32_t (*CrashSaveVipComplete)(ProjektInfo* pi) = nullptr;
    // The file type the next wave open dialog starts with. none: nothing.
    void (*SetWaveOpenFileType)(int32_t type) = nullptr;
    // The help index. none: nothing.
    void (*ShowHelpIndex)() = nullptr;
    // 1 while something blocks the automatic project at start-up. none: 0.
    int32_t (*AutomaticProjectBlocked)() = nullptr;
    // 1 while the project's window is minimised. none: 0.
    int32_t (*IsProjectWindowMinimized)(ProjektInfo* pi) = nullptr;
    // Minimises a project window (the "Undo" project). none: nothing.
    void (*MinimiseProjectWindow)(ProjektInfo* pi) = nullptr;
    // The time-format command of a project's document (unit 3 is replaced by it).
    // none: nothing.
    void (*SetTimeFormat)(ProjektInfo* pi, int32_t unit) = nullptr;
    // The settings word "Flags". none: 0, not stored.
    uint32_t (*GetSettingsFlags)() = nullptr;
    // Sets the settings word "Flags". none: nothing.
    void (*SetSettingsFlags)(uint32_t flags) = nullptr;
    // The settings word "Flags5" of section "Factors". none: 0.
    uint32_t (*GetFlags5)() = nullptr;
    // Sets the settings word "Flags5". none: nothing stored.
    void (*SetFlags5)(uint32_t flags) = nullptr;
    // The folder the session dialogs start in. none: "".
    const char*(*SessionFolder)() = nullptr;
    // The transport console, mixer or floating time display is open. none: 0, closed.
    int32_t (*IsToolWindowOpen)(int32_t which) = nullptr;
    // Opens or closes a tool window. none: nothing opens.
    void (*OpenToolWindow)(int32_t which, int32_t open) = nullptr;
    // The rectangle of a tool window. none: all zero, nothing stored.
    RECT (*GetToolWindowRect)(int32_t which) = nullptr;
    // Places a tool window. none: nothing.
    void (*SetToolWindowRect)(int32_t which, const RECT& rect) = nullptr;
    // The rows of the floating time display from a session file. none: nothing.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*ReadTimeDisplayRows)(const char* sessionPath) = nullptr;
    // The tool windows' own sections of a session file. none: nothing.
    void (*WriteOwnerSections)(const char* sessionPath) = nullptr;
    // The program's importing state around the import command. none: nothing.
    void (*SetImporting)(int32_t on) = nullptr;
    // The importing state after the import. none: 1, the import did not reset it.
    int32_t (*IsImporting)() = nullptr;
    // The text of a time display kind for a value, the way the floating time display shows it; 1
    // when written.
    // none: 0, the view writes it in the project's time format (kind 1 as a length).
    int32_t (*FormatTimeDisplayText)(ProjektInfo* pi, int32_t value, int32_t kind, char* text, int32_t size) = nullptr;
    // The text of a time display kind from its own source: *known 1 when the kind has one; 1 when
    // answered. none: 0, the view takes kinds 0, 1, 2 from the marked range.
    int32_t (*TimeDisplaySourceText)(ProjektInfo* pi, int32_t kind, char* text, int32_t size, int32_t* known) = nullptr;
    // Marks a long operation on a project (null: one without a project) until the matching
    // LeaveLongOperation; nests. none: nothing is marked.
    void (*EnterLongOperation)(ProjektInfo* pi) = nullptr;
    // Ends the innermost long operation. none: nothing.
    void (*LeaveLongOperation)() = nullptr;
    // A numeric program setting of the settings table (kept for the exit), by section and key.
    // none: defaultValue.
    double (*GetProgramSetting)(const char* section, const char* key, double defaultValue) = nullptr;
    // Sets a numeric program setting of the settings table. none: nothing.
    void (*SetProgramSetting)(const char* section, const char* key, double value) = nullptr;
    // The screen point lies on the main window's empty workspace. none: 0.
    int32_t (*IsPointOnWorkspace)(POINT screenPoint) = nullptr;
    // The full path of slot `index` of the recent-file list into path (size bytes); 0 past the
    // last slot, 1 for a slot (an empty slot gives ""). none: 0, no list.
    int32_t (*GetRecentFilePath)(int32_t index, char* path, int32_t size) = nullptr;
    // Removes every slot of the recent-file list holding exactly this path. none: nothing.
    void (*RemoveRecentFilePath)(const char* path) = nullptr;
    // A text setting of the settings table (kept for the exit) into `buffer`; its length.
    // none: 0, the buffer empty.
    int32_t (*GetProgramSettingText)(const char* section, const char* key, char* buffer, int32_t size) = nullptr;
    // Sets a text setting of the settings table. none: nothing.
    void (*SetProgramSettingText)(const char* section, const char* key, const char* text) = nullptr;
    // The settings table's buffers, flags and devices into the playback engine and the device
    // layer, after a dialog changed them. none: nothing, the engine keeps its values.
    void (*ApplyProgramSettings)() = nullptr;
    // The global crossfade settings ([CrossFade]). none: 0, the record untouched.
    int32_t (*GetGlobalCrossfade)(GlobalCrossfade* out) = nullptr;
    // Stores them. none: nothing.
    void (*SetGlobalCrossfade)(const GlobalCrossfade* in) = nullptr;
    // An open floating time display names the object times (flag set) or its own again.
    // none: nothing.
    void (*SetTimeDisplayCaption)(int32_t objectFlag) = nullptr;
    // Writing the settings: the floating time display stores its placement; 1 while it is open.
    // none: 0, closed.
    int32_t (*SaveTimeDisplayState)() = nullptr;
    // The main frame's window, the owner of the document's dialogs and popups. none: null.
    HWND (*MainFrameWindow)() = nullptr;
    // A dialog's placement under its name in the settings ("Windows", "%sLeftEdge" ...).
    // none: nothing kept.
    void (*SaveWindowPlacement)(HWND window, const char* name) = nullptr;
    // Puts the window where its named placement says, keeping its size unless withSize; without
    // stored keys it stays. none: nothing moves.
    void (*LoadWindowPlacement)(HWND window, const char* name, int32_t withSize) = nullptr;
    // "Load Audio CD Track(s)...": tracks of an audio CD read into projects. none: nothing, the
    // item grey.
    void (*ReadAudioCdTracks)() = nullptr;
    // "Waveform Generator...": a new wave project from the generator (for the project given, or
    // none). none: nothing, the item grey.
    void (*NewGeneratorProject)(ProjektInfo* pi) = nullptr;
    // "Batch Processing...": the batch processing dialog. none: nothing, the item grey.
    void (*RunBatchProcessing)() = nullptr;
};
KOR_SERVICE(AppService, app)

namespace svc::app {
int32_t GetGlobalCrossfade(GlobalCrossfade* out);
void SetGlobalCrossfade(const GlobalCrossfade* in);
void SetTimeDisplayCaption(int32_t objectFlag);
int32_t SaveTimeDisplayState();
HWND MainFrameWindow();
void SaveWindowPlacement(HWND window, const char* name);
void LoadWindowPlacement(HWND window, const char* name, int32_t withSize);
void ReadAudioCdTracks();
void NewGeneratorProject(ProjektInfo* pi);
void RunBatchProcessing();
ProjektInfo*DocumentProjekt(ui::Document* doc);
void SetStatusText(int32_t pane, const char* text, uint32_t kind);
void AddToRecentFileList(const char* path);
ProjektInfo* ClampViewRangesToLength(ProjektInfo* pi);
void ClearDisplayOptionBits(int32_t bits);
int32_t CrashSaveVipComplete(ProjektInfo* pi);
void SetWaveOpenFileType(int32_t type);
void ShowHelpIndex();
int32_t AutomaticProjectBlocked();
int32_t IsProjectWindowMinimized(ProjektInfo* pi);
void MinimiseProjectWindow(ProjektInfo* pi);
void SetTimeFormat(ProjektInfo* pi, int32_t unit);
uint32_t GetSettingsFlags();
void SetSettingsFlags(uint32_t flags);
uint32_t GetFlags5();
void SetFlags5(uint32_t flags);
const char*SessionFolder();
int32_t IsToolWindowOpen(int32_t which);
void OpenToolWindow(int32_t which, int32_t open);
RECT GetToolWindowRect(int32_t which);
void SetToolWindowRect(int32_t which, const RECT& rect);
void ReadTimeDisplayRows(const char* sessionPath);
void WriteOwnerSections(const char* sessionPath);
void SetImporting(int32_t on);
int32_t IsImporting();
int32_t FormatTimeDisplayText(ProjektInfo* pi, int32_t value, int32_t kind, char* text, int32_t size);
int32_t TimeDisplaySourceText(ProjektInfo* pi, int32_t kind, char* text, int32_t size, int32_t* known);
void EnterLongOperation(ProjektInfo* pi);
void LeaveLongOperation();
double GetProgramSetting(const char* section, const char* key, double defaultValue);
void SetProgramSetting(const char* section, const char* key, double value);
int32_t IsPointOnWorkspace(POINT screenPoint);
int32_t GetRecentFilePath(int32_t index, char* path, int32_t size);
void RemoveRecentFilePath(const char* path);
int32_t GetProgramSettingText(const char* section, const char* key, char* buffer, int32_t size);
void SetProgramSettingText(const char* section, const char* key, const char* text);
void ApplyProgramSettings();
}  // namespace svc::app
