/*
 * Turns one mouse message into hover, capture, value changes and callbacks by handing it down the
 * control tree until a control answers 1. SctrlMouse picks a handler by kind; a root offers the
 * message to its captured control first, then on moves to the hovered one, then to its children. A
 * drag press stores anchors in the control and captures it, later moves are computed against those
 * anchors, and the button-up reaches the control before FinishCapture ends the capture. What lasts
 * between messages sits in the controls, the root, g_drag, SctrlFlags and RepeatState.
 */
#include "mixer/window/SctrlMouse.h"

#include "core/ProjektInfo.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SctrlWindow.h"
#include "platform/ui/Input.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <cstdlib>

namespace mixer {

int32_t TreatKnobsLikeFaders = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The scale the last AxisDrag move used. AxisDrag compares it with the scale it needs now, to
// re-anchor once on a change so that the value does not jump.
enum DragMode { kDragNormal, kDragFine, kDragPrecision };

// The one drag of the ui thread: its fine mode and the value-box press.
struct DragState {
    DragMode mode = kDragNormal;
    SctrlControl* box = nullptr;  // captured from its value box
    // Position at the value-box press. The release of a plain click steps the value down, so a
    // double click needs this to get back to where it began.
    double boxPress = 0.0;
};
DragState g_drag;

bool IsDown(UINT m) { return m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK; }
bool IsButtonMessage(UINT m) { return m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK; }
bool Shift(uint32_t keys) { return (keys & MK_SHIFT) != 0; }
bool Ctrl(uint32_t keys) { return (keys & MK_CONTROL) != 0; }
bool LayoutEdit(const SctrlControl* root) { return root && (root->rootFlags & kSctrlRootLayoutEdit); }

double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

void Call(SctrlEvent e, SctrlControl* c, double value) {
    if (e) e(c, SctrlRootProject(c), c->track, c->column, float(value));
}

// The state bit is what the handlers test, root->captured is what routes the messages; both must
// be set together, and FinishCapture clears both. The window capture keeps moves coming while the
// pointer is outside the window.
void Capture(SctrlControl* c) {
    SctrlControl* root = c->root;
    c->state |= kSctrlStateCaptured;
    if (root) {
        root->captured = c;
        if (root->hwnd) ui::SetCapture(root->hwnd);
    }
}

void Context(SctrlControl* c, double value) {
    if (LayoutEdit(c->root)) ShowControlProperties(c);
    else Call(c->onContext, c, value);
}

// valueBox holds x, y, width and height relative to the control's corner, with right and bottom
// exclusive: x 4 and width 20 in a control at 100 covers 104 to 123.
bool InValueBox(const SctrlControl* c, int32_t x, int32_t y) {
    if (!(c->valueBoxFlags & kSctrlBoxShown)) return false;
    const int32_t bx = c->left + c->valueBox[0], by = c->top + c->valueBox[1];
    return x >= bx && x < bx + c->valueBox[2] && y >= by && y < by + c->valueBox[3];
}

uint32_t StepModifiers(const SctrlControl* root, uint32_t keys) {
    uint32_t f = Shift(keys) ? kSctrlStepFine : Ctrl(keys) ? kSctrlStepCoarse : 0u;
    if (root && (root->rootFlags & kSctrlRootUserSteps)) f |= kSctrlStepUser;
    return f;
}

// The first control that answers 1 ends the walk, so list order decides between overlapping ones.
// A container's track strips are not taken from childList but asked for by index until
// trackStripAt returns null.
int32_t GroupMouse(SctrlControl* g, int32_t x, int32_t y, UINT m, uint32_t keys) {
    for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ)
        if (SctrlMouse(FromNode<SctrlControl>(n), x, y, m, keys)) return 1;
    if (g->kind == SctrlStripContainer && g->trackStripAt)
        for (int32_t i = 0; SctrlControl* s = g->trackStripAt(g, i); ++i)
            if (SctrlMouse(s, x, y, m, keys)) return 1;
    return 0;
}

// The captured bit, root->captured and dragLinkGroup are reset before the callbacks run, so a
// handler already finds the drag over. onRelease gets the state of a button or the position of a
// slider.
void FinishCapture(SctrlControl* root, SctrlControl* c) {
    c->state &= ~uint32_t(kSctrlStateCaptured);
    root->captured = nullptr;
    root->dragLinkGroup = 0;
    ui::ReleaseCapture();
    c->state |= kSctrlStateReleased;
    SctrlPropagate(c, kSctrlCallRelease);
    if (c->kind == SctrlButton) Call(c->onRelease, c, c->buttonState);
    else if (SctrlIsSlider(c)) Call(c->onRelease, c, c->position);
    if (g_drag.box == c) g_drag.box = nullptr;
}

int32_t RootMouse(SctrlControl* root, int32_t x, int32_t y, UINT m, uint32_t keys) {
    if (m == WM_LBUTTONUP && !root->captured) return 0;
    int32_t hit = SctrlHitTest(root, x, y);
    // Pointer coordinates become unzoomed control coordinates: at zoomX 1.5, x 300 becomes 200.
    // The hit test above ran on the unscaled point, so its answer is replaced by 1 and the
    // children decide.
    if (root->zoomMode == 3) {
        if (root->zoomX > 0) x = int32_t(x / root->zoomX);
        if (root->zoomY > 0) y = int32_t(y / root->zoomY);
        hit = 1;
    }
    // The control that took the last move is asked first, which saves the walk while the pointer
    // stays on it. Once it declines, hover is dropped and the walk below finds the next one.
    if (m == WM_MOUSEMOVE && !root->captured && root->hover) {
        if (SctrlMouse(root->hover, x, y, m, keys)) return 1;
        root->hover = nullptr;
    }
    // A captured control gets its messages wherever the pointer is. Its handler must see the
    // button-up while the captured bit is still set, so FinishCapture comes after it, and is
    // skipped if the handler itself changed the capture.
    if (SctrlControl* cap = root->captured) {
        if (m == WM_MOUSEMOVE && cap->kind == SctrlButton) return 0;
        if (m == WM_RBUTTONDOWN) return 0;
        SctrlMouse(cap, x, y, m, keys);
        if (m == WM_LBUTTONUP && root->captured == cap) FinishCapture(root, cap);
        return 1;
    }
    // An open text edit is ended before the click is handed on, so the click acts on controls with
    // no edit pending.
    if (root->editor && m != WM_MOUSEMOVE && root->editorTarget)
        SctrlEndEdit(root->editorTarget, (SctrlFlags & 0x10) ? 1 : 0);
    if (!hit) return 0;
    const int32_t taken = GroupMouse(root, x, y, m, keys);
    if (!taken && m != WM_MOUSEMOVE) SctrlSelect(root, nullptr, 0);
    return taken;
}

// Buttons work in two ways: with kSctrlButtonPressRelease the state changes on a release over the
// button, otherwise at the press. kSctrlButtonFixed keeps a click from changing the state in
// either way, but the notification still goes out.
int32_t ButtonMouse(SctrlControl* c, int32_t x, int32_t y, UINT m, uint32_t keys) {
    SctrlControl* root = c->root;
    const int32_t hit = SctrlHitTest(c, x, y);
    if (hit && root) root->hover = c;
    switch (m) {
    case WM_MOUSEMOVE: return hit;
    case kRepeatButton:
        if (hit) Call(c->onRepeat, c, 0);
        return hit;
    case WM_RBUTTONDOWN:
        if (hit) Context(c, 0);
        return hit;
    default: break;
    }
    if (!IsButtonMessage(m)) return hit;
    const uint32_t bs = c->buttonStyle;
    const bool momentary = (bs & kSctrlButtonMomentary) != 0;
    const bool fixed = (bs & kSctrlButtonFixed) != 0;
    const bool captured = (c->state & kSctrlStateCaptured) != 0;
    // Releasing off a captured button cancels the click: the state goes to 0 or back to pressState
    // and no change is notified. FinishCapture still calls onRelease afterwards.
    if (!hit) {
        if (!captured) return 0;
        if (!fixed) {
            const int32_t old = c->buttonState;
            c->buttonState = momentary ? 0 : c->pressState;
            if (c->buttonState != old) SctrlRedraw(c);
        }
        return 1;
    }
    if (root && root->linkAssignGroup && c->linkFlags == 0) return 1;
    if (c->style & kSctrlStyleDisabled) return 1;
    // A kSctrlStyleEditOnly button is selectable in layout editing alone; outside it the click
    // skips the selection and goes on to operate the button. For the others, Ctrl means select
    // without operating.
    if (!((c->style & kSctrlStyleEditOnly) && !LayoutEdit(root))) {
        SctrlSelect(root, c, keys);
        if (Ctrl(keys)) return 1;
    }
    // With kSctrlButtonIgnoreOn a press on a button that is on does nothing, so a click can switch
    // it on but not off; kSctrlButtonIgnoreOff is the reverse.
    const bool ignored = c->buttonState == 0 ? (bs & kSctrlButtonIgnoreOff) != 0 : (bs & kSctrlButtonIgnoreOn) != 0;
    if (bs & kSctrlButtonPressRelease) {
        if (m == WM_LBUTTONDOWN) Call(c->onPress, c, 0);
        if (IsDown(m)) {
            if (ignored || captured) return 1;
            c->pressState = c->buttonState;
            // State 2 is the pressed look and needs a fourth bitmap. Without one, an off button
            // already shows 1 while held and an on button keeps its look until the release.
            if (!fixed && (c->buttonState == 0 || c->bitmaps[3])) {
                c->buttonState = c->bitmaps[3] ? 2 : 1;
                SctrlRedraw(c);
            }
            Capture(c);
            return 1;
        }
        if (!captured) return 1;
        const int32_t old = c->buttonState;
        // The new state comes from pressState, since buttonState may hold the pressed look: off
        // goes 0, 2, 1 and on goes 1, 2, 0.
        if (!fixed) c->buttonState = momentary ? 0 : (c->pressState == 0 ? 1 : 0);
        ui::ReleaseCapture();
        SctrlNotify(c, kSctrlCallChange | kSctrlPropagate);
        if (c->buttonState != old) SctrlRedraw(c);
        return 1;
    }
    if (IsDown(m)) {
        if (ignored) return 1;
        if (!fixed) c->buttonState = (c->buttonState + 1) % 2;
        // Notified before the redraw, so a state the handler sets is the one drawn.
        SctrlNotify(c, kSctrlCallChange | kSctrlPropagate);
        SctrlRedraw(c);
        // Capture keeps the repeats coming to this button; kRepeatButton is the code they arrive
        // with, and onRepeat is then called while the pointer is over the button.
        if (bs & kSctrlButtonRepeat) {
            Capture(c);
            RepeatState.message = kRepeatButton;
        }
        return 1;
    }
    if (momentary && !(bs & (kSctrlButtonIgnoreOff | kSctrlButtonIgnoreOn | kSctrlButtonFixed))) {
        c->buttonState = 0;
        SctrlRedraw(c);
    }
    return 1;
}

// The two left corners of a knob step down, the two right ones step up. A corner is a triangle
// where the distances to both edges add up to less than 12: 5 and 4 is inside, 7 and 6 is not.
bool KnobStepDown(const SctrlControl* c, int32_t x, int32_t y) {
    const int32_t lx = x - c->left, top = y - c->top, bottom = c->bottom - y;
    return lx + top < 12 || lx + bottom < 12;
}
bool KnobStepUp(const SctrlControl* c, int32_t x, int32_t y) {
    const int32_t rx = c->right - x, top = y - c->top, bottom = c->bottom - y;
    return rx + top < 12 || rx + bottom < 12;
}

// -1 step down, 1 step up, 0 none.
int32_t StepRegion(const SctrlControl* c, int32_t x, int32_t y) {
    if (c->kind == SctrlKnob) {
        if (KnobStepDown(c, x, y)) return -1;
        if (KnobStepUp(c, x, y)) return 1;
        return 0;
    }
    if (c->kind == SctrlFader) {
        // The handle's top lies at travel * (1 - position). With height 120, handle 20 and
        // position 0.75 it is 25 below the control's top: above 25 steps up, below 45 steps down,
        // between them a drag starts.
        const int32_t travel = c->height - c->handleHeight;
        const int32_t above = c->top + int32_t(travel * (1.0 - c->position));
        if (y > above + c->handleHeight) return -1;
        if (y < above) return 1;
    }
    return 0;
}

void Changed(SctrlControl* c, uint32_t flags) {
    SctrlRedrawSelected(c);
    SctrlNotify(c, flags);
}

// A drag along one axis: motion is the pointer's travel in the increasing direction since
// the anchor, distance how far the pointer is off the control across its travel.
double AxisDrag(SctrlControl* c, int32_t motion, int32_t travel, int32_t distance, bool fine, int32_t* anchor,
                int32_t pointer) {
    // A control no longer than its handle has no travel; 1 avoids the division by zero.
    const double t = travel > 0 ? travel : 1;
    double& a = c->dragAnchorPosition;
    if (fine) {
        // The first fine move still counts the travel so far in full, then each further move adds
        // a tenth and moves the anchor. With travel 200, 20 pixels give 0.1, and the next 10 give
        // 0.005.
        if (g_drag.mode != kDragFine) {
            a += motion / t;
            g_drag.mode = kDragFine;
        } else {
            a += motion / t * 0.1;
        }
        *anchor = pointer;
        return a;
    }
    if (distance > 30) {
        if (g_drag.mode != kDragPrecision) {
            a += motion / t;
            *anchor = pointer;
            g_drag.mode = kDragPrecision;
            return a;
        }
        // The farther off the control, the finer: at distance 60 the motion counts half, so 20
        // pixels of travel 200 give 0.05. The anchor stays put here, so moving sideways alone also
        // changes the result.
        return a + motion / t * 30.0 / distance;
    }
    g_drag.mode = kDragNormal;
    return a + motion / t;
}

// Works out a new position in one of five ways: user steps from the value box, fader axis, slider
// axis, knob angle or relative knob travel. Clamping and notification are shared at the end.
void SliderDrag(SctrlControl* c, int32_t x, int32_t y, uint32_t keys) {
    SctrlControl* root = c->root;
    double p = c->position;
    if (root && (root->rootFlags & kSctrlRootUserSteps)) {
        double step = c->userStep != 0.0 ? c->userStep : 0.1;
        if (Shift(keys)) step *= 0.1;
        else if (Ctrl(keys)) step *= 10.0;
        // Ten pixels make one step, counted from the press because lastPointer is not moved; the
        // first 9 pixels either way do nothing. With userStep 0.5, 35 pixels up add 3 steps, or
        // 1.5, to userAnchor.
        const int32_t n = (c->lastPointer.y - y) / 10;
        if (n != 0) {
            // Marks the press as a drag, so the release does not also step the value down, and
            // takes the control away from the auto-repeat.
            c->state |= kSctrlStateChanged;
            RepeatState.control = nullptr;
            const double user = c->userAnchor + n * step;
            p = c->setUserValue && c->getUserValue
                    ? c->setUserValue(c, SctrlRootProject(c), c->track, c->column, user)
                    : user;
        }
    } else if (c->kind == SctrlFader) {
        const int32_t distance = x < c->left ? c->left - x : x >= c->right ? x - (c->right - 1) : 0;
        p = AxisDrag(c, c->dragAnchorY - y, c->height - c->handleHeight, distance, Shift(keys), &c->dragAnchorY, y);
        // Past an end the drag is re-anchored as if the handle were held at its centre. On the way
        // back the value leaves the end when the pointer passes that centre, whatever offset fine
        // dragging had built up.
        if (p >= 1.0 && y <= c->top) {
            c->dragAnchorPosition = 1.0;
            c->dragAnchorY = c->top + c->handleHeight / 2;
        } else if (p <= 0.0 && y >= c->bottom) {
            c->dragAnchorPosition = 0.0;
            c->dragAnchorY = c->bottom - c->handleHeight / 2;
        }
        if (root && (c->bitmaps[0] || c->backgroundMode)) root->skipBackground = 1;
    } else if (c->kind == SctrlSlider) {
        const int32_t distance = y < c->top ? c->top - y : y >= c->bottom ? y - (c->bottom - 1) : 0;
        p = AxisDrag(c, x - c->dragAnchorX, c->width - c->handleWidth, distance, Shift(keys), &c->dragAnchorX, x);
        if (p >= 1.0 && x >= c->right) {
            c->dragAnchorPosition = 1.0;
            c->dragAnchorX = c->right - c->handleWidth / 2;
        } else if (p <= 0.0 && x <= c->left) {
            c->dragAnchorPosition = 0.0;
            c->dragAnchorX = c->left + c->handleWidth / 2;
        }
        // Vertical motion adds to the horizontal drag, measured from the press: 10 pixels up give
        // 0.05, or 0.005 with Shift.
        if (c->valueBoxFlags & kSctrlBoxFineDrag) p += (c->dragAnchorY - y) * 0.005 / (Shift(keys) ? 10.0 : 1.0);
    } else if ((c->valueBoxFlags & kSctrlBoxKnobAngle) && (KnobsFollowAngle() || (c->valueBoxFlags & kSctrlBoxKnobJump))) {
        // The first move after a press is swallowed: placing the cursor on the mark causes a move
        // of its own, which must not turn the knob.
        if (SctrlFlags & (kSctrlKnobArmed | kSctrlSkipMove)) {
            SctrlFlags &= ~uint32_t(kSctrlKnobArmed | kSctrlSkipMove);
            return;
        }
        const double v = SctrlKnobAngleToValue(x - c->left - c->centerX, y - c->top - c->centerY, 0);
        // A leap of half the range or more means the pointer crossed the gap at the bottom. At
        // 0.95 a reading of 0.05 is dropped, so the knob rests near its end instead of flipping
        // over.
        if (std::fabs(v - c->position) < 0.5) p = v;
    } else {
        SctrlFlags &= ~uint32_t(kSctrlKnobArmed | kSctrlSkipMove);
        // Up and right both increase, 0.005 a pixel. lastPointer moves along with each message, so
        // Shift or Ctrl scales just the motion made while it is held.
        double amount = ((c->lastPointer.y - y) + (x - c->lastPointer.x)) * 0.005;
        if (Shift(keys)) amount *= 0.1;
        else if (Ctrl(keys)) amount *= 10.0;
        p += amount;
        c->lastPointer = POINT{x, y};
    }
    c->position = Clamp01(p);
    // previousPosition was taken by SliderMouse at the start of this message, so a move that
    // leaves the value alone, as at an end stop, notifies nothing.
    if (c->position != c->previousPosition) Changed(c, kSctrlCallChange | kSctrlPropagate);
}

void BeginDrag(SctrlControl* c, int32_t x, int32_t y) {
    SctrlControl* root = c->root;
    c->dragAnchorPosition = c->position;
    g_drag.mode = kDragNormal;
    c->dragAnchorX = x;
    c->dragAnchorY = y;
    c->lastPointer = POINT{x, y};
    Capture(c);
    if (root) root->dragLinkGroup = c->linkGroup;
    // A jumping knob takes the value under the pointer at once. Other knobs are armed and, if they
    // follow the angle, get the pointer moved onto their mark below, so that the press itself does
    // not change the value.
    if (c->kind == SctrlKnob) {
        if (c->valueBoxFlags & kSctrlBoxKnobJump) {
            c->position = Clamp01(SctrlKnobAngleToValue(x - c->left - c->centerX, y - c->top - c->centerY, 0));
            SctrlRedraw(c);
        } else {
            SctrlFlags |= kSctrlKnobArmed;
        }
    }
    Call(c->onPress, c, c->position);
    if (c->kind == SctrlKnob && (SctrlFlags & kSctrlKnobArmed) && KnobsFollowAngle()) SctrlKnobPlaceCursor(c);
}

// The order of the checks matters: hover first, then disabled and link assignment, which keep a
// click from changing the value, then repeats, a running drag, clicks on the control and last the
// value box, which may lie outside the hit area.
int32_t SliderMouse(SctrlControl* c, int32_t x, int32_t y, UINT m, uint32_t keys) {
    SctrlControl* root = c->root;
    const int32_t hit = SctrlHitTest(c, x, y);
    if (hit && root) root->hover = c;
    c->previousPosition = c->position;
    const bool captured = (c->state & kSctrlStateCaptured) != 0;
    if (m == WM_MOUSEMOVE && !captured) {
        if (hit) return 1;
        if (InValueBox(c, x, y)) {
            if (root) root->hover = c;
            return 1;
        }
        return 0;
    }
    if (c->style & kSctrlStyleDisabled) return hit;
    if (root && root->linkAssignGroup) {
        if (!hit) return 0;
        // A click on a member of the group being assigned takes it out; any other control joins,
        // leaving its former group. Shift joins it inverted.
        if (c->linkGroup == root->linkAssignGroup) {
            c->linkGroup = 0;
        } else {
            c->linkGroup = root->linkAssignGroup;
            if (Shift(keys)) c->linkFlags |= kSctrlLinkInverted;
        }
        SctrlRedraw(c);
        return 1;
    }
    if (m == kRepeatStepDown || m == kRepeatStepUp) {
        // Counts as a change, so letting go after a held value-box press does not add one more
        // step.
        c->state |= kSctrlStateChanged;
        SctrlSetPosition(c, c->position, (m == kRepeatStepDown ? 0x213u : 0x113u) | StepModifiers(root, keys));
        return 1;
    }
    if (captured) {
        if (m == WM_MOUSEMOVE) {
            SliderDrag(c, x, y, keys);
            return 1;
        }
        // A value-box press that neither dragged nor repeated is a click and steps down once on
        // release: 0.50 with stepSize 0.01 becomes 0.49.
        if (m == WM_LBUTTONUP && g_drag.box == c) {
            if (!(c->state & kSctrlStateChanged)) c->position = Clamp01(c->position - c->stepSize);
            Changed(c, 0x13);
        }
        return hit;
    }
    if (hit) {
        if (m == WM_RBUTTONDOWN) {
            if (root) root->rootFlags &= ~uint32_t(kSctrlRootUserSteps);
            SctrlSelect(root, c, keys);
            if (LayoutEdit(root)) {
                ShowControlProperties(c);
            } else {
                Call(c->onContext, c, c->position);
                if (!(c->style & kSctrlStyleNoRightRelease)) SctrlPropagate(c, 0x11);
            }
            return 1;
        }
        if (!IsDown(m)) return 1;
        // User steps belong to the value box. Were the flag left set, a drag of the handle would
        // run through the user-step branch of SliderDrag.
        if (root) root->rootFlags &= ~uint32_t(kSctrlRootUserSteps);
        SctrlSelect(root, c, keys);
        if (Ctrl(keys)) return 1;
        // Tested before single and double clicks part ways, so the second of two quick clicks
        // steps again instead of going to the default.
        if (const int32_t step = StepRegion(c, x, y)) {
            c->position = Clamp01(c->position + step * c->stepSize);
            Changed(c, 0x13);
            RepeatState.message = step < 0 ? kRepeatStepDown : kRepeatStepUp;
            return 1;
        }
        if (m == WM_LBUTTONDOWN) {
            BeginDrag(c, x, y);
            return 1;
        }
        // Double clicks alternate: from 0.8 the first stores 0.8 and goes to the default, the next
        // one, at the default, brings 0.8 back.
        if (std::fabs(c->position - c->defaultPosition) > 1e-9) {
            c->savedPosition = c->position;
            c->position = c->defaultPosition;
        } else {
            c->position = c->savedPosition;
        }
        if (c->kind == SctrlKnob && !(c->valueBoxFlags & kSctrlBoxKnobJump)) SctrlKnobPlaceCursor(c);
        Changed(c, 0x13);
        return 1;
    }
    if (!InValueBox(c, x, y)) return 0;
    if (root) root->hover = c;
    switch (m) {
    case WM_LBUTTONDOWN:
        if (root) root->rootFlags |= kSctrlRootUserSteps;
        if (!Ctrl(keys)) SctrlSelect(root, c, keys);
        RepeatState.message = kRepeatStepDown;
        g_drag.boxPress = c->position;
        g_drag.box = c;
        c->state &= ~uint32_t(kSctrlStateChanged);
        // Both callbacks are required, as in SliderDrag, so that the anchor and the steps added to
        // it are in the same unit.
        c->userAnchor = c->getUserValue && c->setUserValue
                            ? c->getUserValue(c, SctrlRootProject(c), c->track, c->column, c->position)
                            : c->position;
        c->lastPointer = POINT{x, y};
        Capture(c);
        Changed(c, 0x13);
        return 1;
    case WM_LBUTTONDBLCLK:
        c->state &= ~uint32_t(kSctrlStateChanged);
        // The first click has already stepped down, so the press position is restored before the
        // text is edited. Without kSctrlBoxEdit the second click is simply another step down.
        if (c->valueBoxFlags & kSctrlBoxEdit) {
            c->position = g_drag.boxPress;
            SctrlUpdateValueText(c, 0);
            SctrlBeginEdit(c);
        } else {
            c->position = Clamp01(c->position - c->stepSize);
        }
        Changed(c, 0x13);
        return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        if (root) root->rootFlags |= kSctrlRootUserSteps;
        SctrlSetPosition(c, c->position, 0x1113u | (Shift(keys) ? 0x400u : Ctrl(keys) ? 0x800u : 0u));
        RepeatState.message = kRepeatStepUp;
        return 1;
    case WM_RBUTTONUP: Changed(c, 0x13); return 1;
    default: return 1;
    }
}

int32_t ScrollBarMouse(SctrlControl* c, int32_t x, int32_t y, UINT m, uint32_t keys) {
    SctrlControl* root = c->root;
    const int32_t hit = SctrlHitTest(c, x, y);
    const bool captured = (c->state & kSctrlStateCaptured) != 0;
    if (captured) {
        if (m != WM_MOUSEMOVE) return hit;
        // stepCode 0 tells the receiver to read dragFraction. The motion counts against the whole
        // bar: from 0.25, 100 pixels right on a bar 400 wide give 0.5.
        c->stepCode = 0;
        const double w = c->width > 0 ? c->width : 1;
        c->dragFraction = Clamp01(double(x - c->scrollAnchorX) / w + c->dragAnchorFraction);
        SctrlNotify(c, kSctrlCallChange | kSctrlPropagate);
        return 1;
    }
    if (!hit) return 0;
    if (m == WM_MOUSEMOVE) {
        if (root) root->hover = c;
        return 1;
    }
    if (m == WM_RBUTTONDOWN) {
        Context(c, 0);
        return 1;
    }
    if (!IsDown(m) || (c->style & kSctrlStyleDisabled)) return 1;
    if (!((c->style & kSctrlStyleEditOnly) && !LayoutEdit(root))) {
        SctrlSelect(root, c, keys);
        if (Ctrl(keys)) return 1;
    }
    // Left of the thumb is stepCode 16, right of it 17, both notified at once. A press on the
    // thumb just sets the anchor, such as 8 of 32 strips for 0.25, and notifies on the first move.
    if (x < c->left + c->thumbStart) {
        c->stepCode = 16;
    } else if (x < c->left + c->thumbEnd) {
        Capture(c);
        c->dragAnchorFraction = root && root->stripCount ? double(root->firstStrip) / root->stripCount : 0.0;
        c->scrollAnchorX = x;
        c->stepCode = 0;
        return 1;
    } else {
        c->stepCode = 17;
    }
    SctrlRedraw(c);
    SctrlNotify(c, kSctrlCallChange | kSctrlPropagate);
    return 1;
}

int32_t PictureMouse(SctrlControl* c, int32_t x, int32_t y, UINT m, uint32_t keys) {
    SctrlControl* root = c->root;
    const int32_t hit = SctrlHitTest(c, x, y);
    if (!hit) return 0;
    switch (m) {
    case WM_MOUSEMOVE:
        if (root) root->hover = c;
        return 1;
    case WM_LBUTTONDOWN:
        if (LayoutEdit(root)) {
            SctrlSelect(root, c, keys);
            return 1;
        }
        Call(c->onPress, c, 0);
        return 1;
    case WM_LBUTTONDBLCLK:
        if ((c->style & kSctrlStyleCaptionEdit) && !(c->style & kSctrlStyleDisabled)) SctrlBeginEdit(c);
        return 1;
    case WM_RBUTTONDOWN: Context(c, 0); return 1;
    default: return 1;
    }
}

int32_t DragBarMouse(SctrlControl* c, int32_t x, int32_t y, UINT m, uint32_t keys) {
    SctrlControl* root = c->root;
    const int32_t hit = SctrlHitTest(c, x, y);
    const bool captured = (c->state & kSctrlStateCaptured) != 0;
    HWND hwnd = root ? root->hwnd : nullptr;
    if (captured) {
        if (m != WM_MOUSEMOVE) return hit;
        // Screen coordinates are used because x and y are relative to the window being moved.
        // Pressed at 500 with the window at 200, a pointer now at 530 puts the window at 230; the
        // press values stay fixed, so no error builds up.
        POINT now{0, 0};
        RECT wr{0, 0, 0, 0};
        if (!hwnd || !ui::GetCursorPos(&now) || !ui::GetWindowRect(hwnd, &wr)) return 1;
        const int32_t w = wr.right - wr.left, h = wr.bottom - wr.top;
        const int32_t nx = c->pressWindow.x + now.x - c->pressPointer.x;
        const int32_t ny = c->pressWindow.y + now.y - c->pressPointer.y;
        const RECT moved{nx, ny, nx + w, ny + h};
        if (CheckWindowOnScreen(&moved)) ui::SetWindowPos(hwnd, nullptr, nx, ny, 0, 0, SWP_NOSIZE);
        return 1;
    }
    if (m == WM_MOUSEMOVE || !hit) return 0;
    if (LayoutEdit(root)) {
        SctrlSelect(root, c, keys);
        return 1;
    }
    if (m == WM_LBUTTONDOWN && hwnd) {
        RECT wr{0, 0, 0, 0};
        ui::GetCursorPos(&c->pressPointer);
        ui::GetWindowRect(hwnd, &wr);
        c->pressWindow = POINT{wr.left, wr.top};
        Capture(c);
    }
    return 1;
}

}  // namespace

// A hidden control takes nothing, and neither do its children, as they are reached through it.
// Kinds without a handler still take a message inside their area and so keep it from later
// siblings.
int32_t SctrlMouse(SctrlControl* c, int32_t x, int32_t y, UINT m, uint32_t keys) {
    if (!c || !(c->state & kSctrlStateVisible)) return 0;
    switch (c->kind) {
    case SctrlMixerRoot:
    case SctrlConsoleRoot: return RootMouse(c, x, y, m, keys);
    case SctrlGroup:
    case SctrlSection:
    case SctrlStrip:
    case SctrlStripContainer: return SctrlHitTest(c, x, y) ? GroupMouse(c, x, y, m, keys) : 0;
    case SctrlButton: return ButtonMouse(c, x, y, m, keys);
    case SctrlFader:
    case SctrlSlider:
    case SctrlKnob: return SliderMouse(c, x, y, m, keys);
    case SctrlScrollBar: return ScrollBarMouse(c, x, y, m, keys);
    case SctrlPicture:
    case SctrlPeakMeter:
    case SctrlSurroundDisplay: return PictureMouse(c, x, y, m, keys);
    case SctrlDragBar: return DragBarMouse(c, x, y, m, keys);
    default: return SctrlHitTest(c, x, y);
    }
}

double SctrlKnobAngleToValue(double dx, double dy, int32_t endless) {
    // The angle is 0 straight up and grows clockwise. A pointer to the right gives 0.8, or 0.75
    // when endless; straight down gives 1.1, outside the range. atan2 is skipped at the centre,
    // which reads as 0.5.
    const double a = dx == 0.0 && dy == 0.0 ? 0.0 : std::atan2(dx, -dy);
    return endless ? a / (2.0 * kPi) + 0.5 : a * 0.6 / kPi + 0.5;
}

void SctrlKnobPlaceCursor(SctrlControl* k) {
    if (!k) return;
    SctrlControl* root = k->root;
    // The reverse of SctrlKnobAngleToValue, counterclockwise from the right: position 0 is 240
    // degrees, 0.5 is 90 and 1 is -60.
    const double a = (4.0 - 5.0 * k->position) * kPi / 3.0;
    const double px = k->left + k->centerX + (k->radius - 1) * std::cos(a);
    const double py = k->top + k->centerY - (k->radius - 1) * std::sin(a);
    k->lastPointer = POINT{int32_t(px), int32_t(py)};
    // Set before the cursor is moved, so that SliderDrag can drop the move this causes.
    SctrlFlags |= kSctrlSkipMove;
    if (!root || !root->hwnd) return;
    POINT p{int32_t(px * root->zoomX), int32_t(py * root->zoomY)};
    ui::ClientToScreen(root->hwnd, &p);
    ui::SetCursorPos(p.x, p.y);
}

int32_t KnobsFollowAngle() { return TreatKnobsLikeFaders ? 0 : 1; }

}  // namespace mixer
