// The video streams against ffmpeg's own files and ffprobe's frame lists, and the motion-JPEG
// container built here frame by frame.
#include <gtest/gtest.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "VideoFixtures.h"
#include "core/AudioReader.h"
#include "media/CodecLayer.h"
#include "media/video/JpegVideoStream.h"
#include "media/video/VideoStream.h"
#include "support/AddressSanitizer.h"

using namespace mediatest;

namespace {

// One fixture with the factory that opens it, the Open flags, and what GetInfo must then report.
// The width and height are those after the flags have taken effect, not those stored in the file.
struct StreamRow {
    const char* file;
    std::unique_ptr<VideoStream> (*make)();
    int32_t flags, kind, width, height;
    double fps;
};

const StreamRow kStreams[] = {
    {"mjpeg.avi", CreateAviDVStream, 0, kVsKindAviDv, 64, 32, 25.0},
    {"mpeg4.avi", CreateAviDVStream, 0, kVsKindAviDv, 64, 32, 25.0},
    {"dv.avi", CreateAviDVStream, 4, kVsKindAviDv, 180, 144, 25.0},
    {"mpeg1.mpg", CreateMPEGStream, 0, kVsKindMpeg, 64, 32, 30000.0 / 1001.0},
    {"sound.wmv", CreateASFStream, 0, kVsKindAsfWithSound, 64, 32, 25.0},
    {"silent.asf", CreateASFStream, 0, kVsKindAsf, 64, 32, 25.0},
    {"two.mov", CreateQuickTimeMovie, 0, kVsKindQuickTime, 64, 32, 25.0},
};

// Open must come before BeginFrames, and GetFrame answers kVsNotOpen until BeginFrames has
// succeeded. A failure of either step gives nullptr, so a caller has to test the result before
// using the stream.
std::unique_ptr<VideoStream> Begun(const StreamRow& r, const std::string& path) {
    auto s = r.make();
    if (s->Open(path.c_str(), kMediaSubtypeRgb24, r.flags) != 0 || s->BeginFrames(2, 0, 0) != 0) return nullptr;
    return s;
}

// The index shown at `ms` in `mode`, -2 when no frame came.
int32_t IndexAt(VideoStream& s, int64_t ms, int32_t mode = kVsExact) {
    const uint8_t* frame = nullptr;
    // GetFrame writes the start of the frame it found back through this pointer, so it gets a copy
    // and the caller's time stays as asked.
    int64_t t = ms;
    // The answer -2 is kept apart from the -1 of FrameIndex: -2 means the stream gave no frame, -1
    // that a frame came but its blocks could not be read.
    if (s.GetFrame(2, &t, nullptr, &frame, mode) != 0 || !frame) return -2;
    return FrameIndex(frame);
}

// The times come from ffprobe and the indices from the pictures themselves, so a stream that is
// off by one frame shows up even when its own times agree with each other. One opened stream goes
// through exact, sequential and next-frame reading in turn, so each mode also starts from the
// position the one before it left.
TEST(VideoStreams, FramesAtTheirEdgesAsFfprobeListsThem) {
    for (const StreamRow& r : kStreams) {
        SCOPED_TRACE(r.file);
        const std::string path = VideoFixture(r.file);
        ASSERT_FALSE(path.empty());
        const std::vector<double> times = ProbeFrameTimes(path);
        // Besides catching a failed probe, this keeps times.back() and times[10] below within the
        // list.
        ASSERT_GE(times.size(), 50u);
        auto s = Begun(r, path);
        ASSERT_TRUE(s);
        VideoStreamInfo info{};
        ASSERT_EQ(s->GetInfo(&info), 0);
        EXPECT_EQ(info.vsi_Kind, r.kind);
        EXPECT_EQ(info.vsi_Right - info.vsi_Left, r.width);
        EXPECT_EQ(info.vsi_Bottom - info.vsi_Top, r.height);
        EXPECT_NEAR(info.vsi_FramesPerSecond, r.fps, 1e-6);
        int64_t length = 0;
        ASSERT_EQ(s->GetDuration(2, 2, &length), 0);
        // The end is the last frame's start plus one frame. With 50 frames at 25 fps that is 1960
        // + 40 = 2000 ms, and the stream's length may differ from it by one frame and one
        // millisecond, 41 ms here.
        EXPECT_NEAR(double(length), times.back() + 1000.0 / r.fps, 1000.0 / r.fps + 1);
        // Exact mode at each frame's first millisecond and the one before, forwards and then
        // backwards (every step back seeks).
        std::vector<size_t> order;
        for (size_t i = 0; i < times.size(); ++i) order.push_back(i);
        // Counting down with i-- > 0 ends after index 0 without the unsigned counter wrapping
        // round inside the body. The last frame is asked for twice in a row, at the turn from
        // forwards to backwards.
        for (size_t i = times.size(); i-- > 0;) order.push_back(i);
        for (size_t i : order) {
            // The first whole millisecond inside the frame. At 29.97 fps frame 1 starts at 33.37
            // ms, so the edge is 34 and 33 still shows frame 0. Taking off a thousandth first
            // keeps a start such as 40.0000001, which is 40 but for rounding, from becoming 41.
            const int64_t edge = int64_t(std::ceil(times[i] - 1e-3));
            EXPECT_EQ(IndexAt(*s, edge), int32_t(i)) << "at " << edge;
            // Frame 0 is left out because the millisecond before it would be a negative time.
            if (i > 0) { EXPECT_EQ(IndexAt(*s, edge - 1), int32_t(i) - 1) << "at " << edge - 1; }
        }
        // Sequential reading in 10 ms steps gives the covering frame too.
        size_t expected = 0;
        // The expected index moves on while the next frame has already started. At 29.97 fps 30 ms
        // is still frame 0, 40 ms is frame 1 (from 33.37) and 70 ms is frame 2 (from 66.73). The
        // loop stops short of the last frame's start, which the exact pass has covered.
        for (int64_t ms = 0; ms < int64_t(times.back()); ms += 10) {
            while (expected + 1 < times.size() && times[expected + 1] <= double(ms) + 1e-3) ++expected;
            ASSERT_EQ(IndexAt(*s, ms, kVsSequential), int32_t(expected)) << "at " << ms;
        }
        // The next-frame mode steps from the frame handed out last.
        EXPECT_EQ(IndexAt(*s, int64_t(std::ceil(times[10] - 1e-3))), 10);
        EXPECT_EQ(IndexAt(*s, 0, kVsNextFrame), 11);
        EXPECT_EQ(IndexAt(*s, 0, kVsNextFrame), 12);
        EXPECT_EQ(s->EndFrames(), 0);
        EXPECT_EQ(s->Close(), 0);
    }
}

// Takes a single stream through its states in order: never opened, a failed open, opened, and
// frames begun. Each call is tried in a state or with an argument it must refuse, and the steps
// depend on the state left by those above them, so they can't be reordered freely.
TEST(VideoStreams, ContractErrors) {
    const std::string path = VideoFixture("mjpeg.avi");
    auto s = CreateAviDVStream();
    VideoStreamInfo info{};
    // A marker value: it must still be there after the refused GetInfo, which shows that a failing
    // call leaves the caller's structure alone.
    info.vsi_Kind = 77;
    EXPECT_EQ(s->GetInfo(&info), kVsNotOpen);
    EXPECT_EQ(info.vsi_Kind, 77);
    // Closing a stream that was never opened, and closing it again, both count as success.
    EXPECT_EQ(s->Close(), 0);
    EXPECT_EQ(s->Close(), 0);
    EXPECT_NE(s->Open((Folder() + "missing.avi").c_str(), kMediaSubtypeRgb24, 0), 0);
    EXPECT_EQ(s->GetInfo(&info), kVsNotOpen);
    ASSERT_EQ(s->Open(path.c_str(), kMediaSubtypeRgb24, 0), 0);
    // The pointer starts at an address that is no frame. The refused GetFrame calls that follow
    // must not write to it, which the comparison after the kVsPastEnd answer checks for all of
    // them together.
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(&info);
    int64_t t = 0;
    EXPECT_EQ(s->GetFrame(2, &t, nullptr, &frame, 0), kVsNotOpen);
    ASSERT_EQ(s->BeginFrames(2, 0, 0), 0);
    EXPECT_EQ(s->GetFrame(3, &t, nullptr, &frame, 0), kVsBadFormat);
    int64_t length = 0;
    EXPECT_EQ(s->GetDuration(2, 3, &length), kVsBadFormat);
    EXPECT_EQ(s->GetDuration(2, 2, nullptr), kVsPointer);
    EXPECT_EQ(s->GetFrame(2, nullptr, nullptr, &frame, 0), kVsPointer);
    ASSERT_EQ(s->GetDuration(2, 2, &length), 0);
    // 50 frames of 40 ms each. The end counts as inside the stream, so 2001 is the first time
    // refused.
    EXPECT_EQ(length, 2000);
    t = length + 1;
    EXPECT_EQ(s->GetFrame(2, &t, nullptr, &frame, 0), kVsPastEnd);
    EXPECT_EQ(frame, reinterpret_cast<const uint8_t*>(&info));
    t = length;  // the end itself shows the last frame
    int64_t duration = 0;
    ASSERT_EQ(s->GetFrame(2, &t, &duration, &frame, 0), 0);
    EXPECT_EQ(FrameIndex(frame), 49);
    // The time asked for was 2000; GetFrame replaced it with the start of the frame it gave, 49 *
    // 40 = 1960.
    EXPECT_EQ(t, 1960);
    EXPECT_EQ(duration, 40);
    // A QuickTime movie takes only the 24-bit subtype.
    auto q = CreateQuickTimeMovie();
    MediaGuid other = kMediaSubtypeRgb24;
    // One changed bit is enough to make this a different subtype. The refused Open must leave the
    // movie closed but usable, as the same object then opens the same file with the right subtype.
    other.d1 ^= 1;
    EXPECT_EQ(q->Open(VideoFixture("two.mov").c_str(), other, 0), kVsFail);
    EXPECT_EQ(q->Open(VideoFixture("two.mov").c_str(), kMediaSubtypeRgb24, 0), 0);
}

TEST(VideoStreams, FactoriesTestExtensionsBeforeProbing) {
    const std::string avi = VideoFixture("mjpeg.avi"), wmv = VideoFixture("sound.wmv"), mov = VideoFixture("two.mov");
    const std::string mpg = VideoFixture("mpeg1.mpg");
    // The same bytes under other names: an extension refused never reaches the probe.
    const std::string upper = Folder() + "COPY.AVI", bare = Folder() + "noext", mpgAsAvi = Folder() + "mpeg.avi";
    // The copies separate the two tests a factory makes: the AVI bytes keep their content under
    // another spelling or no extension, while the MPEG bytes get an extension that the AVI check
    // accepts but content that it must refuse.
    ASSERT_TRUE(Ok("cp '" + avi + "' '" + upper + "' && cp '" + avi + "' '" + bare + "' && cp '" + mpg + "' '" + mpgAsAvi + "'"));
    struct Row {
        std::string path;
        int32_t avi, mpeg, asf, qt;
    };
    // Each file is claimed by at most one check. "COPY.AVI" shows that the letter case of the
    // extension does not matter, "noext" that AVI content without an extension is still taken, and
    // "mpeg.avi" and the missing file that a fitting extension alone is not enough.
    const Row rows[] = {{upper, 1, 0, 0, 0},  {bare, 1, 0, 0, 0}, {wmv, 0, 0, 1, 0},      {mov, 0, 0, 0, 1},
                        {mpg, 0, 1, 0, 0},    {mpgAsAvi, 0, 0, 0, 0}, {Folder() + "none.avi", 0, 0, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(IsAviDVFile(r.path.c_str()), r.avi);
        EXPECT_EQ(IsMPEGVideoFile(r.path.c_str()), r.mpeg);
        EXPECT_EQ(IsASFFile(r.path.c_str()), r.asf);
        EXPECT_EQ(IsQuickTimeFile(r.path.c_str()), r.qt);
    }
    EXPECT_EQ(IsAviDVFile(nullptr), 0);
    EXPECT_EQ(GetDirectXVersion(), 0x800);
}

// Flags 2, 4 and 8 divide both sides by that number, so 8 gives 90 x 72, while 0 and 1 keep the
// full size. Flag 0x10 keeps the size too but doubles the rate to 50, handing out the two fields
// of a frame one after the other.
TEST(VideoStreams, DvSizesAndFields) {
    const std::string path = VideoFixture("dv.avi");
    struct Row {
        int32_t flags, width, height;
        double fps;
    };
    for (const Row& r : {Row{0, 720, 576, 25}, Row{1, 720, 576, 25}, Row{2, 360, 288, 25}, Row{4, 180, 144, 25},
                         Row{8, 90, 72, 25}, Row{0x10, 720, 576, 50}}) {
        SCOPED_TRACE(r.flags);
        auto s = CreateAviDVStream();
        ASSERT_EQ(s->Open(path.c_str(), kMediaSubtypeRgb24, r.flags), 0);
        ASSERT_EQ(s->BeginFrames(2, 0, 0), 0);
        VideoStreamInfo info{};
        ASSERT_EQ(s->GetInfo(&info), 0);
        EXPECT_EQ(info.vsi_Right, r.width);
        EXPECT_EQ(info.vsi_Bottom, r.height);
        EXPECT_DOUBLE_EQ(info.vsi_FramesPerSecond, r.fps);
        const uint8_t* frame = nullptr;
        // A time that lands in the same picture at both rates. At 25 fps 1010 ms lies in frame 25
        // (1000 to 1039). At 50 it lies in field 50 (1000 to 1019), which belongs to frame 50 / 2
        // = 25.
        int64_t t = 1010;
        ASSERT_EQ(s->GetFrame(2, &t, nullptr, &frame, 0), 0);
        EXPECT_EQ(DibWidth(frame), r.width);
        EXPECT_EQ(FrameIndex(frame), 25);
    }
}

// Counts progress and cancels from the given call on.
struct CountingProgress : WorkSimpleCallback {
    // Calls are counted from 1, so the default of -1 is never reached and nothing is cancelled.
    int32_t cancelAt = -1, calls = 0, begun = 0, ended = 0;
    int32_t Begin(const char*, int64_t, int64_t, int32_t) override { return ++begun, 0; }
    // The count goes up before the comparison: with cancelAt 2 the first call answers 0 and the
    // second answers kReaderFailed.
    int32_t Progress(int64_t) override { return ++calls == cancelAt ? kReaderFailed : 0; }
    int32_t End() override { return ++ended, 0; }
};

TEST(VideoStreams, ExtractAudioWritesTheFirstSoundAsFfmpegDecodesIt) {
    const std::string mov = VideoFixture("two.mov"), wav = Folder() + "two.wav", ref = Folder() + "two-ref.wav";
    auto s = CreateQuickTimeMovie();
    ASSERT_EQ(s->Open(mov.c_str(), kMediaSubtypeRgb24, 0), 0);
    CountingProgress p;
    ASSERT_EQ(s->ExtractAudio(wav.c_str(), 0, &p, 0), 0);
    EXPECT_EQ(p.begun, 1);
    EXPECT_EQ(p.ended, 1);
    // The map picks the first sound track, the 440 Hz one. Equal samples therefore prove both the
    // decoding and the choice of track, as the second track at 660 Hz would differ.
    ASSERT_TRUE(Ok("ffmpeg -v error -y -i '" + mov + "' -map 0:a:0 -c:a pcm_s16le '" + ref + "'"));
    const Sndfile got = ReadWithSndfile(wav), want = ReadWithSndfile(ref);
    ASSERT_TRUE(got.opened);
    EXPECT_EQ(got.info.samplerate, 48000);
    // Two seconds at 48000 Hz.
    EXPECT_EQ(got.info.frames, 96000);
    EXPECT_EQ(got.shorts, want.shorts);
    // A cancel leaves no file; a stream without sound writes none.
    const std::string cancelled = Folder() + "cancelled.wav";
    CountingProgress c;
    c.cancelAt = 2;
    EXPECT_EQ(s->ExtractAudio(cancelled.c_str(), 0, &c, 0), kVsFail);
    EXPECT_FALSE(Ok("test -e '" + cancelled + "'"));
    auto silent = CreateASFStream();
    ASSERT_EQ(silent->Open(VideoFixture("silent.asf").c_str(), kMediaSubtypeRgb24, 0), 0);
    // The counter of c is already past its cancelAt of 2, so the callback does not cancel here and
    // the failure comes from the missing sound.
    EXPECT_EQ(silent->ExtractAudio(cancelled.c_str(), 0, &c, 0), kVsFail);
    EXPECT_FALSE(Ok("test -e '" + cancelled + "'"));
}

// ---- the motion-JPEG container ----

void Put64(std::vector<uint8_t>* b, uint64_t v) {
    // Low byte first, whatever the byte order of the machine: 0x0102 becomes 02 01 followed by six
    // zeros.
    for (int i = 0; i < 8; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
// Copies exactly eight characters and no terminator, so an id must be at least eight characters
// long.
void PutId(std::vector<uint8_t>* b, const char* id) { b->insert(b->end(), id, id + 8); }

// The defaults describe a valid file of ten frames, and a test changes just the field whose effect
// it wants to see. In the two overrides 0 means the true value is written, so a zero count or a
// zero largest size can't be asked for this way.
struct VxvSpec {
    int32_t frames = 10;
    double fps = 25.0;
    bool headerAfterTable = false;
    const char* fileId = "VXRIFF64";
    const char* form = "VXJVID64";
    int32_t emptyFrame = -1;            // this frame's entry repeats the one before
    uint64_t countOverride = 0;         // a header count other than the table's
    uint32_t largestOverride = 0;
    int32_t swapOffsets = -1;           // entries i and i+1 exchanged
};

// Gives the first n of the JPEG pictures, which are made once and then found again by the test for
// jf001.jpg. One second at 25 fps makes jf000 to jf024, so n may be at most 25. Block k across the
// top half is bright when bit k of the frame number is set: frame 5 lights blocks 0 and 2.
std::vector<std::vector<uint8_t>> JpegFrames(int32_t n) {
    const std::string pattern = Folder() + "jf%03d.jpg";
    std::vector<std::vector<uint8_t>> out;
    if (!Ok("test -s '" + Folder() + "jf001.jpg'"))
        Ok("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=64x32:r=25:d=1,format=yuv420p,"
           "geq=lum='if(lt(Y\\,H/2)\\,if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)\\,16)':cb=128:cr=128\" "
           "-c:v mjpeg -q:v 3 -start_number 0 '" + pattern + "'");
    for (int32_t i = 0; i < n; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "jf%03d.jpg", i);
        out.push_back(ReadBytes(Folder() + name));
    }
    return out;
}

// Lays the file out as a 24-byte head (id, size, form), then the header chunk and the offset table
// in either order, then the frame chunks. Offsets count from the start of the file, so the sizes
// of everything before the frames must be known before the first offset is written.
std::string WriteVxv(const std::string& name, const VxvSpec& spec) {
    const auto jpegs = JpegFrames(spec.frames);
    uint32_t largest = 0;
    for (const auto& j : jpegs) largest = std::max(largest, uint32_t(j.size()));
    std::vector<uint8_t> header;  // the header chunk: 16 + 64 bytes
    PutId(&header, "VXJVHD64");
    Put64(&header, 64);
    Put64(&header, 0);
    Put64(&header, 0);
    // Just the header's count is changed here; the table keeps its real number of entries, so the
    // two can be made to disagree.
    Put64(&header, spec.countOverride ? spec.countOverride : uint64_t(spec.frames));
    std::vector<uint8_t> l(4);
    const uint32_t big = spec.largestOverride ? spec.largestOverride : largest;
    for (int i = 0; i < 4; ++i) header.push_back(uint8_t(big >> (8 * i)));
    header.insert(header.end(), 12, 0);
    uint8_t fps[8];
    std::memcpy(fps, &spec.fps, 8);
    header.insert(header.end(), fps, fps + 8);
    for (int32_t v : {64, 32})
        for (int i = 0; i < 4; ++i) header.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    header.insert(header.end(), 8, 0);
    // The table has one entry more than there are frames, the last holding the end of the last
    // frame. Ten frames give 16 + 8 * 11 = 104 bytes, and the first frame then starts at 24 + 80 +
    // 104 = 208.
    const size_t tableBytes = 16 + 8 * size_t(spec.frames + 1);
    const size_t framesAt = 24 + header.size() + tableBytes;
    std::vector<uint8_t> frames;
    std::vector<uint64_t> offsets;
    for (int32_t i = 0; i < spec.frames; ++i) {
        offsets.push_back(framesAt + frames.size());
        // The offset is already in the list but no bytes follow, so this entry and the next hold
        // the same value and the frame is zero bytes long.
        if (i == spec.emptyFrame) continue;
        PutId(&frames, "VXJVVF64");
        Put64(&frames, jpegs[size_t(i)].size());
        frames.insert(frames.end(), jpegs[size_t(i)].begin(), jpegs[size_t(i)].end());
    }
    offsets.push_back(framesAt + frames.size());
    // Also valid for the last frame, because the closing offset gives it an entry to change places
    // with.
    if (spec.swapOffsets >= 0) std::swap(offsets[size_t(spec.swapOffsets)], offsets[size_t(spec.swapOffsets) + 1]);
    std::vector<uint8_t> table;
    PutId(&table, "VXJVFT64");
    Put64(&table, 8 * uint64_t(spec.frames + 1));
    for (uint64_t o : offsets) Put64(&table, o);
    std::vector<uint8_t> file;
    PutId(&file, spec.fileId);
    // The size counts the chunks after the form id, not the 24 bytes of the head itself.
    Put64(&file, header.size() + table.size() + frames.size());
    PutId(&file, spec.form);
    if (spec.headerAfterTable) {
        // Same sizes, so the frame offsets stay right.
        file.insert(file.end(), table.begin(), table.end());
        file.insert(file.end(), header.begin(), header.end());
        for (size_t i = 0; i < offsets.size(); ++i) {
            uint64_t o = offsets[i];
            for (int b = 0; b < 8; ++b) file[24 + 16 + 8 * i + size_t(b)] = uint8_t(o >> (8 * b));
        }
    } else {
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), table.begin(), table.end());
    }
    file.insert(file.end(), frames.begin(), frames.end());
    const std::string path = Folder() + name;
    WriteBytes(path, file);
    return path;
}

// Runs the same checks with the header chunk before and after the offset table, so a reader must
// find the chunks by their ids and not by their position. Times map to frames at 40 ms each, which
// makes ten frames 400 ms long.
TEST(JpegVideoStream, FramesByTimeAndTheLastAtTheEnd) {
    for (bool after : {false, true}) {
        VxvSpec spec;
        spec.headerAfterTable = after;
        spec.emptyFrame = 5;
        const std::string path = WriteVxv(after ? "late.vxv" : "plain.vxv", spec);
        auto s = CreateJpegVideoStream();
        ASSERT_EQ(s->Open(path.c_str(), kMediaSubtypeRgb24, 0), 0);
        VideoStreamInfo info{};
        ASSERT_EQ(s->GetInfo(&info), 0);
        EXPECT_EQ(info.vsi_Kind, kVsKindJpeg);
        EXPECT_EQ(info.vsi_Right, 64);
        EXPECT_EQ(info.vsi_Bottom, 32);
        int64_t length = 0;
        ASSERT_EQ(s->GetDuration(2, 2, &length), 0);
        EXPECT_EQ(length, 400);
        ASSERT_EQ(s->BeginFrames(2, 0, 0), 0);
        struct Row {
            int64_t ms;
            int32_t index;
        };
        // 79 ms is frame 1, 80 frame 2; the empty frame 5 shows frame 4; the end the last.
        for (const Row& r : {Row{0, 0}, Row{79, 1}, Row{80, 2}, Row{200, 4}, Row{239, 4}, Row{240, 6}, Row{400, 9}})
            EXPECT_EQ(IndexAt(*s, r.ms), r.index) << r.ms;
        const uint8_t* frame = nullptr;
        int64_t t = 401;
        EXPECT_EQ(s->GetFrame(2, &t, nullptr, &frame, 0), kVsPastEnd);
        // Back to a time inside the stream, so that the refusal that follows can come from the 3
        // alone.
        t = 80;
        EXPECT_EQ(s->GetFrame(3, &t, nullptr, &frame, 0), kVsBadFormat);
        EXPECT_EQ(s->EndFrames(), 0);
        t = 80;
        // Ending the frames makes GetFrame refuse again although the file itself is still open.
        EXPECT_EQ(s->GetFrame(2, &t, nullptr, &frame, 0), kVsNotOpen);
    }
}

// The scaler is kept between pictures: one of another size between two of the first kind
// gets its own, and the first kind comes out again as it did, within a step of
// the outside converter's rounding.
TEST(JpegVideoStream, APictureOfAnotherSizeIsConvertedAfresh) {
    struct Picture {
        const char* name;
        const char* size;
        const char* format;
        int32_t w, h;
    };
    const Picture pictures[] = {{"pa.jpg", "64x32", "yuvj420p", 64, 32}, {"pb.jpg", "32x48", "yuvj420p", 32, 48},
                                {"pa.jpg", "64x32", "yuvj420p", 64, 32}};
    std::vector<uint8_t> dib;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string jpg = Folder() + p.name, raw = jpg + ".bgr";
        // The picture is made if it isn't there yet, so the third round decodes the very file of
        // the first.
        ASSERT_TRUE(Ok(std::string("test -s '") + jpg + "' || ffmpeg -v error -y -f lavfi -i testsrc=s=" + p.size +
                       ":d=1 -frames:v 1 -pix_fmt " + p.format + " -c:v mjpeg -q:v 2 '" + jpg + "'"));
        ASSERT_TRUE(Ok("ffmpeg -v error -y -i '" + jpg + "' -f rawvideo -pix_fmt bgr24 '" + raw + "'"));
        const std::vector<uint8_t> data = ReadBytes(jpg), want = ReadBytes(raw);
        ASSERT_TRUE(codec::DecodeJpeg(data.data(), int32_t(data.size()), &dib));
        // Rows of a bitmap are padded to a multiple of four bytes: a width of 33 would take 99
        // bytes and be stored in 100. The raw picture of ffmpeg has no such padding, hence the
        // different row lengths in the comparison.
        const int32_t row = (p.w * 3 + 3) & ~3;
        ASSERT_EQ(dib.size(), 40 + size_t(row) * size_t(p.h));
        int32_t w = 0, h = 0;
        std::memcpy(&w, dib.data() + 4, 4);
        std::memcpy(&h, dib.data() + 8, 4);
        EXPECT_EQ(w, p.w);
        EXPECT_EQ(h, p.h);
        ASSERT_EQ(want.size(), size_t(p.w * 3 * p.h));
        int32_t worst = 0;
        for (int32_t y = 0; y < p.h; ++y)
            for (int32_t x = 0; x < p.w * 3; ++x) {
                // The bitmap holds its bottom row first, so row y of the raw picture is row h - 1
                // - y here, after the 40 header bytes.
                const int32_t got = dib[40 + size_t(p.h - 1 - y) * size_t(row) + size_t(x)];
                worst = std::max(worst, std::abs(got - int32_t(want[size_t(y * p.w * 3 + x)])));
            }
        EXPECT_LE(worst, 3);
    }
}

// Pictures of several forms in turn: each comes out byte for byte as from a scaler made for it
// afresh into a cleared bitmap, also when the bitmap held another picture (the scaler leaves
// the last pixels of some rows of a 50-wide picture unwritten).
TEST(JpegVideoStream, PicturesInTurnComeOutAsFromAFreshScaler) {
    struct Picture {
        const char* size;
        const char* format;
    };
    const Picture pictures[] = {{"33x17", "yuvj420p"}, {"31x9", "yuvj444p"}, {"17x40", "yuvj422p"},
                                {"7x5", "gray"},       {"50x50", "yuvj420p"}, {"65x3", "yuvj420p"}};
    const size_t n = std::size(pictures);
    std::vector<std::vector<uint8_t>> jpegs, fresh;
    for (const Picture& p : pictures) {
        const std::string jpg = Folder() + "turn-" + p.size + "-" + p.format + ".jpg";
        ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i testsrc=s=" + std::string(p.size) + ":d=1 -frames:v 1 -pix_fmt " +
                       p.format + " -c:v mjpeg -strict -1 -q:v 3 '" + jpg + "'"))
            << p.size;
        jpegs.push_back(ReadBytes(jpg));
    }
    // Every one of this pass has a scaler made for it.
    for (const auto& j : jpegs) {
        // A new, empty bitmap for each picture: nothing from an earlier one can show through in
        // the reference.
        std::vector<uint8_t> dib;
        ASSERT_TRUE(codec::DecodeJpeg(j.data(), int32_t(j.size()), &dib));
        fresh.push_back(dib);
    }
    // Again, after another form and after the same one (the kept scaler).
    for (size_t i : {n - 2, n - 1, size_t(0), size_t(0), n - 1}) {
        // The bitmap already has the right size, so resizing it would clear nothing. Pixels the
        // scaler leaves unwritten would keep 0xA5 and fail the comparison unless the decoder
        // clears the bitmap itself.
        std::vector<uint8_t> dib(fresh[i].size(), 0xA5);
        ASSERT_TRUE(codec::DecodeJpeg(jpegs[i].data(), int32_t(jpegs[i].size()), &dib));
        EXPECT_TRUE(dib == fresh[i]) << pictures[i].size << " " << pictures[i].format;
    }
    // A bitmap of another size before: resized, not only overwritten.
    std::vector<uint8_t> dib(7, 0xA5);
    ASSERT_TRUE(codec::DecodeJpeg(jpegs[1].data(), int32_t(jpegs[1].size()), &dib));
    EXPECT_TRUE(dib == fresh[1]);
}

// The 4:4:4 conversion against the scaler's call it replaced, byte for byte (header, pixels and
// row padding): every sample triple once, and random pictures of odd and even sizes with rows
// longer than the picture, into bitmaps that held something else.
TEST(JpegVideoStream, FullRange444PicturesConvertAsTheScalerConvertsThem) {
    // Builds the reference bitmap with a scaler context of its own, freed before returning. An
    // empty result means that the scaler could not be made or did not deliver all rows.
    auto viaScaler = [](const uint8_t* const planes[3], const int strides[3], int32_t w, int32_t h) {
        std::vector<uint8_t> dib;
        SwsContext* ctx = sws_getCachedContext(nullptr, w, h, AV_PIX_FMT_YUVJ444P, w, h, AV_PIX_FMT_BGR24,
                                               SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!ctx) return dib;
        const int32_t row = (w * 3 + 3) & ~3;
        dib.assign(40 + size_t(row) * size_t(h), 0);
        auto le32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) dib[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        le32(0, 40), le32(4, uint32_t(w)), le32(8, uint32_t(h)), le32(20, uint32_t(row) * uint32_t(h));
        dib[12] = 1, dib[14] = 24;
        // Writing starts at the last row and goes up through the negative stride, which turns the
        // picture into bottom-up order. For 3 x 5 a row takes 12 bytes, so the top row lands at 40
        // + 12 * 4 = 88.
        uint8_t* dst[4] = {dib.data() + 40 + size_t(row) * size_t(h - 1), nullptr, nullptr, nullptr};
        int dstStrides[4] = {-row, 0, 0, 0};
        const bool ok = sws_scale(ctx, planes, strides, 0, h, dst, dstStrides) == h;
        sws_freeContext(ctx);
        if (!ok) dib.clear();
        return dib;
    };
    struct Size {
        int32_t w, h, pad;
    };
    // The first size must stay 4096 x 4096 without padding: its 16777216 positions are exactly the
    // number of three-byte combinations, and each position is used as one combination.
    std::vector<Size> sizes = {{4096, 4096, 0}, {1, 1, 0},    {2, 2, 5},    {3, 5, 1},   {16, 16, 16},
                               {17, 9, 3},      {123, 17, 5}, {640, 3, 64}, {1, 300, 7}, {4095, 2, 1}};
    std::mt19937 g(44);
    // Shared by all cases on purpose, so every conversion after the first meets the bytes and the
    // size of the one before.
    std::vector<uint8_t> dib(100, 0xA5);
    for (size_t c = 0; c < sizes.size(); ++c) {
        const Size s = sizes[c];
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const int stride = s.w + s.pad;
        std::vector<uint8_t> planes[3];
        for (auto& p : planes) p.resize(size_t(stride) * size_t(s.h));
        for (int32_t y = 0; y < s.h; ++y)
            for (int32_t x = 0; x < stride; ++x) {
                const size_t at = size_t(y) * size_t(stride) + size_t(x);
                // The first picture holds every (Y, Cb, Cr) once.
                const uint32_t v = c == 0 ? uint32_t(at) : uint32_t(g());
                // For the first picture the position splits into its bytes: 0x010203 gives Y 3, Cb
                // 2 and Cr 1. In the others the padding samples are random as well, so reading
                // them as picture samples would change the result.
                planes[0][at] = uint8_t(v), planes[1][at] = uint8_t(v >> 8), planes[2][at] = uint8_t(v >> 16);
            }
        const uint8_t* const p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        const int strides[3] = {stride, stride, stride};
        const std::vector<uint8_t> want = viaScaler(p, strides, s.w, s.h);
        ASSERT_FALSE(want.empty());
        ASSERT_TRUE(codec::FullRangeYuv444ToDib(p, strides, s.w, s.h, &dib));
        ASSERT_EQ(dib.size(), want.size());
        size_t differ = 0;
        for (size_t i = 0; i < want.size(); ++i) differ += dib[i] != want[i];
        EXPECT_EQ(differ, 0u);
    }
}

#ifdef KOR_TEST_ASAN
// The 4:4:4 conversion's bytes are checked before its pixels, not at each access: a sample or
// a pixel it may not touch still stops it, and bytes it does not touch (between rows) do not.
TEST(JpegVideoStreamDeathTest, TheFullRange444ConversionIsStoppedWhereItsAccessesWouldBe) {
    // In this style the child process runs the test again up to the statement that should die. The
    // planes are therefore filled by a fixed formula, so the child meets the same bytes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int32_t kW = 21, kH = 5, kStride = 32;
    struct Row {
        const char* what;
        int plane;    // whose bytes are cut or poisoned
        size_t cut;   // bytes taken off the plane's end
        int32_t poisonRow, poisonAt, poisonBytes;  // a poisoned run in the plane, when bytes > 0
        bool stops;
    };
    // Each plane has 5 * 32 = 160 bytes, and the last sample read is at 4 * 32 + 20 = 148. Cutting
    // the 11 unread bytes leaves 149, which is just enough; cutting 12 leaves 148 and puts that
    // sample outside.
    const Row rows[] = {
        {"luma a byte short", 0, kStride - kW + 1, 0, 0, 0, true},
        {"blue chroma a byte short", 1, kStride - kW + 1, 0, 0, 0, true},
        {"red chroma a byte short", 2, kStride - kW + 1, 0, 0, 0, true},
        {"red chroma short by its unread tail", 2, kStride - kW, 0, 0, 0, false},
        {"a poisoned sample inside the first row", 1, 0, 0, 7, 1, true},
        {"a poisoned sample at the last row's end", 0, 0, kH - 1, kW - 1, 4, true},
        {"poisoned gaps between the rows", 2, 0, 1, kW, kStride - kW, false},
    };
    // What every case that converts must give: the same samples in planes of their full size.
    auto fill = [](std::vector<uint8_t>* plane, int k, size_t bytes) {
        plane->resize(bytes);
        // Asks for a block no larger than its contents, so that a cut byte lies outside the
        // allocation, where the address checker can see it, and not in spare capacity.
        plane->shrink_to_fit();
        // The value depends on the position and the plane alone, so a shortened plane holds the
        // same samples as the whole one and can be compared with the same result.
        for (size_t i = 0; i < bytes; ++i) (*plane)[i] = uint8_t(i * 7 + 50 * size_t(k));
    };
    std::vector<uint8_t> whole[3], want;
    for (int k = 0; k < 3; ++k) fill(&whole[k], k, size_t(kStride) * kH);
    const int strides[3] = {kStride, kStride, kStride};
    const uint8_t* const w[3] = {whole[0].data(), whole[1].data(), whole[2].data()};
    ASSERT_TRUE(codec::FullRangeYuv444ToDib(w, strides, kW, kH, &want));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> planes[3];
        for (int k = 0; k < 3; ++k) fill(&planes[k], k, size_t(kStride) * kH - (k == r.plane ? r.cut : 0));
        const uint8_t* const p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        // The poisoned run in one row, or in every row but the last for the gaps.
        const int32_t lastPoisoned = r.stops ? r.poisonRow : kH - 2;
        for (int32_t y = r.poisonRow; r.poisonBytes > 0 && y <= lastPoisoned; ++y)
            ASAN_POISON_MEMORY_REGION(planes[r.plane].data() + size_t(y) * kStride + size_t(r.poisonAt),
                                      size_t(r.poisonBytes));
        std::vector<uint8_t> dib;
        if (r.stops) {
            // The conversion runs in the child process, so this process goes on with the next row
            // and its own bitmap stays empty.
            EXPECT_DEATH(codec::FullRangeYuv444ToDib(p, strides, kW, kH, &dib), "AddressSanitizer");
        } else {
            ASSERT_TRUE(codec::FullRangeYuv444ToDib(p, strides, kW, kH, &dib));
            EXPECT_TRUE(dib == want);
        }
        // Lifts the marks while the plane still exists, so they do not outlast the memory they
        // were set on.
        ASAN_UNPOISON_MEMORY_REGION(planes[r.plane].data(), planes[r.plane].size());
    }
}
#endif

// An open stream refuses another path, even that of a valid file, but answers success when its own
// path is given again. Letter case is ignored in that comparison: "KEEP.vxv" is spelled like
// neither file made here.
TEST(JpegVideoStream, OpenKeepsItsPath) {
    const std::string path = WriteVxv("keep.vxv", {});
    const std::string other = WriteVxv("other.vxv", {});
    ASSERT_TRUE(Ok("cp '" + path + "' '" + Folder() + "KEEP.VXV'"));
    auto s = CreateJpegVideoStream();
    ASSERT_EQ(s->Open(path.c_str(), kMediaSubtypeRgb24, 0), 0);
    EXPECT_EQ(s->Open(other.c_str(), kMediaSubtypeRgb24, 0), kVsFail);
    EXPECT_EQ(s->Open((Folder() + "KEEP.vxv").c_str(), kMediaSubtypeRgb24, 0), 0);
}

// Faults in the head and the header chunk must already fail Open, while those that need the offset
// table come out at BeginFrames. The two flags of a row say which of the calls may succeed.
TEST(JpegVideoStream, RefusesFilesOutsideItsBounds) {
    struct Row {
        const char* what;
        std::function<void(VxvSpec*)> change;
        bool opens, begins;
    };
    // Ten frames give eleven offsets, and a count of 11 would need twelve. Swapping entries 3 and
    // 4 makes the offsets fall at that point, so frame 3 would end before it starts.
    const Row rows[] = {
        {"file id", [](VxvSpec* s) { s->fileId = "VXLIST64"; }, false, false},
        {"form type", [](VxvSpec* s) { s->form = "VXJVXX64"; }, false, false},
        {"zero rate", [](VxvSpec* s) { s->fps = 0; }, false, false},
        {"NaN rate", [](VxvSpec* s) { s->fps = std::nan(""); }, false, false},
        {"infinite rate", [](VxvSpec* s) { s->fps = INFINITY; }, false, false},
        {"largest over 64 MiB", [](VxvSpec* s) { s->largestOverride = kVxvLargestFrameLimit + 1; }, false, false},
        {"more frames than entries", [](VxvSpec* s) { s->countOverride = 11; }, true, false},
        {"falling offsets", [](VxvSpec* s) { s->swapOffsets = 3; }, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        VxvSpec spec;
        r.change(&spec);
        const std::string path = WriteVxv("bad.vxv", spec);
        auto s = CreateJpegVideoStream();
        ASSERT_EQ(s->Open(path.c_str(), kMediaSubtypeRgb24, 0) == 0, r.opens);
        // Also called when Open was refused, where it must fail as well.
        EXPECT_EQ(s->BeginFrames(2, 0, 0) == 0, r.begins);
    }
    // A frame larger than the header's largest is not read.
    VxvSpec small;
    // The size limit is checked per frame: the file opens and frames begin, and the fault shows
    // when a frame is asked for, as the -2 of IndexAt.
    small.largestOverride = 100;
    auto s = CreateJpegVideoStream();
    ASSERT_EQ(s->Open(WriteVxv("small.vxv", small).c_str(), kMediaSubtypeRgb24, 0), 0);
    ASSERT_EQ(s->BeginFrames(2, 0, 0), 0);
    EXPECT_EQ(IndexAt(*s, 0), -2);
}

}  // namespace
