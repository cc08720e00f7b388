#include "midi/MidiBuffer.h"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/Memory.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "midi/MidiEventTime.h"
#include "midi/MidiProject.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOR_OBJ_ROOM_GUARD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_OBJ_ROOM_GUARD 1
#endif
#endif
#ifdef KOR_OBJ_ROOM_GUARD
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr MidiMeter kBuiltInMeter{1000, 384, 4};
constexpr uint16_t kTransientMarks = 0x1000 | kMidiEvCurrent | kMidiEvDeleted;
constexpr uint32_t kRenumberAbove = 0xFFFFFC18u;
// An event edited since the last commit; set and cleared within a commit.
constexpr uint16_t kMidiEvEdited = 0x1000;

uint16_t& Flags(MidiJobEvent& e) { return e.mje_Position.mep_Reserved; }
uint8_t StatusOf(const MidiJobEvent& e) { return uint8_t(e.mje_Message); }
uint8_t Data1Of(const MidiJobEvent& e) { return uint8_t(e.mje_Message >> 8); }
uint8_t Data2Of(const MidiJobEvent& e) { return uint8_t(e.mje_Message >> 16); }
bool IsNoteOn(const MidiJobEvent& e) { return (StatusOf(e) & 0xF0) == 0x90 && Data2Of(e) > 0; }
bool IsNoteOff(const MidiJobEvent& e) {
    return (StatusOf(e) & 0xF0) == 0x80 || ((StatusOf(e) & 0xF0) == 0x90 && Data2Of(e) == 0);
}
// A note-on or a note-off: either kind byte, whatever the velocity.
bool IsNote(const MidiJobEvent& e) {
    const uint8_t kind = StatusOf(e) & 0xF0;
    return kind == 0x80 || kind == 0x90;
}
// Note number, channel and track: what a note-off must share with its note-on.
uint32_t NoteKey(const MidiJobEvent& e) {
    return uint32_t(Data1Of(e)) | uint32_t(StatusOf(e) & 0x0F) << 8 | uint32_t(e.mje_Position.mep_Reserved & 0xFF) << 12;
}

// The groups of notes sharing a pair number in `uses` (number and position in one word, sorted),
// each with whether it is one note-on and one later matching note-off: a pair to trust.
template <typename Use>
void ForEachPairGroup(const std::vector<uint64_t>& uses, const MidiJobEvent* events, Use use) {
    const auto id = [&uses](size_t k) { return uint32_t(uses[k] >> 32); };
    const auto at = [&uses, events](size_t k) -> const MidiJobEvent& { return events[uint32_t(uses[k])]; };
    for (size_t g = 0; g < uses.size();) {
        size_t end = g + 1;
        while (end < uses.size() && id(end) == id(g)) ++end;
        const bool valid = end - g == 2 && IsNoteOn(at(g)) && IsNoteOff(at(g + 1)) && NoteKey(at(g)) == NoteKey(at(g + 1));
        use(g, end, id(g), valid);
        g = end;
    }
}

}  // namespace

CMidiBuffer::~CMidiBuffer() {
    Free();
    m_Listeners.clear();
}

int32_t CMidiBuffer::Load(MidiJobEvent** array, int32_t* size, const MidiMeter* meter, double tickMicros,
                          int32_t offset, double speed) {
    if (!array || !size || *size < 0) return 0;
    const int32_t n = *array ? *size / 16 : 0;
    // The edit window loads every take it opens into one buffer: a block with room for this
    // take and not twice what it wants is kept (every record the buffer reads is copied in or
    // cleared as it is inserted), not freed and made anew.
    MidiJobEvent* kept = nullptr;
    int32_t keptCapacity = 0;
    if (m_Events && m_Capacity >= n + 256 && m_Capacity / 2 <= n + 256) {
        kept = m_Events, keptCapacity = m_Capacity;
        m_Events = nullptr, m_Capacity = 0;
    }
    Free();
    m_ObjArray = array;
    m_ObjSize = size;
    m_HasMeter = meter && meter->mm_TicksPerQuarter > 0;
    if (m_HasMeter) {
        m_Meter = *meter;
        if (m_Meter.mm_BeatsPerBar == 0) m_Meter.mm_BeatsPerBar = 4;
    }
    m_A = tickMicros > 0.0 ? tickMicros : 1000.0;
    m_Scale = ExactTickScale(m_A);
    m_B = speed > 0.0 ? speed : 1.0;
    m_Offset = offset;
    if (kept) {
        m_Events = kept, m_Capacity = keptCapacity;
    } else {
        // Unfilled: the events are copied in, and a record past them is cleared as it is inserted.
        m_Events = static_cast<MidiJobEvent*>(MyGlobalAllocUnfilled((n + 256) * 16, kMidiEditorMemType));
        if (!m_Events) {
            m_Capacity = 0;
            return 0;
        }
        m_Capacity = n + 256;
    }
    // The commits' working tables grow once, not step by step at a take's first edits.
    if (m_EditedAt.capacity() == 0) {
        for (auto* v : {&m_Touched, &m_EditedAt, &m_EditedTo, &m_EditedDest, &m_PairStack}) v->reserve(16);
        m_Edited.reserve(16);
        m_PairUses.reserve(16);
        m_Merged.reserve(16);
    }
    if (n > 0) std::memcpy(m_Events, *array, size_t(n) * 16);
    m_Count = n;
    // A stored array may carry the buffer's own marks, odd time fields or be out of order; none
    // of them may survive.
    for (int32_t i = 0; i < n; ++i) {
        MidiJobEvent& e = m_Events[i];
        if (Flags(e) & kTransientMarks) {
            Flags(e) &= uint16_t(~kTransientMarks);
            m_WriteAll = true;
        }
        if (e.mje_Position.mep_Middle != 0 || e.mje_Position.mep_Tick >= 1000) {
            const int64_t ms = std::min<int64_t>(MidiEventMs(e), kMidiEditorMaxMs);
            e.mje_Position = {uint16_t(ms / 1000), 0, uint16_t(ms % 1000), e.mje_Position.mep_Reserved};
            m_WriteAll = true;
        }
    }
    int32_t dirty = n;
    SortEventsByTime(m_Events, m_Count, m_A, &dirty, m_Scale);
    if (dirty < n) m_WriteAll = true;
    m_Lowest = m_Count;
    m_Highest = -1;
    // The stored words of notes are file ticks: the notes are paired afresh and each keeps its
    // tick for the write-back.
    std::vector<uint32_t>& ticks = m_LoadTicks;
    ticks.assign(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        MidiJobEvent& e = m_Events[i];
        if (!IsNote(e)) continue;
        ticks[size_t(i)] = e.mje_Reserved;
        e.mje_Reserved = 0;
    }
    const bool added = PairNotes();
    // Every note's word was 0, so the pairing numbered them from 1 up: a table by number holds
    // the ticks (a look-up per note at every write-back and check).
    uint32_t top = 0;
    for (int32_t i = 0; i < n; ++i)
        if (ticks[size_t(i)] != 0 && IsNote(m_Events[i])) top = std::max(top, m_Events[i].mje_Reserved);
    m_FileTicks.assign(top > 0 ? (size_t(top) + 1) * 2 : 0, 0);
    for (int32_t i = 0; i < n; ++i) {
        const MidiJobEvent& e = m_Events[i];
        if (!IsNote(e) || ticks[size_t(i)] == 0) continue;
        if (e.mje_Reserved != 0) m_FileTicks[FileTickAt(e)] = ticks[size_t(i)];
        else m_WriteAll = true;  // a note-off without its note-on keeps no tick
    }
    if (added) {
        EndEdit();
    } else if (m_WriteAll || m_PairedLow <= m_PairedHigh) {
        WriteBack();
    }
    m_ContentEnd = RoundUpToBar(GetLastTime());
    if (m_Current >= m_Count) m_Current = -1;
    return 1;
}

void CMidiBuffer::Free() {
    if (m_Events) MyGlobalFree(m_Events, m_Capacity * 16, kMidiEditorMemType);
    m_Events = nullptr;
    m_Count = 0;
    m_Capacity = 0;
    m_ObjRoomBlock = nullptr;
    m_ObjRoomBytes = 0;
    m_HasMeter = false;
    m_Changed = m_DeletionsPending = m_Resort = m_WriteAll = false;
    m_PairedLow = INT32_MAX;
    m_PairedHigh = -1;
    m_Lowest = 0;
    m_Highest = -1;
    m_EditOpen = false;
    m_Paired = false;
    m_OpenLeft = true;
    m_Touched.clear();
}

void CMidiBuffer::AddListener(CMidiBufListener* l) {
    if (l) m_Listeners.push_back(l);
}

void CMidiBuffer::RemoveListener(CMidiBufListener* l) {
    auto it = std::find(m_Listeners.begin(), m_Listeners.end(), l);
    if (it != m_Listeners.end()) m_Listeners.erase(it);
}

uint8_t CMidiBuffer::GetTrack(int32_t i) const { return Valid(i) ? uint8_t(m_Events[i].mje_Position.mep_Reserved) : 0; }
uint8_t CMidiBuffer::GetStatus(int32_t i) const { return Valid(i) ? StatusOf(m_Events[i]) : 0; }
uint8_t CMidiBuffer::GetData1(int32_t i) const { return Valid(i) ? Data1Of(m_Events[i]) : 0; }
uint8_t CMidiBuffer::GetData2(int32_t i) const { return Valid(i) ? Data2Of(m_Events[i]) : 0; }
void CMidiBuffer::CopyOut(MidiJobEvent* to, int32_t from, int32_t count) const {
    std::memcpy(to, m_Events + from, size_t(count) * 16);
    for (int32_t k = 0; k < count; ++k) to[k].mje_Reserved = StoredWordOf(m_Events[from + k]);
}

int32_t CMidiBuffer::GetPairId(int32_t i) const { return Valid(i) ? int32_t(m_Events[i].mje_Reserved) : 0; }
bool CMidiBuffer::IsSelected(int32_t i) const {
    return Valid(i) && (m_Events[i].mje_Position.mep_Reserved & kMidiEvSelected) != 0;
}

int32_t CMidiBuffer::GetEvent(int32_t i, MidiJobEvent* record) const {
    if (!Valid(i) || !record) return 0;
    *record = m_Events[i];
    EncodeTime(record, GetTime(i), false);
    return 1;
}

int32_t CMidiBuffer::FindPartner(int32_t i) const {
    if (!Valid(i)) return -1;
    const uint32_t id = m_Events[i].mje_Reserved;
    if (id == 0) return -1;
    // Only note events carry pair numbers; other kinds keep the file's own word there.
    if (IsNoteOn(m_Events[i])) {
        for (int32_t j = i + 1; j < m_Count; ++j)
            if (m_Events[j].mje_Reserved == id && IsNoteOff(m_Events[j])) return j;
    } else if (IsNoteOff(m_Events[i])) {
        for (int32_t j = i - 1; j >= 0; --j)
            if (m_Events[j].mje_Reserved == id && IsNoteOn(m_Events[j])) return j;
    }
    return -1;
}

int32_t CMidiBuffer::GetFirstTime() const { return m_Count > 0 ? GetTime(0) : m_Offset; }
int32_t CMidiBuffer::GetLastTime() const { return m_Count > 0 ? GetTime(m_Count - 1) : m_Offset + 1; }

int32_t CMidiBuffer::RoundUpToBar(int32_t t) const {
    const MidiMeter& m = GetMeter();
    const int64_t bar = int64_t(m.mm_TicksPerQuarter) * std::max<int64_t>(1, m.mm_BeatsPerBar);
    if (bar <= 0) return t;
    int64_t q = int64_t(t) / bar;
    if (q * bar < t) ++q;
    return int32_t(std::min<int64_t>(q * bar, INT32_MAX));
}

const MidiMeter& CMidiBuffer::GetMeter() const { return m_HasMeter ? m_Meter : kBuiltInMeter; }

void CMidiBuffer::EncodeTime(MidiJobEvent* record, int32_t t, bool relative) const {
    SetEventTime(relative ? int64_t(t) - m_Offset : int64_t(t), record, m_A, m_B);
}

void CMidiBuffer::Touch(int32_t i) {
    m_Changed = true;
    m_Touched.push_back(i);
    m_Lowest = std::min(m_Lowest, i);
    m_Highest = std::max(m_Highest, i);
}

bool CMidiBuffer::Grow() {
    const int32_t capacity = m_Capacity + 256;
    auto* grown = static_cast<MidiJobEvent*>(MyGlobalAlloc(capacity * 16, kMidiEditorMemType));
    if (!grown) return false;
    if (m_Count > 0) std::memcpy(grown, m_Events, size_t(m_Count) * 16);
    if (m_Events) MyGlobalFree(m_Events, m_Capacity * 16, kMidiEditorMemType);
    m_Events = grown;
    m_Capacity = capacity;
    return true;
}

int32_t CMidiBuffer::InsertEvent(int32_t t, uint8_t track) {
    if (!m_ObjArray) return -1;
    if (m_Count >= m_Capacity && !Grow()) return -1;
    const int32_t i = m_Count++;
    MidiJobEvent& e = m_Events[i];
    std::memset(&e, 0, sizeof e);
    EncodeTime(&e, t, true);
    Flags(e) = track;
    m_Resort = true;
    Touch(i);
    return i;
}

void CMidiBuffer::DeleteEvent(int32_t i) {
    if (!Valid(i)) return;
    Flags(m_Events[i]) |= kMidiEvDeleted;
    m_DeletionsPending = true;
    Touch(i);
}

void CMidiBuffer::SetTime(int32_t i, int32_t t) {
    if (!Valid(i) || GetTime(i) == t) return;
    EncodeTime(&m_Events[i], t, true);
    m_Resort = true;
    Touch(i);
}

void CMidiBuffer::SetTrack(int32_t i, uint8_t track) {
    if (!Valid(i) || GetTrack(i) == track) return;
    Flags(m_Events[i]) = uint16_t((Flags(m_Events[i]) & ~kMidiEvTrackMask) | track);
    Touch(i);
}

uint8_t& CMidiBuffer::MsgByte(int32_t i, int shift) {
    return reinterpret_cast<uint8_t*>(&m_Events[i].mje_Message)[shift];
}

void CMidiBuffer::SetStatus(int32_t i, uint8_t status) {
    if (!Valid(i) || GetStatus(i) == status) return;
    m_Events[i].mje_Message = (m_Events[i].mje_Message & ~0xFFu) | status;
    Touch(i);
}
void CMidiBuffer::SetData1(int32_t i, uint8_t value) {
    if (!Valid(i) || GetData1(i) == value) return;
    m_Events[i].mje_Message = (m_Events[i].mje_Message & ~0xFF00u) | uint32_t(value) << 8;
    Touch(i);
}
void CMidiBuffer::SetData2(int32_t i, uint8_t value) {
    if (!Valid(i) || GetData2(i) == value) return;
    m_Events[i].mje_Message = (m_Events[i].mje_Message & ~0xFF0000u) | uint32_t(value) << 16;
    Touch(i);
}

void CMidiBuffer::SetEventFields(int32_t i, int32_t t, uint8_t status, uint8_t data1, uint8_t data2, uint8_t track) {
    if (!Valid(i)) return;
    MidiJobEvent& e = m_Events[i];
    // A commit takes an event once however often it was touched: one touch for all fields.
    bool changed = false;
    if (GetTime(i) != t) {
        EncodeTime(&e, t, true);
        m_Resort = true;
        changed = true;
    }
    const uint32_t message = (e.mje_Message & ~0xFFFFFFu) | status | uint32_t(data1) << 8 | uint32_t(data2) << 16;
    if (message != e.mje_Message) {
        e.mje_Message = message;
        changed = true;
    }
    if (uint8_t(Flags(e)) != track) {
        Flags(e) = uint16_t((Flags(e) & ~kMidiEvTrackMask) | track);
        changed = true;
    }
    if (changed) Touch(i);
}

void CMidiBuffer::DeleteSelected() {
    BeginEdit();
    for (int32_t i = 0; i < m_Count; ++i)
        if (IsSelected(i)) DeleteEvent(i);
    EndEdit();
}

int32_t CMidiBuffer::UpdateCurrentEvent(int32_t t, uint8_t status, uint8_t data1, uint8_t data2) {
    if (!Valid(m_Current)) return 0;
    BeginEdit();
    SetTime(m_Current, t);
    SetStatus(m_Current, status);
    SetData1(m_Current, data1);
    SetData2(m_Current, data2);
    EndEdit();
    return 1;
}

void CMidiBuffer::EndEdit() {
    m_EditOpen = false;
    if (!m_Changed) return;
    int32_t first = m_Lowest;
    int32_t last = m_Highest;
    m_PassLowest = INT32_MAX;
    m_PassHighest = -1;
    // Pairing may add note-offs at the end; their commit is folded into this one.
    for (int pass = 0; pass < 4 && m_Changed; ++pass) {
        first = std::min({first, m_Lowest, m_PassLowest});
        last = std::max({last, m_Highest, m_PassHighest});
        if (Commit(pass + 1 < 4)) {
            // The further commit was made within this one: the notice names what it would have.
            first = std::min(first, m_PassLowest);
            last = std::max(last, m_PassHighest);
            m_PassLowest = INT32_MAX;
            m_PassHighest = -1;
        }
    }
    ForEachListener([first, last](CMidiBufListener* l) { l->EventsChanged(first, last); });
}

bool CMidiBuffer::Commit(bool mayFold) {
    const bool hadCurrent = Valid(m_Current);
    if (hadCurrent) Flags(m_Events[m_Current]) |= kMidiEvCurrent;
    // After a pairing only the edited events and their pairs can be out of place or unpaired:
    // a take is not sorted and paired anew for every edit (even a short one costs more so).
    const bool partial = m_Paired;
    m_Edited.clear();
    m_EditedAt.clear();
    if (!partial) m_Touched.clear();
    for (int32_t i : m_Touched) {
        if (!Valid(i) || (Flags(m_Events[i]) & kMidiEvEdited)) continue;
        Flags(m_Events[i]) |= kMidiEvEdited;
        m_EditedAt.push_back(i);
        if (m_Events[i].mje_Reserved != 0) m_Edited.push_back(m_Events[i].mje_Reserved);
    }
    m_Touched.clear();
    // The marks only keep an event from being taken twice above.
    m_EditedOpenOn = false;
    for (int32_t i : m_EditedAt) {
        MidiJobEvent& e = m_Events[i];
        Flags(e) &= uint16_t(~kMidiEvEdited);
        if (e.mje_Reserved == 0 && !(Flags(e) & kMidiEvDeleted) && IsNoteOn(e)) m_EditedOpenOn = true;
    }
    std::sort(m_EditedAt.begin(), m_EditedAt.end());
    if (m_DeletionsPending) {
        // Where the edited events that stay will be once the deleted ones are gone.
        int32_t gone = 0;
        size_t kept = 0;
        for (int32_t i : m_EditedAt) {
            if (Flags(m_Events[i]) & kMidiEvDeleted) ++gone;
            else m_EditedAt[kept++] = i - gone;
        }
        m_EditedAt.resize(kept);
    }
    if (m_DeletionsPending) {
        int32_t w = std::max(0, m_Lowest);
        for (int32_t r = w; r < m_Count; ++r) {
            if (Flags(m_Events[r]) & kMidiEvDeleted) continue;
            if (w != r) m_Events[w] = m_Events[r];
            ++w;
        }
        m_Count = w;
        m_Highest = m_Count - 1;
    }
    if (m_Resort) {
        if (partial) MergeEdited();
        else SortEventsByTime(m_Events, m_Count, m_A, &m_Lowest, m_Scale);
        m_Highest = m_Count - 1;
    } else if (m_Highest >= m_Lowest && m_Lowest < m_Count) {
        int32_t dirty = m_Highest - m_Lowest + 1;
        SortEventsByTime(m_Events + m_Lowest, std::min(m_Highest, m_Count - 1) - m_Lowest + 1, m_A, &dirty, m_Scale);
    }
    if (hadCurrent) {
        // Every event before the first changed position stayed where it was: so did the current
        // one if it lies there, and none of them is it otherwise.
        const int32_t was = m_Current;
        m_Current = -1;
        if (was < std::min(m_Lowest, m_Count)) {
            Flags(m_Events[was]) &= uint16_t(~kMidiEvCurrent);
            m_Current = was;
        } else {
            for (int32_t i = std::max(0, m_Lowest); i < m_Count; ++i) {
                if (Flags(m_Events[i]) & kMidiEvCurrent) {
                    Flags(m_Events[i]) &= uint16_t(~kMidiEvCurrent);
                    m_Current = i;
                    break;
                }
            }
        }
    }
    m_Changed = m_DeletionsPending = m_Resort = false;
    const int32_t kept = m_Count;
    const bool added = partial ? PairEdited() : PairNotes();
    const bool folded = added && mayFold && PairAddedOffs(kept);
    WriteBack();
    // Without memory for the array the further commit would have tried once more.
    if (folded && m_ObjArray && m_ObjSize && *m_ObjSize != m_Count * 16) WriteBack();
    m_ContentEnd = std::max(m_ContentEnd, RoundUpToBar(GetLastTime()));
    if (!added) {
        m_Lowest = m_Count;
        m_Highest = -1;
        m_PassLowest = INT32_MAX;
        m_PassHighest = -1;
        return false;
    }
    // The notice still names what this commit changed; the next one, for the note-offs added,
    // starts at them: all before is written back and in order.
    m_PassLowest = m_Lowest;
    m_PassHighest = m_Highest;
    m_Lowest = kept;
    m_Highest = m_Count - 1;
    if (!folded) return false;
    // That commit is made: it would have named these and left nothing changed.
    m_PassLowest = std::min(m_PassLowest, kept);
    m_PassHighest = std::max(m_PassHighest, m_Count - 1);
    m_Lowest = m_Count;
    m_Highest = -1;
    return true;
}

bool CMidiBuffer::PairAddedOffs(int32_t kept) {
    // The commit the added note-offs need, made here when it would move none of them. Its
    // pairing would find the numbers as they are (none of the new events has one, and the
    // counter is below a renumbering), start at the first open note-on, push exactly the open
    // note-ons this pairing left (every unnumbered note-on from there is one, and no unnumbered
    // note-off between pairs, as none did with these and more on the stack) and then meet the
    // note-offs at the end: this pairing's own stack, continued over them.
    if (kept <= 0 || kept >= m_Count || m_PairCounter >= kRenumberAbove) return false;
    size_t open = 0;
    for (int32_t on : m_PairStack) open += on >= 0;
    // Every open note-on has its note-off (a failed insert leaves some open for a further one).
    if (open != size_t(m_Count - kept)) return false;
    // The merge keeps them where they are only if none lies before the last kept event: a tick
    // longer than a millisecond can put the last time's encoding a tick early.
    const auto ticksOf = [a = m_A, c = m_Scale](const MidiJobEvent& e) { return EventTicksScaled(MidiEventMs(e), c, a, 1.0); };
    if (ticksOf(m_Events[kept]) < ticksOf(m_Events[kept - 1])) return false;
    uint32_t counter = m_PairCounter;
    PairFrom(kept, counter);
    m_PairCounter = counter;
    m_OpenLeft = false;
    // The further commit's own bookkeeping: it takes the new events as edited and clears them.
    m_Touched.clear();
    m_Changed = m_Resort = false;
    m_EditedOpenOn = false;
    return true;
}

void CMidiBuffer::MergeEdited() {
    // SortEventsByTime's stable order, by time and then position: the others are in that order
    // already, so each edited event goes in among them where its time and position put it.
    const std::vector<int32_t>& at = m_EditedAt;
    const size_t k = at.size();
    if (k == 0) return;
    if (k > 32) {
        SortEventsByTime(m_Events, m_Count, m_A, &m_Lowest, m_Scale);
        return;
    }
    const double a = m_A, c = m_Scale;
    const auto ticksOf = [a, c](const MidiJobEvent& e) { return EventTicksScaled(MidiEventMs(e), c, a, 1.0); };
    const auto keyOf = [](int32_t ticks, int32_t i) { return uint64_t(uint32_t(ticks) ^ 0x80000000u) << 32 | uint32_t(i); };
    std::vector<uint64_t>& keys = m_PairUses;
    keys.clear();
    for (int32_t i : at) keys.push_back(keyOf(ticksOf(m_Events[i]), i));
    std::sort(keys.begin(), keys.end());
    // The j-th other event's position: j and the edited positions at or before it. at[i] - i
    // does not fall with i, and is the count of others before at[i].
    std::vector<int32_t>& before = m_EditedTo;
    before.clear();
    for (size_t i = 0; i < k; ++i) before.push_back(at[i] - int32_t(i));
    const auto otherAt = [&before](int32_t j) {
        return j + int32_t(std::upper_bound(before.begin(), before.end(), j) - before.begin());
    };
    const int32_t others = m_Count - int32_t(k);
    std::vector<int32_t>& to = m_EditedDest;
    to.clear();
    int32_t from = m_Count;  // the first position whose event changes
    int32_t lo = 0;
    for (size_t i = 0; i < k; ++i) {
        int32_t hi = others;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const int32_t p = otherAt(mid);
            if (keyOf(ticksOf(m_Events[p]), p) < keys[i]) lo = mid + 1;
            else hi = mid;
        }
        const int32_t dest = lo + int32_t(i), was = int32_t(uint32_t(keys[i]));
        to.push_back(dest);
        if (dest != was) from = std::min(from, std::min(dest, was));
    }
    if (from == m_Count) return;
    std::vector<MidiJobEvent>& moving = m_Merged;
    moving.clear();
    for (size_t i = 0; i < k; ++i) moving.push_back(m_Events[int32_t(uint32_t(keys[i]))]);
    // The edited events from `from` on leave; the others close up.
    int32_t w = -1;
    for (size_t i = 0; i < k; ++i) {
        if (at[i] < from) continue;
        if (w < 0) w = at[i];
        const int32_t next = i + 1 < k ? at[i + 1] : m_Count;
        const int32_t n = next - at[i] - 1;
        if (n > 0) std::memmove(m_Events + w, m_Events + at[i] + 1, size_t(n) * 16);
        w += n;
    }
    // Then they come back from the end, each where it goes.
    int32_t end = m_Count;
    for (size_t i = k; i-- > 0 && to[i] >= from;) {
        const int32_t n = end - to[i] - 1;
        w -= n;
        if (n > 0) std::memmove(m_Events + to[i] + 1, m_Events + w, size_t(n) * 16);
        m_Events[to[i]] = moving[i];
        end = to[i];
    }
    m_Lowest = std::min(m_Lowest, from);
}

void CMidiBuffer::WriteBack() {
    if (!m_ObjArray || !m_ObjSize) return;
    const int32_t bytes = m_Count * 16;
    if (bytes != *m_ObjSize) {
        // What lies before the first changed position is the object's already.
        const auto keptOf = [this](const MidiJobEvent* array) {
            return m_WriteAll || !array ? 0 : std::clamp(std::min(m_Lowest, m_PairedLow), 0, std::min(m_Count, *m_ObjSize / 16));
        };
        // A block this buffer made keeps its room; any other has just the bytes it counts. The
        // heap's own size guards against another block made since at the same address.
        const int32_t room = *m_ObjArray == nullptr ? 0
                             : *m_ObjArray == m_ObjRoomBlock
                                 ? int32_t(std::min<size_t>(size_t(m_ObjRoomBytes), malloc_usable_size(*m_ObjArray)))
                                 : *m_ObjSize;
        if (m_Count > 0 && bytes <= room) {
            MidiJobEvent* array = *m_ObjArray;
            ObjRoomGuard(array, room, bytes);
            const int32_t kept = keptOf(array);
            CopyOut(array + kept, kept, m_Count - kept);
            MyGlobalRecount(bytes - *m_ObjSize, kMidiEventMemType);
            m_ObjRoomBlock = array;
            m_ObjRoomBytes = room;
            *m_ObjSize = bytes;
            m_WriteAll = false;
            m_PairedLow = INT32_MAX;
            m_PairedHigh = -1;
            return;
        }
        MidiJobEvent* fresh = nullptr;
        int32_t freshRoom = 0;
        if (m_Count > 0) {
            // The new array first: without memory the object keeps the events it had. Every
            // record is copied out, so it needs no zeroing. Room for further inserts, so that a
            // take edited note by note is not copied whole at every one.
            freshRoom = bytes + std::min(std::max(bytes / 2, 64 * 16), INT32_MAX - bytes) / 16 * 16;
            fresh = static_cast<MidiJobEvent*>(MyGlobalAllocUnfilled(freshRoom, kMidiEventMemType));
            if (!fresh) {
                ShowMessageId(kMsgNoMemoryForMidi, kMbOk);
                m_WriteAll = true;
                return;
            }
            const int32_t kept = keptOf(*m_ObjArray);
            if (kept > 0) std::memcpy(fresh, *m_ObjArray, size_t(kept) * 16);
            CopyOut(fresh + kept, kept, m_Count - kept);
            // The object counts the bytes it sees.
            MyGlobalRecount(bytes - freshRoom, kMidiEventMemType);
            ObjRoomGuard(fresh, freshRoom, bytes);
        }
        if (*m_ObjArray) MyGlobalFree(*m_ObjArray, *m_ObjSize, kMidiEventMemType);
        *m_ObjArray = fresh;
        *m_ObjSize = bytes;
        m_ObjRoomBlock = fresh;
        m_ObjRoomBytes = freshRoom;
    } else if (m_Count > 0 && *m_ObjArray) {
        const int32_t from = m_WriteAll ? 0 : std::max(0, std::min(m_Lowest, m_PairedLow));
        const int32_t to = m_WriteAll ? m_Count - 1 : std::min(std::max(m_Highest, m_PairedHigh), m_Count - 1);
        if (to >= from) CopyOut(*m_ObjArray + from, from, to - from + 1);
    }
    m_WriteAll = false;
    m_PairedLow = INT32_MAX;
    m_PairedHigh = -1;
}

void CMidiBuffer::ObjRoomGuard(MidiJobEvent* block, int32_t room, int32_t bytes) {
#ifdef KOR_OBJ_ROOM_GUARD
    // A reader past the bytes the object counts is still caught.
    ASAN_UNPOISON_MEMORY_REGION(block, size_t(bytes));
    if (room > bytes) ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(block) + bytes, size_t(room - bytes));
#else
    (void)block, (void)room, (void)bytes;
#endif
}

bool CMidiBuffer::PairNotes() {
    // Pair numbers are trusted only where exactly one note-on and one later matching note-off
    // share them: imported arrays keep other words in that field. The notes that carry one,
    // by number and then position (the tables are kept: a commit per edit made them anew).
    // Number and position in one word: one compare a step of the sort.
    std::vector<uint64_t>& uses = m_PairUses;
    uses.clear();
    for (int32_t i = 0; i < m_Count; ++i) {
        const MidiJobEvent& e = m_Events[i];
        if (e.mje_Reserved == 0 || !IsNote(e)) continue;
        uses.push_back(uint64_t(e.mje_Reserved) << 32 | uint32_t(i));
    }
    std::sort(uses.begin(), uses.end());
    bool renumbered = false;
    uint32_t counter = 0;
    ForEachPairGroup(uses, m_Events, [&](size_t g, size_t end, uint32_t id, bool valid) {
        if (valid) {
            counter = std::max(counter, id);
        } else {
            for (size_t k = g; k < end; ++k) m_Events[uint32_t(uses[k])].mje_Reserved = 0;
            renumbered = true;
        }
    });
    if (counter >= kRenumberAbove) {
        counter = 0;
        // Each note-on's number in order of the note-ons; a number without one becomes 0.
        std::vector<std::pair<uint32_t, uint32_t>>& fresh = m_PairFresh;
        fresh.clear();
        const auto find = [&fresh](uint32_t id) {
            return std::lower_bound(fresh.begin(), fresh.end(), std::pair<uint32_t, uint32_t>{id, 0});
        };
        for (int32_t i = 0; i < m_Count; ++i) {
            MidiJobEvent& e = m_Events[i];
            if (e.mje_Reserved == 0 || !IsNote(e)) continue;
            auto it = find(e.mje_Reserved);
            if (it == fresh.end() || it->first != e.mje_Reserved) it = fresh.insert(it, {e.mje_Reserved, 0});
            if (IsNoteOn(e)) it->second = ++counter;
            e.mje_Reserved = it->second;
        }
        renumbered = true;
    }
    return PairOpenNotes(counter, renumbered);
}

bool CMidiBuffer::PairEdited() {
    // PairNotes' outcome, from the groups of the edited events' numbers alone: every other
    // number still has its one note-on and later matching note-off, as the last pairing left
    // them (only edits move, add, remove or change notes).
    if (m_Edited.empty() && m_PairCounter < kRenumberAbove) {
        // No edited event had a number: the numbers are still the last pairing's, the highest
        // m_PairCounter (its pair is untouched), and only an edited note-on or one that pairing
        // left open lacks one.
        m_Paired = true;
        if (!m_OpenLeft && !m_EditedOpenOn) return false;
        // All before the first changed position is as that pairing left it, so the first such
        // note-on lies there or at its first open one. Pairing from there with none left to
        // pair is the scan's own outcome without one.
        return PairOpenNotes(m_PairCounter, false, std::max(0, m_OpenLeft ? std::min(m_FirstOpen, m_Lowest) : m_Lowest));
    }
    std::vector<uint32_t>& edited = m_Edited;
    std::sort(edited.begin(), edited.end());
    edited.erase(std::unique(edited.begin(), edited.end()), edited.end());
    std::vector<uint64_t>& uses = m_PairUses;
    uses.clear();
    uint32_t counter = 0;
    bool openOn = false;
    int32_t firstOpen = m_Count;  // the first note-on without a number, once the groups are judged
    // The edited numbers' low 6 bits: one test passes most notes without the search.
    uint64_t maybe = 0;
    for (uint32_t id : edited) maybe |= uint64_t(1) << (id & 63);
    for (int32_t i = 0; i < m_Count; ++i) {
        const MidiJobEvent& e = m_Events[i];
        // One switch an event, not a test of its kind and another of its number: a scan of every
        // event a commit.
        switch (MidiPairRole(e.mje_Message, e.mje_Reserved)) {
        case 1:
            if (!openOn) openOn = true, firstOpen = i;
            break;
        case 3: {
            const uint32_t id = e.mje_Reserved;
            if ((maybe >> (id & 63) & 1) != 0 && std::binary_search(edited.begin(), edited.end(), id))
                uses.push_back(uint64_t(id) << 32 | uint32_t(i));
            else
                counter = std::max(counter, id);
            break;
        }
        default: break;
        }
    }
    std::sort(uses.begin(), uses.end());
    const auto at = [&](size_t k) -> MidiJobEvent& { return m_Events[uint32_t(uses[k])]; };
    // A group judged invalid keeps its number in the table for now: a renumbering starts over.
    bool invalid = false;
    ForEachPairGroup(uses, m_Events, [&](size_t g, size_t end, uint32_t id, bool valid) {
        if (valid) {
            counter = std::max(counter, id);
        } else {
            invalid = true;
            for (size_t k = g; k < end; ++k)
                if (IsNoteOn(at(k))) openOn = true, firstOpen = std::min(firstOpen, int32_t(uint32_t(uses[k])));
        }
    });
    if (counter >= kRenumberAbove) return PairNotes();
    if (invalid)
        ForEachPairGroup(uses, m_Events, [&](size_t g, size_t end, uint32_t, bool valid) {
            if (!valid)
                for (size_t k = g; k < end; ++k) at(k).mje_Reserved = 0;
        });
    // Without a note-on lacking a number the full pass would pair nothing.
    if (!openOn) {
        m_PairCounter = counter;
        if (invalid) m_WriteAll = true;
        m_Paired = true;
        m_OpenLeft = false;
        return false;
    }
    return PairOpenNotes(counter, invalid, firstOpen);
}

void CMidiBuffer::PairFrom(int32_t first, uint32_t& counter) {
    std::vector<int32_t>& stack = m_PairStack;
    for (int32_t i = first; i < m_Count; ++i) {
        MidiJobEvent& e = m_Events[i];
        switch (MidiPairRole(e.mje_Message, e.mje_Reserved)) {
        case 1: stack.push_back(i); break;
        case 2: {
            const uint32_t key = NoteKey(e);
            for (size_t s = stack.size(); s-- > 0;) {
                if (stack[s] < 0 || NoteKey(m_Events[stack[s]]) != key) continue;
                m_Events[stack[s]].mje_Reserved = e.mje_Reserved = ++counter;
                // Only these two events' words change: the write-back need not take them all.
                m_PairedLow = std::min(m_PairedLow, stack[s]);
                m_PairedHigh = std::max(m_PairedHigh, i);
                stack[s] = -1;
                break;
            }
            while (!stack.empty() && stack.back() < 0) stack.pop_back();
            break;
        }
        default: break;
        }
    }
}

bool CMidiBuffer::PairOpenNotes(uint32_t counter, bool renumbered, int32_t first) {
    std::vector<int32_t>& stack = m_PairStack;
    stack.clear();
    PairFrom(first, counter);
    m_PairCounter = counter;
    if (renumbered) m_WriteAll = true;
    m_Paired = true;
    bool added = false;
    bool open = false;
    // The stack holds the open note-ons in order: the first left is the first open.
    for (int32_t on : stack)
        if (on >= 0) {
            open = true;
            m_FirstOpen = on;
            break;
        }
    m_OpenLeft = open;
    if (!open) return false;
    const int32_t lastTime = GetLastTime();
    const int32_t release = std::clamp(svc::settings::IniGetInt("Midi", "DefOffRelease", 64), 0, 127);
    for (int32_t on : stack) {
        if (on < 0) continue;
        const MidiJobEvent note = m_Events[on];
        const int32_t off = InsertEvent(lastTime, uint8_t(note.mje_Position.mep_Reserved));
        if (off < 0) break;
        m_Events[off].mje_Message = uint32_t(0x80 | (StatusOf(note) & 0x0F)) | uint32_t(Data1Of(note)) << 8 |
                                    uint32_t(release) << 16;
        added = true;
    }
    return added;
}

void CMidiBuffer::BeginNotify() {
    if (m_NotifyDepth++ == 0) {
        m_SelLowest = INT32_MAX;
        m_SelHighest = -1;
    }
}

void CMidiBuffer::EndNotify() {
    if (m_NotifyDepth == 0 || --m_NotifyDepth > 0) return;
    if (m_SelHighest < m_SelLowest) return;
    ForEachListener([this](CMidiBufListener* l) { l->SelectionChanged(m_SelLowest, m_SelHighest); });
}

void CMidiBuffer::Select(int32_t i, bool on) {
    if (!Valid(i) || IsSelected(i) == on) return;
    uint16_t& f = Flags(m_Events[i]);
    f = on ? uint16_t(f | kMidiEvSelected) : uint16_t(f & ~kMidiEvSelected);
    // The object's array holds the selected bits too.
    if (m_ObjArray && *m_ObjArray && m_ObjSize && i < *m_ObjSize / 16)
        (*m_ObjArray)[i].mje_Position.mep_Reserved = uint16_t(f & ~kTransientMarks);
    m_SelLowest = std::min(m_SelLowest, i);
    m_SelHighest = std::max(m_SelHighest, i);
}

void CMidiBuffer::SelectAll() {
    BeginNotify();
    for (int32_t i = 0; i < m_Count; ++i) Select(i, true);
    if (m_Count > 0) m_SelLowest = 0, m_SelHighest = m_Count - 1;
    EndNotify();
}

void CMidiBuffer::DeselectAll() {
    BeginNotify();
    for (int32_t i = 0; i < m_Count; ++i) Select(i, false);
    if (m_Count > 0) m_SelLowest = 0, m_SelHighest = m_Count - 1;
    EndNotify();
}
