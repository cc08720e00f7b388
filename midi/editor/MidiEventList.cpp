/*
 * Shows a window of the buffer's events as preformatted text rows, which painting and mouse
 * handling then read instead of formatting again. Setters and buffer notifications lead to a
 * rebuild that refills the rows from the first event index on. A click goes the other way: it
 * changes the buffer's selection, and the selection callback keeps the current row in step. Rows
 * appear only after the list has been given its rectangle and then a context with a project.
 */
#include "midi/editor/MidiEventList.h"

#include <algorithm>
#include <cstring>

#include "midi/MidiEventTime.h"

namespace {

// The colour table keeps red in bits 16 to 23 while COLORREF keeps it in the low byte, so 0xFF8000
// becomes 0x0080FF.
COLORREF Ref(GridColor c) { return RGB((c >> 16) & 255, (c >> 8) & 255, c & 255); }

}  // namespace

// The list stays registered until its destructor, which calls the buffer again, so the buffer must
// outlive the list.
CMidiEventList::CMidiEventList(CMidiBuffer* buffer) : m_Buffer(buffer) {
    if (m_Buffer) m_Buffer->AddListener(this);
}

CMidiEventList::~CMidiEventList() {
    if (m_Buffer) m_Buffer->RemoveListener(this);
}

bool CMidiEventList::Create(Host* host, const RECT& rect, int32_t rowHeight) {
    m_Host = host;
    m_Rect = rect;
    m_RowHeight = std::max(1, rowHeight);
    // Only whole rows count: a height of 100 with rows of 12 gives 8. The lower bound of 1 on the
    // row height keeps this division and the one in RowAt from dividing by zero.
    m_Capacity = std::max<int32_t>(0, (rect.bottom - rect.top) / m_RowHeight);
    m_Rows.assign(size_t(m_Capacity), MidiEventRow{});
    const int32_t w = rect.right - rect.left, x = rect.left;
    m_Columns[0] = x;
    // With x = 0 and w = 480 the left edges are 0, 160, 270, 305 and 436.
    m_Columns[1] = x + 16 * w / 48;
    m_Columns[2] = m_Columns[1] + 11 * w / 48;
    m_Columns[3] = m_Columns[2] + 3 * w / 48 + 5;
    m_Columns[4] = m_Columns[3] + 14 * w / 48 - 9;
    m_Shown = 0;
    m_CurrentRow = -1;
    return m_Capacity > 0;
}

// Unlike the filter setters this has no equality test, so passing the same pointer again still
// rebuilds.
void CMidiEventList::SetContext(const MidiEditorContext* context) {
    m_Context = context;
    BeginUpdate();
    // Must follow BeginUpdate, because the outermost BeginUpdate clears the flag.
    m_Pending = true;
    EndUpdate();
}

// Every setter stores and rebuilds once the outermost update closes.
void CMidiEventList::BeginUpdate() {
    if (m_Updates++ == 0) m_Pending = false;
}

void CMidiEventList::EndUpdate() {
    if (--m_Updates == 0 && m_Pending) {
        m_Pending = false;
        Rebuild();
    }
}

#define KOR_LIST_SETTER(Name, member, Type)   \
    void CMidiEventList::Name(Type v) {       \
        if (member == v) return;              \
        BeginUpdate();                        \
        member = v;                           \
        m_Pending = true;                     \
        EndUpdate();                          \
    }
KOR_LIST_SETTER(SetChannelFilter, m_ChannelFilter, uint8_t)
KOR_LIST_SETTER(SetTrackFilter, m_TrackFilter, uint8_t)
KOR_LIST_SETTER(SetHideControllers, m_HideControllers, bool)
KOR_LIST_SETTER(SetHideSysEx, m_HideSysEx, bool)
KOR_LIST_SETTER(SetHideFiltered, m_HideFiltered, bool)
KOR_LIST_SETTER(SetFirstRow, m_FirstRow, int32_t)
#undef KOR_LIST_SETTER

bool CMidiEventList::Filtered(int32_t i) const {
    // A filter value of 255 means no filter. The channel test covers only statuses 0x80 to 0xEF:
    // with channel filter 2, status 0x93 is filtered, while 0xF0 passes because its low bits are
    // no channel.
    const uint8_t status = m_Buffer->GetStatus(i);
    const bool channelMessage = status >= 0x80 && status < 0xF0;
    return (m_ChannelFilter != 255 && channelMessage && (status & 15) != m_ChannelFilter) ||
           (m_TrackFilter != 255 && m_Buffer->GetTrack(i) != m_TrackFilter) ||
           (m_HideControllers && (status & 0xF0) == 0xB0) || (m_HideSysEx && status == 0xF0);
}

void CMidiEventList::Rebuild() {
    std::fill(m_Rows.begin(), m_Rows.end(), MidiEventRow{});
    m_Shown = 0;
    m_CurrentRow = -1;
    if (!m_Context || !m_Context->mec_Project || !m_Buffer) {
        Changed();
        return;
    }
    const MidiRowTimeBase base = m_Host ? m_Host->ListTimeBase() : MidiRowTimeBase{};
    // The first row is an event index, not a count of visible rows. Skipped events use up no row,
    // so the rows can reach further than first row plus capacity.
    for (int32_t i = std::max(0, m_FirstRow); i < m_Buffer->Count() && m_Shown < m_Capacity; ++i) {
        // Status 0 is the stored tempo, no event of the list.
        if (m_Buffer->GetStatus(i) == 0) continue;
        const bool filtered = Filtered(i);
        if (filtered && m_HideFiltered) continue;
        // The first selected event that gets a row becomes the current row.
        if (m_CurrentRow < 0 && m_Buffer->IsSelected(i)) m_CurrentRow = m_Shown;
        MidiEventRow& row = m_Rows[size_t(m_Shown)];
        FormatEventRow(&row, m_Buffer->GetTime(i), m_Buffer->GetStatus(i), m_Buffer->GetData1(i), m_Buffer->GetData2(i),
                       -1, base);
        // Links the row back to its event; selection and painting go through this index.
        row.er_Event = i;
        row.er_Filtered = filtered ? 1 : 0;
        ++m_Shown;
    }
    Changed();
}

void CMidiEventList::Changed() {
    if (m_Host) m_Host->EventListChanged();
    Redraw();
}

void CMidiEventList::Redraw() {
    if (m_Host) m_Host->InvalidateList(m_Rect);
}

// A row outside the shown ones, such as -1, just clears the selection.
void CMidiEventList::SelectRow(int32_t row) {
    if (row == m_CurrentRow || !m_Buffer) return;
    m_Buffer->BeginNotify();
    m_Buffer->DeselectAll();
    m_Buffer->SetCurrentEvent(-1);
    // Set before the notification closes, so that SelectionChanged finds this row selected and
    // keeps it; set again afterwards because that callback can change it.
    m_CurrentRow = row;
    if (row >= 0 && row < m_Shown) {
        const int32_t i = m_Rows[size_t(row)].er_Event;
        m_Buffer->Select(i, true);
        m_Buffer->SetCurrentEvent(i);
        const int32_t partner = m_Buffer->FindPartner(i);
        if (partner >= 0) m_Buffer->Select(partner, true);
    }
    m_Buffer->EndNotify();
    m_CurrentRow = row;
    Redraw();
}

int32_t CMidiEventList::RowAt(int32_t y) const { return (y - m_Rect.top) / m_RowHeight; }

bool CMidiEventList::OnButtonDown(int32_t x, int32_t y) {
    if (x < m_Rect.left || x >= m_Rect.right || y < m_Rect.top || y >= m_Rect.bottom) return false;
    // The strip below the last whole row yields a row equal to the capacity, which the test
    // against the shown count rejects.
    const int32_t row = RowAt(y);
    m_Dragging = true;
    // A click on the current row deselects it.
    if (row == m_CurrentRow) SelectRow(-1);
    else if (row < m_Shown && !m_Rows[size_t(row)].er_Filtered) SelectRow(row);
    if (m_Host) m_Host->ListCursor(true);
    return true;
}

bool CMidiEventList::OnMove(int32_t x, int32_t y) {
    if (!m_Dragging) {
        if (x >= m_Rect.left && x < m_Rect.right && y >= m_Rect.top && y < m_Rect.bottom && m_Host) m_Host->ListCursor(false);
        return false;
    }
    // While dragging, a pointer above or below the list holds to the first or last row. The inner
    // max keeps the upper bound from falling below 0 when no row fits.
    const int32_t row = std::clamp(RowAt(y), 0, std::max(0, m_Capacity - 1));
    if (row != m_CurrentRow && row < m_Shown && !m_Rows[size_t(row)].er_Filtered) SelectRow(row);
    return true;
}

bool CMidiEventList::OnButtonUp() {
    if (!m_Dragging) return false;
    m_Dragging = false;
    if (m_Host) m_Host->ListCursor(false);
    return true;
}

void CMidiEventList::EventsChanged(int32_t a, int32_t b) {
    if (b < m_FirstRow) return;
    // Takes the last row's event only when the list is full; 0 otherwise forces a rebuild, since
    // new events could fill free rows. A full list ending at event 40 ignores a change of 41 to
    // 50.
    const int32_t last = m_Capacity > 0 && m_Capacity - 1 < m_Shown ? m_Rows[size_t(m_Capacity - 1)].er_Event : 0;
    if (last == 0 || last >= a) Rebuild();
}

void CMidiEventList::SelectionChanged(int32_t a, int32_t b) {
    if (!m_Buffer) return;
    if (m_CurrentRow >= 0 && m_CurrentRow < m_Shown && m_Buffer->IsSelected(m_Rows[size_t(m_CurrentRow)].er_Event)) {
        Redraw();
        return;
    }
    m_CurrentRow = -1;
    // A negative or reversed range leaves no current row. If no shown row is selected, the list
    // may scroll to the first event of the range, but not past the last full page: event 95 of 100
    // with 20 rows gives first row 80.
    if (0 <= a && a <= b) {
        for (int32_t r = 0; r < m_Shown; ++r) {
            if (!m_Buffer->IsSelected(m_Rows[size_t(r)].er_Event)) continue;
            m_CurrentRow = r;
            Redraw();
            return;
        }
        // A selection outside the rows brings its first event into view.
        if (m_Buffer->IsSelected(a) && (a < m_FirstRow || a >= m_FirstRow + m_Capacity))
            SetFirstRow(std::min(a, std::max(0, m_Buffer->Count() - m_Capacity)));
    }
    Redraw();
}

void CMidiEventList::Paint(ui::DC* dc, HFONT font) const {
    static const MidiEditorColors kDefaults{};
    const MidiEditorColors& c = m_Colors ? *m_Colors : kDefaults;
    HBRUSH frame = ui::CreateSolidBrush(Ref(c.textClr));
    ui::FrameRect(dc, &m_Rect, frame);
    ui::DeleteObject(reinterpret_cast<HGDIOBJ>(frame));
    HBRUSH line = ui::CreateSolidBrush(Ref(c.innerPenClr));
    for (int k = 1; k < 5; ++k) {
        const RECT r{m_Columns[k], m_Rect.top, m_Columns[k] + 1, m_Rect.bottom};
        ui::FillRect(dc, &r, line);
    }
    ui::DeleteObject(reinterpret_cast<HGDIOBJ>(line));
    ui::SelectObject(dc, font);
    ui::SetBkMode(dc, TRANSPARENT);
    const UINT align = ui::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const int32_t current = m_Buffer ? m_Buffer->GetCurrentEvent() : -1;
    // Rows exist only if Rebuild had a buffer, so the loop body uses it without a test.
    for (int32_t r = 0; r < m_Shown && r < m_Capacity; ++r) {
        const MidiEventRow& row = m_Rows[size_t(r)];
        GridColor color = c.textClr;
        // The current event's colour wins over the selection colour, and that over the filtered
        // one.
        if (row.er_Event == current) color = c.selEventClr;
        else if (m_Buffer->IsSelected(row.er_Event)) color = c.secondSelClr;
        else if (row.er_Filtered) color = c.hiddenTextClr;
        ui::SetTextColor(dc, Ref(color));
        // The baseline lies three quarters down the row: with height 16, row 2 is drawn at 32 + 12
        // = 44 below the top.
        const int32_t baseline = m_Rect.top + r * m_RowHeight + m_RowHeight * 3 / 4;
        const char* texts[5] = {row.er_Time, row.er_Type, row.er_Channel, row.er_Data1, row.er_Data2};
        for (int k = 0; k < 5; ++k) {
            const int32_t right = k < 4 ? m_Columns[k + 1] - 2 : m_Rect.right - 2;
            // Clipping can only be narrowed, so without restoring the state after each cell the
            // next column's clip area would be empty.
            ui::SaveDC(dc);
            ui::IntersectClipRect(dc, m_Columns[k] + 1, m_Rect.top + r * m_RowHeight, right,
                                  m_Rect.top + (r + 1) * m_RowHeight);
            ui::TextOut(dc, m_Columns[k] + 2, baseline, texts[k], -1);
            ui::RestoreDC(dc, -1);
        }
    }
    ui::SetTextAlign(dc, align);
}
