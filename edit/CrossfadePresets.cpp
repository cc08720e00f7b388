/*
 * Turns a cut between objects on a track into a crossfade, using the settings' fade presets or
 * built-in default times. A range call visits the marked tracks, looks up the objects meeting at a
 * position, and widens each one by half the fade length across the cut so that they overlap. The
 * widened object then takes the preset's factor, shape and curve, and its fade envelope is rebuilt
 * last. Source material and object length limit how far an edge can move, so a fade may come out
 * shorter than its preset.
 */
#include "edit/CrossfadePresets.h"

#include <algorithm>
#include <cstring>

#include "core/CrossfadePreset.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/SettingsService.h"
#include "edit/ObjectOps.h"
#include "project/ObjectValues.h"
#include "edit/FadeCurves.h"

namespace {

constexpr const char* kCrossfadePresetsModule = "CrossfadePresets.cpp";
constexpr int32_t kFadeInCurve = 2, kFadeOutCurve = 3;
constexpr uint32_t kCurveActive = 0x2;

// Saturates instead of wrapping when a 64-bit position or length goes back into a 32-bit field.
int32_t CrossfadePresetsClamp32(int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }

// Preset -1 means a plain fade: it is rewritten to 0, so callers still get valid times, factors
// and curves from the first preset, and plain tells them to leave out the shape.
bool Gate(const ProjektInfo* pi, int32_t* preset, bool* plain) {
    if (!pi || !pi->pi_AutoFades || *preset >= kCrossfadePresets || *preset < -1) return false;
    *plain = *preset == -1;
    if (*plain) *preset = 0;
    return true;
}

// Multiplies in 64 bits before dividing; at 44100 Hz, 10 ms gives 441 frames.
int64_t Frames(const ProjektInfo* pi, int32_t ms) { return int64_t(pi->pi_Rate) * ms / 1000; }

// Replaces the curve's points in every case, then either copies the preset's points (0x2) or
// stores a curve name (no 0x2). With 0x2 set but no points, the curve stays empty and neither
// branch writes the name.
void ApplyPresetCurve(PlayListEntry* o, ObjectCurve& curve, const ObjectCurve* points, uint32_t curveFlags,
                      const char* name, uint32_t byNameFlag) {
    if (curve.oc_Points.lh_Head) FreeRubberList(&curve);
    ListInitUnlocked(&curve.oc_Points, &curve.oc_Count);
    curve.oc_Flags &= ~kCurveActive;
    o->ple_Flags &= ~byNameFlag;
    if ((curveFlags & 0x2) && points && points->oc_Points.lh_Head) {
        for (ListNode* p = ListFirst(const_cast<ListHeader*>(&points->oc_Points)); p; p = ListNext(p)) {
            RubberListEntry* r = CreateRubberListEntry(kCrossfadePresetsModule, __LINE__);
            if (!r) break;
            // The memcpy overwrites the whole entry including its list links, so the new node's
            // own links are saved and put back; otherwise it would point into the preset's list.
            const ListNode links = *AsNode(r);
            std::memcpy(static_cast<void*>(r), FromNode<RubberListEntry>(p), sizeof *r);
            *AsNode(r) = links;
            ListPushBack(&curve.oc_Points, AsNode(r), &curve.oc_Count);
        }
        return;
    }
    if (!(curveFlags & 0x2)) {
        std::strncpy(curve.oc_Name, name, sizeof curve.oc_Name - 1);
        curve.oc_Name[sizeof curve.oc_Name - 1] = 0;
        if (curveFlags & 0x1) o->ple_Flags |= byNameFlag;
    }
}

} // namespace

// Returns 0 only for a null target or an index out of range. Without a stored preset it still
// succeeds, with default times.
int32_t GetCrossfadePresetFor(int32_t index, CrossfadePreset* preset) {
    if (!preset || index < 0 || index >= kCrossfadePresets) return 0;
    std::memset(preset, 0, sizeof *preset);
    if (svc::settings::GetCrossfadePreset(index, preset)) return 1;
    // The further presets are the first with both times doubled.
    const int32_t ms = index == 0 ? kDefaultCrossfadeMs : 2 * kDefaultCrossfadeMs;
    preset->cp_FadeInMs = preset->cp_FadeOutMs = ms;
    return 1;
}

void ApplyFadeInPreset(PlayListEntry* o, int32_t preset, int32_t plain) {
    CrossfadePreset p{};
    if (!o || !GetCrossfadePresetFor(preset, &p)) return;
    // Plain zeroes only the shape; the curve below still comes from the preset.
    o->ple_FadeInShape = plain ? 0 : p.cp_FadeInShape;
    ApplyPresetCurve(o, o->ple_Envelopes[kFadeInCurve], p.cp_FadeInCurve, p.cp_FadeInCurveFlags, p.cp_FadeInCurveName,
                     kPleFadeInCurveFile);
    BuildFadeEnvelope(o, 0, nullptr);
}

void ApplyFadeOutPreset(PlayListEntry* o, int32_t preset, int32_t plain) {
    CrossfadePreset p{};
    if (!o || !GetCrossfadePresetFor(preset, &p)) return;
    o->ple_FadeOutShape = plain ? 0 : p.cp_FadeOutShape;
    ApplyPresetCurve(o, o->ple_Envelopes[kFadeOutCurve], p.cp_FadeOutCurve, p.cp_FadeOutCurveFlags,
                     p.cp_FadeOutCurveName, kPleFadeOutCurveFile);
    BuildFadeEnvelope(o, 1, nullptr);
}

// Moves the object's start left by half the fade and lengthens its fade-in by the whole, so the
// old start lies in the middle of the added fade.
void SetFadeInForCrossfade(ProjektInfo* pi, PlayListEntry* o, int32_t length, int32_t preset) {
    bool plain = false;
    if (!o || !Gate(pi, &preset, &plain)) return;
    CrossfadePreset p{};
    GetCrossfadePresetFor(preset, &p);
    // Only half the length reaches back into the source, hence twice the source start: with 300
    // frames before it, a request of 1000 becomes 600 and the source start ends at 0.
    int64_t len = std::min<int64_t>(length, 2 * int64_t(o->ple_SourceStart));
    if (int64_t(o->ple_StartZeit) + len / 2 > o->ple_EndZeit) len = 2 * (int64_t(o->ple_EndZeit) - o->ple_StartZeit);
    const int64_t h = len / 2;
    o->ple_SourceStart = CrossfadePresetsClamp32(o->ple_SourceStart - h);
    svc::objecteditor::AddObjectOffset64(o, CrossfadePresetsClamp32(-h));
    o->ple_StartZeit = CrossfadePresetsClamp32(o->ple_StartZeit - h);
    // The start moves left by h, so a positive hot spot grows by h to stay at the same place in
    // the project.
    if (o->ple_HotSpot > 0) o->ple_HotSpot = CrossfadePresetsClamp32(o->ple_HotSpot + h);
    else if (o->ple_HotSpot < 0) o->ple_HotSpot = 0;
    o->ple_FadeIn = CrossfadePresetsClamp32(o->ple_FadeIn + len);
    // The fade-in has grown, so the fade-out is cut to what remains of the object, measured from
    // the new start.
    o->ple_FadeOut = CrossfadePresetsClamp32(std::min<int64_t>(o->ple_FadeOut, int64_t(o->ple_EndZeit) - o->ple_FadeIn - o->ple_StartZeit));
    o->ple_Ratio1 = p.cp_FadeInFactor;
    if (!plain && (p.cp_Flags & 0x1)) o->ple_Flags |= kPleCrossfadeFlag;
    else o->ple_Flags &= ~kPleCrossfadeFlag;
    ObjectChanged(o, 0x11, 0x20000);
    o->ple_Flags |= kPleFadeInByCrossfade;
    ApplyFadeInPreset(o, preset, plain);
}

void SetFadeOutForCrossfade(ProjektInfo* pi, PlayListEntry* o, int32_t length, int32_t preset) {
    bool plain = false;
    if (!o || !Gate(pi, &preset, &plain)) return;
    CrossfadePreset p{};
    GetCrossfadePresetFor(preset, &p);
    int64_t len = length;
    // A looped object needs no material behind its source end. Otherwise, with a source of 10000
    // and an end at 9900, a request of 441 becomes 200 and the end moves by 100, exactly to the
    // source's end.
    if (!(o->ple_Flags & kPleLoop)) {
        const int64_t source = GetObjectSourceLength(o);
        if (o->ple_SourceEnd + len / 2 > source) len = std::max<int64_t>(0, 2 * (source - o->ple_SourceEnd));
    }
    if (o->ple_StartZeit > o->ple_EndZeit - len / 2) len = 2 * (int64_t(o->ple_EndZeit) - o->ple_StartZeit);
    const int64_t h = len / 2;
    o->ple_SourceEnd = CrossfadePresetsClamp32(o->ple_SourceEnd + h);
    o->ple_EndZeit = CrossfadePresetsClamp32(o->ple_EndZeit + h);
    o->ple_FadeOut = CrossfadePresetsClamp32(o->ple_FadeOut + len);
    o->ple_FadeIn = std::min(o->ple_FadeIn, o->ple_EndZeit - o->ple_StartZeit);
    // The fade-in has priority: the fade-out gets at most the frames it leaves, and never less
    // than 0.
    o->ple_FadeOut = std::clamp(o->ple_FadeOut, 0, std::max(0, o->ple_EndZeit - o->ple_FadeIn - o->ple_StartZeit));
    o->ple_Ratio2 = p.cp_FadeOutFactor;
    ObjectChanged(o, 0x22, 0x20000);
    ApplyFadeOutPreset(o, preset, plain);
}

// Both neighbours are found by exact edge position before either is changed, since widening moves
// those edges. If several objects share an edge, the last in the list is used.
void ApplyAutoCrossfadeAt(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t alternative) {
    if (!pi || !pi->pi_AutoFades || !track) return;
    PlayListEntry* left = nullptr;
    PlayListEntry* right = nullptr;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = FromNode<PlayListEntry>(n);
        if (o->ple_EndZeit == position) left = o;
        if (o->ple_StartZeit == position) right = o;
    }
    // The alternative set takes its fade-in from preset 1 and its fade-out from preset 2; the
    // normal set uses preset 0 for both.
    const int32_t inPreset = alternative ? 1 : 0, outPreset = alternative ? 2 : 0;
    CrossfadePreset in{}, out{};
    GetCrossfadePresetFor(inPreset, &in);
    GetCrossfadePresetFor(outPreset, &out);
    if (left) {
        SetFadeOutForCrossfade(pi, left, CrossfadePresetsClamp32(Frames(pi, out.cp_FadeOutMs)), outPreset);
        if (right) {
            // Keeps the right object's start behind the left one's: with starts 100 frames apart
            // the limit is 199, half of that is 99, and one frame remains between them.
            const int64_t len = std::min<int64_t>(Frames(pi, in.cp_FadeInMs),
                                                  2 * (int64_t(right->ple_StartZeit) - left->ple_StartZeit) - 1);
            SetFadeInForCrossfade(pi, right, CrossfadePresetsClamp32(std::max<int64_t>(len, 0)), inPreset);
        }
    } else if (right) {
        SetFadeInForCrossfade(pi, right, CrossfadePresetsClamp32(Frames(pi, in.cp_FadeInMs)), inPreset);
    }
}

// The marked channels are zero-based and inclusive at both ends; a negative start channel means
// nothing is done.
void ApplyAutoCrossfadesInRange(ProjektInfo* pi, int32_t position, int32_t alternative) {
    if (!pi || pi->pi_RangeInfo.ri_StartChannel < 0) return;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index)
        if (index >= pi->pi_RangeInfo.ri_StartChannel && index <= pi->pi_RangeInfo.ri_EndChannel)
            ApplyAutoCrossfadeAt(pi, FromNode<SampleInfo>(t), position, alternative);
}
