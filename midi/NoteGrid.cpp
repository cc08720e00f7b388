/*
 * Draws a piano-style grid of notes over time and turns mouse and Alt key input into note edits. A
 * mouse press runs HitTest and Classify to choose a mode number, moves act on that mode through
 * m_Data, and the release closes the edit and settles the selection. m_Mode, m_Hit and bit 2 of
 * m_Flags carry this state between the handlers, so a move or release without an accepted press
 * does no editing. Painting and hit testing share one pixel-to-tick mapping based on the view's
 * start and end. Pitches are handled as rows counted downward from the highest visible note.
 */
#include "midi/NoteGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/services/SettingsService.h"

namespace {

// Ticks = ms x ticks per quarter x tempo x speed / 60000, with 0.5 added to round non-negative
// times to the nearest tick: 500 ms at 480 ticks, tempo 120 and speed 1 gives 480.
int32_t MsToTicks(double ms, const MidiEditorContext& c) {
    return int32_t(ms * c.mec_TicksPerQuarter * c.mec_Tempo * c.mec_Speed / 60000.0 + 0.5);
}

// Rounds toward minus infinity, where plain C++ division truncates toward zero: -1 by 10 gives -1
// here and 0 in CeilDiv. Pixels left of the grid need this to map to earlier ticks. b must be
// positive.
int32_t FloorDiv(int64_t a, int64_t b) { return int32_t(a >= 0 ? a / b : -((-a + b - 1) / b)); }
int32_t CeilDiv(int64_t a, int64_t b) { return int32_t(a >= 0 ? (a + b - 1) / b : -((-a) / b)); }

// Halves the three colour channels in one shift; the mask clears the bit that each channel would
// otherwise receive from its neighbour.
GridColor Half(GridColor c) { return (c >> 1) & 0x7F7F7F; }


}  // namespace

// The index is the mode that Classify returns; a mode outside 0..7 gives 0, as does mode 2.
int32_t GridModeCursor(int32_t mode) {
    static const int32_t kCursors[8] = {0, 456, 0, 204, 208, 550, 207, 206};
    return (mode >= 0 && mode < 8) ? kCursors[mode] : 0;
}

CDrumGUI::CDrumGUI(CMidiBuffer* buffer, MidiViewRecord* view, QuantizeParams* params)
    : m_View(view), m_Buffer(buffer) {
    m_Data.Attach(buffer, params);
    m_Data.AddChangeListener(this);
    // Default ramp for use until SetLayout runs: velocity 0 gives (0, 0, 255) and 127 gives (254,
    // 0, 128).
    for (int32_t i = 0; i < 129; ++i) m_VelColors[i] = GridRgb(uint32_t(2 * i) % 256, 0, uint32_t(255 - i));
}

// The listener is registered by raw pointer in the constructor, so it has to be taken out before
// this object goes away.
CDrumGUI::~CDrumGUI() { m_Data.RemoveChangeListener(this); }

void CDrumGUI::NotesChanged() { Invalidate(m_Grid); }

// With more octaves the current lowest note can put the top row past the limit in SetLowestNote.
// Lowest 60 with 7 octaves would reach 144, above 138, so the grid falls back to lowest note 0,
// which fits even 10 octaves.
void CDrumGUI::SetOctaveCount(int32_t n) {
    m_Octaves = std::clamp(n, 1, 10);
    if (!SetLowestNote(m_Lowest)) SetLowestNote(0);
}

// The colours are kept by pointer and must outlive their use in Paint, while the row tops are
// copied. A null rowTops keeps the earlier ones. The view is reset to the whole scroll range, so
// any earlier zoom or scroll position is lost.
void CDrumGUI::SetLayout(NoteGridHost* owner, const GridRect& grid, const MidiEditorColors* colors,
                         const int32_t* rowTops, const GridImage* velocityImage) {
    m_Owner = owner;
    m_Grid = grid;
    m_Colors = colors;
    if (rowTops) std::memcpy(m_RowTops, rowTops, sizeof m_RowTops);
    m_View->mv_Start = GetScrollStart();
    m_View->mv_End = GetScrollEnd();
    // Only a 24-bit image at least 128 pixels wide is used, read from its first pixels with the
    // bytes in blue, green, red order. At width 128 the last entry, 128, still comes from the
    // ramp.
    const bool image = velocityImage && velocityImage->gi_Pixels && velocityImage->gi_Width >= 128 &&
                       velocityImage->gi_BitsPerPixel == 24;
    for (int32_t i = 0; i < 129; ++i) {
        if (image && i < velocityImage->gi_Width) {
            const uint8_t* p = velocityImage->gi_Pixels + 3 * i;
            m_VelColors[i] = GridRgb(p[2], p[1], p[0]);
        } else {
            m_VelColors[i] = GridRgb(uint32_t(2 * i) % 256, 0, uint32_t(255 - i));
        }
    }
}

// Keeps the pointer, so the context must stay alive until it is replaced. The filters are set
// before Reload so that the reload runs with the new ones.
void CDrumGUI::SetContext(const MidiEditorContext* context) {
    m_Context = context;
    if (context) {
        m_Data.SetFilters(context->mec_TrackFilter, context->mec_ChannelFilter);
        // Tick position of the source's own start; the play range is added to it. With object
        // start 2000 ms, source offset 500 and edit length 1000 at 480 ticks, tempo 120 and speed
        // 1, base is 1440 and the range is 1920 to 2880.
        const int32_t base = MsToTicks(context->mec_ObjectStart - context->mec_SourceOffset, *context);
        m_PlayStart = base + MsToTicks(context->mec_SourceOffset, *context);
        m_PlayEnd = base + MsToTicks(double(context->mec_SourceOffset) + context->mec_EditLength, *context);
    } else {
        m_Data.SetFilters(255, 255);
        m_PlayStart = m_PlayEnd = 0;
    }
    m_Data.Reload();
    Invalidate(m_Grid);
}

// Row 0 is the highest note. With lowest note 36 and 2 octaves, note 60 is row 0, note 36 is row
// 24 and note 61 gives -1.
int32_t CDrumGUI::NoteToRow(int32_t note) const {
    const int32_t row = m_Lowest + m_Octaves * 12 - note;
    return (row >= 0 && row <= m_Octaves * 12) ? row : -1;
}

// There is one row more than octaves x 12, because the C at both ends is shown. m_RowTops needs a
// further entry after the last row, which is that row's bottom edge.
int32_t CDrumGUI::RowAt(int32_t y) const {
    const int32_t rows = m_Octaves * 12 + 1;
    if (y < m_RowTops[0] || y >= m_RowTops[rows]) return kNoRow;
    for (int32_t i = 0; i < rows; ++i)
        if (y < m_RowTops[i + 1]) return i;
    return kNoRow;
}

// For drags that leave the grid: above the rows gives the first row, below them the last one.
int32_t CDrumGUI::RowAtClamped(int32_t y) const {
    if (y < m_RowTops[0]) return 0;
    const int32_t row = RowAt(y);
    return row == kNoRow ? m_Octaves * 12 : row;
}

// Pixels map to ticks one way for painting and hit testing: pixel x holds the ticks from
// XToTime(x) up to XToTime(x + 1), and a tick is drawn at the first pixel that holds it.
int64_t CDrumGUI::Span() const { return std::max<int64_t>(1, int64_t(m_Grid.r) - m_Grid.l - 1); }

// Tick distance for a pixel distance, negative for a negative dx. Span is the width less one, so
// the last grid pixel lands exactly on mv_End.
int32_t CDrumGUI::TicksAt(int32_t dx) const {
    const int64_t length = std::max<int64_t>(0, int64_t(m_View->mv_End) - m_View->mv_Start);
    return FloorDiv(int64_t(dx) * length, Span());
}

int32_t CDrumGUI::XToTime(int32_t x) const { return m_View->mv_Start + TicksAt(x - m_Grid.l); }

// Rounds up to get the first pixel whose XToTime reaches t. With a span of 100 pixels over 1000
// ticks, tick 15 goes to pixel 2 (tick 20), as pixel 1 is still at tick 10. Ticks outside the view
// give -1.
int32_t CDrumGUI::TimeToX(int32_t t) const {
    if (t < m_View->mv_Start || t > m_View->mv_End) return -1;
    const int64_t length = std::max<int64_t>(1, int64_t(m_View->mv_End) - m_View->mv_Start);
    return m_Grid.l + CeilDiv((int64_t(t) - m_View->mv_Start) * Span(), length);
}

int32_t CDrumGUI::GetScrollStart() const { return m_Buffer ? m_Buffer->GetOffset() : 0; }

// The end covers the longer of the notes and the context's edit length, then goes up to a bar
// boundary, so an object longer than its notes can still be scrolled through.
int32_t CDrumGUI::GetScrollEnd() const {
    if (!m_Buffer) return 0;
    int32_t end = m_Buffer->GetContentEnd();
    if (m_Context) end = std::max(end, MsToTicks(m_Context->mec_EditLength, *m_Context));
    return m_Buffer->RoundUpToBar(end);
}

namespace {
// The context's filter byte (255 all) as the note index takes it (−1 all).
int32_t FilterOf(const MidiEditorContext* c, bool track) {
    const uint8_t v = c ? (track ? c->mec_TrackFilter : c->mec_ChannelFilter) : 255;
    return v == 255 ? -1 : v;
}
}  // namespace

// Looks at the pitches from one above the top row up to 127; when the top row already reaches 127
// there is nothing to look for.
bool CDrumGUI::HasNotesAbove(int32_t from, int32_t to) const {
    const int32_t first = m_Lowest + m_Octaves * 12 + 1;
    if (first > 127) return false;
    return m_Data.HasNoteIn(from, to - from, first, 128 - first, FilterOf(m_Context, false), FilterOf(m_Context, true));
}

bool CDrumGUI::HasNotesBelow(int32_t from, int32_t to) const {
    if (m_Lowest <= 0) return false;
    return m_Data.HasNoteIn(from, to - from, 0, m_Lowest, FilterOf(m_Context, false), FilterOf(m_Context, true));
}

// The top row is always a C; it may lie above 127 so that notes up to 127 can be shown (the
// rows above 127 are inert).
int32_t CDrumGUI::SetLowestNote(int32_t n) {
    // A refused value leaves the current position untouched, and callers use the 0 to try a
    // fallback. For a lowest note that is a multiple of 12, the limit of 138 allows a top row of
    // at most 132.
    if (n < 0 || n > 127 || n + m_Octaves * 12 > 138) return 0;
    m_Lowest = n;
    Invalidate(m_Grid);
    return 1;
}

// Centres the rows on the pitches found in the visible time range, in whole octaves. Pitches 40 to
// 65 widen to 36 and 72, sum 108; with 3 octaves (108 - 36) / 24 x 12 gives lowest note 36, so
// rows 36 to 72 show. Without notes the sum is 128. A target that is too high falls back to the
// highest octave SetLowestNote accepts.
void CDrumGUI::FitToNotes() {
    int32_t lowest = 128, highest = -1;
    const int32_t from = m_View->mv_Start, to = m_View->mv_End;
    for (int32_t n = 0; n < 128; ++n)
        if (m_Data.FindNoteInRange(from, to, n, true)) {
            lowest = std::min(lowest, n);
            highest = n;
        }
    int32_t sum = 128;
    if (highest >= 0) sum = lowest / 12 * 12 + (highest + 11) / 12 * 12;
    const int32_t target = std::max(0, (sum - m_Octaves * 12) / 24 * 12);
    if (!SetLowestNote(target)) SetLowestNote((138 - m_Octaves * 12) / 12 * 12);
}

void CDrumGUI::HitTest(int32_t x, int32_t y, Hit* h) const {
    h->x = x;
    h->y = y;
    h->time = std::max(m_View->mv_Start, XToTime(x));
    // SnapStart may round up to a step after the click. One step back is then snapped again, so a
    // drawn note begins at or before the pointer.
    int32_t snapped = m_Data.SnapStart(h->time);
    if (snapped > h->time) snapped = m_Data.SnapStart(snapped - m_Data.StartStep());
    h->snapped = snapped;
    h->row = RowAt(y);
    h->note = h->row == kNoRow ? nullptr : m_Data.FindNoteAt(h->time, RowToNote(h->row), true);
    // Taken before the press changes the selection; OnMouseUp needs the earlier state to tell a
    // click on a selected note from a fresh selection.
    h->wasSelected = h->note && (h->note->mn_Flags & kNoteSelected);
}

// Modes: 0 nothing, 1 scroll, 2 selection band, 3 draw, 4 move in time and pitch, 5 move in time,
// 6 move in pitch, 7 resize. The right button wins over everything else.
int32_t CDrumGUI::Classify(uint32_t keys, const Hit& h) const {
    if (keys & kGridRight) return 1;
    const bool alt = keys & kGridAlt;
    if (!h.note) {
        // Alt inverts the draw setting: it draws when draw mode is off and opens a band when it is
        // on. Drawing needs a row with a real pitch.
        const bool draw = (m_EditorFlags & kMidiEdDrawMode) != 0;
        const int32_t mode = (draw != alt) ? 3 : 2;
        if (mode == 3 && (h.row == kNoRow || InertNote(RowToNote(h.row)))) return 0;
        return mode;
    }
    const MidiNote* n = h.note;
    // The place within the note picks the mode. For a note from 0 to 300, ticks below 100 give 5,
    // 100 to 200 give 6 and above 200 give 7. Alt or free move turns 5 and 6 into 4; Shift is
    // tested last, so it beats Alt, but neither changes 7.
    const int32_t third = (n->mn_End - n->mn_Start) / 3;
    int32_t mode = 5;
    if (h.time >= n->mn_Start + third && h.time > n->mn_End - third) mode = 7;
    else if (h.time >= n->mn_Start + third) mode = 6;
    if ((alt || (m_EditorFlags & kMidiEdFreeMove)) && (mode == 5 || mode == 6)) mode = 4;
    if ((keys & kGridShift) && mode != 7) mode = 6;
    return mode;
}

int32_t CDrumGUI::ClassifyHit(uint32_t keys, int32_t x, int32_t y) {
    Hit h;
    HitTest(x, y, &h);
    return Classify(keys, h);
}

void CDrumGUI::Cursor(int32_t mode) {
    if (m_Owner) m_Owner->ShowCursor(GridModeCursor(mode));
}

// Packs a MIDI short message: status in the low byte, then note, then velocity. Note 60 on channel
// value 2 becomes 0x403C92 when switched on. The sounding pitch is remembered so that OnMouseUp
// can release it.
void CDrumGUI::Preview(const MidiNote* n, int32_t note, bool on) {
    if (!n || !m_Owner || InertNote(note)) return;
    const uint32_t status = (on ? 0x90u : 0x80u) | (n->mn_Channel & 15u);
    m_Owner->PlayPreview(status | uint32_t(note) << 8 | (on ? 64u : 0u) << 16, n->mn_Track);
    m_PreviewNote = on ? note : -1;
}

int32_t CDrumGUI::OnMouseDown(uint32_t keys, int32_t x, int32_t y) {
    if (!Inside(x, y) || !m_Buffer) return 0;
    m_Flags |= 2;
    m_View->mv_Dragging = true;
    m_Hit = Hit{};
    HitTest(x, y, &m_Hit);
    m_Hit.copy = keys & kGridCtrl;
    // Classify needs the hit as it was before any selection change, so it runs ahead of the
    // selection steps below.
    m_Mode = Classify(keys, m_Hit);
    m_Data.MakeCurrent(m_Hit.note);

    // Pressing an unselected note selects it, replacing the selection unless Ctrl is held. A note
    // already selected leaves the group alone, so the whole group can be dragged; OnMouseUp
    // settles the case where no drag followed.
    if (m_Mode == 0 || m_Mode == 2 || m_Mode == 3) {
        m_Data.ClearSelection(true);
    } else if (m_Mode >= 4 && !m_Hit.wasSelected) {
        if (!(keys & kGridCtrl)) m_Data.ClearSelection(true);
        m_Data.SelectNote(m_Hit.note);
    }
    // Opens the edit for the modes that change notes, limited to the visible pitches up to 127.
    // OnMouseUp closes it with EndNoteEdit under the same mode test, so the two must stay in step.
    if (m_Mode >= 3) m_Data.BeginNoteEdit(m_Lowest, std::min(127, m_Lowest + m_Octaves * 12));

    const int32_t top = m_Lowest + m_Octaves * 12;
    switch (m_Mode) {
    case 1:
        m_Hit.viewStart = m_View->mv_Start;
        m_Hit.viewLength = m_View->mv_End - m_View->mv_Start;
        break;
    case 3: {
        const MidiEditorContext* c = m_Context;
        // A new note takes the channel and track being filtered for, or 0 where the filter is 255
        // (all).
        const uint8_t channel = (c && c->mec_ChannelFilter != 255) ? c->mec_ChannelFilter : 0;
        const uint8_t track = (c && c->mec_TrackFilter != 255) ? c->mec_TrackFilter : 0;
        // The lower limit is 1 because a MIDI note-on with velocity 0 counts as a note-off; a
        // release velocity may be 0.
        const auto on = uint8_t(std::clamp(svc::settings::IniGetInt("Midi", "DefOnVelocity", 64), 1, 127));
        const auto off = uint8_t(std::clamp(svc::settings::IniGetInt("Midi", "DefOffRelease", 64), 0, 127));
        m_Hit.note = m_Data.CreateNote(m_Hit.snapped, m_Hit.snapped + m_Data.LengthStep(),
                                       uint8_t(RowToNote(m_Hit.row)), channel, on, off, track);
        m_Data.SelectNote(m_Hit.note);
        m_Data.MakeCurrent(m_Hit.note);
        break;
    }
    case 4:
    case 5:
    case 6:
        // Rows counted past the visible ones so a selection partly out of view still limits.
        m_Hit.rowMin = m_Hit.row - (std::min(top, 127) - m_Data.HighestSelectedNote());
        // With lowest note 36, 2 octaves, a click on note 50 (row 10) and selected notes 48 to 55,
        // rowMin is 10 - 5 = 5 and rowMax is 10 + 24 - 12 = 22. Those rows take the selection to
        // 60 at the top or 36 at the bottom.
        m_Hit.rowMax = m_Hit.row + m_Octaves * 12 - (top - m_Data.LowestSelectedNote());
        m_Hit.dragRow = m_Hit.row;
        m_Hit.anchor = m_Hit.time;
        break;
    case 7: {
        // Resizing measures from the note's end, not from the click. The view is shifted if the
        // end lies beyond it, the pointer is put on the end, and the hit time becomes the end, so
        // the length does not jump on the first move.
        const int32_t end = m_Hit.note->mn_End;
        if (end > m_View->mv_End) {
            const int32_t d = end - m_View->mv_End;
            m_View->mv_Start += d;
            m_View->mv_End += d;
            m_View->mv_Changed = true;
        }
        const int32_t ex = TimeToX(end);
        if (m_Owner && ex >= 0) m_Owner->MovePointer(ex, y);
        m_Hit.time = end;
        break;
    }
    default:
        break;
    }
    Cursor(m_Mode);
    if (PlayClicked() && m_Hit.note) Preview(m_Hit.note, m_Hit.note->mn_Note, true);
    return 1;
}

// Keeps dragged times within the scroll range; the inner max keeps the clamp bounds in order,
// which std::clamp requires.
int32_t CDrumGUI::DragTime(int32_t x) const {
    return std::clamp(XToTime(x), GetScrollStart(), std::max(GetScrollStart(), GetScrollEnd()));
}

// Transposes by the difference from the last row applied, not from the clicked row, so dragRow
// must follow each step. Rows grow downward: going from row 10 to row 8 raises the selection by 2.
void CDrumGUI::PitchDrag(int32_t row) {
    const int32_t r = std::clamp(row, m_Hit.rowMin, std::max(m_Hit.rowMin, m_Hit.rowMax));
    if (r == m_Hit.dragRow) return;
    m_Hit.moved = true;
    // Read before the transposition so that the old pitch can be silenced before the new one
    // sounds.
    const int32_t oldNote = m_Hit.note ? m_Hit.note->mn_Note : -1;
    m_Data.TransposeSelection(RowToNote(r) - RowToNote(m_Hit.dragRow));
    m_Hit.dragRow = r;
    if (PlayClicked() && m_Hit.note && m_Hit.note->mn_Note != oldNote) {
        Preview(m_Hit.note, oldNote, false);
        Preview(m_Hit.note, m_Hit.note->mn_Note, true);
    }
}

// Called on each band move. It drops selected notes the band has left and adds those it covers,
// with the changes bracketed by BeginNotify and EndNotify. The band's right and bottom edges are
// exclusive, hence the - 1.
void CDrumGUI::BandSelect() {
    int32_t topRow = RowAt(m_Band.t), bottomRow = RowAt(m_Band.b - 1);
    if (topRow == kNoRow) topRow = 0;
    if (bottomRow == kNoRow) bottomRow = m_Octaves * 12;
    if (bottomRow < topRow) {
        m_Data.ClearSelection(true);
        return;
    }
    const int32_t highest = std::min(127, RowToNote(topRow)), lowest = RowToNote(bottomRow);
    const int32_t from = XToTime(m_Band.l), to = XToTime(m_Band.r - 1);
    m_Buffer->BeginNotify();
    if (!m_Data.Selection().empty()) m_Data.DeselectOutside(lowest, highest, from, to);
    for (int32_t n = lowest; n <= highest; ++n) m_Data.SelectRange(from, to, n);
    m_Buffer->EndNotify();
}

int32_t CDrumGUI::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    // Without a drag only the cursor follows the pointer. The Alt state comes from the owner, and
    // the keys argument is not used.
    if (!(m_Flags & 2)) {
        if (Inside(x, y)) Cursor(ClassifyHit(m_Owner && m_Owner->AltDown() ? kGridAlt : 0, x, y));
        return 0;
    }
    const int32_t t = DragTime(x);
    const int32_t row = RowAtClamped(y);
    // The copies are made by the first move that moves: a Ctrl-click leaves no copy on top.
    const bool pitchMoves = m_Mode != 5 && std::clamp(row, m_Hit.rowMin, std::max(m_Hit.rowMin, m_Hit.rowMax)) != m_Hit.dragRow;
    // The anchor is the last time applied, so a move that stays on the same tick is not a time
    // move.
    const bool timeMoves = m_Mode != 6 && t != m_Hit.anchor;
    // Copies are made once per drag, and before the move itself is applied below.
    if (m_Mode >= 4 && m_Mode <= 6 && m_Hit.copy && !m_Hit.duplicated && (pitchMoves || timeMoves)) {
        m_Hit.duplicated = true;
        m_Data.DuplicateSelection();
    }
    switch (m_Mode) {
    case 1: {
        const int32_t span = std::max(0, GetScrollEnd() - m_Hit.viewLength);
        // Works from the view start and pixel of the press, so rounding does not build up over
        // many moves. Dragging right shows earlier times, and the view length stays the same.
        const int32_t start = std::clamp(m_Hit.viewStart + TicksAt(m_Hit.x - x), GetScrollStart(),
                                         std::max(GetScrollStart(), span));
        m_View->mv_Start = start;
        m_View->mv_End = start + m_Hit.viewLength;
        m_View->mv_Changed = true;
        break;
    }
    case 2: {
        const GridRect old = m_Band;
        const int32_t cx = std::clamp(x, m_Grid.l, m_Grid.r - 1), cy = std::clamp(y, m_Grid.t, m_Grid.b - 1);
        m_Band = {std::min(m_Hit.x, cx), std::min(m_Hit.y, cy), std::max(m_Hit.x, cx) + 1, std::max(m_Hit.y, cy) + 1};
        // Repaints the area covering both the old and new band, so the old frame is erased when
        // the band shrinks.
        Invalidate({std::min(old.l, m_Band.l), std::min(old.t, m_Band.t), std::max(old.r, m_Band.r),
                    std::max(old.b, m_Band.b)});
        BandSelect();
        break;
    }
    case 3:
        // The snapped press time stays one end of the note, so dragging left of it extends the
        // note backward.
        m_Data.SetNoteTimes(m_Hit.note, std::min(t, m_Hit.snapped), std::max(t, m_Hit.snapped));
        break;
    case 4:
    case 5:
    case 6:
        if (m_Mode != 5) PitchDrag(row);
        if (m_Mode != 6 && t != m_Hit.anchor) {
            // Passes the whole distance from the press, as m_Hit.time stays fixed during the drag,
            // unlike the step-by-step transposition in PitchDrag.
            m_Data.ShiftSelection(t - m_Hit.time);
            m_Hit.anchor = t;
            m_Hit.moved = true;
        }
        break;
    case 7:
        if (t != m_Hit.time) {
            m_Hit.moved = true;
            m_Data.ResizeSelection(t - m_Hit.time);
        }
        break;
    default:
        break;
    }
    // Once the dragged note's mn_On is negative it is let go and the selection cleared, so the
    // later steps that test m_Hit.note skip it.
    if ((m_Mode == 4 || m_Mode == 7) && m_Hit.note && m_Hit.note->mn_On < 0) {
        m_Hit.note = nullptr;
        m_Data.ClearSelection(true);
    }
    // Beyond the left or right edge the view scrolls by as many ticks as the pointer is outside.
    // Both ends move alike, which keeps the zoom.
    if (m_Mode >= 3 && (x >= m_Grid.r || x < m_Grid.l)) {
        const int32_t d = TicksAt(x >= m_Grid.r ? x - (m_Grid.r - 1) : x - m_Grid.l);
        m_View->mv_Start += d;
        m_View->mv_End += d;
        m_View->mv_Changed = true;
    }
    Cursor(m_Mode);
    return 1;
}

int32_t CDrumGUI::OnMouseUp(uint32_t keys, int32_t, int32_t) {
    const int32_t mode = m_Mode;
    if (!(m_Flags & 2)) return 0;
    if (mode == 2) {
        m_Band = {};
        Invalidate(m_Grid);
    } else if (mode >= 3) {
        // The note is made current before the edit closes and then looked up again, so the steps
        // below use a fresh pointer instead of one kept across EndNoteEdit.
        m_Data.MakeCurrent(m_Hit.note);
        m_Data.EndNoteEdit();
        m_Hit.note = m_Data.FindCurrentNote();
        Invalidate(m_Grid);
    }
    if (mode == 3) {
        m_Data.ClearSelection(true);
        m_Data.SelectNote(m_Hit.note);
    } else if (mode >= 4 && m_Hit.note && m_Hit.wasSelected && !m_Hit.moved) {
        // A press and release without movement on a note that was already selected: Ctrl takes it
        // out of the selection, a plain click reduces the selection to it. This has to wait for
        // the release, as the press could have started a group drag.
        if (keys & kGridCtrl) {
            m_Data.DeselectNote(m_Hit.note);
        } else {
            m_Data.ClearSelection(true);
            m_Data.SelectNote(m_Hit.note);
        }
    }
    m_Mode = 0;
    m_Flags &= ~2u;
    m_AltSwitched = false;
    m_View->mv_Dragging = false;
    // Releases the pitch that was last sounded, which is kept apart from the note's current pitch.
    if (m_PreviewNote >= 0 && m_Hit.note) Preview(m_Hit.note, m_PreviewNote, false);
    m_PreviewNote = -1;
    Cursor(0);
    return mode != 0;
}

void CDrumGUI::OnKeyDown(bool alt, bool repeat, int32_t x, int32_t y) {
    if (!alt || repeat) return;
    // Pressing Alt during a time-only or pitch-only drag frees the other direction. The old mode
    // and the press time are saved for OnKeyUp; key repeats are ignored so they cannot overwrite
    // them.
    if ((m_Flags & 2) && (m_Mode == 5 || m_Mode == 6) && Inside(x, y)) {
        m_SavedMode = m_Mode;
        m_SavedTime = m_Hit.time;
        m_AltSwitched = true;
        m_Mode = 4;
        Cursor(4);
    } else if (!(m_Flags & 2) && Inside(x, y)) {
        Cursor(ClassifyHit(kGridAlt, x, y));
    }
    if (m_Owner) m_Owner->TakeFocus();
}

void CDrumGUI::OnKeyUp(bool alt, int32_t x, int32_t y) {
    if (!alt) return;
    if ((m_Flags & 2) && m_Mode == 4 && m_AltSwitched) {
        m_Mode = m_SavedMode;
        m_AltSwitched = false;
        // Takes back the direction Alt had freed: a time drag returns to the clicked row, a pitch
        // drag to time offset 0. The anchor goes back to the press time, so the next move
        // elsewhere in time counts as a change.
        if (m_Mode == 5) PitchDrag(m_Hit.row);
        else m_Data.ShiftSelection(0);
        m_Hit.anchor = m_SavedTime;
        Cursor(m_Mode);
    } else if (!(m_Flags & 2) && Inside(x, y)) {
        Cursor(ClassifyHit(0, x, y));
    }
}

// Paints back to front: rows, quantize lines, beats and bars, play range edges, notes, then the
// band. The fill helper trims everything to the update area.
void CDrumGUI::Paint(GridSurface* s, const GridRect& update) {
    const GridRect clip{std::max(update.l, m_Grid.l), std::max(update.t, m_Grid.t), std::min(update.r, m_Grid.r),
                        std::min(update.b, m_Grid.b)};
    if (!s || !m_Colors || !m_Buffer || clip.r <= clip.l || clip.b <= clip.t) return;
    const MidiEditorColors& c = *m_Colors;
    const int32_t vs = m_View->mv_Start, ve = m_View->mv_End;
    const int64_t length = std::max<int64_t>(1, int64_t(ve) - vs);
    auto xOf = [&](int64_t t) { return m_Grid.l + CeilDiv((t - vs) * Span(), length); };
    auto fill = [&](GridRect r, GridColor col) {
        r = {std::max(r.l, clip.l), std::max(r.t, clip.t), std::min(r.r, clip.r), std::min(r.b, clip.b)};
        if (r.r > r.l && r.b > r.t) s->Fill(r, col);
    };
    auto frame = [&](const GridRect& r, GridColor col) {
        if (r.r <= r.l || r.b <= r.t) return;
        fill({r.l, r.t, r.r, r.t + 1}, col);
        fill({r.l, r.b - 1, r.r, r.b}, col);
        fill({r.l, r.t, r.l + 1, r.b}, col);
        fill({r.r - 1, r.t, r.r, r.b}, col);
    };
    auto vline = [&](int64_t t, GridColor col) {
        const int32_t x = xOf(t);
        fill({x, m_Grid.t, x + 1, m_Grid.b}, col);
    };
    // Starts two pixels early so that lines and bars rounded onto the first clipped pixels are not
    // missed.
    const int32_t from = std::max(vs, XToTime(clip.l - 2));
    const int32_t to = std::min(ve, XToTime(clip.r));
    const int32_t rows = m_Octaves * 12 + 1;

    for (int32_t i = 0; i < rows && m_RowTops[i] < m_Grid.b; ++i) {
        const int32_t note = RowToNote(i), pc = note % 12;
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        const bool even = (note / 12) % 2 == 0;
        const GridColor key = even ? (black ? c.blackKeyColor2 : c.whiteKeyColor2)
                                   : (black ? c.blackKeyColor1 : c.whiteKeyColor1);
        fill({m_Grid.l, m_RowTops[i], m_Grid.r, m_RowTops[i] + 1}, c.trackLineColor);
        fill({m_Grid.l, m_RowTops[i] + 1, m_Grid.r, std::min(m_RowTops[i + 1], m_Grid.b)}, key);
    }

    // Ticks per pixel. Quantize lines appear only when at least 5 pixels apart: at 9.6 ticks per
    // pixel a step of 60 is drawn, while 40 falls below the 48 needed.
    const double tpp = double(length) / double(Span());
    const int32_t step = m_Data.GridStep();
    if (!(m_EditorFlags & kMidiEdNoQuantGrid) && step > 1 && step >= 5 * tpp) {
        for (int64_t k = (int64_t(from) + step - 1) / step; k * step <= to; ++k)
            vline(m_Data.SnapToGrid(int32_t(double(k * step) + 0.5)), c.quGridClr);
    }

    const MidiMeter& meter = m_Buffer->GetMeter();
    // The lower limits of 1 protect the division and the modulo below from a meter holding zeros.
    const int32_t beat = std::max<int32_t>(1, meter.mm_TicksPerQuarter);
    const int32_t perBar = std::max<int32_t>(1, meter.mm_BeatsPerBar);
    const bool beats = beat >= 6 * tpp;
    for (int64_t k = (std::max(0, from) + beat - 1) / beat; k * beat <= to; ++k) {
        // Bar lines are drawn at every zoom, beat lines only when beats are at least 6 pixels
        // apart.
        if (k % perBar == 0) vline(k * beat, c.measureClr);
        else if (beats) vline(k * beat, c.beatClr);
    }

    const GridColor rangeClr = GridRgb(10, 10, 10);
    if (m_PlayStart >= vs && m_PlayStart <= ve) vline(m_PlayStart, rangeClr);
    if (m_PlayEnd >= vs && m_PlayEnd <= ve) vline(m_PlayEnd, rangeClr);

    for (int32_t i = 0; i < rows && i < 128 && m_RowTops[i] < m_Grid.b; ++i) {
        const int32_t note = RowToNote(i);
        if (InertNote(note)) continue;
        for (const MidiNote* n : m_Data.Notes(note)) {
            // Stopping here relies on the notes of a pitch being ordered by start. Ends have no
            // such order, so a note that ended too early is only skipped.
            if (n->mn_Start > to) break;
            if (n->mn_End < from) continue;
            GridColor col;
            if (m_Data.IsFilteredOut(n)) {
                // Bit 1 of m_Flags hides the notes the filters exclude; otherwise they are drawn
                // in their own colour.
                if (m_Flags & 1) continue;
                col = c.filteredClr;
            } else {
                col = (n->mn_Flags & kNoteSelected) ? c.selNoteClr : VelocityColor(n->mn_OnVelocity);
            }
            // The bar covers exactly the pixels whose ticks hit the note.
            int32_t l = xOf(n->mn_Start), r = std::max(l + 1, xOf(int64_t(n->mn_End) + 1));
            l = std::max(l, m_Grid.l);
            r = std::min(r, m_Grid.r);
            if (r <= l) continue;
            const int32_t t = m_RowTops[i] + 2, b = m_RowTops[i + 1] - 1;
            // Splits the bar at the play range and halves the colour outside it. A bar over pixels
            // 10 to 50 with a range of 20 to 40 is dim, full, then dim. Clamping to the bar makes
            // parts that do not apply empty, and fill skips those.
            const int32_t ps = std::clamp(xOf(m_PlayStart), l, r), pe = std::clamp(xOf(m_PlayEnd), l, r);
            fill({l, t, ps, b}, Half(col));
            fill({ps, t, pe, b}, col);
            fill({pe, t, r, b}, Half(col));
            frame({l, t, r, b}, c.noteFrameClr);
        }
    }

    if (m_Mode == 2 && m_Band.r > m_Band.l) frame(m_Band, c.selRectClr);
}
