#pragma once
// Service: Media UI. Calls from the windows into the media layer (codecs and media readers).
// Provider: media (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct MediaUiService {
    // Shutdown: the media layer. none: nothing.  [waiting]
    void (*FreeMediaLayer)() = nullptr;
};
KOR_SERVICE(MediaUiService, mediaui)

namespace svc::mediaui {
void FreeMediaLayer();
}  // namespace svc::mediaui
