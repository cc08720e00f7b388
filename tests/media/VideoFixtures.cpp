/*
 * Makes short clips with ffmpeg whose pictures carry their own frame number, and reads that number
 * back from a decoded bitmap. The generator draws the number as eight binary bars in the upper
 * half and keeps the lower half dark; the reader samples the same places and uses the dark half as
 * a check, so the two must change together.
 */
#include "VideoFixtures.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "MediaTestEnv.h"

namespace mediatest {

namespace {
// Frame 5 lights bars 0 and 2 from the left. The backslashes keep ffmpeg from taking the commas as
// filter separators.
const char* const kIndexPicture =
    "geq=lum='if(lt(Y\\,H/2)\\,if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)\\,16)':cb=128:cr=128";

// Leaves the double quote open so a caller can append filters, as the dv clip does; the caller
// must close it.
std::string Source(const char* rate) {
    return std::string("-f lavfi -i \"nullsrc=s=64x32:r=") + rate + ":d=2,format=yuv420p," + kIndexPicture;
}
int32_t Le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
}  // namespace

// Reuses a non-empty file already there. An unknown name or a failing ffmpeg gives an empty
// string.
std::string VideoFixture(const std::string& name) {
    const std::string path = Folder() + name;
    if (Ok("test -s '" + path + "'")) return path;
    std::string args;
    if (name == "mjpeg.avi") args = Source("25") + "\" -c:v mjpeg -q:v 3";
    if (name == "mpeg4.avi") args = Source("25") + "\" -c:v mpeg4 -q:v 2 -g 12";
    if (name == "dv.avi") args = Source("25") + ",scale=720:576:flags=neighbor\" -c:v dvvideo -pix_fmt yuv420p";
    if (name == "mpeg1.mpg") args = Source("30000/1001") + "\" -c:v mpeg1video -bf 2 -q:v 2 -f mpeg";
    if (name == "sound.wmv")
        args = Source("25") + "\" -f lavfi -i sine=f=440:d=2:r=44100 -c:v wmv2 -q:v 2 -c:a wmav2";
    if (name == "silent.asf") args = Source("25") + "\" -c:v wmv2 -q:v 2 -f asf";
    if (name == "two.mov")
        args = Source("25") + "\" -f lavfi -i sine=f=440:d=2:r=48000 -f lavfi -i sine=f=660:d=2:r=48000 "
                              "-map 0 -map 1 -map 2 -c:v mpeg4 -q:v 2 -c:a pcm_s16le";
    if (args.empty() || !Ok("ffmpeg -v error -y " + args + " '" + path + "'")) return "";
    return path;
}

std::vector<double> ProbeFrameTimes(const std::string& path) {
    std::istringstream in(Run("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                              "-of default=nw=1:nk=1 '" + path + "'"));
    std::vector<double> times;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()) * 1000.0);
    // The first time is subtracted from the others before it is zeroed itself: 500 and 540 ms
    // become 0 and 40.
    for (size_t i = 1; i < times.size(); ++i) times[i] -= times[0];
    if (!times.empty()) times[0] = 0;
    return times;
}

int32_t DibWidth(const uint8_t* dib) { return Le32(dib + 4); }
int32_t DibHeight(const uint8_t* dib) { return Le32(dib + 8); }

int32_t FrameIndex(const uint8_t* dib) {
    const int32_t w = DibWidth(dib), h = DibHeight(dib);
    if (w < 8 || h < 4) return -1;
    // Rows of 24-bit pixels are padded to four bytes: 65 pixels need 195 bytes and take 196.
    const int32_t row = (w * 3 + 3) & ~3;
    const uint8_t* px = dib + 40;
    // Bottom-up: the top quarter of the picture is near the end of the rows.
    const uint8_t* top = px + size_t(row) * size_t(h - 1 - h / 4);
    const uint8_t* bottom = px + size_t(row) * size_t(h / 4);
    int32_t index = 0;
    for (int32_t bit = 0; bit < 8; ++bit) {
        // Aims at the middle of each bar: at width 64, bit 0 is read at x = 4 and bit 7 at x = 60.
        const int32_t x = (2 * bit + 1) * w / 16;
        if (bottom[3 * x + 1] > 128) return -1;
        if (top[3 * x + 1] > 128) index |= 1 << bit;
    }
    return index;
}

}  // namespace mediatest
