// The ".vxv" reader. Every number in the file is checked before it sizes a read or a buffer:
// the frame table must fit its chunk, its offsets rise inside the file, and no frame is larger
// than the header's largest frame, itself at most 64 MiB.
#include "media/video/JpegVideoStream.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "media/CodecLayer.h"
#include "platform/base/File.h"

namespace {

// Walks a file of nested chunks to find the video header and the frame table, then reads and
// decodes one JPEG per requested frame. EnsureOpen is the gate: it opens the file and loads the
// header when needed, so GetInfo and GetDuration work without BeginFrames. BeginFrames adds the
// offset table and the read buffer, which GetFrame needs. Release drops the file, table and
// buffers but keeps the path, so a later call can open the file again. Decoded picture storage
// passes from stream to stream through one process-wide spare.
constexpr int64_t kLead = 16;
constexpr int64_t kHeaderBytes = 64;
// Held by GetFrame across both reading and decoding. The spare's own lock is taken inside it, so
// code holding the spare's lock must not take this one.
std::mutex g_JpegFrameLock;
// A closed stream's picture storage, taken by the next stream that shows a picture: a picture
// of a few MB was allocated and faulted in afresh for every file opened.
// Never destroyed: a stream may close from the exit handlers.
struct SpareDib {
    std::mutex lock;
    std::vector<uint8_t> dib;
};
SpareDib& Spare() {
    static SpareDib* const spare = new SpareDib;
    return *spare;
}
// Larger storage is freed instead of kept. A 1920 x 1080 picture needs 40 + 5760 * 1080 =
// 6,220,840 bytes and fits below these 8,388,608.
constexpr size_t kSpareDibBytes = size_t(8) << 20;

// Compares exactly eight bytes, as ids carry no terminator; `want` must have at least eight
// characters.
bool IdIs(const char id[8], const char* want) { return std::memcmp(id, want, 8) == 0; }
bool IsContainerId(const char id[8]) { return IdIs(id, "VXRIFF64") || IdIs(id, "VXLIST64"); }
// A container header is id, size and type; other chunks have only id and size, so their payload
// starts 16 bytes in.
uint64_t HeaderLength(const char id[8]) { return IsContainerId(id) ? 24 : 16; }

// Little-endian whatever the host: the bytes 34 12 give 0x1234. `bytes` may be at most 8.
uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The next chunk header: the first of the file (no parent), the parent's first child, or the
// one after `chunk` inside the parent. False when there is none or it does not fit.
bool ReadContainerChunk(plat::RawFile& file, int64_t fileSize, VxvChunk* chunk, const VxvChunk* parent) {
    uint64_t at = 0;
    if (parent) {
        const uint64_t parentEnd = parent->vc_Offset + 24 + parent->vc_Size;
        // Offset 0 can mean "none read yet" because a child lies at least 24 bytes into the file,
        // behind its parent's header.
        if (chunk->vc_Offset != 0) {
            const uint64_t hl = HeaderLength(chunk->vc_Id);
            // Bounding the size before it is added keeps the sum below from wrapping round.
            if (chunk->vc_Size > uint64_t(fileSize)) return false;
            at = chunk->vc_Offset + hl + chunk->vc_Size;
        } else {
            at = parent->vc_Offset + 24;
        }
        // Ends the walk. With a parent at 0 of size 100 the end is 124; a plain child at 24 of
        // size 64 puts the next one at 24 + 16 + 64 = 104.
        if (at >= parentEnd) return false;
    }
    if (at + 24 > uint64_t(fileSize) && at + 16 > uint64_t(fileSize)) return false;
    // Zeroed, because a plain chunk at the file's end may deliver only 16 bytes; its type then
    // reads as zeros.
    uint8_t b[24] = {};
    const int64_t got = file.ReadAt(int64_t(at), b, 24);
    if (got < 16) return false;
    std::memcpy(chunk->vc_Id, b, 8);
    chunk->vc_Size = Le(b + 8, 8);
    if (IsContainerId(chunk->vc_Id) && got < 24) return false;
    // For a plain chunk these are the first payload bytes, so vc_Type has meaning only for
    // containers.
    std::memcpy(chunk->vc_Type, b + 16, 8);
    chunk->vc_Offset = at;
    // A chunk must end inside the file.
    return chunk->vc_Size <= uint64_t(fileSize) && at + HeaderLength(chunk->vc_Id) + chunk->vc_Size <= uint64_t(fileSize);
}

// Opens and begins are counted, so several users can share one stream on one path. The file itself
// may be closed and reopened between calls without changing those counts.
class CJpegVideoStream final : public VideoStream {
public:
    ~CJpegVideoStream() override { Release(); }

    int32_t Probe(const char* path) override {
        // Checks the header only; neither the frame table nor a picture is read.
        if (!path || !*path) return kVsFail;
        path_ = path;
        const int32_t rc = EnsureOpen();
        Release();
        return rc;
    }
    int32_t Open(const char* path, const MediaGuid&, int32_t) override {
        if (!path || !*path) return kVsPointer;
        // The first open sets the path; later ones must name the same path, ignoring case. A
        // refused open takes its count back.
        if (opens_.fetch_add(1) == 0 || path_.empty()) {
            path_ = path;
        } else if (strcasecmp(path_.c_str(), path) != 0) {
            opens_.fetch_sub(1);
            return kVsFail;
        }
        if (EnsureOpen() != 0) {
            opens_.fetch_sub(1);
            return kVsFail;
        }
        return 0;
    }
    int32_t Close() override {
        Release();
        // One Close ends all opens and begins: the counts are zeroed, not lowered by one.
        begins_ = 0;
        opens_ = 0;
        return 0;
    }
    int32_t GetInfo(VideoStreamInfo* info) override {
        if (!info) return kVsPointer;
        if (EnsureOpen() != 0) return kVsNotOpen;
        info->vsi_Kind = kVsKindJpeg;
        info->vsi_Zero = 0;
        info->vsi_Left = info->vsi_Top = 0;
        info->vsi_Right = width_;
        info->vsi_Bottom = height_;
        info->vsi_FramesPerSecond = fps_;
        info->vsi_Zero2 = 0;
        return 0;
    }
    int32_t BeginFrames(int32_t, int32_t, int32_t) override {
        // Nested begins only count; the first one does the loading.
        if (begins_.fetch_add(1) != 0) return 0;
        const bool ok = EnsureOpen() == 0 && (tableFlag_ == 16 || ReadFrameTable()) && !table_.empty();
        if (!ok) {
            begins_.fetch_sub(1);
            Release();
            return kVsFail;
        }
        // Sized once for the largest frame plus its 16-byte lead, so reading a frame needs no new
        // allocation.
        buffer_.assign(size_t(largest_) + size_t(kLead), 0);
        lastIndex_ = -1;
        return 0;
    }
    int32_t EndFrames() override {
        if (begins_.load() <= 0) return kVsNotOpen;
        // Only the last end releases, and it closes the file too; EnsureOpen reopens it on demand.
        if (begins_.fetch_sub(1) == 1) Release();
        return 0;
    }
    int32_t GetFrame(int32_t format, int64_t* time, int64_t* duration, const uint8_t** frame, int32_t mode) override {
        if (!time || !frame) return kVsPointer;
        if (!file_.IsOpen() || table_.empty()) return kVsNotOpen;
        if (format != kVsMilliseconds) return kVsBadFormat;
        std::lock_guard<std::mutex> guard(g_JpegFrameLock);
        const int64_t t = std::max<int64_t>(0, *time);
        int64_t length = 0;
        GetDuration(2, kVsMilliseconds, &length);
        // A time equal to the length passes and is clamped below: with 250 frames at 25 fps, 10000
        // gives index 250, then 249, while 10001 is past the end.
        if (t > length) return kVsPastEnd;
        // Next-frame mode uses the time only for the end test above. Otherwise 1010 ms at 25 fps
        // gives 25.25, so frame 25.
        int64_t index = mode == kVsNextFrame && lastIndex_ >= 0 ? lastIndex_ + 1 : int64_t(double(t) * fps_ * 0.001);
        if (index >= int64_t(count_)) index = int64_t(count_) - 1;
        if (index < 0) return kVsFail;
        // The picture handed out last is asked for again while a view stands still: it is
        // not read and decoded again.
        if (index != dibIndex_) {
            // Cleared before the work starts, so a failed read or decode cannot leave a damaged
            // picture marked as current.
            dibIndex_ = -1;
            if (!ReadFrameData(index)) return kVsFail;
            // The spare is taken only when this stream has no storage yet; the swap leaves the
            // spare empty for others.
            if (dib_.capacity() == 0) {
                std::lock_guard<std::mutex> guard(Spare().lock);
                dib_.swap(Spare().dib);
            }
            if (!codec::DecodeJpeg(buffer_.data() + kLead, int32_t(frameBytes_ - kLead), &dib_)) return kVsFail;
            dibIndex_ = index;
        }
        lastIndex_ = index;
        *frame = dib_.data();
        const double startMs = double(index) * 1000.0 / fps_;
        *time = int64_t(startMs);
        // The difference of two truncated times, so frames join without gaps: at 30 fps frame 1 is
        // 33 to 66 (33 ms) and frame 2 is 66 to 100 (34 ms).
        if (duration) *duration = int64_t(double(index + 1) * 1000.0 / fps_) - *time;
        return 0;
    }
    int32_t ExtractAudio(const char*, int32_t, WorkSimpleCallback*, int32_t) override { return kVsFail; }
    int32_t GetDuration(int32_t which, int32_t format, int64_t* out) override {
        if (!out) return kVsPointer;
        if (format != kVsMilliseconds) return kVsBadFormat;
        if (EnsureOpen() != 0) return kVsFail;
        if (which == 1) return *out = 0, 0;
        if (which != 2) return kVsFail;
        *out = int64_t(double(count_) / fps_ * 1000.0);
        return 0;
    }

private:
    int32_t EnsureOpen() {
        if (file_.IsOpen() && headerLoaded_) return 0;
        // Any failure goes through Release, so no file stays open without a loaded header.
        if (path_.empty() || !file_.Open(path_.c_str(), plat::RawFile::kRead) || !ReadVideoHeader()) {
            Release();
            return kVsFail;
        }
        return 0;
    }

    bool FileChunk(VxvChunk* riff) {
        size_ = file_.Size();
        std::memset(riff, 0, sizeof *riff);
        return size_ >= 24 && ReadContainerChunk(file_, size_, riff, nullptr) && IdIs(riff->vc_Id, "VXRIFF64") &&
               IdIs(riff->vc_Type, "VXJVID64");
    }

    bool ReadVideoHeader() {
        headerLoaded_ = false;
        VxvChunk riff, c;
        if (!FileChunk(&riff)) return false;
        // The zero offset makes the walk begin at the first child.
        std::memset(&c, 0, sizeof c);
        while (ReadContainerChunk(file_, size_, &c, &riff)) {
            if (!IdIs(c.vc_Id, "VXJVHD64")) continue;
            uint8_t h[kHeaderBytes];
            if (c.vc_Size < uint64_t(kHeaderBytes) || file_.ReadAt(int64_t(c.vc_Offset) + 16, h, kHeaderBytes) != kHeaderBytes)
                return false;
            tableFlag_ = Le(h + 8, 8);
            count_ = Le(h + 16, 8);
            largest_ = uint32_t(Le(h + 24, 4));
            std::memcpy(&fps_, h + 40, 8);
            width_ = int32_t(Le(h + 48, 4));
            height_ = int32_t(Le(h + 52, 4));
            // Keeps the divisions by the rate in GetFrame and GetDuration defined.
            if (!(std::isfinite(fps_) && fps_ > 0 && fps_ < 1e6)) return false;
            // Each table entry takes 8 bytes, so a file cannot hold more frames than size / 8; the
            // bound also keeps the table's byte count from overflowing.
            if (count_ == 0 || count_ > uint64_t(size_) / 8 || largest_ == 0 || largest_ > kVxvLargestFrameLimit ||
                largest_ > uint64_t(size_))
                return false;
            if (width_ <= 0 || height_ <= 0 || width_ > 16384 || height_ > 16384) return false;
            headerLoaded_ = true;
            return true;
        }
        return false;
    }

    bool ReadFrameTable() {
        VxvChunk riff, c;
        if (!FileChunk(&riff)) return false;
        std::memset(&c, 0, sizeof c);
        while (ReadContainerChunk(file_, size_, &c, &riff)) {
            if (!IdIs(c.vc_Id, "VXJVFT64")) continue;
            // One entry more than frames: frame i runs from entry i to entry i + 1, and the last
            // entry ends the last frame.
            const uint64_t entries = count_ + 1;
            if (c.vc_Size / 8 < entries) return false;
            std::vector<uint8_t> raw(size_t(entries) * 8);
            if (file_.ReadAt(int64_t(c.vc_Offset) + 16, raw.data(), int64_t(raw.size())) != int64_t(raw.size())) return false;
            std::vector<uint64_t> table(static_cast<size_t>(entries));
            for (size_t i = 0; i < table.size(); ++i) {
                table[i] = Le(raw.data() + 8 * i, 8);
                // Equal neighbours are allowed and mark an empty frame. Falling offsets are
                // refused, so the subtraction in ReadFrameData cannot wrap.
                if (table[i] > uint64_t(size_) || (i > 0 && table[i] < table[i - 1])) return false;
            }
            // Swapped in only after every entry has passed; a failure leaves table_ as it was.
            table_.swap(table);
            return true;
        }
        return false;
    }

    // The bytes of frame `index` (an empty frame shows the nearest earlier one) into buffer_.
    bool ReadFrameData(int64_t index) {
        // With offsets 100, 1100, 1100, 2100, frame 1 is empty and steps back to frame 0. If all
        // frames back to the first are empty, the read fails.
        int64_t i = index;
        while (i >= 0 && table_[size_t(i) + 1] == table_[size_t(i)]) --i;
        if (i < 0) return false;
        const uint64_t bytes = table_[size_t(i) + 1] - table_[size_t(i)];
        // Needs at least one byte after the lead, and no more than the buffer holds.
        if (bytes < uint64_t(kLead) + 1 || bytes - uint64_t(kLead) > largest_) return false;
        if (buffer_.size() < size_t(largest_) + size_t(kLead)) buffer_.assign(size_t(largest_) + size_t(kLead), 0);
        if (file_.ReadAt(int64_t(table_[size_t(i)]), buffer_.data(), int64_t(bytes)) != int64_t(bytes)) return false;
        frameBytes_ = int64_t(bytes);
        return true;
    }

    void Release() {
        file_.Close();
        headerLoaded_ = false;
        table_.clear();
        table_.shrink_to_fit();
        buffer_.clear();
        buffer_.shrink_to_fit();
        if (dib_.capacity() > 0 && dib_.capacity() <= kSpareDibBytes) {
            std::lock_guard<std::mutex> guard(Spare().lock);
            // Keeps the larger of the two buffers; the smaller one lands in dib_ and is freed just
            // below.
            if (Spare().dib.capacity() < dib_.capacity()) Spare().dib.swap(dib_);
        }
        dib_.clear();
        dib_.shrink_to_fit();
        // The picture's storage is gone, so GetFrame must not take dibIndex_ for a hit.
        lastIndex_ = dibIndex_ = -1;
    }

    std::string path_;
    plat::RawFile file_;
    int64_t size_ = 0;
    bool headerLoaded_ = false;
    uint64_t tableFlag_ = 0, count_ = 0;
    // The JPEG bytes alone, without the 16-byte lead.
    uint32_t largest_ = 0;
    double fps_ = 25.0;
    int32_t width_ = 0, height_ = 0;
    std::vector<uint64_t> table_;
    std::vector<uint8_t> buffer_, dib_;
    // frameBytes_ includes the lead. lastIndex_ is the frame handed out last, from which
    // next-frame mode counts on.
    int64_t frameBytes_ = 0, lastIndex_ = -1;
    int64_t dibIndex_ = -1;  // the frame dib_ holds
    std::atomic<int32_t> begins_{0}, opens_{0};
};

}  // namespace

std::unique_ptr<VideoStream> CreateJpegVideoStream() { return std::make_unique<CJpegVideoStream>(); }
