#pragma once
// Test videos whose frames show their own index: the top half eight blocks, bright for a set
// bit (lowest bit left), the bottom half dark. FFmpeg writes them and ffprobe lists each
// frame's start, so a window's picture is read back as the frame it shows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppTestEnv.h"

namespace apptest {

// A 64 x 32 MJPEG AVI of the seconds at 25 fps; true when FFmpeg wrote it.
inline bool WriteIndexAvi(const std::string& path, int seconds) {
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i \"nullsrc=s=64x32:r=25:d=" + std::to_string(seconds) +
                            ",format=yuv420p,geq=lum='if(lt(Y\\,H/2)\\,if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)"
                            "\\,235\\,16)\\,16)':cb=128:cr=128\" -c:v mjpeg -q:v 3 '" + path + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// ms at which each frame starts, as ffprobe lists them.
inline std::vector<double> FrameStartsMs(const std::string& path) {
    std::vector<double> starts;
    FILE* p = popen(("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                     "-of default=nw=1:nk=1 '" + path + "'").c_str(), "r");
    if (!p) return starts;
    for (double t = 0; std::fscanf(p, "%lf", &t) == 1;) starts.push_back(t * 1000.0);
    pclose(p);
    return starts;
}

// The frame whose interval covers ms.
inline int32_t FrameAtMs(const std::vector<double>& starts, double ms) {
    return int32_t(std::upper_bound(starts.begin(), starts.end(), ms) - starts.begin()) - 1;
}

// The index the window's picture shows; -1 when its lower half is not dark (no such frame).
inline int32_t ShownIndex(HWND hwnd) {
    RECT c{};
    ui::GetClientRect(hwnd, &c);
    const int w = c.right - c.left, h = c.bottom - c.top;
    int32_t index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (GetGValue(WindowPixel(hwnd, (2 * bit + 1) * w / 16, 3 * h / 4)) > 128) return -1;
        if (GetGValue(WindowPixel(hwnd, (2 * bit + 1) * w / 16, h / 4)) > 128) index |= 1 << bit;
    }
    return index;
}

}  // namespace apptest
