/*
 * Shows a set of points as images on a two-axis field and lets the mouse move, reset and edit
 * them. Points are kept as values and converted to pixels inside m_area for drawing and hit tests,
 * so the area and both ranges have to be set before the points mean anything on screen. A press
 * stores the nearest point in m_current, and the moves that follow act on it. In a drag
 * MayMovePoint can veto, SetPoint stores the clamped values, PointChanged is told and the field is
 * repainted; the parent learns the index from a posted message.
 */
#include "controls/PointField.h"

#include "controls/ColorButton.h"
#include "controls/DIB.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace controls {

namespace {

// A long text is cut to fit and stays terminated; null gives an empty string.
void PointFieldCopy(char* to, size_t size, const char* text) { std::snprintf(to, size, "%s", text ? text : ""); }

template <size_t N>
void PointFieldCopy(char (&to)[N], const char* text) {
    PointFieldCopy(to, N, text);
}

int32_t Truncate(double v) { return int32_t(std::clamp<double>(std::trunc(v), INT32_MIN, INT32_MAX)); }

}  // namespace

KOR_MESSAGE_MAP(CPointField, ui::Window,
    ui::OnMessage<&CPointField::OnPaint>(WM_PAINT),
    ui::OnMessage<&CPointField::OnEraseBkgnd>(WM_ERASEBKGND),
    ui::OnMessage<&CPointField::OnLButtonDown>(WM_LBUTTONDOWN),
    ui::OnMessage<&CPointField::OnMouseMove>(WM_MOUSEMOVE),
    ui::OnMessage<&CPointField::OnLButtonUp>(WM_LBUTTONUP),
    ui::OnMessage<&CPointField::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
    ui::OnMessage<&CPointField::OnRButtonDown>(WM_RBUTTONDOWN),
    ui::OnMessage<&CPointField::OnMouseWheel>(WM_MOUSEWHEEL),
    ui::OnMessage<&CPointField::OnWheelForward>(1248));

CPointField::CPointField(void* owner, PaintCallback paint) : m_owner(owner), m_paint(paint) {
    for (int32_t i = 0; i < kPointFieldPoints; ++i) m_points[i].index = i;
}

// The window goes first, while the members its handlers use still exist.
CPointField::~CPointField() { Destroy(); }

ui::WindowClass CPointField::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    // Without this style the window would get no WM_LBUTTONDBLCLK and the reset could not be
    // reached.
    wc.style = CS_DBLCLKS;
    wc.background = ui::kNoBackground;
    return wc;
}

// Takes the reference control's screen rectangle, in this window's client coordinates, as the
// field's area. The window must exist by then. A null reference keeps the previous area.
void CPointField::AlignToControl(HWND reference, int32_t ownerValue, uint32_t options, int32_t imageAlpha) {
    RECT r{0, 0, 0, 0};
    if (reference && ui::GetWindowRect(reference, &r)) {
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ui::ScreenToClient(Handle(), &a);
        ui::ScreenToClient(Handle(), &b);
        m_area = RECT{a.x, a.y, b.x, b.y};
    }
    // Only the size of this rectangle is used, for the drawing buffer in OnPaint.
    ui::GetWindowRect(Handle(), &m_window);
    m_ownerValue = ownerValue;
    m_options = options;
    // A negative alpha stands for fully opaque.
    m_alpha = imageAlpha < 0 ? 255 : imageAlpha;
    m_infoBox = !(options & kPfNoInfoBox);
    m_valueEntry = (options & kPfValueEntry) != 0;
}

FieldValue CPointField::Clamped(float x, float y) const {
    // std::clamp needs its bounds in order, and a range may run backwards: with min 100 and max 0,
    // 120 still becomes 100.
    auto clamp = [](float v, const FieldRange& r) { return std::clamp(v, std::min(r.min, r.max), std::max(r.min, r.max)); };
    return FieldValue{clamp(x, m_x), clamp(y, m_y)};
}

// Returns the new index, or -1 when the field is full; a negative count is taken as empty. Value,
// texts and reset position of the slot are not touched, so set them separately.
int32_t CPointField::AddPoint(int32_t id, float x, float y) {
    const int32_t index = m_count < 0 ? 0 : m_count;
    if (index >= kPointFieldPoints) return -1;
    m_count = index + 1;
    FieldPoint& p = m_points[index];
    const FieldValue v = Clamped(x, y);
    p.x = v.x, p.y = v.y;
    p.id = id;
    p.hidden = false;
    p.active = false;
    p.index = index;
    return index;
}

// Changes the data only: the new position appears with the next repaint. An invalid index is
// ignored, as in the other setters here.
void CPointField::SetPoint(int32_t index, float x, float y) {
    if (!Valid(index)) return;
    const FieldValue v = Clamped(x, y);
    m_points[index].x = v.x, m_points[index].y = v.y;
}

FieldValue CPointField::GetPoint(int32_t index) {
    if (!Valid(index)) return FieldValue{0, 0};
    // The range may have changed since the point was stored, so it is clamped again and written
    // back before it is returned.
    SetPoint(index, m_points[index].x, m_points[index].y);
    return FieldValue{m_points[index].x, m_points[index].y};
}

void CPointField::SetResetPoint(int32_t index, float x, float y) {
    if (!Valid(index)) return;
    // Stored unclamped; the range in force at the double click applies, through SetPoint.
    m_points[index].resetX = x, m_points[index].resetY = y;
}

void CPointField::SetPointValue(int32_t index, int32_t value) {
    if (Valid(index)) m_points[index].value = value;
}

int32_t CPointField::GetPointValue(int32_t index) const { return Valid(index) ? m_points[index].value : 0; }

void CPointField::SetPointHidden(int32_t index, bool hidden) {
    if (Valid(index)) m_points[index].hidden = hidden;
}

bool CPointField::IsPointHidden(int32_t index) const { return Valid(index) && m_points[index].hidden; }

void CPointField::SetPointTexts(int32_t index, const char* text1, const char* text2, const char* text3, COLORREF box,
                                COLORREF text) {
    if (!Valid(index)) return;
    PointFieldCopy(m_points[index].labels[0], text1);
    PointFieldCopy(m_points[index].labels[1], text2);
    PointFieldCopy(m_points[index].labels[2], text3);
    // The colours belong to the whole field, so the last call decides them for all points.
    m_boxColour = box;
    m_boxText = text;
}

// The info box prints these strings, not the coordinates, so they have to be renewed when a point
// moves.
void CPointField::SetPointValueTexts(int32_t index, double value1, double value2) {
    if (!Valid(index)) return;
    std::snprintf(m_points[index].values[0], sizeof m_points[index].values[0], "%.1f", value1);
    std::snprintf(m_points[index].values[1], sizeof m_points[index].values[1], "%.1f", value2);
}

int32_t CPointField::SetPointImages(const int32_t* resourceIds, int32_t count) {
    if (!resourceIds || count < 0) return 0;
    count = std::min(count, kPointFieldPoints);
    for (int32_t i = 0; i < count; ++i) {
        // An id of 0 leaves that slot's image as it is.
        if (resourceIds[i] == 0) continue;
        auto dib = std::make_unique<CDIB>();
        // Returns 0 on a failed load, but images loaded earlier in this loop stay in place.
        if (!dib->LoadResource(resourceIds[i])) return 0;
        // The offset from the image's corner to its centre, used to centre it on the point.
        m_half[i] = POINT{dib->Width() / 2, dib->Height() / 2};
        m_images[i] = std::move(dib);
        // The first image starts the radius afresh and the others can only raise it: 12x12 and
        // 16x10 give 16.
        if (i == 0) m_radius = 0;
        m_radius = std::max({m_radius, int32_t(m_images[i]->Width()), int32_t(m_images[i]->Height())});
    }
    return count;
}

// The value range is the horizontal axis, the display range below the vertical one.
void CPointField::SetValueRange(float min, float max, int32_t scale, int32_t spare) { m_x = {min, max, scale, spare}; }
void CPointField::SetDisplayRange(float min, float max, int32_t scale, int32_t spare) { m_y = {min, max, scale, spare}; }

void CPointField::SetLabels(const char* input, const char* output, const char* inputUnit, const char* outputUnit) {
    PointFieldCopy(m_labels[0], input);
    PointFieldCopy(m_labels[1], output);
    PointFieldCopy(m_labels[2], inputUnit);
    PointFieldCopy(m_labels[3], outputUnit);
}

POINT CPointField::ValueToPoint(float x, float y) const {
    // A vertical scale other than 1 puts every point at 0,0. Ranges without extent do the same, as
    // they would divide by zero.
    if (m_y.scale != 1 || m_x.max == m_x.min || m_y.max == m_y.min) return POINT{0, 0};
    const double w = m_area.right - m_area.left, h = m_area.bottom - m_area.top;
    // With an area 200 wide from 0 and a range of 0 to 100, x = 25 gives pixel 50. Vertically the
    // maximum is at the top: height 100 and range 0 to 10 put 7.5 at pixel 25.
    const int32_t px = m_area.left + Truncate(w / (double(m_x.max) - m_x.min) * (double(x) - m_x.min));
    const int32_t py = m_area.top + Truncate(h / (double(m_y.max) - m_y.min) * (double(m_y.max) - y));
    return POINT{std::clamp(px, int32_t(std::min(m_area.left, m_area.right)), int32_t(std::max(m_area.left, m_area.right))),
                 std::clamp(py, int32_t(std::min(m_area.top, m_area.bottom)), int32_t(std::max(m_area.top, m_area.bottom)))};
}

// The inverse of ValueToPoint: in the same example pixel 50,25 gives 25 and 7.5 again. The result
// is not clamped, so a mouse outside the area gives values outside the range until SetPoint limits
// them.
FieldValue CPointField::PointToValue(POINT pixel) const {
    const double w = m_area.right - m_area.left, h = m_area.bottom - m_area.top;
    // An empty area can't be divided by, so its upper left corner is returned.
    if (w == 0 || h == 0) return FieldValue{m_x.min, m_y.max};
    const double x = m_x.min + (double(m_x.max) - m_x.min) / w * (pixel.x - m_area.left);
    const double y = m_y.max + (double(m_y.max) - m_y.min) / h * (m_area.top - pixel.y);
    return FieldValue{float(x), float(y)};
}

// More than a search: it sets m_current, to -1 on a miss, and on a hit moves the mouse pointer
// onto the point and writes that position to pixel.
int32_t CPointField::FindNearestPoint(POINT* pixel) {
    m_current = -1;
    if (!pixel) return -1;
    // Distances are compared squared: a radius of 16 gives 512, a reach of about 22 pixels. With
    // radius 0 nothing is hit.
    const int64_t limit = 2 * int64_t(m_radius) * m_radius;
    int64_t best = limit;
    for (int32_t i = 0; i < std::max(m_count, 0); ++i) {
        if (m_points[i].hidden) continue;
        const POINT p = ValueToPoint(m_points[i].x, m_points[i].y);
        const int64_t dx = p.x - pixel->x, dy = p.y - pixel->y;
        const int64_t d = dx * dx + dy * dy;
        // Strictly less, so of two equally near points the lower index wins.
        if (d < best) best = d, m_current = i;
    }
    if (m_current < 0) return -1;
    *pixel = ValueToPoint(m_points[m_current].x, m_points[m_current].y);
    POINT screen = *pixel;
    ui::ClientToScreen(Handle(), &screen);
    // With the pointer on the point's centre, a drag starts from there and doesn't jump by the
    // offset of the click.
    ui::SetCursorPos(screen.x, screen.y);
    return m_current;
}

// Orders points by x and then y and returns the next one, to the right for direction 1 and to the
// left otherwise, or -1. Among (10,5), (20,1) and (20,3), the right neighbour of the first is
// (20,1).
int32_t CPointField::FindNeighbourPoint(int32_t index, int32_t direction) const {
    if (!Valid(index)) return -1;
    const FieldPoint& from = m_points[index];
    int32_t found = -1;
    for (int32_t i = 0; i < m_count; ++i) {
        const FieldPoint& p = m_points[i];
        if (i == index || p.hidden) continue;
        // Equal positions qualify both ways, so a point lying exactly on another can still be
        // reached.
        const bool candidate = direction == 1 ? (p.x > from.x || (p.x == from.x && p.y >= from.y))
                                              : (p.x < from.x || (p.x == from.x && p.y <= from.y));
        if (!candidate) continue;
        if (found < 0) {
            found = i;
            continue;
        }
        const FieldPoint& f = m_points[found];
        const bool better = direction == 1 ? (p.x < f.x || (p.x == f.x && p.y < f.y))
                                           : (p.x > f.x || (p.x == f.x && p.y > f.y));
        if (better) found = i;
    }
    return found;
}

// The defaults draw nothing and allow every move. OnPaint calls the two drawing hooks only when no
// paint callback was given.
bool CPointField::DrawBackground(ui::DC*) { return false; }
void CPointField::DrawGrid(ui::DC*) {}
bool CPointField::MayMovePoint(int32_t, float, float) { return true; }
bool CPointField::PointChanged(int32_t) { return true; }

void CPointField::DrawInfoBox(ui::DC* dc) {
    int32_t active = -1;
    // If several visible points are active, the last one gets the box.
    for (int32_t i = 0; i < std::max(m_count, 0); ++i)
        if (m_points[i].active && !m_points[i].hidden) active = i;
    if (active < 0) return;
    const FieldPoint& p = m_points[active];
    const POINT at = ValueToPoint(p.x, p.y);
    // The box lies up and left of the point: at 200,120 its corner is 115,70. Near the upper left
    // edge it is held at 0.
    const int32_t left = std::max(0, int32_t(at.x) - 85), top = std::max(0, int32_t(at.y) - 50);
    const RECT box{left, top, left + 85, top + ((m_options & kPfTallInfoBox) ? 39 : 25)};
    HBRUSH fill = ui::CreateSolidBrush(m_boxColour);
    ui::FillRect(dc, &box, fill);
    ui::DeleteObject(fill);
    HBRUSH frame = ui::CreateSolidBrush(COLORREF(m_boxColour + 100));
    ui::FrameRect(dc, &box, frame);
    ui::DeleteObject(frame);
    HFONT font = ui::CreatePointFont(80, "Arial");
    HFONT old = ui::SelectObject(dc, font);
    ui::SetBkColor(dc, m_boxColour);
    ui::SetTextColor(dc, m_boxText);
    auto text = [&](int x, int y, const char* s) { ui::TextOut(dc, left + x, top + y, s, int(std::strlen(s))); };
    text(5, 1, p.labels[0]);
    text(5, 11, p.labels[1]);
    text(45, 11, p.values[0]);
    text(5, 25, p.labels[2]);
    text(50, 25, p.values[1]);
    // A font must be out of the DC before it can be deleted.
    ui::SelectObject(dc, old);
    ui::DeleteObject(font);
    // Painting uses up the marks of these points, so a handler has to set active again before the
    // next repaint if the box should stay.
    for (int32_t i = 0; i < 4; ++i) m_points[i].active = false;
}

void CPointField::Redraw() {
    ui::InvalidateRect(Handle(), nullptr, false);
    // Paints at once instead of waiting for an empty queue, so the image keeps up with a drag.
    ui::UpdateWindow(Handle());
}

void CPointField::Post(int32_t word) {
    // The word is cut to 16 bits, so -1 arrives as 65535 and the parent has to cast it back to a
    // signed 16-bit number. Being posted, it is handled after the current handler has returned.
    ui::PostMessage(ui::GetParent(Handle()), WM_POINTFIELD_CHANGED, WPARAM(uint16_t(word)), 0);
}

// Reports the background as erased, because OnPaint covers it; a separate erase would flicker.
LRESULT CPointField::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

LRESULT CPointField::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const RECT client = GetClientRect();
    // Uses the size noted by AlignToControl, or the client area before that. At least 1 keeps the
    // bitmap creatable.
    const int w = std::max<int>(1, m_window.right > m_window.left ? m_window.right - m_window.left : client.right);
    const int h = std::max<int>(1, m_window.bottom > m_window.top ? m_window.bottom - m_window.top : client.bottom);
    ui::DC* mem = ui::CreateCompatibleDC(dc);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, w, h);
    HBITMAP oldBitmap = ui::SelectObject(mem, bitmap);
    ui::SetBkMode(mem, TRANSPARENT);
    if (m_paint) {
        // The callback stands in for both background and grid.
        m_paint(m_owner, mem);
    } else {
        DrawBackground(mem);
        DrawGrid(mem);
    }
    for (int32_t i = 0; i < std::max(m_count, 0); ++i) {
        const FieldPoint& p = m_points[i];
        // The id chooses the image, counting from 1, so several points can share one. A point
        // without an image isn't drawn, but the mouse can still pick it.
        const int32_t image = p.id - 1;
        if (p.hidden || image < 0 || image >= kPointFieldPoints || !m_images[image]) continue;
        const POINT at = ValueToPoint(p.x, p.y);
        m_images[image]->DrawTransparent(mem, at.x - m_half[image].x, at.y - m_half[image].y, m_alpha);
    }
    // Comes last, so the box lies over the images.
    if (m_infoBox) DrawInfoBox(mem);
    ui::BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    // The bitmap has to leave the DC before it is deleted.
    ui::SelectObject(mem, oldBitmap);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(mem);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

LRESULT CPointField::OnLButtonDown(WPARAM, LPARAM lParam) {
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Keeps the moves and the release coming when the mouse leaves the window during a drag.
    ui::SetCapture(Handle());
    if (FindNearestPoint(&p) >= 0) m_points[m_current].active = true;
    // An index of -1 marks a press or release, where no single point has changed.
    PointChanged(-1);
    Redraw();
    Post(m_current);
    return 0;
}

LRESULT CPointField::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    // Only a plain left drag counts; another button, Shift or Ctrl suspends it.
    if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL)) != MK_LBUTTON) return 0;
    if (Valid(m_current)) {
        FieldPoint& p = m_points[m_current];
        FieldValue v = PointToValue(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // The hook sees the position the mouse asks for, before fixed axes and clamping are
        // applied.
        if (MayMovePoint(m_current, v.x, v.y)) {
            // A fixed axis takes the point's present value, so only the other one follows the
            // mouse.
            if (m_options & kPfFixY) v.y = p.y;
            if (m_options & kPfFixX) v.x = p.x;
            SetPoint(m_current, v.x, v.y);
            PointChanged(m_current);
            // Set again before each repaint because DrawInfoBox clears it.
            p.active = true;
            Redraw();
        }
    }
    Post(m_current);
    return 0;
}

LRESULT CPointField::OnLButtonUp(WPARAM, LPARAM) {
    if (ui::GetCapture() == Handle()) ui::ReleaseCapture();
    // Cleared before the repaint so the info box disappears. m_current stays, and the parent still
    // gets the index of the point just dropped.
    for (FieldPoint& p : m_points) p.active = false;
    PointChanged(-1);
    Redraw();
    Post(m_current);
    return 0;
}

// A double click is preceded by an ordinary press and release, so those handlers have already run.
// MayMovePoint is not asked about the reset.
LRESULT CPointField::OnLButtonDblClk(WPARAM, LPARAM lParam) {
    if (!(m_options & kPfDoubleClickReset)) return 0;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int32_t i = FindNearestPoint(&p);
    if (i >= 0) {
        SetPoint(i, m_points[i].resetX, m_points[i].resetY);
        PointChanged(i);
        Redraw();
    }
    Post(i);
    return 0;
}

LRESULT CPointField::OnRButtonDown(WPARAM, LPARAM lParam) {
    if (!m_valueEntry) return 0;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Taken before FindNearestPoint rewrites p, so the dialog opens where the click was.
    POINT screen = p;
    ui::ClientToScreen(Handle(), &screen);
    const int32_t i = FindNearestPoint(&p);
    if (i >= 0) {
        float x = m_points[i].x, y = m_points[i].y;
        // The limits of the field are not known to the dialog; MayMovePoint and SetPoint apply
        // here after OK. Cancel leaves the point alone.
        if (RunValueInput(&x, &y, screen, m_labels[0], m_labels[1], m_labels[2], m_labels[3]) && MayMovePoint(i, x, y)) {
            SetPoint(i, x, y);
            PointChanged(i);
        }
        Redraw();
    }
    Post(i);
    return 0;
}

int32_t CPointField::WheelAt(POINT client, int delta) {
    const int32_t i = FindNearestPoint(&client);
    if (i >= 0) {
        // The wheel changes the point's value, not its position, by the raw delta: two notches of
        // 120 add 240. No limit is applied here.
        m_points[i].value += delta;
        PointChanged(i);
        Redraw();
    }
    return i;
}

LRESULT CPointField::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Unlike the other mouse messages, WM_MOUSEWHEEL gives screen coordinates.
    ui::ScreenToClient(Handle(), &p);
    Post(WheelAt(p, GET_WHEEL_DELTA_WPARAM(wParam)));
    return 0;
}

LRESULT CPointField::OnWheelForward(WPARAM wParam, LPARAM) {
    const int delta = int16_t(LOWORD(wParam));
    POINT p{0, 0};
    // The position is asked for here, as only the delta is taken from the forwarded message.
    ui::GetCursorPos(&p);
    ui::ScreenToClient(Handle(), &p);
    const int32_t i = WheelAt(p, delta);
    // With no point under the mouse the parent gets the delta, for instance 120 or -120, in place
    // of an index.
    Post(i >= 0 ? i : delta);
    return 1;
}

// ---- the value dialog ------------------------------------------------------------------------

namespace {

enum : int32_t { kLabelX = 1064, kLabelY = 1065, kUnitX = 1062, kUnitY = 1063, kEditX = 1066, kEditY = 102 };

void RegisterValueInput() {
    // The layout is fixed, so it is registered once and found again by later calls.
    if (ui::FindDialogTemplate(kValueInputDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kValueInputDialogId, "Value", 120, 52);
    auto item = [&](ui::ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy) {
        t.items.push_back({kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), WS_TABSTOP});
    };
    item(ui::ControlKind::kStatic, kLabelX, "", 4, 6, 24, 9);
    item(ui::ControlKind::kEdit, kEditX, "", 30, 4, 40, 12);
    item(ui::ControlKind::kStatic, kUnitX, "", 74, 6, 42, 9);
    item(ui::ControlKind::kStatic, kLabelY, "", 4, 21, 24, 9);
    item(ui::ControlKind::kEdit, kEditY, "", 30, 19, 40, 12);
    item(ui::ControlKind::kStatic, kUnitY, "", 74, 21, 42, 9);
    item(ui::ControlKind::kDefButton, IDOK, "OK", 14, 35, 40, 13);
    item(ui::ControlKind::kButton, IDCANCEL, "Cancel", 64, 35, 40, 13);
    ui::RegisterDialogTemplate(t);
}

// Edits its own copies of the two values; RunValueInput reads them back only after OK.
class CValueInput : public ui::Dialog {
public:
    CValueInput(float x, float y, POINT screen, const char* const labels[4])
        : ui::Dialog(kValueInputDialogId), m_x(x), m_y(y), m_screen(screen) {
        // Each label is cut to 9 characters.
        for (int i = 0; i < 4; ++i) PointFieldCopy(m_labels[i], labels[i]);
    }

    bool OnInitDialog() override {
        RECT r{0, 0, 0, 0};
        ui::GetWindowRect(Handle(), &r);
        // Moves the dialog to the click and keeps the size the template gave it.
        ui::MoveWindow(Handle(), m_screen.x, m_screen.y, r.right - r.left, r.bottom - r.top, true);
        SetDlgItemText(kLabelX, m_labels[0]);
        SetDlgItemText(kLabelY, m_labels[1]);
        SetDlgItemText(kUnitX, m_labels[2]);
        SetDlgItemText(kUnitY, m_labels[3]);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", double(m_x));
        SetDlgItemText(kEditX, text);
        std::snprintf(text, sizeof text, "%.1f", double(m_y));
        SetDlgItemText(kEditY, text);
        m_ok.Init(IDOK, Handle(), RGB(192, 192, 192), RGB(0, 0, 0), 1);
        m_cancel.Init(IDCANCEL, Handle(), RGB(192, 192, 192), RGB(0, 0, 0), 1);
        return ui::Dialog::OnInitDialog();
    }

    void OnOK() override {
        // Each field is read on its own, so a bad entry in one keeps its old value without losing
        // the other.
        m_x = Read(kEditX, m_x);
        m_y = Read(kEditY, m_y);
        EndDialog(IDOK);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Dragging anywhere in the dialog moves it, its corner 20 pixels up and left of the mouse.
        if (message == WM_LBUTTONDOWN) {
            // The move and release branches below act only while the dialog holds the capture.
            ui::SetCapture(Handle());
            return 0;
        }
        if (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON) && ui::GetCapture() == Handle()) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Client coordinates shift along with the dialog while it moves, so the screen
            // position is used.
            ui::ClientToScreen(Handle(), &p);
            RECT r{0, 0, 0, 0};
            ui::GetWindowRect(Handle(), &r);
            ui::MoveWindow(Handle(), p.x - 20, p.y - 20, r.right - r.left, r.bottom - r.top, true);
            return 0;
        }
        if (message == WM_LBUTTONUP && ui::GetCapture() == Handle()) {
            ui::ReleaseCapture();
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    float m_x, m_y;

private:
    // Takes the leading number: "12abc" gives 12. An empty field, plain letters or an infinite
    // value give the fallback.
    float Read(int32_t id, float fallback) {
        char text[64] = {};
        GetDlgItemText(id, text, int(sizeof text));
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        return end != text && std::isfinite(v) ? float(v) : fallback;
    }

    POINT m_screen;
    char m_labels[4][10] = {};
    CColorButton m_ok, m_cancel;
};

}  // namespace

// Returns true only after OK. On Cancel, a failed dialog or a null pointer x and y keep their
// values. The numbers come back unclamped, so the caller has to limit them.
bool RunValueInput(float* x, float* y, POINT screen, const char* inputLabel, const char* outputLabel,
                   const char* inputUnit, const char* outputUnit) {
    if (!x || !y) return false;
    RegisterValueInput();
    const char* const labels[4] = {inputLabel, outputLabel, inputUnit, outputUnit};
    CValueInput dlg(*x, *y, screen, labels);
    if (dlg.DoModal() != IDOK) return false;
    *x = dlg.m_x;
    *y = dlg.m_y;
    return true;
}

}  // namespace controls
