/*
 * Runs a zoom bar whose thumb shows which part of a range is visible. The state is held twice, as
 * values in range units and as a thumb in pixels, with m_Scale between them. Outside changes go
 * from values to thumb, pointer gestures from thumb to values, and both ways write the target and
 * tell the host. Dragging the body or paging scrolls, dragging an edge zooms, and a double click
 * on the body shows the whole range.
 */
#include "midi/ZoomControl.h"

#include <algorithm>

void ZoomControl::Create(const GridRect& rect) {
    CDrumControl::Create(rect);
    m_TrackStart = rect.l;
    m_TrackLen = std::max(1, rect.r - rect.l);
    UpdateScale();
}

// Range units per pixel: 1000 units on 200 pixels give 5. Both lengths are held at 1 or more where
// they are set, so the scale can be a divisor.
void ZoomControl::UpdateScale() { m_Scale = float(m_Range) / float(m_TrackLen); }

// The target pointer is kept, so the record must live until another target is attached.
void ZoomControl::AttachZoomTarget(MidiViewRecord* target, int32_t rangeLength, int32_t minimum) {
    m_Target = target;
    m_Min = minimum;
    m_Range = rangeLength <= 0 ? 1 : rangeLength;
    UpdateScale();
    ReadZoomTarget();
}

void ZoomControl::SetZoomRange(int32_t start, int32_t end) {
    m_Min = start;
    m_Range = std::max(1, end - start);
    UpdateScale();
    m_ValueLen = std::min(m_ValueLen, m_Range);
    // Pulls the start back so the end stays inside: in a range of 0 to 100, a start of 90 with
    // length 30 becomes 70.
    m_ValueStart = std::min(m_ValueStart, m_Min + m_Range - m_ValueLen);
    ValuesToThumb(false);
}

void ZoomControl::ReadZoomTarget() {
    if (!m_Target) return;
    m_ValueLen = std::clamp(m_Target->mv_End - m_Target->mv_Start, 1, m_Range);
    m_ValueStart = std::clamp(m_Target->mv_Start, m_Min, m_Min + m_Range - m_ValueLen);
    ValuesToThumb(false);
    // The pointer stays on the edge being dragged, wherever the rounding put it.
    if (m_Host && m_Mode == kStartEdge) m_Host->ZoomPointer(m_ThumbPos, m_PointerY);
    if (m_Host && m_Mode == kEndEdge) m_Host->ZoomPointer(m_ThumbPos + m_ThumbLen, m_PointerY);
}

void ZoomControl::ValuesToThumb(bool notify) {
    m_ThumbPos = int32_t(float(m_ValueStart - m_Min) / m_Scale) + m_TrackStart;
    // A value too short to grab is drawn at the minimum length, so the thumb may look longer than
    // the value it stands for.
    m_ThumbLen = m_Scale * float(kZoomMinThumb) >= float(m_ValueLen) ? kZoomMinThumb : int32_t(float(m_ValueLen) / m_Scale);
    if (m_Target) {
        m_Target->mv_Start = m_ValueStart;
        m_Target->mv_End = m_ValueStart + m_ValueLen;
    }
    if (m_Host) m_Host->ZoomChanged(notify);
}

// Callers bring the thumb inside the track first; only its minimum length is enforced here.
void ZoomControl::ThumbToValues(bool notify) {
    m_ThumbLen = std::max(m_ThumbLen, kZoomMinThumb);
    m_ValueStart = int32_t(float(m_ThumbPos - m_TrackStart) * m_Scale) + m_Min;
    m_ValueLen = int32_t(m_Scale * float(m_ThumbLen));
    if (m_Target) {
        m_Target->mv_Start = m_ValueStart;
        m_Target->mv_End = m_ValueStart + m_ValueLen;
    }
    if (m_Host) m_Host->ZoomChanged(notify);
}

// The position is limited first because the room left for the length depends on it.
void ZoomControl::LimitThumb() {
    m_ThumbPos = std::max(m_ThumbPos, m_TrackStart);
    m_ThumbLen = std::min(m_ThumbLen, TrackEnd() - m_ThumbPos);
}

void ZoomControl::PageZoom(int32_t mode) {
    if (mode == kPageBack) m_ThumbPos = std::max(m_ThumbPos - m_ThumbLen, m_TrackStart);
    else if (mode == kPageForward) m_ThumbPos = std::max(m_TrackStart, std::min(m_ThumbPos + m_ThumbLen, TrackEnd() - m_ThumbLen));
    // Paging happens once per press, so no drag is left for later moves.
    m_Mode = kNone;
    ThumbToValues(true);
}

bool ZoomControl::NearEdge(int32_t p) const {
    const int32_t t = m_ThumbPos, end = m_ThumbPos + m_ThumbLen;
    return (p >= t - 4 && p <= t + 4) || (p >= end - 5 && p <= end + 3);
}

int32_t ZoomControl::OnButtonDown(int32_t x, int32_t y) {
    if (m_Mode != kNone || !Inside(x, y)) return 0;
    // Set even for a press beside the track; OnButtonUp clears it.
    if (m_Target) m_Target->mv_Dragging = true;
    if (x < m_TrackStart || x >= TrackEnd()) return 1;
    const int32_t t = m_ThumbPos, l = m_ThumbLen;
    m_PointerY = y;
    // With the thumb at 100 and 50 long, 96 to 104 is the start edge, 105 to 144 the body and 145
    // to 153 the end edge. NearEdge uses the same zones and must change with them.
    if (x < t - 4) m_Mode = kPageBack;
    else if (x <= t + 4) m_Mode = kStartEdge;
    else if (x < t + l - 5) m_Mode = kThumb;
    else if (x > t + l + 3) m_Mode = kPageForward;
    else m_Mode = kEndEdge;
    switch (m_Mode) {
    case kStartEdge:
    case kEndEdge:
        if (m_Host) m_Host->ZoomCursor(true);
        break;
    case kThumb:
        // Keeps the pointer at the same spot of the thumb: a press at 120 on a thumb at 100 puts
        // it at 110 when the pointer reaches 130.
        m_Grab = x - t;
        m_ThumbPressed = true;
        break;
    default:
        PageZoom(m_Mode);
        break;
    }
    return 1;
}

int32_t ZoomControl::OnButtonUp(int32_t, int32_t) {
    // Depends on the numeric order of the drag modes.
    const int32_t handled = m_Mode >= kStartEdge && m_Mode <= kEndEdge ? 1 : 0;
    m_Mode = kNone;
    if (m_Target) m_Target->mv_Dragging = false;
    return handled;
}

int32_t ZoomControl::OnMove(int32_t x, int32_t y) {
    const int32_t t = m_ThumbPos, l = m_ThumbLen;
    switch (m_Mode) {
    case kNone:
        if (!Inside(x, y)) return 0;
        // A steady resize cursor near the edges, the arrow elsewhere.
        if (m_Host) m_Host->ZoomCursor(NearEdge(x));
        return 1;
    case kThumb:
        m_ThumbPos = std::clamp(x - m_Grab, m_TrackStart, std::max(m_TrackStart, TrackEnd() - l));
        ThumbToValues(true);
        return 1;
    case kStartEdge: {
        // The pointer put back on the edge is no drag: the values would only lose their rounding.
        if (x == t) return 1;
        // The thumb grows or shrinks about its centre: 100 with length 50, dragged to 90, becomes
        // 90 with length 70. The inner limit stops the shrinking at the minimum length.
        const int32_t start = std::min(std::max(x, m_TrackStart), t + ((l - kZoomMinThumb) >> 1));
        m_ThumbLen += 2 * (t - start);
        m_ThumbPos = std::max(start, m_TrackStart);
        LimitThumb();
        ThumbToValues(true);
        if (m_Host) m_Host->ZoomCursor(true);
        return 1;
    }
    case kEndEdge: {
        if (x == t + l) return 1;
        // The upper bound is raised to the lower one because std::clamp needs them in order.
        const int32_t end = std::clamp(x, t + ((l + kZoomMinThumb) >> 1), std::max(t + ((l + kZoomMinThumb) >> 1), TrackEnd()));
        const int32_t shift = (t + l) - end;
        m_ThumbPos += shift;
        m_ThumbLen -= 2 * shift;
        LimitThumb();
        ThumbToValues(true);
        if (m_Host) m_Host->ZoomCursor(true);
        return 1;
    }
    default:
        return 1;
    }
}

int32_t ZoomControl::OnDoubleClick(int32_t x, int32_t y) {
    if (m_Mode != kNone || !Inside(x, y)) return 0;
    // OnButtonUp leaves this flag set, so the first press of the double click is still known after
    // its release.
    const bool pressed = m_ThumbPressed;
    m_ThumbPressed = false;
    // A double click that does not follow a press on the thumb body is a second press.
    if (!pressed || x <= m_ThumbPos + 4 || x >= m_ThumbPos + m_ThumbLen - 5) return OnButtonDown(x, y);
    m_ValueStart = m_Min;
    m_ValueLen = m_Range;
    ValuesToThumb(true);
    return 1;
}

void ZoomControl::Paint(GridSurface* surface) {
    surface->Fill(m_Rect, m_Back);
    auto fill = [&](int32_t l, int32_t r, GridColor c) {
        l = std::max(l, m_Rect.l), r = std::min(r, m_Rect.r);
        if (l < r) surface->Fill({l, m_Rect.t + 1, r, m_Rect.b - 1}, c);
    };
    const int32_t t = m_ThumbPos, end = m_ThumbPos + m_ThumbLen;
    // A thumb under 10 pixels has no body: at 100 with length 8 this span is empty and the caps
    // overlap.
    fill(t + 5, end - 5, m_Thumb);
    fill(t, std::min(t + 5, end), m_Caps);
    fill(std::max(t, end - 5), end, m_Caps);
}
