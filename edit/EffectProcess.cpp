/*
 * Runs an EffectProcessor over a range of a wave project and writes the result in place, into a
 * new wave project that an object then plays, or through a hidden RAM project when the length
 * changes. RunEffectProcessing picks the route and turns the channel mode into passes; Runner
 * feeds them block by block through Process and Flush. FrameworkEffectProcessor fits a
 * CAudioEffect to that interface and removes its latency. Prepare comes first, BeginPass before
 * each pass, and Finish last, even after a refused Prepare. The global ContinueProcessing stops a
 * run between blocks.
 */
#include "edit/EffectProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "core/FileNames.h"
#include "core/CrossfadePreset.h"
#include "core/Lists.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/VPointer.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/CrossfadePresets.h"
#include "engine/devices/EngineState.h"
#include "edit/ObjectOps.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "edit/SampleCopy.h"
#include "edit/WaveUndo.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "engine/render/GraphicData.h"
#include "engine/playback/PlayCache.h"

namespace {

constexpr const char* kEffectProcessModule = "EFFECT";

SampleInfo* EffectProcessTrack(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }

// Values of the track's own scale per 1.0 of a block.
float ScaleOf(const SampleInfo* si) {
    // 8-bit samples span 128 and 16-bit samples 32768 per 1.0; any other sample size is taken to
    // be at unit scale already.
    if (si->si_SampleBytes == 1) return 128.0f;
    if (si->si_SampleBytes == 2) return 32768.0f;
    return 1.0f;
}

// Escape reaches the cursors while the run goes on; the earlier state comes back after it.
struct EffectProcessCancelScope {
    // Saved before the constructor body overwrites it, so the destructor can restore it on every
    // return path.
    int32_t saved = CancelEnabled;
    EffectProcessCancelScope() {
        CancelEnabled = 1;
        DiscardEscapeState();
    }
    ~EffectProcessCancelScope() { CancelEnabled = saved; }
};

// std::nearbyint without the library call per value: the same result in the current rounding
// mode below 2^22; larger values are integers already or clamped by the store.
inline float RoundToInteger(float v) {
    constexpr float kShift = 12582912.0f;  // 1.5 * 2^23
    // Adding 1.5 * 2^23 moves the value to where floats are spaced exactly 1 apart, so the
    // addition itself rounds: 2.6 becomes 12582915 and then 3, and 2.5 becomes 2 under
    // round-to-even. A build that lets the compiler reorder float arithmetic would cancel the two
    // steps.
    return std::fabs(v) < 4194304.0f ? (v + kShift) - kShift : v;
}

// Owns one sample pointer for its scope. The start is clamped to an existing sample, and a null or
// empty track leaves vp null, which the user must check.
struct EffectProcessCursor {
    VPointer* vp = nullptr;
    EffectProcessCursor(SampleInfo* si, int64_t at, uint32_t access) {
        if (si && si->si_Size > 0)
            vp = CreateSamplePointer(si, uint32_t(std::clamp<int64_t>(at, 0, si->si_Size - 1)), access, kEffectProcessModule,
                                     __LINE__, 0);
    }
    ~EffectProcessCursor() {
        if (vp) FreeVPointer(vp, kEffectProcessModule, __LINE__);
    }
};

// The buffers of one run, made before its first block.
struct RunBuffers {
    // Two floats per frame are reserved whatever the channel count, so one set serves mono and
    // stereo passes. Output has its own size because a processor may return more frames than it
    // took.
    std::vector<float> raw, in, out;
    void Make(int32_t frames, int32_t outFrames) {
        raw.assign(size_t(frames) * 2, 0.0f);
        in.assign(size_t(frames) * 2, 0.0f);
        out.assign(size_t(std::max(outFrames, 1)) * 2, 0.0f);
    }
};

// One pass: frames of `src` from srcFrame (channel `channel` of a stereo track alone when
// single), written to `dst` from dstFrame (the same layout), at most dstFrames frames. For the
// same track in place the writes never pass the reads.
struct Pass {
    SampleInfo* src;
    SampleInfo* dst;
    // Positions and lengths are in frames; Runner multiplies by the track's channel count to reach
    // samples.
    int64_t srcFrame, frames;
    int64_t dstFrame, dstFrames;
    int32_t channel;  // -1 every channel of the track, else 0 or 1 of a stereo track
};

class Runner {
public:
    // Borrows all three. The done counter is shared by the passes of a run, so progress goes on
    // from one pass to the next.
    Runner(EffectProcessor* p, RunBuffers& b, int64_t* done) : m_P(p), m_B(b), m_Done(done) {}

    // Returns false when the processor reports an error or the user stops; blocks written before
    // that stay in the destination.
    bool Run(const Pass& pass) {
        const int32_t trackCh = pass.src->si_Channels;
        // The processor sees one channel when a single side is picked out of a stereo track, else
        // the track's own layout.
        const int32_t ch = pass.channel < 0 ? trackCh : 1;
        // Scales are powers of two: the reciprocal multiplies exactly.
        const float inScale = 1.0f / ScaleOf(pass.src), outScale = ScaleOf(pass.dst);
        const bool integerOut = pass.dst->si_SampleBytes <= 2;
        const bool same = pass.src == pass.dst;
        EffectProcessCursor rd(pass.src, pass.srcFrame * trackCh, same ? (kVpRead | kVpWrite | kVpOverview) : kVpRead);
        EffectProcessCursor wrHold(same ? nullptr : pass.dst, pass.dstFrame * trackCh, kVpWrite | kVpOverview);
        // In place, one cursor both reads and writes. Each block therefore repositions it before
        // reading and again before writing.
        VPointer* wr = same ? rd.vp : wrHold.vp;
        // Without a cursor the pass succeeds only if there was nothing to process.
        if (!rd.vp || !wr) return pass.frames <= 0;
        int64_t read = 0, written = 0;
        // In frames, hence half the float count.
        const int32_t capacity = int32_t(m_B.out.size() / 2);
        auto write = [&](int32_t n) {
            // Limits a write to the space left in the destination and, in place, to frames already
            // read. With 1000 read and 600 written, a return of 500 frames stores 400, so unread
            // source is not overwritten.
            const int64_t room = std::min<int64_t>(pass.dstFrames - written, same ? read - written : INT64_MAX);
            n = int32_t(std::clamp<int64_t>(n, 0, room));
            if (n <= 0) return;
            // A single right channel starts one sample further in: frame 100 of a stereo track
            // gives sample 201.
            const int64_t at = (pass.dstFrame + written) * trackCh + std::max(pass.channel, 0);
            MovePointer(wr, uint32_t(at));
            // A single channel steps over its neighbour, which keeps its old data.
            const int32_t step = pass.channel < 0 ? 1 : trackCh;
            const int64_t values = int64_t(n) * ch;
            for (int64_t i = 0; i < values; ++i) {
                float v = m_B.out[size_t(i)] * outScale;
                if (integerOut) v = RoundToInteger(v);
                vpdetail::Store(wr, v);
                // No step after the last value, so the cursor does not run past the end of the
                // track.
                if (i + 1 < values)
                    for (int32_t s = 0; s < step; ++s) SkipSampleFwd(wr);
            }
            written += n;
        };
        while (read < pass.frames && ContinueProcessing) {
            const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, pass.frames - read));
            MovePointer(rd.vp, uint32_t((pass.srcFrame + read) * trackCh));
            // Whole frames are read even for a single channel; the copy below picks the wanted
            // side and brings it to unit scale.
            ReadSamplesFwd(rd.vp, m_B.raw.data(), n * trackCh);
            for (int32_t i = 0; i < n; ++i)
                for (int32_t c = 0; c < ch; ++c)
                    m_B.in[size_t(i * ch + c)] =
                        m_B.raw[size_t(i * trackCh + (pass.channel < 0 ? c : pass.channel))] * inScale;
            // Fewer frames than went in, even 0, is normal while an effect fills its latency; only
            // a negative value ends the pass.
            const int32_t got = m_P->Process(m_B.in.data(), n, m_B.out.data(), capacity);
            if (got < 0) return false;
            // Must come before write, which in place allows only frames counted as read; the other
            // way round the first block would find no room.
            read += n;
            write(got);
            *m_Done += n;
            SetProgressPos(*m_Done, 1);
        }
        // Checked before the flush, so a stopped pass does not add a tail.
        if (!ContinueProcessing) return false;
        // Collects what the processor still holds until it has nothing more or the destination is
        // full.
        for (int32_t got; written < pass.dstFrames && (got = m_P->Flush(m_B.out.data(), capacity)) > 0;) write(got);
        return true;
    }

private:
    EffectProcessor* m_P;
    RunBuffers& m_B;
    int64_t* m_Done;
};

// The passes of a project's tracks under a channel mode.
std::vector<Pass> MakePasses(ProjektInfo* src, ProjektInfo* dst, int64_t start, int64_t frames, int64_t dstStart,
                             int64_t dstFrames, int32_t channelMode, bool bothChannels) {
    std::vector<Pass> passes;
    const int32_t count = TrackCount(src);
    int32_t index = 0;
    // Source and destination tracks are walked in step and paired by position.
    ListNode* d = dst ? ListFirst(&dst->pi_Tracks) : nullptr;
    for (ListNode* t = ListFirst(&src->pi_Tracks); t; t = ListNext(t), ++index, d = d ? ListNext(d) : nullptr) {
        SampleInfo* si = EffectProcessTrack(t);
        // Without a destination project the track is its own destination, which Runner takes as
        // in-place work.
        SampleInfo* out = dst ? EffectProcessTrack(d) : si;
        if (!out) break;
        Pass p{si, out, start, frames, dstStart, dstFrames, -1};
        if (channelMode == kChannelsAll || bothChannels) {
            passes.push_back(p);
        } else if (si->si_Channels == 2) {
            // One side of a stereo track; the other is left out of the pass.
            p.channel = channelMode == kChannelsLeft ? 0 : 1;
            passes.push_back(p);
        } else if (count == 2 && index == (channelMode == kChannelsLeft ? 0 : 1)) {
            // Two mono tracks are treated as a left and right pair, so the mode picks one whole
            // track.
            passes.push_back(p);
        } else if (count == 1) {
            // A lone mono track has no sides and is processed under either mode. Mono tracks in
            // larger projects get no pass here, and an empty list makes the caller refuse.
            passes.push_back(p);
        }
    }
    return passes;
}

// The side a pass begins on: the chosen channel, 0 for a whole stereo track, and for a mono track
// 0 if it is first and 1 if it comes later.
int32_t FirstChannelOf(const Pass& p, int32_t trackIndex) {
    if (p.channel >= 0) return p.channel;
    return p.src->si_Channels == 2 ? 0 : (trackIndex > 0 ? 1 : 0);
}

// Gives -1 for a track that does not belong to the project.
int32_t TrackIndexOf(ProjektInfo* pi, SampleInfo* si) {
    int32_t i = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++i)
        if (EffectProcessTrack(t) == si) return i;
    return -1;
}

// Runs the passes; false when stopped or refused by the processor.
// The progress bar names the effect (its undo step's name).
bool RunPasses(EffectProcessor* proc, ProjektInfo* pi, const std::vector<Pass>& passes, RunBuffers& buffers,
               int64_t totalFrames, int32_t textId) {
    int64_t done = 0;
    // A total of at least 1 keeps the progress range from being empty.
    StartGlobalProgress(0, std::max<int64_t>(totalFrames, 1), textId, 0, 0);
    Runner runner(proc, buffers, &done);
    bool ok = true;
    for (size_t i = 0; i < passes.size() && ok; ++i) {
        const int32_t track = TrackIndexOf(pi, passes[i].src);
        // Tells the processor which track and side follow before it sees their first block.
        proc->BeginPass(int32_t(i), track, FirstChannelOf(passes[i], track));
        ok = runner.Run(passes[i]);
    }
    EndGlobalProgress();
    // Checked again, so a stop that came during the last flush still counts.
    return ok && ContinueProcessing;
}

void EffectProcessRebuildOverview(ProjektInfo* pi) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        if (EffectProcessTrack(t)->si_SubSample) BuildPeaks(EffectProcessTrack(t), 0, EffectProcessTrack(t)->si_Size, 0, nullptr);
}

// A wave project of `frames` frames shaped like `like` (hidden RAM scratch, or the file at
// `path` through the new-document command).
ProjektInfo* MakeLikeProject(ProjektInfo* like, int64_t frames, const char* path) {
    SampleInfo* first = FirstTrack(like);
    if (!first) return nullptr;
    char name[kMaxPath] = {}, folder[kMaxPath] = {};
    NewProjectParams np{};
    // Created with at least one frame; the resize at the end sets the real length, even 0.
    np.np_Length = std::max<int64_t>(frames, 1);
    np.np_Bits = first->si_Bits;
    const uint32_t channels = first->si_Channels == 2 ? kSfStereo : kSfMono;
    np.np_Format = channels | (path ? uint32_t(kSdkFile) | kSfWave : uint32_t(kSdkRam));
    np.np_Kind = kProjektWave;
    np.np_Rate = like->pi_Rate;
    np.np_Tempo = like->pi_Tempo > 0 ? like->pi_Tempo : 120.0;
    np.np_TicksPerBeat = like->pi_TicksPerBeat > 0 ? like->pi_TicksPerBeat : 384;
    np.np_Tracks = TrackCount(like);
    // These point at the local buffers, which are filled below before either creation call reads
    // them.
    np.np_Name = name;
    np.np_Folder = folder;
    ProjektInfo* pi = nullptr;
    if (path) {
        char drive[8], dir[kMaxPath], stem[kMaxPath], ext[kMaxPath];
        SplitPath(path, drive, dir, stem, ext);
        std::snprintf(folder, sizeof folder, "%s", dir);
        const std::string file = std::string(stem) + ext;
        // A name that does not fit is refused rather than cut, since a cut name would be a
        // different file.
        if (file.size() >= sizeof name) return nullptr;
        std::memcpy(name, file.c_str(), file.size() + 1);
        pi = svc::windows::NewDocument(&np, 0);
    } else {
        std::snprintf(name, sizeof name, "FxScratch");
        pi = CreateProjekt(&np);
        if (pi) pi->pi_Flags |= kPfHidden;
    }
    // The passes pair tracks by position, so a project of another kind or track count is of no use
    // and is removed with its files.
    if (pi && (pi->pi_Kind != kProjektWave || TrackCount(pi) != TrackCount(like))) {
        CloseProjectDeleteFiles(pi);
        return nullptr;
    }
    if (pi && pi->pi_Length != frames) ResizeProject(pi, frames);
    return pi;
}

// A wave project's range [start, end) becomes the scratch's frames (length changers).
bool PlaceResult(ProjektInfo* pi, ProjektInfo* scratch, int64_t start, int64_t end, int64_t resultFrames) {
    const int64_t oldLength = pi->pi_Length;
    // Take length 1000 and range 200 to 400. A result of 300 gives delta 100 and moves the tail
    // from 400 to 500; a result of 150 gives delta -50 and moves it to 350.
    const int64_t delta = resultFrames - (end - start);
    const int64_t tail = oldLength - end;
    // Growing comes first to make room for the tail, and a failure here leaves the samples
    // untouched.
    if (delta > 0 && !ResizeProject(pi, oldLength + delta)) return false;
    ListNode* s = ListFirst(&scratch->pi_Tracks);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && s; t = ListNext(t), s = ListNext(s)) {
        SampleInfo* si = EffectProcessTrack(t);
        const int64_t ch = si->si_Channels;
        if (delta > 0 && tail > 0) MoveSampleData(si, si, end * ch, (end + delta) * ch, tail * ch, 0, 0);
        if (delta < 0 && tail > 0) CopySampleData(si, si, end * ch, (end + delta) * ch, tail * ch, 0, 0);
        // Copied after the tail has moved; a longer result would otherwise overwrite the start of
        // the tail.
        CopySampleData(EffectProcessTrack(s), si, 0, start * ch, resultFrames * ch, 0, 0);
    }
    // Shrinking waits until the tail has moved down, or its last frames would be cut off.
    if (delta < 0 && !ResizeProject(pi, oldLength + delta)) return false;
    // Ranges and markers follow the tail: in the example, 400 to 500 is inserted or 350 to 400
    // removed.
    if (delta != 0)
        ShiftRangesAndMarkers(pi, oldLength, int32_t(delta > 0 ? end : end + delta), int32_t(delta > 0 ? end + delta : end),
                              delta > 0 ? kShiftInsert : kShiftRemove, 1.0, 0, 1);
    return true;
}

// The object plays the result project in place of its old source.
// handleIn/handleOut: frames of the result before and after the range (room for crossfades).
PlayListEntry* SwitchObjectToResult(ProjektInfo* vip, SampleInfo* track, PlayListEntry* object, ProjektInfo* result,
                                    int32_t start, int64_t resultFrames, int32_t handleIn, int32_t handleOut) {
    PlayListEntry* c = CopyPlayListEntry(object);
    if (!c) return nullptr;
    const bool loop = (object->ple_Flags & kPleLoop) != 0;
    // How far into the range the object's own source begins: range start 1000 and source start
    // 1200 give 200. A looped object takes the whole range.
    const int32_t lead = loop ? 0 : std::max(0, object->ple_SourceStart - start);
    const int32_t end = int32_t(resultFrames) - handleOut;
    // The copy holds the old source as the object did; the object lets go of it with the
    // switch, or the song stays in use and never closes.
    UnLockSample(c->ple_SI);
    c->ple_PI = result;
    // The new object holds its own lock on the result's first track.
    c->ple_SI = LockSample(FirstTrack(result));
    c->ple_SourceStart = handleIn + lead;
    c->ple_SourceEnd = end;
    if (loop) {
        c->ple_LoopStart = handleIn;
        c->ple_LoopEnd = end;
    } else if (end - handleIn != object->ple_SourceEnd - object->ple_SourceStart + lead) {
        const double stretch = object->ple_Stretch > 0 ? object->ple_Stretch : 1.0;
        // Only a changed length moves the end time. With 200 frames of lead and no handles, a
        // 1500-frame result plays 1300 frames, times the object's stretch.
        c->ple_EndZeit = c->ple_StartZeit + int32_t(double(end - handleIn - lead) * stretch);
    }
    InsertObjectSorted(c, track);
    // The old object goes once its replacement is in the track; callers must continue with the
    // returned one.
    DeleteObject(vip, track, object);
    ObjectChanged(c, 3, 0);
    return c;
}

// The switch asks for the crossfades whether or not the project makes them on its own.
void CrossfadeAtEnds(ProjektInfo* vip, SampleInfo* track, PlayListEntry* object) {
    // Forced on for the two calls and then restored, so the project's own setting survives.
    const auto saved = vip->pi_AutoFades;
    vip->pi_AutoFades = 1;
    ApplyAutoCrossfadeAt(vip, track, object->ple_StartZeit, 0);
    ApplyAutoCrossfadeAt(vip, track, object->ple_EndZeit, 0);
    vip->pi_AutoFades = saved;
}

} // namespace

int32_t ChannelModeOfProject(ProjektInfo* pi) {
    const ProjectPlayState* s = FindProjectPlayState(pi);
    // A project without a play state is processed on all channels.
    if (!s) return kChannelsAll;
    if (s->pps_SideBits & kSideLeftOnly) return kChannelsLeft;
    if (s->pps_SideBits & kSideRightOnly) return kChannelsRight;
    return kChannelsAll;
}

// ---- the framework adapter ----

FrameworkEffectProcessor::FrameworkEffectProcessor(CAudioEffect* effect, bool pulled)
    : m_Effect(effect), m_Pulled(pulled) {}

FrameworkEffectProcessor::~FrameworkEffectProcessor() {
    // Playback has to end before the effect's reference is given up.
    Finish();
    if (m_Effect) m_Effect->Release();
    delete[] m_Pair;
}

// Starts the effect for this run and returns the unchanged length, or -1. A pulled effect gets
// mono material as a stereo pair of equal channels.
int64_t FrameworkEffectProcessor::Prepare(const EffectRunInfo& info) {
    if (!m_Effect) return -1;
    m_MonoPair = m_Pulled && info.channels == 1;
    const int32_t channels = m_MonoPair ? 2 : info.channels;
    if (m_MonoPair && !m_Pair) m_Pair = new (std::nothrow) float[size_t(2 * kEffectBlockFrames)]();
    if (m_MonoPair && !m_Pair) return -1;
    const int32_t type = channels == 2 ? kSampleFloatStereo : kSampleFloatMono;
    // Pulled: the largest block is known, so the input queue is made at the start.
    AudioEffectPlaySettings s{m_Pulled ? kPlayAsyncFifo : kPlayInPlace, m_Pulled ? kEffectBlockFrames * 8 : -1, -1,
                              info.rate};
    m_Effect->SetChannelsAndRate(channels, info.rate);
    // An effect the stopped playback left started takes this run's settings.
    if (m_Effect->TestFlags(EFFECT_LOCAL_PLAYING)) m_Effect->LocalPlayStop();
    if (m_Effect->TestFlags(EFFECT_GLOBAL_PLAYING)) m_Effect->GlobalPlayStop();
    if (m_Effect->GlobalPlayStart(&s) < 0) return -1;
    m_Effect->SetFormat(4, type);
    m_Effect->SetFormat(5, type);
    if (m_Effect->LocalPlayStart() < 0) {
        // Global playback had already started, and Finish would not stop it because m_Playing is
        // still false.
        m_Effect->GlobalPlayStop();
        return -1;
    }
    m_Playing = true;
    m_FrameBytes = SampleFrameBytes(type);
    m_Channels = channels;
    if (m_Pulled) {
        m_Effect->CalcLatency();
        const int32_t bytes = m_Effect->GetLatencyBytes();
        // Latency in frames, kept twice: m_Skip counts frames to drop at the start, m_Owed the
        // silent frames to feed at the end. 4096 bytes of float stereo make 512 of each, so the
        // output length matches the input.
        m_Skip = m_Owed = bytes > 0 && m_FrameBytes > 0 ? bytes / m_FrameBytes : 0;
    }
    return info.end - info.start;
}

// One pulled block in place; the frames still owed to the latency dropped from its start.
int32_t FrameworkEffectProcessor::Pull(float* out, int32_t frames) {
    EffectSourceRecord source{};
    source.Kind = 3;  // the effect's own input queue
    const int32_t r = m_Effect->ProcessBuffer(out, frames * m_FrameBytes, -1, &source);
    if (r < 0) return r;
    // A latency of 700 frames with blocks of 512 drops the whole first block, then 188 frames of
    // the second, which returns 324.
    const int32_t drop = int32_t(std::min<int64_t>(m_Skip, frames));
    m_Skip -= drop;
    if (drop > 0)
        std::memmove(out, out + size_t(drop) * size_t(m_Channels), size_t(frames - drop) * size_t(m_FrameBytes));
    return frames - drop;
}

int32_t FrameworkEffectProcessor::Process(const float* in, int32_t frames, float* out, int32_t capacity) {
    frames = std::min(frames, capacity);
    if (m_MonoPair) {
        frames = std::min(frames, kEffectBlockFrames);
        // Both sides get the same sample; after the pull the left one alone is taken back.
        for (int32_t i = 0; i < frames; ++i) m_Pair[size_t(2 * i)] = m_Pair[size_t(2 * i + 1)] = in[i];
        const int32_t got = Pull(m_Pair, frames);
        for (int32_t i = 0; i < got; ++i) out[i] = m_Pair[size_t(2 * i)];
        return got;
    }
    // The effect works in place on out, so the caller's input stays unchanged.
    std::memcpy(out, in, size_t(frames) * size_t(m_FrameBytes));
    if (m_Pulled) return Pull(out, frames);
    const int32_t r = m_Effect->ProcessBuffer(out, frames * m_FrameBytes, -1, nullptr);
    if (r < 0) return r;
    return frames;
}

int32_t FrameworkEffectProcessor::Flush(float* out, int32_t capacity) {
    if (!m_Pulled) return 0;
    int32_t got = 0;
    // Feeds silence until a block yields frames. A single 0 would end Runner's flush loop too
    // early when the range is shorter than the latency. m_Owed falls on each turn, so the loop
    // ends.
    while (got == 0 && m_Owed > 0) {
        const int32_t n = int32_t(std::min<int64_t>({m_Owed, capacity, kEffectBlockFrames}));
        if (n <= 0) return 0;
        m_Owed -= n;
        if (m_MonoPair) {
            std::fill(m_Pair, m_Pair + 2 * n, 0.0f);
            got = Pull(m_Pair, n);
            for (int32_t i = 0; i < got; ++i) out[i] = m_Pair[size_t(2 * i)];
        } else {
            std::memset(out, 0, size_t(n) * size_t(m_FrameBytes));
            got = Pull(out, n);
        }
        if (got < 0) return 0;
    }
    return got;
}

void FrameworkEffectProcessor::Finish() {
    // Makes a second call harmless: the run finishes the processor, and the destructor calls this
    // again.
    if (!m_Playing) return;
    m_Playing = false;
    m_Effect->LocalPlayStop();
    m_Effect->GlobalPlayStop();
}

// ---- the processing step ----

int32_t RunEffectProcessing(ProjektInfo* pi, int32_t number, int32_t start, int32_t end, int32_t channelMode,
                            EffectProcessor* processor, const EffectRunTarget& target, ProjektInfo** resultProject) {
    // The overview thread leaves the project before its data changes.
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (resultProject) *resultProject = nullptr;
    if (!pi || !processor || pi->pi_Kind != kProjektWave || !FirstTrack(pi)) return kRunRefused;
    start = std::clamp(start, 0, pi->pi_Length);
    end = std::clamp(end, start, pi->pi_Length);
    if (start == end) return kRunRefused;
    const bool both = processor->NeedsBothChannels();
    // An effect that needs both sides overrides the user's choice of channel.
    if (both) channelMode = kChannelsAll;
    const bool objectCopy = target.object && target.vip && (target.resultCopy || WritesResultCopy(target.vip, number));
    // A result copy that gets crossfades carries processed handles beyond the range.
    int32_t handleIn = 0, handleOut = 0;
    // Kept before the handles widen the range, since the object's position is measured from the
    // unwidened start.
    const int32_t rangeStart = start;
    if (objectCopy && CrossfadeSwitch(number)) {
        CrossfadePreset preset{};
        GetCrossfadePresetFor(0, &preset);
        const int64_t m = int64_t(std::max(preset.cp_FadeInMs, preset.cp_FadeOutMs)) * pi->pi_Rate / 1000;
        // The longer fade time in frames, but no more than the material holds: 100 ms at 44100 is
        // 4410, and with only 3000 frames before the range the handle is 3000.
        handleIn = int32_t(std::min<int64_t>(m, start));
        handleOut = int32_t(std::min<int64_t>(m, pi->pi_Length - end));
        start -= handleIn;
        end += handleOut;
    }
    SampleInfo* first = FirstTrack(pi);
    // Built ahead of the real passes to learn their number and channel count for Prepare; a mode
    // that matches no track is refused before anything changes.
    const std::vector<Pass> shape = MakePasses(pi, nullptr, start, end - start, start, end - start, channelMode, both);
    if (shape.empty()) return kRunRefused;
    EffectRunInfo info{pi, number, start, end, shape[0].channel < 0 ? first->si_Channels : 1, int32_t(shape.size()),
                       pi->pi_Rate, first->si_Bits};
    const int64_t result = processor->Prepare(info);
    if (result < 0) {
        processor->Finish();
        return kRunRefused;
    }
    const bool changesLength = result != end - start;
    // All tracks must keep one length, so a length change cannot be limited to one side.
    if (changesLength && channelMode != kChannelsAll) {
        processor->Finish();
        return kRunRefused;
    }
    RunBuffers buffers;
    buffers.Make(kEffectBlockFrames, processor->MaxBlockOutput(kEffectBlockFrames));

    EffectProcessCancelScope cancel;
    ContinueProcessing = 1;
    ProjektInfo* out = nullptr;  // the project written, when not pi itself
    if (objectCopy) {
        // A result of the same source still open (another object plays it) keeps its file.
        char path[kMaxPath];
        bool named = false;
        // Tries up to 1000 numbered names and skips those of projects still open.
        for (int32_t counter = 0; counter < 1000 && !named; ++counter)
            named = MakeFxFileName(pi, path, counter, 1, nullptr, number) && !FindProject(nullptr, 1, 0, path);
        if (!named || !(out = MakeLikeProject(pi, result, path))) {
            processor->Finish();
            return kRunRefused;
        }
    } else {
        if (!target.noUndo) {
            // Saved before the first block is written: the old range against the range the result
            // will take.
            AddUndoHistEntry(pi, start, end, start, start + result, kUndoReplace, number, 1);
            // Saving the undo data can itself be stopped; the flag is set back so later work does
            // not see the old stop.
            if (!ContinueProcessing) {
                processor->Finish();
                ContinueProcessing = 1;
                return kRunStopped;
            }
        }
        // A changed length cannot be written over its own source, so the result is collected in a
        // RAM project first.
        if (changesLength && !(out = MakeLikeProject(pi, result, nullptr))) {
            processor->Finish();
            return kRunRefused;
        }
    }
    // A restricted run into a new project: what it leaves alone is the source's.
    if (out && channelMode != kChannelsAll && !changesLength) {
        ListNode* d = ListFirst(&out->pi_Tracks);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && d; t = ListNext(t), d = ListNext(d)) {
            const int64_t ch = EffectProcessTrack(t)->si_Channels;
            // The whole range is copied across first; the passes then overwrite just the chosen
            // channel or track.
            CopySampleData(EffectProcessTrack(t), EffectProcessTrack(d), int64_t(start) * ch, 0, int64_t(end - start) * ch, 0, 0);
        }
    }
    // A separate project is written from frame 0 for the length Prepare announced, an in-place run
    // at the range itself.
    const std::vector<Pass> passes = out ? MakePasses(pi, out, start, end - start, 0, result, channelMode, both)
                                         : MakePasses(pi, nullptr, start, end - start, start, end - start, channelMode,
                                                      both);
    const bool ok = RunPasses(processor, pi, passes, buffers, int64_t(end - start) * int64_t(passes.size()),
                              EffectUndoNameId(pi, number));
    processor->Finish();
    // Read before the flag is set back to 1, or the stop would be lost for the return value.
    const int32_t stopped = ContinueProcessing ? 0 : 1;
    ContinueProcessing = 1;

    if (objectCopy) {
        if (!ok) {
            // The object has not been switched yet, so dropping the unfinished copy leaves the
            // virtual project as it was.
            CloseProjectDeleteFiles(out);
            return kRunStopped;
        }
        WriteAllPagesForProjekt(out);
        EffectProcessRebuildOverview(out);
        out->pi_RangeInfo.ri_Left = 0;
        out->pi_RangeInfo.ri_Right = out->pi_Length;
        // The result counts as unedited only once its file has been flushed.
        if (svc::windows::FlushHdWaveProject(out)) out->pi_EditCount = 0;
        svc::windows::UpdateProjectTitle(out);
        // Handle sizes are counted in source frames and do not carry over to a result of another
        // length, which is therefore used whole.
        if (result != end - start) handleIn = handleOut = 0;
        PlayListEntry* moved =
            SwitchObjectToResult(target.vip, target.vipTrack, target.object, out, rangeStart, result, handleIn, handleOut);
        // Works on the new object, since the old one was deleted in the switch.
        if (moved && CrossfadeSwitch(number)) CrossfadeAtEnds(target.vip, target.vipTrack, moved);
        ++target.vip->pi_EditCount;
        if (!target.noUndo) CreateUndoProjekt(target.vip, EffectUndoNameId(target.vip, number), 0, 0);
        svc::view::RedrawProject(target.vip);
        if (resultProject) *resultProject = out;
        return kRunDone;
    }
    bool placed = true;
    if (out) {
        // A run that did not complete skips the placing, and the scratch project is deleted either
        // way.
        placed = !ok || PlaceResult(pi, out, start, end, result);
        DeleteProjekt(out);
    }
    if (ok && target.vip && target.object && CrossfadeSwitch(number))
        CrossfadeAtEnds(target.vip, target.vipTrack, target.object);
    // Done even after a stop, because an in-place run has by then written its earlier blocks.
    ++pi->pi_EditCount;
    WriteAllPagesForProjekt(pi);
    svc::view::RedrawProject(pi);
    TouchVipsUsingProject(pi, 1);
    if (target.vip) svc::view::RedrawProject(target.vip);
    // A result that could not be fitted in is reported as refused although the processing itself
    // succeeded.
    if (!placed) return kRunRefused;
    return ok && !stopped ? kRunDone : kRunStopped;
}
