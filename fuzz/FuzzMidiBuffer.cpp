// Fuzz entry point of the MIDI editor's model: the first 16-byte records of the input are a MIDI
// object's events (as a file import may leave them), the bytes after a 0xFF separator record
// drive edits. After the load and every commit the events are in time order, each note-on has
// a matching partner, and the object's array holds the buffer's events.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "MidiEditOps.h"
#include "core/Memory.h"
#include "midi/EditorData.h"
#include "midi/MidiBuffer.h"
#include "midi/MidiEventTime.h"
#include "midi/MidiProject.h"

namespace {

constexpr double kTickMicros = 1000.0, kSpeed = 1.0;

// Open note-ons by pair number, for one pass over the events: a slot is the number << 32 and
// the note-on's index + 1 (0 once its note-off came); kept from one check to the next, as is
// each event's note key (note number, channel, track).
std::vector<uint64_t> g_Open;
std::vector<uint32_t> g_Key;

KOR_UNTRACED uint64_t& OpenSlot(uint32_t id) {
    const size_t mask = g_Open.size() - 1;
    size_t h = (id * 0x9E3779B1u) & mask;
    while (g_Open[h] != 0 && uint32_t(g_Open[h] >> 32) != id) h = (h + 1) & mask;
    return g_Open[h];
}

// Two records alike, in two word compares: the library compare's own range checks cost more
// than the check itself (the loads are still checked).
KOR_UNTRACED bool Same(const MidiJobEvent& a, const MidiJobEvent& b) {
    uint64_t x[2], y[2];
    std::memcpy(x, &a, 16);
    std::memcpy(y, &b, 16);
    return x[0] == y[0] && x[1] == y[1];
}

// The record's time field as EncodeTime writes `ms` at the load's tick length and speed (a tick
// is a millisecond: ms × 1000 × 0.001 rounds back to ms): held to the stored range.
KOR_UNTRACED void PlaceAt(MidiJobEvent* e, int64_t ms) {
    ms = std::clamp<int64_t>(ms, 0, kMidiEditorMaxMs);
    e->mje_Position.mep_High = uint16_t(ms / 1000);
    e->mje_Position.mep_Middle = 0;
    e->mje_Position.mep_Tick = uint16_t(ms % 1000);
}

// The note-on i's partner is its number's next note-off, and that note-off's partner is the
// number's last note-on before it: so a note-on's number is open until a matching note-off,
// never opened twice, and none is open at the end. With `partners` FindPartner must agree.
KOR_UNTRACED void Check(const CMidiBuffer& b, MidiJobEvent* const* array, int32_t size, bool partners) {
    if (size != b.Count() * 16) std::abort();
    size_t slots = 16;
    while (slots < size_t(b.Count()) * 2) slots *= 2;
    // Cleared as bytes: the vector's own fill is traced code, run at every check.
    g_Open.resize(slots);
    std::memset(g_Open.data(), 0, slots * sizeof g_Open[0]);
    g_Key.resize(size_t(b.Count()));
    int32_t open = 0;
    int32_t before = 0;
    const MidiJobEvent* events = b.Events();
    for (int32_t i = 0; i < b.Count(); ++i) {
        // The time as GetTime gives it, worked out here: a look-up of every event after every
        // edit was a tenth of the time. A tick is a millisecond at the load's tick length and
        // speed, exactly (ms × 1000 ÷ 1000 has no rounding). GetTime itself is asked for every
        // event once an input, at the end.
        static_assert(kTickMicros == 1000.0 && kSpeed == 1.0, "a tick is a millisecond");
        const int64_t ticks = MidiEventMs(events[i]) + b.GetOffset();
        const int32_t t = int32_t(ticks < INT32_MAX ? ticks : INT32_MAX);
        if (partners && b.GetTime(i) != t) std::abort();
        if (i > 0 && t < before) std::abort();
        before = t;
        // The buffer's own record; GetEvent gives the same but for its time, which the relative
        // time below replaces: it is asked (and its record checked) once an input, at the end.
        // Its time is encoded into a copy: a record whose address goes out is copied in by a
        // checked library call, at every event of every check.
        MidiJobEvent e = events[i];
        if (partners) {
            MidiJobEvent g{};
            b.GetEvent(i, &g);
            b.EncodeTime(&g, t, true);
            MidiJobEvent q = e;
            b.EncodeTime(&q, t, true);
            if (!Same(q, g)) std::abort();
        }
        const uint32_t id = e.mje_Reserved;
        const uint8_t status = uint8_t(e.mje_Message), kind = status & 0xF0;
        const uint8_t data2 = uint8_t(e.mje_Message >> 16);
        const uint32_t key = (e.mje_Message >> 8 & 0xFF) | uint32_t(status & 0x0F) << 8 |
                             uint32_t(e.mje_Position.mep_Reserved & 0xFF) << 12;
        // EncodeTime itself once an input, at the end, as GetTime: a call per event after every
        // edit cost more than the check around it.
        PlaceAt(&e, int64_t(t) - b.GetOffset());
        if (partners) {
            MidiJobEvent p = e;
            b.EncodeTime(&p, t, true);
            if (!Same(p, e)) std::abort();
        }
        e.mje_Reserved = b.StoredWord(i);
        if (!Same(e, (*array)[i])) std::abort();
        if (kind == 0x90 && data2 > 0) {
            if (id == 0) std::abort();
            uint64_t& s = OpenSlot(id);
            if (uint32_t(s) != 0) std::abort();
            s = uint64_t(id) << 32 | uint32_t(i + 1);
            g_Key[size_t(i)] = key;
            ++open;
        } else if (id != 0 && (kind == 0x80 || kind == 0x90)) {
            uint64_t& s = OpenSlot(id);
            if (uint32_t(s) == 0) continue;
            const int32_t on = int32_t(uint32_t(s)) - 1;
            // Every note-on is closed here (none may stay open): FindPartner is asked both ways
            // once a pair.
            if (g_Key[size_t(on)] != key || (partners && (b.FindPartner(on) != i || b.FindPartner(i) != on)))
                std::abort();
            s = uint64_t(id) << 32;
            --open;
        }
    }
    if (open != 0) std::abort();
}

// The buffer, editor and quantise settings every input loads into; the divisors a new editor
// starts with (from the settings) are put back at every input.
struct Standing {
    CMidiBuffer buffer;
    CEditorData notes;
    QuantizeParams params{};
    int32_t startDivisor = notes.StartDivisor();
    int32_t lengthDivisor = notes.LengthDivisor();
};

// Made at the first input and kept to the end: never torn down, as the process ends with it.
Standing& TheStanding() {
    static Standing* s = new Standing;
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t n = 0;
    while ((n + 1) * 16 <= size && n < 4096 && data[n * 16] != 0xFF) ++n;
    const uint8_t* ops = data + std::min(size, (n + 1) * 16);
    const size_t opCount = size > (n + 1) * 16 ? size - (n + 1) * 16 : 0;

    MidiProjectData d{};
    d.mpd_EventBytes = int32_t(n * 16);
    if (n > 0) {
        d.mpd_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(d.mpd_EventBytes, kMidiEventMemType));
        if (!d.mpd_Events) return 0;
        std::memcpy(d.mpd_Events, data, n * 16);
    }
    {
        // One buffer and one editor for every input, as the edit window keeps its buffer and its
        // grid's notes from one take to the next: made and torn down per input they were a fifth
        // of the allocations and a sixth of the counters an input met. Each input starts them as
        // new ones start (a test holds reused ones to fresh ones).
        Standing& s = TheStanding();
        CMidiBuffer& b = s.buffer;
        CEditorData& notes = s.notes;
        QuantizeParams& params = s.params;
        ResetQuantizeParams(&params);
        notes.SetDivisors(s.startDivisor, s.lengthDivisor);
        b.SetCurrentEvent(-1);
        const MidiMeter meter{1000, 480, 4};
        const int32_t offset = n > 0 ? int32_t(data[1] & 0x7F) * 10 : 0;
        if (b.Load(&d.mpd_Events, &d.mpd_EventBytes, &meter, kTickMicros, offset, kSpeed)) {
            Check(b, &d.mpd_Events, d.mpd_EventBytes, true);
            notes.Attach(&b, &params);
            notes.Reload();
            const size_t ends = std::min(opCount, size_t(4 * 256)) & ~size_t(3);
            for (size_t k = 0; k < ends; k += 4) {
                ApplyMidiEditOp(b, notes, ops + k);
                // FindPartner itself once an input, after the last edit.
                Check(b, &d.mpd_Events, d.mpd_EventBytes, k + 4 >= ends);
            }
            b.RemoveListener(&notes);
        }
        // The events stay until the next input's load, as the edit window loads its next take
        // into a loaded buffer; only that load reads the object's array again.
    }
    if (d.mpd_Events) MyGlobalFree(d.mpd_Events, d.mpd_EventBytes, kMidiEventMemType);
    return 0;
}
