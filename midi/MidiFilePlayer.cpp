/*
 * Plays a parsed MIDI file by queueing all of its remaining events as timed jobs of the MIDI
 * engine. Open fills data_; Play queues the jobs and notes the pair startMs_ and startEngine_,
 * from which position, end and stop point are later worked out against the engine's clock. The
 * handles in jobs_ let Stop cancel what is queued. Stop then walks the same events again to find
 * which notes and pedals are still held.
 */
#include "midi/MidiFilePlayer.h"

#include <algorithm>
#include <cmath>

#include "midi/Metronome.h"
#include "midi/MidiPlayback.h"
#include "midi/SysXList.h"
#include "midikern/MidiKern.h"
#include "platform/midi/MidiPorts.h"

namespace midictl {
namespace {

constexpr int32_t kJobEvents = 1024, kJobSysx = 32;

MidiEnginePosition PositionOf(int64_t ms) {
    // Seconds stay at 65,534 or below and a negative time becomes 0. 61,250 ms gives 61 and 250.
    ms = std::clamp<int64_t>(ms, 0, int64_t(0xFFFE) * 1000 + 999);
    return {uint16_t(ms / 1000), 0, uint16_t(ms % 1000), 0};
}

// Jobs of at most 1024 events and 32 SysEx blocks, their handles kept for the stop.
class Jobs {
public:
    // The blocks and the handle vector are only pointed to, so both must outlive this object.
    Jobs(int32_t device, const SysXList* blocks, std::vector<int32_t>* handles)
        : device_(device), blocks_(blocks), handles_(handles) {}
    ~Jobs() { Flush(); }
    void Add(int64_t ms, uint32_t message) {
        // Tested before the event is stored, so a 33rd SysEx opens a new job. The event limit is
        // tested after storing, so events_ has a free slot on each entry.
        if (uint8_t(message) == 0xF0 && sysx_ == kJobSysx) Flush();
        MidiJobEvent& e = events_[n_++];
        e.mje_Position = PositionOf(ms);
        e.mje_Message = message;
        e.mje_Reserved = 0;
        if (uint8_t(message) == 0xF0) ++sysx_;
        if (n_ == kJobEvents) Flush();
    }
    void Flush() {
        if (n_ == 0) return;
        // A result above 0 is the job's handle. Any other result marks the run as refused, and
        // that mark is not reset by later jobs that succeed.
        const int32_t r = sysx_ ? ::startMidiJobEx(n_, 0, events_, device_, blocks_)
                                : ::startMidiJob(n_, 0, events_, device_);
        if (r > 0) handles_->push_back(r);
        else refused_ = true;
        n_ = sysx_ = 0;
    }
    bool Refused() const { return refused_; }

private:
    MidiJobEvent events_[kJobEvents];
    int32_t n_ = 0, sysx_ = 0;
    bool refused_ = false;
    int32_t device_;
    const SysXList* blocks_;
    std::vector<int32_t>* handles_;
};

uint32_t Message(uint8_t status, uint8_t d1, uint8_t d2) {
    // 0x93, 60, 100 gives 0x643C93.
    return uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16;
}

}  // namespace

MidiFilePlayer::MidiFilePlayer() { InitProjectSysXList(&data_.mpd_SysXList); }
MidiFilePlayer::~MidiFilePlayer() { Close(); }

void MidiFilePlayer::Close() {
    // Must come first: letting go of held notes reads data_ and needs device_ still open.
    Stop();
    ClearMidiData(&data_);
    lengthMs_ = -1;
    if (device_ >= 0) ::closeMidiDevice(device_, kMidiDevCounted);
    device_ = -1;
}

// A failed read leaves lengthMs_ at −1, which is what makes Play refuse. A readable file without
// events has length 0 and counts as open.
bool MidiFilePlayer::Open(const char* path) {
    Close();
    error_.clear();
    MidiImportReport report{};
    if (!path || !ReadMidiFile(path, &data_, &report)) {
        ClearMidiData(&data_);
        error_ = "The file cannot be read as a Standard MIDI File";
        return false;
    }
    const int32_t count = MidiEventCount(&data_);
    lengthMs_ = count > 0 ? MidiEventMs(data_.mpd_Events[count - 1]) : 0;
    return true;
}

int32_t MidiFilePlayer::FirstEventAt(int64_t ms) const {
    const int32_t count = MidiEventCount(&data_);
    // No match becomes the count, so loops that start here run zero times.
    const int32_t i = count > 0 ? FindMidiEventAt(data_.mpd_Events, count, int32_t(ms / 1000), int32_t(ms % 1000)) : -1;
    return i < 0 ? count : i;
}

double MidiFilePlayer::EngineMs() const {
    MidiEnginePosition p{};
    ::getMidiTime(&p);
    // Before the clock's first tick its position reads 0xFFFF.
    return p.mep_Tick == 0xFFFF ? -1.0 : double(p.mep_High) * 1000.0 + p.mep_Tick;
}

// True can still come with a text in Error(), when the engine refused some of the jobs.
bool MidiFilePlayer::Play(double ms, int32_t device) {
    // Runs before the output can change, so held notes are released on the output they were played
    // on.
    Stop();
    error_.clear();
    if (lengthMs_ < 0) {
        error_ = "No MIDI file is open";
        return false;
    }
    if (plat::midi::OutPortCount() == 0) {
        error_ = "There is no MIDI output to play on";
        return false;
    }
    if (device < 0 || device >= plat::midi::OutPortCount()) {
        error_ = "No MIDI output is chosen for playback";
        return false;
    }
    if (IsMidiOutputDisabled(device)) {
        error_ = "The MIDI output " + std::string(plat::midi::OutPortName(device)) + " is switched off";
        return false;
    }
    // An output already held from an earlier Play is used again without another counted open.
    if (device != device_) {
        if (device_ >= 0) ::closeMidiDevice(device_, kMidiDevCounted);
        device_ = -1;
        if (::initMidiDevice(device, kMidiDevCounted) != 0) {
            error_ = "The MIDI output " + std::string(plat::midi::OutPortName(device)) + " could not be opened";
            return false;
        }
        device_ = device;
    }
    if (!MidiPlayTimerRunning()) {
        if (!StartMidiPlayTimer()) {
            error_ = "The MIDI timer is not available";
            return false;
        }
        // Set only when the clock was started here, so EndOwnClock leaves a clock that was already
        // running alone.
        ownClock_ = true;
    }
    // NaN or infinity would make the integer conversions below undefined.
    if (!std::isfinite(ms)) ms = 0;
    // The file's ms `ms` falls on the clock's next tick.
    startEngine_ = EngineMs() + 1.0;
    startMs_ = ms;
    // A negative ms still plays from the file's start, only later: with ms −2000 an event at 0 is
    // due 2000 ms after startEngine_.
    const int64_t from = int64_t(std::floor(std::max(ms, 0.0)));
    const int32_t count = MidiEventCount(&data_);
    const MidiJobEvent* events = data_.mpd_Events;
    {
        Jobs jobs(device_, &data_.mpd_SysXList, &jobs_);
        if (from > 0) {
            // What the controllers and programs were at the position goes out first.
            uint8_t controllers[16][128], programs[16];
            // 255 means not set before the position; real values are at most 127.
            std::fill(&controllers[0][0], &controllers[0][0] + sizeof controllers, uint8_t(255));
            std::fill(programs, programs + 16, uint8_t(255));
            // Events exactly at the position are left to the main loop, so they are not sent
            // twice. Later values overwrite earlier ones.
            for (int32_t i = 0; i < count && MidiEventMs(events[i]) < from; ++i) {
                const uint32_t m = events[i].mje_Message;
                const uint8_t kind = uint8_t(m) & 0xF0, c = uint8_t(m) & 15;
                if (kind == 0xB0) controllers[c][(m >> 8) & 127] = uint8_t((m >> 16) & 127);
                else if (kind == 0xC0) programs[c] = uint8_t((m >> 8) & 127);
            }
            const int64_t at = int64_t(startEngine_);
            // Controllers go before the program of their channel, because a bank select takes
            // effect with the program change that follows it.
            for (int32_t c = 0; c < 16; ++c) {
                for (int32_t k = 0; k < 128; ++k)
                    if (controllers[c][k] != 255)
                        jobs.Add(at, Message(uint8_t(0xB0 | c), uint8_t(k), controllers[c][k]));
                if (programs[c] != 255) jobs.Add(at, Message(uint8_t(0xC0 | c), programs[c], 0));
            }
        }
        for (int32_t i = FirstEventAt(from); i < count; ++i) {
            uint32_t m = events[i].mje_Message;
            const uint8_t status = uint8_t(m);
            if (status < 0x80 || status == 0xFF) continue;  // tempo and removed events
            if (status == 0xF7) m = (m & ~0xFFu) | 0xF0;    // a continuation names its block too
            // With startEngine_ 5001 and ms 1000, an event at 1500 is due at 5501.
            jobs.Add(int64_t(std::llround(startEngine_ + double(MidiEventMs(events[i])) - ms)), m);
        }
        // Flushed here rather than by the destructor, so that Refused covers the last job as well.
        jobs.Flush();
        if (jobs.Refused()) error_ = "The MIDI engine is full: part of the file is left out";
    }
    playing_ = true;
    return true;
}

bool MidiFilePlayer::Playing() {
    if (!playing_) return false;
    if (EngineMs() - startEngine_ + startMs_ <= double(lengthMs_)) return true;
    // Past the last event: its jobs have all gone out.
    playing_ = false;
    jobs_.clear();
    return false;
}

double MidiFilePlayer::PositionMs() {
    if (!Playing()) return -1;
    // Negative during the lead-in of a start before 0, which is reported as not playing.
    const double ms = startMs_ + (EngineMs() - startEngine_);
    return ms >= 0 ? ms : -1;
}

void MidiFilePlayer::ReleaseSounding(int64_t toMs) {
    if (device_ < 0) return;
    // The notes and pedals among the events played, [start, toMs), still held at the stop.
    uint8_t held[16][128] = {}, pedal[16] = {};
    // The same start as in Play, so only events that were queued are counted.
    const int64_t from = int64_t(std::floor(std::max(startMs_, 0.0)));
    const int32_t count = MidiEventCount(&data_);
    for (int32_t i = FirstEventAt(from); i < count && MidiEventMs(data_.mpd_Events[i]) < toMs; ++i) {
        const uint32_t m = data_.mpd_Events[i].mje_Message;
        const uint8_t kind = uint8_t(m) & 0xF0, c = uint8_t(m) & 15, d1 = (m >> 8) & 127, d2 = (m >> 16) & 127;
        // Counts overlapping note-ons of one key, up to 255, since each needs its own note-off. A
        // note-on with velocity 0 falls through to the next branch and counts as a note-off.
        if (kind == 0x90 && d2 > 0) held[c][d1] = uint8_t(std::min(held[c][d1] + 1, 255));
        else if ((kind == 0x80 || kind == 0x90) && held[c][d1] > 0) --held[c][d1];
        else if (kind == 0xB0 && d1 == 64) pedal[c] = d2 >= 64;
    }
    for (int32_t c = 0; c < 16; ++c) {
        for (int32_t n = 0; n < 128; ++n)
            for (; held[c][n] > 0; --held[c][n]) {
                MidiJobEvent e{{0, 0, 0, 0}, Message(uint8_t(0x80 | c), uint8_t(n), 0), 0};
                ::playEvent(&e, device_);
            }
        if (pedal[c]) {
            MidiJobEvent e{{0, 0, 0, 0}, Message(uint8_t(0xB0 | c), 64, 0), 0};
            ::playEvent(&e, device_);
        }
    }
}

void MidiFilePlayer::EndOwnClock() {
    // Ownership is given up even when other playback keeps the clock running, so a second call
    // does nothing.
    if (!ownClock_) return;
    ownClock_ = false;
    if (!MidiPlaybackRunning() && MidiPlayTimerRunning()) StopMidiPlayback();
}

void MidiFilePlayer::Stop() {
    if (!playing_ && jobs_.empty()) return;
    const double ms = startMs_ + (EngineMs() - startEngine_);
    // The jobs are stopped before the notes are released; otherwise a queued note-on could sound
    // after its note-off.
    for (int32_t job : jobs_) ::setMidiJobFlag(job, kMidiJobStop);
    jobs_.clear();
    // The events due by the clock's last tick have gone out; later ones are dropped.
    ReleaseSounding(int64_t(std::floor(ms)) + 1);
    playing_ = false;
}

}  // namespace midictl
