/*
 * Runs a smooth curve through points by solving once for the second derivative at every knot, then
 * evaluating one cubic per interval. SetPoints checks and copies the points and has them solved.
 * Evaluate tries the interval remembered in m_Lo and m_Hi, then its neighbours, and falls back on
 * Locate's binary search, so evaluating also changes the object.
 */
#include "AudioEffects/Spline.h"

#include <cstddef>
#include <new>

CSpline::~CSpline() { Clear(); }

void CSpline::Clear() {
    delete[] m_X;
    delete[] m_Y;
    delete[] m_Y2;
    m_X = m_Y = m_Y2 = nullptr;
    m_Count = 0;
    m_Hi = m_Lo = -1;
}

// The old points go first, so every failure leaves the spline empty. Strictly increasing x keeps
// the later divisions by interval widths away from zero.
bool CSpline::SetPoints(int32_t count, const SplinePoint* points) {
    Clear();
    if (!points || count < 2) return false;
    for (int32_t i = 1; i < count; ++i)
        if (points[i].x <= points[i - 1].x) return false;
    m_X = new (std::nothrow) double[size_t(count)];
    m_Y = new (std::nothrow) double[size_t(count)];
    m_Y2 = new (std::nothrow) double[size_t(count)];
    if (!m_X || !m_Y || !m_Y2) {
        Clear();
        return false;
    }
    m_Count = count;
    for (int32_t i = 0; i < count; ++i) {
        m_X[i] = points[i].x;
        m_Y[i] = points[i].y;
    }
    ComputeSecondDerivatives();
    // A failed allocation in the solver clears the points, and only the count shows it.
    if (!m_Count) return false;
    return true;
}

void CSpline::ComputeSecondDerivatives() {
    const int32_t n = m_Count;
    double* u = new (std::nothrow) double[size_t(n)];
    if (!u) {
        Clear();
        return;
    }
    m_Y2[0] = u[0] = 0.0;
    for (int32_t i = 1; i < n - 1; ++i) {
        const double sig = (m_X[i] - m_X[i - 1]) / (m_X[i + 1] - m_X[i - 1]);
        const double p = sig * m_Y2[i - 1] + 2.0;
        m_Y2[i] = (sig - 1.0) / p;
        u[i] = (6.0 * ((m_Y[i + 1] - m_Y[i]) / (m_X[i + 1] - m_X[i]) - (m_Y[i] - m_Y[i - 1]) / (m_X[i] - m_X[i - 1])) /
                    (m_X[i + 1] - m_X[i - 1]) -
                sig * u[i - 1]) /
               p;
    }
    m_Y2[n - 1] = 0.0;
    // Runs from the right because each value needs its right neighbour's final one. With two
    // points neither loop runs and the curve is a straight line.
    for (int32_t i = n - 2; i >= 1; --i) m_Y2[i] = m_Y2[i] * m_Y2[i + 1] + u[i];
    delete[] u;
}

double CSpline::Interpolate(int32_t xi, int32_t hi, int32_t lo) const {
    const double x = xi;
    const double h = m_X[hi] - m_X[lo];
    const double a = (m_X[hi] - x) / h;
    const double b = (x - m_X[lo]) / h;
    // At a knot one weight is 1 and the other 0, so the cubic terms vanish and the knot's own y
    // comes out.
    return a * m_Y[lo] + b * m_Y[hi] + ((a * a * a - a) * m_Y2[lo] + (b * b * b - b) * m_Y2[hi]) * h * h / 6.0;
}

double CSpline::Locate(int32_t x) {
    if (m_Count < 2) return 0.0;
    int32_t hi = m_Count - 1, lo = 0;
    while (hi - lo > 1) {
        const int32_t mid = (hi + lo) / 2;
        if (x >= m_X[mid])
            lo = mid;
        else
            hi = mid;
    }
    m_Hi = hi;
    m_Lo = lo;
    return Interpolate(x, hi, lo);
}

double CSpline::Evaluate(int32_t x) {
    if (m_Count < 2) return 0.0;
    if (m_Lo >= 0) {
        if (m_X[m_Lo] <= x && x <= m_X[m_Hi]) return Interpolate(x, m_Hi, m_Lo);
        if (m_Hi < m_Count - 1 && m_X[m_Lo + 1] < x && x < m_X[m_Hi + 1]) {
            ++m_Lo;
            ++m_Hi;
            return Interpolate(x, m_Hi, m_Lo);
        }
        if (m_Lo >= 1 && m_X[m_Lo - 1] < x && x < m_X[m_Hi - 1]) {
            --m_Lo;
            --m_Hi;
            return Interpolate(x, m_Hi, m_Lo);
        }
    }
    return Locate(x);
}
