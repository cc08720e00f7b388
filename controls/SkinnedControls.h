#pragma once
// Lightweight skinned controls drawn into their owner's off-screen surface: no child windows.
// Each control cuts its look from two surface-sized skin images (normal and active) at its own
// rectangle, is hit-tested by its owner, and reports through CGUIHandler. The owner offers a
// mouse event to its controls in order and stops at the first that handles it.
// thread: ui.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Types.h"

namespace controls {

// An off-screen bitmap selected into a memory DC of its own.
class CGUIBitmap {
public:
    CGUIBitmap() = default;
    ~CGUIBitmap() { Free(); }
    CGUIBitmap(const CGUIBitmap&) = delete;
    CGUIBitmap& operator=(const CGUIBitmap&) = delete;

    // 0 for a missing DC or a size <= 0 (the bitmap is then empty).
    int Create(ui::DC* reference, int32_t width, int32_t height);
    int CreateLike(const CGUIBitmap& other, int32_t width, int32_t height);
    int32_t Width() const { return dc_ ? width_ : 0; }
    int32_t Height() const { return dc_ ? height_ : 0; }
    bool Empty() const { return dc_ == nullptr; }
    // source null: all of it.
    int BlitTo(CGUIBitmap* target, POINT dest = {0, 0}, const RECT* source = nullptr) const;
    void Free();
    // The DC handed out once until UnlockDC.
    ui::DC* LockDC();
    void UnlockDC(ui::DC* dc);
    int FillRect(const RECT& r, COLORREF colour);
    int DrawFrame3D(const RECT& r, COLORREF colour);
    // Copies of source row by row from the top left, clipped at the edges.
    int TileFrom(const CGUIBitmap& source);
    // For drawing by the framework and the owner (not locked).
    ui::DC* Dc() const { return dc_; }

private:
    ui::DC* dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    bool locked_ = false;
};

class CDrumControl;

class CGUIHandler {
public:
    virtual ~CGUIHandler() = default;
    // changed 1: the value changed by user action; 0: only the look changed.
    virtual void OnGUIEvent(CDrumControl* control, int changed) = 0;
};

constexpr uint32_t kGuiLeftButton = 1;

class CDrumControl {
public:
    CDrumControl();
    virtual ~CDrumControl();
    CDrumControl(const CDrumControl&) = delete;
    CDrumControl& operator=(const CDrumControl&) = delete;

    // Null rectangles keep the old ones. The images are not owned.
    virtual int Create(CGUIBitmap* normal, CGUIBitmap* active, ui::HCURSOR a, ui::HCURSOR b, ui::HCURSOR c, const RECT* rect,
                       const RECT* second);
    virtual int OnDoubleClick(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual int OnButtonDown(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual int OnButtonUp(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual int OnMouseMove(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual int OnOtherInput(uint32_t, int32_t, int32_t) { return 0; }
    // The active image under rect ∩ update into target; 0 when they do not meet.
    virtual int Draw(CGUIBitmap* target, const RECT& update);
    virtual RECT GetBoundingRect() const { return rect_; }
    virtual void SetRects(const RECT* rect, const RECT* second);
    virtual void Offset(int32_t dx, int32_t dy);

    void AddHandler(CGUIHandler* handler);
    void RemoveHandler(CGUIHandler* handler);
    size_t HandlerCount() const { return handlers_.size(); }
    size_t HandlerCapacity() const { return handlers_.capacity(); }
    void NotifyChanged();
    void NotifyRedraw();

    const RECT& Rect() const { return rect_; }
    const RECT& SecondRect() const { return second_; }
    // The owner's name for the control (its command id).
    int32_t id = 0;

protected:
    bool Over(int32_t x, int32_t y) const { return Inside(rect_, x, y); }
    static bool Inside(const RECT& r, int32_t x, int32_t y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    }
    static bool Set(const RECT& r) { return !(r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1); }
    void Cursor(ui::HCURSOR c) const;
    // from's part under r ∩ update into target at the same place.
    static int CopyPart(const CGUIBitmap* from, CGUIBitmap* target, const RECT& r, const RECT& update);

    CGUIBitmap* active_ = nullptr;
    CGUIBitmap* normal_ = nullptr;
    RECT rect_{-1, -1, -1, -1}, second_{-1, -1, -1, -1};
    ui::HCURSOR cursorA_ = nullptr, cursorB_ = nullptr, cursorC_ = nullptr;

private:
    std::vector<CGUIHandler*> handlers_;
};

class CCompoundCtrl : public CDrumControl, public CGUIHandler {
public:
    CCompoundCtrl();
    ~CCompoundCtrl() override;
    void AddChild(CDrumControl* control);
    void OnGUIEvent(CDrumControl* control, int changed) override;
    int OnDoubleClick(uint32_t flags, int32_t x, int32_t y) override;
    int OnButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnOtherInput(uint32_t flags, int32_t x, int32_t y) override;
    int Draw(CGUIBitmap* target, const RECT& update) override;

private:
    std::vector<CDrumControl*> children_;
};

// The framework's text: 11-pixel extra bold sans, transparent, on the baseline of the box.
HFONT SkinControlFont();
// text at x (align TA_LEFT) or centred on x (TA_CENTER) on the box's baseline.
void DrawSkinText(ui::DC* dc, const RECT& box, int32_t x, const char* text, COLORREF colour, HFONT font = nullptr,
                  UINT align = 0);
constexpr COLORREF kSkinTextColour = RGB(10, 10, 10);

class CSwitchCtrl : public CDrumControl {
public:
    int OnDoubleClick(uint32_t flags, int32_t x, int32_t y) override { return OnButtonDown(flags, x, y); }
    int OnButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int Draw(CGUIBitmap* target, const RECT& update) override;
    void SetState(bool on);
    bool State() const { return state_; }
    bool Pressed() const { return pressed_; }

private:
    bool pressed_ = false, state_ = false;
};

class CButtonCtrl : public CDrumControl {
public:
    int OnDoubleClick(uint32_t flags, int32_t x, int32_t y) override { return OnButtonDown(flags, x, y); }
    int OnButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int Draw(CGUIBitmap* target, const RECT& update) override;
    bool Highlighted() const { return highlighted_; }

private:
    bool pressed_ = false, highlighted_ = false;
};

// The second rect is the knob's picture on the active image.
class CSliderBar : public CDrumControl {
public:
    CSliderBar(bool horizontal, bool reversed) : horizontal_(horizontal), reversed_(reversed) {}
    int Create(CGUIBitmap* normal, CGUIBitmap* active, ui::HCURSOR a, ui::HCURSOR b, ui::HCURSOR c, const RECT* rect,
               const RECT* second) override;
    int OnDoubleClick(uint32_t flags, int32_t x, int32_t y) override { return OnButtonDown(flags, x, y); }
    int OnButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int Draw(CGUIBitmap* target, const RECT& update) override;
    void SetRects(const RECT* rect, const RECT* second) override;
    void Offset(int32_t dx, int32_t dy) override;
    void SetRange(int32_t min, int32_t max);
    int SetPos(int32_t v);
    int32_t Pos() const { return value_; }
    int32_t Min() const { return min_; }
    int32_t Max() const { return max_; }
    POINT Knob() const { return knob_; }
    bool Dragging() const { return dragging_; }

private:
    int32_t KnobW() const { return second_.right - second_.left; }
    int32_t KnobH() const { return second_.bottom - second_.top; }
    int32_t Travel() const;
    void PlaceKnob();
    void ValueFromKnob();
    void MoveKnobTo(int32_t along);  // left or top edge, limited to the travel

    bool horizontal_, reversed_;
    int32_t value_ = 0, min_ = 0, max_ = 1;
    POINT knob_{0, 0};
    bool dragging_ = false;
    int32_t grab_ = 0;
};

// The second rect is a list entry's picture on the skin images and gives the entry size.
class CDropListCtrl : public CDrumControl {
public:
    int Create(CGUIBitmap* normal, CGUIBitmap* active, ui::HCURSOR a, ui::HCURSOR b, ui::HCURSOR c, const RECT* rect,
               const RECT* second) override;
    int OnDoubleClick(uint32_t flags, int32_t x, int32_t y) override { return OnButtonDown(flags, x, y); }
    int OnButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int Draw(CGUIBitmap* target, const RECT& update) override;
    RECT GetBoundingRect() const override;
    void SetCaption(const char* text);
    // direction 1: the list opens below the control, 0 above it. font null: the framework's.
    void SetItems(int32_t count, const char* const* texts, COLORREF face, COLORREF entry, COLORREF highlight,
                  const LOGFONT* font, int32_t direction);
    bool SetCurSel(int32_t i);
    int32_t CurSel() const { return selected_; }
    int32_t Count() const { return int32_t(items_.size()); }
    const std::string& Text(int32_t i) const { return items_[size_t(i)].text; }
    bool IsOpen() const { return open_; }
    int32_t Hover() const { return hover_; }
    RECT ListRect() const { return list_; }
    int32_t EntryHeight() const { return std::max<int32_t>(1, second_.bottom - second_.top); }

private:
    struct Item {
        std::string text;
        std::unique_ptr<CGUIBitmap> face, entry, lit;
    };
    int32_t IndexAt(int32_t y) const;
    std::unique_ptr<CGUIBitmap> Picture(const CGUIBitmap* from, const RECT& area, const char* text, COLORREF colour,
                                        HFONT font) const;

    std::vector<Item> items_;
    std::string caption_;
    std::unique_ptr<CGUIBitmap> captionPicture_;
    int32_t selected_ = -1, hover_ = -1, direction_ = 1;
    RECT list_{0, 0, 0, 0};
    bool open_ = false, pressed_ = false;
};

// A key with a text label; the second rect is the label area.
class CLabelButtonCtrl : public CDrumControl {
public:
    int Create(CGUIBitmap* normal, CGUIBitmap* active, ui::HCURSOR a, ui::HCURSOR b, ui::HCURSOR c, const RECT* rect,
               const RECT* second) override;
    int OnDoubleClick(uint32_t flags, int32_t x, int32_t y) override { return OnButtonDown(flags, x, y); }
    int OnButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int Draw(CGUIBitmap* target, const RECT& update) override;
    RECT GetBoundingRect() const override;
    void SetLabel(const char* text, COLORREF colour);
    void SetLit(bool on);
    bool Lit() const { return lit_; }
    bool Held() const { return held_; }

private:
    bool OverEither(int32_t x, int32_t y) const { return Over(x, y) || (Set(second_) && Inside(second_, x, y)); }
    void MakeLabels();
    bool lit_ = false, held_ = false;
    CGUIBitmap labelNormal_, labelLit_;
};

}  // namespace controls
