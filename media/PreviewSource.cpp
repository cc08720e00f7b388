/*
 * Opens a media file through the reader the factory picks and hands out its audio as interleaved
 * 16-bit PCM in one or two channels. OpenPreviewSource probes, opens and checks the reader, then
 * passes it to a ReaderSource that owns it from there on. Each ReadPcm16 call reads at a running
 * frame position, converts sample by sample and moves the position on, so successive calls deliver
 * the sound in sequence.
 */
#include "media/PreviewSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/AudioReader.h"
#include "engine/playback/Transport.h"
#include "media/ReaderFactory.h"

namespace {

// Full scale 1.0 maps to 32768, one above the int16_t maximum, hence the clamp: 1.0 gives 32767,
// -1.0 gives -32768, 0.5 gives 16384.
int16_t FromFloat(double v) {
    const double s = std::nearbyint(v * 32768.0);
    return int16_t(std::clamp(s, -32768.0, 32767.0));
}

// One sample of the reader's output as 16 bits.
int16_t Sample16(const uint8_t* p, int32_t tag, int32_t bytes) {
    if (tag == 3) {
        if (bytes == 8) {
            double d;
            std::memcpy(&d, p, 8);
            return FromFloat(d);
        }
        float f;
        std::memcpy(&f, p, 4);
        return FromFloat(f);
    }
    switch (bytes) {
        // Eight-bit samples are unsigned around 128: 128 gives 0, 255 gives 32512, 0 gives -32768.
        case 1: return int16_t((int32_t(p[0]) - 128) << 8);
        case 2: return int16_t(uint16_t(p[0] | (p[1] << 8)));
        // Wider integers keep their top two bytes; the lower ones are dropped without rounding.
        case 3: return int16_t(uint16_t(p[1] | (p[2] << 8)));
        default: return int16_t(uint16_t(p[2] | (p[3] << 8)));
    }
}

class ReaderSource final : public FileUnitSource {
public:
    ReaderSource(AudioReader2* reader, const ReaderWaveFormat& f, int32_t channels, int64_t start)
        : reader_(reader), position_(start), tag_(f.wf_Tag), inChannels_(f.wf_Channels), align_(f.wf_BlockAlign),
          sampleBytes_(f.wf_BlockAlign / std::max<int32_t>(1, f.wf_Channels)), channels_(channels) {}
    ~ReaderSource() override {
        reader_->Release();
        reader_->Close();
    }
    int32_t ReadPcm16(int16_t* dst, int32_t bytes) override {
        const int32_t frames = bytes / (2 * channels_);
        if (frames <= 0 || ended_) return 0;
        block_.resize(size_t(frames) * size_t(align_));
        // In bytes both ways: the room in the block goes in, the amount read comes back.
        int32_t got = int32_t(block_.size());
        if (reader_->Read(position_, block_.data(), &got, 0) != kReaderOk) got = 0;
        const int32_t n = std::clamp(got / align_, 0, frames);
        // A short read, or a failed one counted as zero frames, ends the source: later calls
        // return 0 without asking the reader.
        if (n < frames) ended_ = true;
        position_ += n;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* frame = block_.data() + size_t(i) * size_t(align_);
            for (int32_t c = 0; c < channels_; ++c)
                dst[i * channels_ + c] = Sample16(frame + size_t(std::min(c, inChannels_ - 1)) * size_t(sampleBytes_),
                                                  tag_, sampleBytes_);
        }
        return n * 2 * channels_;
    }

private:
    std::unique_ptr<AudioReader2> reader_;
    int64_t position_;
    int32_t tag_, inChannels_, align_, sampleBytes_, channels_;
    bool ended_ = false;
    std::vector<uint8_t> block_;
};

bool Readable(const ReaderWaveFormat& f) {
    // The sample size is derived by this division, so it must come out even: 6 bytes over 2
    // channels are 24-bit samples.
    if (f.wf_Channels < 1 || f.wf_Rate < 1 || f.wf_BlockAlign < 1 || f.wf_BlockAlign % f.wf_Channels) return false;
    const int32_t bytes = f.wf_BlockAlign / f.wf_Channels;
    return f.wf_Tag == 3 ? (bytes == 4 || bytes == 8) : (f.wf_Tag == 1 && bytes >= 1 && bytes <= 4);
}

}  // namespace

FileUnitSource* OpenPreviewSource(const char* path, int32_t* channels, int32_t* rate, int64_t start, int64_t* frames) {
    int32_t kind = 0;
    std::unique_ptr<AudioReader2> reader(CreateAudioReader(path, &kind, 0));
    if (!reader || reader->Probe(path) != 0 || reader->Open(path, nullptr, 0, nullptr) != kReaderOk) return nullptr;
    AudioReaderInfo info{};
    if (reader->GetInfo(&info, 0) != kReaderOk || !Readable(info.ri_Format)) {
        reader->Close();
        return nullptr;
    }
    reader->Prepare(0, 0);
    const int32_t out = info.ri_Format.wf_Channels > 1 ? 2 : 1;
    if (channels) *channels = out;
    if (rate) *rate = int32_t(info.ri_Format.wf_Rate);
    if (frames) *frames = info.ri_Length;
    // The source takes over the reader and closes it in its destructor; a negative start becomes
    // frame 0.
    return new ReaderSource(reader.release(), info.ri_Format, out, std::max<int64_t>(0, start));
}
