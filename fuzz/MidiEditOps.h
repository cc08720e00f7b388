// One edit of a MIDI take from four input bytes, as the MIDI buffer fuzz target drives its
// buffer and editor; the tests replay the same edits on kept and on fresh ones.
#pragma once

#include <cstdint>

#include "midi/EditorData.h"
#include "midi/MidiBuffer.h"

inline void ApplyMidiEditOp(CMidiBuffer& b, CEditorData& notes, const uint8_t* op4) {
    const uint8_t op = op4[0], x = op4[1];
    const int32_t v = int32_t(op4[2]) << 4 | op4[3] >> 4;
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
        b.SetData1(e, op4[3]);
        b.SetData2(e, op4[2]);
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
        notes.CreateNote(v * 3, v * 3 + op4[3], x & 127, x >> 4, 100, 64, x & 1);
        notes.TransposeSelection(int32_t(x % 5) - 2);
        notes.EndNoteEdit();
        break;
    case 6:
        notes.SetDivisors(1 << (x % 5), x & 8 ? 0 : 4);
        notes.QuantizeSelection();
        break;
    default:
        b.SetCurrentEvent(i);
        b.UpdateCurrentEvent(v, uint8_t(0x80 | (x & 0x1F)), op4[3] & 127, op4[2] & 127);
        break;
    }
}
