// Fuzz entry point of the MIDI editor's model: the first 16-byte records of the input are a MIDI
// object's events (as a file import may leave them), the bytes after a 0xFF separator record
// drive edits. After the load and every commit the events are in time order, each note-on has
// a matching partner, and the object's array holds the buffer's events.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "core/Memory.h"
#include "midi/EditorData.h"
#include "midi/MidiBuffer.h"
#include "midi/MidiProject.h"

namespace {

KOR_FUZZ_UNTRACED void Check(const CMidiBuffer& b, MidiJobEvent* const* array, int32_t size) {
    if (size != b.Count() * 16) std::abort();
    int32_t before = 0;
    for (int32_t i = 0; i < b.Count(); ++i) {
        const int32_t t = b.GetTime(i);
        if (i > 0 && t < before) std::abort();
        before = t;
        MidiJobEvent e{};
        b.GetEvent(i, &e);
        b.EncodeTime(&e, t, true);
        e.mje_Reserved = b.StoredWord(i);
        if (std::memcmp(&e, &(*array)[i], 16) != 0) std::abort();
        if ((b.GetStatus(i) & 0xF0) == 0x90 && b.GetData2(i) > 0) {
            const int32_t p = b.FindPartner(i);
            if (p <= i || b.GetData1(p) != b.GetData1(i) || b.GetTrack(p) != b.GetTrack(i) ||
                (b.GetStatus(p) & 0x0F) != (b.GetStatus(i) & 0x0F) || b.FindPartner(p) != i)
                std::abort();
        }
    }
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
        CMidiBuffer b;
        QuantizeParams params;
        ResetQuantizeParams(&params);
        const MidiMeter meter{1000, 480, 4};
        const int32_t offset = n > 0 ? int32_t(data[1] & 0x7F) * 10 : 0;
        if (b.Load(&d.mpd_Events, &d.mpd_EventBytes, &meter, 1000.0, offset, 1.0)) {
            Check(b, &d.mpd_Events, d.mpd_EventBytes);
            CEditorData notes;
            notes.Attach(&b, &params);
            notes.Reload();
            for (size_t k = 0; k + 4 <= opCount && k < 4 * 256; k += 4) {
                const uint8_t op = ops[k], x = ops[k + 1];
                const int32_t v = int32_t(ops[k + 2]) << 4 | ops[k + 3] >> 4;
                const int32_t i = b.Count() ? int32_t(x) % b.Count() : 0;
                switch (op % 8) {
                case 0:
                    b.BeginEdit();
                    b.SetTime(i, v * 7);
                    b.EndEdit();
                    break;
                case 1:
                    b.BeginEdit();
                    b.DeleteEvent(i);
                    b.EndEdit();
                    break;
                case 2: {
                    b.BeginEdit();
                    const int32_t e = b.InsertEvent(v * 5, x & 3);
                    b.SetStatus(e, uint8_t(0x80 | (x & 0x1F)));
                    b.SetData1(e, ops[k + 3]);
                    b.SetData2(e, ops[k + 2]);
                    b.EndEdit();
                    break;
                }
                case 3:
                    b.BeginNotify();
                    b.Select(i, x & 1);
                    b.EndNotify();
                    break;
                case 4:
                    notes.SelectRange(0, v * 9, x & 127);
                    notes.BeginNoteEdit(0, 127);
                    notes.ShiftSelection(v - 2048);
                    notes.EndNoteEdit();
                    break;
                case 5:
                    notes.BeginNoteEdit(0, 127);
                    notes.CreateNote(v * 3, v * 3 + ops[k + 3], x & 127, x >> 4, 100, 64, x & 1);
                    notes.TransposeSelection(int32_t(x % 5) - 2);
                    notes.EndNoteEdit();
                    break;
                case 6:
                    notes.SetDivisors(1 << (x % 5), x & 8 ? 0 : 4);
                    notes.QuantizeSelection();
                    break;
                default:
                    b.SetCurrentEvent(i);
                    b.UpdateCurrentEvent(v, uint8_t(0x80 | (x & 0x1F)), ops[k + 3] & 127, ops[k + 2] & 127);
                    break;
                }
                Check(b, &d.mpd_Events, d.mpd_EventBytes);
            }
            b.RemoveListener(&notes);
        }
    }
    if (d.mpd_Events) MyGlobalFree(d.mpd_Events, d.mpd_EventBytes, kMidiEventMemType);
    return 0;
}
