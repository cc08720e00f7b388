/*
 * Changes the depth of sample values, either inside the existing tracks or into a newly made
 * project. ConvertWaveProject chooses between the two by storage width, and ConvertTrack pairs the
 * tracks with their overview levels and gives a span of each level to RunWalk. RunWalk moves page
 * cursors over that span and calls an element function picked from a table by source and target
 * width; the mono to stereo copy uses the same walk with two target values per source value.
 * Afterwards AdjustLevelsForBits scales ranges and views by the same change of depth. The walks
 * stop when the global ContinueProcessing becomes 0, so ConvertWaveProject sets it to 1 before the
 * first one.
 */
#include "project/Convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/FileNames.h"
#include "core/Memory.h"
#include "core/Paths.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/DialogsService.h"
#include "core/services/MarkersService.h"
#include "core/services/SettingsService.h"
#include "core/services/UndoService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "project/AudioLoad.h"
#include "project/Broadcast.h"
#include "project/ProjectFile.h"


namespace {

constexpr const char* kModule = "Convert";
constexpr int32_t kTextConverting = 21305;
constexpr int32_t kTextSaveAs = 21293;
constexpr int32_t kTextWaveFilter = 21265;
constexpr int32_t kFolderKindConvert = 25;

// One run of n values: source bytes, target bytes (may be the same memory), shift argument.
using ElementFn = void (*)(const uint8_t* in, uint8_t* out, int32_t n, int32_t arg);

// A positive d narrows and a negative d widens: with d = 2 the value 100 becomes 25, with d = -2
// the value 25 becomes 100. The right shift rounds toward minus infinity, so -1 stays -1.
int32_t ShiftValue(int32_t v, int32_t d) { return d > 0 ? (v >> d) : (v << -d); }

// Reads a value before writing it at the same index, which lets the in-place walk pass one pointer
// for both sides. Conv16To16 depends on the same order.
void Conv8To8(const uint8_t* in, uint8_t* out, int32_t n, int32_t d) {
    for (int32_t i = 0; i < n; ++i) out[i] = uint8_t(int8_t(ShiftValue(int8_t(in[i]), d)));
}
void Conv8To16(const uint8_t* in, uint8_t* out, int32_t n, int32_t d) {
    for (int32_t i = 0; i < n; ++i) {
        // d is negative here, as a one-byte depth is at most 8 and a two-byte depth at least 9.
        // From 8 to 16 bits d is -8, the factor is 256 and 127 becomes 32512.
        const int16_t v = int16_t(int32_t(int8_t(in[i])) * (1 << -d));
        // memcpy is used because the byte pointers carry no promise of alignment for wider types;
        // the compiler turns it into a plain store.
        std::memcpy(out + 2 * i, &v, 2);
    }
}
void Conv8ToFloat(const uint8_t* in, uint8_t* out, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
        const float v = float(int8_t(in[i])) * (1.0f / 128.0f);
        std::memcpy(out + 4 * i, &v, 4);
    }
}
void Conv16To8(const uint8_t* in, uint8_t* out, int32_t n, int32_t d) {
    for (int32_t i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        // From 16 to 8 bits d is 8: 0x1234 gives 0x12, and -256 gives -1, stored as 0xFF.
        out[i] = uint8_t(ShiftValue(v, d) & 0xFF);
    }
}
void Conv16To16(const uint8_t* in, uint8_t* out, int32_t n, int32_t d) {
    for (int32_t i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        const int16_t r = int16_t(ShiftValue(v, d));
        std::memcpy(out + 2 * i, &r, 2);
    }
}
void Conv16ToFloat(const uint8_t* in, uint8_t* out, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        const float f = float(v) * (1.0f / 32768.0f);
        std::memcpy(out + 4 * i, &f, 4);
    }
}
// Truncated toward zero and clamped; NaN gives silence.
int32_t FloatToInt(float v, float scale, int32_t lo, int32_t hi) {
    // At scale 32768 an input of 0.5 gives 16384, while 1.0 gives 32768 and is cut to 32767. The
    // limits are tested before the cast because converting a float outside the int range is
    // undefined.
    const float s = v * scale;
    if (std::isnan(s)) return 0;
    if (s >= float(hi)) return hi;
    if (s <= float(lo)) return lo;
    return int32_t(s);
}
void ConvFloatTo8(const uint8_t* in, uint8_t* out, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, in + 4 * i, 4);
        out[i] = uint8_t(int8_t(FloatToInt(v, 128.0f, -128, 127)));
    }
}
void ConvFloatTo16(const uint8_t* in, uint8_t* out, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, in + 4 * i, 4);
        const int16_t r = int16_t(FloatToInt(v, 32768.0f, -32768, 32767));
        std::memcpy(out + 2 * i, &r, 2);
    }
}

// Rows are source widths and columns target widths, both in the order 1, 2, 4 bytes. Float to
// float has no entry, so callers get null for it just as for a width outside the table, and must
// test before use.
ElementFn ConverterFor(int32_t sourceBytes, int32_t targetBytes) {
    static const ElementFn table[3][3] = {
        {Conv8To8, Conv8To16, Conv8ToFloat},
        {Conv16To8, Conv16To16, Conv16ToFloat},
        {ConvFloatTo8, ConvFloatTo16, nullptr},
    };
    auto index = [](int32_t bytes) { return bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : -1; };
    const int32_t s = index(sourceBytes), t = index(targetBytes);
    return s < 0 || t < 0 ? nullptr : table[s][t];
}

// Mono to stereo: each value written twice.
void Double1(const uint8_t* in, uint8_t* out, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}
void Double2(const uint8_t* in, uint8_t* out, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(out + 4 * i, in + 2 * i, 2);
        std::memcpy(out + 4 * i + 2, in + 2 * i, 2);
    }
}
void Double4(const uint8_t* in, uint8_t* out, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(out + 8 * i, in + 4 * i, 4);
        std::memcpy(out + 8 * i + 4, in + 4 * i, 4);
    }
}

// Counts whole values from the cursor to the end of its page, in units of the cursor's own value
// width.
int32_t PageRest(const VPointer* vp) { return int32_t((vp->vp_PageEnd - vp->vp_Pos) / vp->vp_Bytes); }

// Steps a cursor by n values: to the next page when the page is used up. False at the
// end of the sample or when no page could be had.
bool Advance(VPointer* vp, int32_t n, int32_t rest, bool more) {
    if (n < rest) {
        vp->vp_Pos += int64_t(n) * vp->vp_Bytes;
        return true;
    }
    // When the last run ends exactly at a page end, no further page is asked for. At the end of
    // the sample there may be none, and a finished walk would then be reported as failed.
    return !more || NextPage(vp) != 0;
}

// Positions and count are in values, not bytes or frames. count is in source values, so the target
// span is count * perValue long.
struct Walk {
    SampleInfo* source;
    SampleInfo* target;   // the source itself for an in-place change
    int64_t sourceStart, targetStart, count;
    int32_t sourceBytes, targetBytes;
    int32_t perValue;     // target values per source value: 1, or 2 for mono to stereo
    ElementFn fn;
    int32_t arg;
    int32_t trackIndex, trackCount;
};

// The page-wise walk. 1 when the span was done, 0 on a cursor failure or abort.
int32_t RunWalk(const Walk& w) {
    if (!w.source || !w.target || !w.fn) return 0;
    if (w.target->si_Size <= 0 || w.count <= 0) return 1;
    const bool inPlace = w.source == w.target;
    // The span is cut to what the source holds and then to what the target has room for. With room
    // for 1001 target values and perValue 2, at most 500 source values are taken, so no half pair
    // is written.
    int64_t count = std::min(w.count, w.source->si_Size - w.sourceStart);
    count = std::min(count, (w.target->si_Size - w.targetStart) / w.perValue);
    // A span that lies outside the tracks counts as done, not as a failure, so callers go on to
    // the next level.
    if (count <= 0 || w.sourceStart < 0 || w.targetStart < 0) return 1;
    // Cursor positions are passed as 32-bit numbers, so a span ending beyond 0x7FFFFFFF is refused
    // before the casts below could cut it.
    if (w.sourceStart + count > 0x7FFFFFFFll || w.targetStart + count * w.perValue > 0x7FFFFFFFll) {
        DeadLocksDetected("span beyond cursor positions", kModule, __LINE__, intptr_t(count));
        return 0;
    }
    // An in-place walk reads and writes through this one cursor, which starts at targetStart.
    // sourceStart then only limits the count, so both starts have to be equal.
    VPointer* dst = CreateVPointer(w.target, uint32_t(w.targetStart), kVpRead | kVpWrite, w.targetBytes, kModule,
                                   __LINE__, 0);
    if (!dst) return 0;
    VPointer* src = inPlace ? dst
                            : CreateVPointer(w.source, uint32_t(w.sourceStart), kVpRead, w.sourceBytes, kModule,
                                             __LINE__, 0);
    if (!src) {
        FreeVPointer(dst, kModule, __LINE__);
        return 0;
    }
    StartProgress(dst, w.targetStart, w.targetStart + count * w.perValue, kTextConverting, w.trackIndex,
                  w.trackCount, 0);
    int32_t result = 1;
    int64_t left = count;
    while (left > 0) {
        // Tested once per run of values, so an abort takes effect between runs and leaves the
        // earlier runs written.
        if (!ContinueProcessing) {
            result = 0;
            break;
        }
        const int32_t srcRest = PageRest(src);
        const int32_t dstRest = PageRest(dst);
        if (srcRest <= 0 || dstRest <= 0) {
            ShowMessage(srcRest <= 0 ? "SRestLen<0" : "DRestLen<0", kMbOk);
            result = 0;
            break;
        }
        // A run never crosses a page on either side. With 4096 values left in the source page,
        // 6000 in the target page and perValue 2, the run is min(4096, 3000) = 3000 source values.
        int32_t n = int32_t(std::min<int64_t>(left, inPlace ? dstRest : std::min(srcRest, dstRest / w.perValue)));
        // n becomes 0 when a single value is left in the target page but a pair is needed. Without
        // this stop the loop would repeat with no progress.
        if (n <= 0) {
            DeadLocksDetected("target page splits a frame", kModule, __LINE__, dstRest);
            result = 0;
            break;
        }
        w.fn(src->vp_Pos, dst->vp_Pos, n, w.arg);
        left -= n;
        const bool more = left > 0;
        if (inPlace) {
            if (!Advance(dst, n, dstRest, more)) result = 0;
        } else {
            // The cursors cross their pages at different times, so each is stepped with its own
            // rest. The rests were taken before the run and still describe the page in use.
            if (!Advance(src, n, srcRest, more)) result = 0;
            if (result && !Advance(dst, n * w.perValue, dstRest, more)) result = 0;
        }
        if (!result) break;
    }
    // In place src is the same cursor as dst and must be freed once only.
    if (!inPlace) FreeVPointer(src, kModule, __LINE__);
    FreeVPointer(dst, kModule, __LINE__);
    // The flag is read again because an abort during the last run would otherwise pass as success.
    return result && ContinueProcessing ? 1 : 0;
}

// Overview levels: one value per 128; the level span covers every value touched.
void NextLevelSpan(int64_t* sourceStart, int64_t* targetStart, int64_t* count, int32_t perValue) {
    // The end is computed from the old start, so it has to come first. It rounds up while the
    // start rounds down: start 100 and count 100 cover level values 0 and 1, as (200 + 127) / 128
    // = 2, giving start 0 and count 2.
    const int64_t end = (*sourceStart + *count + 127) / 128;
    *sourceStart /= 128;
    *targetStart = *targetStart / 128;
    *count = end - *sourceStart;
    (void)perValue;
}

// Float depth counts as 24 bits for display levels, so going from 16 bits to float scales them by
// 2^8.
int32_t EffectiveBits(int32_t bits) { return bits == 32 ? 24 : bits; }

void ScaleValue(int32_t* v, int32_t s, bool grow) {
    // Growing multiplies in 64 bits, which keeps negative levels well defined; the product is then
    // cut to 32 bits.
    if (grow) *v = int32_t(int64_t(*v) * (int64_t(1) << s));
    else *v >>= s;
}

void CloseDeleteFiles(ProjektInfo* pi) {
    // The flag has to be on the project before DeleteProjekt gets it, since pi must not be touched
    // afterwards.
    pi->pi_Flags |= kPfDeleteSampleFiles;
    DeleteProjekt(pi);
}

ProjektInfo* MakeNewDocument(NewProjectParams* np, int32_t windowOption) {
    return svc::windows::NewDocument(np, windowOption);
}

} // namespace

void Convert16ToFloat(const int16_t* in, float* out, int32_t count) {
    // The result is exact: a float holds any 16-bit integer, and a power of two changes its
    // exponent only. -32768 becomes -1.0.
    for (int32_t i = 0; i < count; ++i) out[i] = float(in[i]) * (1.0f / 32768.0f);
}

int32_t BytesForBits(int32_t bits) {
    if (bits >= 1 && bits <= 8) return 1;
    if (bits >= 9 && bits <= 16) return 2;
    return bits == 32 ? 4 : 0;
}

// Resets the whole struct first, Name and Folder included, so a caller that has a name must set it
// after this call. The fields are filled even when the result is 0.
int32_t MakeConversionParams(ConversionParams* cp, int32_t sourceBits, int32_t targetBits) {
    if (!cp) return 0;
    *cp = ConversionParams{};
    cp->SourceBits = sourceBits;
    cp->TargetBits = targetBits;
    cp->SourceBytes = BytesForBits(sourceBits);
    cp->TargetBytes = BytesForBits(targetBits);
    return cp->SourceBytes && cp->TargetBytes ? 1 : 0;
}

int32_t ConvertTrack(SampleInfo* source, SampleInfo* target, int64_t sourceStart, int64_t targetStart, int64_t count,
                     const ConversionParams* params, int32_t trackIndex, int32_t trackCount) {
    if (!source || !target || !params) return 0;
    const ElementFn fn = ConverterFor(params->SourceBytes, params->TargetBytes);
    // One track can serve as both sides only at equal widths, because wider output would overwrite
    // values not yet read.
    if (!fn || (source == target && params->SourceBytes != params->TargetBytes)) return 0;
    const int32_t d = params->SourceBits - params->TargetBits;
    SampleInfo* s = source;
    SampleInfo* t = target;
    // Source and target step down their overview chains together. The loop ends without an error
    // when either chain ends or a source level is empty.
    while (s && t) {
        if (s->si_Size <= 0) break;
        // Checked again for each level, since the element function steps by the widths in params
        // and would misread a level stored otherwise.
        if (s->si_SampleBytes != params->SourceBytes || t->si_SampleBytes != params->TargetBytes) {
            DeadLocksDetected("track width differs from the conversion", kModule, __LINE__, s->si_SampleBytes);
            return 0;
        }
        Walk w{s, t, sourceStart, targetStart, count, params->SourceBytes, params->TargetBytes, 1, fn, d,
               trackIndex, trackCount};
        if (!RunWalk(w)) return 0;
        s = s->si_SubSample;
        t = t->si_SubSample;
        NextLevelSpan(&sourceStart, &targetStart, &count, 1);
    }
    return 1;
}

int32_t MonoToStereoTrack(SampleInfo* mono, SampleInfo* stereo, int64_t sourceStart, int64_t targetStart,
                          int64_t count) {
    if (!mono || !stereo || mono == stereo) return 0;
    const int32_t bytes = mono->si_SampleBytes;
    const ElementFn fn = bytes == 1 ? Double1 : bytes == 2 ? Double2 : bytes == 4 ? Double4 : nullptr;
    if (!fn || stereo->si_SampleBytes != bytes) return 0;
    SampleInfo* s = mono;
    SampleInfo* t = stereo;
    while (s && t && s->si_Size > 0) {
        // count is in mono values and targetStart in interleaved stereo values: 1000 mono values
        // fill 2000 target values from targetStart on.
        Walk w{s, t, sourceStart, targetStart, count, bytes, bytes, 2, fn, 0, 0, 1};
        if (!RunWalk(w)) return 0;
        s = s->si_SubSample;
        t = t->si_SubSample;
        NextLevelSpan(&sourceStart, &targetStart, &count, 2);
    }
    return 1;
}

void AdjustLevelsForBits(ProjektInfo* pi, const ConversionParams* params) {
    if (!pi || !params) return;
    const bool grow = EffectiveBits(params->TargetBits) > EffectiveBits(params->SourceBits);
    // From 16 bits to float this is 24 - 16 = 8 and grows; from float to 16 bits it is also 8 and
    // shrinks. Equal depths give a shift of zero or less and end below with nothing changed.
    const int32_t s = grow ? EffectiveBits(params->TargetBits) - params->SourceBits
                           : EffectiveBits(params->SourceBits) - params->TargetBits;
    if (s <= 0 || s > 30) return;
    ScaleValue(&pi->pi_RangeInfo.ri_Top, s, grow);
    ScaleValue(&pi->pi_RangeInfo.ri_Bottom, s, grow);
    // At least one and at most three panes of a track are scaled, whatever pi_Displays says.
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
        for (int32_t pane = 0; pane < 3 && pane < std::max(1, pi->pi_Displays); ++pane)
            svc::view::ScalePaneView(FromNode<SampleInfo>(n), pane, s, grow);
    for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n)) {
        auto* ple = FromNode<PlayListEntry>(n);
        ScaleValue(&ple->ple_Top, s, grow);
        ScaleValue(&ple->ple_Bottom, s, grow);
    }
}

int32_t AskConvertTarget(ProjektInfo* pi, NewProjectParams* np, const ConversionParams* params) {
    if (!pi || !np || !np->np_Name || !np->np_Folder || !params) return 0;
    // The dialog is skipped only when both are given; with just one of them the user is asked and
    // the given one is not used.
    if (params->Name && params->Folder) {
        std::snprintf(np->np_Name, kMaxPath, "%s", params->Name);
        std::snprintf(np->np_Folder, kMaxPath, "%s", params->Folder);
        return 1;
    }
    // The proposal is the project's name with a suffix for the depth: "Take" going from 16 bits to
    // float gives "Take_flt", going to 8 bits "Take_8b".
    char stem[kMaxPath];
    SplitPath(pi->pi_Name, nullptr, nullptr, stem, nullptr);
    char proposal[kMaxPath];
    if (params->SourceBits == 16 && params->TargetBits == 32)
        std::snprintf(proposal, sizeof proposal, "%.240s_flt", stem);
    else
        std::snprintf(proposal, sizeof proposal, "%.240s_%ldb", stem, long(params->TargetBits));
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", pi->pi_Folder);
    svc::settings::KindFolder(kFolderKindConvert, folder);
    MakeUniqueFileName(nullptr, proposal, folder, kExtWAV);
    char path[kMaxPath];
    if (!JoinPath(folder, proposal, path)) return 0;
    if (!svc::dialogs::AskSaveName(path, kTextSaveAs, kTextWaveFilter)) return 0;
    char name[kMaxPath];
    GetDirOfPath(path, np->np_Folder);
    GetNameOfPath(path, name);
    // A path that ends in a folder has no name part and is treated like a cancel.
    if (!name[0]) return 0;
    std::snprintf(np->np_Name, kMaxPath, "%s", name);
    return 1;
}

ProjektInfo* ConvertWaveProject(ProjektInfo* pi, const ConversionParams* params, int32_t windowOption) {
    if (!pi || !params || !ConverterFor(params->SourceBytes, params->TargetBytes)) return nullptr;
    SampleInfo* first = FirstTrack(pi);
    if (!first) return nullptr;
    const int32_t tracks = pi->pi_Mode;
    // An abort left over from an earlier operation would end the first walk at once.
    ContinueProcessing = 1;
    DiscardEscapeState();

    if (params->SourceBytes == params->TargetBytes) {
        // Escape is not offered: stopping half way would leave mixed depths in the tracks.
        const int32_t cancel = CancelEnabled;
        // The old setting is kept and put back after the loop, so the block on Escape lasts for
        // the in-place walks only.
        CancelEnabled = 0;
        int32_t ok = 1;
        int32_t index = 0;
        const int32_t b = EffectiveBits(params->TargetBits);
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++index) {
            SampleInfo* si = FromNode<SampleInfo>(n);
            if (!ConvertTrack(si, si, 0, 0, si->si_Size, params, index, tracks)) ok = 0;
            // Overview levels carry a depth of their own and have to agree with their track.
            for (SampleInfo* level = si; level; level = level->si_SubSample) level->si_Bits = params->TargetBits;
            // For 12 bits this gives -2048 to 2047. b is at most 16 here, as float to float has no
            // converter and was turned away above.
            si->si_MinValue = -(1 << (b - 1));
            si->si_MaxValue = (1 << (b - 1)) - 1;
        }
        CancelEnabled = cancel;
        ++pi->pi_EditCount;
        AdjustLevelsForBits(pi, params);
        svc::view::RedrawProject(pi);
        svc::windows::UpdateProjectTitle(pi);
        return ok ? pi : nullptr;
    }

    char name[kMaxPath] = {}, folder[kMaxPath] = {};
    NewProjectParams np{};
    np.np_Name = name;
    np.np_Folder = folder;
    // Nothing has been created up to this point, so a cancel needs no cleanup.
    if (!AskConvertTarget(pi, &np, params)) return nullptr;
    np.np_Length = pi->pi_Length;
    np.np_Kind = pi->pi_Kind;
    np.np_Tracks = tracks;
    np.np_Rate = pi->pi_Rate;
    np.np_Format = first->si_Format & 0x7FFFFFu;
    np.np_Bits = params->TargetBits;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    // The low four bits of the format tell whether the tracks live in memory. That decides the
    // file extension and whether a failed page write below counts.
    const bool ram = (first->si_Format & 0xF) == kSdkRam;
    SetFileExtension(name, ram ? kExtRAP : kExtHDP, 1);
    ProjektInfo* out = MakeNewDocument(&np, windowOption);
    if (!out) {
        ShowCannotOpenProject();
        return nullptr;
    }
    // The loop below pairs old and new tracks by index, so both projects need the same number of
    // tracks.
    if (out->pi_Mode != tracks) {
        DeadLocksDetected("new project lacks tracks", kModule, __LINE__, out->pi_Mode);
        CloseDeleteFiles(out);
        return nullptr;
    }
    out->pi_Displays = pi->pi_Displays;
    out->pi_ActiveDisplay = pi->pi_ActiveDisplay;
    out->pi_DrawMode = pi->pi_DrawMode;
    out->pi_Saved = 0;
    svc::view::ResetView(out);

    // Escape is offered here: an abort only discards the new project.
    const int32_t cancel = CancelEnabled;
    CancelEnabled = 1;
    int32_t ok = 1;
    for (int32_t t = 0; t < tracks && ok; ++t) {
        SampleInfo* from = TrackAt(pi, t);
        SampleInfo* to = TrackAt(out, t);
        ok = from && to && ConvertTrack(from, to, 0, 0, from->si_Size, params, t, tracks);
        // The panes are copied with levels of the old depth; AdjustLevelsForBits rescales them
        // later, so the copy has to come before it.
        if (ok) std::memcpy(to->si_Panes, from->si_Panes, 3 * sizeof(PaneView));
    }
    CancelEnabled = cancel;
    // The pages are written for both kinds of project, but a failure matters only for one that is
    // kept on disk.
    if (ok && !WriteAllPagesForProjekt(out) && !ram) ok = 0;
    if (!ok || !ContinueProcessing) {
        CloseDeleteFiles(out);
        return nullptr;
    }
    out->pi_Rate = pi->pi_Rate;
    // Ranges, markers and the marked range are copied at the old depth first, because
    // AdjustLevelsForBits then rescales what it finds in the new project.
    svc::markers::CopyRangesAndMarkers(pi, out);
    out->pi_RangeInfo = pi->pi_RangeInfo;
    AdjustLevelsForBits(out, params);
    out->pi_EditCount = pi->pi_EditCount + 1;
    pi->pi_EditCount = 0;
    if (!ram && svc::windows::FlushHdWaveProject(out)) out->pi_EditCount = 0;
    svc::view::RedrawProject(out);
    svc::windows::UpdateProjectTitle(out);
    return out;
}

ProjektInfo* ConvertProjectBits(ProjektInfo* pi, int32_t mode, const char* name, const char* folder,
                                int32_t windowOption) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first) return nullptr;
    ConversionParams cp;
    if (!MakeConversionParams(&cp, first->si_Bits, mode ? 32 : 16)) return nullptr;
    // An unchanged depth gives null here, while ChangeBitResolution returns the project itself in
    // that case.
    if (cp.SourceBits == cp.TargetBits) return nullptr;
    cp.Name = name;
    cp.Folder = folder;
    return ConvertWaveProject(pi, &cp, windowOption);
}

// Depths other than float are held to 1..16 before the index is taken: 8 gives 7, and 24 gives 15,
// the button for 16 bits.
int32_t ConvertDialogIndexForBits(int32_t bits) { return bits == 32 ? 16 : std::clamp(bits, 1, 16) - 1; }
int32_t ConvertDialogBitsForIndex(int32_t index) { return index >= 16 ? 32 : index + 1; }

ProjektInfo* ChangeBitResolution(ProjektInfo* pi, int32_t choice) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    // The upper limit is needed because ConvertDialogBitsForIndex takes any index from 16 up as
    // float.
    if (!first || choice < 0 || choice > 16) return nullptr;
    ConversionParams cp;
    if (!MakeConversionParams(&cp, first->si_Bits, ConvertDialogBitsForIndex(choice))) return nullptr;
    if (cp.SourceBits == cp.TargetBits) return pi;
    // Undo is stored only for an in-place change, as the other path leaves the old samples as they
    // were. If it cannot be stored, the command ends before a sample is touched.
    if (cp.SourceBytes == cp.TargetBytes && !svc::undo::StoreWaveUndo(pi)) return nullptr;
    ProjektInfo* out = ConvertWaveProject(pi, &cp, 1);
    // An in-place change returns pi itself, which already has its broadcast data; only a separate
    // project needs the copy and the new history entry.
    if (out && out != pi) {
        CopyBroadcastInfo(pi, out);
        AppendCodingHistory(out);
    }
    return out;
}
