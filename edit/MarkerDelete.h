#pragma once
// Taking markers out of a project's marker list: one marker with the function-key range it
// owns, or every marker of a span that matches a kind mask and a name. The CD numbering after a
// CD marker went is the CD layer's (svc::cd). thread: ui. Not real-time safe. Nothing happens
// for a null project or marker.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// Clears the current marker when it is this one; a marker that owns a range (option flag
// kMarkerHasRange) takes the range "F<track number>" with it and clears the current range.
// The entry is unlinked and freed.
void DeleteMarker(ProjektInfo* pi, PlayListEntry* marker);

// Every marker at from <= position <= to whose flags match mask (-1 every marker; 0 markers
// without a CD track, sub-index or pause bit; else markers sharing a bit with mask) and whose
// name contains name (null: any name) is deleted. A VIP that is no wave view counts one change
// per marker visited; CD markers are renumbered when one went; redraw invalidates the window.
// The last argument is not used. Returns the number of markers deleted.
int32_t DeleteMarkersInRange(ProjektInfo* pi, int32_t from, int32_t to, const char* name, int32_t mask,
                             int32_t redraw, int32_t unused = 0);
