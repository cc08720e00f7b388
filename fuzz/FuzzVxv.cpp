// Fuzz entry point of the motion-JPEG container reader: the input as a ".vxv" memory file,
// opened, begun, and read at times across and past its length and frame by frame.
#include "FuzzSupport.h"
#include "media/video/JpegVideoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    const std::string path = fuzz::PutInput("in.vxv", data, size);
    auto s = CreateJpegVideoStream();
    VideoStreamInfo info{};
    int64_t length = 0;
    if (s->Open(path.c_str(), kMediaSubtypeRgb24, 0) == 0 && s->GetInfo(&info) == 0 &&
        s->GetDuration(2, 2, &length) == 0 && s->BeginFrames(2, 0, 0) == 0) {
        const uint8_t* frame = nullptr;
        for (int64_t t : {int64_t(0), length / 3, length / 2, length, length + 1, int64_t(-5)}) {
            int64_t at = t;
            s->GetFrame(2, &at, nullptr, &frame, 0);
        }
        for (int i = 0; i < 4; ++i) {
            int64_t at = 0;
            s->GetFrame(2, &at, nullptr, &frame, 1);
        }
        s->EndFrames();
    }
    s->Close();
    plat::ClearMemoryFiles();
    return 0;
}
