#pragma once
// The punch-in and punch-out markers of a virtual project: set at a position, the cursor, the
// play or the record position, kept in order ("PI" before "PO"), and the additional start and
// end markers a punch pair is armed from.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;

enum : int32_t { kPunchIn = 1, kPunchOut = 2, kPunchInExtra = 4, kPunchOutExtra = 8 };

// position < 0: the current one (play or record position while playing, else the marked
// range's start for punch in and its end otherwise). The marker's name, none when nothing was
// set (no project, not virtual, a negative record position).
const char* SetPunchMarker(ProjektInfo* pi, int32_t kind, int32_t position);

// After a punch pass: the next additional pair at or after the position ("Punch In+" and the
// first "Punch Out+" after it) becomes the punch pair, unless a punch-in marker at or after the
// position comes first.
void ArmNextPunchPair(ProjektInfo* pi, int32_t position);
