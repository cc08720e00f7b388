#pragma once
// What the playback, driver and device threads tell the main thread: status texts, stop and
// other main-frame commands, meter records, device errors, and buffers of units that are
// refilled on the main thread. Records go into fixed rings (lock-free, many producers, the
// main thread the one consumer); nothing is allocated, formatted or drawn on the posting
// thread. The main frame's housekeeping timer drains them, formats the texts and shows them.
//
// Posting: thread any, real-time safe. Draining: thread ui.
#include <atomic>
#include <cstddef>
#include <cstdint>

struct ProjektInfo;

#include "platform/audio/WaveDevice.h"
#include "platform/base/CellRing.h"  // the rings

enum EngineMessageKind : int32_t {
    kEmStatusText = 1,   // em_Code: status kind; em_Text: the text as it stands
    kEmBufferCount,      // numbers: done, buffer count, most done, underruns ("PlayBuf: ...")
    kEmPlaySpeed,        // em_Value: the speed ("Playback Speed %.3f")
    kEmLoad,             // em_Text: the label; em_Value: the load in percent; number 0: a string id
    kEmRecordBuffers,    // numbers: done, headers, lost buffers ("Record Buf: ...")
    kEmFillCount,        // numbers: frames consumed, frames wanted (varispeed diagnostic)
    kEmCommand,          // em_Code: a main-frame command
    kEmEscapeStop,       // em_Code: the command that stops playback after Escape (logged)
    kEmMeter,            // em_Code: the meter generation; numbers: time, code, left peak, right peak, frames
    kEmDeviceError,      // em_Code 0 prepare, 1 write; numbers: error, device, ring index
    kEmLostBuffer,       // em_Code: status kind; numbers: the lost-buffer count ("Lost ASIO Buffer: %d")
    kEmErrorMarker,      // numbers: project, position, marker number: a recording's "E%ld" marker
    kEmRedraw,           // em_Numbers[0]: the project whose windows are drawn anew
    kEmReallocate,       // em_Numbers[0]: a DSP engine whose block passed through for want of room
    kEmMessageBox,       // em_Code: the buttons (kMb...); em_Text: the text as it stands
};

constexpr int32_t kEngineTextBytes = 128;

// Main-frame commands the engine asks for.
constexpr int32_t kEmCmdPlaybackEnded = 33965;     // stops playback (StopPlay 17)
constexpr int32_t kEmCmdStopWithRecording = 32958; // the project window's Stop
constexpr int32_t kEmCmdDriverReset = 33961;       // the driver asked to be reset
// String of the overload warning after a load above 100 % with underruns.
constexpr int32_t kEmStrOverloaded = 300;

struct EngineMessage {
    int32_t em_Kind;
    int32_t em_Code;
    int64_t em_Numbers[5];
    double em_Value;
    char em_Text[kEngineTextBytes];
};

constexpr size_t kEngineMessageCells = 1024;
// Status texts and meter records leave this many cells for commands and errors.
constexpr size_t kEngineMessageReserve = kEngineMessageCells / 4;

// Posting (thread any). Texts are copied as they stand, cut to the record's size. False when
// the ring had no room (the record is dropped and counted).
bool PostEngineMessage(const EngineMessage& message);
bool PostEngineText(int32_t statusKind, const char* text);
// A message box the main thread shows with the text as it stands (empty caption).
bool PostEngineBox(uint32_t buttons, const char* text);
bool PostEngineNumbers(int32_t kind, int32_t code, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0,
                       int64_t e = 0);
bool PostEngineCommand(int32_t command);
// A stop the playback thread asks for (kind kEmCommand or kEmEscapeStop). It names the playback
// it ends, so a request still in the ring when the next playback is prepared is dropped
// instead of stopping that one.
bool PostPlaybackStop(int32_t kind, int32_t command);
// Meter records and stop requests of a playback carry its generation; a new preparation starts
// a new one, and records of older ones still in the ring are dropped.
int32_t MeterGeneration();
void NewMeterGeneration();
// Records dropped for want of room since the start.
int64_t DroppedEngineMessages();

// Where the drained records go on the main thread (null entries: dropped).
struct EngineMessageSink {
    void (*ShowStatus)(int32_t kind, const char* text) = nullptr;
    void (*RunCommand)(int32_t command) = nullptr;
    // The project may have closed since: the sink checks it is still open.
    void (*RedrawProject)(ProjektInfo* pi) = nullptr;
    // The engine may be gone since: the sink checks it still exists.
    void (*ReallocateEngine)(void* engine) = nullptr;
};
// thread: ui. Takes every record in the ring: texts are formatted and shown, commands run,
// meter records go to the meter list, device errors to a message box. Returns the count.
int32_t DrainEngineMessages(const EngineMessageSink& sink);
// thread: ui. The message box of a kEmDeviceError record.
void ShowEngineDeviceError(const EngineMessage& message);
// The text a status record shows (kinds kEmStatusText .. kEmFillCount); false for others.
bool FormatEngineStatus(const EngineMessage& message, char* text, int32_t size);

// Buffers of units that are refilled on the main thread (files, previews): the device's
// completion path posts them; the main thread runs PlayBuf for each. False when full.
bool PostReturnedBuffer(plat::WaveHandle handle, plat::WaveHeader* header);
// thread: ui. Runs PlayBuf for every posted buffer, oldest first; returns the count.
int32_t DispatchReturnedBuffers();
// Empties both rings (tests, and a program start).
void ClearEngineMessages();
