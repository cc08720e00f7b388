#include "controls/services/AnalyzerService.h"

KOR_SERVICE_STORAGE(AnalyzerService, analyzers)

namespace svc::analyzers {

const char*AnalyzerTypeName(int32_t type) {
    if (g_table.AnalyzerTypeName) return g_table.AnalyzerTypeName(type);
    return nullptr;
}

char CurrentAnalyzerSide() {
    if (g_table.CurrentAnalyzerSide) return g_table.CurrentAnalyzerSide();
    return 0;
}

int32_t AnalyzerWindowOpen() {
    if (g_table.AnalyzerWindowOpen) return g_table.AnalyzerWindowOpen();
    return -1;
}

void RestoreAnalyzerWindowSet() {
    if (g_table.RestoreAnalyzerWindowSet) g_table.RestoreAnalyzerWindowSet();
}

void RefreshRecordAnalyzers(uint32_t now) {
    if (g_table.RefreshRecordAnalyzers) g_table.RefreshRecordAnalyzers(now);
}

void FreeAnalyzerLocks() {
    if (g_table.FreeAnalyzerLocks) g_table.FreeAnalyzerLocks();
}

}  // namespace svc::analyzers
