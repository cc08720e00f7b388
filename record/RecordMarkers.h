#pragma once
// The names a recording hands out while it runs: the take name of the record windows (with its
// number rules) and the markers set while recording, in the takes and in the VIP at once.
// thread: ui.
#include <cstddef>
#include <cstdint>

struct ProjektInfo;
struct RecordUnit;

// The last run of digits of `text`: -1 without digits. number -1 gives the run's value; -2
// replaces the run by its value + 1; any other number replaces the run by it. The text after
// the run stays; the result never grows past `size` - 1 characters. Returns the number written
// (or read).
int32_t ReplaceTrailingNumber(char* text, size_t size, int32_t number);

// Fills the take name (TakeNameText) for the next takes of `pi` and returns its number: an
// empty name becomes "Take<n>" (n one above the highest take number the project knows), a name
// with "Take" keeps its number there (+1 with `advance`), another name its trailing number
// (+1 with `advance`), or gets n appended.
int32_t NextTakeName(ProjektInfo* pi, int32_t advance);

// The marker button while recording: `text` is the marker edit's text (at most 24 characters
// count). A marker of the derived name goes into every take of the unit at its current length
// and into the unit's VIP at the recorded position; it becomes the current record marker.
// `next` receives the text the edit shows afterwards ("Marker <n>"). 0 when not recording.
int32_t SetRecordMarker(RecordUnit* unit, const char* text, char* name, size_t nameSize, char* next, size_t nextSize);
// The current record marker (in the VIP and in the takes) is renamed and forgotten.
void RenameRecordMarker(RecordUnit* unit, const char* text);
// A new recording starts its marker counting afresh.
void ResetRecordMarkers();
