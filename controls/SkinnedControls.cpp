/*
 * Draws skinned controls from pictures held in memory DCs and turns mouse input into state
 * changes. A control copies the part of its skin bitmap that matches its state into the target
 * passed to Draw, and its input methods return nonzero when they took the event. State changes
 * reach the registered handlers as one of two events, a changed value or a mere need to redraw;
 * setters called by the program send only the second. A compound control is itself a handler of
 * its children: it passes input and drawing down to them and their events up as its own. Bitmaps,
 * cursors and children are held by pointer, so they must outlive the controls that use them.
 */
#include "controls/SkinnedControls.h"

#include <cstdlib>
#include <cstring>

namespace controls {

namespace {

RECT Normalised(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Writes *out even when it returns false. Edges that only touch do not meet, since right and
// bottom are exclusive.
bool Intersect(const RECT& a, const RECT& b, RECT* out) {
    *out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return out->left < out->right && out->top < out->bottom;
}

// An empty rectangle adds nothing, wherever it lies. Without this, a drop list with no entries
// would stretch the bounds to cover a zero-height strip.
RECT Union(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

constexpr int32_t kFontHeight = 11;

}  // namespace

// ---- CGUIBitmap --------------------------------------------------------------------------

int CGUIBitmap::Create(ui::DC* reference, int32_t width, int32_t height) {
    if (!reference || width <= 0 || height <= 0) return 0;
    // Bad arguments are refused before this point and leave the old bitmap in place; a failure
    // after it leaves the object empty.
    Free();
    dc_ = ui::CreateCompatibleDC(reference);
    bitmap_ = dc_ ? ui::CreateCompatibleBitmap(reference, width, height) : nullptr;
    if (!dc_ || !bitmap_) {
        Free();
        return 0;
    }
    ui::SelectObject(dc_, bitmap_);
    width_ = width, height_ = height;
    return 1;
}

// The other bitmap must not be this one: Create frees its own DC before it uses the reference.
int CGUIBitmap::CreateLike(const CGUIBitmap& other, int32_t width, int32_t height) {
    return other.Empty() ? 0 : Create(other.dc_, width, height);
}

// Copies without scaling, the size coming from the source rectangle; a null source means the whole
// bitmap. The rectangle is not clipped here, so callers pass one that lies within the bitmap.
int CGUIBitmap::BlitTo(CGUIBitmap* target, POINT dest, const RECT* source) const {
    if (!target || target->Empty() || Empty()) return 0;
    const RECT s = source ? *source : RECT{0, 0, width_, height_};
    return ui::BitBlt(target->dc_, dest.x, dest.y, s.right - s.left, s.bottom - s.top, dc_, s.left, s.top, SRCCOPY) ? 1 : 0;
}

void CGUIBitmap::Free() {
    // The DC goes first, because the bitmap is still selected into it.
    if (dc_) ui::DeleteDC(dc_);
    if (bitmap_) ui::DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap_));
    dc_ = nullptr, bitmap_ = nullptr;
    width_ = height_ = 0;
    locked_ = false;
}

ui::DC* CGUIBitmap::LockDC() {
    // One holder at a time: a second LockDC gets null until UnlockDC or Free clears the flag. The
    // other methods here do not look at the lock.
    if (locked_ || !dc_) return nullptr;
    locked_ = true;
    return dc_;
}

void CGUIBitmap::UnlockDC(ui::DC*) { locked_ = false; }

int CGUIBitmap::FillRect(const RECT& r, COLORREF colour) {
    if (Empty()) return 0;
    HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FillRect(dc_, &r, brush);
    ui::DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
    return 1;
}

// Despite the name this is a flat outline in a single colour, drawn just inside the rectangle.
int CGUIBitmap::DrawFrame3D(const RECT& r, COLORREF colour) {
    if (Empty()) return 0;
    HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FrameRect(dc_, &r, brush);
    ui::DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
    return 1;
}

int CGUIBitmap::TileFrom(const CGUIBitmap& source) {
    if (Empty() || source.Empty()) return 0;
    for (int32_t y = 0; y < height_; y += source.height_)
        for (int32_t x = 0; x < width_; x += source.width_) {
            // The last column and row are cut to what is left: a 100 pixel wide target and a 40
            // pixel source give tiles of 40, 40 and 20. Create refuses sides below 1, so the loop
            // steps always advance.
            const RECT part{0, 0, std::min(source.width_, width_ - x), std::min(source.height_, height_ - y)};
            if (!source.BlitTo(this, POINT{x, y}, &part)) return 0;
        }
    return 1;
}

// ---- text --------------------------------------------------------------------------------

HFONT SkinControlFont() {
    // Created at the first call and shared from then on, so callers must not delete it. The
    // negative height asks for the character height without internal leading, which is what
    // DrawSkinText assumes for this font.
    static HFONT font = ui::CreateFont(-kFontHeight, 0, 0, 0, FW_EXTRABOLD, 0, 0, 0, 0, 7, 2, 2, 4, "Arial");
    return font;
}

void DrawSkinText(ui::DC* dc, const RECT& box, int32_t x, const char* text, COLORREF colour, HFONT font, UINT align) {
    if (!dc || !text || !*text) return;
    ui::SelectObject(dc, font ? font : SkinControlFont());
    int32_t height = kFontHeight;
    if (font) {
        TEXTMETRIC tm{};
        if (ui::GetTextMetrics(dc, &tm)) height = tm.tmHeight - tm.tmInternalLeading;
    }
    const int32_t boxH = box.bottom - box.top;
    // Centres the characters and rounds the spare space below them up. In a box from 0 to 20 with
    // height 11 the baseline is 20 - (20 - 11 + 1) / 2 = 15. Text that fills or exceeds the box
    // sits 2 pixels above its bottom edge.
    const int32_t baseline = height < boxH ? box.bottom - (boxH - height + 1) / 2 : box.bottom - 2;
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, colour);
    const UINT old = ui::SetTextAlign(dc, align | TA_BASELINE);
    ui::TextOut(dc, x, baseline, text, -1);
    ui::SetTextAlign(dc, old);
}

// ---- CDrumControl ------------------------------------------------------------------------

CDrumControl::CDrumControl() = default;
CDrumControl::~CDrumControl() = default;

int CDrumControl::Create(CGUIBitmap* normal, CGUIBitmap* active, ui::HCURSOR a, ui::HCURSOR b, ui::HCURSOR c, const RECT* rect,
                         const RECT* second) {
    normal_ = normal, active_ = active;
    cursorA_ = a, cursorB_ = b, cursorC_ = c;
    // The qualified call keeps a derived SetRects from running in the middle of creation;
    // CSliderBar::Create places its knob itself afterwards.
    CDrumControl::SetRects(rect, second);
    return 1;
}

// A null rectangle leaves the stored one as it was, so either can be changed alone.
void CDrumControl::SetRects(const RECT* rect, const RECT* second) {
    if (rect) rect_ = Normalised(*rect);
    if (second) second_ = Normalised(*second);
}

void CDrumControl::Offset(int32_t dx, int32_t dy) {
    rect_ = RECT{rect_.left + dx, rect_.top + dy, rect_.right + dx, rect_.bottom + dy};
    if (Set(second_)) second_ = RECT{second_.left + dx, second_.top + dy, second_.right + dx, second_.bottom + dy};
}

// Skin bitmap and target share one coordinate system, so the overlap serves as both source and
// destination. A control at x 10 to 50 with an update of 30 to 100 copies columns 30 to 50. The
// result tells whether there was an overlap, not whether the copy succeeded.
int CDrumControl::CopyPart(const CGUIBitmap* from, CGUIBitmap* target, const RECT& r, const RECT& update) {
    RECT part{};
    if (!from || !target || !Intersect(r, update, &part)) return 0;
    from->BlitTo(target, POINT{part.left, part.top}, &part);
    return 1;
}

int CDrumControl::Draw(CGUIBitmap* target, const RECT& update) { return CopyPart(active_, target, rect_, update); }

void CDrumControl::Cursor(ui::HCURSOR c) const {
    // Setting the cursor only when it differs avoids needless calls on each mouse move; a null
    // cursor leaves the current one.
    if (c && ui::GetCursor() != c) ui::SetCursor(c);
}

void CDrumControl::AddHandler(CGUIHandler* handler) {
    // A handler is listed once, so adding it twice does not double its events and one
    // RemoveHandler is enough.
    if (!handler || std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) return;
    if (handlers_.capacity() == handlers_.size()) handlers_.reserve(handlers_.size() + 10);
    handlers_.push_back(handler);
}

void CDrumControl::RemoveHandler(CGUIHandler* handler) {
    const auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end()) return;
    handlers_.erase(it);
    // Clearing a vector keeps its memory; swapping with an empty one gives it back once the last
    // handler is gone.
    if (handlers_.empty()) std::vector<CGUIHandler*>().swap(handlers_);
}

void CDrumControl::NotifyChanged() {
    // A handler may remove itself while it hears the change.
    const std::vector<CGUIHandler*> now = handlers_;
    // The 1 marks a change of value, the 0 in NotifyRedraw a change of looks only. A handler
    // removed during the round is still called from the copy, so it has to stay alive until the
    // round ends.
    for (CGUIHandler* h : now) h->OnGUIEvent(this, 1);
}

void CDrumControl::NotifyRedraw() {
    const std::vector<CGUIHandler*> now = handlers_;
    for (CGUIHandler* h : now) h->OnGUIEvent(this, 0);
}

// ---- CCompoundCtrl -----------------------------------------------------------------------

CCompoundCtrl::CCompoundCtrl() = default;

CCompoundCtrl::~CCompoundCtrl() {
    // The children are not owned, but they must still exist here: each one would otherwise keep a
    // pointer to a destroyed handler.
    for (CDrumControl* c : children_) c->RemoveHandler(this);
}

void CCompoundCtrl::AddChild(CDrumControl* control) {
    if (!control || std::find(children_.begin(), children_.end(), control) != children_.end()) return;
    children_.push_back(control);
    control->AddHandler(this);
    // The first child sets the bounds and later ones widen them. The rectangle is taken when the
    // child is added, and this code does not widen it when a child moves later.
    rect_ = Set(rect_) ? Union(rect_, control->GetBoundingRect()) : control->GetBoundingRect();
    NotifyRedraw();
}

void CCompoundCtrl::OnGUIEvent(CDrumControl* control, int changed) {
    // Events from controls that are not children are dropped. The others go on with this compound
    // as the sender, so its handlers do not learn which child changed.
    if (std::find(children_.begin(), children_.end(), control) == children_.end()) return;
    if (changed) NotifyChanged();
    else NotifyRedraw();
}

int CCompoundCtrl::OnDoubleClick(uint32_t flags, int32_t x, int32_t y) {
    for (CDrumControl* c : children_)
        if (c->OnDoubleClick(flags, x, y)) return 1;
    return 0;
}

int CCompoundCtrl::OnButtonDown(uint32_t flags, int32_t x, int32_t y) {
    // Children are asked in the order they were added, and the first to take the press keeps it
    // from the rest.
    for (CDrumControl* c : children_)
        if (c->OnButtonDown(flags, x, y)) return 1;
    return 0;
}

int CCompoundCtrl::OnButtonUp(uint32_t flags, int32_t x, int32_t y) {
    for (CDrumControl* c : children_)
        if (c->OnButtonUp(flags, x, y)) return 1;
    return 0;
}

int CCompoundCtrl::OnOtherInput(uint32_t flags, int32_t x, int32_t y) {
    for (CDrumControl* c : children_)
        if (c->OnOtherInput(flags, x, y)) return 1;
    return 0;
}

int CCompoundCtrl::OnMouseMove(uint32_t flags, int32_t x, int32_t y) {
    int any = 0;
    // Unlike a press, a move goes to each child even after one has taken it. A child the pointer
    // has just left must hear of it to close its list or release its key.
    for (CDrumControl* c : children_) any |= c->OnMouseMove(flags, x, y) ? 1 : 0;
    return any;
}

int CCompoundCtrl::Draw(CGUIBitmap* target, const RECT& update) {
    int any = 0;
    // Children draw in the order they were added, so a later one covers an earlier one where they
    // overlap.
    for (CDrumControl* c : children_) any |= c->Draw(target, update) ? 1 : 0;
    return any;
}

// ---- CSwitchCtrl -------------------------------------------------------------------------

int CSwitchCtrl::OnButtonDown(uint32_t flags, int32_t x, int32_t y) {
    if (!Over(x, y)) return 0;
    // Another button over the switch is taken but changes nothing, so it does not reach controls
    // asked later.
    if (flags & kGuiLeftButton) {
        Cursor(cursorC_);
        pressed_ = true;
        NotifyRedraw();
    }
    return 1;
}

int CSwitchCtrl::OnButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!pressed_) return 0;
    Cursor(Over(x, y) ? cursorB_ : cursorA_);
    // Cleared before the handlers are told, since SetState ignores calls while the switch is
    // pressed and a handler may want to set it back.
    pressed_ = false;
    // Released away the switch still flips.
    state_ = !state_;
    NotifyChanged();
    return 1;
}

int CSwitchCtrl::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (!pressed_ && !Over(x, y)) return 0;
    Cursor(pressed_ ? cursorC_ : cursorA_);
    return 1;
}

int CSwitchCtrl::Draw(CGUIBitmap* target, const RECT& update) {
    // A press shows the active picture whatever the state, so switching from on to off becomes
    // visible only at the release.
    return CopyPart(state_ || pressed_ ? active_ : normal_, target, rect_, update);
}

void CSwitchCtrl::SetState(bool on) {
    // A press in progress wins over the program: the call is dropped, not kept for later. A state
    // set here is announced as a redraw, so a handler that answers changes with SetState does not
    // loop.
    if (pressed_ || on == state_) return;
    state_ = on;
    NotifyRedraw();
}

// ---- CButtonCtrl -------------------------------------------------------------------------

int CButtonCtrl::OnButtonDown(uint32_t flags, int32_t x, int32_t y) {
    if (!Over(x, y)) return 0;
    if (flags & kGuiLeftButton) {
        Cursor(cursorC_);
        pressed_ = highlighted_ = true;
        NotifyRedraw();
    }
    return 1;
}

int CButtonCtrl::OnButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!pressed_) return 0;
    pressed_ = highlighted_ = false;
    // Only a release over the button counts as a click. Released elsewhere, the press is cancelled
    // and the handlers hear just a redraw.
    if (Over(x, y)) {
        Cursor(cursorB_);
        NotifyChanged();
    } else {
        Cursor(cursorA_);
        NotifyRedraw();
    }
    return 1;
}

int CButtonCtrl::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (!pressed_) {
        if (!Over(x, y)) return 0;
        Cursor(cursorB_);
        return 1;
    }
    Cursor(cursorC_);
    // While held, the highlight follows the pointer off the button and back on, showing whether a
    // release now would click. The redraw is sent only when it flips.
    if (Over(x, y) != highlighted_) {
        highlighted_ = !highlighted_;
        NotifyRedraw();
    }
    return 1;
}

int CButtonCtrl::Draw(CGUIBitmap* target, const RECT& update) {
    return CopyPart(highlighted_ ? active_ : normal_, target, rect_, update);
}

// ---- CSliderBar --------------------------------------------------------------------------

int CSliderBar::Create(CGUIBitmap* normal, CGUIBitmap* active, ui::HCURSOR a, ui::HCURSOR b, ui::HCURSOR c, const RECT* rect,
                       const RECT* second) {
    CDrumControl::Create(normal, active, a, b, c, rect, second);
    // The base must store the rectangles first, as the knob's place and size are worked out from
    // them.
    PlaceKnob();
    return 1;
}

void CSliderBar::SetRects(const RECT* rect, const RECT* second) {
    CDrumControl::SetRects(rect, second);
    PlaceKnob();
}

void CSliderBar::Offset(int32_t dx, int32_t dy) {
    // The second rectangle stays put, because here it is the knob's place in the skin bitmap, not
    // on the window. The knob's window position is computed again from the moved bar.
    rect_ = RECT{rect_.left + dx, rect_.top + dy, rect_.right + dx, rect_.bottom + dy};
    PlaceKnob();
}

// The distance the knob's leading edge can move: a bar 100 wide with a knob of 20 leaves 80. A
// knob larger than the bar gives 0, not a negative range that would upset the clamps.
int32_t CSliderBar::Travel() const {
    const int32_t t = horizontal_ ? (rect_.right - rect_.left) - KnobW() : (rect_.bottom - rect_.top) - KnobH();
    return std::max(0, t);
}

void CSliderBar::PlaceKnob() {
    const int32_t travel = Travel(), span = max_ - min_;
    // A reversed slider mirrors its value inside the range.
    const int32_t v = reversed_ ? max_ + min_ - value_ : value_;
    // With travel 80, range 0 to 127 and value 64 the knob stands 80 * 64 / 127 = 40 pixels along.
    // The product is taken in 64 bits, and an empty range puts the knob at the start.
    const int32_t along = span > 0 ? int32_t(int64_t(travel) * (v - min_) / span) : 0;
    if (horizontal_) {
        knob_.x = std::clamp(rect_.left + along, rect_.left, rect_.left + travel);
        knob_.y = rect_.top + ((rect_.bottom - rect_.top) - KnobH()) / 2;
    } else {
        // A vertical slider has its maximum at the top, so the distance is counted from the bottom
        // end.
        knob_.y = std::clamp(rect_.top + travel - along, rect_.top, rect_.top + travel);
        knob_.x = rect_.left + ((rect_.right - rect_.left) - KnobW()) / 2;
    }
}

void CSliderBar::ValueFromKnob() {
    const int32_t travel = Travel(), span = max_ - min_;
    int32_t v = min_;
    // No travel: the knob fills the bar and the value stays at the minimum.
    if (travel > 0) {
        // The inverse of PlaceKnob, rounding down: 40 pixels of 80 over 0 to 127 gives 63. The two
        // roundings need not cancel, so the mouse handlers do not place the knob again after this
        // and it stays where the pointer put it.
        if (horizontal_) v = min_ + int32_t(int64_t(knob_.x - rect_.left) * span / travel);
        else v = max_ - int32_t(int64_t(knob_.y - rect_.top) * span / travel);
    }
    if (reversed_) v = min_ + max_ - v;
    value_ = std::clamp(v, min_, max_);
}

void CSliderBar::MoveKnobTo(int32_t along) {
    if (horizontal_) knob_.x = std::clamp(along, rect_.left, rect_.left + Travel());
    else knob_.y = std::clamp(along, rect_.top, rect_.top + Travel());
}

void CSliderBar::SetRange(int32_t min, int32_t max) {
    min_ = min;
    // The range is at least one wide, so SetRange(5, 5) gives 5 to 6 and the divisions by the span
    // have a nonzero divisor. The value is clamped before the knob is placed.
    max_ = std::max(min + 1, max);
    value_ = std::clamp(value_, min_, max_);
    PlaceKnob();
    NotifyRedraw();
}

int CSliderBar::SetPos(int32_t v) {
    // A value outside the range is refused, not clamped, and the old one stays. An accepted value
    // is reported as a redraw, not as a change.
    if (v < min_ || v > max_) return 0;
    if (v != value_) {
        value_ = v;
        PlaceKnob();
        NotifyRedraw();
    }
    return 1;
}

int CSliderBar::OnButtonDown(uint32_t flags, int32_t x, int32_t y) {
    if (!Over(x, y)) return 0;
    if (!(flags & kGuiLeftButton)) return 1;
    const RECT knob{knob_.x, knob_.y, knob_.x + KnobW(), knob_.y + KnobH()};
    if (Inside(knob, x, y)) {
        dragging_ = true;
        // Remembers where on the knob it was caught, so it does not jump under the pointer. Caught
        // at 47 with the knob at 40, the grab is 7, and a move to 60 puts the knob at 53.
        grab_ = horizontal_ ? x - knob_.x : y - knob_.y;
        Cursor(cursorC_);
        NotifyRedraw();
        return 1;
    }
    // Beside the knob it jumps one knob size towards the point.
    if (horizontal_) MoveKnobTo(knob_.x + (x < knob_.x ? -KnobW() : KnobW()));
    else MoveKnobTo(knob_.y + (y < knob_.y ? -KnobH() : KnobH()));
    // The value follows from the knob here, so a jump stopped by the end of the bar gives the end
    // value.
    ValueFromKnob();
    Cursor(cursorB_);
    NotifyChanged();
    return 1;
}

int CSliderBar::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (!dragging_) {
        if (Over(x, y)) Cursor(cursorB_);
        // Hovering sets the cursor but does not claim the move; only a drag does. During a drag
        // the pointer may leave the bar, and the clamp in MoveKnobTo holds the knob at the end.
        return 0;
    }
    MoveKnobTo((horizontal_ ? x : y) - grab_);
    ValueFromKnob();
    Cursor(cursorC_);
    NotifyChanged();
    return 1;
}

int CSliderBar::OnButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!dragging_) return 0;
    // The release point is applied too, as it may differ from that of the last move.
    MoveKnobTo((horizontal_ ? x : y) - grab_);
    ValueFromKnob();
    Cursor(Over(x, y) ? cursorB_ : cursorA_);
    dragging_ = false;
    NotifyChanged();
    return 1;
}

int CSliderBar::Draw(CGUIBitmap* target, const RECT& update) {
    if (!CopyPart(normal_, target, rect_, update)) return 0;
    // The second rectangle cuts the knob from the active bitmap. The knob is drawn whole over the
    // bar, even when the update covers only part of it.
    if (active_ && Set(second_) && KnobW() > 0 && KnobH() > 0)
        active_->BlitTo(target, knob_, &second_);
    return 1;
}

// ---- CDropListCtrl -----------------------------------------------------------------------

int CDropListCtrl::Create(CGUIBitmap* normal, CGUIBitmap* active, ui::HCURSOR a, ui::HCURSOR b, ui::HCURSOR c, const RECT* rect,
                          const RECT* second) {
    CDrumControl::Create(normal, active, a, b, c, rect, second);
    // The caption picture is cut from the normal bitmap at the control's rectangle, so the base
    // has to store both first.
    SetCaption("");
    return 1;
}

std::unique_ptr<CGUIBitmap> CDropListCtrl::Picture(const CGUIBitmap* from, const RECT& area, const char* text,
                                                   COLORREF colour, HFONT font) const {
    auto p = std::make_unique<CGUIBitmap>();
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    // The result is never null: without a usable skin bitmap it is an empty bitmap, which BlitTo
    // and Draw pass over.
    if (!from || from->Empty() || !p->CreateLike(*from, w, h)) return p;
    from->BlitTo(p.get(), POINT{0, 0}, &area);
    DrawSkinText(p->Dc(), RECT{0, 0, w, h}, 5, text, colour, font);
    return p;
}

void CDropListCtrl::SetCaption(const char* text) {
    caption_ = text ? text : "";
    captionPicture_ = Picture(normal_, rect_, caption_.c_str(), kSkinTextColour, nullptr);
    // No selection makes Draw show the caption instead of an entry's face. The entries themselves
    // stay.
    selected_ = -1;
    NotifyRedraw();
}

void CDropListCtrl::SetItems(int32_t count, const char* const* texts, COLORREF face, COLORREF entry, COLORREF highlight,
                             const LOGFONT* font, int32_t direction) {
    items_.clear();
    count = std::max(0, count);
    direction_ = direction ? 1 : 0;
    const int32_t eh = EntryHeight(), height = count * eh;
    // Direction nonzero opens the list below the control, zero above it. Three entries of 15
    // pixels over a control with top 100 give a list from 85 - 30 = 55 to 100.
    list_ = direction_ ? RECT{rect_.left, rect_.bottom, rect_.right, rect_.bottom + height}
                       : RECT{rect_.left, rect_.top - height, rect_.right, rect_.top};
    HFONT own = font ? ui::CreateFontIndirect(font) : nullptr;
    const RECT entryArea = Set(second_) ? second_ : RECT{rect_.left, rect_.top, rect_.right, rect_.top + eh};
    // Each entry is drawn in advance in three forms: the face shown on the closed control, the
    // plain list row and the highlighted row. Drawing and hovering then only copy pictures. A
    // missing text becomes an empty row, so the indices still match the caller's.
    for (int32_t i = 0; i < count; ++i) {
        Item item;
        item.text = texts && texts[i] ? texts[i] : "";
        item.face = Picture(normal_, rect_, item.text.c_str(), face, own);
        item.entry = Picture(normal_, entryArea, item.text.c_str(), entry, own);
        item.lit = Picture(active_, entryArea, item.text.c_str(), highlight, own);
        items_.push_back(std::move(item));
    }
    if (own) ui::DeleteObject(reinterpret_cast<HGDIOBJ>(own));
    // A selection that still fits the new list is kept by index, whatever its text is now;
    // otherwise the first entry is taken, or none in an empty list.
    if (selected_ < 0 || selected_ >= count) selected_ = count > 0 ? 0 : -1;
    NotifyRedraw();
}

bool CDropListCtrl::SetCurSel(int32_t i) {
    if (i < 0 || i >= Count()) return false;
    selected_ = i;
    NotifyRedraw();
    return true;
}

// Covers the list area even while it is closed, so an update there also redraws the control.
RECT CDropListCtrl::GetBoundingRect() const { return Union(rect_, list_); }

// The entry under y; its first pixel row belongs to it.
int32_t CDropListCtrl::IndexAt(int32_t y) const {
    // With the list top at 55 and rows of 15, y 69 is entry 0 and y 70 entry 1. The clamp keeps
    // the result a valid index when the height does not divide evenly.
    return std::clamp((y - list_.top) / EntryHeight(), 0, std::max(0, Count() - 1));
}

int CDropListCtrl::OnButtonDown(uint32_t, int32_t x, int32_t y) {
    // The first press opens the list and a second one on the control closes it without choosing. A
    // press on a row selects it at once, not at the release, and is the only case reported as a
    // change.
    if (!open_) {
        if (!Over(x, y)) return 0;
        open_ = pressed_ = true;
        NotifyRedraw();
    } else if (Over(x, y)) {
        open_ = false;
        pressed_ = true;
        NotifyRedraw();
    } else if (Inside(list_, x, y)) {
        selected_ = IndexAt(y);
        open_ = false;
        pressed_ = true;
        // Forgets the lit row, so the list does not open with an old highlight next time.
        hover_ = -1;
        NotifyChanged();
    } else {
        return 0;
    }
    Cursor(cursorC_);
    return 1;
}

int CDropListCtrl::OnButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!pressed_) return 0;
    Cursor(cursorB_);
    pressed_ = false;
    // Releasing over the control or the list leaves an open list open, so a plain click opens it
    // and a second click chooses.
    if (open_ && !Inside(list_, x, y) && !Over(x, y)) {
        open_ = false;
        NotifyRedraw();
    }
    return 1;
}

int CDropListCtrl::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    const bool inList = open_ && Inside(list_, x, y);
    if (Over(x, y) || inList || pressed_) Cursor(pressed_ ? cursorC_ : cursorB_);
    if (!open_) return Over(x, y) || pressed_ ? 1 : 0;
    if (inList) {
        // Most moves stay within one row, so the redraw is sent only when the row changes.
        const int32_t h = IndexAt(y);
        if (h != hover_) {
            hover_ = h;
            NotifyRedraw();
        }
        return 1;
    }
    // Moving off both the control and the list closes it without changing the selection.
    if (!Over(x, y)) {
        open_ = false;
        hover_ = -1;
        NotifyRedraw();
        return 0;
    }
    return 1;
}

int CDropListCtrl::Draw(CGUIBitmap* target, const RECT& update) {
    RECT meet{};
    // The overlap only decides whether to draw; the pieces are then copied whole.
    if (!target || !Intersect(GetBoundingRect(), update, &meet)) return 0;
    if (open_) {
        const int32_t eh = EntryHeight();
        for (int32_t i = 0; i < Count(); ++i) {
            const CGUIBitmap* p = (i == hover_ ? items_[size_t(i)].lit : items_[size_t(i)].entry).get();
            if (p) p->BlitTo(target, POINT{list_.left, list_.top + i * eh});
        }
        // The frame comes after the rows, which would otherwise cover it.
        target->DrawFrame3D(list_, kSkinTextColour);
    }
    const CGUIBitmap* face = selected_ >= 0 && selected_ < Count() ? items_[size_t(selected_)].face.get()
                                                                   : captionPicture_.get();
    if (face && !face->Empty()) face->BlitTo(target, POINT{rect_.left, rect_.top});
    return 1;
}

// ---- CLabelButtonCtrl --------------------------------------------------------------------

int CLabelButtonCtrl::Create(CGUIBitmap* normal, CGUIBitmap* active, ui::HCURSOR a, ui::HCURSOR b, ui::HCURSOR c, const RECT* rect,
                             const RECT* second) {
    CDrumControl::Create(normal, active, a, b, c, rect, second);
    MakeLabels();
    return 1;
}

void CLabelButtonCtrl::MakeLabels() {
    // Cuts fresh copies of the label area from both skin bitmaps. SetLabel calls this first, since
    // drawing on the old copies would leave the previous text under the new one.
    labelNormal_.Free();
    labelLit_.Free();
    if (!Set(second_)) return;
    const int32_t w = second_.right - second_.left, h = second_.bottom - second_.top;
    if (normal_ && labelNormal_.CreateLike(*normal_, w, h)) normal_->BlitTo(&labelNormal_, POINT{0, 0}, &second_);
    if (active_ && labelLit_.CreateLike(*active_, w, h)) active_->BlitTo(&labelLit_, POINT{0, 0}, &second_);
}

void CLabelButtonCtrl::SetLabel(const char* text, COLORREF colour) {
    MakeLabels();
    const int32_t w = second_.right - second_.left, h = second_.bottom - second_.top;
    DrawSkinText(labelNormal_.Dc(), RECT{0, 0, w, h}, w / 2, text, colour, nullptr, TA_CENTER);
    // The lit label stands a pixel higher, as if pressed into the key.
    DrawSkinText(labelLit_.Dc(), RECT{0, -1, w, h - 1}, w / 2, text, colour, nullptr, TA_CENTER);
    NotifyRedraw();
}

void CLabelButtonCtrl::SetLit(bool on) {
    if (on == lit_) return;
    lit_ = on;
    NotifyRedraw();
}

RECT CLabelButtonCtrl::GetBoundingRect() const { return Set(second_) ? Union(rect_, second_) : rect_; }

int CLabelButtonCtrl::OnButtonDown(uint32_t flags, int32_t x, int32_t y) {
    if (!OverEither(x, y)) return 0;
    if (flags & kGuiLeftButton) {
        Cursor(cursorC_);
        lit_ = held_ = true;
        // Handlers hear a change at the press and another at the release, so a key can sound for
        // as long as it is held.
        NotifyChanged();
    }
    return 1;
}

int CLabelButtonCtrl::OnButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!held_) return 0;
    lit_ = held_ = false;
    Cursor(OverEither(x, y) ? cursorB_ : cursorA_);
    NotifyChanged();
    return 1;
}

int CLabelButtonCtrl::OnMouseMove(uint32_t flags, int32_t x, int32_t y) {
    if (OverEither(x, y)) {
        if (flags & kGuiLeftButton) {
            Cursor(cursorC_);
            // Sliding onto a key plays it.
            if (!held_) {
                lit_ = held_ = true;
                NotifyChanged();
            }
        } else if (held_) {
            // A move with the left button up over a held key means the release went elsewhere, so
            // the key is let go here.
            lit_ = held_ = false;
            Cursor(cursorA_);
            NotifyChanged();
        }
        return 1;
    }
    if (!held_) return 0;
    // Leaving a held key releases it even with the button still down. Moving along a row of keys
    // thus plays them in turn, as a compound passes the move to each of them.
    lit_ = held_ = false;
    NotifyChanged();
    return 1;
}

int CLabelButtonCtrl::Draw(CGUIBitmap* target, const RECT& update) {
    const int drawn = CopyPart(lit_ ? active_ : normal_, target, rect_, update);
    RECT meet{};
    // The label may lie outside the key's own rectangle, so it is tested against the update
    // separately and counts as drawn by itself.
    if (Set(second_) && Intersect(second_, update, &meet)) {
        const CGUIBitmap& label = lit_ ? labelLit_ : labelNormal_;
        if (!label.Empty()) label.BlitTo(target, POINT{second_.left, second_.top});
        return 1;
    }
    return drawn;
}

}  // namespace controls
