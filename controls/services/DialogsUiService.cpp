/*
 * Hands dialog requests to the functions in g_table; an empty entry opens nothing and, where a
 * result is expected, gives 0, so callers take their cancel path.
 */
#include "controls/services/DialogsUiService.h"

KOR_SERVICE_STORAGE(DialogsUiService, dialogsui)

namespace svc::dialogsui {

void EditProjectProperties(ProjektInfo* pi) {
    if (g_table.EditProjectProperties) g_table.EditProjectProperties(pi);
}

int32_t AskRangeName(ProjektInfo* pi, char* name, int32_t size) {
    if (g_table.AskRangeName) return g_table.AskRangeName(pi, name, size);
    // The name buffer is not written here, so its content counts only after a 1.
    return 0;
}

int32_t AskMarkerName(ProjektInfo* pi, char* name, int32_t size, int32_t* useRecord) {
    if (g_table.AskMarkerName) return g_table.AskMarkerName(pi, name, size, useRecord);
    return 0;
}

int32_t AskSessionPath(char* path, int32_t size, const char* title, const char* filter, const char* folder) {
    if (g_table.AskSessionPath) return g_table.AskSessionPath(path, size, title, filter, folder);
    return 0;
}

void EditTrackProperties(ProjektInfo* pi, int32_t track) {
    if (g_table.EditTrackProperties) g_table.EditTrackProperties(pi, track);
}

int32_t OpenDestructEffectOptions() {
    if (g_table.OpenDestructEffectOptions) return g_table.OpenDestructEffectOptions();
    // 0 is neither IDOK (1) nor IDCANCEL (2), so compare with IDOK.
    return 0;
}

}  // namespace svc::dialogsui
