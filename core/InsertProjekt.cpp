/*
 * Turns the current wave project into objects on the tracks of a VIP. InsertProjektIntoVIP does
 * the work: it checks both projects, settles the source region once, then fills, converts and
 * links one object per source track. The two other inserters choose or make a track first and hand
 * over to it with kind 1 and messages on. Objects made together from several source tracks share
 * one group number. The source comes from Global and the settings from InsertDefaults instead of
 * being passed in.
 */
#include "core/InsertProjekt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/TextCopy.h"
#include "core/UserServices.h"
#include "core/services/EditService.h"
#include "core/services/EngineService.h"
#include "core/services/ViewService.h"

VipInsertDefaults InsertDefaults;

namespace {

constexpr const char* kInsertProjektModule = "InsertProjekt.cpp";
// Zero could not mean keep, since it is a real colour, black, and the default of vd_WaveColor.
constexpr uint32_t kKeepColor = 0xFFFFFFFFu;

PlayListEntry* Obj(ListNode* n) { return FromNode<PlayListEntry>(n); }
SampleInfo* InsertProjektTrack(ListNode* n) { return FromNode<SampleInfo>(n); }

int32_t InsertProjektCountBeatMarkers(ProjektInfo* source) {
    int32_t n = 0;
    for (ListNode* m = ListFirst(&source->pi_MarkerList); m; m = ListNext(m))
        if (std::strcmp(Obj(m)->ple_Name, "Beat") == 0) ++n;
    return n;
}

bool IsMidiProjekt(ProjektInfo* pi) { return (pi->pi_Format & 0xF) == kSdkMidi; }

// After the last object whose start lies before the position, so the track stays in order.
void InsertByPosition(SampleInfo* track, PlayListEntry* ple) {
    ListAccessGuard guard(1);
    ListNode* after = nullptr;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        // An equal start also stops the walk: with starts 0, 100 and 200 a new object at 100 goes
        // in before the old one at 100. With after still null it becomes the first.
        if (Obj(n)->ple_StartZeit >= ple->ple_StartZeit) break;
        after = n;
    }
    ListInsertAfter(&track->si_PlayList, AsNode(ple), after, &track->si_Objects);
}

void ShowIf(int32_t show, int32_t id, const char* text) {
    if (show) ShowMessage(GetResString(id, text), kMbOk);
}

} // namespace

uint16_t FreeGroupNumber() {
    if (!Global) return 1;
    constexpr int32_t kGroups = 60000;
    auto forEachObject = [](auto&& take) {
        for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v))
            for (ListNode* t = ListFirst(&FromNode<ProjektInfo>(v)->pi_Tracks); t; t = ListNext(t))
                for (ListNode* o = ListFirst(&InsertProjektTrack(t)->si_PlayList); o; o = ListNext(o)) take(Obj(o));
    };
    // n objects leave one of 1..n+1 free: only that far is looked at, on the stack for the usual few.
    int32_t objects = 0;
    forEachObject([&](PlayListEntry*) { ++objects; });
    // Slot 0 is never handed out, so n objects need the slots 0 to n+1. With groups 1, 2 and 5 on
    // three objects span is 5: the 5 is skipped, 1 and 2 are marked and 3 is returned.
    const int32_t span = std::min(kGroups, objects + 2);
    bool few[256] = {};
    std::vector<bool> many;
    if (span > 256) many.assign(size_t(span), false);
    forEachObject([&](PlayListEntry* o) {
        if (o->ple_Group >= span) return;
        if (span > 256) many[o->ple_Group] = true;
        else few[o->ple_Group] = true;
    });
    for (int32_t g = 1; g < span; ++g)
        if (!(span > 256 ? bool(many[size_t(g)]) : few[g])) return uint16_t(g);
    return 0;
}

int32_t TrackSpanTaken(SampleInfo* track, int32_t start, int32_t end) {
    if (!track) return 0;
    // Touching is not overlapping: an object from 100 to 200 leaves 200 to 300 free, since its end
    // is not above 200.
    for (ListNode* o = ListFirst(&track->si_PlayList); o; o = ListNext(o))
        if (Obj(o)->ple_StartZeit < end && Obj(o)->ple_EndZeit > start) return 1;
    return 0;
}

PlayListEntry* InsertProjektIntoVIP(ProjektInfo* vip, int32_t position, int32_t firstTrack, uint32_t color,
                                    uint32_t waveColor, uint32_t flags, const char* name, int32_t redraw,
                                    SampleInfo** outTrack, int32_t kind, int32_t showErrors) {
    uint16_t group = FreeGroupNumber();
    if (outTrack) *outTrack = nullptr;
    if (!vip || vip->pi_Kind != kProjektVip) {
        ShowIf(showErrors, 21390, "This function is only available with virtual projects !");
        return nullptr;
    }
    ProjektInfo* source = Global ? Global->sb_CurrentWave : nullptr;
    if (!source) {
        ShowIf(showErrors, 21236, "No active project!");
        return nullptr;
    }
    if (FindProject("Clip", 1, 0, nullptr) == source) {
        ShowIf(showErrors, 1601,
               "You cannot include the Clip into a VIP!\nPlease rename the Clip first (Menu File->Rename...)");
        if (showErrors) svc::view::RedrawProject(vip);
        return nullptr;
    }
    if (source->pi_Kind != kProjektWave) return nullptr;
    const int32_t vipTracks = TrackCount(vip);
    if (firstTrack < 0 || firstTrack >= vipTracks) return nullptr;

    const bool midi = IsMidiProjekt(source);
    // Done before any object is made, so the rates compare equal further down and no object is
    // converted. A MIDI source leaves the VIP's rate alone.
    if ((ProgramStateFlags & kPsfVipTakesSourceRate) && !midi && source->pi_Rate != vip->pi_Rate)
        vip->pi_Rate = source->pi_Rate;
    const int32_t sourceTracks = TrackCount(source);
    // A source with one track gives a lone object, which needs no group number.
    if (sourceTracks == 1) group = 0;

    // The source region is the same for every track.
    int32_t start, end, top, bottom;
    char objectName[128];
    // A current range entry wins over the marked range and brings its own name; the caller's name
    // counts without one, and the source's file title when that is null or empty.
    if (PlayListEntry* range = source->pi_CurrentRange) {
        start = range->ple_StartZeit;
        end = range->ple_EndZeit;
        top = range->ple_Top / 2;
        bottom = range->ple_Bottom / 2;
        CopyText(objectName, sizeof objectName, range->ple_Name);
    } else {
        const MarkedRange& r = source->pi_RangeInfo;
        start = std::min(r.ri_Left, r.ri_Right);
        end = std::max(r.ri_Left, r.ri_Right);
        top = r.ri_Top / 2;
        bottom = r.ri_Bottom / 2;
        CopyText(objectName, sizeof objectName, name && name[0] ? name : GetProjektFileTitle(source));
    }
    if (end < start) std::swap(start, end);

    PlayListEntry* last = nullptr;
    int32_t largestEnd = -1;
    ListNode* sourceNode = ListFirst(&source->pi_Tracks);
    // Source tracks are matched with VIP tracks from firstTrack on, and those past the last VIP
    // track are left out: four source tracks put at index 6 of 8 tracks give two objects.
    for (int32_t i = firstTrack; i < vipTracks && i < firstTrack + sourceTracks && sourceNode;
         ++i, sourceNode = ListNext(sourceNode)) {
        SampleInfo* track = TrackAt(vip, i);
        SampleInfo* sourceTrack = InsertProjektTrack(sourceNode);
        PlayListEntry* ple = CreatePlayListEntry(kInsertProjektModule, __LINE__);
        if (!ple) return nullptr;
        CopyText(ple->ple_Name, sizeof ple->ple_Name, objectName);
        ple->ple_Top = top;
        ple->ple_Bottom = bottom;
        ple->ple_WaveColor = InsertDefaults.vd_WaveColor;
        ple->ple_BackColor = InsertDefaults.vd_BackColor;
        if (!(InsertDefaults.vd_DisplayFlags & 0x2000)) {
            if (waveColor != kKeepColor) ple->ple_WaveColor = waveColor;
            if (color != kKeepColor) ple->ple_BackColor = color;
        }
        ple->ple_SourceStart = start;
        ple->ple_SourceEnd = end;
        ple->ple_StartZeit = position;
        ple->ple_EndZeit = position + (end - start);
        ple->ple_AltEnd = ple->ple_EndZeit;
        ple->ple_LoopStart = start;
        ple->ple_LoopEnd = end;
        ple->ple_SI = sourceTrack;
        ple->ple_PI = source;
        ple->ple_Flags = flags;
        ple->ple_Group = group;
        ple->ple_Group2 = 0;
        ple->ple_HotSpot = 0;
        ple->ple_Value2 = -1;
        ple->ple_Value3 = -1;
        for (int32_t k = 0; k < 16; ++k) {
            ple->ple_ChannelMap[0][k] = 0;
            ple->ple_ChannelMap[1][k] = uint8_t(k);
            ple->ple_ChannelMap[2][k] = 255;
            ple->ple_ChannelMap[3][k] = ple->ple_ChannelMap[4][k] = 255;
        }
        if (midi) {
            // A new MIDI object plays every channel of every source track.
            ple->ple_Short1 = int16_t(-1);
            ple->ple_Short2 = -1;
        }
        ple->ple_Tempo = float(source->pi_Tempo);
        const bool view = (vip->pi_State & kPsVipView) != 0;
        // The view state is asked first: such a VIP gets 0.5 even for kind 1.
        if (view) {
            ple->ple_Ratio1 = ple->ple_Ratio2 = 0.5;
        } else if (kind == 1) {
            ple->ple_Ratio1 = ple->ple_Ratio2 = 0.0;
        } else {
            ple->ple_Ratio1 = InsertDefaults.vd_Ratio1;
            ple->ple_Ratio2 = InsertDefaults.vd_Ratio2;
        }
        if (vip->pi_AutoFades && !midi) {
            const double rate = vip->pi_Rate * 0.001;
            ple->ple_FadeIn = int32_t(InsertDefaults.vd_FadeInMs * rate);
            ple->ple_FadeOut = int32_t((kind == 2 ? InsertDefaults.vd_FadeInMs : InsertDefaults.vd_FadeOutMs) * rate);
            const int32_t length = ple->ple_EndZeit - ple->ple_StartZeit;
            // Fades that would cross share the object equally: 10 ms at 48000 is 480 samples, and
            // two of 480 in a length of 600 become 300 each. The sum is taken in 64 bits because
            // two large fades could overflow 32.
            if (int64_t(ple->ple_FadeIn) + ple->ple_FadeOut > length) ple->ple_FadeIn = ple->ple_FadeOut = length / 2;
        }
        svc::edit::SetFadePresets(ple);
        if (InsertDefaults.vd_ObjectOption) ple->ple_Flags |= kPleProgramOption;
        // Has to come before the rate conversion below, which overwrites the values copied here.
        ple->ple_StretchLoopStart = ple->ple_LoopStart;
        ple->ple_StretchLoopEnd = ple->ple_LoopEnd;
        ple->ple_StretchStart = ple->ple_SourceStart;
        ple->ple_StretchEnd = ple->ple_SourceEnd;
        ple->ple_Stretch = 1.0f;
        if (InsertDefaults.vd_Flags2Option) ple->ple_Flags2 |= kPle2ProgramOption;
        if (InsertProjektCountBeatMarkers(source) >= 3) ple->ple_Flags2 |= kPle2BeatMarkers;
        ple->ple_Resampler.rs_Flags |= 2;

        // Rates of 0 or less take this branch too, so the division below has a usable divisor.
        if (source->pi_Rate == vip->pi_Rate || midi || vip->pi_Rate <= 0 || source->pi_Rate <= 0) {
            svc::engine::SetBeatMode(ple);
        } else {
            // Plain values in the VIP's rate, the stretched ones stay in source samples.
            const double s = double(source->pi_Rate) / vip->pi_Rate;
            ple->ple_Stretch = float(s);
            // From 96000 into 48000 s is 2: a region of 9600 to 57600 at position 1000 ends at
            // 1000 + 24000 = 25000, and its plain source range becomes 4800 to 28800.
            ple->ple_EndZeit = position + int32_t((ple->ple_EndZeit - position) / s);
            ple->ple_AltEnd = ple->ple_EndZeit;
            ple->ple_LoopStart = int32_t(ple->ple_LoopStart / s);
            ple->ple_LoopEnd = int32_t(ple->ple_LoopEnd / s);
            ple->ple_SourceStart = int32_t(ple->ple_SourceStart / s);
            // Derived from the object's length instead of divided, so that rounding cannot make
            // the source range a sample longer or shorter than the object.
            ple->ple_SourceEnd = ple->ple_SourceStart + (ple->ple_EndZeit - ple->ple_StartZeit);
            ple->ple_Flags2 = (ple->ple_Flags2 & ~kPle2StretchSlicing) | kPle2FreeValues;
            svc::engine::UpdateObjectResampleMode(ple);
        }
        svc::edit::ObjectChanged(ple);
        LockSample(sourceTrack);
        // Linked in with start and end final: its place depends on the start, and others may meet
        // it in the list from here on.
        InsertByPosition(track, ple);
        // An object past the project's end is not drawn yet; the new length is set once after the
        // loop and the whole project redrawn.
        if (ple->ple_EndZeit > vip->pi_Length)
            largestEnd = std::max(largestEnd, ple->ple_EndZeit);
        else if (redraw) svc::view::RedrawTrack(vip, track);
        if (outTrack) *outTrack = track;
        last = ple;
    }
    ++vip->pi_EditCount;
    if (largestEnd >= 0) {
        int64_t length = largestEnd;
        // A quarter is added on top, so an end at 1000000 gives a length of 1250000. The product
        // is formed in 64 bits, as five times a long project does not fit 32.
        if (!(vip->pi_State & kPsVipView)) length = std::min<int64_t>(length * 5 / 4, INT32_MAX);
        svc::edit::SetProjectLength(vip, int32_t(length));
        if (redraw) svc::view::RedrawProject(vip);
    }
    return last;
}

PlayListEntry* InsertProjektIntoVIPTrack(ProjektInfo* vip, int32_t position, int32_t track, uint32_t color,
                                         uint32_t waveColor, uint32_t flags, const char* name, int32_t wholeRange,
                                         int32_t redraw, SampleInfo** outTrack) {
    if (!vip) return nullptr;
    if (track < 0) track = 0;
    const int32_t count = TrackCount(vip);
    if (track < count) {
        ProjektInfo* source = Global ? Global->sb_CurrentWave : nullptr;
        int32_t from = position, to;
        // With wholeRange just the span of the marked range has to be free at position. Otherwise
        // anything from 0 to the project's end counts, so a track holding one object there gets a
        // new track in its place.
        if (wholeRange && source) {
            const MarkedRange& r = source->pi_RangeInfo;
            to = position + std::abs(r.ri_Right - r.ri_Left);
        } else {
            from = 0;
            to = vip->pi_Length;
        }
        if (TrackSpanTaken(TrackAt(vip, track), from, to)) {
            // The second argument names the track the new one follows, so the empty one takes the
            // index track and the occupied one moves down; -1 puts it first.
            if (!svc::edit::AddTrack(vip, track - 1)) return nullptr;
            if (track > 0) vip->pi_RangeInfo.ri_StartChannel = vip->pi_RangeInfo.ri_EndChannel = track;
        }
    } else {
        // Tracks are appended until the index exists: 3 tracks and track 5 add three, after 2, 3
        // and 4.
        for (int32_t n = count; n <= track; ++n)
            if (!svc::edit::AddTrack(vip, n - 1)) return nullptr;
    }
    return InsertProjektIntoVIP(vip, position, track, color, waveColor, flags, name, redraw, outTrack, 1, 1);
}

PlayListEntry* InsertProjektAtFreeTrack(ProjektInfo* vip, int32_t position, int32_t startTrack, uint32_t color,
                                        uint32_t waveColor, uint32_t flags, const char* name, int32_t redraw,
                                        SampleInfo** outTrack) {
    ProjektInfo* source = Global ? Global->sb_CurrentWave : nullptr;
    if (!vip || !source) return nullptr;
    const int32_t count = TrackCount(vip);
    if (startTrack < 0 || startTrack >= count) return nullptr;
    if (position < 0) position = 0;
    const int32_t length = source->pi_Length;
    int32_t end = svc::view::VisibleTrackEnd(vip);
    // A negative answer stands for no limit, and the limit is held to the track count.
    end = end < 0 ? count : std::min(end, count);
    for (int32_t t = startTrack; t < end; ++t)
        if (!TrackSpanTaken(TrackAt(vip, t), position, position + length))
            return InsertProjektIntoVIP(vip, position, t, color, waveColor, flags, name, redraw, outTrack, 1, 1);
    SampleInfo* track = TrackAt(vip, startTrack);
    ListNode* lastNode = ListLast(&track->si_PlayList);
    // No track is free, so the object goes on the start track behind the last one there: position
    // 500 with a last end of 800 becomes 800, while position 900 stays.
    if (lastNode) position = std::max(position, Obj(lastNode)->ple_EndZeit);
    return InsertProjektIntoVIP(vip, position, startTrack, color, waveColor, flags, name, redraw, outTrack, 1, 1);
}
