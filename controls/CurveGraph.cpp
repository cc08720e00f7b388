/*
 * Draws curves over a labelled grid and lets the user reshape curve 0 with the mouse. A curve is
 * stored as one y per pixel column of the plot area, in client coordinates, so Layout has to size
 * the columns before anything can be drawn or edited. With an attached value array, ValuesToCurve
 * turns its visible part into columns, and CurveToValues writes the drawn shape back when the
 * button is released. Without one, the parent gets kMsgCurveEdited instead.
 */
#include "controls/CurveGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/ui/Input.h"

namespace controls {

KOR_MESSAGE_MAP(CCurveGraph, ui::Window,
    ui::OnMessage<&CCurveGraph::OnSize>(WM_SIZE),
    ui::OnMessage<&CCurveGraph::OnPaint>(WM_PAINT),
    ui::OnMessage<&CCurveGraph::OnEraseBkgnd>(WM_ERASEBKGND),
    ui::OnMessage<&CCurveGraph::OnLButtonDown>(WM_LBUTTONDOWN),
    ui::OnMessage<&CCurveGraph::OnMouseMove>(WM_MOUSEMOVE),
    ui::OnMessage<&CCurveGraph::OnLButtonUp>(WM_LBUTTONUP));

// The window goes while this object is still whole, since its handlers use the members.
CCurveGraph::~CCurveGraph() { Destroy(); }

ui::WindowClass CCurveGraph::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "CurveGraph";
    wc.background = ui::kNoBackground;
    return wc;
}

void CCurveGraph::SetStrips(int32_t left, int32_t right, int32_t bottom, int32_t top) {
    strips_[0] = std::max(0, left), strips_[1] = std::max(0, right);
    strips_[2] = std::max(0, bottom), strips_[3] = std::max(0, top);
    // Before the window exists there is no client area to divide; the first WM_SIZE then does the
    // layout.
    if (Handle()) Layout();
}

// Neither this nor SetVisible recomputes curve 0. That happens in AttachValues and Layout, so the
// ranges should be set before the values are attached.
void CCurveGraph::SetRanges(float xMin, float xMax, float yMin, float yMax) {
    xMin_ = xMin, xMax_ = xMax, yMin_ = yMin, yMax_ = yMax;
}

void CCurveGraph::SetVisible(float xStart, float xEnd, float yStart, float yEnd) {
    xStart_ = xStart, xEnd_ = xEnd, yStart_ = yStart, yEnd_ = yEnd;
    if (Handle()) Invalidate(false);
}

void CCurveGraph::SetGrid(float xStep, float xDivisor, float yStep, float yDivisor) {
    xStep_ = xStep, xDiv_ = xDivisor, yStep_ = yStep, yDiv_ = yDivisor;
}

void CCurveGraph::SetColours(COLORREF background, COLORREF xGrid, COLORREF xLabels, COLORREF yGrid, COLORREF yLabels) {
    back_ = background, xGrid_ = xGrid, xLabels_ = xLabels, yGrid_ = yGrid, yLabels_ = yLabels;
}

// Marks the curve as used; unused ones are not painted, and curve 0 cannot be edited until it has
// been set here. A width below 1 becomes 1.
bool CCurveGraph::SetCurve(int32_t index, COLORREF colour, int32_t style, int32_t width) {
    if (index < 0 || index >= kMaxCurves) return false;
    Curve_& c = curves_[index];
    c.colour = colour, c.style = style, c.width = std::max(1, width), c.used = true;
    return true;
}

// The array is borrowed, not copied: it must stay alive until it is replaced or detached with
// null, and edits are written into it.
void CCurveGraph::AttachValues(float* values, int32_t count) {
    values_ = values;
    valueCount_ = values ? std::max(0, count) : 0;
    ValuesToCurve();
}

void CCurveGraph::Layout() {
    const RECT c = GetClientRect();
    plot_ = RECT{c.left + strips_[0], c.top + strips_[3], c.right - strips_[1], c.bottom - strips_[2]};
    // Strips wider than the client area leave an empty plot. A negative width would turn into a
    // huge size in the assign below.
    if (plot_.right < plot_.left) plot_.right = plot_.left;
    if (plot_.bottom < plot_.top) plot_.bottom = plot_.top;
    columns_ = plot_.right - plot_.left;
    // Gives every curve one entry per column at the bottom edge. Only curve 0 is filled again,
    // from the attached values.
    for (Curve_& k : curves_) k.y.assign(size_t(columns_), float(plot_.bottom));
    ValuesToCurve();
}

LRESULT CCurveGraph::OnSize(WPARAM, LPARAM) {
    Layout();
    Invalidate(true);
    return 0;
}

// OnPaint fills the whole client area itself, so erasing first would only flicker.
LRESULT CCurveGraph::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

// Maps the visible x range to the first and last array index, spreading the values evenly over
// xMin_ to xMax_. For 201 values over 0 to 100, a visible 25 to 75 gives indexes 50 and 150. An
// empty x range yields all values, and the clamps keep both indexes inside the array with last not
// below first.
void CCurveGraph::VisibleIndexes(int32_t* first, int32_t* last) const {
    const float span = xMax_ - xMin_;
    const int32_t n = valueCount_;
    *first = span > 0 ? int32_t(float(n - 1) * (xStart_ - xMin_) / span) : 0;
    *last = span > 0 ? int32_t(float(n - 1) * (xEnd_ - xMin_) / span) : n - 1;
    *first = std::clamp(*first, 0, std::max(0, n - 1));
    *last = std::clamp(*last, *first, std::max(0, n - 1));
}

// Puts the first visible value on column 0 and the last on the rightmost column. Five values on
// 101 columns land on 0, 25, 50, 75 and 100; with more values than columns, several share one.
int32_t CCurveGraph::ColumnOf(int32_t i, int32_t first, int32_t last) const {
    if (last <= first) return 0;
    return int32_t(std::lround(double(i - first) * (columns_ - 1) / double(last - first)));
}

// Converts values to pixel rows, larger values further up. With the plot from row 0 to 200 and 0
// to 100 visible, value 25 lands on row 150. An empty visible y range is refused because it would
// divide by zero.
void CCurveGraph::ValuesToCurve() {
    if (!values_ || valueCount_ < 1 || columns_ < 1 || yEnd_ == yStart_) return;
    std::vector<float>& y = curves_[0].y;
    const float h = float(plot_.bottom - plot_.top);
    int32_t first = 0, last = 0;
    VisibleIndexes(&first, &last);
    int32_t prevColumn = -1;
    float prevY = 0;
    for (int32_t i = first; i <= last; ++i) {
        const int32_t c = std::clamp(ColumnOf(i, first, last), 0, columns_ - 1);
        const float v = float(plot_.bottom) - (values_[i] - yStart_) * h / (yEnd_ - yStart_);
        // The columns between two values take the straight line between them.
        for (int32_t k = prevColumn + 1; prevColumn >= 0 && k < c; ++k)
            y[size_t(k)] = prevY + (v - prevY) * float(k - prevColumn) / float(c - prevColumn);
        // When several values share a column, the last one stays.
        y[size_t(c)] = v;
        prevColumn = c;
        prevY = v;
    }
    // Only a single visible value leaves columns to its right; they continue it as a flat line.
    for (int32_t k = std::max(prevColumn + 1, 0); k < columns_ && prevColumn >= 0; ++k) y[size_t(k)] = prevY;
}

// The inverse of ValuesToCurve, limited to the visible indexes: in the same example row 150 gives
// back 25. Values outside the visible range stay untouched.
void CCurveGraph::CurveToValues() {
    if (!values_ || valueCount_ < 1 || columns_ < 1 || yEnd_ == yStart_) return;
    const std::vector<float>& y = curves_[0].y;
    const float perUnit = float(plot_.bottom - plot_.top) / (yEnd_ - yStart_);
    int32_t first = 0, last = 0;
    VisibleIndexes(&first, &last);
    // Marks the values that read a column of their own. With 9 values on 5 columns these are 0, 1,
    // 3, 5 and 7; value 2 then comes from 1 and 3, and value 8 copies 7.
    std::vector<bool> own(size_t(valueCount_), false);
    int32_t prevColumn = -1;
    for (int32_t i = first; i <= last; ++i) {
        const int32_t c = std::clamp(ColumnOf(i, first, last), 0, columns_ - 1);
        if (c == prevColumn) continue;
        values_[i] = yStart_ + (float(plot_.bottom) - y[size_t(c)]) / perUnit;
        own[size_t(i)] = true;
        prevColumn = c;
    }
    // Values that shared a column with the one before: the line between their neighbours.
    for (int32_t i = first; i <= last; ++i) {
        if (own[size_t(i)]) continue;
        // The first visible value always has its own column, so i - 1 exists. It is already final
        // too, because the loop runs upwards, and so a longer run of shared values still ends up
        // on one straight line.
        int32_t a = i - 1, b = i + 1;
        while (b <= last && !own[size_t(b)]) ++b;
        if (b > last) {
            values_[i] = values_[a];
            continue;
        }
        values_[i] = values_[a] + (values_[b] - values_[a]) * float(i - a) / float(b - a);
    }
}

void CCurveGraph::Grids(ui::DC* dc) {
    HFONT font = ui::CreatePointFont(70, "Arial");
    HFONT oldFont = ui::SelectObject(dc, font);
    const int oldMode = ui::SetBkMode(dc, TRANSPARENT);
    const RECT c = GetClientRect();
    const int w = plot_.right - plot_.left, h = plot_.bottom - plot_.top;
    auto line = [&](COLORREF colour, int x1, int y1, int x2, int y2) {
        HPEN pen = ui::CreatePen(PS_SOLID, 1, colour);
        HPEN old = ui::SelectObject(dc, pen);
        ui::MoveTo(dc, x1, y1);
        ui::LineTo(dc, x2, y2);
        // The pen must be out of the context before it can be deleted.
        ui::SelectObject(dc, old);
        ui::DeleteObject(pen);
    };
    // Walks from 0 in both directions so that grid lines sit on multiples of the step wherever the
    // visible range starts: -25 to 25 with step 10 gives 0, 10, 20, -10, -20. The step must be
    // above 0, or the loops would not end.
    auto each = [](float start, float end, float step, auto&& fn) {
        for (float v = 0; v <= end; v += step)
            if (v >= start) fn(v);
        for (float v = -step; v >= start; v -= step)
            if (v <= end) fn(v);
    };
    char text[32];
    if (xStep_ != 0 && xDiv_ != 0 && xEnd_ > xStart_ && w > 0) {
        // The divisor splits the step: 100 with divisor 4 gives a line every 25. fabs keeps the
        // step positive, as the walk requires.
        const float step = std::fabs(xStep_ / xDiv_);
        ui::SetTextColor(dc, xLabels_);
        each(xStart_, xEnd_, step, [&](float v) {
            const int x = plot_.left + int((v - xStart_) * float(w) / (xEnd_ - xStart_));
            line(xGrid_, x, plot_.top, x, plot_.bottom);
            std::snprintf(text, sizeof text, "%2.1f", double(v));
            const SIZE size = ui::GetTextExtent(dc, text, -1);
            // A label that would reach past the plot's left edge is left out; its grid line is
            // already drawn.
            if (x - size.cx / 2 < plot_.left) return;
            if (strips_[2]) ui::TextOut(dc, x - size.cx / 2, c.bottom - size.cy, text, -1);
            if (strips_[3]) ui::TextOut(dc, x - size.cx / 2, c.top, text, -1);
        });
    }
    if (yStep_ != 0 && yDiv_ != 0 && yEnd_ > yStart_ && h > 0) {
        const float step = std::fabs(yStep_ / yDiv_);
        ui::SetTextColor(dc, yLabels_);
        each(yStart_, yEnd_, step, [&](float v) {
            const int y = plot_.bottom - int((v - yStart_) * float(h) / (yEnd_ - yStart_));
            line(yGrid_, plot_.left, y, plot_.right, y);
            std::snprintf(text, sizeof text, "%2.1f", double(v));
            const SIZE size = ui::GetTextExtent(dc, text, -1);
            // A strip of width 0 gets no labels. Left labels end at the plot's edge, right ones at
            // the edge of the window.
            if (strips_[0]) ui::TextOut(dc, plot_.left - size.cx, y - size.cy / 2, text, -1);
            if (strips_[1]) ui::TextOut(dc, c.right - size.cx, y - size.cy / 2, text, -1);
        });
    }
    ui::SetBkMode(dc, oldMode);
    ui::SelectObject(dc, oldFont);
    ui::DeleteObject(font);
}

LRESULT CCurveGraph::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps{};
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const RECT c = GetClientRect();
    HBRUSH brush = ui::CreateSolidBrush(back_);
    ui::FillRect(dc, &c, brush);
    ui::DeleteObject(brush);
    // The grid comes before the clip is set, because its labels lie in the strips outside the
    // plot.
    Grids(dc);
    const int saved = ui::SaveDC(dc);
    ui::IntersectClipRect(dc, plot_.left, plot_.top, plot_.right, plot_.bottom);
    // Runs backwards so that curve 0, the editable one, is painted last and lies on top.
    for (int32_t k = kMaxCurves - 1; k >= 0; --k) {
        const Curve_& curve = curves_[k];
        if (!curve.used || curve.y.empty()) continue;
        if (curve.style == 1) {
            for (int32_t x = 0; x < columns_; ++x) {
                const int y = int(curve.y[size_t(x)]);
                if (y >= plot_.top && y < plot_.bottom) ui::SetPixel(dc, plot_.left + x, y, curve.colour);
            }
            continue;
        }
        HPEN pen = ui::CreatePen(PS_SOLID, curve.width, curve.colour);
        HPEN old = ui::SelectObject(dc, pen);
        ui::MoveTo(dc, plot_.left, int(curve.y[0]));
        for (int32_t x = 1; x < columns_; ++x) ui::LineTo(dc, plot_.left + x, int(curve.y[size_t(x)]));
        ui::SelectObject(dc, old);
        ui::DeleteObject(pen);
    }
    ui::RestoreDC(dc, saved);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

// Draws a straight line from the last point to the new one, since a fast mouse skips columns. From
// column 10 at y 40 to column 14 at y 60, column 12 gets 50; moving left works the same way. The
// caller must make sure that the column lies inside the plot.
void CCurveGraph::EditTo(int32_t column, float y) {
    std::vector<float>& c = curves_[0].y;
    const int32_t a = std::min(lastColumn_, column), b = std::max(lastColumn_, column);
    for (int32_t k = a; k <= b; ++k) {
        // Within a single column there is no distance to divide by, so the new y applies directly.
        const float t = b == a ? 1.0f : float(k - lastColumn_) / float(column - lastColumn_);
        c[size_t(k)] = lastY_ + (y - lastY_) * t;
    }
    lastColumn_ = column;
    lastY_ = y;
    // Only the columns around the edit.
    const RECT r{plot_.left + a - 2, plot_.top, plot_.left + b + 3, plot_.bottom};
    InvalidateRect(&r, false);
}

LRESULT CCurveGraph::OnLButtonDown(WPARAM, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    if (!curves_[0].used || curves_[0].y.empty()) return 0;
    if (x < plot_.left || x >= plot_.right || y < plot_.top || y >= plot_.bottom) return 0;
    capturing_ = true;
    ui::SetCapture(Handle());
    // Starting from the clicked point itself keeps the first edit to one column instead of joining
    // it to the previous drag.
    lastColumn_ = x - plot_.left;
    lastY_ = float(y);
    EditTo(lastColumn_, float(y));
    return 0;
}

LRESULT CCurveGraph::OnMouseMove(WPARAM, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // Leaving the plot does not end the drag; the next point inside is joined to the last one by a
    // line.
    if (!capturing_ || x < plot_.left || x >= plot_.right || y < plot_.top || y >= plot_.bottom) return 0;
    EditTo(x - plot_.left, float(y));
    return 0;
}

LRESULT CCurveGraph::OnLButtonUp(WPARAM, LPARAM) {
    if (!capturing_) return 0;
    capturing_ = false;
    ui::ReleaseCapture();
    // The array is written once, at the end of the drag, and the parent is told only when no array
    // is attached.
    if (values_) CurveToValues();
    else if (HWND parent = ui::GetParent(Handle())) ui::SendMessage(parent, kMsgCurveEdited, reinterpret_cast<WPARAM>(Handle()), 0);
    return 0;
}

}  // namespace controls
