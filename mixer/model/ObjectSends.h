#pragma once
// An object's AUX sends as the object editor shows and edits them: the object's send table
// (ple_LoopTable, core/IntTable.h; send n is entry n: {target track, flags, level}), whose
// targets are AUX tracks after the object's own track. The render mixes the object's block into
// those tracks through the mixer's send lists (AuxSends.h).
//
// thread: main. Levels and targets change by single atomic stores, a new table replaces the
// pointer whole, so playback reads one set per buffer.
#include <cstdint>
#include <string>

struct ProjektInfo;
struct PlayListEntry;

// What send n of the object shows: the label (the target's name, at most 9 characters; in the
// Mini page what follows "AUX" in it; "%2d" of a track that does not exist; "No AUX" without
// target), whether its edit takes entries, the edit's text and value and the fader (0..200).
struct ObjectSendView {
    std::string label = "No AUX";
    bool editable = false;
    std::string text = "-100";
    double db = -100.0;
    int32_t fader = 0;
};
ObjectSendView ShowObjectSend(ProjektInfo* vip, const PlayListEntry* o, int32_t trackIndex, int32_t n, bool mini);

// The send fader n of the object moved to position (0..200, gain times 100): the table made on
// the first move off 0, a target that is no later AUX track dropped, a free AUX track after the
// object's track chosen for a send without one. kAuxSet when the gain was stored;
// kAuxBusRequested when no AUX track was free and the main frame was asked for a new one;
// kAuxIgnored when nothing changed.
int32_t ObjectSendFaderMoved(ProjektInfo* vip, PlayListEntry* o, int32_t trackIndex, int32_t n, int32_t position);
// A text typed into send edit n (dB; unreadable counts as no gain): true when the gain (0..2,
// not the stored one) was stored. Nothing without a send table.
bool ObjectSendTyped(PlayListEntry* o, int32_t n, const std::string& text);
