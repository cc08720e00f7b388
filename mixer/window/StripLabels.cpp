/*
 * Turns track and master records into the captions and lamp states of the mixer strip's buttons.
 * An update finds its control through the mixer's control tree, derives a text and a state number
 * from the track, and writes them to the control. A missing control ends that part of the work
 * quietly. Lamp states are checked against the skin's bitmaps before use, so a skin with fewer
 * bitmaps falls back to a lower state. MixerUpdateStripLabels runs the per-track updates in a row;
 * the master destination is refreshed by its own call.
 */
#include "mixer/window/StripLabels.h"

#include <cstdio>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "engine/devices/OutputDevices.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/WaveDevices.h"
#include "mixer/window/EffectHosting.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/SurroundLaw.h"
#include "view/HeaderLabels.h"

namespace mixer {

namespace {

constexpr uint32_t kTrackMidiArmed = 0x10000000;
constexpr uint32_t kStripLabelsTrackMonitoring = 0x800;
constexpr int32_t kLabelLength = 49;

// Looks the element up by the track's index in the project. A null track, a closed mixer or a
// track that is not in the project gives null, which the callers and SetState accept.
SctrlControl* Element(ProjektInfo* pi, SampleInfo* track, int32_t id) {
    SctrlControl* root = MixerControlRoot(pi);
    const int32_t index = root && track ? TrackIndexOf(pi, track) : -1;
    return index < 0 ? nullptr : SctrlFind(root, id, index, -1);
}

// A button shows state s from its bitmap s + 1; without one the state would look like off.
bool HasStateBitmap(const SctrlControl* c, int32_t s) { return s >= 0 && s < 7 && c->bitmaps[s + 1] != nullptr; }

// Redraws just on a real change, so repeated refreshes cost nothing. A null control is allowed,
// which lets callers pass Element's result straight in.
void SetState(SctrlControl* c, int32_t state) {
    if (!c || c->buttonState == state) return;
    c->buttonState = state;
    SctrlRedraw(c);
}

int32_t& Setting(SampleInfo* t, int32_t slot) { return t->si_TrackSettings[slot]; }

// An unlisted channel code adds nothing to the number: record device 2 with kChLeft reads "   3
// l", with another code "   3".
const char* InputSuffix(int32_t code) {
    switch (code) {
    case kChLeft: return " l";
    case kChRight: return " r";
    case kChMono: return " m";
    default: return "";
    }
}

// The match is exact and case-sensitive. A name outside the table comes back as the same pointer,
// so the result lives no longer than the argument.
const char* ShortChannelName(const char* name) {
    static const char* const kNames[][2] = {{"Front Left", "FL"},     {"Center", "C"},          {"Front Right", "FR"},
                                            {"Surround Left", "RL"}, {"Surround Right", "RR"}, {"Low Frequency", "LFE"}};
    for (const auto& n : kNames)
        if (std::strcmp(name, n[0]) == 0) return n[1];
    return name;
}

// The bus kind's lamp: 1 a submix bus, 2 (or 1 without its bitmap) an aux bus.
int32_t BusState(const SctrlControl* c, SampleInfo* t) {
    const uint32_t kind = LoadBusFlags(t);
    // Tested before the aux flag, so a track carrying both flags is shown as a submix bus.
    if (kind & kBusIsBus) return HasStateBitmap(c, 1) ? 1 : 0;
    if (kind & kBusIsAux) return HasStateBitmap(c, 2) ? 2 : HasStateBitmap(c, 1) ? 1 : 0;
    return 0;
}

}  // namespace

// The name is read just for device numbers from 0 up. Numbers are zero-based inside and shown one
// higher: device 1 named "Speakers (USB Audio)", 20 characters, becomes "2:Speakers ...Audio)".
void MasterDestinationText(int32_t device, const char* name, char* text, int32_t size) {
    if (device == -1) {
        std::snprintf(text, size_t(size), "???");
    } else if (device < 0) {
        std::snprintf(text, size_t(size), "-------");
    } else {
        const size_t n = std::strlen(name);
        // A length above 18 also keeps name + n - 6 inside the string.
        if (n > 18)
            std::snprintf(text, size_t(size), "%ld:%.9s...%s", long(device) + 1, name, name + n - 6);
        else
            std::snprintf(text, size_t(size), "%ld:%s", long(device) + 1, name);
    }
}

// Picks the text in a fixed order: a track feeding a bus shows the bus, whatever the project
// format; otherwise a surround project shows the speaker pair, and a stereo project the master or
// the device number.
void MixerUpdateOutputLabel(ProjektInfo* pi, SampleInfo* t) {
    SctrlControl* c = Element(pi, t, kElTrackDest);
    if (!c) return;
    char text[128] = "";
    int32_t state = 0;
    if (LoadBusFlags(t) & kBusToBus) {
        if (HasStateBitmap(c, 1)) state = 1;
        const int32_t target = TrackOutputTarget(t);
        SampleInfo* bus = GetVipTrack(pi, target);
        // Set before the bus is checked, because a target without a track returns early: the lamp
        // then still shows bus routing and the caption stays as it was.
        SetState(c, state);
        if (!bus) return;
        const bool muted = (LoadBusFlags(bus) & kBusInputsMuted) != 0;
        // A star marks a bus with muted inputs. "Drums Left" reads "Drums L", or " *Drums Left"
        // when muted; an unnamed bus at index 2 reads "   3" or " * 3".
        if (bus->si_Name[0])
            std::snprintf(text, sizeof text, muted ? " *%.17s" : "%.7s", bus->si_Name);
        else
            std::snprintf(text, sizeof text, muted ? " *%2ld" : "  %2ld", long(target) + 1);
    } else if (IsSurroundProject(pi)) {
        switch (GetTrackSurroundPair(pi, t)) {
        case 0: std::snprintf(text, sizeof text, "C/LFE"); break;
        case 1: std::snprintf(text, sizeof text, "Front"); break;
        case 2: std::snprintf(text, sizeof text, "Rear"); break;
        // No single pair: the track goes to the LFE alone or to the whole surround field.
        default:
            std::snprintf(text, sizeof text, "%s",
                          (GetTrackSurroundRouting(t) & kRouteLfeOnly) ? "LFE" : "5.1 Sur");
            break;
        }
    } else {
        const int32_t output = Setting(t, kTsOutputDeviceSlot);
        MasterSection* ms = GetMasterSection(pi, 0);
        // An output equal to the first master section's device counts as playing through the
        // master and keeps state 0. A different one shows its own number, so output 3 reads "
        // 4", and takes state 2 if the skin has it.
        if (ms && output == MasterDevice(ms)) {
            std::snprintf(text, sizeof text, "StMast");
        } else {
            if (HasStateBitmap(c, 2)) state = 2;
            std::snprintf(text, sizeof text, "  %2ld", long(output) + 1);
        }
    }
    SetState(c, state);
    SctrlSetCaption(c, text, kLabelLength);
}

void MixerUpdateInputLabel(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return;
    const bool midiArmed = (t->si_Flags & kTrackMidiArmed) != 0;
    // Includes MIDI arming, so a skin without the bitmap for state 2 falls back to the ordinary
    // armed state 1.
    const bool armed = midiArmed || (t->si_Flags & kTrkArmed);
    if (SctrlControl* c = Element(pi, t, kElTrackInput)) {
        int32_t state = 0;
        if (midiArmed && HasStateBitmap(c, 2)) state = 2;
        else if (armed && HasStateBitmap(c, 1)) state = 1;
        char text[128];
        if (IsMidiTrack(t))
            std::snprintf(text, sizeof text, "MIDI %2ld", long(t->si_MidiRecordDevice) + 1);
        else
            std::snprintf(text, sizeof text, "  %2ld%s", long(Setting(t, kTsRecordDeviceSlot)) + 1,
                          InputSuffix(Setting(t, kTsRecordChannels)));
        SetState(c, state);
        SctrlSetCaption(c, text, kLabelLength);
        // The second input button takes the state worked out from the first one's bitmaps, so it
        // is updated just when the first exists.
        SetState(Element(pi, t, kElTrackInput2), state);
    }
    // Outside the block above, so the monitoring lamp follows even without an input button. The
    // track flag alone does not light it; the ASIO driver must be in use too.
    SetState(Element(pi, t, kElTrackMonitoring), IO_IsAsioMode() && (t->si_Flags & kStripLabelsTrackMonitoring) ? 1 : 0);
}

void MixerUpdateMasterDestination(ProjektInfo* pi, int32_t master) {
    SctrlControl* c = SctrlFind(MixerControlRoot(pi), kElMasterDestination, -1, 0);
    MasterSection* ms = c ? GetMasterSection(pi, master) : nullptr;
    // Null covers both a missing control and a missing master section.
    if (!ms) return;
    const int32_t device = MasterDevice(ms);
    char name[128] = "", text[160];
    // Negative numbers stand for no device, so no name is asked for and the text comes from the
    // number alone.
    if (device >= 0) GetAudioOutDeviceName(device, name, int32_t(sizeof name), 1);
    MasterDestinationText(device, name, text, int32_t(sizeof text));
    SetState(c, 0);
    SctrlSetCaption(c, text, kLabelLength);
}

void MixerUpdateTrackInfoButton(ProjektInfo* pi, SampleInfo* t) {
    if (SctrlControl* c = Element(pi, t, kElTrackInfo)) {
        SctrlSetCaption(c, ShortChannelName(t->si_Name), 7);
        SetState(c, BusState(c, t));
    }
    if (SctrlControl* c = Element(pi, t, kElTrackInfo2)) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(TrackIndexOf(pi, t) + 1));
        SctrlSetCaption(c, text, kLabelLength);
        SetState(c, BusState(c, t));
    }
}

void MixerUpdateFxIndicator(ProjektInfo* pi, SampleInfo* t) {
    SctrlControl* c = Element(pi, t, kElTrackFxPage);
    if (!c) return;
    const TrackRtBlock& rt = t->si_Rt;
    // The first chain stands for the track; a track without chains passes null.
    CAudioEffect* chain = rt.tr_Chains && rt.tr_ChainCount > 0 ? static_cast<CAudioEffect*>(rt.tr_Chains[0]) : nullptr;
    SetState(c, HasActiveInsertEffect(chain, kHostMixerTrack) ? 1 : 0);
}

void MixerUpdateStripLabels(ProjektInfo* pi, SampleInfo* t) {
    MixerUpdateOutputLabel(pi, t);
    MixerUpdateInputLabel(pi, t);
    MixerUpdateTrackInfoButton(pi, t);
    MixerUpdateFxIndicator(pi, t);
}

}  // namespace mixer
