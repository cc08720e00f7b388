/*
 * Reads, edits and writes the broadcast data of a wave: the fixed 602-byte record, the coding
 * history behind it and an optional chunk of peaks. Reading walks the RIFF chunks of a file, fills
 * the track's extension and can fill the overview from stored peaks. Writing puts the record and
 * history straight into the file, while the peaks go to the track's store of trailing chunks. A
 * track's record is made on first request, so its existence says little; the state bit
 * kSsBroadcast marks a track that has broadcast data. Virtual projects keep a record of their own,
 * without history.
 */
#include "project/Broadcast.h"

#include "core/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/FileNames.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/Overview.h"
#include "core/Paths.h"
#include "core/ProjektLifecycle.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/MarkersService.h"
#include "core/services/MediaService.h"
#include "core/services/SettingsService.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/ProjectFile.h"


namespace {

constexpr uint32_t kBroadcastFormWave = plat::FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kBext = plat::FourCC('b', 'e', 'x', 't');
constexpr uint32_t kBextUpper = plat::FourCC('B', 'E', 'X', 'T');
constexpr uint32_t kLevl = plat::FourCC('l', 'e', 'v', 'l');
constexpr uint32_t kLevlUpper = plat::FourCC('L', 'E', 'V', 'L');
// Bounds the walk, so a damaged file with a flood of tiny chunks cannot hold up opening.
constexpr int32_t kMaxChunksWalked = 1001;
// Both limits stay below the largest signed 32-bit value, so the sizes checked against them can be
// cast to int32_t.
constexpr int64_t kBextLimit = 0x7FFFFFC0;
constexpr int64_t kLevlLimit = 0x7FFFFF00;
constexpr int32_t kPeakRun = 1024;  // peak frames read at a time
constexpr int32_t kLevlBlock = 256;
// A coding history is a few lines; a chunk claiming more is damaged.
constexpr int64_t kMaxHistory = 16 << 20;

int32_t SettingInt(const char* section, const char* key, int32_t def) {
    return svc::settings::IniGetInt(section, key, def);
}

// The first byte is cleared before the call and the last one after it, so the buffer is a
// terminated string whatever the settings service does. `size` must be at least 1.
void SettingString(const char* section, const char* key, char* buffer, int32_t size) {
    buffer[0] = 0;
    svc::settings::IniGetString(section, key, "", buffer, size);
    buffer[size - 1] = 0;
}

bool NoBwfExport() { return SettingInt("Setup", "NoBWFExport", 0) != 0; }

// Copies a text into a fixed field: NUL-padded, cut without terminator when it fills it.
void PutField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(size, std::strlen(text)));
}

// Checks the whole field and does not stop at the first NUL: text behind leading zeros still
// counts as content. It needs no terminator, which a field filled to its end lacks.
bool FieldEmpty(const char* field, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (field[i] != 0 && field[i] != ' ') return false;
    return true;
}

// Both texts fit their fields exactly, as in "2024-03-07" with ten characters and "09:05:00" with
// eight, so neither field has a terminator. Read them by size, not as strings.
void SetDateTime(BroadcastInfo* bi, int year, int month, int day, int hour, int minute, int second) {
    char text[32];
    std::snprintf(text, sizeof text, "%4d-%.2d-%.2d", year, month, day);
    PutField(bi->OriginationDate, sizeof bi->OriginationDate, text);
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", hour, minute, second);
    PutField(bi->OriginationTime, sizeof bi->OriginationTime, text);
}

void SetNow(BroadcastInfo* bi) {
    const plat::LocalTime t = plat::GetLocalTime();
    SetDateTime(bi, t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// sie_CodingHistoryLength is the allocated size, not the length of the text, because the free call
// needs it. Whoever replaces the buffer must set both fields together.
void FreeHistory(SIExtension* e) {
    if (e->sie_CodingHistory)
        MyGlobalFree(e->sie_CodingHistory, e->sie_CodingHistoryLength, kBroadcastTrackMemType);
    e->sie_CodingHistory = nullptr;
    e->sie_CodingHistoryLength = 0;
}

// The bytes left in the file from the handle's position (0 when unknown).
int64_t BytesLeft(plat::MmioHandle h) {
    const int64_t here = plat::MmioSeek(h, 0, 1);
    const int64_t end = plat::MmioSeek(h, 0, 2);
    // The caller goes on reading from where it was, so a position that cannot be restored counts
    // as no bytes left.
    if (here < 0 || end < 0 || plat::MmioSeek(h, here, 0) != here) return 0;
    return std::max<int64_t>(0, end - here);
}

// Reads a chunk body of `size` bytes at the position: the fixed part, then the history
// (allocated `extra` bytes longer, always NUL-terminated). 1 when a fixed part arrived.
int32_t ReadBextBody(SampleInfo* si, plat::MmioHandle h, int64_t size, int32_t extra) {
    // GetTrackBroadcast returns null for a missing track or extension, so both are known to exist
    // once this test is passed.
    BroadcastInfo* bi = GetTrackBroadcast(si);
    if (!bi || size <= 0) return 0;
    SIExtension* e = si->si_Extension;
    // The size claimed by the chunk is cut to what the file holds, so a damaged size neither
    // causes a huge allocation nor counts as history.
    size = std::min(size, BytesLeft(h));
    uint8_t raw[kBroadcastBytes] = {};
    const int32_t want = int32_t(std::min<int64_t>(size, kBroadcastBytes));
    const int32_t got = plat::MmioRead(h, raw, want);
    if (got <= 0) return 0;
    ParseBroadcastInfo(raw, got, bi);
    // The old history goes even when the new chunk brings none; otherwise the lines of one file
    // would stay beside the record of another.
    FreeHistory(e);
    // Only a complete fixed part can be followed by history. A chunk of 702 bytes leaves 100 for
    // it; with `extra` 1 the buffer has 101 bytes, and with `extra` 0 the last of the 100 is
    // overwritten by the terminator.
    const int64_t history = size - kBroadcastBytes;
    if (got == kBroadcastBytes && history > 0 && history <= kMaxHistory) {
        const int32_t length = int32_t(history) + extra;
        auto* text = static_cast<char*>(MyGlobalAlloc(length, kBroadcastTrackMemType));
        if (text) {
            const int32_t n = std::max(0, plat::MmioRead(h, text, int32_t(history)));
            std::memset(text + n, 0, size_t(length - n));
            text[length - 1] = 0;
            e->sie_CodingHistory = text;
            e->sie_CodingHistoryLength = length;
        }
    }
    si->si_State |= kSsBroadcast;
    return 1;
}

bool HasOverview(SampleInfo* si) { return si->si_SubSample && si->si_SubSample->si_Size > 0; }

// Fills the overview from a "levl" chunk body at the position; false when the header is
// impossible (the overview is then computed as usual).
bool ReadLevlBody(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle h, int64_t chunkSize) {
    uint8_t head[kLevlHeaderBytes];
    if (chunkSize < kLevlHeaderBytes || plat::MmioRead(h, head, kLevlHeaderBytes) != kLevlHeaderBytes) return false;
    const uint32_t format = GetU32(head, 4);
    const uint32_t points = GetU32(head, 8);
    const uint32_t channels = GetU32(head, 16);
    int64_t frames = GetU32(head, 20);
    int64_t offset = GetU32(head, 28);
    SampleInfo* sub = si->si_SubSample;
    const int32_t trackChannels = si->si_Channels == 2 ? 2 : 1;
    const int64_t overviewLength = sub->si_Size / trackChannels;
    if (frames == 0 || overviewLength <= 0 || points < 1 || points > 2 || channels < 1 || channels > 2) return false;
    // Formats other than 8- and 16-bit peaks would leave the overview unfilled while marked built.
    if (format != 1 && format != 2) return false;
    // `offset` counts from the chunk's id, so it includes the eight bytes of id and size. 128 is
    // where the peaks start directly after the header; only a larger value needs a seek, and a
    // smaller one is taken as 128.
    if (offset > 128) {
        if (plat::MmioSeek(h, offset - 128, 1) < 0) return false;
    } else {
        offset = 128;
    }
    const int32_t valueBytes = format == 2 ? 2 : 1;
    const int64_t frameBytes = int64_t(valueBytes) * channels * points;
    // Peak frames that the chunk or the file cannot hold are dropped. A body of 1128 bytes with
    // offset 128 has room for 1128 + 8 - 128 = 1008 bytes, which at 4 bytes a frame is at most 252
    // frames.
    const int64_t room = std::min(chunkSize + 8 - offset, BytesLeft(h));
    if (frames * frameBytes > room) frames = room / frameBytes;
    if (frames <= 0) return false;

    auto* run = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(frameBytes * kPeakRun), 12));
    if (!run) return false;
    VPointer* vp = CreateSamplePointer(sub, 0, kVpWrite, "BROADCAST", __LINE__, 3);
    if (!vp) {
        MyGlobalFree(run, int32_t(frameBytes * kPeakRun), 12);
        return false;
    }
    // The stale and build marks are cleared only after every check and allocation has succeeded.
    // Each earlier return leaves them set, so the overview is still computed the usual way.
    pi->pi_Flags &= ~kPfOverviewStale;
    pi->pi_State &= ~kPsBuildOverview;
    si->si_State &= ~kSsOverviewStale;

    int64_t runStart = 0, runEnd = 0;  // frames held in `run`
    double position = 0.0;
    // With 100 stored frames for 200 overview values the step is 0.5 and each frame is used twice;
    // with 400 frames it is 2 and every second one is taken.
    const double step = double(frames) / double(overviewLength);
    auto value = [&](int64_t at, uint32_t channel) -> float {
        const uint8_t* p = run + at * frameBytes + int64_t(channel) * points * valueBytes;
        float v = valueBytes == 2 ? float(GetU16(p, 0)) : float(p[0]);
        // With two points per value the larger one counts.
        if (points == 2) v = std::max(v, valueBytes == 2 ? float(GetU16(p, 2)) : float(p[1]));
        // Into the 16-bit scale the overview cursor takes.
        return valueBytes == 2 ? v * 0.5f : v * 128.0f;
    };
    for (int64_t n = 0; n < overviewLength; ++n, position += step) {
        // The position is a sum of rounded steps and could reach `frames` at the end; the limit
        // keeps it on the last frame.
        const int64_t frame = std::min<int64_t>(int64_t(position), frames - 1);
        // Frames are asked for in rising order, so a run that was passed is not needed again.
        // Frame 2500 loads the runs starting at 0, 1024 and 2048 and is then entry 452 of the last
        // one.
        while (frame >= runEnd && runEnd < frames) {
            // Skipped runs are read past, so the frame taken is the frame wanted.
            const int64_t count = std::min<int64_t>(kPeakRun, frames - runEnd);
            const int32_t bytes = int32_t(count * frameBytes);
            const int32_t got = std::max(0, plat::MmioRead(h, run, bytes));
            // A short read turns into zero peaks instead of leaving values of the previous run in
            // the buffer.
            std::memset(run + got, 0, size_t(bytes - got));
            runStart = runEnd;
            runEnd += count;
        }
        const int64_t at = std::clamp<int64_t>(frame - runStart, 0, kPeakRun - 1);
        const float left = value(at, 0);
        // A mono chunk serves both sides of a stereo track; for a mono track the louder side of a
        // stereo chunk is taken.
        const float right = channels == 2 ? value(at, 1) : left;
        if (trackChannels == 2) {
            WriteSampleFwd16(vp, left);
            WriteSampleFwd16(vp, right);
        } else {
            WriteSampleFwd16(vp, std::max(left, right));
        }
    }
    FreeVPointer(vp, "BROADCAST", __LINE__);
    MyGlobalFree(run, int32_t(frameBytes * kPeakRun), 12);
    // The second level follows the first.
    if (sub->si_SubSample) BuildPeaks(sub, 0, sub->si_Size, 0, nullptr);
    return true;
}

// Stored peaks are used only when the setting allows it and the existing overview may not stay as
// it is. The last argument makes this a mere query, so no rebuild is requested from the background
// thread. A null project ends here, which ReadLevlBody relies on.
bool LevlWanted(ProjektInfo* pi, SampleInfo* si) {
    if (!pi || !(SettingInt("Factors", "Flags6", 0) & kBwfReadPeaks) || !HasOverview(si)) return false;
    return CheckOverviewFiles(pi, nullptr, si->si_Extension->sie_Path, 1) == 0;
}

// Starts at the beginning of the file whatever the handle's position was, and does not put it
// back. The result speaks of the broadcast record alone: a file with only peaks gives 0 even when
// they were taken over.
int32_t WalkChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle h) {
    if (plat::MmioSeek(h, 0, 0) != 0) return 0;
    plat::MmioChunk riff;
    riff.fccType = kBroadcastFormWave;
    if (plat::MmioDescend(h, &riff, nullptr, plat::kMmioFindRiff) != plat::kMmioOk) return 0;
    int32_t result = 0;
    ChunkWalker walker(h, riff);
    plat::MmioChunk ck;
    for (int32_t n = 0; n < kMaxChunksWalked && walker.Next(&ck) == 1; ++n) {
        if (ck.ckid == kBext || ck.ckid == kBextUpper) {
            // With several broadcast chunks the last readable one wins, as each replaces record
            // and history.
            if (ReadBextBody(si, h, ck.cksize, 1)) result = 1;
        } else if ((ck.ckid == kLevl || ck.ckid == kLevlUpper) && LevlWanted(pi, si)) {
            ReadLevlBody(pi, si, h, ck.cksize);
        }
        if (!walker.Leave(ck)) break;
    }
    return result;
}

// Peak of the 256 samples (per channel) that start at overview value `first` of the level.
uint32_t LevlPeak(const float* values, int64_t count, int64_t first, int32_t stride) {
    float v = first < count ? values[first] : 0.0f;
    if (first + stride < count) v = std::max(v, values[first + stride]);
    const double doubled = std::trunc(double(v) * 2.0);
    return uint32_t(std::clamp(doubled, 0.0, 65535.0));
}

// The time stamp of the levl chunk: the last-write time of the project's overview file.
void LevlTimeStamp(ProjektInfo* pi, uint8_t* field) {
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s", GetProjektFilePath(pi));
    SetDirectProjektExt(path, pi->pi_Format);
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(path, ec);
    // Without an overview file the field keeps the zeros the chunk was filled with.
    if (ec) return;
    const auto sys = std::chrono::file_clock::to_sys(when);
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count() % 1000);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return;
    char text[40];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d:%02d:%02d:%02d:%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms < 0 ? 0 : ms);
    // The text has 23 characters for a four-digit year and is copied without its terminator; the
    // limit of 28 protects the fields behind it.
    std::memcpy(field, text, std::min<size_t>(28, std::strlen(text)));
}

// Builds the levl chunk (header included) of the track's overview; null when it cannot be had.
uint8_t* BuildLevlChunk(ProjektInfo* pi, SampleInfo* si, int32_t* chunkBytes) {
    SampleInfo* sub = si->si_SubSample;
    const int32_t channels = si->si_Channels == 2 ? 2 : 1;
    const int64_t frames = si->si_Size / channels;
    // Rounded up, so a last partial block gets a peak too: 1000 stereo frames give 4 peak frames,
    // 8 values and 16 bytes of peak data.
    const int64_t peakFrames = (frames + kLevlBlock - 1) / kLevlBlock;
    const int64_t values = peakFrames * channels;
    const int64_t bytes = 8 + kLevlHeaderBytes + 2 * values;
    if (bytes > kLevlLimit) return nullptr;
    auto* chunk = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(bytes), kBroadcastTrackMemType));
    if (!chunk) return nullptr;
    std::memset(chunk, 0, size_t(bytes));
    PutU32(chunk, 0, kLevl);
    PutU32(chunk, 4, uint32_t(bytes - 8));
    uint8_t* head = chunk + 8;
    // The fields from here on are the ones ReadLevlBody checks, at the same offsets: 16-bit
    // values, one point each. A change here must be made there as well.
    PutU32(head, 4, 2);
    PutU32(head, 8, 1);
    PutU32(head, 12, kLevlBlock);
    PutU32(head, 16, uint32_t(channels));
    PutU32(head, 20, uint32_t(peakFrames));
    PutU32(head, 24, 0xFFFFFFFFu);
    PutU32(head, 28, 128);
    LevlTimeStamp(pi, head + 32);

    // Overview values in the 16-bit scale; every peak frame covers two values per channel.
    const int64_t overview = sub->si_Size;
    VPointer* vp = overview > 0 ? CreateSamplePointer(sub, 0, kVpRead, "BROADCAST", __LINE__, 3) : nullptr;
    if (!vp) {
        MyGlobalFree(chunk, int32_t(bytes), kBroadcastTrackMemType);
        return nullptr;
    }
    const int32_t perPeak = 2 * channels;
    uint8_t* out = head + kLevlHeaderBytes;
    for (int64_t frame = 0; frame < peakFrames; ++frame) {
        // The overview can end before the last peak frame. In mono with 5 overview values, peak
        // frame 2 starts at value 4 and takes one; the other stays 0.
        const int64_t take = std::min<int64_t>(perPeak, std::max<int64_t>(0, overview - frame * perPeak));
        float vals[4] = {0, 0, 0, 0};
        for (int64_t i = 0; i < take; ++i) vals[i] = std::fabs(ReadSampleFwd16(vp));
        for (int32_t c = 0; c < channels; ++c) {
            PutU16(out, 0, LevlPeak(vals, take, c, channels));
            out += 2;
        }
    }
    FreeVPointer(vp, "BROADCAST", __LINE__);
    *chunkBytes = int32_t(bytes);
    return chunk;
}

// Appends a chunk (header included) to the track's store of trailing chunks.
void StoreTrailingChunk(SIExtension* e, const uint8_t* chunk, int32_t bytes) {
    const int32_t old = e->sie_ExtraChunks ? e->sie_ExtraChunksLength : 0;
    // RIFF chunks start at even offsets: a chunk of 129 bytes takes 130 here, while the size in
    // its header stays without the pad byte.
    const int32_t padded = bytes + (bytes & 1);
    auto* block = static_cast<uint8_t*>(MyGlobalAlloc(old + padded, kBroadcastTrackMemType));
    if (!block) return;
    if (old) std::memcpy(block, e->sie_ExtraChunks, size_t(old));
    std::memcpy(block + old, chunk, size_t(bytes));
    if (padded != bytes) block[old + bytes] = 0;
    if (e->sie_ExtraChunks) MyGlobalFree(e->sie_ExtraChunks, e->sie_ExtraChunksLength, kBroadcastTrackMemType);
    e->sie_ExtraChunks = block;
    e->sie_ExtraChunksLength = old + padded;
}

void WriteLevl(ProjektInfo* pi, SampleInfo* si, int64_t bextStart) {
    int32_t bytes = 0;
    uint8_t* chunk = BuildLevlChunk(pi, si, &bytes);
    // When the chunk cannot be built, the trailing chunks already stored remain untouched.
    if (!chunk) return;
    if (bextStart + bytes - 8 < kLevlLimit) {
        FilterWaveExtraChunks(si, 2);
        StoreTrailingChunk(si->si_Extension, chunk, bytes);
    }
    MyGlobalFree(chunk, bytes, kBroadcastTrackMemType);
}

// Grows the history buffer so that `need` more characters and the terminator fit.
bool EnsureHistoryRoom(SIExtension* e, int32_t need, int32_t grow) {
    const int32_t used = e->sie_CodingHistory ? int32_t(strnlen(e->sie_CodingHistory, size_t(e->sie_CodingHistoryLength))) : 0;
    // The line, a CR LF in front of it and the terminator.
    if (e->sie_CodingHistory && e->sie_CodingHistoryLength - used >= need + 3) return true;
    const int32_t length = e->sie_CodingHistoryLength + grow;
    auto* text = static_cast<char*>(MyGlobalAlloc(length, kBroadcastTrackMemType));
    if (!text) return false;
    std::memset(text, 0, size_t(length));
    if (e->sie_CodingHistory) std::memcpy(text, e->sie_CodingHistory, size_t(used));
    FreeHistory(e);
    e->sie_CodingHistory = text;
    e->sie_CodingHistoryLength = length;
    return true;
}

const char* ApplicationTitle() {
    const char* title = svc::settings::LoadResString(57344);
    return title && *title ? title : "Koravant";
}

// The last nine characters of the installation's identity (the system's machine id).
void InstallationSerial(char* nine) {
    std::memcpy(nine, "000000000", 9);
    char id[128] = {};
    plat::RawFile f;
    if (!f.Open("/etc/machine-id", plat::RawFile::kRead)) return;
    const int64_t n = f.Read(id, int64_t(sizeof id) - 1);
    if (n <= 0) return;
    id[n] = 0;
    CutAtLineBreak(id);
    const size_t length = std::strlen(id);
    const char* from = length > 9 ? id + length - 9 : id;
    std::memcpy(nine, from, std::min<size_t>(9, std::strlen(from)));
}

} // namespace

// Copies field by field to fixed offsets, so padding in the memory record does not reach the file.
// The parts add up as 338 bytes of text, 8 of time, 2 of version, 64 and 190, together 602. The
// 64-bit time goes out as two halves, low half first.
void SerializeBroadcastInfo(const BroadcastInfo* bi, uint8_t* out) {
    std::memcpy(out, bi->Description, 256);
    std::memcpy(out + 256, bi->Originator, 32);
    std::memcpy(out + 288, bi->OriginatorReference, 32);
    std::memcpy(out + 320, bi->OriginationDate, 10);
    std::memcpy(out + 330, bi->OriginationTime, 8);
    PutU32(out, 338, uint32_t(bi->TimeReference));
    PutU32(out, 342, uint32_t(bi->TimeReference >> 32));
    PutU16(out, 346, bi->Version);
    std::memcpy(out + 348, bi->UMID, 64);
    std::memcpy(out + 412, bi->Reserved, 190);
}

void ParseBroadcastInfo(const uint8_t* in, int32_t length, BroadcastInfo* bi) {
    // A short input is completed with zeros, so every field of the record is set and nothing of
    // its earlier content survives.
    uint8_t raw[kBroadcastBytes] = {};
    std::memcpy(raw, in, size_t(std::clamp(length, 0, kBroadcastBytes)));
    std::memcpy(bi->Description, raw, 256);
    std::memcpy(bi->Originator, raw + 256, 32);
    std::memcpy(bi->OriginatorReference, raw + 288, 32);
    std::memcpy(bi->OriginationDate, raw + 320, 10);
    std::memcpy(bi->OriginationTime, raw + 330, 8);
    bi->TimeReference = uint64_t(GetU32(raw, 338)) | (uint64_t(GetU32(raw, 342)) << 32);
    bi->Version = uint16_t(GetU16(raw, 346));
    std::memcpy(bi->UMID, raw + 348, 64);
    std::memcpy(bi->Reserved, raw + 412, 190);
}

// Makes an empty record on the first call, owned by the extension and released by
// FreeBroadcastData. Code that only wants to know whether a record exists must look at
// sie_Broadcast itself.
BroadcastInfo* GetTrackBroadcast(SampleInfo* si) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e) return nullptr;
    if (!e->sie_Broadcast) {
        e->sie_Broadcast = static_cast<BroadcastInfo*>(MyGlobalAlloc(int32_t(sizeof(BroadcastInfo)), kBroadcastTrackMemType));
        if (e->sie_Broadcast) std::memset(e->sie_Broadcast, 0, sizeof(BroadcastInfo));
    }
    return e->sie_Broadcast;
}

void FreeBroadcastData(SIExtension* e) {
    if (!e) return;
    if (e->sie_Broadcast) MyGlobalFree(e->sie_Broadcast, int32_t(sizeof(BroadcastInfo)), kBroadcastTrackMemType);
    e->sie_Broadcast = nullptr;
    FreeHistory(e);
}

// Takes the first source there is: the caller's handle, the track's open sample file, or the file
// opened by path for this call. Only the last is closed here.
int32_t ReadBroadcastChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle handle) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e) return 0;
    if (handle) return WalkChunks(pi, si, handle);
    if (e->FilePointer) {
        // The page cache reads through the same handle.
        PageAccessGuard guard(1);
        return WalkChunks(pi, si, e->FilePointer);
    }
    char path[kSamplePathBuffer];
    std::snprintf(path, sizeof path, "%s", e->sie_Path);
    plat::MmioHandle h = OpenMmioFile(path, kOfRead, 0);
    if (!h) return 0;
    const int32_t result = WalkChunks(pi, si, h);
    CloseMmioFile(h);
    return result;
}

int32_t ReadBroadcastChunkBody(ProjektInfo* pi, plat::MmioHandle handle, int32_t chunkSize) {
    SampleInfo* si = FirstTrack(pi);
    if (!si || !si->si_Extension || !handle) return 0;
    // The writer ends the history with a NUL: the buffer is exactly the rest of the chunk.
    return ReadBextBody(si, handle, chunkSize, 0);
}

int32_t WriteBroadcastChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle handle, int32_t noLevl) {
    return std::max(0, WriteBroadcastChunksChecked(pi, si, handle, noLevl));
}

// Gives 1 when the chunk was written, 0 when there was nothing to write or it was not wanted, and
// -1 when writing failed, possibly with part of the chunk in the file. The two wrappers fold these
// values differently, so the three must stay apart.
int32_t WriteBroadcastChunksChecked(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle handle, int32_t noLevl) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || NoBwfExport()) return 0;
    plat::MmioHandle h = handle ? handle : e->FilePointer;
    BroadcastInfo* bi = e->sie_Broadcast;
    if (!h || !bi) return 0;
    const int64_t start = plat::MmioSeek(h, 0, 1);
    const int32_t history = e->sie_CodingHistory ? e->sie_CodingHistoryLength : 0;
    // Tested before anything is changed: a chunk that would pass the limit leaves both file and
    // record as they were.
    if (start < 0 || start + history + kBroadcastBytes > kBextLimit) return 0;

    // Only a record with neither date nor time gets the current moment; one that was read or set
    // keeps its own.
    if (FieldEmpty(bi->OriginationDate, sizeof bi->OriginationDate) &&
        FieldEmpty(bi->OriginationTime, sizeof bi->OriginationTime))
        SetNow(bi);
    if (pi) {
        // Without range lists nothing could carry the time stamp: the record's own value stays.
        const int64_t at = svc::markers::TimeStampedPosition(pi);
        // The field is unsigned, so a position before zero is stored as 0 instead of wrapping to a
        // huge number.
        if (at != INT64_MIN) bi->TimeReference = at >= 0 ? uint64_t(at) : 0;
    }
    bi->Version = 1;

    plat::MmioChunk ck;
    ck.ckid = kBext;
    // The whole history buffer is written, spare zeros included. A first line of 40 characters
    // allocates 170 bytes, which makes a chunk of 602 + 170 = 772.
    ck.cksize = uint32_t(kBroadcastBytes + history);
    if (plat::MmioCreateChunk(h, &ck, 0) != plat::kMmioOk) return -1;
    uint8_t raw[kBroadcastBytes];
    SerializeBroadcastInfo(bi, raw);
    if (plat::MmioWrite(h, raw, kBroadcastBytes) != kBroadcastBytes) return -1;
    if (history > 0) {
        e->sie_CodingHistory[history - 1] = 0;
        if (plat::MmioWrite(h, e->sie_CodingHistory, history) != history) return -1;
    }
    if (plat::MmioAscend(h, &ck) != plat::kMmioOk) return -1;

    // Peaks are left out while the overview still waits to be built, as they would describe old or
    // empty data. Failing to make them does not change the result, since the broadcast chunk is
    // already written.
    if (pi && !noLevl && (SettingInt("Factors", "Flags6", 0) & kBwfWritePeaks) && HasOverview(si) &&
        si->si_Channels >= 1 && !(pi->pi_State & kPsBuildOverview))
        WriteLevl(pi, si, start);
    return 1;
}

int32_t WriteProjectBroadcastChunk(ProjektInfo* pi, plat::MmioHandle handle, int32_t noLevl) {
    return WriteBroadcastChunks(pi, FirstTrack(pi), handle, noLevl);
}

void AppendCodingHistory(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    if (!si || !si->si_Extension) return;
    int32_t isFloat = 0;
    int32_t bits = svc::media::GetProjectSampleBits(pi, &isFloat);
    // The project may not know its sample width; the first track's file is asked then.
    if (bits <= 0) bits = svc::media::GetFileBitsOfSample(si, &isFloat);
    char line[512];
    std::snprintf(line, sizeof line, "A=PCM,F=%d,W=%d,M=%s,T=%s software%c%c", pi->pi_Rate, bits,
                  si->si_Channels > 1 ? "stereo" : "mono", ApplicationTitle(), 13, 10);
    AppendCodingHistoryLine(pi, line);
}

// Adds the line to the end of the history, on a line of its own. The state bit is set before the
// other checks, so the track counts as broadcast data even when the line turns out to be there
// already.
void AppendCodingHistoryLine(ProjektInfo* pi, const char* line) {
    SampleInfo* si = FirstTrack(pi);
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !line) return;
    si->si_State |= kSsBroadcast;
    const int32_t lineLength = int32_t(std::strlen(line));
    const int32_t used =
        e->sie_CodingHistory ? int32_t(strnlen(e->sie_CodingHistory, size_t(e->sie_CodingHistoryLength))) : 0;
    // The same line at the very end is not added twice, so repeated saving with equal settings
    // does not lengthen the history. An empty line ends here as well.
    if (used >= lineLength && std::memcmp(e->sie_CodingHistory + used - lineLength, line, size_t(lineLength)) == 0)
        return;
    if (!EnsureHistoryRoom(e, lineLength, lineLength + 130)) return;
    char* text = e->sie_CodingHistory;
    size_t n = std::strlen(text);
    // A line break is put in between only when the old text does not end with one and the new line
    // does not begin with one.
    if (n > 2 && !(text[n - 2] == 13 && text[n - 1] == 10) && !(line[0] == 13 && line[1] == 10)) {
        // Room for the line + 2 was made above.
        text[n++] = 13;
        text[n++] = 10;
        text[n] = 0;
    }
    std::memcpy(text + n, line, size_t(lineLength) + 1);
}

// Gives 1 when the target is up to date and 2 when nothing could be copied. A virtual target
// receives just the record; a wave target also gets the history, extended by a line about its own
// format.
int32_t CopyBroadcastInfo(ProjektInfo* source, ProjektInfo* target) {
    if (!source || !target) return 2;
    const bool sourceVip = source->pi_Kind == kProjektVip;
    const bool targetVip = target->pi_Kind == kProjektVip;
    if (targetVip) {
        const BroadcastInfo* from = nullptr;
        if (sourceVip) {
            from = source->pi_Broadcast;
        } else {
            SampleInfo* s = FirstTrack(source);
            if (s && (s->si_State & kSsBroadcast) && s->si_Extension) from = s->si_Extension->sie_Broadcast;
            if (!from) return 2;
        }
        // Catches a project copied onto itself, whose record would otherwise be freed before it is
        // read.
        if (target->pi_Broadcast == from) return 1;
        if (target->pi_Broadcast) MyGlobalFree(target->pi_Broadcast, int32_t(sizeof(BroadcastInfo)), kBroadcastVipMemType);
        target->pi_Broadcast = nullptr;
        // A virtual source without a record empties the target, and that counts as success. A wave
        // source without broadcast data has returned 2 above and left the target alone.
        if (!from) return 1;
        target->pi_Broadcast = static_cast<BroadcastInfo*>(MyGlobalAlloc(int32_t(sizeof(BroadcastInfo)), kBroadcastVipMemType));
        if (!target->pi_Broadcast) return 2;
        std::memcpy(target->pi_Broadcast, from, sizeof(BroadcastInfo));
        return 1;
    }
    SampleInfo* s = FirstTrack(source);
    SampleInfo* t = FirstTrack(target);
    if (!s || !t || !s->si_Extension) return 2;
    if (!t->si_Extension || t == s) return 2;
    SIExtension* se = s->si_Extension;
    SIExtension* te = t->si_Extension;
    BroadcastInfo* to = GetTrackBroadcast(t);
    if (!to) return 2;
    if (se->sie_Broadcast) std::memcpy(to, se->sie_Broadcast, sizeof(BroadcastInfo));
    // The time reference counts samples, so it is converted to keep the same moment: 441000 at
    // 44100 Hz is ten seconds and becomes 960000 at 96000 Hz.
    if (target->pi_Rate != source->pi_Rate && source->pi_Rate > 0)
        to->TimeReference = uint64_t(double(to->TimeReference) * double(target->pi_Rate) / double(source->pi_Rate));
    if (se->sie_CodingHistory && se->sie_CodingHistoryLength > 0) {
        const int32_t length = se->sie_CodingHistoryLength + te->sie_CodingHistoryLength;
        auto* text = static_cast<char*>(MyGlobalAlloc(length, kBroadcastTrackMemType));
        if (text) {
            std::memset(text, 0, size_t(length));
            std::memcpy(text, se->sie_CodingHistory, strnlen(se->sie_CodingHistory, size_t(se->sie_CodingHistoryLength)));
            // The target's old history is replaced, not continued; its former length only adds
            // spare room for the line appended next.
            FreeHistory(te);
            te->sie_CodingHistory = text;
            te->sie_CodingHistoryLength = length;
            AppendCodingHistory(target);
        }
    }
    t->si_State |= kSsBroadcast;
    return 1;
}

void InitBroadcastInfo(ProjektInfo* pi, SampleInfo* si) {
    BroadcastInfo* bi = GetTrackBroadcast(si);
    if (!bi) return;
    char text[260];
    // Each size is the field's length plus one for the terminator, which PutField drops when the
    // text fills the field.
    SettingString("Special", "BroadcastDescription", text, 257);
    PutField(bi->Description, sizeof bi->Description, text);
    SettingString("Special", "BroadcastOriginator", text, 33);
    PutField(bi->Originator, sizeof bi->Originator, text);
    SettingString("Special", "BroadcastOriginatorReference", text, 33);
    PutField(bi->OriginatorReference, sizeof bi->OriginatorReference, text);
    SettingString("Special", "BroadcastUMID", text, 65);
    PutField(bi->UMID, sizeof bi->UMID, text);

    int year, month, day, hour, minute, second;
    if (pi) {
        const std::time_t when = std::time_t(pi->pi_Created[0]);
        std::tm tm{};
        localtime_r(&when, &tm);
        year = tm.tm_year;
        month = tm.tm_mon + 1;
        day = tm.tm_mday;
        hour = tm.tm_hour;
        minute = tm.tm_min;
        second = tm.tm_sec;
    } else {
        const plat::LocalTime now = plat::GetLocalTime();
        year = now.year;
        month = now.month;
        day = now.day;
        hour = now.hour;
        minute = now.minute;
        second = now.second;
    }
    // tm_year counts from 1900, so 124 becomes 2024 and 85 becomes 1985. Values up to 60 are read
    // as years after 2000, and four-digit years pass unchanged.
    if (year < 1000) year = year <= 60 ? 2000 + year : 1900 + year;
    SetDateTime(bi, year, month, day, hour, minute, second);
    if (SettingInt("Factors", "Flags5", 0) & 0x100) {
        const BroadcastTime t{hour, minute, second};
        MakeUsid(bi, &t);
    }
    // The date alone does not make a track carry broadcast data; one of the texts must be present.
    // An identifier made just above is enough, as it fills part of the reference.
    if (!FieldEmpty(bi->Description, sizeof bi->Description) || !FieldEmpty(bi->Originator, sizeof bi->Originator) ||
        !FieldEmpty(bi->OriginatorReference, sizeof bi->OriginatorReference) || !FieldEmpty(bi->UMID, sizeof bi->UMID))
        si->si_State |= kSsBroadcast;
}

// Fills the 32-byte reference from position 5: twelve characters of prefix and installation, six
// of time, nine random digits up to the last byte, so no terminator fits. The first five keep what
// they held, and so does the time part when `time` is null.
void MakeUsid(BroadcastInfo* bi, const BroadcastTime* time) {
    if (!bi) return;
    char* ref = bi->OriginatorReference;
    char text[32];
    if (time) {
        std::snprintf(text, sizeof text, "%02d%02d%02d", time->hour % 100, time->minute % 100, time->second % 100);
        std::memcpy(ref + 17, text, 6);
    }
    char nine[10] = {};
    InstallationSerial(nine);
    std::snprintf(text, sizeof text, "KOR%s", nine);
    std::memcpy(ref + 5, text, 12);
    // Scales a 15-bit random number to one digit: 16384 gives 163840 / 32768 = 5, and the largest,
    // 32767, gives 9.
    for (int i = 0; i < 9; ++i) ref[23 + i] = char((std::rand() & 0x7FFF) * 10 / 32768 + '0');
}

// Two points in a project's life matter here: an untouched wave project gets its first history
// line once its tracks exist, and the project's own record is released with its other memory.
// Track records are not touched.
void BroadcastProjektStage(ProjektInfo* pi, int32_t stage) {
    if (!pi) return;
    if (stage == kStageTracksMade && pi->pi_Kind == kProjektWave && pi->pi_Untouched) AppendCodingHistory(pi);
    if (stage == kStageFreeOwned && pi->pi_Broadcast) {
        MyGlobalFree(pi->pi_Broadcast, int32_t(sizeof(BroadcastInfo)), kBroadcastVipMemType);
        pi->pi_Broadcast = nullptr;
    }
}

// The sample store treats 0 as a failed write: nothing to write is no failure.
int32_t WriteSampleBroadcastChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioFile* file, const char* /*path*/) {
    return WriteBroadcastChunksChecked(pi, si, file, 0) >= 0 ? 1 : 0;
}

// Replaces the whole history and gives 0 when memory is short, with the old text kept. `text` must
// not point into the track's own history, which is freed or zeroed before the copy. The state bit
// is left to the caller.
int32_t SetCodingHistory(SampleInfo* si, const char* text) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !text) return 0;
    const int32_t n = int32_t(std::strlen(text));
    if (!e->sie_CodingHistory || e->sie_CodingHistoryLength < n + 1) {
        const int32_t length = n + 128;
        auto* buffer = static_cast<char*>(MyGlobalAlloc(length, kBroadcastTrackMemType));
        if (!buffer) return 0;
        FreeHistory(e);
        e->sie_CodingHistory = buffer;
        e->sie_CodingHistoryLength = length;
    }
    // The writer puts the full buffer into the file, so the rest of a longer former text has to be
    // wiped too.
    std::memset(e->sie_CodingHistory, 0, size_t(e->sie_CodingHistoryLength));
    std::memcpy(e->sie_CodingHistory, text, size_t(n));
    return 1;
}
