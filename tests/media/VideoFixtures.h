#pragma once
// Test videos made by ffmpeg whose frames show their own index (eight bits as bright blocks
// across the top half, the bottom half dark), and what ffprobe says of them.
#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

// Names: "mjpeg.avi", "dv.avi" (720 x 576), "mpeg1.mpg" (29.97 fps, B-frames), "sound.wmv",
// "silent.asf", "two.mov" (two sound tracks: 440 and 660 Hz at 48 kHz), "mpeg4.avi". Made once
// per folder.
std::string VideoFixture(const std::string& name);
// The start times (ms, from the first frame's) of the picture stream's frames.
std::vector<double> ProbeFrameTimes(const std::string& path);
// The index a frame shows (-1 when the blocks are unreadable, or the frame is upside down).
int32_t FrameIndex(const uint8_t* dib);
int32_t DibWidth(const uint8_t* dib);
int32_t DibHeight(const uint8_t* dib);

}  // namespace mediatest
