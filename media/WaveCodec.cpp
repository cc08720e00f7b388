// The wave reader of kind 0: our own walk of the WAVE header, the decoder found by format tag
// in the codec layer, AVI audio through its demuxer, and 24/32-bit PCM read in place and
// written through the part files.
#include "media/WaveCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "engine/devices/SampleConvert.h"
#include "media/CodecLayer.h"
#include "media/MediaFile.h"
#include "platform/base/File.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t WaveCodecLe32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

int64_t FileSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr int32_t kFormatBytes = 274;
constexpr int32_t kBextBytes = 602;

// Packed integers of 3 or 4 bytes to floats of full scale 1.0.
void IntToFloat(const uint8_t* in, float* out, int64_t values, int32_t bytes) {
    for (int64_t i = 0; i < values; ++i, in += bytes) {
        uint32_t u = 0;
        for (int32_t k = 0; k < bytes; ++k) u |= uint32_t(in[k]) << (8 * (k + 4 - bytes));
        out[i] = float(double(int32_t(u)) * (1.0 / 2147483648.0));
    }
}

// What tells one file from another at the same path (or the same file changed).
struct FileIdentity {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileIdentity& o) const {
        return valid == o.valid && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
};

FileIdentity IdentityOfStat(const struct stat& st) {
    return FileIdentity{true, st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileIdentity IdentityOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return FileIdentity{};
    return IdentityOfStat(st);
}

// A memory file by its content version, which changes with every write or replacement.
FileIdentity IdentityOfMemory(const char* path) {
    uint64_t version = 0;
    int64_t size = -1;
    FileIdentity id;
    if (!plat::FileSizeAndTime(path, &size, &version)) return id;
    id.valid = true;
    id.size = off_t(size);
    id.mtimeNs = int64_t(version);
    return id;
}

// What the path names now, a descriptor file or a memory file.
FileIdentity IdentityOfPath(const char* path) {
    if (plat::IsMemoryFilePath(path)) return IdentityOfMemory(path);
    struct stat st {};
    return ::stat(path, &st) == 0 ? IdentityOfStat(st) : FileIdentity{};
}

// Bytes of the entry at path (any kind), -1 when there is none.
int64_t PathSize(const std::string& path) {
    if (plat::IsMemoryFilePath(path.c_str())) return plat::FileSize(path.c_str());
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool StartsAsWave(const uint8_t h[12]) { return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0; }
// The first bytes of a container the AVI demuxer reads.
bool StartsAsAvi(const uint8_t h[12]) {
    static constexpr char kSignatures[][9] = {"RIFFAVI ", "RIFFAVIX", "RIFFAVI\x19", "RIFFAMV ", "ON2 ON2f"};
    for (const char* sig : kSignatures)
        if (std::memcmp(h, sig, 4) == 0 && std::memcmp(h + 8, sig + 4, 4) == 0) return true;
    return false;
}

// One file of the reader: a descriptor, or a memory file ("mem:/") through the platform's
// file layer, which the program's other readers open them with.
class WaveFile {
public:
    WaveFile() = default;
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;
    ~WaveFile() { Close(); }

    // `flags` as for open(2): the access mode and O_CREAT.
    bool Open(const char* path, int flags, mode_t mode = 0) {
        Close();
        if (!path) return false;
        if (plat::IsMemoryFilePath(path)) {
            auto m = std::make_unique<plat::RawFile>();
            if (!m->Open(path, (flags & O_ACCMODE) == O_RDONLY ? plat::RawFile::kRead : plat::RawFile::kReadWrite,
                         (flags & O_CREAT) != 0))
                return false;
            mem_ = std::move(m);
            return true;
        }
        fd_ = ::open(path, flags | O_CLOEXEC, mode);
        return fd_ >= 0;
    }
    void Close() {
        mem_.reset();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool IsOpen() const { return fd_ >= 0 || mem_; }
    bool InMemory() const { return mem_ != nullptr; }
    int Fd() const { return fd_; }
    // This file becomes other's, which is left closed.
    void Take(WaveFile& other) {
        Close();
        std::swap(fd_, other.fd_);
        std::swap(mem_, other.mem_);
    }
    int64_t Size() { return mem_ ? mem_->Size() : FileSize(fd_); }
    int64_t ReadAt(int64_t offset, void* buffer, int64_t bytes) const {
        return mem_ ? mem_->ReadAt(offset, buffer, bytes) : ReadFileAt(fd_, offset, buffer, bytes);
    }
    bool WriteAt(int64_t offset, const void* buffer, int64_t bytes) {
        if (!mem_) return WriteFileAt(fd_, offset, buffer, bytes);
        return mem_->Seek(offset, 0) == offset && mem_->Write(buffer, bytes) == bytes;
    }
    bool SetLength(int64_t bytes) { return mem_ ? mem_->SetLength(bytes) : ::ftruncate(fd_, off_t(bytes)) == 0; }
    bool Sync() { return mem_ || ::fsync(fd_) == 0; }

private:
    int fd_ = -1;
    std::unique_ptr<plat::RawFile> mem_;
};

// A decoder made for a header's check and never fed, kept for the process when its reader lets
// it go: the next check of the same format takes it rather than opening the codec again (a
// file is checked once for each way it is loaded). Never destroyed: readers closed at exit
// still find it; its decoder holds the codec libraries itself.
struct SpareDecoder {
    std::mutex lock;
    std::unique_ptr<codec::Decoder> decoder;
    std::vector<uint8_t> key;
};
SpareDecoder& SpareDecoderSlot() {
    static SpareDecoder* spare = new SpareDecoder;
    return *spare;
}

// The spare when it was made for `key` (and the codec layer is still there), else null.
std::unique_ptr<codec::Decoder> TakeSpareDecoder(const std::vector<uint8_t>& key) {
    SpareDecoder& s = SpareDecoderSlot();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.decoder || s.key != key) return nullptr;
    std::unique_ptr<codec::Decoder> d = std::move(s.decoder);
    return codec::Available() ? std::move(d) : nullptr;
}

void KeepSpareDecoder(std::unique_ptr<codec::Decoder>* decoder, std::vector<uint8_t>* key) {
    if (!*decoder) return;
    std::unique_ptr<codec::Decoder> old;
    SpareDecoder& s = SpareDecoderSlot();
    std::lock_guard<std::mutex> guard(s.lock);
    old = std::move(s.decoder);
    s.decoder = std::move(*decoder);
    s.key.swap(*key);
}

// The values a fresh decoder of a format gave for a file's first packet (drained when it gave
// none) and for its trailing part by itself, with the bytes they came from, for the process:
// the same file measured again (it is opened once for each way it is loaded) takes them from
// here rather than decoding them again. Never destroyed, as the spare decoder.
constexpr int64_t kTailNotDecoded = -1, kTailNotRead = -2;
struct PacketCounts {
    int64_t first = 0;
    int64_t tail = kTailNotDecoded;
};
struct KeptPacketCounts {
    std::mutex lock;
    std::vector<uint8_t> key;  // the decoder's format, the sizes, the first packet, the trailing part
    PacketCounts counts;
};
KeptPacketCounts& PacketCountsSlot() {
    static KeptPacketCounts* kept = new KeptPacketCounts;
    return *kept;
}

bool FindPacketCounts(const std::vector<uint8_t>& key, PacketCounts* counts) {
    KeptPacketCounts& k = PacketCountsSlot();
    std::lock_guard<std::mutex> guard(k.lock);
    if (k.key.empty() || k.key != key) return false;
    *counts = k.counts;
    return true;
}

void KeepPacketCounts(std::vector<uint8_t> key, const PacketCounts& counts) {
    KeptPacketCounts& k = PacketCountsSlot();
    std::lock_guard<std::mutex> guard(k.lock);
    k.key.swap(key);
    k.counts = counts;
}

class CACMReader final : public AudioReader2 {
public:
    explicit CACMReader(int32_t infoOnly) : infoOnly_(infoOnly) {}
    ~CACMReader() override { Close(); }

    int32_t Probe(const char* path) override { return ProbeFile(path, nullptr); }

    // Probe of the file `handed` holds open at path (its first bytes checked), which the
    // header walk takes: a probe's own open of the same file is not made again.
    int32_t ProbeFile(const char* path, WaveFile* handed) {
        std::lock_guard<std::mutex> guard(lock_);
        if (open_) return 0;
        const int32_t rc = ReadHeader(path, false, handed);
        writable_ = false;
        // The file stays open for the open that follows, with the window the header walk filled.
        if (rc == kReaderOk && fds_[0].IsOpen() && openedId_.valid) {
            kept_.Take(fds_[0]);
            keptId_ = openedId_;
            keptPath_ = path_;
            keptSize_ = fileSize_;
            keptWindowAt_ = windowAt_;
            keptWindowBytes_ = windowBytes_;
        }
        CloseFiles();
        // The header check's decoder has seen nothing: an open of the same format takes it.
        KeepSpareDecoder(&unused_, &unusedKey_);
        if (rc == kReaderOk && dec_) {
            unused_ = std::move(dec_);
            unusedKey_ = decKey_;
        }
        dec_.reset();
        if (rc != kReaderOk || !avi_) probed_.reset();
        return rc == kReaderOk ? 0 : 1;
    }

    int32_t Open(const char* path, const ReaderExtraBlock*, int32_t, WorkSimpleCallback*) override {
        std::lock_guard<std::mutex> guard(lock_);
        // The stream the probe opened serves this open when the file is still that one.
        std::unique_ptr<codec::StreamReader> probed = std::move(probed_);
        std::unique_ptr<codec::Decoder> unused = std::move(unused_);
        const FileIdentity probedId = probedId_;
        WaveFile kept;
        kept.Take(kept_);
        CloseLocked();
        probed_ = std::move(probed);
        probedId_ = probedId;
        unused_ = std::move(unused);
        kept_.Take(kept);
        const int32_t header = path ? ReadHeader(path, true) : kReaderFailed;
        KeepSpareDecoder(&unused_, &unusedKey_);
        if (header != kReaderOk) {
            CloseLocked();
            return kReaderFailed;
        }
        if (direct_) {
            MakeDithers();
        } else if (!plain_ && !avi_) {
            // Our own check of what the codec makes of one packet gives the frame positions.
            if (!MeasurePacket()) {
                CloseLocked();
                return kReaderFailed;
            }
        }
        open_ = true;
        return kReaderOk;
    }

    int32_t Close() override {
        std::lock_guard<std::mutex> guard(lock_);
        CloseLocked();
        return kReaderOk;
    }

    int32_t GetInfo(AudioReaderInfo* info, int32_t) override {
        if (!info) return kReaderNoPointer;
        std::lock_guard<std::mutex> guard(lock_);
        if (!described_) return kReaderFailed;
        info->ri_Valid = 0x3F;
        info->ri_FileKind = kRfWave;
        info->ri_Caps = direct_ ? (writable_ ? kRcDirectPcm | kRcWritable : kRcDirectPcm) : 0;
        info->ri_Length = length_;
        info->ri_Format = out_;
        Description(info->ri_Description, sizeof info->ri_Description);
        info->ri_ExtraKind = kExtraWaveFormat;
        info->ri_ExtraBytes = kFormatBytes;
        info->ri_Extra = source_;
        return kReaderOk;
    }

    int32_t GetFileInfo(void* record) override {
        if (!record) return kReaderInvalidArg;
        int32_t size = 0;
        std::memcpy(&size, record, 4);
        if (size <= 0) return kReaderInvalidArg;
        std::lock_guard<std::mutex> guard(lock_);
        if (!open_) return kReaderFailed;
        uint8_t r[kWaveFileInfoBytes] = {};
        PutLe32(r + 4, uint32_t(dataOffset_));
        const int64_t len = length_, end = dataOffset_ + dataSize_;
        std::memcpy(r + 8, &len, 8);
        std::memcpy(r + 16, &end, 8);
        std::snprintf(reinterpret_cast<char*>(r + 24), 64, "%s", avi_ ? "Audio && Video  (AVI)" : "Microsoft Wave");
        std::snprintf(reinterpret_cast<char*>(r + 88), 64, "%s", Name().c_str());
        std::memcpy(r + 152, source_, 18);
        const int32_t n = std::min(size, kWaveFileInfoBytes);
        std::memcpy(static_cast<uint8_t*>(record) + 4, r + 4, size_t(std::min(n, 170) - 4));
        if (hasBext_ && n > 170) std::memcpy(static_cast<uint8_t*>(record) + 170, bext_, size_t(std::min(n - 170, kBextBytes)));
        if (n >= kWaveFileInfoBytes) std::memset(static_cast<uint8_t*>(record) + 772, 0, 4);
        return kReaderOk;
    }

    int32_t Read(int64_t pos, void* buffer, int32_t* bytes, int32_t) override {
        if (!buffer || !bytes || *bytes < 0 || pos < 0) return kReaderFailed;
        std::lock_guard<std::mutex> guard(lock_);
        if (!open_) return kReaderFailed;
        const int32_t align = out_.wf_BlockAlign;
        const int64_t want = std::min<int64_t>(*bytes / align, std::max<int64_t>(0, length_ - pos));
        int64_t done = 0;
        if (direct_) done = ReadDirect(pos, want, static_cast<float*>(buffer));
        else if (plain_) done = ReadPlain(pos, want, static_cast<int16_t*>(buffer));
        else done = ReadDecoded(pos, want, static_cast<int16_t*>(buffer));
        *bytes = int32_t(done * align);
        return kReaderOk;
    }

    int32_t Write(int64_t pos, const float* samples, int32_t frames, int32_t* written) override {
        if (written) *written = 0;
        std::lock_guard<std::mutex> guard(lock_);
        if (!open_ || !writable_ || !samples || pos < 0) return 0;
        if (frames <= 0) return kReaderOk;
        const int32_t ch = src_.wf_Channels, bytes = srcBytes_;
        const int64_t values = int64_t(frames) * ch;
        std::vector<uint8_t> raw;
        try {
            raw.resize(size_t(values * bytes));
        } catch (...) {
            return 0;
        }
        if (bytes == 3) ConvertFloatToPcm24(samples, raw.data(), int32_t(values), dither_[0].get(), dither_[1].get());
        else ConvertFloatToPcm32(samples, reinterpret_cast<int32_t*>(raw.data()), int32_t(values));
        if (!PartIo(pos * src_.wf_BlockAlign, raw.data(), int64_t(raw.size()), true)) return kReaderFailed;
        length_ = std::max(length_, pos + frames);
        dirty_ = true;
        if (written) *written = int32_t(int64_t(frames) * out_.wf_BlockAlign);
        return kReaderOk;
    }

    int32_t UpdateHeader() override {
        std::lock_guard<std::mutex> guard(lock_);
        return UpdateHeaderLocked() ? kReaderOk : kReaderFailed;
    }

    int32_t SetLength(int64_t frames) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!open_ || !writable_ || frames < 0) return kReaderFailed;
        windowBytes_ = 0;
        const int64_t total = frames * src_.wf_BlockAlign;
        if (total > (kWaveMaxPart + 1) * kWavePartBytes) return kReaderFailed;
        bool ok = true;
        for (int32_t k = 0; k <= kWaveMaxPart; ++k) {
            const int64_t start = k * kWavePartBytes;
            if (k > 0 && start >= total) {
                // Every part beyond the new end goes, open or not.
                fds_[k].Close();
                const std::string part = WavePartPath(path_, k);
                if (plat::IsMemoryFilePath(part.c_str())) plat::DeleteFile(part.c_str());
                else ::unlink(part.c_str());
                continue;
            }
            if (k > 0 && !fds_[k].IsOpen()) {
                // A part that is not there stays so until a write reaches it.
                if (!fds_[k].Open(WavePartPath(path_, k).c_str(), O_RDWR)) continue;
            }
            const int64_t in = std::min(kWavePartBytes, total - start);
            ok = fds_[k].SetLength(dataOffset_ + in) && ok;
        }
        length_ = frames;
        dirty_ = true;
        return ok ? kReaderOk : kReaderFailed;
    }

private:
    // ---------------------------------------------------------------- header
    int32_t ReadHeader(const char* path, bool forOpen, WaveFile* handed = nullptr) {
        hasBext_ = dirty_ = writable_ = avi_ = direct_ = plain_ = described_ = false;
        CloseFiles();
        path_ = path ? path : "";
        std::memset(source_, 0, sizeof source_);
        openedId_ = FileIdentity{};
        int64_t size = -1;
        if (forOpen && TakeKept()) {
            size = keptSize_;
        } else {
            kept_.Close();
            if (handed && handed->IsOpen()) fds_[0].Take(*handed);
            else if (!fds_[0].Open(path, O_RDONLY)) return kReaderFailed;
            if (forOpen) {
                size = fds_[0].Size();
            } else if (fds_[0].InMemory()) {
                size = fds_[0].Size();
                openedId_ = IdentityOfMemory(path);
            } else {
                // What the file is as it is opened, before any of it is read.
                struct stat st {};
                if (::fstat(fds_[0].Fd(), &st) == 0 && S_ISREG(st.st_mode)) {
                    size = int64_t(st.st_size);
                    openedId_ = IdentityOfStat(st);
                }
            }
        }
        if (size < 0) return kReaderFailed;
        fileSize_ = size;
        const int32_t wave = WalkWave(size);
        if (wave < 0) return kReaderFailed;  // a WAVE this reader refuses
        if (wave == 0) return OpenAvi(size, forOpen);
        const int32_t ch = src_.wf_Channels;
        if (tag_ == 1 && src_.wf_Bits > 16 && src_.wf_Bits <= 32) {
            // More channels than a project holds: the PCM import says so by name.
            if (ch > 2) return kReaderFailed;
            srcBytes_ = src_.wf_BlockAlign / ch;
            if ((srcBytes_ != 3 && srcBytes_ != 4) || src_.wf_BlockAlign != ch * srcBytes_) return kReaderFailed;
            direct_ = true;
            out_ = ReaderWaveFormat{3, uint16_t(ch), src_.wf_Rate, uint32_t(ch * 4) * src_.wf_Rate, uint16_t(ch * 4), 32, 0};
            const int64_t available = Available();
            const int64_t frames = available / src_.wf_BlockAlign;
            length_ = factFound_ && fact_ > 0 ? std::min<int64_t>(fact_, frames) : frames;
            if (forOpen) {
                WaveFile rw;
                if (rw.Open(path, O_RDWR)) {
                    fds_[0].Take(rw);
                    windowBytes_ = 0;
                    writable_ = true;
                }
            }
            described_ = true;
            return kReaderOk;
        }
        out_ = ReaderWaveFormat{1, uint16_t(ch), src_.wf_Rate, uint32_t(ch * 2) * src_.wf_Rate, uint16_t(ch * 2), 16, 0};
        if (tag_ == 1) {
            // 8 and 16 bits: the samples as they are, 8-bit ones widened.
            if (src_.wf_Bits < 1 || src_.wf_BlockAlign != ch * (src_.wf_Bits <= 8 ? 1 : 2)) return kReaderFailed;
            plain_ = true;
            const int64_t frames = std::min(dataSize_, size - dataOffset_) / src_.wf_BlockAlign;
            length_ = factFound_ && fact_ > 0 ? std::min<int64_t>(fact_, frames) : frames;
            described_ = true;
            return kReaderOk;
        }
        // MPEG audio goes to the MPEG reader, which keeps a frame table, unless only described.
        if ((tag_ == 0x50 || tag_ == 0x55) && !infoOnly_) return kReaderFailed;
        if (tag_ == 3 || src_.wf_BlockAlign < 1) return kReaderFailed;
        // A missing codec layer leaves the file to the open, which then says why.
        if (codec::Available() && !NewDecoder()) return kReaderFailed;
        dataSize_ = std::min(dataSize_, size - dataOffset_);
        length_ = src_.wf_AvgBytes > 0 ? int64_t(double(dataSize_) / src_.wf_AvgBytes * src_.wf_Rate) : 0;
        described_ = true;
        return kReaderOk;
    }

    // 1 a WAVE this reader takes, 0 not a WAVE (an AVI perhaps), -1 refused.
    int32_t WalkWave(int64_t size) {
        uint8_t h[12];
        if (ReadMain(0, h, 12) != 12 || !StartsAsWave(h)) return 0;
        bool fmt = false, data = false;
        factFound_ = false;
        for (int64_t at = 12; at + 8 <= size;) {
            uint8_t c[8];
            if (ReadMain(at, c, 8) != 8) break;
            const int64_t n = WaveCodecLe32(c + 4);
            const int64_t body = at + 8;
            if (std::memcmp(c, "fmt ", 4) == 0 && !fmt) {
                if (n < 16 || n > kFormatBytes) return 0;
                if (ReadMain(body, source_, n) != n) return 0;
                sourceBytes_ = int32_t(n);
                fmt = true;
            } else if (std::memcmp(c, "fact", 4) == 0 && n >= 4) {
                uint8_t f[4];
                if (ReadMain(body, f, 4) == 4) {
                    fact_ = WaveCodecLe32(f);
                    factFound_ = true;
                    factOffset_ = body;
                }
            } else if (std::memcmp(c, "bext", 4) == 0 && n >= kBextBytes) {
                hasBext_ = ReadMain(body, bext_, kBextBytes) == kBextBytes;
            } else if (std::memcmp(c, "data", 4) == 0 && !data) {
                data = true;
                dataOffset_ = body;
                dataSizeOffset_ = at + 4;
                dataSize_ = n == 0 ? size - body : n;
                if (n == 0) break;
            }
            at = body + n + (n & 1);
        }
        if (!fmt || !data) return 0;
        std::memcpy(&src_, source_, 18);
        if (sourceBytes_ < 18) src_.wf_ExtraSize = 0;
        tag_ = src_.wf_Tag;
        extraAt_ = 18;
        extraBytes_ = std::min<int32_t>(src_.wf_ExtraSize, std::max(0, sourceBytes_ - 18));
        if (tag_ == 0xFFFE) {
            if (extraBytes_ < 22 || std::memcmp(source_ + 26, kGuidTail, 14) != 0) return -1;
            tag_ = Le16(source_ + 24);
            extraAt_ = 40;
            extraBytes_ -= 22;
        }
        const int32_t ch = src_.wf_Channels;
        if (ch < 1 || ch > 64 || src_.wf_Rate < 1 || src_.wf_Rate > 1000000 || src_.wf_BlockAlign < 1) return -1;
        if (dataOffset_ > size) return -1;
        return 1;
    }

    // Audio bytes there are: the main file's data, then the part files as far as they go.
    int64_t Available() {
        const int64_t mainSize = fds_[0].Size();
        int64_t total = std::clamp<int64_t>(std::min(dataSize_, mainSize - dataOffset_), 0, kWavePartBytes);
        if (total < kWavePartBytes) return total;
        for (int32_t k = 1; k <= kWaveMaxPart; ++k) {
            const int64_t partSize = PathSize(WavePartPath(path_, k));
            if (partSize < 0) break;
            const int64_t in = std::clamp<int64_t>(partSize - dataOffset_, 0, kWavePartBytes);
            total += in;
            if (in < kWavePartBytes) break;
        }
        return total;
    }

    // The probe's file, when the path names it still and unchanged: its header is read from
    // the probe's window, without an open and a read of its own.
    bool TakeKept() {
        if (!kept_.IsOpen()) return false;
        const FileIdentity now = keptPath_ == path_ ? IdentityOfPath(path_.c_str()) : FileIdentity{};
        if (!now.valid || !(now == keptId_) || kept_.InMemory() != plat::IsMemoryFilePath(path_.c_str())) {
            kept_.Close();
            return false;
        }
        fds_[0].Take(kept_);
        openedId_ = keptId_;
        windowAt_ = keptWindowAt_;
        windowBytes_ = keptWindowBytes_;
        return true;
    }

    // The file starts as one of the containers the AVI demuxer reads: any other it refuses at
    // its first bytes, and the demuxer's open cost more than the rest of a file's check.
    bool MayBeAvi() {
        uint8_t h[12];
        return ReadMain(0, h, 12) == 12 && StartsAsAvi(h);
    }

    int32_t OpenAvi(int64_t size, bool forOpen) {
        const FileIdentity id = openedId_.valid ? openedId_
                                : fds_[0].InMemory() ? IdentityOfMemory(path_.c_str())
                                                     : IdentityOf(fds_[0].Fd());
        std::unique_ptr<codec::StreamReader> s = std::move(probed_);
        if (!s || !id.valid || !(id == probedId_)) s.reset();
        const bool tooLarge = size >= 0x80000000ll && !infoOnly_;
        // Opening the stream reads into the file to find its format: the probe's is kept for
        // the open that follows it.
        if (!s && !tooLarge && MayBeAvi()) s = codec::OpenStream(path_.c_str(), fds_[0].Fd());
        // The probe's file is kept for the open's own check (the stream has a descriptor of its own).
        if (forOpen) fds_[0].Close();
        if (tooLarge) return kReaderFailed;
        if (!s || s->frames <= 0 || s->channels < 1 || s->channels > 64) return kReaderFailed;
        src_ = ReaderWaveFormat{uint16_t(s->tag), uint16_t(s->channels), uint32_t(s->rate), uint32_t(s->avgBytes),
                                uint16_t(std::clamp(s->blockAlign, 0, 0xFFFF)), uint16_t(std::clamp(s->bits, 0, 0xFFFF)),
                                uint16_t(std::min<size_t>(s->extra.size(), kFormatBytes - 18))};
        std::memcpy(source_, &src_, 18);
        if (src_.wf_ExtraSize) std::memcpy(source_ + 18, s->extra.data(), src_.wf_ExtraSize);  // no extra: no data pointer
        tag_ = src_.wf_Tag;
        const int32_t ch = s->channels;
        out_ = ReaderWaveFormat{1, uint16_t(ch), src_.wf_Rate, uint32_t(ch * 2) * src_.wf_Rate, uint16_t(ch * 2), 16, 0};
        length_ = s->frames;
        dataOffset_ = 0;
        dataSize_ = size;
        avi_ = described_ = true;
        if (forOpen) {
            stream_ = std::move(s);
        } else {
            probed_ = std::move(s);
            probedId_ = id;
        }
        return kReaderOk;
    }

    // ---------------------------------------------------------------- decoding
    bool NewDecoder() {
        const int32_t fields[] = {tag_, src_.wf_Channels, int32_t(src_.wf_Rate), src_.wf_BlockAlign, src_.wf_Bits,
                                  int32_t(src_.wf_AvgBytes), extraBytes_};
        const auto* f = reinterpret_cast<const uint8_t*>(fields);
        decKey_.assign(f, f + sizeof fields);
        if (extraBytes_ > 0) decKey_.insert(decKey_.end(), source_ + extraAt_, source_ + extraAt_ + extraBytes_);
        if (unused_ && unusedKey_ == decKey_) {
            dec_ = std::move(unused_);
            return true;
        }
        dec_ = TakeSpareDecoder(decKey_);
        KeepSpareDecoder(&unused_, &unusedKey_);
        if (dec_) return true;
        dec_ = codec::MakeDecoder(tag_, src_.wf_Channels, int32_t(src_.wf_Rate), src_.wf_BlockAlign, src_.wf_Bits,
                                  int32_t(src_.wf_AvgBytes), source_ + extraAt_, extraBytes_);
        return dec_ != nullptr;
    }

    // Packets of whole blocks; the frames one of them gives, and the
    // length (the "fact" count when the data holds it).
    bool MeasurePacket() {
        const int32_t align = src_.wf_BlockAlign;
        // One block a packet (block codecs take no more); tiny blocks (sample codecs) gathered.
        packet_ = int32_t(std::min<int64_t>(align >= 32 ? align : align * ((256 + align - 1) / align), dataSize_));
        if (packet_ <= 0) return false;
        std::vector<uint8_t> raw(static_cast<size_t>(packet_));
        // The header's check left a decoder that has seen nothing yet.
        if (!(dec_ || NewDecoder()) || ReadMain(dataOffset_, raw.data(), packet_) != packet_) return false;
        const int64_t whole = dataSize_ / packet_, rest = dataSize_ % packet_;
        std::vector<uint8_t> tailBytes(static_cast<size_t>(rest));
        const bool tailRead = rest > 0 && ReadMain(dataOffset_ + whole * packet_, tailBytes.data(), rest) == rest;
        std::vector<uint8_t> key = decKey_;
        const int64_t sizes[] = {packet_, rest, tailRead};
        key.insert(key.end(), reinterpret_cast<const uint8_t*>(sizes), reinterpret_cast<const uint8_t*>(sizes) + sizeof sizes);
        key.insert(key.end(), raw.begin(), raw.end());
        key.insert(key.end(), tailBytes.begin(), tailBytes.end());
        PacketCounts counts;
        std::vector<int16_t> pcm;
        std::unique_ptr<codec::Decoder> primed, fresh;
        if (FindPacketCounts(key, &counts)) {
            // Counted before from the same bytes: the reads decode from the start, the first
            // with the header's decoder.
            fresh = std::move(dec_);
        } else {
            dec_->Decode(raw.data(), packet_, &pcm);
            // A decoder that gave the first packet's frames without draining stands as a fresh one
            // would after decoding from the start: the first read goes on from it.
            if (pcm.empty()) dec_->Drain(&pcm);
            else primed = std::move(dec_);
            counts.first = int64_t(pcm.size());
        }
        perPacket_ = counts.first / src_.wf_Channels;
        int64_t frames = whole * perPacket_;
        // A "fact" count within the whole packets is the length whatever the trailing part
        // holds: it is not decoded with a decoder of its own.
        const bool counted = factFound_ && fact_ > 0 && int64_t(fact_) <= frames;
        if (perPacket_ > 0 && rest > 0 && !counted) {
            if (counts.tail == kTailNotDecoded) {
                // The trailing part packet by itself.
                std::vector<int16_t> tail;
                if (!tailRead) {
                    counts.tail = kTailNotRead;
                } else if (NewDecoder()) {
                    dec_->Decode(tailBytes.data(), int32_t(rest), &tail);
                    dec_->Drain(&tail);
                    counts.tail = int64_t(tail.size());
                }
            }
            if (counts.tail >= 0) frames += std::min<int64_t>(counts.tail / src_.wf_Channels, perPacket_);
        }
        KeepPacketCounts(std::move(key), counts);
        if (perPacket_ <= 0) return false;
        length_ = factFound_ && fact_ > 0 ? std::min<int64_t>(fact_, frames) : frames;
        dec_ = std::move(primed);
        if (dec_) {
            pcm_ = std::move(pcm);
            // The first packet's frames begin the primed decoder's run, as a fresh decoder's
            // decode of it would.
            StartRun(0);
            KeepRun(0, false);
            pcmStart_ = 0;
            nextPacket_ = 1;
            decoding_ = true;
            ended_ = false;
        } else if (fresh) {
            unused_ = std::move(fresh);
            unusedKey_ = decKey_;
        }
        return length_ > 0;
    }

    // The lead-in before a requested position that lets a stateful codec settle.
    int64_t LeadFrames() const { return std::max<int64_t>(16384, 2 * perPacket_); }

    // A fresh decoder that next gives the frames from at or before `at`.
    bool Restart(int64_t at) {
        pcm_.clear();
        ended_ = false;
        const int64_t from = std::max<int64_t>(0, at - LeadFrames());
        if (avi_) {
            if (!stream_->Seek(from)) return false;
            int64_t first = -1;
            std::vector<int16_t> got;
            while (got.empty()) {
                if (!stream_->Next(&got, &first)) {
                    ended_ = true;
                    break;
                }
            }
            pcmStart_ = first >= 0 ? first : from;
            if (pcmStart_ > at) {
                // Landed past the position: the stream from its start.
                got.clear();
                if (!stream_->Seek(0)) return false;
                pcmStart_ = 0;
            }
            pcm_ = std::move(got);
            return true;
        }
        const int64_t first = from / perPacket_;
        nextPacket_ = first;
        pcmStart_ = first * perPacket_;
        // A fresh decoder from the packet the kept run began at gives the run's frames again:
        // they are taken from it, and the decoder goes on where the run stands.
        if (ReplayFrom(first)) return true;
        if (!NewDecoder()) {
            DropRun();
            return false;
        }
        StartRun(first);
        return true;
    }

    // ---------------------------------------------------------------- the kept run
    // The frames the decoder gave since it began at runFrom_, while they are few, packet by
    // packet: a read that starts a fresh decoder there replays them without decoding.
    bool ReplayFrom(int64_t first) const { return runFrom_ >= 0 && runFrom_ == first && dec_; }

    void StartRun(int64_t first) {
        run_.clear();
        runEnds_.clear();
        runDrained_ = false;
        runFrom_ = first;
        // A short file's run is kept whole: one block for it.
        const int64_t frames = length_ - first * perPacket_ + 2 * perPacket_;
        if (frames > 0 && frames * src_.wf_Channels <= RunLimit()) run_.reserve(size_t(frames * src_.wf_Channels));
    }

    void DropRun() {
        runFrom_ = -1;
        std::vector<int16_t>().swap(run_);
        runEnds_.clear();
        runDrained_ = false;
    }

    // Values a run keeps at most: a few lead-ins' worth, and a megabyte.
    int64_t RunLimit() const { return std::min<int64_t>(int64_t(1) << 19, 4 * LeadFrames() * src_.wf_Channels); }

    // What the decoder appended to pcm_ from `before` goes on the run: one more packet's
    // frames, or the drain's at the end. A run grown past the limit is kept no more.
    void KeepRun(size_t before, bool drained) {
        if (runFrom_ < 0) return;
        const size_t add = pcm_.size() - before;
        if (int64_t(run_.size() + add) > RunLimit()) {
            DropRun();
            return;
        }
        run_.insert(run_.end(), pcm_.begin() + ptrdiff_t(before), pcm_.end());
        if (drained) runDrained_ = true;
        else runEnds_.push_back(run_.size());
    }

    // Appends the kept run's frames of packet nextPacket_ (or its drain) while the run holds
    // them; false when the decoder itself goes on from here.
    bool Replay(bool* more) {
        if (runFrom_ < 0) return false;
        const size_t k = size_t(nextPacket_ - runFrom_);
        const bool drain = k == runEnds_.size() && runDrained_;
        if (k >= runEnds_.size() && !drain) return false;
        const size_t from = k == 0 ? 0 : runEnds_[k - 1], to = drain ? run_.size() : runEnds_[k];
        pcm_.insert(pcm_.end(), run_.begin() + ptrdiff_t(from), run_.begin() + ptrdiff_t(to));
        if (drain) {
            ended_ = true;
            *more = false;
        } else {
            ++nextPacket_;
            *more = true;
        }
        return true;
    }

    // Appends the next packet's frames; false at the end.
    bool More() {
        if (ended_) return false;
        if (avi_) {
            int64_t at = -1;
            if (!stream_->Next(&pcm_, &at)) ended_ = true;
            return !ended_;
        }
        bool more = false;
        if (Replay(&more)) return more;
        const int64_t off = nextPacket_ * packet_;
        const size_t before = pcm_.size();
        if (off >= dataSize_) {
            dec_->Drain(&pcm_);
            KeepRun(before, true);
            ended_ = true;
            return false;
        }
        const int64_t n = std::min<int64_t>(packet_, dataSize_ - off);
        raw_.resize(size_t(n));
        if (ReadMain(dataOffset_ + off, raw_.data(), n) != n) {
            // A packet the file did not give: a fresh decoder reads it again.
            DropRun();
            ended_ = true;
            return false;
        }
        ++nextPacket_;
        dec_->Decode(raw_.data(), int32_t(n), &pcm_);
        KeepRun(before, false);
        return true;
    }

    int64_t Produced() const { return pcmStart_ + int64_t(pcm_.size()) / src_.wf_Channels; }

    int64_t ReadDecoded(int64_t pos, int64_t want, int16_t* out) {
        if (!avi_ && perPacket_ <= 0) return 0;
        const int32_t ch = src_.wf_Channels;
        int64_t done = 0;
        while (done < want) {
            const int64_t at = pos + done;
            if (at >= pcmStart_ && at < Produced()) {
                const int64_t n = std::min(want - done, Produced() - at);
                std::memcpy(out + done * ch, pcm_.data() + (at - pcmStart_) * ch, size_t(n * ch) * 2);
                done += n;
                continue;
            }
            // A read where the last one ended (or a little beyond) goes on with the decoder;
            // any other starts a fresh one a lead-in before.
            const bool goOn = decoding_ && at >= pcmStart_ && at < Produced() + LeadFrames();
            if (!goOn) {
                decoding_ = Restart(at);
                if (!decoding_) break;
            }
            while (Produced() <= at) {
                // A little before the position stays for short steps back.
                const int64_t keep = std::min(Produced(), std::max(pcmStart_, at - 1024));
                pcm_.erase(pcm_.begin(), pcm_.begin() + (keep - pcmStart_) * ch);
                pcmStart_ = keep;
                if (!More()) break;
            }
            if (Produced() <= at || at < pcmStart_) break;
        }
        return done;
    }

    int64_t ReadPlain(int64_t pos, int64_t want, int16_t* out) {
        const int32_t ch = src_.wf_Channels;
        const int32_t bytes = src_.wf_Bits <= 8 ? 1 : 2;
        raw_.resize(size_t(want * ch * bytes));
        const int64_t got = ReadMain(dataOffset_ + pos * src_.wf_BlockAlign, raw_.data(), int64_t(raw_.size()));
        const int64_t frames = std::max<int64_t>(0, got) / (int64_t(ch) * bytes);
        const int64_t values = frames * ch;
        // A read of no frames (an empty file's first) has no bytes to copy, nor a block to copy from.
        if (bytes == 2 && values > 0) std::memcpy(out, raw_.data(), size_t(values) * 2);
        else if (bytes == 1)
            for (int64_t i = 0; i < values; ++i) out[i] = int16_t((int32_t(raw_[size_t(i)]) - 128) << 8);
        return frames;
    }

    int64_t ReadDirect(int64_t pos, int64_t want, float* out) {
        const int32_t ch = src_.wf_Channels;
        const int64_t bytes = want * src_.wf_BlockAlign;
        raw_.resize(size_t(bytes));
        const int64_t got = PartRead(pos * src_.wf_BlockAlign, raw_.data(), bytes);
        const int64_t frames = got / src_.wf_BlockAlign;
        IntToFloat(raw_.data(), out, frames * ch, srcBytes_);
        return frames;
    }

    // Small reads of the main file come from a window of it: the header walk and each packet
    // took a system call of their own. Any write or reopen forgets it.
    static constexpr int64_t kWindowBytes = 4096;
    int64_t ReadMain(int64_t offset, void* out, int64_t bytes) {
        if (offset < 0 || bytes <= 0 || bytes > kWindowBytes / 2) return fds_[0].ReadAt(offset, out, bytes);
        if (offset < windowAt_ || offset + bytes > windowAt_ + windowBytes_) {
            windowBytes_ = 0;
            // No further than the file's end as its header walk found it (a read there only
            // finds the end), but always as far as asked.
            const int64_t span = fileSize_ < 0 ? kWindowBytes : std::clamp<int64_t>(fileSize_ - offset, bytes, kWindowBytes);
            const int64_t got = fds_[0].ReadAt(offset, window_, span);
            if (got < 0) return -1;
            windowAt_ = offset;
            windowBytes_ = got;
        }
        const int64_t n = std::clamp<int64_t>(windowAt_ + windowBytes_ - offset, 0, bytes);
        if (n > 0) std::memcpy(out, window_ + (offset - windowAt_), size_t(n));
        return n;
    }

    // ---------------------------------------------------------------- part files
    WaveFile* PartFile(int32_t k, bool write) {
        if (k < 0 || k > kWaveMaxPart || path_.empty() || avi_) return nullptr;
        if (fds_[k].IsOpen()) return &fds_[k];
        const std::string p = WavePartPath(path_, k);
        // Parts are made only by writing; a read of a missing one finds no data.
        return fds_[k].Open(p.c_str(), (writable_ ? O_RDWR : O_RDONLY) | (write ? O_CREAT : 0), 0644) ? &fds_[k] : nullptr;
    }

    bool PartIo(int64_t p, uint8_t* data, int64_t bytes, bool write) {
        if (write) windowBytes_ = 0;
        while (bytes > 0) {
            const int32_t k = int32_t(p / kWavePartBytes);
            const int64_t off = p - int64_t(k) * kWavePartBytes;
            const int64_t n = std::min(bytes, kWavePartBytes - off);
            WaveFile* f = PartFile(k, write);
            if (!f) return false;
            if (write ? !f->WriteAt(dataOffset_ + off, data, n) : f->ReadAt(dataOffset_ + off, data, n) != n) return false;
            p += n;
            data += n;
            bytes -= n;
        }
        return true;
    }

    // Bytes read across the parts up to the first gap.
    int64_t PartRead(int64_t p, uint8_t* data, int64_t bytes) {
        int64_t done = 0;
        while (done < bytes) {
            const int32_t k = int32_t((p + done) / kWavePartBytes);
            const int64_t off = p + done - int64_t(k) * kWavePartBytes;
            const int64_t n = std::min(bytes - done, kWavePartBytes - off);
            WaveFile* f = PartFile(k, false);
            if (!f) break;
            const int64_t got = f->ReadAt(dataOffset_ + off, data + done, n);
            done += std::max<int64_t>(0, got);
            if (got != n) break;
        }
        return done;
    }

    bool UpdateHeaderLocked() {
        windowBytes_ = 0;
        if (!open_ || !writable_ || !fds_[0].IsOpen()) return false;
        if (!dirty_) return true;
        uint8_t b[4];
        bool ok = true;
        if (factFound_) {
            PutLe32(b, uint32_t(std::min<int64_t>(length_, 0xFFFFFFFFll)));
            ok = fds_[0].WriteAt(factOffset_, b, 4);
        }
        PutLe32(b, uint32_t(std::min<int64_t>(length_ * src_.wf_BlockAlign, kWavePartBytes)));
        ok = fds_[0].WriteAt(dataSizeOffset_, b, 4) && ok;
        const int64_t size = fds_[0].Size();
        PutLe32(b, uint32_t(std::clamp<int64_t>(size - 8, 0, 0xFFFFFFFFll)));
        ok = fds_[0].WriteAt(4, b, 4) && ok;
        ok = fds_[0].Sync() && ok;
        if (ok) dirty_ = false;
        return ok;
    }

    void MakeDithers() {
        dither_[0].reset();
        dither_[1].reset();
        if (srcBytes_ != 3 || DitherMode < kDitherShaped1) return;
        for (int32_t i = 0; i < std::min<int32_t>(2, src_.wf_Channels); ++i) {
            auto d = std::make_unique<CPOWrDither>(EngineRandom());
            if (d->Setup(24, DitherMode - 3, int32_t(src_.wf_Rate)) == 0) dither_[i] = std::move(d);
        }
        if (!dither_[0]) dither_[1].reset();
    }

    std::string Name() const {
        if (tag_ == 1 || tag_ == 3) return "PCM";
        std::string n = codec::TagName(tag_);
        return n.empty() ? "Unknown" : n;
    }

    void Description(char* text, size_t size) const {
        if (direct_ || plain_) std::snprintf(text, size, "%s %dBit", Name().c_str(), int32_t(src_.wf_Bits));
        else std::snprintf(text, size, "%s  %dkbs", Name().c_str(), int32_t(int64_t(src_.wf_AvgBytes) * 8 / 1000));
    }

    void CloseFiles() {
        windowBytes_ = 0;
        fileSize_ = -1;
        for (WaveFile& f : fds_) f.Close();
    }

    void CloseLocked() {
        if (open_ && writable_) UpdateHeaderLocked();
        CloseFiles();
        kept_.Close();
        stream_.reset();
        probed_.reset();
        dec_.reset();
        KeepSpareDecoder(&unused_, &unusedKey_);
        DropRun();
        pcm_.clear();
        raw_.clear();
        dither_[0].reset();
        dither_[1].reset();
        open_ = described_ = writable_ = dirty_ = false;
        perPacket_ = 0;
        pcmStart_ = 0;
        decoding_ = ended_ = false;
    }

    const int32_t infoOnly_;
    std::mutex lock_;
    std::string path_;
    WaveFile fds_[kWaveMaxPart + 1];
    int64_t fileSize_ = -1;  // the main file's size when its header was read
    FileIdentity openedId_;  // the main file as the probe opened it
    // The probe's main file, held for the open: what it was, where, and its window then.
    WaveFile kept_;
    FileIdentity keptId_;
    std::string keptPath_;
    int64_t keptSize_ = -1, keptWindowAt_ = 0, keptWindowBytes_ = 0;
    uint8_t source_[kFormatBytes] = {};
    int32_t sourceBytes_ = 0;
    ReaderWaveFormat src_{};
    ReaderWaveFormat out_{};
    uint16_t tag_ = 0;  // the effective tag (an extensible file's subformat)
    int32_t extraAt_ = 18, extraBytes_ = 0;
    int32_t srcBytes_ = 0;
    int64_t length_ = 0, dataOffset_ = 0, dataSize_ = 0;
    int64_t factOffset_ = 0, dataSizeOffset_ = 0;
    uint32_t fact_ = 0;
    bool factFound_ = false;
    bool open_ = false, described_ = false, direct_ = false, plain_ = false, avi_ = false, writable_ = false,
         dirty_ = false, hasBext_ = false;
    uint8_t bext_[kBextBytes] = {};
    std::unique_ptr<CPOWrDither> dither_[2];
    // Decoding: packets of packet_ bytes each give perPacket_ frames.
    std::unique_ptr<codec::Decoder> dec_;
    // A decoder made and not yet fed, with the format it was made for (decKey_ the last made).
    std::unique_ptr<codec::Decoder> unused_;
    std::vector<uint8_t> decKey_, unusedKey_;
    std::unique_ptr<codec::StreamReader> stream_;
    std::unique_ptr<codec::StreamReader> probed_;  // a fresh stream the probe opened
    FileIdentity probedId_;
    int32_t packet_ = 0;
    int64_t perPacket_ = 0;
    int64_t nextPacket_ = 0;
    std::vector<int16_t> pcm_;  // decoded frames from pcmStart_
    int64_t pcmStart_ = 0;
    bool ended_ = false, decoding_ = false;
    std::vector<int16_t> run_;    // the decoder's frames since it began at packet runFrom_
    std::vector<size_t> runEnds_;  // values in run_ after each of its packets
    int64_t runFrom_ = -1;         // -1: no run kept
    bool runDrained_ = false;      // run_ ends with the drain at the data's end
    std::vector<uint8_t> raw_;
    int64_t windowAt_ = 0, windowBytes_ = 0;
    uint8_t window_[kWindowBytes];  // bytes of the main file from windowAt_ (not cleared: read before use)
};

}  // namespace

std::string WavePartPath(const std::string& path, int32_t part) {
    if (part <= 0) return path;
    const size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    char ext[16];
    std::snprintf(ext, sizeof ext, ".W%02d", int(part));
    return path.substr(0, dot) + ext;
}

int32_t WriteWaveHeader(const char* path, int32_t bits, int32_t channels, int32_t rate) {
    if (!path || bits < 1 || channels < 1 || rate < 1) return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    uint8_t h[58] = {};
    const uint32_t align = uint32_t(bits * channels / 8);
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 50);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 18);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, uint32_t(channels));
    PutLe32(h + 24, uint32_t(rate));
    PutLe32(h + 28, align * uint32_t(rate));
    PutLe16(h + 32, align);
    PutLe16(h + 34, uint32_t(bits));
    PutLe16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    PutLe32(h + 42, 4);
    PutLe32(h + 46, 0);
    std::memcpy(h + 50, "data", 4);
    PutLe32(h + 54, 0);
    const bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    return std::fclose(f) == 0 && ok ? 1 : 0;
}

AudioReader2* CreateWaveCodecReader(int32_t infoOnly) { return new (std::nothrow) CACMReader(infoOnly); }

AudioReader2* CreateProbedWaveCodecReader(const char* path, int32_t infoOnly) {
    // One open for the check of the first bytes and the probe's header walk.
    WaveFile f;
    uint8_t h[12];
    if (!path || !f.Open(path, O_RDONLY) || f.ReadAt(0, h, 12) != 12 || !(StartsAsWave(h) || StartsAsAvi(h))) return nullptr;
    auto* r = new (std::nothrow) CACMReader(infoOnly);
    if (r && r->ProbeFile(path, &f) != 0) {
        delete r;
        return nullptr;
    }
    return r;
}

bool WaveCodecMayProbe(const char* path) {
    uint8_t h[12];
    int64_t got = -1;
    if (path && plat::IsMemoryFilePath(path)) {
        // As WaveFile opens it, without its own copy of the file's handle on the heap.
        plat::RawFile f;
        if (f.Open(path, plat::RawFile::kRead)) got = f.ReadAt(0, h, 12);
    } else {
        WaveFile f;
        if (f.Open(path, O_RDONLY)) got = f.ReadAt(0, h, 12);
    }
    return got == 12 && (StartsAsWave(h) || StartsAsAvi(h));
}
