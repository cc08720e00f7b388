/*
 * Joins controls of different strips by giving them the same link id, built from a track number
 * and a slot for the kind of control. Linking walks the children of a strip, asks TrackLinkSlot
 * which of them take part, and sets or clears their id and flags. The pair button and the group
 * buttons both go through this walk. User actions then save the controls' links into the tracks'
 * stored tables, while a refresh from the track's flag does not save.
 */
#include "mixer/window/StripLinks.h"

#include <algorithm>

#include "core/SampleInfo.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/MuteSolo.h"

namespace mixer {

namespace {

constexpr int32_t kGroupButton = 430, kUngroupButton = 431;

SctrlControl* StripLinksStripOf(SctrlControl* root, int32_t track) {
    return root && track >= 0 ? SctrlFind(root, kElStrip, track, 0) : nullptr;
}

struct LinkRequest {
    int32_t id;       // 0 unlinks
    bool mirrored;    // the pan knob of a pair's second track
};

// Visitor for the children of a strip; a control with slot 0 is passed over untouched. The id
// holds the group in the upper bits and the slot in the low six: volume faders linked under track
// 2 get (2 << 6) + 13 = 141.
bool ApplyLink(SctrlControl* c, void* data) {
    const auto* r = static_cast<const LinkRequest*>(data);
    const int32_t slot = TrackLinkSlot(c->elementId, c->column);
    if (!slot) return false;
    if (!r->id) {
        SctrlSetLink(c, 0, 0);
        return false;
    }
    // Just the pan knob of the partner strip is inverted, so the pair's panorama opens and closes
    // symmetrically while its other controls move the same way.
    const uint32_t flags = kSctrlLinkRelative | (r->mirrored && c->elementId == kElPanKnob ? kSctrlLinkInverted : 0u);
    SctrlSetLink(c, r->id + slot, flags);
    return false;
}

void LinkStrip(SctrlControl* root, int32_t track, int32_t id, bool mirrored) {
    LinkRequest r{id, mirrored};
    if (SctrlControl* strip = StripLinksStripOf(root, track)) SctrlForEachChild(strip, ApplyLink, &r);
}

int32_t PartnerIndex(ProjektInfo* pi, SampleInfo* t) { return TrackIndexOf(pi, GetStripPartnerTrack(pi, t)); }

void ApplyPairLink(ProjektInfo* pi, int32_t track, int32_t partner, bool on) {
    if (on) LinkTrackControls(pi, track, partner, -1);
    else UnlinkTrackControls(pi, track, partner);
}

// The links are kept in the tracks' stored tables, which a rebuild and the project file read.
void RememberTrackLinks(ProjektInfo* pi) {
    // Stops at the first index without a track.
    for (int32_t i = 0; SampleInfo* t = GetVipTrack(pi, i); ++i) MixerSaveTrackControls(pi, t);
}

void OnGroup(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) { MixerGroupSelectedTracks(pi, 1); }
void OnUngroup(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) { MixerGroupSelectedTracks(pi, 0); }

}  // namespace

// Slots must differ within a strip and stay below 64, or they would run into the group number of
// the link id. The highest here is 25.
int32_t TrackLinkSlot(int32_t id, int32_t column) {
    switch (id) {
    case kElEqKnob: return column >= 0 && column <= 2 ? column + 1 : column == 3 ? 14 : 0;
    case kElDelayKnob: return column == 0 ? 4 : 0;
    case kElDynKnob: return column == 0 ? 5 : 0;
    case kElAuxKnob:
        if (column == 0 || column == 1) return column + 7;
        // Aux columns 2 to 7 take slots 15 to 20, as far as they are visible. The first two have 7
        // and 8, since 9 to 14 belong to other controls.
        return column >= 2 && column < std::min(VisibleAuxes(), 8) ? column + 13 : 0;
    case kElPanKnob: return column == 0 ? 9 : 0;
    case kElSoloButton: return 10;
    case kElMuteButton: return 11;
    case kElAutoButton: return 12;
    case kElVolumeFader: return 13;
    case kElDistKnob: return column == 0 ? 25 : 0;
    default: return 0;
    }
}

void LinkTrackControls(ProjektInfo* pi, int32_t a, int32_t b, int32_t group) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root || a < 0) return;
    // Strips linked in separate calls with the same group get equal ids and so move together. With
    // group 5 the mute buttons get 320 + 11 = 331.
    const int32_t id = (group >= 0 ? group : a) << 6;
    LinkStrip(root, a, id, false);
    if (b >= 0) LinkStrip(root, b, id, true);
}

// Clears the link of the strip's linkable controls whichever way it was made, so ungrouping a
// track also drops its pair link.
void UnlinkTrackControls(ProjektInfo* pi, int32_t a, int32_t b) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return;
    LinkStrip(root, a, 0, false);
    if (b >= 0) LinkStrip(root, b, 0, false);
}

void MixerUpdateTrackLinkButton(ProjektInfo* pi, SampleInfo* t) {
    const int32_t index = TrackIndexOf(pi, t);
    SctrlControl* c = index >= 0 ? SctrlFind(MixerRootOf(pi), kElTrackLink, index, 0) : nullptr;
    if (!c) return;
    const int32_t state = (TrackMixFlags(t) & kStripLinked) ? 1 : 0;
    // With the button already in the right state the links are left alone, so a repeated refresh
    // does not overwrite groups made since.
    if (c->buttonState == state) return;
    // The controls follow the button, without remembering it as the user's change: a rebuild
    // restores the tracks' stored tables after this.
    c->buttonState = state;
    SctrlRedraw(c);
    ApplyPairLink(pi, index, PartnerIndex(pi, t), state != 0);
}

void OnTrackLinkButton(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float value) {
    SampleInfo* t = GetVipTrack(pi, track);
    if (!t) return;
    const bool on = value > 0.5f;
    SampleInfo* partner = GetStripPartnerTrack(pi, t);
    // Both tracks carry the flag, so the button of either strip shows the same state at its next
    // update.
    SetTrackMixBit(t, kStripLinked, on);
    if (partner) SetTrackMixBit(partner, kStripLinked, on);
    ApplyPairLink(pi, track, TrackIndexOf(pi, partner), on);
    // Comes after the links are set, because the saving takes them from the controls.
    RememberTrackLinks(pi);
    MarkProjectModified(pi, 0);
}

void MixerGroupSelectedTracks(ProjektInfo* pi, int32_t on) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return;
    SctrlControl* focus = root->focus;
    // A focused track info button means whole strips; another focus means single controls.
    if (!focus || focus->elementId != kElTrackInfo) {
        SctrlCopyLinkGroup(root, focus, on ? 1 : 0);
    } else {
        for (int32_t i = 0; GetVipTrack(pi, i); ++i) {
            SctrlControl* info = SctrlFind(root, kElTrackInfo, i, -1);
            if (!info || !(info->style & kSctrlStyleSelected)) continue;
            // The focused track lends its number as group: with focus on track 3 and tracks 3 and
            // 5 selected, both volume faders get (3 << 6) + 13 = 205. The focused track joins just
            // if it is selected itself.
            if (on) LinkTrackControls(pi, i, -1, focus->track);
            else UnlinkTrackControls(pi, i, -1);
        }
    }
    RememberTrackLinks(pi);
    // Master controls are stored apart from the tracks, and a group of single controls may include
    // them.
    MixerSaveMasterControls(pi);
}

void MixerBindGroupButtons(SctrlControl* root) {
    // A skin may lack either button; the other is still bound.
    for (int32_t id : {kGroupButton, kUngroupButton}) {
        SctrlControl* c = SctrlFind(root, id, -1, 0);
        if (!c) continue;
        c->onChange = id == kGroupButton ? OnGroup : OnUngroup;
        c->buttonStyle |= kSctrlButtonMomentary;
        // A press leaves the selection and the focus it works on.
        c->style |= kSctrlStyleEditOnly;
    }
}

}  // namespace mixer
