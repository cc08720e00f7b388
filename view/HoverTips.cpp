/*
 * Builds the tooltip texts for whatever lies under the mouse in a project view and chooses the
 * matching mouse cursor. ViewHoverText asks HoverTextAt for a text; that tries envelope points and
 * objects in the panes first, then the ruler strip, and hands the find to one of the text
 * builders, which format through Fill. ShowObjectDragInfo uses the same object texts to report
 * values for an object directly. OnSetCursor takes a separate path: CursorShapeAt picks a shape
 * number from the mouse mode, the running gesture and the hit, and StandardCursorFor turns it into
 * a system cursor. Nothing is stored here between calls, so results depend on the project,
 * MouseDrag and the playback state at that moment.
 */
#include "view/HoverTips.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "controls/ToolTip.h"
#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "edit/ObjectDrag.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "platform/ui/Input.h"
#include "project/Envelopes.h"
#include "project/ObjectValues.h"
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/MouseEdit.h"
#include "view/ObjectTool.h"
#include "view/PaneScroll.h"
#include "view/RangeDragDrop.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"

namespace {

// Bit in the tooltip's flags that ViewHoverText sets while the pointer is at a ruler marker or
// near the cursor, and clears otherwise.
constexpr int32_t kTipFlagMarker = 16;
// Bit of ple_EditState; while it is set, CursorShapeAt does not use the crossfade shapes for that
// object.
constexpr uint32_t kCrossfadeHeld = 0x80000000u;

// The program's own wording where the string table has none.
const char* Text(int32_t id) {
    // The number of %s slots and their order must agree with the arguments the builders pass for
    // the same id, because Fill assigns them purely by position.
    switch (id) {
        case 650: case 880: case 881: return "Object Start: %s";
        case 651: return "Fade In: %s";
        case 652: return "Object End: %s  Length: %s";
        case 653: return "Fade Out: %s";
        case 654: return "Object Volume: %s dB";
        case 655: return "Lock the object";
        case 656: return "Unlock the object";
        case 657: return "Volume: %s dB  Position: %s";
        case 658: return "Pan: Center  Position: %s";
        case 659: return "Surround: Center  Position: %s";
        case 661: return "Surround: %s %% front  Position: %s";
        case 662: return "Surround: %s %% rear  Position: %s";
        case 663: return "Pan left: %s dB  Position: %s";
        case 664: return "Pan right: %s dB  Position: %s";
        case 667: return "Actual Cursor Position";
        case 668: return "Range Start";
        case 669: return "Range End";
        case 670: return "Range Length";
        case 685: return "%s: %s  Position: %s";
        case 750: return "Fade-in offset: %s %%";
        case 751: return "Fade-out offset: %s %%";
        case 861: return "Level: %s dB  Position: %s";
        case 862: return "%s  Start: %s";
        case 882: return "Cursor: %s";
        case 883: return "Range Start: %s  Length: %s  End: %s";
        case 884: return "%s";
        case 885: return "Previous Range Start: %s  Length: %s  End: %s";
        case 886: return "Cursor: %s";
        case 887: return "Upper half: set the play cursor; lower half: mark a range";
        case 1069: return "Pitch: %s%s  (%s halftones)";
        case 1070: return "Stretch: %s  End: %s  Length: %s";
        case 1116: return "Resampling: %s  End: %s  Length: %s";
        default: return "";
    }
}
// The table's string comes first and Text(id) is only the fallback, so a loaded format may have
// fewer slots than the wording above. Fill copes with that.
const char* String(int32_t id) { return LoadResString(uint32_t(id), Text(id)); }

// Positions and lengths differ in the fourth argument of FormatProjectTime (0 here, 1 in Length),
// so a duration must go through Length and not through this one.
std::string Time(ProjektInfo* pi, int32_t position) {
    char t[kTimeTextSize];
    return FormatProjectTime(t, pi, position, 0, 1);
}
std::string Length(ProjektInfo* pi, int32_t length) {
    char t[kTimeTextSize];
    return FormatProjectTime(t, pi, length, 1, 1);
}
std::string Fixed(double v, int32_t decimals) {
    char t[32];
    std::snprintf(t, sizeof t, "%.*f", decimals, v);
    return t;
}

// Fills the format's %s one after another with the arguments (a format with fewer takes the
// last ones); "%%" stays a percent sign.
void Fill(char* text, int32_t size, const char* format, std::initializer_list<std::string> args) {
    // Counts the slots first, stepping over "%%" as a pair so that "%%s" is read as a percent sign
    // followed by the letter s and not as a slot.
    int32_t slots = 0;
    for (const char* p = format; *p; ++p)
        if (p[0] == '%' && p[1] == 's') ++slots;
        else if (p[0] == '%' && p[1] == '%') ++p;
    auto it = args.begin();
    // Drops leading arguments when there are too many: with {"Ctrl.", "63.8", time} and a format
    // of two slots, the name is skipped and value and time remain. Callers therefore put the most
    // dispensable argument first.
    for (int32_t skip = int32_t(args.size()) - slots; skip > 0 && it != args.end(); --skip) ++it;
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // A format with more slots than arguments gets nothing in the surplus ones instead of
            // reading past the list.
            if (it != args.end()) out += *it++;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    // The finished text goes out through "%s", so percent signs in object or marker names are not
    // interpreted again. A result longer than size is cut off and still terminated.
    std::snprintf(text, size_t(std::max(1, size)), "%s", out.c_str());
}

// Amplitude ratio to decibels: 0.5 gives about -6.02. A ratio of 0 would give minus infinity,
// which is why the callers substitute -90 before calling.
double Db(double ratio) { return 20.0 * std::log10(ratio); }
std::string OneDecimal(double v) {
    // Values that close to zero are flattened so that -0.04 prints as "0.0" and not as "-0.0".
    if (v > -0.1 && v < 0.1) v = 0.0;
    return Fixed(v, 1);
}

bool Playing() { return PlaybackRunning != 0; }

SampleInfo* TrackOf(ProjektInfo* pi, int32_t t) { return TrackAt(pi, t); }

// The object hit of a track: code kHit* and the object, two passes (bodies only in the second).
PlayListEntry* HitObjectOnTrack(ProjektInfo* pi, SampleInfo* si, PaneView* pv, int32_t pane, int32_t x, int32_t y,
                                int32_t* code) {
    // The list is walked from its end, so of overlapping objects the later entry wins. The first
    // pass ignores body hits, which lets an edge or handle of an earlier object win over the body
    // of a later one. The returned code still carries flag bits above 0x1F; it is left unwritten
    // when nothing is hit.
    const int32_t position = PixelToSamplePos(pv, x);
    for (int32_t pass = 0; pass < 2; ++pass)
        for (ListNode* n = ListLast(&si->si_PlayList); n; n = ListPrev(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            const int32_t c = HitTestObject(pi, si, pv, pane, o, x, y, position);
            if (!c || (pass == 0 && (c & 0x1F) == kHitBody)) continue;
            *code = c;
            return o;
        }
    return nullptr;
}

// Calls f(pane, track, view) for the track areas containing the point, until f returns true; the
// result tells whether that happened. Right and bottom edges are exclusive, so a point on the
// border of two adjoining areas belongs to one of them.
template <class F>
bool ForEachPaneTrackAt(ProjektInfo* pi, int32_t x, int32_t y, F f) {
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        // The shown range is clamped to the existing tracks, so TrackAt is not asked for an index
        // outside the project.
        for (int32_t t = std::max(0, first); t < std::min(end, TrackCount(pi)); ++t) {
            PaneView* pv = &TrackAt(pi, t)->si_Panes[p];
            if (x < pv->pv_Left || x >= pv->pv_Left + pv->pv_Width || y < pv->pv_Top || y >= pv->pv_Top + pv->pv_Height) continue;
            if (f(p, t, pv)) return true;
        }
    }
    return false;
}

// Turns the index of a found envelope into the type EnvelopeHoverText expects: 0, 1 and 19 pass
// unchanged, others move up by 100, so 5 becomes 105.
int32_t EnvelopeType(int32_t index) {
    if (index == 0 || index == 1 || index == 19) return index;
    return 100 + index;
}

}  // namespace

// Returns the id of the string used, which tells a caller which wording was chosen, for example
// centre against left or right. The value is treated as a signed word of -32768 to 32767, and a
// type without a case of its own is shown as a controller.
int32_t EnvelopeHoverText(char* text, int32_t size, ProjektInfo* pi, int32_t position, int32_t value, int32_t type,
                          const char* controller) {
    const std::string at = Time(pi, position);
    const double v = value;
    switch (type) {
        case kTipVolume: {
            // The word maps to a ratio from 0 to just under 1: 0 gives 0.5 and reads "-6.0", 32767
            // reads "0.0". The lowest value would take the logarithm of zero and is shown as -90.
            const double db = value < -32767 ? -90.0 : Db((v + 32768.0) / 65536.0);
            Fill(text, size, String(657), {OneDecimal(db), at});
            return 657;
        }
        case kTipPan: {
            const double m = std::fabs(v);
            // The level lost on the side being turned away from: 16384 gives 32768 / 16384 = 2,
            // about 6.0 dB. At full deflection the divisor would be zero, so 90 is used instead.
            const double db = m >= 32768 ? 90.0 : Db(32768.0 / (32768.0 - m));
            // Small deflections count as centre; with this formula that covers values up to 375 on
            // either side.
            if (db < 0.1) {
                Fill(text, size, String(658), {at});
                return 658;
            }
            // The sign picks only the wording; the number is printed as a negative level on both
            // sides.
            const int32_t id = value > 0 ? 664 : 663;
            Fill(text, size, String(id), {Fixed(-db, 1), at});
            return id;
        }
        case kTipSurround: {
            // Deflection in percent of 32768. Values from -32 to 32 stay under 0.1 percent and
            // read as centre; -16384 reads as 50.0 rear.
            const double f = v * 100.0 / 32768.0;
            if (f > -0.1 && f < 0.1) {
                Fill(text, size, String(659), {at});
                return 659;
            }
            if (f < 0) {
                Fill(text, size, String(662), {Fixed(-f, 1), at});
                return 662;
            }
            Fill(text, size, String(661), {Fixed(f + 1.0, 1), at});
            return 661;
        }
        case kTipWaveDrawing: {
            double db;
            SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
            if (!first || first->si_Bits == 16) db = value < -32767 ? -90.0 : Db((v + 32768.0) / 32768.0);
            else db = value == 0 ? -90.0 : Db(std::fabs(v) / 32768.0);
            Fill(text, size, String(861), {OneDecimal(db), at});
            return 861;
        }
        default: {
            // Spreads the word over 0 to 127.5: -32768 reads "0.0", 0 reads "63.8" and 32767 reads
            // "127.5".
            const double scaled = (v + 32768.0) * 127.5 / 65536.0;
            // An empty or null controller name becomes "Ctrl.". The name stands first so that a
            // format with two slots loses it and keeps value and position.
            Fill(text, size, String(685), {controller && controller[0] ? controller : "Ctrl.", Fixed(scaled, 1), at});
            return 685;
        }
    }
}

// Returns the id really used, which can differ from the one asked for, or 0 for a null object or
// an unknown id. On 0 the text is left untouched, so a caller must not show it.
int32_t ObjectHoverText(char* text, int32_t size, ProjektInfo* pi, const PlayListEntry* o, int32_t id) {
    if (!o) return 0;
    const bool pitchMode = (EffectiveMouseMode(pi) & kMmPitch) != 0;
    switch (id) {
        case 650: case 880: case 881: Fill(text, size, String(id), {Time(pi, o->ple_StartZeit)}); return id;
        case 651: Fill(text, size, String(id), {Length(pi, o->ple_FadeIn)}); return id;
        case 653: Fill(text, size, String(id), {Length(pi, o->ple_FadeOut)}); return id;
        case 652: {
            const std::string end = Time(pi, o->ple_EndZeit), length = Length(pi, o->ple_EndZeit - o->ple_StartZeit);
            // In pitch mode the end of an object with a stretch factor also shows that factor,
            // with three decimals. kPle2FreeValues decides between the resampling and the stretch
            // wording; a factor of 0 falls through to the plain end and length text.
            if (pitchMode && o->ple_Stretch != 0.0f) {
                const int32_t sid = (o->ple_Flags2 & kPle2FreeValues) ? 1116 : 1070;
                Fill(text, size, String(sid), {Fixed(o->ple_Stretch, 3), end, length});
                return sid;
            }
            Fill(text, size, String(id), {end, length});
            return id;
        }
        case 654: {
            // The volume is read as unsigned with 65536 as unity: 65536 reads "0.0" and 32768
            // reads "-6.0". Zero and values above 0x80007FFF are shown as -90.
            const uint32_t w = uint32_t(o->ple_Volume);
            const double db = (w >= 1 && w <= 0x80007FFFu) ? Db(double(w) / 65536.0) : -90.0;
            Fill(text, size, String(id), {OneDecimal(db)});
            return id;
        }
        case 750: Fill(text, size, String(id), {Fixed(o->ple_Ratio1 * 100.0, 0)}); return id;
        case 751: Fill(text, size, String(id), {Fixed(o->ple_Ratio2 * 100.0, 0)}); return id;
        case 655: case 656: Fill(text, size, String(id), {}); return id;
        case 862: Fill(text, size, String(id), {o->ple_Name, Time(pi, o->ple_StartZeit)}); return id;
        default: return 0;
    }
}

// Shows the value named by kind in the project's tooltip, whatever lies under the pointer and also
// during playback, since it does not pass through HoverTextAt.
void ShowObjectDragInfo(ProjektInfo* pi, const PlayListEntry* o, int32_t kind) {
    // Indexed by kind: volume, start, end, fade in, fade out, start again under its second id,
    // then the two fade offsets. The range check below must follow any change in the length of
    // this table.
    static const int32_t kIds[] = {654, 650, 652, 651, 653, 880, 750, 751};
    if (!pi || !o || kind < 0 || kind > 7) return;
    controls::CToolTip* tip = ProjectToolTip(pi);
    char text[kTipTextSize];
    if (tip && ObjectHoverText(text, int32_t(sizeof text), pi, o, kIds[kind])) tip->ShowText(text);
}

// Builds a lead that depends on the marker's flags, then adds the position. The CD kinds are
// tested first, so they take precedence over the punch flags and the plain name.
int32_t MarkerHoverText(char* text, int32_t size, ProjektInfo* pi, const PlayListEntry* m) {
    if (!m) return 0;
    std::string lead;
    const uint32_t k = m->ple_Flags;
    char buf[160];
    if (k & (kMarkerCdAny | kMarkerCdEnd)) {
        int32_t track = 0, index = 0;
        // CD numbers are not stored in the marker but counted along the list up to and including
        // m. A track marker restarts the sub index: for track, sub, sub, track, sub the last one
        // reads "CD Sub Index 1 Track 2". The numbers thus rely on the list's order.
        for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* e = FromNode<PlayListEntry>(n);
            if (e->ple_Flags & kMarkerCdTrack) ++track, index = 0;
            if (e->ple_Flags & kMarkerCdSubIndex) ++index;
            if (e == m) break;
        }
        if (k & kMarkerCdTrack) std::snprintf(buf, sizeof buf, "CD Track Index %d", track);
        else if (k & kMarkerCdSubIndex) std::snprintf(buf, sizeof buf, "CD Sub Index %d Track %d", index, track);
        else if (k & kMarkerCdPause) std::snprintf(buf, sizeof buf, "CD Pause Index");
        else std::snprintf(buf, sizeof buf, "CD End Index");
        lead = buf;
        // A name starting with "Marker" is taken as a default name and left out. This is a
        // case-sensitive prefix test, unlike the whole-name comparison used for ordinary markers
        // below.
        if (std::strncmp(m->ple_Name, "Marker", 6) != 0) lead += std::string(" - Name: ") + m->ple_Name;
    } else if (k & 0x2000) {
        lead = "Punch In Marker";
    } else if (k & 0x4000) {
        lead = "Punch Out Marker";
    } else if (strcasecmp(m->ple_Name, "Marker") == 0) {
        lead = m->ple_Name;
    } else {
        std::snprintf(buf, sizeof buf, "Marker: %s", m->ple_Name);
        lead = buf;
    }
    // A marker's place is ple_SourceStart, not the ple_StartZeit that the object texts use.
    lead += " - Position: " + Time(pi, m->ple_SourceStart);
    const char* frame = String(884);
    // An empty frame string would swallow the whole text, so it is replaced by a bare slot.
    if (!frame[0]) frame = "%s";
    Fill(text, size, frame, {lead});
    return 884;
}

// lower selects the string for the lower half of the ruler strip. The cursor position is the left
// end of the project's range.
int32_t CursorHoverText(char* text, int32_t size, ProjektInfo* pi, int32_t lower) {
    const int32_t id = lower ? 886 : 882;
    const std::string at = Time(pi, pi->pi_RangeInfo.ri_Left);
    const char* s = String(id);
    if (s[0]) Fill(text, size, s, {at});
    else Fill(text, size, "%s:%s", {String(667), at});
    return id;
}

// A null range means the project's current one, and an id of 0 means 883. Returns the id used, or
// 667 when the range is empty and only a cursor position is shown.
int32_t RangeHoverText(char* text, int32_t size, ProjektInfo* pi, const MarkedRange* range, int32_t id) {
    const MarkedRange& r = range ? *range : pi->pi_RangeInfo;
    if (!id) id = 883;
    // The two ends may be stored in either order, so they are sorted before the length is taken;
    // otherwise it could come out negative.
    const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
    if (a == b) {
        Fill(text, size, "%s %s", {String(667), Time(pi, a)});
        return 667;
    }
    const char* s = String(id);
    if (s[0]) {
        // Order is start, length, end. A translated format with only two slots loses the start.
        Fill(text, size, s, {Time(pi, a), Length(pi, b - a), Time(pi, b)});
    } else {
        Fill(text, size, "%s %s; %s %s; %s %s",
             {String(668), Time(pi, a), String(670), Length(pi, b - a), String(669), Time(pi, b)});
    }
    return id;
}

// Returns 1 when something was found at the point, even if it has no text; callers must check
// text[0] before showing it. During playback, or without a project or buffer size, it returns 0
// and does not touch the buffer.
int32_t HoverTextAt(ProjektInfo* pi, int32_t x, int32_t y, char* text, int32_t size) {
    if (!pi || Playing() || size <= 0) return 0;
    text[0] = 0;
    int32_t result = 0;
    const bool vip = pi->pi_Kind == kProjektVip;
    const bool waveView = (pi->pi_State & kPsVipView) != 0;
    ForEachPaneTrackAt(pi, x, y, [&](int32_t pane, int32_t t, PaneView* pv) {
        SampleInfo* si = TrackOf(pi, t);
        if (vip) {
            int32_t index = 0;
            // Envelope points are tested before objects, so a point lying on top of an object gets
            // the tip.
            if (RubberListEntry* point = FindEnvelopePointAt(pi, si, pane, x, y, &index)) {
                EnvelopeHoverText(text, size, pi, point->rle_Position, point->rle_Value, EnvelopeType(index));
                // Sets result and returns true, which ends the walk over panes and tracks. The
                // other returns of this form do the same.
                return result = 1, true;
            }
            int32_t code = 0;
            if (PlayListEntry* o = HitObjectOnTrack(pi, si, pv, pane, x, y, &code)) {
                code &= 0x1F;
                // With kPsVipView set only the object's button gets a text. Other hits still count
                // as found, with an empty text, so the ruler is not searched.
                if (waveView && code != kHitButton) return result = 1, true;
                int32_t id = 0;
                switch (code) {
                    // A body hit inside the range zone gives no text but still ends the search.
                    case kHitBody: id = IsInRangeZone(pi, pv, y) ? 0 : 862; break;
                    case kHitStart: id = 650; break;
                    case kHitEnd: id = 652; break;
                    case kHitFadeIn: id = 651; break;
                    case kHitFadeOut: id = 653; break;
                    case kHitFadeInAnchor: id = 750; break;
                    case kHitFadeOutAnchor: id = 751; break;
                    case kHitVolume: id = 654; break;
                    case kHitButton: id = (o->ple_Flags & kPleLocked) ? 656 : 655; break;
                    default: break;
                }
                if (id) ObjectHoverText(text, size, pi, o, id);
                return result = 1, true;
            }
        }
        return false;
    });
    if (result) return 1;
    PaneView* pv = nullptr;
    int32_t position = 0;
    // 0 means the point is outside the ruler strips and 2 means the lower half. From here on a
    // result of 1 is certain, because the general hint at the end catches the rest.
    const int32_t half = FindRulerStripAt(pi, x, y, &position, &pv);
    if (!half) return 0;
    int32_t pane = 0, nearCursor = 0;
    if (PlayListEntry* m = FindMarkerInRulerStrip(pi, x, y, 0, 1, &pane, &nearCursor)) {
        MarkerHoverText(text, size, pi, m);
        return 1;
    }
    const bool cursor = pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right;
    // The cursor text applies only while the range is empty; with a range marked, its left end is
    // not treated as a cursor.
    if (nearCursor && cursor) {
        CursorHoverText(text, size, pi, half == 2);
        return 1;
    }
    if (half == 2) {
        // 8 stands for the previous range, whose values come from the first history entry, and 4
        // for the current one.
        const int32_t on = FindRangeInRulerStrip(pi, pv, x);
        if (on == 8) {
            RangeHoverText(text, size, pi, &pi->pi_RangeHistory[0], 885);
            return 1;
        }
        if (on == 4) {
            RangeHoverText(text, size, pi, nullptr, 883);
            return 1;
        }
    }
    Fill(text, size, String(887), {});
    return 1;
}

// Returns 1 when something is under the pointer. With a null tip it only answers that question and
// shows nothing.
int32_t ViewHoverText(ProjektInfo* pi, int32_t x, int32_t y, controls::CToolTip* tip) {
    char text[kTipTextSize];
    // Cleared before the hit test, so that the flag from an earlier position does not survive when
    // this call finds nothing or returns early.
    if (tip) tip->SetFlags(0, kTipFlagMarker);
    if (!HoverTextAt(pi, x, y, text, sizeof text)) return 0;
    if (!tip) return 1;
    int32_t pane = 0, near = 0;
    if (FindMarkerInRulerStrip(pi, x, y, 0, 1, &pane, &near) || near) tip->SetFlags(kTipFlagMarker, kTipFlagMarker);
    if (text[0]) tip->ShowText(text);
    return 1;
}

// ---- cursor shapes ------------------------------------------------------------------------

int32_t CursorShapeAt(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || !(DrawModeOf(pi)->dm_ObjectFlags & kDmMouseCursors)) return 0;
    if (RangeDragDropRunning()) return kCursorDrop;
    const int32_t mode = EffectiveMouseMode(pi);
    // Narrower than the vip of HoverTextAt: a project with kPsVipView set counts as a wave view
    // here and gets no object shapes.
    const bool vip = pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView);
    const bool waveOrView = pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView);
    if (PaneCount(pi) > 1)
        if (ProjektViewState* vs = ViewStateOf(pi, false)) {
            // The divider below the first pane is two pixels high: its bottom coordinate and the
            // next row.
            const int32_t bottom = vs->vw_PaneRect[0].bottom;
            if (y == bottom || y == bottom + 1) return kShapeSizeNS;
        }
    int32_t pane = 0, nearCursor = 0;
    if (FindMarkerInRulerStrip(pi, x, y, 0, 1, &pane, &nearCursor)) return (mode & kMmPitch2) ? 547 : kShapeSizeWE;
    // Keeps the sizing shape during a marker drag even when the pointer has left the marker.
    if (MouseDrag.md_Gesture == kGestureMarker) return kShapeSizeWE;
    int32_t border = -1;
    if (FindTrackHeaderAt(pi, x, y, nullptr, nullptr, &border) >= 0 && border >= 0) return kShapeSizeNS;
    int32_t track = -1;
    PaneView* pv = FindPaneViewAt(pi, x, y, &track);
    if (pv) {
        if (vip && (mode & kMmPitch2)) return 547;
        // Scrubbing while the scrub tool is not the current mode still shows the scrub shape,
        // ahead of the tool's own one.
        if (IsScrubbing() && !(mode & kMmScrub)) return 431;
        // Cut and zoom are compared as the whole mode, while the other tools are tested as bits
        // that may be combined.
        if (vip && mode == kMmCut) return 409;
        if (mode == kMmZoom) return 408;
        if (waveOrView && WaveMouseModeOf(pi)) return 204;
        if (mode & kMmScrub) {
            // In scrubbing mode 1 the shape follows the direction: 458 for a speed of zero or
            // more, 459 for a negative one.
            if (IsScrubbing() && PlaySettings.ScrubbingMode == 1) return GetPlaybackSpeed() >= 0 ? 458 : 459;
            return 431;
        }
        // Objects are hit-tested only while no gesture is running, so the shape does not change
        // with the objects a drag passes over.
        if (vip && (mode & (kMmObjects | kMmScrub)) && MouseDrag.md_Gesture == kGestureNone) {
            SampleInfo* si = TrackAt(pi, track);
            const int32_t paneIndex = std::clamp(pv->pv_PaneIndex, 0, 2);
            int32_t code = 0;
            if (PlayListEntry* o = si ? HitObjectOnTrack(pi, si, pv, paneIndex, x, y, &code) : nullptr) {
                // Tested on the full code, since the mask in the switch below removes this flag.
                const bool cross = (code & kHitBeforeAltEnd) && !(o->ple_EditState & kCrossfadeHeld);
                switch (code & 0x1F) {
                    case kHitBody:
                        if (IsInRangeZone(pi, pv, y)) return 209;
                        // The range zone has priority over the move zone; a body hit in neither
                        // gives 0 and leaves the cursor alone.
                        return IsInMoveZone(pi, pv, o, y) ? (cross ? 460 : 463) : 0;
                    case kHitStart: return cross ? 461 : 462;
                    case kHitEnd: return (mode & kMmPitch) ? 548 : (cross ? 461 : 462);
                    case kHitVolume: return kShapeSizeNS;
                    case kHitButton: return 457;
                    default: return cross ? 461 : 462;
                }
            }
            if (IsInRangeZone(pi, pv, y)) return 209;
        }
        if (mode & kMmRanges) return 209;
    }
    return 0;
}

// Several shape numbers share one system cursor, for instance 458 and 459 for both scrub
// directions. A shape added to CursorShapeAt shows as an arrow until it is listed here.
int32_t StandardCursorFor(int32_t shape) {
    switch (shape) {
        case kShapeSizeNS: return ui::IDC_SIZENS;
        case kShapeSizeWE: case 461: case 462: case 548: return ui::IDC_SIZEWE;
        case 204: case 205: case 208: case 209: case 457: return ui::IDC_CROSS;
        case 408: case 409: case 547: return ui::IDC_UPARROW;
        case 431: case 458: case 459: case 460: case 463: case kCursorDrop: return ui::IDC_SIZEALL;
        case kCursorNoDrop: return ui::IDC_NO;
        default: return ui::IDC_ARROW;
    }
}

int32_t OnSetCursor(ProjektInfo* pi, int32_t x, int32_t y) {
    const int32_t shape = CursorShapeAt(pi, x, y);
    // Returning 0 without setting a cursor tells the caller that the choice is still open.
    if (shape == 0) return 0;
    ui::SetCursor(ui::LoadCursor(nullptr, StandardCursorFor(shape)));
    return 1;
}
