/*
 * Forwards calls about the video window to the function pointer of the same name in g_table. The
 * pointer is tested on each call, so callers need not know whether a provider filled it; with a
 * null entry the call does nothing or returns a fixed fallback.
 */
#include "controls/services/VideoUiService.h"

KOR_SERVICE_STORAGE(VideoUiService, videoui)

namespace svc::videoui {

void EndVideoThread() {
    if (g_table.EndVideoThread) g_table.EndVideoThread();
}

void ShowRangeInVideo(ProjektInfo* pi, int32_t start, int32_t end, int32_t dragging) {
    if (g_table.ShowRangeInVideo) g_table.ShowRangeInVideo(pi, start, end, dragging);
}

void SeekVideoToCursor(ProjektInfo* pi) {
    if (g_table.SeekVideoToCursor) g_table.SeekVideoToCursor(pi);
}

int32_t IsVideoDropPoint(ProjektInfo* pi, POINT point) {
    if (g_table.IsVideoDropPoint) return g_table.IsVideoDropPoint(pi, point);
    return 0;
}

int32_t OpenProjectVideo(ProjektInfo* pi, const char* path) {
    if (g_table.OpenProjectVideo) return g_table.OpenProjectVideo(pi, path);
    return 0;
}

int32_t SizeVideoWindow(int32_t factor, int32_t apply) {
    if (g_table.SizeVideoWindow) return g_table.SizeVideoWindow(factor, apply);
    // Compare the result with 1, not with zero: -1 also counts as true in a condition.
    return -1;
}

void DrawVideoTrackFrames() {
    if (g_table.DrawVideoTrackFrames) g_table.DrawVideoTrackFrames();
}

}  // namespace svc::videoui
