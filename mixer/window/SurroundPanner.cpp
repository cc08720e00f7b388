/*
 * Runs the surround panner dialog: one window per track, in which the sound source and the
 * speakers are dragged over a field 1000 units wide. Mouse and joystick both end in LeftDown,
 * MouseMove and LeftUp, which write the track's static source or the project's speaker layout,
 * recompute gains and redraw. With automation on, the position comes from two envelopes, and a
 * drag writes them live during playback or from a drawn path. SurroundPannersTimerStep drives open
 * panners while playing. Closed panners wait in a list for deletion, since Close can run inside
 * their own handlers.
 */
#include "mixer/window/SurroundPanner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "controls/FileDialogs.h"
#include "controls/InvertedScroll.h"
#include "controls/Presets.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/RtSectionLinks.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/Transport.h"
#include "core/RenderWords.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/SurroundDialogs.h"
#include "mixer/model/AuxSends.h"
#include "edit/TrackProperties.h"
#include "mixer/model/SurroundLaw.h"
#include "mixer/model/SurroundPreset.h"
#include "platform/base/File.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "project/Envelopes.h"

namespace mixer {

namespace {

// Pens and brushes are made from this table under the same index: 0 the source at rest, 2 the
// speakers, 3 the background, 4 the source while dragged, 5 the fill that wipes the old field
// before a zoom, 6 the joystick cross, 7 the grid. Solid strips the top byte before use.
constexpr COLORREF kColours[8] = {0x021800A8, 0x02FF0000, 0x02FF0000, 0x02000000,
                                  0x020000E4, 0x00C0C0C0, 0x02FFFFFF, 0x02870005};
constexpr int32_t kMargin = 12;
constexpr int32_t kSourceSize = 20;
// The source's y is automated in this envelope and its x in the pan envelope below. The two must
// be written and deleted together, or the source leaves its path.
constexpr int32_t kSurroundYEnvelope = 19;
constexpr int32_t kPanEnvelopeIndex = 1;
constexpr int32_t kSurroundPannerStrFaderAutomation = 505;
constexpr int32_t kStrPannerTitle = 224;
constexpr int32_t kStrPresetTitle = 203;
// Set in the track's tr_MixFlags from StartAutomationWrite to StopAutomationWrite.
constexpr uint32_t kAutomationRecordBit = 0x100;
constexpr int32_t kSurroundPannerStrDeletePreset = 21437, kSurroundPannerStrOk = 1067, kSurroundPannerStrCancel = 21248;

// Open panners by track, one per track at most. The map lives on the heap and is not destroyed at
// exit, so it stays valid for late calls. A panner is entered by OpenSurroundPanner and taken out
// by Close, or by its destructor if it is still listed.
std::map<const SampleInfo*, CPANSUR*>& Panners() {
    static auto* m = new std::map<const SampleInfo*, CPANSUR*>();
    return *m;
}

std::vector<CPANSUR*>& ClosedPanners() {
    static auto* v = new std::vector<CPANSUR*>();
    return *v;
}

// Deletes the panners that Close has queued. The list is swapped out first, so the loop walks a
// vector nothing else can change. It must not run while a handler of a queued panner is still on
// the stack.
void FreeClosedPanners() {
    std::vector<CPANSUR*> closed;
    closed.swap(ClosedPanners());
    for (CPANSUR* p : closed) delete p;
}

// Distance in play position between two redraws during playback, shared by the open panners.
// ShowAutomationPosition moves it between 2000 and 16000 according to the playback load.
int32_t g_RedrawInterval = 2000;
bool g_GlobalSpeakers = false;
const SampleInfo* g_ActiveTrack = nullptr;  // the most recently activated panner's track

// The preset file of a list entry: the preset folder, the name (a plain name only), ".sur" when it
// has no extension; empty when the name is not plain.
void SurroundPannerPresetPath(const char* name, char* path) {
    // The path buffer must hold kMaxPath characters. Any dot in the name counts as an extension:
    // "Hall" becomes "Hall.sur", while "Hall.v2" stays as it is. The lengths given to strncat
    // leave room for the terminating zero.
    path[0] = '\0';
    if (!name[0] || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    controls::GetFxPresetFolder(path);
    std::strncat(path, name, kMaxPath - std::strlen(path) - 1);
    if (!std::strrchr(name, '.')) std::strncat(path, ".sur", kMaxPath - std::strlen(path) - 1);
}

// A preset of the list for one track, without the speakers, linked to every track when the
// project links them. False when the file is not there.
bool LoadListedPreset(ProjektInfo* pi, SampleInfo* si, int32_t index, const char* name) {
    char path[kMaxPath] = {};
    SurroundPannerPresetPath(name, path);
    if (!path[0] || !plat::FileExists(path)) return false;
    LoadSurroundPreset(pi, si, path, 0);
    if (pi->pi_Surround.sl_LinkAllTracks) LinkSurroundSettings(index, pi);
    return true;
}

HWND GetKorMainFrameHandle() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

COLORREF Solid(COLORREF c) { return c & 0x00FFFFFFu; }

double ZoomFactor(int32_t step) { return step <= 1 ? 1.0 : std::pow(1.1, step); }

// The play position of the first open unit of the project, -1 none.
int32_t PlayPositionOf(ProjektInfo* pi) {
    for (const PlayUnit& u : PlayUnits)
        if (u.pu_Project == pi && u.pu_State != kPuClosed) return u.pu_ReadPos;
    return -1;
}

}  // namespace

bool LoadGlobalSpeakersFromPresets() { return g_GlobalSpeakers; }
void SetLoadGlobalSpeakersFromPresets(bool on) { g_GlobalSpeakers = on; }
int32_t SurroundRedrawInterval() { return g_RedrawInterval; }

// The template is chosen here and stays for the life of the window, so a change between stereo and
// surround needs a new panner. Speaker positions, the five static sources and the fade length are
// copied as the values Cancel puts back.
CPANSUR::CPANSUR(ProjektInfo* pi, SampleInfo* track, int32_t index)
    : ui::Dialog(IsTrackSurroundPanned(pi, track) ? kPannerSurroundTemplate : kPannerStereoTemplate,
                 GetKorMainFrameHandle()),
      pi_(pi), si_(track), index_(index) {
    const SurroundLayout& s = pi->pi_Surround;
    speakerCount_ = std::clamp(s.sl_SpeakerCount, 0, kMaxSpeakers);
    for (int32_t i = 0; i < speakerCount_; ++i) speakerX_[i] = s.sl_X[i], speakerY_[i] = s.sl_Y[i];
    TrackPannerFields& t = track->si_Panner.tp;
    static const TrackPannerFields zero{};
    // A block that is zero throughout counts as not set up yet and gets the defaults. This comes
    // before the copies below, so Cancel returns to the defaults and not to zeros.
    if (std::memcmp(&t, &zero, sizeof zero) == 0) DefaultTrackSurround(track);
    for (int32_t i = 0; i < 5; ++i) sourceX_[i] = t.XSourcePositionStatic[i], sourceY_[i] = t.YSourcePositionStatic[i];
    fadeLength_ = t.FadeLenght;
}

// Runs after Close for a panner that was shown, or directly when Create failed, so it repeats the
// clean-up for whatever is left. The track pointer serves here only as a map key, and the entry
// goes only if it still names this object.
CPANSUR::~CPANSUR() {
    FreeGdi();
    auto it = Panners().find(si_);
    if (it != Panners().end() && it->second == this) Panners().erase(it);
    if (ui::JoystickCaptureWindow(ui::JOYSTICKID1) == Handle()) ui::joyReleaseCapture(ui::JOYSTICKID1);
}

// Maps field units to client pixels of the dialog, not to pixels within the field. With
// field_.left 10 and a width of 500, x = 250 lands on 10 + 250 / 2 = 135. Code that draws into the
// memory bitmap must subtract the field's corner again.
POINT CPANSUR::ToPixels(double x, double y) const {
    const double w = field_.right - field_.left, h = field_.bottom - field_.top;
    return POINT{int32_t(field_.left + x / (1000.0 / w)), int32_t(field_.top + y / (kSurroundFieldDepth / h))};
}

// Inverse of ToPixels: with left 10 and width 500, pixel 135 gives 2 * 125 = 250. Both directions
// cut off the fraction, so a round trip can lose a unit. Points outside the field give values
// outside its range; callers clamp first with KeepInField.
void CPANSUR::ToField(int32_t px, int32_t py, int32_t* x, int32_t* y) const {
    const double w = field_.right - field_.left, h = field_.bottom - field_.top;
    *x = int32_t(1000.0 / w * (px - field_.left));
    *y = int32_t(kSurroundFieldDepth / h * (py - field_.top));
}

// Builds pens, brushes and the off-screen bitmap for the present size of the field, so it has to
// run again after field_ changes. The old set is freed first. The bitmap is one pixel larger than
// the field each way, to match the w + 1 by h + 1 background fill, and has at least one pixel.
void CPANSUR::MakeGdi() {
    FreeGdi();
    for (int32_t i = 0; i < 8; ++i) {
        pens_[i] = ui::CreatePen(PS_SOLID, 1, Solid(kColours[i]));
        brushes_[i] = ui::CreateSolidBrush(Solid(kColours[i]));
    }
    ui::DC* dc = ui::GetDC(Handle());
    memDC_ = ui::CreateCompatibleDC(dc);
    bitmap_ = ui::CreateCompatibleBitmap(dc, std::max(1L, long(field_.right - field_.left + 1)),
                                         std::max(1L, long(field_.bottom - field_.top + 1)));
    oldBitmap_ = ui::SelectObject(memDC_, bitmap_);
    ui::ReleaseDC(Handle(), dc);
}

// Frees what MakeGdi made and sets the handles to null, so a second call finds nothing to do;
// Close and the destructor both come through here. After it memDC_ is null, which makes
// DrawSurroundField return at once.
void CPANSUR::FreeGdi() {
    for (int32_t i = 0; i < 8; ++i) {
        if (pens_[i]) ui::DeleteObject(pens_[i]);
        if (brushes_[i]) ui::DeleteObject(brushes_[i]);
        pens_[i] = nullptr;
        brushes_[i] = nullptr;
    }
    if (memDC_) {
        // The bitmap has to leave the DC before it is deleted, because GDI does not delete a
        // bitmap that is still selected.
        ui::SelectObject(memDC_, oldBitmap_);
        ui::DeleteDC(memDC_);
        memDC_ = nullptr;
    }
    if (bitmap_) ui::DeleteObject(bitmap_);
    bitmap_ = nullptr;
}

// Takes the field's place from a frame control, which is then hidden, and sets the unzoomed edges
// before anything uses them. MakeGdi must come before SetZoom, which already fills with a brush.
// SetZoom runs near the end, when the window has its place, and brings the field, the controls and
// the picture to the stored zoom.
bool CPANSUR::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    RECT frame{};
    HWND f = GetDlgItem(kPanFieldFrame);
    ui::GetWindowRect(f, &frame);
    POINT tl{frame.left, frame.top}, br{frame.right, frame.bottom};
    ui::ScreenToClient(Handle(), &tl);
    ui::ScreenToClient(Handle(), &br);
    ui::ShowWindow(f, SW_HIDE);
    field_.left = tl.x;
    field_.top = tl.y;
    field_.right = br.x - 10;
    field_.bottom = field_.top + int32_t((field_.right - field_.left) * 0.63333);
    baseRight_ = field_.right;
    baseBottom_ = field_.bottom;
    RECT client = GetClientRect();
    sizeDiff_ = SIZE{client.right - (field_.right - field_.left), client.bottom - (field_.bottom - field_.top)};
    MakeGdi();
    if (ui::joySetCapture(Handle(), ui::JOYSTICKID1, 0, false) == ui::JOYERR_NOERROR) g_ActiveTrack = si_;
    FillPresets();
    if (TemplateId() == kPannerStereoTemplate) RefreshStereo();
    ui::CheckDlgButton(Handle(), kPanGlobalSpeakers, g_GlobalSpeakers ? BST_CHECKED : 0);
    char title[400];
    const char* text = ui::LoadString(kStrPannerTitle);
    std::snprintf(title, sizeof title, "%s %d     %s", text ? text : "Surround Panning Module Track", index_ + 1,
                  pi_->pi_Name);
    SetWindowText(title);
    const TrackSurroundState& st = si_->si_Surround;
    RECT w{};
    ui::GetWindowRect(Handle(), &w);
    // A stored left edge of 0 counts as no stored place. The window is then staggered by track, 45
    // pixels apart and wrapped to the room in the main window: with a span of 400, track index 2
    // goes to 135 and index 9 to 450 % 400 = 50.
    if (st.PannerLeft != 0) {
        ui::SetWindowPos(Handle(), nullptr, st.PannerLeft, st.PannerTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    } else if (HWND main = GetKorMainFrameHandle()) {
        RECT mc{};
        ui::GetClientRect(main, &mc);
        const int32_t span = std::max<int32_t>(1, (mc.bottom - mc.top) - (w.bottom - w.top));
        ui::SetWindowPos(Handle(), nullptr, w.left, ((index_ + 1) * 45) % span, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    SetZoom(std::clamp(si_->si_Panner.tp.PannerZoom, 1, 6));
    ui::SetFocus(GetDlgItem(kPanPlay));
    // False tells the dialog code that the focus has already been set, here to the Play button.
    return false;
}

// Places Help, Cancel and OK from the right edge leftwards and Play at the left, 27 pixels above
// the client's bottom. The sizes are read from the controls and kept. It works from the present
// client size, so it follows each change of zoom.
void CPANSUR::LayoutBottomButtons() {
    RECT c = GetClientRect();
    auto width = [&](int32_t id) {
        RECT r{};
        ui::GetWindowRect(GetDlgItem(id), &r);
        return std::pair<int32_t, int32_t>(r.right - r.left, r.bottom - r.top);
    };
    const auto help = width(kPanHelp), cancel = width(IDCANCEL), ok = width(IDOK), play = width(kPanPlay);
    const int32_t y = c.bottom - 27;
    const int32_t helpX = c.right - 14 - help.first;
    ui::MoveWindow(GetDlgItem(kPanHelp), helpX, y, help.first, help.second, true);
    ui::MoveWindow(GetDlgItem(IDCANCEL), helpX - help.first - 10, y, cancel.first, cancel.second, true);
    ui::MoveWindow(GetDlgItem(IDOK), helpX - help.first - cancel.first - 20, y, ok.first, ok.second, true);
    ui::MoveWindow(GetDlgItem(kPanPlay), 8, y, play.first, play.second, true);
}

// Resizes field, window and controls for a zoom step from 1 to 6. The scaling starts from
// baseRight_, not from the present edge, so repeated zooming adds up no rounding. With left 10 and
// baseRight_ 510, step 2 gives right = 617, width 607 and height 404.
void CPANSUR::SetZoom(int32_t step) {
    step = std::clamp(step, 1, 6);
    si_->si_Panner.tp.PannerZoom = step;
    if (ui::DC* dc = ui::GetDC(Handle())) {
        RECT old = field_;
        // Wipes the picture at its old size; after shrinking, the new one would leave the old
        // border standing.
        ui::FillRect(dc, &old, brushes_[5]);
        ui::ReleaseDC(Handle(), dc);
    }
    const int32_t before = field_.right - field_.left, beforeH = field_.bottom - field_.top;
    field_.right = int32_t(ZoomFactor(step) * baseRight_);
    field_.bottom = field_.top + int32_t((field_.right - field_.left) * 2.0 / 3.0);
    RECT w{};
    ui::GetWindowRect(Handle(), &w);
    RECT c = GetClientRect();
    const int32_t dw = (field_.right - field_.left) - before, dh = (field_.bottom - field_.top) - beforeH;
    (void)w;
    // The client size is passed as a window size first, and the difference is measured and added
    // below. The correction is relative, so it needs no knowledge of how thick the window's frame
    // is.
    ui::SetWindowPos(Handle(), nullptr, 0, 0, c.right + dw, c.bottom + dh, SWP_NOMOVE | SWP_NOZORDER);
    // Client size set through the frame: keep the client exactly the field's growth.
    RECT after = GetClientRect();
    if (after.right != c.right + dw || after.bottom != c.bottom + dh) {
        RECT wr{};
        ui::GetWindowRect(Handle(), &wr);
        ui::SetWindowPos(Handle(), nullptr, 0, 0, (wr.right - wr.left) + (c.right + dw - after.right),
                         (wr.bottom - wr.top) + (c.bottom + dh - after.bottom), SWP_NOMOVE | SWP_NOZORDER);
    }
    // The controls right of the field move with its edge.
    for (HWND h = dw ? Handle()->wr_FirstChild : nullptr; h; h = h->wr_NextSibling) {
        RECT r{};
        ui::GetWindowRect(h, &r);
        POINT tl{r.left, r.top};
        ui::ScreenToClient(Handle(), &tl);
        // A control counts as right of the field when it starts no more than 12 pixels before the
        // old right edge. The test uses the old width, since field_ already holds the new one.
        if (tl.x >= field_.left + before - 12)
            ui::MoveWindow(h, tl.x + dw, tl.y, r.right - r.left, r.bottom - r.top, true);
    }
    // The bitmap has the size of the field and must be rebuilt before the redraw. The bottom
    // buttons are laid out after the loop because it may have moved them by dw.
    MakeGdi();
    LayoutBottomButtons();
    ShowSourceAgain();
}

// Switches between plain stereo and surround operation. stereoLayout_ is what makes the mouse and
// joystick handlers ignore the field. Controls the current template lacks come back null and are
// skipped. It ends with a redraw, so OnPaint gets its picture from this call.
void CPANSUR::EnableStereoControls(int32_t stereo) {
    const bool surroundTemplate = TemplateId() == kPannerSurroundTemplate;
    stereoLayout_ = stereo != 0;
    for (int32_t id : {kPanCentreEdit, kPanCopyLR, kPanCopyRL, kPanInvertL, kPanInvertR})
        if (HWND h = GetDlgItem(id)) ui::EnableWindow(h, stereo != 0);
    if (surroundTemplate)
        for (int32_t id : {kPanPanSettings, kPanAutoOn, kPanDivBar})
            if (HWND h = GetDlgItem(id)) ui::EnableWindow(h, stereo == 0);
    ShowSourceAgain();
}

void CPANSUR::RefreshStereo() {
    // While the texts are being set, Command ignores the loss of focus of the edit fields, so
    // values written here are not read back as user input.
    filling_ = true;
    TrackRtBlock& rt = si_->si_Rt;
    // The amount 0 to 16384 lowers the centre: 0 shows 0.00 dB and 16384 leaves half the level,
    // shown as -6.02.
    const int32_t centre = std::clamp(rt.tr_PanLawAmount, 0, 16384);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10((32768.0 - centre) / 32768.0));
    SetDlgItemText(kPanCentreEdit, text);
    // Rescales the pan to 0 to 200 with 100 in the middle, then gives the drop of the weaker side
    // in dB, negative for the lower half. A pan of -16384 gives 50 and "-6.02", 16384 gives 150
    // and "+6.02". The ends have no finite logarithm and show -90 and +90.
    const double l = (si_->si_Pan + 32768.0) * 200.0 / 65535.0;
    if (l < 0.0001) std::snprintf(text, sizeof text, "-90");
    else if (l > 199.9999) std::snprintf(text, sizeof text, "+90");
    else if (l < 100.0) std::snprintf(text, sizeof text, "%+.2f", 20.0 * std::log10(l * 0.01));
    else std::snprintf(text, sizeof text, "+%.2f", -20.0 * std::log10((200.0 - l) * 0.01));
    SetDlgItemText(kPanPanEdit, text);
    // The cross feed runs from -1 to 1 and becomes a width of 0 to 200: -1 is "Mono", 0 is
    // "Stereo", 1 is "Enhan.", and -0.5 shows 50. StereoEdit accepts the same three words.
    const double w = (rt.tr_CrossFeed + 1.0) * 100.0;
    if (w < 0.0001) std::snprintf(text, sizeof text, "Mono");
    else if (std::fabs(w - 100.0) < 0.0001) std::snprintf(text, sizeof text, "Stereo");
    else if (w > 199.9999) std::snprintf(text, sizeof text, "Enhan.");
    else std::snprintf(text, sizeof text, "%.0f", w);
    SetDlgItemText(kPanWidthEdit, text);
    // The low two bits hold one copy direction, 1 for left to right and 2 for right to left; bits
    // 4 and 8 invert left and right independently.
    const int32_t ops = rt.tr_ChannelMode;
    ui::CheckDlgButton(Handle(), kPanCopyLR, (ops & 3) == 1 ? BST_CHECKED : 0);
    ui::CheckDlgButton(Handle(), kPanCopyRL, (ops & 3) == 2 ? BST_CHECKED : 0);
    ui::CheckDlgButton(Handle(), kPanInvertL, (ops & 4) ? BST_CHECKED : 0);
    ui::CheckDlgButton(Handle(), kPanInvertR, (ops & 8) ? BST_CHECKED : 0);
    filling_ = false;
}

// Reads one edit field back with the inverse of the formulas in RefreshStereo, then calls it to
// show the stored value in its usual form. Text that is no number reads as 0, which means the
// centre for the pan. The values are stored atomically as whole words.
void CPANSUR::StereoEdit(int32_t id) {
    const std::string text = GetDlgItemText(id);
    const double d = std::strtod(text.c_str(), nullptr);
    TrackRtBlock& rt = si_->si_Rt;
    if (id == kPanPanEdit) {
        double l;
        // From 40 dB on the pan goes fully to that side, so the -90 and +90 that RefreshStereo
        // prints for the ends lead back to the ends.
        if (d <= -40.0) l = 0.0;
        else if (d >= 40.0) l = 200.0;
        else if (d > 0.0) l = 200.0 - std::pow(10.0, -d * 0.05) * 100.0;
        else l = std::pow(10.0, d * 0.05) * 100.0;
        __atomic_store_n(&si_->si_Pan, int32_t(l * 0.005 * 65535.0 - 32768.0), __ATOMIC_RELAXED);
    } else if (id == kPanWidthEdit) {
        double v;
        if (strcasecmp(text.c_str(), "Stereo") == 0) v = 100;
        else if (strcasecmp(text.c_str(), "Mono") == 0) v = 0;
        else if (strcasecmp(text.c_str(), "Enhan.") == 0) v = 200;
        else v = d;
        // A width of 50 becomes -0.5; entries outside 0 to 200 are held at -1 or 1.
        const float width = float(std::clamp(v * 0.01 - 1.0, -1.0, 1.0));
        __atomic_store_n(reinterpret_cast<int32_t*>(&rt.tr_CrossFeed), std::bit_cast<int32_t>(width),
                         __ATOMIC_RELAXED);
    } else if (id == kPanCentreEdit) {
        // An entry of -3 dB gives (1 - 0.708) * 32768, about 9570. Positive entries would come out
        // negative and end at 0, and anything below about -6 dB ends at 16384.
        const int32_t v = std::clamp(int32_t((1.0 - std::pow(10.0, d * 0.05)) * 32768.0), 0, 16384);
        __atomic_store_n(&rt.tr_PanLawAmount, v, __ATOMIC_RELAXED);
    }
    MarkProjectModified(pi_, 0);
    MixerUpdatePanKnob(pi_, si_, 0);
    RefreshStereo();
}

// Rebuilds the list and leaves no entry selected. Delete is enabled only when presets were found.
// Without the combo box in the template nothing happens.
void CPANSUR::FillPresets() {
    HWND combo = GetDlgItem(kPanPresetCombo);
    if (!combo) return;
    ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    const int32_t found = controls::FillPresetComboBox(Handle(), kPanPresetCombo, "sur");
    ui::SendMessage(combo, CB_SETCURSEL, WPARAM(-1), 0);
    if (HWND del = GetDlgItem(kPanPresetDelete)) ui::EnableWindow(del, found != 0);
}

// An empty selection gives a negative index, and blank entries are passed over. OnPaint follows
// because a preset can change the controls as well as the picture.
void CPANSUR::ChoosePreset() {
    HWND combo = GetDlgItem(kPanPresetCombo);
    const int32_t i = int32_t(ui::SendMessage(combo, CB_GETCURSEL, 0, 0));
    if (i < 0) return;
    char name[kMaxPath] = {};
    ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(name));
    if (std::strcmp(name, " ") == 0 || !name[0]) return;
    if (LoadListedPreset(pi_, si_, index_, name)) OnPaint();
}

void CPANSUR::Refresh() {
    OnPaint();
    ShowAutomationPosition(-1);
}

// Brings the controls, the gains and the picture in line with the track. It runs after the
// dialog's own painting on WM_PAINT, and other methods call it directly once they have changed the
// track. It draws through its own DC, so it does not depend on a paint message being under way.
void CPANSUR::OnPaint() {
    const bool surround = (pi_->pi_Surround.sl_Switch & 1) != 0;
    const bool twoChannel = (si_->si_Flags & kTrackTwoChannelSurround) != 0;
    if (TemplateId() == kPannerStereoTemplate) RefreshStereo();
    if (HWND h = GetDlgItem(kPanTwoChannel)) {
        ui::EnableWindow(h, !surround);
        ui::CheckDlgButton(Handle(), kPanTwoChannel, !surround && twoChannel ? BST_CHECKED : 0);
    }
    if (HWND h = GetDlgItem(kPanDevices)) ui::EnableWindow(h, surround);
    if (HWND h = GetDlgItem(kPanLfeSettings)) ui::EnableWindow(h, surround);
    const bool automation = (si_->si_Flags & kTrackSurroundAutomation) != 0;
    // A track without automation cannot be in the middle of writing it; a leftover flag would stop
    // ShowAutomationPosition from showing anything.
    if (!automation) si_->si_Surround.AutomationWriting = 0;
    ui::CheckDlgButton(Handle(), kPanAutoOn, automation ? BST_CHECKED : 0);
    if (HWND h = GetDlgItem(kPanRecordLamp)) ui::EnableWindow(h, false);
    const TrackPannerFields& t = si_->si_Panner.tp;
    ui::CheckDlgButton(Handle(), kPanShowDb, t.ShowOutputDb == 1 ? BST_CHECKED : 0);
    ui::CheckDlgButton(Handle(), kPanShowNames, t.ShowNames == 1 ? BST_CHECKED : 0);
    ui::CheckDlgButton(Handle(), kPanShowField, t.ShowSoundfield == 1 ? BST_CHECKED : 0);
    if (HWND bar = GetDlgItem(kPanDivBar)) InitInvertedScrollBar(bar, 100, std::clamp(t.FadeLenght, 0, 100));
    char text[16];
    std::snprintf(text, sizeof text, "%3d", t.FadeLenght);
    SetDlgItemText(kPanDivText, text);
    UpdateTrackSurroundGains(pi_, si_, 0, 1);
    // The stereo layout applies only when both the project's surround switch and the track's
    // two-channel surround are off. This has to come before the Draw button is enabled, which
    // looks at stereoLayout_.
    EnableStereoControls(!surround && !twoChannel ? 1 : 0);
    if (HWND h = GetDlgItem(kPanDraw)) ui::EnableWindow(h, automation && !stereoLayout_);
    // On the first paint while stopped the envelopes are read at the left edge of the marked
    // range, so the display positions are filled in before the user touches anything.
    if (firstPaint_ && !PlaybackRunning) {
        firstPaint_ = false;
        ShowAutomationPosition(-1);
    }
    LayoutBottomButtons();
    ui::CheckDlgButton(Handle(), kPanGlobalSpeakers, g_GlobalSpeakers ? BST_CHECKED : 0);
}

// Redraws the source where it currently belongs. When stopped with automation on and not being
// written, the envelopes give the position; otherwise static source 0 does, which also holds the
// working position during writing.
void CPANSUR::ShowSourceAgain() {
    const bool automation = (si_->si_Flags & kTrackSurroundAutomation) != 0;
    if (automation && !si_->si_Surround.AutomationWriting && !PlaybackRunning) {
        ShowAutomationPosition(-1);
        return;
    }
    const TrackPannerFields& t = si_->si_Panner.tp;
    DrawSurroundField(t.XSourcePositionStatic[0], t.YSourcePositionStatic[0], kSourceSize, pens_[0], brushes_[0], 0, 0);
}

// Paints the whole field into the memory bitmap and copies it to the window in one step, which
// avoids flicker. With screen set, x and y are client pixels, otherwise field units. The order
// matters: background, grid, rings, speakers, texts, and the source last so that it stays on top.
// The drawn path and the joystick cross go straight to the window after the copy.
void CPANSUR::DrawSurroundField(int32_t x, int32_t y, int32_t size, HPEN pen, HBRUSH brush, int32_t noRings,
                                int32_t screen) {
    if (!memDC_) return;
    const int32_t w = field_.right - field_.left, h = field_.bottom - field_.top;
    ui::DC* m = memDC_;
    auto circle = [&](POINT c, int32_t r) { ui::Ellipse(m, c.x - r, c.y - r, c.x + r, c.y + r); };
    auto local = [&](double fx, double fy) {
        POINT p = ToPixels(fx, fy);
        return POINT{p.x - field_.left, p.y - field_.top};
    };
    const bool surround = (pi_->pi_Surround.sl_Switch & 1) || (si_->si_Flags & kTrackTwoChannelSurround);
    if (!surround) {
        // Plain stereo has no source to place, so x and y are not used: two fixed circles at x =
        // 150 and 850 stand for the loudspeakers.
        RECT all{0, 0, w, h};
        ui::FillRect(m, &all, brushes_[3]);
        ui::SelectObject(m, pens_[2]);
        ui::SelectObject(m, brushes_[2]);
        circle(local(150, 220), size / 2);
        circle(local(850, 220), size / 2);
    } else {
        size += 3;
        // Brings both kinds of input to client pixels and then to pixels of the bitmap, whose
        // origin is the field's corner.
        POINT src = screen ? POINT{x, y} : ToPixels(x, y);
        src.x -= field_.left;
        src.y -= field_.top;
        RECT all{0, 0, w + 1, h + 1};
        ui::FillRect(m, &all, brushes_[3]);
        ui::SelectObject(m, pens_[7]);
        for (int32_t i = 0; i <= 6; ++i) {
            const POINT a = local(0, i * 110.5);
            ui::MoveTo(m, 0, a.y);
            ui::LineTo(m, w, a.y);
        }
        for (int32_t i = 0; i <= 9; ++i) {
            const POINT a = local(80 + 140 * i, 0);
            ui::MoveTo(m, a.x, 0);
            ui::LineTo(m, a.x, h);
        }
        const double off = 70.0 / std::sqrt(3.0), front = 182.0 + off, back = 484.0 - off;
        ui::SelectObject(m, ui::GetStockObject(NULL_BRUSH));
        for (const auto& [fx, fy] : {std::pair{220.0, front}, {780.0, front}, {360.0, back}, {640.0, back}, {500.0, front}})
            circle(local(fx, fy), size / 4);
        TrackPannerFields& t = si_->si_Panner.tp;
        if (t.ShowSoundfield == 1 && noRings == 0) {
            // An offset of 0 would give a logarithm of minus infinity, so it is raised to the
            // factor for -90 dB. This writes to the track's own setting, not to a copy.
            if (t.FadeOffset == 0.0f) t.FadeOffset = 3.1622778e-5f;
            const double n = SoundfieldExponent(std::clamp(t.FadeCurvePara, 0.0f, 100.0f));
            const double r = SoundfieldRadius(std::clamp(t.FadeCurvePara, 0.0f, 100.0f), float(std::clamp(t.FadeLenght, 0, 100)));
            const double offsetDb = 20.0 * std::log10(t.FadeOffset);
            int32_t previous = 10000, o = 0;
            ui::SelectObject(m, brushes_[3]);
            // Goes up in steps of 1 dB, from the outermost ring inwards. Each circle is filled
            // with the background brush, so the other order would cover the smaller rings already
            // drawn.
            for (int32_t k = 0; k <= 102; ++k) {
                const double l = offsetDb - 90.0 + k;
                if (l < -90.0 || l > offsetDb) continue;
                const double g = std::pow(10.0, l * 0.05) / t.FadeOffset;
                // Solves the law gain = ((r - d) / r)^n for the distance d at which the level has
                // fallen to l. With n = 1, r = 800 and a level 6 dB under the offset, g is 0.501
                // and d about 399. At the offset itself g is 1 and d is 0, which is skipped.
                const double d = r - std::pow(std::pow(r, n) * g, 1.0 / n);
                if (d <= 0.0 || d >= 1201.4808) continue;
                const int32_t radius = int32_t(w * 0.001 * d);
                // Rings closer than two pixels to the last one drawn would merge into a solid
                // area, so they are left out.
                if (previous - radius < 2) continue;
                const struct { double below; int32_t o; } steps[] = {
                    {-2, 0}, {-3, 20}, {-4, 40}, {-5, 80}, {-6, 100}, {-8, 120}, {-10, 140},
                    {-12, 160}, {-15, 185}, {-18, 200}, {-23, 220}, {-30, 240}, {-40, 250}, {-50, 255}};
                // The last matching step wins, because the limits fall from row to row. A level of
                // -7 passes the rows down to -6 and gets o = 100, so red is 137 and blue 86:
                // louder rings are redder, quieter ones shift towards blue.
                for (const auto& s : steps)
                    if (l < s.below) o = s.o;
                const int32_t red = std::clamp(int32_t(2.5 * l + 255 - o), 0, 255);
                const int32_t blue = std::clamp(int32_t(2 * l + o), 0, 255);
                HPEN ring = ui::CreatePen(PS_SOLID, 1, RGB(red, 0, blue));
                ui::SelectObject(m, ring);
                circle(src, radius);
                // The ring's pen must be out of the DC before it can be deleted, so a lasting pen
                // takes its place first.
                ui::SelectObject(m, pens_[7]);
                ui::DeleteObject(ring);
                previous = radius;
            }
            ringsCentre_ = POINT{src.x + field_.left, src.y + field_.top};
        }
        const SurroundLayout& s = pi_->pi_Surround;
        const int32_t count = std::clamp(s.sl_SpeakerCount, 0, kMaxSpeakers);
        ui::SelectObject(m, pens_[2]);
        ui::SelectObject(m, brushes_[2]);
        for (int32_t i = 0; i < count; ++i) circle(local(s.sl_X[i], s.sl_Y[i]), size / 2);
        if (t.ShowOutputDb == 1 || t.ShowNames == 1) {
            ui::SetBkMode(m, TRANSPARENT);
            // With automation on, the displayed levels are brought up to date just before they are
            // read. During writing this is left out, since the drag itself recomputes the gains.
            if ((si_->si_Flags & kTrackSurroundAutomation) && !si_->si_Surround.AutomationWriting && t.ShowOutputDb == 1)
                UpdateTrackSurroundGains(pi_, si_, 0, 2);
            const SurroundResults* res = SurroundResultsOf(si_);
            for (int32_t i = 0; i < count; ++i) {
                const POINT c = local(s.sl_X[i], s.sl_Y[i]);
                if (t.ShowOutputDb == 1) {
                    char text[32];
                    // The floor of -100 keeps a silent speaker's level, which can run to minus
                    // infinity, down to a short number.
                    std::snprintf(text, sizeof text, "%.1f", std::max(res->SpeakerDb[i], -100.0f));
                    // White text under black text shifted by one pixel gives an outline that can
                    // be read over the speaker as well as over the dark and light parts of the
                    // field.
                    ui::SetTextColor(m, RGB(255, 255, 255));
                    ui::TextOut(m, c.x - 4, c.y + 11, text, int(std::strlen(text)));
                    ui::SetTextColor(m, RGB(0, 0, 0));
                    ui::TextOut(m, c.x - 5, c.y + 10, text, int(std::strlen(text)));
                }
                if (t.ShowNames == 1) {
                    const char* name = s.sl_SpeakerName[i];
                    // The length is limited to 99, so a name that fills its array without a
                    // terminating zero is not read past that point.
                    const int len = int(strnlen(name, 99));
                    ui::SetTextColor(m, RGB(255, 255, 255));
                    ui::TextOut(m, c.x - 24, c.y - 4, name, len);
                    ui::SetTextColor(m, RGB(0, 0, 0));
                    ui::TextOut(m, c.x - 25, c.y - 5, name, len);
                }
            }
        }
        ui::SelectObject(m, pen);
        ui::SelectObject(m, brush);
        circle(src, size / 2);
        lastSource_ = POINT{src.x + field_.left, src.y + field_.top};
        if (noRings == 0) ringsCentre_ = lastSource_;
    }
    ui::DC* dc = ui::GetDC(Handle());
    if (!dc) return;
    ui::BitBlt(dc, field_.left, field_.top, w, h, m, 0, 0, SRCCOPY);
    // The path is kept in pixels, so it fits only at the zoom at which it was drawn; at another
    // zoom it is not shown.
    if (surround && draw_ && pathZoom_ == si_->si_Panner.tp.PannerZoom && pathX_.size() >= 2) {
        ui::IntersectClipRect(dc, field_.left, field_.top, field_.right, field_.bottom);
        ui::SelectObject(dc, pen);
        ui::MoveTo(dc, pathX_[0], pathY_[0]);
        for (size_t i = 1; i < pathX_.size(); ++i) ui::LineTo(dc, pathX_[i], pathY_[i]);
    }
    // Only the most recently activated panner shows the cross, since the one joystick belongs to
    // it.
    if (joyMoved_ && g_ActiveTrack == si_) {
        ui::SelectObject(dc, pens_[6]);
        ui::MoveTo(dc, joy_.x - 5, joy_.y);
        ui::LineTo(dc, joy_.x + 5, joy_.y);
        ui::MoveTo(dc, joy_.x, joy_.y - 5);
        ui::LineTo(dc, joy_.x, joy_.y + 5);
        joyCross_ = joy_;
    }
    ui::ReleaseDC(Handle(), dc);
    // The strips show the static source wherever the envelopes do not lead it.
    if (!(si_->si_Flags & kTrackSurroundAutomation) || si_->si_Surround.AutomationWriting)
        MixerUpdateSurroundPositions(pi_, 0);
    if (surround) PannerPanFollowsSource();
}

// Keeps the track's pan in step with the static source, so the pan knob shows the same place. An
// automated track is left alone. The early return for an unchanged value saves updating the knob
// at every redraw.
void CPANSUR::PannerPanFollowsSource() {
    if (si_->si_Flags & kTrackSurroundAutomated) return;
    const int32_t pan = std::clamp(SurroundXToPan(si_->si_Panner.tp.XSourcePositionStatic[0]), -32768, 32767);
    if (pan == si_->si_Pan) return;
    __atomic_store_n(&si_->si_Pan, pan, __ATOMIC_RELAXED);
    MixerUpdatePanKnob(pi_, si_, 0);
}

// ---- mouse -------------------------------------------------------------------------------

void CPANSUR::LeftDown(int32_t x, int32_t y) {
    // Finds what the press takes hold of, in this order: a source within 8 pixels, then a speaker
    // within 8 pixels, then the empty field, where the source is fetched to the pointer. A source
    // lying on a speaker therefore wins. Exactly one of dragSource_ and dragSpeaker_ should be set
    // afterwards; the move and release code tests for that.
    if (stereoLayout_) return;
    dragging_ = true;
    TrackPannerFields& t = si_->si_Panner.tp;
    const bool automation = (si_->si_Flags & kTrackSurroundAutomation) != 0;
    bool onSource = false;
    for (int32_t i = 0; i < std::clamp(t.SourceCount, 1, 5); ++i) {
        // With automation on the source is seen at the envelope position, so the hit test has to
        // use that place and not the static one.
        const POINT p = automation ? ToPixels(autoX_, autoY_) : ToPixels(t.XSourcePositionStatic[i], t.YSourcePositionStatic[i]);
        if (std::abs(x - p.x) < 8 && std::abs(y - p.y) < 8) onSource = true;
    }
    if (!onSource && dragSource_ == kPannerNoDrag) {
        const SurroundLayout& s = pi_->pi_Surround;
        for (int32_t i = 0; i < std::clamp(s.sl_SpeakerCount, 0, kMaxSpeakers); ++i) {
            const POINT p = ToPixels(s.sl_X[i], s.sl_Y[i]);
            if (std::abs(x - p.x) < 8 && std::abs(y - p.y) < 8) dragSpeaker_ = i;
        }
        if (dragSpeaker_ != kPannerNoDrag) ShowSourceAgain();
    }
    const bool inside = x > field_.left && x < field_.right && y > field_.top && y < field_.bottom;
    if (dragSpeaker_ == kPannerNoDrag && inside) {
        for (int32_t i = 0; i < std::clamp(t.SourceCount, 1, 5); ++i) {
            if (automation) {
                if (PlaybackRunning && !draw_)
                    if (HWND lamp = GetDlgItem(kPanRecordLamp)) ui::EnableWindow(lamp, true);
                if (!si_->si_Surround.AutomationWriting && !draw_) {
                    // StartAutomationWrite saves the static source and then puts the envelope
                    // position in its place, so the clicked point may be written only after it. In
                    // the other order the click would be saved as the static source.
                    StartAutomationWrite();
                    DrawSurroundField(x, y, kSourceSize, pens_[4], brushes_[4], 0, 1);
                    ToField(x, y, &t.XSourcePositionStatic[0], &t.YSourcePositionStatic[0]);
                    UpdateTrackSurroundGains(pi_, si_, 0, 1);
                }
                if (draw_) {
                    // A new press in draw mode starts a new path and notes its zoom; room is
                    // reserved so that the first 4096 points need no reallocation during the drag.
                    pathZoom_ = t.PannerZoom;
                    FreePath();
                    pathX_.reserve(4096);
                    pathY_.reserve(4096);
                    StartAutomationWrite();
                }
            }
            if (!automation || si_->si_Surround.AutomationWriting) {
                DrawSurroundField(t.XSourcePositionStatic[i], t.YSourcePositionStatic[i], kSourceSize, pens_[4],
                                  brushes_[4], 0, 0);
                dragSource_ = i;
            }
        }
    }
    lastMouse_ = POINT{x, y};
    // Applies the press as a first movement, so a click without dragging already moves the source
    // and gives the path its first point.
    MouseMove(x, y);
}

// Holds the point inside the field and, during a drag, moves either the speaker or the source. For
// the source it draws first from the pixels, then stores field units and recomputes the gains.
// RecordLiveAutomation later picks up the stored position, not the mouse.
void CPANSUR::MouseMove(int32_t x, int32_t y) {
    if (stereoLayout_) return;
    KeepInField(&x, &y);
    if (dragging_) {
        if (dragSpeaker_ != kPannerNoDrag && dragSource_ == kPannerNoDrag) {
            MoveDraggedSpeaker(x, y);
        } else if (dragSource_ != kPannerNoDrag && dragSpeaker_ == kPannerNoDrag) {
            DrawSurroundField(x, y, kSourceSize, pens_[4], brushes_[4], 0, 1);
            // Points beyond kPannerMaxPath are dropped; the source still follows the pointer, but
            // the path ends there.
            if (draw_ && int32_t(pathX_.size()) < kPannerMaxPath) {
                pathX_.push_back(int16_t(x));
                pathY_.push_back(int16_t(y));
            }
            TrackPannerFields& t = si_->si_Panner.tp;
            ToField(x, y, &t.XSourcePositionStatic[dragSource_], &t.YSourcePositionStatic[dragSource_]);
            // The envelope position follows the drag too, because hit tests and the next
            // StartAutomationWrite read it.
            if (si_->si_Flags & kTrackSurroundAutomation) ToField(x, y, &autoX_, &autoY_);
            UpdateTrackSurroundGains(pi_, si_, 0, 1);
        }
    }
    lastMouse_ = POINT{x, y};
}

// Ends a drag, whether from the mouse, the joystick or RecordLiveAutomation at the end of the
// range. dragging_ is cleared first, so the real button release that follows such an automatic end
// does nothing. It stores the final point, closes any automation writing and resets both drag
// indices.
void CPANSUR::LeftUp(int32_t x, int32_t y) {
    if (stereoLayout_ || !dragging_) return;
    dragging_ = false;
    KeepInField(&x, &y);
    TrackPannerFields& t = si_->si_Panner.tp;
    if (dragSpeaker_ != kPannerNoDrag && dragSource_ == kPannerNoDrag) {
        MoveDraggedSpeaker(x, y);
    } else if (dragSource_ != kPannerNoDrag) {
        int32_t fx, fy;
        ToField(x, y, &fx, &fy);
        t.XSourcePositionStatic[dragSource_] = fx;
        t.YSourcePositionStatic[dragSource_] = fy;
        SetTrackSourcePosition(index_, fx, fy, dragSource_, pi_);
        ShowSourceAgain();
        if (si_->si_Surround.AutomationWriting) {
            if (draw_) {
                // The path must be in the envelopes before StopAutomationWrite, which shows the
                // envelope position and makes the undo entry. Live recording needs no such step,
                // since its points were written during playback.
                PathToEnvelopes(int32_t(pathX_.size()));
                StopAutomationWrite();
                svc::view::RedrawProject(pi_);
            } else if (si_->si_Flags & kTrackSurroundAutomation) {
                StopAutomationWrite();
                if (HWND lamp = GetDlgItem(kPanRecordLamp)) ui::EnableWindow(lamp, false);
            }
        }
    }
    UpdateTrackSurroundGains(pi_, si_, 0, 1);
    dragSpeaker_ = dragSource_ = kPannerNoDrag;
    MarkProjectModified(pi_, 0);
}

// Opens the soundfield settings on the source or the speaker dialog on a speaker; the source is
// tested first. It does nothing while the mouse is captured, thus not during a mouse drag.
void CPANSUR::RightDown(int32_t x, int32_t y) {
    if (stereoLayout_ || ui::GetCapture()) return;
    TrackPannerFields& t = si_->si_Panner.tp;
    const bool automation = (si_->si_Flags & kTrackSurroundAutomation) && !si_->si_Surround.AutomationWriting;
    int32_t distance = 15;
    for (int32_t i = 0; i < std::clamp(t.SourceCount, 1, 5); ++i) {
        // The tolerance is 25 pixels when the source follows the envelopes and 8 otherwise. The
        // loop runs at least once, so the speaker test below uses the same value.
        distance = automation ? 25 : 8;
        const POINT p = automation ? ToPixels(autoX_, autoY_) : ToPixels(t.XSourcePositionStatic[i], t.YSourcePositionStatic[i]);
        if (std::abs(x - p.x) < distance && std::abs(y - p.y) < distance) {
            // Cleared before the modal dialog opens, so no drag index is left over when messages
            // reach the panner again.
            dragSpeaker_ = dragSource_ = kPannerNoDrag;
            RunPanSettingsDialog(this);
            return;
        }
    }
    const SurroundLayout& s = pi_->pi_Surround;
    for (int32_t i = 0; i < std::clamp(s.sl_SpeakerCount, 0, kMaxSpeakers); ++i) {
        const POINT p = ToPixels(s.sl_X[i], s.sl_Y[i]);
        if (std::abs(x - p.x) < distance && std::abs(y - p.y) < distance) {
            if (!(si_->si_Flags & kTrackSurroundAutomation)) UpdateTrackSurroundGains(pi_, si_, 0, 1);
            dragSpeaker_ = dragSource_ = kPannerNoDrag;
            RunSpeakerDialog(this, i);
            return;
        }
    }
    dragSpeaker_ = dragSource_ = kPannerNoDrag;
}

// Keeps the point 12 pixels away from the field's edges, so a field from 10 to 510 allows 22 to
// 498. The field has to be wider and higher than 24 pixels, since std::clamp needs its lower limit
// not to exceed the upper.
void CPANSUR::KeepInField(int32_t* x, int32_t* y) const {
    *x = std::clamp<int32_t>(*x, field_.left + kMargin, field_.right - kMargin);
    *y = std::clamp<int32_t>(*y, field_.top + kMargin, field_.bottom - kMargin);
}

// The speaker goes to the point for every track of the project, whose panners show it there.
void CPANSUR::MoveDraggedSpeaker(int32_t x, int32_t y) {
    SurroundLayout& s = pi_->pi_Surround;
    // Writes into the project's own layout at once; Cancel can undo it only because the
    // constructor kept a copy.
    ToField(x, y, &s.sl_X[dragSpeaker_], &s.sl_Y[dragSpeaker_]);
    UpdateAllSurroundGains(pi_);
    ShowSourceAgain();
    RedrawOtherPanners();
}

void CPANSUR::RedrawOtherPanners() {
    for (auto& [track, p] : Panners())
        if (p != this && p->Project() == pi_) p->ShowSourceAgain();
}

// ---- joystick ----------------------------------------------------------------------------

void CPANSUR::Joystick(UINT message, WPARAM wParam, LPARAM lParam) {
    // Each axis delivers 0 to 65535, and division by 65 gives 0 to 1008, roughly the field's width
    // in units; the middle 32768 becomes 504. What lies beyond the field is clamped after the
    // change to pixels.
    const int32_t jx = int32_t(lParam & 0xFFFF) / 65, jy = int32_t((lParam >> 16) & 0xFFFF) / 65;
    POINT p = ToPixels(jx, jy);
    p.x = std::clamp<int32_t>(p.x, field_.left, field_.right);
    p.y = std::clamp<int32_t>(p.y, field_.top, field_.bottom);
    joy_ = p;
    if (stereoLayout_) return;
    if (message == ui::MM_JOY1BUTTONDOWN && (wParam & ui::JOY_BUTTON1CHG)) {
        // The button acts through the mouse handlers. joyHeld_ makes WindowProc ignore mouse
        // presses and movements until the button is released, so two devices do not pull at one
        // drag.
        if (!joyPressed_) {
            joyPressed_ = true;
            LeftDown(p.x, p.y);
            joyHeld_ = true;
        }
    } else if (message == ui::MM_JOY1BUTTONUP && (wParam & ui::JOY_BUTTON1CHG)) {
        if (joyPressed_) {
            joyHeld_ = false;
            LeftUp(p.x, p.y);
            joyPressed_ = false;
        }
    } else if (message == ui::MM_JOY1MOVE) {
        joyMoved_ = PlaybackRunning != 0;
        // Changes under 3 pixels on both axes are taken as jitter. A larger one redraws with the
        // cross while the button is up and drags the source or speaker while it is down.
        const bool far = std::abs(p.x - joyPrev_.x) >= 3 || std::abs(p.y - joyPrev_.y) >= 3;
        if (!joyHeld_ && far) {
            joyMoved_ = true;
            const TrackPannerFields& t = si_->si_Panner.tp;
            if (!(si_->si_Flags & kTrackSurroundAutomation))
                DrawSurroundField(t.XSourcePositionStatic[0], t.YSourcePositionStatic[0], kSourceSize, pens_[0],
                                  brushes_[0], 0, 0);
            else
                DrawSurroundField(lastSource_.x, lastSource_.y, kSourceSize, pens_[0], brushes_[0], 0, 1);
        } else if (joyHeld_ && far) {
            joyMoved_ = false;
            MouseMove(p.x, p.y);
        }
        joyPrev_ = p;
    }
}

// ---- automation --------------------------------------------------------------------------

void CPANSUR::StartAutomationWrite() {
    // Lends static source 0 as the working position for the writing. The static values are saved,
    // the clamped envelope position takes their place, and StopAutomationWrite puts the saved ones
    // back. Without automation on the track nothing happens, so callers check AutomationWriting
    // afterwards.
    if (!(si_->si_Flags & kTrackSurroundAutomation)) return;
    TrackPannerFields& t = si_->si_Panner.tp;
    TrackSurroundState& st = si_->si_Surround;
    st.AutomationWriting = 1;
    st.SavedSourceX = t.XSourcePositionStatic[0];
    st.SavedSourceY = t.YSourcePositionStatic[0];
    t.XSourcePositionStatic[0] = std::clamp(autoX_, 0, 1000);
    t.YSourcePositionStatic[0] = std::clamp(autoY_, 0, int32_t(kSurroundFieldDepth));
    __atomic_or_fetch(&si_->si_Rt.tr_MixFlags, kAutomationRecordBit, __ATOMIC_RELAXED);
    // The first stretch that RecordLiveAutomation replaces begins here.
    lastPlay_ = PlaybackRunning ? std::max(0, PlayPositionOf(pi_)) : 0;
}

// Ends the writing: clears the flag and the record bit, puts the saved static source back and
// recomputes the gains for it. The undo entry comes last, when envelopes and source have their
// final values.
void CPANSUR::StopAutomationWrite() {
    svc::view::RedrawProject(pi_);
    TrackPannerFields& t = si_->si_Panner.tp;
    TrackSurroundState& st = si_->si_Surround;
    st.AutomationWriting = 0;
    __atomic_and_fetch(&si_->si_Rt.tr_MixFlags, ~kAutomationRecordBit, __ATOMIC_RELAXED);
    t.XSourcePositionStatic[0] = st.SavedSourceX;
    t.YSourcePositionStatic[0] = st.SavedSourceY;
    UpdateTrackSurroundGains(pi_, si_, 0, 1);
    if ((si_->si_Flags & kTrackSurroundAutomation) && !PlaybackRunning && draw_) ShowAutomationPosition(-1);
    CreateUndoProjekt(pi_, kSurroundPannerStrFaderAutomation, 0, 0);
}

// Reads both envelopes at a position and shows the source there; a negative position means the
// left edge of the marked range. It does nothing during writing, when the drag decides the
// position. The values are stored even for a track without automation, which returns before the
// drawing.
void CPANSUR::ShowAutomationPosition(int32_t position) {
    TrackSurroundState& st = si_->si_Surround;
    if (st.AutomationWriting) return;
    if (position < 0) position = std::max(0, pi_->pi_RangeInfo.ri_Left);
    // The pan envelope runs against the x axis, hence the minus sign: a value of 0 gives x = 500
    // and 16384 gives 16384 / 65536 * 1000 = 250.
    const double cx = -double(GetEnvelopeValue(pi_, si_, position, kPanEnvelopeIndex));
    const double cy = GetEnvelopeValue(pi_, si_, position, kSurroundYEnvelope);
    const int32_t ex = int32_t((cx + 32768.0) / 65536.0 * 1000.0);
    const int32_t ey = int32_t(SurroundEnvelopeToY(cy));
    // While stopped, the envelope position also becomes the track's automatic source and the gains
    // follow it. During playback only the display values change here.
    if (!PlaybackRunning) {
        st.AutoSourceX = ex;
        st.AutoSourceY = ey;
        autoX_ = ex;
        autoY_ = ey;
        UpdateTrackSurroundGains(pi_, si_, 0, 1);
    }
    st.DisplaySourceX = ex;
    st.DisplaySourceY = ey;
    if (!(si_->si_Flags & kTrackSurroundAutomation)) return;
    const double x = std::clamp((cx + 32768.0) / 65536.0 * 1000.0, 0.0, 1000.0);
    const double y = std::clamp(SurroundEnvelopeToY(cy), 0.0, double(kSurroundFieldDepth));
    autoX_ = int32_t(x);
    autoY_ = int32_t(y);
    const POINT p = ToPixels(x, y);
    const TrackPannerFields& t = si_->si_Panner.tp;
    if (PlaybackRunning && t.ShowSoundfield == 1) {
        // Drawing the rings is costly, so while playing the interval grows by 1000 per call when
        // the load is above 85 and shrinks otherwise. With lastRedraw_ at 50000 and an interval of
        // 3000, the next picture comes after 53000. A position before lastRedraw_, as after a
        // loop, draws at once.
        g_RedrawInterval = RenderLoad(PlaybackLoad) > 85.0f ? std::min(16000, g_RedrawInterval + 1000)
                                               : std::max(2000, g_RedrawInterval - 1000);
        if (position > lastRedraw_ + g_RedrawInterval || position < lastRedraw_) {
            DrawSurroundField(p.x, p.y, kSourceSize, pens_[0], brushes_[0], 0, 1);
            lastRedraw_ = position;
        }
    } else {
        DrawSurroundField(p.x, p.y, kSourceSize, pens_[0], brushes_[0], 0, 1);
    }
    lastMouse_ = p;
}

void CPANSUR::FollowPlayPosition(int32_t position) {
    if (si_->si_Flags & kTrackSurroundAutomation) ShowAutomationPosition(position);
}

// Writes the stretch played since the last call while the source is being dragged. It is called
// with the play position at each timer step, and lastPlay_ carries the end of one stretch over as
// the start of the next.
void CPANSUR::RecordLiveAutomation(int32_t position) {
    if (!si_->si_Surround.AutomationWriting || !PlaybackRunning) return;
    if (position < 0) position = PlayPositionOf(pi_);
    if (position < 0) return;
    if (!(dragSource_ != kPannerNoDrag && dragSpeaker_ == kPannerNoDrag)) return;
    const MarkedRange& r = pi_->pi_RangeInfo;
    // With more than 32000 marked, passing the right edge of the range ends the drag as if the
    // button had been released, so recording does not run on beyond it.
    if (r.ri_Right - r.ri_Left > 32000 && lastPlay_ <= r.ri_Right && r.ri_Right <= position) {
        LeftUp(lastMouse_.x, lastMouse_.y);
        return;
    }
    const TrackPannerFields& t = si_->si_Panner.tp;
    const int32_t vx = SurroundXToEnvelope(t.XSourcePositionStatic[0]);
    const int32_t vy = SurroundYToEnvelope(t.YSourcePositionStatic[0]);
    // Old points in the stretch go, then the current value is set at both its ends, so it holds
    // level in between: from 10000 to 12000 both points carry the same x and y. After a jump
    // backwards nothing is written, and the next stretch begins at the new position.
    if (position > lastPlay_) {
        DeleteEnvelopePoints(pi_, si_, lastPlay_, position, kPanEnvelopeIndex);
        DeleteEnvelopePoints(pi_, si_, lastPlay_, position, kSurroundYEnvelope);
        for (int32_t at : {lastPlay_, position}) {
            AddEnvelopePoint(si_, at, vx, 0, kPanEnvelopeIndex, 1);
            AddEnvelopePoint(si_, at, vy, 0, kSurroundYEnvelope, 1);
        }
    }
    lastPlay_ = position;
}

// Spreads the drawn path evenly over the marked range by point number; the speed of the drawing
// does not count. Fewer than three points or an empty range leave the envelopes untouched.
void CPANSUR::PathToEnvelopes(int32_t count) {
    if (count < 3) return;
    const int32_t a = pi_->pi_RangeInfo.ri_Left, b = pi_->pi_RangeInfo.ri_Right;
    if (b - a <= 0) return;
    const int32_t c = std::max(a - 500, 0), e = std::min(b + 500, pi_->pi_Length);
    // The outer values are read before any point is added or deleted, because later they would
    // already reflect the new path.
    const int32_t xc = GetEnvelopeValue(pi_, si_, c, kPanEnvelopeIndex);
    const int32_t yc = GetEnvelopeValue(pi_, si_, c, kSurroundYEnvelope);
    const int32_t xe = GetEnvelopeValue(pi_, si_, e, kPanEnvelopeIndex);
    const int32_t ye = GetEnvelopeValue(pi_, si_, e, kSurroundYEnvelope);
    // AddEnvelopePoint can return null. Otherwise the new point is handed on to be dropped if
    // redundant, which keeps a long path from filling the envelope with points that change
    // nothing.
    auto add = [&](int32_t position, int32_t value, int32_t index) {
        if (RubberListEntry* p = AddEnvelopePoint(si_, std::max(0, position), value, 0, index, 1))
            RemoveRedundantPoint(si_, p, index);
    };
    // The anchors hold the envelopes' earlier shape outside the range; never before 0.
    add(c - 2, xc, kPanEnvelopeIndex);
    add(c - 2, yc, kSurroundYEnvelope);
    add(e, xe, kPanEnvelopeIndex);
    add(e + 1, ye, kSurroundYEnvelope);
    DeleteEnvelopePoints(pi_, si_, a, b, kPanEnvelopeIndex);
    DeleteEnvelopePoints(pi_, si_, a, b, kSurroundYEnvelope);
    const double w = field_.right - field_.left, h = field_.bottom - field_.top;
    int32_t p = a, vx = 0, vy = 0;
    for (int32_t i = 0; i < count; ++i) {
        // With a range of 1000 to 5000 and four points the positions are 1000, 2000, 3000 and
        // 4000. The product is formed in 64 bits: 4000 points over a range of 1000000 would
        // already overflow 32 bits. No point reaches b itself, which lies outside the range.
        p = std::min(int32_t(a + int64_t(i) * (b - a) / count), b - 1);
        const int32_t x = int32_t(1000.0 / w * (pathX_[size_t(i)] - field_.left));
        const int32_t y = int32_t(kSurroundFieldDepth / h * (pathY_[size_t(i)] - field_.top));
        vx = SurroundXToEnvelope(x);
        vy = SurroundYToEnvelope(y);
        add(p, vx, kPanEnvelopeIndex);
        add(p, vy, kSurroundYEnvelope);
    }
    // The last drawn value is held to the end of the range; in the example above it gets a second
    // point at 4999.
    if (p != b - 1) {
        add(b - 1, vx, kPanEnvelopeIndex);
        add(b - 1, vy, kSurroundYEnvelope);
    }
}

// clear keeps the memory of a vector, so shrink_to_fit is called to ask for its release.
void CPANSUR::FreePath() {
    pathX_.clear();
    pathY_.clear();
    pathX_.shrink_to_fit();
    pathY_.shrink_to_fit();
}

// Brings the window back to the state without automation after the track's flags have been cleared
// elsewhere, as SetSurroundSplitPositions does. It does not change the flags or the static source,
// so the caller has to set those before.
void CPANSUR::ResetAutomation() {
    if (HWND lamp = GetDlgItem(kPanRecordLamp)) ui::EnableWindow(lamp, false);
    ui::CheckDlgButton(Handle(), kPanDraw, 0);
    if (HWND h = GetDlgItem(kPanDraw)) ui::EnableWindow(h, false);
    si_->si_Surround.AutomationWriting = 0;
    draw_ = false;
    FreePath();
    OnPaint();
    ShowAutomationPosition(-1);
    ui::SetFocus(GetDlgItem(kPanPlay));
}

// On saves the static source and sets both automation flags; off stops any writing, drops the path
// and puts the saved source back. Both flags change together here, and kTrackSurroundAutomated
// keeps PannerPanFollowsSource from overwriting the pan.
void CPANSUR::SetAutomationOn(bool on) {
    TrackPannerFields& t = si_->si_Panner.tp;
    TrackSurroundState& st = si_->si_Surround;
    if (on) {
        st.SavedSourceX = t.XSourcePositionStatic[0];
        st.SavedSourceY = t.YSourcePositionStatic[0];
        si_->si_Flags |= kTrackSurroundAutomation | kTrackSurroundAutomated;
        if (HWND h = GetDlgItem(kPanDraw)) ui::EnableWindow(h, !stereoLayout_);
    } else {
        if (HWND lamp = GetDlgItem(kPanRecordLamp)) ui::EnableWindow(lamp, false);
        ui::CheckDlgButton(Handle(), kPanDraw, 0);
        if (HWND h = GetDlgItem(kPanDraw)) ui::EnableWindow(h, false);
        st.AutomationWriting = 0;
        draw_ = false;
        FreePath();
        t.XSourcePositionStatic[0] = st.SavedSourceX;
        t.YSourcePositionStatic[0] = st.SavedSourceY;
        si_->si_Flags &= ~(kTrackSurroundAutomation | kTrackSurroundAutomated);
    }
    svc::view::RedrawProject(pi_);
    OnPaint();
    ShowAutomationPosition(-1);
}

// Drawing needs a marked range, because PathToEnvelopes spreads the path over it; without one the
// check mark is taken back with a message. On leaving, draw_ is cleared before
// StopAutomationWrite, which then skips its own move to the envelope position.
void CPANSUR::SetDraw(bool on) {
    const MarkedRange& r = pi_->pi_RangeInfo;
    if (on && r.ri_Right - r.ri_Left <= 0) {
        ui::CheckDlgButton(Handle(), kPanDraw, 0);
        FreePath();
        ShowMessage("No Range marked", 0);
        return;
    }
    if (on) {
        if (HWND lamp = GetDlgItem(kPanRecordLamp)) ui::EnableWindow(lamp, false);
        draw_ = true;
        StartAutomationWrite();
    } else {
        draw_ = false;
        if (si_->si_Surround.AutomationWriting) StopAutomationWrite();
        FreePath();
    }
}

// ---- commands, messages ------------------------------------------------------------------

void CPANSUR::Command(int32_t id, UINT code) {
    // Handles preset selection and the loss of focus of the edits first, then button clicks. After
    // a handled click the focus goes back to the Play button. Unknown ids leave it alone, and so
    // does the two-channel switch, whose window is closed by then.
    TrackPannerFields& t = si_->si_Panner.tp;
    if (code == CBN_SELCHANGE && id == kPanPresetCombo) {
        ChoosePreset();
        return;
    }
    if (code == EN_KILLFOCUS && (id == kPanPanEdit || id == kPanWidthEdit || id == kPanCentreEdit)) {
        if (!filling_) StereoEdit(id);
        return;
    }
    if (code != BN_CLICKED) return;
    const bool checked = IsDlgButtonChecked(id) == BST_CHECKED;
    switch (id) {
    case kPanShowDb:
    case kPanShowNames:
    case kPanShowField: {
        int32_t& v = id == kPanShowDb ? t.ShowOutputDb : id == kPanShowNames ? t.ShowNames : t.ShowSoundfield;
        v = checked ? 1 : 0;
        // Clears the bitmap when an option goes off, so the texts or rings it showed are gone
        // before the redraw.
        if (!checked && memDC_) {
            RECT all{0, 0, field_.right - field_.left + 1, field_.bottom - field_.top + 1};
            ui::FillRect(memDC_, &all, brushes_[3]);
        }
        ShowSourceAgain();
        break;
    }
    case kPanZoomUp: SetZoom(t.PannerZoom + 1); break;
    case kPanZoomDown: SetZoom(t.PannerZoom - 1); break;
    case kPanAutoOn: SetAutomationOn(checked); break;
    case kPanDraw: SetDraw(checked); break;
    case kPanGlobalSpeakers: g_GlobalSpeakers = checked; break;
    case kPanPanSettings: RunPanSettingsDialog(this); break;
    case kPanLfeSettings: RunLfeDialog(this); break;
    case kPanDevices: break;  // the 5.1 device assignment opens through the playback dialogs
    case kPanPlay: MySpace(pi_, 0); break;
    case kPanPresetSave:
    case kPanPresetLoad: {
        char folder[kMaxPath] = {}, name[kMaxPath] = {};
        controls::GetFxPresetFolder(folder);
        std::snprintf(name, sizeof name, "%s", kSurroundPresetDefaultName);
        if (!controls::RequestFileNameFilter(kStrPresetTitle, folder, name, "(*.sur)|*.sur|(*.*)|*.*||")) break;
        char path[kMaxPath];
        // The file dialog leaves its choice in a global buffer, so the path is copied before
        // further calls can reuse it.
        std::snprintf(path, sizeof path, "%s", GlobalPathBuffer);
        SetFileExtension(path, "sur", 1);
        if (id == kPanPresetSave) {
            SaveSurroundPreset(pi_, si_, path);
            FillPresets();
        } else {
            // Here the check box decides whether the speakers are loaded too; a preset chosen from
            // the list leaves them as they are.
            LoadSurroundPreset(pi_, si_, path, g_GlobalSpeakers ? 1 : 0);
            OnPaint();
            if (pi_->pi_Surround.sl_LinkAllTracks) LinkSurroundSettings(index_, pi_);
        }
        break;
    }
    case kPanPresetDelete: {
        HWND combo = GetDlgItem(kPanPresetCombo);
        const int32_t i = int32_t(ui::SendMessage(combo, CB_GETCURSEL, 0, 0));
        char name[kMaxPath] = {};
        if (i < 0 || ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(name)) <= 0) break;
        if (AskTwoChoices(LoadResString(kSurroundPannerStrDeletePreset, "The preset will be deleted! Are you sure?"), kSurroundPannerStrOk,
                          kSurroundPannerStrCancel, nullptr, 0) != 1)
            break;
        char path[kMaxPath] = {};
        SurroundPannerPresetPath(name, path);
        if (path[0]) plat::DeleteFile(path);
        FillPresets();
        break;
    }
    case kPanTwoChannel:
        SetTrackTwoChannelSurround(pi_, si_, checked ? 1 : 0);
        // The automated flag must hold only while the track is panned in surround: it comes back
        // with the two-channel mode and goes when that mode ends and the project's surround switch
        // is off as well.
        if (checked && (si_->si_Flags & kTrackSurroundAutomation)) si_->si_Flags |= kTrackSurroundAutomated;
        if (!checked && !(pi_->pi_Surround.sl_Switch & 1)) si_->si_Flags &= ~kTrackSurroundAutomated;
        UpdateTwoChannelSurroundFlag(pi_);
        svc::view::RedrawProject(pi_);
        // The other mode may need the other template, so the window closes and a new one is
        // requested. The request is posted, not sent, and is therefore handled after this handler
        // has finished with the old window.
        if (HWND main = GetKorMainFrameHandle()) ui::PostMessage(main, kMsgOpenSurroundPanner, WPARAM(index_), 0);
        Close(false);
        return;
    case kPanAllTracks:
        // The list ends at a node whose ln_Succ is null, which is not a track itself. The cast
        // relies on the list node lying at the start of SampleInfo.
        for (ListNode* n = pi_->pi_Tracks.lh_Head; n && n->ln_Succ; n = n->ln_Succ)
            reinterpret_cast<SampleInfo*>(n)->si_Rt.tr_PanLawAmount = si_->si_Rt.tr_PanLawAmount;
        break;
    case kPanCopyLR:
    case kPanCopyRL:
    case kPanInvertL:
    case kPanInvertR: {
        int32_t& ops = si_->si_Rt.tr_ChannelMode;
        const int32_t bit = id == kPanInvertL ? 4 : id == kPanInvertR ? 8 : 0;
        int32_t v = ops;
        // The inversions toggle their own bit, while the copy directions replace one another. With
        // 6 stored, right to left plus left inverted, checking left to right gives (6 & ~3) | 1 =
        // 5.
        if (bit) v = checked ? (v | bit) : (v & ~bit);
        else v = (v & ~3) | (checked ? (id == kPanCopyLR ? 1 : 2) : 0);
        __atomic_store_n(&ops, v, __ATOMIC_RELAXED);
        MixerUpdatePanKnob(pi_, si_, 0);
        RefreshStereo();
        break;
    }
    default: return;
    }
    if (id != kPanPlay) ui::SetFocus(GetDlgItem(kPanPlay));
}

LRESULT CPANSUR::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The halves are sign-extended, since during a capture the pointer can be left of or above the
    // window and deliver negative coordinates.
    const int32_t x = int16_t(LOWORD(lParam)), y = int16_t(HIWORD(lParam));
    switch (message) {
    case WM_PAINT: {
        LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
        if (!closing_) OnPaint();
        return r;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != 0 && !closing_) {
            // Places the last joystick point far outside the field, so the first movement after
            // activation counts as a real one. The capture then moves from another panner to this
            // one.
            joy_ = joyPrev_ = POINT{-5000, -5000};
            g_ActiveTrack = si_;
            if (ui::JoystickCaptureWindow(ui::JOYSTICKID1) != Handle()) {
                ui::joyReleaseCapture(ui::JOYSTICKID1);
                ui::joySetCapture(Handle(), ui::JOYSTICKID1, 0, false);
            }
        }
        break;
    case WM_LBUTTONDOWN:
        if (!joyHeld_) {
            ui::SetCapture(Handle());
            LeftDown(x, y);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (!joyHeld_) MouseMove(x, y);
        return 0;
    case WM_LBUTTONUP:
        if (ui::GetCapture() == Handle()) ui::ReleaseCapture();
        LeftUp(x, y);
        return 0;
    case WM_RBUTTONDOWN:
        RightDown(x, y);
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        return 0;
    case WM_VSCROLL:
        if (HWND(lParam) == GetDlgItem(kPanDivBar)) {
            TrackPannerFields& t = si_->si_Panner.tp;
            // The fade length is applied to gains and picture at each scroll step, and passed to
            // the other tracks when the project links them.
            t.FadeLenght = HandleInvertedScroll(LOWORD(wParam), HIWORD(wParam), GetDlgItem(kPanDivBar), 100,
                                                std::clamp(t.FadeLenght, 0, 100), 10);
            char text[16];
            std::snprintf(text, sizeof text, "%3d", t.FadeLenght);
            SetDlgItemText(kPanDivText, text);
            UpdateTrackSurroundGains(pi_, si_, 0, 1);
            ShowSourceAgain();
            if (pi_->pi_Surround.sl_LinkAllTracks) LinkSurroundSettings(index_, pi_);
            return 0;
        }
        break;
    case WM_COMMAND:
        // OK and Cancel go on to the base class; the rest is handled by Command.
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) {
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        }
        break;
    default:
        if (message == ui::MM_JOY1MOVE || message == ui::MM_JOY1BUTTONDOWN || message == ui::MM_JOY1BUTTONUP) {
            Joystick(message, wParam, lParam);
            return 0;
        }
        break;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

// Closes once only; closing_ also keeps later messages from painting. Cancel puts back speakers,
// static sources and fade length, but not envelopes, zoom or display options. Both ways store the
// window's place and end any writing. The panner leaves the map before EndDialog, so no lookup
// finds a window that is going away.
void CPANSUR::Close(bool cancel) {
    if (closing_) return;
    closing_ = true;
    TrackSurroundState& st = si_->si_Surround;
    if (cancel) {
        SurroundLayout& s = pi_->pi_Surround;
        for (int32_t i = 0; i < speakerCount_; ++i) s.sl_X[i] = speakerX_[i], s.sl_Y[i] = speakerY_[i];
        TrackPannerFields& t = si_->si_Panner.tp;
        for (int32_t i = 0; i < 5; ++i) {
            t.XSourcePositionStatic[i] = sourceX_[i];
            t.YSourcePositionStatic[i] = sourceY_[i];
            SetTrackSourcePosition(index_, sourceX_[i], sourceY_[i], i, pi_);
        }
        t.FadeLenght = fadeLength_;
        // The speaker layout belongs to the project, so restoring it changes the gains of the
        // other tracks as well.
        UpdateAllSurroundGains(pi_);
        if (ui::JoystickCaptureWindow(ui::JOYSTICKID1) == Handle()) ui::joyReleaseCapture(ui::JOYSTICKID1);
    }
    RECT w{};
    ui::GetWindowRect(Handle(), &w);
    st.PannerLeft = w.left;
    st.PannerTop = w.top;
    st.AutomationWriting = 0;
    st.PannerOpen = 0;
    FreePath();
    FreeGdi();
    auto it = Panners().find(si_);
    if (it != Panners().end() && it->second == this) Panners().erase(it);
    EndDialog(cancel ? IDCANCEL : IDOK);
    // Closed from inside its own handlers: the object goes once they have returned.
    ClosedPanners().push_back(this);
}

void CPANSUR::OnOK() { Close(false); }
void CPANSUR::OnCancel() { Close(true); }

// ---- the program's entries ---------------------------------------------------------------

CPANSUR* SurroundPannerOf(const SampleInfo* track) {
    auto it = Panners().find(track);
    return it == Panners().end() ? nullptr : it->second;
}

// Loads the preset at position n of the list and returns 1 on success, 0 for a missing track, a
// negative n, an unknown entry or a missing file. An open panner of the track and the mixer are
// refreshed afterwards.
int32_t LoadSurroundPresetByIndex(ProjektInfo* pi, int32_t track, int32_t n) {
    SampleInfo* si = pi && pi->pi_Kind == kProjektVip ? GetVipTrack(pi, track) : nullptr;
    char name[kMaxPath] = {};
    if (!si || n < 0 || !controls::BuildPresetMenu(nullptr, "sur", name, int32_t(sizeof name), n)) return 0;
    if (!LoadListedPreset(pi, si, track, name)) return 0;
    if (CPANSUR* p = SurroundPannerOf(si)) p->Refresh();
    MixerRefresh(pi);
    return 1;
}

// Opens the panner of the current track, or gives the focus to the one already open. Closed
// panners are deleted first, so an old object for the same track is gone before the new one is
// made. The new one is in the map while Create runs, and is taken out again if that fails.
CPANSUR* OpenSurroundPanner(ProjektInfo* pi) {
    FreeClosedPanners();
    if (!pi || pi->pi_Kind != kProjektVip) return nullptr;
    SampleInfo* track = GetCurrentVipTrack(pi);
    if (!track) return nullptr;
    if (CPANSUR* open = SurroundPannerOf(track)) {
        open->SetFocus();
        return open;
    }
    auto* p = new CPANSUR(pi, track, pi->pi_ViewRecord.pvr_CurrentTrack);
    Panners()[track] = p;
    if (!p->Create()) {
        Panners().erase(track);
        delete p;
        return nullptr;
    }
    track->si_Surround.PannerOpen = 1;
    p->Show(SW_SHOW);
    return p;
}

// Closes the project's panners as if by Cancel, so their changes are taken back. They are
// collected first, because Close removes them from the map being walked. They are deleted right
// here, so this must not be called from inside a panner's own handler.
void CloseSurroundPanners(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    std::vector<CPANSUR*> open;
    for (auto& [track, p] : Panners())
        if (p->Project() == pi) open.push_back(p);
    for (CPANSUR* p : open) p->OnCancel();
    FreeClosedPanners();
}

void RefreshSurroundPanners(ProjektInfo* pi) {
    std::vector<CPANSUR*> open;
    for (auto& [track, p] : Panners())
        if (p->Project() == pi) open.push_back(p);
    for (CPANSUR* p : open) p->Refresh();
}

// Moves the mixer's displays and then the project's open panners to a position; a negative one
// means the left edge of the range for the displays. A panner that is writing automation records,
// the others follow. With surround off only tracks in two-channel surround take part.
void UpdateSurroundPanners(int32_t position, ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    MixerUpdateSurroundPositions(pi, position < 0 ? std::max(0, pi->pi_RangeInfo.ri_Left) : position);
    const bool surround = (pi->pi_Surround.sl_Switch & 1) != 0;
    std::vector<CPANSUR*> open;
    for (auto& [track, p] : Panners())
        if (p->Project() == pi && (surround || (p->Track()->si_Flags & kTrackTwoChannelSurround))) open.push_back(p);
    for (CPANSUR* p : open) {
        if (p->Track()->si_Surround.AutomationWriting) p->RecordLiveAutomation(position);
        else p->FollowPlayPosition(position);
    }
}

// Places one track at the front and one at the back of the centre line, at x = 500 with y = 33 and
// 533, each with its own curve and reach. Mode 1 also turns on two-channel surround and resets the
// equalizer of both. An index without a track is skipped.
void SetSurroundSplitPositions(ProjektInfo* pi, int32_t front, int32_t rear, int32_t mode) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    struct Place { int32_t index, y; float curve; int32_t reach; };
    const Place places[2] = {{front, 33, 100.0f, 96}, {rear, 533, 77.0f, 48}};
    for (const Place& p : places) {
        SampleInfo* t = TrackAt(pi, p.index);
        if (!t) continue;
        TrackPannerFields& f = t->si_Panner.tp;
        // The saved source gets the same values, so a later end of automation returns to the new
        // place and not to the earlier one.
        f.XSourcePositionStatic[0] = t->si_Surround.SavedSourceX = 500;
        f.YSourcePositionStatic[0] = t->si_Surround.SavedSourceY = p.y;
        f.FadeOffset = 1.0f;
        f.FadeCurvePara = p.curve;
        f.FadeLenght = p.reach;
        f.AutoLengthMode = 0;
        f.SigmaKonstFlag = 0;
        if (mode == 1) {
            SetTrackTwoChannelSurround(pi, t, 1);
            ResetTrackEq(pi, &t->si_Rt);
        }
        UpdateTrackSurroundGains(pi, t, 0, 1);
    }
    if (mode == 1) {
        UpdateTwoChannelSurroundFlag(pi);
        MixerUpdateSurroundDisplays(pi);
    }
    for (const Place& p : places) {
        SampleInfo* t = TrackAt(pi, p.index);
        if (!t) continue;
        // The placement replaces whatever the automation held.
        t->si_Flags &= ~(kTrackSurroundAutomation | kTrackSurroundAutomated);
        if (CPANSUR* panner = SurroundPannerOf(t)) panner->ResetAutomation();
    }
    MixerUpdateSurroundPositions(pi, std::max(0, pi->pi_RangeInfo.ri_Left));
    svc::view::RedrawProject(pi);
}

// Deletes closed panners even when nothing plays. During playback it collects the projects first,
// so a project with three open panners is still updated once per step. Projects without an open
// play unit are passed over.
void SurroundPannersTimerStep() {
    FreeClosedPanners();
    if (!PlaybackRunning || Panners().empty()) return;
    std::vector<ProjektInfo*> projects;
    for (auto& [track, p] : Panners())
        if (std::find(projects.begin(), projects.end(), p->Project()) == projects.end()) projects.push_back(p->Project());
    for (ProjektInfo* pi : projects) {
        const int32_t position = PlayPositionOf(pi);
        if (position >= 0) UpdateSurroundPanners(position, pi);
    }
}

}  // namespace mixer
