#pragma once
// Direct computations in double precision that the DSP blocks are checked against.
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace dsptest {

inline std::vector<float> RandomSignal(size_t n, uint32_t seed, float scale = 1.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

// exp(-2 pi i j / n) for j < n.
inline const std::vector<std::complex<double>>& Twiddles(size_t n) {
    static thread_local std::vector<std::complex<double>> table;
    if (table.size() != n) {
        table.resize(n);
        for (size_t j = 0; j < n; ++j) {
            const double a = -2.0 * M_PI * double(j) / double(n);
            table[j] = {std::cos(a), std::sin(a)};
        }
    }
    return table;
}

// Bin k of the DFT of the first n values of x.
template <class V>
std::complex<double> DftBin(const V& x, size_t n, size_t k) {
    const auto& w = Twiddles(n);
    std::complex<double> sum = 0.0;
    size_t j = 0;
    for (size_t t = 0; t < n; ++t) {
        sum += double(x[t]) * w[j];
        j += k;
        if (j >= n) j -= n;
    }
    return sum;
}

// y = x * h (full length |x| + |h| - 1).
inline std::vector<double> Convolve(const std::vector<float>& x, const std::vector<float>& h) {
    if (x.empty() || h.empty()) return {};
    std::vector<double> y(x.size() + h.size() - 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double xi = x[i];
        if (xi == 0.0) continue;
        for (size_t k = 0; k < h.size(); ++k) y[i + k] += xi * double(h[k]);
    }
    return y;
}

// sqrt(sum (a - b)^2 / sum b^2) over the first n values.
template <class A, class B>
double RelativeRms(const A& got, const B& want, size_t n, size_t from = 0) {
    double err = 0.0, ref = 0.0;
    for (size_t i = from; i < from + n; ++i) {
        const double d = double(got[i]) - double(want[i]);
        err += d * d;
        ref += double(want[i]) * double(want[i]);
    }
    return ref > 0.0 ? std::sqrt(err / ref) : std::sqrt(err);
}

}  // namespace dsptest
