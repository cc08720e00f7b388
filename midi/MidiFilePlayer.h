#pragma once
// A Standard MIDI File played on its own through the MIDI engine, beside whatever else the
// engine plays (a MIDI file linked to a project plays so, in step with it): from a position in
// milliseconds, the controller and program changes before it first, then its events timed on
// the engine's clock, on one output held with a counted open. A stop drops what is still
// queued and lets go of the notes and sustain pedals it left sounding.
// thread: ui.
#include <cstdint>
#include <string>
#include <vector>

#include "midi/MidiProject.h"

namespace midictl {

class MidiFilePlayer {
public:
    MidiFilePlayer();
    ~MidiFilePlayer();
    MidiFilePlayer(const MidiFilePlayer&) = delete;
    MidiFilePlayer& operator=(const MidiFilePlayer&) = delete;

    // Reads the file; false when it is no MIDI file that can be read (Error() says so).
    bool Open(const char* path);
    // The time of the file's last event in ms; -1 before a successful open.
    int64_t LengthMs() const { return lengthMs_; }
    // Plays from ms on the output; a negative ms starts that much later. The engine's clock is
    // started when it does not run. false with Error() saying why.
    bool Play(double ms, int32_t device);
    void Stop();
    // Stops the engine's clock when this player started it and no MIDI playback uses it.
    void EndOwnClock();
    // Started and not yet past its last event.
    bool Playing();
    // ms of the file on the engine's clock; -1 when it does not play (also before its start).
    double PositionMs();
    const std::string& Error() const { return error_; }

private:
    void Close();
    double EngineMs() const;
    // The index of the first event at or after ms; the count when none.
    int32_t FirstEventAt(int64_t ms) const;
    void ReleaseSounding(int64_t toMs);

    MidiProjectData data_{};
    int64_t lengthMs_ = -1;
    std::vector<int32_t> jobs_;
    int32_t device_ = -1;
    bool playing_ = false;
    bool ownClock_ = false;
    double startMs_ = 0;        // the file's ms at engine ms startEngine_
    double startEngine_ = 0;
    std::string error_;
};

}  // namespace midictl
