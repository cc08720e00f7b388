/*
 * Writes a project's master section, surround channels, strips, mixer memories and snapshots as
 * chunks, and reads them back through readers registered by chunk id. A save runs from
 * SaveMixerSetup through WriteMixerSetup and WriteMixerChunks into a temporary file, which is then
 * renamed and can also be packed into a snapshot slot. LoadMixerSetup goes the other way: it
 * unpacks a slot into a file if asked, checks the file and passes it to LoadProjektFile. Pack and
 * Unpack functions keep the byte layouts in pairs, so both sides of a pair change together.
 * Plug-in data that the host does not take is kept as raw chunks on the project and written back
 * on the next save.
 */
#include "project/MixerChunks.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ByteOrder.h"
#include "core/FileNames.h"
#include "core/Memory.h"
#include "core/RecordMemory.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RawChunks.h"
#include "core/SampleFile.h"
#include "core/services/DialogsService.h"
#include "core/services/EffectsService.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"
#include "core/services/PluginsService.h"
#include "core/services/ViewService.h"
#include "platform/base/File.h"
#include "project/FileProbe.h"
#include "project/VipFile.h"


namespace {

constexpr const char* kMixerChunksModule = "MixerChunks.cpp";
// The memory types go with a block for its whole life: a block is freed with the type and the byte
// count it was allocated with, so a size field has to be right before its block can be freed.
constexpr MemType kMemRecords = 7;
constexpr MemType kMemSnapshot = 18;
constexpr MemType kMemTemporary = 32;
// Larger snapshots are refused when read back from a file.
constexpr int32_t kMaxSnapshotBytes = 256 << 20;

// Being constexpr lets the ids stand as case labels in ReadMixerChunk. The string must have at
// least four characters; the first lands in the lowest byte of the id.
constexpr uint32_t Id(const char* s) { return plat::FourCC(s[0], s[1], s[2], s[3]); }
// The position of a letter is its band index in the equalizer arrays. Writing and registering use
// this table, reading uses BandOf, so the two must agree.
constexpr char kBandLetters[4] = {'l', 'm', 'h', 'n'};

// For ids that are put together from a letter or a digit at run time, such as 't','e','q' with '1'
// + i.
uint32_t IdOf(char a, char b, char c, char d) { return plat::FourCC(a, b, c, d); }

// The result can be null, and each caller tests it before touching a master record.
MasterSection* MasterOf(ProjektInfo* pi) {
    return svc::mixer::CurrentMasterSection(pi);
}

void PutWords(uint8_t* image, const int32_t* words, int32_t count) {
    for (int32_t i = 0; i < count; ++i) PutI32(image, 4 * i, words[i]);
}
void GetWords(const uint8_t* image, int32_t* words, int32_t count) {
    for (int32_t i = 0; i < count; ++i) words[i] = GetI32(image, 4 * i);
}
void PutFloats(uint8_t* image, const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) PutF32(image, 4 * i, values[i]);
}
// A record of 4-byte fields, word by word with the bits as they are.
void PutRecord(uint8_t* image, const void* record, int32_t words) {
    for (int32_t i = 0; i < words; ++i) {
        int32_t v;
        // Copied through memcpy so that float fields pass as bit patterns: nothing is converted or
        // rounded on the way into the image.
        std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * i, 4);
        PutI32(image, 4 * i, v);
    }
}

// The surround layout record, field by field.
void PutSurround(const SurroundLayout& s, uint8_t* b) {
    // The order of the calls below is the file layout, since each one moves `at` on by what it
    // wrote. A field added or moved here needs the same change in GetSurround, or everything
    // behind it is read from the wrong place.
    int32_t at = 0;
    auto i32 = [&](int32_t v) { PutI32(b, at, v); at += 4; };
    auto f32 = [&](float v) { PutF32(b, at, v); at += 4; };
    i32(s.sl_Switch); i32(s.sl_SpeakerCount); i32(s.sl_LfeActive); i32(s.sl_LfeCutoff); i32(s.sl_LfeDamping);
    for (int32_t v : s.sl_X) i32(v);
    for (int32_t v : s.sl_Y) i32(v);
    i32(s.sl_WordM1);
    for (float v : s.sl_SpeakerOutputVolume) f32(v);
    f32(s.sl_LfeVolume);
    // Names are fixed fields of 100 bytes, whatever their text length, so the fields after them
    // stay at constant offsets.
    for (const auto& name : s.sl_SpeakerName) {
        std::memcpy(b + at, name, 100);
        at += 100;
    }
    i32(s.sl_LinkAllTracks); i32(s.sl_TailWord); i32(s.sl_SpeakerSoloMask);
    for (int32_t v : s.sl_TailWords) i32(v);
}

// Mirrors PutSurround step by step. The image must hold the full kSurroundLayoutBytes; the chunk
// reader ensures this by laying the chunk over an image of the current layout.
void GetSurround(const uint8_t* b, SurroundLayout* s) {
    int32_t at = 0;
    auto i32 = [&]() { const int32_t v = GetI32(b, at); at += 4; return v; };
    auto f32 = [&]() { const float v = GetF32(b, at); at += 4; return v; };
    s->sl_Switch = i32(); s->sl_SpeakerCount = i32(); s->sl_LfeActive = i32(); s->sl_LfeCutoff = i32(); s->sl_LfeDamping = i32();
    for (int32_t& v : s->sl_X) v = i32();
    for (int32_t& v : s->sl_Y) v = i32();
    s->sl_WordM1 = i32();
    for (float& v : s->sl_SpeakerOutputVolume) v = f32();
    s->sl_LfeVolume = f32();
    for (auto& name : s->sl_SpeakerName) {
        std::memcpy(name, b + at, 100);
        // A name from a file may fill all 100 bytes without an end, so the last byte is forced to
        // zero.
        name[99] = '\0';
        at += 100;
    }
    s->sl_LinkAllTracks = i32(); s->sl_TailWord = i32(); s->sl_SpeakerSoloMask = i32();
    for (int32_t& v : s->sl_TailWords) v = i32();
}

// The kind is tested first, so the mixer service is asked only about VIP projects.
bool IsVipWithMixer(ProjektInfo* pi) {
    if (pi->pi_Kind != kProjektVip) return false;
    return svc::mixer::HasMixer(pi) != 0;
}

int32_t WriteSnapshots(ProjektInfo* pi, MixerRecords* r, ChunkWriter* w) {
    for (int32_t slot = 0; slot < kSnapshotSlots; ++slot) {
        const MixerSnapshot& s = r->mr_Snapshots[slot];
        // Empty slots write no chunk. The slot number goes into the header, so the filled ones
        // return to their own places: with only slots 1 and 4 filled, two chunks are written and
        // read back into 1 and 4.
        if (!s.sn_Data || s.sn_CompressedSize < 1) continue;
        uint8_t h[kSnapshotHeaderBytes] = {};
        PutI32(h, 0, slot);
        PutI32(h, 4, kSnapshotHeaderBytes);
        PutU32(h, 8, s.sn_Flags);
        // The name takes bytes 12 to 41 of the header, and byte 41 is then cleared so that the
        // stored name always ends.
        std::memcpy(h + 12, s.sn_Name, 30);
        h[41] = 0;
        PutI32(h, 44, s.sn_Size);
        PutI32(h, 48, s.sn_CompressedSize);
        // ReadMix0 accepts the chunk only if its size is exactly the header plus the packed bytes,
        // and both parts are given in the header as well.
        w->BeginChunk(Id("mix0"), uint32_t(kSnapshotHeaderBytes + s.sn_CompressedSize));
        w->Write(h, kSnapshotHeaderBytes);
        w->Write(s.sn_Data, s.sn_CompressedSize);
        w->End();
    }
    (void)pi;
    return w->Ok();
}

} // namespace

// --- records ---

MixerRecords* GetMixerRecords(ProjektInfo* pi, int32_t create) {
    // Null comes back for a null project, for one without records when `create` is 0, and when the
    // allocation fails. So a caller that creates must test the result too.
    if (!pi) return nullptr;
    if (!pi->pi_MixerRecords && create) {
        // 15 KB made with every VIP load and setup recall: a kept block, zeroed as a fresh one,
        // spares a fresh chunk's pages.
        auto* r = static_cast<MixerRecords*>(MyRecordAlloc(int32_t(sizeof(MixerRecords)), kMemRecords));
        if (!r) return nullptr;
        // The block arrives zeroed, and this curve is the one field that starts at something else,
        // 1.0 throughout.
        for (float& v : r->mr_SpectralCurve) v = 1.0f;
        pi->pi_MixerRecords = r;
    }
    return pi->pi_MixerRecords;
}

// Clears the whole slot, name and flags included, and not just the data. A caller that wants to
// keep those has to copy them first, as KeepSnapshot does. A project without records or a slot
// outside the table is ignored.
void FreeMixerSnapshot(ProjektInfo* pi, int32_t slot) {
    MixerRecords* r = GetMixerRecords(pi, 0);
    if (!r || !IndexInTable(slot, kSnapshotSlots)) return;
    MixerSnapshot& s = r->mr_Snapshots[slot];
    if (s.sn_Data) MyGlobalFree(s.sn_Data, s.sn_CompressedSize, kMemSnapshot);
    s = MixerSnapshot{};
}

// The packed blocks go first, because their only pointers live in the record that is freed after
// them.
void FreeMixerRecords(ProjektInfo* pi) {
    if (!pi || !pi->pi_MixerRecords) return;
    for (int32_t slot = 0; slot < kSnapshotSlots; ++slot) FreeMixerSnapshot(pi, slot);
    MyRecordFree(pi->pi_MixerRecords, int32_t(sizeof(MixerRecords)), kMemRecords);
    pi->pi_MixerRecords = nullptr;
}

// --- block forms ---

namespace {
// The 26 values from the attack on are 4-byte fields back to back.
static_assert(offsetof(DynamicsRecord, distortionTable) >= 26 * 4);
// Reads field i of a record as its raw 32 bits, whether it is an integer or a float there.
int32_t WordAt(const void* record, int32_t i) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * i, 4);
    return v;
}
void SetWordAt(void* record, int32_t i, int32_t v) { std::memcpy(static_cast<uint8_t*>(record) + 4 * i, &v, 4); }
// Gives the bit pattern, not a converted number: 1.0f becomes 0x3F800000. WordFloat is the exact
// way back.
int32_t FloatWord(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float WordFloat(int32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
} // namespace

// Word i of the block form lies at byte 4 * i. Words 0 to 25 come straight from the start of the
// record, 27 is the output gain's bits and 28 the meter flags; 26 and all other numbers read as 0.
int32_t DynamicsWord(const DynamicsRecord& r, int32_t i) {
    if (i >= 0 && i < 26) return WordAt(&r, i);
    if (i == 27) return FloatWord(r.outputGainDb);
    if (i == 28) return int32_t(r.meterFlags);
    return 0;
}

// Numbers without a field behind them, such as 26, are ignored, which matches the 0 that
// DynamicsWord gives for them.
void SetDynamicsWord(DynamicsRecord* r, int32_t i, int32_t value) {
    if (i >= 0 && i < 26) SetWordAt(r, i, value);
    else if (i == 27) r->outputGainDb = WordFloat(value);
    else if (i == 28) r->meterFlags = uint32_t(value);
}

// Fills 120 bytes. The output gain is stored twice, at 108 and at 116, because UnpackDynamicsBlock
// takes it from one place or the other depending on the kind of block.
void PackDynamicsBlock(const DynamicsRecord& record, uint8_t* image) {
    for (int32_t i = 0; i < 26; ++i) PutI32(image, 4 * i, DynamicsWord(record, i));
    PutI32(image, 104, 0);
    PutI32(image, 108, DynamicsWord(record, 27));
    PutI32(image, 112, DynamicsWord(record, 28));
    PutI32(image, 116, DynamicsWord(record, 27));
}

// `take108` picks which copy of the output gain counts. The master compressor and the multiband
// bands take byte 108; the limiter and the surround dynamics take byte 116.
void UnpackDynamicsBlock(const uint8_t* image, DynamicsRecord* record, int32_t take108) {
    for (int32_t i = 0; i < 26; ++i) SetDynamicsWord(record, i, GetI32(image, 4 * i));
    // A stored type 6 is turned into type 4, so a record filled from a file never ends up holding
    // 6.
    if (record->type == 6) record->type = 4;
    SetDynamicsWord(record, 27, GetI32(image, take108 ? 108 : 116));
    // The meter flags are written to the file but not taken from it: a block that was read starts
    // with them cleared.
    record->meterFlags = 0;
}

void PackEchoBlock(const EchoLine& record, uint8_t* image) {
    std::memset(image, 0, kEchoChunkBytes);
    // Converting a float outside the int32 range to an integer is undefined, so the delay is
    // limited to ±2.0e9 first, just inside the ±2147483647 that fit.
    const float first = std::clamp(record.el_DelayMs, -2.0e9f, 2.0e9f);
    PutI32(image, 0, int32_t(first));
    PutI32(image, 4, record.el_DelaySamples);
    PutI32(image, 8, record.el_Feedback);
    PutI32(image, 12, record.el_Mode);
    PutI32(image, 16, record.el_BufferBytes);
    PutI32(image, 20, record.el_Position);
    PutI32(image, 24, 0);
    // The exact delay goes here, next to the whole milliseconds at byte 0: 250.7 is stored as 250
    // there and as 250.7 here. UnpackEchoBlock prefers this one.
    PutF32(image, 28, record.el_DelayMs);
    PutI32(image, 32, record.el_Wet);
    PutI32(image, 36, record.el_Dry);
    PutU32(image, 40, record.el_Flags);
}

// The image a chunk is read over. A short chunk that ends before bytes 32 and 36 leaves the -1 in
// place, and a negative wet level makes UnpackEchoBlock derive the levels from the mode.
void DefaultEchoImage(uint8_t* image) {
    std::memset(image, 0, kEchoChunkBytes);
    PutI32(image, 32, -1);
    PutI32(image, 36, -1);
}

// Derives wet and dry for a block without levels of its own, on a scale where 32767 is full. It
// may also rewrite mode and feedback, so it must run once per block read and not again on its own
// result.
void SetEchoLevelsByMode(EchoLine* r) {
    const int32_t third = r->el_Feedback;
    switch (r->el_Mode) {
        // Wet and dry share the full scale: a feedback of 10000 gives wet 10000 and dry 22767.
        case 4:
            r->el_Flags = 8;
            r->el_Wet = third;
            r->el_Dry = 32767 - third;
            break;
        // Mode 3 is not kept: it becomes mode 0 with full wet and no dry signal. It sets its
        // levels here and does not pass through the mode 0 case.
        case 3:
            r->el_Mode = 0;
            r->el_Flags = 0;
            r->el_Wet = 32767;
            r->el_Dry = 0;
            break;
        // In this mode the feedback field held the wet level, so it moves to el_Wet and the
        // feedback itself goes to full scale.
        case 0:
            r->el_Wet = third;
            r->el_Dry = 32767;
            r->el_Feedback = 32767;
            break;
        case 1:
            // Mode 1 with a feedback of 0 gets 9830, about 30 percent of full scale, and is silent
            // on the wet side. With any other feedback it takes the default levels below and keeps
            // its feedback.
            if (third == 0) {
                r->el_Feedback = 9830;
                r->el_Wet = 0;
                r->el_Dry = 32767;
                break;
            }
            [[fallthrough]];
        default:
            r->el_Flags = 0;
            r->el_Wet = r->el_Dry = 32767;
            break;
    }
}

void UnpackEchoBlock(const uint8_t* image, EchoLine* r) {
    const float f = GetF32(image, 28);
    // A float of 0 means that the block carries only the whole milliseconds at byte 0, or that the
    // delay really is 0; both cases come out right.
    r->el_DelayMs = f != 0.0f ? f : float(GetI32(image, 0));
    // A line that holds a buffer keeps the sizes of that buffer.
    if (!r->el_Buffer) {
        r->el_DelaySamples = GetI32(image, 4);
        r->el_BufferBytes = GetI32(image, 16);
        r->el_Position = GetI32(image, 20);
    }
    r->el_Feedback = GetI32(image, 8);
    r->el_Mode = GetI32(image, 12);
    r->el_Wet = GetI32(image, 32);
    r->el_Dry = GetI32(image, 36);
    r->el_Flags = GetU32(image, 40);
    if (r->el_Wet < 0) SetEchoLevelsByMode(r);
}

// --- writing ---

int32_t WriteMixerChunks(ProjektInfo* pi, ChunkWriter* w, int32_t withSnapshots) {
    // Without a master section nothing is written and the result is 0, so a caller must treat that
    // as a failed save.
    if (!pi || !w || !MasterOf(pi)) return 0;
    MixerRecords* r = GetMixerRecords(pi, 1);
    if (!r) return 0;
    const MasterSection& m = *MasterOf(pi);
    // One scratch block for the fixed-size records. Its size is that of the largest of them, a
    // curve of 1024 words; the surround layout has a buffer of its own further down.
    uint8_t b[4096];
    for (int32_t i = 0; i < 4; ++i) {
        PutRecord(b, &m.ms_Equalizer.eq_Bands[i], 4);
        w->WriteChunk(IdOf('t', 'e', 'q', char('1' + i)), b, 16);
    }
    for (int32_t i = 0; i < 4; ++i) {
        PutRecord(b, &m.ms_Equalizer.eq_States[i], 15);
        w->WriteChunk(IdOf('t', 'p', 'q', char('1' + i)), b, 60);
    }
    PackDynamicsBlock(m.ms_Compressor, b);
    w->WriteChunk(Id("comp"), b, kDynamicsChunkBytes);
    PackDynamicsBlock(m.ms_Limiter, b);
    w->WriteChunk(Id("limi"), b, kDynamicsChunkBytes);
    for (int32_t i = 0; i < 4; ++i) {
        PackDynamicsBlock(m.ms_MultibandBand[i], b);
        w->WriteChunk(IdOf('c', 'o', 'm', char('1' + i)), b, kDynamicsChunkBytes);
    }
    PutWords(b, m.ms_MultibandSettings, 16);
    w->WriteChunk(Id("mufi"), b, 64);
    PutRecord(b, m.ms_FftFilterCurve, 1024);
    w->WriteChunk(Id("fffi"), b, 4096);
    PutFloats(b, r->mr_SpectralCurve, 1024);
    w->WriteChunk(Id("sbfi"), b, 4096);
    PutWords(b, m.ms_SpectralSettings, 10);
    w->WriteChunk(Id("dhss"), b, 40);
    PutWords(b, r->mr_Dehiss, 10);
    w->WriteChunk(Id("sdhs"), b, 40);
    PutWords(b, m.ms_EnhancerSettings, 18);
    w->WriteChunk(Id("ster"), b, 72);
    // A failed graph ends the writing at once, which leaves a partial set of chunks in the file;
    // SaveMixerSetup then deletes its temporary file.
    if (!svc::plugins::WriteGraphChunks(pi, w)) return 0;
    // The master chunks the plug-in host did not take are written as they were read, so a project
    // saved where a plug-in is missing does not lose its data.
    WriteRawChunks(w, pi->pi_RawChunks, kRpMasterGraphs);

    std::vector<uint8_t> surround(kSurroundLayoutBytes);
    PutSurround(pi->pi_Surround, surround.data());
    w->WriteChunk(Id("surr"), surround.data(), kSurroundLayoutBytes);
    for (int32_t n = 0; n < 6; ++n)
        for (int32_t k = 0; k < 4; ++k) {
            PutRecord(b, &pi->pi_SurroundChannels[n].sc_Equalizer.eq_Bands[k], 4);
            // The band letter comes before the channel digit: band 1 of channel 2 is "sem3".
            w->WriteChunk(IdOf('s', 'e', kBandLetters[k], char('1' + n)), b, 16);
        }
    for (int32_t n = 0; n < 6; ++n)
        for (int32_t k = 0; k < 4; ++k) {
            PutRecord(b, &pi->pi_SurroundChannels[n].sc_Equalizer.eq_States[k], 15);
            w->WriteChunk(IdOf('s', 'p', kBandLetters[k], char('1' + n)), b, 60);
        }
    for (int32_t n = 0; n < 6; ++n) {
        PackDynamicsBlock(pi->pi_SurroundChannels[n].sc_Dynamics, b);
        w->WriteChunk(IdOf('s', 'c', 'm', char('1' + n)), b, kDynamicsChunkBytes);
    }
    for (int32_t n = 0; n < 6; ++n) {
        PackEchoBlock(pi->pi_SurroundChannels[n].sc_Echo, b);
        w->WriteChunk(IdOf('s', 'd', 'm', char('1' + n)), b, kEchoChunkBytes);
    }
    if (!svc::plugins::WriteSurroundGraphChunks(pi, w)) return 0;
    WriteRawChunks(w, pi->pi_RawChunks, kRpSurroundGraphs);
    if (pi->pi_Kind == kProjektVip) {
        for (int32_t i = 0; i < kMixerStripCount; ++i) {
            PutWords(b, r->mr_Strips[i].ss_Words, 8);
            // The first word is replaced in the image by the strip's index, by which the reader
            // finds the strip. It has to come after PutWords, which would overwrite it; the record
            // itself is not changed.
            PutI32(b, 0, i);
            w->WriteChunk(Id("nsml"), b, 32);
        }
    }
    if (IsVipWithMixer(pi))
        for (int32_t k = 0; k < 5; ++k) {
            PutI32(b, 0, k);
            // The memory's number takes the first four bytes and its content follows unchanged.
            std::memcpy(b + 4, r->mr_Memories[k], kMixerMemoryBytes);
            w->WriteChunk(Id("mix1"), b, 4 + kMixerMemoryBytes);
        }
    WriteRawChunks(w, pi->pi_RawChunks, kRpMixerOlder);
    // WriteMixerSetup passes 0 here. A snapshot is made from such a setup, so it does not contain
    // the project's other snapshots.
    if (withSnapshots) WriteSnapshots(pi, r, w);
    return w->Ok();
}

int32_t WriteMasterEffectChains(ProjektInfo* pi, ChunkWriter* w) {
    // Without a master section an empty chain list is passed, so that the kept chain chunks are
    // still written. `pi` must not be null.
    MasterSection* ms = MasterOf(pi);
    return WriteKeptWithEffectChains(w, pi->pi_RawChunks, kRpMasterChains, ms ? ms->ms_Chains : nullptr,
                                     ms ? ms->ms_ChainCount : 0);
}

int32_t WriteMixerSetup(ProjektInfo* pi, const char* path, plat::MmioHandle file) {
    if (!pi || !file) return 0;
    ChunkWriter w(file, path);
    w.BeginForm(kFormTOLM);
    uint8_t h[80] = {};
    // ReadSmix uses none of these values when the file is loaded; bytes 24 to 79 stay zero.
    PutI64(h, 0, pi->pi_Length);
    PutI32(h, 8, pi->pi_Mode);
    PutI32(h, 12, pi->pi_Values3[1]);
    PutI32(h, 16, pi->pi_Rate);
    PutI32(h, 20, 4);
    // This chunk must come before the mixer chunks: its reader drops the project's kept graphs and
    // master chains, and would throw away whatever had been read before it.
    w.WriteChunk(kCkSMIX, h, sizeof h);
    WriteProjektInfoChunk(pi, &w);
    if (!WriteMixerChunks(pi, &w, 0)) return 0;
    WriteMasterEffectChains(pi, &w);
    // The tracks' mixer settings only: no envelopes, no objects.
    WriteTrackList(pi, &w, 0);
    return w.Finish();
}

namespace {

bool ReadWholeFile(plat::MmioHandle file, std::vector<uint8_t>* data) {
    // The data was just written through the same handle, so it is flushed out and the buffer
    // discarded before the file is read back from its start. An empty file and one above 256 MB
    // are refused.
    plat::MmioFlush(file);
    plat::MmioDiscardBuffer(file);
    const int64_t size = plat::MmioSeek(file, 0, 2);
    if (size <= 0 || size > kMaxSnapshotBytes || plat::MmioSeek(file, 0, 0) != 0) return false;
    data->resize(size_t(size));
    return plat::MmioRead(file, data->data(), int32_t(size)) == int32_t(size);
}

// Keeps the written file as the slot's snapshot; the slot stays as it was on any failure.
void KeepSnapshot(ProjektInfo* pi, plat::MmioHandle file, int32_t slot) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(file, &data)) return;
    const int32_t n = int32_t(data.size());
    // The larger of two bounds, so compress cannot run out of room: 1000 bytes get at least 1112.
    // With the input limited to 256 MB the bound stays below 296 million and fits the int32_t of
    // the allocation.
    uLongf bound = uLongf(std::max<double>(1.1 * n + 12, double(compressBound(uLong(n)))));
    auto* packed = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(bound), kMemTemporary));
    if (!packed) return;
    uLongf packedSize = bound;
    const int z = compress(packed, &packedSize, data.data(), uLong(n));
    MixerRecords* r = GetMixerRecords(pi, 1);
    if (z == Z_OK && packedSize >= 1 && packedSize <= bound && r) {
        // The packed bytes move to a block of their exact size, so the slack of the bound is not
        // held for as long as the snapshot lives.
        auto* kept = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(packedSize), kMemSnapshot));
        if (kept) {
            // Flags and name belong to the slot, not to the data, and freeing the slot clears
            // them, so they are carried over by hand.
            const uint32_t flags = r->mr_Snapshots[slot].sn_Flags;
            char name[30];
            std::memcpy(name, r->mr_Snapshots[slot].sn_Name, sizeof name);
            // The old snapshot is given up only now, when the new block exists and nothing after
            // this can fail.
            FreeMixerSnapshot(pi, slot);
            std::memcpy(kept, packed, packedSize);
            MixerSnapshot& s = r->mr_Snapshots[slot];
            s.sn_Data = kept;
            s.sn_CompressedSize = int32_t(packedSize);
            s.sn_Size = n;
            s.sn_Flags = flags | 1;
            std::memcpy(s.sn_Name, name, sizeof name);
        }
    }
    MyGlobalFree(packed, int32_t(bound), kMemTemporary);
}

} // namespace

int32_t SaveMixerSetup(ProjektInfo* pi, const char* path, int32_t slot) {
    if (!pi || !path) return 0;
    char temp[kSamplePathBuffer];
    // The name plus ".tmp~" must fit the buffer. A cut name could be some other file, so a path
    // that is too long is refused.
    if (std::snprintf(temp, sizeof temp, "%s.tmp~", path) >= int32_t(sizeof temp)) return 0;
    // Opened for reading as well, because KeepSnapshot reads the finished setup back through this
    // handle. Writing to a temporary name leaves an existing setup untouched until the rename.
    plat::MmioHandle file = OpenMmioFile(temp, kOfCreate | kOfReadWrite, 1);
    if (!file) return 0;
    int32_t ok = WriteMixerSetup(pi, path, file);
    // Needs the handle still open. A slot outside the table, such as the -1 of SaveMixerSetupAs,
    // saves the file only.
    if (ok && IndexInTable(slot, kSnapshotSlots)) KeepSnapshot(pi, file, slot);
    // Closing may be what writes the last bytes, so an error here counts as a failed save. It also
    // has to come before the rename.
    if (CloseMmioFile(file) != 0) ok = 0;
    if (!ok || !plat::RenameFile(temp, path)) {
        plat::DeleteFile(temp);
        return 0;
    }
    return 1;
}

int32_t SaveMixerSetupAs(ProjektInfo* pi) {
    if (!pi) return 0;
    char path[kSamplePathBuffer];
    // The dialog starts from the project's own folder and name with the setup extension; `path`
    // then returns with the user's choice.
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, path)) return 0;
    SetFileExtension(path, kExtMIX, 1);
    if (!svc::dialogs::AskMixerSetupFile(pi, path, 20001, 20000, 1) || !path[0]) return 0;
    return SaveMixerSetup(pi, path, -1);
}

namespace {

// A recall unpacks into a buffer and an inflate state kept by the thread between recalls:
// made anew, they were the largest blocks a recall asked for (the setup's size and 7 KB).
class SnapshotUnpacker {
public:
    SnapshotUnpacker() = default;
    SnapshotUnpacker(const SnapshotUnpacker&) = delete;
    SnapshotUnpacker& operator=(const SnapshotUnpacker&) = delete;
    // The one instance is thread_local, so this runs when its thread ends. The inflate state is
    // ended only if it was ever made.
    ~SnapshotUnpacker() {
        if (ready_) inflateEnd(&stream_);
        Release();
    }

    // As uncompress into a block of `size` bytes: the unpacked bytes when the stream ends
    // within them (*made their count), else null.
    // The size is the snapshot's word for it, and a damaged one may claim far more than the
    // stream holds: the kept room is tried first, and only a stream that fills it is unpacked
    // again into the whole size. The first try is the whole one's beginning (inflate's result
    // does not depend on where the room ends until it is full), so the two ways agree.
    const uint8_t* Unpack(int32_t size, const uint8_t* in, uLong inSize, uLongf* made) {
        // A first recall that claims 200 KB tries 64 KB; once a larger room is held, that is tried
        // instead. A claim below the held room limits the output to the claimed size.
        const int32_t first = std::min(size, std::max(room_, kFirstRoom));
        if (!Room(first)) return nullptr;
        const int z = Inflate(uLongf(first), in, inSize, made);
        if (z == Z_STREAM_END) return plain_;
        // Only a full room may have cut the stream short.
        if (first == size || z != Z_BUF_ERROR || *made != uLongf(first)) return nullptr;
        // Room may free the first block and make a new one, so the second try starts again at the
        // beginning of the stream and does not continue the first.
        if (!Room(size)) return nullptr;
        // The stream must end within the claimed size. Fewer bytes than claimed are accepted, and
        // the caller has to use *made and not `size`.
        return Inflate(uLongf(size), in, inSize, made) == Z_STREAM_END ? plain_ : nullptr;
    }

    // A large setup's room is not kept.
    void Trim() {
        if (room_ > kKeptRoom) Release();
    }

private:
    // Up to 1 MB stays with the thread between recalls; Trim gives back more than that.
    static constexpr int32_t kKeptRoom = 1 << 20;
    static constexpr int32_t kFirstRoom = 64 << 10;

    // Room for `size` bytes, or null when memory ran out.
    uint8_t* Room(int32_t size) {
        if (size > room_) {
            // The old block is freed before the new one is asked for, so the two are never held at
            // once. Its contents are lost, and after a failed allocation room_ is 0 and plain_
            // null.
            Release();
            plain_ = static_cast<uint8_t*>(MyGlobalAlloc(size, kMemTemporary));
            if (!plain_) return nullptr;
            room_ = size;
        }
        return plain_;
    }

    // uncompress's loop into the first `room` bytes: inflate's last result, *made the bytes made.
    int Inflate(uLongf room, const uint8_t* in, uLong inSize, uLongf* made) {
        // zlib declares its input pointer without const but does not write through it when
        // inflating.
        stream_.next_in = const_cast<Bytef*>(in);
        stream_.avail_in = uInt(inSize);
        stream_.next_out = plain_;
        stream_.avail_out = uInt(room);
        // inflateInit is needed once and allocates the state. Later recalls use inflateReset,
        // which keeps that memory and sets the counters back, so total_out counts this run alone.
        // If the init fails, ready_ stays false and the next recall tries again.
        if (!ready_) {
            stream_.zalloc = nullptr;
            stream_.zfree = nullptr;
            stream_.opaque = nullptr;
            if (inflateInit(&stream_) != Z_OK) return Z_MEM_ERROR;
            ready_ = true;
        } else if (inflateReset(&stream_) != Z_OK) {
            return Z_STREAM_ERROR;
        }
        // A call that makes progress without ending is called again.
        int z;
        // The loop ends because inflate reports Z_BUF_ERROR as soon as it can make no progress,
        // whether the room is full or the input used up. Unpack tells the two apart by the byte
        // count.
        do z = inflate(&stream_, Z_NO_FLUSH);
        while (z == Z_OK);
        *made = stream_.total_out;
        return z;
    }

    void Release() {
        if (plain_) MyGlobalFree(plain_, room_, kMemTemporary);
        plain_ = nullptr;
        room_ = 0;
    }
    z_stream stream_{};
    // True from the first successful inflateInit on; decides between init and reset, and whether
    // the destructor has a state to end.
    bool ready_ = false;
    uint8_t* plain_ = nullptr;
    // The size of plain_ in bytes, 0 while there is no block. It is also the size the block is
    // freed with.
    int32_t room_ = 0;
};

} // namespace

int32_t UnpackMixerSnapshot(ProjektInfo* pi, int32_t slot, plat::MmioHandle file) {
    // The records are looked up without creating them: a project that has none has no snapshot
    // either.
    MixerRecords* r = pi && file && IndexInTable(slot, kSnapshotSlots) ? GetMixerRecords(pi, 0) : nullptr;
    if (!r || !r->mr_Snapshots[slot].sn_Data) return 0;
    const MixerSnapshot& s = r->mr_Snapshots[slot];
    bool written = false;
    // The unpacked size may come from a file, and ReadMix0 takes it as it stands, so its range is
    // tested here before it decides an allocation.
    if (s.sn_Size > 0 && s.sn_Size <= kMaxSnapshotBytes) {
        thread_local SnapshotUnpacker unpacker;
        uLongf size = 0;
        if (const uint8_t* plain = unpacker.Unpack(s.sn_Size, s.sn_Data, uLong(s.sn_CompressedSize), &size))
            written = plat::MmioWrite(file, plain, int32_t(size)) == int32_t(size) && plat::MmioFlush(file) == 0;
        // Only after the write, since this may free the very bytes that Unpack returned.
        unpacker.Trim();
    }
    if (!written) return 0;
    // Leaves the file at its start with an empty buffer, so that whoever reads next gets the
    // unpacked setup from the beginning.
    plat::MmioDiscardBuffer(file);
    plat::MmioSeek(file, 0, 0);
    return 1;
}

int32_t LoadMixerSetup(ProjektInfo* pi, const char* path, int32_t slot) {
    if (!pi || !path) return 0;
    // The load rewrites mixer records that the playback thread reads: playback ends first.
    if (PlaybackRunning) svc::engine::StopPlay(1);
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path);
    // A valid slot turns `path` into a work file that is created and filled from the snapshot.
    // With any other slot, such as -1, the file at `path` is only read.
    const bool snapshot = IndexInTable(slot, kSnapshotSlots);
    plat::MmioHandle file = OpenMmioFile(name, snapshot ? (kOfCreate | kOfReadWrite) : kOfRead, 1);
    if (!file) return 0;
    MixerRecords* r = GetMixerRecords(pi, 0);
    if (snapshot && r && r->mr_Snapshots[slot].sn_Data && !UnpackMixerSnapshot(pi, slot, file)) {
        DeadLocksDetected("LoadMixerSetup: the snapshot does not unpack", kMixerChunksModule, __LINE__, 0);
        CloseMmioFile(file);
        return 0;
    }
    // CheckFile gets the handle's address and may change it, so the handle is tested again before
    // it is used or closed.
    if (CheckFile(&file, path, 1) != kFtMixerSetup || !file) {
        if (file) CloseMmioFile(file);
        return 0;
    }
    plat::MmioSeek(file, 0, 0);
    // Put back after the load, so the length in a setup taken from another project cannot change
    // this project's own.
    const int32_t length = pi->pi_Length;
    // kLfSettingsOnly makes ReadMix0 skip snapshots, so a recall does not replace the project's
    // own. kLfKeepMixer, set for a snapshot alone, makes the "mix1" chunks be skipped and leaves
    // the mixer memories as they are.
    uint32_t flags = snapshot ? (kLfSettingsOnly | kLfKeepMixer | kLfObjectLoad) : (kLfSettingsOnly | kLfObjectLoad);
    // Playback that still runs in spite of the stop above is marked, and the "surr" reader then
    // stops it if the surround switch changes.
    if (PlaybackRunning) flags |= kLfSurroundMayChange;
    ProjektInfo* loaded = LoadProjektFile(path, file, 0, pi, nullptr, 0, flags);
    pi->pi_Length = length;
    svc::view::AfterMixerSetupLoad(pi);
    CloseMmioFile(file);
    return loaded ? 1 : 0;
}

int32_t LoadMixerSetupAs(ProjektInfo* pi) {
    // The empty start means no file is proposed. The result is 1 in every case, Cancel and a
    // failed load included.
    char path[kSamplePathBuffer] = "";
    if (pi && svc::dialogs::AskMixerSetupFile(pi, path, 20002, 20000, 0) && path[0])
        LoadMixerSetup(pi, path, -1);
    return 1;
}

// --- reading ---

namespace {

// Reads nothing from its chunk; meeting it is the signal to clear what the setup will bring anew.
// Headers still waiting for a graph are dropped too, or they would attach to a graph of the new
// setup.
int32_t ReadSmix(ProjektLoadState* st, const plat::MmioChunk*) {
    if (!st->lf_Projekt) return 1;
    svc::mixer::PrepareMixerSetupLoad(st->lf_Projekt);
    // The setup brings the graphs, plug-ins and chains of the master anew.
    for (int32_t place : {kRpMasterGraphs, kRpSurroundGraphs, kRpMixerOlder, kRpMasterChains, kRpGraphHeader})
        DropRawChunks(&st->lf_Projekt->pi_RawChunks, place);
    if (MasterSection* ms = MasterOf(st->lf_Projekt)) svc::effects::ReleaseEffectChains(&ms->ms_Chains, &ms->ms_ChainCount);
    return 1;
}

// Master and surround graphs, master plug-ins and chains, the older master chunks: no record
// holds them yet, so they are kept for the next save. A graph takes the headers before it.
int32_t ReadKeptMixerChunk(ProjektLoadState* st, const plat::MmioChunk* c) {
    if (!KeepsProjektChunks(st)) return 1;
    RawChunk** chain = &st->lf_Projekt->pi_RawChunks;
    const uint32_t id = c->ckid;
    const bool settingsOnly = (st->lf_LoadFlags & kLfSettingsOnly) != 0;
    int32_t place = kRpMasterGraphs;
    // The first master's plug-ins and graphs go to the plug-in host; what it cannot make (a
    // plug-in not installed) stays as read, a graph with its headers.
    const bool masterGraph = id == Id("nmdx") || id == Id("mdrx") || id == Id("2mdx");
    // The last letter of the id selects the surround graph, from 0 for "nxsf" to 3 for "nxsc"; -1
    // means that the chunk is none of them.
    const int32_t surround = id == Id("nxsf") ? 0 : id == Id("nxsr") ? 1 : id == Id("nxsl") ? 2 : id == Id("nxsc") ? 3 : -1;
    // A project instrument: its place in the table counts the records kept before it.
    if (id == Id("vsti") && ChunkPayload(*c) <= kMaxRawChunkBytes) {
        // One byte more than the payload, so the buffer has a valid address even for an empty
        // chunk.
        std::vector<uint8_t> data(size_t(ChunkPayload(*c)) + 1);
        const int32_t n = int32_t(data.size() - 1);
        if (ReadChunkOver(st->lf_File, *c, data.data(), n) != n) return 0;
        // With two instruments already kept as raw records, the host is told 2 and can still place
        // this one at its right position.
        int32_t kept = 0;
        for (RawChunk* rc = *chain; rc; rc = rc->rc_Next)
            if (rc->rc_Id == id) ++kept;
        if (svc::plugins::LoadProjectInstrument(st->lf_Projekt, data.data(), n, kept)) return 1;
        AppendRawChunk(chain, id, 0, kRpMixerOlder, data.data(), n);
        return 1;
    }
    // A chunk above the size limit is not offered to the host and goes straight on to the keeping
    // below.
    if ((masterGraph || surround >= 0 || id == Id("vstx")) && ChunkPayload(*c) <= kMaxRawChunkBytes) {
        std::vector<uint8_t> data(size_t(ChunkPayload(*c)) + 1);
        const int32_t n = int32_t(data.size() - 1);
        if (ReadChunkOver(st->lf_File, *c, data.data(), n) != n) return 0;
        const int32_t taken = masterGraph     ? svc::plugins::LoadMasterGraphChunk(st->lf_Projekt, id != Id("2mdx"), data.data(), n)
                              : surround >= 0 ? svc::plugins::LoadSurroundGraphChunk(st->lf_Projekt, surround, data.data(), n)
                                              : svc::plugins::LoadMasterVstRecord(st->lf_Projekt, data.data(), n);
        if (taken) {
            // The waiting headers belonged to the graph the host has just taken, so they are used
            // up. A "vstx" record is no graph and leaves them waiting.
            if (id != Id("vstx")) DropRawChunks(chain, kRpGraphHeader);
            return 1;
        }
    }
    if (id == kCkLIST) {
        if (c->fccType == Id("AUFX")) place = kRpMasterChains;
        else if (c->fccType == Id("spnl")) place = kRpMixerOlder;
        else return 1;
    } else if (id == Id("idrx") || id == Id("id2x")) {
        // Headers wait in a place of their own until the next graph shows whether they belong to
        // the master or to the surround graphs.
        place = kRpGraphHeader;
    } else if (id == Id("nxsf") || id == Id("nxsr") || id == Id("nxsl") || id == Id("nxsc") || id == Id("dxsr") ||
               id == Id("dxsf")) {
        place = kRpSurroundGraphs;
    } else if (id == Id("surm") || id == Id("vsti")) {
        place = kRpMixerOlder;
    } else if (id == Id("q1dx") || id == Id("nq1x") || id == Id("q2dx") || id == Id("nq2x")) {
        if (settingsOnly) return 1;
    }
    // Waiting headers get the place of the chunk that follows them, before it is kept itself, so
    // header and graph are written back together.
    if (place == kRpMasterGraphs || place == kRpSurroundGraphs)
        for (RawChunk* rc = *chain; rc; rc = rc->rc_Next)
            if (rc->rc_Place == kRpGraphHeader) rc->rc_Place = place;
    if (place == kRpMasterChains)
        if (MasterSection* ms = MasterOf(st->lf_Projekt))
            return KeepEffectChainList(st->lf_File, *c, chain, place, &ms->ms_Chains, &ms->ms_ChainCount) ? 1 : 0;
    if (!KeepRawChunk(st->lf_File, *c, chain, place)) return 0;
    // The listed impulse files go into the project's store; the list is written back as read.
    if (id == kCkLIST && c->fccType == Id("spnl")) {
        // The search runs to the end, so with several such lists in the chain the latest one is
        // registered.
        const RawChunk* kept = nullptr;
        for (const RawChunk* rc = *chain; rc; rc = rc->rc_Next)
            if (rc->rc_Place == place && rc->rc_ListType == Id("spnl")) kept = rc;
        if (kept) svc::effects::RegisterImpulseFiles(st->lf_Projekt, RawChunkData(kept), kept->rc_Size);
    }
    return 1;
}

// One of the band letters of the surround chunks, or -1.
int32_t BandOf(char c) {
    // The cases below repeat kBandLetters by hand; the assertion stops the build if the table
    // changes alone.
    static_assert(kBandLetters[0] == 'l' && kBandLetters[1] == 'm' && kBandLetters[2] == 'h' && kBandLetters[3] == 'n');
    switch (c) {
    case 'l': return 0;
    case 'm': return 1;
    case 'h': return 2;
    case 'n': return 3;
    default: return -1;
    }
}

int32_t ReadMix0(ProjektLoadState* st, const plat::MmioChunk* c) {
    if (st->lf_LoadFlags & kLfSettingsOnly) return 1;
    uint8_t h[kSnapshotHeaderBytes] = {};
    // A damaged snapshot chunk is skipped and the load goes on: each refusal in this reader
    // returns 1 and costs at most this one slot.
    if (ReadChunkOver(st->lf_File, *c, h, kSnapshotHeaderBytes) != kSnapshotHeaderBytes) return 1;
    const int32_t slot = GetI32(h, 0);
    // Held in 64 bits so that the sum with a huge packed size from a damaged file cannot overflow
    // and match by accident.
    const int64_t headerSize = GetI32(h, 4);
    const int64_t packed = GetI32(h, 48);
    if (headerSize != kSnapshotHeaderBytes || headerSize + packed != int64_t(c->cksize) ||
        !IndexInTable(slot, kSnapshotSlots) || packed < 1 || packed > kMaxSnapshotBytes)
        return 1;
    MixerRecords* r = GetMixerRecords(st->lf_Projekt, 1);
    if (!r) return 1;
    // If a file has two chunks for one slot, the later one replaces the earlier without leaking
    // its block.
    FreeMixerSnapshot(st->lf_Projekt, slot);
    MixerSnapshot& s = r->mr_Snapshots[slot];
    s.sn_Data = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(packed), kMemSnapshot));
    if (!s.sn_Data) return 1;
    // Set before the read, because FreeMixerSnapshot needs the size to free the block if the read
    // comes up short.
    s.sn_CompressedSize = int32_t(packed);
    if (plat::MmioRead(st->lf_File, s.sn_Data, int32_t(packed)) != int32_t(packed)) {
        FreeMixerSnapshot(st->lf_Projekt, slot);
        return 1;
    }
    s.sn_Flags = GetU32(h, 8);
    std::memcpy(s.sn_Name, h + 12, 30);
    s.sn_Name[29] = '\0';
    s.sn_Size = GetI32(h, 44);
    return 1;
}

int32_t ReadMixerChunk(ProjektLoadState* st, const plat::MmioChunk* c) {
    ProjektInfo* pi = st->lf_Projekt;
    MixerRecords* r = GetMixerRecords(pi, 1);
    if (!r) return 1;
    MasterSection* m = MasterOf(pi);
    const uint32_t id = c->ckid;
    // The id is taken apart from its lowest byte: "sem3" gives a 's', b 'e', k 'm' and d '3', and
    // so the digit index 2.
    const char a = char(id & 0xFF), b = char((id >> 8) & 0xFF), k = char((id >> 16) & 0xFF), d = char(id >> 24);
    // On the stack: a file holds hundreds of these chunks. The blocks of a form of their own
    // fill (or clear) the part they read before the chunk is read over it; the rest of the
    // image is never cleared.
    constexpr int32_t kCurveBytes = 4096;
    static_assert(kCurveBytes >= kSurroundLayoutBytes);
    uint8_t image[kCurveBytes];
    auto over = [&](int32_t size) { return ReadChunkOver(st->lf_File, *c, image, size) >= 0; };
    // The file's words are little-endian, as this host's: the chunk's bytes go over the
    // record's own, and what a short chunk does not reach stays as it was.
    static_assert(std::endian::native == std::endian::little);
    auto record = [&](void* target, int32_t words) {
        const int32_t n = ReadChunkOver(st->lf_File, *c, image, 4 * words);
        if (n > 0) std::memcpy(target, image, size_t(n));
    };
    // Any character that is no digit gives an index outside the tables, and IndexInTable refuses
    // it: the 'p' of "comp" gives 63.
    const int32_t digit = d - '1';

    // One test of the first letter sends a chunk to its kind's tests.
    switch (a) {
    case 't':
        if (b == 'e' && k == 'q' && IndexInTable(digit, 4)) {
            if (!m) return 1;
            // Cleared first, so a chunk too short to carry the type does not leave the old one
            // standing.
            m->ms_Equalizer.eq_Bands[digit].eb_Type = 0;
            record(&m->ms_Equalizer.eq_Bands[digit], 4);
        } else if (b == 'p' && k == 'q' && IndexInTable(digit, 4)) {
            if (m) record(&m->ms_Equalizer.eq_States[digit], 15);
        }
        break;
    case 'c':
    case 'l':
        if (id == Id("comp") || id == Id("limi") || (a == 'c' && b == 'o' && k == 'm' && IndexInTable(digit, 4))) {
            if (!m) return 1;
            DynamicsRecord* target = id == Id("comp") ? &m->ms_Compressor : id == Id("limi") ? &m->ms_Limiter
                                                                                              : &m->ms_MultibandBand[digit];
            // The image starts as the current record in block form, so the values a short chunk
            // does not reach stay as they are.
            PackDynamicsBlock(*target, image);
            if (over(kDynamicsChunkBytes)) UnpackDynamicsBlock(image, target, id != Id("limi"));
        }
        break;
    case 'f':
    case 'd':
    case 's':
        // The named chunks by one test of the whole id; the surround channels' by their letters.
        switch (id) {
        case Id("fffi"):
        case Id("sbfi"): {
            // The "sbfi" curve lives in the mixer records and is read even without a master
            // section; the "fffi" curve needs one.
            void* curve = id == Id("fffi") ? (m ? static_cast<void*>(m->ms_FftFilterCurve) : nullptr)
                                           : static_cast<void*>(r->mr_SpectralCurve);
            if (!curve) return 1;
            record(curve, kCurveBytes / 4);
            return 1;
        }
        case Id("dhss"):
        case Id("sdhs"): {
            int32_t* block = id == Id("dhss") ? (m ? m->ms_SpectralSettings : nullptr) : r->mr_Dehiss;
            if (block) record(block, 10);
            return 1;
        }
        case Id("ster"):
            if (m) record(m->ms_EnhancerSettings, 18);
            return 1;
        case Id("surr"):
            std::memset(image, 0, kSurroundLayoutBytes);
            PutSurround(pi->pi_Surround, image);
            if (over(kSurroundLayoutBytes)) {
                // The record is still the old one here, so the switch can be compared and playback
                // stopped before the layout changes under it.
                if ((st->lf_LoadFlags & kLfSurroundMayChange) && GetI32(image, 0) != pi->pi_Surround.sl_Switch)
                    svc::engine::StopPlay(0);
                GetSurround(image, &pi->pi_Surround);
            }
            return 1;
        default: break;
        }
        // The letter 'm' is both a band and the third letter of "scm" and "sdm", so the second
        // letter has to be tested as well before the chunk counts as an equalizer's.
        if (const int32_t band = BandOf(k); a == 's' && (b == 'e' || b == 'p') && band >= 0 && IndexInTable(digit, 6)) {
            EqBlock& eq = pi->pi_SurroundChannels[digit].sc_Equalizer;
            if (b == 'e')
                record(&eq.eq_Bands[band], 4);
            else
                record(&eq.eq_States[band], 15);
        } else if (a == 's' && b == 'c' && k == 'm' && IndexInTable(digit, 6)) {
            DynamicsRecord* target = &pi->pi_SurroundChannels[digit].sc_Dynamics;
            PackDynamicsBlock(*target, image);
            if (over(kDynamicsChunkBytes)) UnpackDynamicsBlock(image, target, 0);
        } else if (a == 's' && b == 'd' && k == 'm' && IndexInTable(digit, 6)) {
            // Unlike the dynamics, the echo starts from defaults and not from the current record,
            // since its -1 levels must show whether the chunk carried any.
            DefaultEchoImage(image);
            if (over(kEchoChunkBytes)) UnpackEchoBlock(image, &pi->pi_SurroundChannels[digit].sc_Echo);
        }
        break;
    case 'n':
        if (id == Id("nsml")) {
            std::memset(image, 0, 32);
            if (over(32)) {
                // The index comes from the file, so a strip outside the table is ignored. The
                // first word of the record then holds the strip's own index.
                const int32_t index = GetI32(image, 0);
                if (IndexInTable(index, kMixerStripCount)) {
                    GetWords(image, r->mr_Strips[index].ss_Words, 8);
                    r->mr_StripsRead = 1;
                }
            }
        }
        break;
    case 'm':
        if (id == Id("mufi")) {
            if (m) record(m->ms_MultibandSettings, 16);
        } else if (id == Id("mix1")) {
            if (st->lf_LoadFlags & kLfKeepMixer) return 1;
            std::memset(image, 0, 4 + kMixerMemoryBytes);
            // Four bytes are enough: they carry the memory's number, and what is missing behind
            // them reads as zero.
            if (ReadChunkOver(st->lf_File, *c, image, 4 + kMixerMemoryBytes) >= 4) {
                const int32_t index = GetI32(image, 0);
                if (IndexInTable(index, kMixerMemoryCount)) {
                    std::memcpy(r->mr_Memories[index], image + 4, kMixerMemoryBytes);
                    // Memory 0 alone is passed on to the mixer as it is read; the others are only
                    // stored.
                    if (index == 0) svc::mixer::ApplyMixerMemory(pi, 0);
                }
            }
        } else if (id == Id("mipl")) {
            std::memset(image, 0, 48);
            if (over(48)) {
                // The chunk yields a single value: its word at byte 44 becomes the word at byte 16
                // of an otherwise cleared memory 0, which is then applied.
                std::memset(r->mr_Memories[0], 0, kMixerMemoryBytes);
                PutI32(r->mr_Memories[0], 16, GetI32(image, 44));
                svc::mixer::ApplyMixerMemory(pi, 0);
            }
        }
        break;
    default:
        break;
    }
    return 1;
}

} // namespace

void RegisterMixerChunkReaders(int32_t (*put)(uint32_t id, uint32_t listType, uint32_t flags, ProjektChunkReadFn reader)) {
    put(kCkSMIX, 0, kCrTakesTarget, ReadSmix);
    put(Id("mix0"), 0, kCrNeedsProjekt, ReadMix0);
    // A chunk type needs its id here and a branch in ReadMixerChunk; with only one of them it is
    // not read.
    static const char* const kIds[] = {"teq1", "teq2", "teq3", "teq4", "tpq1", "tpq2", "tpq3", "tpq4", "comp",
                                       "limi", "com1", "com2", "com3", "com4", "mufi", "fffi", "sbfi", "dhss",
                                       "sdhs", "ster", "surr", "nsml", "mix1", "mipl"};
    for (const char* s : kIds) put(Id(s), 0, kCrNeedsProjekt, ReadMixerChunk);
    static const char* const kKeptIds[] = {"idrx", "id2x", "nmdx", "2mdx", "mdrx", "q1dx", "nq1x", "q2dx", "nq2x",
                                           "vstx", "nxsf", "nxsr", "nxsl", "nxsc", "dxsr", "dxsf", "surm", "vsti"};
    for (const char* s : kKeptIds) put(Id(s), 0, kCrNeedsProjekt, ReadKeptMixerChunk);
    put(kCkLIST, Id("AUFX"), kCrNeedsProjekt, ReadKeptMixerChunk);
    put(kCkLIST, Id("spnl"), kCrNeedsProjekt, ReadKeptMixerChunk);
    // Ten ids for each of the six channels, 60 in all: four bands with settings and states, then
    // dynamics and echo.
    for (char n = '1'; n <= '6'; ++n) {
        for (char letter : kBandLetters) {
            put(IdOf('s', 'e', letter, n), 0, kCrNeedsProjekt, ReadMixerChunk);
            put(IdOf('s', 'p', letter, n), 0, kCrNeedsProjekt, ReadMixerChunk);
        }
        put(IdOf('s', 'c', 'm', n), 0, kCrNeedsProjekt, ReadMixerChunk);
        put(IdOf('s', 'd', 'm', n), 0, kCrNeedsProjekt, ReadMixerChunk);
    }
}

// --- the older master processors ---

void LoadLegacyMasterEffects(ProjektInfo* pi) {
    MixerRecords* r = GetMixerRecords(pi, 0);
    // Without the effect framework no effect is found and nothing is converted.
    if (!pi || !r || !MasterOf(pi) || !svc::effects::CreateMasterEffectChain(pi)) return;
    // The sequence of the codes is the order the chain is put into, so they are not to be sorted
    // or regrouped.
    static const uint8_t kCode[11] = {0x25, 0x24, 0x23, 0x20, 0x46, 0x45, 0x02, 0x04, 0x4C, 0x47, 0x26};
    svc::effects::OrderMasterChainByCode(pi, kCode, 11);
    const MasterSection& m = *MasterOf(pi);
    const int32_t* dh = m.ms_SpectralSettings;
    float curve[1024];
    std::memcpy(curve, m.ms_FftFilterCurve, sizeof curve);
    auto set = [](void* e, int32_t id, double v) { svc::effects::SetParameterValue(e, id, v); };
    auto states = [&](void* e, int32_t type) {
        svc::effects::SetEffectStates(pi, e, type);
    };
    // The settings that effects 201 and 202 share.
    auto common = [&](void* e) {
        set(e, 20, 1.0);
        set(e, 21, 1.0);
        set(e, 22, 2.0);
        set(e, 23, 2.0);
        set(e, 17, 0.0);
    };

    if (void* e = svc::effects::FindMasterEffect(pi, 201)) {
        set(e, 0, dh[0]);
        set(e, 1, dh[2]);
        common(e);
        set(e, 15, dh[8] == 1 ? 1.0 : 2.0);
        set(e, 18, 713.0);
        // The values are handed over in any case, but the states are set only if words 0 and 2 are
        // not zero and word 3 is not 1.
        if (dh[0] && dh[2] && dh[3] != 1) states(e, 201);
    }
    if (void* e = svc::effects::FindMasterEffect(pi, 202)) {
        common(e);
        float mode;
        // This word holds a float's bits among integers and would be read wrongly by a conversion.
        // Modes other than 1, 2 and 3 leave parameters 19 and 16 as they are.
        std::memcpy(&mode, &dh[6], sizeof mode);
        if (mode == 1.0f) {
            set(e, 19, 1.0);
            set(e, 16, 1.0);
        } else if (mode == 2.0f) {
            set(e, 19, 69.0);
            set(e, 16, 1.0);
        } else if (mode == 3.0f) {
            set(e, 19, 26.0);
            set(e, 16, 1000.0);
        }
        set(e, 7, double(float(dh[5])));
        set(e, 9, dh[7]);
        svc::effects::SetParameterBuffer(e, 10, curve, 1024);
        // A curve of 1.0 throughout shapes nothing; then only a word 5 other than 0 is a reason to
        // set the states, and a word 4 of 1 prevents it either way.
        const bool shaped = std::any_of(std::begin(curve), std::end(curve), [](float v) { return v != 1.0f; });
        if ((shaped || dh[5] != 0) && dh[4] != 1) states(e, 202);
    }
    if (void* e = svc::effects::FindMasterEffect(pi, 234)) {
        for (int32_t i = 0; i < 15; ++i) set(e, i, m.ms_MultibandSettings[i]);
        set(e, 141, 2000.0);
        auto convert = [](int32_t parameter, int32_t value) {
            return svc::effects::ConvertBandValue(parameter, value);
        };
        // Each band has a block of eight parameters from 16 on, so band 2 starts at 32. The word
        // numbers are those of DynamicsWord.
        for (int32_t n = 0; n < 4; ++n) {
            const DynamicsRecord& band = m.ms_MultibandBand[n];
            auto word = [&](int32_t i) { return DynamicsWord(band, i); };
            set(e, 16 + 8 * n, word(2));
            set(e, 17 + 8 * n, convert(17 + 8 * n, word(0)));
            set(e, 20 + 8 * n, convert(20 + 8 * n, word(1)));
            set(e, 21 + 8 * n, convert(21 + 8 * n, word(3)));
            set(e, 22 + 8 * n, word(7));
            set(e, 23 + 8 * n, word(27));
        }
        set(e, 140, 1.0);
        states(e, 234);
    }
    if (void* e = svc::effects::FindMasterEffect(pi, 235)) {
        // Shifted so that v[1] is the first setting and v[18] the last; v[0] lies outside the
        // array and must not be read.
        const int32_t* v = m.ms_EnhancerSettings - 1;  // 1-based positions
        // Pairs of effect parameter and position: {3, 1} sets parameter 3 from the first setting.
        // Parameter 13 is missing because its source varies: position 12 if position 5 is not
        // zero, else position 15.
        static const int32_t kMap[][2] = {{3, 1}, {1, 2}, {2, 3}, {6, 4}, {7, 5}, {10, 6}, {11, 7}, {9, 8},
                                          {4, 9}, {5, 10}, {12, 11}, {14, 13}, {15, 16}, {16, 17}, {17, 18}};
        for (const auto& p : kMap) set(e, p[0], v[p[1]]);
        set(e, 13, v[5] != 0 ? double(v[12]) : double(float(v[15])));
        set(e, 19, 1.0);
        states(e, 235);
    }
    if (void* e = svc::effects::FindMasterEffect(pi, 236)) {
        // Takes the limiter's values by their block word numbers, like the bands above, but hands
        // them over without ConvertBandValue.
        auto l = [&](int32_t i) { return DynamicsWord(m.ms_Limiter, i); };
        set(e, 0, l(2));
        set(e, 1, l(3));
        set(e, 4, l(0));
        set(e, 5, l(1));
        set(e, 6, l(7));
        set(e, 7, l(27));
        states(e, 236);
    }
}
