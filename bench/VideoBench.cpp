// The video streams against ffmpeg decoding the same file in the same run. The files: 60 s of
// 640 x 480 at 25 fps in MPEG-4 and in motion JPEG (AVI), and 10 s of 1920 x 1080 MPEG-4, made
// by ffmpeg at start. Sequential 24-bit frames (GetFrame in its sequential mode, 40 ms apart)
// against `ffmpeg -i file -pix_fmt bgr24 -f null -`. Targets: at least 0.8 of ffmpeg's frames
// per second; one 1080p frame of the window's tick (the next frame, decoded and converted)
// below half a frame period (20 ms). Motion JPEG at 4:4:4 (1920 x 1080, 10 s): the stream and
// the container's picture decoder (one picture over and over), in frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/CodecLayer.h"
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
    if (std::string(name) == "hd444.avi")
        args = "-f lavfi -i testsrc2=s=1920x1080:r=25:d=10 -c:v mjpeg -pix_fmt yuvj444p -q:v 4";
    if (std::string(name) == "hd444.jpg")
        args = "-f lavfi -i testsrc2=s=1920x1080:r=25:d=1 -frames:v 1 -c:v mjpeg -pix_fmt yuvj444p -q:v 4";
    std::system(("ffmpeg -v error -y " + args + " '" + path + "'").c_str());
    return path;
}

void Ffmpeg(benchmark::State& state, const char* name, double frames) {
    const std::string path = File(name);
    for (auto _ : state)
        if (std::system(("ffmpeg -v error -i '" + path + "' -pix_fmt bgr24 -f null - 2>/dev/null").c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    state.counters["fps"] = benchmark::Counter(frames * double(state.iterations()), benchmark::Counter::kIsRate);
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

// One 1080p 4:4:4 picture decoded and converted again and again.
void JpegPicture(benchmark::State& state) {
    std::vector<uint8_t> jpeg;
    if (FILE* f = std::fopen(File("hd444.jpg").c_str(), "rb")) {
        uint8_t b[65536];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) jpeg.insert(jpeg.end(), b, b + n);
        std::fclose(f);
    }
    std::vector<uint8_t> dib;
    for (auto _ : state)
        if (!codec::DecodeJpeg(jpeg.data(), int32_t(jpeg.size()), &dib)) state.SkipWithError("no picture");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Ffmpeg, mpeg4, "mpeg4.avi", 1500.0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(Stream, mpeg4, "mpeg4.avi")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(Ffmpeg, mjpeg, "mjpeg.avi", 1500.0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(Stream, mjpeg, "mjpeg.avi")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(HdTick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK_CAPTURE(Ffmpeg, hd444, "hd444.avi", 250.0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(Stream, hd444, "hd444.avi")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(JpegPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
