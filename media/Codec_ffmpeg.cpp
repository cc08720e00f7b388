// The codec layer over libavcodec, libavformat, libswresample and libavutil, opened at run time:
// decoders and encoders by WAVE format tag, the audio stream of AVI files; with libswscale the
// picture streams of video files, JPEG images and the sound of any media file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOR_PIXEL_ROWS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_PIXEL_ROWS_CHECKED 1
#endif
#endif
#ifdef KOR_PIXEL_ROWS_CHECKED
#include <sanitizer/asan_interface.h>
// The 4:4:4 conversion's pixel loops are checked a row at a time (CheckRow) instead of at every
// access: in the address-checked fuzz build those checks were about a third of the conversion,
// itself the largest part of a motion-JPEG picture's time.
#define KOR_ROW_CHECKED __attribute__((no_sanitize_address))
#else
#define KOR_ROW_CHECKED
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <tuple>

#include "media/CodecLayer.h"
#include "media/RuntimeLibrary.h"
#include "platform/base/File.h"
#include "platform/base/Untraced.h"

namespace codec {
namespace {

#define KOR_STR2(x) #x
#define KOR_STR(x) KOR_STR2(x)

struct Ff {
    RuntimeLibrary util{"libavutil.so." KOR_STR(LIBAVUTIL_VERSION_MAJOR)};
    RuntimeLibrary swr{"libswresample.so." KOR_STR(LIBSWRESAMPLE_VERSION_MAJOR)};
    RuntimeLibrary codec{"libavcodec.so." KOR_STR(LIBAVCODEC_VERSION_MAJOR)};
    RuntimeLibrary format{"libavformat.so." KOR_STR(LIBAVFORMAT_VERSION_MAJOR)};
#define KOR_FN(name) decltype(&::name) name = nullptr
    KOR_FN(av_frame_alloc);
    KOR_FN(av_frame_free);
    KOR_FN(av_frame_get_buffer);
    KOR_FN(av_frame_unref);
    KOR_FN(av_channel_layout_default);
    KOR_FN(av_channel_layout_uninit);
    KOR_FN(av_mallocz);
    KOR_FN(av_log_set_level);
    KOR_FN(av_max_alloc);
    KOR_FN(av_opt_set_int);
    KOR_FN(swr_alloc_set_opts2);
    KOR_FN(swr_init);
    KOR_FN(swr_convert);
    KOR_FN(swr_free);
    KOR_FN(avcodec_find_decoder);
    KOR_FN(avcodec_find_encoder_by_name);
    KOR_FN(avcodec_alloc_context3);
    KOR_FN(avcodec_free_context);
    KOR_FN(avcodec_open2);
    KOR_FN(avcodec_send_packet);
    KOR_FN(avcodec_receive_frame);
    KOR_FN(avcodec_send_frame);
    KOR_FN(avcodec_receive_packet);
    KOR_FN(avcodec_flush_buffers);
    KOR_FN(avcodec_default_get_buffer2);
    KOR_FN(avcodec_parameters_to_context);
    KOR_FN(av_packet_alloc);
    KOR_FN(av_packet_free);
    KOR_FN(av_packet_unref);
    KOR_FN(av_codec_iterate);
    KOR_FN(av_codec_is_encoder);
    KOR_FN(avformat_get_riff_audio_tags);
    KOR_FN(av_codec_get_id);
    KOR_FN(av_codec_get_tag);
    KOR_FN(av_find_input_format);
    KOR_FN(avformat_open_input);
    KOR_FN(avformat_close_input);
    KOR_FN(avformat_find_stream_info);
    KOR_FN(avformat_index_get_entries_count);
    KOR_FN(avformat_index_get_entry);
    KOR_FN(av_find_best_stream);
    KOR_FN(av_read_frame);
    KOR_FN(av_seek_frame);
    KOR_FN(avcodec_version);
    KOR_FN(avcodec_license);
    KOR_FN(av_frame_move_ref);
    KOR_FN(avio_size);
    KOR_FN(avio_alloc_context);
    KOR_FN(avio_context_free);
    KOR_FN(avformat_alloc_context);
    KOR_FN(av_malloc);
    KOR_FN(av_freep);
    KOR_FN(av_buffer_alloc);
    KOR_FN(av_buffer_unref);
    KOR_FN(av_buffer_is_writable);
#undef KOR_FN
    bool ok = false;
    const AVInputFormat* avi = nullptr;  // the demuxer of the wave reader's AVI files
    Ff() {
#define KOR_BIND(lib, name) lib.Bind(name, #name)
        ok = KOR_BIND(util, av_frame_alloc) && KOR_BIND(util, av_frame_free) && KOR_BIND(util, av_frame_get_buffer) && KOR_BIND(util, av_frame_unref) &&
             KOR_BIND(util, av_channel_layout_default) && KOR_BIND(util, av_channel_layout_uninit) &&
             KOR_BIND(util, av_mallocz) && KOR_BIND(util, av_log_set_level) && KOR_BIND(util, av_max_alloc) &&
             KOR_BIND(swr, swr_alloc_set_opts2) &&
             KOR_BIND(swr, swr_init) && KOR_BIND(swr, swr_convert) && KOR_BIND(swr, swr_free) &&
             KOR_BIND(codec, avcodec_find_decoder) && KOR_BIND(codec, avcodec_find_encoder_by_name) &&
             KOR_BIND(codec, avcodec_alloc_context3) && KOR_BIND(codec, avcodec_free_context) &&
             KOR_BIND(codec, avcodec_open2) && KOR_BIND(codec, avcodec_send_packet) &&
             KOR_BIND(codec, avcodec_receive_frame) && KOR_BIND(codec, avcodec_send_frame) &&
             KOR_BIND(codec, avcodec_receive_packet) && KOR_BIND(codec, avcodec_flush_buffers) &&
             KOR_BIND(codec, avcodec_default_get_buffer2) &&
             KOR_BIND(codec, avcodec_parameters_to_context) && KOR_BIND(codec, av_packet_alloc) &&
             KOR_BIND(codec, av_packet_free) && KOR_BIND(codec, av_packet_unref) && KOR_BIND(codec, av_codec_iterate) &&
             KOR_BIND(codec, av_codec_is_encoder) && KOR_BIND(format, avformat_get_riff_audio_tags) &&
             KOR_BIND(format, av_codec_get_id) && KOR_BIND(format, av_codec_get_tag) &&
             KOR_BIND(format, av_find_input_format) && KOR_BIND(format, avformat_open_input) &&
             KOR_BIND(format, avformat_close_input) && KOR_BIND(format, avformat_find_stream_info) && KOR_BIND(format, avformat_index_get_entries_count) &&
             KOR_BIND(format, avformat_index_get_entry) && KOR_BIND(format, av_find_best_stream) &&
             KOR_BIND(format, av_read_frame) && KOR_BIND(format, av_seek_frame) && KOR_BIND(util, av_opt_set_int) &&
             KOR_BIND(codec, avcodec_version) && KOR_BIND(codec, avcodec_license) &&
             KOR_BIND(util, av_frame_move_ref) && KOR_BIND(format, avio_size) &&
             KOR_BIND(format, avio_alloc_context) && KOR_BIND(format, avio_context_free) &&
             KOR_BIND(format, avformat_alloc_context) && KOR_BIND(util, av_malloc) && KOR_BIND(util, av_freep) &&
             KOR_BIND(util, av_buffer_alloc) && KOR_BIND(util, av_buffer_unref) && KOR_BIND(util, av_buffer_is_writable);
        if (ok) avi = av_find_input_format("avi");
#undef KOR_BIND
        if (ok) av_log_set_level(AV_LOG_QUIET);
        // The demuxers take a block of the size a chunk claims before reading it: a small damaged
        // file asked for gigabytes. No real file needs one block this large (a 16-bit 8K picture
        // is about 280 MB); a larger claim fails as the damage it is.
        if (ok) av_max_alloc(size_t(512) << 20);
    }
    AVCodecID IdOfTag(uint16_t tag) const {
        const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
        return av_codec_get_id(tables, tag);
    }
    uint16_t TagOfId(AVCodecID id) const {
        const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
        const unsigned t = av_codec_get_tag(tables, id);
        return t <= 0xFFFF ? uint16_t(t) : 0;
    }
    // The library's decoder for an id, remembered: its lookup walks every codec it has, and a
    // file's decoders are made several times while it is read.
    const AVCodec* FindDecoder(AVCodecID id) {
        std::lock_guard<std::mutex> guard(decodersLock_);
        for (const auto& d : decoders_)
            if (d.first == id) return d.second;
        const AVCodec* c = avcodec_find_decoder(id);
        if (decoders_.size() < 64) decoders_.emplace_back(id, c);
        return c;
    }

private:
    std::mutex decodersLock_;
    std::vector<std::pair<AVCodecID, const AVCodec*>> decoders_;
};

const char* const kLibraries[] = {"libavutil.so." KOR_STR(LIBAVUTIL_VERSION_MAJOR),
                                  "libswresample.so." KOR_STR(LIBSWRESAMPLE_VERSION_MAJOR),
                                  "libavcodec.so." KOR_STR(LIBAVCODEC_VERSION_MAJOR),
                                  "libavformat.so." KOR_STR(LIBAVFORMAT_VERSION_MAJOR)};

// Null while a library is missing (or hidden). Loaded once for the process: the libraries
// are large; a failure is not kept, so one installed later is found.
std::shared_ptr<Ff> Library() {
    for (const char* name : kLibraries)
        if (IsRuntimeLibraryHidden(name)) return nullptr;
    static std::mutex lock;
    static std::shared_ptr<Ff> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared) {
        auto l = std::make_shared<Ff>();
        if (!l->ok) return nullptr;
        shared = l;
    }
    return shared;
}

// A resampler a converter let go, with what it converts: the next converter of the same
// formats sets it up again rather than allocating one (each decoder of a file has its own
// converter, and a file is decoded once for each way it is loaded). Never destroyed: the
// libraries are never unloaded, and converters destroyed at exit still find it.
struct SpareResampler {
    std::mutex lock;
    SwrContext* swr = nullptr;
    int inFormat = -1, inRate = 0, inChannels = 0, outChannels = 0, outRate = 0;
};
SpareResampler& SpareResamplerSlot() {
    static SpareResampler* spare = new SpareResampler;
    return *spare;
}

// Decoded frames to interleaved 16-bit at a fixed channel count and rate.
class Converter {
public:
    explicit Converter(Ff* ff) : ff_(ff) {}
    ~Converter() {
        if (!swr_) return;
        SpareResampler& s = SpareResamplerSlot();
        SwrContext* old = nullptr;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            old = s.swr;
            s.swr = swr_;
            s.inFormat = inFormat_;
            s.inRate = inRate_;
            s.inChannels = inChannels_;
            s.outChannels = outChannels_;
            s.outRate = outRate_;
        }
        if (old) ff_->swr_free(&old);
    }
    bool Append(const AVFrame* f, int32_t channels, int32_t rate, std::vector<int16_t>* out) {
        if (f->nb_samples <= 0) return true;
        if (f->format == AV_SAMPLE_FMT_S16 && f->ch_layout.nb_channels == channels && f->sample_rate == rate) {
            const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
            out->insert(out->end(), s, s + size_t(f->nb_samples) * size_t(channels));
            return true;
        }
        // Planes of the same samples only interleaved, and unsigned 8-bit ones moved to the
        // top byte: what a resampler made for them gives, at the cost of making one per decoder.
        const bool same = f->ch_layout.nb_channels == channels && f->sample_rate == rate;
        if (same && f->format == AV_SAMPLE_FMT_S16P) {
            const size_t n = size_t(f->nb_samples), at = out->size();
            out->resize(at + n * size_t(channels));
            int16_t* o = out->data() + at;
            for (int32_t c = 0; c < channels; ++c) {
                const auto* s = reinterpret_cast<const int16_t*>(f->extended_data[c]);
                for (size_t i = 0; i < n; ++i) o[i * size_t(channels) + size_t(c)] = s[i];
            }
            return true;
        }
        if (same && f->format == AV_SAMPLE_FMT_U8) {
            const size_t n = size_t(f->nb_samples) * size_t(channels), at = out->size();
            out->resize(at + n);
            const uint8_t* s = f->data[0];
            for (size_t i = 0; i < n; ++i) (*out)[at + i] = int16_t(uint16_t((uint32_t(s[i]) - 0x80u) << 8));
            return true;
        }
        if (!swr_ || f->format != inFormat_ || f->sample_rate != inRate_ || f->ch_layout.nb_channels != inChannels_) {
            if (swr_) ff_->swr_free(&swr_);
            swr_ = TakeSpare(f->format, f->sample_rate, f->ch_layout.nb_channels, channels, rate);
            AVChannelLayout in{}, o{};
            ff_->av_channel_layout_default(&in, f->ch_layout.nb_channels);
            ff_->av_channel_layout_default(&o, channels);
            const int rc = ff_->swr_alloc_set_opts2(&swr_, &o, AV_SAMPLE_FMT_S16, rate, &in, AVSampleFormat(f->format),
                                                    f->sample_rate, 0, nullptr);
            if (rc < 0 || ff_->swr_init(swr_) < 0) {
                if (swr_) ff_->swr_free(&swr_);
                return false;
            }
            inFormat_ = f->format;
            inRate_ = f->sample_rate;
            inChannels_ = f->ch_layout.nb_channels;
            outChannels_ = channels;
            outRate_ = rate;
        }
        const int64_t room = int64_t(f->nb_samples) * rate / std::max(1, f->sample_rate) + 256;
        const size_t at = out->size();
        out->resize(at + size_t(room) * size_t(channels));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out->data() + at);
        const int n = ff_->swr_convert(swr_, &dst, int(room), const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        out->resize(at + size_t(std::max(0, n)) * size_t(channels));
        return n >= 0;
    }

private:
    // The spare when it converts these formats (set up again by the caller, which clears what
    // it held), else null.
    static SwrContext* TakeSpare(int inFormat, int inRate, int inChannels, int outChannels, int outRate) {
        SpareResampler& s = SpareResamplerSlot();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.swr || s.inFormat != inFormat || s.inRate != inRate || s.inChannels != inChannels ||
            s.outChannels != outChannels || s.outRate != outRate)
            return nullptr;
        SwrContext* swr = s.swr;
        s.swr = nullptr;
        return swr;
    }

    Ff* ff_;
    SwrContext* swr_ = nullptr;
    int inFormat_ = -1, inRate_ = 0, inChannels_ = 0, outChannels_ = 0, outRate_ = 0;
};

// A packet's bytes in a buffer of ours that the packet lends the decoder, which takes a
// reference to it where a packet without one is copied whole into a buffer of its own. The
// buffer is filled again only when the decoder holds no reference to it (else another is
// made), and only the padding the decoder may read past is cleared. The caller takes the
// buffer back from the packet after the send; it is never unreferenced through the packet.
bool LendPacketBytes(Ff* ff, AVBufferRef** buffer, AVPacket* packet, const uint8_t* data, int32_t bytes) {
    AVBufferRef*& held = *buffer;
    const size_t need = size_t(bytes) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!held || size_t(held->size) < need || !ff->av_buffer_is_writable(held)) {
        const size_t grown = held && size_t(held->size) < need ? std::max(need, 2 * size_t(held->size)) : need;
        ff->av_buffer_unref(&held);
        held = ff->av_buffer_alloc(grown);
        if (!held) return false;
    }
    std::memcpy(held->data, data, size_t(bytes));
    std::memset(held->data + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->buf = held;
    packet->data = held->data;
    packet->size = bytes;
    return true;
}

class FfDecoder final : public Decoder {
public:
    FfDecoder(std::shared_ptr<Ff> ff, AVCodecContext* ctx, int32_t channels, int32_t rate)
        : ff_(std::move(ff)), ctx_(ctx), channels_(channels), rate_(rate), conv_(ff_.get()) {
        frame_ = ff_->av_frame_alloc();
        packet_ = ff_->av_packet_alloc();
    }
    ~FfDecoder() override {
        ff_->av_frame_free(&frame_);
        ff_->av_packet_free(&packet_);
        ff_->avcodec_free_context(&ctx_);
        ff_->av_buffer_unref(&bytes_);
    }
    bool Valid() const { return frame_ && packet_; }

    bool Decode(const uint8_t* data, int32_t bytes, std::vector<int16_t>* out) override {
        if (bytes <= 0) return true;
        if (!LendPacketBytes(ff_.get(), &bytes_, packet_, data, bytes)) return false;
        int rc = ff_->avcodec_send_packet(ctx_, packet_);
        if (rc == AVERROR(EAGAIN)) {
            Receive(out);
            rc = ff_->avcodec_send_packet(ctx_, packet_);
        }
        packet_->buf = nullptr;
        packet_->data = nullptr;
        packet_->size = 0;
        Receive(out);
        // A damaged packet is passed over.
        return rc >= 0 || rc == AVERROR_INVALIDDATA;
    }

    void Drain(std::vector<int16_t>* out) override {
        if (ff_->avcodec_send_packet(ctx_, nullptr) >= 0) Receive(out);
        ff_->avcodec_flush_buffers(ctx_);
    }

    void Flush() { ff_->avcodec_flush_buffers(ctx_); }
    // The first frame position of the frames received by the last call (-1 unknown).
    int64_t firstPts = AV_NOPTS_VALUE;

private:
    void Receive(std::vector<int16_t>* out) {
        while (ff_->avcodec_receive_frame(ctx_, frame_) >= 0) {
            if (firstPts == AV_NOPTS_VALUE) firstPts = frame_->pts;
            conv_.Append(frame_, channels_, rate_, out);
        }
    }

    std::shared_ptr<Ff> ff_;
    AVCodecContext* ctx_;
    int32_t channels_, rate_;
    Converter conv_;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVBufferRef* bytes_ = nullptr;  // the packets' bytes and padding
};


// a * b / c without overflow, limited to 2^40 (c > 0).
int64_t Scale(int64_t a, int64_t b, int64_t c) {
    const __int128 v = __int128(a) * b / c;
    const int64_t limit = int64_t(1) << 40;
    return v > limit ? limit : v < -limit ? -limit : int64_t(v);
}

// A decoding context for a codec id with the WAVE header's fields.
AVCodecContext* OpenContext(Ff& ff, AVCodecID id, int32_t channels, int32_t rate, int32_t blockAlign, int32_t bits,
                            int32_t avgBytes, const uint8_t* extra, int32_t extraBytes) {
    const AVCodec* c = id == AV_CODEC_ID_NONE ? nullptr : ff.FindDecoder(id);
    if (!c || c->type != AVMEDIA_TYPE_AUDIO) return nullptr;
    AVCodecContext* ctx = ff.avcodec_alloc_context3(c);
    if (!ctx) return nullptr;
    ff.av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_rate = rate;
    ctx->block_align = blockAlign;
    ctx->bits_per_coded_sample = bits;
    ctx->bit_rate = int64_t(avgBytes) * 8;
    if (extra && extraBytes > 0) {
        ctx->extradata = static_cast<uint8_t*>(ff.av_mallocz(size_t(extraBytes) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) {
            ff.avcodec_free_context(&ctx);
            return nullptr;
        }
        std::memcpy(ctx->extradata, extra, size_t(extraBytes));
        ctx->extradata_size = extraBytes;
    }
    if (ff.avcodec_open2(ctx, c, nullptr) < 0) {
        ff.avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

// A file the demuxer reads through our own read and seek: a descriptor of ours, or a memory
// file ("mem:/") through the platform's file layer, which the library's own file layer cannot
// find. Lives until the format context it served is closed.
class DemuxInput {
public:
    DemuxInput() = default;
    DemuxInput(const DemuxInput&) = delete;
    DemuxInput& operator=(const DemuxInput&) = delete;
    ~DemuxInput() {
        if (io_) {
            ff_->av_freep(&io_->buffer);
            ff_->avio_context_free(&io_);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    bool UseDescriptor(int fd) {  // owned from now on
        fd_ = fd;
        return fd_ >= 0;
    }
    bool UseMemoryFile(const char* path) { return mem_.Open(path, plat::RawFile::kRead); }

    // avformat_open_input of the path, its bytes through this input.
    int Open(Ff& ff, AVFormatContext** fmt, const char* path, const AVInputFormat* format) {
        ff_ = &ff;
        constexpr int kIoBytes = 32768;  // the file layer's own buffer size
        auto* buffer = static_cast<uint8_t*>(ff.av_malloc(kIoBytes));
        if (buffer) io_ = ff.avio_alloc_context(buffer, kIoBytes, 0, this, &DemuxInput::Read, nullptr, &DemuxInput::Seek);
        if (!io_) {
            ff.av_freep(&buffer);
            return AVERROR(ENOMEM);
        }
        *fmt = ff.avformat_alloc_context();
        if (!*fmt) return AVERROR(ENOMEM);
        (*fmt)->pb = io_;
        return ff.avformat_open_input(fmt, path, format, nullptr);
    }
    // A file on disk through the library's own file layer, a memory file through this input.
    int OpenPath(Ff& ff, AVFormatContext** fmt, const char* path) {
        if (!plat::IsMemoryFilePath(path)) return ff.avformat_open_input(fmt, path, nullptr, nullptr);
        if (!UseMemoryFile(path)) return AVERROR(ENOENT);
        return Open(ff, fmt, path, nullptr);
    }

private:
    static int Read(void* opaque, uint8_t* buffer, int size) {
        auto* in = static_cast<DemuxInput*>(opaque);
        ssize_t n;
        if (in->mem_.IsOpen()) {
            n = ssize_t(in->mem_.ReadAt(in->pos_, buffer, size));
            if (n < 0) return AVERROR(EIO);
        } else {
            do n = ::pread(in->fd_, buffer, size_t(size), off_t(in->pos_));
            while (n < 0 && errno == EINTR);
            if (n < 0) return AVERROR(errno);
        }
        if (n == 0) return AVERROR_EOF;
        in->pos_ += n;
        return int(n);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* in = static_cast<DemuxInput*>(opaque);
        struct stat st {};
        if (in->mem_.IsOpen()) {
            st.st_size = off_t(in->mem_.Size());
            st.st_mode = S_IFREG;
        }
        if (whence == AVSEEK_SIZE)
            return !in->mem_.IsOpen() && ::fstat(in->fd_, &st) < 0 ? AVERROR(errno) : S_ISFIFO(st.st_mode) ? 0 : int64_t(st.st_size);
        whence &= ~AVSEEK_FORCE;
        int64_t base = 0;
        if (whence == SEEK_CUR) base = in->pos_;
        else if (whence == SEEK_END) {
            if (!in->mem_.IsOpen() && ::fstat(in->fd_, &st) < 0) return AVERROR(errno);
            base = int64_t(st.st_size);
        } else if (whence != SEEK_SET) return AVERROR(EINVAL);
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return AVERROR(EINVAL);
        return in->pos_ = base + offset;
    }

    Ff* ff_ = nullptr;
    int fd_ = -1;
    plat::RawFile mem_;
    int64_t pos_ = 0;
    AVIOContext* io_ = nullptr;
};

class FfStream final : public StreamReader {
public:
    explicit FfStream(std::shared_ptr<Ff> ff) : ff_(std::move(ff)) { packet_ = ff_->av_packet_alloc(); }
    ~FfStream() override {
        decoder_.reset();
        if (fmt_) ff_->avformat_close_input(&fmt_);
        ff_->av_packet_free(&packet_);
    }

    // The demuxer reads through a descriptor of our own (a duplicate of the caller's when it
    // has one), as the library's file layer would have read after opening the path again; a
    // memory file through the platform's file layer.
    bool Open(const char* path, int fd) {
        if (!packet_ || !ff_->avi) return false;
        if (fd < 0 && plat::IsMemoryFilePath(path)) {
            if (!input_.UseMemoryFile(path)) return false;
        } else if (!input_.UseDescriptor(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : ::open(path, O_RDONLY | O_CLOEXEC))) {
            return false;
        }
        if (input_.Open(*ff_, &fmt_, path, ff_->avi) < 0) return false;
        index_ = ff_->av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index_ < 0) return false;
        AVStream* st = fmt_->streams[index_];
        const AVCodecParameters* p = st->codecpar;
        tag = int32_t(p->codec_tag);
        if (tag == 0 || tag > 0xFFFF) tag = ff_->TagOfId(p->codec_id);
        channels = p->ch_layout.nb_channels;
        rate = p->sample_rate;
        blockAlign = p->block_align;
        bits = p->bits_per_coded_sample;
        avgBytes = int32_t(std::clamp<int64_t>(p->bit_rate / 8, 0, INT32_MAX));
        if (p->extradata && p->extradata_size > 0) extra.assign(p->extradata, p->extradata + p->extradata_size);
        if (tag == 0 || channels < 1 || channels > 64 || rate < 1 || rate > 1000000) return false;
        base_ = st->time_base;
        if (base_.num <= 0 || base_.den <= 0) return false;
        // The length from the chunk index: PCM by its bytes, others by the last chunk's start
        // and its one tick.
        const int entries = ff_->avformat_index_get_entries_count(st);
        const AVIndexEntry* last = entries > 0 ? ff_->avformat_index_get_entry(st, entries - 1) : nullptr;
        if (last && tag == 1 && blockAlign > 0) {
            int64_t bytes = 0;
            for (int i = 0; i < entries; ++i) bytes += ff_->avformat_index_get_entry(st, i)->size;
            frames = bytes / blockAlign;
        } else if (last && last->timestamp >= 0 && last->timestamp < (int64_t(1) << 40)) {
            frames = Scale(last->timestamp + 1, int64_t(base_.num) * rate, base_.den);
        } else if (st->duration <= 0 && fmt_->duration <= 0) {
            ff_->avformat_find_stream_info(fmt_, nullptr);
        }
        if (frames > 0) {
        } else if (st->duration > 0 && st->duration < (int64_t(1) << 40))
            frames = Scale(st->duration, int64_t(base_.num) * rate, base_.den);
        else if (fmt_->duration > 0)
            frames = Scale(fmt_->duration, rate, AV_TIME_BASE);
        const AVCodec* c = ff_->FindDecoder(p->codec_id);
        AVCodecContext* ctx = c ? ff_->avcodec_alloc_context3(c) : nullptr;
        if (!ctx) return false;
        if (ff_->avcodec_parameters_to_context(ctx, p) < 0 || ff_->avcodec_open2(ctx, c, nullptr) < 0) {
            ff_->avcodec_free_context(&ctx);
            return false;
        }
        ctx->pkt_timebase = base_;
        decoder_ = std::make_unique<FfDecoder>(ff_, ctx, channels, rate);
        return decoder_->Valid() && frames > 0;
    }

    bool Seek(int64_t frame) override {
        const int64_t ts = Scale(frame, base_.den, int64_t(base_.num) * rate);
        ended_ = false;
        decoder_->Flush();
        return ff_->av_seek_frame(fmt_, index_, std::max<int64_t>(0, ts), AVSEEK_FLAG_BACKWARD) >= 0 ||
               ff_->av_seek_frame(fmt_, index_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) >= 0;
    }

    bool Next(std::vector<int16_t>* out, int64_t* at) override {
        *at = -1;
        if (ended_) return false;
        decoder_->firstPts = AV_NOPTS_VALUE;
        for (;;) {
            if (ff_->av_read_frame(fmt_, packet_) < 0) {
                decoder_->Drain(out);
                ended_ = true;
                return !out->empty();
            }
            if (packet_->stream_index != index_) {
                ff_->av_packet_unref(packet_);
                continue;
            }
            const int64_t pts = packet_->pts;
            decoder_->Decode(packet_->data, packet_->size, out);
            ff_->av_packet_unref(packet_);
            int64_t p = decoder_->firstPts != AV_NOPTS_VALUE ? decoder_->firstPts : pts;
            if (p != AV_NOPTS_VALUE && p >= 0) *at = Scale(p, int64_t(base_.num) * rate, base_.den);
            return true;
        }
    }

private:
    std::shared_ptr<Ff> ff_;
    DemuxInput input_;
    AVFormatContext* fmt_ = nullptr;
    AVPacket* packet_ = nullptr;
    int index_ = -1;
    AVRational base_{0, 1};
    std::unique_ptr<FfDecoder> decoder_;
    bool ended_ = false;
};

bool Excluded(uint16_t tag) { return tag == 0 || tag == 1 || tag == 3 || tag == 0xFFFE; }

class FfEncoder final : public Encoder {
public:
    FfEncoder(std::shared_ptr<Ff> ff, AVCodecContext* ctx, int32_t channels)
        : ff_(std::move(ff)), ctx_(ctx), channels_(channels) {
        frame_ = ff_->av_frame_alloc();
        packet_ = ff_->av_packet_alloc();
    }
    ~FfEncoder() override {
        ff_->av_frame_free(&frame_);
        ff_->av_packet_free(&packet_);
        ff_->avcodec_free_context(&ctx_);
        if (swr_) ff_->swr_free(&swr_);
    }
    bool Valid() const { return frame_ && packet_; }
    int32_t FrameSize() const { return ctx_->frame_size > 0 ? ctx_->frame_size : 1024; }
    const AVCodecContext* Context() const { return ctx_; }
    // Takes each packet in place of the byte stream (a muxer's writer); false stops the encode.
    std::function<bool(AVPacket*)> sink;

    bool Encode(const int16_t* samples, int32_t frames, std::vector<uint8_t>* out) override {
        if (frames <= 0) return true;
        pending_.insert(pending_.end(), samples, samples + size_t(frames) * size_t(channels_));
        const size_t step = size_t(FrameSize()) * size_t(channels_);
        size_t used = 0;
        bool ok = true;
        while (ok && pending_.size() - used >= step) {
            ok = Send(pending_.data() + used, FrameSize(), out);
            used += step;
        }
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(used));
        return ok;
    }

    bool Finish(std::vector<uint8_t>* out) override {
        bool ok = true;
        if (!pending_.empty()) {
            // A fixed frame size: the last frame is filled up with silence, so that the file
            // holds every frame written.
            int32_t frames = int32_t(pending_.size() / size_t(channels_));
            const int64_t counted = framesOut + frames;
            if (ctx_->frame_size > 0 &&
                !(ctx_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE))) {
                pending_.resize(size_t(ctx_->frame_size) * size_t(channels_), 0);
                frames = ctx_->frame_size;
            }
            ok = Send(pending_.data(), frames, out);
            framesOut = counted;
        }
        pending_.clear();
        if (ff_->avcodec_send_frame(ctx_, nullptr) < 0) return false;
        return Receive(out) && ok;
    }

private:
    bool Send(const int16_t* s, int32_t frames, std::vector<uint8_t>* out) {
        frame_->nb_samples = frames;
        frame_->format = ctx_->sample_fmt;
        frame_->sample_rate = ctx_->sample_rate;
        ff_->av_channel_layout_default(&frame_->ch_layout, channels_);
        if (ff_->av_frame_get_buffer(frame_, 0) < 0) return false;
        if (ctx_->sample_fmt == AV_SAMPLE_FMT_S16) {
            std::memcpy(frame_->data[0], s, size_t(frames) * size_t(channels_) * 2);
        } else {
            if (!swr_) {
                AVChannelLayout l{};
                ff_->av_channel_layout_default(&l, channels_);
                if (ff_->swr_alloc_set_opts2(&swr_, &l, ctx_->sample_fmt, ctx_->sample_rate, &l, AV_SAMPLE_FMT_S16,
                                             ctx_->sample_rate, 0, nullptr) < 0 ||
                    ff_->swr_init(swr_) < 0)
                    return false;
            }
            const uint8_t* in = reinterpret_cast<const uint8_t*>(s);
            if (ff_->swr_convert(swr_, frame_->extended_data, frames, &in, frames) != frames) return false;
        }
        frame_->pts = framesOut;
        framesOut += frames;
        const int rc = ff_->avcodec_send_frame(ctx_, frame_);
        ff_->av_frame_unref(frame_);
        return rc >= 0 && Receive(out);
    }

    bool Receive(std::vector<uint8_t>* out) {
        for (;;) {
            const int rc = ff_->avcodec_receive_packet(ctx_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            if (sink) {
                const bool taken = sink(packet_);
                ff_->av_packet_unref(packet_);
                if (!taken) return false;
                continue;
            }
            out->insert(out->end(), packet_->data, packet_->data + packet_->size);
            ff_->av_packet_unref(packet_);
        }
    }

    std::shared_ptr<Ff> ff_;
    AVCodecContext* ctx_;
    int32_t channels_;
    SwrContext* swr_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<int16_t> pending_;
};

std::unique_ptr<FfEncoder> OpenEncoder(const std::shared_ptr<Ff>& ff, const AVCodec* c, int32_t channels, int32_t rate,
                                       int32_t bitRate, bool wave = true, int32_t channelMode = -1,
                                       bool globalHeader = false) {
    if (!c || c->type != AVMEDIA_TYPE_AUDIO || (c->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return nullptr;
    AVCodecContext* ctx = ff->avcodec_alloc_context3(c);
    if (!ctx) return nullptr;
    ctx->sample_fmt = c->sample_fmts ? c->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = c->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    ff->av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_rate = rate;
    ctx->time_base = AVRational{1, rate};
    if (bitRate > 0) ctx->bit_rate = int64_t(bitRate) * 1000;
    if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((channelMode >= 0 && ff->av_opt_set_int(ctx->priv_data, "mode", channelMode, 0) < 0) ||
        ff->avcodec_open2(ctx, c, nullptr) < 0) {
        ff->avcodec_free_context(&ctx);
        return nullptr;
    }
    auto e = std::make_unique<FfEncoder>(ff, ctx, channels);
    if (!e->Valid()) return nullptr;
    if (!wave) return e;
    const uint16_t tag = ff->TagOfId(c->id);
    std::vector<uint8_t> ex;
    if (c->id == AV_CODEC_ID_GSM_MS || c->id == AV_CODEC_ID_ADPCM_IMA_WAV) {
        ex = {uint8_t(ctx->frame_size), uint8_t(ctx->frame_size >> 8)};
    } else if (ctx->extradata && ctx->extradata_size > 0 && ctx->extradata_size <= 256) {
        ex.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    }
    // Only what a reader can cut into packets by the header alone: fixed blocks, or a stream of
    // a few bits per sample that any cut decodes.
    int32_t align = ctx->block_align;
    if (c->id == AV_CODEC_ID_G723_1) align = 24;
    if (align <= 0 && ctx->bits_per_coded_sample > 0 && ctx->bits_per_coded_sample <= 8) align = 1;
    // An encoder delay would shift the samples against the "fact" count.
    if (align <= 0 || ctx->initial_padding > 0 || (c->capabilities & AV_CODEC_CAP_DELAY)) return nullptr;
    int64_t avg = ctx->bit_rate / 8;
    if (align > 1 && ctx->frame_size > 0) avg = int64_t(rate) * align / ctx->frame_size;
    const int32_t bits = ctx->bits_per_coded_sample;
    auto put16 = [&](uint16_t v) {
        e->format.push_back(uint8_t(v));
        e->format.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(uint16_t(v));
        put16(uint16_t(v >> 16));
    };
    put16(tag);
    put16(uint16_t(channels));
    put32(uint32_t(rate));
    put32(uint32_t(std::clamp<int64_t>(avg, 0, INT32_MAX)));
    put16(uint16_t(align));
    put16(uint16_t(bits));
    put16(uint16_t(ex.size()));
    e->format.insert(e->format.end(), ex.begin(), ex.end());
    return e;
}

class FfResampler final : public Resampler {
public:
    FfResampler(std::shared_ptr<Ff> ff, SwrContext* swr, int32_t inRate, int32_t outCh, int32_t outRate)
        : ff_(std::move(ff)), swr_(swr), inRate_(inRate), outCh_(outCh), outRate_(outRate) {}
    ~FfResampler() override { ff_->swr_free(&swr_); }
    bool Convert(const int16_t* samples, int32_t frames, std::vector<int16_t>* out) override {
        return Run(reinterpret_cast<const uint8_t*>(samples), frames, out);
    }
    bool Finish(std::vector<int16_t>* out) override { return Run(nullptr, 0, out); }

private:
    bool Run(const uint8_t* in, int32_t frames, std::vector<int16_t>* out) {
        const int64_t room = int64_t(frames) * outRate_ / inRate_ + 64;
        const size_t at = out->size();
        out->resize(at + size_t(room) * size_t(outCh_));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out->data() + at);
        const uint8_t* src[1] = {in};
        const int n = ff_->swr_convert(swr_, &dst, int(room), in ? src : nullptr, frames);
        out->resize(at + size_t(std::max(0, n)) * size_t(outCh_));
        return n >= 0;
    }
    std::shared_ptr<Ff> ff_;
    SwrContext* swr_;
    int32_t inRate_, outCh_, outRate_;
};

}  // namespace

std::unique_ptr<Resampler> MakeResampler(int32_t inChannels, int32_t inRate, int32_t outChannels, int32_t outRate) {
    auto ff = Library();
    if (!ff || inChannels < 1 || inChannels > 2 || outChannels < 1 || outChannels > 2 || inRate < 1 || outRate < 1 ||
        inRate > 1000000 || outRate > 1000000)
        return nullptr;
    AVChannelLayout in{}, o{};
    ff->av_channel_layout_default(&in, inChannels);
    ff->av_channel_layout_default(&o, outChannels);
    SwrContext* swr = nullptr;
    if (ff->swr_alloc_set_opts2(&swr, &o, AV_SAMPLE_FMT_S16, outRate, &in, AV_SAMPLE_FMT_S16, inRate, 0, nullptr) < 0 ||
        ff->swr_init(swr) < 0) {
        if (swr) ff->swr_free(&swr);
        return nullptr;
    }
    return std::make_unique<FfResampler>(ff, swr, inRate, outChannels, outRate);
}

bool Available() { return Library() != nullptr; }

const char* CodecLibraryName() { return "libavcodec.so." KOR_STR(LIBAVCODEC_VERSION_MAJOR); }

std::string TagName(uint16_t tag) {
    auto ff = Library();
    if (!ff) return "";
    const AVCodec* c = ff->FindDecoder(ff->IdOfTag(tag));
    return c && c->long_name ? c->long_name : "";
}

std::unique_ptr<Decoder> MakeDecoder(uint16_t tag, int32_t channels, int32_t rate, int32_t blockAlign, int32_t bits,
                                     int32_t avgBytes, const uint8_t* extra, int32_t extraBytes) {
    auto ff = Library();
    if (!ff || channels < 1 || channels > 64 || rate < 1 || rate > 1000000) return nullptr;
    AVCodecContext* ctx =
        OpenContext(*ff, ff->IdOfTag(tag), channels, rate, blockAlign, bits, avgBytes, extra, extraBytes);
    if (!ctx) return nullptr;
    auto d = std::make_unique<FfDecoder>(ff, ctx, channels, rate);
    if (!d->Valid()) return nullptr;
    return d;
}

std::unique_ptr<StreamReader> OpenStream(const char* path, int fd) {
    auto ff = Library();
    if (!ff || !path) return nullptr;
    auto s = std::make_unique<FfStream>(ff);
    if (!s->Open(path, fd)) return nullptr;
    return s;
}

bool VideoStreamSeconds(const char* path, double* seconds) {
    auto ff = Library();
    if (!ff || !path || !seconds) return false;
    const AVInputFormat* avi = ff->av_find_input_format("avi");
    AVFormatContext* fmt = nullptr;
    if (!avi || ff->avformat_open_input(&fmt, path, avi, nullptr) < 0) return false;
    double s = -1;
    int index = ff->av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0 && ff->avformat_find_stream_info(fmt, nullptr) >= 0)
        index = ff->av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVStream* st = fmt->streams[index];
        const AVRational fps = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0)
            s = double(st->duration) * st->time_base.num / st->time_base.den;
        else if (st->nb_frames > 0 && fps.num > 0 && fps.den > 0)
            s = double(st->nb_frames) * fps.den / fps.num;
        else if (fmt->duration > 0)
            s = double(fmt->duration) / AV_TIME_BASE;
    }
    ff->avformat_close_input(&fmt);
    if (!(s > 0)) return false;
    *seconds = s;
    return true;
}

namespace {

// The muxing side of libavformat, bound apart from the readers: the export of a video's sound
// is its only user.
struct Muxer {
    RuntimeLibrary codec{"libavcodec.so." KOR_STR(LIBAVCODEC_VERSION_MAJOR)};
    RuntimeLibrary format{"libavformat.so." KOR_STR(LIBAVFORMAT_VERSION_MAJOR)};
#define KOR_FN(name) decltype(&::name) name = nullptr
    KOR_FN(avcodec_parameters_copy);
    KOR_FN(av_packet_rescale_ts);
    KOR_FN(avformat_alloc_output_context2);
    KOR_FN(avformat_free_context);
    KOR_FN(avformat_new_stream);
    KOR_FN(avio_open);
    KOR_FN(avio_closep);
    KOR_FN(avformat_write_header);
    KOR_FN(av_interleaved_write_frame);
    KOR_FN(av_write_trailer);
#undef KOR_FN
    bool ok = false;
    Muxer() {
#define KOR_BIND(lib, name) lib.Bind(name, #name)
        ok = KOR_BIND(codec, avcodec_parameters_copy) && KOR_BIND(codec, av_packet_rescale_ts) &&
             KOR_BIND(format, avformat_alloc_output_context2) && KOR_BIND(format, avformat_free_context) &&
             KOR_BIND(format, avformat_new_stream) && KOR_BIND(format, avio_open) && KOR_BIND(format, avio_closep) &&
             KOR_BIND(format, avformat_write_header) && KOR_BIND(format, av_interleaved_write_frame) &&
             KOR_BIND(format, av_write_trailer);
#undef KOR_BIND
    }
};

// One input of the mux: a file's best stream of a type and its next packet.
struct MuxInput {
    Ff* ff = nullptr;
    AVFormatContext* fmt = nullptr;
    AVPacket* pkt = nullptr;
    int index = -1;
    AVStream* out = nullptr;
    bool pending = false, ended = false;
    ~MuxInput() {
        if (pkt) ff->av_packet_free(&pkt);
        if (fmt) ff->avformat_close_input(&fmt);
    }
    bool Open(Ff* f, const char* path, AVMediaType type) {
        ff = f;
        if (ff->avformat_open_input(&fmt, path, nullptr, nullptr) < 0) return false;
        if (ff->avformat_find_stream_info(fmt, nullptr) < 0) return false;
        index = ff->av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
        pkt = ff->av_packet_alloc();
        return index >= 0 && pkt;
    }
    AVStream* In() const { return fmt->streams[index]; }
    // The next packet of the stream held in pkt; false at the end or on a read error.
    bool Fill(bool* failed) {
        if (pending || ended) return pending;
        for (;;) {
            const int r = ff->av_read_frame(fmt, pkt);
            if (r < 0) {
                ended = true;
                if (r != AVERROR_EOF) *failed = true;
                return false;
            }
            if (pkt->stream_index == index) return pending = true;
            ff->av_packet_unref(pkt);
        }
    }
    // The held packet's time in seconds (its decoding time where known).
    double Seconds() const {
        const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        const AVRational tb = In()->time_base;
        return t == AV_NOPTS_VALUE || tb.den == 0 ? 0.0 : double(t) * tb.num / tb.den;
    }
};

}  // namespace

bool MuxVideoWithSound(const char* videoPath, const char* soundPath, const char* outPath) {
    auto ff = Library();
    if (!ff || !videoPath || !soundPath || !outPath) return false;
    static Muxer mux;
    if (!mux.ok) return false;
    MuxInput video, sound;
    if (!video.Open(ff.get(), videoPath, AVMEDIA_TYPE_VIDEO) || !sound.Open(ff.get(), soundPath, AVMEDIA_TYPE_AUDIO))
        return false;
    AVFormatContext* out = nullptr;
    if (mux.avformat_alloc_output_context2(&out, nullptr, "avi", outPath) < 0 || !out) return false;
    bool failed = false, opened = false, headed = false;
    for (MuxInput* in : {&video, &sound}) {
        in->out = mux.avformat_new_stream(out, nullptr);
        if (!in->out || mux.avcodec_parameters_copy(in->out->codecpar, in->In()->codecpar) < 0) {
            failed = true;
            break;
        }
        in->out->time_base = in->In()->time_base;
        in->out->avg_frame_rate = in->In()->avg_frame_rate;
        in->out->r_frame_rate = in->In()->r_frame_rate;
    }
    // The sound's tag is the one AVI keeps for its codec.
    if (!failed) sound.out->codecpar->codec_tag = 0;
    if (!failed) failed = !(opened = mux.avio_open(&out->pb, outPath, AVIO_FLAG_WRITE) >= 0);
    if (!failed) failed = !(headed = mux.avformat_write_header(out, nullptr) >= 0);
    // Packets go out in time order, so the muxer holds few of them.
    while (!failed) {
        const bool v = video.Fill(&failed), a = sound.Fill(&failed);
        if (failed || (!v && !a)) break;
        MuxInput& next = !a || (v && video.Seconds() <= sound.Seconds()) ? video : sound;
        next.pkt->stream_index = next.out->index;
        next.pkt->pos = -1;
        mux.av_packet_rescale_ts(next.pkt, next.In()->time_base, next.out->time_base);
        if (mux.av_interleaved_write_frame(out, next.pkt) < 0) failed = true;
        next.pending = false;
    }
    if (headed && mux.av_write_trailer(out) < 0) failed = true;
    if (opened) mux.avio_closep(&out->pb);
    mux.avformat_free_context(out);
    return !failed && headed;
}

namespace {

// libswscale beside the other four; a missing one leaves only the pictures out.
struct Sws {
    RuntimeLibrary lib{"libswscale.so." KOR_STR(LIBSWSCALE_VERSION_MAJOR)};
#define KOR_FN(name) decltype(&::name) name = nullptr
    KOR_FN(sws_getCachedContext);
    KOR_FN(sws_scale);
    KOR_FN(sws_freeContext);
#undef KOR_FN
    bool ok = false;
    Sws() {
        ok = lib.Bind(sws_getCachedContext, "sws_getCachedContext") && lib.Bind(sws_scale, "sws_scale") &&
             lib.Bind(sws_freeContext, "sws_freeContext");
    }
};

std::shared_ptr<Sws> ScaleLibrary() {
    if (IsRuntimeLibraryHidden("libswscale.so." KOR_STR(LIBSWSCALE_VERSION_MAJOR))) return nullptr;
    static std::mutex lock;
    static std::shared_ptr<Sws> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared) {
        auto l = std::make_shared<Sws>();
        if (!l->ok) return nullptr;
        shared = l;
    }
    return shared;
}

int32_t DibRowBytes(int32_t width) { return (width * 3 + 3) & ~3; }

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A scaler and the conversion it was made for. The library's own reuse check compares the
// format it stored, which it rewrites for the full-range (JPEG) formats, so it made a new
// scaler for every picture of a motion-JPEG file.
struct ScaleContext {
    SwsContext* ctx = nullptr;
    int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0;
};

// The bitmap's header for w x h, the rows of pixels after it left as they were.
uint8_t* SizeDib(int32_t w, int32_t h, bool cleared, std::vector<uint8_t>* dib) {
    const int32_t row = DibRowBytes(w);
    if (cleared)
        dib->assign(40 + size_t(row) * size_t(h), 0);
    else
        dib->resize(40 + size_t(row) * size_t(h));
    uint8_t* hd = dib->data();
    std::memset(hd, 0, 40);
    PutLe32(hd, 40);
    PutLe32(hd + 4, uint32_t(w));
    PutLe32(hd + 8, uint32_t(h));
    hd[12] = 1;
    hd[14] = 24;
    PutLe32(hd + 20, uint32_t(row) * uint32_t(h));
    return hd;
}

// 0..255 from a channel's value in units of 2^-13 (whole parts -227..480), without a
// comparison: the fuzz build would trace each one, three times a pixel.
KOR_ROW_CHECKED inline uint32_t Clip13(int32_t v) {
    const int32_t x = v >> 13;
    return uint32_t((x & ~(x >> 31)) | ((255 - x) >> 31)) & 255u;
}

// The blue, green and red of one pixel, in the low three bytes.
KOR_ROW_CHECKED inline uint32_t Bgr(uint32_t y, uint32_t cb, uint32_t cr) {
    const int32_t l = int32_t(y) * 8192 + 4096, u = int32_t(cb) - 128, v = int32_t(cr) - 128;
    return Clip13(l + u * 14516) | Clip13(l - u * 2819 - v * 5850) << 8 | Clip13(l + v * 11485) << 16;
}

KOR_ROW_CHECKED inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
KOR_ROW_CHECKED inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Four pixels' blue, green and red in the low bytes of p0..p3, into 12 bytes.
KOR_ROW_CHECKED inline void StoreFour(uint8_t* out, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    Store32(out, p0 | p1 << 24);
    Store32(out + 4, p1 >> 8 | p2 << 16);
    Store32(out + 8, p2 >> 16 | p3 << 8);
}

#if defined(__x86_64__)
// Eight samples widened to words.
KOR_ROW_CHECKED inline __m128i EightWords(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// (a, 1) pairs times (k, 4096): a * k + 4096 in 32 bits, shifted down by 13, as words.
KOR_ROW_CHECKED inline __m128i Term(__m128i a, __m128i k) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, one), k), 13);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, one), k), 13);
    return _mm_packs_epi32(lo, hi);
}

// Eight pixels into 24 bytes from their blue and green byte pairs and their eight reds: each
// pixel a dword (top byte 0), two of them a 6-byte run in each quadword, the runs stored 6 bytes
// apart, each store's two spare bytes overwritten by the next and none past the 24.
KOR_ROW_CHECKED inline void StoreEight(uint8_t* out, __m128i bg, __m128i reds) {
    const __m128i r = _mm_unpacklo_epi8(reds, _mm_setzero_si128());
    const __m128i low = _mm_set1_epi64x(0xFFFFFF), high = _mm_set1_epi64x(0xFFFFFF000000);
    const __m128i p0 = _mm_unpacklo_epi16(bg, r), p1 = _mm_unpackhi_epi16(bg, r);
    const __m128i a = _mm_or_si128(_mm_and_si128(p0, low), _mm_and_si128(_mm_srli_epi64(p0, 8), high));
    const __m128i b = _mm_or_si128(_mm_and_si128(p1, low), _mm_and_si128(_mm_srli_epi64(p1, 8), high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(a, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), b);
    const uint64_t last = uint64_t(_mm_cvtsi128_si64(_mm_srli_si128(b, 8)));
    Store32(out + 18, uint32_t(last));
    out[22] = uint8_t(last >> 32), out[23] = uint8_t(last >> 40);
}

// Eight pixels at once. A channel's value shifted down by 13 is the luma plus the chroma terms'
// own shift (the luma's part is a multiple of 2^13), and the pack to bytes clips to 0..255.
KOR_ROW_CHECKED inline void EightBgr(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, uint8_t* out) {
    const __m128i c128 = _mm_set1_epi16(128), half = _mm_set1_epi32(4096);
    const __m128i y = EightWords(py), u = _mm_sub_epi16(EightWords(pu), c128), v = _mm_sub_epi16(EightWords(pv), c128);
    const __m128i b = _mm_add_epi16(y, Term(u, _mm_set1_epi32(4096 << 16 | 14516)));
    const __m128i r = _mm_add_epi16(y, Term(v, _mm_set1_epi32(4096 << 16 | 11485)));
    const __m128i kg = _mm_set1_epi32(int32_t(uint32_t(-5850) << 16 | uint16_t(-2819)));
    const __m128i guv = _mm_madd_epi16(_mm_unpacklo_epi16(u, v), kg);
    const __m128i guv2 = _mm_madd_epi16(_mm_unpackhi_epi16(u, v), kg);
    const __m128i g = _mm_add_epi16(y, _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(guv, half), 13),
                                                       _mm_srai_epi32(_mm_add_epi32(guv2, half), 13)));
    StoreEight(out, _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g)), _mm_packus_epi16(r, r));
}
#endif

// The steps of four pixels and of one, out of line and untraced: clang makes Clip13's masks
// compares, which the fuzz build traced three times a pixel. The loops around them stay traced.
[[gnu::noinline]] KOR_UNTRACED KOR_ROW_CHECKED void FourBgr(const uint8_t* py, const uint8_t* pu, const uint8_t* pv,
                                                            uint8_t* out) {
    const uint32_t ys = Load32(py), us = Load32(pu), vs = Load32(pv);
    StoreFour(out, Bgr(ys & 255, us & 255, vs & 255), Bgr(ys >> 8 & 255, us >> 8 & 255, vs >> 8 & 255),
              Bgr(ys >> 16 & 255, us >> 16 & 255, vs >> 16 & 255), Bgr(ys >> 24, us >> 24, vs >> 24));
}
[[gnu::noinline]] KOR_UNTRACED KOR_ROW_CHECKED void OneBgr(const uint8_t* py, const uint8_t* pu, const uint8_t* pv,
                                                           uint8_t* out) {
    const uint32_t p = Bgr(*py, *pu, *pv);
    out[0] = uint8_t(p), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p >> 16);
}

// One row: w pixels from their three samples into `out`, then the row's padding up to `row` bytes.
KOR_ROW_CHECKED void Yuv444Row(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int32_t w, int32_t row,
                               uint8_t* out) {
    const uint8_t* const end = py + w;
#if defined(__x86_64__)
    for (const uint8_t* const eights = py + (w & ~7); py != eights; py += 8, pu += 8, pv += 8, out += 24)
        EightBgr(py, pu, pv, out);
#endif
    for (const uint8_t* const fours = end - (end - py) % 4; py != fours; py += 4, pu += 4, pv += 4, out += 12)
        FourBgr(py, pu, pv, out);
    for (; py != end; ++py, ++pu, ++pv, out += 3) OneBgr(py, pu, pv, out);
    std::memset(out, 0, size_t(row - 3 * w));
}

#ifdef KOR_PIXEL_ROWS_CHECKED
// A checked access of one byte, kept out of line so that the checker sees and reports it.
[[gnu::noinline]] void TouchChecked(const uint8_t* p, bool write) {
    if (write)
        *const_cast<volatile uint8_t*>(p) = 0;
    else
        (void)*static_cast<const volatile uint8_t*>(p);
}
#endif

// What the access checks would find in the n bytes from p: the first byte that may not be
// touched is touched where the checker sees it, and the run stops there. True when all may be.
inline bool CheckBytes([[maybe_unused]] const uint8_t* p, [[maybe_unused]] size_t n, [[maybe_unused]] bool write,
                       [[maybe_unused]] bool report) {
#ifdef KOR_PIXEL_ROWS_CHECKED
    void* bad = __asan_region_is_poisoned(const_cast<uint8_t*>(p), n);
    if (bad && report) TouchChecked(static_cast<const uint8_t*>(bad), write);
    return bad == nullptr;
#else
    return true;
#endif
}

// Whether every byte of the h rows of w bytes from p, `stride` apart, may be read: asked of the
// span from the first row to the last at once, which holds them all.
inline bool PlaneReadable(const uint8_t* p, int stride, int32_t w, int32_t h) {
    const ptrdiff_t last = ptrdiff_t(h - 1) * stride;
    const uint8_t* const from = last < 0 ? p + last : p;
    return CheckBytes(from, size_t(last < 0 ? -last : last) + size_t(w), false, false);
}

}  // namespace

// The scaler's own arithmetic for this conversion (BT.601, full range, every pixel from its own
// three samples), checked against it over every one of the 2^24 sample triples: each channel
// is the luma plus its chroma terms in units of 2^-13, clipped to 0..255. Pixels go through
// words (a little-endian layout). The address checker checks the bytes before the pixels.
bool FullRangeYuv444ToDib(const uint8_t* const planes[3], const int strides[3], int32_t w, int32_t h,
                          std::vector<uint8_t>* dib) {
    if (w <= 0 || h <= 0 || !planes[0] || !planes[1] || !planes[2] || !dib) return false;
    const int32_t row = DibRowBytes(w);
    uint8_t* const pixels = SizeDib(w, h, false, dib) + 40;
    // Rows are checked one by one only where the planes' whole spans are not all readable, or
    // the bitmap not all writable: the first row with a byte that may not be touched stops.
    const bool rowByRow = !(PlaneReadable(planes[0], strides[0], w, h) && PlaneReadable(planes[1], strides[1], w, h) &&
                            PlaneReadable(planes[2], strides[2], w, h) &&
                            CheckBytes(pixels, size_t(row) * size_t(h), true, false));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* py = planes[0] + ptrdiff_t(y) * strides[0];
        const uint8_t* pu = planes[1] + ptrdiff_t(y) * strides[1];
        const uint8_t* pv = planes[2] + ptrdiff_t(y) * strides[2];
        uint8_t* out = pixels + size_t(row) * size_t(h - 1 - y);
        if (rowByRow) {
            CheckBytes(py, size_t(w), false, true);
            CheckBytes(pu, size_t(w), false, true);
            CheckBytes(pv, size_t(w), false, true);
            CheckBytes(out, size_t(row), true, true);
        }
        Yuv444Row(py, pu, pv, w, row, out);
    }
    return true;
}

namespace {

// A frame into a packed bitmap of w x h: the rows are written bottom-up through a negative stride.
bool FrameToDib(Sws& sws, ScaleContext* sc, const AVFrame* f, int32_t w, int32_t h, std::vector<uint8_t>* dib) {
    if (w <= 0 || h <= 0 || f->width <= 0 || f->height <= 0) return false;
    // Motion JPEG's 4:4:4 pictures: the scaler has no direct converter for them, and its general
    // path took about ten times as long a pixel as its 4:2:0 one.
    if (f->format == AV_PIX_FMT_YUVJ444P && w == f->width && h == f->height)
        return FullRangeYuv444ToDib(f->data, f->linesize, w, h, dib);
    if (!sc->ctx || sc->srcW != f->width || sc->srcH != f->height || sc->srcFormat != f->format || sc->dstW != w ||
        sc->dstH != h) {
        sc->ctx = sws.sws_getCachedContext(sc->ctx, f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGR24,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sc->ctx) return false;
        *sc = ScaleContext{sc->ctx, f->width, f->height, f->format, w, h};
    }
    SwsContext* const ctx = sc->ctx;
    const int32_t row = DibRowBytes(w);
    // Cleared whole: the scaler may leave the last pixels of a row unwritten.
    uint8_t* hd = SizeDib(w, h, true, dib);
    uint8_t* dst[4] = {hd + 40 + size_t(row) * size_t(h - 1), nullptr, nullptr, nullptr};
    int strides[4] = {-row, 0, 0, 0};
    return sws.sws_scale(ctx, f->data, f->linesize, 0, f->height, dst, strides) == h;
}

// Hands the decoder the next packet of its stream, or the drain once the file has none left.
void FeedNextPacket(Ff& ff, AVFormatContext* fmt, AVPacket* packet, AVCodecContext* ctx, int index, bool& draining) {
    if (ff.av_read_frame(fmt, packet) < 0) {
        draining = true;
        ff.avcodec_send_packet(ctx, nullptr);
        return;
    }
    if (packet->stream_index == index) ff.avcodec_send_packet(ctx, packet);
    ff.av_packet_unref(packet);
}

AVCodecContext* OpenStreamDecoder(Ff& ff, const AVStream* st) {
    const AVCodec* c = ff.avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = c ? ff.avcodec_alloc_context3(c) : nullptr;
    if (!ctx) return nullptr;
    if (ff.avcodec_parameters_to_context(ctx, st->codecpar) < 0) {
        ff.avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->pkt_timebase = st->time_base;
    if (c->type == AVMEDIA_TYPE_VIDEO) ctx->thread_count = 0;
    if (ff.avcodec_open2(ctx, c, nullptr) < 0) ff.avcodec_free_context(&ctx);
    return ctx;
}

class FfVideo final : public VideoDecoder {
public:
    FfVideo(std::shared_ptr<Ff> ff, std::shared_ptr<Sws> sws) : ff_(std::move(ff)), sws_(std::move(sws)) {
        packet_ = ff_->av_packet_alloc();
        cur_ = ff_->av_frame_alloc();
        next_ = ff_->av_frame_alloc();
        work_ = ff_->av_frame_alloc();
    }
    ~FfVideo() override {
        if (scale_.ctx) sws_->sws_freeContext(scale_.ctx);
        if (ctx_) ff_->avcodec_free_context(&ctx_);
        if (fmt_) ff_->avformat_close_input(&fmt_);
        ff_->av_frame_free(&cur_);
        ff_->av_frame_free(&next_);
        ff_->av_frame_free(&work_);
        ff_->av_packet_free(&packet_);
    }

    bool Open(const char* path, int32_t divisor) {
        if (!packet_ || !cur_ || !next_ || !work_) return false;
        if (input_.OpenPath(*ff_, &fmt_, path) < 0) return false;
        if (ff_->avformat_find_stream_info(fmt_, nullptr) < 0) return false;
        index_ = ff_->av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index_ < 0) return false;
        st_ = fmt_->streams[index_];
        if (st_->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
        base_ = st_->time_base;
        if (base_.num <= 0 || base_.den <= 0) return false;
        ctx_ = OpenStreamDecoder(*ff_, st_);
        if (!ctx_) return false;
        const AVRational r = st_->avg_frame_rate.num > 0 && st_->avg_frame_rate.den > 0 ? st_->avg_frame_rate : st_->r_frame_rate;
        info.fps = r.num > 0 && r.den > 0 ? double(r.num) / r.den : 0.0;
        if (!(info.fps > 0 && info.fps < 1000)) info.fps = 0;
        const bool dv = st_->codecpar->codec_id == AV_CODEC_ID_DVVIDEO;
        const int32_t d = dv && (divisor == 2 || divisor == 4 || divisor == 8) ? divisor : 1;
        info.width = st_->codecpar->width / d;
        info.height = st_->codecpar->height / d;
        if (info.width <= 0 || info.height <= 0) return false;
        startTs_ = st_->start_time != AV_NOPTS_VALUE ? st_->start_time : 0;
        if (st_->duration > 0 && st_->duration != AV_NOPTS_VALUE)
            info.durationMs = double(st_->duration) * base_.num * 1000.0 / base_.den;
        else if (fmt_->duration > 0 && fmt_->duration != AV_NOPTS_VALUE) {
            const double startMs = double(startTs_) * base_.num * 1000.0 / base_.den;
            const double fileStart = fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time / 1000.0 : 0.0;
            info.durationMs = std::max(0.0, fmt_->duration / 1000.0 - (startMs - fileStart));
        }
        // The ASF header's length counts from the file's zero, not from the picture's start.
        if (fmt_->iformat && fmt_->iformat->name && std::strcmp(fmt_->iformat->name, "asf") == 0)
            info.durationMs = std::max(0.0, info.durationMs - double(startTs_) * base_.num * 1000.0 / base_.den);
        // A program stream has no stored length: it is estimated from time stamps near the
        // file's end, which in a small file can be its first ones (two seconds reported as one
        // frame). Up to 64 MiB the packets are walked once instead, without decoding.
        if (fmt_->duration_estimation_method == AVFMT_DURATION_FROM_PTS && fmt_->pb && info.fps > 0) {
            const int64_t bytes = ff_->avio_size(fmt_->pb);
            if (bytes > 0 && bytes <= (int64_t(64) << 20)) {
                const int64_t period = std::max<int64_t>(1, int64_t(double(base_.den) / (double(base_.num) * info.fps)));
                int64_t last = AV_NOPTS_VALUE;
                while (ff_->av_read_frame(fmt_, packet_) >= 0) {
                    if (packet_->stream_index == index_ && packet_->pts != AV_NOPTS_VALUE) {
                        const int64_t end = packet_->pts + (packet_->duration > 0 ? packet_->duration : period);
                        if (last == AV_NOPTS_VALUE || end > last) last = end;
                    }
                    ff_->av_packet_unref(packet_);
                }
                if (last != AV_NOPTS_VALUE && last > startTs_) info.durationMs = MsOf(last);
                SeekTo(0);
            }
        }
        for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
            const AVCodecParameters* p = fmt_->streams[i]->codecpar;
            if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            ++info.audioStreams;
            if (ff_->avcodec_find_decoder(p->codec_id)) ++info.decodableAudio;
        }
        info.streams = int32_t(fmt_->nb_streams);
        info.format = fmt_->iformat && fmt_->iformat->name ? fmt_->iformat->name : "";
        const AVCodec* c = ff_->avcodec_find_decoder(st_->codecpar->codec_id);
        info.codec = c && c->name ? c->name : "";
        info.fileBytes = fmt_->pb ? ff_->avio_size(fmt_->pb) : -1;
        // A file whose first picture does not decode is no video to us.
        return Locate(0, 0, true);
    }

    bool Locate(double ms, double reachMs, bool noSeek) override {
        if (haveCur_ && ms >= start && ms < end) return true;
        const bool seek = !haveCur_ || ms < start || (!noSeek && ms - start > reachMs);
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (seek || attempt > 0) {
                const double back = attempt == 0 ? 0.0 : attempt < 5 ? 1000.0 * (1 << (attempt - 1)) : 1e12;
                SeekTo(ms - back);
            }
            if (!haveNext_) Fill();
            while (haveNext_ && nextStart_ <= ms) Shift();
            if (haveCur_ && start <= ms) {
                SetEnd();
                return true;
            }
            if (lastSeekFloor_) return false;  // nothing earlier to seek to
        }
        return false;
    }

    bool Step() override {
        if (!haveNext_) Fill();
        if (!haveNext_) return false;
        Shift();
        SetEnd();
        return true;
    }

    const std::vector<uint8_t>* Bitmap() override {
        if (!haveCur_) return nullptr;
        if (!converted_) {
            if (!FrameToDib(*sws_, &scale_, cur_, info.width, info.height, &dib_)) return nullptr;
            converted_ = true;
        }
        return &dib_;
    }

private:
    double MsOf(int64_t ts) const { return double(ts - startTs_) * base_.num * 1000.0 / base_.den; }
    double FramePeriod() const { return info.fps > 0 ? 1000.0 / info.fps : 40.0; }

    void SeekTo(double ms) {
        const double clamped = std::max(0.0, ms);
        lastSeekFloor_ = clamped <= 0.0;
        const int64_t ts = startTs_ + int64_t(clamped / 1000.0 * base_.den / base_.num);
        if (ff_->av_seek_frame(fmt_, index_, ts, AVSEEK_FLAG_BACKWARD) < 0 && clamped <= 0.0)
            ff_->av_seek_frame(fmt_, index_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
        ff_->avcodec_flush_buffers(ctx_);
        haveCur_ = haveNext_ = false;
        converted_ = false;
        draining_ = false;
        ended_ = false;
        start = end = -1;
        lastMs_ = -1;
    }

    // Decodes the next frame into next_.
    void Fill() {
        while (!ended_) {
            const int rc = ff_->avcodec_receive_frame(ctx_, work_);
            if (rc == 0) {
                const int64_t ts = work_->best_effort_timestamp;
                double ms = ts != AV_NOPTS_VALUE ? MsOf(ts) : (lastMs_ >= 0 ? lastMs_ + FramePeriod() : 0.0);
                if (lastMs_ >= 0 && ms <= lastMs_) ms = lastMs_ + FramePeriod() * 0.5;  // keeps times rising
                lastMs_ = ms;
                ff_->av_frame_unref(next_);
                ff_->av_frame_move_ref(next_, work_);
                nextStart_ = ms;
                haveNext_ = true;
                return;
            }
            if (rc == AVERROR_EOF) {
                ended_ = true;
                return;
            }
            if (draining_) {
                ended_ = true;
                return;
            }
            FeedNextPacket(*ff_, fmt_, packet_, ctx_, index_, draining_);
        }
    }

    void Shift() {
        ff_->av_frame_unref(cur_);
        ff_->av_frame_move_ref(cur_, next_);
        start = nextStart_;
        haveCur_ = true;
        haveNext_ = false;
        converted_ = false;
        Fill();
    }

    void SetEnd() {
        if (haveNext_)
            end = nextStart_;
        else
            end = std::max(start + FramePeriod(), info.durationMs);
    }

    std::shared_ptr<Ff> ff_;
    std::shared_ptr<Sws> sws_;
    DemuxInput input_;
    AVFormatContext* fmt_ = nullptr;
    AVStream* st_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame *cur_ = nullptr, *next_ = nullptr, *work_ = nullptr;
    ScaleContext scale_;
    int index_ = -1;
    AVRational base_{0, 1};
    int64_t startTs_ = 0;
    bool haveCur_ = false, haveNext_ = false, converted_ = false, draining_ = false, ended_ = false;
    bool lastSeekFloor_ = false;
    double nextStart_ = -1, lastMs_ = -1;
    std::vector<uint8_t> dib_;
};

class FfAudio final : public AudioDecoder {
public:
    explicit FfAudio(std::shared_ptr<Ff> ff) : ff_(std::move(ff)) {
        packet_ = ff_->av_packet_alloc();
        frame_ = ff_->av_frame_alloc();
    }
    ~FfAudio() override {
        if (swr_) ff_->swr_free(&swr_);
        if (ctx_) ff_->avcodec_free_context(&ctx_);
        if (fmt_) ff_->avformat_close_input(&fmt_);
        ff_->av_frame_free(&frame_);
        ff_->av_packet_free(&packet_);
    }

    bool Open(const char* path) {
        if (!packet_ || !frame_ || input_.OpenPath(*ff_, &fmt_, path) < 0) return false;
        if (ff_->avformat_find_stream_info(fmt_, nullptr) < 0) return false;
        index_ = ff_->av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index_ < 0) return false;
        const AVStream* st = fmt_->streams[index_];
        const AVCodecParameters* p = st->codecpar;
        channels = p->ch_layout.nb_channels;
        rate = p->sample_rate;
        if (channels < 1 || channels > 64 || rate < 1 || rate > 1000000) return false;
        ctx_ = OpenStreamDecoder(*ff_, st);
        if (!ctx_) return false;
        const AVSampleFormat sf = ctx_->sample_fmt;
        const bool pcm = p->codec_id >= AV_CODEC_ID_FIRST_AUDIO && p->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
        const int32_t bits = p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : pcm ? p->bits_per_coded_sample : 16;
        floats = bits > 16 || (pcm && (sf == AV_SAMPLE_FMT_FLT || sf == AV_SAMPLE_FMT_DBL || sf == AV_SAMPLE_FMT_FLTP ||
                                        sf == AV_SAMPLE_FMT_DBLP));
        const AVRational b = st->time_base;
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE && b.num > 0 && b.den > 0)
            frames = Scale(st->duration, int64_t(b.num) * rate, b.den);
        else if (fmt_->duration > 0 && fmt_->duration != AV_NOPTS_VALUE)
            frames = Scale(fmt_->duration, rate, AV_TIME_BASE);
        exact = frames > 0 && fmt_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
        AVChannelLayout o{};
        ff_->av_channel_layout_default(&o, channels);
        AVChannelLayout in{};
        ff_->av_channel_layout_default(&in, channels);
        const int rc = ff_->swr_alloc_set_opts2(&swr_, &o, floats ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16, rate, &in, sf,
                                                rate, 0, nullptr);
        return rc >= 0 && ff_->swr_init(swr_) >= 0;
    }

    bool Next(std::vector<int16_t>* shorts, std::vector<float>* floatsOut) override {
        while (!ended_) {
            const int rc = ff_->avcodec_receive_frame(ctx_, frame_);
            if (rc == 0) {
                const bool ok = Convert(shorts, floatsOut);
                ff_->av_frame_unref(frame_);
                if (ok) return true;
                continue;
            }
            if (rc == AVERROR_EOF || draining_) {
                ended_ = true;
                break;
            }
            FeedNextPacket(*ff_, fmt_, packet_, ctx_, index_, draining_);
        }
        return false;
    }

private:
    bool Convert(std::vector<int16_t>* shorts, std::vector<float>* floatsOut) {
        if (frame_->nb_samples <= 0 || frame_->ch_layout.nb_channels != channels || frame_->sample_rate != rate) return false;
        const int room = frame_->nb_samples + 64;
        const size_t n = size_t(room) * size_t(channels);
        uint8_t* dst = nullptr;
        size_t at = 0;
        if (floats) {
            at = floatsOut->size();
            floatsOut->resize(at + n);
            dst = reinterpret_cast<uint8_t*>(floatsOut->data() + at);
        } else {
            at = shorts->size();
            shorts->resize(at + n);
            dst = reinterpret_cast<uint8_t*>(shorts->data() + at);
        }
        const int got = ff_->swr_convert(swr_, &dst, room, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        const int64_t take = std::max(0, got);
        const size_t keep = at + size_t(take) * size_t(channels);
        if (floats)
            floatsOut->resize(keep);
        else
            shorts->resize(keep);
        return take > 0;
    }

    std::shared_ptr<Ff> ff_;
    DemuxInput input_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    int index_ = -1;
    bool draining_ = false, ended_ = false;
};

}  // namespace

std::unique_ptr<VideoDecoder> OpenVideo(const char* path, int32_t divisor) {
    auto ff = Library();
    auto sws = ScaleLibrary();
    if (!ff || !sws || !path || !*path) return nullptr;
    auto v = std::make_unique<FfVideo>(ff, sws);
    if (!v->Open(path, divisor)) return nullptr;
    return v;
}

namespace {

// The JPEG decoder's picture buffers: a pool of the library's own for each of the last sixteen
// picture forms, kept while other forms come between (its one pool was emptied and filled
// afresh, cleared, at every change of form). A buffer is cleared when it is first handed out
// after a change of form, as a fresh pool's are, and keeps what it held while the form stays:
// what a partly decoded picture leaves unwritten shows as before.
struct JpegBuffers {
    struct Pool {
        AVCodecContext* ctx = nullptr;
        int format = -1, w = 0, h = 0;
        size_t bytes = 0;
        uint64_t lastUse = 0;
    };
    Ff* ff = nullptr;
    const AVCodec* codec = nullptr;
    // Damaged files and clips of several sizes in turn bring a dozen forms or more: with four
    // pools most pictures made a pool afresh and had its buffers cleared by the library.
    Pool pools[16];
    uint64_t uses = 0;
    int format = -1, w = 0, h = 0;  // of the last picture asked for
    Pool* current = nullptr;
    // The current pool was made for this form: its buffers come cleared from the library.
    bool fresh = false;
    // The buffers handed out since the form changed (a picture has at most four planes, and
    // the decoder holds one picture besides the one handed out); more in `more`.
    const uint8_t* handed[16] = {};
    size_t handedCount = 0;
    std::vector<const uint8_t*> more;

    // Searches run over whole tables, whatever they hold: which pools and buffers earlier
    // pictures left is no property of the picture at hand.
    bool Handed(const uint8_t* data) const {
        bool seen = false;
        for (const uint8_t* h : handed) seen |= h == data;
        for (const uint8_t* h : more) seen |= h == data;
        return seen;
    }
    void NoteHanded(const uint8_t* data) {
        if (handedCount < std::size(handed)) handed[handedCount++] = data;
        else more.push_back(data);
    }
    void NewForm(int fmt, int width, int height) {
        format = fmt, w = width, h = height;
        std::fill(std::begin(handed), std::end(handed), nullptr);
        handedCount = 0;
        more.clear();
        current = nullptr;
        fresh = false;
    }
    // The pool of a form, else the one used longest ago.
    Pool* PoolFor(int fmt, int width, int height) {
        size_t match = std::size(pools), oldest = 0;
        for (size_t i = 0; i < std::size(pools); ++i) {
            const Pool& p = pools[i];
            const bool same = (p.ctx != nullptr) & (p.format == fmt) & (p.w == width) & (p.h == height);
            match = (same & (match == std::size(pools))) ? i : match;
            oldest = p.lastUse < pools[oldest].lastUse ? i : oldest;
        }
        return &pools[match < std::size(pools) ? match : oldest];
    }
    // Frees the pools used longest ago while all together held more than `most` bytes.
    [[gnu::noinline]] KOR_UNTRACED void Trim(size_t most) {
        for (;;) {
            size_t total = 0, oldest = std::size(pools);
            for (size_t i = 0; i < std::size(pools); ++i) {
                if (!pools[i].ctx) continue;
                total += pools[i].bytes;
                if (oldest == std::size(pools) || pools[i].lastUse < pools[oldest].lastUse) oldest = i;
            }
            if (total <= most || oldest == std::size(pools)) return;
            ff->avcodec_free_context(&pools[oldest].ctx);
            pools[oldest] = Pool{};
        }
    }
};
JpegBuffers g_jpegBuffers;  // under DecodeJpeg's lock

// Pictures larger than this do not keep their buffers once another form comes, and the kept
// pools' pictures together are held to the second.
constexpr size_t kKeptJpegBufferBytes = size_t(16) << 20;
constexpr size_t kKeptJpegBytesInAll = size_t(48) << 20;

int KeptJpegBuffer(AVCodecContext* c, AVFrame* f, int flags) {
    JpegBuffers& b = g_jpegBuffers;
    Ff& ff = *b.ff;
    if (f->format != b.format || f->width != b.w || f->height != b.h) {
        if (b.current && b.current->bytes > kKeptJpegBufferBytes) {
            ff.avcodec_free_context(&b.current->ctx);
            *b.current = JpegBuffers::Pool{};
        }
        b.Trim(kKeptJpegBytesInAll);
        b.NewForm(f->format, f->width, f->height);
    }
    if (!b.current) {
        JpegBuffers::Pool* pick = b.PoolFor(f->format, f->width, f->height);
        if (!pick->ctx || pick->format != f->format || pick->w != f->width || pick->h != f->height) {
            // A context kept for another form makes itself a new pool for this one, as a fresh
            // context would: opening one built the decoder's tables each time.
            AVCodecContext* kept = pick->ctx;
            *pick = JpegBuffers::Pool{};
            pick->ctx = kept ? kept : ff.avcodec_alloc_context3(b.codec);
            if (!pick->ctx) return AVERROR(ENOMEM);
            if (!kept && ff.avcodec_open2(pick->ctx, b.codec, nullptr) < 0) {
                ff.avcodec_free_context(&pick->ctx);
                return AVERROR(ENOMEM);
            }
            pick->format = f->format, pick->w = f->width, pick->h = f->height;
            b.fresh = true;
        }
        b.current = pick;
    }
    JpegBuffers::Pool& p = *b.current;
    p.lastUse = ++b.uses;
    // The pool's buffers are laid out for the decoder's picture as its own pool lays them out.
    AVCodecContext* const pc = p.ctx;
    pc->pix_fmt = c->pix_fmt;
    pc->width = c->width, pc->height = c->height;
    pc->coded_width = c->coded_width, pc->coded_height = c->coded_height;
    pc->lowres = c->lowres;
    const int rc = ff.avcodec_default_get_buffer2(pc, f, flags);
    if (rc < 0) return rc;
    size_t bytes = 0;
    for (AVBufferRef* buf : f->buf) {
        if (!buf) break;
        bytes += buf->size;
        if (b.Handed(buf->data)) continue;
        if (!b.fresh) std::memset(buf->data, 0, buf->size);
        b.NoteHanded(buf->data);
    }
    p.bytes = std::max(p.bytes, bytes);
    return 0;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, int32_t bytes, std::vector<uint8_t>* dib) {
    auto ff = Library();
    auto sws = ScaleLibrary();
    if (!ff || !sws || !data || bytes <= 0 || !dib) return false;
    // One decoder for every image of the process: they come one at a time.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    static AVCodecContext* ctx = nullptr;
    // A scaler for each of the last few picture forms: pictures of two or three forms in turn
    // made a scaler afresh for every one.
    static ScaleContext scales[4];
    static uint64_t lastUse[4] = {}, uses = 0;
    static AVFrame* frame = nullptr;
    static AVPacket* packet = nullptr;
    if (!ctx) {
        const AVCodec* c = ff->avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        ctx = c ? ff->avcodec_alloc_context3(c) : nullptr;
        if (!ctx) return false;
        g_jpegBuffers.ff = ff.get();
        g_jpegBuffers.codec = c;
        ctx->get_buffer2 = KeptJpegBuffer;
        if (ff->avcodec_open2(ctx, c, nullptr) < 0) {
            ff->avcodec_free_context(&ctx);
            return false;
        }
        frame = ff->av_frame_alloc();
        packet = ff->av_packet_alloc();
        if (!frame || !packet) return false;
    }
    // Kept under the lock. The decoder keeps its reference to a packet until the next comes, so
    // two buffers take turns.
    static AVBufferRef* buffers[2] = {};
    AVBufferRef*& held = buffers[buffers[0] && !ff->av_buffer_is_writable(buffers[0]) ? 1 : 0];
    if (!LendPacketBytes(ff.get(), &held, packet, data, bytes)) return false;
    bool ok = ff->avcodec_send_packet(ctx, packet) >= 0 && ff->avcodec_receive_frame(ctx, frame) == 0;
    packet->buf = nullptr;
    packet->data = nullptr;
    packet->size = 0;
    if (ok) {
        // Over the whole table, as the buffer pools are found.
        size_t match = std::size(scales), oldest = 0;
        for (size_t i = 0; i < std::size(scales); ++i) {
            const ScaleContext& k = scales[i];
            const bool same = (k.ctx != nullptr) & (k.srcW == frame->width) & (k.srcH == frame->height) &
                              (k.srcFormat == frame->format) & (k.dstW == frame->width) & (k.dstH == frame->height);
            match = (same & (match == std::size(scales))) ? i : match;
            oldest = lastUse[i] < lastUse[oldest] ? i : oldest;
        }
        const size_t pick = match < std::size(scales) ? match : oldest;
        lastUse[pick] = ++uses;
        ok = FrameToDib(*sws, &scales[pick], frame, frame->width, frame->height, dib);
    }
    ff->av_frame_unref(frame);
    if (!ok) ff->avcodec_flush_buffers(ctx);
    return ok;
}

std::unique_ptr<AudioDecoder> OpenAudio(const char* path) {
    auto ff = Library();
    if (!ff || !path || !*path) return nullptr;
    auto a = std::make_unique<FfAudio>(ff);
    if (!a->Open(path)) return nullptr;
    return a;
}

std::vector<EncoderInfo> WaveEncoders(int32_t channels, int32_t rate) {
    std::vector<EncoderInfo> list;
    auto ff = Library();
    if (!ff) return list;
    // Opening every encoder takes a while: the answer per input form is kept.
    static std::mutex lock;
    static std::vector<std::pair<int64_t, std::vector<EncoderInfo>>> kept;
    const int64_t key = int64_t(channels) << 32 | uint32_t(rate);
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& k : kept)
        if (k.first == key) return k.second;
    void* it = nullptr;
    while (const AVCodec* c = ff->av_codec_iterate(&it)) {
        if (!ff->av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_AUDIO) continue;
        const uint16_t tag = ff->TagOfId(c->id);
        if (Excluded(tag)) continue;
        if (!OpenEncoder(ff, c, channels, rate, 0)) continue;
        list.push_back({tag, c->long_name ? c->long_name : c->name, c->name});
    }
    std::sort(list.begin(), list.end(), [](const EncoderInfo& a, const EncoderInfo& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.encoder < b.encoder;
    });
    if (kept.size() < 64) kept.emplace_back(key, list);
    return list;
}

std::unique_ptr<Encoder> MakeEncoder(const std::string& encoder, int32_t channels, int32_t rate, int32_t bitRate) {
    auto ff = Library();
    if (!ff || channels < 1 || channels > 2 || rate < 1 || rate > 1000000) return nullptr;
    const AVCodec* c = ff->avcodec_find_encoder_by_name(encoder.c_str());
    if (!c || Excluded(ff->TagOfId(c->id))) return nullptr;
    return OpenEncoder(ff, c, channels, rate, bitRate);
}

std::unique_ptr<Encoder> MakeStreamEncoder(const std::string& encoder, int32_t channels, int32_t rate, int32_t bitRate,
                                           int32_t channelMode) {
    auto ff = Library();
    if (!ff || channels < 1 || channels > 2 || rate < 1 || rate > 1000000) return nullptr;
    const AVCodec* c = ff->avcodec_find_encoder_by_name(encoder.c_str());
    if (!c || (channelMode >= 0 && !c->priv_class)) return nullptr;
    return OpenEncoder(ff, c, channels, rate, bitRate, false, channelMode);
}

std::vector<std::vector<uint8_t>> WaveEncoderFormats(const std::string& encoder, int32_t rate) {
    std::vector<std::vector<uint8_t>> list;
    auto ff = Library();
    if (!ff) return list;
    const AVCodec* c = ff->avcodec_find_encoder_by_name(encoder.c_str());
    if (!c || Excluded(ff->TagOfId(c->id))) return list;
    std::vector<int32_t> rates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    if (rate > 0 && rate <= 1000000 && std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
    std::sort(rates.begin(), rates.end());
    // A codec of fixed bit rate gives the same format for every rate asked: one each.
    const int32_t kbits[] = {0, 8, 16, 24, 32, 40, 48, 64, 96, 128, 160, 192, 256, 320};
    for (int32_t r : rates)
        for (int32_t ch = 1; ch <= 2; ++ch)
            for (int32_t kbit : kbits) {
                std::unique_ptr<FfEncoder> e = OpenEncoder(ff, c, ch, r, kbit);
                if (!e) continue;
                if (std::find(list.begin(), list.end(), e->format) == list.end()) list.push_back(e->format);
            }
    auto key = [](const std::vector<uint8_t>& f) {
        auto le = [&f](size_t at, int bytes) {
            uint32_t v = 0;
            for (int i = bytes - 1; i >= 0; --i) v = v << 8 | f[at + size_t(i)];
            return v;
        };
        return std::make_tuple(le(4, 4), le(2, 2), le(8, 4));
    };
    std::stable_sort(list.begin(), list.end(), [&key](const auto& a, const auto& b) { return key(a) < key(b); });
    return list;
}

void LayerVersion(int32_t* major, int32_t* minor, int32_t* micro) {
    auto ff = Library();
    const unsigned v = ff ? ff->avcodec_version() : 0;
    if (major) *major = int32_t(v >> 16);
    if (minor) *minor = int32_t((v >> 8) & 0xFF);
    if (micro) *micro = int32_t(v & 0xFF);
}

std::string LayerLicence() {
    auto ff = Library();
    const char* l = ff ? ff->avcodec_license() : nullptr;
    return l ? l : "";
}

namespace {

// The writing side of libavformat for the exporters of container files.
struct WriterLibrary {
    RuntimeLibrary util{"libavutil.so." KOR_STR(LIBAVUTIL_VERSION_MAJOR)};
    RuntimeLibrary codec{"libavcodec.so." KOR_STR(LIBAVCODEC_VERSION_MAJOR)};
    RuntimeLibrary format{"libavformat.so." KOR_STR(LIBAVFORMAT_VERSION_MAJOR)};
#define KOR_FN(name) decltype(&::name) name = nullptr
    KOR_FN(av_dict_set);
    KOR_FN(av_mallocz);
    KOR_FN(avcodec_parameters_from_context);
    KOR_FN(av_packet_rescale_ts);
    KOR_FN(av_guess_format);
    KOR_FN(avformat_alloc_output_context2);
    KOR_FN(avformat_free_context);
    KOR_FN(avformat_new_stream);
    KOR_FN(avio_open);
    KOR_FN(avio_closep);
    KOR_FN(avformat_write_header);
    KOR_FN(av_interleaved_write_frame);
    KOR_FN(av_write_trailer);
#undef KOR_FN
    bool ok = false;
    WriterLibrary() {
#define KOR_BIND(lib, name) lib.Bind(name, #name)
        ok = KOR_BIND(util, av_dict_set) && KOR_BIND(util, av_mallocz) && KOR_BIND(codec, avcodec_parameters_from_context) &&
             KOR_BIND(codec, av_packet_rescale_ts) && KOR_BIND(format, av_guess_format) &&
             KOR_BIND(format, avformat_alloc_output_context2) && KOR_BIND(format, avformat_free_context) &&
             KOR_BIND(format, avformat_new_stream) && KOR_BIND(format, avio_open) && KOR_BIND(format, avio_closep) &&
             KOR_BIND(format, avformat_write_header) && KOR_BIND(format, av_interleaved_write_frame) &&
             KOR_BIND(format, av_write_trailer);
#undef KOR_BIND
    }
};

WriterLibrary* Writers() {
    static std::mutex lock;
    static std::unique_ptr<WriterLibrary> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared) shared = std::make_unique<WriterLibrary>();
    return shared->ok ? shared.get() : nullptr;
}

class FfMediaWriter final : public MediaWriter {
public:
    FfMediaWriter(WriterLibrary* w, std::unique_ptr<FfEncoder> enc, AVFormatContext* out, AVStream* st, int32_t rate)
        : w_(w), enc_(std::move(enc)), out_(out), st_(st), rate_(rate) {
        enc_->sink = [this](AVPacket* p) {
            p->stream_index = st_->index;
            w_->av_packet_rescale_ts(p, AVRational{1, rate_}, st_->time_base);
            if (w_->av_interleaved_write_frame(out_, p) < 0) failed_ = true;
            return !failed_;
        };
    }
    ~FfMediaWriter() override { Release(); }

    bool Write(const int16_t* samples, int32_t frames) override {
        if (!out_ || failed_) return false;
        if (!enc_->Encode(samples, frames, &unused_)) failed_ = true;
        return !failed_;
    }

    bool Finish() override {
        if (!out_) return false;
        bool ok = !failed_ && enc_->Finish(&unused_) && !failed_;
        ok = w_->av_write_trailer(out_) >= 0 && ok;
        const bool closed = w_->avio_closep(&out_->pb) >= 0;
        Release();
        return ok && closed;
    }

private:
    void Release() {
        enc_.reset();
        if (!out_) return;
        if (out_->pb) w_->avio_closep(&out_->pb);
        w_->avformat_free_context(out_);
        out_ = nullptr;
    }

    WriterLibrary* w_;
    std::unique_ptr<FfEncoder> enc_;
    AVFormatContext* out_;
    AVStream* st_;
    int32_t rate_;
    bool failed_ = false;
    std::vector<uint8_t> unused_;
};

}  // namespace

bool HasMuxer(const char* muxer) {
    WriterLibrary* w = Library() ? Writers() : nullptr;
    return w && muxer && w->av_guess_format(muxer, nullptr, nullptr);
}

bool ProbeEncoder(const char* encoder, int32_t channels, int32_t rate, int32_t bitRate, int32_t* blockAlign,
                  int32_t* bytesPerSecond) {
    auto ff = Library();
    if (!ff || !encoder || channels < 1 || channels > 2 || rate < 1 || rate > 1000000 || bitRate < 0) return false;
    std::unique_ptr<FfEncoder> e =
        OpenEncoder(ff, ff->avcodec_find_encoder_by_name(encoder), channels, rate, bitRate / 1000, false);
    if (!e) return false;
    const AVCodecContext* ctx = e->Context();
    if (blockAlign) *blockAlign = ctx->block_align;
    if (bytesPerSecond) *bytesPerSecond = int32_t(std::clamp<int64_t>(ctx->bit_rate / 8, 0, INT32_MAX));
    return true;
}

std::unique_ptr<MediaWriter> OpenMediaWriter(const char* path, const MediaWriterSpec& spec) {
    auto ff = Library();
    WriterLibrary* w = ff ? Writers() : nullptr;
    if (!w || !path || spec.channels < 1 || spec.channels > 2 || spec.rate < 1 || spec.rate > 1000000) return nullptr;
    const AVOutputFormat* of = w->av_guess_format(spec.muxer.c_str(), nullptr, nullptr);
    if (!of) return nullptr;
    std::unique_ptr<FfEncoder> enc =
        OpenEncoder(ff, ff->avcodec_find_encoder_by_name(spec.encoder.c_str()), spec.channels, spec.rate,
                    spec.bitRate / 1000, false, -1, (of->flags & AVFMT_GLOBALHEADER) != 0);
    if (!enc) return nullptr;
    AVFormatContext* out = nullptr;
    if (w->avformat_alloc_output_context2(&out, of, nullptr, path) < 0 || !out) return nullptr;
    AVStream* st = w->avformat_new_stream(out, nullptr);
    bool ok = st && w->avcodec_parameters_from_context(st->codecpar, enc->Context()) >= 0;
    if (ok) st->time_base = AVRational{1, spec.rate};
    for (const auto& [key, value] : spec.tags)
        if (ok && !value.empty()) ok = w->av_dict_set(&out->metadata, key.c_str(), value.c_str(), 0) >= 0;
    // Markers go in as chapters in the 100 ns ticks of the container; the context frees them.
    const size_t marks = std::min<size_t>(spec.markers.size(), 65535);
    if (ok && marks > 0) {
        out->chapters = static_cast<AVChapter**>(w->av_mallocz(sizeof(AVChapter*) * marks));
        ok = out->chapters != nullptr;
        for (size_t i = 0; ok && i < marks; ++i) {
            auto* c = static_cast<AVChapter*>(w->av_mallocz(sizeof(AVChapter)));
            if (!(ok = c != nullptr)) break;
            out->chapters[i] = c;
            out->nb_chapters = unsigned(i + 1);
            c->id = int64_t(i);
            c->time_base = AVRational{1, 10000000};
            c->start = int64_t(std::llround(std::max(0.0, spec.markers[i].first) * 1e7));
            c->end = i + 1 < marks ? std::max<int64_t>(c->start, int64_t(std::llround(spec.markers[i + 1].first * 1e7)))
                                   : c->start;
            if (!spec.markers[i].second.empty())
                ok = w->av_dict_set(&c->metadata, "title", spec.markers[i].second.c_str(), 0) >= 0;
        }
    }
    if (ok) ok = w->avio_open(&out->pb, path, AVIO_FLAG_WRITE) >= 0;
    if (ok) ok = w->avformat_write_header(out, nullptr) >= 0;
    if (!ok) {
        if (out->pb) w->avio_closep(&out->pb);
        w->avformat_free_context(out);
        return nullptr;
    }
    return std::make_unique<FfMediaWriter>(w, std::move(enc), out, st, spec.rate);
}

}  // namespace codec
