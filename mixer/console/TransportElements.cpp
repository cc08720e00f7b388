/*
 * Lists the transport console's elements as constant data, with no code of its own. A row gives an
 * element's id, how many of it there are, its skin name, a caption and a hint number. The layout
 * reader, the skin windows and the console's binders all depend on the same rows, so an id or name
 * changed here has to stay in step with them.
 */
#include "mixer/console/TransportConsole.h"

// The transport table alone: the layout reader and the skin windows read its names, ids,
// columns and hints; the console's binders (TransportBindControls) create its controls.
namespace mixer {

// The root row (-1) and the closing row (id 0) frame the 31 element rows, and both have an empty
// name, so an empty name alone does not mark the end. Ids are literals that must match the kTc
// enumerators, and they are not sorted. The 12 markers share id 113: counting up from it would run
// into 114, the marker menu.
const SctrlElement kTransportElements[] = {
    {-1, 0, "", "", 0, "", "", nullptr},
    {120, 1, "POSITION_CONTROL", "Position Control", 731, "", "", nullptr},
    {131, 1, "RANGESTART_DISPLAY", "Play Position/Range Start Display", 732, "", "", nullptr},
    {132, 1, "RANGEEND_DISPLAY", "Range End Display", 733, "", "", nullptr},
    {133, 1, "RANGELENGTH_DISPLAY", "Range Length Display", 734, "", "", nullptr},
    {100, 1, "PLAY_BUTTON", "Play Button", 735, "", "", nullptr},
    {101, 1, "STOP_BUTTON", "Stop Button", 736, "", "", nullptr},
    {102, 1, "FFWD_BUTTON", "Fast Foreward", 737, "", "", nullptr},
    {103, 1, "FBWD_BUTTON", "Fast Backward", 738, "", "", nullptr},
    {104, 1, "REWIND_BUTTON", "Rewind", 739, "", "", nullptr},
    {105, 1, "RECORD_BUTTON", "Record", 740, "", "", nullptr},
    {107, 1, "LOOP_BUTTON", "Loop", 741, "", "", nullptr},
    {108, 1, "SYNC_BUTTON", "Synchronizing", 742, "", "", nullptr},
    {109, 1, "PUNCH_BUTTON", "Punch mode", 743, "", "", nullptr},
    {110, 1, "PUNCHIN_BUTTON", "Set PunchIn marker", 744, "", "", nullptr},
    {111, 1, "PUNCHOUT_BUTTON", "Set PunchOut marker", 745, "", "", nullptr},
    {112, 1, "CLOSE_BUTTON", "Close Transport Window", 746, "", "", nullptr},
    {121, 1, "SCRUBSECTION_BUTTON", "", 814, "", "", nullptr},
    {122, 1, "SCRUB_CONTROL", "", 811, "", "", nullptr},
    {123, 1, "SCRUBLEFT_BUTTON", "", 812, "", "", nullptr},
    {124, 1, "SCRUBRIGHT_BUTTON", "", 813, "", "", nullptr},
    {125, 1, "SCRUBSECTION_WIDTH", "", 0, "", "", nullptr},
    {116, 1, "SMALLPLAY_BUTTON", "", 819, "", "", nullptr},
    {117, 1, "SMALLRECORD_BUTTON", "", 818, "", "", nullptr},
    {115, 1, "MONITOR_BUTTON", "", 817, "", "", nullptr},
    {113, 12, "MARKER_BUTTON", "", 815, "", "", nullptr},
    {114, 1, "MARKERMENU_BUTTON", "", 816, "", "", nullptr},
    {141, 2, "STOREDRANGE_BUTTON", "Range", 0, "", "", nullptr},
    {140, 1, "LASTRANGE_BUTTON", "Last Range", 0, "", "", nullptr},
    {135, 1, "TIMEUNITS_DISPLAY", "", 0, "", "", nullptr},
    {136, 1, "TIMEFORMAT_DISPLAY", "", 0, "", "", nullptr},
    {137, 1, "TIMEMENU_BUTTON", "", 0, "", "", nullptr},
    {0, 0, "", "", 0, "", "", nullptr},
};

}  // namespace mixer
