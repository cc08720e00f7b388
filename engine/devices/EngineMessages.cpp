/*
 * Hands records from posting threads to the main thread through two fixed rings, and there turns
 * them into status texts, commands, markers, meter entries and message boxes. The small Post
 * functions fill a zeroed record on the caller's stack and push it; a full ring refuses it, which
 * is counted and reported by false. The main thread drains the message ring and switches on the
 * kind, and leaves the status kinds to FormatEngineStatus. A shared generation counter ties meter
 * records and stop requests to one playback. Returned buffers have a ring of their own, so a burst
 * of messages cannot crowd them out.
 */
#include "engine/devices/EngineMessages.h"

#include <cstdio>
#include <cstring>

#include "core/Memory.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/RecordingService.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayCache.h"

namespace {

struct ReturnedBuffer {
    plat::WaveHandle rb_Handle;
    plat::WaveHeader* rb_Header;
};

// Every header of every unit fits, as in the playback queue.
constexpr size_t kReturnCells = 1024;

plat::CellRing<EngineMessage, uint32_t(kEngineMessageCells)> g_Messages;
plat::CellRing<ReturnedBuffer, uint32_t(kReturnCells)> g_Returns;
// Counts refusals of both rings. Relaxed order is enough, as the number guards no other data.
std::atomic<int64_t> g_Dropped{0};
std::atomic<int32_t> g_MeterGeneration{0};

// Status texts and meters give way to commands and errors when the ring fills up.
uint32_t ReserveFor(int32_t kind) {
    // Reserve 0 lets a kind use the ring to its last cell. Kinds not named here, error markers and
    // redraw requests among them, leave 1024 / 4 = 256 cells free.
    switch (kind) {
    case kEmCommand:
    case kEmEscapeStop:
    case kEmDeviceError:
    case kEmMessageBox: return 0;
    default: return kEngineMessageReserve;
    }
}

// Keeps at most 127 characters and the closing zero; a null source gives an empty text.
void CopyText(char* to, const char* from) {
    size_t n = 0;
    if (from)
        while (n + 1 < size_t(kEngineTextBytes) && from[n]) {
            to[n] = from[n];
            ++n;
        }
    to[n] = 0;
}

} // namespace

void ShowEngineDeviceError(const EngineMessage& m) {
    char text[256];
    const long error = long(m.em_Numbers[0]), device = long(m.em_Numbers[1]), ring = long(m.em_Numbers[2]);
    if (m.em_Code == 0)
        std::snprintf(text, sizeof text,
                      "Cannot Prepare Second DLLwaveOutPrepareHeader Error #: %ld DeviceNumber #%ld pn #%ld\n", error,
                      device, ring);
    else
        std::snprintf(text, sizeof text,
                      "Cannot waveOutWrite() Error #: %ld DeviceNumber #%ld pn #%ld\n\nPlease increase the buffer size "
                      "and/or reduce the DSP load.",
                      error, device, ring);
    ShowMessage(text, 0);
}

// Each record for the message ring passes through here. It neither waits nor retries, so a caller
// that must not lose a record has to look at the result.
bool PostEngineMessage(const EngineMessage& message) {
    if (g_Messages.Push(message, ReserveFor(message.em_Kind))) return true;
    g_Dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool PostEngineText(int32_t statusKind, const char* text) {
    EngineMessage m{};
    m.em_Kind = kEmStatusText;
    m.em_Code = statusKind;
    CopyText(m.em_Text, text);
    return PostEngineMessage(m);
}

bool PostEngineBox(uint32_t buttons, const char* text) {
    EngineMessage m{};
    m.em_Kind = kEmMessageBox;
    m.em_Code = int32_t(buttons);
    CopyText(m.em_Text, text);
    return PostEngineMessage(m);
}

// Numbers left at their default 0 matter: a plain command has 0 in number 4, so the drain never
// takes it for an outdated playback stop.
bool PostEngineNumbers(int32_t kind, int32_t code, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e) {
    EngineMessage m{};
    m.em_Kind = kind;
    m.em_Code = code;
    m.em_Numbers[0] = a;
    m.em_Numbers[1] = b;
    m.em_Numbers[2] = c;
    m.em_Numbers[3] = d;
    m.em_Numbers[4] = e;
    return PostEngineMessage(m);
}

bool PostEngineCommand(int32_t command) { return PostEngineNumbers(kEmCommand, command); }

namespace {
constexpr int64_t kStopOfPlayback = 1;
}

// Number 3 holds the generation and number 4 the mark that makes the drain compare it. A stop
// posted in generation 7 and drained after NewMeterGeneration has made it 8 is dropped.
bool PostPlaybackStop(int32_t kind, int32_t command) {
    return PostEngineNumbers(kind, command, 0, 0, 0, MeterGeneration(), kStopOfPlayback);
}

int32_t MeterGeneration() { return g_MeterGeneration.load(std::memory_order_relaxed); }
void NewMeterGeneration() { g_MeterGeneration.fetch_add(1, std::memory_order_relaxed); }

int64_t DroppedEngineMessages() { return g_Dropped.load(std::memory_order_relaxed); }

// False leaves the text untouched, which is how the drain passes over kinds that have no status
// text.
bool FormatEngineStatus(const EngineMessage& m, char* text, int32_t size) {
    if (!text || size <= 0) return false;
    const int64_t* n = m.em_Numbers;
    switch (m.em_Kind) {
    case kEmStatusText:
        std::snprintf(text, size_t(size), "%s", m.em_Text);
        return true;
    case kEmBufferCount:
        std::snprintf(text, size_t(size), "PlayBuf: %ld/%ld Max: %ld Err: %ld", long(n[0]), long(n[1]), long(n[2]),
                      long(n[3]));
        AppendCacheStatusText(text, size);
        return true;
    case kEmPlaySpeed:
        std::snprintf(text, size_t(size), "Playback Speed %.3f", m.em_Value);
        return true;
    case kEmLoad: {
        const int len = std::snprintf(text, size_t(size), "%s: %.2f %% ", m.em_Text, m.em_Value);
        // snprintf returns the length the whole text would need, so only len < size proves that
        // text + len lies inside the buffer. "DSP: 104.50 % " has 14 characters, which leaves 498
        // of 512 bytes for the warning. Number 0 at 0 means no warning.
        if (n[0] > 0 && len > 0 && len < size) {
            const char* overload = LoadResString(int32_t(n[0]), "Computer is overloaded - Please increase buffers or "
                                                                "reduce realtime effects or track number!");
            std::snprintf(text + len, size_t(size - len), "%s", overload ? overload : "");
        }
        return true;
    }
    case kEmRecordBuffers:
        std::snprintf(text, size_t(size), "Record Buf: %d/%d   Err: %d", int(n[0]), int(n[1]), int(n[2]));
        return true;
    case kEmFillCount:
        std::snprintf(text, size_t(size), "%ld %ld", long(n[0]), long(n[1]));
        return true;
    case kEmLostBuffer:
        std::snprintf(text, size_t(size), "Lost ASIO Buffer: %d", int(n[0]));
        return true;
    default:
        return false;
    }
}

int32_t DrainEngineMessages(const EngineMessageSink& sink) {
    int32_t count = 0;
    EngineMessage m;
    // Only what is there now: a producer that keeps posting cannot hold the main thread here.
    for (size_t left = g_Messages.Count(); left > 0 && g_Messages.Pop(&m); --left) {
        // Counts records taken, including outdated ones and those whose sink entry is null.
        ++count;
        // Worked out for each record but used only by the two stop cases; in a meter record number
        // 4 is a frame count and may happen to be 1.
        const bool staleStop = m.em_Numbers[4] == kStopOfPlayback && m.em_Numbers[3] != MeterGeneration();
        switch (m.em_Kind) {
        case kEmCommand:
            if (!staleStop && sink.RunCommand) sink.RunCommand(m.em_Code);
            break;
        case kEmEscapeStop:
            // Tested before the log call, so that a stop meant for an earlier playback is neither
            // logged nor run.
            if (staleStop) break;
            DeadLocksDetected("WomDoneKernel force Playback Stop for Escape", "PLAY", __LINE__, 0);
            if (sink.RunCommand) sink.RunCommand(m.em_Code);
            break;
        case kEmMeter:
            // A meter record needs all five numbers for its data, so its generation travels in
            // em_Code.
            if (m.em_Code != MeterGeneration()) break;
            PushPeakEntry(nullptr, m.em_Numbers[0], int32_t(m.em_Numbers[2]), int32_t(m.em_Numbers[3]),
                          int32_t(m.em_Numbers[1]), 0.0, 0.0, int32_t(m.em_Numbers[4]));
            break;
        case kEmDeviceError:
            ShowEngineDeviceError(m);
            break;
        case kEmErrorMarker: {
            char name[32];
            // Marker number 7 becomes "E7".
            std::snprintf(name, sizeof name, "E%ld", long(m.em_Numbers[2]));
            svc::recording::AddErrorMarker(reinterpret_cast<ProjektInfo*>(intptr_t(m.em_Numbers[0])), name,
                                           int32_t(m.em_Numbers[1]));
            break;
        }
        case kEmRedraw:
            if (sink.RedrawProject) sink.RedrawProject(reinterpret_cast<ProjektInfo*>(intptr_t(m.em_Numbers[0])));
            break;
        case kEmReallocate:
            if (sink.ReallocateEngine) sink.ReallocateEngine(reinterpret_cast<void*>(intptr_t(m.em_Numbers[0])));
            break;
        case kEmMessageBox:
            // PostEngineMessage takes a record as its caller filled it, so the end of the text is
            // made certain before it is shown.
            m.em_Text[kEngineTextBytes - 1] = 0;
            ShowMessage(m.em_Text, uint32_t(m.em_Code));
            break;
        default: {
            char text[512];
            if (FormatEngineStatus(m, text, int32_t(sizeof text)) && sink.ShowStatus) sink.ShowStatus(m.em_Code, text);
            break;
        }
        }
    }
    return count;
}

bool PostReturnedBuffer(plat::WaveHandle handle, plat::WaveHeader* header) {
    if (g_Returns.Push(ReturnedBuffer{handle, header})) return true;
    g_Dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

int32_t DispatchReturnedBuffers() {
    int32_t count = 0;
    ReturnedBuffer b;
    // The count is read once, so buffers posted again while PlayBuf runs wait for the next call.
    for (size_t left = g_Returns.Count(); left > 0 && g_Returns.Pop(&b); --left) {
        ++count;
        // The ring held only the handle and the pointer; the header must stay valid from posting
        // until this call.
        PlayBuf(b.rb_Handle, b.rb_Header);
    }
    return count;
}

// Pops until both rings are empty, without a count taken beforehand, so producers should be quiet.
// Buffers are discarded without PlayBuf, and the dropped count and the generation stay as they
// are.
void ClearEngineMessages() {
    EngineMessage m;
    while (g_Messages.Pop(&m)) {
    }
    ReturnedBuffer b;
    while (g_Returns.Pop(&b)) {
    }
}
