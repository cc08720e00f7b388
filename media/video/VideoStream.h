#pragma once
// Every video source behind one interface: the picture of a media file at a time in
// milliseconds, its length, its sound written out as a WAVE file. The classes differ only in
// which files they take and what kind they report; all of them read through the codec layer,
// except the motion-JPEG container (JpegVideoStream.h), whose frames only the layer decodes.
//
// Frames are packed bitmaps: a 40-byte bitmap header followed by bottom-up 24-bit BGR rows
// padded to 4 bytes. The stream owns them; a frame stays valid until the next call on the
// same stream.
// thread: one thread at a time per stream (callers serialise); streams hold no locks.
#include <cstdint>
#include <memory>

class WorkSimpleCallback;

namespace codec { class VideoDecoder; }

// Results: 0 success; 1 from GetFrame when the time lies past the end.
constexpr int32_t kVsPastEnd = 1;
constexpr int32_t kVsNotOpen = int32_t(0x80040001u);   // not open, or frames not begun
constexpr int32_t kVsBadFormat = int32_t(0x80040003u); // a time format other than milliseconds
constexpr int32_t kVsPointer = int32_t(0x80004003u);
constexpr int32_t kVsFail = int32_t(0x80004005u);
constexpr int32_t kVsNotImpl = int32_t(0x80004001u);
constexpr int32_t kVsMilliseconds = 2;

struct MediaGuid {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
};
bool operator==(const MediaGuid& a, const MediaGuid& b);
// The 24-bit RGB subtype every caller asks for.
extern const MediaGuid kMediaSubtypeRgb24;

// Kinds GetInfo reports.
enum VideoStreamKind : int32_t {
    kVsKindQuickTime = 2, kVsKindMpeg = 3, kVsKindAviDv = 4, kVsKindAsf = 7, kVsKindAsfWithSound = 8, kVsKindJpeg = 11
};

struct VideoStreamInfo {
    int32_t vsi_Reserved;
    int32_t vsi_Kind;
    int32_t vsi_Zero;
    int32_t vsi_Left, vsi_Top, vsi_Right, vsi_Bottom;
    double vsi_FramesPerSecond;
    int32_t vsi_Zero2;
    int32_t vsi_Spare[8];
};

// GetFrame modes.
constexpr int32_t kVsExact = 0;       // the frame whose interval covers the time
constexpr int32_t kVsNextFrame = 1;   // the frame after the one handed out last
constexpr int32_t kVsSequential = 2;  // reads on without seeking while the times rise

class VideoStream {
public:
    virtual ~VideoStream() = default;
    // 0 when this class reads the file; nothing stays open.
    virtual int32_t Probe(const char* path) = 0;
    virtual int32_t Open(const char* path, const MediaGuid& subtype, int32_t flags) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t GetInfo(VideoStreamInfo* info) = 0;
    virtual int32_t BeginFrames(int32_t format, int32_t reserved1, int32_t reserved2) = 0;
    virtual int32_t EndFrames() = 0;
    // *time: the wanted ms in, the handed-out frame's start out; *duration (may be null): the
    // frame's length. Past the end: 1, *frame unchanged.
    virtual int32_t GetFrame(int32_t format, int64_t* time, int64_t* duration, const uint8_t** frame, int32_t mode) = 0;
    // Writes the file's first sound stream as a WAVE file (16-bit, or 32-bit float for deeper
    // sources); a cancel through `progress` leaves no file.
    virtual int32_t ExtractAudio(const char* wavePath, int32_t reserved1, WorkSimpleCallback* progress, int32_t reserved2) = 0;
    // which 1: the start (0), 2: the length, in ms of `format` 2.
    virtual int32_t GetDuration(int32_t which, int32_t format, int64_t* out) = 0;
};

// AVI and DV; flags: low four bits the DV picture size (2 half, 4 quarter, 8 an eighth, else
// full), 0x10 single fields of frames with at least 400 rows (twice the frame rate).
std::unique_ptr<VideoStream> CreateAviDVStream();
std::unique_ptr<VideoStream> CreateMPEG1Stream();
// The MPEG stream for this machine (one and the same class here).
std::unique_ptr<VideoStream> CreateMPEGStream();
std::unique_ptr<VideoStream> CreateASFStream();
std::unique_ptr<VideoStream> CreateQuickTimeMovie();

// Tests by file name, then by probing: 1 when the class reads the file.
int32_t IsAviDVFile(const char* path);
int32_t IsMPEGVideoFile(const char* path);
int32_t IsASFFile(const char* path);
int32_t IsQuickTimeFile(const char* path);

// The graphics generation the stream choice asks for: always the newest (0x800).
int32_t GetDirectXVersion();
// Outside libraries need no registration here: these succeed doing nothing.
int32_t RegisterServerLibrary(const char* name, const char* extension);
void RegisterVideoRenderer();

// The sound of any media file as a WAVE file (ExtractAudio of every class with sound).
int32_t ExtractMediaAudio(const char* mediaPath, const char* wavePath, WorkSimpleCallback* progress, const char* caption);
