#include "midi/MidiProject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "core/ErrorLog.h"
#include "core/Memory.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "midi/Smf.h"
#include "midi/SysXList.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"

namespace {

constexpr int32_t kStrImportProgress = 21277, kStrExportProgress = 21278;

// A display of 20 steps over a file's events. Nothing is pumped while it runs, so no drop,
// command or timer comes into the middle of a read or write; inside another operation's
// display (or off the ui thread) there is none.
class TwentySteps {
public:
    TwentySteps(int64_t total, int32_t textId)
        : total_(total), on_(total >= 20 && !ProgressRunning && plat::IsMainThread()) {
        if (on_) StartGlobalProgress(0, 20, textId, 0, 0);
    }
    ~TwentySteps() {
        if (!on_) return;
        SetProgressPos(20, 0);
        EndGlobalProgress();
    }
    TwentySteps(const TwentySteps&) = delete;
    TwentySteps& operator=(const TwentySteps&) = delete;
    void At(int64_t done) {
        if (!on_ || done * 20 < next_ * total_) return;
        SetProgressPos(done * 20 / total_, 0);
        next_ = done * 20 / total_ + 1;
    }

private:
    int64_t total_, next_ = 1;
    bool on_;
};

}  // namespace

namespace {

// The MIDI data of the projects that have some; the record itself stays as the engine tier
// shares it (thread: ui).
std::unordered_map<const ProjektInfo*, MidiProjectData*>& HeldData() {
    static std::unordered_map<const ProjektInfo*, MidiProjectData*> held;
    return held;
}

}  // namespace

MidiProjectData* ProjectMidiData(ProjektInfo* pi) {
    if (!pi) return nullptr;
    MidiProjectData*& d = HeldData()[pi];
    if (!d) {
        d = new (std::nothrow) MidiProjectData{};
        if (!d) {
            HeldData().erase(pi);
            return nullptr;
        }
        InitProjectSysXList(&d->mpd_SysXList);
        d->mpd_Bpm = 120.0;
    }
    return d;
}

const MidiProjectData* FindProjectMidiData(const ProjektInfo* pi) {
    const auto it = HeldData().find(pi);
    return it == HeldData().end() ? nullptr : it->second;
}

void ClearMidiData(MidiProjectData* d) {
    if (!d) return;
    if (d->mpd_Events) MyGlobalFree(d->mpd_Events, d->mpd_EventBytes, kMidiEventMemType);
    d->mpd_Events = nullptr;
    d->mpd_EventBytes = 0;
    ClearProjectSysXList(&d->mpd_SysXList);
    d->mpd_SysXCount = 0;
    d->mpd_Notes = d->mpd_TracksUsed = d->mpd_FileTracks = 0;
}

void FreeProjectMidiData(ProjektInfo* pi) {
    const auto it = HeldData().find(pi);
    if (it == HeldData().end()) return;
    ClearMidiData(it->second);
    delete it->second;
    HeldData().erase(it);
}

double MidiTempoMap::Seconds(int64_t tick) {
    while (tm_At + 1 < tm_Segments.size() && tm_Segments[tm_At + 1].ts_Tick <= tick) ++tm_At;
    while (tm_At > 0 && tm_Segments[tm_At].ts_Tick > tick) --tm_At;
    const MidiTempoSegment& s = tm_Segments[tm_At];
    return double(tick - s.ts_Tick) * s.ts_SecondsPerTick + s.ts_Start;
}

namespace {

uint32_t TempoUs(uint8_t a, uint8_t b, uint8_t c) { return uint32_t(a) << 16 | uint32_t(b) << 8 | c; }

// Opens a segment (or retunes the one at the same tick) for a tempo event. The same arithmetic
// serves the import and the export, so an exported file reads back at the same times.
void AddTempo(std::vector<MidiTempoSegment>* segments, int64_t tick, uint32_t us, int32_t division) {
    const MidiTempoSegment& p = segments->back();
    const double spt = double(us) / 1e6 / division;
    if (tick <= p.ts_Tick) {
        segments->back().ts_SecondsPerTick = spt;
        return;
    }
    segments->push_back({tick, spt, double(tick - p.ts_Tick) * p.ts_SecondsPerTick + p.ts_Start});
}

struct TrackEvent {
    int64_t tick;
    SmfEvent ev;
};

// The tempo map of the first track's tempo events as read: the time before the first runs at
// 120 BPM. Built from the events kept (not a separate scan of the track), so the map and the
// tempo events the project holds, and so the export's map, are the same.
MidiTempoMap BuildMidiTempoMap(const TrackEvent* begin, const TrackEvent* end, int32_t division) {
    MidiTempoMap map;
    map.tm_Segments.push_back({0, 0.5 / division, 0.0});
    bool first = true;
    for (const TrackEvent* te = begin; te != end; ++te) {
        if (te->ev.status != 0) continue;
        const uint32_t us = TempoUs(te->ev.data1, te->ev.data2, te->ev.data3);
        if (!us) continue;
        if (first) map.tm_FirstBpm = 60e6 / us;
        first = false;
        AddTempo(&map.tm_Segments, te->tick, us, division);
    }
    return map;
}

}  // namespace

int32_t ReadMidiFileBytes(const uint8_t* bytes, size_t size, MidiProjectData* d, MidiImportReport* report) {
    if (report) *report = MidiImportReport{};
    if (!d) return 0;
    ClearMidiData(d);
    SmfHandle h = nullptr;
    int32_t format = 0;
    // The bytes stay the caller's until the close below: no copy of the file.
    const int32_t tracks = SmfOpenView(&h, bytes, size, &format);
    if (tracks < 0) return 0;
    const int32_t division = SmfGetDivision(h);

    // Every track is read; with several, the first (the tempo track) is numbered last. The
    // tracks' events follow each other in one array (track t from first[t] to first[t + 1]).
    std::vector<TrackEvent> all;
    all.reserve(std::min<size_t>(size / 4, size_t(1) << 16));
    size_t first[kSmfMaxTracks + 1] = {};
    SmfEvent batch[64];
    for (int32_t t = 0; t < tracks; ++t) {
        first[t] = all.size();
        int64_t tick = 0;
        for (int32_t got = 64; got == 64;) {  // fewer than asked: the track ended
            got = SmfReadTrack(h, t, batch, 64, &d->mpd_SysXList);
            for (int32_t i = 0; i < got; ++i) {
                const SmfEvent& ev = batch[i];
                tick += int64_t(ev.delta);
                // Only the first track's tempo events time the file; others' are passed over.
                if (ev.status == 0 && t != 0) continue;
                all.push_back({tick, ev});
            }
        }
    }
    first[tracks] = all.size();
    const size_t total = all.size();
    SmfClose(&h);
    MidiTempoMap map = BuildMidiTempoMap(all.data(), all.data() + (tracks > 0 ? first[1] : 0), division);
    if (total > size_t(INT32_MAX / 16)) {
        ClearMidiData(d);
        return 0;
    }

    auto number = [tracks](int32_t t) { return tracks > 1 ? (t == 0 ? tracks - 1 : t - 1) : 0; };
    auto* events = total ? static_cast<MidiJobEvent*>(MyGlobalAlloc(int32_t(total * 16), kMidiEventMemType)) : nullptr;
    if (total && !events) {
        ClearMidiData(d);
        return 0;
    }

    // Merge by tick, the lower file track first on a tie: a heap of the tracks' next events.
    // A track goes on while its next event still comes before every other track's, and goes
    // back to the heap only when it does not (one track, or a run of one, needs no heap work).
    using Head = std::pair<int64_t, int32_t>;
    const std::greater<Head> later;
    Head heap[kSmfMaxTracks];
    size_t heads = 0;
    size_t next[kSmfMaxTracks];
    for (int32_t t = 0; t < tracks; ++t) {
        next[t] = first[t];
        if (first[t] < first[t + 1]) {
            heap[heads++] = {all[first[t]].tick, t};
            std::push_heap(heap, heap + heads, later);
        }
    }
    size_t n = 0;
    int32_t lastTrack = -1;
    bool cut = false;
    TwentySteps progress(int64_t(total), kStrImportProgress);
    while (heads > 0 && !cut) {
        std::pop_heap(heap, heap + heads, later);
        const int32_t t = heap[--heads].second;
        for (;;) {
            progress.At(int64_t(n));
            const TrackEvent& te = all[next[t]++];
            const double seconds = map.Seconds(te.tick);
            const int64_t ms = int64_t(std::floor(seconds * 1000.0 + 1e-6));
            if (ms >= (kMidiMaxSeconds + 1) * 1000) {
                if (report) report->mir_Cut = 1;
                cut = true;
                break;
            }
            MidiJobEvent& e = events[n++];
            e.mje_Position = {uint16_t(ms / 1000), 0, uint16_t(ms % 1000), uint16_t(number(t))};
            e.mje_Message = uint32_t(te.ev.status) | uint32_t(te.ev.data1) << 8 | uint32_t(te.ev.data2) << 16 |
                            uint32_t(te.ev.data3) << 24;
            e.mje_Reserved = uint32_t(std::min<int64_t>(te.tick, UINT32_MAX));
            if ((te.ev.status & 0xF0) == 0x90 && te.ev.data2) ++d->mpd_Notes;
            if (te.ev.status != 0) lastTrack = std::max(lastTrack, number(t));
            if (report) report->mir_LastMs = ms;
            if (next[t] == first[t + 1]) break;
            const Head h{all[next[t]].tick, t};
            if (heads > 0 && later(h, heap[0])) {
                heap[heads++] = h;
                std::push_heap(heap, heap + heads, later);
                break;
            }
        }
    }
    if (n < total) {
        // Cut: the array is made as long as what was kept.
        auto* kept = n ? static_cast<MidiJobEvent*>(MyGlobalAlloc(int32_t(n * 16), kMidiEventMemType)) : nullptr;
        if (kept) std::memcpy(kept, events, n * 16);
        MyGlobalFree(events, int32_t(total * 16), kMidiEventMemType);
        events = kept;
        if (!kept) n = 0;
    }
    d->mpd_Events = events;
    d->mpd_EventBytes = int32_t(n * 16);
    d->mpd_SysXCount = int32_t(d->mpd_SysXList.sxl_Count);
    d->mpd_FileTracks = tracks;
    d->mpd_TracksUsed = lastTrack + 1;
    d->mpd_Bpm = map.tm_FirstBpm;
    d->mpd_Division = division;
    return 1;
}

int32_t ReadMidiFile(const char* path, MidiProjectData* d, MidiImportReport* report) {
    plat::RawFile f;
    if (!path || !f.Open(path, plat::RawFile::kRead)) return 0;
    const int64_t size = f.Size();
    if (size < 0 || uint64_t(size) > kSmfMaxFileBytes) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size && f.ReadAt(0, bytes.data(), size) != size) return 0;
    return ReadMidiFileBytes(bytes.data(), bytes.size(), d, report);
}

int32_t GetMidiFileInfo(const char* path, MidiFileInfo* info) {
    if (!info) return 0;
    MidiProjectData d{};
    InitProjectSysXList(&d.mpd_SysXList);
    MidiImportReport report{};
    const int32_t ok = ReadMidiFile(path, &d, &report);
    if (ok) {
        info->mfi_LengthMs = int32_t(report.mir_LastMs);
        info->mfi_Notes = d.mpd_Notes;
        info->mfi_Tracks = d.mpd_FileTracks;
        info->mfi_Bpm = d.mpd_Bpm;
    }
    ClearMidiData(&d);
    return ok;
}

void GetMidiChannelBits(const MidiJobEvent* events, int32_t count, int32_t track, uint16_t* bits) {
    uint16_t b = 0;
    for (int32_t i = 0; events && i < count; ++i) {
        const uint8_t status = uint8_t(events[i].mje_Message);
        if ((status & 0xF0) != 0x90 && (status & 0xF0) != 0xB0) continue;
        if (track >= 0 && events[i].mje_Position.mep_Reserved != track) continue;
        b = uint16_t(b | 1u << (status & 0x0F));
    }
    if (bits) *bits = b;
}

int32_t WriteMidiFileBytes(const MidiProjectData* d, double bpm, int32_t division, std::string* bytes) {
    if (!bytes) return 0;
    if (!(bpm > 0.0)) bpm = 120.0;
    if (division <= 0 || division > 0x7FFF) division = 384;
    SmfHandle h = nullptr;
    if (SmfCreateInMemory(&h, 0) < 0) return 0;
    SmfSetDivision(h, division);
    // About four bytes an event (a delta, a status or running status, data): one buffer.
    SmfReserve(h, size_t(std::max(MidiEventCount(d), 0)) * 4 + 64);
    // The integer part, of the exact quotient: a file's own tempo read in as BPM comes back as it was.
    const uint32_t us = uint32_t(std::clamp(std::floor(60e6 / bpm + 1e-6), 1.0, double(0xFFFFFF)));
    const SmfEvent tempo{0, 0, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
    SmfWriteEvents(h, 0, &tempo, 1, nullptr);
    SmfWriteMeta(h, 0, 0x7F, "Koravant", 0);

    std::vector<MidiTempoSegment> segments{{0, double(us) / 1e6 / division, 0.0}};
    int64_t previousTick = 0, latestMs = 0;
    const int32_t count = MidiEventCount(d);
    const SysXList* list = d ? &d->mpd_SysXList : nullptr;
    TwentySteps progress(d && d->mpd_Events ? count : 0, kStrExportProgress);
    // The events go to the writer 64 at a time, in the same order.
    SmfEvent batch[64];
    int32_t batched = 0;
    for (int32_t i = 0; d && d->mpd_Events && i < count; ++i) {
        progress.At(i);
        const MidiJobEvent& e = d->mpd_Events[i];
        const uint32_t m = e.mje_Message;
        const uint8_t status = uint8_t(m);
        if (status == 0xFF) continue;
        const int64_t ms = MidiEventMs(e);
        const MidiTempoSegment& s = segments.back();
        // The tick the file had, while it still falls on the stored millisecond (so a file read
        // in keeps its ticks and tempo changes); otherwise the first tick at or after it.
        const int64_t was = int64_t(e.mje_Reserved);
        int64_t tick;
        if (was >= previousTick && was >= s.ts_Tick &&
            int64_t(std::floor((double(was - s.ts_Tick) * s.ts_SecondsPerTick + s.ts_Start) * 1000.0 + 1e-6)) == ms) {
            tick = was;
        } else {
            const double exact = (double(ms) / 1000.0 - s.ts_Start) / s.ts_SecondsPerTick;
            tick = s.ts_Tick + std::max<int64_t>(0, int64_t(std::ceil(exact - 1e-6)));
        }
        if (ms >= latestMs) {
            // In time order: an event that kept its file tick may lie past the first tick of
            // this millisecond, so this one goes on the same tick, never before it.
            tick = std::max(tick, previousTick);
        } else if (tick < previousTick) {
            char line[160];
            std::snprintf(line, sizeof line, "%s: ExportMidi: exported array not sorted, event %x at %d ticks / %d ms",
                          "korstudio", m, int32_t(tick), int32_t(ms));
            WriteErrorLog(line, 1);
            continue;
        }
        const SmfEvent ev{int32_t(std::min<int64_t>(tick - previousTick, INT32_MAX)), status, uint8_t(m >> 8),
                          uint8_t(m >> 16), uint8_t(m >> 24)};
        if (status == 0) {
            const uint32_t tu = TempoUs(ev.data1, ev.data2, ev.data3);
            if (!tu) continue;  // a tempo of 0 means nothing to a reader
            AddTempo(&segments, tick, tu, division);
        }
        batch[batched++] = ev;
        if (batched == 64) {
            SmfWriteEvents(h, 0, batch, batched, list);
            batched = 0;
        }
        previousTick = tick;
        latestMs = std::max(latestMs, ms);
    }
    if (batched > 0) SmfWriteEvents(h, 0, batch, batched, list);
    return SmfCloseToBytes(&h, bytes);
}
