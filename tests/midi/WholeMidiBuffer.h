#pragma once
// The MIDI editor's event buffer as it was while every commit sorted, paired and wrote back
// all of its events: the reference the buffer's edits are compared with.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "midi/MidiBuffer.h"

namespace whole {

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
    int32_t GetTime(int32_t i) const;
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
    uint32_t StoredWord(int32_t i) const;

    void BeginEdit() { m_EditOpen = true; }
    void EndEdit();
    int32_t InsertEvent(int32_t t, uint8_t track);
    void DeleteEvent(int32_t i);
    void SetTime(int32_t i, int32_t t);
    void SetTrack(int32_t i, uint8_t track);
    void SetStatus(int32_t i, uint8_t status);
    void SetData1(int32_t i, uint8_t value);
    void SetData2(int32_t i, uint8_t value);
    void DeleteSelected();
    int32_t UpdateCurrentEvent(int32_t t, uint8_t status, uint8_t data1, uint8_t data2);
    void SetCurrentEvent(int32_t i) { m_Current = (i >= 0 && i < m_Count) ? i : -1; }

    void BeginNotify();
    void EndNotify();
    void Select(int32_t i, bool on);
    void SelectAll();
    void DeselectAll();

private:
    bool Valid(int32_t i) const { return i >= 0 && i < m_Count; }
    bool Grow();
    void Touch(int32_t i);
    void Commit();
    void WriteBack();
    // Pairs the notes; returns true when note-offs were added (they need a further commit).
    bool PairNotes();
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
    bool m_HasMeter = false;
    MidiMeter m_Meter{};
    double m_A = 1000.0;
    double m_B = 1.0;
    bool m_Changed = false;
    bool m_DeletionsPending = false;
    bool m_Resort = false;
    bool m_WriteAll = false;
    int32_t m_Lowest = 0;
    int32_t m_Highest = -1;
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
    std::unordered_map<uint64_t, uint32_t> m_FileTicks;  // pair number << 1 | note-off
    int32_t m_Current = -1;
};

}  // namespace whole
