/*
 * Edits the crossfade at the selected objects of a virtual project in a modal dialog that works
 * directly on the objects. RunCrossfadeEditor takes an undo copy, picks the fade-in and fade-out
 * objects, and runs the dialog; OK records a named undo step, and leaving in another way gives the
 * copy back with the discard argument. Inside the dialog each handler changes the shape, length or
 * offset members, applies them to the project and refreshes the other controls, with updating_
 * keeping those refreshes from counting as input. The previous and next buttons close with OK and
 * leave a request, which makes the outer loop select a neighbouring object and open the dialog
 * again.
 */
#include "ui/edit/CrossfadeEditor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "core/CrossfadePreset.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "edit/Crossfade.h"
#include "edit/CrossfadePresets.h"
#include "edit/ObjectCommands.h"
#include "ui/edit/DialogKit.h"
#include "engine/playback/Transport.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/ObjectPainter.h"
#include "view/ZoomScroll.h"

using namespace editui;
using ui::ControlKind;

namespace {

constexpr int32_t kStrUseCrossfadeEditor = 580;
constexpr int32_t kStrNotPossible = 620;
constexpr int32_t kStrNoMaterial = 630;
// The dialog starts with request 0, which matches neither value, so a plain OK ends the loop.
constexpr int32_t kRequestPrevious = 1, kRequestNext = 2;
// Each further change restarts the timer, so a quick series of steps costs one project redraw, 200
// ms after the last of them.
constexpr uint32_t kRedrawDelayMs = 200;
constexpr const char* kPlacementName = "CrossFade";
// The object move steps' defaults (entry 1 is "step 1").
constexpr int32_t kMoveSteps[10] = {4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000};

int32_t MoveStep(int32_t index) {
    index = std::clamp(index, 0, 9);
    const std::string key = "ssb_ObjectMoveTimeInSamples" + std::to_string(index);
    // The setting overrides the table: index 1 gives 8820 samples unless the user stored another
    // number. The minimum of 1 keeps a zero or negative setting from stopping or reversing the
    // step buttons.
    return std::max(1, int32_t(Setting("Factors", key.c_str(), kMoveSteps[index])));
}
// The step used by the single "-" and "+" buttons; without a stored index it is entry 0, 4410
// samples by default.
int32_t CurrentMoveStep() { return MoveStep(int32_t(Setting("Factors", "ObjectMoveTimeIndex", 0))); }

// Builds the dialog in code, in dialog units. The control ids used here are the ones the dialog's
// handlers test, so a control added here also needs its case in OnCmdMsg.
void RegisterCrossfade() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCrossfadeDialogId, "Crossfade Editor", 380, 262);
    auto add = [&](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    // The length in four units.
    add(ControlKind::kGroupBox, kStaticId, "Crossfade length", 5, 4, 180, 78);
    const char* labels[] = {"S&amples:", "&Millisec.:", "&SMPTE:", "&Bars:"};
    const int32_t edits[] = {kXeSamplesId, kXeMsId, kXeSmpteId, kXeBarsId};
    // One row per unit, 15 dialog units apart. All four edits show the same length_, so they are
    // filled and parsed together in ShowLength and ParseLength.
    for (int i = 0; i < 4; ++i) {
        add(ControlKind::kStatic, kStaticId, labels[i], 11, 16 + 15 * i, 42, 9, WS_GROUP);
        add(ControlKind::kEdit, edits[i], "", 55, 14 + 15 * i, 60, 12, WS_GROUP);
    }
    add(ControlKind::kButton, kXeGetRangeId, "Get marked Range", 118, 14, 64, 14, WS_GROUP);
    add(ControlKind::kButton, kXeLengthDown1Id, "--", 130, 44, 12, 12);
    add(ControlKind::kButton, kXeLengthDownId, "-", 143, 44, 12, 12);
    add(ControlKind::kButton, kXeLengthUpId, "+", 156, 44, 12, 12);
    add(ControlKind::kButton, kXeLengthUp1Id, "++", 169, 44, 12, 12);
    add(ControlKind::kButton, kXeStepDialogId, "-?+", 143, 59, 25, 12);
    add(ControlKind::kGroupBox, kStaticId, "Move crossfade", 190, 4, 84, 30);
    add(ControlKind::kButton, kXeMoveLeft1Id, "- -", 196, 16, 17, 12, WS_GROUP);
    add(ControlKind::kButton, kXeMoveLeftId, "-", 215, 16, 17, 12);
    add(ControlKind::kButton, kXeMoveRightId, "+", 234, 16, 17, 12);
    add(ControlKind::kButton, kXeMoveRight1Id, "++", 253, 16, 17, 12);
    // One column per fade.
    auto side = [&](const char* title, int x, int linear, int exp, int log, int cosine, int sincos, int edit, int fader,
                    int sw, int offset) {
        // All positions are relative to x, which keeps the fade-out column at 5 and the fade-in
        // column at 99 identical in layout.
        add(ControlKind::kGroupBox, kStaticId, title, x, 86, 90, 116);
        add(ControlKind::kButton, linear, "Linear", x + 5, 97, 38, 12, WS_GROUP);
        add(ControlKind::kButton, exp, "Exp.", x + 5, 111, 38, 12);
        add(ControlKind::kButton, log, "Log.", x + 5, 125, 38, 12);
        add(ControlKind::kButton, cosine, "Cosinus", x + 5, 139, 38, 12);
        add(ControlKind::kButton, sincos, "Sin/Cos", x + 5, 153, 38, 12);
        add(ControlKind::kEdit, edit, "", x + 47, 97, 22, 12, WS_GROUP);
        add(ControlKind::kSlider, fader, "", x + 72, 97, 14, 68, TBS_VERT);
        add(ControlKind::kCheckBox, sw, "Sin/Cos", x + 5, 169, 60, 10, WS_GROUP);
        add(ControlKind::kStatic, kStaticId, "Offset %", x + 5, 187, 40, 9, WS_GROUP);
        add(ControlKind::kEdit, offset, "", x + 47, 185, 38, 12, WS_GROUP);
    };
    side("Fade out", 5, kXeOutLinearId, kXeOutExpId, kXeOutLogId, kXeOutCosineId, kXeOutSinCosId, kXeOutShapeId,
         kXeOutFaderId, kXeOutSwitchId, kXeOutOffsetId);
    side("Fade in", 99, kXeInLinearId, kXeInExpId, kXeInLogId, kXeInCosineId, kXeInSinCosId, kXeInShapeId,
         kXeInFaderId, kXeInSwitchId, kXeInOffsetId);
    // A custom item has no window class of its own; the dialog supplies the window in
    // CreateCustomControl.
    add(ControlKind::kCustom, kXeGraphId, "", 194, 40, 180, 120);
    add(ControlKind::kButton, kXeInsideId, "Fade inside object borders", 194, 164, 180, 12, WS_GROUP);
    add(ControlKind::kButton, kXeSymmetricId, "Fade symmetric to object borders", 194, 178, 180, 12);
    add(ControlKind::kButton, kXeOutsideId, "Fade outside object borders", 194, 192, 180, 12);
    add(ControlKind::kCheckBox, kXeAsymmetricId, "Enable asymmetric Crossfade", 5, 212, 130, 10, WS_GROUP);
    add(ControlKind::kButton, kXeOffId, "Crossfade o&ff", 140, 208, 60, 14, WS_GROUP);
    add(ControlKind::kButton, kXeGetId, "Get", 205, 208, 30, 14);
    add(ControlKind::kButton, kXeSetId, "Set", 238, 208, 30, 14);
    add(ControlKind::kButton, kXePlayId, "Play / Stop", 272, 208, 50, 14);
    add(ControlKind::kButton, kXePreviousId, "&<<", 5, 242, 25, 14, WS_GROUP);
    add(ControlKind::kButton, kXeNextId, "&>>", 33, 242, 25, 14);
    add(ControlKind::kDefButton, IDOK, "OK", 214, 242, 50, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 268, 242, 50, 14);
    ui::RegisterDialogTemplate(t);
}

// The curve value at x (0..1) of a fade-in shape; a fade-out is the mirror.
double ShapeAt(int32_t s, bool cosine, double x) {
    // Shape 0 is the straight line in both families, so the Sin/Cos switch makes no difference
    // there.
    if (s == 0) return x;
    // Mixes a half cosine wave with the straight line, s percent of the former. At x = 0.25, s =
    // 100 gives about 0.146 and s = -100 about 0.354; the ends stay at 0 and 1 for every s.
    if (cosine) return (1.0 - std::cos(3.1415925 * x)) * s * 0.005 + (1.0 - s * 0.01) * x;
    // A parabola through 0 and 1: at x = 0.5, s = 100 gives 1.0 - 0.25 = 0.75 and s = -100 gives
    // 0.25, so positive shapes bulge above the line and negative ones sag below it.
    return x * (1.0 + s * 0.01) - s * 0.01 * x * x;
}

// Counts tracks, not objects: the inner loop stops at the first object with a fade edge.
// OnInitDialog uses the result to decide whether stepping to a neighbour is offered.
int32_t TracksTakingPart(ProjektInfo* pi) {
    int32_t n = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            if (CrossfadeEdges(FromNode<PlayListEntry>(o)) & (kEdgeFadeIn | kEdgeFadeOut)) {
                ++n;
                break;
            }
    }
    return n;
}

class CrossfadeDialog;

// The graph keeps no curve data; it asks its owner to draw from the current members each time. The
// dialog owns this window, so the plain back pointer stays valid for the graph's lifetime.
class FadeGraph : public ui::Window {
public:
    explicit FadeGraph(CrossfadeDialog* owner) : owner_(owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Draw(ui::DC* dc);

private:
    CrossfadeDialog* owner_;
};

// Either object may be null, when the crossfade has only one side or none, so handlers that read
// from an object test it first. The objects belong to the project. The members up to request_ are
// public because the caller reads the objects and the request after the dialog has closed.
class CrossfadeDialog : public ui::Dialog {
public:
    CrossfadeDialog(ProjektInfo* pi, PlayListEntry* in, PlayListEntry* out)
        : ui::Dialog(kCrossfadeDialogId), pi_(pi), in_(in), out_(out) {}

    ProjektInfo* pi_;
    PlayListEntry* in_;
    PlayListEntry* out_;
    // Shapes run from -100 to 100; the cosine members choose the curve family in ShapeAt.
    CrossfadeShapes shapes_{};
    // Sample positions and lengths. found_ is the fade-in length at opening and, with start_,
    // tells RemoveCrossfade which crossfade is meant.
    int32_t length_ = 0, start_ = 0, found_ = 0;
    // In percent, while objects and presets store fractions: 0.5 there is 50 here.
    double inOffset_ = 0, outOffset_ = 0;
    bool asymmetric_ = false;
    int32_t request_ = 0;

    // Has to run before DoModal, because OnInitDialog shows these members. Each side comes from
    // its object, or from the preset when that object is missing.
    void Initialise(const CrossfadePreset& preset) {
        if (out_) {
            shapes_.cs_OutShape = out_->ple_FadeOutShape;
            shapes_.cs_OutCosine = (out_->ple_Flags & kXfOutCosine) ? 1 : 0;
            outOffset_ = out_->ple_Ratio2 * 100;
            length_ = out_->ple_FadeOut;
        } else {
            shapes_.cs_OutShape = preset.cp_FadeOutShape;
            shapes_.cs_OutCosine = (preset.cp_FadeOutCurveFlags & 1) ? 1 : 0;
            outOffset_ = preset.cp_FadeOutFactor * 100.0;
        }
        if (in_) {
            shapes_.cs_InShape = in_->ple_FadeInShape;
            shapes_.cs_InCosine = (in_->ple_Flags & kXfInCosine) ? 1 : 0;
            // Replaces the length taken from the fade-out object, so the fade-in decides when both
            // exist.
            length_ = in_->ple_FadeIn;
            inOffset_ = in_->ple_Ratio1 * 100;
            start_ = in_->ple_StartZeit;
            found_ = in_->ple_FadeIn;
            asymmetric_ = (in_->ple_Flags & kXfAsymmetric) != 0;
        } else {
            shapes_.cs_InShape = preset.cp_FadeInShape;
            shapes_.cs_InCosine = (preset.cp_FadeInCurveFlags & 1) ? 1 : 0;
            inOffset_ = preset.cp_FadeInFactor * 100.0;
            asymmetric_ = (preset.cp_Flags & 1) != 0;
            // Without a fade-in object the start is counted back from the end: end 100000 with a
            // fade-out of 4410 gives 95590.
            if (out_) start_ = out_->ple_EndZeit - out_->ple_FadeOut;
        }
        // The preset's length counts only when there is no object at all.
        if (!in_ && !out_) length_ = PresetFrames(preset);
    }

    int32_t PresetFrames(const CrossfadePreset& p) const {
        // The fade-in time alone sets the length, and fractions are dropped: 50 ms at 44100 Hz is
        // 2205 samples, 1 ms is 44.
        return int32_t(std::trunc(double(p.cp_FadeInMs) * pi_->pi_Rate * 0.001));
    }

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kXeGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // The template is in dialog units, while the window is created in pixels.
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<FadeGraph>(this);
        // After a failed creation graph_ is null, and Redraw then does nothing.
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        return graph_.get();
    }

    bool OnInitDialog() override {
        svc::app::LoadWindowPlacement(Handle(), kPlacementName, 0);
        // A trackbar position is the shape plus 100, so the middle position 100 is the straight
        // line.
        for (int32_t f : {kXeOutFaderId, kXeInFaderId}) ui::SendMessage(GetDlgItem(f), TBM_SETRANGE, 1, MAKELONG(0, 200));
        // The step dialog belongs to the object editor, not built yet.
        ui::EnableWindow(GetDlgItem(kXeStepDialogId), false);
        // Previous and Next are offered only when at most two tracks have fade edges.
        const bool stepping = TracksTakingPart(pi_) <= 2;
        ui::EnableWindow(GetDlgItem(kXePreviousId), stepping);
        ui::EnableWindow(GetDlgItem(kXeNextId), stepping);
        CheckDlgButton(kXeAsymmetricId, asymmetric_ ? BST_CHECKED : BST_UNCHECKED);
        // The argument 0 excludes no control, so everything is filled.
        ShowLength(0);
        ShowShapes(0);
        ShowOffsets();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kCrossfadeRedrawTimer) {
            // Windows timers repeat, so it is stopped before the redraw to make it fire once.
            ui::KillTimer(Handle(), kCrossfadeRedrawTimer);
            svc::view::RedrawProject(pi_);
            return 0;
        }
        // A pending redraw must not outlive the window, however the dialog is closed.
        if (message == WM_DESTROY) ui::KillTimer(Handle(), kCrossfadeRedrawTimer);
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            const int32_t id = ui::GetDlgCtrlID(bar);
            if (id == kXeOutFaderId || id == kXeInFaderId) {
                const int32_t s = int32_t(ui::SendMessage(bar, TBM_GETPOS, 0, 0)) - 100;
                (id == kXeOutFaderId ? shapes_.cs_OutShape : shapes_.cs_InShape) = std::clamp(s, -100, 100);
                // The moved fader is left alone; the number beside it and the other controls
                // follow.
                ShowShapes(id);
                ApplyShapes();
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT uid, int code, void* extra) override {
        const int32_t id = int32_t(uid);
        const bool lengthEdit = id == kXeSamplesId || id == kXeMsId || id == kXeSmpteId || id == kXeBarsId;
        if (code == int(EN_CHANGE)) {
            // Setting an edit's text sends this notification at once, so changes made by the Show
            // methods end here.
            if (updating_) return true;
            // A length is only marked as typed and waits for the focus to leave, since a
            // half-typed number would already resize the fades. Shapes and offsets are applied
            // with each keystroke.
            if (lengthEdit) return textChanged_ = true, true;
            if (id == kXeOutShapeId || id == kXeInShapeId) return TypedShape(id), true;
            if (id == kXeOutOffsetId || id == kXeInOffsetId) return TypedOffset(id), true;
        }
        if (code == int(EN_KILLFOCUS) && lengthEdit) {
            // Text that was not typed in is not parsed. Otherwise merely tabbing through the
            // rounded milliseconds or bars could alter the sample length.
            if (textChanged_) {
                textChanged_ = false;
                const int64_t v = ParseLength(id, GetDlgItemText(id));
                // The clamp works on 64 bits before narrowing, so a huge entry becomes the maximum
                // instead of wrapping round.
                ApplyLength(int32_t(std::clamp<int64_t>(v, 0, kMaxFadeFrames)));
            }
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(uid, code, extra);
        switch (id) {
            // The five buttons per side are fixed pairs of shape and family: 0, 100 and -100 on
            // the parabola, then 100 and -100 on the cosine.
            case kXeOutLinearId: return Shape(false, 0, 0), true;
            case kXeOutExpId: return Shape(false, 100, 0), true;
            case kXeOutLogId: return Shape(false, -100, 0), true;
            case kXeOutCosineId: return Shape(false, 100, 1), true;
            case kXeOutSinCosId: return Shape(false, -100, 1), true;
            case kXeInLinearId: return Shape(true, 0, 0), true;
            case kXeInExpId: return Shape(true, 100, 0), true;
            case kXeInLogId: return Shape(true, -100, 0), true;
            case kXeInCosineId: return Shape(true, 100, 1), true;
            case kXeInSinCosId: return Shape(true, -100, 1), true;
            case kXeOutSwitchId:
                // Changes the family only and keeps the shape number.
                shapes_.cs_OutCosine = IsDlgButtonChecked(kXeOutSwitchId) == BST_CHECKED;
                return ApplyShapes(), true;
            case kXeInSwitchId:
                shapes_.cs_InCosine = IsDlgButtonChecked(kXeInSwitchId) == BST_CHECKED;
                return ApplyShapes(), true;
            // The three placement buttons set the same percentage on both sides.
            case kXeInsideId: return Offsets(0), true;
            case kXeSymmetricId: return Offsets(50), true;
            case kXeOutsideId: return Offsets(100), true;
            case kXeAsymmetricId:
                asymmetric_ = IsDlgButtonChecked(kXeAsymmetricId) == BST_CHECKED;
                SetCrossfadeAsymmetric(pi_, in_, asymmetric_);
                return Redraw(), true;
            case kXeOffId:
                RemoveCrossfade(pi_, start_, found_);
                length_ = 0;
                return ShowLength(0), Redraw(), true;
            case kXeGetRangeId: return GetRange(), true;
            // The double signs use the fixed step entry 1, the single signs the step chosen in the
            // settings.
            case kXeLengthDown1Id: return LengthStep(-MoveStep(1)), true;
            case kXeLengthDownId: return LengthStep(-CurrentMoveStep()), true;
            case kXeLengthUpId: return LengthStep(CurrentMoveStep()), true;
            case kXeLengthUp1Id: return LengthStep(MoveStep(1)), true;
            case kXeMoveLeft1Id: return Move(-MoveStep(1)), true;
            case kXeMoveLeftId: return Move(-CurrentMoveStep()), true;
            case kXeMoveRightId: return Move(CurrentMoveStep()), true;
            case kXeMoveRight1Id: return Move(MoveStep(1)), true;
            case kXeGetId: return GetPreset(), true;
            case kXeSetId: return SetPreset(), true;
            case kXePlayId: return MySpace(pi_, 0), true;
            // The request has to be set before OnOK, since the caller acts on it once DoModal
            // returns.
            case kXePreviousId: request_ = kRequestPrevious; return OnOK(), true;
            case kXeNextId: request_ = kRequestNext; return OnOK(), true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(uid, code, extra);
    }

    void OnOK() override {
        // The window position is remembered on OK only, which includes Previous and Next.
        svc::app::SaveWindowPlacement(Handle(), kPlacementName);
        // The caller redraws the project after an OK, so the delayed redraw is no longer needed.
        ui::KillTimer(Handle(), kCrossfadeRedrawTimer);
        // The same length is passed as new and old, so this last call settles the shapes without
        // asking for a change of length.
        ApplyCrossfadeEdges(pi_, shapes_, length_, length_, 1);
        EndDialog(IDOK);
    }

    void DrawGraph(ui::DC* dc, const RECT& box) {
        HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
        ui::FillRect(dc, &box, black);
        ui::DeleteObject(black);
        // At least 1, because the curve divides by it.
        const int32_t W = std::max<int32_t>(1, box.right - box.left - 1);
        const int32_t top = box.top, bottom = box.bottom - 1, mid = (top + bottom) / 2;
        // In asymmetric mode a white line splits the box and each fade gets its own half, the
        // fade-out above; otherwise both cross in the full height.
        if (asymmetric_) {
            HPEN white = ui::CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
            HPEN old = ui::SelectObject(dc, white);
            ui::MoveToEx(dc, box.left, mid, nullptr);
            ui::LineTo(dc, box.right, mid);
            // The old pen goes back first, as GDI does not delete a pen that is still selected.
            ui::SelectObject(dc, old);
            ui::DeleteObject(white);
        }
        auto curve = [&](bool in, int32_t y0, int32_t y1) {
            std::vector<POINT> points;
            points.reserve(size_t(W) + 1);
            // One point per pixel column with both ends included, so W + 1 points.
            for (int32_t k = 0; k <= W; ++k) {
                const double x = double(k) / W;
                // The fade-out uses the same formula with 1 - x, which makes it fall from 1 to 0.
                const double g = in ? ShapeAt(shapes_.cs_InShape, shapes_.cs_InCosine, x)
                                    : ShapeAt(shapes_.cs_OutShape, shapes_.cs_OutCosine, 1.0 - x);
                // Screen y grows downwards, so full gain lands on y0: with y0 = 0 and y1 = 100, a
                // gain of 0.25 gives y = 75.
                const int32_t y = int32_t(std::lround(y1 - std::clamp(g, 0.0, 1.0) * (y1 - y0)));
                points.push_back({box.left + k, y});
            }
            const bool present = in ? in_ != nullptr : out_ != nullptr;
            // The darker green marks a side without an object, whose curve comes from the preset
            // or the dialog alone.
            HPEN green = ui::CreatePen(PS_SOLID, 1, present ? RGB(0, 255, 0) : RGB(0, 0x99, 0));
            HPEN old = ui::SelectObject(dc, green);
            ui::Polyline(dc, points.data(), int(points.size()));
            ui::SelectObject(dc, old);
            ui::DeleteObject(green);
        };
        curve(false, top, asymmetric_ ? mid : bottom);
        curve(true, asymmetric_ ? mid : top, bottom);
    }

private:
    static constexpr int64_t kMaxFadeFrames = 0x1000000;
    // updating_ is set while the dialog writes its own edits; textChanged_ means the user typed in
    // a length edit that has not been applied yet.
    bool updating_ = false, textChanged_ = false;
    std::unique_ptr<FadeGraph> graph_;

    // Returns 64 bits without a limit, and the caller clamps. Bars are the default case because
    // OnCmdMsg passes only the four length edits.
    int64_t ParseLength(int32_t id, const std::string& text) const {
        switch (id) {
            case kXeSamplesId: return ParseSampleCount(text.c_str());
            case kXeMsId: return ParseMsToSamples(pi_, text.c_str());
            case kXeSmpteId: return ParseSmpte(pi_, text.c_str(), kTtfLength, 0, 0);
            default: return ParseBarsBeats(pi_, text.c_str(), 1, 0);
        }
    }

    void ShowLength(int32_t from) {
        updating_ = true;
        char text[kTimeTextSize];
        if (from != kXeSamplesId) SetDlgItemText(kXeSamplesId, FormatSampleCount(text, length_));
        if (from != kXeMsId) SetDlgItemText(kXeMsId, FormatSamplesAsMs(text, pi_, length_, 0));
        if (from != kXeSmpteId) SetDlgItemText(kXeSmpteId, FormatSmpteSamples(text, pi_, length_, kTtfLength, 0));
        if (from != kXeBarsId) SetDlgItemText(kXeBarsId, FormatBarsBeats(text, pi_, length_, 1, 0));
        updating_ = false;
    }

    // The control the change came from is skipped, so the caret does not jump while the user types
    // and a fader is not moved during a drag.
    void ShowShapes(int32_t from) {
        updating_ = true;
        if (from != kXeOutShapeId) SetDlgItemText(kXeOutShapeId, Format("%d", shapes_.cs_OutShape).c_str());
        if (from != kXeInShapeId) SetDlgItemText(kXeInShapeId, Format("%d", shapes_.cs_InShape).c_str());
        if (from != kXeOutFaderId) ui::SendMessage(GetDlgItem(kXeOutFaderId), TBM_SETPOS, 1, LPARAM(shapes_.cs_OutShape + 100));
        if (from != kXeInFaderId) ui::SendMessage(GetDlgItem(kXeInFaderId), TBM_SETPOS, 1, LPARAM(shapes_.cs_InShape + 100));
        CheckDlgButton(kXeOutSwitchId, shapes_.cs_OutCosine ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kXeInSwitchId, shapes_.cs_InCosine ? BST_CHECKED : BST_UNCHECKED);
        updating_ = false;
    }

    void ShowOffsets() {
        updating_ = true;
        SetDlgItemText(kXeOutOffsetId, Format("%.4f", outOffset_).c_str());
        SetDlgItemText(kXeInOffsetId, Format("%.4f", inOffset_).c_str());
        updating_ = false;
    }

    void Redraw() {
        if (!graph_) return;
        // Draws at once instead of invalidating, so the curve follows a drag without waiting for a
        // paint message.
        if (ui::DC* dc = ui::GetDC(graph_->Handle())) {
            graph_->Draw(dc);
            ui::ReleaseDC(graph_->Handle(), dc);
        }
    }

    // A change on the way: the marks follow at once, the project when the timer fires.
    template <class Apply>
    void ApplyStep(Apply apply) {
        // The two calls must enclose the change: the first works on the old edges, the second on
        // the new ones.
        InvertCrossfadeMarks(pi_);
        apply();
        InvertCrossfadeMarks(pi_);
        // Setting a running timer again starts its delay anew.
        ui::SetTimer(Handle(), kCrossfadeRedrawTimer, kRedrawDelayMs);
    }

    void ApplyShapes() {
        // New and old length are equal here, so only the shapes change.
        ApplyStep([&] { ApplyCrossfadeEdges(pi_, shapes_, length_, length_, 0); });
        Redraw();
    }

    void Shape(bool in, int32_t shape, int32_t cosine) {
        (in ? shapes_.cs_InShape : shapes_.cs_OutShape) = shape;
        (in ? shapes_.cs_InCosine : shapes_.cs_OutCosine) = cosine;
        ShowShapes(0);
        ApplyShapes();
    }

    // Out-of-range shapes are clamped, written back and applied.
    void TypedShape(int32_t id) {
        double v = 0;
        // Unreadable text leaves the shape as it was.
        if (!ParseNumber(GetDlgItemText(id), &v)) return;
        const int32_t s = int32_t(std::clamp(v, -100.0, 100.0));
        (id == kXeOutShapeId ? shapes_.cs_OutShape : shapes_.cs_InShape) = s;
        // Text that is already an exact whole number in range stays as typed. For 12.7 or 150 the
        // shape differs from the entry, so the edit is rewritten as 12 or 100.
        ShowShapes(double(s) == v ? id : 0);
        ApplyShapes();
    }

    // Out-of-range offsets are clamped and written back, but not applied.
    void TypedOffset(int32_t id) {
        double v = 0;
        if (!ParseNumber(GetDlgItemText(id), &v)) return;
        if (v < 0 || v > 100) {
            updating_ = true;
            // An entry of 120 turns into "100.0000" in the edit, while the offset member keeps its
            // earlier value.
            SetDlgItemText(id, Format("%.4f", std::clamp(v, 0.0, 100.0)).c_str());
            updating_ = false;
            return;
        }
        const bool in = id == kXeInOffsetId;
        (in ? inOffset_ : outOffset_) = v;
        ApplyStep([&] {
            // The side not being edited is passed as a null object with -1, so only the typed
            // offset is handed over.
            ApplyCrossfadeOffsets(pi_, shapes_, length_, in ? in_ : nullptr, in ? nullptr : out_, in ? v : -1, in ? -1 : v, 0);
        });
        Redraw();
    }

    void Offsets(double percent) {
        inOffset_ = outOffset_ = percent;
        ShowOffsets();
        // Both sides go in one call, so the marks are inverted only once before and once after.
        ApplyStep([&] { ApplyCrossfadeOffsets(pi_, shapes_, length_, in_, out_, percent, percent, 0); });
        Redraw();
    }

    void ApplyLength(int32_t length) {
        const int32_t old = length_;
        // Returns by how much the length really changed, which can be less than requested: from
        // 4410 to 10000 with a result of 2000 leaves 6410.
        const int32_t moved = ApplyCrossfadeEdges(pi_, shapes_, length, old, 1);
        length_ = std::max(0, old + moved);
        // The user's text is replaced in all four units by the length achieved.
        ShowLength(0);
        Redraw();
        // Reported only when an existing crossfade ends up with no length, not when it was already
        // zero.
        if (length_ == 0 && old != 0) ShowMessage(GetResString(kStrNoMaterial, "No audio material available to make a crossfade !"), kMbOk);
    }

    void LengthStep(int32_t change) {
        const int32_t old = length_;
        ApplyCrossfadeEdges(pi_, shapes_, std::max(0, old + change), old, 1);
        // Reads the length back from the objects, fade-in first, so the edits show what was
        // applied. Without any object the calculated length stands, never below zero.
        length_ = in_ ? in_->ple_FadeIn : out_ ? out_->ple_FadeOut : std::max(0, old + change);
        ShowLength(0);
        Redraw();
    }

    void Move(int32_t delta) {
        const int32_t moved = MoveCrossfade(pi_, delta);
        // The fade-in object's own start is taken when there is one; otherwise the distance
        // actually moved is added up.
        start_ = in_ ? in_->ple_StartZeit : start_ + moved;
        Redraw();
    }

    void GetRange() {
        const MarkedRange& r = pi_->pi_RangeInfo;
        if (r.ri_Left == r.ri_Right) {
            ShowNoRangeMarked();
            return;
        }
        // A range can be marked from right to left, so its ends are put in order first.
        const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
        // The length comes before the move, because centring needs the fade length actually
        // obtained.
        ApplyLength(b - a);
        if (in_) {
            // Centres the fade in the range: for 10000..20000 a full fade of 10000 starts at
            // 10000, one that only reached 6000 starts at 12000. Without a fade-in object only the
            // length is taken over.
            const int64_t want = int64_t(a) + (int64_t(b) - a) / 2 - in_->ple_FadeIn / 2;
            Move(int32_t(want - in_->ple_StartZeit));
        }
    }

    void GetPreset() {
        CrossfadePreset p{};
        GetCrossfadePresetFor(0, &p);
        // Preset shapes are limited to the range that the faders and ShapeAt work with.
        shapes_.cs_InShape = std::clamp<int32_t>(p.cp_FadeInShape, -100, 100);
        shapes_.cs_OutShape = std::clamp<int32_t>(p.cp_FadeOutShape, -100, 100);
        shapes_.cs_InCosine = (p.cp_FadeInCurveFlags & 1) ? 1 : 0;
        shapes_.cs_OutCosine = (p.cp_FadeOutCurveFlags & 1) ? 1 : 0;
        inOffset_ = p.cp_FadeInFactor * 100.0;
        outOffset_ = p.cp_FadeOutFactor * 100.0;
        asymmetric_ = (p.cp_Flags & 1) != 0;
        CheckDlgButton(kXeAsymmetricId, asymmetric_ ? BST_CHECKED : BST_UNCHECKED);
        // Checking a box from code sends no click, so the object has to be told separately.
        if (in_) SetCrossfadeAsymmetric(pi_, in_, asymmetric_);
        ShowShapes(0);
        ShowOffsets();
        ApplyStep([&] { ApplyCrossfadeOffsets(pi_, shapes_, length_, in_, out_, inOffset_, outOffset_, 0); });
        // Comes last, when the shapes it passes on have already been replaced by the preset's.
        ApplyLength(PresetFrames(p));
    }

    void SetPreset() {
        CrossfadePreset p{};
        // The stored preset is read first, so that fields and flag bits the dialog does not edit
        // survive the write.
        GetCrossfadePresetFor(0, &p);
        // Presets hold whole milliseconds, so a length can change slightly on its way back: 1000
        // samples at 44100 Hz are saved as 23 ms, which GetPreset turns into 1014. A project
        // without a rate saves 0.
        const int32_t ms = pi_->pi_Rate > 0 ? int32_t(std::lround(double(length_) * 1000.0 / pi_->pi_Rate)) : 0;
        p.cp_FadeInMs = p.cp_FadeOutMs = ms;
        p.cp_FadeInShape = int16_t(shapes_.cs_InShape);
        p.cp_FadeOutShape = int16_t(shapes_.cs_OutShape);
        // Replaces the lowest bit only.
        p.cp_FadeInCurveFlags = (p.cp_FadeInCurveFlags & ~1u) | (shapes_.cs_InCosine ? 1u : 0u);
        p.cp_FadeOutCurveFlags = (p.cp_FadeOutCurveFlags & ~1u) | (shapes_.cs_OutCosine ? 1u : 0u);
        p.cp_FadeInFactor = float(inOffset_ / 100.0);
        p.cp_FadeOutFactor = float(outOffset_ / 100.0);
        p.cp_Flags = uint8_t((p.cp_Flags & ~1) | (asymmetric_ ? 1 : 0));
        svc::settings::SetCrossfadePreset(0, &p);
    }
};

LRESULT FadeGraph::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
    ui::PAINTSTRUCT ps{};
    // BeginPaint also marks the area as painted; without it Windows would keep sending paint
    // messages.
    if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
        Draw(dc);
        ui::EndPaint(Handle(), &ps);
    }
    return 0;
}

// Shared by WM_PAINT and the dialog's immediate Redraw, so both show the same picture.
void FadeGraph::Draw(ui::DC* dc) { owner_->DrawGraph(dc, GetClientRect()); }

PlayListEntry* StepTarget(PlayListEntry* in, PlayListEntry* out, int32_t request) {
    // Going back starts from the fade-out object and going forward from the fade-in object; if
    // that one is missing, the other serves.
    if (request == kRequestPrevious) return PreviousObject(out ? out : in);
    if (request == kRequestNext) return NextObjectOf(in ? in : out);
    return nullptr;
}

}  // namespace

void RunCrossfadeEditor(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    RegisterCrossfade();
    int32_t flags = 0;
    // Each pass is one complete edit with its own undo copy and dialog; the loop goes on only
    // after Previous or Next.
    for (;;) {
        // Without an undo copy a cancel could not take the edits back, so nothing is touched.
        if (!PushCrossfadeUndo(pi)) return;
        UpdateAllCrossfades(pi);
        PlayListEntry* in = nullptr;
        PlayListEntry* out = nullptr;
        SelectCrossfadeEdges(pi, &in, &out, flags, GetCurrentTrack(pi));
        if (!CrossfadeMaterialAvailable(pi, in)) {
            // The copy is released before the message, so the project is already redrawn when the
            // user reads it.
            DropCrossfadeUndo(pi, 1);
            svc::view::RedrawProject(pi);
            ShowMessage(GetResString(kStrNotPossible, "A Crossfade with this selected Objects is not possible."), kMbOk);
            return;
        }
        CrossfadePreset preset{};
        GetCrossfadePresetFor(0, &preset);
        CrossfadeDialog dlg(pi, in, out);
        // The members must be filled before the dialog opens and shows them.
        dlg.Initialise(preset);
        svc::view::RedrawProject(pi);
        // The handlers have been changing the project all along, so every result other than OK has
        // to discard those edits.
        if (dlg.DoModal() != IDOK) {
            DropCrossfadeUndo(pi, 1);
            svc::view::RedrawProject(pi);
            return;
        }
        ResetCrossfadeEdges(pi);
        // After OK the edits are kept, so the copy is dropped with 0 and a named undo step is
        // created below.
        DropCrossfadeUndo(pi, 0);
        ++pi->pi_EditCount;
        CreateUndoProjektNamed(pi, GetResString(kStrUseCrossfadeEditor, "Use Crossfade Editor"), 0, 0);
        svc::view::RedrawProject(pi);
        PlayListEntry* target = StepTarget(dlg.in_, dlg.out_, dlg.request_);
        // A plain OK, or no neighbour in that direction, ends the editor.
        if (!target) return;
        // A marked range is collapsed to its left end before the next object is selected.
        if (pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right)
            SetMarkedRange(pi, pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Left);
        // The full integer range covers every position, so the target is then the only selected
        // object for the next SelectCrossfadeEdges.
        DeselectObjectsInRange(pi, INT32_MIN, INT32_MAX);
        target->ple_Flags |= kPleSelected;
        svc::view::UpdateObjectSelectionDisplay(pi);
        if (PaneView* pv = ActivePaneView(pi)) CenterPaneOnPosition(pi, pv, target->ple_StartZeit, 1, 0);
        // From the second pass on 0x2 is set, and 0x1 joins it when stepping back; the first pass
        // runs with 0.
        flags = 0x2 | (dlg.request_ == kRequestPrevious ? 0x1 : 0);
    }
}
