/*
 * Relays video commands to the installed table and drops those whose entry is null. One group
 * takes a project, the global group takes none and so relies on the provider to know its video.
 * Nothing here remembers whether a video was opened, prepared or started, so the order of these
 * steps is up to the callers.
 */
#include "core/services/VideoService.h"

// Registers the table's reset during static initialisation, which lets ResetAllServices empty it
// between tests.
KOR_SERVICE_STORAGE(VideoService, video)

namespace svc::video {

void OpenProjectVideo(ProjektInfo* pi) {
    if (auto* f = Provider().OpenProjectVideo) f(pi);
}

void SeekVideoToCursor(ProjektInfo* pi) {
    if (auto* f = Provider().SeekVideoToCursor) f(pi);
}

void PrepareVideo(ProjektInfo* pi) {
    if (auto* f = Provider().PrepareVideo) f(pi);
}

void StartVideo(ProjektInfo* pi, int32_t ms) {
    if (auto* f = Provider().StartVideo) f(pi, ms);
}

void StopVideo(ProjektInfo* pi) {
    if (auto* f = Provider().StopVideo) f(pi);
}

void FollowVideo(ProjektInfo* pi, int32_t position, int32_t jumpedBack, double speed) {
    if (auto* f = Provider().FollowVideo) f(pi, position, jumpedBack, speed);
}

void PrepareGlobalVideo(int32_t rate, int32_t position) {
    if (auto* f = Provider().PrepareGlobalVideo) f(rate, position);
}

void StartGlobalVideo() {
    if (auto* f = Provider().StartGlobalVideo) f();
}

void CloseGlobalVideo() {
    if (auto* f = Provider().CloseGlobalVideo) f();
}

void CloseProjectVideo(ProjektInfo* pi) {
    if (auto* f = Provider().CloseProjectVideo) f(pi);
}

void RememberVideoPlacement(ProjektInfo* pi) {
    if (auto* f = Provider().RememberVideoPlacement) f(pi);
}

}  // namespace svc::video
