#pragma once
// CPointField: the field on which the equalizer and dynamics dialogs show up to ten curve
// points. The user drags a point with the left button, changes its integer value with the
// wheel, resets it with a double click (option) or types its values into the small value
// dialog (right button, option). Derived fields draw the background, grid and curve and
// decide whether a point may move; every change is posted to the parent as
// WM_POINTFIELD_CHANGED. Drawing goes through a back buffer. Window tier, ui thread only.
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <memory>

// wParam: the low 16 bits of the point index (0xFFFF none, or the wheel delta of a forwarded
// wheel that found no point); lParam 0.
constexpr UINT WM_POINTFIELD_CHANGED = 1142;

namespace controls {

class CDIB;

// Options of AlignToControl.
constexpr uint32_t kPfNoInfoBox = 0x2;
constexpr uint32_t kPfTallInfoBox = 0x10;
constexpr uint32_t kPfValueEntry = 0x20;
constexpr uint32_t kPfDoubleClickReset = 0x40;
constexpr uint32_t kPfFixX = 0x80;
constexpr uint32_t kPfFixY = 0x100;

constexpr int32_t kPointFieldPoints = 10;
constexpr int32_t kValueInputDialogId = 617;

struct FieldValue {
    float x, y;
};

struct FieldPoint {
    float x, y;
    float resetX, resetY;
    int32_t id;  // 1-based image number
    int32_t spare;
    bool hidden;
    int32_t value;  // changed by the wheel
    char labels[3][20];
    char values[2][20];
    int32_t index;
    bool active;  // being changed: its info box shows
};

struct FieldRange {
    float min, max;
    int32_t scale, spare;
};

class CPointField : public ui::Window {
public:
    // Draws the background instead of DrawBackground and DrawGrid when set.
    using PaintCallback = void (*)(void* owner, ui::DC* dc);

    explicit CPointField(void* owner = nullptr, PaintCallback paint = nullptr);
    ~CPointField() override;

    // The reference window's screen rectangle, in this field's client coordinates, becomes the
    // drawing area.
    void AlignToControl(HWND reference, int32_t ownerValue, uint32_t options, int32_t imageAlpha);
    // -1 when ten points exist.
    int32_t AddPoint(int32_t id, float x, float y);
    void SetPoint(int32_t index, float x, float y);
    // Clamped into the ranges (the stored point too); (0, 0) for a bad index.
    FieldValue GetPoint(int32_t index);
    void SetResetPoint(int32_t index, float x, float y);
    void SetPointValue(int32_t index, int32_t value);
    int32_t GetPointValue(int32_t index) const;
    void SetPointHidden(int32_t index, bool hidden);
    bool IsPointHidden(int32_t index) const;
    void SetPointTexts(int32_t index, const char* text1, const char* text2, const char* text3, COLORREF box,
                       COLORREF text);
    void SetPointValueTexts(int32_t index, double value1, double value2);
    // Image i from its bitmap resource (0 skips it); 0 when one fails, else the count.
    int32_t SetPointImages(const int32_t* resourceIds, int32_t count);
    void SetValueRange(float min, float max, int32_t scale, int32_t spare);
    void SetDisplayRange(float min, float max, int32_t scale, int32_t spare);
    void SetLabels(const char* input, const char* output, const char* inputUnit, const char* outputUnit);

    POINT ValueToPoint(float x, float y) const;
    FieldValue PointToValue(POINT pixel) const;
    // The nearest visible point within the pick radius becomes the current point, the mouse
    // moves onto it and *pixel becomes its position; -1 for none.
    int32_t FindNearestPoint(POINT* pixel);
    // direction 1 right, 0 left; -1 none.
    int32_t FindNeighbourPoint(int32_t index, int32_t direction) const;

    int32_t PointCount() const { return m_count; }
    int32_t CurrentPoint() const { return m_current; }
    int32_t PickRadius() const { return m_radius; }
    int32_t OwnerValue() const { return m_ownerValue; }
    const RECT& DrawingArea() const { return m_area; }
    const FieldPoint& Point(int32_t index) const { return m_points[index]; }

    ui::WindowClass GetWindowClass() const override;

protected:
    virtual bool DrawBackground(ui::DC* dc);
    virtual void DrawGrid(ui::DC* dc);
    virtual bool MayMovePoint(int32_t index, float x, float y);
    // index -1: a general change.
    virtual bool PointChanged(int32_t index);
    virtual void DrawInfoBox(ui::DC* dc);

    void Redraw();

    void* m_owner;
    PaintCallback m_paint;
    FieldPoint m_points[kPointFieldPoints] = {};
    RECT m_area{0, 0, 0, 0};
    RECT m_window{0, 0, 0, 0};
    uint32_t m_options = 0;
    bool m_infoBox = true;
    bool m_valueEntry = false;
    COLORREF m_boxColour = 0xFFFFFF, m_boxText = 0xFFFFFF;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnRButtonDown(WPARAM, LPARAM);
    LRESULT OnMouseWheel(WPARAM, LPARAM);
    LRESULT OnWheelForward(WPARAM, LPARAM);

    bool Valid(int32_t index) const { return index >= 0 && index < kPointFieldPoints && index < m_count; }
    FieldValue Clamped(float x, float y) const;
    void Post(int32_t word);
    int32_t WheelAt(POINT client, int delta);

    int32_t m_radius = 100;
    char m_labels[4][10] = {"IN:", "OUT:", "[apples]", "[pears]"};
    std::unique_ptr<CDIB> m_images[kPointFieldPoints];
    POINT m_half[kPointFieldPoints] = {};
    int32_t m_ownerValue = 0;
    int32_t m_count = -1;
    int32_t m_current = -1;
    FieldRange m_x{0, 100, 1, 0};
    FieldRange m_y{0, 100, 1, 0};
    int32_t m_alpha = 255;
};

// The value dialog: x and y shown as "%.1f" under their labels and units, at the screen
// position; true after OK with the typed values in *x and *y.
bool RunValueInput(float* x, float* y, POINT screen, const char* inputLabel, const char* outputLabel,
                   const char* inputUnit, const char* outputUnit);

}  // namespace controls
