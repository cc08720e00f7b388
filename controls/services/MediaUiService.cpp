/*
 * Forwards media calls to the functions set in g_table, with a fallback for unset entries.
 */
#include "controls/services/MediaUiService.h"

KOR_SERVICE_STORAGE(MediaUiService, mediaui)

namespace svc::mediaui {

void FreeMediaLayer() {
    if (g_table.FreeMediaLayer) g_table.FreeMediaLayer();
}

int32_t IsCompressedProject(ProjektInfo* pi) {
    if (g_table.IsCompressedProject) return g_table.IsCompressedProject(pi);
    return 0;
}

void ReaderFormatText(ProjektInfo* pi, char* text, int32_t size, int32_t* mp3BitRate) {
    if (g_table.ReaderFormatText) return g_table.ReaderFormatText(pi, text, size, mp3BitRate);
    // Without a provider both outputs are cleared, so the caller never shows stale buffer
    // contents; a null pointer or a size below 1 is skipped.
    if (text && size > 0) text[0] = 0;
    if (mp3BitRate) *mp3BitRate = 0;
}

int32_t ImportMedia(ProjektInfo* pi, const char* path, int32_t code) {
    if (g_table.ImportMedia) return g_table.ImportMedia(pi, path, code);
    return 0;
}

int32_t ImportMediaFiles(ProjektInfo* pi, int32_t kind) {
    return g_table.ImportMediaFiles ? g_table.ImportMediaFiles(pi, kind) : 0;
}

}  // namespace svc::mediaui
