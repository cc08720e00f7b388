#pragma once
// A natural cubic spline through control points with integer coordinates, evaluated at
// integer positions that usually move by small steps (the paint routine of a curve control).
#include <cstdint>

struct SplinePoint {
    int32_t x;
    int32_t y;
};

class CSpline {
public:
    CSpline() = default;
    virtual ~CSpline();
    CSpline(const CSpline&) = delete;
    CSpline& operator=(const CSpline&) = delete;

    // False (and no points) for fewer than two points or x not strictly increasing.
    bool SetPoints(int32_t count, const SplinePoint* points);
    int32_t GetCount() const { return m_Count; }
    // 0 without points; outside the knots the end intervals' cubics extend.
    double Evaluate(int32_t x);
    double Locate(int32_t x);
    double Interpolate(int32_t x, int32_t hi, int32_t lo) const;

private:
    void ComputeSecondDerivatives();
    void Clear();

    int32_t m_Count = 0;
    double* m_X = nullptr;
    double* m_Y = nullptr;
    double* m_Y2 = nullptr;
    int32_t m_Hi = -1;
    int32_t m_Lo = -1;
};
