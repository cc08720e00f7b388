// Drawing of every control kind, frames, captions, value boxes and redraw requests.
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"

#include "controls/DIB.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mixer {
namespace {

constexpr double kSctrlDrawPi = 3.14159265358979323846;

// Two kinds of control serve as roots. SctrlDraw, DrawFrames and SctrlRedraw branch on this,
// because a root has the window, the paint target and the background state while its descendants
// just point to it.
bool IsRoot(const SctrlControl* c) { return c->kind == SctrlMixerRoot || c->kind == SctrlConsoleRoot; }
// A root answers itself, so its own root field is not consulted here. For another control the
// answer can be null, which is why the callers test it before reading zoom, colours or device
// contexts.
SctrlControl* RootOf(SctrlControl* c) { return IsRoot(c) ? c : c->root; }
// These three kinds share the value box: the drawing, the clipping test and the redraw request
// look at the box fields only when this answers true.
bool SctrlDrawIsSliderKind(int32_t k) { return k == SctrlFader || k == SctrlSlider || k == SctrlKnob; }

// Truncates toward zero. Sizes are therefore taken as differences of zoomed edges, not as zoomed
// sizes: at zoom 0.5 a control from 3 to 6 covers pixels 1 to 3, two wide, while Zx(3) alone would
// give one. Neighbours that share an edge in skin units still share it on the screen.
int32_t Zx(int32_t v) { return int32_t(v * SctrlDrawZoomX()); }
int32_t Zy(int32_t v) { return int32_t(v * SctrlDrawZoomY()); }
bool SctrlDrawZoomed() { return SctrlDrawZoomX() != 1.0 || SctrlDrawZoomY() != 1.0; }

RECT ZoomRect(int32_t l, int32_t t, int32_t r, int32_t b) { return RECT{Zx(l), Zy(t), Zx(r), Zy(b)}; }
RECT ControlRect(const SctrlControl* c) { return ZoomRect(c->left, c->top, c->right, c->bottom); }
// valueBox holds x, y, width and height, counted from the control's top left corner. The box may
// lie outside the control, so SctrlDraw and SctrlRedraw treat it as a rectangle of its own.
RECT BoxRect(const SctrlControl* c) {
    const int32_t x = c->left + c->valueBox[0], y = c->top + c->valueBox[1];
    return ZoomRect(x, y, x + c->valueBox[2], y + c->valueBox[3]);
}

// The part of a slot's bitmap that belongs to the control: none means all of it.
const RECT* SlotPart(const SctrlControl* c, int32_t slot, RECT* out) {
    // Four zeros stand for "no part given". In that case out stays unwritten and the answer is
    // null, which draws the whole image in DrawSlot, makes DrawRootPart take the bitmap's full
    // rectangle and makes DrawSlider fall back to a drawn line.
    const SctrlRect& r = c->bitmapRects[slot];
    if (!r.left && !r.top && !r.right && !r.bottom) return nullptr;
    *out = RECT{r.left, r.top, r.right, r.bottom};
    return out;
}

void DrawSlot(SctrlControl* c, int32_t slot, ui::DC* dc, int32_t x, int32_t y, uint32_t flags = 0) {
    RECT part;
    SctrlDrawBitmap(c->bitmaps[slot], dc, x, y, SlotPart(c, slot, &part), flags);
}

// Overlap test with half-open rectangles: one that ends exactly where the clip box starts does not
// count as visible. Without a device context, or when the clip box cannot be read, it answers
// true, so that a doubtful control is drawn and not lost.
bool SctrlDrawVisible(ui::DC* dc, const RECT& r) {
    RECT clip;
    if (!dc || ui::GetClipBox(dc, &clip) == 0) return true;
    return r.left < clip.right && clip.left < r.right && r.top < clip.bottom && clip.top < r.bottom;
}

// The style flag overrides the numbers: a control marked as away is not at its default even when
// the positions agree. Otherwise the distance may be up to and including defaultEpsilon. Handle
// images, bar colours and mark pens are chosen by this.
bool AtDefault(const SctrlControl* c) {
    return !(c->style & kSctrlStyleAwayFromDefault) && std::fabs(c->position - c->defaultPosition) <= c->defaultEpsilon;
}

// The end point is not painted, as usual with LineTo, so callers pass a coordinate one past the
// last pixel they want. The previous pen goes back in before returning, which lets callers delete
// a pen they made right after the call.
void Line(ui::DC* dc, HPEN pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    HPEN old = ui::SelectObject(dc, pen);
    ui::MoveToEx(dc, x0, y0, nullptr);
    ui::LineTo(dc, x1, y1);
    ui::SelectObject(dc, old);
}

void Fill(ui::DC* dc, const RECT& r, int32_t colour) {
    HBRUSH brush = ui::CreateSolidBrush(COLORREF(colour));
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

// Draws the border just inside r. Right and bottom are exclusive, so a rectangle from 10 to 20
// gets its lines at 10 and 19. One that zooming has flattened to less than two rows becomes a
// single horizontal line.
void FrameIn(ui::DC* dc, const RECT& r, HPEN pen) {
    if (r.bottom - r.top < 2) {
        Line(dc, pen, r.left, r.top, r.right, r.top);
        return;
    }
    // The first corner is repeated at the end to close the outline.
    const POINT pts[5] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1},
                          {r.left, r.top}};
    HPEN old = ui::SelectObject(dc, pen);
    ui::Polyline(dc, pts, 5);
    ui::SetPixel(dc, r.left, r.top, ui::GetPixel(dc, r.left, r.top));
    ui::SelectObject(dc, old);
}

// Null when the control has no root or the root has no paint target at the moment. The frame and
// outline functions return quietly then.
ui::DC* PaintDc(SctrlControl* c) {
    SctrlControl* root = RootOf(c);
    return root ? root->paintDc : nullptr;
}

// The background bitmap under a moving part: the fader's scale (or its zoomed-out one), the
// slider's or knob's slot 1.
SctrlBitmap* BackgroundBitmap(SctrlControl* c) {
    if (c->kind == SctrlFader) {
        SctrlControl* root = RootOf(c);
        // zoomedFaderScale is a percentage: 60 gives the limit 0.6, so a vertical zoom of 0.5
        // takes the zoomed-out scale. Zero or less gives the limit 0.0, which no positive zoom
        // falls below, and the normal scale stays.
        const double limit = root && root->zoomedFaderScale > 0 ? root->zoomedFaderScale / 100.0 : 0.0;
        if (c->zoomedBitmap && SctrlDrawZoomY() < limit) return c->zoomedBitmap;
        return c->bitmaps[0];
    }
    return c->bitmaps[1];
}

// Draws the control's background at (x, y) of dc in skin units.
void DrawOwnBackground(SctrlControl* c, ui::DC* dc, int32_t x, int32_t y) {
    SctrlBitmap* b = BackgroundBitmap(c);
    if (!b) return;
    // The slider's slot-1 rectangle is its handle: the background is the whole image.
    SctrlDrawBitmap(b, dc, x, y, nullptr, 0);
}

// Fills the control's area with the root's slot-1 tile, in phase with a grid that starts at device
// pixel (0, 0), so the pattern runs on from one control to the next. The phase comes from the
// control's window place, while x and y say where the result goes, which may be the corner of an
// off-screen surface.
void TileRootBackground(SctrlControl* c, ui::DC* dc, int32_t x, int32_t y) {
    SctrlControl* root = RootOf(c);
    SctrlBitmap* tile = root ? root->bitmaps[1] : nullptr;
    if (!tile || tile->width <= 0 || tile->height <= 0) return;
    constexpr int32_t kTile = 95;
    // Example: a control at device column 200 has 200 % 95 = 10, so the first tile starts at -10.
    // Its columns 10 to 95 are cut and land at offset 0, and the next tile starts at offset 85.
    const int32_t zx = Zx(c->left), zy = Zy(c->top);
    const int32_t w = Zx(c->right) - zx, h = Zy(c->bottom) - zy;
    const int32_t dx = Zx(x), dy = Zy(y);
    for (int32_t ty = -(zy % kTile); ty < h; ty += kTile)
        for (int32_t tx = -(zx % kTile); tx < w; tx += kTile) {
            // The parts of a tile that stick out on the left and top are cut away here, those on
            // the right and bottom by the two minima below. Everything is already in device
            // pixels, hence the unscaled flag.
            const int32_t sx = std::max(0, -tx), sy = std::max(0, -ty);
            RECT part{sx, sy, std::min(kTile, w - tx), std::min(kTile, h - ty)};
            SctrlDrawBitmapPart(tile, dc, dx + tx + sx, dy + ty + sy, part, kSctrlDrawUnscaled);
        }
}

}  // namespace

// Cuts the control's own area out of the panel image of its parent, or of its grandparent when the
// parent has none in that slot. Answers 1 when something was drawn and 0 when neither has an
// image, which DrawSlider uses to choose a substitute.
int32_t SctrlDrawFromParent(SctrlControl* c, int32_t slot, int32_t intoFaderSurface) {
    if (!c || !c->parent || slot < 0 || slot > 7) return 0;
    SctrlControl* root = RootOf(c);
    ui::DC* dc = intoFaderSurface && root && root->faderDc ? root->faderDc : PaintDc(c);
    // The fader surface has its origin at the control's corner, so the target is (0, 0) there and
    // the control's window position on the paint target.
    const int32_t x = intoFaderSurface && root && root->faderDc ? 0 : c->left;
    const int32_t y = intoFaderSurface && root && root->faderDc ? 0 : c->top;
    SctrlControl* p = c->parent;
    SctrlBitmap* b = p->bitmaps[slot];
    // The cut starts at the control's place inside the parent. One level further up, the parent's
    // own place is added: a control at relX 12 in a strip at relX 80 is cut from column 92.
    int32_t px = c->relX, py = c->relY;
    if (!b && p->parent) {
        SctrlControl* g = p->parent;
        b = g->bitmaps[slot];
        // A strip flagged for the alternative panel takes slot 3 of its section in place of slot
        // 0. DrawSectionParts sets and clears that flag, so both draw from the same panel.
        if (slot == 0 && (p->state & kSctrlStateAltPanel) && g->bitmaps[3]) b = g->bitmaps[3];
        px += p->relX;
        py += p->relY;
    }
    if (!b) return 0;
    const RECT part{px, py, px + c->width, py + c->height};
    SctrlDrawBitmapPart(b, dc, x, y, part, 0);
    return 1;
}

// Does something only for controls marked as cut from the parent. Slot 1 of the parent is the
// panel in its pressed look, and DrawButton relies on this when a button has no image for its
// state.
void SctrlDrawPressedFromParent(SctrlControl* c) {
    if (c && c->partFromParent == 1) SctrlDrawFromParent(c, 1, 0);
}

// Disabled beats the control's own colour, and -1 as own colour means the root's global one. The
// two constants serve a control without a root.
void SctrlSetTextColor(ui::DC* dc, SctrlControl* c) {
    if (!dc || !c) return;
    SctrlControl* root = RootOf(c);
    int32_t colour = c->textColor;
    if (c->style & kSctrlStyleDisabled) colour = root ? root->textColorInactive : 0x969696;
    else if (colour == -1) colour = root ? root->textColorGlobal : 0;
    ui::SetTextColor(dc, COLORREF(colour));
}

// Frames go through here so that a root without frames can replace them in one place. It then gets
// a small triangle in the control's corner and nothing around value boxes. Pen 5 is exempt and
// still gives a full frame.
void SctrlDrawFrame(SctrlControl* c, int32_t pen, int32_t aroundValueBox) {
    if (!c) return;
    SctrlControl* root = RootOf(c);
    ui::DC* dc = PaintDc(c);
    if (!dc) return;
    const bool noFrames = root && (root->rootFlags & kSctrlRootNoFrames) && pen != 5;
    if (noFrames) {
        if (aroundValueBox) return;
        const RECT r = ControlRect(c);
        // Limited by the control's zoomed width and height, so the mark does not spill over a very
        // small control.
        const int32_t n = std::min({SctrlCornerMarkSize(), int32_t(r.right - r.left), int32_t(r.bottom - r.top)});
        // Each line is a diagonal one pixel longer than the one before, and together they fill a
        // triangle. For i = 2 it covers (left, top + 2), (left + 1, top + 1) and (left + 2, top);
        // the end point above the top edge is not painted.
        for (int32_t i = 0; i < n; ++i) Line(dc, SctrlPen(9), r.left, r.top + i, r.left + i + 1, r.top - 1);
        return;
    }
    FrameIn(dc, aroundValueBox ? BoxRect(c) : ControlRect(c), SctrlPen(pen));
}

// Bevel with light left and top edges and dark right and bottom ones, or swapped to look sunken.
// It lies one pixel inside the control, so it does not cover a frame from SctrlDrawFrame, which
// uses the outermost pixels.
void SctrlDrawOutline(SctrlControl* c, int32_t inverted) {
    ui::DC* dc = c ? PaintDc(c) : nullptr;
    if (!dc) return;
    const RECT r = ControlRect(c);
    HPEN light = SctrlPen(3), dark = SctrlPen(1);
    if (inverted) std::swap(light, dark);
    Line(dc, light, r.left + 1, r.bottom - 2, r.left + 1, r.top + 1);
    Line(dc, light, r.left + 1, r.top + 1, r.right - 1, r.top + 1);
    Line(dc, dark, r.right - 2, r.top + 1, r.right - 2, r.bottom - 1);
    Line(dc, dark, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 2);
}

namespace {

// The saved or composed background under a moving part, drawn into dc at (x, y).
void DrawSliderBackground(SctrlControl* c, ui::DC* dc, int32_t x, int32_t y) {
    SctrlControl* root = RootOf(c);
    // Modes 0, 4 and 5 are put together anew at each draw from images at hand. The remaining ones
    // go past the switch and keep their result in slot 7 of the control.
    switch (c->backgroundMode) {
    case 0:
        DrawOwnBackground(c, dc, x, y);
        return;
    case 5:
        TileRootBackground(c, dc, x, y);
        DrawOwnBackground(c, dc, x, y);
        return;
    case 4:
        if (c->kind == SctrlFader && root && root->faderDc && dc == root->faderDc)
            SctrlDrawFromParent(c, 0, 1);
        else
            SctrlDrawFromParent(c, 0, 0);
        DrawOwnBackground(c, dc, x, y);
        return;
    default: break;
    }
    // A reference, because the slot itself must receive the new bitmap when the old one is
    // released below.
    SctrlBitmap*& saved = c->bitmaps[7];
    if (saved && !(c->state & kSctrlStateStale)) {
        // Nothing is copied when the root has painted its background in this pass and dc is that
        // same paint target.
        if (!(root && root->backgroundPainted && dc == root->paintDc))
            SctrlDrawBitmap(saved, dc, x, y, nullptr, 0);
        return;
    }
    if (!root) return;
    // Device size from the zoomed edges, matching what ControlRect covers on the screen.
    const int32_t w = Zx(c->right) - Zx(c->left), h = Zy(c->bottom) - Zy(c->top);
    // Only a bitmap made here is released. One loaded from a skin file belongs to the cache, which
    // hands out the same node to other users of that name.
    if (saved && saved->bitmapKind == kSctrlBitmapDevice) SctrlReleaseBitmap(root->bitmapCache, saved);
    saved = SctrlCreateBackgroundBitmap(root->bitmapCache, dc, w, h);
    // The slot is null after a failure, so the next draw finds nothing saved and tries again.
    if (!saved) return;
    ui::DC* mem = ui::CreateCompatibleDC(dc);
    if (!mem) return;
    HBITMAP old = ui::SelectObject(mem, saved->deviceBitmap);
    const double zx = SctrlDrawZoomX(), zy = SctrlDrawZoomY();
    // Mode 1 works the other way round: the control's image is drawn over whatever dc already
    // shows, then the mixture is copied back. The pixels under the control must therefore be right
    // before this call.
    if (c->backgroundMode == 1) {
        DrawOwnBackground(c, dc, x, y);
        ui::BitBlt(mem, 0, 0, w, h, dc, Zx(x), Zy(y), SRCCOPY);
    } else {
        // Composed in the saved bitmap's own coordinates: the source part first, then the
        // control's background over it.
        if (c->backgroundMode == 2 && root->bitmaps[0]) {
            const RECT part{c->left, c->top, c->right, c->bottom};
            // The drawing zoom is process-wide. It is set to 1 for this one cut and has to be put
            // back before DrawOwnBackground, which draws with the zoom of the current paint.
            SctrlSetDrawZoom(1.0, 1.0);
            SctrlDrawBitmapPart(root->bitmaps[0], mem, 0, 0, part, 0);
            SctrlSetDrawZoom(zx, zy);
        } else if (c->backgroundMode == 3 && c->parent && c->parent->bitmaps[0]) {
            const RECT part{c->relX, c->relY, c->relX + c->width, c->relY + c->height};
            SctrlDrawBitmapPart(c->parent->bitmaps[0], mem, 0, 0, part, 0);
        }
        DrawOwnBackground(c, mem, 0, 0);
    }
    // The bitmap has to leave the memory context before that is deleted, and before it is drawn
    // below, since a bitmap can be selected into one context at a time.
    ui::SelectObject(mem, old);
    ui::DeleteDC(mem);
    SctrlDrawBitmap(saved, dc, x, y, nullptr, 0);
    // Cleared only at the end, so the early returns above leave a stale background marked as such.
    c->state &= ~uint32_t(kSctrlStateStale);
}

// An own image wins. Otherwise the piece of the parent's panel is put back, unless the root has
// just painted its background in this pass.
void DrawPicture(SctrlControl* c, SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    if (c->bitmaps[0])
        DrawSlot(c, 0, dc, c->left, c->top);
    else if ((c->style & kSctrlStyleParentCut) && !root->backgroundPainted)
        SctrlDrawFromParent(c, 0, 0);
}

// State 0 shows slot 1, and states 1 to 6 show slots 2 to 7, so state 2 uses slot 3. When a state
// has no image, the parent's pressed panel is cut if the button is marked for it, else the slot-1
// image is shown again.
void DrawButton(SctrlControl* c, SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    const int32_t s = c->buttonState;
    if (s == 0) {
        // A button without a normal image must put the plain panel back, or the look of the last
        // pressed state would remain on the screen.
        if ((c->style & kSctrlStyleParentCut) && !c->bitmaps[1] && !root->backgroundPainted)
            SctrlDrawFromParent(c, 0, 0);
        DrawSlot(c, 1, dc, c->left, c->top);
    } else if (s >= 1 && s <= 6 && c->bitmaps[s + 1]) {
        DrawSlot(c, s + 1, dc, c->left, c->top);
    } else if (c->partFromParent == 1) {
        SctrlDrawPressedFromParent(c);
    } else {
        DrawSlot(c, 1, dc, c->left, c->top);
    }
    if ((c->buttonStyle & kSctrlButtonSunken) && root->drawFrames && s != 0) SctrlDrawOutline(c, 1);
}

void DrawFader(SctrlControl* c, SctrlControl* root) {
    ui::DC* paint = root->paintDc;
    const bool zoomedBack = BackgroundBitmap(c) == c->zoomedBitmap && c->zoomedBitmap;
    // Reports the size this fader needs, including the part of the handle that sticks out
    // sideways, so that the largest one met so far is known.
    SctrlGrowFaderSurface(c->width + c->handleExtraWidth, c->height);
    // Composed off-screen and copied once, so the handle moves without flicker.
    ui::DC* target = root->faderDc ? root->faderDc : paint;
    // Off-screen the fader is composed at (0, 0), directly on the paint target at its window
    // position.
    int32_t ox = target == paint ? c->left : 0, oy = target == paint ? c->top : 0;
    if (c->backgroundMode == 4) {
        // The panel is already on the paint target in this pass, so the handle goes straight onto
        // it and the copy at the end falls away.
        if (root->backgroundPainted) {
            target = paint;
            ox = c->left;
            oy = c->top;
        } else {
            DrawSliderBackground(c, target, ox, oy);
        }
    } else if (SctrlBitmap* back = BackgroundBitmap(c)) {
        SctrlDrawBitmap(back, target, ox, oy, nullptr, 0);
    }
    // Handle image by two questions, at the default and buttonState non-zero: away from it slot 5
    // when set, at it slot 6 when set and slot 2 when not. Where the wanted image is missing, slot
    // 1 stands in.
    int32_t slot = 1;
    if (!AtDefault(c)) {
        if (c->buttonState && c->bitmaps[5]) slot = 5;
    } else if (c->buttonState && c->bitmaps[6]) {
        slot = 6;
    } else if (!c->buttonState && c->bitmaps[2]) {
        slot = 2;
    }
    if (!(c->style & kSctrlStyleDisabled)) {
        // The handle's top edge moves over the height less its own height, and 1.0 is the top.
        // With height 200 and handle 20 the travel is 180: position 1.0 gives offset 0, 0.25 gives
        // 135 and 0.0 gives 180.
        const int32_t travel = c->height - c->handleHeight;
        DrawSlot(c, slot, target, ox + c->handleX, oy + int32_t(travel * (1.0 - c->position)));
        // A negative second position means there is none.
        if (c->secondPosition >= 0.0 && c->markerBitmap)
            SctrlDrawBitmap(c->markerBitmap, target, ox + c->handleX, oy + int32_t(travel * (1.0 - c->secondPosition)),
                            nullptr, 0);
    }
    if (target != paint) {
        // The wider strip is copied only with the normal scale image. With the zoomed-out one, or
        // with no slot-0 image, the copy keeps to the control's own width.
        const int32_t w = c->width + (c->bitmaps[0] && !zoomedBack ? c->handleExtraWidth : 0);
        ui::BitBlt(paint, Zx(c->left), Zy(c->top), Zx(w), Zy(c->height), target, 0, 0, SRCCOPY);
    }
}

void DrawSlider(SctrlControl* c, SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    const bool away = !AtDefault(c);
    int32_t handle = 1;
    if (away) {
        DrawSliderBackground(c, dc, c->left, c->top);
    } else {
        // This both draws and answers: at the default position the parent's slot-1 panel serves as
        // background. When there is none, the control's slot 4 is next, then the normal slider
        // background.
        const bool gave = SctrlDrawFromParent(c, 1, 0) != 0;
        if (c->bitmaps[2]) handle = 2;
        if (!gave) {
            if (c->bitmaps[4]) SctrlDrawBitmap(c->bitmaps[4], dc, c->left, c->top, nullptr, 0);
            else DrawSliderBackground(c, dc, c->left, c->top);
        }
    }
    RECT part;
    // An image handle needs a given part, since the whole image is not a handle, and no bar
    // colour. If one of these fails, the slider is shown by a bar or a line further down.
    if (c->bitmaps[handle] && SlotPart(c, handle, &part) && c->colors[1] == -1) {
        SctrlDrawBitmap(c->bitmaps[handle], dc, c->left + int32_t((c->width - c->handleWidth) * c->position),
                        c->top + c->handleY, &part, 0);
        return;
    }
    if (!root->drawFrames) return;
    // Position 0 puts the line one unit inside the left edge, and position 1 one unit before the
    // right edge. At left 100 and width 102, position 0.5 gives 100 + 1 + 50 = 151.
    const int32_t lineX = c->left + 1 + int32_t((c->width - 2) * c->position);
    if (c->colors[1] != -1) {
        // barInset holds edges counted from the control's corner, not margins. A right edge of
        // zero or less means none was given, and the bar then fills the control less one unit all
        // round.
        RECT bar = c->barInset.right <= 0
                       ? RECT{c->left + 1, c->top + 1, c->right - 1, c->bottom - 1}
                       : RECT{c->left + c->barInset.left, c->top + c->barInset.top, c->left + c->barInset.right,
                              c->top + c->barInset.bottom};
        int32_t colour = c->colors[1];
        // States 0 to 3 choose colours 1 to 4, and -1 keeps colour 1. At the default position,
        // colour 4 overrides that choice when it is set.
        if (c->buttonState >= 0 && c->buttonState <= 3 && c->colors[1 + c->buttonState] != -1)
            colour = c->colors[1 + c->buttonState];
        if (!away && c->colors[4] != -1) colour = c->colors[4];
        Fill(dc, ZoomRect(bar.left, bar.top, std::min<int32_t>(lineX, bar.right), bar.bottom), colour);
        // A bar at most about one unit long would hardly be seen, so its full outline is drawn. At
        // width 102 this holds for position 0.01, where the line is 2 units in, but not for 0.02.
        if ((c->valueBoxFlags & kSctrlBoxFrameEmpty) && lineX - c->left <= 2) {
            HPEN pen = ui::CreatePen(PS_SOLID, 1, COLORREF(colour));
            FrameIn(dc, ZoomRect(bar.left, bar.top, bar.right, bar.bottom), pen);
            ui::DeleteObject(pen);
        }
    }
    // Drawn last so that it marks the end of the bar as well. Pens 11 and 12 distinguish a value
    // that was moved from one at its default.
    Line(dc, SctrlPen(away ? 11 : 12), Zx(lineX), Zy(c->top + 1), Zx(lineX), Zy(c->bottom - 2));
}

void DrawKnob(SctrlControl* c, SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    DrawSliderBackground(c, dc, c->left, c->top);
    const bool away = !AtDefault(c);
    const double cx = c->left + c->centerX, cy = c->top + c->centerY;
    auto mark = [&](HPEN pen, double v, double from, double to) {
        // Turns a value into an angle, counted counterclockwise from the right: 0 gives 240
        // degrees, 0.5 gives 90 (straight up) and 1 gives -60. The mark thus runs clockwise
        // through 300 degrees and leaves the gap at the bottom. The sine is subtracted because y
        // grows downwards.
        const double a = (4.0 - 5.0 * v) * kSctrlDrawPi / 3.0;
        Line(dc, pen, Zx(int32_t(std::lround(cx + from * std::cos(a)))), Zy(int32_t(std::lround(cy - from * std::sin(a)))),
             Zx(int32_t(std::lround(cx + to * std::cos(a)))), Zy(int32_t(std::lround(cy - to * std::sin(a)))));
    };
    // Colour 1 away from the default, colour 4 at it. With -1 the shared mark pens are used,
    // otherwise a pen two pixels wide is made for this one line.
    const int32_t colour = away ? c->colors[1] : c->colors[4];
    if (colour == -1) {
        mark(SctrlPen(away ? 11 : 12), c->position, c->innerRadius, c->radius - 1);
    } else {
        HPEN pen = ui::CreatePen(PS_SOLID, 2, COLORREF(colour));
        mark(pen, c->position, c->innerRadius, c->radius - 1);
        ui::DeleteObject(pen);
    }
    // The second value starts at the centre, not at innerRadius, so it can be told from the main
    // mark. Negative means none.
    if (c->secondPosition >= 0.0) mark(SctrlPen(13), c->secondPosition, 0, c->radius - 1);
}

void DrawScrollBar(SctrlControl* c, SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    // At a vertical zoom of 0.4 or less a bevel would take up too much of the bar, so one thin
    // frame replaces it.
    if (SctrlDrawZoomY() > 0.4) SctrlDrawOutline(c, 1);
    else FrameIn(dc, ControlRect(c), SctrlPen(0));
    SctrlBitmap* track = c->bitmaps[0];
    SctrlBitmap* thumb = c->bitmaps[1];
    // Everything fits into the window, so the thumb covers the full width. thumbStart and thumbEnd
    // are offsets from the control's left edge and are brought up to date in each branch.
    if (root->stripCount <= root->visibleStrips) {
        c->thumbStart = 0;
        c->thumbEnd = c->width;
        if (!thumb) return;
        // An image at least as wide as the bar is cut to length, a narrower one is stretched over
        // it. The same rule, measured at the track image, decides further down.
        if (thumb->width >= c->width - 1)
            SctrlDrawBitmapPart(thumb, dc, c->left, c->top + 2, RECT{0, 0, c->width - 1, thumb->height}, 0);
        else
            SctrlDrawBitmapStretched(thumb, dc, c->left, c->top + 2, 0, c->width - 1, 0, thumb->width);
        return;
    }
    // When a place holds two strips, the thumb moves in pairs, rounded up: 7 strips make 4 pairs.
    auto pairs = [&](int32_t n) { return root->tracksSingle ? n : (n + 1) / 2; };
    const int32_t f = pairs(root->firstStrip), v = pairs(root->visibleStrips), n = pairs(root->stripCount);
    // n is the divisor below.
    if (n == 0) {
        c->thumbStart = c->thumbEnd = 0;
    } else {
        // Example with width 202, first 2, visible 4 and count 10: start is 200 * 2 / 10 + 1 = 41,
        // end is 200 * 4 / 10 + 41 = 121. The two units taken off and the one added keep the thumb
        // inside the outline.
        c->thumbStart = (c->width - 2) * f / n + 1;
        c->thumbEnd = (c->width - 2) * v / n + c->thumbStart;
    }
    if (thumb) {
        // Track and thumb must be handled alike, or their columns would not meet, so one image
        // decides between cutting and stretching for both. Without a track image it is the
        // thumb's.
        SctrlBitmap* base = track ? track : thumb;
        const int32_t d = c->thumbEnd - c->thumbStart;
        const int32_t y = c->top + 2;
        if (base->width >= c->width - 1) {
            if (track) SctrlDrawBitmapPart(track, dc, c->left, y, RECT{0, 0, c->thumbStart, track->height}, 0);
            // The thumb's body comes from the left of its image and its last 3 columns are set at
            // the right end, so the end is kept at any length. A thumb of 3 units or less, or a
            // zoomed-out view, takes a plain cut from the matching columns.
            if (d > 3 && SctrlDrawZoomX() > 0.9) {
                SctrlDrawBitmapPart(thumb, dc, c->left + c->thumbStart, y, RECT{0, 0, d - 3, thumb->height}, 0);
                SctrlDrawBitmapPart(thumb, dc, c->left + c->thumbEnd - 3, y,
                                    RECT{thumb->width - 3, 0, thumb->width, thumb->height}, 0);
            } else {
                SctrlDrawBitmapPart(thumb, dc, c->left + c->thumbStart, y,
                                    RECT{c->thumbStart, 0, c->thumbEnd, thumb->height}, 0);
            }
            if (track)
                SctrlDrawBitmapPart(track, dc, c->left + c->thumbEnd, y, RECT{c->thumbEnd, 0, c->width, track->height}, 0);
        } else {
            // Maps a column of the bar to one of the image: with an image 50 wide and a bar 200
            // wide, column 120 becomes 30. The maximum guards against a bar of width 0.
            auto col = [&](SctrlBitmap* b, int32_t x) { return x * b->width / std::max(1, c->width); };
            if (track) SctrlDrawBitmapStretched(track, dc, c->left, y, 0, c->thumbStart, 0, col(track, c->thumbStart));
            SctrlDrawBitmapStretched(thumb, dc, c->left + c->thumbStart, y, c->thumbStart, c->thumbEnd,
                                     col(thumb, c->thumbStart), col(thumb, c->thumbEnd));
            // Runs to the image's real last column and not to a mapped one, so rounding loses
            // nothing at the right end.
            if (track)
                SctrlDrawBitmapStretched(track, dc, c->left + c->thumbEnd, y, c->thumbEnd, c->width,
                                         col(track, c->thumbEnd), track->width);
        }
        return;
    }
    // Without a thumb image it is a filled box, with its own colour for small zooms. The bevel
    // needs room, so it is left out there, and also when bit 0x1 of scrollBarFlags is set.
    const bool big = SctrlDrawZoomY() > 0.4;
    const RECT thumbRect = ZoomRect(c->left + c->thumbStart, c->top + 2, c->left + c->thumbEnd, c->bottom - 2);
    Fill(dc, thumbRect, big ? c->clrScroll : c->clrScrollSmall);
    if (big && !(c->scrollBarFlags & 0x1)) {
        Line(dc, SctrlPen(3), thumbRect.left, thumbRect.bottom - 1, thumbRect.left, thumbRect.top);
        Line(dc, SctrlPen(3), thumbRect.left, thumbRect.top, thumbRect.right, thumbRect.top);
        Line(dc, SctrlPen(1), thumbRect.right - 1, thumbRect.top, thumbRect.right - 1, thumbRect.bottom);
        Line(dc, SctrlPen(1), thumbRect.left, thumbRect.bottom - 1, thumbRect.right, thumbRect.bottom - 1);
    }
}

void DrawSurround(SctrlControl* c, SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    DrawSlot(c, 0, dc, c->left, c->top);
    RECT plot = c->plotRect.right - c->plotRect.left > 0
                    ? RECT{c->left + c->plotRect.left, c->top + c->plotRect.top, c->left + c->plotRect.right,
                           c->top + c->plotRect.bottom}
                    : RECT{c->left + 1, c->top + 1, c->right - 1, c->bottom - 1};
    // x and y run from 0 to 1, and y points upwards. Two units are taken off the range because a
    // dot is 2 by 2: in a plot 100 wide, x = 1 puts it at 98 to 100, just inside.
    auto dot = [&](double x, double y, int32_t colour) {
        const int32_t px = plot.left + int32_t(x * (plot.right - plot.left - 2));
        const int32_t py = plot.bottom - 2 - int32_t(y * (plot.bottom - plot.top - 2));
        Fill(dc, ZoomRect(px, py, px + 2, py + 2), colour);
    };
    // A speaker with a coordinate outside 0 to 1 is left out.
    for (int i = 0; i < 5; ++i)
        if (c->speakerX[i] >= 0.0 && c->speakerX[i] <= 1.0 && c->speakerY[i] >= 0.0 && c->speakerY[i] <= 1.0)
            dot(c->speakerX[i], c->speakerY[i], c->speakerColor);
    // Drawn after the speakers, so the position stays visible where it meets one of them.
    dot(c->posX, c->posY, c->posColor);
}

// Counts along the track list to the index, and an index beyond the end answers false. The kind is
// read with a relaxed atomic load: just this one value is needed, with no ordering against other
// data.
bool TrackIsBus(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return false;
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i)
        if (i == index) return (__atomic_load_n(&FromNode<SampleInfo>(n)->si_StripGroup.sg_Kind, __ATOMIC_RELAXED) & 0x6) != 0;
    return false;
}

// A section's panel walked through the six row bands: a hidden row's band is skipped in the
// image and the rows below move up; the rest under the sixth band follows.
// columns: from and to inside the panel (to -1: to its right edge), for half strips.
void DrawRootPart(SctrlControl* root, SctrlControl* section, int32_t x, int32_t y, int32_t slot = 0,
                  int32_t colFrom = 0, int32_t colTo = -1) {
    // One hiding bit for each band, from top to bottom in the order of rowHeights. The bits do not
    // rise with the index, so this order must be kept together with that of the heights.
    static constexpr uint32_t kHidden[6] = {0x4000, 0x2, 0x8000, 0x4, 0x10000, 0x2000};
    SctrlBitmap* b = section->bitmaps[slot];
    if (!b || !(section->state & kSctrlStateShown)) return;
    RECT r;
    if (!SlotPart(section, slot, &r)) r = SctrlBitmapRect(b);
    // One column beyond the right edge, as the panels are cut.
    const int32_t right = colTo < 0 ? r.right + 1 : std::min<int32_t>(r.right + 1, r.left + colTo);
    // The right limit above is counted from the unshifted left edge, so this may not move before
    // it. Source and target shift by the same amount, which puts a half panel in its proper place.
    r.left += colFrom;
    x += colFrom;
    // from walks through the image and to through the window. With bands of 20, 30 and 40 rows and
    // the second hidden, the third is read from image row 50 and drawn 20 rows below y.
    int32_t from = r.top, to = y;
    for (int i = 0; i < 6; ++i) {
        // A negative height counts as an empty band, so neither position can run backwards.
        const int32_t h = std::max(0, root->rowHeights[i]);
        if (!(root->rootFlags & kHidden[i])) {
            SctrlDrawBitmapPart(b, root->paintDc, x, to, RECT{r.left, from, right, from + h}, 0);
            to += h;
        }
        // Advances for hidden bands too, since their rows are still in the image.
        from += h;
    }
    if (from < r.bottom) SctrlDrawBitmapPart(b, root->paintDc, x, to, RECT{r.left, from, right, r.bottom}, 0);
}

// Composes the root's background from the panels of its sections, for background kind 4. A section
// that cannot be found is passed over, and DrawRootPart drops one that is not shown.
void DrawSectionParts(SctrlControl* root) {
    auto section = [&](int32_t id) { return SctrlFind(root, id, -1, -1); };
    if (SctrlControl* head = section(kGroupHead)) DrawRootPart(root, head, head->left, head->top);
    if (SctrlControl* tracks = section(kGroupTracks); tracks && (tracks->state & kSctrlStateShown) && tracks->bitmaps[0]) {
        const bool single = root->tracksSingle != 0;
        // Counts full pairs: an odd visible strip at the end gets no panel here.
        const int32_t places = single ? root->visibleStrips : root->visibleStrips / 2;
        SctrlControl* scroll = section(kScrollBar);
        for (int32_t i = 0; i < places; ++i) {
            const int32_t x = root->left + root->headWidth + i * root->trackWidth;
            if (!tracks->bitmaps[3]) {
                DrawRootPart(root, tracks, x, tracks->top);
            } else {
                // Bus strips show the alternative panel; a pair of two kinds is drawn in halves.
                const int32_t first = root->firstStrip + (single ? i : 2 * i);
                int32_t slots[2] = {0, 0};
                for (int k = 0; k < (single ? 1 : 2); ++k) {
                    const bool bus = TrackIsBus(SctrlRootProject(root), first + k);
                    slots[k] = bus ? 3 : 0;
                    // The strip remembers which panel lies under it, because its controls cut
                    // their background from the same one later in SctrlDrawFromParent. The flag is
                    // cleared as well as set, since scrolling can bring another track to a strip.
                    if (tracks->trackStripAt)
                        if (SctrlControl* strip = tracks->trackStripAt(tracks, first + k)) {
                            if (bus) strip->state |= kSctrlStateAltPanel;
                            else strip->state &= ~uint32_t(kSctrlStateAltPanel);
                        }
                }
                if (single || slots[0] == slots[1]) {
                    DrawRootPart(root, tracks, x, tracks->top, slots[0]);
                } else {
                    // Each half comes from the same columns of its own panel, so the two meet in
                    // the middle. The second runs to the panel's right edge, which leaves it the
                    // odd column.
                    const int32_t half = root->trackWidth / 2;
                    DrawRootPart(root, tracks, x, tracks->top, slots[0], 0, half);
                    DrawRootPart(root, tracks, x, tracks->top, slots[1], half, -1);
                }
            }
            // While the scroll bar is hidden, its slot-2 image fills the gap at its height, once
            // under each place.
            if (scroll && !(scroll->state & kSctrlStateShown) && scroll->bitmaps[2])
                SctrlDrawBitmap(scroll->bitmaps[2], root->paintDc, x, scroll->top, nullptr, 0);
        }
    }
    // One panel is repeated for each master column, and at least once when the count is zero.
    if (SctrlControl* master = section(kGroupMaster))
        for (int32_t i = 0; i < std::max(1, root->masterColumns); ++i)
            DrawRootPart(root, master, master->left + i * root->masterWidth, master->top);
    if (SctrlControl* surround = section(kGroupSurround)) DrawRootPart(root, surround, surround->left, surround->top);
    if (SctrlControl* tail = section(kGroupTail)) DrawRootPart(root, tail, tail->left, tail->top);
}

// Places the window has room for beyond the last track show the tracks section's empty
// panel (slot 1); after an odd track count the first is a half place (slot 2).
void DrawEmptyStripPlaces(SctrlControl* root) {
    SctrlControl* tracks = SctrlFind(root, kGroupTracks, -1, -1);
    if (!tracks || !tracks->bitmaps[1] || root->visibleStrips <= root->stripCount) return;
    const bool single = root->tracksSingle != 0;
    // Rounded up, so a half place at the window's edge is filled too. With 5 tracks and 8 visible
    // strips there are 4 places: place 2 is half used and gets slot 2, place 3 gets slot 1.
    const int32_t places = single ? root->visibleStrips : (root->visibleStrips + 1) / 2;
    int32_t place = single ? root->stripCount : root->stripCount / 2;
    auto at = [&](int32_t p) { return root->left + root->headWidth + p * root->trackWidth - 1; };
    if (!single && (root->stripCount & 1) && place < places) {
        if (tracks->bitmaps[2]) SctrlDrawBitmap(tracks->bitmaps[2], root->paintDc, at(place), root->top + 5, nullptr, 0);
        // The half place counts as done even without its image, so the full empty panel is not
        // laid over the last track.
        ++place;
    }
    for (; place < places; ++place)
        SctrlDrawBitmap(tracks->bitmaps[1], root->paintDc, at(place), root->top + 5, nullptr, 0);
}

void DrawRootBackground(SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    // A request for the background wins over a request to skip it. With neither set, it is
    // painted.
    if (!root->drawBitmaps || !(root->needBackground || !root->skipBackground)) return;
    // Set before the children are drawn: they read it to leave out cuts of a background that is
    // already there. SctrlDraw clears it again when the root is finished.
    root->backgroundPainted = 1;
    SctrlBitmap* back = root->bitmaps[0];
    if (root->backgroundKind == 1 && back && back->width > 0 && back->height > 0) {
        constexpr int32_t kGrid = 95;
        // The grid keeps its 95 device pixels at each zoom, so zoomed tiles are set unscaled at
        // zoomed corners. Both loops run 10 skin units past the edges.
        if (SctrlDrawZoomed()) {
            const int32_t right = Zx(root->right + 10), bottom = Zy(root->bottom + 10);
            for (int32_t y = Zy(root->top); y < bottom; y += kGrid)
                for (int32_t x = Zx(root->left); x < right; x += kGrid)
                    SctrlDrawBitmap(back, dc, x, y, nullptr, kSctrlDrawUnscaled);
        } else {
            for (int32_t y = root->top; y < root->bottom + 10; y += kGrid)
                for (int32_t x = root->left; x < root->right + 10; x += kGrid)
                    SctrlDrawBitmap(back, dc, x, y, nullptr, 0);
        }
    } else if (root->backgroundKind == 4) {
        DrawSectionParts(root);
    } else if (back) {
        DrawSlot(root, 0, dc, root->left, root->top);
    }
    if (root->kind == SctrlMixerRoot && root->backgroundKind == 0) DrawEmptyStripPlaces(root);
    // Both requests hold for one paint. A later paint draws the background again unless a new skip
    // request comes before it.
    root->skipBackground = 0;
    root->needBackground = 0;
}

void DrawCaption(SctrlControl* c, SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    // The caption font is replaced by font 2 or font 3, and font 2 wins when both styles are set.
    int32_t entry = root->captionFont;
    if (c->style & kSctrlStyleFont2) entry = root->font2;
    else if (c->style & kSctrlStyleFont3) entry = root->font3;
    HFONT font = SctrlFont(entry);
    HFONT old = font ? ui::SelectObject(dc, font) : nullptr;
    ui::SetBkMode(dc, TRANSPARENT);
    // The shadow is dropped at a vertical zoom of 0.8 or less, where an offset of one pixel would
    // blur small letters.
    const bool shadow = (c->style & kSctrlStyleShadowText) && (!SctrlDrawZoomed() || SctrlDrawZoomY() > 0.8);
    // dx and dy are device pixels added after zooming, so the shadow stays one pixel away at each
    // zoom.
    auto out = [&](int32_t dx, int32_t dy, bool white) {
        if (white) ui::SetTextColor(dc, RGB(255, 255, 255));
        else SctrlSetTextColor(dc, c);
        // Aligned text is placed inside the control's rectangle, and right wins over centred.
        // Other text starts at textX, textY. An ampersand in a caption is shown as such, because
        // prefix handling is off.
        if (c->style & (kSctrlStyleRightText | kSctrlStyleCentred)) {
            RECT r = ControlRect(c);
            r.left += dx;
            r.right += dx;
            r.top += dy;
            r.bottom += dy;
            const UINT format = (c->style & kSctrlStyleRightText) ? DT_SINGLELINE | DT_RIGHT | DT_VCENTER | DT_NOPREFIX
                                                                  : DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
            ui::DrawText(dc, c->caption, -1, &r, format);
        } else {
            ui::TextOut(dc, Zx(c->left + c->textX) + dx, Zy(c->top + c->textY) + dy, c->caption, -1);
        }
    };
    // The white copy goes first so that the real text lies over it. Right-aligned captions get
    // none.
    if (shadow && !(c->style & kSctrlStyleRightText)) out(1, 1, true);
    out(0, 0, false);
    if (old) ui::SelectObject(dc, old);
}

// Tiles of 95 device pixels over the zoomed rectangle `box`, counted from (ox, oy).
void TileOver(SctrlBitmap* tile, ui::DC* dc, const RECT& box, int32_t ox, int32_t oy) {
    constexpr int32_t kTile = 95;
    if (!tile || tile->width <= 0 || tile->height <= 0) return;
    // The clip region is narrowed to the box and restored at the end, so whole tiles can be drawn
    // without touching what lies around it.
    const int32_t saved = ui::SaveDC(dc);
    ui::IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    // Start of a tile at or before from. Division truncates toward zero, hence the extra tile to
    // the left of the origin: from 200 gives 190 and from -10 gives -95, both with origin 0.
    auto first = [](int32_t from, int32_t origin) {
        return origin + (from - origin) / kTile * kTile - (from < origin ? kTile : 0);
    };
    for (int32_t y = first(box.top, oy); y < box.bottom; y += kTile)
        for (int32_t x = first(box.left, ox); x < box.right; x += kTile)
            SctrlDrawBitmap(tile, dc, x, y, nullptr, kSctrlDrawUnscaled);
    ui::RestoreDC(dc, saved);
}

// The background under the value box, so a new text does not land on the old one: copied
// from the window once (mode 1), cut from the parent's panel (3, 4), the root's second
// bitmap tiled (5), else what the window background holds there.
void RestoreBoxBackground(SctrlControl* c, SctrlControl* root, const RECT& box) {
    ui::DC* dc = root->paintDc;
    const int32_t bx = c->left + c->valueBox[0], by = c->top + c->valueBox[1];
    const RECT part{bx, by, bx + c->valueBox[2], by + c->valueBox[3]};
    if (c->backgroundMode == 1) {
        // The copy must be taken before text is written into the box, which holds because
        // DrawValueBox calls this ahead of its text output.
        if (!c->valueSave || (c->state & kSctrlStateStale)) {
            if (c->valueSave) SctrlReleaseBitmap(root->bitmapCache, c->valueSave);
            c->valueSave = SctrlCreateBackgroundBitmap(root->bitmapCache, dc, box.right - box.left, box.bottom - box.top);
            // Leaves valueSave null, so the next draw makes another attempt.
            if (!c->valueSave) return;
            ui::DC* mem = ui::CreateCompatibleDC(dc);
            if (!mem) return;
            HBITMAP old = ui::SelectObject(mem, c->valueSave->deviceBitmap);
            ui::BitBlt(mem, 0, 0, box.right - box.left, box.bottom - box.top, dc, box.left, box.top, SRCCOPY);
            ui::SelectObject(mem, old);
            ui::DeleteDC(mem);
        } else if (!root->backgroundPainted) {
            SctrlDrawBitmap(c->valueSave, dc, bx, by, nullptr, 0);
        }
        return;
    }
    if ((c->backgroundMode == 3 || c->backgroundMode == 4) && c->parent && c->parent->bitmaps[0]) {
        const RECT cut{c->relX + c->valueBox[0], c->relY + c->valueBox[1], c->relX + c->valueBox[0] + c->valueBox[2],
                       c->relY + c->valueBox[1] + c->valueBox[3]};
        SctrlDrawBitmapPart(c->parent->bitmaps[0], dc, bx, by, cut, 0);
        return;
    }
    if (c->backgroundMode == 5 && root->bitmaps[1]) {
        // Origin (0, 0) is the same grid that TileRootBackground uses, so the tiles under the box
        // continue those under the control.
        TileOver(root->bitmaps[1], dc, box, 0, 0);
        return;
    }
    // A tiled window background lies in a grid from the root's corner: a cut of the single
    // tile at the box's window place would miss it.
    if (root->backgroundKind == 1) TileOver(root->bitmaps[0], dc, box, Zx(root->left), Zy(root->top));
    else if (root->bitmaps[0]) SctrlDrawBitmapPart(root->bitmaps[0], dc, bx, by, part, 0);
}

void DrawValueBox(SctrlControl* c, SctrlControl* root) {
    ui::DC* dc = root->paintDc;
    // Comes before the zoom test, so the text is brought up to date even when the box is too small
    // to be drawn.
    SctrlUpdateValueText(c, 0);
    if (SctrlDrawZoomY() <= 0.6) return;
    const RECT box = BoxRect(c);
    if (!(c->valueBoxFlags & kSctrlBoxNoBackground)) RestoreBoxBackground(c, root, box);
    if (root->focus == c) {
        if (root->rootFlags & kSctrlRootLayoutEdit) SctrlDrawFrame(c, 5, 1);
        else if (root->rootFlags & kSctrlRootBoxFrames) SctrlDrawFrame(c, (c->linkFlags & kSctrlLinkInverted) ? 9 : 10, 1);
    }
    HFONT font = SctrlFont(root->font2);
    HFONT old = font ? ui::SelectObject(dc, font) : nullptr;
    ui::SetBkMode(dc, TRANSPARENT);
    // The same order as for captions: disabled first, then the own colour unless it is -1, then
    // the root's global one.
    int32_t colour = (c->style & kSctrlStyleDisabled) ? root->textColorInactive
                     : c->valueColor != -1                ? c->valueColor
                                                          : root->textColorGlobal;
    ui::SetTextColor(dc, COLORREF(colour));
    // The box shrinks with the zoom but its text may not fit as well, so zoomed text starts at the
    // top left corner. At full size it is centred.
    if (SctrlDrawZoomed()) {
        ui::TextOut(dc, box.left, box.top, c->valueText, -1);
    } else {
        RECT r = box;
        ui::DrawText(dc, c->valueText, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
    if (old) ui::SelectObject(dc, old);
}

// Layout editing frames each control and ends there. Otherwise the focus or selection frame comes
// first, then the one for the link group being assigned, then the control's own look, each able to
// cover the one before.
void DrawFrames(SctrlControl* c, SctrlControl* root) {
    if (!root->drawFrames || IsRoot(c)) return;
    if (root->rootFlags & kSctrlRootLayoutEdit) {
        SctrlDrawFrame(c, root->focus == c ? 5 : 0, 0);
        return;
    }
    // Focus wins over selection. Inverted links get their own pens, except for sliders, faders and
    // knobs whose box flags rule that out.
    if (root->rootFlags & kSctrlRootFocusFrames) {
        const bool inverted = (c->linkFlags & kSctrlLinkInverted) &&
                              !(SctrlDrawIsSliderKind(c->kind) && (c->valueBoxFlags & kSctrlBoxNoInvert));
        if (root->focus == c) SctrlDrawFrame(c, inverted ? 9 : 10, 0);
        else if (c->style & kSctrlStyleSelected) SctrlDrawFrame(c, inverted ? 8 : 7, 0);
    }
    // Group 0 means that no assignment is going on, so unlinked controls are not marked.
    if (root->linkAssignGroup && c->linkGroup == root->linkAssignGroup) SctrlDrawFrame(c, 5, 0);
    if (c->style & kSctrlStyleRaised) SctrlDrawOutline(c, 0);
    else if (c->style & kSctrlStyleFrame) SctrlDrawFrame(c, 0, 0);
}

}  // namespace

// Draws the whole meter, or with incremental only the rows that changed since the last call. That
// second way relies on litLength and peakDrawn and on the pixels of the last call still being
// there.
void SctrlDrawPeakMeter(SctrlControl* m, ui::DC* dc, int32_t incremental, int32_t greyed) {
    if (!m || !dc || m->kind != SctrlPeakMeter) return;
    SctrlBitmap* unlit = m->bitmaps[(m->style & kSctrlStyleMeterAlt) ? 2 : 0];
    SctrlBitmap* lit = m->bitmaps[1];
    int32_t ux = 0, uy = 0, lx = 0, ly = 0;
    if (unlit) {
        ux = m->bitmapRects[0].left;
        uy = m->bitmapRects[0].top;
    }
    if (lit) {
        lx = m->bitmapRects[1].left;
        ly = m->bitmapRects[1].top;
    }
    // Without own images the meter cuts its bars from the strip's (or the container's) panels.
    for (SctrlControl* p = m->parent; p && (!unlit || !lit); p = p->parent) {
        // Images are cut at the meter's place inside the ancestor. The nearest one that has an
        // image wins, separately for the lit and the unlit one, so they can come from different
        // levels.
        const int32_t ox = m->left - p->left, oy = m->top - p->top;
        if (!unlit && p->bitmaps[0]) {
            unlit = p->bitmaps[0];
            ux = ox;
            uy = oy;
        }
        if (!lit && p->bitmaps[1]) {
            lit = p->bitmaps[1];
            lx = ox;
            ly = oy;
        }
    }
    const int32_t w = m->width, h = m->height;
    const double level = std::clamp(m->level, 0.0, 1.0), peak = std::clamp(m->peak, 0.0, 1.0);
    // Coordinates count inside the meter and serve for both source and target. An empty range or a
    // missing image draws nothing, so callers need not test for it.
    auto draw = [&](SctrlBitmap* b, int32_t sx, int32_t sy, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        if (!b || x1 <= x0 || y1 <= y0) return;
        SctrlDrawBitmapPart(b, dc, m->left + x0, m->top + y0, RECT{sx + x0, sy + y0, sx + x1, sy + y1}, 0);
    };
    // In a meter this style means a horizontal bar, drawn in full each time. At width 100 and
    // level 0.25, columns 0 to 25 are lit and the rest unlit.
    if (m->style & kSctrlStyleFrame) {
        const int32_t f = std::min(w, int32_t(w * level));
        if (!greyed) draw(lit, lx, ly, 0, 0, f, h);
        draw(unlit, ux, uy, f, 0, w, h);
        if (peak > level) {
            // The peak mark is two columns wide and is held back so that it ends at the right edge
            // at most.
            const int32_t p = std::min(w - 2, int32_t(w * peak));
            draw(lit, lx, ly, p, 0, p + 2, h);
        }
        return;
    }
    // A vertical bar grows from the bottom, while rows count from the top: f lit rows are rows h -
    // f to h.
    const int32_t f = std::min(h, int32_t(h * level));
    auto litRows = [&](int32_t from, int32_t to) {  // rows counted from the top
        if (greyed) {
            SctrlControl* root = m->root;
            Fill(dc, ZoomRect(m->left, m->top + from, m->right, m->top + to), root ? root->grayedPeakColor : 0x808080);
        } else {
            draw(lit, lx, ly, 0, from, w, to);
        }
    };
    // A negative litLength means there is no earlier state to build on. At height 100, a rise from
    // 40 to 55 lights rows 45 to 60 and leaves the rest alone.
    if (incremental && m->litLength >= 0) {
        if (f > m->litLength) litRows(h - f, h - m->litLength);
        else if (f < m->litLength) draw(unlit, ux, uy, 0, h - m->litLength, w, h - f);
    } else {
        draw(unlit, ux, uy, 0, 0, w, h - f);
        litRows(h - f, h);
    }
    // Wipes out the old peak mark when it has moved. Its two rows are lit again if the bar now
    // covers them, otherwise they become unlit.
    if (incremental && m->peakDrawn >= 0 && m->peakDrawn != int32_t(h * peak)) {
        const int32_t old = h - m->peakDrawn;
        if (old >= h - f) litRows(old, std::min(h, old + 2));
        else draw(unlit, ux, uy, 0, old, w, std::min(h, old + 2));
    }
    const int32_t p = int32_t(h * peak);
    if (peak > level) draw(lit, lx, ly, 0, std::max(0, h - p), w, std::min(h, h - p + 2));
    // Kept for the next incremental call, and written after full draws as well, so incremental
    // ones can follow at once.
    m->litLength = f;
    m->peakDrawn = p;
}

// Draws a control and everything below it. An invisible group hides its descendants too, because
// the walk stops here. Without a paint target nothing happens, so SctrlRedraw is the way to ask
// for a change on the screen.
void SctrlDraw(SctrlControl* c) {
    if (!c || !(c->state & kSctrlStateVisible)) return;
    SctrlControl* root = RootOf(c);
    if (!root || !root->paintDc) return;
    ui::DC* dc = root->paintDc;
    // A range test, so it depends on the group kinds standing together between SctrlGroup and
    // SctrlStripContainer in the enumeration.
    const bool group = IsRoot(c) || (c->kind >= SctrlGroup && c->kind <= SctrlStripContainer);
    // Groups are not dropped here, since their children are tested one by one. A control outside
    // the clip box is still drawn when it is a framed picture at most one unit high, or when its
    // value box is visible.
    if (!group && !SctrlDrawVisible(dc, ControlRect(c))) {
        bool go = false;
        if (c->kind == SctrlPicture) go = c->height <= 1 && (c->style & kSctrlStyleFrame);
        else if (SctrlDrawIsSliderKind(c->kind)) go = (c->valueBoxFlags & kSctrlBoxShown) && SctrlDrawVisible(dc, BoxRect(c));
        if (!go) return;
    }
    if (root->drawBitmaps) {
        switch (c->kind) {
        case SctrlPicture:
        case SctrlDragBar: DrawPicture(c, root); break;
        case SctrlButton: DrawButton(c, root); break;
        case SctrlFader: DrawFader(c, root); break;
        case SctrlSlider: DrawSlider(c, root); break;
        case SctrlKnob: DrawKnob(c, root); break;
        case SctrlScrollBar: DrawScrollBar(c, root); break;
        case SctrlPeakMeter:
            // The regular paint includes only meters with bit 0x8 set, at practically full zoom,
            // and draws them completely.
            if ((c->meterFlags & 0x8) && SctrlDrawZoomY() > 0.99) SctrlDrawPeakMeter(c, dc, 0, 0);
            break;
        case SctrlSurroundDisplay: DrawSurround(c, root); break;
        case SctrlMixerRoot:
        case SctrlConsoleRoot: DrawRootBackground(c); break;
        default: break;
        }
    }
    if (group) {
        if (IsRoot(c) && !root->drawBitmaps) root->backgroundPainted = 0;
        // The group's own content was drawn above, so children lie on top of it, in list order.
        for (ListNode* n = ListFirst(&c->childList); n && n != ListEnd(&c->childList); n = n->ln_Succ)
            SctrlDraw(FromNode<SctrlControl>(n));
        // Track strips are asked for by index until the callback answers null, in addition to the
        // child list.
        if (c->kind == SctrlStripContainer && c->trackStripAt)
            for (int32_t i = 0; SctrlControl* s = c->trackStripAt(c, i); ++i) SctrlDraw(s);
        // Ends the pass: a single control drawn later must restore its own background again.
        if (IsRoot(c)) root->backgroundPainted = 0;
        return;
    }
    // Back to front: frames, then caption, then value box, so the text is not crossed by a frame
    // drawn later.
    DrawFrames(c, root);
    if (c->caption[0]) DrawCaption(c, root);
    if (SctrlDrawIsSliderKind(c->kind) && (c->valueBoxFlags & kSctrlBoxShown)) DrawValueBox(c, root);
}

// Draws nothing itself but marks areas of the window for the next paint. A root asks for the whole
// window with its background, another control for its rectangle and its value box.
void SctrlRedraw(SctrlControl* c) {
    if (!c) return;
    SctrlControl* root = RootOf(c);
    if (!root || !root->hwnd || !(c->state & kSctrlStateVisible)) return;
    if (IsRoot(c)) {
        root->skipBackground = 0;
        root->needBackground = 1;
        ui::InvalidateRect(root->hwnd, nullptr, false);
        return;
    }
    // Uses the root's own zoom, not the process-wide drawing zoom, because that one may have been
    // set for something else when this is called between paints.
    auto zoomed = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        return RECT{int32_t(l * root->zoomX), int32_t(t * root->zoomY), int32_t(r * root->zoomX), int32_t(b * root->zoomY)};
    };
    RECT r = zoomed(c->left, c->top, c->right, c->bottom);
    ui::InvalidateRect(root->hwnd, &r, false);
    // Requested separately, as the box can lie outside the control's rectangle.
    if (SctrlDrawIsSliderKind(c->kind) && (c->valueBoxFlags & kSctrlBoxShown)) {
        const int32_t x = c->left + c->valueBox[0], y = c->top + c->valueBox[1];
        RECT box = zoomed(x, y, x + c->valueBox[2], y + c->valueBox[3]);
        ui::InvalidateRect(root->hwnd, &box, false);
    }
    if (c->style & kSctrlStyleRepaintBack) root->needBackground = 1;
}

// Asks for a repaint that leaves the root's background alone, except for controls whose style
// needs it. For a root the skip request has no effect, because SctrlRedraw takes it back.
void SctrlRedrawSelected(SctrlControl* c) {
    if (!c) return;
    SctrlControl* root = RootOf(c);
    if (!root) return;
    if (c->style & kSctrlStyleRepaintBack) root->needBackground = 1;
    else root->skipBackground = 1;
    SctrlRedraw(c);
}

}  // namespace mixer
