#pragma once
// Service: Video UI. Calls from the windows into the video window and its thread.
// Provider: video
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct ProjektInfo;

// Posted to a track view by the video track thread when decoded frames wait for the ui.
constexpr UINT kMsgVideoTrackFrames = 0x8000 + 0x353;

struct VideoUiService {
    // Shutdown: the video thread. none: nothing.
    void (*EndVideoThread)() = nullptr;
    // The range to the video display. none: nothing.
    void (*ShowRangeInVideo)(ProjektInfo* pi, int32_t start, int32_t end, int32_t dragging) = nullptr;
    // Seeks the video to the cursor. none: nothing.
    void (*SeekVideoToCursor)(ProjektInfo* pi) = nullptr;
    // The ruler strip or the video strip lies under the client point. none: 0.
    int32_t (*IsVideoDropPoint)(ProjektInfo* pi, POINT point) = nullptr;
    // Links a video file to the project; 1 when done. none: 0.
    int32_t (*OpenProjectVideo)(ProjektInfo* pi, const char* path) = nullptr;
    // The video window's client area at a factor of the video's frame size (0 the frame size,
    // 1 half, 2 a quarter, 3 double): with apply it takes that size; either way 1 when it has
    // it now, 0 when not. none: -1, there is no video window.
    int32_t (*SizeVideoWindow)(int32_t factor, int32_t apply) = nullptr;
    // The track view got kMsgVideoTrackFrames: the video track's decoded frames drawn. none: nothing.
    void (*DrawVideoTrackFrames)() = nullptr;
};
KOR_SERVICE(VideoUiService, videoui)

namespace svc::videoui {
void EndVideoThread();
void ShowRangeInVideo(ProjektInfo* pi, int32_t start, int32_t end, int32_t dragging);
void SeekVideoToCursor(ProjektInfo* pi);
int32_t IsVideoDropPoint(ProjektInfo* pi, POINT point);
int32_t OpenProjectVideo(ProjektInfo* pi, const char* path);
int32_t SizeVideoWindow(int32_t factor, int32_t apply);
void DrawVideoTrackFrames();
}  // namespace svc::videoui
