#pragma once
// The open MIDI editor's record: which project, object and track it edits, the time base of the
// edit in milliseconds, the output it plays on, its filters and the undo snapshots of the event
// data; also the editor's option word, its colours and the view record that the edit window
// shares with the note grid. One record serves the whole program (one editor at a time).
// thread: ui.
#include <cstdint>

#include "midikern/MidiKern.h"

struct ProjektInfo;
struct PlayListEntry;

// One undo step: a private copy of the source's event array (memory type 41).
struct EditorUndoSnapshot {
    MidiJobEvent* eus_Events;
    int32_t eus_Bytes;
    int32_t eus_ChangeCount;
};
constexpr int32_t kEditorUndoMemType = 41;
// Snapshots kept; beyond, the oldest after the opening state goes.
constexpr int32_t kEditorUndoLimit = 256;

struct MidiEditorContext {
    MidiJobEvent** mec_Events = nullptr;  // the source's array and its size in bytes
    int32_t* mec_EventBytes = nullptr;
    int32_t* mec_ChangeCount = nullptr;
    double mec_ObjectStart = 0;     // ms on the VIP timeline (0 for a MIDI project)
    int32_t mec_SourceOffset = 0;   // ms into the source
    int32_t mec_EditLength = 0;     // ms
    int32_t mec_Cursor = 0;         // ms from the object start
    int32_t mec_RangeStart = 0, mec_RangeEnd = 0;  // ms from the object start
    int32_t mec_BeatsPerBar = 4, mec_BeatUnit = 4;
    uint8_t mec_ChannelFilter = 255;  // 255 all
    uint8_t mec_TrackFilter = 255;
    int32_t mec_Device = 0;           // MIDI output
    double mec_Tempo = 120;           // quarters per minute
    double mec_Speed = 1.0;
    int32_t mec_TicksPerQuarter = 384;
    ProjektInfo* mec_Project = nullptr;
    PlayListEntry* mec_Object = nullptr;
    ProjektInfo* mec_Source = nullptr;
    int32_t mec_Track = 0;
    int32_t mec_InstrumentSlot = 0;
    uint32_t mec_Words[4] = {};
    EditorUndoSnapshot* mec_Undo = nullptr;  // kEditorUndoLimit entries
    int32_t mec_UndoCount = 0;
    int32_t mec_UndoCurrent = -1;
};

// "MidiEditorFlags" of section "Midi".
constexpr uint32_t kMidiEdScrollMode = 0x1;
constexpr uint32_t kMidiEdSoftScroll = 0x2;
constexpr uint32_t kMidiEdEventList = 0x4;
constexpr uint32_t kMidiEdHideUnselected = 0x8;
constexpr uint32_t kMidiEdNoClickedNotes = 0x10;
constexpr uint32_t kMidiEdDrawMode = 0x20;
constexpr uint32_t kMidiEdNoQuantGrid = 0x40;
constexpr uint32_t kMidiEdDoubleClickOpens = 0x80;
constexpr uint32_t kMidiEdSnap = 0x100;
constexpr uint32_t kMidiEdFreeMove = 0x200;

// Shared by the grid and its edit window.
struct MidiViewRecord {
    int32_t mv_RulerWidth = 0;
    int32_t mv_Start = 0;  // visible ticks
    int32_t mv_End = 0;
    bool mv_Changed = false;
    bool mv_Dragging = false;
};

using GridColor = uint32_t;  // 0x00RRGGBB
constexpr GridColor GridRgb(uint32_t r, uint32_t g, uint32_t b) { return (r & 255) << 16 | (g & 255) << 8 | (b & 255); }

struct MidiEditorColors {
    GridColor noteFrameClr, selNoteClr, filteredClr, selRectClr, trackLineColor;
    GridColor blackKeyColor1, whiteKeyColor1, blackKeyColor2, whiteKeyColor2;
    GridColor measureClr, beatClr, quGridClr;
    GridColor pcFrameClr = 0x404040, pcClr = 0xFFFF00, pcBeatClr = 0xFFC000, pcTaktClr = 0xFF4000;
    GridColor textClr = 0xFFFFFF;
    // The event list: its current and selected events, the column lines, filtered rows.
    GridColor selEventClr = GridRgb(20, 144, 144), secondSelClr = GridRgb(80, 50, 255);
    GridColor innerPenClr = GridRgb(128, 128, 128), hiddenTextClr = GridRgb(128, 128, 128);
    // The skin's note fill, bar numbers and keyboard labels.
    GridColor noteClr = GridRgb(255, 32, 32), numberClr = 0xFFFFFF, keybTextClr = 0x000000;
};
