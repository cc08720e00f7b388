#include "controls/services/VideoUiService.h"

KOR_SERVICE_STORAGE(VideoUiService, videoui)

namespace svc::videoui {

void EndVideoThread() {
    if (g_table.EndVideoThread) g_table.EndVideoThread();
}

}  // namespace svc::videoui
