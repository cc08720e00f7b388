/*
 * Shows the times of the current project in a small floating window, one field per row, and lets
 * the user type new ones. Values are formatted to text and handed to SetRowText, which draws just
 * the changed characters into a grid of cells and remembers them; painting redraws from that
 * memory without asking the project. A double click puts an edit control over a row, and its value
 * goes back through ApplyTimeDisplayEntry, which changes the marked range and thereby refreshes
 * the rows. The popup menu works on a target set before it opens, which may also be a display of a
 * project window.
 */
#include "app/frame/TimeDisplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "controls/TimeCodeEdit.h"
#include "controls/services/CdUiService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/SurfacesUiService.h"
#include "controls/services/TrackViewService.h"
#include "controls/units/TimeUnits.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "engine/devices/EngineState.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"

using controls::kSeEnterPressed;
using controls::kSeEscapePressed;


namespace {

constexpr int32_t kObjectCaptionId = 571;
// Rows lie 5/6 of the font height apart. Relayout makes the font 1.2 times the row height, and the
// two factors cancel: a client height of 100 with two rows gives a font height of 60 and a step of
// 50.
constexpr double kRowStep = 0.8333333333333334;
// The character width is the client width divided by 19.2, so a client width of 384 gives 20.
constexpr double kWidthFactor = 0.052083333333333336;

struct TimeDisplayField {
    const char* label;
    const char* name;
};
// Indexed by field kind. A null label at index 0 means that InitTimeDisplayLabels hasn't run yet.
// The entries are bare pointers, so the texts behind them have to outlive the table.
TimeDisplayField g_fields[kTimeDisplayFieldKinds];

// Not an owner: the window deletes its object in OnFinalDestroy. Other code should go through
// GetTimeDisplay, which also checks that the window exists.
CTimeDisplay* g_display = nullptr;
// The stored placement is used once; later windows take it again only after OpenTimeDisplay was
// told to reset.
bool g_placementTaken = false;
int32_t g_menuRow = 0;

struct FieldCommand {
    UINT id;
    int32_t kind;
    const char* text;
};
// The order here is the order of the "Current Field" submenu.
constexpr FieldCommand kFieldCommands[] = {
    {33785, 0, "Position/Range Start"},          {33786, 1, "Range Length"},
    {33787, 2, "Range End"},                     {33983, 18, "Position from CD start"},
    {33986, 19, "Position to CD end"},           {33987, 20, "Position from current CD track"},
    {33988, 21, "Position to CD track end"},     {33788, 3, "Mouse Position (not editable)"},
    {33794, 8, "Mixer Value (not editable)"},    {33990, 22, "Record Position"},
    {33967, 17, "Remaining Record Time (free disk space)"},
};
// Field kinds without a menu entry.
constexpr FieldCommand kHiddenFieldCommands[] = {{33789, 4, ""}, {33790, 5, ""}, {33791, 6, ""},
                                                 {33792, 7, ""}, {33810, 9, ""}, {33811, 10, ""}};
constexpr UINT kCmdEditField1 = 33800;
// Which display the popup's commands change, together with g_menuRow. It is the first index into
// the row settings; 3 is the floating window.
int32_t g_menuKind = 3;
// The entry at index i selects i + 1 rows.
constexpr UINT kRowCommands[kTimeDisplayMaxRows] = {33354, 33355, 33356, 33357, 33793};
// The window's own caption, kept from its first creation so that SetTimeDisplayCaption can put it
// back after showing the object caption.
std::string g_caption;
// The characters now on the window, 0 for an empty cell. SetRowText compares new text with them
// and WM_PAINT draws from them, so whatever changes the picture must keep them in step.
char g_cells[kTimeDisplayMaxRows][kTimeDisplayCells];
// The column where the row's value began when it was last drawn.
int32_t g_first[kTimeDisplayMaxRows];
// Left edges of the cells, with one more entry for the right edge of the last cell.
int32_t g_cellX[kTimeDisplayMaxRows][kTimeDisplayCells + 1];

// At least 1 whatever the settings hold, since layout and font size divide by it.
int32_t Rows() { return std::clamp(Settings.TimeDisplays.TimeDisplayRows[3], 1, kTimeDisplayMaxRows); }
int32_t RowField(int32_t row) { return Settings.TimeDisplays.TimeEditMap[3][row]; }
COLORREF TextColour() { return COLORREF(Settings.Colors.TimeWindowFont); }
COLORREF BackColour() { return COLORREF(Settings.Colors.TimeWindowBack); }
bool Editable(int32_t kind) {
    return kind == kTdPosition || kind == kTdLength || kind == kTdEnd || (kind >= kTdCdPos && kind <= kTdRecordPos);
}

// The two ends may be stored in either order; start is the smaller one. Equal ends mean a cursor
// without a range.
void RangeOf(ProjektInfo* pi, int32_t* start, int32_t* end) {
    *start = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    *end = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
}

// A negative live position means that the project isn't playing; position is then left untouched.
bool Playing(ProjektInfo* pi, int32_t* position) {
    const int32_t play = LivePlayPosition(pi);
    if (play < 0) return false;
    *position = play;
    return true;
}

// The view's range displays and this display after the range changed here.
void ShowRangeInDisplays(ProjektInfo* pi) {
    UpdateRangeDisplays(pi, 1, 0);
    UpdateTimeDisplay(pi, 1);
}

// The view clamps the range (end -1: a cursor) and redraws it.
void SetRange(ProjektInfo* pi, int32_t start, int32_t end) {
    SetMarkedRange(pi, start, end);
    ShowRangeInDisplays(pi);
}

void CursorTo(ProjektInfo* pi, int32_t p) {
    SetRange(pi, p, -1);
    int32_t pos = 0;
    // During playback the view isn't scrolled to the new cursor.
    if (!Playing(pi, &pos)) EnsureRangeVisible(pi, 1);
}

void FormatValue(ProjektInfo* pi, int32_t kind, int32_t value, char* text) {
    // Negative stands for "no value" and becomes an empty text.
    if (value < 0) {
        text[0] = '\0';
        return;
    }
    // The length and the four CD fields are distances and are formatted as lengths; the other
    // kinds, the record position among them, as positions.
    const bool length = kind == kTdLength || (kind >= kTdCdPos && kind <= kTdTrackEnd);
    FormatProjectTime(text, pi, value, length ? uint32_t(kTtfLength) : 0u, 0, 64);
}

}  // namespace

// ---- labels -------------------------------------------------------------------------------

void InitTimeDisplayLabels() {
    // Kinds without an entry below get empty strings, so that no label is null once the table is
    // set.
    for (TimeDisplayField& f : g_fields) f = {"", ""};
    g_fields[0] = {LoadResString(46, "St."), "Pos"};
    g_fields[1] = {LoadResString(44, "Len"), LoadResString(44, "Len")};
    g_fields[2] = {LoadResString(45, "End"), LoadResString(45, "End")};
    g_fields[3] = {"Act", "Mouse"};
    g_fields[4] = {"SI", "SrcIn"};
    g_fields[5] = {"SO", "SrcOut"};
    g_fields[6] = {"DI", "DstIn"};
    g_fields[7] = {"DO", "DstOut"};
    g_fields[8] = {"Mix", "Mixer"};
    g_fields[9] = {"SP", "SrcPos"};
    g_fields[10] = {"DP", "DstPos"};
    g_fields[17] = {"RSp", "RecSpace"};
    g_fields[18] = {"CDS", "CD Pos"};
    g_fields[19] = {"CDE", "CD End"};
    g_fields[20] = {"CDT", "CD Trk"};
    g_fields[21] = {"TrE", "TrkEnd"};
    g_fields[22] = {"Rec", "RecPos"};
}

// Any kind may be asked for: an unknown one gives an empty string and never null, which the
// callers rely on when they take its length.
const char* GetTimeDisplayFieldLabel(int32_t kind) {
    if (!g_fields[0].label) InitTimeDisplayLabels();
    return kind >= 0 && kind < kTimeDisplayFieldKinds && g_fields[kind].label ? g_fields[kind].label : "";
}

const char* GetTimeDisplayFieldName(int32_t kind) {
    if (!g_fields[0].label) InitTimeDisplayLabels();
    return kind >= 0 && kind < kTimeDisplayFieldKinds && g_fields[kind].name ? g_fields[kind].name : "";
}

void EnsureTimeDisplayResources() {
    // The template is registered last, after the menu, so finding it means that both are there.
    if (ui::FindDialogTemplate(kTimeDisplayTemplate)) return;
    std::vector<ui::MenuItem> rows, fields;
    for (int32_t i = 0; i < kTimeDisplayMaxRows; ++i) {
        ui::MenuItem m;
        m.text = std::to_string(i + 1);
        m.id = kRowCommands[i];
        rows.push_back(m);
    }
    // The hidden kinds get no item here, though OnTimeDisplayCommand accepts their commands as
    // well.
    for (const FieldCommand& f : kFieldCommands) {
        ui::MenuItem m;
        m.text = f.text;
        m.id = f.id;
        fields.push_back(m);
    }
    std::vector<ui::MenuItem> units;
    // A unit needs both a command and a text to appear in the menu.
    for (const TimeUnitInfo& u : TimeUnitTable)
        if (u.tui_MenuCommand && u.tui_MenuText) {
            ui::MenuItem m;
            m.text = u.tui_MenuText;
            m.id = UINT(u.tui_MenuCommand);
            units.push_back(m);
        }
    auto cmd = [](const char* text, UINT id) {
        ui::MenuItem m;
        m.text = text;
        m.id = id;
        return m;
    };
    auto popup = [](const char* text, std::vector<ui::MenuItem> items) {
        ui::MenuItem m;
        m.text = text;
        m.flags = ui::MF_POPUP;
        m.items = std::move(items);
        return m;
    };
    ui::MenuItem sep;
    sep.flags = ui::MF_SEPARATOR;
    ui::RegisterMenu("POPUP_TIMEDISPLAY",
                     {cmd("Range E&ditor...", kCmdRangeEditor), sep,
                      cmd("Time Display Background Color...", kCmdTimeDisplayBackColor),
                      cmd("Time Display Font Color...", kCmdTimeDisplayFontColor),
                      cmd("Font for &Time Display...", kCmdTimeDisplayFont), sep,
                      popup("Units of &Measurement", units), popup("Number of Rows", rows),
                      popup("Current Field", fields)});
    ui::DialogTemplate t;
    t.id = kTimeDisplayTemplate;
    t.caption = "Range Time Display";
    t.cx = 220;
    t.cy = 40;
    // This control is never seen. It carries the caption for object times, which
    // SetTimeDisplayCaption reads from it.
    t.items.push_back({ui::ControlKind::kStatic, kObjectCaptionId, "Object Time Display", 0, 0, 0, 0, 0});
    ui::RegisterDialogTemplate(t);
}

// ---- the window ------------------------------------------------------------------------------

CTimeDisplay::CTimeDisplay() : ui::Dialog(kTimeDisplayTemplate, ui::GetMainFrame() ? ui::GetMainFrame()->Handle() : nullptr) {
    EnsureTimeDisplayResources();
}

// The edit control goes first because it was given m_Font, which is deleted just after.
CTimeDisplay::~CTimeDisplay() {
    EndEdit(false);
    if (m_Brush) ui::DeleteObject(m_Brush);
    if (m_Font) ui::DeleteObject(m_Font);
    if (g_display == this) g_display = nullptr;
    Destroy();
}

// The object ends with its window, so it must be created with new, and nothing may use it once the
// window is destroyed.
void CTimeDisplay::OnFinalDestroy() {
    if (g_display == this) g_display = nullptr;
    delete this;
}

// Can be 0 in a very low window; callers that divide by it raise it to 1.
int32_t CTimeDisplay::RowHeight() const { return GetClientRect().bottom / Rows(); }

bool CTimeDisplay::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    // The brush comes before the window is moved or laid out: WM_SIZE takes its existence as the
    // sign that a layout is possible.
    m_Brush = ui::CreateSolidBrush(BackColour());
    if (HWND s = GetDlgItem(kObjectCaptionId)) ui::ShowWindow(s, SW_HIDE);
    char caption[128] = {};
    GetWindowText(caption, sizeof caption);
    if (g_caption.empty()) g_caption = caption;
    const RECT kept{Settings.TimeWindowLeft, Settings.TimeWindowTop, Settings.TimeWindowRight, Settings.TimeWindowBottom};
    // An empty or inverted stored rectangle is ignored, and the window stays where it was created.
    if (!g_placementTaken && kept.right > kept.left && kept.bottom > kept.top) {
        RECT r = kept;
        RECT desk{};
        if (ui::GetDesktopRect(&desk)) {
            // A window reaching past the desktop is shifted, not cut: 900 to 1100 on a desktop
            // ending at 1000 becomes 800 to 1000. The bottom edge is treated alike.
            if (r.right > desk.right) { r.left -= r.right - desk.right; r.right = desk.right; }
            if (r.bottom > desk.bottom) { r.top -= r.bottom - desk.bottom; r.bottom = desk.bottom; }
        }
        Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
        g_placementTaken = true;
    }
    Relayout();
    return false;
}

void CTimeDisplay::OnCancel() {
    // The placement must be read while the window still exists. Destroying it deletes this object,
    // so that call has to stay the last one.
    SaveTimeDisplayPlacement(this);
    g_display = nullptr;
    ui::DestroyWindow(Handle());
}

// Works out cell edges and font for the present client size. An open edit is dropped, as its place
// was computed for the old size. The remembered characters are kept, so the repaint shows the same
// text in the new size.
void CTimeDisplay::Relayout() {
    EndEdit(false);
    const RECT c = GetClientRect();
    const int32_t rows = Rows();
    for (int32_t r = 0; r < kTimeDisplayMaxRows; ++r)
        for (int32_t i = 0; i <= kTimeDisplayCells; ++i) g_cellX[r][i] = i * (c.right / kTimeDisplayCells);
    (void)rows;
    MakeFont(1.2);
    Invalidate(true);
}

// Keeps the chosen font's other attributes but sets height and width from the window and the face
// name from the settings. The old font is deleted only after the new one exists, so a failure
// leaves the window with a usable font.
void CTimeDisplay::MakeFont(double heightFactor) {
    const RECT c = GetClientRect();
    LOGFONT lf = m_LogFont;
    if (!lf.lfWeight) lf.lfWeight = FW_NORMAL;
    m_FontHeight = std::max(int32_t(c.bottom * heightFactor / Rows()), 1);
    lf.lfHeight = m_FontHeight;
    lf.lfWidth = int32_t(c.right * kWidthFactor);
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s",
                  Settings.TimeWindowFontName[0] ? Settings.TimeWindowFontName : "Courier New");
    if (HFONT f = ui::CreateFontIndirect(&lf)) {
        if (m_Font) ui::DeleteObject(m_Font);
        m_Font = f;
        m_LogFont = lf;
    }
}

void CTimeDisplay::ApplyChosenFont(const LOGFONT& lf) {
    EndEdit(false);
    m_LogFont = lf;
    // The setting holds at most 29 characters.
    const size_t n = std::min(std::strlen(lf.lfFaceName), sizeof Settings.TimeWindowFontName - 1);
    // MakeFont takes the face name from the settings and not from m_LogFont, so it has to be
    // copied there first.
    std::memcpy(Settings.TimeWindowFontName, lf.lfFaceName, n);
    Settings.TimeWindowFontName[n] = '\0';
    MakeFont(1.4);
    ClearCaches();
}

// Only the brush depends on the colour settings in advance; the text colour is read again at each
// drawing. If no brush can be made, the old one stays.
void CTimeDisplay::ApplyColours() {
    if (HBRUSH b = ui::CreateSolidBrush(BackColour())) {
        if (m_Brush) ui::DeleteObject(m_Brush);
        m_Brush = b;
    }
    ClearCaches();
}

// Forgets the characters of all rows. The repaint then shows labels alone until SetRowText fills
// the rows again, for example through UpdateTimeDisplay.
void CTimeDisplay::ClearCaches() {
    std::memset(g_cells, 0, sizeof g_cells);
    Invalidate(true);
}

// Empty cells come out as spaces, and a row outside the range as a line of spaces; out is always
// terminated.
void CTimeDisplay::RowCells(int32_t row, char out[kTimeDisplayCells + 1]) const {
    for (int i = 0; i < kTimeDisplayCells; ++i) out[i] = row >= 0 && row < kTimeDisplayMaxRows && g_cells[row][i] ? g_cells[row][i] : ' ';
    out[kTimeDisplayCells] = '\0';
}

// Draws a value right-aligned into the row of its kind, with the label at the left. Drawing goes
// straight to the window, not through WM_PAINT, and without force just the cells that differ from
// the remembered ones are touched. A null text counts as empty.
void CTimeDisplay::SetRowText(const char* text, int32_t kind, bool force) {
    if (!text) text = "";
    int32_t row = -1;
    for (int32_t r = 0; r < Rows(); ++r)
        if (RowField(r) == kind) {
            row = r;
            break;
        }
    // A kind shown in no row is ignored, and a row under edit is left alone so that nothing is
    // drawn over the entry.
    if (row < 0 || (m_Edit && m_EditRow == row)) return;
    const int32_t len = std::min<int32_t>(int32_t(std::strlen(text)), kTimeDisplayCells);
    // The first column of the value: a text of 11 characters begins 11 cells before the right end.
    // A longer text than the row holds is cut at its end.
    const int32_t n = kTimeDisplayCells - len;
    const char* label = GetTimeDisplayFieldLabel(kind);
    const int32_t labelLen = int32_t(std::strlen(label));
    char* cells = g_cells[row];
    bool showedText = false;
    for (int32_t c = labelLen; c < kTimeDisplayCells; ++c) showedText = showedText || cells[c] != 0;
    if (!force) {
        // Remains of a longer text may stand left of the new one: it begins further right than the
        // last, an old ':' is still in column 5, or the cell just before it is filled. Zeroing the
        // cells makes the whole text count as changed below.
        const bool wipe = n > g_first[row] || (n >= 6 && cells[5] == ':') ||
                          (n >= 2 && n > labelLen && cells[n - 1] != 0);
        if (wipe) {
            std::memset(cells, 0, kTimeDisplayCells);
            Invalidate(true);
        }
    }
    ui::DC* dc = ui::GetDC(Handle());
    if (!dc) return;
    const int32_t h = m_FontHeight;
    // WM_PAINT uses the same formula, so both draw a character at the same height. With a font
    // height of 60, row 1 reaches from 44 to 94: the step of 50 less a tenth of the font height.
    const int32_t y0 = int32_t(row * h * kRowStep - h / 10.0);
    const int32_t y1 = int32_t((row + 1) * h * kRowStep - h / 10.0);
    HFONT oldFont = ui::SelectObject(dc, m_Font);
    ui::SetTextColor(dc, TextColour());
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextAlign(dc, TA_LEFT | TA_TOP);
    const RECT client = GetClientRect();
    auto blank = [&](int32_t c) {
        RECT r{g_cellX[row][c], y0, g_cellX[row][c + 1], y1};
        ui::FillRect(dc, &r, m_Brush);
        cells[c] = 0;
    };
    // An emptied row is wiped as one band up to the client edge, which also covers the strip that
    // the integer cell width leaves at the right.
    if (kind == kTdMixer || (len == 0 && showedText)) {
        RECT band{g_cellX[row][0], y0, client.right, y1};
        ui::FillRect(dc, &band, m_Brush);
        std::memset(cells, 0, kTimeDisplayCells);
    } else {
        // Label characters are among the remembered cells and are blanked too. The label is drawn
        // again further down, onto bare background, as text is drawn transparently.
        for (int32_t c = 0; c < n; ++c)
            if (force || cells[c]) blank(c);
    }
    for (int32_t i = 0; i < len; ++i) {
        const int32_t c = n + i;
        // Going from "00:00:09" to "00:00:10" draws two cells and leaves six alone, which keeps a
        // running position from flickering.
        if (!force && cells[c] == text[i]) continue;
        RECT r{g_cellX[row][c], y0, g_cellX[row][c + 1], y1};
        ui::FillRect(dc, &r, m_Brush);
        ui::TextOut(dc, g_cellX[row][c], y0, &text[i], 1);
        cells[c] = text[i];
    }
    ui::TextOut(dc, g_cellX[row][0], y0, label, labelLen);
    // Label characters are remembered only as far as the value leaves room, so a value reaching
    // into the label keeps its own cells.
    for (int32_t c = 0; c < labelLen && c < n; ++c) cells[c] = label[c];
    g_first[row] = n;
    ui::SelectObject(dc, oldFont);
    ui::ReleaseDC(Handle(), dc);
}

void CTimeDisplay::BeginEdit(int32_t row) {
    ProjektInfo* pi = CurrentProjekt;
    if (!pi || row < 0 || row >= Rows()) return;
    const int32_t kind = RowField(row);
    const int32_t value = GetTimeDisplayValue(pi, kind);
    // -1 marks a kind without a value. The check comes before a running edit is ended, so a double
    // click on such a row changes nothing.
    if (value == -1 || !Editable(kind)) return;
    EndEdit(false);
    const RECT c = GetClientRect();
    const int32_t rh = RowHeight();
    // The edit leaves the label's 3/16 of the width free and starts a fifth of a row higher. With
    // a client width of 320 and a row height of 50, row 1 gets the rectangle 60, 40, 320, 100.
    const RECT r{3 * c.right / 16, int32_t(row * rh - 0.2 * rh), c.right, (row + 1) * rh};
    auto* edit = new controls::CSmpteEdit;
    if (!edit->CreateEdit("", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, r, Handle(), kTimeDisplayEditId)) {
        delete edit;
        return;
    }
    const uint32_t flags = kind == kTdPosition ? 0x13A : kind == kTdLength ? 0x3B : 0x3A;
    edit->Init(pi, value, flags, m_Font);
    // Set only after the control exists; from here on SetRowText skips this row.
    m_Edit = edit;
    m_EditRow = row;
    edit->SetFocus();
}

void CTimeDisplay::EndEdit(bool apply) {
    if (!m_Edit) return;
    controls::CSmpteEdit* edit = m_Edit;
    const int32_t row = m_EditRow;
    // Both members are reset before the value is applied: applying it redraws the rows, and
    // SetRowText would still skip this one. It also makes a nested call return at once. The value
    // is read before the control is deleted.
    m_Edit = nullptr;
    m_EditRow = -1;
    const int64_t value = edit->GetValue();
    delete edit;
    if (apply && CurrentProjekt) ApplyTimeDisplayEntry(CurrentProjekt, RowField(row), int32_t(value));
}

LRESULT CTimeDisplay::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // Reporting the background as erased avoids a flash, as WM_PAINT fills the whole client
        // area itself.
        return 1;
    case WM_PAINT: {
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            const RECT c = GetClientRect();
            ui::FillRect(dc, &c, m_Brush);
            HFONT old = ui::SelectObject(dc, m_Font);
            ui::SetTextColor(dc, TextColour());
            ui::SetBkMode(dc, TRANSPARENT);
            const int32_t h = m_FontHeight;
            for (int32_t r = 0; r < Rows(); ++r) {
                const int32_t y = int32_t(h * r * kRowStep - h / 10.0);
                const char* label = GetTimeDisplayFieldLabel(RowField(r));
                ui::TextOut(dc, g_cellX[r][0], y, label, int(std::strlen(label)));
                // Starts behind the label, whose own characters are also in the cells and would
                // otherwise be drawn twice.
                for (int32_t i = int32_t(std::strlen(label)); i < kTimeDisplayCells; ++i)
                    if (g_cells[r][i]) ui::TextOut(dc, g_cellX[r][i], y, &g_cells[r][i], 1);
            }
            ui::SelectObject(dc, old);
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }
    case WM_SIZE:
        // Sizes that arrive before OnInitDialog made the brush are ignored. Relayout reads the
        // client area and not the message, so RefreshTimeDisplayFont can send this with zeros.
        if (m_Brush) Relayout();
        break;
    case WM_LBUTTONDBLCLK:
        BeginEdit(GET_Y_LPARAM(lParam) / std::max(RowHeight(), 1));
        return 0;
    case WM_LBUTTONDOWN:
        // A click beside the edit accepts the entry, whereas the right button discards it.
        EndEdit(true);
        break;
    case WM_RBUTTONDOWN: {
        EndEdit(false);
        // The target must be set before the menu opens, because the commands carry no row. A click
        // below the last row counts for the last one.
        SetTimeDisplayMenuTarget(3, std::clamp(GET_Y_LPARAM(lParam) / std::max(RowHeight(), 1), 0, Rows() - 1));
        POINT pt{GET_X_LPARAM(lParam) - 10, GET_Y_LPARAM(lParam) - 22};
        ui::ClientToScreen(Handle(), &pt);
        ui::FrameWindow* main = ui::GetMainFrame();
        ui::TrackPopupMenu("POPUP_TIMEDISPLAY", ui::TPM_LEFTALIGN | ui::TPM_RIGHTBUTTON, pt.x, pt.y,
                           main ? main->Handle() : Handle());
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kTimeDisplayEditId && m_Edit) {
            // The edit reports Enter and Escape through its flags; its other notifications end
            // here without effect.
            const uint32_t f = m_Edit->Flags();
            if (f & kSeEnterPressed) EndEdit(true);
            else if (f & kSeEscapePressed) EndEdit(false);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        // While nothing is being edited, keys go to the current project's track view, so they work
        // there even with this window in front.
        if (!m_Edit) svc::trackview::KeyDown(CurrentProjekt, UINT(wParam));
        return 0;
    case WM_KEYUP:
        if (!m_Edit) svc::trackview::KeyUp(CurrentProjekt, UINT(wParam));
        return 0;
    default:
        break;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

// ---- the program-wide operations --------------------------------------------------------------

CTimeDisplay* GetTimeDisplay() { return g_display && g_display->Handle() ? g_display : nullptr; }

void OpenTimeDisplay(int32_t resetPlacement) {
    if (GetTimeDisplay()) return;
    // Lets OnInitDialog take the stored placement once more.
    if (resetPlacement) g_placementTaken = false;
    if (!g_fields[0].label) InitTimeDisplayLabels();
    auto* d = new CTimeDisplay;
    if (!d->Create()) {
        delete d;
        return;
    }
    // Set only after creation succeeded, so calls made while the window is being built still find
    // no display.
    g_display = d;
    d->SetRowText("00:00:00:00", RowField(0), true);
    // Keyboard focus goes back to the main frame, so opening the display doesn't interrupt work
    // there.
    if (ui::FrameWindow* main = ui::GetMainFrame(); main && main->Handle()) ui::SetFocus(main->Handle());
}

int32_t IsTimeDisplayOpen(int32_t save) {
    CTimeDisplay* d = GetTimeDisplay();
    if (!d) return 0;
    if (save) SaveTimeDisplayPlacement(d);
    return 1;
}

void CloseTimeDisplay() {
    if (CTimeDisplay* d = GetTimeDisplay()) {
        // The dialog object goes with its window.
        ui::SendMessage(d->Handle(), WM_CLOSE, 0, 0);
    }
}

void SetTimeDisplayCaption(int32_t objectFlag) {
    CTimeDisplay* d = GetTimeDisplay();
    if (!d) return;
    char caption[128] = {};
    if (objectFlag) ui::GetWindowText(d->GetDlgItem(kObjectCaptionId), caption, sizeof caption);
    d->SetWindowText(objectFlag ? caption : g_caption.c_str());
}

void SaveTimeDisplayPlacement(CTimeDisplay* display) {
    if (!display || !display->Handle()) return;
    RECT r{};
    if (!ui::GetWindowRect(display->Handle(), &r)) return;
    Settings.TimeWindowLeft = r.left;
    Settings.TimeWindowTop = r.top;
    Settings.TimeWindowRight = r.right;
    Settings.TimeWindowBottom = r.bottom;
}

void RefreshTimeDisplayFont() {
    if (CTimeDisplay* d = GetTimeDisplay()) ui::SendMessage(d->Handle(), WM_SIZE, 0, 0);
}

// Gives the value in the project's own positions, not formatted, or -1 for a kind that has none.
// CD distances don't go below 0: a start of 800 before a CD start of 1000 gives 0 and not -200.
int32_t GetTimeDisplayValue(ProjektInfo* pi, int32_t kind) {
    if (!pi) return -1;
    int32_t start = 0, end = 0;
    RangeOf(pi, &start, &end);
    int32_t v = -1;
    switch (kind) {
    case kTdPosition: return start;
    case kTdLength: return end - start;
    case kTdEnd: return end;
    case kTdCdPos: v = start - svc::cdui::CdStart(pi); break;
    case kTdCdEnd: v = svc::cdui::CdEnd(pi) - start; break;
    case kTdCdTrack: v = start - svc::cdui::TrackMarkerAtOrBefore(pi, start); break;
    case kTdTrackEnd: v = svc::cdui::TrackMarkerAfter(pi, start - 1) - 1 - start; break;
    case kTdRecordPos: {
        // Without a record position the start of the range stands in for it.
        const int32_t rec = svc::recordui::GetRecordPosition(pi);
        return rec >= 0 ? rec : start;
    }
    default: return -1;
    }
    return std::max(v, 0);
}

void GetTimeDisplayFieldText(ProjektInfo* pi, int32_t kind, char* text) {
    if (!text) return;
    // These fields can't be derived from the project here; they come out empty, and their text is
    // given through SetTimeDisplayText.
    if (kind == kTdMouse || kind == kTdMixer || kind == kTdRecordSpace) {
        text[0] = '\0';
        return;
    }
    // Other kinds leave text as it was, so callers must clear the buffer first, as
    // UpdateTimeDisplay does.
    if (!pi || !(kind <= kTdEnd || (kind >= kTdCdPos && kind <= kTdRecordPos))) return;
    int32_t start = 0, end = 0;
    RangeOf(pi, &start, &end);
    // With just a cursor there is no length or end to show, although GetTimeDisplayValue would
    // return numbers for both.
    if ((kind == kTdLength || kind == kTdEnd) && start == end) {
        text[0] = '\0';
        return;
    }
    int32_t value = GetTimeDisplayValue(pi, kind);
    int32_t play = 0;
    // During playback the position row follows the sound. This replacement is made for the text
    // alone: an edit of the row still begins with the range start.
    if (kind == kTdPosition && Playing(pi, &play)) value = play;
    FormatValue(pi, kind, value, text);
}

void ShowTimeDisplayPosition(ProjektInfo* pi, int32_t position, int32_t kind) {
    if (!pi || pi != CurrentProjekt) return;
    CTimeDisplay* d = GetTimeDisplay();
    char text[64];
    // Formatted even when no display is open, since a control surface may want the same text.
    FormatValue(pi, kind, position, text);
    if (d) d->SetRowText(text, kind, false);
    if (kind != kTdPosition) return;
    if (svc::surfacesui::SurfaceConnected() && svc::surfacesui::IsSurfaceTimeWanted())
        svc::surfacesui::SendSurfaceTime(pi, text);
    else if (d && svc::surfacesui::ConfiguredSurfaceKind() == 15)
        svc::surfacesui::SendSurfaceTimeLegacy(pi, text);
}

void ChooseTimeDisplayFont() {
    OpenTimeDisplay(0);
    CTimeDisplay* d = GetTimeDisplay();
    if (!d) return;
    LOGFONT lf = d->Font();
    if (ui::ChooseFontDialog(d->Handle(), &lf)) {
        // The display is looked up again because it may have been closed while the font dialog was
        // open.
        if (CTimeDisplay* still = GetTimeDisplay()) still->ApplyChosenFont(lf);
    }
}

void SetTimeDisplayText(ProjektInfo* pi, const char* text, int32_t kind) {
    CTimeDisplay* d = GetTimeDisplay();
    if (!d || !pi || pi != CurrentProjekt) return;
    d->SetRowText(text, kind, true);
}

// Fills the rows again for the current project; calls for another project are ignored. Flags of 0,
// or with both bits of 0xA set, first forget all cells: 0x0E does so, 0x02 alone doesn't.
void UpdateTimeDisplay(ProjektInfo* pi, uint32_t flags) {
    CTimeDisplay* d = GetTimeDisplay();
    if (!d || !pi || pi != CurrentProjekt) return;
    if (flags == 0 || (flags & 0xA) == 0xA) d->ClearCaches();
    char text[64] = {};
    GetTimeDisplayFieldText(pi, kTdPosition, text);
    d->SetRowText(text, kTdPosition, false);
    for (int32_t kind : {kTdLength, kTdEnd}) {
        int32_t start = 0, end = 0;
        RangeOf(pi, &start, &end);
        text[0] = '\0';
        GetTimeDisplayFieldText(pi, kind, text);
        // Without a range the text is empty, and force makes sure that the old digits are removed.
        d->SetRowText(text, kind, start == end);
    }
    d->SetRowText("", kTdMouse, true);
    d->SetRowText("", kTdMixer, true);
    for (int32_t kind = kTdRecordSpace; kind <= kTdTrackEnd; ++kind) {
        text[0] = '\0';
        GetTimeDisplayFieldText(pi, kind, text);
        d->SetRowText(text, kind, true);
    }
}

namespace {
// The project whose position the display follows: the play project, else the current one.
ProjektInfo* DisplayedProject() {
    return PlayProject ? PlayProject : CurrentProjekt;
}

const std::vector<FieldCommand>& FieldCommands() {
    // Joined once on first use, the visible commands first.
    static const std::vector<FieldCommand> all = [] {
        std::vector<FieldCommand> v(std::begin(kFieldCommands), std::end(kFieldCommands));
        v.insert(v.end(), std::begin(kHiddenFieldCommands), std::end(kHiddenFieldCommands));
        return v;
    }();
    return all;
}

// The floating display draws its rows again; a project window's displays come from the view's
// copy of the rows.
void RefreshAfterRowChange(bool rowCount) {
    if (g_menuKind == 3) {
        if (CTimeDisplay* d = GetTimeDisplay()) {
            d->ClearCaches();
            // Another number of rows changes the font height and so needs a new layout; another
            // field needs only a redraw.
            if (rowCount) RefreshTimeDisplayFont();
        }
        if (ProjektInfo* pi = DisplayedProject()) UpdateTimeDisplay(pi, 0);
        return;
    }
    const int32_t k = g_menuKind;
    // Unlike the floating window, a display in a project window may have no rows at all, hence the
    // lower limit of 0.
    ViewSettings.vs_TimeDisplayCount[k] = std::clamp(Settings.TimeDisplays.TimeDisplayRows[k], 0, kTimeDisplayMaxRows);
    for (int32_t i = 0; i < kTimeDisplayMaxRows; ++i) ViewSettings.vs_TimeDisplayKinds[k][i] = Settings.TimeDisplays.TimeEditMap[k][i];
    if (PlayProject) InvalidateProjectWindow(PlayProject, 1 | 2);
}

void ChooseTimeDisplayColour(int32_t* setting) {
    ui::FrameWindow* main = ui::GetMainFrame();
    COLORREF c = COLORREF(*setting);
    // Cancelling leaves the setting alone. An accepted colour is stored before ApplyColours, which
    // builds the brush from the settings.
    if (!ui::ChooseColorDialog(main ? main->Handle() : nullptr, &c)) return;
    *setting = int32_t(c);
    if (CTimeDisplay* d = GetTimeDisplay()) d->ApplyColours();
    if (ProjektInfo* pi = DisplayedProject()) UpdateTimeDisplay(pi, 0);
}
}  // namespace

// Both values later index the row settings without a further check, so they are limited here.
void SetTimeDisplayMenuTarget(int32_t kind, int32_t row) {
    g_menuKind = std::clamp(kind, 0, kTimeDisplays - 1);
    g_menuRow = std::clamp(row, 0, kTimeDisplayMaxRows - 1);
}

int32_t TimeDisplayMenuKind() { return g_menuKind; }
int32_t TimeDisplayMenuRow() { return g_menuRow; }

// Serves both sides of a command: with an update object it sets the item's state, otherwise it
// carries the command out. True means that the id belongs to this display, even if there was
// nothing to do, such as a unit chosen without a project.
bool OnTimeDisplayCommand(UINT id, int code, void* extra) {
    auto* cmd = code == ui::kCommandUpdate ? static_cast<ui::CmdUI*>(extra) : nullptr;
    // Codes 0 and 1 are a menu choice and an accelerator; other notifications aren't taken.
    if (code != 0 && code != 1 && !cmd) return false;
    if (id == kCmdTimeDisplayFont || id == kCmdTimeDisplayBackColor || id == kCmdTimeDisplayFontColor) {
        if (cmd) {
            cmd->Enable(true);
            return true;
        }
        if (id == kCmdTimeDisplayFont) {
            ChooseTimeDisplayFont();
            if (ProjektInfo* pi = DisplayedProject()) UpdateTimeDisplay(pi, 0);
        } else {
            ChooseTimeDisplayColour(id == kCmdTimeDisplayFontColor ? &Settings.Colors.TimeWindowFont
                                                                   : &Settings.Colors.TimeWindowBack);
        }
        return true;
    }
    if (const int32_t unit = TimeUnitOfMenuCommand(int32_t(id)); unit > 0) {
        ProjektInfo* pi = CurrentProjekt;
        if (cmd) {
            cmd->Enable(pi != nullptr);
            cmd->SetRadio(pi && pi->pi_TimeUnit == unit);
            return true;
        }
        if (pi) {
            pi->pi_TimeUnit = unit;
            UpdateTimeDisplay(pi, 0);
        }
        return true;
    }
    for (int32_t i = 0; i < kTimeDisplayMaxRows; ++i) {
        if (kRowCommands[i] != id) continue;
        int32_t& rows = Settings.TimeDisplays.TimeDisplayRows[g_menuKind];
        if (cmd) {
            cmd->SetRadio(rows == i + 1);
            return true;
        }
        rows = i + 1;
        RefreshAfterRowChange(true);
        return true;
    }
    for (const FieldCommand& f : FieldCommands()) {
        if (f.id != id) continue;
        int32_t& field = Settings.TimeDisplays.TimeEditMap[g_menuKind][g_menuRow];
        if (cmd) {
            cmd->SetRadio(field == f.kind);
            return true;
        }
        field = f.kind;
        RefreshAfterRowChange(false);
        return true;
    }
    if (id >= kCmdEditField1 && id < kCmdEditField1 + kTimeDisplayMaxRows) {
        if (cmd) return cmd->Enable(PlayProject != nullptr), true;
        const int32_t field = int32_t(id - kCmdEditField1);
        // Opens an edit in the project window's display 0. A field beyond its shown rows is
        // ignored, but the command still counts as handled.
        if (PlayProject && field < Settings.TimeDisplays.TimeDisplayRows[0]) OpenTimeEdit(PlayProject, 0, field);
        return true;
    }
    return false;
}

// Turns a typed value into a new cursor or range. Without Alt one edge moves and the other stays;
// with Alt a typed position or end moves the whole range and keeps its length.
void ApplyTimeDisplayEntry(ProjektInfo* pi, int32_t kind, int32_t v) {
    if (!pi) return;
    int32_t start = 0, end = 0;
    RangeOf(pi, &start, &end);
    const bool range = start != end;
    const bool alt = ui::GetKeyState(VK_MENU) < 0;
    const int32_t len = end - start;
    // With a range of 100 to 300, an entry of 150 gives 150 to 300, or 150 to 350 with Alt. An
    // entry of 400 passes the end, and the edges swap to 300 to 400. A negative position leaves a
    // cursor at the old end; without a range the cursor goes to p.
    auto toPosition = [&](int32_t p) {
        if (p < 0) SetRange(pi, end, -1);
        else if (!range) CursorTo(pi, p);
        else if (alt) SetRange(pi, p, p + len);
        else SetRange(pi, std::min(p, end), std::max(p, end));
    };
    switch (kind) {
    case kTdPosition:
        toPosition(v);
        break;
    case kTdLength:
        // A negative length is measured back from the end: 100 to 300 with -50 becomes 250 to 300.
        // Alt does the same for a positive one, while 50 without Alt gives 100 to 150.
        if (v < 0) SetRange(pi, end + v, end);
        else if (alt) SetRange(pi, end - v, end);
        else SetRange(pi, start, start + v);
        break;
    case kTdEnd:
        // A negative end leaves a cursor at the start. An end before the start swaps the edges:
        // 100 to 300 with 80 becomes 80 to 100.
        if (v < 0) SetRange(pi, start, -1);
        else if (alt) SetRange(pi, v - len, v);
        else SetRange(pi, std::min(v, start), std::max(v, start));
        break;
    case kTdCdPos:
        // The CD fields are turned back into project positions and then follow the rules of the
        // position field, Alt included.
        toPosition(v + svc::cdui::CdStart(pi));
        break;
    case kTdCdEnd:
        toPosition(svc::cdui::CdEnd(pi) - v);
        break;
    case kTdCdTrack:
        toPosition(v + svc::cdui::TrackMarkerAtOrBefore(pi, start));
        break;
    case kTdTrackEnd:
        toPosition(svc::cdui::TrackMarkerAfter(pi, start - 1) - v);
        break;
    case kTdRecordPos: {
        if (svc::recordui::GetRecordPosition(pi) >= 0) {
            // While there is a record position the entry isn't applied; the displays are refreshed
            // with the values in force.
            ShowRangeInDisplays(pi);
        } else {
            toPosition(v);
        }
        break;
    }
    default:
        break;
    }
}
