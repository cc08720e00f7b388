/*
 * Lets the controls and the view reach the application (documents, main frame, tool windows,
 * settings) through the function pointers in g_table. Each function forwards its arguments if its
 * entry is set; otherwise an action is dropped and a query gives a fallback that callers must be
 * ready for. The fallbacks are not uniform: besides zero and null there are an empty string, a 1
 * and the caller's own default. No state is kept here, so a value set without an entry behind it
 * is lost.
 */
#include "controls/services/AppService.h"

KOR_SERVICE_STORAGE(AppService, app)

namespace svc::app {

ProjektInfo*DocumentProjekt(ui::Document* doc) {
    if (g_table.DocumentProjekt) return g_table.DocumentProjekt(doc);
    return nullptr;
}

void SetStatusText(int32_t pane, const char* text, uint32_t kind) {
    if (g_table.SetStatusText) g_table.SetStatusText(pane, text, kind);
}

void AddToRecentFileList(const char* path) {
    if (g_table.AddToRecentFileList) g_table.AddToRecentFileList(path);
}

ProjektInfo* ClampViewRangesToLength(ProjektInfo* pi) {
    if (g_table.ClampViewRangesToLength) return g_table.ClampViewRangesToLength(pi);
    // Null means that no range was clamped, so the caller still has to keep its panes inside the
    // project.
    return nullptr;
}

void ClearDisplayOptionBits(int32_t bits) {
    if (g_table.ClearDisplayOptionBits) g_table.ClearDisplayOptionBits(bits);
}

int32_t CrashSaveVipComplete(ProjektInfo* pi) {
    if (g_table.CrashSaveVipComplete) return g_table.CrashSaveVipComplete(pi);
    return 0;
}

void SetWaveOpenFileType(int32_t type) {
    if (g_table.SetWaveOpenFileType) g_table.SetWaveOpenFileType(type);
}

void ShowHelpIndex() {
    if (g_table.ShowHelpIndex) g_table.ShowHelpIndex();
}

int32_t AutomaticProjectBlocked() {
    if (g_table.AutomaticProjectBlocked) return g_table.AutomaticProjectBlocked();
    return 0;
}

int32_t IsProjectWindowMinimized(ProjektInfo* pi) {
    if (g_table.IsProjectWindowMinimized) return g_table.IsProjectWindowMinimized(pi);
    return 0;
}

void MinimiseProjectWindow(ProjektInfo* pi) {
    if (g_table.MinimiseProjectWindow) g_table.MinimiseProjectWindow(pi);
}

void SetTimeFormat(ProjektInfo* pi, int32_t unit) {
    if (g_table.SetTimeFormat) g_table.SetTimeFormat(pi, unit);
}

uint32_t GetSettingsFlags() {
    if (g_table.GetSettingsFlags) return g_table.GetSettingsFlags();
    // Looks the same as a stored word with no bit set.
    return 0;
}

void SetSettingsFlags(uint32_t flags) {
    // The whole word is passed, not a mask, so a caller changing one bit reads GetSettingsFlags
    // first and keeps the others.
    if (g_table.SetSettingsFlags) g_table.SetSettingsFlags(flags);
}

uint32_t GetFlags5() {
    if (g_table.GetFlags5) return g_table.GetFlags5();
    return 0;
}

void SetFlags5(uint32_t flags) {
    if (g_table.SetFlags5) g_table.SetFlags5(flags);
}

const char*SessionFolder() {
    if (g_table.SessionFolder) return g_table.SessionFolder();
    // An empty string and not null, so callers can use the result as text without a check.
    return "";
}

int32_t IsToolWindowOpen(int32_t which) {
    if (g_table.IsToolWindowOpen) return g_table.IsToolWindowOpen(which);
    return 0;
}

void OpenToolWindow(int32_t which, int32_t open) {
    if (g_table.OpenToolWindow) g_table.OpenToolWindow(which, open);
}

RECT GetToolWindowRect(int32_t which) {
    if (g_table.GetToolWindowRect) return g_table.GetToolWindowRect(which);
    // An empty rectangle is no usable placement; a caller restoring one should test for it.
    return RECT{0, 0, 0, 0};
}

void SetToolWindowRect(int32_t which, const RECT& rect) {
    if (g_table.SetToolWindowRect) g_table.SetToolWindowRect(which, rect);
}

void ReadTimeDisplayRows(const char* sessionPath) {
    if (g_table.ReadTimeDisplayRows) g_table.ReadTimeDisplayRows(sessionPath);
}

void WriteOwnerSections(const char* sessionPath) {
    if (g_table.WriteOwnerSections) g_table.WriteOwnerSections(sessionPath);
}

void SetImporting(int32_t on) {
    if (g_table.SetImporting) g_table.SetImporting(on);
}

int32_t IsImporting() {
    if (g_table.IsImporting) return g_table.IsImporting();
    // The only query here that falls back to 1: with 0 the caller would take the import for one
    // that reset the state.
    return 1;
}

int32_t FormatTimeDisplayText(ProjektInfo* pi, int32_t value, int32_t kind, char* text, int32_t size) {
    if (g_table.FormatTimeDisplayText) return g_table.FormatTimeDisplayText(pi, value, kind, text, size);
    // The text buffer isn't touched in this case, so it must not be read before the result is
    // checked.
    return 0;
}

int32_t TimeDisplaySourceText(ProjektInfo* pi, int32_t kind, char* text, int32_t size, int32_t* known) {
    if (g_table.TimeDisplaySourceText) return g_table.TimeDisplaySourceText(pi, kind, text, size, known);
    // Neither text nor *known is written here; a caller that reads *known without testing the
    // result has to set it beforehand.
    return 0;
}

// Calls nest, so each one needs its own LeaveLongOperation, on error paths as well; a missed one
// leaves the operation marked.
void EnterLongOperation(ProjektInfo* pi) {
    if (g_table.EnterLongOperation) g_table.EnterLongOperation(pi);
}

void LeaveLongOperation() {
    if (g_table.LeaveLongOperation) g_table.LeaveLongOperation();
}

double GetProgramSetting(const char* section, const char* key, double defaultValue) {
    if (g_table.GetProgramSetting) return g_table.GetProgramSetting(section, key, defaultValue);
    // The caller's own default comes back, so a missing entry acts like a setting that was never
    // stored.
    return defaultValue;
}

void SetProgramSetting(const char* section, const char* key, double value) {
    if (g_table.SetProgramSetting) g_table.SetProgramSetting(section, key, value);
}

int32_t IsPointOnWorkspace(POINT screenPoint) {
    if (g_table.IsPointOnWorkspace) return g_table.IsPointOnWorkspace(screenPoint);
    return 0;
}

int32_t GetRecentFilePath(int32_t index, char* path, int32_t size) {
    if (g_table.GetRecentFilePath) return g_table.GetRecentFilePath(index, path, size);
    // 0 is also the answer past the last slot, so a loop over rising indexes ends at once. An
    // empty slot gives 1 and doesn't end it.
    return 0;
}

void RemoveRecentFilePath(const char* path) {
    if (g_table.RemoveRecentFilePath) g_table.RemoveRecentFilePath(path);
}

int32_t GetProgramSettingText(const char* section, const char* key, char* buffer, int32_t size) {
    if (g_table.GetProgramSettingText) return g_table.GetProgramSettingText(section, key, buffer, size);
    // Ends the buffer as an empty string, so a caller that ignores the length doesn't read stale
    // bytes. A null buffer or a size of 0 is left alone.
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
}

void SetProgramSettingText(const char* section, const char* key, const char* text) {
    if (g_table.SetProgramSettingText) g_table.SetProgramSettingText(section, key, text);
}

void ApplyProgramSettings() {
    if (g_table.ApplyProgramSettings) g_table.ApplyProgramSettings();
}

int32_t GetGlobalCrossfade(GlobalCrossfade* out) {
    // With 0 the record keeps what the caller had in it, so it must be filled beforehand or
    // ignored.
    return g_table.GetGlobalCrossfade ? g_table.GetGlobalCrossfade(out) : 0;
}

void SetGlobalCrossfade(const GlobalCrossfade* in) {
    if (g_table.SetGlobalCrossfade) g_table.SetGlobalCrossfade(in);
}
void SetTimeDisplayCaption(int32_t objectFlag) {
    if (g_table.SetTimeDisplayCaption) g_table.SetTimeDisplayCaption(objectFlag);
}

int32_t SaveTimeDisplayState() {
    return g_table.SaveTimeDisplayState ? g_table.SaveTimeDisplayState() : 0;
}

// With null, a dialog or popup opened on this result has no owner window.
HWND MainFrameWindow() { return g_table.MainFrameWindow ? g_table.MainFrameWindow() : nullptr; }

void SaveWindowPlacement(HWND window, const char* name) {
    if (g_table.SaveWindowPlacement) g_table.SaveWindowPlacement(window, name);
}

// Finds only what SaveWindowPlacement stored under the same name, so both calls must use identical
// text.
void LoadWindowPlacement(HWND window, const char* name, int32_t withSize) {
    if (g_table.LoadWindowPlacement) g_table.LoadWindowPlacement(window, name, withSize);
}

void ReadAudioCdTracks() {
    if (g_table.ReadAudioCdTracks) g_table.ReadAudioCdTracks();
}

void NewGeneratorProject(ProjektInfo* pi) {
    if (g_table.NewGeneratorProject) g_table.NewGeneratorProject(pi);
}

void RunBatchProcessing() {
    if (g_table.RunBatchProcessing) g_table.RunBatchProcessing();
}

}  // namespace svc::app
