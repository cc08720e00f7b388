/*
 * Picks an audio reader by file extension and takes it through probing, opening and attaching,
 * leaving the format it found in the global ImportFormat. MakeAudioReader does the choosing;
 * ProbeWithAudioReader and OpenImportReader build on it and pass a reader from one to the other
 * through one process-wide slot under a mutex. AttachAudioReader makes a fresh reader instead and
 * stores it in a sample's extension, which holds it until DetachAudioReader or the next attach.
 * The queries at the end ask that stored reader, a project being represented by its first track.
 */
#include "media/ReaderFactory.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "project/FileProbe.h"
#include "media/WaveCodec.h"
#include "platform/base/File.h"

namespace {

constexpr uint32_t kKindFlags = 0x8A800000u;

// Points into path at the last dot, so the result includes the dot and lives as long as path. A
// dot before the last slash belongs to a folder: "/a.b/take" gives "", "/a.b/take.wav" gives
// ".wav".
const char* Extension(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(path, '.');
    return dot && (!slash || dot > slash) ? dot : "";
}

bool Is(const char* ext, const char* want) { return strcasecmp(ext, want) == 0; }
// A prefix test without regard to case: ".WAVE" starts with ".wav" and is taken, while Is would
// refuse it.
bool Starts(const char* ext, const char* want) { return strncasecmp(ext, want, std::strlen(want)) == 0; }

// The probed-file record of a described reader: false without channels.
bool FillImportFormat(const AudioReaderInfo& info, int32_t kind, const char* path, int64_t length) {
    const ReaderWaveFormat& f = info.ri_Format;
    if (f.wf_Channels < 1) return false;
    // Clears the global record first, so no field of an earlier file survives. A refusal for
    // missing channels comes before this and leaves the old record standing.
    ImportFormat = ImportFormatInfo{};
    ImportFormat.TypeCode = kFtAudioReader;
    ImportFormat.BitsPerSample = f.wf_Bits;
    // Bytes of one channel's sample, not of a frame: 16-bit stereo has a block of 4 bytes, 4 / 2 =
    // 2.
    ImportFormat.BytesPerSample = f.wf_BlockAlign / f.wf_Channels;
    ImportFormat.Channels = f.wf_Channels;
    ImportFormat.SampleRate = int32_t(f.wf_Rate);
    // Negative or larger lengths are all held at 0x78000000, which keeps the conversion to int32_t
    // below from overflowing.
    if (length < 0 || length > 0x77FFFFFF) length = 0x78000000;
    ImportFormat.DataLength = int32_t(length);
    ImportFormat.FormatFlags = (f.wf_Channels == 1 ? 0x20000060u : 0x200000A0u) | ReaderKindFlag(kind, path);
    return true;
}

// The MPEG or wave reader that last described a file, kept for the import open on the same
// thread that usually follows the probe: it takes the reader while the file is unchanged, and
// the next probe or open drops it. The search through the file (or the decoder and AVI stream
// the header check opens) is done once for both.
struct ProbedFile {
    // The path is stored before the file is looked at; if that look fails, size stays -1 and Still
    // refuses the record whatever the path.
    std::string path;
    int64_t size = -1;
    uint64_t written = 0;
    bool Of(const char* p) {
        path = p;
        if (plat::FileSizeAndTime(p, &size, &written)) return true;
        size = -1;
        return false;
    }
    // Of(p) would give this record: the same file, unchanged.
    bool Still(const char* p) const {
        int64_t now = -1;
        uint64_t at = 0;
        return path == p && size >= 0 && plat::FileSizeAndTime(p, &now, &at) && now == size && at == written;
    }
};
// The single slot for a kept reader. The lock guards all the other members, and kind, thread and
// file mean something only while reader is set.
struct ProbedReader {
    std::mutex lock;
    std::unique_ptr<AudioReader2> reader;
    int32_t kind = 0;
    std::thread::id thread;
    ProbedFile file;
};
ProbedReader& Probed() {
    static ProbedReader* kept = new ProbedReader;  // never destroyed: calls at exit still find it
    return *kept;
}

void DropProbedReader() {
    // Declared outside the locked block so that the old reader is destroyed after the lock is
    // released; its teardown then cannot hold up another thread at the slot.
    std::unique_ptr<AudioReader2> old;
    {
        std::lock_guard<std::mutex> guard(Probed().lock);
        old = std::move(Probed().reader);
    }
}

void KeepProbedReader(AudioReader2* reader, int32_t kind, ProbedFile file) {
    // Takes ownership of reader. The replaced one sits in old, which is declared before the guard
    // and so destroyed after it, once the lock is free again.
    std::unique_ptr<AudioReader2> old;
    ProbedReader& p = Probed();
    std::lock_guard<std::mutex> guard(p.lock);
    old = std::move(p.reader);
    p.reader.reset(reader);
    p.kind = kind;
    p.thread = std::this_thread::get_id();
    p.file = std::move(file);
}

// The kept reader when this thread's probe described this file as it is now; else none is
// kept any more.
AudioReader2* TakeProbedReader(const char* path, int32_t* kind) {
    std::unique_ptr<AudioReader2> reader;
    ProbedFile file;
    {
        ProbedReader& p = Probed();
        std::lock_guard<std::mutex> guard(p.lock);
        if (!p.reader) return nullptr;
        // Both thread and path must match. A reader kept by another thread or for another path is
        // not handed out, but the reset below still drops it, so every call leaves the slot empty.
        if (p.thread == std::this_thread::get_id() && p.file.path == path) {
            *kind = p.kind;
            file = std::move(p.file);
            reader = std::move(p.reader);
        }
        p.reader.reset();
    }
    // The file is compared after the lock is released, because this goes to the file system. A
    // changed size or write time discards the reader; the caller then gets null and has to make a
    // new one, which sets the kind again.
    if (reader && !file.Still(path)) reader.reset();
    return reader.release();
}

}  // namespace

// Kinds without a case, wave among them, give 0. An MPEG reader gets its flag for "a.mpg" or a
// null path, but not for "a.wav".
uint32_t ReaderKindFlag(int32_t kind, const char* path) {
    switch (kind) {
    case kKindMp3: return kSfSourceMp3;
    case kKindAiff: return kSfSourceAiff;
    case kKindOgg: return kSfSourceOgg;
    case kKindMpeg: return path && Is(Extension(path), ".wav") ? 0u : uint32_t(kSfSourceOther);
    default: return 0;
    }
}

AudioReader2* CreateAcmReaderForFile(const char* path, int32_t infoOnly) {
    if (!path) return nullptr;
    return CreateWaveCodecReader(infoOnly);
}

namespace {

// CreateAudioReader, saying whether the reader has probed the file (the wave reader, which is
// chosen by its probe): a second probe of it would only do the same again.
AudioReader2* MakeAudioReader(const char* path, int32_t* kind, int32_t infoOnly, bool* probed) {
    if (kind) *kind = 0;
    if (probed) *probed = false;
    if (!path || !*path) return nullptr;
    try {
        const char* ext = Extension(path);
        int32_t k = 0;
        AudioReader2* reader = nullptr;
        // The wave reader is tried first and may decline by returning null. A ".wav" it declines
        // falls through to the MPEG reader below; a declined ".avi" or ".wave" matches nothing
        // further and ends as null with kind 0.
        if (Starts(ext, ".wav") || Is(ext, ".avi")) {
            reader = CreateProbedWaveCodecReader(path, infoOnly);
            if (reader && probed) *probed = true;
        }
        if (!reader && (Is(ext, ".mpg") || Is(ext, ".mpeg") || Is(ext, ".wav") || Is(ext, ".mus"))) {
            k = kKindMpeg;
            reader = CreateMpegReader(infoOnly);
        } else if (!reader && Starts(ext, ".mp3")) {
            k = kKindMp3;
            reader = CreateMp3Reader(infoOnly);
        } else if (!reader && (Is(ext, ".aif") || Is(ext, ".mov") || Is(ext, ".qt") || Is(ext, ".aiff") || Is(ext, ".aifc"))) {
            k = kKindAiff;
            reader = CreateAiffReader();
        } else if (!reader && Is(ext, ".ogg")) {
            k = kKindOgg;
            reader = CreateOggReader();
        }
        if (kind) *kind = k;
        return reader;
    } catch (...) {
        // An exception from a maker becomes a null reader. The kind is still the 0 set at the top,
        // as it is stored only after the choice went through.
        if (probed) *probed = false;
        return nullptr;
    }
}

}  // namespace

AudioReader2* CreateAudioReader(const char* path, int32_t* kind, int32_t infoOnly) {
    return MakeAudioReader(path, kind, infoOnly, nullptr);
}

int32_t ProbeWithAudioReader(const char* path) {
    DropProbedReader();
    int32_t kind = 0;
    bool probed = false;
    AudioReader2* reader = MakeAudioReader(path, &kind, 0, &probed);
    if (!reader) return 0;
    int32_t ok = 0;
    AudioReaderInfo info{};
    // The wave reader was already probed when it was made, so the short circuit skips its second
    // probe. The other readers must return 0 from Probe before GetInfo is asked.
    if ((probed || reader->Probe(path) == 0) && reader->GetInfo(&info, 0) == kReaderOk)
        ok = FillImportFormat(info, kind, path, 0);
    // A probed MPEG reader holds no file, only what its search found; a probed wave reader
    // what its header check made (the decoder, an AVI's opened stream).
    ProbedFile file;
    // Size and time are taken after the probe. If they cannot be read, the reader could never be
    // recognised as current, so it is closed and deleted like the kinds that are not kept.
    if (ok && (kind == kKindMpeg || kind == kKindMp3 || kind == kKindWave) && file.Of(path)) {
        KeepProbedReader(reader, kind, std::move(file));
        return ok;
    }
    reader->Close();
    delete reader;
    return ok;
}

int32_t OpenImportReader(const char* path, NewProjectParams* params) {
    if (params) {
        params->np_Reader = nullptr;
        params->np_ReaderKind = 0;
    }
    int32_t kind = 0;
    // The probe's reader has probed this file already.
    AudioReader2* reader = path ? TakeProbedReader(path, &kind) : nullptr;
    bool probed = reader != nullptr;
    if (!reader) reader = MakeAudioReader(path, &kind, 0, &probed);
    if (!reader) return 0;
    // The reader is published before it is open, so each failure below has to go through drop,
    // which deletes it and clears the pointer again. With null params the call is a mere check:
    // the reader is opened, ImportFormat filled and the reader deleted at the end.
    if (params) {
        params->np_Reader = reader;
        params->np_ReaderKind = kind;
    }
    // A reader that is not open is of no use to the caller: it goes here and then.
    auto drop = [&]() {
        delete reader;
        if (params) params->np_Reader = nullptr;
    };
    // A failed probe ends without a message; the message box below is for files that passed the
    // probe and then failed to open or describe themselves.
    if (!probed && reader->Probe(path) != 0) {
        drop();
        return 0;
    }
    AudioReaderInfo info{};
    const bool opened = reader->Open(path, nullptr, 0, nullptr) == kReaderOk && reader->GetInfo(&info, 0) == kReaderOk;
    // Projects hold one or two channels per track: wider files are refused, naming the count.
    if (opened && info.ri_Format.wf_Channels > 2) {
        ShowChannelCountRefusal(path, info.ri_Format.wf_Channels);
        drop();
        return 0;
    }
    const bool ok = opened && FillImportFormat(info, kind, path, info.ri_Length);
    if (!ok) {
        char text[kMaxPath + 256];
        std::snprintf(text, sizeof text,
                      LoadResString(1093, "Open failed:\n\"%s\"\n\nCannot initialize media driver for this audio format."),
                      path);
        ShowMessage(text, kMbOk);
        drop();
        return 0;
    }
    reader->Prepare(0, 0);
    if (!params) delete reader;
    return 1;
}

int32_t AttachAudioReader(ProjektInfo* pi, SampleInfo* si, SIExtension* ext, const ReaderExtraBlock* cached) {
    if (!ext && si) ext = si->si_Extension;
    if (!ext) return 0;
    // The old reader goes before the new one is tried, so a failure below leaves the extension
    // with no reader at all.
    if (ext->sie_Reader) {
        delete ext->sie_Reader;
        ext->sie_Reader = nullptr;
    }
    int32_t kind = 0;
    AudioReader2* reader = CreateAudioReader(ext->sie_Path, &kind, 0);
    if (!reader) return 0;
    if (reader->Open(ext->sie_Path, cached, 0, nullptr) != kReaderOk) {
        delete reader;
        return 0;
    }
    if (!pi && si) pi = FindProjektForSample(si);
    reader->Prepare(0, 0);
    ext->sie_Reader = reader;
    ext->sie_ReaderKind = kind;
    const uint32_t flags = kSfReader | ReaderKindFlag(kind, ext->sie_Path);
    // The mask clears 0x8A800000, the bits HasReaderKindFlag tests, and 0x20000000 before the new
    // flags go in. Without it the kind of an earlier reader would remain when the new kind adds no
    // bit, as wave does.
    if (si) si->si_Format = (si->si_Format & 0x557FFFFFu) | flags;
    if (pi) pi->pi_Format = (pi->pi_Format & 0x557FFFFFu) | flags;
    return 1;
}

// Does nothing without a reader, so it may be called twice. The format flags set by
// AttachAudioReader stay on the sample and project.
void DetachAudioReader(SampleInfo* si) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !e->sie_Reader) return;
    e->sie_Reader->Release();
    e->sie_Reader->Close();
    delete e->sie_Reader;
    e->sie_Reader = nullptr;
}

AudioReader2* GetProjectReader(ProjektInfo* pi) {
    SampleInfo* si = pi ? FirstTrack(pi) : nullptr;
    return si && si->si_Extension ? si->si_Extension->sie_Reader : nullptr;
}

// 0 means either a wave reader or no reader; a caller that must tell them apart also asks
// GetProjectReader.
int32_t GetProjectReaderKind(ProjektInfo* pi) {
    SampleInfo* si = pi ? FirstTrack(pi) : nullptr;
    return si && si->si_Extension && si->si_Extension->sie_Reader ? si->si_Extension->sie_ReaderKind : 0;
}

int32_t IsReaderDirectPcm(AudioReader2* reader) {
    AudioReaderInfo info{};
    return reader && reader->GetInfo(&info, 0) == kReaderOk && (info.ri_Caps & kRcDirectPcm) ? 1 : 0;
}

int32_t IsReaderReadOnly(AudioReader2* reader) {
    if (!reader) return 0;
    AudioReaderInfo info{};
    // A reader that cannot describe itself counts as read-only, whereas no reader at all counts as
    // writable.
    if (reader->GetInfo(&info, 0) != kReaderOk) return 1;
    return (info.ri_Caps & kRcWritable) ? 0 : 1;
}

// The test is whether the reader can write, not which codec it uses; a project without a reader
// gives 0.
int32_t IsCompressedProject(ProjektInfo* pi) { return IsReaderReadOnly(GetProjectReader(pi)); }

int32_t HasReaderKindFlag(uint32_t flags) { return (flags & kKindFlags) ? 1 : 0; }

int32_t GetReaderSampleBits(AudioReader2* reader, int32_t* isFloat) {
    if (!reader) return 0;
    AudioReaderInfo info{};
    if (reader->GetInfo(&info, 1) != kReaderOk) return 0;
    // The extra block must be tagged as a wave format and hold at least 18 bytes before it is read
    // as one. On the paths that return 0, isFloat is left as the caller had it.
    if (info.ri_ExtraKind == kExtraWaveFormat && info.ri_ExtraBytes >= 18 && info.ri_Extra) {
        ReaderWaveFormat f;
        std::memcpy(&f, info.ri_Extra, sizeof f);
        if (isFloat) *isFloat = f.wf_Tag == 3;
        return f.wf_Bits;
    }
    return 0;
}

int32_t GetSampleBits(SampleInfo* si, int32_t* isFloat) {
    if (!si) return 0;
    int32_t bits = si->si_Bits;
    if (isFloat) *isFloat = bits == 32;
    SIExtension* e = si->si_Extension;
    if (e && e->sie_Reader) {
        // Only a direct PCM reader overrides the sample's own depth: a 24-bit file behind a 16-bit
        // sample gives 24. For other readers si_Bits stands, with 32 taken as float.
        if (IsReaderDirectPcm(e->sie_Reader)) {
            int32_t f = 0;
            const int32_t b = GetReaderSampleBits(e->sie_Reader, &f);
            if (b > 0) {
                bits = b;
                if (isFloat) *isFloat = f;
            }
        }
    } else if ((si->si_Format & 0x20000000u) && (si->si_Format & 0x04000000u)) {
        bits = 24;
    }
    return bits;
}

int32_t GetProjectSampleBits(ProjektInfo* pi, int32_t* isFloat) { return pi ? GetSampleBits(FirstTrack(pi), isFloat) : 0; }

// Goes by the stored kind, not the format flags, so a ".wav" read by the MPEG reader counts here
// although it carries no kind flag.
int32_t HasCompressedSourceReader(SampleInfo* si) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    return e && e->sie_Reader && (e->sie_ReaderKind == kKindMp3 || e->sie_ReaderKind == kKindMpeg) ? 1 : 0;
}

void ReaderFormatText(ProjektInfo* pi, char* text, int32_t size, int32_t* mp3BitRate) {
    // Both results are emptied first, so a missing reader or a failed GetInfo leaves "" and 0. The
    // bit rate also stays 0 for MPEG audio of another kind than MP3.
    if (text && size > 0) *text = 0;
    if (mp3BitRate) *mp3BitRate = 0;
    AudioReader2* reader = GetProjectReader(pi);
    AudioReaderInfo info{};
    if (!reader || reader->GetInfo(&info, 1) != kReaderOk) return;
    if (text && size > 0 && (info.ri_Valid & kRiDescription)) std::snprintf(text, size_t(size), "%s", info.ri_Description);
    if (mp3BitRate && GetProjectReaderKind(pi) == kKindMp3 && (info.ri_Valid & kRiBitRate)) *mp3BitRate = info.ri_BitRate;
}
