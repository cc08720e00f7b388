#pragma once
// The cursor keys while the track view scrubs: Left plays backwards and Right forwards at the
// scrub speed while held; at the release the playback pauses where it got to and the marked
// range follows there. thread: ui.
#include "platform/ui/Types.h"

// True when the message was such a key (it then runs no shortcut).
bool JogScrubKey(const MSG& msg);
