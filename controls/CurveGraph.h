#pragma once
// A graph of up to five curves over a value range, with labelled x and y grids in optional
// strips around the plot. The user draws the first curve with the left button; the result goes
// into an attached value array (n values over the full x range) or, without one, to the parent
// as kMsgCurveEdited (wParam the graph's window). Window tier, ui thread only.
#include <cstdint>
#include <vector>

#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

namespace controls {

constexpr UINT kMsgCurveEdited = 0x0400 + 255;
constexpr int32_t kMaxCurves = 5;

class CCurveGraph : public ui::Window {
public:
    CCurveGraph() = default;
    ~CCurveGraph() override;

    // Strip widths (0: none), set before the window is sized.
    void SetStrips(int32_t left, int32_t right, int32_t bottom, int32_t top);
    void SetRanges(float xMin, float xMax, float yMin, float yMax);
    void SetVisible(float xStart, float xEnd, float yStart, float yEnd);
    // Steps are numerator / divisor; a numerator of 0 switches that grid off.
    void SetGrid(float xStep, float xDivisor, float yStep, float yDivisor);
    void SetColours(COLORREF background, COLORREF xGrid, COLORREF xLabels, COLORREF yGrid, COLORREF yLabels);
    // style 0 lines, 1 dots. Curves beyond kMaxCurves are refused.
    bool SetCurve(int32_t index, COLORREF colour, int32_t style, int32_t width);
    // The array is not owned; its values are shown as curve 0 and take the edits.
    void AttachValues(float* values, int32_t count);

    RECT Plot() const { return plot_; }
    int32_t Columns() const { return columns_; }
    // Curve index's y in pixels per plot column (empty before the window is sized).
    std::vector<float>& Curve(int32_t index) { return curves_[size_t(index)].y; }
    // The attached values into curve 0 / curve 0 into the attached values.
    void ValuesToCurve();
    void CurveToValues();

    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);

    void Layout();
    void EditTo(int32_t column, float y);
    void Grids(ui::DC* dc);
    // The value indexes of the visible x range's ends, and the column of value index i.
    void VisibleIndexes(int32_t* first, int32_t* last) const;
    int32_t ColumnOf(int32_t i, int32_t first, int32_t last) const;

    struct Curve_ {
        std::vector<float> y;
        COLORREF colour = RGB(0, 0, 0);
        int32_t style = 0, width = 1;
        bool used = false;
    };
    Curve_ curves_[kMaxCurves];
    RECT plot_{};
    int32_t strips_[4] = {};  // left, right, bottom, top
    float xMin_ = 0, xMax_ = 1, yMin_ = 0, yMax_ = 1;
    float xStart_ = 0, xEnd_ = 1, yStart_ = 0, yEnd_ = 1;
    float xStep_ = 0, xDiv_ = 1, yStep_ = 0, yDiv_ = 1;
    COLORREF back_ = RGB(255, 255, 255), xGrid_ = RGB(192, 192, 192), xLabels_ = RGB(0, 0, 0),
             yGrid_ = RGB(192, 192, 192), yLabels_ = RGB(0, 0, 0);
    int32_t columns_ = 0;
    bool capturing_ = false;
    int32_t lastColumn_ = 0;
    float lastY_ = 0;
    float* values_ = nullptr;
    int32_t valueCount_ = 0;
};

}  // namespace controls
