// MPEG audio (Layer I, II, III) for the MP3 reader (kind 1) and the MPEG reader (kind 2): our own
// frame walk gives the table of frame offsets; libmpg123, opened at run time and fed frame by
// frame, decodes to 16-bit PCM.
#include <mpg123.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "media/MediaFile.h"
#include "media/ReaderFactory.h"
#include "media/RuntimeLibrary.h"
#include "platform/base/File.h"
#include "platform/base/Untraced.h"

namespace {

struct FrameHeader {
    int32_t version;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int32_t layer;    // 1..3
    int32_t kbit;
    int32_t rate;
    int32_t channels;
    int32_t bytes;    // whole frame
    int32_t samples;  // per channel
    int32_t bitrateIndex;
    // The header's bits that SameStream compares: version and layer (with the sync), rate.
    uint8_t streamBits;
    uint8_t rateBits;
};

constexpr int16_t kKbit[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

bool ParseHeader(const uint8_t* h, FrameHeader* out) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int32_t v = (h[1] >> 3) & 3, l = (h[1] >> 1) & 3, b = h[2] >> 4, r = (h[2] >> 2) & 3;
    if (v == 1 || l == 0 || b == 0 || b == 15 || r == 3) return false;
    FrameHeader f{};
    f.version = v == 3 ? 1 : v == 2 ? 2 : 3;
    f.layer = 4 - l;
    f.bitrateIndex = b;
    f.kbit = kKbit[f.version == 1 ? 0 : 1][f.layer - 1][b];
    f.rate = kRates[f.version - 1][r];
    f.channels = (h[3] >> 6) == 3 ? 1 : 2;
    f.streamBits = uint8_t(h[1] & 0xFE);
    f.rateBits = uint8_t(r);
    const int32_t pad = (h[2] >> 1) & 1;
    if (f.layer == 1) {
        f.bytes = (12 * f.kbit * 1000 / f.rate + pad) * 4;
        f.samples = 384;
    } else {
        const int32_t k = f.layer == 3 && f.version != 1 ? 72 : 144;
        f.bytes = k * f.kbit * 1000 / f.rate + pad;
        f.samples = f.layer == 3 && f.version != 1 ? 576 : 1152;
    }
    if (f.bytes < 21) return false;
    *out = f;
    return true;
}

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.rate == b.rate;
}

// libmpg123's entries, bound once per process.
struct Mpg123 {
    RuntimeLibrary lib{"libmpg123.so.0"};
    decltype(&mpg123_init) init = nullptr;
    decltype(&mpg123_new) create = nullptr;
    decltype(&mpg123_delete) destroy = nullptr;
    decltype(&mpg123_param) param = nullptr;
    decltype(&mpg123_format_none) formatNone = nullptr;
    decltype(&mpg123_format) format = nullptr;
    decltype(&mpg123_open_feed) openFeed = nullptr;
    decltype(&mpg123_decode) decode = nullptr;
    decltype(&mpg123_close) close = nullptr;
    bool ok = false;
    Mpg123() {
        ok = lib.Bind(init, "mpg123_init") && lib.Bind(create, "mpg123_new") && lib.Bind(destroy, "mpg123_delete") &&
             lib.Bind(param, "mpg123_param") && lib.Bind(formatNone, "mpg123_format_none") &&
             lib.Bind(format, "mpg123_format") && lib.Bind(openFeed, "mpg123_open_feed") &&
             lib.Bind(decode, "mpg123_decode") && lib.Bind(close, "mpg123_close");
        if (ok) ok = init() == MPG123_OK;
    }
    ~Mpg123() {
        for (mpg123_handle* h : spare) destroy(h);
    }

    // A decoder set up for one stream format: a spare one when there is one (a decoder is a
    // large block, and making one per file was most of the cost of opening a short file).
    mpg123_handle* Take(int32_t rate, int32_t channels) {
        mpg123_handle* h = nullptr;
        {
            std::lock_guard<std::mutex> guard(spareLock);
            if (!spare.empty()) {
                h = spare.back();
                spare.pop_back();
            }
        }
        if (!h) {
            int err = 0;
            h = create(nullptr, &err);
            if (!h) return nullptr;
        }
        // Everything a reader sets is set again, so nothing of the last file's setting stays.
        param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0.0);
        param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
        formatNone(h);
        format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
        return h;
    }
    // The decoder's stream is closed (its buffers and frame state reset) before it is kept.
    void Give(mpg123_handle* h) {
        if (!h) return;
        close(h);
        std::lock_guard<std::mutex> guard(spareLock);
        if (spare.size() < kSpareDecoders) {
            spare.push_back(h);
            return;
        }
        destroy(h);
    }

private:
    static constexpr size_t kSpareDecoders = 4;
    std::mutex spareLock;
    std::vector<mpg123_handle*> spare;
};

// Null when the library is missing or hidden. Kept for the process once loaded, with its
// spare decoders; a failure is not kept, so a library installed later is found.
std::shared_ptr<Mpg123> MpegAudioLibrary() {
    if (IsRuntimeLibraryHidden("libmpg123.so.0")) return nullptr;
    static std::mutex lock;
    static std::shared_ptr<Mpg123> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared) {
        auto l = std::make_shared<Mpg123>();
        if (!l->ok) return nullptr;
        shared = l;
    }
    return shared;
}

// How many of the n bytes at p are 0xFF before the first that is not. Untraced: its compares
// are of eight bytes at once and say nothing of the input the frame search does not.
[[gnu::noinline]] KOR_UNTRACED size_t LengthOfFF(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        if (const uint64_t d = ~x) return i + size_t(std::countr_zero(d) / 8);
    }
    while (i < n && p[i] == 0xFF) ++i;
    return i;
}

uint32_t MpegAudioLe32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

constexpr int64_t kSearchBytes = 1 << 20;
constexpr int32_t kLeadFrames = 6;

class MpegReader final : public AudioReader2 {
public:
    // An information-only reader opens as any other: its frame search is what it needs anyway.
    MpegReader(int32_t kind, int32_t /*infoOnly*/) : kind_(kind) {}
    ~MpegReader() override { Close(); }

    int32_t Probe(const char* path) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (open_) return 0;
        MediaFile f;
        probedPath_.clear();
        if (!f.Open(path) || !FindStart(f)) return 1;
        if (plat::FileLastWriteTime(path, &probedWritten_)) {
            probedPath_ = path;
            probedSize_ = f.Size();
        }
        // The MP3 reader leaves files of 80 kbit/s or less to the information dialog unless the
        // chained frames confirmed the sync (FindStart asks for that always).
        estimate_ = first_.kbit > 0 ? (end_ - start_) * 8 / (int64_t(first_.kbit) * 1000) * first_.rate : 0;
        described_ = true;
        return 0;
    }

    int32_t Open(const char* path, const ReaderExtraBlock* cached, int32_t, WorkSimpleCallback* progress) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (open_) return kReaderFailed;
        lib_ = MpegAudioLibrary();
        if (!lib_ || !file_.Open(path) || !(ProbedAsItIs(path) || FindStart(file_))) {
            CloseLocked();
            return kReaderFailed;
        }
        if (!(cached && cached->eb_Kind == kExtraFrameTable && TakeTable(*cached)) && !BuildTable(progress)) {
            CloseLocked();
            return kReaderFailed;
        }
        if (table_.size() < 3 && kind_ == kKindMp3) {
            CloseLocked();
            return kReaderFailed;
        }
        if (table_.empty()) {
            CloseLocked();
            return kReaderFailed;
        }
        described_ = open_ = true;
        return kReaderOk;
    }

    int32_t Close() override {
        std::lock_guard<std::mutex> guard(lock_);
        CloseLocked();
        return kReaderOk;
    }

    int32_t GetInfo(AudioReaderInfo* info, int32_t) override {
        if (!info) return kReaderNoPointer;
        if (!described_) return kReaderFailed;
        const int32_t ch = first_.channels;
        info->ri_Format = ReaderWaveFormat{1, uint16_t(ch), uint32_t(first_.rate), uint32_t(first_.rate * ch * 2),
                                           uint16_t(ch * 2), 16, 0};
        info->ri_Length = open_ ? int64_t(table_.size()) * first_.samples : estimate_;
        info->ri_BitRate = first_.kbit;
        if (kind_ == kKindMp3) {
            info->ri_Valid = open_ ? 0xFB : 0xB3;
            info->ri_FileKind = kRfMp3;
        } else {
            info->ri_Valid = 0xF3;
            info->ri_FileKind = first_.layer == 2 && first_.version == 1   ? kRfMpeg1Layer2
                                : first_.layer == 1 && first_.version != 1 ? kRfMpeg2Layer1
                                : first_.layer == 2 && first_.version != 1 ? kRfMpeg2Layer2
                                                                           : kRfMpeg;
        }
        std::snprintf(info->ri_Description, sizeof info->ri_Description, "%d Hz, %s, %d kBit/s", first_.rate,
                      ch == 1 ? "Mono" : "Stereo", first_.kbit);
        if (open_) {
            info->ri_ExtraKind = kExtraFrameTable;
            info->ri_ExtraBytes = int32_t(table_.size() * 4);
            info->ri_Extra = table_.data();
        }
        return kReaderOk;
    }

    int32_t Read(int64_t pos, void* buffer, int32_t* bytes, int32_t) override {
        if (!buffer || !bytes || *bytes < 0 || pos < 0) return kReaderFailed;
        std::lock_guard<std::mutex> guard(lock_);
        if (!open_) return kReaderFailed;
        const int32_t align = first_.channels * 2;
        const int64_t total = int64_t(table_.size()) * first_.samples;
        const int64_t want = std::min<int64_t>(*bytes / align, std::max<int64_t>(0, total - pos));
        auto* out = static_cast<uint8_t*>(buffer);
        int64_t done = 0;
        while (done < want) {
            const int64_t at = pos + done;
            if (at < cacheStart_ || at >= cacheStart_ + CacheFrames()) {
                // Sequential reads go on where the decoder stands; others start it again.
                if (!(decoder_ && at >= cacheStart_ && at < produced_ + 2 * first_.samples)) Restart(at);
                if (!DecodeFrames(at)) break;
                continue;
            }
            const int64_t n = std::min<int64_t>(want - done, cacheStart_ + CacheFrames() - at);
            std::memcpy(out + done * align, pcm_.data() + size_t((at - cacheStart_) * first_.channels), size_t(n * align));
            done += n;
        }
        *bytes = int32_t(done * align);
        return kReaderOk;
    }

private:
    // The probe's search stands for the open while the file is the one it searched.
    bool ProbedAsItIs(const char* path) const {
        uint64_t written = 0;
        return described_ && !probedPath_.empty() && probedPath_ == path && file_.Size() == probedSize_ &&
               plat::FileLastWriteTime(path, &written) && written == probedWritten_;
    }

    int64_t CacheFrames() const { return int64_t(pcm_.size()) / first_.channels; }

    // The first frame: past an ID3v2 tag or inside a WAVE's data chunk, confirmed by the frame
    // after it. Sets start_, end_ and first_.
    bool FindStart(const MediaFile& f) {
        const int64_t size = f.Size();
        start_ = 0;
        end_ = size;
        uint8_t h[64] = {};
        const int64_t got = f.ReadAt(0, h, sizeof h);
        if (got >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) {
            bool mpeg = false, data = false;
            for (int64_t at = 12; at + 8 <= size;) {
                uint8_t c[10] = {};
                if (f.ReadAt(at, c, 10) < 8) break;
                const int64_t n = MpegAudioLe32(c + 4);
                if (std::memcmp(c, "fmt ", 4) == 0) mpeg = (c[8] | (c[9] << 8)) == 0x50 || (c[8] | (c[9] << 8)) == 0x55;
                if (std::memcmp(c, "data", 4) == 0) {
                    start_ = at + 8;
                    end_ = std::min(size, start_ + n);
                    data = true;
                    break;
                }
                at += 8 + n + (n & 1);
            }
            if (!mpeg || !data) return false;
        } else if (got >= 10 && std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF) {
            const int64_t tag = (int64_t(h[6] & 0x7F) << 21) | ((h[7] & 0x7F) << 14) | ((h[8] & 0x7F) << 7) | (h[9] & 0x7F);
            start_ = 10 + tag + ((h[5] & 0x10) ? 10 : 0);
        }
        if (size > 0xFFFFFFF0ll) return false;  // the table holds 32-bit offsets
        // The search reads up to a megabyte.
        const size_t want = size_t(std::clamp<int64_t>(end_ - start_, 0, kSearchBytes));
        // Only what the read filled is looked at: the buffer is not cleared first. A short
        // search (most files, and the probes of files that are no MPEG) uses this thread's
        // buffer, so a probe allocates none.
        constexpr size_t kThreadSearchBytes = 16 << 10;
        thread_local std::unique_ptr<uint8_t[]> threadSearch;
        uint8_t* buf = nullptr;
        if (want <= kThreadSearchBytes) {
            if (!threadSearch) threadSearch.reset(new uint8_t[kThreadSearchBytes]);
            buf = threadSearch.get();
        } else {
            if (searchBytes_ < want) {
                search_.reset(new uint8_t[want]);
                searchBytes_ = want;
            }
            buf = search_.get();
        }
        const int64_t n = want ? f.ReadAt(start_, buf, int64_t(want)) : 0;
        for (int64_t i = 0; i + 4 <= n; ++i) {
            // A header starts with 0xFF: the bytes before the next one are passed at once (in a
            // run of 0xFF the next one is the next byte).
            if (buf[size_t(i)] != 0xFF) {
                const void* sync = std::memchr(&buf[size_t(i)], 0xFF, size_t(n - 3 - i));
                if (!sync) break;
                i = static_cast<const uint8_t*>(sync) - buf;
            }
            // What ParseHeader refuses first (no sync, bit rate 15: runs of 0xFF) is passed here.
            if (buf[size_t(i) + 1] < 0xE0 || buf[size_t(i) + 2] >= 0xF0) {
                // Inside a run of 0xFF every place is refused so up to two before its end.
                if (buf[size_t(i) + 1] == 0xFF && buf[size_t(i) + 2] == 0xFF)
                    i += int64_t(LengthOfFF(&buf[size_t(i) + 3], size_t(n - i - 3)));
                continue;
            }
            FrameHeader a;
            if (!ParseHeader(&buf[size_t(i)], &a)) continue;
            const int64_t next = start_ + i + a.bytes;
            uint8_t nh[4];
            FrameHeader b;
            bool chained = false;
            if (next + 4 <= end_) {
                // The next header from the bytes searched when they hold it.
                const int64_t inBuf = next - start_;
                const bool got = inBuf + 4 <= n ? (std::memcpy(nh, &buf[size_t(inBuf)], 4), true) : f.ReadAt(next, nh, 4) == 4;
                chained = got && ParseHeader(nh, &b) && SameStream(a, b);
            }
            if (!chained && next != end_) continue;
            first_ = a;
            start_ += i;
            return true;
        }
        return false;
    }

    // Walks the frames from start_; a damaged stretch is passed by searching the next header of
    // the same stream that the frame after it confirms. Every step moves forward and the search
    // is bounded, so the walk ends within the file. False when cancelled or the file stopped
    // reading.
    bool BuildTable(WorkSimpleCallback* progress) {
        table_.clear();
        if (progress) progress->Begin("Scanning MPEG file...", 0, end_, 0);
        std::vector<uint8_t> buf;
        int64_t bufAt = -1;
        bool stopped = false;
        auto header = [&](int64_t at, uint8_t* h) {
            if (bufAt < 0 || at < bufAt || at + 4 > bufAt + int64_t(buf.size())) {
                buf.resize(size_t(std::min<int64_t>(1 << 20, end_ - at)));
                bufAt = at;
                if (file_.ReadAt(at, buf.data(), int64_t(buf.size())) != int64_t(buf.size()) ||
                    (progress && progress->Progress(at) < 0)) {
                    bufAt = -1;
                    stopped = true;
                    return false;
                }
            }
            std::memcpy(h, &buf[size_t(at - bufAt)], 4);
            return true;
        };
        for (int64_t at = start_; at + 4 <= end_;) {
            uint8_t h[4];
            FrameHeader f;
            if (!header(at, h)) break;
            if (ParseHeader(h, &f) && SameStream(f, first_) && at + f.bytes <= end_) {
                table_.push_back(uint32_t(at));
                at += f.bytes;
                continue;
            }
            // Resync.
            int64_t found = -1;
            for (int64_t s = at + 1; s + 4 <= end_ && s < at + 65536 && !stopped; ++s) {
                // Inside the window read, the bytes before the next 0xFF are passed at once.
                if (bufAt >= 0 && s >= bufAt && s + 4 <= bufAt + int64_t(buf.size())) {
                    if (buf[size_t(s - bufAt)] != 0xFF) {
                        const int64_t last = std::min({bufAt + int64_t(buf.size()) - 4, end_ - 4, at + 65535});
                        const void* sync = std::memchr(&buf[size_t(s - bufAt)], 0xFF, size_t(last - s + 1));
                        if (!sync) {
                            s = last;
                            continue;
                        }
                        s = bufAt + (static_cast<const uint8_t*>(sync) - buf.data());
                    }
                    // A header of another stream (or none) is passed without parsing it.
                    const uint8_t* p = &buf[size_t(s - bufAt)];
                    if ((p[1] & 0xFE) != first_.streamBits || ((p[2] >> 2) & 3) != first_.rateBits || p[2] >= 0xF0) {
                        // Inside a run of 0xFF every place is passed so up to two before its end
                        // (or the last place this window holds a header of).
                        if (p[1] == 0xFF && p[2] == 0xFF) s += int64_t(LengthOfFF(p + 3, size_t(bufAt + int64_t(buf.size()) - s - 4)));
                        continue;
                    }
                }
                uint8_t a[4], b[4];
                FrameHeader fa, fb;
                if (!header(s, a) || !ParseHeader(a, &fa) || !SameStream(fa, first_)) continue;
                const int64_t nx = s + fa.bytes;
                if (nx == end_ || (nx + 4 <= end_ && header(nx, b) && ParseHeader(b, &fb) && SameStream(fb, first_))) {
                    found = s;
                    break;
                }
            }
            if (found < 0) break;
            at = found;
        }
        if (progress) progress->End();
        if (stopped) {
            table_.clear();
            return false;
        }
        DropInfoFrame();
        return true;
    }

    // A Xing, Info or VBRI frame first holds no audio.
    void DropInfoFrame() {
        if (table_.empty()) return;
        uint8_t b[48] = {};
        if (file_.ReadAt(table_[0], b, sizeof b) < 40) return;
        const int32_t side = first_.version == 1 ? (first_.channels == 1 ? 17 : 32) : (first_.channels == 1 ? 9 : 17);
        if (first_.layer == 3 && (std::memcmp(b + 4 + side, "Xing", 4) == 0 || std::memcmp(b + 4 + side, "Info", 4) == 0 ||
                                  std::memcmp(b + 36, "VBRI", 4) == 0))
            table_.erase(table_.begin());
    }

    // A kept table is used when it is increasing, inside the file and starts on our first frame.
    bool TakeTable(const ReaderExtraBlock& block) {
        if (!block.eb_Data || block.eb_Bytes < 12 || block.eb_Bytes % 4) return false;
        std::vector<uint32_t> t(size_t(block.eb_Bytes / 4));
        std::memcpy(t.data(), block.eb_Data, size_t(block.eb_Bytes));
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] < start_ || int64_t(t[i]) + 4 > end_ || (i && t[i] <= t[i - 1])) return false;
        }
        uint8_t h[4];
        FrameHeader f;
        if (file_.ReadAt(t.back(), h, 4) != 4 || !ParseHeader(h, &f) || !SameStream(f, first_)) return false;
        table_ = std::move(t);
        return true;
    }

    // A fresh decoder kLeadFrames before the frame of `at`; nothing decoded yet.
    void Restart(int64_t at) {
        if (!decoder_) {
            decoder_ = lib_->Take(first_.rate, first_.channels);
            if (!decoder_) return;
        }
        lib_->openFeed(decoder_);
        const int64_t frame = at / first_.samples;
        // Short frames reach further back through the bit reservoir: lead in over at least 2 kB.
        const int64_t lead = std::max<int64_t>(kLeadFrames, 2048 / std::max(1, first_.bytes) + 2);
        next_ = int32_t(std::max<int64_t>(0, frame - lead));
        produced_ = int64_t(next_) * first_.samples;
        pcm_.clear();
        cacheStart_ = produced_;
    }

    // Feeds frames until the decoder has given out the samples at `at`; the cache then holds the
    // samples of the last frames decoded. False when nothing more comes.
    bool DecodeFrames(int64_t at) {
        if (!decoder_) return false;
        const int32_t ch = first_.channels;
        // Drop what lies before `at` except a frame's worth for short steps back; in place, so
        // the cache keeps its block from read to read.
        const int64_t from = std::max<int64_t>(cacheStart_, at - first_.samples);
        if (from < cacheStart_ + CacheFrames()) {
            pcm_.erase(pcm_.begin(), pcm_.begin() + (from - cacheStart_) * ch);
            cacheStart_ = from;
        } else {
            pcm_.clear();
            cacheStart_ = produced_;
        }
        int32_t fed = 0;
        while (produced_ <= at || fed == 0) {
            if (next_ >= int32_t(table_.size())) {
                // The last frames: the decoder holds nothing back once fed everything.
                if (!Drain(nullptr, 0)) break;
                break;
            }
            const int64_t off = table_[size_t(next_)];
            const int64_t endOff = next_ + 1 < int32_t(table_.size()) ? table_[size_t(next_ + 1)] : end_;
            frame_.resize(size_t(endOff - off));
            if (file_.ReadAt(off, frame_.data(), int64_t(frame_.size())) != int64_t(frame_.size())) return false;
            ++next_;
            ++fed;
            if (!Drain(frame_.data(), frame_.size())) return false;
        }
        // Only a cache that holds `at` lets the caller go on: a decoder that gave out fewer samples
        // than its frames promise must end the read, never start it again.
        return cacheStart_ <= at && at < cacheStart_ + CacheFrames();
    }

    // Feeds bytes and takes every sample the decoder gives out.
    bool Drain(const uint8_t* in, size_t n) {
        for (;;) {
            uint8_t out[8192];
            size_t done = 0;
            const int rc = lib_->decode(decoder_, in, n, out, sizeof out, &done);
            in = nullptr;
            n = 0;
            const size_t values = done / 2;
            const size_t at = pcm_.size();
            pcm_.resize(at + values);
            // An empty buffer has no data pointer to copy to.
            if (values) std::memcpy(pcm_.data() + at, out, values * 2);
            produced_ += int64_t(values) / first_.channels;
            if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) return true;
            if (rc == MPG123_ERR) return true;  // a bad frame is passed over
        }
    }

    void CloseLocked() {
        if (decoder_ && lib_) lib_->Give(decoder_);
        decoder_ = nullptr;
        lib_.reset();
        file_.Close();
        table_.clear();
        pcm_.clear();
        cacheStart_ = 0;
        open_ = described_ = false;
        probedPath_.clear();
    }

    const int32_t kind_;
    std::mutex lock_;
    std::shared_ptr<Mpg123> lib_;
    MediaFile file_;
    mpg123_handle* decoder_ = nullptr;
    FrameHeader first_{};
    int64_t start_ = 0, end_ = 0, estimate_ = 0;
    std::vector<uint32_t> table_;
    std::vector<uint8_t> frame_;
    std::unique_ptr<uint8_t[]> search_;
    size_t searchBytes_ = 0;
    std::vector<int16_t> pcm_;  // interleaved, from cacheStart_
    int64_t cacheStart_ = 0;
    int64_t produced_ = 0;  // sample position after the last sample given out
    int32_t next_ = 0;      // next frame to feed
    bool open_ = false, described_ = false;
    std::string probedPath_;  // the file the probe searched, as it was then
    int64_t probedSize_ = -1;
    uint64_t probedWritten_ = 0;
};

}  // namespace

AudioReader2* CreateMp3Reader(int32_t infoOnly) { return new (std::nothrow) MpegReader(kKindMp3, infoOnly); }
AudioReader2* CreateMpegReader(int32_t noScan) { return new (std::nothrow) MpegReader(kKindMpeg, noScan); }
