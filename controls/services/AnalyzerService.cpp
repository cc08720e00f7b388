/*
 * Passes calls from the windows on to the analyzers through g_table, a table of function pointers,
 * so that callers need no direct link to the code behind it. Each function tests its own entry,
 * hands its arguments on unchanged and returns the entry's answer. An empty entry makes an action
 * do nothing and a query return a fixed fallback, so a partly filled table works too.
 */
#include "controls/services/AnalyzerService.h"

KOR_SERVICE_STORAGE(AnalyzerService, analyzers)

namespace svc::analyzers {

const char*AnalyzerTypeName(int32_t type) {
    // The entry is tested and then read again for the call without a lock, which relies on the
    // table changing only on the ui thread that calls here.
    if (g_table.AnalyzerTypeName) return g_table.AnalyzerTypeName(type);
    return nullptr;
}

char CurrentAnalyzerSide() {
    if (g_table.CurrentAnalyzerSide) return g_table.CurrentAnalyzerSide();
    return 0;
}

int32_t AnalyzerWindowOpen() {
    if (g_table.AnalyzerWindowOpen) return g_table.AnalyzerWindowOpen();
    // Neither 0 nor 1, so a caller saving the state at exit can tell no answer from no open
    // window.
    return -1;
}

void RestoreAnalyzerWindowSet(int32_t openDefault) {
    if (g_table.RestoreAnalyzerWindowSet) g_table.RestoreAnalyzerWindowSet(openDefault);
}

int32_t OpenRecordAnalyzers(HWND dialog) {
    return g_table.OpenRecordAnalyzers ? g_table.OpenRecordAnalyzers(dialog) : 0;
}

HWND GetAnalyzerWindow(int32_t playback) {
    return g_table.GetAnalyzerWindow ? g_table.GetAnalyzerWindow(playback) : nullptr;
}

void CloseRecordAnalyzers() {
    if (g_table.CloseRecordAnalyzers) g_table.CloseRecordAnalyzers();
}

void RefreshRecordAnalyzers(uint32_t now) {
    if (g_table.RefreshRecordAnalyzers) g_table.RefreshRecordAnalyzers(now);
}

void RefreshAnalyzerWindows(uint32_t now) {
    if (g_table.RefreshAnalyzerWindows) g_table.RefreshAnalyzerWindows(now);
}

void FreeAnalyzerLocks() {
    if (g_table.FreeAnalyzerLocks) g_table.FreeAnalyzerLocks();
}

void CloseAnalyzerWindows() {
    if (g_table.CloseAnalyzerWindows) g_table.CloseAnalyzerWindows();
}

void ReadAnalyzerSettings(const char* sessionPath) {
    if (g_table.ReadAnalyzerSettings) g_table.ReadAnalyzerSettings(sessionPath);
}

void ForwardKeyToAnalyzer(UINT key, UINT repeat, UINT flags) {
    if (g_table.ForwardKeyToAnalyzer) g_table.ForwardKeyToAnalyzer(key, repeat, flags);
}

int32_t DrawColourColumn(SampleInfo* owner, int64_t sourcePosition, ui::DC* dc, int32_t x, int32_t y1, int32_t y2) {
    if (g_table.DrawColourColumn) return g_table.DrawColourColumn(owner, sourcePosition, dc, x, y1, y2);
    // 0 tells the caller that nothing was painted, so it must draw the column itself.
    return 0;
}

VisuSettings* TopAnalyzerSettings() {
    if (g_table.TopAnalyzerSettings) return g_table.TopAnalyzerSettings();
    // Callers must check for null before reading or changing the record.
    return nullptr;
}

void ApplyTopAnalyzerSettings() {
    if (g_table.ApplyTopAnalyzerSettings) g_table.ApplyTopAnalyzerSettings();
}

void SetTopAnalyzerType(int32_t type) {
    if (g_table.SetTopAnalyzerType) g_table.SetTopAnalyzerType(type);
}

void UpdateTopAnalyzer(int32_t reset, int32_t a, int32_t b, int32_t redraw) {
    if (g_table.UpdateTopAnalyzer) g_table.UpdateTopAnalyzer(reset, a, b, redraw);
}

int32_t CanOpenAnotherAnalyzer() {
    if (g_table.CanOpenAnotherAnalyzer) return g_table.CanOpenAnotherAnalyzer();
    return 0;
}

void OpenAnotherAnalyzer() {
    if (g_table.OpenAnotherAnalyzer) g_table.OpenAnotherAnalyzer();
}

void RedrawTopAnalyzer() {
    if (g_table.RedrawTopAnalyzer) g_table.RedrawTopAnalyzer();
}

void SelectAnalyzerSource(int32_t source) {
    if (g_table.SelectAnalyzerSource) g_table.SelectAnalyzerSource(source);
}

int32_t GetAnalyzerSourceIndex(ProjektInfo* pi) {
    if (g_table.GetAnalyzerSourceIndex) return g_table.GetAnalyzerSourceIndex(pi);
    // The same value as for the master output, since 0 would name a source; callers can't tell the
    // two cases apart.
    return -1;
}

int32_t GetAnalyzerSourceSelection() {
    if (g_table.GetAnalyzerSourceSelection) return g_table.GetAnalyzerSourceSelection();
    return -1;
}

int32_t EditFftParameters(VisuSettings* record) {
    if (g_table.EditFftParameters) return g_table.EditFftParameters(record);
    // Reads like a cancelled dialog, so callers that act only on 1 leave the record as it is.
    return 0;
}

HWND OpenDialogAnalyzer(HWND dialog, int32_t kind, int32_t flags) {
    if (g_table.OpenDialogAnalyzer) return g_table.OpenDialogAnalyzer(dialog, kind, flags);
    // A caller that gets null has no window to place or close, and no closing message to wait for.
    return nullptr;
}

void OpenNewLevelWindow() {
    if (g_table.OpenNewLevelWindow) g_table.OpenNewLevelWindow();
}

void WatchAnalyzerTrack(ProjektInfo* pi, int32_t track) {
    if (g_table.WatchAnalyzerTrack) g_table.WatchAnalyzerTrack(pi, track);
}

}  // namespace svc::analyzers
