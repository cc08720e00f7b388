#pragma once
// "Import MIDI File": a MIDI project placed into a virtual project as one object, or as one
// object per file track (per channel for a one-track file). thread: ui.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kMidiImportDialogId = 362;
// The two placing buttons: IDOK puts everything on one track, kMiEachId makes one object each.
constexpr int32_t kMiEachId = 522, kMiFileGroupId = 1050, kMiLengthId = 1051, kMiFormatId = 1052,
                  kMiNotesId = 1053, kMiTracksId = 1054, kMiFileBpmId = 1055, kMiVipBpmId = 1056,
                  kMiUseBpmId = 1057;

// The dialog's result: IDOK, kMiEachId or IDCANCEL.
int32_t RunMidiImportDialog(ProjektInfo* midi, ProjektInfo* vip);
// -1 cancelled (or no virtual project), 0 when everything goes into one object (the caller
// places it), 1 when the objects were placed. position and track -1: the cursor and the edit
// track (after the last object in CD arrange mode).
// 1 when the user cancelled the last import dialog, 0 when it placed something.
extern int32_t MidiImportCancelled;
int32_t InsertMidiProjectIntoVip(ProjektInfo* midi, ProjektInfo* vip, int32_t position, int32_t track,
                                 int32_t wholeRange);
