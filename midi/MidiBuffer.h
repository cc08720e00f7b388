#pragma once
// The MIDI editor's working copy of one MIDI object's events. Every committed edit is written
// straight back into the object's array; every note-on stays paired with its note-off by a
// shared pair number; listeners learn which index range changed.
// Flag word (position's last field): bits 0-7 the event's track; 0x4000 selected; 0x1000,
// 0x2000 and 0x8000 are the buffer's own transient marks.
// The last word: in the buffer a note's pair number; in the object's array, as the file import
// and export have it, the event's tick in its file (0 for notes made or unknown). The buffer
// pairs notes anew at every load and writes each note's file tick back, so neither format
// leaks into the other; a moved note keeps its old tick, which the export takes only while it
// still falls on the note's millisecond.
// thread: ui. Listeners are called synchronously from EndEdit and EndNotify.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "midi/MidiEventTime.h"
#include "midi/MidiProject.h"
#include "midikern/MidiKern.h"

struct MidiMeter {
    int32_t mm_TickMicros;  // microseconds per tick, nearest integer
    uint16_t mm_TicksPerQuarter;
    uint16_t mm_BeatsPerBar;
};

constexpr uint16_t kMidiEvTrackMask = 0x00FF;
constexpr uint16_t kMidiEvCurrent = 0x2000;
constexpr uint16_t kMidiEvSelected = 0x4000;
constexpr uint16_t kMidiEvDeleted = 0x8000;
constexpr int32_t kMidiEditorMemType = 12;
constexpr int32_t kMsgNoMemoryForMidi = 62011;

// An event's role in a pairing, from its message and last word: 0 neither note kind (0x80,
// 0x90), 1 a note-on without a pair number, 2 a note-off without one (kind 0x80, or 0x90 at
// velocity 0), 3 a numbered note of either kind. Worked out without a test: the pairing's scans
// and the write-back ask it of every event.
inline uint32_t MidiPairRole(uint32_t message, uint32_t word) {
    const uint32_t note = (((message & 0xE0) ^ 0x80) + 0xFF) >> 8 ^ 1;
    const uint32_t numbered = uint32_t((uint64_t(word) + 0xFFFFFFFFu) >> 32);
    const uint32_t on = (message >> 4 & 1) & (((message & 0xFF0000u) + 0xFF0000u) >> 24 & 1);
    return (0u - note) & ((2u - on) | ((0u - numbered) & 3u));
}

class CMidiBufListener {
public:
    virtual ~CMidiBufListener() = default;
    virtual void EventsChanged(int32_t first, int32_t last) = 0;
    virtual void SelectionChanged(int32_t first, int32_t last) = 0;
};

class CMidiBuffer {
public:
    CMidiBuffer() = default;
    ~CMidiBuffer();
    CMidiBuffer(const CMidiBuffer&) = delete;
    CMidiBuffer& operator=(const CMidiBuffer&) = delete;

    // The object's array and byte size stay the object's; the buffer rewrites both. 1, or 0
    // (a missing reference or negative size changes nothing; no memory leaves it empty).
    int32_t Load(MidiJobEvent** array, int32_t* size, const MidiMeter* meter, double tickMicros, int32_t offset,
                 double speed);
    void Free();
    void AddListener(CMidiBufListener* l);
    void RemoveListener(CMidiBufListener* l);

    int32_t Count() const { return m_Count; }
    // The Count() events as the buffer holds them: times relative to the offset, flag words with
    // the buffer's marks, pair numbers in the last word. Valid until the next edit or load.
    const MidiJobEvent* Events() const { return m_Events; }
    int32_t GetOffset() const { return m_Offset; }
    int32_t GetContentEnd() const { return m_ContentEnd; }
    // Inline, as StoredWord: every load, write-back and check asks them of every event.
    int32_t GetTime(int32_t i) const {
        if (!Valid(i)) return m_Offset;
        // m_A and m_B are above 0 from the load on. At normal speed its division changes nothing
        // and is left out.
        const int64_t ms = MidiEventMs(m_Events[i]);
        const int32_t ticks = m_B == 1.0 ? EventTicksScaled(ms, m_Scale, m_A, 1.0) : EventTicksScaled(ms, m_Scale, m_A, m_B);
        return int32_t(std::min<int64_t>(int64_t(ticks) + m_Offset, INT32_MAX));
    }
    uint8_t GetTrack(int32_t i) const;
    uint8_t GetStatus(int32_t i) const;
    uint8_t GetData1(int32_t i) const;
    uint8_t GetData2(int32_t i) const;
    int32_t GetPairId(int32_t i) const;
    bool IsSelected(int32_t i) const;
    int32_t GetEvent(int32_t i, MidiJobEvent* record) const;
    int32_t FindPartner(int32_t i) const;
    int32_t GetFirstTime() const;
    int32_t GetLastTime() const;
    int32_t RoundUpToBar(int32_t t) const;
    const MidiMeter& GetMeter() const;
    void EncodeTime(MidiJobEvent* record, int32_t t, bool relative) const;
    int32_t GetCurrentEvent() const { return m_Current; }
    // The last word the object's array holds for event i.
    uint32_t StoredWord(int32_t i) const { return Valid(i) ? StoredWordOf(m_Events[i]) : 0; }

    void BeginEdit() { m_EditOpen = true; }
    void EndEdit();
    int32_t InsertEvent(int32_t t, uint8_t track);
    void DeleteEvent(int32_t i);
    void SetTime(int32_t i, int32_t t);
    void SetTrack(int32_t i, uint8_t track);
    void SetStatus(int32_t i, uint8_t status);
    void SetData1(int32_t i, uint8_t value);
    void SetData2(int32_t i, uint8_t value);
    // SetTime, SetStatus, SetData1, SetData2 and SetTrack of one event at once, as one change:
    // the editor writes a changed note's two events so.
    void SetEventFields(int32_t i, int32_t t, uint8_t status, uint8_t data1, uint8_t data2, uint8_t track);
    void DeleteSelected();
    int32_t UpdateCurrentEvent(int32_t t, uint8_t status, uint8_t data1, uint8_t data2);
    void SetCurrentEvent(int32_t i) { m_Current = (i >= 0 && i < m_Count) ? i : -1; }

    void BeginNotify();
    void EndNotify();
    void Select(int32_t i, bool on);
    void SelectAll();
    void DeselectAll();

private:
    // One compare (the count is never negative): every accessor asks it.
    bool Valid(int32_t i) const { return uint32_t(i) < uint32_t(m_Count); }
    bool Grow();
    void Touch(int32_t i);
    // True when it made the further commit the note-offs it added need (mayFold: one may
    // follow), which leaves what that commit would have named in m_PassLowest, m_PassHighest.
    bool Commit(bool mayFold);
    // That further commit, when it would move none of the note-offs added after `kept`.
    bool PairAddedOffs(int32_t kept);
    // The pairing's scan from `first` on, with the stack as it is.
    void PairFrom(int32_t first, uint32_t& counter);
    void WriteBack();
    // Pairs the notes; returns true when note-offs were added (they need a further commit).
    bool PairNotes();
    // The same after edits, from the edited events' pair numbers (m_Edited) alone.
    bool PairEdited();
    // From `first` on: no note-on before it lacks a number, so none pairs there.
    bool PairOpenNotes(uint32_t counter, bool renumbered, int32_t first = 0);
    // SortEventsByTime after edits: only the edited events (m_EditedAt) move.
    void MergeEdited();
    uint8_t& MsgByte(int32_t i, int shift);
    void CopyOut(MidiJobEvent* to, int32_t from, int32_t count) const;
    // f for each listener there is now: a listener may remove itself or others meanwhile. A
    // few are held on the stack (a notice per edit).
    template <class F>
    void ForEachListener(F f) {
        const std::size_t n = m_Listeners.size();
        if (n > 8) {
            for (CMidiBufListener* l : std::vector<CMidiBufListener*>(m_Listeners)) f(l);
            return;
        }
        CMidiBufListener* few[8];
        for (std::size_t i = 0; i < n; ++i) few[i] = m_Listeners[i];
        for (std::size_t i = 0; i < n; ++i) f(few[i]);
    }

    MidiJobEvent* m_Events = nullptr;
    int32_t m_Count = 0;
    int32_t m_Capacity = 0;
    int32_t m_Offset = 0;
    int32_t m_ContentEnd = 1;
    MidiJobEvent** m_ObjArray = nullptr;
    int32_t* m_ObjSize = nullptr;
    // The object's array as this buffer last made it, and its room in bytes (the object counts
    // and sees only *m_ObjSize of them): a size change within the room needs no new array.
    // Whoever replaces the object's array reloads the buffer, as its events are stale anyway.
    MidiJobEvent* m_ObjRoomBlock = nullptr;
    int32_t m_ObjRoomBytes = 0;
    static void ObjRoomGuard(MidiJobEvent* block, int32_t room, int32_t bytes);
    bool m_HasMeter = false;
    MidiMeter m_Meter{};
    double m_A = 1000.0;
    // ExactTickScale(m_A): the tick conversions of every load, sort, merge and look-up multiply
    // by it where it is exact.
    double m_Scale = 1.0;
    double m_B = 1.0;
    bool m_Changed = false;
    bool m_DeletionsPending = false;
    bool m_Resort = false;
    bool m_WriteAll = false;
    // Events whose pair numbers a pairing gave since the last write-back (none: low > high).
    int32_t m_PairedLow = INT32_MAX;
    int32_t m_PairedHigh = -1;
    int32_t m_Lowest = 0;
    int32_t m_Highest = -1;
    // What a commit that added note-offs changed, for the notice of the commits it needs.
    int32_t m_PassLowest = INT32_MAX;
    int32_t m_PassHighest = -1;
    bool m_EditOpen = false;
    int32_t m_SelLowest = 0;
    int32_t m_SelHighest = -1;
    int32_t m_NotifyDepth = 0;
    uint32_t m_PairCounter = 0;
    std::vector<CMidiBufListener*> m_Listeners;
    // The pairing's working tables, kept from one commit to the next.
    std::vector<uint64_t> m_PairUses;
    std::vector<std::pair<uint32_t, uint32_t>> m_PairFresh;
    std::vector<int32_t> m_PairStack;
    // Edits since the last commit: indexes touched, and the pair numbers they carried.
    std::vector<int32_t> m_Touched;
    std::vector<uint32_t> m_Edited;
    std::vector<int32_t> m_EditedAt, m_EditedTo, m_EditedDest;  // positions once deletions are gone
    std::vector<MidiJobEvent> m_Merged;
    bool m_Paired = false;  // pairs as PairNotes leaves them, but for the edited events
    bool m_OpenLeft = true;  // the last pairing left a note-on without a number
    int32_t m_FirstOpen = 0;  // the first of those, where that pairing left it
    bool m_EditedOpenOn = false;  // an edited note-on that stays has no number
    // Each loaded note's file tick by pair number << 1 | note-off (0: none): every write-back
    // and check asks it for every note.
    std::vector<uint32_t> m_FileTicks;
    // The load's table of file ticks by event, kept from one load to the next.
    std::vector<uint32_t> m_LoadTicks;
    // StoredWord of one of the buffer's events, asked without the index test by the write-back,
    // which copies out known positions only.
    uint32_t StoredWordOf(const MidiJobEvent& e) const {
        switch (MidiPairRole(e.mje_Message, e.mje_Reserved)) {
        case 0: return e.mje_Reserved;
        case 3: {
            // Numbers given after the load have no tick.
            const size_t at = FileTickAt(e);
            return at < m_FileTicks.size() ? m_FileTicks[at] : 0;
        }
        default: return 0;  // number 0 has none
        }
    }
    static size_t FileTickAt(const MidiJobEvent& note) {
        // A note-off is kind 0x80 or a velocity of 0: 1 less bit 4 of the status when the
        // velocity (bits 16 to 23) is above 0, worked out without a test.
        const uint32_t m = note.mje_Message;
        const uint32_t on = (m >> 4 & 1) & (((m & 0xFF0000u) + 0xFF0000u) >> 24 & 1);
        return size_t(note.mje_Reserved) << 1 | (1u ^ on);
    }
    int32_t m_Current = -1;
};
