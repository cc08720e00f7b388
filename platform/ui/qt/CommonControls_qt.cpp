// Common controls over the toolkit's widgets: tool bars, list view, tree view, tab
// control; the colour and font dialogs; dropped files.
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/qt/Gdi_qt.h"
#include "platform/ui/qt/Window_qt.h"

#include <QApplication>
#include <QColorDialog>
#include <QDropEvent>
#include <QFontDialog>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <map>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace ui {

namespace {

// Offers tool bars, list, tree and tab controls, two dialogs and file drops through window
// messages while toolkit widgets do the work. Helpers pack their arguments into a structure and
// send a message, which CommonControlMessage routes by widget type to the code that changes the
// widget. In the other direction, CreateCommonControl ties widget signals to SendNotify, which
// asks the parent at once and hands back its answer. Counters such as byApi, quiet and asked tell
// a change made by message from one made by the user. A parent may delete items or the window
// while it is notified, so handles are looked up again afterwards.
QString Text(const char* s) { return QString::fromUtf8(s ? s : ""); }

// Copies s into a caller buffer of size bytes (terminated, cut on a character start).
int CopyOut(const std::string& s, char* buffer, int size) {
    // The size counts the terminator, the returned length does not. No buffer or no room writes
    // nothing and returns 0.
    if (!buffer || size <= 0) return 0;
    // A cut inside a character moves back to its start. The 3 bytes of "aé" into a buffer of 3
    // give n = 2, which points at a continuation byte, so n becomes 1 and "a" is copied.
    size_t n = std::min(s.size(), size_t(size - 1));
    while (n > 0 && n < s.size() && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return int(n);
}

// The receiver casts the pointer back to the larger structure, so hdr has to be that structure's
// first member. The call is synchronous, which lets callers pass structures and text from their
// stack. A window that is gone answers 0, the same as a parent that does not object.
LRESULT SendNotify(HWND from, NMHDR* hdr, UINT code) {
    if (!IsWindow(from)) return 0;
    hdr->hwndFrom = from;
    hdr->idFrom = uintptr_t(GetDlgCtrlID(from));
    hdr->code = code;
    return SendMessage(GetParent(from), WM_NOTIFY, WPARAM(hdr->idFrom), reinterpret_cast<LPARAM>(hdr));
}

}  // namespace

// ---- tool bar ----------------------------------------------------------------------------------

struct ToolBar::Native {
    std::vector<ToolButton> buttons;
    // The TBBS_* state per button, parallel to buttons. It is the record the widgets are made
    // from, so it outlives a rebuild and works before the window exists.
    std::vector<UINT> states;
    // Kept as long as buttons by Rebuild, so one index serves buttons, states, widgets and arrows.
    // The guarded pointers turn null once the toolkit deletes a button.
    std::vector<QPointer<QToolButton>> widgets;  // per button (null for separators)
    std::vector<QPointer<QToolButton>> arrows;   // drop-down parts
    QImage strip;
    // CLR_INVALID means that the strip has no transparent colour.
    COLORREF key = CLR_INVALID;
    ToolImageDrawer drawer;
    SIZE button{23, 22};
    SIZE image{16, 15};
    // A drawer's icons by image and pressed look: rebuilding a bar draws none again.
    std::map<std::pair<int, bool>, QIcon> drawn;
    bool tips = true;
};

namespace {
constexpr int kArrowWidth = 12;
constexpr int kBarPad = 2;

// A separator without a width takes 8 pixels. A drop-down button takes 23 + 12 = 35 with the
// default size, as its arrow is a second widget beside it.
int ButtonWidth(const ToolBar::Native* n, const ToolButton& b) {
    if (b.style & TBBS_SEPARATOR) return b.width > 0 ? b.width : 8;
    return n->button.cx + ((b.style & TBBS_DROPDOWN) ? kArrowWidth : 0);
}

QImage DrawnImage(ToolBar::Native* n, int image, UINT state) {
    QImage img;
    DC* mem = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(n->image.cx, n->image.cy, 1, 32, nullptr);
    if (mem && bmp) {
        HBITMAP old = SelectObject(mem, bmp);
        RECT r{0, 0, n->image.cx, n->image.cy};
        // The picture starts filled with the bar's face colour, so whatever the drawer leaves
        // untouched blends with the bar.
        HBRUSH face = CreateSolidBrush(RGB(212, 208, 200));
        FillRect(mem, &r, face);
        DeleteObject(face);
        n->drawer(mem, image, r, state);
        // The bitmap is taken out of the drawing context before its pixels are read and before it
        // is deleted.
        SelectObject(mem, old);
        img = qt::BitmapToImage(bmp);
    }
    if (bmp) DeleteObject(bmp);
    if (mem) DeleteDC(mem);
    return img;
}

// A drawer's own pictures for the disabled, checked and (pressed: the picture while the
// button is held) pressed looks.
QIcon DrawnIcon(ToolBar::Native* n, int image, bool pressed) {
    // An icon drawn once is returned from the cache. The cache does not know about a new drawer or
    // image size, so the setters that change either must clear it.
    if (image < 0 || !n->drawer) return QIcon();
    if (auto it = n->drawn.find({image, pressed}); it != n->drawn.end()) return it->second;
    // The reference stays valid while other icons are added, because a map does not move its
    // entries. The caller gets a copy.
    QIcon& icon = n->drawn[{image, pressed}];
    const UINT held = pressed ? TBBS_PRESSED : 0;
    // Off holds the unchecked looks and On the checked ones; the toolkit picks among the six by
    // the button's state. The disabled pictures ignore the held look, since a disabled button
    // cannot be pressed.
    icon.addPixmap(QPixmap::fromImage(DrawnImage(n, image, held)), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(DrawnImage(n, image, held)), QIcon::Active, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(DrawnImage(n, image, TBBS_DISABLED)), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(DrawnImage(n, image, TBBS_CHECKED | held)), QIcon::Normal, QIcon::On);
    icon.addPixmap(QPixmap::fromImage(DrawnImage(n, image, TBBS_CHECKED | held)), QIcon::Active, QIcon::On);
    icon.addPixmap(QPixmap::fromImage(DrawnImage(n, image, TBBS_CHECKED | TBBS_DISABLED)), QIcon::Disabled, QIcon::On);
    return icon;
}

QIcon IconOf(ToolBar::Native* n, int image) {
    if (image < 0) return QIcon();
    QImage img;
    // A drawer wins over a strip. This is the picture for the released look; Rebuild asks for the
    // held one itself.
    if (n->drawer) return DrawnIcon(n, image, false);
    if (!n->strip.isNull()) {
        int x = image * n->image.cx;
        // A picture has to lie wholly inside the strip. With pictures 16 wide in a strip of 64,
        // index 3 ends at 64 and is taken, while index 4 would end at 80 and gives no icon.
        if (x + n->image.cx > n->strip.width()) return QIcon();
        img = n->strip.copy(x, 0, n->image.cx, std::min<int>(n->image.cy, n->strip.height()));
    }
    if (img.isNull()) return QIcon();
    if (n->key != CLR_INVALID) {
        // The conversion gives each pixel 32 bits with alpha, which the cast of the scan line
        // needs. The comparison then ignores alpha, and a match becomes 0, fully transparent.
        img = img.convertToFormat(QImage::Format_ARGB32);
        QRgb key = qRgb(int(GetRValue(n->key)), int(GetGValue(n->key)), int(GetBValue(n->key)));
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF)) row[x] = 0;
        }
    }
    return QIcon(QPixmap::fromImage(img));
}
}  // namespace

ToolBar::ToolBar() : native_(new Native) {}

ToolBar::~ToolBar() {
    // The window goes first, while native_ still exists for the button handlers that read it.
    Destroy();
    delete native_;
}

WindowClass ToolBar::GetWindowClass() const {
    WindowClass wc;
    wc.name = "ToolBar";
    wc.background = RGB(212, 208, 200);
    return wc;
}

// The window is created at the size the present buttons need. Rebuild has to follow, because
// buttons set before the window existed had no host for their widgets, and only then does the
// frame get the bar.
bool ToolBar::CreateBar(FrameWindow* frame, uint32_t style, int32_t id) {
    if (!frame || !frame->Handle()) return false;
    SIZE s = CalcFixedSize();
    RECT r{0, 0, s.cx, s.cy};
    if (!Create("", style | WS_CHILD, r, frame->Handle(), id)) return false;
    Rebuild();
    frame->AddControlBar(this, kBarTop, -1);
    return true;
}

bool ToolBar::SetBitmap(HBITMAP strip, SIZE image, COLORREF transparent) {
    if (!strip || image.cx <= 0 || image.cy <= 0) return false;
    native_->strip = qt::BitmapToImage(strip);
    if (native_->strip.isNull()) return false;
    // Strip and drawer replace each other: each setter drops the other's source, so IconOf has one
    // source of pictures at a time.
    native_->drawer = nullptr;
    native_->drawn.clear();
    native_->image = image;
    native_->key = transparent;
    Rebuild();
    return true;
}

void ToolBar::SetImageDrawer(ToolImageDrawer drawer, SIZE image) {
    native_->drawer = std::move(drawer);
    native_->drawn.clear();
    native_->image = image;
    native_->strip = QImage();
    Rebuild();
}

void ToolBar::SetSizes(SIZE button, SIZE image) {
    native_->button = button;
    // Drawn pictures depend on the image size but not on the button size, so a change of button
    // size alone keeps them.
    if (image.cx != native_->image.cx || image.cy != native_->image.cy) native_->drawn.clear();
    native_->image = image;
    Rebuild();
}

bool ToolBar::SetButtons(const std::vector<ToolButton>& buttons) {
    native_->buttons = buttons;
    // New buttons start enabled and unchecked; states of the earlier set are not carried over by
    // index.
    native_->states.assign(buttons.size(), 0);
    Rebuild();
    return true;
}

int ToolBar::GetCount() const { return int(native_->buttons.size()); }

bool ToolBar::GetButton(int index, ToolButton* button) const {
    if (index < 0 || index >= GetCount() || !button) return false;
    *button = native_->buttons[size_t(index)];
    return true;
}

// Separators are passed over, so an id they happen to share cannot hide a real button. The first
// match wins and -1 means none.
int ToolBar::CommandToIndex(UINT id) const {
    for (size_t i = 0; i < native_->buttons.size(); ++i)
        if (native_->buttons[i].id == id && !(native_->buttons[i].style & TBBS_SEPARATOR)) return int(i);
    return -1;
}

// The position is the sum of the widths before it, the same sum Rebuild uses. After a button of 23
// and a separator of 8, the third item starts at 2 + 23 + 8 = 33 and a plain button there has the
// rectangle 33, 2, 56, 24. A drop-down's rectangle includes its arrow.
bool ToolBar::GetItemRect(int index, RECT* rect) const {
    if (index < 0 || index >= GetCount() || !rect) return false;
    int x = kBarPad;
    for (int i = 0; i < index; ++i) x += ButtonWidth(native_, native_->buttons[size_t(i)]);
    int w = ButtonWidth(native_, native_->buttons[size_t(index)]);
    *rect = RECT{x, kBarPad, x + w, kBarPad + native_->button.cy};
    return true;
}

UINT ToolBar::GetButtonState(int index) const {
    return index >= 0 && index < GetCount() ? native_->states[size_t(index)] : 0;
}

bool ToolBar::SetButtonState(int index, UINT state) {
    if (index < 0 || index >= GetCount()) return false;
    // The state is stored even when there is no widget, as for a separator or before the window is
    // created; Rebuild applies it to the widget it makes.
    native_->states[size_t(index)] = state;
    if (QToolButton* b = native_->widgets[size_t(index)]) {
        b->setEnabled(!(state & TBBS_DISABLED));
        if (b->isCheckable()) b->setChecked((state & TBBS_CHECKED) != 0);
        if (QToolButton* a = native_->arrows[size_t(index)]) a->setEnabled(!(state & TBBS_DISABLED));
    }
    return true;
}

void ToolBar::ShowToolTips(bool on) {
    // The setting is kept for buttons made later, since Rebuild consults it too.
    native_->tips = on;
    for (size_t i = 0; i < native_->buttons.size() && i < native_->widgets.size(); ++i)
        if (QToolButton* b = native_->widgets[i])
            b->setToolTip(on && !native_->buttons[i].tip.empty() ? Text(native_->buttons[i].tip.c_str()) : QString());
}

bool ToolBar::ToolTipsShown() const { return native_->tips; }

// Three plain buttons of 23 by 22 need 2 * 2 + 69 = 73 across and 22 + 2 * 2 = 26 down.
SIZE ToolBar::CalcFixedSize() const {
    int w = 2 * kBarPad;
    for (const ToolButton& b : native_->buttons) w += ButtonWidth(native_, b);
    return SIZE{w, native_->button.cy + 2 * kBarPad};
}

void ToolBar::OnUpdateCmdUI(CmdTarget* target) {
    if (!target) return;
    HWND self = Handle();
    for (int i = 0; i < GetCount() && IsWindow(self); ++i) {
        const ToolButton& b = native_->buttons[size_t(i)];
        if (b.style & TBBS_SEPARATOR) continue;
        UINT st = native_->states[size_t(i)];
        CmdUI ui;
        // The query starts from the present state, so a command that no handler answers leaves its
        // button as it was.
        ui.id = b.id;
        ui.enabled = !(st & TBBS_DISABLED);
        ui.checked = (st & TBBS_CHECKED) != 0;
        target->OnCmdMsg(b.id, kCommandUpdate, &ui);
        // A handler may have destroyed the bar or replaced its buttons, so neither is touched
        // before this test. The reference b is not used after the call for the same reason.
        if (!IsWindow(self) || i >= GetCount()) return;
        // Just the disabled and checked bits are replaced; others, such as TBBS_PRESSED, pass
        // through from st.
        UINT ns = (st & ~(TBBS_DISABLED | TBBS_CHECKED)) | (ui.enabled ? 0 : TBBS_DISABLED) | (ui.checked ? TBBS_CHECKED : 0);
        if (ns != st || native_->widgets[size_t(i)]) SetButtonState(i, ns);
    }
}

// Drops every button widget and makes new ones from buttons and states. Without a window it still
// sizes the parallel arrays, so index access stays valid, and CreateBar calls it again once there
// is a host.
void ToolBar::Rebuild() {
    Native* n = native_;
    // Hidden at once: the deletion waits for the event loop, the bar's new buttons do not.
    for (auto& w : n->widgets)
        if (w) w->hide(), w->deleteLater();
    for (auto& w : n->arrows)
        if (w) w->hide(), w->deleteLater();
    n->widgets.assign(n->buttons.size(), nullptr);
    n->arrows.assign(n->buttons.size(), nullptr);
    // Resized rather than assigned, so the states of existing buttons survive a change of pictures
    // or sizes.
    n->states.resize(n->buttons.size(), 0);
    HWND self = Handle();
    QWidget* host = qt::WidgetOf(self);
    if (!host) return;
    int x = kBarPad;
    for (size_t i = 0; i < n->buttons.size(); ++i) {
        const ToolButton& b = n->buttons[i];
        int w = ButtonWidth(n, b);
        if (!(b.style & TBBS_SEPARATOR)) {
            auto* tb = new QToolButton(host);
            tb->setAutoRaise(true);
            tb->setFocusPolicy(Qt::NoFocus);
            tb->setGeometry(x, kBarPad, n->button.cx, n->button.cy);
            tb->setIcon(IconOf(n, b.image));
            if (n->drawer && b.image >= 0) {
                // The toolkit's icons have no picture of their own for a held button, so pressing
                // and releasing swap two complete icons. Both are captured by value and outlive a
                // later clearing of the cache.
                const QIcon up = tb->icon(), down = DrawnIcon(n, b.image, true);
                QObject::connect(tb, &QToolButton::pressed, tb, [tb, down] { tb->setIcon(down); });
                QObject::connect(tb, &QToolButton::released, tb, [tb, up] { tb->setIcon(up); });
            }
            tb->setIconSize(QSize(n->image.cx, n->image.cy));
            if (n->tips && !b.tip.empty()) tb->setToolTip(Text(b.tip.c_str()));
            bool check = (b.style & TBBS_CHECKBOX) != 0;
            tb->setCheckable(check);
            // The toolkit ignores a check on a button that is not checkable, so TBBS_CHECKED shows
            // just on buttons with TBBS_CHECKBOX.
            tb->setChecked((n->states[i] & TBBS_CHECKED) != 0);
            tb->setEnabled(!(n->states[i] & TBBS_DISABLED));
            UINT id = b.id;
            // The id is captured by value because b refers into the buttons vector, which a
            // handler may replace. The command is sent to the bar's parent at the time of the
            // click.
            QObject::connect(tb, &QToolButton::clicked, tb, [this, self, id, i] {
                // The check comes from the command update, not from the click.
                if (i < native_->widgets.size() && native_->widgets[i] && native_->widgets[i]->isCheckable())
                    native_->widgets[i]->setChecked((native_->states[i] & TBBS_CHECKED) != 0);
                if (IsWindow(self))
                    ui::SendMessage(GetParent(self), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(self));
            });
            tb->show();
            n->widgets[i] = tb;
            if (b.style & TBBS_DROPDOWN) {
                auto* arrow = new QToolButton(host);
                arrow->setAutoRaise(true);
                arrow->setFocusPolicy(Qt::NoFocus);
                arrow->setArrowType(Qt::DownArrow);
                // The arrow fills the 12 pixels that ButtonWidth adds to the right of the main
                // button.
                arrow->setGeometry(x + n->button.cx, kBarPad, kArrowWidth, n->button.cy);
                arrow->setEnabled(tb->isEnabled());
                // The notification carries the command id in iItem, not the position, and the
                // whole button's rectangle, under which a menu can be placed.
                QObject::connect(arrow, &QToolButton::clicked, arrow, [this, self, id, i] {
                    NMTOOLBAR nm{};
                    nm.iItem = int(id);
                    GetItemRect(int(i), &nm.rcButton);
                    SendNotify(self, &nm.hdr, TBN_DROPDOWN);
                });
                arrow->show();
                n->arrows[i] = arrow;
            }
        }
        x += w;
    }
}

LRESULT ToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ControlBar::WindowProc(message, wParam, lParam);
}

// ---- list view, tree view, tab ----------------------------------------------------------------

namespace {

// The caller's own value for a row or tree item, held in column 0 like the other roles here. Each
// role needs its own offset from UserRole; 1 to 3 follow and kSelectedImageRole below takes 4.
constexpr int kDataRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;  // LVIS_* last reported
constexpr int kImageRole = Qt::UserRole + 3;  // the image list index, -1 none
constexpr int kIdRole = Qt::UserRole + 2;     // tree item handle

}  // namespace

// An HIMAGELIST points at one of these. A picture's index is its place in the vector, and
// ImageList_Add scales each one to cx by cy. Controls keep a bare pointer and do not own the list.
struct ImageListRecord {
    int cx, cy;
    std::vector<QImage> pictures;
};

namespace {

// The list view's widget. It handles mouse and keyboard itself where the toolkit's behaviour
// differs from a list view's: check boxes, drags and the right button. hwnd is the window on whose
// behalf it notifies the parent.
class ListWidget : public QTreeWidget {
public:
    ListWidget(HWND h, QWidget* parent) : QTreeWidget(parent), hwnd(h) {}
    HWND hwnd;
    int clicking = 0;
    // LVS_EX_* bits, changed by LVM_SETEXTENDEDLISTVIEWSTYLE. lvStyle below holds the style given
    // at creation.
    uint32_t exStyle = 0;
    uint32_t lvStyle = 0;
    // Not owned. LVM_SETIMAGELIST hands the earlier list back to the caller.
    ImageListRecord* images = nullptr;
    QPointer<QLineEdit> labelEdit;  // open over labelRow while a label is edited
    int labelRow = -1;
    bool Checkboxes() const { return (exStyle & LVS_EX_CHECKBOXES) != 0; }
    bool OwnerData() const { return (lvStyle & LVS_OWNERDATA) != 0; }
    std::unordered_map<int, QIcon> icons;  // owner data: the image list's pictures as drawn
    // Owner data: what the last painting drew in each cell (text, right-aligned).
    std::map<std::pair<int, int>, std::pair<std::string, bool>> drawn;
    // Messages count points from the widget's corner, the item functions from the viewport's,
    // which begins below the header. If the viewport starts 24 pixels down, client y 30 is
    // viewport y 6.
    QPoint ToViewport(const POINT& p) const { return viewport()->mapFrom(this, QPoint(p.x, p.y)); }
    POINT ToClient(const QPoint& p) const {
        const QPoint c = viewport()->mapTo(this, p);
        return POINT{c.x(), c.y()};
    }
    // The check box of the row at a viewport point; null off every box.
    QTreeWidgetItem* CheckboxAt(const QPoint& p, QRect* box = nullptr) {
        if (!Checkboxes()) return nullptr;
        QTreeWidgetItem* it = itemAt(p);
        if (!it) return nullptr;
        // The box's place comes from the style, which needs an option with the row's rectangle and
        // the check indicator set. The rectangle is reported through box even when the point
        // misses it; ClickListCheckBox relies on that.
        QStyleOptionViewItem opt;
        initViewItemOption(&opt);
        opt.rect = visualRect(indexFromItem(it, 0));
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect r = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
        if (box) *box = r;
        return r.contains(p) ? it : nullptr;
    }

protected:
    // An owner-data list's selected row is highlighted up to the window's right edge.
    void drawRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QTreeWidget::drawRow(p, option, index);
        if (!OwnerData() || !selectionModel()->isSelected(index) || !(hasFocus() || (lvStyle & LVS_SHOWSELALWAYS))) return;
        // The right edge of the last column as scrolled. Columns of 300 scrolled by 50 end at 250,
        // so in a viewport of 400 the highlight fills 250 to 399.
        const int end = header()->length() - header()->offset();
        if (end < viewport()->width())
            p->fillRect(QRect(end, option.rect.top(), viewport()->width() - end, option.rect.height()), option.palette.highlight());
    }
    // A press on a check box toggles it and leaves the selection alone, so one click can
    // set every selected row.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            if (QTreeWidgetItem* it = CheckboxAt(e->position().toPoint())) {
                // The change raises itemChanged, which reports it to the parent as a new state
                // image.
                it->setCheckState(0, it->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
                e->accept();
                return;
            }
        // A press on empty space stores -1, -1, which keeps mouseMoveEvent from starting a drag.
        dragFrom = itemAt(e->position().toPoint()) ? e->position().toPoint() : QPoint(-1, -1);
        dragStarted = false;
        if (e->button() == Qt::RightButton) return RightPress(e);
        QTreeWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const Qt::MouseButtons held = e->buttons() & (Qt::LeftButton | Qt::RightButton);
        // Once a drag has been announced, further moves are swallowed, so the parent hears of it
        // once and the view does not extend its selection.
        if (dragStarted) return e->accept();
        if (held && dragFrom.x() >= 0 &&
            (e->position().toPoint() - dragFrom).manhattanLength() >= QApplication::startDragDistance()) {
            dragStarted = true;
            e->accept();
            NMLISTVIEW nm{};
            // The row is the one under the press, not under the mouse, which may have left it by
            // the time the drag distance is reached.
            QTreeWidgetItem* it = itemAt(dragFrom);
            nm.iItem = it ? indexOfTopLevelItem(it) : -1;
            nm.ptAction = ToClient(dragFrom);
            nm.lParam = it ? LPARAM(it->data(0, kDataRole).toLongLong()) : 0;
            SendNotify(hwnd, &nm.hdr, (held & Qt::LeftButton) ? LVN_BEGINDRAG : LVN_BEGINRDRAG);
            return;
        }
        QTreeWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The press on a box was kept from the view, so its release is too; otherwise the view
        // would see half a click.
        if (e->button() == Qt::LeftButton && CheckboxAt(e->position().toPoint())) {
            e->accept();
            return;
        }
        dragFrom = QPoint(-1, -1);
        // Remembered before the reset, so that the release ending a drag counts neither as a click
        // nor as a call for the context menu.
        const bool dragged = dragStarted;
        dragStarted = false;
        if (e->button() == Qt::RightButton && !dragged) return RightRelease(e);
        if (e->button() == Qt::RightButton || dragged) return e->accept();
        QTreeWidget::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override;

public:
    QPoint dragFrom{-1, -1};  // where the button went down on a row
    bool dragStarted = false;

private:
    void RightPress(QMouseEvent* e);
    void RightRelease(QMouseEvent* e);
};

// A text shortened to a width with a reserve: characters dropped from the end until the rest
// and "..." fit (one character at least); a text that fits stays.
QString ShortenedText(const QFontMetrics& fm, const QString& text, int width, int reserve, bool* shortened) {
    *shortened = false;
    if (fm.horizontalAdvance(text) + reserve <= width) return text;
    *shortened = true;
    const int dots = fm.horizontalAdvance(QStringLiteral("..."));
    // With characters of 6 pixels, dots of 9, a width of 80 and a reserve of 4, the rest may take
    // 67: twenty characters shrink to eleven, as 66 + 9 + 4 = 79.
    QString rest = text;
    while (rest.size() > 1 && fm.horizontalAdvance(rest) + dots + reserve > width) rest.chop(1);
    return rest + QStringLiteral("...");
}

// The rows of an owner-data list are drawn by the list: the selection across every column, the
// label shortened with a reserve of 4 pixels in its cell narrowed by 2, the other columns with
// 12 in theirs narrowed by 6, right-aligned or centred only while not shortened.
class OwnerDataDelegate : public QStyledItemDelegate {
public:
    explicit OwnerDataDelegate(ListWidget* lw) : QStyledItemDelegate(lw), lw_(lw) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The selection shows while the list has the focus, or at any time with LVS_SHOWSELALWAYS.
        // Otherwise a selected row looks like the others.
        const bool shown = (option.state & QStyle::State_Selected) &&
                           ((option.state & QStyle::State_HasFocus) || lw_->hasFocus() || (lw_->lvStyle & LVS_SHOWSELALWAYS));
        const QPalette& pal = option.palette;
        p->fillRect(option.rect, shown ? pal.highlight() : pal.base());
        QRect cell = option.rect;
        const int column = index.column();
        if (column == 0) {
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            if (!icon.isNull() && cell.width() > 1) {
                const QSize size = lw_->iconSize();
                icon.paint(p, QRect(cell.left(), cell.top() + (cell.height() - size.height()) / 2, size.width(), size.height()));
                // The label starts after the icon, and the narrower cell is also what its text is
                // measured against.
                cell.setLeft(cell.left() + size.width());
            }
        }
        // Each reserve is twice its narrowing, 4 = 2 * 2 and 12 = 2 * 6, so a text that passes the
        // measurement also fits the narrowed rectangle it is drawn in.
        const int reserve = column == 0 ? 4 : 12, narrow = column == 0 ? 2 : 6;
        const QString text = index.data(Qt::DisplayRole).toString();
        bool shortened = false;
        QString out;
        if (!text.isEmpty()) out = ShortenedText(option.fontMetrics, text, cell.width(), reserve, &shortened);
        // The header's alignment serves for the rows as well. The label column stays left-aligned
        // whatever the header says.
        const int align = lw_->headerItem()->textAlignment(column);
        Qt::Alignment h = Qt::AlignLeft;
        if (!shortened && column > 0 && (align & Qt::AlignRight)) h = Qt::AlignRight;
        else if (!shortened && column > 0 && (align & Qt::AlignHCenter)) h = Qt::AlignHCenter;
        p->setPen(shown ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        p->drawText(cell.adjusted(narrow, 0, -narrow, 0), int(h | Qt::AlignVCenter | Qt::TextSingleLine), out);
        // Keeps what was really painted, dots included, for ListViewDrawnText to read back.
        lw_->drawn[{index.row(), column}] = {out.toStdString(), h == Qt::AlignRight};
    }

private:
    ListWidget* lw_;
};

// A row of an owner-data list: it holds its index only and asks the parent for what it shows.
class OwnerDataItem : public QTreeWidgetItem {
public:
    // The row number is fixed at creation. It stays right because SetOwnerDataCount adds and
    // removes rows at the end alone.
    OwnerDataItem(ListWidget* lw, int row) : QTreeWidgetItem(QTreeWidgetItem::UserType), lw_(lw), row_(row) {}
    QVariant data(int column, int role) const override {
        // Text is asked for anew each time the view wants it and is not kept, so changed data
        // shows at the next repaint.
        if (role == Qt::DisplayRole || role == Qt::EditRole) return Text(Ask(column, LVIF_TEXT).c_str());
        if (role == Qt::DecorationRole && column == 0) return Icon();
        if (role == Qt::TextAlignmentRole) return lw_->headerItem()->data(column, Qt::TextAlignmentRole);
        return QTreeWidgetItem::data(column, role);
    }
    // Sends one LVN_GETDISPINFO and waits for the answer. The parent may fill the buffer or point
    // pszText at a string of its own, so the text is copied from pszText and not from the buffer.
    // An image index the parent leaves alone stays -1, meaning none.
    std::string Ask(int column, UINT mask, int* image = nullptr) const {
        char buffer[1024] = {};
        NMLVDISPINFO nm{};
        nm.item.mask = mask;
        nm.item.iItem = row_;
        nm.item.iSubItem = column;
        nm.item.pszText = buffer;
        nm.item.cchTextMax = int(sizeof buffer);
        nm.item.iImage = -1;
        SendNotify(lw_->hwnd, &nm.hdr, LVN_GETDISPINFO);
        if (image) *image = nm.item.iImage;
        return (mask & LVIF_TEXT) && nm.item.pszText ? std::string(nm.item.pszText) : std::string();
    }
    QVariant Icon() const {
        if (!lw_->images) return QVariant();
        int image = -1;
        Ask(0, LVIF_IMAGE, &image);
        // An index outside the list gives no icon. Valid ones are turned into an icon once and
        // then shared by the rows through lw->icons.
        if (image < 0 || image >= int(lw_->images->pictures.size())) return QVariant();
        auto at = lw_->icons.find(image);
        if (at == lw_->icons.end())
            at = lw_->icons.emplace(image, QIcon(QPixmap::fromImage(lw_->images->pictures[size_t(image)]))).first;
        return at->second;
    }

private:
    ListWidget* lw_;
    int row_;
};

// The owner-data list's rows: the first ones kept (with their selection), the rest made or
// dropped in one go.
void SetOwnerDataCount(ListWidget* lw, int count) {
    const int have = lw->topLevelItemCount();
    if (count < have) {
        // Going from 1000 rows to 400 clears the list and makes 400 new ones, which also drops the
        // selection; going to 600 removes the last 400 one by one and leaves the others as they
        // are.
        if (count < have / 2) {
            lw->clear();
            return SetOwnerDataCount(lw, count);
        }
        for (int i = have - 1; i >= count; --i) delete lw->takeTopLevelItem(i);
    } else if (count > have) {
        QList<QTreeWidgetItem*> rows;
        rows.reserve(count - have);
        for (int i = have; i < count; ++i) rows.append(new OwnerDataItem(lw, i));
        // Rows join in one call, so the view updates once instead of once for each row.
        lw->addTopLevelItems(rows);
    }
    lw->viewport()->update();
}

// The tree view's widget. Callers see handles that are running numbers, not item pointers, and
// items maps them back, so a handle to a deleted item is simply not found.
class TreeWidget : public QTreeWidget {
public:
    TreeWidget(HWND h, QWidget* parent) : QTreeWidget(parent), hwnd(h) {}
    HWND hwnd;
    // Starts at 1 because 0 is the null handle. Numbers are not given out again, so an old handle
    // cannot come to mean a newer item.
    uintptr_t nextId = 1;
    // Has to match the tree: TVM_INSERTITEM adds to it, and Forget or a full clear removes.
    // TVM_GETCOUNT answers with its size.
    std::unordered_map<uintptr_t, QTreeWidgetItem*> items;
    // Above zero while a message changes the tree; the selection change is then reported as
    // TVC_UNKNOWN. A counter, so nested calls do not end it early.
    int byApi = 0;
    int quiet = 0;       // expansions and collapses nobody hears of (a refused one undone)
    int asked = 0;       // TVM_EXPAND asked before the change: the signal only reports it
    bool editLabels = false;
    ImageListRecord* images = nullptr;
    QPointer<QLineEdit> labelEdit;  // open over labelItem while a label is edited
    HTREEITEM labelItem = nullptr;
    // A handle rather than a pointer: when the highlighted item is deleted, Find returns null and
    // nothing has to be reset.
    HTREEITEM dropTarget = nullptr;
    // Viewport and client (the widget's) coordinates.
    QPoint ToViewport(const POINT& p) const { return viewport()->mapFrom(this, QPoint(p.x, p.y)); }
    POINT ToClient(const QPoint& p) const {
        const QPoint c = viewport()->mapTo(this, p);
        return POINT{c.x(), c.y()};
    }

    QTreeWidgetItem* Find(HTREEITEM h) const {
        auto it = items.find(reinterpret_cast<uintptr_t>(h));
        return it == items.end() ? nullptr : it->second;
    }
    HTREEITEM HandleOf(QTreeWidgetItem* it) const {
        return it ? reinterpret_cast<HTREEITEM>(uintptr_t(it->data(0, kIdRole).toULongLong())) : nullptr;
    }
    // Has to run before the item is deleted. The toolkit deletes the children with their parent,
    // and their entries in items would be left pointing at freed memory.
    void Forget(QTreeWidgetItem* it) {
        for (int i = 0; i < it->childCount(); ++i) Forget(it->child(i));
        items.erase(uintptr_t(it->data(0, kIdRole).toULongLong()));
    }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

public:
    QPoint dragFrom{-1, -1};  // where the button went down on an item
    QPoint dragTo;            // where a test's drag left the mouse
    bool dragStarted = false;
};

// A tab control's widget. data holds the caller's value per tab in tab order, so each insertion
// and removal changes both.
class TabWidget : public QTabBar {
public:
    TabWidget(HWND h, QWidget* parent) : QTabBar(parent), hwnd(h) {}
    HWND hwnd;
    // Above zero while a message adds, removes or selects tabs, which keeps TCN_SELCHANGE for the
    // user's own changes.
    int byApi = 0;
    std::vector<LPARAM> data;
};

UINT StateOf(QTreeWidget* w, QTreeWidgetItem* it) {
    UINT s = 0;
    if (it->isSelected()) s |= LVIS_SELECTED;
    if (w->currentItem() == it) s |= LVIS_FOCUSED;
    // A check box counts as a state image, 2 for checked and 1 for unchecked. Without check boxes
    // those bits stay 0.
    if (auto* lw = dynamic_cast<ListWidget*>(w); lw && lw->Checkboxes())
        s |= IndexToStateImageMask(it->checkState(0) == Qt::Checked ? 2 : 1);
    return s;
}

void GiveCheckbox(QTreeWidgetItem* row, bool on) {
    row->setFlags(on ? row->flags() | Qt::ItemIsUserCheckable : row->flags() & ~Qt::ItemIsUserCheckable);
    // Turning boxes off has to remove the stored check state as well, because the view draws a box
    // wherever that value exists, whatever the flags say.
    if (on) row->setCheckState(0, Qt::Unchecked);
    else row->setData(0, Qt::CheckStateRole, QVariant());
}

// LVN_ITEMCHANGED when the item's selection, focus or check changed since the last report.
void ReportItemChange(ListWidget* lw, QTreeWidgetItem* it, int index) {
    UINT now = StateOf(lw, it), old = UINT(it->data(0, kStateRole).toUInt());
    if (now == old) return;
    // Stored before the parent hears of it. Storing raises itemChanged, which leads back here, and
    // the second pass then finds no difference and stops; the same holds for changes a handler
    // causes.
    it->setData(0, kStateRole, now);
    NMLISTVIEW nm{};
    nm.iItem = index;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = LPARAM(it->data(0, kDataRole).toLongLong());
    SendNotify(lw->hwnd, &nm.hdr, LVN_ITEMCHANGED);
}

// The same for every item.
void ReportListChanges(ListWidget* lw) {
    HWND h = lw->hwnd;
    for (int i = 0; i < lw->topLevelItemCount() && IsWindow(h); ++i) ReportItemChange(lw, lw->topLevelItem(i), i);
}

// Without an item the row is -1 and the value 0, which stands for a click on empty space.
void ListClick(ListWidget* lw, QTreeWidgetItem* it, int column, UINT code) {
    NMLISTVIEW nm{};
    nm.iItem = it ? lw->indexOfTopLevelItem(it) : -1;
    nm.iSubItem = column;
    nm.lParam = it ? LPARAM(it->data(0, kDataRole).toLongLong()) : 0;
    SendNotify(lw->hwnd, &nm.hdr, code);
}

// A null item gives a null handle and the value 0. A selection change needs that when there was no
// item before or there is none now.
TVITEM TvItemOf(TreeWidget* tw, QTreeWidgetItem* it) {
    TVITEM t{};
    t.mask = TVIF_HANDLE | TVIF_PARAM;
    t.hItem = tw->HandleOf(it);
    t.lParam = it ? LPARAM(it->data(0, kDataRole).toLongLong()) : 0;
    return t;
}

constexpr int kSelectedImageRole = Qt::UserRole + 4;

// The item's icon from its two pictures: the selected one shows while it is selected.
void ShowTreeImages(TreeWidget* tw, QTreeWidgetItem* it) {
    const QVariant a = it->data(0, kImageRole), b = it->data(0, kSelectedImageRole);
    const int image = a.isValid() ? a.toInt() : -1, selected = b.isValid() ? b.toInt() : -1;
    auto picture = [tw](int i) {
        return tw->images && i >= 0 && i < int(tw->images->pictures.size())
                   ? QPixmap::fromImage(tw->images->pictures[size_t(i)])
                   : QPixmap();
    };
    QIcon icon;
    // An item without a selected picture uses its normal one for both looks. An index outside the
    // list gives an empty picture, which is left out of the icon.
    const QPixmap normal = picture(image), chosen = picture(selected >= 0 ? selected : image);
    if (!normal.isNull()) icon.addPixmap(normal, QIcon::Normal);
    if (!chosen.isNull()) icon.addPixmap(chosen, QIcon::Selected);
    it->setIcon(0, icon);
}

void SetTreeImages(TreeWidget* tw, QTreeWidgetItem* it, const TVITEM& t) {
    // The indexes are stored even when no list is set, so TVM_SETIMAGELIST can show the pictures
    // later.
    if (t.mask & TVIF_IMAGE) it->setData(0, kImageRole, t.iImage);
    if (t.mask & TVIF_SELECTEDIMAGE) it->setData(0, kSelectedImageRole, t.iSelectedImage);
    if (t.mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) ShowTreeImages(tw, it);
}

// The parent is asked before the tree acts, and a non-zero answer swallows the key. A key without
// a virtual key code goes straight to the tree.
void TreeWidget::keyPressEvent(QKeyEvent* e) {
    NMTVKEYDOWN nm{};
    nm.wVKey = qt::VirtualKeyOfEvent(e);
    const Qt::KeyboardModifiers mods = e->modifiers();
    nm.flags = ((mods & Qt::ShiftModifier) ? MK_SHIFT : 0u) | ((mods & Qt::ControlModifier) ? MK_CONTROL : 0u);
    // Copied because the handler may destroy the tree, after which the member could not be read.
    const HWND self = hwnd;
    if (nm.wVKey && SendNotify(self, &nm.hdr, TVN_KEYDOWN)) {
        e->accept();
        return;
    }
    if (IsWindow(self)) QTreeWidget::keyPressEvent(e);
}

// The same order as for the tree: LVN_KEYDOWN first, then the widget's own handling, unless the
// parent took the key or the window is gone.
void ListWidget::keyPressEvent(QKeyEvent* e) {
    NMLVKEYDOWN nm{};
    nm.wVKey = qt::VirtualKeyOfEvent(e);
    const Qt::KeyboardModifiers mods = e->modifiers();
    nm.flags = ((mods & Qt::ShiftModifier) ? MK_SHIFT : 0u) | ((mods & Qt::ControlModifier) ? MK_CONTROL : 0u);
    const HWND self = hwnd;
    if (nm.wVKey && SendNotify(self, &nm.hdr, LVN_KEYDOWN)) {
        e->accept();
        return;
    }
    if (IsWindow(self)) QTreeWidget::keyPressEvent(e);
}

// The row under the right button joins the selection as the user expects of a context menu:
// a row not selected becomes the only one, a selected one keeps the others.
void ListWidget::RightPress(QMouseEvent* e) {
    e->accept();
    const QPoint at = e->position().toPoint();
    QTreeWidgetItem* it = itemAt(at);
    // An already selected row just becomes the current one; NoUpdate leaves the selection as it
    // is.
    if (it && !it->isSelected()) setCurrentItem(it, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else if (it) setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
}

// The menu comes when the right button is released without a drag.
void ListWidget::RightRelease(QMouseEvent* e) {
    e->accept();
    const QPoint at = e->position().toPoint();
    QTreeWidgetItem* it = itemAt(at);
    NMLISTVIEW nm{};
    // A release on empty space still notifies, with row -1, so the parent can show a menu for the
    // list as a whole.
    nm.iItem = it ? indexOfTopLevelItem(it) : -1;
    nm.ptAction = ToClient(at);
    nm.lParam = it ? LPARAM(it->data(0, kDataRole).toLongLong()) : 0;
    SendNotify(hwnd, &nm.hdr, NM_RCLICK);
}

void TreeWidget::mousePressEvent(QMouseEvent* e) {
    // The start of a possible drag is noted for both buttons. A right press is not passed to the
    // toolkit, so it does not change the tree's selection.
    dragFrom = itemAt(e->position().toPoint()) ? e->position().toPoint() : QPoint(-1, -1);
    dragStarted = false;
    if (e->button() != Qt::RightButton) return QTreeWidget::mousePressEvent(e);
    e->accept();
}

void TreeWidget::mouseMoveEvent(QMouseEvent* e) {
    const Qt::MouseButtons held = e->buttons() & (Qt::LeftButton | Qt::RightButton);
    if (dragStarted) return e->accept();
    if (held && dragFrom.x() >= 0 &&
        (e->position().toPoint() - dragFrom).manhattanLength() >= QApplication::startDragDistance()) {
        dragStarted = true;
        e->accept();
        NMTREEVIEW nm{};
        // The item is taken from the point of the press, as in the list, and ptDrag names that
        // same point in client coordinates.
        QTreeWidgetItem* it = itemAt(dragFrom);
        nm.itemNew = TvItemOf(this, it);
        nm.itemNew.hItem = HandleOf(it);
        nm.ptDrag = ToClient(dragFrom);
        SendNotify(hwnd, &nm.hdr, (held & Qt::LeftButton) ? TVN_BEGINDRAG : TVN_BEGINRDRAG);
        return;
    }
    // The right button only waits for its release (the context menu) or a drag.
    if (held & Qt::RightButton) return e->accept();
    QTreeWidget::mouseMoveEvent(e);
}

void TreeWidget::mouseReleaseEvent(QMouseEvent* e) {
    const bool dragged = dragStarted;
    // The drag state is reset before any notification goes out, since a handler may start
    // something new or destroy the tree.
    dragStarted = false;
    dragFrom = QPoint(-1, -1);
    if (e->button() == Qt::RightButton) {
        e->accept();
        if (dragged) return;
        NMTREEVIEW nm{};
        nm.ptDrag = ToClient(e->position().toPoint());
        SendNotify(hwnd, &nm.hdr, NM_RCLICK);
        return;
    }
    if (dragged) return e->accept();
    // Taken before the toolkit handles the release, because that can raise signals whose receivers
    // destroy the tree. NM_CLICK follows afterwards, so the parent finds the tree already updated.
    const HWND self = hwnd;
    const POINT at = ToClient(e->position().toPoint());
    QTreeWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && IsWindow(self)) {
        NMTREEVIEW nm{};
        nm.ptDrag = at;
        SendNotify(self, &nm.hdr, NM_CLICK);
    }
}

// The parent hears the end of a label edit; its answer decides whether the item takes the text.
void EndTreeEdit(TreeWidget* tw, bool take) {
    QLineEdit* e = tw->labelEdit;
    if (!e) return;
    // Cleared before the editor is hidden. Hiding takes the focus away, and focusOutEvent would
    // end the same edit a second time if it still found itself here.
    tw->labelEdit = nullptr;
    const HTREEITEM item = tw->labelItem;
    tw->labelItem = nullptr;
    std::string text = e->text().toStdString();
    e->hide();
    // Deleted later, because this is reached from the editor's own key and focus handlers.
    e->deleteLater();
    QTreeWidgetItem* it = tw->Find(item);
    NMTVDISPINFO nm{};
    nm.item = TvItemOf(tw, it);
    nm.item.hItem = item;
    nm.item.mask |= TVIF_TEXT;
    // A null text tells the parent that the edit was cancelled.
    nm.item.pszText = take ? text.data() : nullptr;
    nm.item.cchTextMax = int(text.size() + 1);
    const HWND self = tw->hwnd;
    const LRESULT answer = SendNotify(self, &nm.hdr, TVN_ENDLABELEDIT);
    if (!IsWindow(self)) return;
    // The item is looked up again, as the handler may have deleted it. The text is taken when the
    // edit was not cancelled and the parent answered non-zero.
    if (take && answer && (it = tw->Find(item)) != nullptr) it->setText(0, Text(text.c_str()));
    tw->setFocus();
}

class TreeLabelEdit : public QLineEdit {
public:
    explicit TreeLabelEdit(TreeWidget* tw) : QLineEdit(tw->viewport()), tw_(tw) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) return EndTreeEdit(tw_, false);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return EndTreeEdit(tw_, true);
        QLineEdit::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // Losing the focus accepts the text. The comparison skips an editor whose edit has already
        // ended.
        if (tw_->labelEdit == this) EndTreeEdit(tw_, true);
    }

private:
    TreeWidget* tw_;
};

bool BeginTreeEdit(TreeWidget* tw, HTREEITEM item) {
    QTreeWidgetItem* it = tw->Find(item);
    if (!tw->editLabels || !it) return false;
    // An edit still open is finished first and its text accepted. That notifies the parent, which
    // may delete the item meant here, hence the second lookup.
    if (tw->labelEdit) EndTreeEdit(tw, true);
    if (!(it = tw->Find(item))) return false;
    std::string label = it->text(0).toStdString();
    NMTVDISPINFO nm{};
    nm.item = TvItemOf(tw, it);
    nm.item.mask |= TVIF_TEXT;
    nm.item.pszText = label.data();
    nm.item.cchTextMax = int(label.size() + 1);
    const HWND self = tw->hwnd;
    // A non-zero answer refuses the edit. Window and item are checked again before anything is
    // opened.
    if (SendNotify(self, &nm.hdr, TVN_BEGINLABELEDIT) || !IsWindow(self) || !(it = tw->Find(item))) return false;
    tw->scrollToItem(it);
    auto* e = new TreeLabelEdit(tw);
    e->setText(it->text(0));
    QRect r = tw->visualItemRect(it);
    // Short labels still get room to type: the editor is at least 121 pixels wide, as right is the
    // last column inside the rectangle.
    r.setRight(std::max(r.right(), r.left() + 120));
    e->setGeometry(r);
    e->selectAll();
    tw->labelEdit = e;
    tw->labelItem = item;
    e->show();
    e->setFocus();
    return true;
}

// TVN_ITEMEXPANDING for a change the user made (already shown): undone, unheard, when refused.
bool AskExpanding(TreeWidget* tw, QTreeWidgetItem* it, UINT action) {
    NMTREEVIEW nm{};
    nm.action = action;
    nm.itemNew = TvItemOf(tw, it);
    nm.itemNew.mask |= TVIF_STATE;
    // The state is the one before the change: an item about to open is sent as 0, one about to
    // close as expanded. An answer of 0 allows the change.
    nm.itemNew.state = action == TVE_EXPAND ? 0 : TVIS_EXPANDED;
    return SendNotify(tw->hwnd, &nm.hdr, TVN_ITEMEXPANDING) == 0;
}


// The parent hears the end of a label edit; its answer decides whether the row takes the text.
void EndLabelEdit(ListWidget* lw, bool take) {
    QLineEdit* e = lw->labelEdit;
    if (!e) return;
    // As in the tree, cleared before hiding, so that the loss of focus does not end the edit
    // twice.
    lw->labelEdit = nullptr;
    const int row = lw->labelRow;
    lw->labelRow = -1;
    std::string text = e->text().toStdString();
    e->hide();
    e->deleteLater();
    NMLVDISPINFO nm{};
    nm.item.mask = LVIF_TEXT;
    nm.item.iItem = row;
    nm.item.pszText = take ? text.data() : nullptr;
    nm.item.cchTextMax = int(text.size() + 1);
    const LRESULT answer = SendNotify(lw->hwnd, &nm.hdr, LVN_ENDLABELEDIT);
    // An owner-data list stores no text, so there the parent alone keeps the new label. The row
    // number is checked again because the handler may have removed rows.
    if (take && answer && !lw->OwnerData() && row >= 0 && row < lw->topLevelItemCount()) lw->topLevelItem(row)->setText(0, Text(text.c_str()));
}

class LabelEdit : public QLineEdit {
public:
    LabelEdit(ListWidget* lw) : QLineEdit(lw->viewport()), lw_(lw) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) return EndLabelEdit(lw_, false);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return EndLabelEdit(lw_, true);
        QLineEdit::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // A click elsewhere accepts the label; an edit already ended by a key no longer matches
        // and is left alone.
        if (lw_->labelEdit == this) EndLabelEdit(lw_, true);
    }

private:
    ListWidget* lw_;
};

// Needs LVS_EDITLABELS and an existing row. Unlike the tree's, this edit opens without asking the
// parent first.
bool BeginLabelEdit(ListWidget* lw, int row) {
    if (!(lw->lvStyle & LVS_EDITLABELS) || row < 0 || row >= lw->topLevelItemCount()) return false;
    if (lw->labelEdit) EndLabelEdit(lw, true);
    QTreeWidgetItem* it = lw->topLevelItem(row);
    lw->scrollToItem(it);
    auto* e = new LabelEdit(lw);
    e->setText(it->text(0));
    e->setGeometry(lw->visualItemRect(it));
    e->selectAll();
    lw->labelEdit = e;
    lw->labelRow = row;
    e->show();
    e->setFocus();
    return true;
}

}  // namespace

namespace qt {

// Makes the widget for a list, tree or tab control and connects its signals to notifications; any
// other kind gives null. The host becomes the widget's parent and so owns it.
QWidget* CreateCommonControl(ControlKind kind, HWND h, QWidget* host, uint32_t style) {
    switch (kind) {
    case ControlKind::kListView: {
        auto* lw = new ListWidget(h, host);
        lw->lvStyle = style;
        if (style & LVS_OWNERDATA) lw->setItemDelegate(new OwnerDataDelegate(lw));
        lw->setRootIsDecorated(false);
        // Equal row heights spare the view from measuring each row, which matters for owner-data
        // lists, where measuring would ask the parent for text.
        lw->setUniformRowHeights(true);
        lw->setAllColumnsShowFocus(true);
        lw->setColumnCount(0);
        lw->setHeaderHidden((style & LVS_NOCOLUMNHEADER) != 0);
        lw->header()->setStretchLastSection(false);
        lw->header()->setSectionsClickable(true);
        lw->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                     : QAbstractItemView::ExtendedSelection);
        // A selection can change many rows at once, so the list is walked. Selection and current
        // row often change together; the state stored per row keeps the second walk from reporting
        // anything twice.
        QObject::connect(lw, &QTreeWidget::itemSelectionChanged, lw, [lw] { ReportListChanges(lw); });
        QObject::connect(lw, &QTreeWidget::currentItemChanged, lw, [lw] { ReportListChanges(lw); });
        // A check box changes one item: no walk over all of them (a list filled row by row
        // would cost the square of its rows).
        QObject::connect(lw, &QTreeWidget::itemChanged, lw, [lw](QTreeWidgetItem* it, int col) {
            if (col == 0 && lw->Checkboxes() && it) ReportItemChange(lw, it, lw->indexOfTopLevelItem(it));
        });
        QObject::connect(lw, &QTreeWidget::itemClicked, lw,
                         [lw](QTreeWidgetItem* it, int col) { ListClick(lw, it, col, NM_CLICK); });
        QObject::connect(lw, &QTreeWidget::itemDoubleClicked, lw,
                         [lw](QTreeWidgetItem* it, int col) { ListClick(lw, it, col, NM_DBLCLK); });
        QObject::connect(lw->header(), &QHeaderView::sectionClicked, lw, [lw](int col) {
            NMLISTVIEW nm{};
            // A click on a heading belongs to no row: iItem is -1 and iSubItem names the column.
            nm.iItem = -1;
            nm.iSubItem = col;
            SendNotify(lw->hwnd, &nm.hdr, LVN_COLUMNCLICK);
        });
        return lw;
    }
    case ControlKind::kTreeView: {
        auto* tw = new TreeWidget(h, host);
        tw->setHeaderHidden(true);
        tw->setColumnCount(1);
        tw->setRootIsDecorated((style & (TVS_LINESATROOT | TVS_HASBUTTONS)) != 0);
        tw->setSelectionMode(QAbstractItemView::SingleSelection);
        tw->editLabels = (style & TVS_EDITLABELS) != 0;
        // The pictures sit before the label, the row as high as the taller of both.
        tw->setUniformRowHeights(true);
        QObject::connect(tw, &QTreeWidget::currentItemChanged, tw,
                         [tw](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                             NMTREEVIEW nm{};
                             // A change that no message caused is reported as by mouse, the
                             // keyboard's included.
                             nm.action = tw->byApi ? TVC_UNKNOWN : TVC_BYMOUSE;
                             nm.itemOld = TvItemOf(tw, before);
                             nm.itemNew = TvItemOf(tw, now);
                             SendNotify(tw->hwnd, &nm.hdr, TVN_SELCHANGED);
                         });
        // Serves both signals, which arrive after the tree has already changed. A change from
        // TVM_EXPAND was asked about beforehand, so it uses up one count of asked; one from the
        // user is asked about here.
        auto expanded = [tw](QTreeWidgetItem* it, UINT action) {
            if (tw->quiet) return;
            const HTREEITEM h = tw->HandleOf(it);
            if (tw->asked) {
                --tw->asked;
            } else if (!AskExpanding(tw, it, action)) {
                if (QTreeWidgetItem* again = tw->Find(h)) {
                    ++tw->quiet;
                    // Puts the item back: closed after a refused opening, open after a refused
                    // closing. quiet keeps the signal this raises from asking again.
                    again->setExpanded(action != TVE_EXPAND);
                    --tw->quiet;
                }
                return;
            }
            // The parent has been asked meanwhile and may have deleted the item.
            if (!(it = tw->Find(h))) return;
            NMTREEVIEW nm{};
            nm.action = action;
            nm.itemNew = TvItemOf(tw, it);
            nm.itemNew.mask |= TVIF_STATE;
            nm.itemNew.state = it->isExpanded() ? TVIS_EXPANDED : 0;
            SendNotify(tw->hwnd, &nm.hdr, TVN_ITEMEXPANDED);
        };
        QObject::connect(tw, &QTreeWidget::itemExpanded, tw, [expanded](QTreeWidgetItem* it) { expanded(it, TVE_EXPAND); });
        QObject::connect(tw, &QTreeWidget::itemCollapsed, tw, [expanded](QTreeWidgetItem* it) { expanded(it, TVE_COLLAPSE); });
        QObject::connect(tw, &QTreeWidget::itemDoubleClicked, tw, [tw](QTreeWidgetItem*, int) {
            NMHDR hdr{};
            SendNotify(tw->hwnd, &hdr, NM_DBLCLK);
        });
        return tw;
    }
    case ControlKind::kTab: {
        auto* tb = new TabWidget(h, host);
        tb->setDrawBase(true);
        tb->setExpanding(false);
        QObject::connect(tb, &QTabBar::currentChanged, tb, [tb](int) {
            // Selections made by message, and those that follow from adding or removing a tab,
            // stay silent.
            if (tb->byApi) return;
            NMHDR hdr{};
            SendNotify(tb->hwnd, &hdr, TCN_SELCHANGE);
        });
        return tb;
    }
    default:
        return nullptr;
    }
}

namespace {

void SetRowImage(ListWidget* lw, QTreeWidgetItem* row, int image) {
    // The index is kept even if there is no picture for it yet; LVM_SETIMAGELIST goes through the
    // rows and shows it once a list arrives.
    row->setData(0, kImageRole, image);
    const bool shown = lw->images && image >= 0 && image < int(lw->images->pictures.size());
    row->setIcon(0, shown ? QIcon(QPixmap::fromImage(lw->images->pictures[size_t(image)])) : QIcon());
}

// Handles one list view message. Each branch sets the answer and returns true through a comma
// expression; false says that the message is not one of these and leaves *result alone.
bool ListMessage(ListWidget* lw, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto item = [lw](int i) { return i >= 0 && i < lw->topLevelItemCount() ? lw->topLevelItem(i) : nullptr; };
    switch (message) {
    case LVM_INSERTCOLUMN: {
        auto* c = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (!c) return *result = -1, true;
        int n = lw->columnCount();
        // A position past the end appends the column, a negative one puts it first.
        int at = std::clamp(int(wParam), 0, n);
        QTreeWidgetItem* hdr = lw->headerItem();
        lw->setColumnCount(n + 1);
        // Shift the columns right of the new one (header and items).
        for (int col = n; col > at; --col) {
            // The copying runs from the right so that nothing is overwritten before it has moved.
            // Inserting at 1 among three columns copies 2 to 3 and then 1 to 2, which frees column
            // 1.
            hdr->setText(col, hdr->text(col - 1));
            hdr->setTextAlignment(col, Qt::Alignment(hdr->textAlignment(col - 1)));
            lw->setColumnWidth(col, lw->columnWidth(col - 1));
            for (int i = 0; i < lw->topLevelItemCount(); ++i)
                lw->topLevelItem(i)->setText(col, lw->topLevelItem(i)->text(col - 1));
        }
        // The cells at the new position still hold what was copied to their right and have to be
        // emptied.
        for (int i = 0; i < lw->topLevelItemCount(); ++i) lw->topLevelItem(i)->setText(at, QString());
        hdr->setText(at, (c->mask & LVCF_TEXT) ? Text(c->pszText) : QString());
        int align = c->fmt == LVCFMT_RIGHT ? Qt::AlignRight : c->fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
        hdr->setTextAlignment(at, Qt::Alignment(align) | Qt::AlignVCenter);
        if (c->mask & LVCF_WIDTH) lw->setColumnWidth(at, c->cx);
        return *result = at, true;
    }
    case LVM_DELETECOLUMN: {
        int n = lw->columnCount(), at = int(wParam);
        if (at < 0 || at >= n) return *result = 0, true;
        QTreeWidgetItem* hdr = lw->headerItem();
        for (int col = at; col + 1 < n; ++col) {
            hdr->setText(col, hdr->text(col + 1));
            lw->setColumnWidth(col, lw->columnWidth(col + 1));
            for (int i = 0; i < lw->topLevelItemCount(); ++i)
                lw->topLevelItem(i)->setText(col, lw->topLevelItem(i)->text(col + 1));
        }
        lw->setColumnCount(n - 1);
        return *result = 1, true;
    }
    case LVM_SETITEMCOUNT:
        if (!lw->OwnerData()) return *result = 0, true;
        // A negative count is treated as an empty list.
        SetOwnerDataCount(lw, std::max(0, int(intptr_t(wParam))));
        return *result = 1, true;
    case LVM_REDRAWITEMS:
        // The whole viewport is repainted, whatever range the message names.
        lw->viewport()->update();
        return *result = 1, true;
    case LVM_SETIMAGELIST: {
        ImageListRecord* old = lw->images;
        lw->images = reinterpret_cast<ImageListRecord*>(lParam);
        // These icons were made from the previous list's pictures and would go on showing them.
        lw->icons.clear();
        if (lw->images) lw->setIconSize(QSize(lw->images->cx, lw->images->cy));
        for (int i = 0; i < lw->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = lw->topLevelItem(i);
            // Rows that were given an index get their picture from the new list, or lose it when
            // there is no list or the index is too high.
            if (row->data(0, kImageRole).isValid()) SetRowImage(lw, row, row->data(0, kImageRole).toInt());
        }
        return *result = LRESULT(reinterpret_cast<intptr_t>(old)), true;
    }
    case LVM_SETCOLUMN:
    case LVM_GETCOLUMN: {
        auto* c = reinterpret_cast<LVCOLUMN*>(lParam);
        if (!c || int(wParam) < 0 || int(wParam) >= lw->columnCount()) return *result = 0, true;
        QTreeWidgetItem* hdr = lw->headerItem();
        if (message == LVM_SETCOLUMN) {
            if (c->mask & LVCF_TEXT) hdr->setText(int(wParam), Text(c->pszText));
            if (c->mask & LVCF_WIDTH) lw->setColumnWidth(int(wParam), c->cx);
        } else {
            if ((c->mask & LVCF_TEXT) && c->pszText && c->cchTextMax > 0) {
                const std::string t = hdr->text(int(wParam)).toStdString();
                std::snprintf(c->pszText, size_t(c->cchTextMax), "%s", t.c_str());
            }
            if (c->mask & LVCF_WIDTH) c->cx = lw->columnWidth(int(wParam));
        }
        return *result = 1, true;
    }
    case LVM_SETCOLUMNWIDTH:
        if (int(wParam) < 0 || int(wParam) >= lw->columnCount()) return *result = 0, true;
        lw->setColumnWidth(int(wParam), int(lParam));
        return *result = 1, true;
    case LVM_GETCOLUMNWIDTH:
        return *result = int(wParam) >= 0 && int(wParam) < lw->columnCount() ? lw->columnWidth(int(wParam)) : 0, true;
    case LVM_INSERTITEM: {
        auto* it = reinterpret_cast<const LVITEM*>(lParam);
        // An owner-data list gets its rows from LVM_SETITEMCOUNT alone. This refusal is also what
        // lets LVM_GETITEM cast its rows to OwnerDataItem.
        if (!it || it->iSubItem != 0 || lw->OwnerData()) return *result = -1, true;
        // An index beyond the end appends the row. The answer is the position it really got.
        int at = std::clamp(it->iItem, 0, lw->topLevelItemCount());
        auto* row = new QTreeWidgetItem();
        if (it->mask & LVIF_TEXT) row->setText(0, Text(it->pszText));
        row->setData(0, kDataRole, qlonglong((it->mask & LVIF_PARAM) ? it->lParam : 0));
        if (lw->Checkboxes()) GiveCheckbox(row, true);
        // Stored while the row is still outside the list, so its fresh check box counts as known
        // and the insertion does not report it as a change.
        row->setData(0, kStateRole, StateOf(lw, row));
        lw->insertTopLevelItem(at, row);
        if (it->mask & LVIF_IMAGE) SetRowImage(lw, row, it->iImage);
        // Selection belongs to the view, so it can be set only once the row is in the list.
        if ((it->mask & LVIF_STATE) && (it->stateMask & LVIS_SELECTED)) row->setSelected((it->state & LVIS_SELECTED) != 0);
        return *result = at, true;
    }
    case LVM_SETITEMTEXT:
    case LVM_GETITEMTEXT: {
        auto* it = reinterpret_cast<LVITEM*>(lParam);
        QTreeWidgetItem* row = item(int(wParam));
        // Column 0 is accepted even in a list without columns, since rows can be given their label
        // before any column exists.
        if (!it || !row || it->iSubItem < 0 || it->iSubItem >= std::max(1, lw->columnCount()))
            return *result = 0, true;
        if (message == LVM_SETITEMTEXT) {
            if (lw->OwnerData()) return *result = 0, true;
            row->setText(it->iSubItem, Text(it->pszText));
            return *result = 1, true;
        }
        // The answer is the number of bytes copied, without the terminator.
        return *result = CopyOut(row->text(it->iSubItem).toStdString(), it->pszText, it->cchTextMax), true;
    }
    case LVM_SETITEM:
    case LVM_GETITEM: {
        auto* it = reinterpret_cast<LVITEM*>(lParam);
        QTreeWidgetItem* row = it ? item(it->iItem) : nullptr;
        if (!row) return *result = 0, true;
        if (message == LVM_SETITEM) {
            if (it->mask & LVIF_IMAGE) SetRowImage(lw, row, it->iImage);
            if (it->mask & LVIF_TEXT) row->setText(std::max(0, it->iSubItem), Text(it->pszText));
            if (it->mask & LVIF_PARAM) row->setData(0, kDataRole, qlonglong(it->lParam));
            if ((it->mask & LVIF_STATE) && (it->stateMask & LVIS_SELECTED)) row->setSelected((it->state & LVIS_SELECTED) != 0);
            return *result = 1, true;
        }
        if (it->mask & LVIF_TEXT) CopyOut(row->text(std::max(0, it->iSubItem)).toStdString(), it->pszText, it->cchTextMax);
        if (it->mask & LVIF_PARAM) it->lParam = LPARAM(row->data(0, kDataRole).toLongLong());
        // Owner-data rows have no stored image, so the parent is asked. For other rows a missing
        // index reads as -1.
        if ((it->mask & LVIF_IMAGE) && lw->OwnerData()) static_cast<OwnerDataItem*>(row)->Ask(0, LVIF_IMAGE, &it->iImage);
        else if (it->mask & LVIF_IMAGE) it->iImage = row->data(0, kImageRole).isValid() ? row->data(0, kImageRole).toInt() : -1;
        if (it->mask & LVIF_STATE) it->state = StateOf(lw, row) & it->stateMask;
        return *result = 1, true;
    }
    case LVM_GETITEMCOUNT:
        return *result = lw->topLevelItemCount(), true;
    case LVM_DELETEITEM: {
        QTreeWidgetItem* row = item(int(wParam));
        if (!row) return *result = 0, true;
        // Deleting the item also takes it out of the list, and the rows below move up by one.
        delete row;
        return *result = 1, true;
    }
    case LVM_DELETEALLITEMS:
        lw->clear();
        return *result = 1, true;
    case LVM_GETNEXTITEM: {
        int start = int(intptr_t(wParam));
        UINT flags = UINT(lParam);
        // The search begins after start, so -1 begins at row 0. With no flags each row matches and
        // the message just steps on; with both flags a row must be selected and focused.
        for (int i = start + 1; i < lw->topLevelItemCount(); ++i) {
            UINT s = StateOf(lw, lw->topLevelItem(i));
            if (((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) || ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)))
                continue;
            return *result = i, true;
        }
        return *result = -1, true;
    }
    case LVM_GETSELECTEDCOUNT:
        return *result = int(lw->selectedItems().size()), true;
    case LVM_SETITEMSTATE: {
        auto* it = reinterpret_cast<const LVITEM*>(lParam);
        if (!it) return *result = 0, true;
        // An index of -1 means all rows. The quick way below takes selection and focus changes
        // alone; giving the focus, selecting in a single-selection list and check boxes go through
        // the loop.
        int first = int(intptr_t(wParam)), last = first;
        // Every row's selection or focus in one go: a large list is never walked row by row.
        if (first == -1 && !(it->stateMask & ~(LVIS_SELECTED | LVIS_FOCUSED)) &&
            !((it->stateMask & LVIS_FOCUSED) && (it->state & LVIS_FOCUSED)) &&
            !((it->stateMask & LVIS_SELECTED) && (it->state & LVIS_SELECTED) &&
              lw->selectionMode() == QAbstractItemView::SingleSelection)) {
            if (it->stateMask & LVIS_FOCUSED) lw->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
            if (it->stateMask & LVIS_SELECTED) {
                if (!(it->state & LVIS_SELECTED)) lw->clearSelection();
                else lw->selectAll();
            }
            ReportListChanges(lw);
            return *result = 1, true;
        }
        if (first == -1) {
            first = 0;
            // In an empty list last becomes -1 and the loop does not run; the message still
            // answers 1.
            last = lw->topLevelItemCount() - 1;
        }
        for (int i = first; i <= last; ++i) {
            QTreeWidgetItem* row = item(i);
            // A row that does not exist ends the call with 0.
            if (!row) return *result = 0, true;
            if (it->stateMask & LVIS_FOCUSED) {
                // NoUpdate moves the focus without touching the selection, which has its own bit
                // and is handled separately.
                if (it->state & LVIS_FOCUSED) lw->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
                else if (lw->currentItem() == row) lw->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
            }
            if (it->stateMask & LVIS_SELECTED) {
                bool on = (it->state & LVIS_SELECTED) != 0;
                // One selected item at most in a single-selection list.
                if (on && lw->selectionMode() == QAbstractItemView::SingleSelection) lw->clearSelection();
                row->setSelected(on);
            }
            if ((it->stateMask & LVIS_STATEIMAGEMASK) && lw->Checkboxes())
                row->setCheckState(0, (it->state & LVIS_STATEIMAGEMASK) == IndexToStateImageMask(2) ? Qt::Checked
                                                                                                    : Qt::Unchecked);
        }
        // Only a selection or focus change can touch other items.
        if (first == last && !(it->stateMask & (LVIS_FOCUSED | LVIS_SELECTED))) ReportItemChange(lw, item(first), first);
        else ReportListChanges(lw);
        return *result = 1, true;
    }
    case LVM_GETITEMSTATE: {
        QTreeWidgetItem* row = item(int(wParam));
        return *result = row ? LRESULT(StateOf(lw, row) & UINT(lParam)) : 0, true;
    }
    case LVM_ENSUREVISIBLE:
        if (QTreeWidgetItem* row = item(int(wParam))) lw->scrollToItem(row);
        return *result = 1, true;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A mask of 0 means all bits. Otherwise bits outside it stay: with 5 set, a mask of 4 and
        // the value 0 leave 1.
        const uint32_t mask = wParam ? uint32_t(wParam) : ~0u, before = lw->exStyle;
        lw->exStyle = (before & ~mask) | (uint32_t(lParam) & mask);
        if ((before ^ lw->exStyle) & LVS_EX_CHECKBOXES) {
            // Adding or removing the boxes changes each row. The blocked signals and the freshly
            // stored state keep the parent from hearing about changes nobody made.
            const QSignalBlocker quiet(lw);
            for (int i = 0; i < lw->topLevelItemCount(); ++i) {
                GiveCheckbox(lw->topLevelItem(i), lw->Checkboxes());
                lw->topLevelItem(i)->setData(0, kStateRole, StateOf(lw, lw->topLevelItem(i)));
            }
        }
        return *result = LRESULT(before), true;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return *result = LRESULT(lw->exStyle), true;
    case LVM_EDITLABEL:
        return *result = BeginLabelEdit(lw, int(wParam)) ? 1 : 0, true;
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        QTreeWidgetItem* row = r ? item(int(wParam)) : nullptr;
        const QRect v = row ? lw->visualItemRect(row) : QRect();
        // A row without a visible rectangle gives 0 and leaves the caller's rectangle unchanged.
        if (v.isEmpty()) return *result = 0, true;
        const POINT tl = lw->ToClient(v.topLeft());
        *r = RECT{tl.x, tl.y, tl.x + v.width(), tl.y + v.height()};
        return *result = 1, true;
    }
    case LVM_HITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return *result = -1, true;
        const QPoint at = lw->ToViewport(info->pt);
        // The test against the viewport keeps a point on the header or outside the list from
        // finding a row.
        QTreeWidgetItem* row = lw->viewport()->rect().contains(at) ? lw->itemAt(at) : nullptr;
        info->iItem = row ? lw->indexOfTopLevelItem(row) : -1;
        info->flags = row ? LVHT_ONITEM : LVHT_NOWHERE;
        return *result = info->iItem, true;
    }
    default:
        return false;
    }
}

// An item's picture and text widths from the left of its row, as the label is told apart.
std::pair<int, int> LabelSpan(const TreeWidget* tw, const QTreeWidgetItem* it) {
    // The picture counts 4 pixels of gap and the text 6 of margin: a picture of 16 gives 20, a
    // text of 40 gives 46. TVM_GETITEMRECT and TVM_HITTEST both use these widths, so they agree on
    // where the label is.
    return {it->icon(0).isNull() ? 0 : tw->iconSize().width() + 4, tw->fontMetrics().horizontalAdvance(it->text(0)) + 6};
}

// Handles one tree view message in the same way as ListMessage. Wherever the parent is notified in
// between, the item is found again from its handle before further use.
bool TreeMessage(TreeWidget* tw, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case TVM_INSERTITEM: {
        auto* is = reinterpret_cast<const TVINSERTSTRUCT*>(lParam);
        if (!is) return *result = 0, true;
        QTreeWidgetItem* parent = nullptr;
        if (is->hParent && is->hParent != TVI_ROOT) {
            parent = tw->Find(is->hParent);
            // A parent handle that is not in the tree refuses the insertion. Null and TVI_ROOT
            // both mean the top level.
            if (!parent) return *result = 0, true;
        }
        auto* it = new QTreeWidgetItem();
        it->setText(0, (is->item.mask & TVIF_TEXT) ? Text(is->item.pszText) : QString());
        it->setData(0, kDataRole, qlonglong((is->item.mask & TVIF_PARAM) ? is->item.lParam : 0));
        SetTreeImages(tw, it, is->item);
        uintptr_t id = tw->nextId++;
        it->setData(0, kIdRole, qulonglong(id));
        int count = parent ? parent->childCount() : tw->topLevelItemCount();
        // The end is the default. It also serves when the item to insert after is unknown or sits
        // under another parent.
        int at = count;
        if (is->hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (is->hInsertAfter && is->hInsertAfter != TVI_LAST) {
            QTreeWidgetItem* after = tw->Find(is->hInsertAfter);
            if (after && after->parent() == parent)
                at = (parent ? parent->indexOfChild(after) : tw->indexOfTopLevelItem(after)) + 1;
        }
        if (parent) parent->insertChild(at, it);
        else tw->insertTopLevelItem(at, it);
        tw->items[id] = it;
        return *result = LRESULT(id), true;
    }
    case TVM_DELETEITEM: {
        auto* h = reinterpret_cast<HTREEITEM>(lParam);
        // Deleting the current item makes the toolkit choose another, and that selection change
        // should not pass for the user's.
        ++tw->byApi;
        if (!h || h == TVI_ROOT) {
            tw->clear();
            tw->items.clear();
        } else if (QTreeWidgetItem* it = tw->Find(h)) {
            // An edit over the item (or one inside it) ends unheard.
            if (tw->labelEdit && tw->labelItem) {
                for (QTreeWidgetItem* p = tw->Find(tw->labelItem); p; p = p->parent())
                    if (p == it) {
                        tw->labelEdit->hide();
                        tw->labelEdit->deleteLater();
                        tw->labelEdit = nullptr;
                        tw->labelItem = nullptr;
                        break;
                    }
            }
            // The handles of the item and all its descendants go first, while the items can still
            // be read.
            tw->Forget(it);
            delete it;
        } else {
            --tw->byApi;
            return *result = 0, true;
        }
        --tw->byApi;
        return *result = 1, true;
    }
    case TVM_EXPAND: {
        QTreeWidgetItem* it = tw->Find(reinterpret_cast<HTREEITEM>(lParam));
        if (!it) return *result = 0, true;
        // The low two bits carry the action; others in the message are ignored.
        UINT a = UINT(wParam) & 0x3;
        bool expand = a == TVE_EXPAND || (a == TVE_TOGGLE && !it->isExpanded());
        // An item already in the wanted state is a success, and the parent is not asked.
        if (expand == it->isExpanded()) return *result = 1, true;
        const HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
        // Asked before the change, so a refusal leaves the tree untouched, unlike a click, which
        // has to be undone.
        if (!AskExpanding(tw, it, expand ? TVE_EXPAND : TVE_COLLAPSE)) return *result = 0, true;
        if (!(it = tw->Find(h))) return *result = 0, true;
        // Qt opens only an item with children: a refusal to show the others is no change.
        ++tw->asked;
        it->setExpanded(expand);
        // An item without children raises no signal, so its count would remain. Left over, it
        // would let the user's next opening or closing pass without asking the parent.
        if (it->isExpanded() != expand || tw->asked) tw->asked = 0;
        return *result = 1, true;
    }
    case TVM_SETIMAGELIST: {
        ImageListRecord* old = tw->images;
        tw->images = reinterpret_cast<ImageListRecord*>(lParam);
        if (tw->images) tw->setIconSize(QSize(tw->images->cx, tw->images->cy));
        // The stored indexes are resolved again for each item; with a null list the pictures
        // disappear.
        for (auto& [id, it] : tw->items) ShowTreeImages(tw, it);
        return *result = LRESULT(reinterpret_cast<intptr_t>(old)), true;
    }
    case TVM_EDITLABEL:
        return *result = BeginTreeEdit(tw, reinterpret_cast<HTREEITEM>(lParam)) ? 1 : 0, true;
    case TVM_ENDEDITLABELNOW:
        if (!tw->labelEdit) return *result = 0, true;
        // A zero wParam accepts the text, any other value cancels the edit.
        EndTreeEdit(tw, wParam == 0);
        return *result = 1, true;
    case TVM_ENSUREVISIBLE: {
        QTreeWidgetItem* it = tw->Find(reinterpret_cast<HTREEITEM>(lParam));
        if (!it) return *result = 0, true;
        // The closed items above it open as TVM_EXPAND opens them, the outermost first.
        std::vector<HTREEITEM> closed;
        // Handles are collected, not item pointers, because each opening notifies the parent,
        // which may delete some of the items still to come.
        for (QTreeWidgetItem* p = it->parent(); p; p = p->parent())
            if (!p->isExpanded()) closed.insert(closed.begin(), tw->HandleOf(p));
        const HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
        for (HTREEITEM p : closed) {
            LRESULT opened = 0;
            TreeMessage(tw, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(p), &opened);
        }
        if (!(it = tw->Find(h))) return *result = 0, true;
        tw->scrollToItem(it);
        return *result = 1, true;
    }
    case TVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        // The caller's rectangle carries the item's handle in its first bytes. It has to be read
        // before the answer is written over it.
        QTreeWidgetItem* it = r ? tw->Find(*reinterpret_cast<HTREEITEM*>(r)) : nullptr;
        if (!it) return *result = 0, true;
        QRect v = tw->visualItemRect(it);
        if (v.isEmpty()) return *result = 0, true;
        if (!wParam) {
            // The full row runs from the viewport's left edge to its last pixel column.
            v.setLeft(0), v.setRight(tw->viewport()->width() - 1);
        } else {
            // The text alone, as the hit test tells the label: the row reaches the column's edge.
            const auto [icon, text] = LabelSpan(tw, it);
            v.setLeft(v.left() + icon);
            // The label is cut at the row's end but keeps at least one pixel. A row of 100 with an
            // icon part of 20 and a text part of 46 gives min(46, 80) = 46.
            v.setWidth(std::min(text, std::max(1, v.width() - icon)));
        }
        const POINT tl = tw->ToClient(v.topLeft());
        *r = RECT{tl.x, tl.y, tl.x + v.width(), tl.y + v.height()};
        return *result = 1, true;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info) return *result = 0, true;
        const QPoint at = tw->ToViewport(info->pt);
        QTreeWidgetItem* it = tw->viewport()->rect().contains(at) ? tw->itemAt(at) : nullptr;
        info->hItem = tw->HandleOf(it);
        info->flags = TVHT_NOWHERE;
        if (it) {
            // The parts are told apart from left to right. With an indentation of 20 and an item
            // starting at 40, x from 20 to 39 is the button and x 10 is nowhere; then come icon
            // and label, and whatever follows is right of the item.
            const QRect v = tw->visualItemRect(it);
            const auto [icon, text] = LabelSpan(tw, it);
            if (at.x() < v.left()) info->flags = at.x() >= v.left() - tw->indentation() ? TVHT_ONITEMBUTTON : TVHT_NOWHERE;
            else if (at.x() < v.left() + icon) info->flags = TVHT_ONITEMICON;
            else if (at.x() < v.left() + icon + text) info->flags = TVHT_ONITEMLABEL;
            else info->flags = TVHT_ONITEMRIGHT;
        }
        return *result = LRESULT(reinterpret_cast<uintptr_t>(info->hItem)), true;
    }
    case TVM_GETCOUNT:
        return *result = LRESULT(tw->items.size()), true;
    case TVM_SELECTITEM: {
        auto* h = reinterpret_cast<HTREEITEM>(lParam);
        QTreeWidgetItem* it = h ? tw->Find(h) : nullptr;
        if (h && !it) return *result = 0, true;
        if (wParam == TVGN_DROPHILITE) {
            // Empty brushes give the former target its normal colours back. If it has been
            // deleted, the lookup fails and nothing is to be done.
            if (QTreeWidgetItem* old = tw->Find(tw->dropTarget)) {
                old->setBackground(0, QBrush());
                old->setForeground(0, QBrush());
            }
            // A null handle just removes the highlight. The selection is not touched in either
            // case.
            tw->dropTarget = h;
            if (it) {
                it->setBackground(0, tw->palette().brush(QPalette::Highlight));
                it->setForeground(0, tw->palette().brush(QPalette::HighlightedText));
            }
            return *result = 1, true;
        }
        if (wParam == TVGN_FIRSTVISIBLE) {
            if (it) tw->scrollToItem(it, QAbstractItemView::PositionAtTop);
            return *result = it ? 1 : 0, true;
        }
        // The guard lets the change be reported as TVC_UNKNOWN. A null handle takes the current
        // item away.
        ++tw->byApi;
        tw->setCurrentItem(it);
        if (it) it->setSelected(true);
        --tw->byApi;
        return *result = 1, true;
    }
    case TVM_GETNEXTITEM: {
        QTreeWidgetItem* it = tw->Find(reinterpret_cast<HTREEITEM>(lParam));
        QTreeWidgetItem* out = nullptr;
        switch (UINT(wParam)) {
        case TVGN_ROOT: out = tw->topLevelItem(0); break;
        case TVGN_CARET: out = tw->currentItem(); break;
        case TVGN_DROPHILITE: out = tw->Find(tw->dropTarget); break;
        // A point just inside the viewport's corner lies on the topmost visible row.
        case TVGN_FIRSTVISIBLE: out = tw->itemAt(QPoint(1, 1)); break;
        case TVGN_CHILD:
            if (!lParam || reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT) out = tw->topLevelItem(0);
            else if (it) out = it->child(0);
            break;
        case TVGN_PARENT: out = it ? it->parent() : nullptr; break;
        case TVGN_NEXT:
        case TVGN_PREVIOUS:
            if (it) {
                int d = UINT(wParam) == TVGN_NEXT ? 1 : -1;
                QTreeWidgetItem* p = it->parent();
                int i = (p ? p->indexOfChild(it) : tw->indexOfTopLevelItem(it)) + d;
                // Past the first or last sibling the index is out of range, for which the toolkit
                // returns null, and that becomes the null handle ending a caller's loop.
                out = p ? p->child(i) : tw->topLevelItem(i);
            }
            break;
        default: break;
        }
        return *result = LRESULT(reinterpret_cast<uintptr_t>(tw->HandleOf(out))), true;
    }
    case TVM_GETITEM:
    case TVM_SETITEM: {
        auto* t = reinterpret_cast<TVITEM*>(lParam);
        QTreeWidgetItem* it = t ? tw->Find(t->hItem) : nullptr;
        if (!it) return *result = 0, true;
        if (message == TVM_SETITEM) {
            if (t->mask & TVIF_TEXT) it->setText(0, Text(t->pszText));
            if (t->mask & TVIF_PARAM) it->setData(0, kDataRole, qlonglong(t->lParam));
            SetTreeImages(tw, it, *t);
            return *result = 1, true;
        }
        if (t->mask & TVIF_TEXT) CopyOut(it->text(0).toStdString(), t->pszText, t->cchTextMax);
        if (t->mask & TVIF_PARAM) t->lParam = LPARAM(it->data(0, kDataRole).toLongLong());
        // An index that was never set reads as -1.
        auto image = [it](int role) { return it->data(0, role).isValid() ? it->data(0, role).toInt() : -1; };
        if (t->mask & TVIF_IMAGE) t->iImage = image(kImageRole);
        if (t->mask & TVIF_SELECTEDIMAGE) t->iSelectedImage = image(kSelectedImageRole);
        if (t->mask & TVIF_STATE)
            t->state = ((it->isSelected() ? TVIS_SELECTED : 0) | (it->isExpanded() ? TVIS_EXPANDED : 0) |
                        (tw->dropTarget == t->hItem ? TVIS_DROPHILITED : 0)) &
                       t->stateMask;
        return *result = 1, true;
    }
    default:
        return false;
    }
}

bool TabMessage(TabWidget* tb, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case TCM_INSERTITEM: {
        auto* t = reinterpret_cast<const TCITEM*>(lParam);
        if (!t) return *result = -1, true;
        int at = std::clamp(int(wParam), 0, tb->count());
        // The first tab added to an empty bar becomes the current one at once, which would
        // otherwise be announced as the user's choice.
        ++tb->byApi;
        at = tb->insertTab(at, (t->mask & TCIF_TEXT) ? Text(t->pszText) : QString());
        --tb->byApi;
        // Inserted at the place the bar reports, so value and tab keep the same index.
        tb->data.insert(tb->data.begin() + at, (t->mask & TCIF_PARAM) ? t->lParam : 0);
        return *result = at, true;
    }
    case TCM_GETITEMCOUNT:
        return *result = tb->count(), true;
    case TCM_DELETEITEM:
        if (int(wParam) < 0 || int(wParam) >= tb->count()) return *result = 0, true;
        // Removing the current tab makes the bar select another, and that is no click.
        ++tb->byApi;
        tb->removeTab(int(wParam));
        --tb->byApi;
        tb->data.erase(tb->data.begin() + int(wParam));
        return *result = 1, true;
    case TCM_DELETEALLITEMS:
        ++tb->byApi;
        while (tb->count()) tb->removeTab(0);
        --tb->byApi;
        tb->data.clear();
        return *result = 1, true;
    case TCM_GETCURSEL:
        return *result = tb->currentIndex(), true;
    case TCM_SETCURSEL: {
        // The answer is the tab selected before; -1 also stands for an index that does not exist,
        // which changes nothing.
        int old = tb->currentIndex();
        if (int(wParam) < 0 || int(wParam) >= tb->count()) return *result = -1, true;
        ++tb->byApi;
        tb->setCurrentIndex(int(wParam));
        --tb->byApi;
        return *result = old, true;
    }
    default:
        return false;
    }
}

}  // namespace

// The widget's real type decides which messages apply. Any other widget, or a null one, gives
// false and the message is left to the caller.
bool CommonControlMessage(QWidget* w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (auto* lw = dynamic_cast<ListWidget*>(w)) return ListMessage(lw, message, wParam, lParam, result);
    if (auto* tw = dynamic_cast<TreeWidget*>(w)) return TreeMessage(tw, message, wParam, lParam, result);
    if (auto* tb = dynamic_cast<TabWidget*>(w)) return TabMessage(tb, message, wParam, lParam, result);
    return false;
}

}  // namespace qt

// ---- helpers over the messages ---------------------------------------------------------------

int ListView_InsertColumn(HWND lv, int index, const char* text, int width, int fmt) {
    // The cast removes const because the structure serves both directions; inserting just reads
    // the text. A null text becomes an empty heading.
    LVCOLUMN c{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, fmt, width, const_cast<char*>(text ? text : ""), 0};
    return int(SendMessage(lv, LVM_INSERTCOLUMN, WPARAM(index), reinterpret_cast<LPARAM>(&c)));
}

int ListView_InsertItem(HWND lv, int index, const char* text, LPARAM data) {
    LVITEM it{LVIF_TEXT | LVIF_PARAM, index, 0, 0, 0, const_cast<char*>(text ? text : ""), 0, data};
    // Checked here because an answer of 0 would read as row 0.
    if (!IsWindow(lv)) return -1;
    return int(SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)));
}

bool ListView_SetItemText(HWND lv, int item, int subItem, const char* text) {
    LVITEM it{LVIF_TEXT, item, subItem, 0, 0, const_cast<char*>(text ? text : ""), 0, 0};
    return SendMessage(lv, LVM_SETITEMTEXT, WPARAM(item), reinterpret_cast<LPARAM>(&it)) != 0;
}

// Returns up to 1023 bytes, cut at the start of a character if longer. The buffer is emptied
// first, so a missing row or window gives an empty string.
std::string ListView_GetItemText(HWND lv, int item, int subItem) {
    char buf[1024];
    buf[0] = 0;
    LVITEM it{LVIF_TEXT, item, subItem, 0, 0, buf, int(sizeof buf), 0};
    SendMessage(lv, LVM_GETITEMTEXT, WPARAM(item), reinterpret_cast<LPARAM>(&it));
    return buf;
}

int ListView_GetItemCount(HWND lv) { return int(SendMessage(lv, LVM_GETITEMCOUNT, 0, 0)); }

int ListView_GetNextItem(HWND lv, int start, UINT flags) {
    if (!IsWindow(lv)) return -1;
    // The cast through intptr_t carries a start of -1 unchanged to the message, which reads it
    // back with its sign.
    return int(SendMessage(lv, LVM_GETNEXTITEM, WPARAM(intptr_t(start)), LPARAM(flags)));
}

// An item of -1 applies the state to all rows. Bits outside mask are left as they are.
bool ListView_SetItemState(HWND lv, int item, UINT state, UINT mask) {
    LVITEM it{LVIF_STATE, item, 0, state, mask, nullptr, 0, 0};
    return SendMessage(lv, LVM_SETITEMSTATE, WPARAM(intptr_t(item)), reinterpret_cast<LPARAM>(&it)) != 0;
}

UINT ListView_GetItemState(HWND lv, int item, UINT mask) {
    return UINT(SendMessage(lv, LVM_GETITEMSTATE, WPARAM(item), LPARAM(mask)));
}

// A row that does not exist gives 0, the same as a row whose value is 0.
LPARAM ListView_GetItemData(HWND lv, int item) {
    LVITEM it{LVIF_PARAM, item, 0, 0, 0, nullptr, 0, 0};
    SendMessage(lv, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
    return it.lParam;
}

void ListView_SetExtendedListViewStyle(HWND lv, uint32_t styles) {
    // The mask of 0 makes styles replace the whole set, so a style missing from it is switched
    // off.
    SendMessage(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(styles));
}

bool ListView_SetCheckState(HWND lv, int item, bool checked) {
    return ListView_SetItemState(lv, item, IndexToStateImageMask(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

bool ListView_GetCheckState(HWND lv, int item) {
    // A list without check boxes reports no state image and so counts as unchecked.
    return (ListView_GetItemState(lv, item, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) == IndexToStateImageMask(2);
}

// Each side is at least 1, so pictures can be scaled to the list's size.
HIMAGELIST ImageList_Create(int cx, int cy) { return new ImageListRecord{std::max(1, cx), std::max(1, cy), {}}; }

int ImageList_Add(HIMAGELIST list, HBITMAP bitmap) {
    if (!list || !bitmap) return -1;
    const QImage image = qt::BitmapToImage(bitmap);
    if (image.isNull()) return -1;
    // The picture is stretched to the list's size without keeping its proportions. The list stores
    // its own image, and the caller still owns the bitmap.
    list->pictures.push_back(image.scaled(list->cx, list->cy));
    return int(list->pictures.size()) - 1;
}

int ImageList_GetImageCount(HIMAGELIST list) { return list ? int(list->pictures.size()) : 0; }
// Controls hold the bare pointer, so a list still set on one has to be taken off it before this
// call.
void ImageList_Destroy(HIMAGELIST list) { delete list; }

bool ListView_SetItemImage(HWND lv, int item, int image) {
    LVITEM it{};
    it.mask = LVIF_IMAGE;
    it.iItem = item;
    it.iImage = image;
    return SendMessage(lv, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&it)) != 0;
}

// Gives -1 for a missing row as well as for a row without an image.
int ListView_GetItemImage(HWND lv, int item) {
    LVITEM it{};
    it.mask = LVIF_IMAGE;
    it.iItem = item;
    return SendMessage(lv, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it)) ? it.iImage : -1;
}

bool ListView_SetColumnText(HWND lv, int column, const char* text) {
    LVCOLUMN c{};
    c.mask = LVCF_TEXT;
    // A null text clears the heading, as Text turns it into an empty string.
    c.pszText = const_cast<char*>(text);
    return SendMessage(lv, LVM_SETCOLUMN, WPARAM(column), reinterpret_cast<LPARAM>(&c)) != 0;
}

bool ListView_GetItemRect(HWND lv, int item, RECT* rect) {
    return rect && IsWindow(lv) && SendMessage(lv, LVM_GETITEMRECT, WPARAM(item), reinterpret_cast<LPARAM>(rect)) != 0;
}

int ListView_HitTest(HWND lv, LVHITTESTINFO* info) {
    return info && IsWindow(lv) ? int(SendMessage(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))) : -1;
}

std::string ListView_GetColumnText(HWND lv, int column) {
    char text[260] = {};
    LVCOLUMN c{};
    c.mask = LVCF_TEXT;
    c.pszText = text;
    // Headings are returned up to 259 bytes, the last place being for the terminator.
    c.cchTextMax = int(sizeof text);
    SendMessage(lv, LVM_GETCOLUMN, WPARAM(column), reinterpret_cast<LPARAM>(&c));
    return text;
}

bool ListView_SetItemCount(HWND lv, int count) {
    return IsWindow(lv) && SendMessage(lv, LVM_SETITEMCOUNT, WPARAM(count), 0) != 0;
}

bool ListView_RedrawItems(HWND lv, int first, int last) {
    return IsWindow(lv) && SendMessage(lv, LVM_REDRAWITEMS, WPARAM(first), LPARAM(last)) != 0;
}

bool ListView_EditLabel(HWND lv, int item) { return SendMessage(lv, LVM_EDITLABEL, WPARAM(item), 0) != 0; }

bool ListView_DeleteItem(HWND lv, int item) { return SendMessage(lv, LVM_DELETEITEM, WPARAM(item), 0) != 0; }
bool ListView_DeleteAllItems(HWND lv) { return SendMessage(lv, LVM_DELETEALLITEMS, 0, 0) != 0; }

// The result is the new item's handle, or null when the parent is unknown. An unknown item in
// after puts the new one at the end.
HTREEITEM TreeView_InsertItem(HWND tv, HTREEITEM parent, const char* text, LPARAM data, HTREEITEM after) {
    TVINSERTSTRUCT is{};
    is.hParent = parent;
    is.hInsertAfter = after;
    is.item.mask = TVIF_TEXT | TVIF_PARAM;
    is.item.pszText = const_cast<char*>(text ? text : "");
    is.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(SendMessage(tv, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&is)));
}

bool TreeView_Expand(HWND tv, HTREEITEM item, UINT action) {
    return SendMessage(tv, TVM_EXPAND, action, reinterpret_cast<LPARAM>(item)) != 0;
}

bool TreeView_SelectItem(HWND tv, HTREEITEM item) {
    return SendMessage(tv, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
}

// The current item is found without a starting item, so null is passed for it.
HTREEITEM TreeView_GetSelection(HWND tv) { return TreeView_GetNextItem(tv, nullptr, TVGN_CARET); }

HTREEITEM TreeView_GetNextItem(HWND tv, HTREEITEM item, UINT relation) {
    return reinterpret_cast<HTREEITEM>(SendMessage(tv, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

std::string TreeView_GetItemText(HWND tv, HTREEITEM item) {
    char buf[1024];
    buf[0] = 0;
    TVITEM t{TVIF_TEXT | TVIF_HANDLE, item, 0, 0, buf, int(sizeof buf), 0};
    SendMessage(tv, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t));
    return buf;
}

// An unknown handle gives 0, because the structure's value starts at 0 and stays so.
LPARAM TreeView_GetItemData(HWND tv, HTREEITEM item) {
    TVITEM t{TVIF_PARAM | TVIF_HANDLE, item, 0, 0, nullptr, 0, 0};
    SendMessage(tv, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t));
    return t.lParam;
}

bool TreeView_DeleteItem(HWND tv, HTREEITEM item) {
    return SendMessage(tv, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)) != 0;
}

HTREEITEM TreeView_InsertItemWithImages(HWND tv, HTREEITEM parent, const char* text, LPARAM data, int image,
                                        int selectedImage, HTREEITEM after) {
    TVINSERTSTRUCT is{};
    is.hParent = parent;
    is.hInsertAfter = after;
    is.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    is.item.pszText = const_cast<char*>(text ? text : "");
    is.item.lParam = data;
    // A selectedImage of -1 makes the normal picture show while the item is selected too.
    is.item.iImage = image;
    is.item.iSelectedImage = selectedImage;
    return reinterpret_cast<HTREEITEM>(SendMessage(tv, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&is)));
}

bool TreeView_SetItemImages(HWND tv, HTREEITEM item, int image, int selectedImage) {
    TVITEM t{TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE, item, 0, 0, nullptr, 0, 0};
    t.iImage = image;
    t.iSelectedImage = selectedImage;
    return SendMessage(tv, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&t)) != 0;
}

// Either pointer may be null. On failure neither target is written.
bool TreeView_GetItemImages(HWND tv, HTREEITEM item, int* image, int* selectedImage) {
    TVITEM t{TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE, item, 0, 0, nullptr, 0, 0};
    if (!SendMessage(tv, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t))) return false;
    if (image) *image = t.iImage;
    if (selectedImage) *selectedImage = t.iSelectedImage;
    return true;
}

HIMAGELIST TreeView_SetImageList(HWND tv, HIMAGELIST list) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(tv, TVM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)));
}

bool TreeView_SetItemText(HWND tv, HTREEITEM item, const char* text) {
    TVITEM t{TVIF_HANDLE | TVIF_TEXT, item, 0, 0, const_cast<char*>(text ? text : ""), 0, 0};
    return SendMessage(tv, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&t)) != 0;
}

UINT TreeView_GetItemState(HWND tv, HTREEITEM item, UINT mask) {
    TVITEM t{TVIF_HANDLE | TVIF_STATE, item, 0, mask, nullptr, 0, 0};
    // The mask travels in stateMask, and an unknown item reads as 0.
    return SendMessage(tv, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t)) ? t.state : 0;
}

bool TreeView_EnsureVisible(HWND tv, HTREEITEM item) {
    return SendMessage(tv, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)) != 0;
}

// The rectangle is used in both directions: the item's handle goes out in its first bytes and the
// answer comes back over it. After a failure it still holds the handle, not a usable rectangle.
bool TreeView_GetItemRect(HWND tv, HTREEITEM item, RECT* rect, bool labelOnly) {
    if (!rect) return false;
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    return SendMessage(tv, TVM_GETITEMRECT, labelOnly ? 1 : 0, reinterpret_cast<LPARAM>(rect)) != 0;
}

HTREEITEM TreeView_HitTest(HWND tv, TVHITTESTINFO* info) {
    return reinterpret_cast<HTREEITEM>(SendMessage(tv, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}

bool TreeView_SelectDropTarget(HWND tv, HTREEITEM item) {
    return SendMessage(tv, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item)) != 0;
}

bool TreeView_EditLabel(HWND tv, HTREEITEM item) {
    return SendMessage(tv, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(item)) != 0;
}

int TabCtrl_InsertItem(HWND tab, int index, const char* text, LPARAM data) {
    TCITEM t{TCIF_TEXT | TCIF_PARAM, const_cast<char*>(text ? text : ""), 0, data};
    // Without a window the answer would be 0 and look like the first tab.
    if (!IsWindow(tab)) return -1;
    return int(SendMessage(tab, TCM_INSERTITEM, WPARAM(index), reinterpret_cast<LPARAM>(&t)));
}

int TabCtrl_GetCurSel(HWND tab) { return IsWindow(tab) ? int(SendMessage(tab, TCM_GETCURSEL, 0, 0)) : -1; }

int TabCtrl_SetCurSel(HWND tab, int index) {
    return IsWindow(tab) ? int(SendMessage(tab, TCM_SETCURSEL, WPARAM(index), 0)) : -1;
}

// ---- colour and font dialogs ------------------------------------------------------------------

namespace {
// A test's answer for the next colour dialog; g_nextFont below is the same for fonts. Empty in
// normal use, when the user answers.
std::function<bool(COLORREF*)> g_nextColor;
std::function<bool(LOGFONT*)> g_nextFont;

QColor ToQ(COLORREF c) { return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))); }
COLORREF FromQ(const QColor& c) { return RGB(uint32_t(c.red()), uint32_t(c.green()), uint32_t(c.blue())); }

QFont QFontOf(const LOGFONT& lf) {
    QFont f;
    // The font is made the way any other of the program's fonts is and then converted, so the
    // dialog starts with the face the program would really show. The handle is deleted once it has
    // been converted.
    if (HFONT h = CreateFontIndirect(&lf)) {
        f = qt::FontToQFont(h);
        DeleteObject(h);
    }
    return f;
}

void ToLogFont(const QFont& f, LOGFONT* lf) {
    std::string face = f.family().toStdString();
    std::memset(lf->lfFaceName, 0, sizeof lf->lfFaceName);
    // One byte is held back, so the cleared field always ends in a zero; a longer family name is
    // cut.
    std::strncpy(lf->lfFaceName, face.c_str(), sizeof lf->lfFaceName - 1);
    // A font sized in points is converted at 96 dots per inch and rounded: 9 points give 9 * 96 /
    // 72 + 0.5 = 12.5, so 12 pixels. The negative height below marks it as the character height.
    int px = f.pixelSize() > 0 ? f.pixelSize() : int(f.pointSizeF() * 96.0 / 72.0 + 0.5);
    lf->lfHeight = -px;
    lf->lfWidth = 0;
    lf->lfWeight = f.bold() ? FW_BOLD : FW_NORMAL;
    // Weights between or beyond the two common ones are kept as numbers, replacing the choice made
    // from bold().
    if (f.weight() != QFont::Normal && f.weight() != QFont::Bold) lf->lfWeight = int(f.weight());
    lf->lfItalic = f.italic() ? 1 : 0;
    lf->lfUnderline = f.underline() ? 1 : 0;
    lf->lfStrikeOut = f.strikeOut() ? 1 : 0;
}
}  // namespace

// The colour is written only on acceptance, while the custom colours are copied back either way,
// since the user may have changed them before cancelling. customColors, if given, must have room
// for 16 entries.
bool ChooseColorDialog(HWND owner, COLORREF* color, COLORREF* customColors) {
    if (!color || !qt::OnUiThread()) return false;
    if (customColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, ToQ(customColors[i]));
    QColorDialog dlg(ToQ(*color), qt::WidgetOf(owner));
    dlg.setOption(QColorDialog::DontUseNativeDialog);
    dlg.setWindowModality(Qt::ApplicationModal);
    if (g_nextColor) {
        // The answer is taken out before use, so it serves one dialog. The explicit null is needed
        // because a moved-from function is not guaranteed to be empty.
        auto fn = std::move(g_nextColor);
        g_nextColor = nullptr;
        QPointer<QColorDialog> d(&dlg);
        // Set up before exec, whose event loop then runs it with the dialog open. The answer sees
        // the current colour, may change it and decides between accept and reject.
        QTimer::singleShot(0, &dlg, [d, fn] {
            COLORREF c = FromQ(d->currentColor());
            bool ok = fn(&c);
            // The answer may have closed down the dialog, so the guarded pointer is tested before
            // it is used.
            if (!d) return;
            d->setCurrentColor(ToQ(c));
            if (ok) d->accept();
            else d->reject();
        });
    }
    bool ok = dlg.exec() == QDialog::Accepted;
    if (ok) *color = FromQ(dlg.currentColor());
    if (customColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) customColors[i] = FromQ(QColorDialog::customColor(i));
    return ok;
}

// The colour parameter is not used. The font is written back only on acceptance.
bool ChooseFontDialog(HWND owner, LOGFONT* lf, COLORREF*) {
    if (!lf || !qt::OnUiThread()) return false;
    QFontDialog dlg(QFontOf(*lf), qt::WidgetOf(owner));
    dlg.setOption(QFontDialog::DontUseNativeDialog);
    dlg.setWindowModality(Qt::ApplicationModal);
    if (g_nextFont) {
        auto fn = std::move(g_nextFont);
        g_nextFont = nullptr;
        QPointer<QFontDialog> d(&dlg);
        // As for colours, this runs inside exec. The answer works on a LOGFONT, which is turned
        // into a font again before the dialog ends.
        QTimer::singleShot(0, &dlg, [d, fn] {
            LOGFONT cur{};
            ToLogFont(d->currentFont(), &cur);
            bool ok = fn(&cur);
            if (!d) return;
            d->setCurrentFont(QFontOf(cur));
            if (ok) d->accept();
            else d->reject();
        });
    }
    if (dlg.exec() != QDialog::Accepted) return false;
    ToLogFont(dlg.selectedFont(), lf);
    return true;
}

// ---- dropped files ---------------------------------------------------------------------------

struct DropRecord {
    // An HDROP points at one of these records. The paths are copies, so they stay readable until
    // DragFinish.
    std::vector<std::string> paths;
    POINT pt;
};

namespace qt {
void DeliverDrop(HWND hwnd, const std::vector<std::string>& paths, int x, int y) {
    if (!IsWindow(hwnd) || paths.empty()) return;
    // The record passes to the window that handles WM_DROPFILES, which has to free it with
    // DragFinish. An empty list of paths sends nothing.
    auto* rec = new DropRecord{paths, POINT{x, y}};
    SendMessage(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(rec), 0);
}
}  // namespace qt

bool DragAcceptFiles(HWND hwnd, bool accept) {
    QWidget* w = qt::WidgetOf(hwnd);
    if (!w || !qt::OnUiThread()) return false;
    // Two switches are kept in step: the backend's own flag and the widget's, without which the
    // toolkit offers it no drops.
    qt::BackendOf(hwnd)->acceptFiles = accept;
    w->setAcceptDrops(accept);
    return true;
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
    if (!drop) return 0;
    // The index 0xFFFFFFFF asks for the number of files. A null buffer asks for a path's length
    // without its terminator, so the caller needs one byte more for the copy.
    if (index == 0xFFFFFFFFu) return UINT(drop->paths.size());
    if (index >= drop->paths.size()) return 0;
    const std::string& p = drop->paths[index];
    if (!buffer) return UINT(p.size());
    return UINT(CopyOut(p, buffer, int(size)));
}

bool DragQueryPoint(HDROP drop, POINT* point) {
    if (!drop || !point) return false;
    *point = drop->pt;
    return true;
}

void DragFinish(HDROP drop) { delete drop; }

// ---- test hooks ---------------------------------------------------------------------------------

namespace test {

void OnNextColorDialog(std::function<bool(COLORREF*)> fn) { g_nextColor = std::move(fn); }
void OnNextFontDialog(std::function<bool(LOGFONT*)> fn) { g_nextFont = std::move(fn); }

bool ClickToolBarButton(HWND toolBar, UINT id) {
    auto* tb = dynamic_cast<ToolBar*>(FromHandle(toolBar));
    if (!tb) return false;
    int i = tb->CommandToIndex(id);
    QWidget* host = qt::WidgetOf(toolBar);
    if (i < 0 || !host) return false;
    RECT r{};
    tb->GetItemRect(i, &r);
    for (QToolButton* b : host->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        // The button is recognised by its place, as GetItemRect computes it the way Rebuild laid
        // it out. The arrow check leaves out the drop-down parts.
        if (b->geometry().topLeft() != QPoint(r.left, r.top) || b->arrowType() != Qt::NoArrow) continue;
        if (!b->isEnabled()) return false;
        b->click();
        return true;
    }
    return false;
}

std::string GetToolBarTip(HWND toolBar, UINT id) {
    auto* tb = dynamic_cast<ToolBar*>(FromHandle(toolBar));
    ToolButton b;
    // An unknown id gives the index -1, which GetButton refuses.
    if (!tb || !tb->GetButton(tb->CommandToIndex(id), &b)) return {};
    QWidget* host = qt::WidgetOf(toolBar);
    RECT r{};
    tb->GetItemRect(tb->CommandToIndex(id), &r);
    // Buttons replaced by a rebuild stay children until the event loop deletes them, but they are
    // hidden, so the test for hidden ones finds the present button.
    for (QToolButton* w : host->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (!w->isHidden() && w->geometry().topLeft() == QPoint(r.left, r.top) && w->arrowType() == Qt::NoArrow)
            return w->toolTip().toStdString();
    return {};
}

bool ClickListItem(HWND listView, int item, bool doubleClick) {
    auto* lw = dynamic_cast<ListWidget*>(qt::ControlWidget(listView));
    if (!lw || !lw->isEnabled()) return false;
    QTreeWidgetItem* it = item >= 0 && item < lw->topLevelItemCount() ? lw->topLevelItem(item) : nullptr;
    if (item >= 0 && !it) return false;
    if (it) {
        lw->setCurrentItem(it, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The signals are raised directly, so the notifications go out without any mouse event. A
        // negative item stands for a click on empty space and clears the selection.
        emit lw->itemClicked(it, 0);
        if (doubleClick) emit lw->itemDoubleClicked(it, 0);
    } else {
        lw->clearSelection();
        ListClick(lw, nullptr, 0, doubleClick ? NM_DBLCLK : NM_CLICK);
    }
    return true;
}

bool MouseOnListItem(HWND listView, int item, bool rightButton, bool doubleClick, uint32_t keys, int column) {
    auto* lw = dynamic_cast<ListWidget*>(qt::ControlWidget(listView));
    if (!lw || !lw->isEnabled() || item < 0 || item >= lw->topLevelItemCount()) return false;
    QTreeWidgetItem* it = lw->topLevelItem(item);
    lw->scrollToItem(it);
    // A column out of range is brought to the nearest existing one.
    const QRect v = lw->visualRect(lw->indexFromItem(it, std::clamp(column, 0, std::max(0, lw->columnCount() - 1))));
    if (v.isEmpty()) return false;
    const QPoint at = v.center();
    Qt::KeyboardModifiers mods;
    if (keys & MK_SHIFT) mods |= Qt::ShiftModifier;
    if (keys & MK_CONTROL) mods |= Qt::ControlModifier;
    const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
    QWidget* vp = lw->viewport();
    // A click gives the list the focus, as the window system does for a real one.
    if (lw->focusPolicy() & Qt::ClickFocus) lw->setFocus(Qt::MouseFocusReason);
    std::vector<QEvent::Type> events{QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    // A double click is sent as the four events a user causes: press, release, double click,
    // release.
    if (doubleClick) events.insert(events.end(), {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease});
    QPointer<QWidget> alive(vp);
    for (QEvent::Type type : events) {
        // A notification may destroy the list between two events, so the viewport is checked
        // before each.
        if (!alive) break;
        QMouseEvent ev(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), mods);
        QApplication::sendEvent(vp, &ev);
    }
    return true;
}

bool StartListDrag(HWND listView, int item, bool rightButton) {
    auto* lw = dynamic_cast<ListWidget*>(qt::ControlWidget(listView));
    if (!lw || !lw->isEnabled() || item < 0 || item >= lw->topLevelItemCount()) return false;
    QTreeWidgetItem* it = lw->topLevelItem(item);
    lw->scrollToItem(it);
    const QRect v = lw->visualRect(lw->indexFromItem(it, 0));
    if (v.isEmpty()) return false;
    const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
    QWidget* vp = lw->viewport();
    const QPoint from = v.center();
    // Two pixels more than the drag distance are enough for the list to announce a drag: with a
    // distance of 10 the mouse moves by 12. No release follows, so the drag stays open.
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 2, 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), vp->mapToGlobal(QPointF(from)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    return lw->dragStarted;
}

bool ClickListColumn(HWND listView, int column) {
    auto* lw = dynamic_cast<ListWidget*>(qt::ControlWidget(listView));
    if (!lw || !lw->isEnabled() || column < 0 || column >= lw->columnCount()) return false;
    // Raises the header's signal itself, and the parent gets LVN_COLUMNCLICK.
    emit lw->header()->sectionClicked(column);
    return true;
}

// A press and release of one button at a point of a view's viewport; stops when `gone` (if
// given) is no window any more after the press.
static void ClickViewport(QWidget* vp, QPoint at, Qt::MouseButton button, HWND gone) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent ev(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button,
                       type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &ev);
        if (gone && !IsWindow(gone)) break;
    }
}

bool ClickListCheckBox(HWND listView, int item) {
    auto* lw = dynamic_cast<ListWidget*>(qt::ControlWidget(listView));
    if (!lw || !lw->isEnabled() || item < 0 || item >= lw->topLevelItemCount()) return false;
    QTreeWidgetItem* it = lw->topLevelItem(item);
    lw->scrollToItem(it);
    QRect box;
    const QRect row = lw->visualItemRect(it);
    // Called for the box's rectangle, which it reports even though the row's centre may miss the
    // box.
    lw->CheckboxAt(row.center(), &box);
    const QPoint at = box.center();
    // Confirms that the box's centre really hits this row's box. A list without check boxes fails
    // here.
    if (lw->CheckboxAt(at) != it) return false;
    ClickViewport(lw->viewport(), at, Qt::LeftButton, nullptr);
    return true;
}

bool EndListLabelEdit(HWND listView, const char* text) {
    auto* lw = dynamic_cast<ListWidget*>(qt::ControlWidget(listView));
    if (!lw || !lw->labelEdit) return false;
    QLineEdit* e = lw->labelEdit;
    if (text) {
        e->selectAll();
        e->insert(Text(text));
    }
    // Goes through the editor's key handling, so the edit ends as if typed: Return accepts the
    // text, and a null text sends Escape.
    QKeyEvent press(QEvent::KeyPress, text ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(e, &press);
    return true;
}

bool ClickTreeItem(HWND treeView, void* item, bool doubleClick) {
    auto* tw = dynamic_cast<TreeWidget*>(qt::ControlWidget(treeView));
    if (!tw || !tw->isEnabled()) return false;
    QTreeWidgetItem* it = tw->Find(static_cast<HTREEITEM>(item));
    if (!it) return false;
    // Selected without raising byApi, so the parent sees the change as the user's.
    tw->setCurrentItem(it);
    if (doubleClick) emit tw->itemDoubleClicked(it, 0);
    return true;
}

bool ListViewDrawnText(HWND listView, int item, int subItem, std::string* text, bool* rightAligned) {
    auto* lw = dynamic_cast<ListWidget*>(qt::ControlWidget(listView));
    if (!lw || !lw->OwnerData() || item < 0 || item >= lw->topLevelItemCount()) return false;
    // The record is cleared before the forced repaint, so what is found afterwards was painted
    // just now. A cell that was not painted gives false.
    lw->drawn.clear();
    lw->scrollToItem(lw->topLevelItem(item));
    lw->viewport()->grab();
    const auto at = lw->drawn.find({item, subItem});
    if (at == lw->drawn.end()) return false;
    if (text) *text = at->second.first;
    if (rightAligned) *rightAligned = at->second.second;
    return true;
}

// A test's press on a tree item: the enabled tree, the item scrolled into view, its rectangle.
static bool ShownTreeItem(HWND treeView, void* item, TreeWidget** tw, QTreeWidgetItem** it, QRect* rect) {
    *tw = dynamic_cast<TreeWidget*>(qt::ControlWidget(treeView));
    if (!*tw || !(*tw)->isEnabled()) return false;
    *it = (*tw)->Find(static_cast<HTREEITEM>(item));
    if (!*it) return false;
    (*tw)->scrollToItem(*it);
    *rect = (*tw)->visualItemRect(*it);
    return !rect->isEmpty();
}

bool ClickTreeItemLabel(HWND treeView, void* item) {
    TreeWidget* tw = nullptr;
    QTreeWidgetItem* it = nullptr;
    QRect v;
    if (!ShownTreeItem(treeView, item, &tw, &it, &v)) return false;
    const auto [image, text] = LabelSpan(tw, it);
    // Aims at the middle of the text. With an icon part of 20 and a text part of 46, that is 43
    // pixels from the item's left edge.
    const QPoint at(v.left() + image + std::max(1, text / 2), v.center().y());
    ClickViewport(tw->viewport(), at, Qt::LeftButton, treeView);
    return true;
}

bool ClickTreeItemButton(HWND treeView, void* item) {
    TreeWidget* tw = nullptr;
    QTreeWidgetItem* it = nullptr;
    QRect v;
    if (!ShownTreeItem(treeView, item, &tw, &it, &v)) return false;
    // Half an indentation left of the item lies in the strip that TVM_HITTEST calls the item's
    // button.
    const QPoint at(v.left() - tw->indentation() / 2, v.center().y());
    ClickViewport(tw->viewport(), at, Qt::LeftButton, nullptr);
    return true;
}

bool RightClickTreeItem(HWND treeView, void* item) {
    TreeWidget* tw = nullptr;
    QTreeWidgetItem* it = nullptr;
    QRect v;
    if (!ShownTreeItem(treeView, item, &tw, &it, &v)) return false;
    // Eight pixels past the picture lands on the label's beginning, even for a short text.
    const QPoint at(v.left() + (it->icon(0).isNull() ? 0 : tw->iconSize().width()) + 8, v.center().y());
    ClickViewport(tw->viewport(), at, Qt::RightButton, nullptr);
    return true;
}

bool StartTreeDrag(HWND treeView, void* item, bool rightButton) {
    TreeWidget* tw = nullptr;
    QTreeWidgetItem* it = nullptr;
    QRect v;
    if (!ShownTreeItem(treeView, item, &tw, &it, &v)) return false;
    const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
    QWidget* vp = tw->viewport();
    const QPoint from(v.left() + (it->icon(0).isNull() ? 0 : tw->iconSize().width()) + 8, v.center().y());
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 2, 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), vp->mapToGlobal(QPointF(from)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    // Kept so that ReleaseTreeDrag can let go of the button at the place where this drag stopped.
    tw->dragTo = to;
    return tw->dragStarted;
}

bool ReleaseTreeDrag(HWND treeView, bool rightButton) {
    auto* tw = dynamic_cast<TreeWidget*>(qt::ControlWidget(treeView));
    if (!tw) return false;
    // The button should be the one the drag began with, as no record of it is kept in the tree.
    const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
    QWidget* vp = tw->viewport();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(tw->dragTo), vp->mapToGlobal(QPointF(tw->dragTo)), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
    return true;
}

bool EndTreeLabelEdit(HWND treeView, const char* text) {
    auto* tw = dynamic_cast<TreeWidget*>(qt::ControlWidget(treeView));
    if (!tw || !tw->labelEdit) return false;
    QLineEdit* e = tw->labelEdit;
    if (text) {
        e->selectAll();
        e->insert(Text(text));
    }
    // Sent to the editor like a typed key; it ends the edit through EndTreeEdit, and the parent
    // decides about the text.
    QKeyEvent press(QEvent::KeyPress, text ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(e, &press);
    return true;
}

bool ClickTab(HWND tab, int index) {
    auto* tb = dynamic_cast<TabWidget*>(qt::ControlWidget(tab));
    if (!tb || !tb->isEnabled() || index < 0 || index >= tb->count()) return false;
    // Set without raising byApi, so TCN_SELCHANGE is sent. Choosing the tab that is already
    // current changes nothing and sends nothing.
    tb->setCurrentIndex(index);
    return true;
}

bool DropFiles(HWND hwnd, const std::vector<std::string>& paths, int x, int y) {
    HWND target = qt::DropTarget(hwnd);
    if (!target) return false;
    POINT p{x, y};
    if (target != hwnd) {
        // The window that accepts the drop may be another than the one named, so the point goes
        // through screen coordinates into the target's own.
        ClientToScreen(hwnd, &p);
        ScreenToClient(target, &p);
    }
    qt::Backend* be = qt::BackendOf(target);
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& s : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(s)));
    mime->setUrls(urls);
    // The event counts from the widget's corner, which includes the frame, so the non-client
    // insets are added to the client point.
    QPointF at(p.x + be->ncLeft, p.y + be->ncTop);
    QDropEvent ev(at, Qt::CopyAction, mime, Qt::NoButton, Qt::NoModifier);
    be->widget->TakeDrop(&ev);
    // The event does not own the data, so it is deleted here once the drop has been handled.
    delete mime;
    return ev.isAccepted();
}

}  // namespace test

}  // namespace ui
