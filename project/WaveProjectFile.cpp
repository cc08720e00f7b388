/*
 * Saves wave projects as chunk forms and builds them again from such files: a hard-disk project
 * refers to its sample file by path, while a RAM project carries its samples in a data chunk. Both
 * writers put the header chunk first, because on loading its reader creates the project and leaves
 * it in lf_Projekt, where the readers of the later chunks expect it.
 * RegisterWaveProjektChunkReaders hands the readers to the loader, and the two Finish functions do
 * the work that must wait for a chunk or the whole load. Sample files split into parts get an
 * extra table, which is checked against the files on disk when a project is opened.
 * ShowInVipRequested carries one request from the header readers to the end of the load.
 */
#include "project/WaveProjectFile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ErrorLog.h"
#include "core/FileNames.h"
#include "core/LargeWave.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/Overview.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RawChunks.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/services/AnalysisService.h"
#include "core/services/CdService.h"
#include "core/services/EditService.h"
#include "core/services/MarkersService.h"
#include "core/services/MediaService.h"
#include "core/services/MixerService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/Broadcast.h"
#include "project/ImportReaderSlot.h"
#include "project/FileProbe.h"
#include "project/VipFile.h"
#include "project/WavWrite.h"


// Sample data go to and from files in the byte order of memory.
static_assert(std::endian::native == std::endian::little, "sample data chunks assume a little-endian host");

KOR_TEST_SEAM(WaveProjektSeams, WaveProjektTestSeam)

namespace {

constexpr const char* kWaveProjectFileModule = "WaveProjectFile";
constexpr uint32_t kPsFromShadowFolder = 0x10000000;  // pi_State: the sample file lies in the shadow folder
// The bits of a stored wh_Format that may reach the new project; ReadShdp adds kSdkExistingFile
// itself, whatever the file says.
constexpr uint32_t kHdKeptFormat = 0x20 | 0x40 | 0x80 | 0x800000 | 0x2000000 | 0x8000000 | 0x20000000 | 0x80000000u;
// A subset of the hard-disk mask; ReadSrap adds kSdkRam on top.
constexpr uint32_t kRamKeptFormat = 0x20 | 0x40 | 0x80;
// SoundHeader accepts 999 for wh_Channels and refuses 1000.
constexpr int32_t kMaxWaveTracks = 999;
constexpr int32_t kCopyBuffer = 65536;

// The settings chunks in the order the wave project writers put them.
constexpr uint32_t kSettingsChunks[] = {
    plat::FourCC('r', 'n', 'g', 's'), plat::FourCC('c', 'r', 's', 's'), plat::FourCC('s', 't', 'v', 'l'),
    kCkPROI, plat::FourCC('p', 'c', 'd', 't'),
};

// Written by the header readers once the project exists; FinishWaveProjektLoad acts on it and
// clears it, so that the request does not carry over to the next load.
bool ShowInVipRequested;  // the new-document command left bits 0 and 1 of np_Options set

// Read-only sources do not count when the project has a shadow folder; such a project is saved
// like a writable one.
bool ReadOnlyProjekt(const ProjektInfo* pi) {
    return (pi->pi_State & kPsReadOnlySources) && !(pi->pi_State & kPsShadowFolder);
}

// A null track gives 0, so the result of FirstTrack can be passed on untested.
int32_t HasCompressedReader(SampleInfo* si) {
    return si ? svc::media::HasCompressedSourceReader(si) : 0;
}

// Needs a project with at least one track, since the first track is read without a test; both
// writers check this beforehand. Bits, sample bytes, path and reader flags come from the first
// track and stand for the whole project.
void BuildHeader(ProjektInfo* pi, bool hardDisk, WaveProjektHeader* h) {
    SampleInfo* first = FirstTrack(pi);
    // Fields not set below go out as 0, among them wh_Reserved20, for which
    // DefaultWaveProjektHeader uses 9.
    std::memset(h, 0, sizeof *h);
    h->wh_Length = pi->pi_Length;
    h->wh_Channels = pi->pi_Mode;
    // 32-bit samples are entered here as 24, while wh_Bits keeps the 32. BitsOfHeader turns a
    // stored 24 back into 32 when wh_Bits is 0.
    h->wh_StoredBits = first->si_Bits == 32 ? 24 : first->si_Bits;
    h->wh_SampleBytes = first->si_SampleBytes;
    h->wh_Rate = pi->pi_Rate;
    h->wh_Format = pi->pi_Format;
    // The shadow folder bit belongs to hard-disk headers; a RAM project has its samples in the
    // file itself.
    if (hardDisk && (pi->pi_State & kPsFromShadowFolder)) h->wh_Format |= kWhFromShadowFolder;
    if (HasCompressedReader(first)) h->wh_Format |= kWhCompressedReader;
    if (first->si_Extension && first->si_Extension->LargeWaveCount > 1) h->wh_Format |= kWhSplitFile;
    h->wh_Bits = first->si_Bits;
    if (first->si_Extension) std::snprintf(h->wh_SamplePath, sizeof h->wh_SamplePath, "%s", first->si_Extension->sie_Path);
    h->wh_Version = kWaveProjektHeaderVersion;
}

// The record goes through a byte image, so the layout in the file follows the offsets of
// WaveProjektHeaderToBytes and not the padding of the struct.
int32_t WriteHeaderChunk(ChunkWriter& w, uint32_t id, const WaveProjektHeader& h) {
    uint8_t image[kWaveProjektHeaderBytes];
    WaveProjektHeaderToBytes(&h, image);
    return w.WriteChunk(id, image, kWaveProjektHeaderBytes);
}

int32_t WriteSettingsChunks(ProjektInfo* pi, ChunkWriter& w) {
    // A test can put its own function in the seam, for instance to make a chunk fail; otherwise
    // the real writer runs. The first failing chunk ends the loop.
    auto* write = WaveProjektTestSeam.WriteSettingsChunk ? WaveProjektTestSeam.WriteSettingsChunk : WriteSettingsChunk;
    for (uint32_t id : kSettingsChunks)
        if (!write(pi, &w, id)) return 0;
    return w.Ok();
}

// "mp3t" and "cson" belong to the reader layer and the colour waveforms; without their
// owners the chunks go back as they were read.
void WriteMp3t(ProjektInfo* pi, SampleInfo* first, ChunkWriter& w) {
    if (svc::media::Provider().WriteMp3tChunk) {
        // With an owner registered, a first track without a compressed reader gets no chunk at
        // all, and kept raw chunks are not used either.
        if (HasCompressedReader(first)) svc::media::WriteMp3tChunk(pi, &w);
        return;
    }
    WriteRawChunks(&w, pi->pi_RawChunks, kRpWaveMp3t);
}

void WriteColourChunks(ProjektInfo* pi, ChunkWriter& w) {
    if (svc::analysis::Provider().WriteColourWaveformChunks)
        svc::analysis::WriteColourWaveformChunks(pi, &w);
    else
        WriteRawChunks(&w, pi->pi_RawChunks, kRpWaveColour);
}

// The marker service writes straight to the file handle and does not know the ChunkWriter. So the
// writer's state is tested first, and the caller must test this result instead of relying on w
// alone.
int32_t WriteMarkerChunks(ProjektInfo* pi, ChunkWriter& w) {
    if (!w.Ok()) return 0;
    return svc::markers::WriteWaveMarkerChunks(pi, w.File(), w.Path(), 0) ? 1 : 0;
}

// A data chunk shorter than its project (a damaged file): a track is filled from the file's
// position with at most `limit` bytes and keeps its silence behind. The bytes taken, or -1
// when the file gave fewer.
int64_t ReadTrackData(SampleInfo* si, plat::MmioHandle file, int64_t limit) {
    // Walks the blocks and cuts the last one to what is left of the limit. With a limit of 100000
    // and blocks of 65536 bytes, the first read takes 65536, the second 34464, and the loop ends.
    std::vector<uint8_t> buffer;
    int64_t position = 0;
    for (ListNode* n = ListFirst(&si->si_BlockList); n && position < limit; n = ListNext(n)) {
        BlockEntry* be = FromNode<BlockEntry>(n);
        const int32_t bytes = int32_t(std::min<int64_t>(be->be_Bytes, limit - position));
        if (bytes <= 0) continue;
        // A RAM block is filled in place, with the bytes exactly as they stand in the file.
        if ((be->be_Flags & kBeRam) && be->be_Memory) {
            if (plat::MmioRead(file, be->be_Memory, bytes) != bytes) return -1;
        } else {
            buffer.resize(size_t(bytes));
            if (plat::MmioRead(file, buffer.data(), bytes) != bytes) return -1;
            // The data chunk holds 8-bit samples signed (WriteRAMProjektFile writes with
            // conversion 0). WritePosition gets them unsigned, so 128 is added modulo 256: 0
            // becomes 128 and 200 becomes 72.
            if (IsByteSample(si))
                for (uint8_t& b : buffer) b = uint8_t(b + 128);
            if (!WritePosition(si, buffer.data(), bytes, position)) return -1;
        }
        position += bytes;
    }
    return position;
}

// --- loading ---

int32_t BitsOfHeader(const WaveProjektHeader& h) {
    // A header without wh_Bits falls back on the stored width: 16 stays 16, and 24 means 32, the
    // reverse of what BuildHeader enters.
    if (h.wh_Bits != 0) return h.wh_Bits;
    return h.wh_StoredBits == 24 ? 32 : h.wh_StoredBits;
}

// A header whose values no project can have is refused before anything is made of it.
bool SoundHeader(const WaveProjektHeader& h, int32_t bits) {
    // The limits also keep the byte count in ReadSrap within 64 bits: 2147483647 frames of 2
    // channels in 999 tracks at 4 bytes a sample come to about 1.7e13.
    return h.wh_Length >= 0 && h.wh_Length <= INT32_MAX && h.wh_Channels >= 1 && h.wh_Channels <= kMaxWaveTracks &&
           h.wh_Rate > 0 && bits >= 1 && bits <= 32;
}

// np_Name and np_Folder point into the buffers of the same object. It must therefore not be
// copied, and it must outlive the NewDocument call that uses np.
struct NewParamsBuffers {
    NewProjectParams np;
    char name[kMaxPath];
    char folder[kMaxPath];
};

// Clears the whole object first, so that np_SourcePath and np_Options start empty. ReadShdp fills
// in the source path afterwards; a RAM project leaves it empty.
void FillParams(ProjektLoadState* st, const WaveProjektHeader& h, int32_t bits, uint32_t format, NewParamsBuffers* b) {
    std::memset(b, 0, sizeof *b);
    std::snprintf(b->name, sizeof b->name, "%s", st->lf_Name);
    std::snprintf(b->folder, sizeof b->folder, "%s", st->lf_Folder);
    NewProjectParams& np = b->np;
    np.np_Length = h.wh_Length;
    np.np_Bits = bits;
    np.np_Format = format;
    np.np_Tracks = h.wh_Channels;
    np.np_Name = b->name;
    np.np_Folder = b->folder;
    np.np_Kind = kProjektWave;
    np.np_Rate = h.wh_Rate;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    // This sets bit 0 alone. The header readers later test for both bits 0 and 1, so bit 1 has to
    // come from a call that is handed np after this point.
    if (st->lf_LoadFlags & kLfShowInVip) np.np_Options |= 0x1;
}

// The open mode of the load applies until a project has been created by it; TakeNewProjekt sets
// lf_CreatedHere, and further documents of the same load get mode 0.
ProjektInfo* NewDocument(ProjektLoadState* st, NewProjectParams* np) {
    const int32_t openMode = st->lf_CreatedHere ? 0 : st->lf_OpenMode;
    return svc::windows::NewDocument(np, openMode);
}

// Publishes the project for the chunk readers that follow. pi_Saved is set last, so a project
// starts as saved whatever the view setup did before.
void TakeNewProjekt(ProjektLoadState* st, ProjektInfo* pi) {
    st->lf_Projekt = pi;
    st->lf_CreatedHere = 1;
    st->lf_Master = svc::mixer::CurrentMasterSection(pi);
    svc::view::InitProjectView(pi);
    pi->pi_Saved = 1;
}

// The sample file of a loaded hard-disk project: beside the project file under the
// project's name with the stored extension, else the stored path when it may be used.
// 0 when only a path outside the project's folders is left.
int32_t ResolveSampleFile(ProjektLoadState* st, const char* stored, char* out) {
    char stem[kMaxPath];
    std::snprintf(stem, sizeof stem, "%s", st->lf_Name);
    // A project named take1 with the stored path D:\audio\song.aif looks for take1.aif beside the
    // project file; without a stored extension it looks for the one with kExtWAV.
    SetFileExtension(stem, *PathExtension(stored) ? PathExtension(stored) : kExtWAV, 1);
    char beside[kMaxPath];
    if (!JoinPath(st->lf_Folder, stem, beside)) beside[0] = '\0';
    // The file beside the project wins over the stored path, so a project folder moved as a whole
    // uses the moved samples and not those at the old place.
    if (beside[0] && plat::FileExists(beside)) {
        // Also the name beside the project file may be a link that leads elsewhere.
        if (!StoredPathAllowed(beside, st->lf_Folder)) {
            DeadLocksDetected("LoadProjektFile: the sample file leads outside the project folder", kWaveProjectFileModule, __LINE__, 0);
            return 0;
        }
        std::snprintf(out, kMaxPath, "%s", beside);
        return 1;
    }
    // Without a stored path the name beside the project is returned although no file is there.
    // This also covers headers whose path ReadWaveProjektHeader has emptied because of their size.
    if (!stored[0]) {
        std::snprintf(out, kMaxPath, "%s", beside);
        return beside[0] ? 1 : 0;
    }
    // A path too long for the program is never cut: the cut name could lead anywhere.
    if (std::strlen(stored) >= size_t(kMaxPath) || !StoredPathAllowed(stored, st->lf_Folder)) {
        DeadLocksDetected("LoadProjektFile: the stored sample file lies outside the project folder", kWaveProjectFileModule,
                          __LINE__, 0);
        return 0;
    }
    std::memcpy(out, stored, std::strlen(stored) + 1);  // fits: checked above
    return 1;
}

// Returning 0 refuses the file. Returning 1 does not promise a new project: lf_Done is set when an
// open one was found or when no document was made, and in the second case lf_Projekt is null.
int32_t ReadShdp(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    WaveProjektHeader h;
    if (!ReadWaveProjektHeader(st->lf_File, *chunk, &h)) return 0;
    st->lf_HeaderVersion = h.wh_Version;
    int32_t bits = BitsOfHeader(h);
    if (!SoundHeader(h, bits)) {
        DeadLocksDetected("LoadProjektFile: impossible values in the hard-disk project header", kWaveProjectFileModule, __LINE__, 0);
        return 0;
    }
    NewParamsBuffers b;
    FillParams(st, h, bits, (h.wh_Format & kHdKeptFormat) | kSdkExistingFile, &b);
    NewProjectParams& np = b.np;

    // The path must be settled first: the import reader, the length check and the search for an
    // open project all use np_SourcePath.
    if (!ResolveSampleFile(st, h.wh_SamplePath, np.np_SourcePath)) return 0;
    std::snprintf(LastSampleFilePath, kMaxPath, "%s", np.np_SourcePath);

    // Declared before a reader can be opened, so that the slot covers each return on the way to
    // HandedTo, where the new project takes over.
    ImportReaderSlot readerSlot(np);
    // The file decides here, not the header: length, rate, bits and format are replaced by what
    // the import reader found. A project with kWhCompressedReader set takes neither branch and
    // keeps its header values.
    if ((np.np_Format & kSfReader) && !(h.wh_Format & kWhCompressedReader)) {
        if (!svc::media::OpenImportReader(np.np_SourcePath, &np)) return 0;
        np.np_Length = std::max(ImportFormat.DataLength, 0);
        np.np_Rate = ImportFormat.SampleRate;
        np.np_Bits = ImportFormat.BitsPerSample;
        np.np_Format = ImportFormat.FormatFlags | kSdkExistingFile;
        // SoundHeader has checked the header's values, but these come from the reader and need a
        // check of their own.
        if (np.np_Rate <= 0 || np.np_Bits < 1 || np.np_Bits > 32) return 0;
    } else if (!(np.np_Format & kSfReader)) {
        // The blocks of a track cover its length: never more than the sample file holds.
        const int64_t fileBytes = GetLargeWaveSize(np.np_SourcePath);
        // With 2 file bytes per sample and kSfStereo a frame takes 4 bytes, so a sample file of
        // 400000 bytes allows at most 100000 frames.
        const int32_t channelsPerTrack = (np.np_Format & kSfStereo) ? 2 : 1;
        const int64_t frameBytes = int64_t(std::max(BitsToFileBytes(bits), 1)) * channelsPerTrack;
        // A negative size means that the file could not be measured; the length then stays as
        // stored.
        if (fileBytes >= 0 && np.np_Length > fileBytes / frameBytes) {
            char line[kMaxPath + 96];
            std::snprintf(line, sizeof line, "LoadProjektFile: %s holds %lld frames, the project %lld",
                          np.np_SourcePath, static_cast<long long>(fileBytes / frameBytes),
                          static_cast<long long>(np.np_Length));
            WriteErrorLog(line, 0);
            np.np_Length = fileBytes / frameBytes;
        }
    }

    // Searched after the source path and format are final, and before a document is made, so that
    // opening the same project twice shows the existing one. TakeNewProjekt is skipped, which
    // leaves the open project's view and saved state alone.
    if (ProjektInfo* open = FindOpenProjektByName(&np)) {
        svc::windows::ShowOpenWaveProjekt(open, st->lf_OpenMode);
        st->lf_Projekt = open;
        st->lf_Done = 1;
        return 1;
    }
    ProjektInfo* pi = NewDocument(st, &np);
    if (!pi) {
        st->lf_Projekt = nullptr;
        st->lf_Done = 1;
        return 1;
    }
    // From here on the reader belongs to the project. This has to follow the null test above, as
    // there is nothing to hand it to without a document.
    readerSlot.HandedTo(pi);
    TakeNewProjekt(st, pi);
    SampleInfo* first = FirstTrack(pi);
    // For a reader of kind 0 the position of the samples is asked from the reader itself; a
    // negative answer keeps the offset already set. Its markers come from the sample file.
    if (first && first->si_Extension && first->si_Extension->sie_Reader && first->si_Extension->sie_ReaderKind == 0) {
        const int64_t offset = svc::media::GetReaderDataOffset(first);
        if (offset >= 0) first->si_Extension->sie_DataOffset = offset;
        svc::markers::ReadSampleFileMarkers(pi, first->si_Extension->sie_Path);
    }
    ShowInVipRequested = (np.np_Options & 0x3) == 0x3;
    return 1;
}

// Works like ReadShdp, but without a sample file to find: the project is made with empty RAM
// tracks, which ReadData fills when the data chunk comes.
int32_t ReadSrap(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    WaveProjektHeader h;
    if (!ReadWaveProjektHeader(st->lf_File, *chunk, &h)) return 0;
    st->lf_HeaderVersion = h.wh_Version;
    const int32_t bits = BitsOfHeader(h);
    if (!SoundHeader(h, bits)) {
        DeadLocksDetected("LoadProjektFile: impossible values in the RAM project header", kWaveProjectFileModule, __LINE__, 0);
        return 0;
    }
    NewParamsBuffers b;
    FillParams(st, h, bits, (h.wh_Format & kRamKeptFormat) | kSdkRam, &b);
    // The samples are in this file: a header asking for more memory than the rest of the
    // form could fill is damaged.
    const int64_t channelsPerTrack = (b.np.np_Format & kSfStereo) ? 2 : 1;
    // One second at 44100 in two mono tracks of 2-byte samples needs 44100 * 1 * 2 * 2 = 176400
    // bytes.
    const int64_t bytes = h.wh_Length * channelsPerTrack * std::max(BitsToSampleBytes(bits), 1) * h.wh_Channels;
    // Counts everything from the end of this chunk to the end of the form, later chunks included.
    // It is a rough upper bound made before memory is taken; ReadData compares against the real
    // data chunk.
    const int64_t rest = st->lf_FormEnd - (int64_t(chunk->dataOffset) + chunk->cksize);
    if (bytes > rest) {
        DeadLocksDetected("LoadProjektFile: the RAM project header asks for more data than the file holds", kWaveProjectFileModule,
                          __LINE__, 0);
        return 0;
    }
    ProjektInfo* pi = NewDocument(st, &b.np);
    if (!pi) {
        st->lf_Projekt = nullptr;
        st->lf_Done = 1;
        return 1;
    }
    TakeNewProjekt(st, pi);
    ShowInVipRequested = (b.np.np_Options & 0x3) == 0x3;
    return 1;
}

void BuildPeaksOfProjekt(ProjektInfo* pi) {
    BuildProjektPeaks(pi, 0, pi->pi_Length);
}

int32_t ReadData(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    ProjektInfo* pi = st->lf_Projekt;
    // A hard-disk project has its samples elsewhere, so the chunk is passed over without an error.
    if (pi->pi_Kind != kProjektWave || !(pi->pi_Format & kSfRam)) return 1;
    int64_t need = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        need += FromNode<SampleInfo>(t)->si_Size * FromNode<SampleInfo>(t)->si_SampleBytes;
    if (need > int64_t(chunk->cksize))
        WriteErrorLog("LoadProjektFile: the data chunk holds less than the project; the rest stays silent", 0);
    int64_t left = chunk->cksize;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        const int64_t want = si->si_Size * si->si_SampleBytes;
        // The tracks lie one after another in list order, as WriteRAMProjektFile put them. With
        // two tracks of 1000 bytes and a chunk of 1500, the first is read whole and the second
        // gets the remaining 500.
        if (want <= left) {
            if (!ReadChannelData(pi, si, st->lf_File, st->lf_Path, kConvNone)) return 0;
            left -= want;
            continue;
        }
        const int64_t got = ReadTrackData(si, st->lf_File, left);
        // A chunk that is too small is tolerated, but a file that ends before the size its chunk
        // states makes the load fail.
        if (got < 0) return 0;
        left -= got;
    }
    BuildPeaksOfProjekt(pi);
    return 1;
}

int32_t ReadLwav(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    if (st->lf_Projekt->pi_Kind != kProjektWave) return 1;
    // The size is cut to the signed range the function takes. A table that is refused does not
    // stop the load, since the parts found on disk remain in use.
    ReadLargeWaveChunk(st->lf_Projekt, st->lf_File, int32_t(std::min<uint32_t>(chunk->cksize, INT32_MAX)),
                       st->lf_Path);
    return 1;
}

// "mp3t" and "cson" are kept for the next save until their owners register readers.
int32_t KeepWaveChunk(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    ProjektInfo* pi = st->lf_Projekt;
    if (pi->pi_Kind != kProjektWave || (st->lf_LoadFlags & kLfSettingsOnly) || !KeepsProjektChunks(st)) return 1;
    // The place must match the one WriteMp3t and WriteColourChunks write from, or the chunk would
    // not come back on the next save.
    const int32_t place = chunk->ckid == kCkMp3t ? kRpWaveMp3t : kRpWaveColour;
    return KeepRawChunk(st->lf_File, *chunk, &pi->pi_RawChunks, place) ? 1 : 0;
}

// The reader layer takes its frame table from "mp3t" (a stale or missing source leaves the
// reader to scan the file when first read, so the load goes on either way).
int32_t ReadMp3t(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    // Without a registered owner the chunk is kept raw, so that a save does not lose it.
    if (!svc::media::Provider().AttachReaderFromChunk) return KeepWaveChunk(st, chunk);
    ProjektInfo* pi = st->lf_Projekt;
    if (pi->pi_Kind != kProjektWave || (st->lf_LoadFlags & kLfSettingsOnly)) return 1;
    svc::media::AttachReaderFromChunk(pi, st->lf_File, int32_t(std::min<uint32_t>(chunk->cksize, INT32_MAX)),
                                      st->lf_Path);
    return 1;
}

// The colour waveforms take their "cson" chunks (a stale one only frees the sample's colours).
int32_t ReadCson(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    if (!svc::analysis::Provider().ReadColourWaveformChunk) return KeepWaveChunk(st, chunk);
    ProjektInfo* pi = st->lf_Projekt;
    if (pi->pi_Kind != kProjektWave || (st->lf_LoadFlags & kLfSettingsOnly)) return 1;
    // A size beyond what a sample's colours can take is stale: read no further than that.
    if (chunk->cksize > (1u << 26)) return 1;
    std::vector<char> data(chunk->cksize);
    if (plat::MmioRead(st->lf_File, data.data(), int32_t(data.size())) != int32_t(data.size())) return 1;
    svc::analysis::ReadColourWaveformChunk(pi, data.data(), int32_t(data.size()));
    return 1;
}

int32_t ReadBext(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    if (st->lf_Projekt->pi_Kind != kProjektWave) return 1;
    ReadBroadcastChunkBody(st->lf_Projekt, st->lf_File, int32_t(std::min<uint32_t>(chunk->cksize, INT32_MAX)));
    return 1;
}

// Total bytes of the part files on disk, as RescanLargeWaveParts rebuilds them; 0 when the
// first part is missing.
int64_t PartTableFromFiles(SampleInfo* si, int64_t sizes[kMaxLargeWaveParts], int32_t* count) {
    // Fills the table until a file is missing or a part is not full: only the last part may be
    // short. With a full size of M, files holding M, M and 0.3 M give three parts and a total of
    // 2.3 M.
    SIExtension* e = si->si_Extension;
    const int64_t maxPart = LargeWavePartSize();
    int64_t total = 0;
    *count = 0;
    for (int32_t k = 0; k < kMaxLargeWaveParts; ++k) {
        char path[kSamplePathBuffer];
        LargeWavePartName(e, k, path, nullptr);
        const int64_t fileSize = plat::FileSize(path);
        if (fileSize < 0) break;
        int64_t size;
        // A file that reaches past a full part is taken as full without being opened.
        // sie_DataOffset is used for all parts alike.
        if (fileSize >= e->sie_DataOffset + maxPart) {
            size = maxPart;
        } else {
            // This estimate from the file size holds when the file cannot be opened or has no
            // readable WAVE header.
            size = std::max<int64_t>(0, fileSize - e->sie_DataOffset);
            plat::MmioHandle h = plat::MmioOpen(path, plat::kMmioRead);
            if (h) {
                plat::MmioChunk riff, data;
                riff.fccType = plat::FourCC('W', 'A', 'V', 'E');
                data.ckid = kCkData;
                // The size in the data chunk is preferred, as other chunks may follow the samples,
                // but it is limited to the bytes really there: a chunk stating 1000 with 600 bytes
                // behind its start counts as 600.
                if (plat::MmioDescend(h, &riff, nullptr, plat::kMmioFindRiff) == plat::kMmioOk &&
                    plat::MmioDescend(h, &data, &riff, plat::kMmioFindChunk) == plat::kMmioOk)
                    size = std::min<int64_t>(data.cksize, std::max<int64_t>(0, fileSize - data.dataOffset));
                plat::MmioClose(h);
            }
        }
        sizes[(*count)++] = size;
        total += size;
        if (size < maxPart) break;
    }
    return total;
}

} // namespace

// --- header record ---

void DefaultWaveProjektHeader(WaveProjektHeader* h) {
    // The values for fields a short header chunk does not reach; ReadWaveProjektHeader reads the
    // chunk over them. wh_Bits stays 0, so that BitsOfHeader then goes by the stored width.
    std::memset(h, 0, sizeof *h);
    h->wh_Length = 44100;
    h->wh_Channels = 1;
    h->wh_Reserved20 = 9;
    h->wh_Rate = 44100;
}

// The offsets are the file format. They must agree with WaveProjektHeaderFromBytes, and the path
// field from 40 on must end before the version at 820.
void WaveProjektHeaderToBytes(const WaveProjektHeader* h, uint8_t* image) {
    std::memset(image, 0, kWaveProjektHeaderBytes);
    PutI64(image, 0, h->wh_Length);
    PutI32(image, 8, h->wh_Channels);
    PutI32(image, 12, h->wh_StoredBits);
    PutI32(image, 16, h->wh_SampleBytes);
    PutI32(image, 20, h->wh_Reserved20);
    PutI32(image, 24, h->wh_Rate);
    PutU32(image, 28, h->wh_Format);
    PutI32(image, 32, h->wh_Bits);
    PutI32(image, 36, h->wh_Reserved36);
    PutText(image, 40, kWaveProjektPathBytes, h->wh_SamplePath);
    PutI32(image, 820, h->wh_Version);
}

// Takes the values as they are; the loaders must pass them through SoundHeader before using them.
void WaveProjektHeaderFromBytes(const uint8_t* image, WaveProjektHeader* h) {
    h->wh_Length = GetI64(image, 0);
    h->wh_Channels = GetI32(image, 8);
    h->wh_StoredBits = GetI32(image, 12);
    h->wh_SampleBytes = GetI32(image, 16);
    h->wh_Reserved20 = GetI32(image, 20);
    h->wh_Rate = GetI32(image, 24);
    h->wh_Format = GetU32(image, 28);
    h->wh_Bits = GetI32(image, 32);
    h->wh_Reserved36 = GetI32(image, 36);
    GetText(image, 40, kWaveProjektPathBytes, h->wh_SamplePath, int32_t(sizeof h->wh_SamplePath));
    h->wh_Version = GetI32(image, 820);
}

int32_t ReadWaveProjektHeader(plat::MmioHandle file, const plat::MmioChunk& chunk, WaveProjektHeader* h) {
    WaveProjektHeader defaults;
    DefaultWaveProjektHeader(&defaults);
    uint8_t image[kWaveProjektHeaderBytes];
    WaveProjektHeaderToBytes(&defaults, image);
    // The chunk is laid over an image of the defaults, so a shorter one leaves the remaining
    // fields at their default values.
    if (ReadChunkOver(file, chunk, image, kWaveProjektHeaderBytes) < 0) return 0;
    WaveProjektHeaderFromBytes(image, h);
    // In a hard-disk header of another size the path is dropped, and ResolveSampleFile then looks
    // beside the project file. For a RAM header this does not matter, since ReadSrap does not use
    // the path.
    if (chunk.ckid == kCkSHDP && chunk.cksize != uint32_t(kWaveProjektHeaderBytes)) h->wh_SamplePath[0] = '\0';
    return 1;
}

// --- writers ---

int32_t WriteHDProjektFile(ProjektInfo* pi, const char* path, plat::MmioHandle file, int32_t forced) {
    if (!pi || !FirstTrack(pi)) return 0;
    // An unforced save of a read-only project reports success without writing anything. The
    // exception is a reader project whose target path is not on a CD, which is written normally.
    if (!forced && ReadOnlyProjekt(pi)) {
        const bool onCd = svc::cd::IsPathOnCdRom(path);
        if (!((pi->pi_Format & kSfReader) && !onCd)) return 1;
    }
    SampleInfo* first = FirstTrack(pi);
    WaveProjektHeader h;
    BuildHeader(pi, true, &h);

    ChunkWriter w(file, path);
    // The header has to be the first chunk, because the readers of the others need the project it
    // creates.
    if (!w.BeginForm(kFormTOLM) || !WriteHeaderChunk(w, kCkSHDP, h)) return 0;
    WriteMp3t(pi, first, w);
    if (!WriteSettingsChunks(pi, w) || !WriteMarkerChunks(pi, w)) return 0;
    WriteColourChunks(pi, w);
    if (!(pi->pi_Format & kSdkMidi)) WriteLargeWaveChunks(pi, file, path);
    WriteBroadcastChunks(pi, first, file, 0);
    return w.Finish();
}

int32_t WriteRAMProjektFile(ProjektInfo* pi, const char* path, plat::MmioHandle file) {
    if (!pi || !FirstTrack(pi)) return 0;
    WaveProjektHeader h;
    BuildHeader(pi, false, &h);
    ChunkWriter w(file, path);
    if (!w.BeginForm(kFormTOLM) || !WriteHeaderChunk(w, kCkSRAP, h)) return 0;
    // All tracks share one data chunk. It must be closed by End before the settings follow, or
    // they would become part of the sample data.
    if (!w.BeginChunk(kCkData, 0)) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        // si_Size counts the samples of all channels, so 1000 frames in stereo make 2000. Bringing
        // the tracks to the project's length first makes the written data match the wh_Length in
        // the header.
        if (!SetSampleSize(si, int64_t(std::max(si->si_Channels, 1)) * pi->pi_Length, 0, 0)) return 0;
        // Conversion 0 writes 8-bit samples signed, which is what ReadData and ReadTrackData
        // expect when they read them back.
        if (!w.Ok() || !WriteChannelData(pi, si, file, path, 0)) return 0;
    }
    if (!w.End()) return 0;
    if (!WriteSettingsChunks(pi, w) || !WriteMarkerChunks(pi, w)) return 0;
    WriteColourChunks(pi, w);
    return w.Finish();
}

void WriteLargeWaveChunks(ProjektInfo* pi, plat::MmioHandle file, const char* path) {
    if (!pi) return;
    ChunkWriter w(file, path);
    int32_t index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index) {
        SIExtension* e = FromNode<SampleInfo>(t)->si_Extension;
        // Tracks in a single file get no chunk, but index still counts them, so the stored number
        // remains the position in the track list.
        if (!e || e->LargeWaveCount <= 1) continue;
        const int32_t count = std::min(e->LargeWaveCount, kMaxLargeWaveParts);
        uint8_t image[kLwavBytes] = {};
        PutI32(image, 0, index);
        PutI32(image, 4, count);
        // Only sizes are stored, in 32 bits. Parts from 0 to 2000 and from 2000 to 2500 become
        // 2000 and 500, and ReadLargeWaveChunk adds them up again.
        for (int32_t k = 0; k < count; ++k)
            PutU32(image, 8 + 4 * k, uint32_t(uint64_t(e->sie_Parts[k].lwp_End - e->sie_Parts[k].lwp_Start)));
        if (!w.WriteChunk(kCkLwav, image, kLwavBytes)) return;
    }
}

// --- lwav, rescan ---

void ReadLargeWaveChunk(ProjektInfo* pi, plat::MmioHandle file, int32_t chunkSize, const char* /*path*/) {
    if (!pi || !file || chunkSize < 0) return;
    uint8_t image[kLwavBytes] = {};
    // Sizes missing from a short chunk stay 0, and a 0 among the first lw_Count sizes makes the
    // table be refused below. Bytes beyond kLwavBytes are not read.
    const int32_t want = std::min(chunkSize, kLwavBytes);
    if (plat::MmioRead(file, image, want) != want) return;
    LargeWaveChunkRecord r;
    r.lw_Track = GetI32(image, 0);
    r.lw_Count = GetI32(image, 4);
    // kMaxLargeWaveParts must not exceed the 16 sizes read here, since it is the limit for
    // lw_Count.
    for (int32_t k = 0; k < 16; ++k) r.lw_Sizes[k] = GetU32(image, 8 + 4 * k);

    if (!IndexInTable(r.lw_Track, TrackCount(pi))) return;
    SampleInfo* si = TrackAt(pi, r.lw_Track);
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !*PathExtension(e->sie_Path)) return;
    // A table no sample file can have is ignored: the parts found on disk stay.
    if (r.lw_Count < 1 || r.lw_Count > kMaxLargeWaveParts) return;
    for (int32_t k = 0; k < r.lw_Count; ++k)
        if (r.lw_Sizes[k] == 0 || int64_t(r.lw_Sizes[k]) > LargeWavePartSize()) return;

    // With an unchanged number of parts just the boundaries are replaced and the open files stay.
    // Otherwise the parts are closed before their table is overwritten and opened anew below.
    const bool sameCount = r.lw_Count == e->LargeWaveCount;
    if (!sameCount) CloseLargeWaveParts(si);
    int64_t start = 0;
    for (int32_t k = 0; k < r.lw_Count; ++k) {
        e->sie_Parts[k].lwp_Start = start;
        start += r.lw_Sizes[k];
        e->sie_Parts[k].lwp_End = start;
    }
    if (sameCount) return;

    // 44100 samples of 16 bits make 88200 bytes. A table with another sum is logged but still
    // used, limited to the smaller of the two values.
    const int64_t dataBytes = si->si_Size * si->si_Bits / 8;
    if (start != dataBytes) {
        char line[kMaxPath + 128];
        std::snprintf(line, sizeof line, "File %s  LargeWaveCount loaded: %d  LargeWaveSamples: %d  si_Size: %d",
                      e->sie_Path, r.lw_Count, int32_t(start / std::max(si->si_Bits / 8, 1)), int32_t(si->si_Size));
        WriteErrorLog(line, 0);
    }
    // The parts are opened again with the stored sizes before the files are looked at.
    InitLargeWaveParts(si, std::min(start, dataBytes), 0, 0);
    RescanLargeWaveParts(pi);
}

// Makes the part table and the project length follow the files on disk. It applies to projects of
// one track with a plain wave file larger than one part; in other cases nothing changes.
void RescanLargeWaveParts(ProjektInfo* pi) {
    if (!pi || TrackCount(pi) != 1) return;
    SampleInfo* si = FirstTrack(pi);
    SIExtension* e = si->si_Extension;
    if (!e || !*PathExtension(e->sie_Path) || !(si->si_Format & kSfWave) || (si->si_Format & kSfReader)) return;
    if (GetLargeWaveSize(e->sie_Path) <= LargeWavePartSize()) return;

    int64_t sizes[kMaxLargeWaveParts] = {};
    int32_t count = 0;
    // Worked out while the old parts are still in place, so that a missing first file leaves the
    // track as it was.
    const int64_t total = PartTableFromFiles(si, sizes, &count);
    if (count == 0) return;
    CloseLargeWaveParts(si);
    int64_t start = 0;
    for (int32_t k = 0; k < count; ++k) {
        e->sie_Parts[k].lwp_Start = start;
        start += sizes[k];
        e->sie_Parts[k].lwp_End = start;
    }
    const int32_t bytes = std::max(si->si_Bits / 8, 1);
    const int32_t channels = std::max(si->si_Channels, 1);
    // Bytes to frames: 4000000000 bytes in 16-bit stereo are 4000000000 / 2 / 2 = 1000000000
    // frames.
    const int64_t length = total / bytes / channels;
    // The project gets its new length before the parts are opened over the full data, and the
    // graphic data are requested last because they depend on both.
    svc::edit::ResizeWaveProject(pi, length);
    InitLargeWaveParts(si, total, 0, 0);
    svc::analysis::RequestTrackGraphicData(si);
}

// --- loader glue ---

void RegisterWaveProjektChunkReaders(int32_t (*put)(uint32_t, uint32_t, uint32_t, ProjektChunkReadFn)) {
    // The first two readers create the project. The others use lf_Projekt without testing it for
    // null, so they must keep kCrNeedsProjekt.
    put(kCkSHDP, 0, kCrMakesProjekt, ReadShdp);
    put(kCkSRAP, 0, kCrMakesProjekt, ReadSrap);
    put(kCkData, 0, kCrNeedsProjekt, ReadData);
    put(kCkLwav, 0, kCrNeedsProjekt, ReadLwav);
    put(kCkBext, 0, kCrNeedsProjekt, ReadBext);
    put(kCkMp3t, 0, kCrNeedsProjekt, ReadMp3t);
    put(kCkCson, 0, kCrNeedsProjekt, ReadCson);
}

// Acts once the PROI chunk is through: a project with a sample file that was opened from a CD is
// made read-only, along with all its tracks. ReadOnlyProjekt later goes by this state when saving.
void FinishWaveProjektChunk(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    ProjektInfo* pi = st->lf_Projekt;
    if (chunk->ckid != kCkPROI || !pi || pi->pi_Kind != kProjektWave || !(pi->pi_Format & kSfFile)) return;
    if (!svc::cd::IsPathOnCdRom(st->lf_Path)) return;
    pi->pi_State |= kPsReadOnlySources | kPsReaderNotWritable;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) FromNode<SampleInfo>(t)->si_Flags |= kTfReadOnly;
}

// Needs a project in lf_Projekt. Runs after the chunks, when the track's size and part table have
// their loaded values.
void FinishWaveProjektLoad(ProjektLoadState* st) {
    ProjektInfo* pi = st->lf_Projekt;
    SampleInfo* first = FirstTrack(pi);
    // Catches a project whose length fits into one part although the files on disk hold more;
    // RescanLargeWaveParts returns at once when they do not. Longer projects keep the parts they
    // were loaded with.
    if (first && (pi->pi_Format & kSfFile) && !(pi->pi_Format & kSfReader) &&
        first->si_Size * first->si_Bits / 8 <= LargeWavePartSize())
        RescanLargeWaveParts(pi);
    if (first && (pi->pi_Format & kSfReader)) svc::analysis::RequestTrackGraphicData(first);
    // The VIP is created last, from a project whose length is final.
    if (ShowInVipRequested) svc::windows::CreateVIPForWaveProjekt(pi);
    ShowInVipRequested = false;
}
