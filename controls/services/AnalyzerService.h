#pragma once
// Service: Analyzers. Calls from the windows into the analyzers: their types, windows and settings.
// Provider: analyzers (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct SampleInfo;
namespace ui { class DC; }

struct AnalyzerService {
    // The eight-character name of an analyzer type. none: null.  [waiting]
    const char*(*AnalyzerTypeName)(int32_t type) = nullptr;
    // The side of the current analyzer window, 'P' or 'R'. none: 0.  [waiting]
    char (*CurrentAnalyzerSide)() = nullptr;
    // At exit: 1 while an analyzer window is open, 0 when none.
    // none: -1, the stored state is kept.  [waiting]
    int32_t (*AnalyzerWindowOpen)() = nullptr;
    // The analyzer windows of the stored set. none: nothing.  [waiting]
    void (*RestoreAnalyzerWindowSet)() = nullptr;
    // Housekeeping tick: the record analyzers. none: nothing.  [waiting]
    void (*RefreshRecordAnalyzers)(uint32_t now) = nullptr;
    // Shutdown: the analyzer locks. none: nothing.  [waiting]
    void (*FreeAnalyzerLocks)() = nullptr;
    // Closes the analyzer windows. none: nothing.  [waiting]
    void (*CloseAnalyzerWindows)() = nullptr;
    // The analyzer settings of a session file. none: nothing.  [waiting]
    void (*ReadAnalyzerSettings)(const char* sessionPath) = nullptr;
    // A key for the analyzer. none: nothing.  [waiting]
    void (*ForwardKeyToAnalyzer)(UINT key, UINT repeat, UINT flags) = nullptr;
    // The colour-waveform painter: one column from the owning track's colour data at a source
    // position; 1 when drawn. none: 0, the plain column is drawn.  [waiting]
    int32_t (*DrawColourColumn)(SampleInfo* owner, int64_t sourcePosition, ui::DC* dc, int32_t x, int32_t y1, int32_t y2) = nullptr;
};
KOR_SERVICE(AnalyzerService, analyzers)

namespace svc::analyzers {
const char*AnalyzerTypeName(int32_t type);
char CurrentAnalyzerSide();
int32_t AnalyzerWindowOpen();
void RestoreAnalyzerWindowSet();
void RefreshRecordAnalyzers(uint32_t now);
void FreeAnalyzerLocks();
void CloseAnalyzerWindows();
void ReadAnalyzerSettings(const char* sessionPath);
void ForwardKeyToAnalyzer(UINT key, UINT repeat, UINT flags);
int32_t DrawColourColumn(SampleInfo* owner, int64_t sourcePosition, ui::DC* dc, int32_t x, int32_t y1, int32_t y2);
}  // namespace svc::analyzers
