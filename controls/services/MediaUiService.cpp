#include "controls/services/MediaUiService.h"

KOR_SERVICE_STORAGE(MediaUiService, mediaui)

namespace svc::mediaui {

void FreeMediaLayer() {
    if (g_table.FreeMediaLayer) g_table.FreeMediaLayer();
}

}  // namespace svc::mediaui
