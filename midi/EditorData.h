#pragma once
// The MIDI editor's notes: one MidiNote per paired note-on and note-off of a CMidiBuffer, in 128
// lists by note number ordered by start, with the selection, the track and channel filters and
// snapping to the quantise grid. Changed notes are written back as events when the outermost
// note edit closes; the buffer's commit then makes this reload every note.
// thread: ui.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/MidiBuffer.h"
#include "midi/MidiQuantize.h"

struct MidiNote {
    int32_t mn_On = -1;   // note-on event index, −1 not yet written
    int32_t mn_Off = -1;  // note-off event index, −1 none
    uint32_t mn_Flags = 0;
    int32_t mn_Start = -1;
    int32_t mn_End = -1;
    uint8_t mn_Note = 0;
    uint8_t mn_OnVelocity = 255;
    uint8_t mn_OffVelocity = 0;
    uint8_t mn_Track = 0;
    uint8_t mn_Channel = 0;
};
constexpr uint32_t kNoteSelected = 0x1;
constexpr uint32_t kNoteMakeCurrent = 0x2;

// What a note load makes of an event from its message and last word: 0 nothing (no pair number,
// or neither note kind), 1 a note-on to load (kind 0x90, a velocity above 0 and a note number
// below 128), 2 a note-off for a loaded note-on, 3 a note-on it passes (a note number above 127).
// Worked out without a test: every reload asks it of every event.
inline uint32_t EditorLoadsAs(uint32_t message, uint32_t word) {
    const uint32_t note = (((message & 0xE0) ^ 0x80) + 0xFF) >> 8 ^ 1;  // either note kind
    const uint32_t numbered = uint32_t((uint64_t(word) + 0xFFFFFFFFu) >> 32);
    const uint32_t on = (message >> 4 & 1) & (((message & 0xFF0000u) + 0xFF0000u) >> 24 & 1);
    const uint32_t high = message >> 15 & 1;  // the note number's top bit
    return (0u - (note & numbered)) & (on | (on & high) << 1 | (1u ^ on) << 1);
}

class CEditorData : public CMidiBufListener {
public:
    class ChangeListener {
    public:
        virtual ~ChangeListener() = default;
        virtual void NotesChanged() = 0;
    };

    CEditorData();
    ~CEditorData() override;
    CEditorData(const CEditorData&) = delete;
    CEditorData& operator=(const CEditorData&) = delete;

    void Attach(CMidiBuffer* buffer, QuantizeParams* params);
    void AddChangeListener(ChangeListener* l) { m_ChangeListeners.push_back(l); }
    void RemoveChangeListener(ChangeListener* l);

    void EventsChanged(int32_t first, int32_t last) override;
    void SelectionChanged(int32_t first, int32_t last) override;

    void Reload();
    void ClearNotes();
    void LoadNotes();
    void ValidateNotes();

    const std::vector<MidiNote*>& Notes(int32_t noteNumber) const { return m_Lists[noteNumber & 127]; }
    const std::vector<MidiNote*>& Selection() const { return m_Selection; }
    bool IsFilteredOut(const MidiNote* n) const;
    void SetFilters(uint8_t track, uint8_t channel) { m_TrackFilter = track, m_ChannelFilter = channel; }
    void SetSnapActive(bool on) { m_SnapActive = on; }
    void SetDivisors(int32_t start, int32_t length);
    int32_t StartDivisor() const { return m_StartDivisor; }
    int32_t LengthDivisor() const { return m_LengthDivisor; }

    MidiNote* FindNoteAt(int32_t time, int32_t noteNumber, bool filtered) const;
    MidiNote* FindNoteInRange(int32_t from, int32_t to, int32_t noteNumber, bool filtered) const;
    bool HasNoteIn(int32_t from, int32_t length, int32_t firstList, int32_t listCount, int32_t channel,
                   int32_t track) const;
    MidiNote* FindCurrentNote() const;
    bool GetCurrentNoteEvents(MidiJobEvent* first, MidiJobEvent* second) const;
    int32_t LowestSelectedNote() const;
    int32_t HighestSelectedNote() const;

    bool ClearSelection(bool notify);
    void SelectNote(MidiNote* n);
    void DeselectNote(MidiNote* n);
    void SelectRange(int32_t from, int32_t to, int32_t noteNumber);
    void DeselectOutside(int32_t lowestNote, int32_t highestNote, int32_t from, int32_t to);
    void RebuildSelection();
    void MakeCurrent(MidiNote* n);

    MidiNote* CreateNote(int32_t start, int32_t end, uint8_t noteNumber, uint8_t channel, uint8_t onVelocity,
                         uint8_t offVelocity, uint8_t track);
    void SetNoteTimes(MidiNote* n, int32_t start, int32_t end);
    void MoveNoteToPitch(MidiNote* n, int32_t noteNumber);
    void TransposeSelection(int32_t delta);
    void ShiftSelection(int32_t delta);
    void ResizeSelection(int32_t delta);
    void DuplicateSelection();
    void WriteNoteEvents(MidiNote* n, int32_t start, int32_t end, uint8_t noteNumber, uint8_t channel,
                         uint8_t onVelocity, uint8_t offVelocity, uint8_t track);
    int32_t InsertNoteOn(uint8_t noteNumber, int32_t time, uint8_t channel, uint8_t velocity, uint8_t track);
    int32_t InsertNoteOff(uint8_t noteNumber, int32_t time, uint8_t channel, uint8_t velocity, uint8_t track);

    void BeginNoteEdit(int32_t lowestNote, int32_t highestNote);
    void EndNoteEdit();
    void QuantizeSelection();

    int32_t SnapStart(int32_t t) const;
    int32_t SnapLength(int32_t length) const;
    int32_t SnapToGrid(int32_t t) const;
    int32_t StartStep() const;
    int32_t LengthStep() const;
    int32_t GridStep() const;
    void SnapNote(MidiNote* n) const;
    void NotifyChanged();

private:
    QuantizeParams Params() const;
    QuantizeParams GridParams() const;
    int32_t Step(int32_t divisor, const QuantizeParams& p) const;
    void Insert(MidiNote* n);
    void Unlink(MidiNote* n);
    void WriteBack();

    CMidiBuffer* m_Buffer = nullptr;
    uint8_t m_TrackFilter = 255;
    uint8_t m_ChannelFilter = 255;
    uint8_t m_EditDepth = 0;
    int32_t m_EditLowest = -1;
    int32_t m_EditHighest = -1;
    bool m_SnapActive = true;
    int32_t m_StartDivisor = 4;
    int32_t m_LengthDivisor = 4;
    QuantizeParams* m_Params = nullptr;
    std::vector<MidiNote*> m_Lists[128];
    // Lists that may hold notes (bit k for list k; set as a note goes in, cleared with all
    // notes): the loops over every list pass the empty ones, most of 128.
    uint64_t m_Filled[2] = {0, 0};
    void Filled(int32_t k);
    int32_t NextList(int32_t k) const;
    std::vector<MidiNote*> m_Selection;
    // Notes a reload let go, for the next: every commit reloads every note. All notes live in
    // the blocks (m_BlockNotes in all).
    std::vector<MidiNote*> m_Spare;
    std::vector<std::unique_ptr<MidiNote[]>> m_Blocks;
    size_t m_BlockNotes = 0;
    MidiNote* TakeNote();
    // The load's working tables.
    std::vector<MidiNote*> m_Loaded;
    std::vector<int32_t> m_LoadedNext;
    std::vector<uint64_t> m_PairSlots;
    std::vector<ChangeListener*> m_ChangeListeners;
};
