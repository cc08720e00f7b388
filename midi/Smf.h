#pragma once
// Standard MIDI Files ("MThd" and "MTrk" chunks, formats 0 and 1; format 2 reads as 1): a handle
// that delivers and accepts events with delta times in ticks, tempo events and SysEx messages
// kept as blocks of at most 1024 bytes in a SysXList. It knows nothing of projects.
//
// Reading takes the whole file into memory (at most kSmfMaxFileBytes), so every track has its
// own cursor and the tracks can be read interleaved. What is read is outside data: chunks are
// held inside the file, at most kSmfMaxTracks tracks, variable-length numbers of at most four
// bytes, a SysEx message inside its chunk; division 0, unknown time-code rates and a missing
// "MThd" refuse the open; a tempo of 0 is passed over like an unknown meta event. A damaged
// track ends where the damage starts; bytes missing at its end count as 0.
//
// Writing collects the file in memory; SmfClose writes it out (beside the target first, then
// renamed over it) and reports a failed write.
// thread: any, one thread per handle. Not real-time safe.
#include <cstddef>
#include <cstdint>
#include <string>

struct SysXList;

struct SmfEvent {
    int32_t delta;   // ticks since the previous event of the same track
    uint8_t status;  // 0 = tempo; 0xF0/0xF7 = SysEx
    uint8_t data1;   // channel events: data bytes; tempo: microseconds per quarter, high first;
    uint8_t data2;   // SysEx: the block's 24-bit key, low byte first
    uint8_t data3;
};

struct SmfFile;
using SmfHandle = SmfFile*;

constexpr int32_t kSmfMaxTracks = 128;
constexpr size_t kSmfMaxFileBytes = size_t(512) << 20;
constexpr uint32_t kSmfSysXBlock = 1024;

// Data bytes that follow a status byte (channel and system common messages).
int32_t SmfDataBytes(uint8_t status);

// mode 'r': opens for reading, *format from the header (2 reads as 1); the number of tracks.
// mode 'w': creates a writer for the path with *format, division 480 and no tracks; 0.
// -1 on any failure (and any other mode), nothing left open.
int32_t SmfOpen(SmfHandle* handleOut, const char* path, int32_t* format, int32_t mode);
// Reading over bytes in memory (copied); the number of tracks or -1.
int32_t SmfOpenBytes(SmfHandle* handleOut, const uint8_t* data, size_t size, int32_t* format);
// As SmfOpenBytes, over the caller's bytes (not copied): they must stay until the close.
int32_t SmfOpenView(SmfHandle* handleOut, const uint8_t* data, size_t size, int32_t* format);
// A writer whose file stays in memory (SmfCloseToBytes); 0.
int32_t SmfCreateInMemory(SmfHandle* handleOut, int32_t format);
// Writing: the last track ended and the header written; the file written (memory writers keep
// it for SmfCloseToBytes). The handle is freed and *holder set to null. 1, or 0 when writing
// failed (the target file is then left as it was).
int32_t SmfClose(SmfHandle* holder);
// A memory writer closed: its bytes into *bytes. 1, 0 for another handle.
int32_t SmfCloseToBytes(SmfHandle* holder, std::string* bytes);

// Reading: every track back at its first event, the meta searches at the track starts. 1/0.
int32_t SmfRewind(SmfHandle handle);
int32_t SmfTrackCount(SmfHandle handle);
// Reading: the next event of the track, tempo events included; SysEx blocks go into the list
// under keys counted from 1 over the file (when a list is given). 1 read, 0 the track ended.
int32_t SmfReadEvent(SmfHandle handle, int32_t track, SmfEvent* event, SysXList* sysex);
// Reading: up to count events as SmfReadEvent gives them one by one; the number read.
int32_t SmfReadTrack(SmfHandle handle, int32_t track, SmfEvent* events, int32_t count, SysXList* sysex);
// Reading: up to count events that are not tempo events (a tempo event's delta goes to the
// event after it); the number read, 0 when the track has ended.
int32_t SmfReadEvents(SmfHandle handle, int32_t track, SmfEvent* events, int32_t count, SysXList* sysex);
// Ticks per quarter when reading, else 0.
int32_t SmfGetDivision(SmfHandle handle);
// Writing: room for a file of about that many bytes, asked for once.
void SmfReserve(SmfHandle handle, size_t bytes);
// Writing: the division for the header (1..32767); the value set, else 0.
int32_t SmfSetDivision(SmfHandle handle, int32_t ticks);
// Reading: the absolute tick of the track's next meta event of the type, its data (valid until
// the next call) and length; -1 when there is none. Successive calls find successive events;
// the track's reading position stays where it is.
int32_t SmfFindMeta(SmfHandle handle, int32_t track, int32_t type, const uint8_t** dataOut, int32_t* lengthOut);
// Writing: events into the track (a new track when it is not the current one). SysEx events
// need the list; a block that is missing (or no list) writes nothing and its delta goes to the
// next event. count.
int32_t SmfWriteEvents(SmfHandle handle, int32_t track, const SmfEvent* events, int32_t count, const SysXList* sysex);
// Writing: one meta event; its length by type (texts 0x01..0x07 and 0x7F: the text's length).
// 1, -1 on a bad handle.
int32_t SmfWriteMeta(SmfHandle handle, int32_t track, int32_t type, const void* data, int32_t delta);
