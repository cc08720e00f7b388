// Standard controls over the toolkit's widgets, and dialogs built from templates.
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/qt/Gdi_qt.h"
#include "platform/ui/qt/Window_qt.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QColor>
#include <QFocusEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ui {

struct Control::Native {
    // The pointer clears itself when the toolkit deletes the widget, so WindowProc can tell a live
    // widget from one that is gone and hand late messages to the base class.
    QPointer<QWidget> w;
    // A counter and not a flag, so quiet sections may nest: notifications resume when the
    // outermost one ends.
    int suppress = 0;  // changes made through our API notify nothing (selections)
    // The low byte is the key and the high byte the modifiers: Ctrl with 'A' (0x41) is stored as
    // 0x41 | HOTKEYF_CONTROL << 8.
    uint16_t hotKey = 0;  // kHotKey: key code and HOTKEYF_* modifiers
};

namespace {

// List box items with tab stops (pixels) and a horizontal extent: the text is laid out with the
// stops and every row is at least the extent wide, so the list scrolls sideways.
class TabStopDelegate : public QStyledItemDelegate {
public:
    explicit TabStopDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    QList<qreal> stops;
    int extent = 0;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The row is drawn in two steps. The style draws the background, selection and focus from
        // a copy of the option whose text was emptied, then the text goes on top with its tab
        // stops, which the style's own text drawing would not honour. The text must be saved
        // before it is cleared.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        QTextOption to;
        to.setTabArray(stops);
        to.setWrapMode(QTextOption::NoWrap);
        p->save();
        // The style option's palette already carries a row colour set through LB_SETITEMCOLOR, so
        // unselected rows show it here. Selected rows use the highlight's text colour instead.
        p->setPen(o.palette.color(QPalette::Normal, (o.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                       : QPalette::Text));
        p->drawText(QRectF(o.rect.adjusted(2, 0, 0, 0)), text, to);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // An extent of 0 leaves the row at its natural width. With an extent of 400, a row that
        // needs 250 pixels reports 400 and one that needs 600 keeps 600.
        return QSize(std::max(s.width(), extent), s.height());
    }
};

// Gives the list's tab-stop delegate, installing it on first use. Tab stops and extent live in the
// same delegate, so setting one keeps the other. The list is the parent and frees it, because
// setItemDelegate takes no ownership.
TabStopDelegate* TabStops(QListWidget* list) {
    if (auto* d = dynamic_cast<TabStopDelegate*>(list->itemDelegate())) return d;
    auto* d = new TabStopDelegate(list);
    list->setItemDelegate(d);
    return d;
}


// One-shot callback for the next modal dialog: OnNextModalDialog stores it, and DoModal takes it
// out once its dialog is built.
std::function<void(HWND)> g_nextModal;

// Text crosses this layer as UTF-8, and a null pointer counts as empty text.
QString DialogText(const char* s) { return QString::fromUtf8(s ? s : ""); }

// A static's text: '&' marks the letter after it and "&&" is a plain '&'. The toolkit reads its
// labels so only while they have a buddy; the label is its own until the dialog points it at the
// control after it.
void SetStaticText(QLabel* label, const QString& t) {
    label->setText(t);
    // A buddy set earlier is kept, so changing the text of a static that already points at its
    // control does not break the link.
    if (t.contains(QLatin1Char('&')) && !label->buddy()) label->setBuddy(label);
}

// Each static with a letter reaches the next control in the dialog's order that takes input.
void PointStaticsAtTheirControls(HWND dialog) {
    for (HWND c = GetFirstChild(dialog); c; c = GetNextSibling(c)) {
        auto* label = qobject_cast<QLabel*>(qt::ControlWidget(c));
        // Being its own buddy is the mark SetStaticText leaves on a label with '&'. Labels without
        // that mark, or already pointed elsewhere, are passed over.
        if (!label || label->buddy() != label) continue;
        for (HWND next = GetNextSibling(c); next; next = GetNextSibling(next)) {
            ControlKind k;
            // Statics, group boxes, progress bars and windows that are not a Control cannot be the
            // target. For a static followed by a group box and an edit, the letter reaches the
            // edit.
            if (!GetControlKind(next, &k) || k == ControlKind::kStatic || k == ControlKind::kGroupBox ||
                k == ControlKind::kProgress)
                continue;
            if (QWidget* target = qt::ControlWidget(next)) label->setBuddy(target);
            break;
        }
    }
}

void SetText(HWND h, const QString& s) {
    // Writes the stored window text directly and sends no WM_SETTEXT, since that message would set
    // the widget's text again from inside the widget's own change signal.
    if (IsWindow(h)) qt::BackendOf(h)->text = s.toStdString();
}

void Notify(HWND h, UINT code) {
    // The toolkit's signals reach this through lambdas that hold only the handle, so the window
    // may be gone by the time one fires.
    if (!IsWindow(h)) return;
    // The low word carries the control's id and the high word the notification code. The parent
    // handles it before this returns and may destroy the control meanwhile, so callers should not
    // rely on the control afterwards.
    ui::SendMessage(GetParent(h), WM_COMMAND, MAKEWPARAM(uint32_t(GetDlgCtrlID(h)), code), reinterpret_cast<LPARAM>(h));
}

void NotifyScroll(HWND h, UINT code, int pos) {
    if (!IsWindow(h)) return;
    UINT msg = WM_HSCROLL;
    ControlKind k;
    if (GetControlKind(h, &k)) {
        uint32_t st = GetWindowStyle(h);
        // The vertical style bit is tested per kind, because each kind has its own style constants
        // and the same bit may mean something else on another control.
        if ((k == ControlKind::kSlider && (st & TBS_VERT)) || (k == ControlKind::kScrollBar && (st & SBS_VERT)))
            msg = WM_VSCROLL;
    }
    // The position travels in the high word, so it keeps 16 bits: 70000 arrives as 4464. A parent
    // with a larger range reads the position back with SBM_GETPOS or TBM_GETPOS.
    ui::SendMessage(GetParent(h), msg, MAKEWPARAM(code, uint32_t(pos)), reinterpret_cast<LPARAM>(h));
}

// Auto radio buttons: checking one unchecks the others of its group (WS_GROUP to WS_GROUP).
void CheckRadioInGroup(HWND radio) {
    std::vector<HWND> group;
    bool found = false;
    for (HWND c = GetFirstChild(GetParent(radio)); c; c = GetNextSibling(c)) {
        if ((GetWindowStyle(c) & WS_GROUP) && c != radio) {
            if (found) break;
            group.clear();
        }
        if (c == radio) found = true;
        group.push_back(c);
    }
    for (HWND c : group) {
        ControlKind k;
        // The state is set by message and not by a click, so the buttons that lose their mark send
        // no BN_CLICKED. Other kinds of control standing between the radio buttons are left alone.
        if (GetControlKind(c, &k) && k == ControlKind::kRadioButton)
            ui::SendMessage(c, BM_SETCHECK, c == radio ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

// The dialog a control lies in (through child windows only), or null.
Dialog* DialogOf(HWND control) {
    // The climb stops at the first window without WS_CHILD. Build creates its dialogs as WS_POPUP,
    // so for their controls that window is the dialog itself. A control in another kind of
    // top-level window gives null.
    HWND w = control;
    while (w && IsWindow(w) && (GetWindowStyle(w) & WS_CHILD)) w = GetParent(w);
    return w && IsWindow(w) ? dynamic_cast<Dialog*>(FromHandle(w)) : nullptr;
}

// Keys for a dialog control's toolkit widget go through the message filters and the
// windows' PreTranslateMessage first (the dialog's Enter and Escape, a window that
// swallows keys), then to the widget. Controls elsewhere keep their keys to themselves.
class ControlKeys : public QObject {
public:
    ControlKeys(HWND control, QObject* parent) : QObject(parent), control_(control) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) {
            // A click into the widget moves our focus too, so the control that had it hears
            // it leave (an edit's EN_KILLFOCUS applies what was typed there).
            // Only the user's moves: a window's activation brings back the toolkit's own
            // memory of the focus, which need not be ours.
            const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
            const bool user = r == Qt::MouseFocusReason || r == Qt::TabFocusReason ||
                              r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
            // The guard is raised while WM_SETFOCUS itself moves the toolkit's focus. Without it,
            // that move could come back here as a new focus change.
            if (!qt::g_focusGuard && user && IsWindow(control_)) qt::FocusFromToolkit(control_, true);
            return QObject::eventFilter(watched, e);
        }
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return QObject::eventFilter(watched, e);
        auto* key = static_cast<QKeyEvent*>(e);
        // True swallows the key before the widget sees it, for example when Enter or Escape became
        // a dialog command. That command may already have destroyed the control, so nothing here
        // touches it on this path.
        if (DialogOf(control_) && qt::PreTranslateControlKey(control_, key)) return true;
        ControlKind kind;
        // For the other kinds false lets the key go on to the widget. A hot-key field swallows
        // releases as well as presses, though just the press changes its value.
        if (!GetControlKind(control_, &kind) || kind != ControlKind::kHotKey) return false;
        // A hot-key field takes every key as the combination; the line edit below never types.
        if (e->type() == QEvent::KeyPress) TakeHotKey(key);
        return true;
    }

private:
    void TakeHotKey(QKeyEvent* e) {
        UINT vk = qt::VirtualKeyOfEvent(e);
        const Qt::KeyboardModifiers m = e->modifiers();
        uint8_t mods = 0;
        if (m & Qt::ShiftModifier) mods |= HOTKEYF_SHIFT;
        if (m & Qt::ControlModifier) mods |= HOTKEYF_CONTROL;
        if (m & Qt::AltModifier) mods |= HOTKEYF_ALT;
        // A modifier's own press may not carry its flag yet.
        if (vk == VK_SHIFT) mods |= HOTKEYF_SHIFT;
        if (vk == VK_CONTROL) mods |= HOTKEYF_CONTROL;
        if (vk == VK_MENU) mods |= HOTKEYF_ALT;
        // A modifier alone gives no key, so pressing Ctrl stores the modifier with key 0, and a
        // following 'A' replaces that with the full combination. Codes above 0xFF would spill into
        // the modifier byte and are dropped.
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk > 0xFF) vk = 0;
        // Going through the message keeps the storing and the display in one place, WindowProc.
        // That code sends no notification, so EN_CHANGE follows here for the user's keys, after
        // the new value can be read back.
        ui::SendMessage(control_, HKM_SETHOTKEY, WPARAM(vk | UINT(mods) << 8), 0);
        Notify(control_, EN_CHANGE);
    }
    HWND control_;
};

// The field's text: the modifiers held and the key.
QString HotKeyText(uint16_t value) {
    const UINT vk = value & 0xFF, mods = value >> 8;
    // A value of 0 means no combination and shows as an empty field.
    if (!vk && !mods) return {};
    uint8_t fVirt = 0;
    if (mods & HOTKEYF_SHIFT) fVirt |= FSHIFT;
    if (mods & HOTKEYF_CONTROL) fVirt |= FCONTROL;
    if (mods & HOTKEYF_ALT) fVirt |= FALT;
    std::string t = AcceleratorKeyText(fVirt, vk);
    // With no key held the text is cut at its last '#', so just the part for the modifiers
    // remains. If there is no '#', rfind gives npos and the whole text stays.
    if (!vk) t = t.substr(0, t.rfind('#'));
    return QString::fromStdString(t);
}

}  // namespace

// ---- Control ------------------------------------------------------------------------

Control::Control(ControlKind kind) : kind_(kind), native_(new Native) {}

Control::~Control() {
    // The order matters. The widget's signals are cut first, then the window goes while WindowProc
    // can still read native_, and native_ is freed last. Some signal handlers hold a raw pointer
    // to native_, so freeing it earlier would leave them reading freed memory.
    if (native_->w) native_->w->disconnect();
    Destroy();
    delete native_;
}

WindowClass Control::GetWindowClass() const {
    WindowClass wc;
    switch (kind_) {
    case ControlKind::kEdit: wc.name = "Edit"; break;
    case ControlKind::kStatic: wc.name = "Static"; break;
    case ControlKind::kComboDropDown:
    case ControlKind::kComboDropList: wc.name = "ComboBox"; break;
    case ControlKind::kListBox: wc.name = "ListBox"; break;
    case ControlKind::kProgress: wc.name = "Progress"; break;
    case ControlKind::kSlider: wc.name = "Slider"; break;
    case ControlKind::kScrollBar: wc.name = "ScrollBar"; break;
    case ControlKind::kListView: wc.name = "ListView"; break;
    case ControlKind::kTreeView: wc.name = "TreeView"; break;
    case ControlKind::kTab: wc.name = "Tab"; break;
    case ControlKind::kHotKey: wc.name = "HotKey"; break;
    // Push buttons, check boxes, radio buttons, group boxes and the custom kind share this name.
    default: wc.name = "Button"; break;
    }
    wc.background = RGB(240, 240, 240);
    return wc;
}

bool Control::CreateControl(const char* text, uint32_t style, const RECT& rect, HWND parent, int32_t id) {
    // The window comes first because its widget is the host: the toolkit control is then made as a
    // child of that host and sized to fill it. Messages go to the window, and WindowProc
    // translates them into calls on the inner widget.
    if (!Create(text, style | WS_CHILD, rect, parent, id)) return false;
    HWND h = Handle();
    QWidget* host = qt::WidgetOf(h);
    QString t = DialogText(text);
    QWidget* w = nullptr;
    // Handlers below capture this pointer and the handle, not the Control. It stays valid until
    // the destructor, which disconnects the widget before freeing it.
    Native* n = native_;
    switch (kind_) {
    case ControlKind::kButton:
    case ControlKind::kDefButton:
    case ControlKind::kCheckBox: {
        QAbstractButton* b = kind_ == ControlKind::kCheckBox ? static_cast<QAbstractButton*>(new QCheckBox(t, host))
                                                             : new QPushButton(t, host);
        // The toolkit emits clicked for the user and for click(), but not for setChecked, so
        // BM_SETCHECK from the program does not notify the parent.
        QObject::connect(b, &QAbstractButton::clicked, b, [h] { Notify(h, BN_CLICKED); });
        w = b;
        break;
    }
    case ControlKind::kRadioButton: {
        auto* b = new QRadioButton(t, host);
        // The groups come from WS_GROUP, while the toolkit's own exclusion goes by shared parent,
        // and here each button sits alone in its host. With it off, a click on a checked button
        // unchecks it, and CheckRadioInGroup checks it again before the parent hears of the click.
        b->setAutoExclusive(false);
        QObject::connect(b, &QAbstractButton::clicked, b, [h] {
            CheckRadioInGroup(h);
            Notify(h, BN_CLICKED);
        });
        w = b;
        break;
    }
    case ControlKind::kGroupBox:
        w = new QGroupBox(t, host);
        break;
    case ControlKind::kStatic: {
        auto* l = new QLabel(host);
        SetStaticText(l, t);
        w = l;
        break;
    }
    case ControlKind::kEdit: {
        if (style & ES_MULTILINE) {
            auto* e = new QPlainTextEdit(t, host);
            e->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
            // This signal also fires when the program sets the text, so WM_SETTEXT can lead to
            // EN_CHANGE as well. The text given at construction does not, because the connection
            // is made after it. The stored text is updated first, so a parent reading it in
            // EN_CHANGE gets the new one.
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [h, e] {
                SetText(h, e->toPlainText());
                Notify(h, EN_CHANGE);
            });
            w = e;
            break;
        }
        auto* e = new QLineEdit(t, host);
        if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
        // As with the multi-line edit, a text set by the program notifies too, if it differs from
        // the current one.
        QObject::connect(e, &QLineEdit::textChanged, e, [h](const QString& s) {
            SetText(h, s);
            Notify(h, EN_CHANGE);
        });
        w = e;
        break;
    }
    case ControlKind::kComboDropDown:
    case ControlKind::kComboDropList: {
        auto* c = new QComboBox(host);
        if (kind_ == ControlKind::kComboDropDown) {
            c->setEditable(true);
            c->setEditText(t);
            // The text is the window's before the parent hears of the change.
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [h](const QString& s) {
                SetText(h, s);
                Notify(h, CBN_EDITCHANGE);
            });
            // This one follows each change of the text, including those from WM_SETTEXT or a
            // selection, and only stores it. The notification is left to textEdited above, which
            // fires just for the user's typing.
            QObject::connect(c, &QComboBox::editTextChanged, c, [h](const QString& s) { SetText(h, s); });
        }
        // The stored text follows the selection even while notifications are suppressed, so only
        // the message to the parent depends on the counter.
        QObject::connect(c, &QComboBox::currentIndexChanged, c, [h, n, c](int) {
            SetText(h, c->currentText());
            if (!n->suppress) Notify(h, CBN_SELCHANGE);
        });
        w = c;
        break;
    }
    case ControlKind::kListBox: {
        auto* l = new QListWidget(host);
        // Lists with several selections report through the selection signal, single-selection
        // lists through the current row. If both styles are set, the extended one wins.
        if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
            l->setSelectionMode((style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                                                          : QAbstractItemView::MultiSelection);
            QObject::connect(l, &QListWidget::itemSelectionChanged, l, [h, n] {
                if (!n->suppress) Notify(h, LBN_SELCHANGE);
            });
        } else {
            QObject::connect(l, &QListWidget::currentRowChanged, l, [h, n](int) {
                if (!n->suppress) Notify(h, LBN_SELCHANGE);
            });
        }
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [h] { Notify(h, LBN_DBLCLK); });
        w = l;
        break;
    }
    case ControlKind::kProgress: {
        auto* p = new QProgressBar(host);
        p->setRange(0, 100);
        p->setValue(0);
        p->setTextVisible(false);
        w = p;
        break;
    }
    case ControlKind::kSlider:
    case ControlKind::kScrollBar: {
        bool vert = (style & (kind_ == ControlKind::kSlider ? TBS_VERT : SBS_VERT)) != 0;
        Qt::Orientation o = vert ? Qt::Vertical : Qt::Horizontal;
        QAbstractSlider* s = kind_ == ControlKind::kSlider ? static_cast<QAbstractSlider*>(new QSlider(o, host))
                                                           : new QScrollBar(o, host);
        // The range until TBM_SETRANGE or SBM_SETRANGE gives another.
        s->setRange(0, 100);
        // A vertical track bar has its minimum at the top, and Up moves towards it.
        if (vert && kind_ == ControlKind::kSlider) {
            s->setInvertedAppearance(true);
            s->setInvertedControls(true);
        }
        // When this signal comes, the toolkit has moved sliderPosition but not yet the value. From
        // 10 with a step of 1, Down gives position 11 while value() is still 10. Setting the value
        // first means a parent that asks for the position inside SB_LINEDOWN gets 11.
        QObject::connect(s, &QAbstractSlider::actionTriggered, s, [h, n, s](int action) {
            // The position is final before the parent hears of it (it may read it back).
            ++n->suppress;
            s->setValue(s->sliderPosition());
            --n->suppress;
            NotifyScroll(h, qt::ScrollCodeOf(action), s->sliderPosition());
        });
        // The end of a drag sends two messages, the final position and then the end of scrolling.
        // While dragging, the parent gets SB_THUMBTRACK through the handler above.
        QObject::connect(s, &QAbstractSlider::sliderReleased, s, [h, s] {
            NotifyScroll(h, SB_THUMBPOSITION, s->value());
            NotifyScroll(h, SB_ENDSCROLL, s->value());
        });
        w = s;
        break;
    }
    case ControlKind::kListView:
    case ControlKind::kTreeView:
    case ControlKind::kTab:
        w = qt::CreateCommonControl(kind_, h, host, style);
        break;
    // No widget is made for this kind, so native_->w stays null and WindowProc passes its messages
    // to the base class.
    case ControlKind::kCustom:
        break;
    case ControlKind::kHotKey: {
        auto* e = new QLineEdit(host);
        // The field's text comes from HotKeyText alone. Keys are already taken by the event
        // filter, and read-only keeps out text that arrives by other ways, such as a paste.
        e->setReadOnly(true);
        w = e;
        break;
    }
    }
    if (w) {
        RECT rc = GetClientRect();
        w->setGeometry(0, 0, rc.right, rc.bottom);
        w->show();
        native_->w = w;
        // The filter is the widget's child and is freed with it.
        auto* keys = new ControlKeys(h, w);
        w->installEventFilter(keys);
        // Composite widgets take focus and keys in an inner widget, such as the line edit of an
        // editable combo box, so the filter is installed on those too. It covers the inner widgets
        // that exist at this point.
        for (QWidget* inner : w->findChildren<QWidget*>()) inner->installEventFilter(keys);
    }
    return IsWindow(h);
}

LRESULT Control::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* w = native_->w.data();
    // There is no widget for the custom kind, during window creation before one is attached, and
    // after the toolkit has deleted it.
    if (!w) return Window::WindowProc(message, wParam, lParam);
    // These casts give null for the wrong widget type, and the cases below test them. A message
    // meant for another kind of control therefore ends in an error value, 0 or no effect.
    auto* button = qobject_cast<QAbstractButton*>(w);
    auto* combo = qobject_cast<QComboBox*>(w);
    auto* list = qobject_cast<QListWidget*>(w);
    auto* edit = qobject_cast<QLineEdit*>(w);
    auto* text = qobject_cast<QPlainTextEdit*>(w);
    auto* slider = qobject_cast<QAbstractSlider*>(w);
    auto* progress = qobject_cast<QProgressBar*>(w);
    if (kind_ == ControlKind::kListView || kind_ == ControlKind::kTreeView || kind_ == ControlKind::kTab) {
        LRESULT r = 0;
        // What the common-control code does not take falls through to the shared cases, such as
        // WM_SIZE and WM_DESTROY.
        if (qt::CommonControlMessage(w, message, wParam, lParam, &r)) return r;
    }
    // Raises the counter for one scope, so the early returns in the cases below cannot leave
    // notifications switched off.
    struct Quiet {
        Native* n;
        explicit Quiet(Native* p) : n(p) { ++n->suppress; }
        ~Quiet() { --n->suppress; }
    };
    if (kind_ == ControlKind::kHotKey && message == HKM_SETHOTKEY) {
        native_->hotKey = uint16_t(wParam);
        if (edit) edit->setText(HotKeyText(native_->hotKey));
        SetText(Handle(), HotKeyText(native_->hotKey));
        return 0;
    }
    if (kind_ == ControlKind::kHotKey && message == HKM_GETHOTKEY) return native_->hotKey;
    if (list && message == LB_SETTABSTOPS) {
        TabStopDelegate* d = TabStops(list);
        // The new stops replace the old ones. wParam is the count and lParam an array in dialog
        // units, each converted to pixels. A count of 0 or a null array removes the stops.
        d->stops.clear();
        const auto* du = reinterpret_cast<const int32_t*>(lParam);
        for (WPARAM i = 0; du && i < wParam; ++i) d->stops.push_back(qreal(DialogUnitsToPixelsX(du[i])));
        list->viewport()->update();
        return 1;
    }
    if (list && message == LB_SETHORIZONTALEXTENT) {
        TabStops(list)->extent = int(wParam);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The extent changes the size hints, so the rows must be laid out again before the scroll
        // range fits.
        list->doItemsLayout();
        return 0;
    }
    if (list && message == LB_GETHORIZONTALEXTENT) {
        // Asking for the extent does not install the delegate. A list without one answers 0.
        auto* d = dynamic_cast<TabStopDelegate*>(list->itemDelegate());
        return d ? d->extent : 0;
    }
    if (list && message == LB_GETCARETINDEX) return list->currentRow() >= 0 ? list->currentRow() : 0;
    if (list && message == LB_SETITEMCOLOR) {
        QListWidgetItem* item = list->item(int(wParam));
        if (!item) return LB_ERR;
        // An empty value removes the row's own colour, and the row follows the palette again.
        if (lParam == CLR_DEFAULT) item->setData(Qt::ForegroundRole, QVariant());
        else item->setForeground(QColor(GetRValue(COLORREF(lParam)), GetGValue(COLORREF(lParam)), GetBValue(COLORREF(lParam))));
        return 0;
    }
    switch (message) {
    case WM_SIZE:
        // The inner widget keeps filling its host: width in the low word, height in the high word.
        // The message still goes on to the base class.
        w->setGeometry(0, 0, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        break;
    case WM_SETFOCUS:
        // If the user clicked into the widget, it already has the toolkit's focus and needs no
        // second move. Otherwise the focus is set under the guard, so that ControlKeys does not
        // report it back.
        if (!w->hasFocus()) {
            ++qt::g_focusGuard;
            w->setFocus(Qt::OtherFocusReason);
            --qt::g_focusGuard;
        }
        if (edit) Notify(Handle(), EN_SETFOCUS);
        break;
    case WM_KILLFOCUS:
        // Not while the dialog goes away: its handlers would read controls being destroyed.
        if (edit && !(Handle()->wr_Flags & kWindowDestroying)) Notify(Handle(), EN_KILLFOCUS);
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable() && !(Handle()->wr_Flags & kWindowDestroying))
            Notify(Handle(), CBN_KILLFOCUS);
        break;
    case WM_DESTROY:
        // Signals are cut first, so hiding and deleting cannot notify the parent. The delete is
        // deferred because this may run inside one of the widget's own signals: a click on OK that
        // closes the dialog still has to return through the button.
        w->disconnect();
        w->hide();
        w->deleteLater();
        break;
    // Each widget type has its own setter. The case breaks instead of returning, so the base class
    // gets the message as well.
    case WM_SETTEXT: {
        QString t = DialogText(reinterpret_cast<const char*>(lParam));
        if (edit) edit->setText(t);
        else if (text) text->setPlainText(t);
        else if (combo && combo->isEditable()) combo->setEditText(t);
        else if (button) button->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
        else if (auto* l = qobject_cast<QLabel*>(w)) SetStaticText(l, t);
        break;
    }
    case BM_GETCHECK:
        return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        if (button) {
            // A plain push button is not checkable, and the toolkit would ignore setChecked on it.
            button->setCheckable(true);
            button->setChecked(wParam == BST_CHECKED);
        }
        return 0;
    case CB_ADDSTRING:
    case LB_ADDSTRING: {
        QString t = DialogText(reinterpret_cast<const char*>(lParam));
        Quiet q(native_);
        if (combo && message == CB_ADDSTRING) {
            combo->addItem(t);
            // A drop list shows nothing until a selection is made.
            if (combo->count() == 1 && !combo->isEditable()) combo->setCurrentIndex(-1);
            // Items are appended, so the new index is the count less one: the third string returns
            // 2.
            return combo->count() - 1;
        }
        if (list && message == LB_ADDSTRING) {
            list->addItem(t);
            return list->count() - 1;
        }
        return CB_ERR;
    }
    case CB_RESETCONTENT:
        if (combo) {
            Quiet q(native_);
            // Clearing drops the selection, and the counter keeps the parent from hearing
            // CBN_SELCHANGE for it.
            combo->clear();
        }
        return 0;
    case LB_RESETCONTENT:
        if (list) {
            Quiet q(native_);
            list->clear();
        }
        return 0;
    case CB_GETCOUNT: return combo ? combo->count() : CB_ERR;
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
        if (!combo || int(wParam) < 0 || int(wParam) >= combo->count()) return CB_ERR;
        std::string t = combo->itemText(int(wParam)).toStdString();
        // The copy includes the terminating zero, so the caller's buffer needs the length plus
        // one. Lengths are UTF-8 bytes, not characters: "é" reports 2 and takes 3 bytes.
        // CB_GETLBTEXTLEN gives the length beforehand.
        if (message == CB_GETLBTEXT && lParam) std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
        return LRESULT(t.size());
    }
    case CB_SETDROPPEDWIDTH:
        if (!combo) return CB_ERR;
        combo->view()->setMinimumWidth(int(wParam));
        return LRESULT(wParam);
    case CB_GETDROPPEDWIDTH:
        // With no dropped width set the view's minimum is normally smaller than the box, so the
        // box's own width is the answer.
        return combo ? std::max(combo->view()->minimumWidth(), combo->width()) : CB_ERR;
    case CB_SHOWDROPDOWN:
        if (!combo) return CB_ERR;
        if (wParam) combo->showPopup();
        else combo->hidePopup();
        return 1;
    case CB_GETDROPPEDSTATE: return combo && combo->view()->isVisible() ? 1 : 0;
    case LB_GETCOUNT: return list ? list->count() : LB_ERR;
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
        if (!list || int(wParam) < 0 || int(wParam) >= list->count()) return LB_ERR;
        std::string t = list->item(int(wParam))->text().toStdString();
        if (message == LB_GETTEXT && lParam) std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
        return LRESULT(t.size());
    }
    case CB_GETCURSEL: return combo && combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
    case LB_GETCURSEL: return list && list->currentRow() >= 0 ? list->currentRow() : LB_ERR;
    case CB_SETCURSEL: {
        if (!combo) return CB_ERR;
        int i = int(wParam);
        // An index out of range clears the selection and returns CB_ERR, and so does -1 given on
        // purpose.
        if (i < 0 || i >= combo->count()) i = -1;
        Quiet q(native_);
        combo->setCurrentIndex(i);
        // The toolkit sends no signal when the index stays the same, so the text is stored here
        // too.
        SetText(Handle(), combo->currentText());
        return i < 0 ? CB_ERR : i;
    }
    case LB_SETSEL: {
        if (!list || list->selectionMode() == QAbstractItemView::SingleSelection) return LB_ERR;
        // Here the index is in lParam and the new state in wParam. Index -1 means all rows, while
        // other indexes out of range are refused.
        const int i = int(lParam);
        if (i < -1 || i >= list->count()) return LB_ERR;
        Quiet q(native_);
        if (i >= 0) list->item(i)->setSelected(wParam != 0);
        else if (wParam) list->selectAll();
        else list->clearSelection();
        return 0;
    }
    case LB_GETSEL: {
        const int i = int(wParam);
        if (!list || i < 0 || i >= list->count()) return LB_ERR;
        return list->item(i)->isSelected() ? 1 : 0;
    }
    case LB_GETSELCOUNT:
    case LB_GETSELITEMS: {
        if (!list || list->selectionMode() == QAbstractItemView::SingleSelection) return LB_ERR;
        auto* out = reinterpret_cast<int32_t*>(lParam);
        LRESULT n = 0;
        // One walk serves both messages. The count covers the selected rows, while the item query
        // writes at most wParam indexes and returns how many it wrote: with rows 1, 4 and 6
        // selected and room for 2, it writes 1 and 4 and returns 2. A null array returns 0.
        for (int i = 0; i < list->count(); ++i) {
            if (!list->item(i)->isSelected()) continue;
            if (message == LB_GETSELITEMS) {
                if (!out || n >= LRESULT(wParam)) break;
                out[n] = i;
            }
            ++n;
        }
        return n;
    }
    case LB_SETCURSEL: {
        if (!list) return LB_ERR;
        int i = int(wParam);
        if (i < 0 || i >= list->count()) i = -1;
        // Unlike a choice by the user, a row set by the program sends no LBN_SELCHANGE.
        Quiet q(native_);
        list->setCurrentRow(i);
        return i < 0 ? LB_ERR : i;
    }
    case EM_SETSEL:
        if (edit) {
            int len = int(edit->text().size());
            int a = int(intptr_t(wParam)), b = int(lParam);
            // A negative start removes the selection, and a negative end means the end of the
            // text. In a text of 5 characters, 0 and -1 select it all, and 3 and 99 select the
            // last two.
            if (a < 0) {
                edit->deselect();
                return 0;
            }
            if (b < 0 || b > len) b = len;
            a = std::min(a, len);
            edit->setSelection(a, b - a);
        }
        return 0;
    case EM_SETREADONLY:
        if (edit) edit->setReadOnly(wParam != 0);
        if (text) text->setReadOnly(wParam != 0);
        return edit || text ? 1 : 0;
    case WM_CUT:
        if (edit) edit->cut();
        if (text) text->cut();
        return 0;
    case WM_COPY:
        if (edit) edit->copy();
        if (text) text->copy();
        return 0;
    case WM_PASTE:
        if (edit) edit->paste();
        if (text) text->paste();
        return 0;
    case EM_LIMITTEXT:
        // A limit of 0 stands for the maximum, 32767, and larger limits are cut to it. The toolkit
        // also truncates text already longer than the new limit.
        if (edit) edit->setMaxLength(wParam ? int(std::min<WPARAM>(wParam, 32767)) : 32767);
        return 0;
    case PBM_SETRANGE:
        if (progress) {
            // The old range is packed before the new one is set, minimum in the low word and
            // maximum in the high word, and is the return value.
            int old = MAKELONG(uint32_t(progress->minimum()), uint32_t(progress->maximum()));
            progress->setRange(LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
            return old;
        }
        return 0;
    case PBM_SETPOS:
        if (progress) {
            int old = progress->value();
            // The toolkit ignores a value outside the range, which would leave the bar where it
            // was. Clamped, 150 in a range of 0 to 100 fills it.
            progress->setValue(std::clamp(int(wParam), progress->minimum(), progress->maximum()));
            return old;
        }
        return 0;
    case TBM_SETRANGE:
    case SBM_SETRANGE:
        if (slider) {
            Quiet q(native_);
            // A track bar gets both ends as signed words in lParam, so 0xFFF6 is -10 and not
            // 65526. A scroll bar gets them as full integers in wParam and lParam.
            if (message == TBM_SETRANGE) slider->setRange(int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam))));
            else slider->setRange(int(wParam), int(lParam));
        }
        return 0;
    case TBM_SETPOS:
    case SBM_SETPOS:
        if (slider) {
            Quiet q(native_);
            int old = slider->value();
            // The position is in lParam for a track bar and in wParam for a scroll bar, and only
            // the scroll bar's message returns the old position. setValue triggers neither of the
            // signals that CreateControl listens to, so the parent hears nothing.
            slider->setValue(message == TBM_SETPOS ? int(lParam) : int(wParam));
            return message == SBM_SETPOS ? old : 0;
        }
        return 0;
    case TBM_GETPOS:
    case SBM_GETPOS:
        return slider ? slider->value() : 0;
    default:
        break;
    }
    return Window::WindowProc(message, wParam, lParam);
}

bool GetControlKind(HWND hwnd, ControlKind* kind) {
    auto* c = dynamic_cast<Control*>(FromHandle(hwnd));
    // For a window that is not a Control the caller's kind stays untouched, so a caller that
    // ignores the result has to preset it, as UpdateData does.
    if (!c) return false;
    if (kind) *kind = c->Kind();
    return true;
}

// ---- Dialog -------------------------------------------------------------------------

Dialog::Dialog(int32_t templateId, HWND parent) : templateId_(templateId), owner_(parent) {}

Dialog::~Dialog() {
    // The windows go while the control objects still exist to receive their last messages, and the
    // objects are freed after that. A derived class's overrides no longer run at this point.
    Destroy();
    controls_.clear();
}

WindowClass Dialog::GetWindowClass() const {
    WindowClass wc;
    wc.name = "Dialog";
    wc.background = RGB(240, 240, 240);
    return wc;
}

bool Dialog::Build(bool modal) {
    const DialogTemplate* t = FindDialogTemplate(templateId_);
    // A dialog that already has a window is refused, so one object holds one window at a time. A
    // later failure in this method can leave a half-built window behind, which DoModal destroys.
    if (!t || Handle()) return false;
    modal_ = modal;
    int w = DialogUnitsToPixelsX(t->cx), h = DialogUnitsToPixelsY(t->cy);
    RECT at{};
    // The dialog is centred on its owner: an owner from 100 to 900 and a width of 300 give x =
    // (1000 - 300) / 2 = 350. Without an owner a made-up area is used, which puts the corner at
    // half the dialog's width and height plus 100 pixels.
    if (!owner_ || !GetWindowRect(owner_, &at)) at = RECT{0, 0, 2 * w + 200, 2 * h + 200};
    int x = (at.left + at.right - w) / 2, y = (at.top + at.bottom - h) / 2;
    RECT r{x, y, x + w, y + h};
    if (!Window::Create(t->caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, r, owner_)) return false;
    HWND self = Handle();

    LOGFONT lf{};
    int pt = t->fontPointSize > 0 ? t->fontPointSize : 8;
    // Points to pixels at 96 dpi, where adding 36, half of 72, rounds to nearest: 8 points give
    // 804 / 72 = 11. The negative sign asks for character height instead of cell height.
    lf.lfHeight = -((pt * 96 + 36) / 72);
    // The copy stops one byte short, and lf starts zeroed, so a long face name is still
    // terminated.
    std::strncpy(lf.lfFaceName, t->fontFace.empty() ? "MS Sans Serif" : t->fontFace.c_str(), sizeof lf.lfFaceName - 1);
    if (HFONT f = CreateFontIndirect(&lf)) {
        // The font is set on the dialog's widget, from which the controls inherit it. The handle
        // is needed for the conversion only and is deleted right after.
        qt::WidgetOf(self)->setFont(qt::FontToQFont(f));
        DeleteObject(reinterpret_cast<HGDIOBJ>(f));
    }

    // Copied: the dialog may register templates of its own while it builds.
    std::vector<DialogItem> items = t->items;
    for (const DialogItem& it : items) {
        // A combo box's height in a template counts its drop-down list: the box is one line.
        const bool combo = it.kind == ControlKind::kComboDropDown || it.kind == ControlKind::kComboDropList;
        // A combo box of height 80 becomes 14 units high, and one of height 10 keeps its 10. The
        // rectangle is still in dialog units here and MapDialogRect turns it into pixels.
        RECT rc{it.x, it.y, it.x + it.cx, it.y + (combo && it.cy > 14 ? 14 : it.cy)};
        MapDialogRect(&rc);
        uint32_t style = it.style | WS_CHILD | WS_VISIBLE;
        if (it.kind == ControlKind::kCustom) {
            // A non-null result says that the override has made the window. The pointer is not
            // kept, so the override stays responsible for the object. With null, a plain window
            // takes the item's place, id and rectangle.
            if (CreateCustomControl(it)) continue;
            auto plain = std::make_unique<Window>();
            if (!plain->Create(it.text.c_str(), style, rc, self, it.id)) return false;
            controls_.push_back(std::move(plain));
            continue;
        }
        auto c = std::make_unique<Control>(it.kind);
        if (!c->CreateControl(it.text.c_str(), style, rc, self, it.id)) return false;
        controls_.push_back(std::move(c));
    }

    // This has to wait until the whole list is built, since a static looks for a control that
    // comes after it.
    PointStaticsAtTheirControls(self);
    HWND first = nullptr;
    // The first enabled control that takes input is the candidate for the focus, in the dialog's
    // order.
    for (HWND c = GetFirstChild(self); c && !first; c = GetNextSibling(c)) {
        ControlKind k;
        if (!GetControlKind(c, &k) || !IsWindowEnabled(c)) continue;
        if (k != ControlKind::kStatic && k != ControlKind::kGroupBox && k != ControlKind::kProgress) first = c;
    }
    // A handler that sets the focus itself returns false. It may also destroy the control or end
    // the dialog, so both windows are checked again before use.
    if (ui::SendMessage(self, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0) && first && IsWindow(first))
        ui::SetFocus(first);
    if (!IsWindow(self)) return false;
    // The other windows take no input meanwhile. Disabling the owner instead would
    // disable the dialog with it: the toolkit passes that on to owned windows.
    if (modal) qt::WidgetOf(self)->setWindowModality(Qt::ApplicationModal);
    ShowWindow(self, SW_SHOW);
    return true;
}

int Dialog::DoModal() {
    if (!Build(true)) {
        // A failed build may have made the window and some controls, so both are removed and the
        // object can be used again.
        Destroy();
        controls_.clear();
        return -1;
    }
    HWND self = Handle();
    if (g_nextModal) {
        // The callback is taken out before it runs, so a dialog opened from inside it does not
        // trigger it again. The timer delays it until the modal loop handles events, and by then
        // the window may be gone.
        auto fn = std::move(g_nextModal);
        g_nextModal = nullptr;
        QTimer::singleShot(0, [fn, self] {
            if (IsWindow(self)) fn(self);
        });
    }
    int result = RunModalLoop(self);
    // EndDialog only ends the loop, so the window goes away here. Members filled by UpdateData
    // stay readable after DoModal returns, and the dialog can be run again.
    Destroy();
    controls_.clear();
    return result;
}

bool Dialog::Create() { return Build(false); }

void Dialog::BlockOtherWindows(bool block) {
    if (!modal_ || !IsWindow(Handle())) return;
    QWidget* w = qt::WidgetOf(Handle());
    const Qt::WindowModality wanted = block ? Qt::ApplicationModal : Qt::NonModal;
    // Returning early when nothing changes avoids hiding and showing the window for no reason.
    if (w->windowModality() == wanted) return;
    // The toolkit takes a new modality only while the window is hidden.
    const bool shown = w->isVisible();
    if (shown) w->hide();
    w->setWindowModality(wanted);
    if (shown) w->show();
}

bool Dialog::EndDialog(int result) {
    if (!Handle()) return false;
    // A modal dialog is destroyed by DoModal after its loop returns the result. A modeless one is
    // destroyed at once and its result is dropped.
    if (modal_) return EndModalLoop(Handle(), result);
    return Destroy();
}

bool Dialog::OnInitDialog() {
    // Puts the bound values into the controls, so bindings have to be made before this runs.
    // Returning true lets Build set the initial focus.
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    // If a bound number cannot be read, the dialog stays open with the focus on that field.
    if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

Window* Dialog::CreateCustomControl(const DialogItem&) { return nullptr; }

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog() ? 1 : 0;
    case WM_COMMAND:
        if (OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr)) return 0;
        break;
    case WM_CLOSE:
        // Closing the window counts as Cancel and does not reach the base class, so an override of
        // OnCancel can keep the dialog open.
        OnCancel();
        return 0;
    default:
        break;
    }
    return Window::WindowProc(message, wParam, lParam);
}

bool Dialog::OnCmdMsg(UINT id, int code, void* extra) {
    // The base class goes first, so a handler found there for IDOK or IDCANCEL replaces the
    // default below.
    if (Window::OnCmdMsg(id, code, extra)) return true;
    if (code != int(BN_CLICKED)) return false;
    if (id == UINT(IDOK)) {
        OnOK();
        return true;
    }
    if (id == UINT(IDCANCEL)) {
        OnCancel();
        return true;
    }
    return false;
}

bool Dialog::PreTranslateMessage(MSG& msg) {
    HWND self = Handle();
    if (msg.message != WM_KEYDOWN || !self || (msg.hwnd != self && !IsChild(self, msg.hwnd))) return false;
    int id = 0;
    HWND from = nullptr;
    if (msg.wParam == VK_ESCAPE) {
        id = IDCANCEL;
    } else if (msg.wParam == VK_RETURN) {
        id = IDOK;
        // Enter stands for the first enabled default button, whatever its id, and falls back to
        // IDOK if there is none.
        for (HWND c = GetFirstChild(self); c; c = GetNextSibling(c)) {
            ControlKind k;
            if (GetControlKind(c, &k) && k == ControlKind::kDefButton && IsWindowEnabled(c)) {
                id = GetDlgCtrlID(c);
                from = c;
                break;
            }
        }
    } else {
        return false;
    }
    if (!from) from = GetDlgItem(id);
    // A disabled button blocks its key: the key is used up and no command is sent, so it does not
    // reach the focused control either.
    if (from && !IsWindowEnabled(from)) return true;
    // The dialog receives the same command as for a click, though the button's widget is not
    // pressed.
    ui::SendMessage(self, WM_COMMAND, MAKEWPARAM(uint32_t(id), BN_CLICKED), reinterpret_cast<LPARAM>(from));
    return true;
}

bool Dialog::SetDlgItemText(int32_t id, const char* text) { return ui::SetDlgItemText(Handle(), id, text); }
int Dialog::GetDlgItemText(int32_t id, char* buffer, int size) const {
    return ui::GetDlgItemText(Handle(), id, buffer, size);
}
std::string Dialog::GetDlgItemText(int32_t id) const {
    HWND c = GetDlgItem(id);
    if (!c) return {};
    // One byte more than the length leaves room for the terminating zero, and the string is then
    // cut to the number of bytes copied.
    std::string s(size_t(GetWindowTextLength(c)) + 1, '\0');
    s.resize(size_t(ui::GetWindowText(c, s.data(), int(s.size()))));
    return s;
}
bool Dialog::SetDlgItemInt(int32_t id, int value) { return ui::SetDlgItemInt(Handle(), id, value); }
int Dialog::GetDlgItemInt(int32_t id, bool* ok) const { return ui::GetDlgItemInt(Handle(), id, ok); }
bool Dialog::CheckDlgButton(int32_t id, UINT check) { return ui::CheckDlgButton(Handle(), id, check); }
UINT Dialog::IsDlgButtonChecked(int32_t id) const { return ui::IsDlgButtonChecked(Handle(), id); }

// The second field is the value's type, 0 for int, 1 for bool and 2 for string, and UpdateData
// casts the pointer by it. The pointer is kept, so the value has to outlive the last UpdateData
// call.
void Dialog::BindInt(int32_t id, int* value) { bindings_.push_back({id, 0, value}); }
void Dialog::BindBool(int32_t id, bool* value) { bindings_.push_back({id, 1, value}); }
void Dialog::BindString(int32_t id, std::string* value) { bindings_.push_back({id, 2, value}); }

namespace {
// Selection-like controls carry an int as their position, the others as text.
UINT IntGetter(ControlKind k) {
    switch (k) {
    case ControlKind::kComboDropList: return CB_GETCURSEL;
    case ControlKind::kListBox: return LB_GETCURSEL;
    case ControlKind::kSlider: return TBM_GETPOS;
    case ControlKind::kScrollBar: return SBM_GETPOS;
    // Zero tells UpdateData that the number is text and has to be parsed. An editable combo box
    // belongs here too.
    default: return 0;
    }
}
}  // namespace

bool Dialog::UpdateData(bool save) {
    HWND self = Handle();
    if (!self) return false;
    if (save) {
        // Everything is checked before any member changes.
        std::vector<int> ints(bindings_.size());
        for (size_t i = 0; i < bindings_.size(); ++i) {
            const Binding& b = bindings_[i];
            HWND c = GetDlgItem(b.id);
            if (!c || b.kind != 0) continue;
            ControlKind k = ControlKind::kCustom;
            GetControlKind(c, &k);
            // Progress bars only show a value, so both passes of a save skip them and the member
            // keeps its number.
            if (k == ControlKind::kProgress) continue;
            if (UINT m = IntGetter(k)) {
                // A list or drop list with nothing selected gives its error value, LB_ERR or
                // CB_ERR, and that is what the member receives.
                ints[i] = int(ui::SendMessage(c, m, 0, 0));
                continue;
            }
            bool ok = false;
            ints[i] = GetDlgItemInt(b.id, &ok);
            if (!ok) {
                // The user is led to the field that does not hold a number. No member has been
                // written yet, so the caller's values are as before.
                ui::SetFocus(c);
                return false;
            }
        }
        for (size_t i = 0; i < bindings_.size(); ++i) {
            const Binding& b = bindings_[i];
            HWND c = GetDlgItem(b.id);
            // A binding whose control is not in the dialog is skipped, and its member keeps its
            // value.
            if (!c) continue;
            ControlKind k = ControlKind::kCustom;
            GetControlKind(c, &k);
            if (b.kind == 0 && k != ControlKind::kProgress) *static_cast<int*>(b.value) = ints[i];
            else if (b.kind == 1) *static_cast<bool*>(b.value) = IsDlgButtonChecked(b.id) == BST_CHECKED;
            else if (b.kind == 2) *static_cast<std::string*>(b.value) = GetDlgItemText(b.id);
        }
        return true;
    }
    for (const Binding& b : bindings_) {
        HWND c = GetDlgItem(b.id);
        if (!c) continue;
        ControlKind k = ControlKind::kCustom;
        GetControlKind(c, &k);
        if (b.kind == 1) {
            CheckDlgButton(b.id, *static_cast<bool*>(b.value) ? BST_CHECKED : BST_UNCHECKED);
        } else if (b.kind == 2) {
            SetDlgItemText(b.id, static_cast<std::string*>(b.value)->c_str());
        } else {
            int v = *static_cast<int*>(b.value);
            switch (k) {
            case ControlKind::kComboDropList: ui::SendMessage(c, CB_SETCURSEL, WPARAM(v), 0); break;
            case ControlKind::kListBox: ui::SendMessage(c, LB_SETCURSEL, WPARAM(v), 0); break;
            // The track bar reads its position from lParam, while the scroll bar below reads it
            // from wParam.
            case ControlKind::kSlider: ui::SendMessage(c, TBM_SETPOS, 1, v); break;
            case ControlKind::kScrollBar: ui::SendMessage(c, SBM_SETPOS, WPARAM(v), 1); break;
            case ControlKind::kProgress: ui::SendMessage(c, PBM_SETPOS, WPARAM(v), 0); break;
            default: SetDlgItemInt(b.id, v); break;
            }
        }
    }
    return true;
}

// ---- handle functions ---------------------------------------------------------------

bool SetDlgItemText(HWND dlg, int32_t id, const char* text) {
    HWND c = GetDlgItem(dlg, id);
    return c && SetWindowText(c, text);
}

int GetDlgItemText(HWND dlg, int32_t id, char* buffer, int size) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        // A missing control gives an empty string, so the buffer is terminated in either case.
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    return GetWindowText(c, buffer, size);
}

bool SetDlgItemInt(HWND dlg, int32_t id, int value) {
    return SetDlgItemText(dlg, id, std::to_string(value).c_str());
}

int GetDlgItemInt(HWND dlg, int32_t id, bool* ok) {
    if (ok) *ok = false;
    char buf[64];
    if (!GetDlgItemText(dlg, id, buf, sizeof buf)) return 0;
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would spoil
    // the check below.
    errno = 0;
    long v = std::strtol(buf, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // The number must be the whole text apart from blanks around it: " 42 " gives 42, and "12a" is
    // refused. The range check matters where long has 64 bits: 3000000000 fits there but not in an
    // int. A refusal returns 0, so only ok tells it from a real 0.
    if (end == buf || !end || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
    if (ok) *ok = true;
    return int(v);
}

bool CheckDlgButton(HWND dlg, int32_t id, UINT check) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) return false;
    ui::SendMessage(c, BM_SETCHECK, check, 0);
    return true;
}

UINT IsDlgButtonChecked(HWND dlg, int32_t id) {
    HWND c = GetDlgItem(dlg, id);
    // A control that is not there counts as unchecked.
    return c ? UINT(ui::SendMessage(c, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

LRESULT SendDlgItemMessage(HWND dlg, int32_t id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dlg, id);
    // The 0 for a missing control cannot be told from a message that returned 0.
    return c ? ui::SendMessage(c, message, wParam, lParam) : 0;
}

namespace qt {

QWidget* ControlWidget(HWND control) {
    QWidget* host = WidgetOf(control);
    if (!host || !GetControlKind(control, nullptr)) return nullptr;
    // CreateControl puts the toolkit widget directly under the host, so the first child widget is
    // the control. A control without one, such as the custom kind, gives null.
    for (QObject* o : host->children())
        if (auto* w = qobject_cast<QWidget*>(o)) return w;
    return nullptr;
}

UINT ScrollCodeOf(int action) {
    switch (action) {
    // Adding to the value counts as down, and as right on a horizontal bar. Actions not listed end
    // the scroll.
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    default: return SB_ENDSCROLL;
    }
}

bool TriggerScrollAction(QAbstractSlider* slider, UINT sbCode) {
    QAbstractSlider::SliderAction a;
    switch (sbCode) {
    case SB_LINEDOWN: a = QAbstractSlider::SliderSingleStepAdd; break;
    case SB_LINEUP: a = QAbstractSlider::SliderSingleStepSub; break;
    case SB_PAGEDOWN: a = QAbstractSlider::SliderPageStepAdd; break;
    case SB_PAGEUP: a = QAbstractSlider::SliderPageStepSub; break;
    case SB_TOP: a = QAbstractSlider::SliderToMinimum; break;
    case SB_BOTTOM: a = QAbstractSlider::SliderToMaximum; break;
    // Dragging and the end of a scroll have no single action to trigger and are refused.
    default: return false;
    }
    // Triggering the action emits the same signal as the user's key or click, so the handler in
    // CreateControl stores the position and notifies the parent.
    slider->triggerAction(a);
    return true;
}

}  // namespace qt

// ---- test hooks ---------------------------------------------------------------------

namespace test {

void OnNextModalDialog(std::function<void(HWND)> fn) { g_nextModal = std::move(fn); }

bool ClickControl(HWND control) {
    auto* b = qobject_cast<QAbstractButton*>(qt::ControlWidget(control));
    if (!b || !b->isEnabled()) return false;
    if (qobject_cast<QCheckBox*>(b)) b->setCheckable(true);
    // The click runs the parent's handler before returning, and that may destroy the control, so
    // the widget is not used afterwards.
    b->click();
    return true;
}

bool TypeText(HWND control, const char* text) {
    QWidget* w = qt::ControlWidget(control);
    QLineEdit* e = qobject_cast<QLineEdit*>(w);
    // A drop list without an editable field has no line edit, and the call then returns false.
    if (auto* c = qobject_cast<QComboBox*>(w)) e = c->lineEdit();
    if (!e) return false;
    e->selectAll();
    e->insert(DialogText(text));  // emits the user-edit signals, unlike setText
    return true;
}

bool SelectItem(HWND control, int index) {
    QWidget* w = qt::ControlWidget(control);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (index < 0 || index >= c->count()) return false;
        // No suppression is active here, so the parent gets its selection message as for a user's
        // choice, provided the index really changes.
        c->setCurrentIndex(index);
        return true;
    }
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        if (index < 0 || index >= l->count()) return false;
        l->setCurrentRow(index);
        return true;
    }
    return false;
}

bool SelectItems(HWND control, const std::vector<int>& indexes) {
    auto* l = qobject_cast<QListWidget*>(qt::ControlWidget(control));
    if (!l || l->selectionMode() == QAbstractItemView::SingleSelection) return false;
    for (int i : indexes)
        if (i < 0 || i >= l->count()) return false;
    bool first = true;
    for (int i : indexes) {
        const QModelIndex at = l->model()->index(i, 0);
        // The first row replaces the old selection and the others add to it: {2, 5} leaves exactly
        // rows 2 and 5 selected, with 5 as the current one. An empty list changes nothing.
        l->selectionModel()->setCurrentIndex(at, first ? QItemSelectionModel::ClearAndSelect
                                                        : QItemSelectionModel::Select);
        first = false;
    }
    return true;
}

bool ScrollControl(HWND control, UINT sbCode) {
    auto* s = qobject_cast<QAbstractSlider*>(qt::ControlWidget(control));
    return s && qt::TriggerScrollAction(s, sbCode);
}

}  // namespace test

}  // namespace ui
