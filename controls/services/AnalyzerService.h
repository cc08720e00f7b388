#pragma once
// Service: Analyzers. Calls from the windows into the analyzers: their types, windows and settings.
// Provider: analyzers
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct SampleInfo;
struct ProjektInfo;
struct VisuSettings;
namespace ui { class DC; }

struct AnalyzerService {
    // The eight-character name of an analyzer type. none: null.
    const char*(*AnalyzerTypeName)(int32_t type) = nullptr;
    // The side of the current analyzer window, 'P' or 'R'. none: 0.
    char (*CurrentAnalyzerSide)() = nullptr;
    // At exit: 1 while an analyzer window is open, 0 when none.
    // none: -1, the stored state is kept.
    int32_t (*AnalyzerWindowOpen)() = nullptr;
    // The analyzer windows of the stored set; with openDefault one window of the default type
    // when the set opens none. none: nothing.
    void (*RestoreAnalyzerWindowSet)(int32_t openDefault) = nullptr;
    // The recording analyzer set of a dialog (the stored set, or one default window), which
    // hears of their closing, openings and type changes; the windows open. none: 0.
    int32_t (*OpenRecordAnalyzers)(HWND dialog) = nullptr;
    // The window of the analyzer of a set opened last (playback 1, recording 0). none: null.
    HWND (*GetAnalyzerWindow)(int32_t playback) = nullptr;
    // The recording analyzer set stored and closed. none: nothing.
    void (*CloseRecordAnalyzers)() = nullptr;
    // Housekeeping tick: the record analyzers. none: nothing.
    void (*RefreshRecordAnalyzers)(uint32_t now) = nullptr;
    // Housekeeping tick: the analyzer windows of both sets pull, analyse and draw. none: nothing.
    void (*RefreshAnalyzerWindows)(uint32_t now) = nullptr;
    // Shutdown: the analyzer locks. none: nothing.
    void (*FreeAnalyzerLocks)() = nullptr;
    // Closes the analyzer windows. none: nothing.
    void (*CloseAnalyzerWindows)() = nullptr;
    // The analyzer settings of a session file. none: nothing.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*ReadAnalyzerSettings)(const char* sessionPath) = nullptr;
    // A key for the analyzer. none: nothing.
    void (*ForwardKeyToAnalyzer)(UINT key, UINT repeat, UINT flags) = nullptr;
    // The colour-waveform painter: one column from the owning track's colour data at a source
    // position; 1 when drawn. none: 0, the plain column is drawn.
    int32_t (*DrawColourColumn)(SampleInfo* owner, int64_t sourcePosition, ui::DC* dc, int32_t x, int32_t y1, int32_t y2) = nullptr;
    // The settings record of the analyzer window activated last. none: null, no analyzer.
    VisuSettings* (*TopAnalyzerSettings)() = nullptr;
    // The top analyzer takes its record, stores it in its slot and redraws. none: nothing.
    void (*ApplyTopAnalyzerSettings)() = nullptr;
    // The top analyzer becomes an analyzer of that kind. none: nothing.
    void (*SetTopAnalyzerType)(int32_t type) = nullptr;
    // The top analyzer's set from its stored values (reset, flags as the analyzers define).
    // none: nothing.
    void (*UpdateTopAnalyzer)(int32_t reset, int32_t a, int32_t b, int32_t redraw) = nullptr;
    // 1 while one more analyzer window may open. none: 0.
    int32_t (*CanOpenAnotherAnalyzer)() = nullptr;
    // "Open new Visualization": a playback level window when a level window was activated
    // last, else another analyzer window in the set of the one activated last; with neither,
    // nothing. none: nothing.
    void (*OpenAnotherAnalyzer)() = nullptr;
    // The top analyzer drawn again. none: nothing.
    void (*RedrawTopAnalyzer)() = nullptr;
    // The playback analyzers watch source n (-1: the master output). none: nothing.
    void (*SelectAnalyzerSource)(int32_t source) = nullptr;
    // The source the play project's analyzers watch, below 0 for the master. none: -1.
    int32_t (*GetAnalyzerSourceIndex)(ProjektInfo* pi) = nullptr;
    // The chosen source, -1 for the master. none: -1.
    int32_t (*GetAnalyzerSourceSelection)() = nullptr;
    // The FFT parameter dialog on a record; 1 after OK. none: 0.
    int32_t (*EditFftParameters)(VisuSettings* record) = nullptr;
    // An analyzer window for an effect dialog (kind 1 the phase correlator) over the playback
    // signal, outside the stored sets; it sends 1152 to the dialog when it closes. none: null.
    HWND (*OpenDialogAnalyzer)(HWND dialog, int32_t kind, int32_t flags) = nullptr;
    // A playback level window of the first free slot, its mode by the level windows' rule.
    // none: nothing.
    void (*OpenNewLevelWindow)() = nullptr;
    // The playback analyzers watch a track of a project (its rendered sound). none: nothing.
    void (*WatchAnalyzerTrack)(ProjektInfo* pi, int32_t track) = nullptr;
};
KOR_SERVICE(AnalyzerService, analyzers)

namespace svc::analyzers {
const char*AnalyzerTypeName(int32_t type);
char CurrentAnalyzerSide();
int32_t AnalyzerWindowOpen();
void RestoreAnalyzerWindowSet(int32_t openDefault);
int32_t OpenRecordAnalyzers(HWND dialog);
void CloseRecordAnalyzers();
HWND GetAnalyzerWindow(int32_t playback);
void RefreshRecordAnalyzers(uint32_t now);
void RefreshAnalyzerWindows(uint32_t now);
void FreeAnalyzerLocks();
void CloseAnalyzerWindows();
void ReadAnalyzerSettings(const char* sessionPath);
void ForwardKeyToAnalyzer(UINT key, UINT repeat, UINT flags);
int32_t DrawColourColumn(SampleInfo* owner, int64_t sourcePosition, ui::DC* dc, int32_t x, int32_t y1, int32_t y2);
VisuSettings* TopAnalyzerSettings();
void ApplyTopAnalyzerSettings();
void SetTopAnalyzerType(int32_t type);
void UpdateTopAnalyzer(int32_t reset, int32_t a, int32_t b, int32_t redraw);
int32_t CanOpenAnotherAnalyzer();
void OpenAnotherAnalyzer();
void RedrawTopAnalyzer();
void SelectAnalyzerSource(int32_t source);
int32_t GetAnalyzerSourceIndex(ProjektInfo* pi);
int32_t GetAnalyzerSourceSelection();
int32_t EditFftParameters(VisuSettings* record);
HWND OpenDialogAnalyzer(HWND dialog, int32_t kind, int32_t flags);
void OpenNewLevelWindow();
void WatchAnalyzerTrack(ProjektInfo* pi, int32_t track);
}  // namespace svc::analyzers
