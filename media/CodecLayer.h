#pragma once
// The codec layer of the wave reader and exporter: decoders and encoders found by WAVE format
// tag, and the audio stream of AVI files. Backed by libraries opened at run time
// (Codec_ffmpeg.cpp); every maker answers null while they are missing.
// thread: an object is used by one thread at a time (its owner's lock).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace codec {

// The libraries load (false after HideRuntimeLibrary of one of them).
bool Available();
// The decoder library's name (tests hide it).
const char* CodecLibraryName();
// The format tag's codec name ("" when the layer knows no codec for it).
std::string TagName(uint16_t tag);

// Decodes packets of a WAVE format into interleaved 16-bit samples at the format's own rate and
// channel count.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Appends the samples of one packet (any trailing ones held back by the codec come later).
    virtual bool Decode(const uint8_t* data, int32_t bytes, std::vector<int16_t>* out) = 0;
    // Appends what the codec still holds.
    virtual void Drain(std::vector<int16_t>* out) = 0;
};
// `tag` is the effective tag (a compressed subformat's for extensible files); `extra` the codec's
// own bytes after the wave format (and its extension).
std::unique_ptr<Decoder> MakeDecoder(uint16_t tag, int32_t channels, int32_t rate, int32_t blockAlign,
                                     int32_t bits, int32_t avgBytes, const uint8_t* extra, int32_t extraBytes);

// The first audio stream of a container file, decoded.
class StreamReader {
public:
    virtual ~StreamReader() = default;
    int32_t tag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0, avgBytes = 0;
    std::vector<uint8_t> extra;
    int64_t frames = 0;  // the stream's length in sample frames
    // Next to decode is the stream position at or before `frame`; false when it cannot seek.
    virtual bool Seek(int64_t frame) = 0;
    // Appends the samples of the next packet; *at receives the frame position of the first of
    // them (-1 unknown). False at the end of the stream.
    virtual bool Next(std::vector<int16_t>* out, int64_t* at) = 0;
};
// Read through a duplicate of `fd` when one is given (a descriptor of the file at `path`).
std::unique_ptr<StreamReader> OpenStream(const char* path, int fd = -1);
// The length of the first video stream of an AVI file in seconds; false when the file is no
// AVI, has no video stream or tells no length.
bool VideoStreamSeconds(const char* path, double* seconds);

// A new AVI at outPath of the first video stream of videoPath, its packets copied unchanged,
// and the first sound stream of soundPath, also copied (its length is the caller's). False on
// any failure, with what was written left for the caller to remove.
bool MuxVideoWithSound(const char* videoPath, const char* soundPath, const char* outPath);

// The picture stream of a media file (and what its sound streams are), through the same
// libraries plus libswscale. Frames come out as packed bitmaps: a 40-byte bitmap header followed
// by bottom-up 24-bit BGR rows padded to 4 bytes.
struct VideoInfo {
    int32_t width = 0, height = 0;  // of the frames handed out
    double fps = 0;                 // as the stream states it (29.97, not 29)
    double durationMs = 0;          // the picture stream's length
    int32_t audioStreams = 0;       // sound streams in the file
    int32_t decodableAudio = 0;     // of them, those a decoder exists for
    int32_t streams = 0;            // all streams of the file
    std::string format;             // the container's short name ("avi", "mpeg", "asf", "mov,mp4,...")
    std::string codec;              // the picture codec's short name
    int64_t fileBytes = 0;
};
class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    VideoInfo info;
    // The frame whose interval [start, end) covers `ms` becomes current (the last frame for
    // times past its start). Decodes on from the current frame while `ms` lies ahead of it by
    // less than `reachMs`, else seeks first; `noSeek` never seeks forward. False when no frame
    // covers the time (before the first, or nothing decodes).
    virtual bool Locate(double ms, double reachMs, bool noSeek) = 0;
    // The frame after the current one becomes current; false at the end.
    virtual bool Step() = 0;
    // The current frame's interval in ms from the stream's start; -1 while there is none.
    double start = -1, end = -1;
    // The current frame as a packed bitmap (converted once per frame); null without one.
    virtual const std::vector<uint8_t>* Bitmap() = 0;
};
// `divisor` 1, 2, 4 or 8 shrinks DV pictures (other codecs keep their size). Null when the
// file has no picture stream that decodes.
std::unique_ptr<VideoDecoder> OpenVideo(const char* path, int32_t divisor);
// One baseline JPEG image into a packed bitmap (reusing `dib`'s memory); false when it does not
// decode.
bool DecodeJpeg(const uint8_t* data, int32_t bytes, std::vector<uint8_t>* dib);
// Full-range 4:4:4 planes (Y, Cb, Cr, with their row strides) into a packed bitmap of w x h as
// DecodeJpeg hands it out, the pixels exactly as the scaler converts them.
bool FullRangeYuv444ToDib(const uint8_t* const planes[3], const int strides[3], int32_t w, int32_t h,
                          std::vector<uint8_t>* dib);

// The first sound stream of any media file the libraries read, decoded at its own rate and
// channel count. Sources of more than 16 bits (24, 32-bit integer, float, double) come out as
// floats (full scale 1.0), others as 16-bit.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    int32_t channels = 0, rate = 0;
    bool floats = false;
    // The stream's stated length (0 when it states none); without `exact` only an estimate
    // from the bit rate. Decoders may give a little more (their padding at the end).
    int64_t frames = 0;
    bool exact = false;
    // Appends the next samples (interleaved); false at the end of the stream.
    virtual bool Next(std::vector<int16_t>* shorts, std::vector<float>* floatsOut) = 0;
};
std::unique_ptr<AudioDecoder> OpenAudio(const char* path);

struct EncoderInfo {
    uint16_t tag;
    std::string name;     // the codec's long name, shown in the codec list
    std::string encoder;  // its short name: what the settings block keeps
};
// Every encoder the layer writes into WAVE under a format tag that opens for 16-bit input of
// this channel count and rate.
std::vector<EncoderInfo> WaveEncoders(int32_t channels, int32_t rate);

// Encodes interleaved 16-bit samples into packets of one format tag.
class Encoder {
public:
    virtual ~Encoder() = default;
    // The wave format of the written file: 18 bytes with its extra bytes.
    std::vector<uint8_t> format;
    // Appends whole packets.
    virtual bool Encode(const int16_t* samples, int32_t frames, std::vector<uint8_t>* out) = 0;
    // Encodes the partial packet left over and drains the codec.
    virtual bool Finish(std::vector<uint8_t>* out) = 0;
    int64_t framesOut = 0;  // frames the packets given out hold
};
// null when the encoder is missing or does not open for the input.
std::unique_ptr<Encoder> MakeEncoder(const std::string& encoder, int32_t channels, int32_t rate, int32_t bitRate);
// The same for a raw coded stream written on its own (no WAVE format; an encoder delay is the
// stream's own). `bitRate` in kbit/s; `channelMode` the MPEG mode of encoders that take one (0
// stereo, 1 joint stereo, 3 mono; -1 the encoder's own): null when the encoder cannot set it.
std::unique_ptr<Encoder> MakeStreamEncoder(const std::string& encoder, int32_t channels, int32_t rate, int32_t bitRate,
                                           int32_t channelMode = -1);

// Every WAVE format (18 bytes with its extra bytes) the encoder writes from 16-bit input, each
// opened to check: mono and stereo at the usual rates (`rate` among them) and, for encoders
// whose bit rate is free, at the usual bit rates. Ordered by rate, channels, bytes per second.
std::vector<std::vector<uint8_t>> WaveEncoderFormats(const std::string& encoder, int32_t rate);
// The layer's version (major, minor, micro) and its licence, for the codec dialog.
void LayerVersion(int32_t* major, int32_t* minor, int32_t* micro);
std::string LayerLicence();

// A media file of one coded sound stream, written by a container muxer ("asf", "rm") from
// interleaved 16-bit input at the stream's own rate and channel count.
struct MediaWriterSpec {
    std::string muxer, encoder;
    int32_t channels = 0, rate = 0, bitRate = 0;  // bit/s; 0 the encoder's own
    std::vector<std::pair<std::string, std::string>> tags;  // "title", "author", "copyright", "comment"
    // Named positions of the stream (seconds from its start), in increasing order: the container's
    // markers where it has them.
    std::vector<std::pair<double, std::string>> markers;
};
class MediaWriter {
public:
    virtual ~MediaWriter() = default;
    virtual bool Write(const int16_t* samples, int32_t frames) = 0;
    // Encodes the partial packet left over, drains the codec and closes the file; false when
    // anything written failed.
    virtual bool Finish() = 0;
};
// Null when the muxer or encoder is missing, does not open for the values, or the file cannot
// be created (what was created is left for the caller to remove).
std::unique_ptr<MediaWriter> OpenMediaWriter(const char* path, const MediaWriterSpec& spec);
// The muxer can be made.
bool HasMuxer(const char* muxer);
// The encoder opens at these values (bit rate in bit/s): its block align and bytes per second.
bool ProbeEncoder(const char* encoder, int32_t channels, int32_t rate, int32_t bitRate, int32_t* blockAlign,
                  int32_t* bytesPerSecond);

// 16-bit interleaved frames to another channel count and rate.
class Resampler {
public:
    virtual ~Resampler() = default;
    virtual bool Convert(const int16_t* samples, int32_t frames, std::vector<int16_t>* out) = 0;
    // Appends what the filter still holds.
    virtual bool Finish(std::vector<int16_t>* out) = 0;
};
std::unique_ptr<Resampler> MakeResampler(int32_t inChannels, int32_t inRate, int32_t outChannels, int32_t outRate);

}  // namespace codec
