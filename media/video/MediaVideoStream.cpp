// The video stream classes over the codec layer: one behaviour for all of them (times in ms,
// the frame whose interval covers the time, 1 past the end), differing in the files they take
// and the kind they report.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/AudioReader.h"
#include "core/Paths.h"
#include "media/CodecLayer.h"
#include "media/video/VideoStream.h"
#include "platform/base/File.h"

// Serves pictures and sound of media files through the codec layer. A shared base class opens a
// decoder, moves it to the wanted time and hands out its bitmap; small subclasses decide which
// container formats they accept, which kind they report and how flags change the result. Frames
// need Open and then BeginFrames, while information, duration and sound extraction need only Open.
// Sound extraction opens the file separately and writes a WAVE file whose header is completed
// last. The file tests at the end first filter by extension, then probe with a temporary stream.
bool operator==(const MediaGuid& a, const MediaGuid& b) {
    return a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3 && std::memcmp(a.d4, b.d4, 8) == 0;
}
const MediaGuid kMediaSubtypeRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace {

// Forward decoding beats a seek up to this distance (the codec layer seeks to key frames).
constexpr double kDecodeAheadMs = 1000.0;

// Subclasses supply only the hooks in the protected part. decoder_ is set exactly while a file is
// open; running_ is set between BeginFrames and EndFrames.
class CMediaStream : public VideoStream {
public:
    // Named with its class because virtual dispatch no longer reaches a subclass during
    // destruction.
    ~CMediaStream() override { CMediaStream::Close(); }

    int32_t Probe(const char* path) override {
        if (!path || !*path) return kVsFail;
        // A local decoder, so probing does not disturb a file this stream has open.
        auto d = codec::OpenVideo(path, 1);
        return d && Accepts(d->info) ? 0 : kVsFail;
    }
    int32_t Open(const char* path, const MediaGuid& subtype, int32_t flags) override {
        // Runs before the arguments are checked: even a failed Open has closed the previous file.
        Close();
        if (!path || !*path) return kVsPointer;
        if (!AcceptsSubtype(subtype)) return kVsFail;
        flags_ = flags;
        auto d = codec::OpenVideo(path, Divisor(flags));
        if (!d || !Accepts(d->info)) return kVsFail;
        // Taken over only once the format is accepted, so a refused file leaves the stream closed.
        decoder_ = std::move(d);
        path_ = path;
        return 0;
    }
    int32_t Close() override {
        running_ = false;
        decoder_.reset();
        path_.clear();
        // Makes the next file's first request locate by time, even in next-frame mode.
        lastMode_ = -1;
        return 0;
    }
    int32_t GetInfo(VideoStreamInfo* info) override {
        if (!info) return kVsPointer;
        if (!decoder_) return kVsNotOpen;
        info->vsi_Kind = Kind(decoder_->info);
        info->vsi_Zero = 0;
        info->vsi_Left = 0;
        info->vsi_Top = 0;
        info->vsi_Right = decoder_->info.width;
        info->vsi_Bottom = decoder_->info.height;
        info->vsi_FramesPerSecond = FramesPerSecond();
        info->vsi_Zero2 = 0;
        return 0;
    }
    int32_t BeginFrames(int32_t, int32_t, int32_t) override {
        if (!decoder_) return kVsNotOpen;
        // A plain flag, not a count: a single EndFrames undoes any number of begins.
        running_ = true;
        return 0;
    }
    int32_t EndFrames() override {
        if (!running_) return kVsNotOpen;
        running_ = false;
        return 0;
    }
    int32_t GetFrame(int32_t format, int64_t* time, int64_t* duration, const uint8_t** frame, int32_t mode) override {
        if (!time || !frame) return kVsPointer;
        if (!running_ || !decoder_) return kVsNotOpen;
        if (format != kVsMilliseconds) return kVsBadFormat;
        const double t = double(std::max<int64_t>(0, *time));
        // Only times beyond the length are refused; one equal to it still goes to the decoder.
        if (t > decoder_->info.durationMs) return kVsPastEnd;
        bool ok;
        // Stepping needs an earlier frame to step from; without one the request falls to the last
        // branch and is located by time. Sequential mode passes an infinite decode-ahead distance,
        // the exact mode 1000 ms.
        if (mode == kVsNextFrame && lastMode_ >= 0)
            ok = decoder_->Step();
        else if (mode == kVsSequential)
            ok = decoder_->Locate(t, std::numeric_limits<double>::infinity(), true);
        else
            ok = decoder_->Locate(t, kDecodeAheadMs, false);
        const std::vector<uint8_t>* dib = ok ? decoder_->Bitmap() : nullptr;
        if (!dib) return kVsFail;
        // Set only after a frame was delivered, so a failed first request does not allow stepping.
        lastMode_ = mode;
        *frame = dib->data();
        *time = int64_t(decoder_->start);
        if (duration) *duration = int64_t(decoder_->end - decoder_->start);
        return 0;
    }
    int32_t ExtractAudio(const char* wavePath, int32_t, WorkSimpleCallback* progress, int32_t) override {
        if (!decoder_) return kVsNotOpen;
        if (!decoder_->info.decodableAudio) return kVsFail;
        // The path is opened again for the sound, so the picture decoder keeps its position.
        return ExtractMediaAudio(path_.c_str(), wavePath, progress, Caption());
    }
    int32_t GetDuration(int32_t which, int32_t format, int64_t* out) override {
        if (!out) return kVsPointer;
        if (!decoder_) return kVsNotOpen;
        if (format != kVsMilliseconds) return kVsBadFormat;
        // Any other `which` leaves *out unchanged and still answers 0.
        if (which == 1) *out = 0;
        if (which == 2) *out = int64_t(decoder_->info.durationMs);
        return 0;
    }

protected:
    // Called before decoder_ is set, so an override must judge by `info` alone.
    virtual bool Accepts(const codec::VideoInfo& info) const = 0;
    virtual int32_t Kind(const codec::VideoInfo& info) const = 0;
    virtual const char* Caption() const = 0;
    virtual bool AcceptsSubtype(const MediaGuid&) const { return true; }
    virtual int32_t Divisor(int32_t) const { return 1; }
    // Uses decoder_ unchecked; GetInfo calls it only with a file open.
    virtual double FramesPerSecond() const { return decoder_->info.fps; }

    std::unique_ptr<codec::VideoDecoder> decoder_;
    std::string path_;
    int32_t flags_ = 0;
    // The mode of the last delivered frame; -1 when there has been none since opening.
    int32_t lastMode_ = -1;
    bool running_ = false;
};

bool FormatIs(const codec::VideoInfo& info, const char* name) {
    // The layer names a family of containers as a comma list ("mov,mp4,m4a,3gp,3g2,mj2").
    const std::string& f = info.format;
    const size_t n = std::strlen(name);
    for (size_t at = 0; at < f.size();) {
        const size_t comma = f.find(',', at);
        const size_t end = comma == std::string::npos ? f.size() : comma;
        // Whole entries only: in "mov,mp4" the name "mp4" matches the entry at position 4, while
        // "mp" matches nothing.
        if (end - at == n && f.compare(at, n, name) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Adds two things to the base, both steered by the flags given to Open: decoding at reduced size,
// and field mode, where each frame is shown as two pictures.
class CAviDVStream final : public CMediaStream {
public:
    int32_t GetFrame(int32_t format, int64_t* time, int64_t* duration, const uint8_t** frame, int32_t mode) override {
        // Without field mode, or with a null pointer, the base class does the work and reports the
        // error.
        if (!(flags_ & 0x10) || !time || !frame) return CMediaStream::GetFrame(format, time, duration, frame, mode);
        // Falls back to 40 ms, the length of a frame at 25 fps, when no rate is known.
        const double frameMs = decoder_ && decoder_->info.fps > 0 ? 1000.0 / decoder_->info.fps : 40.0;
        // Must be taken before the base call, which overwrites *time with the frame's start. At 25
        // fps, 1030 ms gives phase 30, at least half of 40, so the second field; 1010 ms gives the
        // first.
        const double phase = std::fmod(double(*time), frameMs);
        const uint8_t* whole = nullptr;
        // Received in a local, so the caller's *frame stays untouched on failure.
        const int32_t rc = CMediaStream::GetFrame(format, time, duration, &whole, mode);
        if (rc != 0) return rc;
        const std::vector<uint8_t>* dib = decoder_->Bitmap();
        // Copied because BuildField overwrites rows; the decoder's bitmap must stay whole, as the
        // other field may be built from it next.
        field_.assign(dib->begin(), dib->end());
        BuildField(phase >= frameMs / 2);
        *frame = field_.data();
        return 0;
    }

protected:
    bool Accepts(const codec::VideoInfo& info) const override { return FormatIs(info, "avi") || FormatIs(info, "dv"); }
    int32_t Kind(const codec::VideoInfo&) const override { return kVsKindAviDv; }
    const char* Caption() const override { return "AVI Audio Extraction..."; }
    int32_t Divisor(int32_t flags) const override {
        switch (flags & 0xF) {
        case 2: return 2;
        case 4: return 4;
        case 8: return 8;
        default: return 1;
        }
    }
    // Field mode yields two pictures per frame, so 25 fps is reported as 50.
    double FramesPerSecond() const override { return decoder_->info.fps * (flags_ & 0x10 ? 2.0 : 1.0); }

private:
    // One field doubled over the rows of the other; frames of fewer than 400 rows as they are.
    void BuildField(bool second) {
        const int32_t width = decoder_->info.width, height = decoder_->info.height;
        if (height < 400) return;
        // Rows are padded to 4 bytes: 718 pixels are 2154 bytes and take 2156.
        const size_t row = size_t((width * 3 + 3) & ~3);
        // The rows start behind the 40-byte bitmap header.
        uint8_t* px = field_.data() + 40;
        auto copy = [&](int32_t from, int32_t to) { std::memcpy(px + row * size_t(to), px + row * size_t(from), row); };
        if (!second) {
            // Keeps the even stored rows: 0 goes to 1, 2 to 3, and so on. With an odd height the
            // last row stays as it is.
            for (int32_t k = 0; k < height / 2; ++k) copy(2 * k, 2 * k + 1);
        } else {
            // Keeps the odd stored rows. Row 1 also fills row 0, which has no odd row before it;
            // then 1 goes to 2, 3 to 4, up to the last even row of an even height.
            copy(1, 0);
            for (int32_t k = 1; k < height / 2; ++k) copy(2 * k - 1, 2 * k);
        }
    }
    // Backs the pointer GetFrame hands out in field mode, so the next such call overwrites that
    // picture.
    std::vector<uint8_t> field_;
};

class CMPEG1Stream final : public CMediaStream {
protected:
    bool Accepts(const codec::VideoInfo& info) const override {
        return FormatIs(info, "mpeg") || FormatIs(info, "mpegvideo") || FormatIs(info, "mpegts") || FormatIs(info, "m4v");
    }
    int32_t Kind(const codec::VideoInfo&) const override { return kVsKindMpeg; }
    const char* Caption() const override { return "MPEG Audio Extraction..."; }
};

class CASFStream final : public CMediaStream {
protected:
    bool Accepts(const codec::VideoInfo& info) const override { return FormatIs(info, "asf"); }
    // The only class here whose kind depends on the file: it tells whether there is sound that can
    // be decoded.
    int32_t Kind(const codec::VideoInfo& info) const override {
        return info.decodableAudio > 0 ? kVsKindAsfWithSound : kVsKindAsf;
    }
    const char* Caption() const override { return "ASF Audio Extraction..."; }
};

class CQuickTimeMovie final : public CMediaStream {
protected:
    // Matches an entry in the layer's list, so the other containers of that family pass as well;
    // IsQuickTimeFile narrows the choice by extension.
    bool Accepts(const codec::VideoInfo& info) const override { return FormatIs(info, "mov"); }
    int32_t Kind(const codec::VideoInfo&) const override { return kVsKindQuickTime; }
    const char* Caption() const override { return "Quicktime Audio Extraction..."; }
    // The other classes take any subtype; this one makes Open fail for anything but 24-bit RGB.
    bool AcceptsSubtype(const MediaGuid& subtype) const override { return subtype == kMediaSubtypeRgb24; }
};

bool ExtensionIn(const char* path, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (HasExtension(path, e)) return true;
    return false;
}

template <class S>
int32_t Probed(const char* path) {
    S s;
    return s.Probe(path) == 0 ? 1 : 0;
}

// Low byte first, cutting off whatever exceeds `bytes`. The buffer must already reach past `at`.
void PutLe(std::vector<uint8_t>* b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A canonical 44-byte WAVE header (format 1 PCM or 3 float).
std::vector<uint8_t> WaveHeader(int32_t channels, int32_t rate, bool floats, uint64_t dataBytes) {
    std::vector<uint8_t> h(44, 0);
    std::memcpy(h.data(), "RIFF", 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    std::memcpy(h.data() + 36, "data", 4);
    const uint32_t bytes = floats ? 4 : 2;
    // Capped so that 36 + data, the size written at offset 4, still fits 32 bits.
    const uint32_t data = uint32_t(std::min<uint64_t>(dataBytes, 0xFFFFFFFFull - 36));
    PutLe(&h, 4, 36 + data, 4);
    PutLe(&h, 16, 16, 4);
    PutLe(&h, 20, floats ? 3 : 1, 2);
    PutLe(&h, 22, uint32_t(channels), 2);
    PutLe(&h, 24, uint32_t(rate), 4);
    // Bytes per second, then bytes per sample frame: 44100 Hz 16-bit stereo gives 176400 and 4.
    PutLe(&h, 28, uint32_t(rate) * uint32_t(channels) * bytes, 4);
    PutLe(&h, 32, uint32_t(channels) * bytes, 2);
    PutLe(&h, 34, bytes * 8, 2);
    PutLe(&h, 40, data, 4);
    return h;
}

}  // namespace

int32_t ExtractMediaAudio(const char* mediaPath, const char* wavePath, WorkSimpleCallback* progress, const char* caption) {
    if (!mediaPath || !wavePath || !*wavePath) return kVsPointer;
    // Opened before the output is created, so an unreadable source does not touch an existing file
    // at wavePath.
    auto audio = codec::OpenAudio(mediaPath);
    if (!audio) return kVsFail;
    std::FILE* f = std::fopen(wavePath, "wb");
    if (!f) return kVsFail;
    // With an unknown length the progress runs to a nominal 100; the count reported below is
    // clamped to the total.
    const int64_t total = audio->frames > 0 ? audio->frames : 100;
    if (progress) progress->Begin(caption ? caption : "Audio Extraction...", 0, total, 0);
    // Holds the first 44 bytes with a zero length; the real size is known only after the last
    // block.
    std::vector<uint8_t> header = WaveHeader(audio->channels, audio->rate, audio->floats, 0);
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    uint64_t dataBytes = 0;
    int64_t frames = 0;
    std::vector<int16_t> shorts;
    std::vector<float> floats;
    while (ok && audio->Next(&shorts, &floats)) {
        const size_t bytes = audio->floats ? floats.size() * 4 : shorts.size() * 2;
        const void* data = audio->floats ? static_cast<const void*>(floats.data()) : shorts.data();
        ok = std::fwrite(data, 1, bytes, f) == bytes;
        dataBytes += bytes;
        // Samples divided by channels: 4096 stereo samples are 2048 frames.
        frames += int64_t((audio->floats ? floats.size() : shorts.size()) / size_t(audio->channels));
        shorts.clear();
        floats.clear();
        // A cancel is treated like a write error: the loop ends and the file is deleted below.
        if (progress && progress->Progress(std::min(frames, total)) == kReaderFailed) ok = false;
    }
    if (ok && (dataBytes & 1)) ok = std::fputc(0, f) != EOF;
    if (ok) {
        header = WaveHeader(audio->channels, audio->rate, audio->floats, dataBytes);
        // Overwrites the provisional header in place; both have the same 44 bytes.
        ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), f) == header.size();
    }
    // fclose stands first so that it runs even after a failure. Its result counts, because
    // buffered data may fail to reach the disk only here.
    ok = std::fclose(f) == 0 && ok;
    if (progress) progress->End();
    if (!ok) {
        // After the close, so that no partial file remains on failure.
        plat::DeleteFile(wavePath);
        return kVsFail;
    }
    return 0;
}

std::unique_ptr<VideoStream> CreateAviDVStream() { return std::make_unique<CAviDVStream>(); }
std::unique_ptr<VideoStream> CreateMPEG1Stream() { return std::make_unique<CMPEG1Stream>(); }
std::unique_ptr<VideoStream> CreateMPEGStream() { return std::make_unique<CMPEG1Stream>(); }
std::unique_ptr<VideoStream> CreateASFStream() { return std::make_unique<CASFStream>(); }
std::unique_ptr<VideoStream> CreateQuickTimeMovie() { return std::make_unique<CQuickTimeMovie>(); }

int32_t IsAviDVFile(const char* path) {
    // These names are turned down without opening the file; any other extension goes on to the
    // probe.
    if (!path || ExtensionIn(path, {".mov", ".wmv", ".asf", ".mpg", ".wav"})) return 0;
    return Probed<CAviDVStream>(path);
}
int32_t IsMPEGVideoFile(const char* path) {
    if (!path || ExtensionIn(path, {".mov", ".wmv", ".asf", ".avi", ".mp3", ".qmp"})) return 0;
    return Probed<CMPEG1Stream>(path);
}
int32_t IsASFFile(const char* path) {
    if (!path || ExtensionIn(path, {".mov", ".mpg", ".avi"})) return 0;
    return Probed<CASFStream>(path);
}
int32_t IsQuickTimeFile(const char* path) {
    // The reverse of the other tests: only the listed extensions are probed at all.
    if (!path || !ExtensionIn(path, {".mov", ".qt"})) return 0;
    return Probed<CQuickTimeMovie>(path);
}

int32_t GetDirectXVersion() { return 0x800; }
int32_t RegisterServerLibrary(const char*, const char*) { return 1; }
void RegisterVideoRenderer() {}
