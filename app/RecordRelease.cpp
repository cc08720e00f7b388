/*
 * Drops the view, control and playback state kept for a project, track or object when that record
 * is released. InstallRecordRelease saves the handler each seam held and puts one from here in its
 * place. A handler installed later has to call on to these, or their cleanup is lost.
 */
#include "app/RecordRelease.h"

#include "core/ProjektLifecycle.h"
#include "core/Upcalls.h"
#include "engine/EngineState.h"
#include "engine/Transport.h"
#include "project/VipFile.h"
#include "view/ObjectPainter.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"

namespace {

// Whatever was installed before us still runs first.
void (*g_NextProjektServices)(ProjektInfo*, int32_t) = nullptr;
void (*g_NextReleaseObject)(PlayListEntry*) = nullptr;
void (*g_NextReleaseTrack)(SampleInfo*) = nullptr;

// Stages other than the two tested here, and a null pi, are only passed down the chain.
void ReleaseProjektStage(ProjektInfo* pi, int32_t stage) {
    if (g_NextProjektServices) g_NextProjektServices(pi, stage);
    // Before anything of the project is freed, no play unit reads it any more.
    if (pi && stage == kStageDeleteBegin) ReleaseProjectPlayback(pi);
    if (pi && stage == kStageFreeOwned) {
        ForgetViewState(pi);
        ForgetProjectControls(pi);
        ForgetProjectPlayState(pi);
    }
}

void ReleaseObject(PlayListEntry* ple) {
    if (g_NextReleaseObject) g_NextReleaseObject(ple);
    ForgetObjectHandles(ple);
}

void ReleaseTrack(SampleInfo* si) {
    if (g_NextReleaseTrack) g_NextReleaseTrack(si);
    ForgetTrackControls(si);
}

}  // namespace

void InstallRecordRelease() {
    // A second run would save these handlers as their own successors, and each would then call
    // itself without end.
    static bool installed = false;
    if (installed) return;
    installed = true;
    InstallVipFileHooks();
    g_NextProjektServices = Upcalls.ProjektServices;
    Upcalls.ProjektServices = ReleaseProjektStage;
    g_NextReleaseObject = ReleaseObjectResources;
    ReleaseObjectResources = ReleaseObject;
    g_NextReleaseTrack = Upcalls.ReleaseTrackResources;
    Upcalls.ReleaseTrackResources = ReleaseTrack;
}
