#pragma once
// Which DC offsets a removal takes off: offsets in the 16-bit scale, each channel its own when
// separately, else both their mean (a single mono channel keeps its own); only an offset whose
// level 20 log10(|o| / 32767) lies above thresholdDb is removed.
// thread: any.
#include <cmath>

struct DcRemoval {
    double left = 0, right = 0;
    bool removeLeft = false, removeRight = false;
};

inline DcRemoval ChooseDcRemoval(double left, double right, double thresholdDb, bool separately, bool singleMono) {
    if (!separately && !singleMono) left = right = (left + right) / 2;
    auto above = [&](double o) { return std::fabs(o) > 0 && 20 * std::log10(std::fabs(o) / 32767.0) > thresholdDb; };
    return {left, right, above(left), above(right)};
}
