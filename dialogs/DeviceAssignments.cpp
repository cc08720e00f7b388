// The tracks' devices across a change of the driver system or of the devices in use.
#include <algorithm>

#include "controls/services/AppService.h"
#include "controls/services/MixerUiService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "core/services/ViewService.h"
#include "dialogs/SystemOptions.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/render/TrackRouting.h"
#include "record/RecordUnits.h"
#include "view/HeaderLabels.h"

namespace {

// Projects flagged so keep their devices (a VIP's undo copy and the like).
constexpr uint32_t kKeepDevices = 1u << 26;

// The default devices of the other driver system.
int32_t g_otherPlayDevice = -1, g_otherRecordDevice = -1;

// Tracks of a project are handed to f in list order, and the project is redrawn once after its
// last track. Projects with the keep bit are passed over before either happens.
template <class F>
void ForVipTracks(F&& f) {
    if (!Global) return;
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_Flags & kKeepDevices) continue;
        for (SampleInfo* t = FirstTrack(pi); t; t = FromNode<SampleInfo>(ListNext(reinterpret_cast<ListNode*>(t)))) f(pi, t);
        svc::view::RedrawProject(pi);
    }
}

int32_t Special(const char* key) { return int32_t(svc::app::GetProgramSetting("Special", key, 0)); }
void SetSpecial(const char* key, int32_t v) { svc::app::SetProgramSetting("Special", key, v); }

void Disarm(ProjektInfo* pi, SampleInfo* t) {
    if (!(t->si_Flags & kTrackArmed)) return;
    t->si_Flags &= ~kTrackArmed;
    UpdateTrackInputLabel(pi, t, 1);
}

bool FeedsBus(SampleInfo* t) { return (TrackBusFlags(t) & kBusToBus) != 0; }

// The stored setting and PlaySettings are written together so that they agree on the device.
void SetPlayDevice(int32_t d) {
    SetSpecial("PlayDevice", d);
    PlaySettings.PlayDevice = d;
}

}  // namespace

// Exchanges the device pair in use with the remembered pair, per track and then for the global
// defaults. A remembered value below 0 means nothing to switch to: with output 2 and remembered -1
// the track stays on 2 and 2 is remembered; with remembered 5 it moves to 5 and 2 is remembered.
void SwapTrackDeviceAssignments() {
    ForVipTracks([](ProjektInfo* pi, SampleInfo* t) {
        int32_t* w = t->si_TrackSettings;
        const int32_t out = w[kTsOutputDevice], in = w[kTsRecordDevice];
        const int32_t otherOut = w[kTsOtherOutputDevice], otherIn = w[kTsOtherRecordDevice];
        // A track routed bus to bus keeps its output slot, though the slot is still remembered
        // below.
        if (!FeedsBus(t) && otherOut >= 0) {
            w[kTsOutputDevice] = otherOut;
            UpdateTrackOutputLabel(pi, t, 1);
        }
        if (otherIn >= 0 && otherIn != in) {
            Disarm(pi, t);
            w[kTsRecordDevice] = otherIn;
            UpdateTrackInputLabel(pi, t, 1);
            svc::mixerui::UpdateInputLabel(pi, t);
        }
        w[kTsOtherOutputDevice] = out;
        w[kTsOtherRecordDevice] = in;
    });
    // Read before the setters below overwrite them, since these become the values for the next
    // swap. The remembered globals start at -1, so the first call stores them and switches nothing
    // global.
    const int32_t play = Special("PlayDevice"), record = Special("RecordDevice");
    if (g_otherPlayDevice >= 0) SetPlayDevice(g_otherPlayDevice);
    if (g_otherRecordDevice >= 0) SetSpecial("RecordDevice", g_otherRecordDevice);
    g_otherPlayDevice = play;
    g_otherRecordDevice = record;
}

void ClampTrackDeviceAssignments() {
    // Device indexes start at 0, so 4 active outputs give 3 as the highest; with no device the
    // limit is 0, not -1.
    const int32_t a = std::max(0, GetActiveAudioOutDeviceCount() - 1);
    const int32_t b = std::max(0, GetActiveAudioInDeviceCount() - 1);
    ForVipTracks([a, b](ProjektInfo* pi, SampleInfo* t) {
        int32_t* w = t->si_TrackSettings;
        // An index below 0 goes to the highest device as well, not to 0: with a = 3 both 7 and -1
        // become 3.
        if (!FeedsBus(t) && (w[kTsOutputDevice] > a || w[kTsOutputDevice] < 0)) {
            w[kTsOutputDevice] = a;
            UpdateTrackOutputLabel(pi, t, 1);
        }
        if (w[kTsRecordDevice] > b || w[kTsRecordDevice] < 0) {
            w[kTsRecordDevice] = b;
            Disarm(pi, t);
            UpdateTrackInputLabel(pi, t, 1);
        }
    });
    const int32_t play = Special("PlayDevice");
    if (play > a || play < 0) SetPlayDevice(a);
    for (const char* key : {"SurLRFrontDevice", "SurLRBackDevice", "SurBassCenterDevice"}) {
        const int32_t d = Special(key);
        if (d > a || d < 0) SetSpecial(key, a);
    }
    // Read back after the loop, so PlaySettings holds the corrected values.
    PlaySettings.SurLRFrontDevice = Special("SurLRFrontDevice");
    PlaySettings.SurLRBackDevice = Special("SurLRBackDevice");
    PlaySettings.SurBassCenterDevice = Special("SurBassCenterDevice");
    const int32_t record = Special("RecordDevice");
    if (record > b || record < 0) SetSpecial("RecordDevice", b);
}
