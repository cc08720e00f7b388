#pragma once
// Service: Video. The linked video of a project.
// Provider: video
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct VideoService {
    // Opens the linked video. none: nothing.
    void (*OpenProjectVideo)(ProjektInfo* pi) = nullptr;
    // The linked video seeks to the cursor. none: nothing.
    void (*SeekVideoToCursor)(ProjektInfo* pi) = nullptr;
    // The linked video before playback. none: nothing.
    void (*PrepareVideo)(ProjektInfo* pi) = nullptr;
    // The linked video starts. none: nothing.
    void (*StartVideo)(ProjektInfo* pi, int32_t ms) = nullptr;
    // The linked video stops. none: nothing.
    void (*StopVideo)(ProjektInfo* pi) = nullptr;
    // Follower: the linked video seeks after a jump back and follows speed and drift itself. none:
    // nothing.
    void (*FollowVideo)(ProjektInfo* pi, int32_t position, int32_t jumpedBack, double speed) = nullptr;
    // The record start: the record settings' link opened and sought to the video time of the
    // position at the rate. none: nothing.
    void (*PrepareGlobalVideo)(int32_t rate, int32_t position) = nullptr;
    // The record settings' link starts. none: nothing.
    void (*StartGlobalVideo)() = nullptr;
    // The take's end: the record settings' link stops and closes. none: nothing.
    void (*CloseGlobalVideo)() = nullptr;
    // The project's link closes (its file changes). none: nothing.
    void (*CloseProjectVideo)(ProjektInfo* pi) = nullptr;
    // Before a save: the placement of the project's video window into its record. none: the
    // placement it has.
    void (*RememberVideoPlacement)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(VideoService, video)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::video {
void OpenProjectVideo(ProjektInfo* pi);
void SeekVideoToCursor(ProjektInfo* pi);
void PrepareVideo(ProjektInfo* pi);
void StartVideo(ProjektInfo* pi, int32_t ms);
void StopVideo(ProjektInfo* pi);
void FollowVideo(ProjektInfo* pi, int32_t position, int32_t jumpedBack, double speed);
void PrepareGlobalVideo(int32_t rate, int32_t position);
void StartGlobalVideo();
void CloseGlobalVideo();
void CloseProjectVideo(ProjektInfo* pi);
void RememberVideoPlacement(ProjektInfo* pi);
}  // namespace svc::video
