// The video streams against ffmpeg decoding the same file in the same run. The files: 60 s of
// 640 x 480 at 25 fps in MPEG-4 and in motion JPEG (AVI), and 10 s of 1920 x 1080 MPEG-4, made
// by ffmpeg at start. Sequential 24-bit frames (GetFrame in its sequential mode, 40 ms apart)
// against `ffmpeg -i file -pix_fmt bgr24 -f null -`. Targets: at least 0.8 of ffmpeg's frames
// per second; one 1080p frame of the window's tick (the next frame, decoded and converted)
// below half a frame period (20 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "media/video/VideoStream.h"
#include "platform/base/File.h"

namespace {

std::string g_Folder;

std::string File(const char* name) {
    if (g_Folder.empty()) {
        std::string templ = plat::TempFolder() + "korvideo-XXXXXX";
        if (char* made = mkdtemp(templ.data())) g_Folder = std::string(made) + "/";
    }
    const std::string path = g_Folder + name;
    if (plat::FileExists(path.c_str())) return path;
    std::string args;
    const std::string src = "-f lavfi -i testsrc2=s=640x480:r=25:d=60";
    if (std::string(name) == "mpeg4.avi") args = src + " -c:v mpeg4 -q:v 4 -g 12";
    if (std::string(name) == "mjpeg.avi") args = src + " -c:v mjpeg -q:v 4";
    if (std::string(name) == "hd.avi") args = "-f lavfi -i testsrc2=s=1920x1080:r=25:d=10 -c:v mpeg4 -q:v 4 -g 12";
    std::system(("ffmpeg -v error -y " + args + " '" + path + "'").c_str());
    return path;
}

void Ffmpeg(benchmark::State& state, const char* name) {
    const std::string path = File(name);
    for (auto _ : state)
        if (std::system(("ffmpeg -v error -i '" + path + "' -pix_fmt bgr24 -f null - 2>/dev/null").c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    state.counters["fps"] = benchmark::Counter(1500.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void Stream(benchmark::State& state, const char* name) {
    const std::string path = File(name);
    int64_t frames = 0;
    for (auto _ : state) {
        auto s = CreateAviDVStream();
        if (s->Open(path.c_str(), kMediaSubtypeRgb24, 0) != 0 || s->BeginFrames(2, 0, 0) != 0) {
            state.SkipWithError("no stream");
            return;
        }
        int64_t length = 0;
        s->GetDuration(2, 2, &length);
        for (int64_t ms = 0; ms < length; ms += 40) {
            int64_t t = ms;
            const uint8_t* frame = nullptr;
            if (s->GetFrame(2, &t, nullptr, &frame, kVsSequential) == 0) ++frames;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// The window's tick on a 1080p file: the next frame, decoded and converted.
void HdTick(benchmark::State& state) {
    const std::string path = File("hd.avi");
    auto s = CreateAviDVStream();
    if (s->Open(path.c_str(), kMediaSubtypeRgb24, 0) != 0 || s->BeginFrames(2, 0, 0) != 0) {
        state.SkipWithError("no stream");
        return;
    }
    int64_t ms = 0;
    for (auto _ : state) {
        int64_t t = ms;
        const uint8_t* frame = nullptr;
        benchmark::DoNotOptimize(s->GetFrame(2, &t, nullptr, &frame, kVsSequential));
        ms = ms + 40 >= 9960 ? 0 : ms + 40;
    }
}

BENCHMARK_CAPTURE(Ffmpeg, mpeg4, "mpeg4.avi")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(Stream, mpeg4, "mpeg4.avi")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(Ffmpeg, mjpeg, "mjpeg.avi")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(Stream, mjpeg, "mjpeg.avi")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(HdTick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
