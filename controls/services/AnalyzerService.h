#pragma once
// Service: Analyzers. Calls from the windows into the analyzers: their types, windows and settings.
// Provider: analyzers (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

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
};
KOR_SERVICE(AnalyzerService, analyzers)

namespace svc::analyzers {
const char*AnalyzerTypeName(int32_t type);
char CurrentAnalyzerSide();
int32_t AnalyzerWindowOpen();
void RestoreAnalyzerWindowSet();
void RefreshRecordAnalyzers(uint32_t now);
void FreeAnalyzerLocks();
}  // namespace svc::analyzers
