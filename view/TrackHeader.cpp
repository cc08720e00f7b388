/*
 * Draws the track headers and project buttons of a view and handles clicks and drags on the volume
 * and pan controls. Control geometry and state live in two tables keyed by track and project
 * address, and looking up an entry refreshes its buttons from the flags stored in the track or
 * project. A slider change runs from the click or drag through SetTrackVolume or SetTrackPan to
 * the mixer service, then back through the format functions to the slider and its label. Drawing
 * also computes the knob position that later clicks are tested against, so a slider has to be
 * drawn before it can be hit correctly. One drag at a time is held in Drag, from BeginSliderDrag
 * to EndSliderDrag.
 */
#include "view/TrackHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "controls/services/EditUiService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/EnvelopeUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/PlaybackUiService.h"
#include "controls/services/RecordUiService.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "platform/ui/Window.h"
#include "project/Envelopes.h"
#include "view/DrawModes.h"
#include "view/EnvelopePainter.h"
#include "view/GdiOwners.h"
#include "view/HeaderLabels.h"
#include "view/Redraw.h"
#include "view/TitleDisplay.h"
#include "view/ViewCalls.h"


namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kTrackHeaderBlack = RGB(0, 0, 0);
constexpr COLORREF kKnobDefault = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kKnobMoved = RGB(0x80, 0x80, 0x80);

// Entries of an unordered_map keep their address when the table grows, so pointers to controls
// stay valid until the track's entry is erased.
std::unordered_map<const SampleInfo*, TrackControls>& TrackTables() {
    static std::unordered_map<const SampleInfo*, TrackControls> t;
    return t;
}
std::unordered_map<const ProjektInfo*, ProjectControls>& ProjectTables() {
    static std::unordered_map<const ProjektInfo*, ProjectControls> t;
    return t;
}

// The state of the one drag in progress; a null control means none. The control points into the
// track's table entry and is valid only as long as that entry. Faders move relative to lastX,
// which is updated with each step, while labels measure from the fixed startY. An anchorDb of
// -10000 marks a label value not yet taken.
struct DragState {
    SampleInfo* track = nullptr;
    HeaderElement* control = nullptr;
    int32_t lastX = 0, startY = 0;
    double anchorDb = -10000;
} Drag;

// The view's DC when none is given.
class HeaderDC {
public:
    // A DC passed in is borrowed. One fetched here is also kept in own_, so the destructor
    // releases just that one. Without a window get() returns null, which callers have to test.
    HeaderDC(ProjektInfo* pi, ui::DC* dc) : dc_(dc) {
        if (!dc_) {
            hwnd_ = ViewWindowOf(pi);
            if (hwnd_) dc_ = own_ = ui::GetDC(hwnd_);
        }
    }
    ~HeaderDC() {
        if (own_) ui::ReleaseDC(hwnd_, own_);
    }
    ui::DC* get() const { return dc_; }

private:
    ui::DC* dc_;
    ui::DC* own_ = nullptr;
    HWND hwnd_ = nullptr;
};

bool Buttons(const ProjektInfo* pi) { return (DrawModeOf(pi)->dm_ObjectFlags & kDmButtons) != 0; }
bool HasLength(const ProjektInfo* pi) { return pi && pi->pi_Length > 0; }

void TrackHeaderFill(ui::DC* dc, const RECT& r, COLORREF c) {
    OwnedBrush b(ui::CreateSolidBrush(c));
    ui::FillRect(dc, &r, b);
}
void HLine(ui::DC* dc, int32_t x0, int32_t x1, int32_t y, COLORREF c) { TrackHeaderFill(dc, RECT{x0, y, x1, y + 1}, c); }
void VLine(ui::DC* dc, int32_t x, int32_t y0, int32_t y1, COLORREF c) { TrackHeaderFill(dc, RECT{x, y0, x + 1, y1}, c); }

// The look of a button that has neither a skin image nor its own paint function. Pressing swaps
// the fill and the light and dark edges, which makes the raised bevel look sunken.
void PlainButton(const HeaderElement* he, ui::DC* dc, const ProjektInfo* pi, bool pressed) {
    const int32_t x = he->he_X, y = he->he_Y, w = std::max(3, he->he_Width), h = he->he_Height;
    TrackHeaderFill(dc, RECT{x, y, x + w, y + h}, pressed ? he->he_PressedColour : he->he_NormalColour);
    const COLORREF light = pressed ? kTrackHeaderBlack : kWhite, dark = pressed ? kWhite : kTrackHeaderBlack;
    HLine(dc, x, x + w, y, light);
    VLine(dc, x, y, y + h, light);
    HLine(dc, x, x + w, y + h - 1, dark);
    VLine(dc, x + w - 1, y, y + h, dark);
    // Buttons of 13 pixels or less have no room for a caption and stay blank.
    if (h > 13 && he->he_Text[0]) {
        if (IsVerticalDisplay(pi)) {
            DrawColoredText(pi, dc, x, y + 2, he->he_Text, 0, kWhite);
            return;
        }
        const int32_t tw = MeasureText(dc, he->he_Text, 0).cx;
        // Centres the text between margins of 7 pixels: width 60 and text 30 leave 16 spare, so it
        // starts at x + 15. A text too wide for that starts at the left margin.
        const int32_t tx = x + 7 + std::max(0, (w - 14 - tw) / 2);
        // The white copy, one pixel right and down, goes first so that the black text lies on top
        // and looks embossed.
        DrawColoredText(pi, dc, tx + 1, y + 2, he->he_Text, 0, kWhite);
        DrawColoredText(pi, dc, tx, y + 1, he->he_Text, 0, kTrackHeaderBlack);
    }
}

// Acts on the first change alone, since the caption's star depends just on the count being
// non-zero. The count is set before the title is rebuilt, because the title reads it.
void MarkModified(ProjektInfo* pi) {
    if (pi->pi_EditCount == 0) {
        pi->pi_EditCount = 1;
        UpdateProjectTitle(pi);
    }
}

// The slider and label pair of the track as its value changes.
void RedrawSlider(ProjektInfo* pi, SampleInfo* si, bool pan) {
    // The format call must come first: it writes the value text into the slider, and
    // DrawTrackSlider copies that text into the label.
    TrackControls* tc = TrackControlsOf(si);
    if (pan) {
        FormatTrackPan(pi, si);
        DrawTrackSlider(pi, &tc->tc_Controls[kTcPan], si->si_Pan, &tc->tc_Controls[kTcPanLabel]);
    } else {
        FormatTrackVolume(pi, si);
        DrawTrackSlider(pi, &tc->tc_Controls[kTcVolume], si->si_Volume, &tc->tc_Controls[kTcVolumeLabel]);
    }
}

// Level plus 32768 is the gain on a scale of 65536. So 32767 is practically 0 dB, 0 is -6 dB and
// the fader's top of 98303 about +6 dB. The bottom value has gain zero and is reported as -90 in
// place of a logarithm of zero.
double LevelToDb(int32_t level) {
    if (level <= -32768) return -90.0;
    return 20.0 * std::log10((double(level) + 32768.0) / 65536.0);
}

}  // namespace

namespace {

// Changes just the given bits, so highlight, value box and other state bits of the element
// survive.
void SetOn(HeaderElement& he, bool on, uint32_t bits = kHeOn) { he.he_State = on ? (he.he_State | bits) : (he.he_State & ~bits); }

// The buttons show the track flags, so an undo step or a loaded file shows as it is.
void ButtonsFromTrackFlags(SampleInfo* si, TrackControls* tc) {
    const uint32_t f = si->si_Flags;
    HeaderElement* c = tc->tc_Controls;
    SetOn(c[kTcMute], f & 0x1);
    // The second state needs the mute bit as well as the top bit; the top bit alone leaves the
    // button off.
    SetOn(c[kTcMute], (f & 0x1) && (f & 0x80000000u), kHeSecondState);
    SetOn(c[kTcSolo], f & 0x4);
    SetOn(c[kTcLock], f & 0x40);
    SetOn(c[kTcRecord], f & (0x100 | 0x10000000));
    // Bit 0x10000000 lights the button and also selects the second look, while 0x100 only lights
    // it.
    SetOn(c[kTcRecord], f & 0x10000000, kHeSecondState);
    SetOn(c[kTcVolumeCurve], f & 0x4000);
    // Which flag stands for the pan curve depends on the track's format bits, so both have to be
    // considered when the flags change.
    SetOn(c[kTcPanCurve], (si->si_Format & 0x1800) ? (f & 0x8000) : (f & 0x40000));
}

void ButtonsFromViewRecord(const ProjektInfo* pi, ProjectControls* pc) {
    const ProjektViewRecord& r = pi->pi_ViewRecord;
    for (int32_t i = 0; i < 4; ++i) {
        // The low two bits come from the view record and the rest of the button's state is kept.
        pc->pc_Rows[0][i].he_State = (pc->pc_Rows[0][i].he_State & ~3u) | (r.pvr_StateButtons[i] & 3u);
        pc->pc_Rows[1][i].he_State = (pc->pc_Rows[1][i].he_State & ~3u) | (r.pvr_ZoomButtons[i] & 3u);
    }
    SetOn(pc->pc_Singles[7], r.pvr_Flags & kPvBussesFolded);
    SetOn(pc->pc_Singles[8], r.pvr_Flags & kPvMarkersLocked);
}

}  // namespace

// Creates the entry on first use and refreshes the flag-driven buttons on each call. A state
// written straight into one of those buttons therefore lasts until the next call; a lasting change
// belongs in si_Flags. Slider ranges are set once, at creation.
TrackControls* TrackControlsOf(SampleInfo* si) {
    if (!si) return nullptr;
    auto [it, made] = TrackTables().try_emplace(si);
    if (made) InitTrackSliders(&it->second);
    ButtonsFromTrackFlags(si, &it->second);
    return &it->second;
}

// Pointers from TrackControlsOf for this track are invalid afterwards. The next lookup makes a new
// entry with default sliders and no geometry.
void ForgetTrackControls(SampleInfo* si) { TrackTables().erase(si); }

void InitTrackSliders(TrackControls* tc) {
    if (!tc) return;
    for (HeaderElement& he : tc->tc_Controls) {
        he.he_NormalColour = RGB(0xC0, 0xC0, 0xC0);
        he.he_PressedColour = RGB(0x80, 0x80, 0x80);
    }
    // The range covers gain 0 to almost twice full level, or about +6 dB. The default of 32767 is
    // 0 dB and sits in the middle of the travel.
    HeaderElement& v = tc->tc_Controls[kTcVolume];
    v.he_Min = -32768;
    v.he_Max = 98303;
    v.he_Default = 32767;
    v.he_PageStep = 1000;
    v.he_KnobWidth = 10;
    HeaderElement& p = tc->tc_Controls[kTcPan];
    p.he_Min = -32768;
    p.he_Max = 32767;
    p.he_Default = 0;
    p.he_PageStep = 1000;
    p.he_KnobWidth = 10;
    tc->tc_Controls[kTcVolumeLabel].he_State |= kHeValueBox;
    tc->tc_Controls[kTcPanLabel].he_State |= kHeValueBox;
}

// Works like the track lookup: the row buttons and two of the single buttons are reloaded from the
// project's view record on each call, so that record is the place for a lasting change.
ProjectControls* ProjectControlsOf(ProjektInfo* pi) {
    if (!pi) return nullptr;
    ProjectControls* pc = &ProjectTables()[pi];
    ButtonsFromViewRecord(pi, pc);
    return pc;
}
void ForgetProjectControls(ProjektInfo* pi) { ProjectTables().erase(pi); }

bool IsSecondOfLinkedPair(const ProjektInfo* pi, const SampleInfo* si) {
    return pi && si && (pi->pi_Format & 0x1000) && (si->si_Flags & 0x8000);
}

// The mixer's own pairing has priority over neighbouring tracks. Failing that, in a project with
// the linked format bit, a track flagged 0x8000 is the second of a pair and finds the one before
// it. An unflagged track finds the one after it, provided that one carries the flag.
SampleInfo* GetLinkedPartner(ProjektInfo* pi, SampleInfo* si) {
    if (!pi || !si) return nullptr;
    if (SampleInfo* partner = nullptr; svc::mixerui::PairedTrack(pi, si, &partner)) return partner;
    if (!(pi->pi_Format & 0x1000)) return nullptr;
    if (si->si_Flags & 0x8000) {
        ListNode* prev = ListPrev(AsNode(si));
        return prev ? FromNode<SampleInfo>(prev) : nullptr;
    }
    ListNode* next = ListNext(AsNode(si));
    SampleInfo* n = next ? FromNode<SampleInfo>(next) : nullptr;
    return n && (n->si_Flags & 0x8000) ? n : nullptr;
}

void DrawRaisedButton(const HeaderElement* he, ui::DC* dc, const ProjektInfo* pi) {
    if (!he || !dc) return;
    // An element's own paint function replaces the plain look entirely.
    if (he->he_PaintNormal) return he->he_PaintNormal(he, dc, pi);
    PlainButton(he, dc, pi, false);
}

void DrawPressedButton(const HeaderElement* he, ui::DC* dc, const ProjektInfo* pi) {
    if (!he || !dc) return;
    if (he->he_PaintPressed) return he->he_PaintPressed(he, dc, pi);
    PlainButton(he, dc, pi, true);
}

// A height of zero or less marks a control that is not laid out, and nothing is drawn for it.
// Elements with an id come from the skin; the others are painted by hand. With a null dc the
// view's own DC is used for this one call.
void DrawTrackButton(HeaderElement* he, ProjektInfo* pi, ui::DC* dc) {
    if (!he || he->he_Height <= 0) return;
    HeaderDC view(pi, dc);
    if (!view.get()) return;
    if (he->he_Id) {
        const bool on = he->he_State & kHeOn, second = he->he_State & kHeSecondState;
        // The skin image index is 2 with both bits set, 1 with either of them and 0 with none.
        DrawHeaderElement(pi, he, view.get(), on && second ? 2 : (on || second) ? 1 : 0);
    } else if (he->he_State & kHeOn) {
        DrawPressedButton(he, view.get(), pi);
    } else {
        DrawRaisedButton(he, view.get(), pi);
    }
}

// The right and bottom edges count as inside: a control at x = 10 with width 20 is hit from 10 to
// 30. Controls that touch share that border, so the one tested first gets the click.
bool HitTrackControl(const HeaderElement* he, int32_t x, int32_t y) {
    return he && he->he_Height > 0 && x >= he->he_X && x <= he->he_X + he->he_Width && y >= he->he_Y &&
           y <= he->he_Y + he->he_Height;
}

// Flips the picture only. Where the button mirrors a track flag, the next TrackControlsOf call
// sets it back unless the flag was changed too.
void ToggleTrackButton(ProjektInfo* pi, HeaderElement* he) {
    if (!he) return;
    he->he_State ^= kHeOn;
    DrawTrackButton(he, pi, nullptr);
}

double FormatTrackVolume(ProjektInfo* pi, SampleInfo* si) {
    (void)pi;
    if (!si) return -90.0;
    const double db = LevelToDb(si->si_Volume);
    HeaderElement& slider = TrackControlsOf(si)->tc_Controls[kTcVolume];
    // The default level of 32767 computes to a tiny negative number, which would otherwise print
    // with a minus sign.
    if (std::fabs(db) < 0.01)
        std::snprintf(slider.he_Text, 31, "%.0f dB", 0.0);
    else
        std::snprintf(slider.he_Text, 31, "%.1f", db + 0.01);
    return db;
}

double FormatTrackPan(ProjektInfo* pi, SampleInfo* si) {
    (void)pi;
    if (!si) return 0.0;
    // The cap keeps the divisor below at 1 or more. The result is signed by side: 16384 gives 20 *
    // log10(2), about +6.0 to the right, and -16384 about -6.0. The extremes come out just beyond
    // 90 and are clamped.
    const int32_t p = std::min(si->si_Pan, 32767);
    double db;
    if (p < -32767)
        db = -90.0;
    else if (p < 0)
        db = 20.0 * std::log10((p + 32768.0) / 32768.0);
    else
        db = 20.0 * std::log10(32768.0 / (32768.0 - p));
    db = std::clamp(db, -90.0, 90.0);
    TrackControls* tc = TrackControlsOf(si);
    std::snprintf(tc->tc_Controls[kTcPan].he_Text, 31, "%.1f", db);
    // The highlight marks a track that has surround settings, even when its pan value is at the
    // default.
    const bool surround = svc::mixerui::HasSurroundPanSettings(si) != 0;
    uint32_t& st = tc->tc_Controls[kTcPan].he_State;
    st = surround ? (st | kHeHighlight) : (st & ~kHeHighlight);
    return db;
}

// Leaves the drawing to the caller, unlike SetTrackPan, so a visible change needs RedrawSlider
// afterwards.
void SetTrackVolume(ProjektInfo* pi, SampleInfo* si, int32_t level) {
    if (!pi || !si) return;
    // Makes 0 dB easy to hit: levels from 32501 to 32999, about 0.03 dB to either side, become
    // exactly 32767.
    if (level > 32500 && level < 33000) level = 32767;
    const int32_t old = si->si_Volume;
    svc::mixerui::SetTrackLevel(pi, si, level);
    // Compares the stored level and not the argument, because the mixer call decides what ends up
    // in the track.
    if (si->si_Volume != old) MarkModified(pi);
}

// Sets the pan and takes the pan envelope along, redraws the slider and tells the mixer last. The
// old value has to be saved before the assignment because the rescaling needs both values.
void SetTrackPan(ProjektInfo* pi, SampleInfo* si, int32_t pan) {
    if (!pi || !si) return;
    const int32_t old = si->si_Pan;
    // This call and the matching one below enclose the rescaling; an early return between them
    // would leave the envelope with a single inversion.
    InvertEnvelope(pi, si, 1, -1, nullptr);
    si->si_Pan = pan;
    if (pan != old) MarkModified(pi);
    if (((pi->pi_Surround.sl_Switch) || (si->si_Flags & 0x10000)) && !(si->si_Flags & 0x40000000))
        svc::mixerui::SetSurroundPan(pi, si, int32_t((pan + 32768.0) / 65536.0 * 1000.0));
    FormatTrackPan(pi, si);
    RescalePanEnvelope(si, old, pan, 1);
    InvertEnvelope(pi, si, 1, -1, nullptr);
    RedrawSlider(pi, si, true);
    svc::mixerui::SetTrackPan(pi, si, pan);
}

// Updates the slider's value and knob position, then draws as far as a DC is available. The
// label's text is refreshed even without one. Either part may be hidden by its height without
// stopping the other.
void DrawTrackSlider(ProjektInfo* pi, HeaderElement* slider, int32_t value, HeaderElement* label, ui::DC* dc) {
    if (!pi || !slider || !Buttons(pi)) return;
    if (slider->he_Height <= 0 && (!label || label->he_Height <= 0)) return;
    HeaderDC view(pi, dc);
    ui::DC* d = view.get();
    if (slider->he_Height > 1) {
        value = std::clamp(value, slider->he_Min, slider->he_Max);
        slider->he_Value = value;
        const bool highlight = value != slider->he_Default || (slider->he_State & kHeHighlight);
        const int32_t span = std::max(1, slider->he_Max - slider->he_Min);
        // The knob travels the width minus its own size. With width 110, knob 10 and the volume
        // default, that is 100 * 65535 / 131071, so it starts 49 pixels in. The 64-bit product
        // avoids overflow, and these bounds are what ClickTrackSlider tests.
        slider->he_KnobLeft = slider->he_X + int32_t(int64_t(slider->he_Width - slider->he_KnobWidth) *
                                                     (int64_t(value) - slider->he_Min) / span);
        slider->he_KnobRight = slider->he_KnobLeft + slider->he_KnobWidth;
        if (d && HasLength(pi)) {
            if (slider->he_Id) {
                DrawHeaderElement(pi, slider, d, highlight ? 1 : 0);
            } else {
                const RECT groove{slider->he_X, slider->he_Y, slider->he_X + slider->he_Width,
                                  slider->he_Y + slider->he_Height};
                TrackHeaderFill(d, groove, RGB(0x60, 0x60, 0x60));
                HLine(d, groove.left, groove.right, groove.top, kTrackHeaderBlack);
                HLine(d, groove.left, groove.right, groove.bottom - 1, kWhite);
            }
            const int32_t knobId = slider->he_Id == kSkVolumeFader ? kSkVolumeFaderHandle
                                   : slider->he_Id == kSkPanFader  ? kSkPanFaderHandle
                                                                   : 0;
            // A skin may lack a handle for this level; a plain rectangle then serves as the knob,
            // darker once the value has left its default.
            if (knobId && SkinElementExists(knobId, slider->he_Level)) {
                HeaderElement knob{};
                knob.he_Id = knobId;
                knob.he_Level = slider->he_Level;
                knob.he_X = slider->he_KnobLeft;
                knob.he_Y = slider->he_Y;
                knob.he_Width = SkinElementWidth(knobId, 0, slider->he_Level);
                knob.he_Height = SkinElementHeight(knobId, 0, slider->he_Level);
                DrawHeaderElement(pi, &knob, d, highlight ? 1 : 0);
            } else {
                TrackHeaderFill(d,
                     RECT{slider->he_KnobLeft, slider->he_Y, slider->he_KnobRight, slider->he_Y + slider->he_Height},
                     value == slider->he_Default ? kKnobDefault : kKnobMoved);
            }
        }
    }
    const HeaderElement* edited = GetValueEditElement();
    // The label being edited is skipped, otherwise a value update would overwrite what the user is
    // typing.
    if (label && !IsVerticalDisplay(pi) && label->he_Height > 1 && label != edited) {
        std::snprintf(label->he_Text, 31, "%.30s", slider->he_Text);
        if (d) {
            // A label without a skin image has no background of its own, so it is filled first to
            // erase the old text.
            if (!label->he_Id) TrackHeaderFill(d, RECT{label->he_X, label->he_Y, label->he_X + label->he_Width,
                                            label->he_Y + label->he_Height}, label->he_NormalColour);
            if (label->he_Id)
                DrawTrackButton(label, pi, d);
            else
                DrawOutlinedText(pi, d, label->he_X, label->he_Y, label->he_Text, label->he_Width, kTrackHeaderBlack,
                                 kOtCentre, CLR_INVALID);
        }
    }
}

void DrawTrackRecordControls(ProjektInfo* pi, SampleInfo* si, ui::DC* dc) {
    if (!pi || !si) return;
    TrackControls* tc = TrackControlsOf(si);
    HeaderElement& rec = tc->tc_Controls[kTcRecord];
    const uint32_t f = si->si_Flags;
    rec.he_State = (rec.he_State & ~(kHeOn | kHeSecondState)) | ((f & 0x100) || (f & 0x10000000) ? kHeOn : 0u) |
                   ((f & 0x10000000) ? kHeSecondState : 0u);
    DrawTrackButton(&rec, pi, dc);
    DrawTrackButton(&tc->tc_Controls[kTcRecordDevice], pi, dc);
    HeaderElement& mon = tc->tc_Controls[kTcMonitoring];
    // The track's flag lights the button only while software monitoring is switched on as a whole.
    const bool monitoring = svc::recordui::SoftwareMonitoring() && (f & 0x800);
    mon.he_State = monitoring ? (mon.he_State | kHeOn) : (mon.he_State & ~kHeOn);
    DrawTrackButton(&mon, pi, dc);
}

void DrawTrackTypeButton(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc) {
    if (!pi || !si || !pv || !Buttons(pi)) return;
    HeaderElement& he = TrackControlsOf(si)->tc_Controls[kTcTrackType];
    if (he.he_Height <= 0 || !he.he_Id) return;
    HeaderDC view(pi, dc);
    if (!view.get()) return;
    // Placed at the pane's top and not at the element's own y, so it stays aligned with the header
    // background.
    BlitSkinElement(kSkTrackTypeButton, 0, view.get(), he.he_X, pv->pv_Top, he.he_Level);
}

// Repeats one laid-out slot down the pane, once per effect, using copies so that the stored
// template stays unchanged.
void DrawTrackPluginSlots(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc) {
    if (!pi || !si || !pv || IsVerticalDisplay(pi)) return;
    TrackControls* tc = TrackControlsOf(si);
    const HeaderElement& tpl = tc->tc_Controls[kTcPluginSlot];
    if (tpl.he_Height <= 0) return;
    const int32_t paneBottom = pv->pv_Top + pv->pv_Height;
    for (int32_t i = 0;; ++i) {
        HeaderElement slot = tpl;
        // With a height of 16 and a gap of 2 the slots start 0, 18 and 36 pixels below the
        // template.
        slot.he_Y = tpl.he_Y + i * (tpl.he_Height + SkinPluginSlotGap());
        // A slot may reach up to 2 pixels past the pane's bottom; one that reaches further ends
        // the list.
        if (slot.he_Y + slot.he_Height - 3 >= paneBottom) break;
        char name[64] = "";
        uint32_t state = 0;
        const bool exists = svc::effectsui::GetTrackFxSlot(pi, si, i, name, sizeof name, &state) != 0;
        if (!exists) {
            // An empty first slot is still drawn as a placeholder, so a track without effects has
            // something to show. An empty later slot ends the list.
            if (i > 0) break;
            std::snprintf(name, sizeof name, "%s", LoadResString(1158, "No Effect"));
            state = kHeOn;
        }
        std::snprintf(slot.he_Text, 31, "%.30s", name);
        slot.he_State = (slot.he_State & ~kHeOn) | (state & kHeOn);
        DrawTrackButton(&slot, pi, dc);
        HeaderElement menu = tc->tc_Controls[kTcPluginMenu];
        if (menu.he_Height > 0) {
            menu.he_Y = slot.he_Y;
            DrawTrackButton(&menu, pi, dc);
        }
        if (!exists) break;
    }
}

// Draws in a fixed order, since the background covers the whole header and must come before the
// controls. The DC is fetched once and handed to the helpers, which saves each of them getting its
// own. The pane index selects the next track's pane to find where this header ends.
void DrawTrackHeader(ProjektInfo* pi, SampleInfo* si, PaneView* pv, int32_t trackIndex, ui::DC* dc, int32_t pane) {
    if (!pi || !si || !pv || !Buttons(pi) || pi->pi_Kind != kProjektVip) return;
    TrackControls* tc = TrackControlsOf(si);
    HeaderElement* c = tc->tc_Controls;
    HeaderDC view(pi, dc);
    ui::DC* d = view.get();
    if (d) {
        // 1. background to the next track's top
        ListNode* next = ListNext(AsNode(si));
        const int32_t top = pv->pv_Top;
        // Reaching to the next track's top covers the gap between the two. The last track has no
        // successor and takes 5 pixels below its pane instead.
        const int32_t bottom = next ? FromNode<SampleInfo>(next)->si_Panes[pane].pv_Top : pv->pv_Top + pv->pv_Height + 5;
        const bool bus = (si->si_StripGroup.sg_Kind & 2) != 0;
        DrawTrackHeaderBackground(d, 0, top, bottom, bus, false, nullptr);
        DrawTrackTypeButton(pi, si, pv, d);
        // 2. minimise
        const bool minimised = pv->pv_HeightFactor < 0 || pv->pv_Height < SkinMinTrackHeight();
        c[kTcMinimize].he_State = minimised ? (c[kTcMinimize].he_State | kHeOn) : (c[kTcMinimize].he_State & ~kHeOn);
        DrawTrackButton(&c[kTcMinimize], pi, d);
        // 3. buttons, except on the second track of a linked pair
        if (!IsSecondOfLinkedPair(pi, si)) {
            // The lock button carries its group number as text; group 0 clears it so that an old
            // number does not remain.
            const int32_t lockGroup = svc::editui::GetLockGroup(si);
            if (lockGroup)
                std::snprintf(c[kTcLock].he_Text, 31, "%d", int(lockGroup));
            else
                c[kTcLock].he_Text[0] = 0;
            DrawTrackButton(&c[kTcLock], pi, d);
            DrawTrackButton(&c[kTcSolo], pi, d);
            DrawTrackButton(&c[kTcMute], pi, d);
            const bool current = CurrentTrackOf(pi) == trackIndex && pi->pi_Mode >= 2;
            uint32_t& info = c[kTcTrackInfo].he_State;
            // Cleared on each draw because the flag refresh in TrackControlsOf does not cover this
            // button. A bus gets the third look and takes precedence over the current track.
            info &= ~(kHeOn | kHeSecondState);
            if (bus)
                info |= kHeOn | kHeSecondState;
            else if (current)
                info |= kHeOn;
            DrawTrackButton(&c[kTcTrackInfo], pi, d);
            DrawTrackButton(&c[kTcVolumeCurve], pi, d);
            DrawTrackButton(&c[kTcPanCurve], pi, d);
            DrawTrackRecordControls(pi, si, d);
        }
        // 4. number and name
        char number[16];
        std::snprintf(number, sizeof number, "%d", int(trackIndex + 1));
        const HeaderElement& ib = c[kTcTrackInfo];
        // Without an info button the number and name are written straight onto the header, at
        // fixed offsets of 3 and 20 pixels.
        if (ib.he_Height <= 0) {
            DrawOutlinedText(pi, d, ib.he_X + 3, top + 1, number, 17, SkinElementTextColour(kSkTrackTile), kOtSmallFont,
                             CLR_INVALID);
            DrawFittedText(pi, d, ib.he_X + 20, top + 1, si->si_Name, std::max(0, pv->pv_Left - 24), 0,
                           SkinElementTextColour(kSkTrackInfoButton), 0);
        } else {
            RECT nb{}, tb{};
            SkinElementTextBox(kSkTrackInfoButton, &nb, ib.he_X, ib.he_Y, ib.he_Level);
            SkinElementNameBox(kSkTrackInfoButton, &tb, ib.he_X, ib.he_Y, ib.he_Level);
            // An empty box means the skin defines none; the button is then split 20 pixels from
            // its left, number before and name after.
            if (nb.right <= nb.left) nb = RECT{ib.he_X + 2, ib.he_Y + 1, ib.he_X + 20, ib.he_Y + ib.he_Height};
            if (tb.right <= tb.left) tb = RECT{ib.he_X + 20, ib.he_Y + 1, ib.he_X + ib.he_Width, ib.he_Y + ib.he_Height};
            const uint32_t one = (SkinElementFlags(kSkTrackInfoButton, ib.he_Level) & kSkTextOption) ? 0u : uint32_t(kOtShadowBright);
            DrawOutlinedText(pi, d, nb.left, nb.top, number, nb.right - nb.left, SkinElementTextColour(kSkTrackInfoButton),
                             kOtSmallFont | one, CLR_INVALID);
            DrawFittedText(pi, d, tb.left, tb.top, si->si_Name, tb.right - tb.left, -10,
                           SkinElementTextColour(kSkTrackInfoButton), 0);
        }
        // 5. devices, plug-ins, routing
        DrawTrackButton(&c[kTcPlayDevice], pi, d);
        DrawTrackButton(&c[kTcPlugins], pi, d);
        DrawTrackButton(&c[kTcFx], pi, d);
        // 6. meters
        if (DrawModeOf(pi)->dm_ObjectFlags & kDmPeakMeters) {
            // If the playback service draws no meters, those with a length are drawn with zero
            // values in their place.
            if (!svc::playbackui::DrawTrackMeters(pi, si, tc, d))
                for (SkinMeter& m : tc->tc_Meters)
                    if (m.me_Length > 0) DrawTrackMeter(&m, d, 0, 0, 0);
        }
        // 7. plug-in slots
        DrawTrackPluginSlots(pi, si, pv, d);
    }
    // 8. sliders, also without a DC so the labels stay current
    FormatTrackVolume(pi, si);
    DrawTrackSlider(pi, &c[kTcVolume], si->si_Volume, &c[kTcVolumeLabel], d);
    FormatTrackPan(pi, si);
    DrawTrackSlider(pi, &c[kTcPan], si->si_Pan, &c[kTcPanLabel], d);
}

// Returns 0 for a miss, 1 or 2 for a page step left or right of the knob, and 3 when the knob was
// caught and a drag has begun. A page step is held within the slider's range.
int32_t ClickTrackSlider(ProjektInfo* pi, SampleInfo* si, HeaderElement* slider, int32_t x, int32_t y) {
    if (!pi || !si || !HitTrackControl(slider, x, y)) return 0;
    TrackControls* tc = TrackControlsOf(si);
    const bool pan = slider == &tc->tc_Controls[kTcPan];
    const int32_t value = pan ? si->si_Pan : si->si_Volume;
    if (x < slider->he_KnobLeft || x >= slider->he_KnobRight) {
        const bool left = x < slider->he_KnobLeft;
        const int32_t v = left ? std::max(slider->he_Min, value - slider->he_PageStep)
                               : std::min(slider->he_Max, value + slider->he_PageStep);
        if (pan) {
            SetTrackPan(pi, si, v);
        } else {
            SetTrackVolume(pi, si, v);
            // SetTrackPan redraws by itself, the volume setter does not.
            RedrawSlider(pi, si, false);
        }
        return left ? 1 : 2;
    }
    BeginSliderDrag(si, slider, x, y);
    return 3;
}

// A click on the knob restores the default, 0 dB or centre; beside the knob it acts as a normal
// page step.
int32_t ClickTrackSliderReset(ProjektInfo* pi, SampleInfo* si, HeaderElement* slider, int32_t x, int32_t y) {
    if (!pi || !si || !HitTrackControl(slider, x, y)) return 0;
    if (x < slider->he_KnobLeft || x >= slider->he_KnobRight) return ClickTrackSlider(pi, si, slider, x, y);
    TrackControls* tc = TrackControlsOf(si);
    if (slider == &tc->tc_Controls[kTcPan]) {
        SetTrackPan(pi, si, slider->he_Default);
    } else {
        SetTrackVolume(pi, si, slider->he_Default);
        RedrawSlider(pi, si, false);
    }
    // Ends a drag that an earlier click on the knob may have begun, so further mouse moves do not
    // pull the value away from the default.
    Drag = DragState{};
    return 3;
}

void BeginSliderDrag(SampleInfo* si, HeaderElement* control, int32_t x, int32_t y) {
    Drag = DragState{};
    Drag.track = si;
    Drag.control = control;
    Drag.lastX = x;
    Drag.startY = y;
    if (si && control) {
        TrackControls* tc = TrackControlsOf(si);
        // DragSlider adds to he_Value, so it has to start from the track's current value and not
        // from the one last drawn.
        if (control == &tc->tc_Controls[kTcVolume]) control->he_Value = si->si_Volume;
        if (control == &tc->tc_Controls[kTcPan]) control->he_Value = si->si_Pan;
    }
}

bool SliderDragActive() { return Drag.control != nullptr; }

void DragSlider(ProjektInfo* /*pi*/, HeaderElement* c, int32_t x, int32_t /*y*/, uint32_t keyFlags) {
    if (!c) return;
    // Allows 10 pixels beyond either end. As lastX stores the clamped x, movement further outside
    // is ignored and the knob responds once the mouse is back near the slider.
    x = std::clamp(x, c->he_X - 10, c->he_X + c->he_Width + 10);
    const int32_t travel = std::max(1, c->he_Width - c->he_KnobWidth);
    // Converts pixels to value units: the volume range of 131071 over a travel of 100 makes 1310
    // per pixel. The 0x4 key flag, Shift, reduces that to 131 for fine work.
    int64_t step = int64_t(c->he_Max - c->he_Min) * (x - Drag.lastX) / travel;
    if (keyFlags & 0x4) step /= 10;
    c->he_Value = int32_t(std::clamp<int64_t>(int64_t(c->he_Value) + step, c->he_Min, c->he_Max));
    Drag.lastX = x;
}

// Returns 1 while a drag is in progress and 0 otherwise. Faders follow horizontal movement and
// value labels vertical movement.
int32_t DragTrackControl(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keyFlags) {
    if (!pi || !Drag.control || !Drag.track) return 0;
    SampleInfo* si = Drag.track;
    TrackControls* tc = TrackControlsOf(si);
    HeaderElement* c = Drag.control;
    auto labelStep = [&]() {
        // The division is in whole numbers, so the value changes once per 10 pixels: 35 pixels up
        // gives 0.3 dB, with Shift 0.03 and with Control 3. It counts from the start of the drag,
        // so nothing accumulates.
        double step = double((Drag.startY - y) / 10) * 0.1;
        if (keyFlags & MK_SHIFT) step *= 0.1;
        if (keyFlags & MK_CONTROL) step *= 10;
        return step;
    };
    if (c == &tc->tc_Controls[kTcVolume]) {
        const int32_t old = si->si_Volume;
        DragSlider(pi, c, x, y, keyFlags);
        SetTrackVolume(pi, si, c->he_Value);
        RedrawSlider(pi, si, false);
        if (SampleInfo* partner = GetLinkedPartner(pi, si)) {
            // The partner keeps its proportion in gain, not its distance in level. If this track
            // goes from 0 to -16384, the ratio is 0.5, and a partner at 16384 with gain 49152
            // drops to 24576, or level -8192. An old gain of zero is replaced by 1 to allow the
            // division.
            const double o = old <= -32768 ? 1.0 : double(old) + 32768.0;
            const double ratio = (double(si->si_Volume) + 32768.0) / o;
            // The floor of -32767 leaves the partner a gain of 1, since from zero no ratio could
            // bring it back up.
            const int32_t level = std::max(-32767, int32_t(ratio * (double(partner->si_Volume) + 32768.0) - 32768.0));
            const int32_t before = partner->si_Volume;
            // As for the pan, the two inversions enclose the rescaling, and before was read ahead
            // of the level change.
            InvertEnvelope(pi, partner, 0, -1, nullptr);
            SetTrackVolume(pi, partner, level);
            RescaleEnvelope(partner, before, level, 0);
            InvertEnvelope(pi, partner, 0, -1, nullptr);
            RedrawSlider(pi, partner, false);
        }
    } else if (c == &tc->tc_Controls[kTcPan]) {
        DragSlider(pi, c, x, y, keyFlags);
        SetTrackPan(pi, si, c->he_Value);
    } else if (c == &tc->tc_Controls[kTcVolumeLabel]) {
        // The starting value is taken once, on the first move; reading it again each time would
        // add the whole distance repeatedly.
        if (Drag.anchorDb == -10000) Drag.anchorDb = FormatTrackVolume(pi, si);
        const double db = Drag.anchorDb + labelStep();
        // The reverse of LevelToDb with 65535 as full level: 0 dB gives 65535 - 32768 = 32767, the
        // fader's default.
        SetTrackVolume(pi, si, int32_t(std::lround(std::pow(10.0, db / 20.0) * 65535.0)) - 32768);
        RedrawSlider(pi, si, false);
    } else if (c == &tc->tc_Controls[kTcPanLabel]) {
        if (Drag.anchorDb == -10000) Drag.anchorDb = FormatTrackPan(pi, si);
        const double h = Drag.anchorDb + labelStep();
        // The reverse of FormatTrackPan as a position from 0 to 1: 0 gives 0.5, the centre, and
        // +6.02 gives 0.75, a pan of about 16383.
        const double position = h > 0 ? 1.0 - std::pow(10.0, -h / 20.0) / 2.0 : std::pow(10.0, h / 20.0) / 2.0;
        SetTrackPan(pi, si, int32_t(position * 65535.0 - 32768.0));
    }
    return 1;
}

// Hands the final value to the mixer service and redraws what is needed. The drag state is cleared
// even when there was nothing to finish.
void EndSliderDrag(ProjektInfo* pi) {
    if (Drag.control && Drag.track && pi) {
        SampleInfo* si = Drag.track;
        TrackControls* tc = TrackControlsOf(si);
        const bool pan = Drag.control == &tc->tc_Controls[kTcPan] || Drag.control == &tc->tc_Controls[kTcPanLabel];
        if (pan) {
            svc::mixerui::TakePan(pi, si);
        } else if (!svc::mixerui::TakeLevel(pi, si)) {
            RedrawTrackInPanes(pi, si);
        }
        if (SampleInfo* partner = GetLinkedPartner(pi, si))
            RedrawTrackInPanes(pi, partner);
    }
    Drag = DragState{};
}

void DrawPaneButton(int32_t index, ui::DC* dc, ProjektInfo* pi, int32_t pane) {
    if (!pi || index < 0 || index > 3 || pane < 0 || pane > 2) return;
    DrawTrackButton(&ProjectControlsOf(pi)->pc_Zoom[pane][index], pi, dc);
}

void DrawProjectButton(int32_t index, ui::DC* dc, ProjektInfo* pi) {
    if (!pi || index < 0 || index > 3) return;
    ProjectControls* pc = ProjectControlsOf(pi);
    DrawTrackButton(&pc->pc_Rows[0][index], pi, dc);
    DrawTrackButton(&pc->pc_Rows[1][index], pi, dc);
}

void DrawPaneFrame(ProjektInfo* pi, int32_t pane, ui::DC* dc) {
    if (!pi || pane < 0 || pane > 2) return;
    ProjectControls* pc = ProjectControlsOf(pi);
    if (pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView)) {
        auto press = [](HeaderElement& he, bool on) { he.he_State = on ? (he.he_State | kHeOn) : (he.he_State & ~kHeOn); };
        // The sides cross over: the left bypass is lit when just the right channel is processed,
        // and the right one in the opposite case.
        press(pc->pc_BypassLeft, svc::editui::ProcessOnlyRight() != 0);
        press(pc->pc_BypassRight, svc::editui::ProcessOnlyLeft() != 0);
        DrawTrackButton(&pc->pc_BypassLeft, pi, dc);
        DrawTrackButton(&pc->pc_BypassRight, pi, dc);
    }
    for (int32_t i = 0; i < 4; ++i) DrawPaneButton(i, dc, pi, pane);
}

// Each bit set in skip leaves out one group of buttons: 0x40 the two rows, 0x4 and 0x8 the first
// two single buttons, 0x10 the middle group and 0x20 the last one.
void DrawProjectButtons(ProjektInfo* pi, uint32_t skip, ui::DC* dc) {
    if (!pi || pi->pi_Kind != kProjektVip || !Buttons(pi)) return;
    ProjectControls* pc = ProjectControlsOf(pi);
    if (!(skip & 0x40))
        for (int32_t i = 0; i < 4; ++i) DrawProjectButton(i, dc, pi);
    if (!(skip & 0x4)) DrawTrackButton(&pc->pc_Singles[0], pi, dc);
    if (!(skip & 0x8)) DrawTrackButton(&pc->pc_Singles[1], pi, dc);
    if (!(skip & 0x10)) {
        for (int32_t i = 2; i < 7; ++i) DrawTrackButton(&pc->pc_Singles[i], pi, dc);
        // The button for folding busses is drawn only if some track has one of the two strip kind
        // bits; the search stops at the first such track.
        bool busses = false;
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n && !busses; n = ListNext(n))
            busses = (FromNode<SampleInfo>(n)->si_StripGroup.sg_Kind & 6) != 0;
        if (busses) DrawTrackButton(&pc->pc_Singles[7], pi, dc);
    }
    if (!(skip & 0x20)) DrawTrackButton(&pc->pc_Singles[8], pi, dc);
}

// Track controls belong to the first pane of a VIP project, so the other panes report none.
bool HasTrackControlsInPane(const ProjektInfo* pi, int32_t pane) {
    return pi && pi->pi_Kind == kProjektVip && Buttons(pi) && pane == 0;
}

bool IsTrackShownInView(const ProjektInfo* pi, int32_t trackIndex) {
    // Both ends of the visible range are included, and the range is the first pane's, where the
    // headers are.
    return HasTrackControlsInPane(pi, 0) && trackIndex >= pi->pi_VisibleStartChannels[0] &&
           trackIndex <= pi->pi_VisibleEndChannels[0];
}
