#include "midi/EditorData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/services/SettingsService.h"

namespace {

int32_t ValidDivisor(int32_t d) { return (d == 1 || d == 2 || d == 4 || d == 8 || d == 16) ? d : 0; }

void EraseFrom(std::vector<MidiNote*>& v, MidiNote* n) {
    auto it = std::find(v.begin(), v.end(), n);
    if (it != v.end()) v.erase(it);
}

// Room for n, growing as push_back would but from a few at once: an exact reserve at every
// load would copy a list that gains a note at each edit every time.
template <typename T>
void Reserve(std::vector<T>& v, size_t n, size_t least = 8) {
    if (n > v.capacity()) v.reserve(std::max({n, v.capacity() * 2, least}));
}

// The note's two events already say what the write-back would set (and both are selected if
// it is): most notes of an edit are not the ones edited, and a call per field cost more. Its
// indexes are not negative. The fields are told apart as one word each, not a test per field:
// every write-back asks it of every note in its range.
bool HoldsNote(const CMidiBuffer& b, const MidiNote& n) {
    if (((b.Count() - 1 - n.mn_On) | (b.Count() - 1 - n.mn_Off)) < 0) return false;
    const MidiJobEvent& on = b.Events()[n.mn_On];
    const MidiJobEvent& off = b.Events()[n.mn_Off];
    const uint32_t common = uint32_t(n.mn_Channel) | uint32_t(n.mn_Note) << 8;
    const uint32_t messages = ((on.mje_Message ^ (0x90u | common | uint32_t(n.mn_OnVelocity) << 16)) |
                               (off.mje_Message ^ (0x80u | common | uint32_t(n.mn_OffVelocity) << 16))) &
                              0xFFFFFFu;
    const uint32_t onFlags = on.mje_Position.mep_Reserved, offFlags = off.mje_Position.mep_Reserved;
    static_assert(kMidiEvSelected == 1 << 14 && kNoteSelected == 1, "selected bits");
    const uint32_t selected = (n.mn_Flags & kNoteSelected) << 14;
    const uint32_t tracks = ((onFlags ^ n.mn_Track) | (offFlags ^ n.mn_Track)) & 0xFFu;
    if ((messages | tracks | (selected & ~(onFlags & offFlags))) != 0) return false;
    return ((b.GetTime(n.mn_On) ^ n.mn_Start) | (b.GetTime(n.mn_Off) ^ n.mn_End)) == 0;
}

}  // namespace

CEditorData::CEditorData() {
    m_StartDivisor = ValidDivisor(svc::settings::IniGetInt("Midi", "StartQuant", 4));
    m_LengthDivisor = ValidDivisor(svc::settings::IniGetInt("Midi", "LengthQuant", 4));
}

CEditorData::~CEditorData() {
    if (m_Buffer) m_Buffer->RemoveListener(this);
    ClearNotes();
    char text[16];
    std::snprintf(text, sizeof text, "%d", m_StartDivisor);
    svc::settings::IniWriteString("Midi", "StartQuant", text);
    std::snprintf(text, sizeof text, "%d", m_LengthDivisor);
    svc::settings::IniWriteString("Midi", "LengthQuant", text);
}

void CEditorData::Attach(CMidiBuffer* buffer, QuantizeParams* params) {
    if (m_Buffer) m_Buffer->RemoveListener(this);
    m_Buffer = buffer;
    m_Params = params;
    if (m_Buffer) m_Buffer->AddListener(this);
}

void CEditorData::RemoveChangeListener(ChangeListener* l) {
    auto it = std::find(m_ChangeListeners.begin(), m_ChangeListeners.end(), l);
    if (it != m_ChangeListeners.end()) m_ChangeListeners.erase(it);
}

void CEditorData::SetDivisors(int32_t start, int32_t length) {
    m_StartDivisor = ValidDivisor(start);
    m_LengthDivisor = ValidDivisor(length);
}

void CEditorData::EventsChanged(int32_t, int32_t) { Reload(); }

void CEditorData::SelectionChanged(int32_t, int32_t) {
    for (MidiNote* n : m_Selection) n->mn_Flags &= ~kNoteSelected;
    m_Selection.clear();
    RebuildSelection();
}

void CEditorData::Reload() {
    ClearNotes();
    LoadNotes();
}

void CEditorData::ClearNotes() {
    m_Selection.clear();
    size_t notes = 0;
    for (int32_t k = NextList(0); k < 128; k = NextList(k + 1)) notes += m_Lists[k].size();
    Reserve(m_Spare, m_Spare.size() + notes);
    for (int32_t k = NextList(0); k < 128; k = NextList(k + 1)) {
        auto& list = m_Lists[k];
        if (!list.empty()) m_Spare.insert(m_Spare.end(), list.begin(), list.end());
        list.clear();
    }
    m_Filled[0] = m_Filled[1] = 0;
}

void CEditorData::Filled(int32_t k) { m_Filled[(k >> 6) & 1] |= uint64_t(1) << (k & 63); }

int32_t CEditorData::NextList(int32_t k) const {
    for (; k < 128; k = (k | 63) + 1) {
        const uint64_t bits = m_Filled[k >> 6] >> (k & 63);
        if (bits) return k + __builtin_ctzll(bits);
    }
    return 128;
}

MidiNote* CEditorData::TakeNote() {
    if (m_Spare.empty()) {
        // A block of notes at a time, twice as many as before (a take's first load wants one
        // per note): an allocation for many. Without memory for a block, one note.
        size_t count = std::max<size_t>(16, m_BlockNotes);
        MidiNote* block = new (std::nothrow) MidiNote[count];
        if (!block) block = new (std::nothrow) MidiNote[count = 1];
        if (!block) return nullptr;
        m_Blocks.emplace_back(block);
        m_BlockNotes += count;
        Reserve(m_Spare, count - 1);
        for (size_t k = count; k-- > 1;) m_Spare.push_back(block + k);
        return block;
    }
    MidiNote* n = m_Spare.back();
    m_Spare.pop_back();
    *n = MidiNote{};
    return n;
}

void CEditorData::LoadNotes() {
    if (!m_Buffer) return;
    const CMidiBuffer& b = *m_Buffer;
    // With no notes before, the lists hold the loaded ones alone, and ValidateNotes need visit
    // them only if one of them is not whole.
    const bool alone = (m_Filled[0] | m_Filled[1]) == 0;
    // Each note-on's partner as FindPartner finds it, the next note-off with its pair number, in
    // one pass: the loaded notes still waiting for one, chained by pair number in open slots
    // (number << 32 | chain head + 1; kept from one load to the next, as are the notes).
    std::vector<MidiNote*>& loaded = m_Loaded;
    std::vector<int32_t>& next = m_LoadedNext;
    std::vector<uint64_t>& slots = m_PairSlots;
    loaded.clear();
    next.clear();
    // At most a note per event: the tables are kept, so they grow at the first loads alone.
    Reserve(loaded, size_t(b.Count()), 64);
    Reserve(next, size_t(b.Count()), 64);
    size_t size = 16;
    while (size < size_t(b.Count()) * 2) size *= 2;
    // Cleared as bytes: the vector's own fill is traced code, run at every load.
    if (slots.size() < size) slots.resize(size);
    std::memset(slots.data(), 0, size * sizeof slots[0]);
    const auto slot = [&slots, mask = size - 1](uint32_t id) -> uint64_t& {
        size_t h = (id * 0x9E3779B1u) & mask;
        while (slots[h] != 0 && uint32_t(slots[h] >> 32) != id) h = (h + 1) & mask;
        return slots[h];
    };
    // Read straight from the buffer's events: a commit reloads every note.
    const MidiJobEvent* events = b.Events();
    const int32_t count = b.Count();
    // A note-off closes the notes waiting for its number. Its slot keeps the number even where
    // none was waiting: the slot is then one that number would have claimed, and no table of a
    // load fills up (a slot per number at most, and twice as many slots as events).
    const auto close = [&](int32_t i, uint32_t id) {
        uint64_t& s = slot(id);
        for (int32_t k = int32_t(uint32_t(s)) - 1; k >= 0; k = next[size_t(k)]) loaded[size_t(k)]->mn_Off = i;
        s = uint64_t(id) << 32;
    };
    // Up to the first note-on there is no note for (without memory): after it, note-offs alone.
    const int32_t stop = [&] {
        for (int32_t i = 0; i < count; ++i) {
            const MidiJobEvent& e = events[i];
            const uint32_t id = e.mje_Reserved;
            // One switch tells every event's role (the tests of its number, kind, velocity and
            // note number were most of a reload's traced compares).
            switch (EditorLoadsAs(e.mje_Message, id)) {
            case 1: {
                MidiNote* n = TakeNote();
                if (!n) return i;
                n->mn_On = i;
                n->mn_Off = -1;
                n->mn_Start = b.GetTime(i);
                n->mn_Note = uint8_t(e.mje_Message >> 8);
                n->mn_OnVelocity = uint8_t(e.mje_Message >> 16);
                n->mn_Channel = uint8_t(e.mje_Message) & 0x0F;
                n->mn_Track = uint8_t(e.mje_Position.mep_Reserved);
                uint64_t& s = slot(id);
                next.push_back(int32_t(uint32_t(s)) - 1);
                s = uint64_t(id) << 32 | uint32_t(loaded.size() + 1);
                loaded.push_back(n);
                break;
            }
            case 2: close(i, id); break;
            default: break;
            }
        }
        return count;
    }();
    for (int32_t i = stop + 1; i < count; ++i)
        if (EditorLoadsAs(events[i].mje_Message, events[i].mje_Reserved) == 2) close(i, events[i].mje_Reserved);
    // One pass over the loaded notes: the lists and the selection are kept from one load to the
    // next, so they grow at the first loads alone. ValidateNotes' test of a whole note is told
    // by the sign of one word for all notes: a negative field or an end before its start sets it.
    uint64_t broken = 0;
    for (MidiNote* n : loaded) {
        const int32_t off = n->mn_Off;
        uint16_t flags = events[n->mn_On].mje_Position.mep_Reserved;
        if (off >= 0) {
            n->mn_End = b.GetTime(off);
            n->mn_OffVelocity = uint8_t(events[off].mje_Message >> 16);
            flags |= events[off].mje_Position.mep_Reserved;
        } else {
            n->mn_End = -1;
            n->mn_OffVelocity = 64;
        }
        // The selected bit moved down to the note's, without a test.
        static_assert(kMidiEvSelected == 1 << 14 && kNoteSelected == 1, "selected bits");
        n->mn_Flags |= uint32_t(flags) >> 14 & 1;
        broken |= uint64_t(int64_t(n->mn_Start | n->mn_End | n->mn_On | n->mn_Off)) |
                  uint64_t(int64_t(n->mn_End) - n->mn_Start);
        m_Lists[n->mn_Note].push_back(n);
        Filled(n->mn_Note);
        if (n->mn_Flags & kNoteSelected) m_Selection.push_back(n);
    }
    if (alone && int64_t(broken) >= 0) {
        // Its walk would pass every note (each in the list of its number) and mend none.
        m_Buffer->BeginEdit();
        m_Buffer->EndEdit();
    } else {
        ValidateNotes();
    }
    NotifyChanged();
}

void CEditorData::ValidateNotes() {
    if (!m_Buffer) return;
    CMidiBuffer& b = *m_Buffer;
    b.BeginEdit();
    for (int32_t k = NextList(0); k < 128; k = NextList(k + 1)) {
        for (MidiNote* n : m_Lists[k]) {
            n->mn_Note = uint8_t(k);
            // A loaded note has both events and its times: one test passes it.
            if ((n->mn_Start | n->mn_End | n->mn_On | n->mn_Off) >= 0 && n->mn_End >= n->mn_Start) continue;
            if (n->mn_Start < 0) n->mn_Start = n->mn_End >= 0 ? n->mn_End - 23 : 0;
            if (n->mn_End < 0) n->mn_End = n->mn_Start + 23;
            if (n->mn_On < 0) n->mn_On = InsertNoteOn(n->mn_Note, n->mn_Start, n->mn_Channel, n->mn_OnVelocity, n->mn_Track);
            if (n->mn_Off < 0)
                n->mn_Off = InsertNoteOff(n->mn_Note, n->mn_End, n->mn_Channel, n->mn_OffVelocity, n->mn_Track);
            if (n->mn_End < n->mn_Start) {
                std::swap(n->mn_Start, n->mn_End);
                b.SetTime(n->mn_On, n->mn_Start);
                b.SetTime(n->mn_Off, n->mn_End);
            }
        }
    }
    // A commit here reloads the notes through EventsChanged.
    b.EndEdit();
}

bool CEditorData::IsFilteredOut(const MidiNote* n) const {
    return (m_TrackFilter != 255 && m_TrackFilter != n->mn_Track) ||
           (m_ChannelFilter != 255 && m_ChannelFilter != n->mn_Channel);
}

MidiNote* CEditorData::FindNoteAt(int32_t time, int32_t noteNumber, bool filtered) const {
    if (noteNumber < 0 || noteNumber > 127) return nullptr;
    for (MidiNote* n : m_Lists[noteNumber]) {
        if (n->mn_Start > time) break;
        if (time <= n->mn_End && !(filtered && IsFilteredOut(n))) return n;
    }
    return nullptr;
}

MidiNote* CEditorData::FindNoteInRange(int32_t from, int32_t to, int32_t noteNumber, bool filtered) const {
    if (noteNumber < 0 || noteNumber > 127) return nullptr;
    for (MidiNote* n : m_Lists[noteNumber])
        if (n->mn_Start < to && n->mn_End > from && !(filtered && IsFilteredOut(n))) return n;
    return nullptr;
}

bool CEditorData::HasNoteIn(int32_t from, int32_t length, int32_t firstList, int32_t listCount, int32_t channel,
                            int32_t track) const {
    for (int32_t k = std::max(0, firstList); k < std::min(128, firstList + listCount); ++k)
        for (const MidiNote* n : m_Lists[k])
            if (n->mn_Start < from + length && n->mn_End >= from && (channel == -1 || channel == n->mn_Channel) &&
                (track == -1 || track == n->mn_Track))
                return true;
    return false;
}

MidiNote* CEditorData::FindCurrentNote() const {
    if (!m_Buffer) return nullptr;
    const int32_t cur = m_Buffer->GetCurrentEvent();
    if (cur < 0) return nullptr;
    for (MidiNote* n : m_Lists[m_Buffer->GetData1(cur) & 127])
        if (n->mn_On == cur || n->mn_Off == cur) return n;
    for (MidiNote* n : m_Selection)
        if (n->mn_On == cur || n->mn_Off == cur) return n;
    return nullptr;
}

bool CEditorData::GetCurrentNoteEvents(MidiJobEvent* first, MidiJobEvent* second) const {
    if (!m_Buffer || !first || !second || m_Buffer->GetCurrentEvent() < 0) return false;
    const int32_t cur = m_Buffer->GetCurrentEvent();
    *second = {};
    const MidiNote* n = FindCurrentNote();
    if (!n) return m_Buffer->GetEvent(cur, first) != 0;
    auto build = [&](MidiJobEvent* r, bool on) {
        *r = {};
        m_Buffer->EncodeTime(r, on ? n->mn_Start : n->mn_End, false);
        r->mje_Position.mep_Reserved = n->mn_Track;
        r->mje_Message = uint32_t((on ? 0x90 : 0x80) | n->mn_Channel) | uint32_t(n->mn_Note) << 8 |
                         uint32_t(on ? n->mn_OnVelocity : n->mn_OffVelocity) << 16;
        r->mje_Reserved = uint32_t(m_Buffer->GetPairId(on ? n->mn_On : n->mn_Off));
    };
    const bool currentIsOn = n->mn_On == cur;
    build(first, currentIsOn);
    build(second, !currentIsOn);
    return true;
}

int32_t CEditorData::LowestSelectedNote() const {
    int32_t v = 255;
    for (const MidiNote* n : m_Selection) v = std::min<int32_t>(v, n->mn_Note);
    return v;
}

int32_t CEditorData::HighestSelectedNote() const {
    if (m_Selection.empty()) return 255;
    int32_t v = 0;
    for (const MidiNote* n : m_Selection) v = std::max<int32_t>(v, n->mn_Note);
    return v;
}

bool CEditorData::ClearSelection(bool notify) {
    const bool any = !m_Selection.empty();
    for (MidiNote* n : m_Selection) n->mn_Flags &= ~kNoteSelected;
    m_Selection.clear();
    if (notify && m_Buffer) m_Buffer->DeselectAll();
    return any;
}

void CEditorData::SelectNote(MidiNote* n) {
    if (!n) return;
    if (!(n->mn_Flags & kNoteSelected)) {
        n->mn_Flags |= kNoteSelected;
        m_Selection.push_back(n);
    }
    if (!m_Buffer) return;
    m_Buffer->BeginNotify();
    m_Buffer->Select(n->mn_On, true);
    m_Buffer->Select(n->mn_Off, true);
    m_Buffer->EndNotify();
}

void CEditorData::DeselectNote(MidiNote* n) {
    if (!n) return;
    EraseFrom(m_Selection, n);
    n->mn_Flags &= ~kNoteSelected;
    if (!m_Buffer) return;
    m_Buffer->BeginNotify();
    m_Buffer->Select(n->mn_On, false);
    m_Buffer->Select(n->mn_Off, false);
    m_Buffer->EndNotify();
}

void CEditorData::SelectRange(int32_t from, int32_t to, int32_t noteNumber) {
    if (noteNumber < 0 || noteNumber > 127 || !m_Buffer) return;
    m_Buffer->BeginNotify();
    // The notice that may rebuild the list comes at the end, after the walk (each selected
    // note's own notice waits for this one): the list itself is walked, not a copy made at
    // every drag of a selection frame.
    for (MidiNote* n : m_Lists[noteNumber]) {
        if (n->mn_Start > to) break;
        if (!(n->mn_Flags & kNoteSelected) && n->mn_End >= from && !IsFilteredOut(n)) SelectNote(n);
    }
    m_Buffer->EndNotify();
}

void CEditorData::DeselectOutside(int32_t lowestNote, int32_t highestNote, int32_t from, int32_t to) {
    if (!m_Buffer) return;
    m_Buffer->BeginNotify();
    const std::vector<MidiNote*> selected = m_Selection;
    for (MidiNote* n : selected)
        if (n->mn_Note < lowestNote || n->mn_Note > highestNote || n->mn_Start < from || n->mn_End > to ||
            IsFilteredOut(n))
            DeselectNote(n);
    m_Buffer->EndNotify();
}

void CEditorData::RebuildSelection() {
    if (m_Buffer) {
        for (int32_t k = NextList(0); k < 128; k = NextList(k + 1))
            for (MidiNote* n : m_Lists[k])
                if (!(n->mn_Flags & kNoteSelected) && (m_Buffer->IsSelected(n->mn_On) || m_Buffer->IsSelected(n->mn_Off))) {
                    n->mn_Flags |= kNoteSelected;
                    m_Selection.push_back(n);
                }
    }
    NotifyChanged();
}

void CEditorData::MakeCurrent(MidiNote* n) {
    if (!m_Buffer) return;
    if (!n) {
        m_Buffer->SetCurrentEvent(-1);
    } else if (n->mn_On < 0) {
        n->mn_Flags |= kNoteMakeCurrent;
        m_Buffer->SetCurrentEvent(-1);
    } else {
        m_Buffer->SetCurrentEvent(n->mn_On);
    }
}

void CEditorData::Insert(MidiNote* n) {
    auto& list = m_Lists[n->mn_Note & 127];
    Reserve(list, list.size() + 1);
    auto it = std::find_if(list.begin(), list.end(), [&](const MidiNote* o) { return o->mn_Start > n->mn_Start; });
    list.insert(it, n);
    Filled(n->mn_Note & 127);
}

void CEditorData::Unlink(MidiNote* n) { EraseFrom(m_Lists[n->mn_Note & 127], n); }

MidiNote* CEditorData::CreateNote(int32_t start, int32_t end, uint8_t noteNumber, uint8_t channel, uint8_t onVelocity,
                                  uint8_t offVelocity, uint8_t track) {
    MidiNote* n = TakeNote();
    if (!n) return nullptr;
    n->mn_Start = start;
    n->mn_End = end;
    n->mn_Note = noteNumber & 127;
    n->mn_Channel = channel & 15;
    n->mn_OnVelocity = onVelocity;
    n->mn_OffVelocity = offVelocity;
    n->mn_Track = track;
    SnapNote(n);
    Insert(n);
    NotifyChanged();
    return n;
}

void CEditorData::SetNoteTimes(MidiNote* n, int32_t start, int32_t end) {
    if (!n) return;
    n->mn_Start = start;
    n->mn_End = end;
    SnapNote(n);
    // Back into start order wherever it now belongs (a drag may pass many notes).
    Unlink(n);
    Insert(n);
    NotifyChanged();
}

void CEditorData::MoveNoteToPitch(MidiNote* n, int32_t noteNumber) {
    if (!n || noteNumber < 0 || noteNumber > 127) return;
    Unlink(n);
    n->mn_Note = uint8_t(noteNumber);
    auto& list = m_Lists[noteNumber];
    Reserve(list, list.size() + 1);
    auto it = std::find_if(list.begin(), list.end(), [&](const MidiNote* o) { return o->mn_Start >= n->mn_Start; });
    list.insert(it, n);
    Filled(noteNumber);
    NotifyChanged();
}

void CEditorData::TransposeSelection(int32_t delta) {
    for (MidiNote* n : std::vector<MidiNote*>(m_Selection)) MoveNoteToPitch(n, std::clamp(n->mn_Note + delta, 0, 127));
    NotifyChanged();
}

void CEditorData::ShiftSelection(int32_t delta) {
    if (!m_Buffer) return;
    for (MidiNote* n : std::vector<MidiNote*>(m_Selection)) {
        if (n->mn_On < 0 || n->mn_Off < 0) break;
        SetNoteTimes(n, m_Buffer->GetTime(n->mn_On) + delta, m_Buffer->GetTime(n->mn_Off) + delta);
    }
    NotifyChanged();
}

void CEditorData::ResizeSelection(int32_t delta) {
    if (!m_Buffer) return;
    for (MidiNote* n : std::vector<MidiNote*>(m_Selection)) {
        if (n->mn_On < 0 || n->mn_Off < 0) break;
        SetNoteTimes(n, n->mn_Start, m_Buffer->GetTime(n->mn_Off) + delta);
    }
    NotifyChanged();
}

void CEditorData::DuplicateSelection() {
    for (MidiNote* n : std::vector<MidiNote*>(m_Selection)) {
        if (n->mn_On < 0 || n->mn_Off < 0) break;
        CreateNote(n->mn_Start, n->mn_End, n->mn_Note, n->mn_Channel, n->mn_OnVelocity, n->mn_OffVelocity, n->mn_Track);
    }
    NotifyChanged();
}

void CEditorData::WriteNoteEvents(MidiNote* n, int32_t start, int32_t end, uint8_t noteNumber, uint8_t channel,
                                  uint8_t onVelocity, uint8_t offVelocity, uint8_t track) {
    if (!n || !m_Buffer) return;
    CMidiBuffer& b = *m_Buffer;
    b.BeginEdit();
    b.SetTime(n->mn_On, start);
    b.SetTrack(n->mn_On, track);
    b.SetStatus(n->mn_On, uint8_t(0x90 | (channel & 15)));
    b.SetData1(n->mn_On, noteNumber);
    b.SetData2(n->mn_On, onVelocity);
    b.SetTime(n->mn_Off, end);
    b.SetTrack(n->mn_Off, track);
    b.SetStatus(n->mn_Off, uint8_t(0x80 | (channel & 15)));
    b.SetData1(n->mn_Off, noteNumber);
    b.SetData2(n->mn_Off, offVelocity);
    b.EndEdit();
}

int32_t CEditorData::InsertNoteOn(uint8_t noteNumber, int32_t time, uint8_t channel, uint8_t velocity, uint8_t track) {
    if (!m_Buffer) return -1;
    const int32_t i = m_Buffer->InsertEvent(time, track);
    if (i < 0) return -1;
    m_Buffer->SetStatus(i, uint8_t(0x90 | (channel & 15)));
    m_Buffer->SetData1(i, noteNumber);
    m_Buffer->SetData2(i, velocity);
    return i;
}

int32_t CEditorData::InsertNoteOff(uint8_t noteNumber, int32_t time, uint8_t channel, uint8_t velocity, uint8_t track) {
    if (!m_Buffer) return -1;
    const int32_t i = m_Buffer->InsertEvent(time, track);
    if (i < 0) return -1;
    m_Buffer->SetStatus(i, uint8_t(0x80 | (channel & 15)));
    m_Buffer->SetData1(i, noteNumber);
    m_Buffer->SetData2(i, velocity);
    return i;
}

void CEditorData::BeginNoteEdit(int32_t lowestNote, int32_t highestNote) {
    if (m_EditDepth < 255) ++m_EditDepth;
    m_EditLowest = std::clamp(lowestNote, 0, 127);
    m_EditHighest = std::clamp(highestNote, 0, 127);
}

void CEditorData::EndNoteEdit() {
    if (m_EditDepth == 0) return;
    if (m_EditDepth == 1) WriteBack();
    --m_EditDepth;
    if (m_EditDepth == 0) m_EditLowest = m_EditHighest = -1;
}

void CEditorData::WriteBack() {
    if (!m_Buffer || m_EditLowest < 0) return;
    CMidiBuffer& b = *m_Buffer;
    b.BeginNotify();
    b.BeginEdit();
    for (int32_t k = NextList(m_EditLowest); k <= m_EditHighest; k = NextList(k + 1)) {
        for (MidiNote* n : m_Lists[k]) {
            // A note with both events passes one test.
            if ((n->mn_On | n->mn_Off) < 0) {
                if (n->mn_On < 0) {
                    n->mn_On = InsertNoteOn(n->mn_Note, n->mn_Start, n->mn_Channel, n->mn_OnVelocity, n->mn_Track);
                    if ((n->mn_Flags & kNoteMakeCurrent) && n->mn_On >= 0) {
                        n->mn_Flags &= ~kNoteMakeCurrent;
                        b.SetCurrentEvent(n->mn_On);
                    }
                }
                if (n->mn_Off < 0)
                    n->mn_Off = InsertNoteOff(n->mn_Note, n->mn_End, n->mn_Channel, n->mn_OffVelocity, n->mn_Track);
                if ((n->mn_On | n->mn_Off) < 0) continue;
            }
            if (HoldsNote(b, *n)) continue;
            b.SetEventFields(n->mn_On, n->mn_Start, uint8_t(0x90 | n->mn_Channel), n->mn_Note, n->mn_OnVelocity, n->mn_Track);
            // One event for both (none such is loaded) takes the note-on's fields alone.
            if (n->mn_Off != n->mn_On)
                b.SetEventFields(n->mn_Off, n->mn_End, uint8_t(0x80 | n->mn_Channel), n->mn_Note, n->mn_OffVelocity, n->mn_Track);
            if (n->mn_Flags & kNoteSelected) {
                b.Select(n->mn_On, true);
                b.Select(n->mn_Off, true);
            }
        }
    }
    // The commit reloads every note (indexes change with the sort).
    b.EndEdit();
    b.EndNotify();
}

void CEditorData::QuantizeSelection() {
    if (m_StartDivisor == 0 && m_LengthDivisor == 0) return;
    const bool snap = m_SnapActive;
    m_SnapActive = true;
    if (!m_Selection.empty()) {
        BeginNoteEdit(LowestSelectedNote(), HighestSelectedNote());
        for (MidiNote* n : std::vector<MidiNote*>(m_Selection)) SetNoteTimes(n, n->mn_Start, n->mn_End);
    } else {
        BeginNoteEdit(0, 127);
        for (int32_t k = NextList(0); k < 128; k = NextList(k + 1))
            for (MidiNote* n : std::vector<MidiNote*>(m_Lists[k])) SetNoteTimes(n, n->mn_Start, n->mn_End);
    }
    EndNoteEdit();
    m_SnapActive = snap;
}

QuantizeParams CEditorData::Params() const {
    // Every snap asks it, several times a note: the built-in settings only when none are given.
    if (m_Params) return *m_Params;
    QuantizeParams p;
    ResetQuantizeParams(&p);
    return p;
}

QuantizeParams CEditorData::GridParams() const {
    QuantizeParams p = Params();
    p.qp_Strength = 1.0f;
    p.qp_Window = 1.0f;
    return p;
}

int32_t CEditorData::SnapStart(int32_t t) const {
    if (!m_SnapActive || !m_Buffer) return t;
    const QuantizeParams p = Params();
    return QuantizeTick(t, m_StartDivisor, &p, &m_Buffer->GetMeter());
}

int32_t CEditorData::SnapLength(int32_t length) const {
    if (!m_SnapActive || !m_Buffer) return length;
    const QuantizeParams p = Params();
    return QuantizeTick(length, m_LengthDivisor, &p, &m_Buffer->GetMeter());
}

int32_t CEditorData::SnapToGrid(int32_t t) const {
    if (!m_SnapActive || !m_Buffer) return t;
    const QuantizeParams p = GridParams();
    return QuantizeTick(t, m_StartDivisor, &p, &m_Buffer->GetMeter());
}

int32_t CEditorData::Step(int32_t divisor, const QuantizeParams& p) const {
    if (divisor == 0 || !m_Buffer) return 1;
    return std::max(1, int32_t(GetGridStep(divisor, &p, &m_Buffer->GetMeter())));
}

int32_t CEditorData::StartStep() const { return Step(m_StartDivisor, Params()); }
int32_t CEditorData::LengthStep() const { return Step(m_LengthDivisor, Params()); }
int32_t CEditorData::GridStep() const { return Step(m_StartDivisor, GridParams()); }

void CEditorData::SnapNote(MidiNote* n) const {
    if (!n) return;
    const int32_t length = std::max(LengthStep(), SnapLength(n->mn_End - n->mn_Start));
    n->mn_Start = SnapStart(n->mn_Start);
    const int32_t offset = m_Buffer ? m_Buffer->GetOffset() : 0;
    if (n->mn_Start < offset) n->mn_Start = offset;
    n->mn_End = n->mn_Start + length;
    if (n->mn_End <= n->mn_Start) {
        const int32_t tpq = m_Buffer ? m_Buffer->GetMeter().mm_TicksPerQuarter : 384;
        n->mn_End = n->mn_Start + (m_LengthDivisor ? std::max(1, tpq / m_LengthDivisor - 1) : 1);
    }
}

void CEditorData::NotifyChanged() {
    // Every reload and note edit tells it; most editors have no listener to copy.
    if (m_ChangeListeners.empty()) return;
    for (ChangeListener* l : std::vector<ChangeListener*>(m_ChangeListeners)) l->NotesChanged();
}
