#pragma once
// Service: Video UI. Calls from the windows into the video window and its thread.
// Provider: video (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct VideoUiService {
    // Shutdown: the video thread. none: nothing.  [waiting]
    void (*EndVideoThread)() = nullptr;
};
KOR_SERVICE(VideoUiService, videoui)

namespace svc::videoui {
void EndVideoThread();
}  // namespace svc::videoui
