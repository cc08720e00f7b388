#include "midi/MidiTakes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "midi/MidiFileProject.h"
#include "midi/MidiProject.h"
#include "midi/SysXList.h"
#include "platform/base/File.h"
#include "platform/midi/MidiPorts.h"

namespace midictl {

namespace {

template <typename F>
void ForPortEntries(const MidiRecordList* list, uint32_t port, F f) {
    for (const MidiRecordBlock* b = list ? list->rl_Blocks : nullptr; b; b = b->rb_Next)
        for (int32_t i = 0; i < b->rb_Count && i < kRecordBlockEvents; ++i)
            if (b->rb_Events[i].re_Port == port) f(b->rb_Events[i]);
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

int32_t CountInputEvents(const MidiRecordList* list, uint32_t port) {
    int32_t n = 0;
    ForPortEntries(list, port, [&](const MidiRecordEvent&) { ++n; });
    return n;
}

std::vector<MidiRecordEvent> InputEvents(const MidiRecordList* list, uint32_t port) {
    std::vector<MidiRecordEvent> out;
    ForPortEntries(list, port, [&](const MidiRecordEvent& e) { out.push_back(e); });
    return out;
}

void CloseHangingRecordedNotes(std::vector<MidiRecordEvent>& events, uint32_t port, uint32_t time) {
    // Open note-ons per channel and note.
    uint16_t open[16][128] = {};
    size_t kept = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const MidiRecordEvent e = events[i];
        const uint32_t status = e.re_Message & 0xF0, channel = e.re_Message & 0x0F;
        const uint32_t note = (e.re_Message >> 8) & 0x7F, velocity = (e.re_Message >> 16) & 0x7F;
        if (e.re_Port == port && status == 0x90 && velocity > 0) {
            if (open[channel][note] < UINT16_MAX) ++open[channel][note];
        } else if (e.re_Port == port && (status == 0x80 || status == 0x90)) {
            if (!open[channel][note]) continue;  // an off whose on came before the recording
            --open[channel][note];
        }
        events[kept++] = e;
    }
    events.resize(kept);
    for (uint32_t c = 0; c < 16; ++c)
        for (uint32_t n = 0; n < 128; ++n)
            for (uint16_t k = 0; k < open[c][n]; ++k)
                events.push_back({port, (0x80u | c) | n << 8 | 64u << 16, time});
}

int32_t MakeUniqueTakeName(const char* folder, char* name, size_t size) {
    if (!folder || !name || !size) return 0;
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string given = name;
    if (!Exists(dir + given)) return 1;
    const size_t dot = given.rfind('.');
    const std::string base = dot == std::string::npos ? given : given.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : given.substr(dot);
    for (int32_t i = 1; i <= 998; ++i) {
        const std::string candidate = base + std::to_string(i) + ext;
        if (candidate.size() >= size) return 0;
        if (!Exists(dir + candidate)) {
            std::memcpy(name, candidate.c_str(), candidate.size() + 1);
            return 1;
        }
    }
    return 0;
}

std::vector<MidiJobEvent> MakeTakeEvents(const std::vector<MidiRecordEvent>& entries, double factor, int32_t offsetMs) {
    std::vector<std::pair<int64_t, uint32_t>> timed;
    timed.reserve(entries.size());
    for (const MidiRecordEvent& e : entries) {
        const int64_t ms = int64_t(std::floor(factor * double(e.re_Time) + 1e-9)) - offsetMs;
        if (ms < 0 || ms >= (kMidiMaxSeconds + 1) * 1000) continue;
        timed.push_back({ms, e.re_Message});
    }
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MidiJobEvent> out(timed.size());
    for (size_t i = 0; i < timed.size(); ++i) {
        out[i].mje_Position = {uint16_t(timed[i].first / 1000), 0, uint16_t(timed[i].first % 1000), 0};
        out[i].mje_Message = timed[i].second;
        out[i].mje_Reserved = 0;
    }
    return out;
}

namespace {

constexpr uint32_t kTrackMidiArmed = 0x10000000;

struct RecordedSysEx {
    uint32_t number;
    std::vector<uint8_t> bytes;
};

// The recording of the armed MIDI tracks (ui thread).
struct TakeRecording {
    bool running = false;
    bool stopped = false;
    ProjektInfo* vip = nullptr;
    int32_t position = 0;
    uint64_t startNs = 0, stopNs = 0;
    std::vector<int32_t> ports;
    std::vector<MidiRecordEvent> entries;
    std::vector<RecordedSysEx> sysex;
    // The playback position of the last step and the loop wraps seen (samples of the take).
    int32_t lastPosition = -1;
    std::vector<int64_t> wraps;
    // Punch: the state, the passes, the pass running (its markers and wraps at its start).
    int32_t punchState = kMidiPunchWaiting;
    int32_t passes = 0;
    int32_t passIn = -1, passOut = -1;
    size_t passWraps = 0;
    int32_t made = 0;
    int32_t recordEnd = -1;
    // The take projects written so far and their files: a discarded recording takes them away.
    std::vector<std::pair<ProjektInfo*, std::string>> written;
};
TakeRecording gTake;
int32_t gNextTake = 1;
int32_t gLastPunchState = kMidiPunchWaiting, gLastPasses = 0, gLastRecordEnd = -1;

bool ArmedForTake(const SampleInfo* si) {
    return (si->si_Flags & kTrackMidiArmed) && si->si_MidiSettings[0] != 0 && si->si_MidiRecordDevice >= 0 &&
           si->si_MidiRecordDevice < MidiInDevices();
}

SampleInfo* Next(SampleInfo* si) { return FromNode<SampleInfo>(ListNext(AsNode(si))); }

void DropRecordedList() {
    if (MidiRecordList* l = IO_TakeMidiRecordList(0)) IO_FreeMidiRecordList(l);
}

void CloseTakeInputs() {
    for (int32_t port : gTake.ports) {
        IO_StopMidiIn(port, kInUseRecord);
        IO_CloseMidiIn(port, kInUseRecord);
    }
    gTake.ports.clear();
}

void Say(const char* format, const char* what) {
    char text[kMaxPath + 200];
    std::snprintf(text, sizeof text, format, what);
    ShowMessage(text, kMbOk);
}

// The take's data: its events and the SysEx blocks they name. false when memory is short.
bool FillTakeData(MidiProjectData* d, const std::vector<MidiJobEvent>& events) {
    ClearMidiData(d);
    if (!events.empty()) {
        d->mpd_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(int32_t(events.size() * 16), kMidiEventMemType));
        if (!d->mpd_Events) return false;
        std::memcpy(d->mpd_Events, events.data(), events.size() * 16);
        d->mpd_EventBytes = int32_t(events.size() * 16);
    }
    for (const MidiJobEvent& e : events) {
        if ((e.mje_Message & 0xFF) == 0x90 && ((e.mje_Message >> 16) & 0x7F)) ++d->mpd_Notes;
        if ((e.mje_Message & 0xFF) != 0xF0) continue;
        const uint32_t key = e.mje_Message >> 8;
        for (const RecordedSysEx& x : gTake.sysex) {
            if (x.number != key || FindSysXEntry(&d->mpd_SysXList, key)) continue;
            SysXEntry* entry = NewSysXEntry(&d->mpd_SysXList, uint32_t(x.bytes.size()), key, 0);
            if (!entry) return false;
            std::memcpy(entry->sxe_Data, x.bytes.data(), x.bytes.size());
        }
    }
    d->mpd_SysXCount = int32_t(d->mpd_SysXList.sxl_Count);
    d->mpd_FileTracks = 1;
    d->mpd_TracksUsed = events.empty() ? 0 : 1;
    return true;
}

// One track's take: the MIDI project written at its path and opened; null when it cannot be made.
ProjektInfo* CreateMidiTake(ProjektInfo* vip, int32_t trackIndex, SampleInfo* si, int64_t lengthMs,
                            const MidiTakeKeys& keys) {
    std::vector<MidiRecordEvent> own;
    for (const MidiRecordEvent& e : gTake.entries)
        if (e.re_Port == uint32_t(si->si_MidiRecordDevice)) own.push_back(e);
    if (own.empty()) return nullptr;
    CloseHangingRecordedNotes(own, uint32_t(si->si_MidiRecordDevice), uint32_t(std::max<int64_t>(lengthMs, 0)));
    const double factor = 1.0 / (keys.tk_Speed > 0 ? keys.tk_Speed : 1.0);
    const std::vector<MidiJobEvent> events = MakeTakeEvents(own, factor, keys.tk_OffsetMs);

    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", keys.tk_Folder && *keys.tk_Folder ? keys.tk_Folder : vip->pi_Folder);
    const size_t n = std::strlen(folder);
    if (n && folder[n - 1] != '/' && n + 1 < sizeof folder) std::strcat(folder, "/");
    if (!plat::CreateFolders(folder)) {
        Say("The MIDI file folder\n%s\ncannot be made: no take was recorded.", folder);
        return nullptr;
    }
    if (si->si_Name[0]) std::snprintf(name, sizeof name, "%.120s.MID", si->si_Name);
    else std::snprintf(name, sizeof name, "Track%d.MID", trackIndex + 1);
    for (char* c = name; *c; ++c)
        if (*c == '/') *c = '_';
    if (!MakeUniqueTakeName(folder, name, sizeof name)) {
        Say("Every take name for\n%s\nis taken: the take was not written.", name);
        return nullptr;
    }
    const std::string path = std::string(folder) + name;

    // The file first, so the new project opens over a complete take.
    MidiProjectData d{};
    InitProjectSysXList(&d.mpd_SysXList);
    const double bpm = vip->pi_Tempo > 0 ? vip->pi_Tempo : 120.0;
    const int32_t division = vip->pi_TicksPerBeat > 0 ? vip->pi_TicksPerBeat : 384;
    std::string bytes;
    bool ok = FillTakeData(&d, events) && WriteMidiFileBytes(&d, bpm, division, &bytes);
    if (ok) {
        const std::string temp = path + ".tmp~";
        {
            plat::RawFile f;
            ok = f.Open(temp.c_str(), plat::RawFile::kWrite, true, true) &&
                 f.Write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size()) && f.Flush();
        }
        ok = ok && plat::RenameFile(temp.c_str(), path.c_str());
        if (!ok) plat::DeleteFile(temp.c_str());
    }
    if (!ok) {
        ClearMidiData(&d);
        Say("The MIDI take\n%s\ncould not be written.", path.c_str());
        return nullptr;
    }

    const int32_t rate = vip->pi_Rate > 0 ? vip->pi_Rate : 44100;
    NewProjectParams np{};
    np.np_Name = name;
    np.np_Folder = folder;
    std::snprintf(np.np_SourcePath, sizeof np.np_SourcePath, "%s", path.c_str());
    np.np_Kind = kProjektWave;
    np.np_Format = kSdkMidi;
    np.np_Tracks = 1;
    np.np_Bits = 16;
    np.np_Rate = rate;
    np.np_Length = std::max<int64_t>(lengthMs * rate / 1000, 1);
    np.np_Tempo = bpm;
    np.np_TicksPerBeat = division;
    np.np_Imported = 1;
    ProjektInfo* take = svc::windows::NewDocument(&np, 0);
    MidiProjectData* held = take ? ProjectMidiData(take) : nullptr;
    if (!held) {
        ClearMidiData(&d);
        return nullptr;
    }
    ClearMidiData(held);
    *held = d;
    // The SysEx nodes now hang off the project's header.
    InitProjectSysXList(&held->mpd_SysXList);
    if (d.mpd_SysXList.sxl_Count) {
        held->mpd_SysXList.sxl_Head = d.mpd_SysXList.sxl_Head;
        held->mpd_SysXList.sxl_TailPred = d.mpd_SysXList.sxl_TailPred;
        held->mpd_SysXList.sxl_Head->sxe_Prev = reinterpret_cast<SysXEntry*>(&held->mpd_SysXList.sxl_Head);
        held->mpd_SysXList.sxl_TailPred->sxe_Next = reinterpret_cast<SysXEntry*>(&held->mpd_SysXList.sxl_Tail);
        held->mpd_SysXList.sxl_Count = d.mpd_SysXList.sxl_Count;
    }
    held->mpd_Bpm = bpm;
    held->mpd_Division = division;
    take->pi_Tempo = bpm;
    take->pi_TicksPerBeat = division;
    take->pi_Length = int32_t(np.np_Length);
    take->pi_RangeInfo.ri_Left = 0;
    take->pi_RangeInfo.ri_Right = take->pi_Length;
    take->pi_Saved = 1;
    take->pi_EditCount = 0;
    if (Global) Global->sb_CurrentWave = take;
    gTake.written.emplace_back(take, path);
    return take;
}

// A discarded recording's passes were written at their punch-outs: their objects went with
// the discard; their projects, unused now, and their files go too. A take still in use stays.
void DropWrittenTakes() {
    for (const auto& [take, path] : gTake.written) {
        if (IsOpenWaveProjekt(take)) {
            if (FindVIPUsingProjekt(take)) continue;
            svc::windows::CloseProjektWindow(take);
            if (IsOpenWaveProjekt(take)) continue;
        }
        plat::DeleteFile(path.c_str());
    }
    gTake.written.clear();
}

}  // namespace

int32_t UpdateMidiInputMeters(const uint8_t* peaks, int32_t count, ProjektInfo* forced) {
    ProjektInfo* vip = forced ? forced : gTake.running ? gTake.vip : nullptr;
    if (!vip || !peaks || vip->pi_Kind != kProjektVip) return 0;
    int32_t fed = 0, index = 0;
    for (SampleInfo* si = FirstTrack(vip); si; si = Next(si), ++index) {
        const int32_t in = si->si_MidiRecordDevice;
        if (!(si->si_Flags & kTrackMidiArmed) || in < 0 || in >= count) continue;
        const int32_t level = int32_t(peaks[in]) * 256;
        for (TrackMeter& m : si->si_Meters) {
            m.tm_Level = level;
            m.tm_PeakHold = level;
        }
        // The track view shows it where its meters are drawn.
        svc::view::UpdateTrackMeters(vip, index, level, level, 0, 0, 0);
        ++fed;
    }
    return fed;
}

int32_t NextMidiTakeNumber() { return gNextTake; }
void SetNextMidiTakeNumber(int32_t number) { gNextTake = number >= 1 && number <= 99 ? number : 1; }

int32_t StartMidiRecordInputs(ProjektInfo* vip, int32_t position) {
    if (gTake.running) StopMidiRecordInputs();
    gTake = TakeRecording{};
    if (!vip) return 0;
    std::vector<int32_t> wanted;
    for (SampleInfo* si = FirstTrack(vip); si; si = Next(si))
        if (ArmedForTake(si) && std::find(wanted.begin(), wanted.end(), si->si_MidiRecordDevice) == wanted.end())
            wanted.push_back(si->si_MidiRecordDevice);
    if (wanted.empty()) return 0;
    for (int32_t port : wanted) {
        if (IO_OpenMidiIn(port, kInUseRecord) != 0) {
            CloseTakeInputs();
            Say("The MIDI input\n%s\ncannot be opened for recording.", MidiInDeviceName(port));
            return -1;
        }
        gTake.ports.push_back(port);
    }
    // What an earlier user left in the record list is not this recording's.
    DropRecordedList();
    for (int32_t port : gTake.ports)
        if (IO_StartMidiIn(port, 0, kInUseRecord) != 0) {
            CloseTakeInputs();
            Say("The MIDI input\n%s\ncannot be started for recording.", MidiInDeviceName(port));
            return -1;
        }
    gTake.running = true;
    gTake.vip = vip;
    gTake.position = std::max(position, 0);
    gTake.startNs = plat::midi::NowNs();
    return 1;
}

namespace {

int64_t RecordingMs() {
    const uint64_t now = plat::midi::NowNs();
    return now > gTake.startNs ? int64_t((now - gTake.startNs) / 1000000u) : 0;
}

// What the inputs recorded joins the recording; with `goOn` they record on into a fresh list.
void CollectRecorded(bool goOn) {
    MidiRecordList* l = IO_TakeMidiRecordList(goOn ? 2 : 0);
    if (!l) return;
    for (int32_t port : gTake.ports) {
        const std::vector<MidiRecordEvent> e = InputEvents(l, uint32_t(port));
        gTake.entries.insert(gTake.entries.end(), e.begin(), e.end());
    }
    for (const MidiSysExNode* x = l->rl_SysEx; x; x = x->sn_Next)
        gTake.sysex.push_back({x->sn_Number, std::vector<uint8_t>(x->sn_Data, x->sn_Data + x->sn_Length)});
    IO_FreeMidiRecordList(l);
}

// "Take1" over the whole take: where on the VIP's time code it was recorded (its time stamp),
// the track, the creation time and the take mark, as an audio take's.
void MarkTakeRange(const ProjektInfo* vip, ProjektInfo* take, int32_t position, int32_t track) {
    RangeRequest r{0, take->pi_Length, 0, 0, "Take1", 1};
    PlayListEntry* e = NewRangeEntry(take, r);
    if (!e) return;
    const uint64_t stamp = uint64_t(vip->pi_TimeCodeOrigin + position);
    e->ple_Value4 = int32_t(uint32_t(stamp));
    e->ple_Value5 = int32_t(uint32_t(stamp >> 32));
    e->ple_Value3 = track;
    e->ple_Value2 = int32_t(std::clamp<int64_t>(int64_t(std::time(nullptr)), 0, INT32_MAX));
    e->ple_Flags2 |= kRangeTimeStamped;
}

// One part of a take on the VIP: at `at`, playing the take's [from, from + length) (samples).
struct TakeCut {
    int32_t at, from, length;
};

// Every armed track's take of the recording up to `lengthMs`, placed as the cuts say. The
// number of takes made.
int32_t MakeTakes(ProjektInfo* vip, int64_t lengthMs, const MidiTakeKeys& keys, PlaceMidiTake place,
                  const std::vector<TakeCut>& cuts) {
    if (gTake.entries.empty()) return 0;
    // A take no part of which would be placed is not written at all.
    const int64_t length = std::max<int64_t>(lengthMs * (vip->pi_Rate > 0 ? vip->pi_Rate : 44100) / 1000, 1);
    if (std::none_of(cuts.begin(), cuts.end(), [&](const TakeCut& c) { return c.length > 0 && c.from < length; }))
        return 0;
    const int32_t number = gNextTake;
    char object[32];
    std::snprintf(object, sizeof object, "MidiTake%d", number);
    int32_t made = 0, index = 0;
    for (SampleInfo* si = FirstTrack(vip); si; si = Next(si), ++index) {
        if (!ArmedForTake(si)) continue;
        ProjektInfo* take = CreateMidiTake(vip, index, si, lengthMs, keys);
        if (!take) continue;
        for (const TakeCut& c : cuts) {
            const int32_t from = std::clamp(c.from, 0, take->pi_Length);
            const int32_t to = from + std::min(c.length, take->pi_Length - from);
            if (to <= from) continue;  // nothing of the take lies there
            take->pi_RangeInfo.ri_Left = from;
            take->pi_RangeInfo.ri_Right = to;
            if (PlayListEntry* o = place ? place(vip, index, take, c.at, object) : nullptr) {
                o->ple_Short1 = si->si_MidiSetting16 ? si->si_MidiSetting16 : int16_t(-1);  // the track's channels
                o->ple_Short2 = -1;
                gTake.recordEnd = std::max(gTake.recordEnd, c.at + (to - from));
            }
        }
        take->pi_RangeInfo.ri_Left = 0;
        take->pi_RangeInfo.ri_Right = take->pi_Length;
        // After the objects: a range over the marked one would name them.
        MarkTakeRange(vip, take, cuts.front().at, index);
        ++made;
    }
    if (made) gNextTake = number >= 99 ? 1 : number + 1;
    gTake.made += made;
    return made;
}

int32_t MsToVip(const ProjektInfo* vip, int64_t ms) {
    const int32_t rate = vip->pi_Rate > 0 ? vip->pi_Rate : 44100;
    return int32_t(std::clamp<int64_t>(ms * rate / 1000, 0, INT32_MAX));
}

// The pass running ends: its takes hold the recording up to now, their objects the punch range
// of this pass (a looped recording's later passes lie whole ranges further into the take).
int32_t FinishPunchTakes(ProjektInfo* vip, const MidiTakeKeys& keys, PlaceMidiTake place, int64_t stopMs) {
    if (gTake.punchState != kMidiPunchInside || gTake.passIn < 0 || gTake.passOut <= gTake.passIn) return 0;
    const int32_t at = std::max(gTake.passIn, gTake.position);
    const int32_t loop = keys.tk_LoopEnd - keys.tk_LoopStart;
    const int32_t from = (at - gTake.position) + (loop > 0 ? int32_t(gTake.passWraps) * loop : 0);
    return MakeTakes(vip, stopMs, keys, place, {{at, from, gTake.passOut - at}});
}

}  // namespace

void StopMidiRecordInputs() {
    if (!gTake.running) return;
    gTake.stopNs = plat::midi::NowNs();
    for (int32_t port : gTake.ports) IO_StopMidiIn(port, kInUseRecord);
    CollectRecorded(false);
    for (int32_t port : gTake.ports) IO_CloseMidiIn(port, kInUseRecord);
    gTake.ports.clear();
    gTake.running = false;
    gTake.stopped = true;
}

int32_t StepMidiRecording(ProjektInfo* vip, int32_t position, const MidiTakeKeys& keys, PlaceMidiTake place) {
    if (!gTake.running || !vip || vip != gTake.vip) return 0;
    int32_t found = 0;
    const int32_t loop = keys.tk_LoopEnd - keys.tk_LoopStart;
    const int32_t last = gTake.lastPosition;
    // A wrap goes back most of a loop; a small step back (a restart after an edit) is none.
    const bool wrapped = loop > 0 && last >= 0 && last - position > loop / 2;
    gTake.lastPosition = position;
    if (wrapped) {
        // The play reached the loop end from the record start, then whole loops more: the tick
        // only tells that it wrapped, the time is the loop's.
        gTake.wraps.push_back(int64_t(std::max(keys.tk_LoopEnd - gTake.position, 0)) + int64_t(gTake.wraps.size()) * loop);
    }
    const bool punch = keys.tk_PunchIn >= 0 && keys.tk_PunchOut > keys.tk_PunchIn;
    if (!punch && gTake.punchState != kMidiPunchInside) return 0;
    if (gTake.punchState == kMidiPunchInside &&
        (wrapped || position >= gTake.passOut || position < gTake.passIn)) {
        CollectRecorded(true);
        FinishPunchTakes(vip, keys, place, RecordingMs());
        gTake.punchState = kMidiPunchDone;
        found |= kMidiStepPassEnded;
    }
    // A tick that went over the whole punch range still makes its pass.
    const bool over = punch && !wrapped && last >= 0 && last < keys.tk_PunchIn && position >= keys.tk_PunchOut &&
                      gTake.punchState != kMidiPunchInside;
    if (over || (punch && position >= keys.tk_PunchIn && position < keys.tk_PunchOut &&
                 gTake.punchState != kMidiPunchInside)) {
        gTake.punchState = kMidiPunchInside;
        ++gTake.passes;
        gTake.passIn = keys.tk_PunchIn;
        gTake.passOut = keys.tk_PunchOut;
        gTake.passWraps = gTake.wraps.size();
        if (over) {
            CollectRecorded(true);
            FinishPunchTakes(vip, keys, place, RecordingMs());
            gTake.punchState = kMidiPunchDone;
            found |= kMidiStepPassEnded;
        }
    }
    if (gTake.punchState == kMidiPunchInside) found |= kMidiStepInside;
    else if (punch && position < keys.tk_PunchIn) found |= kMidiStepWaiting;
    return found;
}

int32_t MidiPunchState() { return gTake.running || gTake.stopped ? gTake.punchState : gLastPunchState; }
int32_t MidiPunchPasses() { return gTake.running || gTake.stopped ? gTake.passes : gLastPasses; }
int32_t MidiRecordEnd() { return gLastRecordEnd; }

int32_t FinishMidiRecording(ProjektInfo* vip, int32_t keep, const MidiTakeKeys& keys, PlaceMidiTake place) {
    StopMidiRecordInputs();
    int32_t made = 0;
    if (gTake.stopped && keep && vip && vip == gTake.vip) {
        const int64_t lengthMs = int64_t((gTake.stopNs - gTake.startNs) / 1000000u);
        const bool punch = keys.tk_PunchIn >= 0 && keys.tk_PunchOut > keys.tk_PunchIn;
        if (punch || gTake.passes) {
            // Only a pass cut short by the stop is left; before the punch-in nothing was taken.
            FinishPunchTakes(vip, keys, place, lengthMs);
        } else {
            // Each pass of a looped recording from its wrap to the next, where it was played.
            std::vector<TakeCut> cuts;
            const int64_t end = MsToVip(vip, lengthMs);
            int64_t from = 0;
            int32_t at = gTake.position;
            for (size_t i = 0; i <= gTake.wraps.size() && from < end; ++i) {
                const int64_t to = std::min(i < gTake.wraps.size() ? gTake.wraps[i] : end, end);
                if (to > from) cuts.push_back({at, int32_t(from), int32_t(to - from)});
                from = to;
                at = keys.tk_LoopStart;
            }
            if (cuts.empty()) cuts.push_back({gTake.position, 0, MsToVip(vip, lengthMs)});
            MakeTakes(vip, lengthMs, keys, place, cuts);
        }
        made = gTake.made;
    } else if (gTake.stopped && vip && vip == gTake.vip) {
        DropWrittenTakes();
    }
    gLastPunchState = gTake.punchState;
    gLastPasses = gTake.passes;
    gLastRecordEnd = made ? gTake.recordEnd : -1;
    gTake = TakeRecording{};
    return made;
}

}  // namespace midictl
