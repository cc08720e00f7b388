#pragma once
// The program's own motion-JPEG container (".vxv"): RIFF-like chunks with 64-bit sizes, a
// video header, a table of frame offsets and one JPEG image per frame. Read only.
// thread: GetFrame of all such streams is serialised by one lock (the track and window streams
// of a link read the same file from two threads); each stream has its own file handle.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/video/VideoStream.h"

// Bounds the reader holds a file to.
constexpr uint32_t kVxvLargestFrameLimit = 64u << 20;

struct VxvChunk {
    char vc_Id[8];
    uint64_t vc_Size;
    char vc_Type[8];
    uint64_t vc_Offset;  // of the chunk header; 0 = none read yet
};

std::unique_ptr<VideoStream> CreateJpegVideoStream();
