// Toolkit side of the frames: the menu bar over the toolkit's menus, and the caption and
// border of MDI child frames, drawn and hit-tested in their non-client area.
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/ui/qt/Window_qt.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <memory>

namespace ui::qt {

namespace {

const char* const kMenuBarName = "korMenuBar";

// Looks the bar up by object name among the window's direct children, so a bar whose name has been
// cleared no longer counts as the frame's menu bar. Gives null when the window has no widget or no
// bar.
QMenuBar* MenuBarOf(HWND h) {
    QWidget* w = WidgetOf(h);
    return w ? w->findChild<QMenuBar*>(kMenuBarName, Qt::FindDirectChildrenOnly) : nullptr;
}

// Packs the id or position into the low word and the flags into the high word. The window check
// matters because menu signals call this, and a handler may have destroyed the frame by then.
void SendMenuSelect(HWND frame, UINT id, UINT flags) {
    if (IsWindow(frame)) SendMessage(frame, WM_MENUSELECT, MAKEWPARAM(id, flags), 0);
}

using Items = std::shared_ptr<const std::vector<MenuItem>>;

// Fills a popup as it opens: every command item gets its update through the frame.
void FillPopup(QMenu* menu, HWND frame, const std::vector<MenuItem>& items, Items keep, int topIndex) {
    // The popup is rebuilt on each opening, so command states are those of the moment it is shown.
    menu->clear();
    auto* fw = dynamic_cast<FrameWindow*>(FromHandle(frame));
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = items[i];
        if (it.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        if (!it.items.empty() || (it.flags & MF_POPUP)) {
            QMenu* sub = AddPopupMenu(menu, it);
            // The pointer leads into the vector owned by keep. The closure below captures keep as
            // well, which holds that vector alive for as long as the submenu can still open.
            const std::vector<MenuItem>* subItems = &it.items;
            // Submenus are filled only when they open. They pass -1 as topIndex, so a nested popup
            // can't receive the window list.
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, frame, subItems, keep] {
                if (IsWindow(frame)) FillPopup(sub, frame, *subItems, keep, -1);
            });
            // For a popup item the message carries its position in the list, not a command id;
            // MF_POPUP tells the receiver which of the two it is.
            QObject::connect(sub->menuAction(), &QAction::hovered, sub,
                             [frame, i] { SendMenuSelect(frame, UINT(i), MF_POPUP); });
            continue;
        }
        CmdUI ui = CmdUIFor(it);
        if (fw) fw->UpdateCommand(&ui);
        // UpdateCommand runs frame code that may destroy the frame, so filling stops before the
        // menu or fw is used again.
        if (!IsWindow(frame)) return;
        QAction* a = AddCommandAction(menu, it.id, ui);
        UINT id = it.id;
        QObject::connect(a, &QAction::hovered, a, [frame, id] { SendMenuSelect(frame, id, 0); });
        QObject::connect(a, &QAction::triggered, a, [frame, id] {
            if (IsWindow(frame)) SendMessage(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        });
    }
    // The window list of an MDI frame.
    auto* mdi = dynamic_cast<MdiFrame*>(fw);
    // windowMenuIndex is compared with the position in the top-level item list. The test for a
    // non-negative index keeps a nested popup's -1 from matching a frame whose own index is -1.
    if (mdi && topIndex >= 0 && topIndex == mdi->windowMenuIndex) {
        int n = 0;
        MdiChild* active = mdi->MdiGetActive();
        for (MdiChild* c : mdi->GetMdiChildren()) {
            // Hidden children take no number, so the ids follow the visible ones without gaps.
            // With three children and the second hidden, the first gets kFirstMdiChildCommand and
            // the third gets that plus 1.
            if (!IsWindowVisible(c->Handle())) continue;
            // The separator goes in once, before the first listed window, and only if ordinary
            // items stand above it.
            if (n == 0 && !items.empty()) menu->addSeparator();
            UINT id = kFirstMdiChildCommand + UINT(n);
            QAction* a = menu->addAction(QString::fromUtf8(mdi->WindowListText(c, n).c_str()));
            a->setData(id);
            a->setCheckable(true);
            a->setChecked(c == active);
            QObject::connect(a, &QAction::triggered, a, [frame, id] {
                if (IsWindow(frame)) SendMessage(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
            });
            ++n;
        }
    }
}

}  // namespace

// Rebuilds the frame's menu bar from a copy of the items, or removes the bar when items is null.
// Later edits to the caller's vector show only after another call.
void SetMenuBar(HWND frame, const std::vector<MenuItem>* items) {
    QWidget* host = WidgetOf(frame);
    if (!host) return;
    Backend* be = BackendOf(frame);
    QMenuBar* bar = MenuBarOf(frame);
    if (!items) {
        if (bar) {
            bar->hide();
            bar->deleteLater();
            // Deletion is deferred, so the old bar stays a child of the host for a while. Without
            // its name MenuBarOf can't find it, and a following call creates a fresh bar instead
            // of reusing the dying one.
            bar->setObjectName(QString());
        }
        be->menuHeight = 0;
        be->layoutNonClient = nullptr;
        UpdateNonClient(frame);
        return;
    }
    if (!bar) {
        bar = new QMenuBar(host);
        bar->setObjectName(kMenuBarName);
        // Keeps the bar inside the window on platforms with a system-wide menu bar; the height and
        // geometry set below rely on that.
        bar->setNativeMenuBar(false);
        bar->show();
    }
    bar->clear();
    // The closures hold pointers into this shared copy. It is const, so its elements never move.
    Items keep = std::make_shared<const std::vector<MenuItem>>(*items);
    HMENU handle = nullptr;
    if (auto* fw = dynamic_cast<FrameWindow*>(FromHandle(frame))) handle = fw->GetMenu();
    for (size_t i = 0; i < keep->size(); ++i) {
        const MenuItem& it = (*keep)[i];
        // Separators aren't shown in the bar but still count as positions: in File, separator,
        // Help, the index sent for Help is 2.
        if (it.flags & MF_SEPARATOR) continue;
        // A top-level entry without a popup acts as a direct command. Its enabled state comes from
        // the flags alone, with no UpdateCommand call.
        if (it.items.empty() && !(it.flags & MF_POPUP)) {
            QAction* a = bar->addAction(QString::fromUtf8(it.text.c_str()));
            UINT id = it.id;
            a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
            QObject::connect(a, &QAction::triggered, a, [frame, id] {
                if (IsWindow(frame)) SendMessage(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
            });
            continue;
        }
        QMenu* m = bar->addMenu(QString::fromUtf8(it.text.c_str()));
        m->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
        const std::vector<MenuItem>* sub = &it.items;
        int index = int(i);
        // The frame hears WM_INITMENU, then WM_MENUSELECT, then WM_INITMENUPOPUP, and only then is
        // the popup filled, so its handlers can prepare state that UpdateCommand reads. Each
        // message may destroy the frame, hence the check after each one.
        QObject::connect(m, &QMenu::aboutToShow, m, [m, frame, sub, keep, index, handle] {
            if (!IsWindow(frame)) return;
            SendMessage(frame, WM_INITMENU, reinterpret_cast<WPARAM>(handle), 0);
            if (!IsWindow(frame)) return;
            SendMenuSelect(frame, UINT(index), MF_POPUP);
            if (!IsWindow(frame)) return;
            SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(handle), MAKELPARAM(uint32_t(index), 0));
            if (IsWindow(frame)) FillPopup(m, frame, *sub, keep, index);
        });
        // Flags of 0xFFFF with no menu handle are the Win32 convention for a closed menu.
        QObject::connect(m, &QMenu::aboutToHide, m, [frame] { SendMenuSelect(frame, 0, 0xFFFF); });
    }
    // Measured after the entries are added, since the size hint depends on them.
    be->menuHeight = bar->sizeHint().height();
    // The layout hook can outlive the bar; the guarded pointer turns null when the bar is deleted,
    // and the hook then does nothing.
    QPointer<QMenuBar> guard(bar);
    be->layoutNonClient = [frame, guard] {
        if (!guard || !IsWindow(frame)) return;
        Backend* b = BackendOf(frame);
        int e = b->ncBorder + b->frameEdge;
        // The bar sits below border, edge and caption. With ncBorder 0, frameEdge 3, captionHeight
        // 18 and a widget 300 wide, it starts at (3, 21) and is 294 wide.
        guard->setGeometry(e, e + b->captionHeight, b->widget->width() - 2 * e, b->menuHeight);
    };
    UpdateNonClient(frame);
    be->layoutNonClient();
}

std::string ActiveMenuBarTitleOf(HWND frame) {
    QMenuBar* bar = MenuBarOf(frame);
    QAction* a = bar ? bar->activeAction() : nullptr;
    return a ? a->text().toStdString() : std::string();
}

void RaiseWindow(HWND hwnd) {
    if (QWidget* w = WidgetOf(hwnd)) {
        w->raise();
        // Child windows are only raised among their siblings; StackToTop is for windows without
        // WS_CHILD.
        if (!(hwnd->wr_Style & WS_CHILD)) StackToTop(hwnd);
    }
}

namespace {

// BoxesOf and SetChildCaption both use these sizes, so the reserved area, the drawing and the hit
// test agree.
constexpr int kEdge = 3;
constexpr int kCaption = 18;

struct Boxes {
    QRect close, max, min, caption, icon;
};

// Computes the boxes from the current width, in widget coordinates, for both painting and mouse
// handling. At width 200 close starts at x 179, max at 161 and min at 145, all at y 5; max and min
// touch, while two pixels separate max from close.
Boxes BoxesOf(const QWidget* w) {
    Boxes b;
    b.caption = QRect(kEdge, kEdge, w->width() - 2 * kEdge, kCaption);
    int y = kEdge + 2, x = w->width() - kEdge - 2 - 16;
    b.close = QRect(x, y, 16, 14);
    b.max = QRect(x - 18, y, 16, 14);
    b.min = QRect(x - 34, y, 16, 14);
    b.icon = QRect(kEdge + 1, kEdge + 1, 16, 16);
    return b;
}

bool IsActiveChild(HWND h) {
    auto* c = dynamic_cast<MdiChild*>(FromHandle(h));
    return c && c->GetMdiFrame() && c->GetMdiFrame()->MdiGetActive() == c;
}

// The kind numbers match DragState::box: 0 close, 1 maximise, 2 minimise. The dark lines come
// after the light ones and so own the shared corners, which makes the box look raised.
void DrawBox(QPainter& p, const QRect& r, int kind, bool maximized) {
    p.fillRect(r, QColor(212, 208, 200));
    p.setPen(QColor(255, 255, 255));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(64, 64, 64));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(QColor(0, 0, 0));
    QRect g = r.adjusted(4, 3, -4, -3);
    if (kind == 0) {  // close
        p.drawLine(g.topLeft(), g.bottomRight());
        p.drawLine(g.bottomLeft(), g.topRight());
    } else if (kind == 1) {  // maximise / restore
        if (maximized) g = g.adjusted(0, 2, -2, 0);
        p.drawRect(g);
        p.drawLine(g.left(), g.top() + 1, g.right(), g.top() + 1);
    } else {  // minimise
        p.drawLine(g.left(), g.bottom(), g.right() - 2, g.bottom());
        p.drawLine(g.left(), g.bottom() - 1, g.right() - 2, g.bottom() - 1);
    }
}

void PaintCaption(HWND h, QPainter& p) {
    if (!IsWindow(h)) return;
    QWidget* w = BackendOf(h)->widget;
    QRect r(0, 0, w->width(), w->height());
    p.fillRect(r, QColor(212, 208, 200));
    p.setPen(QColor(64, 64, 64));
    // Shrunk by one because drawRect with a one-pixel pen reaches one pixel past the rectangle's
    // width and height.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(QColor(255, 255, 255));
    p.drawLine(1, 1, r.width() - 2, 1);
    p.drawLine(1, 1, 1, r.height() - 2);
    Boxes b = BoxesOf(w);
    bool active = IsActiveChild(h);
    p.fillRect(b.caption, active ? QColor(0, 0, 128) : QColor(128, 128, 128));
    QFont f("Liberation Sans");
    f.setPixelSize(11);
    f.setBold(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(f);
    p.setPen(active ? QColor(255, 255, 255) : QColor(212, 208, 200));
    // The window-menu icon: a small page.
    QRect ic = b.icon.adjusted(3, 2, -3, -2);
    p.fillRect(ic, QColor(255, 255, 255));
    p.setPen(QColor(0, 0, 0));
    p.drawRect(ic.adjusted(0, 0, -1, -1));
    p.fillRect(QRect(ic.left(), ic.top(), ic.width(), 3), active ? QColor(0, 0, 128) : QColor(128, 128, 128));
    p.setPen(active ? QColor(255, 255, 255) : QColor(212, 208, 200));
    // Leaves room for the icon on the left and stops 4 pixels before the minimise box. At width
    // 200 the text runs from x 23 to 141.
    QRect text = b.caption.adjusted(b.icon.width() + 4, 0, -(b.caption.right() - b.min.left() + 4), 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               QString::fromUtf8(BackendOf(h)->text.c_str()));
    auto* c = dynamic_cast<MdiChild*>(FromHandle(h));
    DrawBox(p, b.min, 2, false);
    DrawBox(p, b.max, 1, c && c->IsMaximized());
    DrawBox(p, b.close, 0, false);
}

struct DragState {
    // Null while no press is being tracked.
    HWND hwnd = nullptr;
    QPoint grab;  // global position at the press
    QPoint origin;  // window position in the parent's client at the press
    // With hwnd set, -1 means the caption itself was pressed and the window follows the pointer; 3
    // marks a press that neither moves nor triggers anything.
    int box = -1;   // pressed box: 0 close, 1 max, 2 min
} g_drag;

// Returns true when the event is consumed. Client-area events are passed on with false, unless
// this window holds the tracked press: then they stay here, so a drag or release over the client
// area is still handled.
bool CaptionMouse(HWND h, QMouseEvent* e) {
    if (!IsWindow(h)) return false;
    Backend* be = BackendOf(h);
    QPoint p = e->position().toPoint();
    bool inClient = p.x() >= be->ncLeft && p.y() >= be->ncTop && p.x() < be->ncLeft + be->clientW &&
                    p.y() < be->ncTop + be->clientH;
    bool dragging = g_drag.hwnd == h;
    if (inClient && !dragging) return false;
    Boxes b = BoxesOf(be->widget);
    auto* child = dynamic_cast<MdiChild*>(FromHandle(h));
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        if (child && !IsActiveChild(h)) child->MdiActivate();
        // Activation runs other code that may destroy the child.
        if (!IsWindow(h)) return true;
        if (e->button() == Qt::RightButton && b.caption.contains(p)) {
            SendMessage(h, WM_SYSCOMMAND, SC_MOUSEMENU, 0);
            return true;
        }
        if (e->button() != Qt::LeftButton) return true;
        if (b.icon.contains(p)) {
            SendMessage(h, WM_SYSCOMMAND, SC_MOUSEMENU, 0);
            return true;
        }
        g_drag = DragState{};
        g_drag.hwnd = h;
        // Global coordinates are needed because the widget moves under the pointer during a drag,
        // which would shift local ones.
        g_drag.grab = e->globalPosition().toPoint();
        RECT wr{0, 0, 0, 0};
        GetWindowRect(h, &wr);
        POINT o{wr.left, wr.top};
        // MoveWindow expects a child's position in its parent's client area, while GetWindowRect
        // reports screen coordinates.
        if (HWND parent = GetParent(h)) ScreenToClient(parent, &o);
        g_drag.origin = QPoint(o.x, o.y);
        // The boxes lie inside the caption, so they are tested first. A maximised or minimised
        // child gets 3 even on the caption and can't be dragged.
        if (b.close.contains(p)) g_drag.box = 0;
        else if (b.max.contains(p)) g_drag.box = 1;
        else if (b.min.contains(p)) g_drag.box = 2;
        else if (!b.caption.contains(p) || (child && (child->IsMaximized() || child->IsMinimized())))
            g_drag.box = 3;  // border: no move
        return true;
    }
    case QEvent::MouseMove:
        if (dragging && g_drag.box == -1 && (e->buttons() & Qt::LeftButton)) {
            // The offset is taken from the press, not the previous move, so errors don't add up.
            // Grab (500, 400), origin (40, 30) and pointer (510, 395) give position (50, 25).
            QPoint d = e->globalPosition().toPoint() - g_drag.grab;
            RECT wr{0, 0, 0, 0};
            GetWindowRect(h, &wr);
            MoveWindow(h, g_drag.origin.x() + d.x(), g_drag.origin.y() + d.y(), wr.right - wr.left,
                       wr.bottom - wr.top, true);
        }
        return true;
    case QEvent::MouseButtonRelease: {
        if (!dragging) return true;
        int box = g_drag.box;
        // The state is copied and cleared before the command goes out, since the command may
        // destroy the window or start other handling.
        g_drag = DragState{};
        UINT cmd = 0;
        // A button fires only if the release lands in the box that was pressed; sliding off it
        // cancels.
        if (box == 0 && b.close.contains(p)) cmd = SC_CLOSE;
        else if (box == 1 && b.max.contains(p)) cmd = child && child->IsMaximized() ? SC_RESTORE : SC_MAXIMIZE;
        else if (box == 2 && b.min.contains(p)) cmd = child && child->IsMinimized() ? SC_RESTORE : SC_MINIMIZE;
        if (cmd) SendMessage(h, WM_SYSCOMMAND, cmd, 0);
        return true;
    }
    // Qt sends this in place of the second press, so no drag starts and the release that follows
    // is merely swallowed.
    case QEvent::MouseButtonDblClick:
        if (b.caption.contains(p) && !b.icon.contains(p) && !b.close.contains(p) && !b.max.contains(p) &&
            !b.min.contains(p))
            SendMessage(h, WM_SYSCOMMAND, child && (child->IsMaximized() || child->IsMinimized()) ? SC_RESTORE : SC_MAXIMIZE, 0);
        return true;
    default:
        return true;
    }
}

}  // namespace

// Reserves or gives up the caption area and attaches or detaches its paint and mouse hooks. The
// hooks capture the handle, not an object pointer, and check it on every call.
void SetChildCaption(HWND child, bool on) {
    if (!IsWindow(child)) return;
    Backend* be = BackendOf(child);
    be->frameEdge = on ? kEdge : 0;
    be->captionHeight = on ? kCaption : 0;
    if (on) {
        be->paintNonClient = [child](QPainter& p) { PaintCaption(child, p); };
        be->nonClientMouse = [child](QMouseEvent* e) { return CaptionMouse(child, e); };
    } else {
        be->paintNonClient = nullptr;
        be->nonClientMouse = nullptr;
        // Without the mouse hook the release would never reach CaptionMouse, so a press still
        // tracked for this window is dropped here.
        if (g_drag.hwnd == child) g_drag = DragState{};
    }
    UpdateNonClient(child);
    be->widget->update();
}

}  // namespace ui::qt
