/*
 * Builds the frame's tool bars: the bars with picture buttons, the workspace bar with its drop
 * list, and a bar of four text buttons. Picture bars share one table that gives a command its
 * image number; it must be filled before commands are put on a bar, because a command without a
 * row is dropped. A bar's layout is a list of command ids with 0 for a separator, taken from the
 * settings file per bar and workspace or from the built-in defaults. When a button is drawn, its
 * image number is traced back to the command, which selects a column in a picture strip from the
 * bitmaps folder, or a plain plate when there is none.
 */
#include "app/frame/ToolBars.h"

#include "app/frame/ShortcutFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/settings/App.h"
#include "app/settings/ProgramSettings.h"
#include "app/frame/Shortcuts.h"
#include "app/frame/Workspaces.h"
#include "app/frame/MainFrame.h"
#include "controls/DIB.h"
#include "controls/SkinFolders.h"
#include "controls/services/WorkspaceService.h"
#include "core/ErrorLog.h"
#include "platform/base/Ini.h"
#include "platform/ui/ToolBarCustomize.h"
#include "core/ResourceStrings.h"
#include "engine/render/MasterSections.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"


namespace {

// The three arrays run in parallel, one entry per bar. Each first image is the sum of the counts
// before it: 0, 30, 30 + 13 = 43, 43 + 31 = 74, 74 + 12 = 86. A changed count therefore moves the
// entries after it in kFirstImages.
constexpr int32_t kResources[5] = {2, 211, 3, 165, 258};
constexpr int32_t kImageCounts[5] = {30, 13, 31, 12, 23};
constexpr int32_t kFirstImages[5] = {0, 30, 43, 74, 86};
constexpr int32_t kMaxCatalogue = 256;
constexpr int32_t kLayoutChars = 512;
constexpr SIZE kButtonSize{26, 26};
constexpr SIZE kImageSize{19, 20};

// Text bar: command, string, fallback.
struct TextButton {
    UINT command;
    int32_t textId;
    const char* text;
};
constexpr TextButton kTextButtons[4] = {
    {32973, 1106, "Object Editor"}, {33275, 1110, "Visualization"}, {33158, 1107, "Transport"}, {33271, 1108, "Mixer"}};
constexpr int32_t kWorkspaceLabelId = 1109;
constexpr COLORREF kWorkspaceBack = 0xFFF0F0;

// Rows of every bar in bar order. A row with command 0 is a separator and has image 0, which is
// also the number of the first real button, so searches by image must test the command too.
std::vector<ToolBarButtonRow> g_table;

bool FlatBarsWanted();

// The drawn pictures of the button commands: columns of normal, pressed and disabled rows.
struct ButtonPictures {
    // Set before the files are read, so a failed load is not tried again at each button drawn.
    bool loaded = false;
    controls::CDIB strip;
    // The index of a command here is its column in the strip.
    std::vector<UINT> commands;
    // Size of one picture in pixels, not of the whole strip.
    int width = 0, height = 0;
};

// Reads toolbar.ini and toolbar.bmp at the first call and keeps the result until the program ends.
// With files that are absent or do not fit, commands stays empty and DrawButtonImage draws plates
// instead.
ButtonPictures& Pictures() {
    static ButtonPictures p;
    if (p.loaded) return p;
    p.loaded = true;
    char folder[1024] = {};
    controls::GetBitmapsFolder(folder, sizeof folder);
    const std::string ini = std::string(folder) + "toolbar.ini";
    const std::string bmp = std::string(folder) + "toolbar.bmp";
    p.width = plat::IniGetInt(ini.c_str(), "Pictures", "Width", 0);
    p.height = plat::IniGetInt(ini.c_str(), "Pictures", "Height", 0);
    const int count = std::clamp(plat::IniGetInt(ini.c_str(), "Pictures", "Count", 0), 0, kMaxCatalogue);
    controls::DibReadError error{};
    // The strip has to hold count columns and three state rows, otherwise the source rectangles in
    // DrawButtonImage would reach outside the bitmap. Pictures of 19 by 20 with a count of 9 need
    // at least 171 by 60 pixels.
    if (!*folder || p.width <= 0 || p.height <= 0 || !p.strip.ReadFileQuiet(bmp.c_str(), &error) ||
        p.strip.BitCount() != 24 || p.strip.Width() < p.width * count || p.strip.Height() < 3 * p.height) {
        p.commands.clear();
        return p;
    }
    // A missing CommandN key still adds a 0, so that the later commands keep their column numbers.
    for (int i = 0; i < count; ++i)
        p.commands.push_back(UINT(plat::IniGetInt(ini.c_str(), "Pictures", ("Command" + std::to_string(i)).c_str(), 0)));
    return p;
}

// Texts of the main bar's commands where the string table has none.
const char* ButtonText(UINT id) {
    struct Text {
        UINT id;
        const char* text;
    };
    static const Text kTexts[] = {{32907, "New Virtual Project"}, {32899, "Open Virtual Project"},
                                  {32983, "Open Wave File"},      {57603, "Save Project"},
                                  {kCmdUndo, "Undo"},             {kCmdRedo, "Redo"},
                                  {32903, "Record"}};
    // The string table comes before the built-in texts. From a string such as "Takes back the last
    // step\nUndo" only "Undo" is used; a string without a line break is used whole.
    if (const char* s = LoadResString(int32_t(id), nullptr); s && *s) {
        const char* nl = std::strrchr(s, '\n');
        return nl ? nl + 1 : s;
    }
    for (const Text& t : kTexts)
        if (t.id == id) return t.text;
    // Callers must expect nullptr: ButtonTip then gives an empty tip, Customize a text made from
    // the number.
    return nullptr;
}

// The text after the last line break of the command's string, and the keys that run it.
std::string ButtonTip(UINT id) {
    const char* text = ButtonText(id);
    std::string tip = text ? text : "";
    std::string keys;
    if (!tip.empty() && GetShortcutText(&keys, id) > 0) tip += " (" + keys + ")";
    return tip;
}

// The drawing callback receives only an image number, so the command is looked up backwards.
// Testing r.command keeps separators from answering for image 0. Returns 0 when no button has the
// image.
UINT CommandOfImage(int image) {
    for (const ToolBarButtonRow& r : g_table)
        if (r.command && r.image == image) return r.command;
    return 0;
}

// A command without a picture of its own: a plate in its bar's colour with a mark that
// differs from image to image.
void DrawPlate(ui::DC* dc, int image, const RECT& r, UINT state) {
    static const COLORREF kPlates[5] = {RGB(70, 110, 170), RGB(170, 80, 60), RGB(60, 140, 90), RGB(150, 120, 40),
                                        RGB(110, 80, 150)};
    int bar = 0;
    // Runs from the last bar down, so the first start that is not above image belongs to its bar.
    // For image 50 the starts 86 and 74 are too high and 43 fits, which gives bar 2.
    for (int i = 4; i >= 0; --i)
        if (image >= kFirstImages[i]) {
            bar = i;
            break;
        }
    const bool disabled = (state & ui::TBBS_DISABLED) != 0;
    const COLORREF plate = disabled ? RGB(170, 170, 170) : kPlates[bar];
    HBRUSH b = ui::CreateSolidBrush(plate);
    HPEN p = ui::CreatePen(PS_SOLID, 1, RGB(40, 40, 40));
    HBRUSH oldB = ui::SelectObject(dc, b);
    HPEN oldP = ui::SelectObject(dc, p);
    ui::Rectangle(dc, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
    const int local = image - kFirstImages[bar];
    HBRUSH mark = ui::CreateSolidBrush(RGB(250, 250, 250));
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // Half width and half height of the mark, each from 2 to 5. Local image 6 gives w = 2 + 2 = 4
    // and h = 2 + 1 = 3. The shapes repeat after 16 images.
    const int w = 2 + local % 4, h = 2 + (local / 4) % 4;
    RECT m{cx - w, cy - h, cx + w, cy + h};
    ui::FillRect(dc, &m, mark);
    // The old brush and pen go back first, since GDI objects must not be deleted while selected
    // into a device context.
    ui::SelectObject(dc, oldB);
    ui::SelectObject(dc, oldP);
    ui::DeleteObject(mark);
    ui::DeleteObject(b);
    ui::DeleteObject(p);
}

// Callback that CreateBar hands to the base tool bar. It depends on g_table as it is at the time
// of drawing, not on anything stored in the bar.
void DrawButtonImage(ui::DC* dc, int image, const RECT& r, UINT state) {
    const ButtonPictures& pics = Pictures();
    const UINT command = CommandOfImage(image);
    const auto it = std::find(pics.commands.begin(), pics.commands.end(), command);
    if (command == 0 || it == pics.commands.end()) {
        DrawPlate(dc, image, r, state);
        return;
    }
    // Disabled wins over pressed, and a checked button looks like a pressed one.
    const int row = (state & ui::TBBS_DISABLED) ? 2 : (state & (ui::TBBS_PRESSED | ui::TBBS_CHECKED)) ? 1 : 0;
    const int column = int(it - pics.commands.begin());
    // For example, column 4 in the disabled row of 19 by 20 pictures is the rectangle 76, 40, 95,
    // 60.
    const RECT source{column * pics.width, row * pics.height, (column + 1) * pics.width, (row + 1) * pics.height};
    // Centres the picture; one larger than the button gets a negative offset and sticks out on
    // both sides.
    const int x = r.left + (r.right - r.left - pics.width) / 2, y = r.top + (r.bottom - r.top - pics.height) / 2;
    controls::DrawDibKeyed(dc, x, y, pics.strip.Header(), pics.strip.Bits(), &source, RGB(255, 0, 255), 255);
}

// Gives file itself, or the program's own settings path when file is null. In the second case the
// pointer belongs to *keep, so keep must outlive its use. Without an app the result is an empty
// string, which callers test for.
const char* TbFile(const char* file, std::string* keep) {
    if (file) return file;
    CKor4App* app = TheApp();
    *keep = app ? app->TbIniPath() : std::string();
    return keep->c_str();
}

}  // namespace

void WriteMenuLayout(const char* tbFile, int32_t workspace) {
    std::vector<UINT> ids;
    // When the service has no answer for the workspace, nothing is written and the stored menu
    // layout stays as it was.
    if (!tbFile || !svc::workspaces::GetHiddenMenuItems(workspace, &ids)) return;
    WriteMenuLayoutIds(tbFile, workspace, std::vector<uint32_t>(ids.begin(), ids.end()));
}

void WriteWorkspaceList(const char* tbFile) { WriteWorkspaceSections(Workspaces(), tbFile); }

int32_t CurrentWorkspace() { return svc::workspaces::GetCurrentWorkspace(); }

void GetToolBarImageCounts(int32_t counts[5], int32_t firsts[5]) {
    for (int i = 0; i < 5; ++i) {
        counts[i] = kImageCounts[i];
        firsts[i] = kFirstImages[i];
    }
}

// Default commands of a bar, 0 for a separator; an unknown resource gives an empty list. The order
// also fixes the image numbers, so inserting a command shifts the images after it. A list must not
// have more commands than its bar's entry in kImageCounts, or its numbers run into the next bar's
// range.
const std::vector<UINT>& ToolBarResourceButtons(int32_t resourceId) {
    // The main bar carries the file commands; the other bars are filled by the subsystems
    // that own their commands.
    static const std::vector<UINT> kTools = {32907, 32899, 32983, 57603, 0, kCmdUndo, kCmdRedo, 0, 32903};
    static const std::vector<UINT> kNone;
    return resourceId == 2 ? kTools : kNone;
}

// Clears and refills the shared table and returns the number of rows, separators included. With
// the lists above that is 9 rows: 7 commands and 2 separators.
int32_t BuildToolBarButtonTable() {
    g_table.clear();
    for (int i = 0; i < 5; ++i) {
        int32_t image = kFirstImages[i];
        for (UINT id : ToolBarResourceButtons(kResources[i])) {
            if (id == 0) {
                g_table.push_back({0, 0, kFirstImages[i]});
                continue;
            }
            // Only real buttons use up an image number. Command 32903 is the ninth entry of the
            // main bar but gets image 6, because two separators come before it.
            g_table.push_back({id, image++, kFirstImages[i]});
        }
    }
    return int32_t(g_table.size());
}

const std::vector<ToolBarButtonRow>& ToolBarButtonTable() { return g_table; }

// ---- CUniToolBar ---------------------------------------------------------------------------

CUniToolBar::CUniToolBar() = default;

// The window has to exist before buttons are set, and drawer and sizes are given before the layout
// is filled in. Either layout path builds the table when it is still empty. On failure the bar
// keeps its earlier ids.
bool CUniToolBar::CreateBar(ui::FrameWindow* frame, UINT barId, int32_t resourceId, bool storedLayout) {
    if (!ui::ToolBar::CreateBar(frame, WS_CHILD | WS_VISIBLE, int32_t(barId))) return false;
    m_BarId = barId;
    m_ResourceId = resourceId;
    SetImageDrawer(DrawButtonImage, kImageSize);
    SetSizes(kButtonSize, kImageSize);
    if (storedLayout) LoadLayout(barId, resourceId, CurrentWorkspace());
    else ResetLayout(resourceId);
    return true;
}

// Replaces the bar's buttons by the given ids. Commands without a row in g_table are left out
// silently, so a stored layout may name a command that no longer exists; duplicates are kept.
void CUniToolBar::SetCommands(const std::vector<UINT>& ids) {
    std::vector<ui::ToolButton> buttons;
    for (UINT id : ids) {
        ui::ToolButton b;
        if (id == 0) {
            b.style = ui::TBBS_SEPARATOR;
            buttons.push_back(b);
            continue;
        }
        const ToolBarButtonRow* row = nullptr;
        for (const ToolBarButtonRow& r : g_table)
            if (r.command == id) {
                row = &r;
                break;
            }
        if (!row) continue;
        b.id = id;
        b.image = row->image;
        // Undo, redo and save get a drop-down part, the others are plain buttons.
        b.style = (id == kCmdUndo || id == kCmdRedo || id == 57603) ? ui::TBBS_DROPDOWN : ui::TBBS_BUTTON;
        b.tip = ButtonTip(id);
        buttons.push_back(b);
    }
    // An empty bar gets one separator, so SetButtons is not handed an empty list. Commands() then
    // reports a single 0, and that is also what SaveLayout stores.
    if (buttons.empty()) {
        ui::ToolButton sep;
        sep.style = ui::TBBS_SEPARATOR;
        buttons.push_back(sep);
    }
    SetButtons(buttons);
}

// Puts the stored buttons of this bar and workspace on the bar. A null file means the program's
// own settings file.
void CUniToolBar::LoadLayout(UINT barId, int32_t resourceId, int32_t workspace, const char* file) {
    if (g_table.empty()) BuildToolBarButtonTable();
    SetSizes(kButtonSize, kImageSize);
    std::string keep;
    const char* path = TbFile(file, &keep);
    char value[kLayoutChars + 1] = {};
    CKor4App* app = TheApp();
    const std::string section = ToolBarLayoutSection(barId, workspace);
    const std::string key = ToolBarLayoutKey(barId);
    if (app && *path) app->IniGetText(section.c_str(), key.c_str(), "", value, sizeof value, path);
    // Three cases: a valid layout is used, a damaged one is logged and replaced by the defaults,
    // and a missing one, also without app or path, gives the defaults without a log entry.
    if (value[0] && ToolBarLayoutValid(value)) {
        SetCommands(ParseToolBarLayout(value));
    } else {
        if (value[0]) {
            const std::string line = "Tool bars: the button layout [" + section + "] " + key + " in \"" + path +
                                     "\" is damaged; the bar's default buttons are used.";
            WriteErrorLog(line.c_str(), 0);
        }
        SetCommands(ToolBarResourceButtons(resourceId));
    }
    // The bar's width may have changed, so the frame has to place its bars again. With a parent
    // that is not a FrameWindow the cast gives null and this is skipped.
    if (ui::FrameWindow* f = dynamic_cast<ui::FrameWindow*>(ui::FromHandle(ui::GetParent(Handle())))) f->RecalcLayout();
}

// Stores the buttons now on the bar under the same section and key that LoadLayout reads, so both
// must be called with the same barId and workspace. Without an app or a path nothing is written.
void CUniToolBar::SaveLayout(UINT barId, int32_t workspace, const char* file) {
    CKor4App* app = TheApp();
    if (!app) return;
    std::string keep;
    const char* path = TbFile(file, &keep);
    if (!*path) return;
    app->IniWriteStringEx(ToolBarLayoutSection(barId, workspace).c_str(), ToolBarLayoutKey(barId).c_str(),
                          FormatToolBarLayout(Commands()).c_str(), path);
}

// Tips are made in SetCommands and contain the shortcut keys, so setting the same commands again
// renews them. The table must be filled by then, or the buttons would be dropped.
void CUniToolBar::RefreshTips() { SetCommands(Commands()); }

// Changes only the bar on screen. A stored layout stays in the file and comes back with the next
// LoadLayout unless SaveLayout is called.
void CUniToolBar::ResetLayout(int32_t resourceId) {
    if (g_table.empty()) BuildToolBarButtonTable();
    SetCommands(ToolBarResourceButtons(resourceId));
    if (ui::FrameWindow* f = dynamic_cast<ui::FrameWindow*>(ui::FromHandle(ui::GetParent(Handle())))) f->RecalcLayout();
}

// Lets the user choose the buttons in a dialog. False means the dialog did not confirm and the bar
// is unchanged. The new buttons are not stored here; that takes a call to SaveLayout.
bool CUniToolBar::Customize() {
    if (g_table.empty()) BuildToolBarButtonTable();
    auto choice = [](UINT id) {
        ui::ToolBarChoice c;
        c.command = id;
        if (id) {
            const char* s = ButtonText(id);
            c.text = s ? s : "Command " + std::to_string(id);
        }
        return c;
    };
    std::vector<ui::ToolBarChoice> catalogue, defaults, current;
    // Separators are left out of the catalogue, while the default and current lists keep theirs as
    // command 0.
    for (const ToolBarButtonRow& r : g_table)
        if (r.command) catalogue.push_back(choice(r.command));
    for (UINT id : ToolBarResourceButtons(m_ResourceId)) defaults.push_back(choice(id));
    for (UINT id : Commands()) current.push_back(choice(id));
    char title[128] = {};
    ui::GetWindowText(Handle(), title, sizeof title);
    const std::string caption = std::string("Customize Toolbar") + (title[0] ? std::string(" - ") + title : "");
    if (!ui::RunToolBarCustomize(ui::GetParent(Handle()), caption.c_str(), catalogue, defaults, &current)) return false;
    std::vector<UINT> ids;
    for (const ui::ToolBarChoice& c : current) ids.push_back(c.command);
    SetCommands(ids);
    if (ui::FrameWindow* f = dynamic_cast<ui::FrameWindow*>(ui::FromHandle(ui::GetParent(Handle())))) f->RecalcLayout();
    return true;
}

namespace {
// Gives null when there is no main frame, when it has no flat bars, or when barId is a bar of
// another class, such as the workspace bar. The two functions below then return false and change
// nothing.
CUniToolBar* FlatBar(UINT barId) {
    CMainFrame* f = GetKorMainFrame();
    if (!f || !f->FlatBars()) return nullptr;
    return dynamic_cast<CUniToolBar*>(f->FindBar(barId));
}
}  // namespace

bool ResetToolBarButtons(UINT barId, int32_t resourceId) {
    CUniToolBar* bar = FlatBar(barId);
    if (!bar) return false;
    bar->ResetLayout(resourceId);
    return true;
}

bool CustomizeToolBar(UINT barId) {
    CUniToolBar* bar = FlatBar(barId);
    return bar && bar->Customize();
}

// The reverse of SetCommands: reads the ids back from the live buttons, with 0 for each separator.
std::vector<UINT> CUniToolBar::Commands() const {
    std::vector<UINT> ids;
    for (int i = 0; i < GetCount(); ++i) {
        ui::ToolButton b;
        if (GetButton(i, &b)) ids.push_back((b.style & ui::TBBS_SEPARATOR) ? 0 : b.id);
    }
    return ids;
}

// ---- CWorkSpaceToolBar ---------------------------------------------------------------------

CWorkSpaceToolBar::CWorkSpaceToolBar() : m_Combo(ui::ControlKind::kComboDropList) {}

// The label is measured first because the drop list starts where it ends. A text 60 pixels wide
// gives m_LabelEnd = 5 + 60 + 9 = 74, a list from 74 to 194 and a bar width of 210 in
// CalcFixedSize.
bool CWorkSpaceToolBar::CreateBar(ui::FrameWindow* frame) {
    if (!frame || !Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 30}, frame->Handle(), int32_t(kBarWorkspace)))
        return false;
    const char* label = LoadResString(kWorkspaceLabelId, "Workspace:");
    if (ui::DC* dc = ui::GetDC(Handle())) {
        HFONT old = ui::SelectObject(dc, static_cast<HFONT>(ui::GetStockObject(DEFAULT_GUI_FONT)));
        m_LabelEnd = 5 + ui::GetTextExtent(dc, label, int(std::strlen(label))).cx + 9;
        ui::SelectObject(dc, old);
        ui::ReleaseDC(Handle(), dc);
    }
    if (!m_Combo.CreateControl("", WS_CHILD | WS_VISIBLE | WS_VSCROLL, RECT{m_LabelEnd, 3, m_LabelEnd + 120, 23},
                               Handle(), kWorkspaceComboId))
        return false;
    // The list is filled before an item is selected, since SelectWorkspaceItem searches the ids
    // collected here.
    FillWorkspaces(1);
    WorkspaceList& list = Workspaces();
    list.active = ChooseWorkspace(GetPlayProject());
    SelectWorkspaceItem(list.active);
    return true;
}

// Fills the list with the workspaces for virtual projects or, with 0, those for wave projects.
// Clearing the list also loses its selection, so SelectWorkspaceItem has to follow.
void CWorkSpaceToolBar::FillWorkspaces(int32_t virtualProjects) {
    m_VirtualList = virtualProjects;
    m_Ids.clear();
    ui::SendMessage(m_Combo.Handle(), CB_RESETCONTENT, 0, 0);
    const uint32_t want = virtualProjects ? kWsVip : kWsWave;
    // The service is asked by index until it refuses one. Skipped entries make list positions
    // differ from i: if only workspaces 1 and 2 fit, they become items 0 and 1. Each added name
    // needs its id in m_Ids at the same position.
    for (int32_t i = 0;; ++i) {
        int32_t id = 0;
        uint32_t flags = 0;
        char name[128] = {};
        if (!svc::workspaces::GetWorkspace(i, &id, &flags, name, sizeof name)) break;
        if (!(flags & want)) continue;
        ui::SendMessage(m_Combo.Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        m_Ids.push_back(id);
    }
}

// An id that is not in the list leaves the selection as it is. CB_SETCURSEL sends no
// CBN_SELCHANGE, so this does not switch the workspace again.
void CWorkSpaceToolBar::SelectWorkspaceItem(int32_t workspaceId) {
    for (size_t i = 0; i < m_Ids.size(); ++i)
        if (m_Ids[i] == workspaceId) ui::SendMessage(m_Combo.Handle(), CB_SETCURSEL, WPARAM(i), 0);
}

// 120 pixels for the drop list and 16 to its right.
SIZE CWorkSpaceToolBar::CalcFixedSize() const { return SIZE{m_LabelEnd + 136, FlatBarsWanted() ? 30 : 35}; }

LRESULT CWorkSpaceToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            const RECT r = GetClientRect();
            HBRUSH face = ui::CreateSolidBrush(RGB(192, 192, 192));
            ui::FillRect(dc, &r, face);
            ui::DeleteObject(face);
            const char* label = LoadResString(kWorkspaceLabelId, "Workspace:");
            HFONT old = ui::SelectObject(dc, static_cast<HFONT>(ui::GetStockObject(DEFAULT_GUI_FONT)));
            ui::SetBkMode(dc, TRANSPARENT);
            ui::SetTextColor(dc, RGB(0, 0, 0));
            ui::TextOut(dc, 5, 7, label, int(std::strlen(label)));
            ui::SelectObject(dc, old);
            // Sunken edge: dark on the outer top and left, light on the bottom.
            HPEN dark = ui::CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
            HPEN light = ui::CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
            HPEN oldPen = ui::SelectObject(dc, dark);
            ui::MoveTo(dc, 1, 24);
            ui::LineTo(dc, 1, 3);
            ui::LineTo(dc, m_LabelEnd, 3);
            ui::SelectObject(dc, light);
            ui::MoveTo(dc, 1, 24);
            ui::LineTo(dc, m_LabelEnd, 24);
            ui::SelectObject(dc, oldPen);
            ui::DeleteObject(dark);
            ui::DeleteObject(light);
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }
    if (message == WM_CONTEXTMENU) {
        // The workspace commands, unless the frame's resources name the menu already.
        if (!ui::LoadMenu("POPUP_WORKSPACE")) {
            auto item = [](UINT id, const char* text) {
                ui::MenuItem m;
                m.id = id;
                m.text = text;
                return m;
            };
            ui::MenuItem sep;
            sep.flags = ui::MF_SEPARATOR;
            ui::RegisterMenu("POPUP_WORKSPACE", {item(33812, "New Workspace"), item(33824, "Rename Workspace"),
                                                 item(33813, "Delete Workspace"), sep, item(33891, "VIP Workspace"),
                                                 item(33892, "Wave Project Workspace")});
        }
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // A menu opened from the keyboard comes with -1 instead of a mouse position; it then
        // appears at the bar's upper left corner.
        if (lParam == LPARAM(-1)) {
            pt = POINT{0, 0};
            ui::ClientToScreen(Handle(), &pt);
        }
        // The frame is the menu's owner, so the chosen command goes to it and not to this bar.
        if (HWND frame = ui::GetParent(Handle()))
            ui::TrackPopupMenu("POPUP_WORKSPACE", ui::TPM_LEFTALIGN | ui::TPM_RIGHTBUTTON, pt.x, pt.y, frame);
        return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kWorkspaceComboId && HIWORD(wParam) == CBN_SELCHANGE) {
        const LRESULT sel = ui::SendMessage(m_Combo.Handle(), CB_GETCURSEL, 0, 0);
        // Without a selection CB_GETCURSEL gives -1, which must not be used as an index into
        // m_Ids.
        if (sel >= 0 && size_t(sel) < m_Ids.size()) svc::workspaces::SelectWorkspace(m_Ids[size_t(sel)]);
        return 0;
    }
    (void)kWorkspaceBack;
    return ui::ControlBar::WindowProc(message, wParam, lParam);
}

// ---- CTextToolBar ------------------------------------------------------------------------------

CTextToolBar::CTextToolBar()
    : m_Buttons{ui::Control(ui::ControlKind::kButton), ui::Control(ui::ControlKind::kButton),
                ui::Control(ui::ControlKind::kButton), ui::Control(ui::ControlKind::kButton)} {}

// The buttons stand 90 pixels apart and are 85 wide, from x = 4, 94, 184 and 274; the last ends at
// 359, inside the bar's 380. The command serves as control id, so the WM_COMMAND of a click
// already names it.
bool CTextToolBar::CreateBar(ui::FrameWindow* frame) {
    if (!frame || !Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 380, 30}, frame->Handle(), int32_t(kBarText)))
        return false;
    for (int i = 0; i < 4; ++i) {
        const TextButton& t = kTextButtons[i];
        const int x = 4 + 90 * i;
        if (!m_Buttons[i].CreateControl(LoadResString(t.textId, t.text), WS_CHILD | WS_VISIBLE, RECT{x, 3, x + 85, 24},
                                        Handle(), int32_t(t.command)))
            return false;
    }
    return true;
}

SIZE CTextToolBar::CalcFixedSize() const { return SIZE{380, FlatBarsWanted() ? 30 : 35}; }

LRESULT CTextToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Hands the keyboard focus on to the parent, so the bar itself does not hold it.
    if (message == WM_SETFOCUS) {
        if (HWND parent = ui::GetParent(Handle())) ui::SetFocus(parent);
        return 0;
    }
    return ui::ControlBar::WindowProc(message, wParam, lParam);
}

namespace {
// Read from the settings at each call, so the heights from CalcFixedSize, 30 for flat bars and 35
// otherwise, follow a changed flag at the next layout.
bool FlatBarsWanted() { return (Settings.Flags2 & 0x8) != 0; }
}  // namespace
