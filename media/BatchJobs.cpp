/*
 * Runs batch audio conversion: files gathered into a BatchJob are read, processed in memory and
 * written to new files. SnapshotBatchJob turns the editable job into a BatchRunJob, and
 * RunBatchJobs checks each of those, then takes its files one at a time through reading,
 * restoration, format change, level and fades, and export. An Audio value carries the interleaved
 * floats between the stages. BatchControl carries progress out and the abort request in, which the
 * stages poll. The rest builds file lists, stores effect and format presets as little-endian
 * headers followed by raw structs, and moves float WAVE files in and out.
 */
#include "media/BatchJobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DSP/resample/RateConverter.h"
#include "DSP/restore/DcOffset.h"
#include "DSP/restore/Declip.h"
#include "core/AudioReader.h"
#include "engine/devices/SampleConvert.h"
#include "media/Exporter.h"
#include "media/ImportList.h"
#include "media/ReaderFactory.h"
#include "core/services/Service.h"
#include "platform/base/File.h"

namespace fs = std::filesystem;

// Tests can set Reached to follow or interrupt a run: RunBatchJobs calls it with -1 before each
// file, and ExportAudio with the block index after each block written. When it is unset, nothing
// is called.
KOR_TEST_SEAM(BatchRunSeam, BatchRunTestSeam)

namespace {

// The preset headers reserve 64 bytes for this text and its terminator. The longer of the two
// takes 63, so a longer text would run into the version word at offset 64.
constexpr char kEffectHeader[] = "Preset file for BatchProcessing-EffectSettings by Varox AG";
constexpr char kFormatHeader[] = "Preset file for BatchProcessing-FileFormatSettings by Varox AG";
constexpr uint32_t kPresetVersion = 0x00010001;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// The result keeps its leading dot and is lower case, so "Song.WAV" gives ".wav"; a name without
// an extension gives an empty string.
std::string Extension(const std::string& path) { return Lower(fs::path(path).extension().string()); }

// Writes byte by byte, so the stored order is little-endian whatever the host: 0x00010001 becomes
// 01 00 01 00.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads at most limit bytes and shrinks the vector to what arrived. A short file is not a failure,
// and a longer one is cut without notice, so callers must check the size themselves. False means
// only that the file could not be opened.
bool ReadAll(const std::string& path, std::vector<uint8_t>* data, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data->resize(limit);
    in.read(reinterpret_cast<char*>(data->data()), std::streamsize(limit));
    data->resize(size_t(in.gcount()));
    return true;
}
bool WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // Closing before the test flushes the buffer, so an error that shows up only then, such as a
    // full disk, is reported too.
    out.close();
    return bool(out);
}
// Checking the zero after the text refuses a header that merely begins with it. The 64-byte
// minimum keeps both accesses inside the data, as long as the text is shorter than that.
bool HeaderIs(const std::vector<uint8_t>& data, const char* text) {
    if (data.size() < 64) return false;
    const size_t n = std::strlen(text);
    return std::memcmp(data.data(), text, n) == 0 && data[n] == 0;
}

// A name part of the user's that cannot leave its folder.
bool SafeNamePart(const std::string& s) {
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s.find('\0') == std::string::npos;
}

// The source's samples as float frames.
struct Audio {
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bits = 16;
    bool isFloat = false;
    // Full scale is -1.0 to 1.0. The size is a multiple of channels, which Frames() relies on.
    std::vector<float> samples;  // interleaved
    int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};

// Loads the whole file into a, converting to float as it goes. Only mono or stereo passes, as
// integer PCM of 8 to 32 bits (tag 1) or 32-bit float (tag 3); later stages keep two-element
// arrays per channel and depend on that limit. An abort ends the loop early and still returns true
// with partial samples, so the caller must look at control->abort before using them.
bool ReadSource(const std::string& path, Audio* a, BatchControl* control, std::string* error) {
    int32_t kind = 0;
    std::unique_ptr<AudioReader2> reader(CreateAudioReader(path.c_str(), &kind, 0));
    if (!reader || reader->Open(path.c_str(), nullptr, 0, nullptr) != kReaderOk) {
        *error = "cannot be read";
        return false;
    }
    AudioReaderInfo info{};
    if (reader->GetInfo(&info, 0) != kReaderOk || !(info.ri_Valid & kRiFormat)) {
        reader->Close();
        *error = "cannot be read";
        return false;
    }
    const ReaderWaveFormat f = info.ri_Format;
    const int32_t bytes = f.wf_Bits / 8;
    if (f.wf_Channels < 1 || f.wf_Channels > 2 || f.wf_Rate < 1 || (f.wf_Tag != 1 && f.wf_Tag != 3) ||
        (f.wf_Tag == 3 && f.wf_Bits != 32) || bytes < 1 || bytes > 4) {
        reader->Close();
        *error = "has a format batch processing does not read";
        return false;
    }
    a->channels = f.wf_Channels;
    a->rate = int32_t(f.wf_Rate);
    a->bits = f.wf_Bits;
    a->isFloat = f.wf_Tag == 3;
    reader->Prepare(0, 0);
    const int32_t block = f.wf_Channels * bytes;
    // Holds 16384 whole frames, so a full read never splits a frame.
    std::vector<uint8_t> buffer(size_t(block) * 16384);
    int64_t pos = 0;
    for (;;) {
        if (control && control->abort) break;
        // The position is counted in frames while the result is counted in bytes, hence the
        // division by block below.
        const int32_t got = ReadFromAudioReader(reader.get(), buffer.data(), pos, int32_t(buffer.size()));
        const int32_t frames = got / block;
        if (frames <= 0) break;
        const size_t values = size_t(frames) * size_t(f.wf_Channels);
        const size_t at = a->samples.size();
        a->samples.resize(at + values);
        float* o = a->samples.data() + at;
        const uint8_t* s = buffer.data();
        for (size_t i = 0; i < values; ++i, s += bytes) {
            switch (bytes) {
                // 8-bit PCM is unsigned with its zero at 128: byte 0 gives -1.0, 128 gives 0.0 and
                // 255 gives about 0.992.
                case 1: o[i] = (float(s[0]) - 128.0f) / 128.0f; break;
                case 2: o[i] = float(int16_t(uint16_t(s[0] | s[1] << 8))) / 32768.0f; break;
                // The three bytes go into the top of a 32-bit word, and the signed shift back by 8
                // extends the sign. Bytes 00 00 80 become 0x80000000, then -8388608, then -1.0.
                case 3: o[i] = float(int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8) / 8388608.0f; break;
                default:
                    if (a->isFloat) std::memcpy(&o[i], s, 4);
                    else o[i] = float(double(int32_t(GetLe32(s))) / 2147483648.0);
            }
        }
        pos += frames;
        // A read that does not fill the buffer is taken as the end of the file, which saves a
        // further empty read.
        if (got < int32_t(buffer.size())) break;
    }
    reader->Release();
    reader->Close();
    // An aborted read may well be empty, so it is not reported as a file without samples.
    if (a->samples.empty() && !(control && control->abort)) {
        *error = "holds no samples";
        return false;
    }
    return true;
}

// Clipping and then DC-offset removal, on the samples as read: a rate or channel change first
// would smear the clipped runs, and an offset taken off first would move them below the clip
// level. The offsets are measured over the whole file.
void ApplyRestoration(const BatchEffectSettings& fx, Audio* a) {
    const int32_t ch = a->channels;
    const int64_t frames = a->Frames();
    if (fx.be_Flags & kBfxDeclip) {
        // The engine works at the 16-bit scale as the declipping dialog runs it.
        for (float& v : a->samples) v *= 32768.0f;
        DeclipBlock(a->samples.data(), frames, ch, 32768.0f, DeclipFromWords(fx.be_Declip));
        for (float& v : a->samples) v *= 1.0f / 32768.0f;
    }
    if ((fx.be_Flags & kBfxDcOffset) && frames > 0) {
        // One sum per channel, in double so that a long file does not lose small values. Two slots
        // suffice because ReadSource admits at most two channels.
        double sum[2] = {0, 0};
        for (int64_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < ch; ++c) sum[c] += double(a->samples[size_t(i * ch + c)]);
        // The removal works in the 16-bit scale.
        const double left = sum[0] / double(frames) * 32768.0, right = (ch == 2 ? sum[1] : sum[0]) / double(frames) * 32768.0;
        float threshold = 0;
        // The setting is a float kept as raw bits in a word, so it is copied rather than
        // converted. A preset file can hold any bits, and a value that is not finite falls back to
        // -90.
        std::memcpy(&threshold, &fx.be_DcSetting, 4);
        const DcRemoval dc = ChooseDcRemoval(left, right, std::isfinite(threshold) ? double(threshold) : -90.0,
                                             fx.be_DcOption != 0, ch == 1);
        // Back from the 16-bit scale to the unit scale of the samples before subtracting.
        const float off[2] = {float(dc.left / 32768.0), float(dc.right / 32768.0)};
        const bool take[2] = {dc.removeLeft, dc.removeRight};
        for (int64_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < ch; ++c)
                if (take[c]) a->samples[size_t(i * ch + c)] -= off[c];
    }
}

// Applies one gain, then the fades. Normalizing wins over volume when both flags are set. It runs
// after the channel and rate steps because those can change the peak, and because the fade lengths
// are worked out from the final rate.
void ApplyEffects(const BatchEffectSettings& fx, Audio* a) {
    float gain = 1.0f;
    if (fx.be_Flags & kBfxNormalize) {
        float peak = 0.0f;
        for (float v : a->samples) peak = std::max(peak, std::fabs(v));
        // Silence has no peak to scale from, so the gain stays 1 and there is no division by zero.
        // With a peak of 0.5 and a level of 1.0 the gain is 2.0.
        if (peak > 0.0f) gain = fx.be_NormLevel / peak;
    } else if (fx.be_Flags & kBfxVolume) {
        gain = fx.be_Volume;
    }
    if (gain != 1.0f)
        for (float& v : a->samples) v *= gain;
    const int64_t frames = a->Frames();
    // Fade lengths are given in frames at 44100 Hz and rescaled to the current rate: 2205 is 2205
    // frames at 44100 Hz and 2400 at 48000 Hz, 50 ms in both. A negative length counts as zero,
    // and none exceeds the file.
    auto fadeFrames = [&](int32_t len) { return std::min<int64_t>(frames, int64_t(std::max(len, 0)) * a->rate / 44100); };
    if (fx.be_Flags & kBfxFadeIn) {
        const int64_t n = fadeFrames(fx.be_FadeIn);
        // The ramp starts at exactly 0 and its last factor is (n - 1) / n, so the first frame past
        // the fade continues at full level. With n = 0 the loop, and so the division, is skipped.
        for (int64_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < a->channels; ++c) a->samples[size_t(i * a->channels + c)] *= float(double(i) / double(n));
    }
    if (fx.be_Flags & kBfxFadeOut) {
        const int64_t n = fadeFrames(fx.be_FadeOut);
        // Walks backwards from the last frame, which gets factor 0. If the file is shorter than
        // both fades together, they overlap and their factors multiply.
        for (int64_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < a->channels; ++c)
                a->samples[size_t((frames - 1 - i) * a->channels + c)] *= float(double(i) / double(n));
    }
}

// Mode 0 makes stereo by doubling a mono signal. The other modes make mono: 1 takes the left
// channel, 2 the right, and the rest the mean of both. Audio that already has the wanted channel
// count is left as it is.
void ApplyChannels(const BatchFormatSettings& fm, Audio* a) {
    if (!(fm.bf_Flags & kBfmChannels)) return;
    const int64_t frames = a->Frames();
    if (fm.bf_ChannelMode == 0) {
        if (a->channels == 2) return;
        std::vector<float> out(size_t(frames) * 2);
        for (int64_t i = 0; i < frames; ++i) out[size_t(2 * i)] = out[size_t(2 * i + 1)] = a->samples[size_t(i)];
        a->samples.swap(out);
        a->channels = 2;
        return;
    }
    if (a->channels == 1) return;
    std::vector<float> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        const float l = a->samples[size_t(2 * i)], r = a->samples[size_t(2 * i + 1)];
        out[size_t(i)] = fm.bf_ChannelMode == 1 ? l : fm.bf_ChannelMode == 2 ? r : (l + r) * 0.5f;
    }
    a->samples.swap(out);
    a->channels = 1;
}

// Resamples the whole file in blocks and sets a->rate. True also covers the case where nothing had
// to be done; false means the converter could not be set up, and the samples are then untouched.
bool ApplyRate(const BatchFormatSettings& fm, Audio* a) {
    if (!(fm.bf_Flags & kBfmRate) || fm.bf_Rate == a->rate) return true;
    RateConverter rc{};
    const bool high = (fm.bf_Flags & kBfmQualityMask) != 0;
    // Input frames per output frame: 48000 to 44100 gives about 1.088, so values above 1 shorten
    // the data.
    const double factor = double(a->rate) / double(fm.bf_Rate);
    if (!rc.Init(high ? 1 : 0, factor > 1.8 || factor < 0.55 ? 1 : 0)) return false;
    const int64_t inFrames = a->Frames();
    // The exact length the result must have. One second at 48000 Hz, 48000 frames, becomes 44100.
    const int64_t want = int64_t(std::llround(double(inFrames) / factor));
    std::vector<float> out;
    out.reserve(size_t(want + 64) * size_t(a->channels));
    constexpr int32_t kBlock = 8192;
    // Room for one block's output plus 256 spare frames, as a block may yield somewhat more than
    // the plain ratio. For 48000 to 44100 that is 7526 + 256 = 7782 frames.
    std::vector<float> o(size_t(int32_t(kBlock / factor) + 256) * size_t(a->channels));
    const int32_t maxOut = int32_t(o.size()) / a->channels;
    // The same converter object takes all blocks in order, each starting where the one before
    // ended.
    for (int64_t at = 0; at < inFrames; at += kBlock) {
        const int32_t n = int32_t(std::min<int64_t>(kBlock, inFrames - at));
        const int32_t made = std::min(maxOut, rc.Process(a->samples.data() + at * a->channels, o.data(), n, maxOut,
                                                         a->channels == 1 ? 1 : 0, factor));
        out.insert(out.end(), o.begin(), o.begin() + int64_t(made) * a->channels);
    }
    rc.Free();
    // The converter's total can differ from the computed length, so the tail is cut or filled with
    // silence.
    out.resize(size_t(want) * size_t(a->channels), 0.0f);
    a->samples.swap(out);
    a->rate = fm.bf_Rate;
    return true;
}

// Bit depth of a WAVE result: the one chosen in the format settings, otherwise that of the source.
// ExportAudio writes a depth of 32 as float, so a 32-bit integer source comes out as float as
// well.
int32_t TargetBits(const BatchFormatSettings& fm, const Audio& a) {
    if (fm.bf_Flags & kBfmBits) {
        switch (fm.bf_Flags & kBfmBitsMask) {
            case kBfm8: return 8;
            case kBfm24: return 24;
            case kBfmFloat: return 32;
            default: return 16;
        }
    }
    return a.isFloat ? 32 : a.bits;
}

// Writes the samples through the job's exporter into path; false with *error on failure or
// abort (the caller removes the file).
bool ExportAudio(const BatchRunJob& job, const Audio& a, const std::string& path, BatchControl* control,
                 std::string* error) {
    // Exporters other than WAVE are fed 16-bit integers whatever depth is set.
    const bool otherKind = (job.format.bf_Flags & kBfmFormat) && job.format.bf_Kind != kKindWave;
    const int32_t kind = (job.format.bf_Flags & kBfmFormat) ? job.format.bf_Kind : kKindWave;
    std::unique_ptr<VideoExport2> ex(CreateExporter(kind));
    if (!ex) {
        *error = std::string("no exporter for ") + GetExportKindName(kind);
        return false;
    }
    const int32_t bits = otherKind ? 16 : TargetBits(job.format, a);
    // Depths above 16 bits are handed over as floats to keep their precision. An 8-bit target
    // still gets 16-bit samples here, and the format passed to Configure names the depth to write.
    const bool floatIn = !otherKind && bits > 16;
    ReaderWaveFormat src{};
    src.wf_Tag = floatIn ? 3 : 1;
    src.wf_Channels = uint16_t(a.channels);
    src.wf_Rate = uint32_t(a.rate);
    src.wf_Bits = uint16_t(floatIn ? 32 : 16);
    src.wf_BlockAlign = uint16_t(a.channels * src.wf_Bits / 8);
    src.wf_AvgBytes = src.wf_Rate * src.wf_BlockAlign;
    ex->SetStreamInfo(&src, 0);
    // Stored options describe the target completely, so they take the place of the WAVE format
    // built below; they count only while the job's own format setting is on.
    if (job.hasOptions && (job.format.bf_Flags & kBfmFormat)) {
        ex->SetOptions(job.options.data(), int32_t(job.options.size()));
        ex->SetStreamInfo(&src, 0);
    } else if (kind == kKindWave) {
        ReaderWaveFormat t{};
        t.wf_Tag = bits == 32 ? 3 : 1;
        t.wf_Channels = src.wf_Channels;
        t.wf_Rate = src.wf_Rate;
        t.wf_Bits = uint16_t(bits);
        t.wf_BlockAlign = uint16_t(a.channels * bits / 8);
        t.wf_AvgBytes = t.wf_Rate * t.wf_BlockAlign;
        ex->Configure(&t, nullptr, 0);
    }
    if (OpenExporter(ex.get(), path.c_str(), &src) != kReaderOk) {
        *error = "the result cannot be written";
        return false;
    }
    // The random state lives in this frame and starts from the same value for every file. It is
    // declared before the scope so that it outlives it.
    uint32_t noise = 0x1234567u;
    EngineRandomScope scope(&noise);
    const int64_t frames = a.Frames();
    constexpr int64_t kBlock = 32768;
    std::vector<int16_t> pcm;
    for (int64_t at = 0; at < frames; at += kBlock) {
        // Aborting leaves *error empty: the caller sees control->abort and discards the partial
        // file rather than reporting a failure.
        if (control && control->abort) {
            ex.reset();
            return false;
        }
        const int32_t n = int32_t(std::min(kBlock, frames - at));
        const float* s = a.samples.data() + at * a.channels;
        // The block points straight at the float samples; for 16-bit input the pointer is replaced
        // below by the converted copy, which must live until Write returns.
        ExportBlock b{kExportAudioFrames, at, s, n, nullptr};
        if (!floatIn) {
            pcm.resize(size_t(n) * size_t(a.channels));
            ConvertFloatToPcm16(s, pcm.data(), n * a.channels);
            b.eb_Data = pcm.data();
        }
        if (ex->Write(b) != kReaderOk) {
            *error = "the result cannot be written";
            return false;
        }
        if (BatchRunTestSeam.Reached) BatchRunTestSeam.Reached(control ? control->done.load() : 0, int32_t(at / kBlock));
    }
    // The result of Close counts as much as that of the writes: only after it succeeds may the
    // caller rename the file into place.
    if (ex->Close(nullptr) != kReaderOk) {
        *error = "the result cannot be written";
        return false;
    }
    return true;
}

}  // namespace

// Writes a plain 32-bit float WAVE file with a fixed 44-byte header. Values pass through unscaled
// and unclipped, so samples beyond full scale survive a round trip through ReadBatchFloatWave.
bool WriteBatchFloatWave(const std::string& path, const std::vector<float>& samples, int32_t channels, int32_t rate) {
    if (channels < 1 || rate < 1) return false;
    const uint64_t data = uint64_t(samples.size()) * 4;
    // Both size fields are 32 bits wide, and the RIFF one also counts 36 bytes of header: 4 for
    // "WAVE", 24 for the format chunk and 8 for the data chunk's head. Larger data is refused
    // before the file is created.
    if (data > 0xFFFFFF00u - 36) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [&](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [&](uint32_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    u32(uint32_t(36 + data));
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3);
    u16(uint32_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 4));
    u16(uint32_t(channels * 4));
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(uint32_t(data));
    const bool written = std::fwrite(samples.data(), 4, samples.size(), f) == samples.size();
    // fclose runs first so that the file is closed even when the write failed, and its own result
    // catches errors from the final flush.
    return std::fclose(f) == 0 && written;
}

// Walks the chunks until the data chunk and accepts only 32-bit float with one or two channels.
// The output arguments may already have been changed when it returns false.
bool ReadBatchFloatWave(const std::string& path, std::vector<float>* samples, int32_t* channels, int32_t* rate) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    auto le32 = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
    uint8_t head[12];
    bool ok = std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    bool format = false, done = false;
    // The limit of 64 chunks ends the walk on a file that never reaches its data.
    for (int chunks = 0; ok && !done && chunks < 64; ++chunks) {
        uint8_t c[8];
        if (std::fread(c, 1, 8, f) != 8) break;
        const uint32_t size = le32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            ok = size >= 16 && std::fread(fmt, 1, 16, f) == 16;
            if (!ok) break;
            *channels = fmt[2] | fmt[3] << 8;
            *rate = int32_t(le32(fmt + 4));
            ok = (fmt[0] | fmt[1] << 8) == 3 && (fmt[14] | fmt[15] << 8) == 32 && *channels >= 1 && *channels <= 2 && *rate > 0;
            format = ok;
            // Skips the rest of a format chunk longer than 16 bytes, plus the pad byte RIFF adds
            // after an odd size: size 18 skips 2 bytes, size 17 skips 1 + 1.
            std::fseek(f, long(size - 16 + (size & 1)), SEEK_CUR);
        } else if (std::memcmp(c, "data", 4) == 0) {
            // The data can only be interpreted once a format chunk has been accepted, so data that
            // comes first fails the read.
            ok = format;
            if (!ok) break;
            samples->resize(size / 4);
            // A file cut short yields the samples actually present instead of trailing zeros.
            samples->resize(std::fread(samples->data(), 4, samples->size(), f));
            done = true;
        } else {
            std::fseek(f, long(size + (size & 1)), SEEK_CUR);
        }
    }
    std::fclose(f);
    return ok && done;
}

BatchJob::BatchJob() { InitBatchJobDefaults(this); }
BatchJob::~BatchJob() = default;
BatchJob::BatchJob(BatchJob&&) noexcept = default;
BatchJob& BatchJob::operator=(BatchJob&&) noexcept = default;

// Sets a job to a known starting state and drops its exporter. The file list, total size, name
// parts and destination folder are left alone.
void InitBatchJobDefaults(BatchJob* job) {
    job->effects = BatchEffectSettings{};
    job->effects.be_NormLevel = 1.0f;
    job->effects.be_Volume = 1.0f;
    job->effects.be_FadeIn = 2205;
    job->effects.be_FadeOut = 2205;
    const float one = 1.0f;
    const double oneD = 1.0;
    // These settings are an array of 32-bit words with mixed contents, so float and double values
    // go in as raw bits through memcpy.
    uint32_t* w = job->effects.be_Stretch;
    w[0] = 1;  // Standard
    std::memcpy(&w[1], &one, 4);
    w[2] = 0, w[3] = 1, w[4] = 24, w[5] = 900, w[6] = 3, w[7] = 50;
    // A double fills two words, 8 and 9, which is why the next setting is word 10.
    std::memcpy(&w[8], &oneD, 8);
    w[10] = 0;
    DeclipToWords(DeclipParams(), job->effects.be_Declip);
    const float dcThreshold = -90.0f;
    std::memcpy(&job->effects.be_DcSetting, &dcThreshold, 4);
    job->effects.be_DcOption = 1;
    job->format = BatchFormatSettings{0x20201, 0, 44100, kKindWave, 0};
    job->exporter.reset();
    job->destFlags = kBdFolder;
}

bool IsBatchAudioFile(const std::string& path) {
    static const char* const kExt[] = {".wav", ".mp3", ".mpg", ".mpeg", ".mus", ".wma", ".asf", ".aif", ".aiff", ".ogg", ".avi"};
    const std::string e = Extension(path);
    for (const char* x : kExt)
        if (e == x) return true;
    return false;
}

// The checks run in a fixed order, and the first that applies decides the answer. MIDI is
// recognized by extension alone, before the disk is touched, so that the caller can collect those
// files separately.
BatchAddResult AddBatchFile(BatchJob* job, const std::string& path) {
    if (Extension(path) == ".mid") return kBatchMidi;
    std::error_code ec;
    // Made absolute and freed of "." and ".." so that one file reached by different spellings is
    // found as a duplicate, and so that the list does not depend on the current folder later.
    const std::string full = fs::absolute(path, ec).lexically_normal().string();
    if (ec) return kBatchMissing;
    const std::string lower = Lower(full);
    // The comparison ignores case, so "A.wav" and "a.wav" in one folder count as the same file.
    for (const std::string& f : job->files)
        if (Lower(f) == lower) return kBatchDuplicate;
    if (!fs::is_regular_file(full, ec)) return kBatchMissing;
    const uintmax_t size = fs::file_size(full, ec);
    if (ec || size == 0) return kBatchEmpty;
    job->files.push_back(full);
    job->totalSize += size;
    return kBatchAdded;
}

// Takes a folder, a playlist or a single file and returns how many files were newly added.
// Duplicates, missing and empty files are not counted; MIDI files are appended to midi when it is
// given.
int32_t AddBatchSource(BatchJob* job, const std::string& path, std::vector<std::string>* midi,
                       const std::function<bool()>& keepGoing) {
    std::error_code ec;
    int32_t added = 0;
    auto one = [&](const std::string& p) {
        const BatchAddResult r = AddBatchFile(job, p);
        if (r == kBatchAdded) ++added;
        if (r == kBatchMidi && midi) midi->push_back(p);
    };
    if (fs::is_directory(path, ec)) {
        std::vector<std::string> entries;
        for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec)) entries.push_back(it->path().string());
        }
        // Directory iteration has no defined order; sorting makes the list the same each time.
        std::sort(entries.begin(), entries.end());
        for (const std::string& e : entries) {
            // Asked before each entry of a folder, so a cancel keeps what has been added up to
            // then.
            if (keepGoing && !keepGoing()) break;
            if (Extension(e) == ".m3u" || IsBatchAudioFile(e) || Extension(e) == ".mid") {
                // A playlist inside a folder is expanded by a recursive call, and its own count is
                // added to this one.
                if (Extension(e) == ".m3u") added += AddBatchSource(job, e, midi, keepGoing);
                else one(e);
            }
        }
        return added;
    }
    if (Extension(path) == ".m3u") {
        std::vector<PlaylistEntry> entries;
        if (!ReadPlaylistFile(path, &entries)) return 0;
        // Entries go to AddBatchFile without the extension filter used for folders. Those that are
        // not files, or whose file is gone, are passed over.
        for (const PlaylistEntry& e : entries)
            if (e.pe_Kind == PlaylistEntry::kFile && fs::exists(e.pe_Path, ec)) one(e.pe_Path);
        return added;
    }
    if (IsBatchAudioFile(path) || Extension(path) == ".mid") one(path);
    return added;
}

void RemoveBatchFile(BatchJob* job, size_t index) {
    if (index >= job->files.size()) return;
    std::error_code ec;
    const uintmax_t size = fs::file_size(job->files[index], ec);
    // The size is read again from disk and may have grown since the file was added. Limiting it to
    // the total keeps the unsigned value from wrapping; if the file is gone, the total stays as it
    // is.
    if (!ec) job->totalSize -= std::min<uint64_t>(job->totalSize, size);
    job->files.erase(job->files.begin() + std::ptrdiff_t(index));
}

bool SaveBatchList(const BatchJob& job, const std::string& path) {
    std::string text;
    for (const std::string& f : job.files) text += f + "\r\n";
    return WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string GetBatchFolder() {
    const std::string folder = plat::DataFolder() + "Batch/";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

// Layout: header text in bytes 0 to 63, version at 64, size of the settings at 68, then the
// settings as raw bytes from 72. Changing the struct's size therefore makes ReadBatchEffectPreset
// refuse older files.
bool WriteBatchEffectPreset(const std::string& path, const BatchEffectSettings& fx) {
    std::vector<uint8_t> data(72 + sizeof fx, 0);
    std::memcpy(data.data(), kEffectHeader, sizeof kEffectHeader);
    PutLe32(&data[64], kPresetVersion);
    PutLe32(&data[68], uint32_t(sizeof fx));
    BatchEffectSettings copy = fx;
    copy.be_Flags &= ~uint32_t(kBfxNoise);  // its settings stay in the noise reduction's own presets
    std::memcpy(&data[72], &copy, sizeof copy);
    return WriteAll(path, data);
}

// Returns 1 when read, 0 when the file cannot be opened and -1 when it is not an effect preset of
// this size. *fx changes only on 1.
int32_t ReadBatchEffectPreset(const std::string& path, BatchEffectSettings* fx) {
    std::vector<uint8_t> data;
    if (!ReadAll(path, &data, 72 + sizeof *fx)) return 0;
    if (!HeaderIs(data, kEffectHeader) || data.size() < 72 || GetLe32(&data[68]) != sizeof *fx) return -1;
    // Starting from the current settings means a file that ends early leaves the fields it does
    // not reach at their present values.
    BatchEffectSettings copy = *fx;
    std::memcpy(&copy, &data[72], std::min(sizeof copy, data.size() - 72));
    // The name comes from a file and may lack its terminator; later code reads it as a C string.
    copy.be_MasterPreset[sizeof copy.be_MasterPreset - 1] = 0;
    // Normalize and volume exclude each other, and normalize is kept, in line with ApplyEffects.
    if ((copy.be_Flags & (kBfxNormalize | kBfxVolume)) == (kBfxNormalize | kBfxVolume)) copy.be_Flags &= ~uint32_t(kBfxVolume);
    *fx = copy;
    return 1;
}

// Layout: text at 0, version at 64, size of the settings at 68, size of the options at 72,
// settings from 76 and the exporter's options from 96. A job without an exporter, or whose
// exporter gives no options, is stored with an options size of 0.
bool WriteBatchFormatPreset(const std::string& path, const BatchJob& job) {
    const void* options = nullptr;
    int32_t n = 0;
    if (job.exporter && job.exporter->GetOptions(&options, &n) != kReaderOk) n = 0;
    n = std::clamp(n, 0, kBatchMaxOptions);
    std::vector<uint8_t> data(96 + size_t(n), 0);
    std::memcpy(data.data(), kFormatHeader, sizeof kFormatHeader);
    PutLe32(&data[64], kPresetVersion);
    PutLe32(&data[68], uint32_t(sizeof job.format));
    PutLe32(&data[72], uint32_t(n));
    std::memcpy(&data[76], &job.format, sizeof job.format);
    if (n > 0 && options) std::memcpy(&data[96], options, size_t(n));
    return WriteAll(path, data);
}

// Returns the same codes as ReadBatchEffectPreset. The options are tried on a new exporter first,
// and the job is changed only after that succeeds, so a refused preset leaves it whole.
int32_t ReadBatchFormatPreset(const std::string& path, BatchJob* job) {
    std::vector<uint8_t> data;
    if (!ReadAll(path, &data, 96 + kBatchMaxOptions + 1)) return 0;
    if (!HeaderIs(data, kFormatHeader) || data.size() < 96 || GetLe32(&data[68]) != sizeof job->format) return -1;
    const uint32_t n = GetLe32(&data[72]);
    if (n > uint32_t(kBatchMaxOptions) || data.size() < 96 + size_t(n)) return -1;
    BatchFormatSettings f{};
    std::memcpy(&f, &data[76], sizeof f);
    std::unique_ptr<VideoExport2> ex;
    if (n > 0) {
        ex.reset(CreateExporter(f.bf_Kind));
        if (!ex || ex->SetOptions(&data[96], int32_t(n)) != kReaderOk) return -1;
    }
    job->format = f;
    // This word's stored value is not taken over from the file.
    job->format.bf_ObjectWord = 0;
    job->exporter = std::move(ex);
    return 1;
}

// Copies what a run needs, so later edits to the job's lists and settings do not reach it. The
// exporter itself is not shared: its options are copied as bytes, and ExportAudio gives them to a
// new exporter for each file.
BatchRunJob SnapshotBatchJob(const BatchJob& job) {
    BatchRunJob r;
    r.files = job.files;
    r.effects = job.effects;
    r.format = job.format;
    r.destFlags = job.destFlags;
    r.destFolder = job.destFolder;
    r.prefix = job.prefix;
    r.suffix = job.suffix;
    r.noise = job.noiseStep;
    const void* options = nullptr;
    int32_t n = 0;
    if (job.exporter && job.exporter->GetOptions(&options, &n) == kReaderOk && options && n > 0) {
        const uint8_t* p = static_cast<const uint8_t*>(options);
        r.options.assign(p, p + std::min(n, kBatchMaxOptions));
        r.hasOptions = true;
    }
    return r;
}

// Returns an empty string when the job can run, otherwise the reason to show. RunBatchJobs calls
// it before a job's first file, so a refused job reads and writes nothing.
std::string CheckBatchJob(const BatchRunJob& job) {
    struct Missing { uint32_t bit; const char* name; bool made; };
    const Missing missing[] = {{kBfxStretch, "Timestretching / Pitchshift", job.stretch != nullptr},
                               {kBfxNoise, "Noise Reduction", job.noise != nullptr}};
    for (const Missing& m : missing)
        if ((job.effects.be_Flags & m.bit) && !m.made)
            return std::string("\"") + m.name + "\" is not set up for batch processing (its \"Setup...\")";
    // A preset name without a loaded mixer step means loading failed; running on would silently
    // leave out its effect.
    if (job.effects.be_MasterPreset[0] && !job.master)
        return std::string("The mixer master preset \"") + job.effects.be_MasterPreset + "\" cannot be read";
    if (!SafeNamePart(job.prefix) || !SafeNamePart(job.suffix))
        return "The file name prefix and suffix may not hold '/' or '\\'";
    const uint32_t mode = job.destFlags & kBdModeMask;
    if (mode != kBdReplace && mode != kBdBeside && mode != kBdFolder) return "No destination chosen";
    if (mode == kBdFolder) {
        std::error_code ec;
        if (job.destFolder.empty() || !fs::is_directory(job.destFolder, ec))
            return "The destination folder \"" + job.destFolder + "\" does not exist";
    }
    return {};
}

// Works out the result's path without touching the disk. An empty return means failure, with the
// reason in *error when given. Example: /music/Album/one.wav with prefix "a_", folder /out,
// subfolders on and no format set gives /out/Album/a_one.wav.
std::string BatchDestinationPath(const BatchRunJob& job, const std::string& source, std::string* error) {
    const fs::path src(source);
    const int32_t kind = (job.format.bf_Flags & kBfmFormat) ? job.format.bf_Kind : kKindWave;
    const std::string ext = (job.format.bf_Flags & kBfmFormat) ? Lower(GetExportExtension(kind)) : src.extension().string();
    const uint32_t mode = job.destFlags & kBdModeMask;
    // Replacing keeps folder and base name and ignores prefix and suffix; only the extension may
    // change.
    if (mode == kBdReplace) return (src.parent_path() / (src.stem().string() + ext)).string();
    if (!SafeNamePart(job.prefix) || !SafeNamePart(job.suffix)) {
        if (error) *error = "the name would leave the destination folder";
        return {};
    }
    const std::string name = job.prefix + src.stem().string() + job.suffix + ext;
    if (name.empty() || name == "." || name == "..") {
        if (error) *error = "no file name";
        return {};
    }
    fs::path folder = mode == kBdBeside ? src.parent_path() : fs::path(job.destFolder);
    if (mode == kBdFolder && (job.destFlags & kBdSubFolders)) {
        const std::string sub = src.parent_path().filename().string();
        if (!sub.empty() && sub != "." && sub != ".." && SafeNamePart(sub)) folder /= sub;
    }
    return (folder / name).lexically_normal().string();
}

// Runs the jobs in order on the calling thread. A failing file is noted in failures and the run
// goes on; only an abort stops it, and files already finished stay in place. Unlike in the
// helpers, control must not be null here.
BatchRunResult RunBatchJobs(const std::vector<BatchRunJob>& jobs, BatchControl* control) {
    BatchRunResult result;
    // Collects the sources of all jobs up front, as an early job must not overwrite a file that a
    // later one still has to read. Canonical paths make links and different spellings compare
    // equal.
    std::vector<std::string> sources;
    int32_t total = 0;
    for (const BatchRunJob& j : jobs) {
        total += int32_t(j.files.size());
        for (const std::string& f : j.files) {
            std::error_code ec;
            sources.push_back(fs::weakly_canonical(f, ec).string());
        }
    }
    control->total = total;
    control->done = 0;
    auto notify = [&] {
        if (control->notify) control->notify();
    };
    for (const BatchRunJob& job : jobs) {
        const std::string refused = CheckBatchJob(job);
        if (!refused.empty()) {
            for (const std::string& f : job.files) result.failures.push_back(f + ": " + refused);
            // Refused files count as done, so that progress still reaches the total.
            control->done += int32_t(job.files.size());
            notify();
            continue;
        }
        for (const std::string& source : job.files) {
            if (BatchRunTestSeam.Reached) BatchRunTestSeam.Reached(control->done, -1);
            if (control->abort) break;
            std::string error;
            const std::string target = BatchDestinationPath(job, source, &error);
            std::error_code ec;
            const std::string canonSource = fs::weakly_canonical(source, ec).string();
            bool ok = !target.empty();
            const std::string canonTarget = ok ? fs::weakly_canonical(target, ec).string() : std::string();
            const bool replacing = (job.destFlags & kBdModeMask) == kBdReplace;
            // Applies in replace mode too: with one.mp3 and one.wav both listed and WAVE as the
            // target, the result of one.mp3 would land on one.wav, so it is refused.
            if (ok && canonTarget != canonSource &&
                std::find(sources.begin(), sources.end(), canonTarget) != sources.end()) {
                ok = false;
                error = "its result would overwrite the source file " + target;
            } else if (ok && canonTarget == canonSource && !replacing) {
                ok = false;
                error = "its result would overwrite the source file";
            }
            if (ok) fs::create_directories(fs::path(target).parent_path(), ec);
            Audio audio;
            if (ok) ok = ReadSource(source, &audio, control, &error);
            // The format first, so that a level asked for is the level of the result.
            auto step = [&](const std::shared_ptr<BatchAudioStep>& s, uint32_t bit, const char* what) {
                // A step is skipped once an earlier one has failed, on abort, when its flag is off
                // or when it was never set up. This keeps the first error as the one reported.
                if (!ok || control->abort || !(job.effects.be_Flags & bit) || !s) return;
                ok = s->Run(&audio.samples, audio.channels, audio.rate, control->abort, &error);
                if (ok && audio.samples.empty()) ok = false, error = std::string("holds no samples after ") + what;
            };
            // The stretch first: the restoration works on what the result will hold.
            step(job.stretch, kBfxStretch, "the time stretching");
            if (ok && !control->abort) ApplyRestoration(job.effects, &audio);
            step(job.noise, kBfxNoise, "the noise reduction");
            // The master preset: the restored source mixed through the preset's mixer.
            if (ok && !control->abort && job.effects.be_MasterPreset[0] && job.master) {
                ok = job.master->Run(&audio.samples, audio.channels, audio.rate, control->abort, &error);
                if (ok && audio.samples.empty()) ok = false, error = "holds no samples after the mixer master preset";
            }
            if (ok && !control->abort) {
                ApplyChannels(job.format, &audio);
                if (!ApplyRate(job.format, &audio)) {
                    ok = false;
                    error = "no memory for the rate conversion";
                }
                ApplyEffects(job.effects, &audio);
            }
            // The result is written beside its place and renamed over it once closed.
            const std::string temp = ok ? target + ".kbatch~" : std::string();
            if (ok && !control->abort) ok = ExportAudio(job, audio, temp, control, &error);
            // Also catches an abort during reading or processing, whose partial samples must not
            // be taken for a result. The file is neither counted as done nor listed as a failure.
            if (control->abort) {
                if (!temp.empty()) ::unlink(temp.c_str());
                break;
            }
            if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
                ok = false;
                error = "the result cannot be renamed to " + target;
            }
            if (!ok) {
                if (!temp.empty()) ::unlink(temp.c_str());
                result.failures.push_back(source + ": " + error);
            } else {
                ++result.written;
                // The source is deleted only after the result stands under its final name. When
                // replacing in place the rename has already taken the source's path, so deleting
                // it here would remove the result; when not replacing, the check above has ruled
                // out equal paths.
                if (replacing && canonTarget != canonSource) ::unlink(source.c_str());
                else if (!replacing && (job.destFlags & kBdDeleteSources)) ::unlink(source.c_str());
            }
            ++control->done;
            notify();
        }
        // The break above leaves only the file loop; this one ends the remaining jobs.
        if (control->abort) break;
    }
    result.aborted = control->abort;
    notify();
    return result;
}
